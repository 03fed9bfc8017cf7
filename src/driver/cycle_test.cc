#include "driver/cycle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "iopublisher/queued_source_for_test.h"
#include "plog/log_capture_for_test.h"

namespace orvik::driver {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A default Summoner counts as empty to the cycle, so the normal case needs a Puuid; the other
// fields stay at their defaults.
summoner::Summoner WithPuuid(const std::string& puuid) {
  summoner::Summoner s;
  s.Puuid = puuid;
  return s;
}

datadragon::ChampionMap MapOf(const std::string& key, const std::string& name) {
  datadragon::ChampionMap map;
  map[key].Key = key;
  map[key].Name = name;
  return map;
}

// An editor that counts what the console hands it.
class CountingEditor : public iopublisher::IOListener {
 public:
  void EndLoop() override {}
  iopublisher::HandleResult HandleInput(const std::string&) override {
    ++lines;
    return {};
  }
  void PreInput() override { ++prompts; }

  // Atomic because the console's reader updates them while the test thread polls them.
  std::atomic<int> lines{0};
  std::atomic<int> prompts{0};
};

// The outside world of the cycle: what each collaborator answers, what was
// asked of it, and a clock that moves only when the cycle sleeps or the
// watcher runs.
struct World {
  Result<discovery::ClientInfo> found = discovery::ClientInfo{"4242", "secret"};
  Result<datadragon::Version> version = datadragon::Version("15.1.1");
  // The catalogue of a version; an error for any version not given here.
  std::function<Result<datadragon::ChampionMap>(const datadragon::Version&)> catalogue =
      [](const datadragon::Version& v) { return MapOf("1", "Annie " + v); };
  Result<summoner::Summoner> summoner = WithPuuid("p-1");
  Status editor = OkStatus();
  Status watcher = Error("client gone");
  // Whether the watcher met a champion the catalogue lacks.
  bool catalogueStale = false;
  milliseconds watcherRuns{0};
  // Called while the watcher runs, with the editor attached.
  std::function<void()> duringWatch;

  int discoveries = 0, connections = 0, versionRequests = 0, catalogueRequests = 0;
  int summonerRequests = 0, watchers = 0;
  std::vector<std::string> watchedMaps;  // the champion name under key "1"
  // Shared with the cycle, so that a test can still read the counts after the pass has detached
  // the editor. Null until a pass gets as far as building one.
  std::shared_ptr<CountingEditor> lastEditor;
  // Starts at the clock's epoch, which lets Elapsed give the sum of all sleeps and watcher runs so
  // far.
  std::chrono::steady_clock::time_point now{};
  std::vector<milliseconds> sleeps;

  milliseconds Elapsed() const {
    return std::chrono::duration_cast<milliseconds>(now.time_since_epoch());
  }
};

// The cycle asks for a new one in each pass, so the counters live in World, where they add up
// across passes.
class FakeStaticData : public StaticData {
 public:
  explicit FakeStaticData(World* w) : w_(w) {}
  Result<datadragon::Version> GetMostRecentVersion() override {
    ++w_->versionRequests;
    return w_->version;
  }
  Result<datadragon::ChampionMap> GetChampionMapByKey(const datadragon::Version& v) override {
    ++w_->catalogueRequests;
    return w_->catalogue(v);
  }

 private:
  World* w_;
};

class FakeConnection : public ClientConnection {
 public:
  explicit FakeConnection(World* w) : w_(w) {}
  Result<summoner::Summoner> GetCurrentSummoner() override {
    ++w_->summonerRequests;
    return w_->summoner;
  }
  Result<std::shared_ptr<iopublisher::IOListener>> NewEditor(
      const datadragon::ChampionMap&) override {
    if (!w_->editor) return w_->editor.error();
    w_->lastEditor = std::make_shared<CountingEditor>();
    return std::shared_ptr<iopublisher::IOListener>(w_->lastEditor);
  }
  Status RunWatcher(const summoner::Summoner&, const datadragon::ChampionMap& map,
                    bool* catalogueStale) override {
    ++w_->watchers;
    *catalogueStale = w_->catalogueStale;
    w_->watchedMaps.push_back(map.count("1") ? map.at("1").Name : "");
    if (w_->duringWatch) w_->duringWatch();
    w_->now += w_->watcherRuns;
    return w_->watcher;
  }

 private:
  World* w_;
};

// The order of the members matters: console_ is built from control_, and cycle_ comes last so that
// it is destroyed before the console it points to. The collaborators capture `this` and look at w_
// on each call, so a test may assign a whole new World while the cycle lives.
class CycleTest : public ::testing::Test {
 protected:
  CycleTest()
      : control_(std::make_shared<iopublisher::QueuedSource::Control>()),
        console_(
            iopublisher::NewIOPublisher(std::make_unique<iopublisher::QueuedSource>(control_))) {
    Collaborators c;
    c.discover = [this] {
      ++w_.discoveries;
      return w_.found;
    };
    c.connect = [this](const discovery::ClientInfo& info) {
      ++w_.connections;
      EXPECT_EQ(info.port, "4242");
      EXPECT_EQ(info.authToken, "secret");
      return std::unique_ptr<ClientConnection>(new FakeConnection(&w_));
    };
    c.staticData = [this] { return std::unique_ptr<StaticData>(new FakeStaticData(&w_)); };
    c.now = [this] { return w_.now; };
    c.sleep = [this](milliseconds d) {
      w_.sleeps.push_back(d);
      w_.now += d;
    };
    cycle_ = std::make_unique<ClientCycle>(console_.get(), std::move(c));
  }

  // Runs before any member is destroyed, so the source is closed while the console that reads from
  // it still exists.
  ~CycleTest() override { control_->Close(); }

  World w_;
  plog::LogCapture log_;
  std::shared_ptr<iopublisher::QueuedSource::Control> control_;
  std::unique_ptr<iopublisher::IOPublisher> console_;
  std::unique_ptr<ClientCycle> cycle_;
};

// All cases share the fixture's one cycle, so their order matters. The catalogue case must come
// before the first successful download: the later cases use the same version, and once its map is
// kept a failing catalogue would no longer be asked. The two cases around kHealthyWatch pin the
// boundary: 59999 ms still fails, 60000 ms does not.
TEST_F(CycleTest, EachStepFailsWithItsMessage) {
  struct Case {
    const char* what;
    std::function<void(World&)> setup;
    std::vector<std::string> logged;
    bool failing;
    int watchers;
  };
  const Case cases[] = {
      {"discovery",
       [](World& w) { w.found = Error("Unable to get current linux processes: x"); },
       {"error getting port and auth token: Unable to get current linux processes: x"},
       true,
       0},
      {"version",
       [](World& w) { w.version = Error("No versions found"); },
       {"unable to get most recent datadragon version: No versions found"},
       true,
       0},
      {"catalogue",
       [](World& w) { w.catalogue = [](const datadragon::Version&) { return Error("bad body"); }; },
       {"unable to get champion map by key: bad body"},
       true,
       0},
      {"summoner",
       [](World& w) { w.summoner = Error("refused"); },
       {"unable to get current summoner: refused"},
       true,
       0},
      {"editor",
       [](World& w) { w.editor = Error("unable to check default settings: x"); },
       {"Summoner: p-1", "unable to open UI: unable to check default settings: x"},
       true,
       0},
      {"empty summoner: the pass goes on",
       [](World& w) { w.summoner = summoner::Summoner{}; },
       {"unable to get current summoner: empty", "Error in background thread: client gone",
        "Background thread killed"},
       true,
       1},
      {"watcher fails at once",
       [](World&) {},
       {"Summoner: p-1", "Error in background thread: client gone", "Background thread killed"},
       true,
       1},
      {"watcher fails just short of a minute",
       [](World& w) { w.watcherRuns = kHealthyWatch - milliseconds(1); },
       {"Summoner: p-1", "Error in background thread: client gone", "Background thread killed"},
       true,
       1},
      {"watcher ran a minute",
       [](World& w) { w.watcherRuns = kHealthyWatch; },
       {"Summoner: p-1", "Error in background thread: client gone", "Background thread killed"},
       false,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Resets answers, counters and clock in place; the address of w_ stays the same, so the
    // collaborators see the new state.
    w_ = World();
    c.setup(w_);
    EXPECT_EQ(cycle_->RunPass(), c.failing);
    // Compares the whole log of the pass in order, so an extra line fails too. Taking the messages
    // also empties the capture for the next case.
    EXPECT_THAT(log_.TakeMessages(), ElementsAreArray(c.logged));
    EXPECT_EQ(w_.watchers, c.watchers);
    // RunPass never waits by itself; that is left to RunPassAndWait.
    EXPECT_TRUE(w_.sleeps.empty());
  }
}

// The editor is attached exactly while the watcher runs: a line typed then
// reaches it, a line typed after the pass reaches nobody.
TEST_F(CycleTest, EditorAttachedWhileTheWatcherRuns) {
  w_.duringWatch = [this] {
    // The reader was already blocked in its first read, so this one prompt comes from attaching
    // the editor.
    EXPECT_EQ(w_.lastEditor->prompts, 1);
    control_->Push("kai'sa\n");
    // RunWatcher occupies the test thread here, so the line can only arrive through the reader's.
    // The poll gives it up to 2000 times 5 ms, about 10 seconds, before the check below fails.
    for (int i = 0; i < 2000 && w_.lastEditor->lines == 0; ++i) {
      std::this_thread::sleep_for(milliseconds(5));
    }
    EXPECT_EQ(w_.lastEditor->lines, 1);
  };
  // The reader waits in its first read before the editor is attached.
  ASSERT_TRUE(control_->WaitForReads(1));
  // Taken before any line is pushed. From 1, the line typed during the watch leads to read 2 and
  // the one typed after the pass to read 3, hence the wait for reads + 2 below.
  const int reads = control_->Reads();
  cycle_->RunPass();
  control_->Push("default\n");
  // The reader asks for more only once it has dropped the line.
  ASSERT_TRUE(control_->WaitForReads(reads + 2));
  EXPECT_EQ(w_.lastEditor->lines, 1);
}

TEST_F(CycleTest, WaitDoublesAfterFailingPassesAndEndsAfterAMinuteOfWatching) {
  w_.version = Error("down");
  // Six doublings give 1 to 32 seconds; the seventh would be 64 and is cut to 60, where the wait
  // then stays.
  for (int i = 0; i < 9; ++i) cycle_->RunPassAndWait();
  EXPECT_THAT(w_.sleeps, ElementsAre(seconds(1), seconds(2), seconds(4), seconds(8), seconds(16),
                                     seconds(32), seconds(60), seconds(60), seconds(60)));

  // A pass whose watcher ran a minute: the next pass follows at once, and
  // the next failure waits a second again.
  w_.sleeps.clear();
  w_.version = datadragon::Version("15.1.1");
  w_.watcherRuns = kHealthyWatch;
  cycle_->RunPassAndWait();
  EXPECT_TRUE(w_.sleeps.empty());
  w_.watcherRuns = milliseconds(0);  // now the watcher fails at once
  cycle_->RunPassAndWait();
  cycle_->RunPassAndWait();
  // Another step fails now, yet the wait goes on from 2 to 4 seconds: it counts failing passes in
  // a row, whatever their cause.
  w_.found = Error("listing failed");
  cycle_->RunPassAndWait();
  EXPECT_THAT(w_.sleeps, ElementsAre(seconds(1), seconds(2), seconds(4)));
}

// Persistent failures over one minute of (simulated) time: how many passes,
// static-data requests and log lines the cycle makes.
TEST_F(CycleTest, PersistentFailuresStayBoundedOverAMinute) {
  struct Case {
    const char* what;
    std::function<void(World&)> setup;
    int versionRequests;
    int catalogueRequests;
    int linesPerPass;
  };
  const Case cases[] = {
      {"static-data service unreachable", [](World& w) { w.version = Error("refused"); }, 6, 0, 1},
      {"champion number missing from the catalogue",
       [](World& w) {
         w.watcher = Error("the champion catalogue does not know champion number 999");
         w.catalogueStale = true;
       },
       6, 6, 3},
      {"default settings file unreadable",
       [](World& w) { w.editor = Error("unable to check default settings: x"); }, 6, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    w_ = World();
    c.setup(w_);
    ClientCycle cycle(
        console_.get(),
        Collaborators{[this] { return ++w_.discoveries, w_.found; },
                      [this](const discovery::ClientInfo&) {
                        return std::unique_ptr<ClientConnection>(new FakeConnection(&w_));
                      },
                      [this] { return std::unique_ptr<StaticData>(new FakeStaticData(&w_)); },
                      [this] { return w_.now; },
                      [this](milliseconds d) { w_.sleeps.push_back(d), w_.now += d; }});
    log_.TakeMessages();
    int passes = 0;
    while (w_.Elapsed() < seconds(60)) {
      cycle.RunPassAndWait();
      ++passes;
    }
    // Passes at 0, 1, 3, 7, 15 and 31 s; the next waits until 63 s.
    EXPECT_EQ(passes, 6);
    EXPECT_EQ(w_.discoveries, 6);
    EXPECT_EQ(w_.versionRequests, c.versionRequests);
    EXPECT_EQ(w_.catalogueRequests, c.catalogueRequests);
    EXPECT_EQ(log_.TakeMessages().size(), static_cast<size_t>(6 * c.linesPerPass));
  }
}

TEST_F(CycleTest, CatalogueKeptWhileTheNewestVersionStaysTheSame) {
  int failNext = 0;
  w_.catalogue = [&failNext](const datadragon::Version& v) -> Result<datadragon::ChampionMap> {
    if (failNext > 0) {
      --failNext;
      return Error("Unable to get champion list from DataDragon: reset");
    }
    return MapOf("1", "Annie " + v);
  };
  cycle_->RunPass();
  cycle_->RunPass();
  EXPECT_EQ(w_.versionRequests, 2);
  EXPECT_EQ(w_.catalogueRequests, 1);

  // A new version is downloaded once; a download that fails keeps nothing
  // and is tried again by the next pass.
  w_.version = datadragon::Version("15.2.1");
  failNext = 1;
  cycle_->RunPass();
  EXPECT_THAT(log_.TakeMessages(),
              testing::Contains("unable to get champion map by key: Unable to get champion list "
                                "from DataDragon: reset"));
  cycle_->RunPass();
  cycle_->RunPass();
  EXPECT_EQ(w_.catalogueRequests, 3);
  EXPECT_THAT(w_.watchedMaps,
              ElementsAre("Annie 15.1.1", "Annie 15.1.1", "Annie 15.2.1", "Annie 15.2.1"));

  // Going back to an older version downloads it again: only the last is kept.
  w_.version = datadragon::Version("15.1.1");
  cycle_->RunPass();
  EXPECT_EQ(w_.catalogueRequests, 4);
  EXPECT_EQ(w_.watchedMaps.back(), "Annie 15.1.1");

  // A watcher that met a champion the catalogue lacks: the next pass reads
  // the same version's catalogue again, once.
  w_.catalogueStale = true;
  cycle_->RunPass();
  w_.catalogueStale = false;
  cycle_->RunPass();
  cycle_->RunPass();
  EXPECT_EQ(w_.catalogueRequests, 5);
}

}  // namespace
}  // namespace orvik::driver
