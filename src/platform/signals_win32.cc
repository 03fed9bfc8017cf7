#include "platform/signals.h"

// Windows has no SIGPIPE: a write to a closed socket or pipe fails with an
// error code and nothing else happens.
namespace orvik::platform {

void IgnoreSigpipe() {}

ScopedSigpipeBlock::ScopedSigpipeBlock() = default;
ScopedSigpipeBlock::~ScopedSigpipeBlock() = default;

}  // namespace orvik::platform
