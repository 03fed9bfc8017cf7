/*
 * Exercises the journal's verdicts, its file format and its handling of bad input and failed
 * writes. The verdict table drives a journal in memory through Record and Close, then compares one
 * Judge call with the expected answer. The tests on disk stand in for successive runs of the
 * program: each run is a Journal opened on the same path, usually in its own block, so what a
 * later one knows can only come from the file. Many tests start from MakeEntry and change the
 * fields they are about. The log capture is part of the checks: ordinary use has to log nothing,
 * and a refused file or a failing disk exactly one line.
 */
#include "journal/journal.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plog/log_capture_for_test.h"
#include "testutil/temp_dir.h"

namespace orvik::journal {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Both ids are above 4294967295, so an id squeezed into 32 bits anywhere between Record and Parse
// would no longer compare equal.
constexpr std::int64_t kGame = 6184471511;
constexpr std::int64_t kOther = 6184471599;

// Builds a complete entry as it stands after an apply that was read back. The settings hold one
// section with a value and one that is present without content, so comparing readBack after a
// round trip covers both forms. Account, before, atEnd and the flags keep their defaults; tests
// that need them set them.
Entry MakeEntry(std::int64_t gameId, Moment stage) {
  Entry entry;
  entry.gameId = gameId;
  entry.stage = stage;
  entry.champion = "Ahri";
  entry.set = "Ahri";
  gamesettings::GameSettings settings;
  settings["GameEvents"] = gamesettings::Section{{"evtCastSpell1", json::Value("[z]")}};
  settings["Empty"] = std::nullopt;
  // Assigning an inner optional fills the outer one: the outer level says that a read took place,
  // the inner one whether it gave a document.
  entry.readBack = std::optional<gamesettings::GameSettings>(settings);
  return entry;
}

// One look at the client: the state the journal is brought to (ended games, then the open entry),
// the phase and id seen, and the verdict expected.
struct JudgeCase {
  const char* name;
  std::optional<Entry> open;
  std::vector<std::int64_t> ended;
  const char* phase;
  std::int64_t gameId;
  Verdict verdict;
};

class JudgeTest : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(JudgeTest, Verdict) {
  const JudgeCase& c = GetParam();
  Journal journal;
  // Ended games go in first, because there is one open entry at a time and Close would otherwise
  // close the entry under test. They are recorded as kRunning since a closed champion select is
  // not remembered.
  for (std::int64_t id : c.ended) {
    journal.Record(MakeEntry(id, Moment::kRunning));
    journal.Close();
  }
  if (c.open) journal.Record(*c.open);
  EXPECT_EQ(journal.Judge(c.phase, c.gameId), c.verdict) << c.name;
}

// Entries at both stages, with and without a game id. With id 0 on both sides the ids cannot tell
// two games apart, so the stage has to decide: a champion select seen after kRunning is stale for
// the same known id, but means the game is over when there are no ids.
const Entry kLockedIn = MakeEntry(kGame, Moment::kChampSelect);
const Entry kRunning = MakeEntry(kGame, Moment::kRunning);
const Entry kLockedInNoId = MakeEntry(0, Moment::kChampSelect);
const Entry kRunningNoId = MakeEntry(0, Moment::kRunning);

// The rows come in groups by what is open. Pairs that differ in one value show the rules best:
// with kGame running, "EndOfGame" for kOther is stale, since another game's late end must not
// finish this entry, while "InProgress" for kOther is kOver, since a new game can run only once
// this one is gone. Likewise an empty phase ends a champion select but gives kAway for a running
// game.
INSTANTIATE_TEST_SUITE_P(
    Looks, JudgeTest,
    ::testing::Values(
        JudgeCase{"nothing open, a game", std::nullopt, {}, "InProgress", kGame, Verdict::kNew},
        JudgeCase{"nothing open, lobby", std::nullopt, {}, "Lobby", 0, Verdict::kNew},
        JudgeCase{"an ended game seen again",
                  std::nullopt,
                  {kGame},
                  "InProgress",
                  kGame,
                  Verdict::kStale},
        JudgeCase{"an ended game's launch seen again",
                  std::nullopt,
                  {kGame},
                  "GameStart",
                  kGame,
                  Verdict::kStale},
        JudgeCase{"another game after an ended one",
                  std::nullopt,
                  {kGame},
                  "InProgress",
                  kOther,
                  Verdict::kNew},
        JudgeCase{
            "lock-in, then the game runs", kLockedIn, {}, "InProgress", kGame, Verdict::kCurrent},
        JudgeCase{"lock-in, still in champion select",
                  kLockedIn,
                  {},
                  "ChampSelect",
                  kGame,
                  Verdict::kCurrent},
        JudgeCase{"dodge: back to the lobby", kLockedIn, {}, "Lobby", 0, Verdict::kOver},
        JudgeCase{"dodge and requeue", kLockedIn, {}, "Matchmaking", 0, Verdict::kOver},
        JudgeCase{"dodge, ready check", kLockedIn, {}, "ReadyCheck", 0, Verdict::kOver},
        JudgeCase{"dodge, no session", kLockedIn, {}, "", 0, Verdict::kOver},
        JudgeCase{"a new champion select", kLockedIn, {}, "ChampSelect", kOther, Verdict::kOver},
        JudgeCase{"game over", kRunning, {}, "EndOfGame", kGame, Verdict::kOver},
        JudgeCase{"game over, stats", kRunning, {}, "WaitingForStats", kGame, Verdict::kOver},
        JudgeCase{"reconnect is no end", kRunning, {}, "Reconnect", kGame, Verdict::kCurrent},
        JudgeCase{
            "a late champion select event", kRunning, {}, "ChampSelect", kGame, Verdict::kStale},
        JudgeCase{"a late launch event", kRunning, {}, "GameStart", kGame, Verdict::kStale},
        JudgeCase{"another game's end", kRunning, {}, "EndOfGame", kOther, Verdict::kStale},
        JudgeCase{"another game runs", kRunning, {}, "InProgress", kOther, Verdict::kOver},
        JudgeCase{"no ids: the game runs", kLockedInNoId, {}, "InProgress", 0, Verdict::kCurrent},
        JudgeCase{"no ids: champion select after a game",
                  kRunningNoId,
                  {},
                  "ChampSelect",
                  0,
                  Verdict::kOver},
        JudgeCase{"no ids: game over", kRunningNoId, {}, "EndOfGame", 0, Verdict::kOver},
        // A client that restarts mid-game answers 404 before it finds the
        // game again: no end yet. Any phase outside a game is one.
        JudgeCase{"game runs, no session", kRunning, {}, "", 0, Verdict::kAway},
        JudgeCase{"game runs, phase None", kRunning, {}, "None", 0, Verdict::kAway},
        JudgeCase{"no ids: game runs, no session", kRunningNoId, {}, "", 0, Verdict::kAway},
        JudgeCase{"game runs, then the lobby", kRunning, {}, "Lobby", 0, Verdict::kOver},
        JudgeCase{
            "the same game after no session", kRunning, {}, "Reconnect", kGame, Verdict::kCurrent},
        JudgeCase{"an after-game step under way, the game still shown",
                  [] {
                    // The ending flag alone changes the verdict here. The client still shows the
                    // same game in progress, yet the answer is kOver, so an after-game step that
                    // was cut short is taken up again and the game is not treated as going on.
                    Entry entry = MakeEntry(kGame, Moment::kRunning);
                    entry.ending = true;
                    return entry;
                  }(),
                  {},
                  "InProgress",
                  kGame,
                  Verdict::kOver}));

// A closed champion select leaves its id free, so the same id can be recorded again and run; only
// the second Close, at stage kRunning, marks it as ended.
TEST(JournalTest, CloseRemembersGamesThatRanNotChampionSelects) {
  Journal journal;
  journal.Record(MakeEntry(kGame, Moment::kChampSelect));
  journal.Close();
  EXPECT_FALSE(journal.Ended(kGame));
  journal.Record(MakeEntry(kGame, Moment::kRunning));
  journal.Close();
  EXPECT_TRUE(journal.Ended(kGame));
  EXPECT_FALSE(journal.open().has_value());
  // Only the newest games are kept.
  for (std::int64_t id = 1; id <= static_cast<std::int64_t>(kEndedGamesKept); ++id) {
    // Closes ids 1 to 16 after kGame, which makes 17 ended games for 16 places: kGame, the oldest,
    // drops out and id 1 becomes the oldest one kept.
    journal.Record(MakeEntry(id, Moment::kRunning));
    journal.Close();
  }
  EXPECT_FALSE(journal.Ended(kGame));
  EXPECT_TRUE(journal.Ended(1));
}

TEST(JournalTest, SurvivesARestartAndSaysItIsInherited) {
  plog::LogCapture log;
  testutil::TempDir dir;
  const std::string path = dir.Join(kFileName);
  {
    // The fixed clock gives the entry a known stamp. The second Open below uses the system clock,
    // so finding the same time there shows that loading keeps the stored stamp.
    Journal journal = Journal::Open(path, nullptr, nullptr, [] { return 1765160920; });
    EXPECT_FALSE(journal.open().has_value());
    // One game is closed and another left open, so the file holds an ended id and an open entry
    // together.
    journal.Record(MakeEntry(kOther, Moment::kRunning));
    journal.Close();
    journal.Record(MakeEntry(kGame, Moment::kRunning));
    EXPECT_FALSE(journal.inherited());
  }
  Journal again = Journal::Open(path);
  ASSERT_TRUE(again.open().has_value());
  EXPECT_TRUE(again.inherited());
  // This refers to the entry inside the journal, so it is used only before the Close further down,
  // which empties it.
  const Entry& entry = *again.open();
  EXPECT_EQ(entry.gameId, kGame);
  EXPECT_EQ(entry.stage, Moment::kRunning);
  EXPECT_EQ(entry.champion, "Ahri");
  EXPECT_EQ(entry.time, 1765160920);
  EXPECT_EQ(entry.readBack, MakeEntry(kGame, Moment::kRunning).readBack);
  EXPECT_TRUE(again.Ended(kOther));
  // Neither opening a path with no file yet nor reading back a good file may log anything.
  EXPECT_THAT(log.Messages(), IsEmpty());

  again.Close();
  Journal closed = Journal::Open(path);
  EXPECT_FALSE(closed.open().has_value());
  EXPECT_TRUE(closed.Ended(kGame));
}

// The offer of a closed game's report is in the file for the next run,
// which takes it once; a champion select leaves it (it may end in a dodge),
// the next game's first record drops it.
TEST(JournalTest, AKeptOfferIsTakenOnceByTheNextRunAndDroppedOnlyByTheNextGame) {
  plog::LogCapture log;
  testutil::TempDir dir;
  const std::string path = dir.Join(kFileName);
  // The two documents differ in one key binding, "[z]" in readBack and "[F1]" in atEnd, so mixing
  // them up on the way through the file would fail the comparisons below.
  Entry ended = MakeEntry(kGame, Moment::kRunning);
  gamesettings::GameSettings atEnd;
  atEnd["GameEvents"] = gamesettings::Section{{"evtCastSpell1", json::Value("[F1]")}};
  ended.atEnd = std::optional<gamesettings::GameSettings>(atEnd);
  {
    std::vector<std::string> written;
    // The writer counts the writes and also puts the text on disk, because the later runs read it
    // with the default reader. The vector is declared before the journal and so outlives the
    // callback that refers to it.
    Journal journal =
        Journal::Open(path, nullptr, [&written](const std::string& file, std::string_view text) {
          written.emplace_back(text);
          std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
          return OkStatus();
        });
    journal.Record(ended);
    // Drops the text written by Record, so that the count below covers Close alone.
    written.clear();
    journal.Close(Offer{ended, true});
    // One write: no stop can leave the entry closed and the offer lost.
    EXPECT_EQ(written.size(), 1u);
    EXPECT_FALSE(journal.TakeInheritedOffer().has_value());  // this run's own
  }
  {
    Journal again = Journal::Open(path);
    EXPECT_FALSE(again.open().has_value());
    EXPECT_TRUE(again.Ended(kGame));
    std::optional<Offer> offer = again.TakeInheritedOffer();
    ASSERT_TRUE(offer.has_value());
    EXPECT_TRUE(offer->away);
    EXPECT_EQ(offer->entry.champion, "Ahri");
    EXPECT_EQ(offer->entry.readBack, ended.readBack);
    EXPECT_EQ(offer->entry.atEnd, ended.atEnd);
    // Taking is once per run and in memory. The file keeps the offer, which is why a later run in
    // this test still finds it.
    EXPECT_FALSE(again.TakeInheritedOffer().has_value());
  }
  {
    Journal next = Journal::Open(path);
    next.Record(MakeEntry(kOther, Moment::kChampSelect));
    next.Close();  // a dodge
  }
  EXPECT_TRUE(Journal::Open(path).TakeInheritedOffer().has_value());
  {
    Journal next = Journal::Open(path);
    // The champion select record leaves the offer alone, as the block above shows; it is the
    // kRunning record after it that drops the offer.
    next.Record(MakeEntry(kOther, Moment::kChampSelect));
    next.Record(MakeEntry(kOther, Moment::kRunning));
  }
  EXPECT_FALSE(Journal::Open(path).TakeInheritedOffer().has_value());
  EXPECT_THAT(log.Messages(), IsEmpty());
}

// The file has to keep three states apart. If "not read" and "read, but no document" became one, a
// later run could not tell an apply under way from one whose read-back found nothing.
TEST(JournalTest, ReadBackStatesRoundTrip) {
  // Unknown (the apply is under way), no document, and a document.
  Entry underWay = MakeEntry(kGame, Moment::kChampSelect);
  underWay.readBack.reset();
  Entry noDocument = MakeEntry(kGame, Moment::kChampSelect);
  noDocument.readBack = std::optional<gamesettings::GameSettings>();
  for (const Entry& entry : {underWay, noDocument, MakeEntry(kGame, Moment::kRunning)}) {
    std::optional<Entry> open;
    std::deque<std::int64_t> ended;
    ASSERT_TRUE(Parse(Serialize(entry, {1, 2}), &open, &ended));
    ASSERT_TRUE(open.has_value());
    EXPECT_EQ(open->readBack, entry.readBack);
    EXPECT_THAT(ended, ElementsAre(1, 2));
  }
}

TEST(JournalTest, NewFieldsRoundTripAndAnOlderFileIsReadWithoutThem) {
  Entry entry = MakeEntry(kGame, Moment::kRunning);
  entry.puuid = "puuid-a";
  // Set, but with no document inside: the client was asked before the apply and had none. This
  // differs from leaving the field unset.
  entry.before = std::optional<gamesettings::GameSettings>();
  entry.ending = true;
  entry.atEnd = MakeEntry(kGame, Moment::kRunning).readBack;
  entry.defaultIn = true;
  entry.reported = true;
  Entry other = MakeEntry(kOther, Moment::kChampSelect);
  // An entry kept among the others needs an account; Parse refuses one without it, as the last of
  // the damaged files below shows.
  other.puuid = "puuid-b";
  std::optional<Entry> open;
  std::deque<std::int64_t> ended;
  std::vector<Entry> others;
  ASSERT_TRUE(Parse(Serialize(entry, {1}, {other}), &open, &ended, &others));
  ASSERT_TRUE(open.has_value());
  EXPECT_EQ(open->puuid, "puuid-a");
  EXPECT_EQ(open->before, entry.before);
  EXPECT_TRUE(open->ending);
  EXPECT_EQ(open->atEnd, entry.atEnd);
  EXPECT_TRUE(open->defaultIn);
  EXPECT_TRUE(open->reported);
  ASSERT_THAT(others, SizeIs(1));
  EXPECT_EQ(others[0].puuid, "puuid-b");
  EXPECT_EQ(others[0].gameId, kOther);

  // As the first version wrote it.
  const char kOlder[] =
      R"({"ended":[7],"open":{"champion":"Ahri","game":6184471511,)"
      R"("readBack":{"GameEvents":{"evtCastSpell1":"[z]"}},"set":"Ahri","stage":"game",)"
      R"("time":1765160920},"version":1})";
  // Parses into the variables still filled by the first half. The checks that follow therefore
  // also show that Parse replaces the old account, flags and other entries and does not merge into
  // them.
  ASSERT_TRUE(Parse(kOlder, &open, &ended, &others));
  ASSERT_TRUE(open.has_value());
  EXPECT_EQ(open->gameId, kGame);
  EXPECT_TRUE(open->puuid.empty());
  EXPECT_FALSE(open->before.has_value());
  EXPECT_FALSE(open->ending);
  EXPECT_FALSE(open->defaultIn);
  EXPECT_FALSE(open->reported);
  EXPECT_THAT(others, IsEmpty());
  EXPECT_THAT(ended, ElementsAre(7));
}

// An entry of another account is set aside and kept for it, across runs,
// and comes back (as inherited) when that account is the current one.
TEST(JournalTest, AnotherAccountsEntryIsKeptForIt) {
  plog::LogCapture log;
  testutil::TempDir dir;
  const std::string path = dir.Join(kFileName);
  {
    Journal journal = Journal::Open(path);
    Entry entry = MakeEntry(kGame, Moment::kRunning);
    entry.puuid = "puuid-a";
    journal.Record(entry);
  }
  {
    Journal journal = Journal::Open(path);
    journal.Claim("");  // not known yet: nothing changes
    EXPECT_TRUE(journal.open().has_value());
    EXPECT_THAT(log.Messages(), IsEmpty());
    journal.Claim("puuid-b");
    EXPECT_FALSE(journal.open().has_value());
    // With the entry set aside, the end of its game means nothing to this account. The same look
    // gives kOver further down, once the entry's own account has claimed it.
    EXPECT_EQ(journal.Judge("EndOfGame", kGame), Verdict::kNew);
    // A whole game of the second account is recorded and closed, which rewrites the file; the
    // entry kept for the first account has to survive those writes.
    Entry mine = MakeEntry(kOther, Moment::kRunning);
    mine.puuid = "puuid-b";
    journal.Record(mine);
    journal.Close();
  }
  ASSERT_THAT(log.Messages(), SizeIs(1));
  EXPECT_EQ(log.Messages()[0],
            "Orvik's record of the game with Ahri belongs to another account; it is kept for "
            "that account");
  Journal again = Journal::Open(path);
  EXPECT_FALSE(again.open().has_value());
  // Claiming moves the kept entry back into the open place. It counts as inherited, because this
  // run did not write it.
  again.Claim("puuid-a");
  ASSERT_TRUE(again.open().has_value());
  EXPECT_EQ(again.open()->gameId, kGame);
  EXPECT_TRUE(again.inherited());
  EXPECT_EQ(again.Judge("EndOfGame", kGame), Verdict::kOver);
  // An entry without an account (an older file) is the current one's.
  again.Close();
  // This entry names no account, so claiming for an account other than the last one leaves it
  // open.
  again.Record(MakeEntry(kGame + 1, Moment::kRunning));
  again.Claim("puuid-b");
  EXPECT_TRUE(again.open().has_value());
}

// The file is bounded and must be a plain file: anything else is refused at
// once (a FIFO would otherwise hold the start until something writes to it).
TEST(JournalTest, ALargeFileIsRefused) {
  testutil::TempDir dir;
  const std::string path = dir.Join(kFileName);
  {
    plog::LogCapture log;
    Entry entry = MakeEntry(kGame, Moment::kRunning);
    // The name alone is as long as the limit, and the JSON around it takes the file past it. The
    // log line names the size, not damage, so the size is what the file is refused for.
    entry.champion = std::string(kMaxFileBytes, 'a');
    dir.Write(kFileName, Serialize(entry, {}));
    Journal journal = Journal::Open(path);
    EXPECT_FALSE(journal.open().has_value());
    ASSERT_THAT(log.Messages(), SizeIs(1));
    EXPECT_THAT(log.Messages()[0], HasSubstr("larger than"));
  }
}

#ifndef _WIN32
TEST(JournalTest, AFifoIsRefusedAtOnce) {
  testutil::TempDir dir;
  const std::string path = dir.Join(kFileName);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  plog::LogCapture log;
  // Opening a FIFO for reading blocks until a writer comes, so the open runs on a thread of its
  // own and a hang turns into a failure after 20 seconds. The async policy is needed: a deferred
  // call would not start during the wait.
  std::future<Journal> opened = std::async(std::launch::async, [&] { return Journal::Open(path); });
  if (opened.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // A failure that does not return, because the blocked thread still has to be released: the
    // future's destructor would wait for it without end.
    ADD_FAILURE() << "the journal waits on a FIFO";
    // A writer that comes and goes lets the reader go on.
    int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    // A non-blocking open for writing fails when nobody is reading, and then there is no
    // descriptor to close.
    if (writer >= 0) close(writer);
  }
  // Waits for the thread to finish, so the log is read only after the open has written its line.
  Journal journal = opened.get();
  EXPECT_FALSE(journal.open().has_value());
  ASSERT_THAT(log.Messages(), SizeIs(1));
  EXPECT_THAT(log.Messages()[0], HasSubstr("not a plain file"));
}
#endif

// The valid text names kOther as ended. Cut in half, it must not leave that id behind: a file is
// taken whole or not at all.
TEST(JournalTest, DamagedOrForeignFilesAreLoggedAndIgnored) {
  const std::string good = Serialize(MakeEntry(kGame, Moment::kRunning), {kOther});
  const std::vector<std::string> bad = {
      "{",
      "[]",
      R"({"version":2,"ended":[],"open":null})",
      R"({"version":1,"ended":[1.5],"open":null})",
      R"({"version":1,"ended":[],"open":{"champion":"Ahri"}})",
      good.substr(0, good.size() / 2),
      // Values that "/keep" could be offered: no settings document, and
      // names that no set could have.
      R"({"version":1,"ended":[],"open":{"champion":"Ahri","set":"Ahri","stage":"game",)"
      R"("game":1,"time":1,"readBack":{"GameEvents":[1,2]}}})",
      R"({"version":1,"ended":[],"open":{"champion":"Ahri","set":"Ahri","stage":"game",)"
      R"("game":1,"time":1,"atEnd":"[z]"}})",
      R"({"version":1,"ended":[],"open":{"champion":"../../x","set":"Ahri","stage":"game",)"
      R"("game":1,"time":1}})",
      R"({"version":1,"ended":[],"open":{"champion":"","set":"Ahri","stage":"game",)"
      R"("game":1,"time":1}})",
      R"({"version":1,"ended":[],"open":null,"others":[{"champion":"Ahri","set":"Ahri",)"
      R"("stage":"game","game":1,"time":1}]})",
  };
  testutil::TempDir dir;
  const std::string path = dir.Join(kFileName);
  // Each text gets its own log capture, so the single line expected is counted per file.
  for (const std::string& text : bad) {
    plog::LogCapture log;
    dir.Write(kFileName, text);
    Journal journal = Journal::Open(path);
    EXPECT_FALSE(journal.open().has_value()) << text;
    EXPECT_FALSE(journal.Ended(kOther)) << text;
    ASSERT_THAT(log.Messages(), SizeIs(1)) << text;
    EXPECT_THAT(log.Messages()[0], HasSubstr("Ignoring " + path + ", which is damaged"));
    // The file stays until the next write replaces it.
    EXPECT_EQ(testutil::ReadFile(path), text);
  }
}

// The reader and the writer are both replaced, so the test touches no disk and the path serves
// only as the name in the log line.
TEST(JournalTest, AFailedWriteKeepsTheEntryInMemoryAndIsLoggedOnce) {
  plog::LogCapture log;
  int writes = 0;
  Journal journal = Journal::Open(
      "orvik.journal", [](const std::string&) { return Result<std::string>(std::string()); },
      [&writes](const std::string&, std::string_view) -> Status {
        ++writes;
        return Error("disk full");
      });
  journal.Record(MakeEntry(kGame, Moment::kChampSelect));
  journal.Record(MakeEntry(kGame, Moment::kRunning));
  // Both records reach the writer: a failure does not stop later attempts, it only keeps the
  // second one from being logged again.
  EXPECT_EQ(writes, 2);
  ASSERT_TRUE(journal.open().has_value());
  EXPECT_EQ(journal.open()->stage, Moment::kRunning);
  ASSERT_THAT(log.Messages(), SizeIs(1));
  EXPECT_THAT(log.Messages()[0], HasSubstr("Unable to write orvik.journal: disk full"));
}

}  // namespace
}  // namespace orvik::journal
