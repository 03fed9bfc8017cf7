#include "discovery/client_choice.h"

#include <utility>

#include "plog/plog.h"

namespace orvik::discovery {

bool ClientChoice::Offer(ClientInfo info) {
  if (!answers_) {
    pending_ = std::move(info);
    return true;
  }
  if (pending_.has_value()) {
    // The same client listed twice (two lines, or a lockfile shared by two
    // processes) needs no question.
    if (pending_->port == info.port && pending_->authToken == info.authToken) return false;
    if (answers_(*pending_)) return true;
    plog::Infof(
        "The client process on port %s does not answer; trying the next client process found\n",
        pending_->port);
  }
  pending_ = std::move(info);
  return false;
}

}  // namespace orvik::discovery
