#include "defaults/step.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "defaults/report.h"
#include "settingsdb/file_system.h"
#include "settingsdb/history.h"
#include "settingsdb/scratch_home_for_test.h"
#include "testutil/temp_dir.h"

namespace orvik::defaults {
namespace {

using gamesettings::GameSettings;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

GameSettings StepDoc(const std::string& text) {
  auto decoded = gamesettings::DecodeGameSettings(text, json::Mode::kWholeText);
  EXPECT_TRUE(decoded.has_value() && decoded->has_value()) << text;
  return decoded && decoded->has_value() ? **decoded : GameSettings();
}

// The defaults differ in OpenShop alone, so a step between them has one changed setting and Ping
// must stay as it was. Encoded sets are compared with these texts byte for byte, so key order and
// spacing count.
constexpr char kOldDefault[] = R"({"Keys":{"OpenShop":"[p]","Ping":"[g]"}})";
constexpr char kNewDefault[] = R"({"Keys":{"OpenShop":"[b]","Ping":"[g]"}})";

class StepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = settingsdb::OpenInScratchHome(home_.path());
    ASSERT_TRUE(db.has_value()) << db.error().message();
    db_ = *db;
    Put("default", kOldDefault);
    Put("ahri", kOldDefault);                                     // follows the default
    Put("kai'sa", R"({"Keys":{"Ping":"[h]"}})");                  // lacks OpenShop, own Ping
    Put("yasuo", R"({"Keys":{"OpenShop":"[y]","Ping":"[g]"}})");  // own OpenShop
    Put("zed", R"({"Keys":{"OpenShop":"[z]","Ping":"[g]"}})");    // own OpenShop
  }

  void Put(const std::string& name, const std::string& text) {
    ASSERT_TRUE(db_->PutSettings(name, StepDoc(text))) << name;
  }
  std::string Held(const std::string& name) {
    auto set = db_->GetSettings(name);
    if (!set || !set->has_value()) return "<none>";
    auto text = gamesettings::EncodeGameSettings(**set);
    return text ? *text : "<unencodable>";
  }
  // 999 marks a failed listing, a count no test expects.
  size_t GenerationCount(const std::string& name) {
    auto generations = settingsdb::Generations(name + ".json");
    return generations ? generations->size() : 999;
  }

  // Declared before db_, so this handle on the database is released before the directory goes.
  testutil::TempDir home_;
  std::shared_ptr<settingsdb::SettingsDB> db_;
};

// Shifts the first byte from lower to upper case by arithmetic, so a name must begin with a to z:
// "zed" becomes "Zed".
std::string Capitalised(const std::string& name) {
  std::string shown = name;
  if (!shown.empty()) shown[0] = static_cast<char>(shown[0] - 'a' + 'A');
  return shown;
}

// A set takes the new [b] if it held the old [p] (ahri) or had no OpenShop (kai'sa). Any other
// value counts as its own and stays (yasuo, zed).
TEST_F(StepTest, ANewDefaultReachesEverySetThatDidNotHoldItsOwn) {
  Result<StepReport> report = SaveDefault(*db_, StepDoc(kNewDefault));
  ASSERT_TRUE(report.has_value()) << report.error().message();

  EXPECT_EQ(Held("default"), kNewDefault);
  EXPECT_EQ(Held("ahri"), kNewDefault);
  EXPECT_EQ(Held("kai'sa"), R"({"Keys":{"OpenShop":"[b]","Ping":"[h]"}})");
  EXPECT_EQ(Held("yasuo"), R"({"Keys":{"OpenShop":"[y]","Ping":"[g]"}})");
  EXPECT_EQ(Held("zed"), R"({"Keys":{"OpenShop":"[z]","Ping":"[g]"}})");
  // Each changed file went to the history first; the untouched ones did not.
  EXPECT_EQ(GenerationCount("ahri"), 1u);
  EXPECT_EQ(GenerationCount("kai'sa"), 1u);
  EXPECT_EQ(GenerationCount("zed"), 0u);

  EXPECT_THAT(report->followed, ElementsAre("ahri", "kai'sa"));
  EXPECT_EQ(DescribeStep(*report, Capitalised),
            "Your default changed in 1 setting (OpenShop: [p] -> [b]); 2 sets follow it; Yasuo "
            "and Zed keep their own OpenShop");

  // The outer value says the record could be read, the inner one that there is a record. It stays
  // after a finished step, for UndoDefault to use.
  Result<std::optional<Step>> record = ReadStep(*db_);
  ASSERT_TRUE(record.has_value() && record->has_value());
  EXPECT_EQ((*record)->state, StepState::kDone);
}

TEST_F(StepTest, NoSetChangesWhenEveryOneHoldsItsOwnOrTheFirstDefaultIsSaved) {
  Put("ahri", R"({"Keys":{"OpenShop":"[a]"}})");
  Put("kai'sa", R"({"Keys":{"OpenShop":"[k]"}})");
  Result<StepReport> report = SaveDefault(*db_, StepDoc(kNewDefault));
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_TRUE(report->followed.empty());
  EXPECT_EQ(DescribeStep(*report, nullptr), "");
  EXPECT_EQ(Held("default"), kNewDefault);
  // Still a step: "/undo default" takes the default back alone.
  Result<std::optional<UndoReport>> undone = UndoDefault(*db_);
  ASSERT_TRUE(undone.has_value());
  ASSERT_TRUE(undone->has_value());
  EXPECT_EQ(DescribeUndo(**undone, nullptr),
            "Your default is put back as it was before its last change");
  EXPECT_EQ(Held("default"), kOldDefault);
}

// Both followers got [b] from the step, but ahri is saved again before the undo. Its file is then
// no longer the step's, so the undo passes it over while kai'sa returns to its earlier text.
TEST_F(StepTest, UndoTakesTheWholeStepBackButKeepsASetSavedSince) {
  ASSERT_TRUE(SaveDefault(*db_, StepDoc(kNewDefault)).has_value());
  Put("ahri", R"({"Keys":{"OpenShop":"[n]","Ping":"[g]"}})");

  Result<std::optional<UndoReport>> undone = UndoDefault(*db_);
  ASSERT_TRUE(undone.has_value()) << undone.error().message();
  ASSERT_TRUE(undone->has_value());
  EXPECT_THAT((*undone)->putBack, ElementsAre("kai'sa"));
  EXPECT_THAT((*undone)->savedSince, ElementsAre("ahri"));
  EXPECT_EQ(DescribeUndo(**undone, Capitalised),
            "Your default and the 1 set that followed its last change are put back as they were "
            "before it; Ahri was saved again since and keeps the new save");

  EXPECT_EQ(Held("default"), kOldDefault);
  EXPECT_EQ(Held("kai'sa"), R"({"Keys":{"Ping":"[h]"}})");
  EXPECT_EQ(Held("ahri"), R"({"Keys":{"OpenShop":"[n]","Ping":"[g]"}})");
  // Put back through the history: no generation is left over for the step.
  EXPECT_EQ(GenerationCount("kai'sa"), 0u);

  // Taken back once: the next undo is the default's own, as for any set.
  Result<std::optional<UndoReport>> again = UndoDefault(*db_);
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(again->has_value());
}

// The record breaks off inside its JSON. UndoDefault takes that as no step to undo, while
// RecoverStep returns it as an error.
TEST_F(StepTest, ADamagedRecordLeavesTheDefaultsOwnUndo) {
  ASSERT_TRUE(SaveDefault(*db_, StepDoc(kNewDefault)).has_value());
  ASSERT_TRUE(
      settingsdb::fs::WriteFileAtomically(db_->path() + "/" + kStepFileName, "{\"vers", 0644));
  Result<std::optional<UndoReport>> undone = UndoDefault(*db_);
  ASSERT_TRUE(undone.has_value()) << undone.error().message();
  EXPECT_FALSE(undone->has_value());
  EXPECT_FALSE(RecoverStep(*db_).has_value());  // said at start, as an error
  // The next change of the default replaces the record.
  ASSERT_TRUE(SaveDefault(*db_, StepDoc(kOldDefault)).has_value());
  // Going back to the old default was a step too: ahri and kai'sa held [b], as the default it
  // replaced did, and followed to [p].
  Result<std::optional<UndoReport>> again = UndoDefault(*db_);
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(again->has_value());
}

// The record holds at most kMaxStepFileBytes: a larger one is refused unread,
// naming it, and a step that would need one is not begun.
TEST_F(StepTest, ARecordOverTheCapIsRefused) {
  const std::string record = db_->path() + "/" + kStepFileName;
  Step done{StepState::kDone, {"default", "", kOldDefault}, {}};
  const std::string text = SerializeStep(done);
  ASSERT_TRUE(settingsdb::fs::WriteFileAtomically(
      record, text + std::string(kMaxStepFileBytes - text.size(), ' '), 0644));
  EXPECT_TRUE(RecoverStep(*db_).has_value());
  ASSERT_TRUE(settingsdb::fs::WriteFileAtomically(
      record, text + std::string(kMaxStepFileBytes - text.size() + 1, ' '), 0644));
  Result<std::optional<std::string>> recovered = RecoverStep(*db_);
  ASSERT_FALSE(recovered.has_value());
  EXPECT_EQ(recovered.error().message(), record + " is larger than 16777216 bytes");

  Step huge{StepState::kBegun,
            {"default", kOldDefault, kNewDefault},
            {{"ahri", std::string(kMaxStepFileBytes, 'x'), kNewDefault}}};
  Status written = WriteStep(*db_, huge);
  ASSERT_FALSE(written.has_value());
  EXPECT_THAT(written.error().message(),
              HasSubstr("the change reaches too many sets to be recorded in orvik.defaultstep"));
  EXPECT_EQ(settingsdb::fs::ReadWholeFile(record, 2 * kMaxStepFileBytes)->size(),
            kMaxStepFileBytes + 1);
}

// The record is intact, but the default now holds [m] and not the step's [b]. Taking the step back
// would overwrite that later save, so nothing is undone.
TEST_F(StepTest, UndoLeavesAStepThatIsNoLongerTheLastChangeOfTheDefault) {
  ASSERT_TRUE(SaveDefault(*db_, StepDoc(kNewDefault)).has_value());
  Put("default", R"({"Keys":{"OpenShop":"[m]","Ping":"[g]"}})");  // saved without a step
  Result<std::optional<UndoReport>> undone = UndoDefault(*db_);
  ASSERT_TRUE(undone.has_value());
  EXPECT_FALSE(undone->has_value());
  EXPECT_EQ(Held("ahri"), kNewDefault);
}

// A step cut short at each point: the record says where it stood, the files
// are as far as it got; the next start finishes it or takes it back.
TEST_F(StepTest, AStepCutShortIsFinishedOrTakenBackAtTheNextStart) {
  struct Case {
    const char* name;
    StepState state;
    int setsWritten;         // sets (in name order) that reached "after"
    bool defaultWritten;     // the default reached "after"
    const char* defaultNow;  // when set: the default as changed by hand since
    // Part of what RecoverStep returns, or null when it must have nothing to say.
    const char* sentence;
    const char* ahri;  // the set "ahri" afterwards
    const char* defaultAfter;
  };
  // In the kBegun rows the default decides: at its old or new text the step is finished, at
  // neither ([m]) it is taken back and the default left as found.
  const Case cases[] = {
      {"killed before any file", StepState::kBegun, 0, false, nullptr, "that is finished now",
       kNewDefault, kNewDefault},
      {"killed half-way", StepState::kBegun, 1, true, nullptr, "2 sets follow it", kNewDefault,
       kNewDefault},
      {"default changed by hand since", StepState::kBegun, 1, true,
       R"({"Keys":{"OpenShop":"[m]"}})", "the change is taken back", kOldDefault,
       R"({"Keys":{"OpenShop":"[m]"}})"},
      {"undo killed half-way", StepState::kUndoing, 1, false, nullptr, "it is taken back now",
       kOldDefault, kOldDefault},
      {"done", StepState::kDone, 2, true, nullptr, nullptr, kNewDefault, kNewDefault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db_.reset();
    std::filesystem::remove_all(home_.Join("Documents"));
    SetUp();
    StepReport report;
    // Only the plan is used. The test writes the record and the files itself, so it can stop the
    // step at a chosen point.
    Result<Step> step = PlanDefaultChange(*db_, StepDoc(kNewDefault), &report);
    ASSERT_TRUE(step.has_value());
    ASSERT_EQ(step->sets.size(), 2u);
    step->state = c.state;
    ASSERT_TRUE(WriteStep(*db_, *step));
    // An undo cut short had changed every file before; it put back the
    // first sets (here: "ahri" is left at "after" and "kai'sa" put back).
    const bool undoing = c.state == StepState::kUndoing;
    // defaultWritten is false in the undo row, yet the default was at "after" when the undo began.
    if (c.defaultWritten || undoing) Put("default", kNewDefault);
    for (int i = 0; i < 2; ++i) {
      const FileChange& set = step->sets[i];
      if (undoing) {
        Put(set.name, i < c.setsWritten ? set.after : set.before);
      } else if (i < c.setsWritten) {
        Put(set.name, set.after);
      }
    }
    if (undoing) Put("default", kNewDefault);
    if (c.defaultNow) Put("default", c.defaultNow);

    Result<std::optional<std::string>> said = RecoverStep(*db_);
    ASSERT_TRUE(said.has_value()) << said.error().message();
    if (c.sentence == nullptr) {
      EXPECT_FALSE(said->has_value());
    } else {
      ASSERT_TRUE(said->has_value());
      EXPECT_THAT(**said, HasSubstr(c.sentence));
    }
    EXPECT_EQ(Held("ahri"), c.ahri);
    EXPECT_EQ(Held("default"), c.defaultAfter);
    // A second start finds nothing left to do.
    Result<std::optional<std::string>> again = RecoverStep(*db_);
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->has_value());
  }
}

// Three changes of the default, each reaching other sets; each
// "/undo default" takes one back whole, newest first, as far as the record
// goes; then there is no step left and the caller undoes the default alone.
TEST_F(StepTest, EachUndoTakesOneChangeBackWhole) {
  constexpr char kD1[] = R"({"Keys":{"OpenShop":"[b]","Ping":"[g]"}})";
  constexpr char kD2[] = R"({"Keys":{"OpenShop":"[b]","Ping":"[k]"}})";
  constexpr char kD3[] = R"({"Keys":{"OpenShop":"[c]","Ping":"[k]"}})";
  for (const char* next : {kD1, kD2, kD3}) {
    Result<StepReport> saved = SaveDefault(*db_, StepDoc(next));
    ASSERT_TRUE(saved.has_value()) << saved.error().message();
    ASSERT_FALSE(saved->failure.has_value());
  }
  ASSERT_EQ(Held("ahri"), kD3);
  ASSERT_EQ(Held("zed"), R"({"Keys":{"OpenShop":"[z]","Ping":"[k]"}})");
  const struct {
    const char* defaults;
    const char* ahri;
    const char* kaisa;
    const char* zed;
  } after_each_undo[] = {
      {kD2, kD2, R"({"Keys":{"OpenShop":"[b]","Ping":"[h]"}})",
       R"({"Keys":{"OpenShop":"[z]","Ping":"[k]"}})"},
      {kD1, kD1, R"({"Keys":{"OpenShop":"[b]","Ping":"[h]"}})",
       R"({"Keys":{"OpenShop":"[z]","Ping":"[g]"}})"},
      {kOldDefault, kOldDefault, R"({"Keys":{"Ping":"[h]"}})",
       R"({"Keys":{"OpenShop":"[z]","Ping":"[g]"}})"},
  };
  for (const auto& expected : after_each_undo) {
    SCOPED_TRACE(expected.defaults);
    Result<std::optional<UndoReport>> undone = UndoDefault(*db_);
    ASSERT_TRUE(undone.has_value()) << undone.error().message();
    ASSERT_TRUE(undone->has_value());
    EXPECT_TRUE((*undone)->savedSince.empty());
    EXPECT_EQ(Held("default"), expected.defaults);
    EXPECT_EQ(Held("ahri"), expected.ahri);
    EXPECT_EQ(Held("kai'sa"), expected.kaisa);
    EXPECT_EQ(Held("zed"), expected.zed);
    // Nothing to finish at a start in between.
    Result<std::optional<std::string>> recovered = RecoverStep(*db_);
    ASSERT_TRUE(recovered.has_value());
    EXPECT_FALSE(recovered->has_value());
  }
  Result<std::optional<UndoReport>> past = UndoDefault(*db_);
  ASSERT_TRUE(past.has_value());
  EXPECT_FALSE(past->has_value());
  // A new change after the undos is the only one to take back.
  ASSERT_TRUE(SaveDefault(*db_, StepDoc(kD3)).has_value());
  Result<std::vector<Step>> record = ReadSteps(*db_);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->size(), 1u);
}

// One set's write refused half-way (here: a name whose temporary file's name
// is too long, so its file reads but cannot be replaced): the step is taken
// back at once and the report says so; the record is as before the step, so
// an undo after it takes the change before back, and no start reverts that.
TEST_F(StepTest, AStepRefusedHalfWayIsTakenBackAtOnce) {
  const std::string unwritable(245, 'z');
  const struct {
    const char* name;
    bool earlierStep;  // a change of the default before the refused one
  } cases[] = {{"the first change", false}, {"after another change", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db_.reset();
    std::filesystem::remove_all(home_.Join("Documents"));
    SetUp();
    constexpr char kEarlier[] = R"({"Keys":{"OpenShop":"[p]","Ping":"[e]"}})";
    if (c.earlierStep) {
      ASSERT_TRUE(SaveDefault(*db_, StepDoc(kEarlier)).has_value());
    }
    const std::string defaults = Held("default");
    const std::string ahri = Held("ahri");
    ASSERT_TRUE(testutil::WriteFile(db_->path() + "/" + unwritable + ".json", defaults));

    Result<StepReport> saved = SaveDefault(*db_, StepDoc(kNewDefault));
    ASSERT_TRUE(saved.has_value()) << saved.error().message();
    ASSERT_TRUE(saved->failure.has_value());
    EXPECT_EQ(saved->failure->name, unwritable);
    EXPECT_THAT(saved->failure->cause, HasSubstr("File name too long"));
    EXPECT_TRUE(saved->failure->takenBack);
    EXPECT_EQ(Held("default"), defaults);
    EXPECT_EQ(Held("ahri"), ahri);
    EXPECT_EQ(Held("kai'sa"), R"({"Keys":{"Ping":"[h]"}})");
    // Put back through the history: nothing left over from the refused step.
    EXPECT_EQ(GenerationCount("default"), c.earlierStep ? 1u : 0u);

    Result<std::optional<UndoReport>> undone = UndoDefault(*db_);
    ASSERT_TRUE(undone.has_value()) << undone.error().message();
    EXPECT_EQ(undone->has_value(), c.earlierStep);
    Result<std::optional<std::string>> recovered = RecoverStep(*db_);
    ASSERT_TRUE(recovered.has_value());
    EXPECT_FALSE(recovered->has_value());
    EXPECT_EQ(Held("default"), c.earlierStep ? kOldDefault : defaults);
  }
}

// A step whose record could not be marked done stays begun, every file
// changed: "/undo default" takes that step back, and the next start leaves
// the undo alone instead of finishing the step again.
TEST_F(StepTest, AnUndoOfAnUnsettledStepIsNotRevertedByTheNextStart) {
  StepReport report;
  Result<Step> step = PlanDefaultChange(*db_, StepDoc(kNewDefault), &report);
  ASSERT_TRUE(step.has_value());
  ASSERT_TRUE(WriteStep(*db_, *step));  // begun
  Put("default", kNewDefault);
  for (const FileChange& set : step->sets) Put(set.name, set.after);

  Result<std::optional<UndoReport>> undone = UndoDefault(*db_);
  ASSERT_TRUE(undone.has_value()) << undone.error().message();
  ASSERT_TRUE(undone->has_value());
  EXPECT_THAT((*undone)->putBack, ElementsAre("ahri", "kai'sa"));
  Result<std::optional<std::string>> recovered = RecoverStep(*db_);
  ASSERT_TRUE(recovered.has_value());
  EXPECT_FALSE(recovered->has_value());
  EXPECT_EQ(Held("default"), kOldDefault);
  EXPECT_EQ(Held("ahri"), kOldDefault);
}

// A new default settles a newest step left unsettled before it plans: one
// left half taken back is taken back first (its sets do not keep the
// refused default's keys), one not marked done is kept as done, to undo.
TEST_F(StepTest, ANewDefaultSettlesAStepLeftUnsettledFirst) {
  constexpr char kNext[] = R"({"Keys":{"OpenShop":"[p]","Ping":"[n]"}})";
  for (StepState left : {StepState::kUndoing, StepState::kBegun}) {
    SCOPED_TRACE(left == StepState::kUndoing ? "undoing" : "begun");
    db_.reset();
    std::filesystem::remove_all(home_.Join("Documents"));
    SetUp();
    StepReport report;
    Result<Step> step = PlanDefaultChange(*db_, StepDoc(kNewDefault), &report);
    ASSERT_TRUE(step.has_value());
    step->state = left;
    ASSERT_TRUE(WriteStep(*db_, *step));
    Put("default", kNewDefault);
    for (const FileChange& set : step->sets) Put(set.name, set.after);

    Result<StepReport> saved = SaveDefault(*db_, StepDoc(kNext));
    ASSERT_TRUE(saved.has_value()) << saved.error().message();
    Result<std::vector<Step>> record = ReadSteps(*db_);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(Held("ahri"), kNext);
    if (left == StepState::kUndoing) {
      // Kai'Sa lost the refused default's shop key, and keeps her own Ping.
      EXPECT_EQ(Held("kai'sa"), R"({"Keys":{"Ping":"[h]"}})");
      EXPECT_EQ(record->size(), 1u);
    } else {
      EXPECT_EQ(Held("kai'sa"), R"({"Keys":{"OpenShop":"[p]","Ping":"[h]"}})");
      ASSERT_EQ(record->size(), 2u);
      EXPECT_EQ((*record)[0].state, StepState::kDone);
    }
  }
}

TEST(StepRecordTest, RoundTripsAndRefusesWhatItDidNotWrite) {
  Step step{StepState::kUndoing, {"default", "{}", R"({"A":null})"}, {{"zed", "{\"x\"", "\n"}}};
  Result<Step> back = ParseStep(SerializeStep(step));
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(back->state, StepState::kUndoing);
  EXPECT_EQ(back->defaultChange.after, R"({"A":null})");
  ASSERT_EQ(back->sets.size(), 1u);
  EXPECT_EQ(back->sets[0].before, "{\"x\"");
  // Earlier steps ride along under "earlier", oldest first; a record of one
  // step reads as one step.
  Step older{StepState::kDone, {"default", "{}", "[]"}, {}};
  Result<std::vector<Step>> both = ParseSteps(SerializeSteps({older, step}));
  ASSERT_TRUE(both.has_value()) << both.error().message();
  ASSERT_EQ(both->size(), 2u);
  EXPECT_EQ((*both)[0].defaultChange.after, "[]");
  EXPECT_EQ((*both)[1].state, StepState::kUndoing);
  Result<std::vector<Step>> one = ParseSteps(SerializeStep(step));
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->size(), 1u);
  for (
      const char* damaged :
      {"", "{}",
       R"({"version":1,"state":"done","default":{"name":"d","before":"","after":""},"sets":[],"earlier":{}})",
       R"({"version":1,"state":"done","default":{"name":"d","before":"","after":""},"sets":[],"earlier":[{"state":"done"}]})",
       R"({"version":2,"state":"done","default":{"name":"d","before":"","after":""},"sets":[]})",
       R"({"version":1,"state":"odd","default":{"name":"d","before":"","after":""},"sets":[]})",
       R"({"version":1,"state":"done","default":{"name":"d","before":""},"sets":[]})",
       R"({"version":1,"state":"done","default":{"name":"d","before":"","after":""}})"}) {
    EXPECT_FALSE(ParseStep(damaged).has_value()) << damaged;
  }
}

}  // namespace
}  // namespace orvik::defaults
