// The error of a failed Windows call on a path, shared by the Windows files
// of the store.
#ifndef ORVIK_SETTINGSDB_PATH_ERROR_WIN32_H_
#define ORVIK_SETTINGSDB_PATH_ERROR_WIN32_H_

#include <string>

#include "base/result.h"
#include "platform/win32_text.h"

namespace orvik::settingsdb::fs {

// "<op> <path>: <the system's text for error code `code`>".
inline Error PathError(const char* op, const std::string& path, unsigned long code) {
  return Errorf("%s %s: %s", op, path, platform::WindowsErrorText(code));
}

}  // namespace orvik::settingsdb::fs

#endif  // ORVIK_SETTINGSDB_PATH_ERROR_WIN32_H_
