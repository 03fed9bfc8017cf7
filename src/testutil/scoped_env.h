// For tests: an environment variable set (or removed) for a scope and
// restored afterwards. POSIX only.
#ifndef ORVIK_TESTUTIL_SCOPED_ENV_H_
#define ORVIK_TESTUTIL_SCOPED_ENV_H_

#include <stdlib.h>

#include <string>

namespace orvik::testutil {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      had_old_ = true;
      old_ = old;
    }
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (had_old_) {
      ::setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_old_ = false;
  std::string old_;
};

}  // namespace orvik::testutil

#endif  // ORVIK_TESTUTIL_SCOPED_ENV_H_
