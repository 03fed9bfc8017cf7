// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes away.
#ifndef ORVIK_TESTS_E2E_TEMP_DIR_H_
#define ORVIK_TESTS_E2E_TEMP_DIR_H_

#include <string>

namespace orvik::e2e {

class TempDir {
 public:
  // Aborts the test program if the directory cannot be made.
  explicit TempDir(const std::string& prefix = "orvik-e2e");
  ~TempDir();

  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string Join(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Writes `content` to `path`, creating or replacing it; false on failure.
bool WriteFile(const std::string& path, const std::string& content);

}  // namespace orvik::e2e

#endif  // ORVIK_TESTS_E2E_TEMP_DIR_H_
