/*
 * One mutex guards four values that are set and read independently. Each method holds it for its
 * whole body, so a record is seen whole, but two calls in a row may see different states.
 */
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
  // The copy is made before the lock is released.
  return kept_;
}

void KeptSettings::NoteApplied(gamesettings::GameSettings readBack) {
  std::lock_guard<std::mutex> lock(mu_);
  applied_ = std::move(readBack);
}

std::optional<gamesettings::GameSettings> KeptSettings::TakeApplied() {
  std::lock_guard<std::mutex> lock(mu_);
  std::optional<gamesettings::GameSettings> applied = std::move(applied_);
  // A moved-from optional still counts as having a value, so without this reset the next call
  // would return a hollow document instead of nothing.
  applied_.reset();
  return applied;
}

void KeptSettings::NotePutIn(PutIn putIn) {
  std::lock_guard<std::mutex> lock(mu_);
  putIn_ = std::move(putIn);
}

std::optional<PutIn> KeptSettings::LastPutIn() const {
  std::lock_guard<std::mutex> lock(mu_);
  return putIn_;
}

void KeptSettings::NoteGameOn() {
  std::lock_guard<std::mutex> lock(mu_);
  gameOn_ = true;
}

void KeptSettings::NoteGameOver() {
  std::lock_guard<std::mutex> lock(mu_);
  gameOn_ = false;
}

bool KeptSettings::GameOn() const {
  std::lock_guard<std::mutex> lock(mu_);
  return gameOn_;
}

}  // namespace orvik::aftergame
