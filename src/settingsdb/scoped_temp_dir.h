// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes away. For tests.
#ifndef ORVIK_SETTINGSDB_SCOPED_TEMP_DIR_H_
#define ORVIK_SETTINGSDB_SCOPED_TEMP_DIR_H_

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace orvik::settingsdb {

class ScopedTempDir {
 public:
  ScopedTempDir() {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      std::filesystem::path candidate =
          base / ("orvik-settingsdb-" + std::to_string(random()));
      if (std::filesystem::create_directory(candidate, error)) {
        path_ = candidate.generic_string();
      }
    }
  }
  ~ScopedTempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  // Empty when the directory could not be made.
  const std::string& path() const { return path_; }
  std::string Join(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace orvik::settingsdb

#endif  // ORVIK_SETTINGSDB_SCOPED_TEMP_DIR_H_
