/*
 * Pairs each opSysEnum value with its lower-case name; Current() picks one by the compiler's
 * predefined macros, and a target other than Windows, Apple or Linux gets None().
 */
#include "opsys/opsys.h"

namespace orvik::opsys {

OpSys Windows() { return OpSys(opSysEnum::windows, "windows"); }
OpSys Mac() { return OpSys(opSysEnum::mac, "mac"); }
OpSys Linux() { return OpSys(opSysEnum::linux, "linux"); }
OpSys None() { return OpSys(opSysEnum::none, "none"); }

OpSys Current() {
#if defined(_WIN32)
  return Windows();
#elif defined(__APPLE__)
  return Mac();
#elif defined(__linux__)
  return Linux();
#else
  return None();
#endif
}

}  // namespace orvik::opsys
