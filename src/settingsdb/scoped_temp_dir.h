// For tests: a fresh directory under the system's temporary directory,
// removed with everything in it when the object goes away, and whole-file
// reads and writes of the files in it.
#ifndef ORVIK_SETTINGSDB_SCOPED_TEMP_DIR_H_
#define ORVIK_SETTINGSDB_SCOPED_TEMP_DIR_H_

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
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

// The bytes of the file at `path`; empty when it cannot be read.
inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Replaces the file at `path` with `content`, bypassing the store's own
// writes.
inline void WriteRaw(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

}  // namespace orvik::settingsdb

#endif  // ORVIK_SETTINGSDB_SCOPED_TEMP_DIR_H_
