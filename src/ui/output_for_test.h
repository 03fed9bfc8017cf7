// Test-only: what the console code has written to a file, read at offsets
// so that the file position (where the next write goes, possibly from the
// editor's own thread) stays where it is. POSIX only, as are the tests
// that use it.
#ifndef ORVIK_UI_OUTPUT_FOR_TEST_H_
#define ORVIK_UI_OUTPUT_FOR_TEST_H_

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "plog/plog.h"

namespace orvik::ui {

// Everything written to `f` from byte `start` on, once the log's writer
// has written what was queued for it.
inline std::string OutputFrom(std::FILE* f, long start) {
  (void)plog::Flush();
  std::fflush(f);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::pread(fileno(f), buf, sizeof buf,
                      static_cast<off_t>(start) + static_cast<off_t>(out.size()))) > 0) {
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace orvik::ui

#endif  // ORVIK_UI_OUTPUT_FOR_TEST_H_
