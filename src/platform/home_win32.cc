#include "platform/home.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h.
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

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

Result<std::string> DocumentsFolder() {
  // The current user's folder as it is now, not the default one, and not
  // created when it is missing: a missing folder is reported, not made up.
  wchar_t* path = nullptr;
  HRESULT result = SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &path);
  // The buffer is the caller's to free even when the call fails.
  std::wstring folder = SUCCEEDED(result) && path != nullptr ? std::wstring(path) : std::wstring();
  CoTaskMemFree(path);
  if (FAILED(result)) {
    // Most failures carry a system error code; its text says more.
    unsigned long code = HRESULT_FACILITY(result) == FACILITY_WIN32
                             ? static_cast<unsigned long>(HRESULT_CODE(result))
                             : static_cast<unsigned long>(result);
    return Errorf("Windows has no Documents folder for this user: %s", WindowsErrorText(code));
  }
  if (folder.empty()) return Error("Windows gave an empty Documents folder");
  return Narrow(folder);
}

}  // namespace orvik::platform
