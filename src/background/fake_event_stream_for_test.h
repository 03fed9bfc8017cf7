// A stand-in for the client's event stream, for the watcher's tests: the
// test queues what the stream hands out, and changes of the simulated
// client become the changes the real stream would push.
#ifndef ORVIK_BACKGROUND_FAKE_EVENT_STREAM_FOR_TEST_H_
#define ORVIK_BACKGROUND_FAKE_EVENT_STREAM_FOR_TEST_H_

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/result.h"
#include "champselect/champselect.h"
#include "game/game.h"
#include "json/record.h"
#include "lolclient/event_stream.h"
#include "sim/champ_select.h"
#include "sim/simulator.h"
#include "testutil/temp_dir.h"

namespace orvik::background {

// What the streams of one test hand out, shared by every stream the test's
// opener makes (the watcher owns the streams and drops a failed one).
struct StreamScript {
  // Run in order by Next, one per call that finds something: a change to
  // hand out, an error (the stream fails), or nothing (a step of the test
  // with nothing to hand out: Next goes on to the next item).
  using Item = std::function<Result<std::optional<lolclient::SessionEvent>>()>;
  std::deque<Item> items;
  // Changes that have reached the program already, before any item: Next
  // hands them out first, TakeReceived takes them (and only them).
  std::deque<lolclient::SessionEvent> received;
  // Calls of TakeReceived.
  int takes = 0;
  // Lets the time that a Next waited in vain pass on the test's clock.
  std::function<void(std::chrono::milliseconds)> pass;
  // Called after each Next that found nothing, with its number from 1.
  std::function<void(int)> onIdle;
  // The time each Next that found nothing was allowed.
  std::vector<std::chrono::milliseconds> idleWaits;
  // Streams closed (by Close or by their end).
  int closes = 0;
};

class FakeEventStream : public lolclient::EventStream {
 public:
  explicit FakeEventStream(std::shared_ptr<StreamScript> script) : script_(std::move(script)) {}
  ~FakeEventStream() override { Close(); }

  Result<std::optional<lolclient::SessionEvent>> Next(std::chrono::milliseconds timeout) override {
    if (closed_) return Error("the stream is closed");
    if (!script_->received.empty()) {
      lolclient::SessionEvent event = std::move(script_->received.front());
      script_->received.pop_front();
      return std::optional<lolclient::SessionEvent>(std::move(event));
    }
    while (!script_->items.empty()) {
      StreamScript::Item item = std::move(script_->items.front());
      script_->items.pop_front();
      Result<std::optional<lolclient::SessionEvent>> got = item();
      if (!got) {
        Close();
        return got;
      }
      if (got->has_value()) return got;
    }
    script_->idleWaits.push_back(timeout);
    if (script_->idleWaits.size() > 1000) {
      ADD_FAILURE() << "a runaway wait on the stream";
      Close();
      return Error("runaway");
    }
    if (script_->pass) script_->pass(timeout);
    if (script_->onIdle) script_->onIdle(static_cast<int>(script_->idleWaits.size()));
    return std::optional<lolclient::SessionEvent>();
  }

  Result<std::vector<lolclient::SessionEvent>> TakeReceived(size_t max) override {
    if (closed_) return Error("the stream is closed");
    ++script_->takes;
    std::vector<lolclient::SessionEvent> taken;
    while (!script_->received.empty() && taken.size() < max) {
      taken.push_back(std::move(script_->received.front()));
      script_->received.pop_front();
    }
    return taken;
  }

  void Close() override {
    if (closed_) return;
    closed_ = true;
    ++script_->closes;
  }

 private:
  std::shared_ptr<StreamScript> script_;
  bool closed_ = false;
};

// The change of the gameflow session that the client pushes when it now
// serves what `sim` serves: the session, or a deletion while there is none.
inline lolclient::SessionEvent GameflowEvent(const sim::Simulator& sim) {
  lolclient::SessionEvent event;
  event.resource = lolclient::SessionEvent::Resource::kGameflow;
  const sim::Json session = sim.Session();
  if (session.is_null()) return event;
  game::Game decoded;
  Status status = json::DecodeRecord(session.dump(), json::Mode::kWholeText, &decoded);
  EXPECT_TRUE(status) << status.error().message();
  event.gameflow = std::move(decoded);
  return event;
}

// The change of the champion-select session for the champion select that
// `sim` holds now.
inline lolclient::SessionEvent ChampSelectEvent(const sim::Simulator& sim) {
  const sim::Json champSelectTemplate = sim::Json::parse(
      testutil::ReadFile(std::string(ORVIK_TESTDATA_DIR) + "/lcu/champ-select-session.json"));
  const sim::Json body =
      sim::BuildChampSelectSession(champSelectTemplate, sim.ChampSelect(), sim::Json());
  champselect::Session decoded;
  Status status = json::DecodeRecord(body.dump(), json::Mode::kWholeText, &decoded);
  EXPECT_TRUE(status) << status.error().message();
  lolclient::SessionEvent event;
  event.resource = lolclient::SessionEvent::Resource::kChampSelect;
  event.champSelect = std::move(decoded);
  return event;
}

// The deletion of the champion-select session: champion select is over.
inline lolclient::SessionEvent ChampSelectDeleted() {
  lolclient::SessionEvent event;
  event.resource = lolclient::SessionEvent::Resource::kChampSelect;
  return event;
}

}  // namespace orvik::background

#endif  // ORVIK_BACKGROUND_FAKE_EVENT_STREAM_FOR_TEST_H_
