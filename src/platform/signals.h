// Keeping a peer that closes its connection from killing the process.
//
// Writing to a socket or pipe whose other end is closed raises SIGPIPE on
// POSIX systems, whose default action ends the process. Windows has no such
// signal; there both calls do nothing.
#ifndef ORVIK_PLATFORM_SIGNALS_H_
#define ORVIK_PLATFORM_SIGNALS_H_

namespace orvik::platform {

// Ignores SIGPIPE for the whole process, so that such writes fail with EPIPE
// instead. Called once by the program at start-up, before any thread starts.
void IgnoreSigpipe();

// Blocks SIGPIPE on the calling thread for the guard's lifetime, whatever the
// process-wide disposition is, and discards a SIGPIPE that a write on this
// thread raised meanwhile. Used around library calls that write to sockets.
class ScopedSigpipeBlock {
 public:
  ScopedSigpipeBlock();
  ~ScopedSigpipeBlock();

  ScopedSigpipeBlock(const ScopedSigpipeBlock&) = delete;
  ScopedSigpipeBlock& operator=(const ScopedSigpipeBlock&) = delete;

 private:
  bool was_pending_ = false;  // a SIGPIPE was already pending on entry
  bool was_blocked_ = false;  // SIGPIPE was already blocked on entry
};

}  // namespace orvik::platform

#endif  // ORVIK_PLATFORM_SIGNALS_H_
