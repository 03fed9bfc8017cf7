// A new default reaching the saved sets, end to end against the simulated
// client: typed at the console, carried into the champions' sets, written
// into the client with Ahri's set at lock-in, refused while the client holds
// that set, and taken back whole with "/undo default"; and a change of the
// default cut short by a kill, finished when orvik starts again.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/e2e/orvik.h"
#include "tests/e2e/orvik_test.h"
#include "tests/e2e/sim_process.h"
#include "testutil/temp_dir.h"

namespace orvik::e2e {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class DefaultsE2eTest : public OrvikTest {
 protected:
  // Starts orvik on a first run: the client's settings as they start become
  // the default set.
  void StartWithDefault() {
    ASSERT_NO_FATAL_FAILURE(StartOrvikHere());
    ASSERT_TRUE(WaitForOutput(0, kFirstRunPrompt)) << orvik_->Tail();
    ASSERT_TRUE(orvik_->WriteLine(""));
    ASSERT_TRUE(WaitForOutput(0, kConsolePrompt)) << orvik_->Tail();
  }

  void Set(const std::string& setting, const std::string& keys) {
    ASSERT_TRUE(sim_->Command("set GameEvents " + setting + " " + keys));
  }
};

TEST_F(DefaultsE2eTest, ANewDefaultReachesTheSavedSetsAndGoesBackWhole) {
  ASSERT_NO_FATAL_FAILURE(StartWithDefault());
  // Two champions' sets, each with its own first spell; the camera key is
  // the default's in both.
  ASSERT_NO_FATAL_FAILURE(Set("evtCastSpell1", "[1]"));
  ASSERT_FALSE(Type("Ahri").empty());
  ASSERT_NO_FATAL_FAILURE(Set("evtCastSpell1", "[z]"));
  ASSERT_FALSE(Type("Zed").empty());
  const std::string ahriBefore = Stored("ahri");
  ASSERT_THAT(ahriBefore, HasSubstr(R"("evtCameraLockToggle":"[Button 5]")"));

  // The player moves the camera key in the client and saves the default.
  ASSERT_NO_FATAL_FAILURE(Set("evtCastSpell1", "[a]"));
  ASSERT_NO_FATAL_FAILURE(Set("evtCameraLockToggle", "[y]"));
  EXPECT_THAT(
      Type("default"),
      ElementsAre("Champion settings overwritten", "Differences from previously saved settings:",
                  "CameraLockToggle: [Button 5] -> [y]",
                  "Your default changed in 1 setting (CameraLockToggle: [Button 5] -> "
                  "[y]); 2 sets follow it"));
  EXPECT_THAT(Stored("ahri"), HasSubstr(R"("evtCameraLockToggle":"[y]")"));
  EXPECT_THAT(Stored("ahri"), HasSubstr(R"("evtCastSpell1":"[1]")"));
  EXPECT_THAT(Stored("zed"), HasSubstr(R"("evtCastSpell1":"[z]")"));

  // Ahri's lock-in writes her set with the new camera key.
  ASSERT_TRUE(sim_->Command("champ-select draft"));
  ASSERT_TRUE(sim_->Command("lock-in 103"));
  ASSERT_TRUE(WaitForLog(0, "Applied Ahri's settings at lock-in: confirmed$")) << orvik_->Tail();
  const std::vector<std::string> patches = sim_->SettingsPatches();
  ASSERT_FALSE(patches.empty());
  EXPECT_THAT(patches.back(), HasSubstr(R"("evtCameraLockToggle":"[y]")"));
  EXPECT_THAT(patches.back(), HasSubstr(R"("evtCastSpell1":"[1]")"));

  // The client holds Ahri's set now: "default" saves nothing at first.
  const std::string defaults = Stored("default");
  std::vector<std::string> refused = Type("default");
  ASSERT_FALSE(refused.empty());
  EXPECT_THAT(refused[0],
              StartsWith("Nothing saved: the client holds Ahri's set (Orvik put it in at "
                         "lock-in), not your default."));
  EXPECT_EQ(Stored("default"), defaults);

  // A dodge: the default goes back into the client, and "default" saves as
  // before (the same default: nothing changes).
  ASSERT_TRUE(sim_->Command("phase Lobby"));
  ASSERT_TRUE(WaitForLog(0, "Default settings put back")) << orvik_->Tail();
  EXPECT_THAT(Type("default"), Contains("None: the same as the settings saved before"));

  // The whole step goes back: the default and both sets; the client, which
  // holds the undone default since the dodge, gets the one put back.
  EXPECT_THAT(Type("/undo default"),
              ElementsAre("Your default and the 2 sets that followed its last change are put "
                          "back as they were before it",
                          "The client holds it now, saved to your account"));
  EXPECT_EQ(Stored("ahri"), ahriBefore);
  EXPECT_THAT(Stored("default"), HasSubstr(R"("evtCameraLockToggle":"[Button 5]")"));
}

// Two changes of the default, each reaching Ahri's set; each "/undo
// default" takes one back whole, and between games the client, which holds
// the undone default, gets the one put back. A change whose write into one
// set is refused is taken back at once and says so; the next start has
// nothing to finish, so the undos before it stay.
TEST_F(DefaultsE2eTest, EachUndoDefaultTakesOneChangeBackAndARefusedOneIsTakenBackAtOnce) {
  ASSERT_NO_FATAL_FAILURE(StartWithDefault());
  const std::string d0 = Stored("default");
  ASSERT_NO_FATAL_FAILURE(Set("evtCastSpell1", "[1]"));
  ASSERT_FALSE(Type("Ahri").empty());
  const std::string ahri0 = Stored("ahri");
  ASSERT_NO_FATAL_FAILURE(Set("evtCastSpell1", "[a]"));
  ASSERT_NO_FATAL_FAILURE(Set("evtCameraLockToggle", "[y]"));
  EXPECT_THAT(Type("default"), Contains(HasSubstr("1 set follows it")));
  const std::string d1 = Stored("default");
  const std::string ahri1 = Stored("ahri");
  ASSERT_NO_FATAL_FAILURE(Set("evtCastSpell2", "[x]"));
  EXPECT_THAT(Type("default"), Contains(HasSubstr("1 set follows it")));
  ASSERT_THAT(Stored("ahri"), HasSubstr(R"("evtCastSpell2":"[x]")"));

  const struct {
    const std::string& defaults;
    const std::string& ahri;
  } undos[] = {{d1, ahri1}, {d0, ahri0}};
  for (const auto& undo : undos) {
    EXPECT_THAT(Type("/undo default"),
                ElementsAre("Your default and the 1 set that followed its last change are put "
                            "back as they were before it",
                            "The client holds it now, saved to your account"));
    EXPECT_EQ(Stored("default"), undo.defaults);
    EXPECT_EQ(Stored("ahri"), undo.ahri);
    const std::vector<std::string> patches = sim_->SettingsPatches();
    ASSERT_FALSE(patches.empty());
    EXPECT_EQ(patches.back(), undo.defaults);
  }

  // A set whose file reads but cannot be replaced (its temporary file's
  // name is too long) refuses the next new default half-way.
  const std::string unwritable(245, 'z');
  ASSERT_TRUE(testutil::WriteFile(settings_dir_ + "/" + unwritable + ".json", d0));
  ASSERT_NO_FATAL_FAILURE(Set("evtCameraLockToggle", "[u]"));
  EXPECT_THAT(Type("default"), ElementsAre(StartsWith("Nothing saved: the set " + unwritable +
                                                      " could not be written (")));
  EXPECT_EQ(Stored("default"), d0);
  EXPECT_EQ(Stored("ahri"), ahri0);
  EXPECT_THAT(Type("/undo default"),
              ElementsAre("Nothing to undo for \"default\": no earlier settings are kept"));

  // Started again, Orvik finds nothing cut short and changes nothing.
  ASSERT_TRUE(orvik_->WriteLine("exit"));
  ASSERT_TRUE(orvik_->Wait(kOrvikWait));
  ASSERT_NO_FATAL_FAILURE(StartOrvikHere());
  ASSERT_TRUE(WaitForOutput(0, kConsolePrompt)) << orvik_->Tail();
  EXPECT_THAT(orvik_->Lines(Stream::kStderr), Not(Contains(HasSubstr("cut short"))));
  EXPECT_EQ(Stored("default"), d0);
  EXPECT_EQ(Stored("ahri"), ahri0);
}

// The files as a kill half-way leaves them: the step recorded, the default
// saved, Ahri's set not yet. The next start finishes it and says so.
TEST_F(DefaultsE2eTest, AStepCutShortIsFinishedAtTheNextStart) {
  const std::string oldDefault =
      R"({"GameEvents":{"evtCameraLockToggle":"[b]","evtCastSpell1":"[a]"}})";
  const std::string newDefault =
      R"({"GameEvents":{"evtCameraLockToggle":"[y]","evtCastSpell1":"[a]"}})";
  const std::string ahriBefore =
      R"({"GameEvents":{"evtCameraLockToggle":"[b]","evtCastSpell1":"[1]"}})";
  const std::string ahriAfter =
      R"({"GameEvents":{"evtCameraLockToggle":"[y]","evtCastSpell1":"[1]"}})";
  StoreSet("default", newDefault);
  StoreSet("ahri", ahriBefore);
  const nlohmann::json record = {
      {"version", 1},
      {"state", "begun"},
      {"default", {{"name", "default"}, {"before", oldDefault}, {"after", newDefault}}},
      {"sets", {{{"name", "ahri"}, {"before", ahriBefore}, {"after", ahriAfter}}}}};
  ASSERT_TRUE(testutil::WriteFile(settings_dir_ + "/orvik.defaultstep", record.dump()));

  ASSERT_NO_FATAL_FAILURE(StartOrvikHere());
  ASSERT_TRUE(WaitForLog(0,
                         "your new default was reaching your saved sets; that is finished "
                         "now: 1 set follows it"))
      << orvik_->Tail();
  ASSERT_TRUE(WaitForOutput(0, kConsolePrompt)) << orvik_->Tail();
  EXPECT_EQ(Stored("ahri"), ahriAfter);
  EXPECT_THAT(Type("/undo default"), ElementsAre(HasSubstr("the 1 set that followed")));
  EXPECT_EQ(Stored("ahri"), ahriBefore);
  EXPECT_EQ(Stored("default"), oldDefault);
}

}  // namespace
}  // namespace orvik::e2e
