// For tests: a fresh directory under the system's temporary directory,
// removed with everything in it when the object goes away, and whole-file
// reads and writes of the files in it. Builds on every system.
#ifndef ORVIK_TESTUTIL_TEMP_DIR_H_
#define ORVIK_TESTUTIL_TEMP_DIR_H_

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

namespace orvik::testutil {

class TempDir {
 public:
  // Makes "<prefix>-<random number>"; aborts the test program when no
  // directory can be made, so that no test runs against a wrong path.
  explicit TempDir(std::string_view prefix = "orvik-test") {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    std::random_device device;
    std::mt19937_64 random(
        (static_cast<std::uint64_t>(device()) << 32) ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const std::filesystem::path candidate =
          base / (std::string(prefix) + "-" + std::to_string(random() % 1000000000000ULL));
      if (std::filesystem::create_directory(candidate, error)) path_ = candidate.generic_string();
    }
    if (path_.empty()) {
      std::fprintf(stderr, "cannot make a temporary directory under %s: %s\n",
                   base.generic_string().c_str(), error.message().c_str());
      std::abort();
    }
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory, with "/" between its parts on every system.
  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string Join(const std::string& relative) const { return path_ + "/" + relative; }

  // Writes `content` to `relative`, creating the directories on its way;
  // returns the file's full path.
  std::string Write(const std::string& relative, const std::string& content) const {
    const std::filesystem::path full = std::filesystem::path(path_) / relative;
    std::error_code ignored;
    std::filesystem::create_directories(full.parent_path(), ignored);
    std::ofstream(full, std::ios::binary | std::ios::trunc) << content;
    return full.generic_string();
  }

#ifndef _WIN32
  // Writes an executable shell script `name` with the given body; returns
  // its full path.
  std::string WriteScript(const std::string& name, const std::string& body) const {
    const std::string full = Write(name, "#!/bin/sh\n" + body + "\n");
    ::chmod(full.c_str(), 0755);
    return full;
  }
#endif

 private:
  std::string path_;
};

// The bytes of the file at `path`; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Creates or replaces the file at `path` with `content`; false on failure.
inline bool WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out.flush());
}

}  // namespace orvik::testutil

#endif  // ORVIK_TESTUTIL_TEMP_DIR_H_
