// Where console lines come from: a blocking byte source.
//
// Standard input differs per platform (a Windows console must be read as
// UTF-16 and turned into UTF-8), so the publisher reads through this small
// interface; tests substitute a pipe or a scripted source.
#ifndef ORVIK_IOPUBLISHER_INPUT_SOURCE_H_
#define ORVIK_IOPUBLISHER_INPUT_SOURCE_H_

#include <cstddef>
#include <memory>

#include "base/result.h"

namespace orvik::iopublisher {

class InputSource {
 public:
  virtual ~InputSource() = default;

  // Blocks until at least one byte is available, then copies up to `n` bytes
  // into `buf` and returns their count. Returns 0 at the end of input and an
  // error when the source cannot be read; interrupted reads are retried
  // inside. Called from one thread at a time.
  virtual Result<size_t> Read(char* buf, size_t n) = 0;
};

// The process's standard input, as UTF-8 bytes. Not owned: destroying the
// source leaves standard input open.
std::unique_ptr<InputSource> NewStdinSource();

#if !defined(_WIN32)
// Reads the file descriptor `fd`, which stays open and owned by the caller.
std::unique_ptr<InputSource> NewFdSource(int fd);
#endif

}  // namespace orvik::iopublisher

#endif  // ORVIK_IOPUBLISHER_INPUT_SOURCE_H_
