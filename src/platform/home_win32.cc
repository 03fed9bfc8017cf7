#include "platform/home.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/win32_text.h"

namespace orvik::platform {

Result<std::string> HomeDirectory() {
  DWORD needed = GetEnvironmentVariableW(L"USERPROFILE", nullptr, 0);
  if (needed > 1) {
    std::wstring value(needed, L'\0');
    value.resize(GetEnvironmentVariableW(L"USERPROFILE", value.data(), needed));
    if (!value.empty()) return Narrow(value);
  }
  return Error("%userprofile% is not defined");
}

}  // namespace orvik::platform
