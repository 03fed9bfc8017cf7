// The operating-system identity, fixed when the program is built.
#ifndef ORVIK_OPSYS_OPSYS_H_
#define ORVIK_OPSYS_OPSYS_H_

#include <string>
#include <utility>

namespace orvik::opsys {

enum class opSysEnum : int {
  none = 0,
  windows = 1,
  mac = 2,
  linux = 3,
};

// A small value record: which system, and its name for messages.
class OpSys {
 public:
  OpSys(opSysEnum os, std::string name) : opSys_(os), name_(std::move(name)) {}

  bool IsWindows() const { return opSys_ == opSysEnum::windows; }
  bool IsMac() const { return opSys_ == opSysEnum::mac; }
  bool IsLinux() const { return opSys_ == opSysEnum::linux; }
  const std::string& String() const { return name_; }
  opSysEnum Enum() const { return opSys_; }

 private:
  opSysEnum opSys_;
  std::string name_;
};

// The identities this program knows, by name.
OpSys Windows();
OpSys Mac();
OpSys Linux();
OpSys None();

// The identity of the system this binary was built for.
OpSys Current();

}  // namespace orvik::opsys

#endif  // ORVIK_OPSYS_OPSYS_H_
