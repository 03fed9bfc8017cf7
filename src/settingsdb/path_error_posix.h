// The error of a failed POSIX call on a path, shared by the POSIX files of
// the store.
#ifndef ORVIK_SETTINGSDB_PATH_ERROR_POSIX_H_
#define ORVIK_SETTINGSDB_PATH_ERROR_POSIX_H_

#include <string>
#include <system_error>

#include "base/result.h"

namespace orvik::settingsdb::fs {

// "<op> <path>: <the text of errno value err>".
inline Error PathError(const char* op, const std::string& path, int err) {
  return Errorf("%s %s: %s", op, path, std::generic_category().message(err));
}

}  // namespace orvik::settingsdb::fs

#endif  // ORVIK_SETTINGSDB_PATH_ERROR_POSIX_H_
