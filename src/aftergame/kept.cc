#include "aftergame/kept.h"

#include <utility>

namespace orvik::aftergame {

void KeptSettings::Remember(Changed changed) {
  std::lock_guard<std::mutex> lock(mu_);
  kept_ = std::move(changed);
}

void KeptSettings::Forget() {
  std::lock_guard<std::mutex> lock(mu_);
  kept_.reset();
}

std::optional<Changed> KeptSettings::Get() const {
  std::lock_guard<std::mutex> lock(mu_);
  return kept_;
}

}  // namespace orvik::aftergame
