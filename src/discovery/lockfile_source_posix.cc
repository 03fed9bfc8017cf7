// The lockfile check's system calls on macOS and Linux.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "discovery/lockfile.h"
#include "platform/errno_text.h"

namespace orvik::discovery {
namespace {

class PosixLockfileSource : public LockfileSource {
 public:
  Result<std::string> ReadLockfile(const std::string& path) override {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    if (!file) return Errorf("open %s: %s", path, platform::ErrnoText(errno));
    std::string text;
    char buffer[1024];
    size_t n;
    // A lockfile is one short line; anything far longer is not one.
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0 && text.size() < 65536) {
      text.append(buffer, n);
    }
    if (std::ferror(file.get())) return Errorf("read %s: %s", path, platform::ErrnoText(errno));
    return text;
  }

  bool IsRunning(uint32_t pid) override {
    if (pid == 0 || pid > static_cast<uint32_t>(INT32_MAX)) return false;
    // Signal 0 only asks whether the process exists; EPERM: it does, as
    // another user's.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
  }
};

}  // namespace

LockfileSource& SystemLockfileSource() {
  static LockfileSource* source = new PosixLockfileSource();  // lives until the process ends
  return *source;
}

}  // namespace orvik::discovery
