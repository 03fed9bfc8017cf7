/*
 * Derives both folders from $HOME, read anew on each call; an unset and an empty variable fail
 * alike, and DocumentsFolder() passes that error on.
 */
#include "platform/home.h"

#include <cstdlib>

namespace orvik::platform {

Result<std::string> HomeDirectory() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return Errorf("$HOME is not defined");
  return std::string(home);
}

Result<std::string> DocumentsFolder() {
  Result<std::string> home = HomeDirectory();
  if (!home) return home.error();
  return *home + "/Documents";
}

}  // namespace orvik::platform
