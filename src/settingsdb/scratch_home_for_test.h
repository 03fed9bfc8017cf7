// Test-only: the settings store opened as the program opens it on Linux, but
// with the home directory a test's own scratch directory, no environment
// variables, and the store's notice about where it lives thrown away.
// Opening the store changes the working directory; a test that must keep
// its own puts it back itself.
#ifndef ORVIK_SETTINGSDB_SCRATCH_HOME_FOR_TEST_H_
#define ORVIK_SETTINGSDB_SCRATCH_HOME_FOR_TEST_H_

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "opsys/opsys.h"
#include "settingsdb/settingsdb.h"

namespace orvik::settingsdb {

inline Result<std::shared_ptr<SettingsDB>> OpenInScratchHome(const std::string& home) {
  Environment env;
  env.getenv = [](const char*) { return std::nullopt; };
  env.home_directory = [home]() -> Result<std::string> { return home; };
  env.out = std::tmpfile();
  Result<std::shared_ptr<SettingsDB>> db = NewSettingsDB(opsys::Linux(), env);
  if (env.out != nullptr) std::fclose(env.out);
  return db;
}

}  // namespace orvik::settingsdb

#endif  // ORVIK_SETTINGSDB_SCRATCH_HOME_FOR_TEST_H_
