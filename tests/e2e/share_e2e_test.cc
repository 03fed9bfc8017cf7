// Sharing a set between two players with the orvik program against the
// simulated client: a code exported in one home and imported in another
// with a different default, a code that is refused, and a champion's name
// typed the way players type it.
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/e2e/orvik.h"
#include "tests/e2e/sim_process.h"
#include "testutil/temp_dir.h"

namespace orvik::e2e {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

constexpr auto kWait = 40s;
constexpr const char* kPrompt = kConsolePrompt;

class ShareE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveOrvik()) GTEST_SKIP() << "the build has no orvik program yet";
    std::string error;
    sim_ = SimProcess::Start({}, &error);
    ASSERT_TRUE(sim_) << error;
  }

  void TearDown() override { Stop(); }

  // Starts orvik in `home` and captures the client's settings as they are
  // as its default.
  void Start(const testutil::TempDir& home) {
    settings_dir_ = home.Join("Documents/OrvikData");
    std::string error;
    orvik_ = StartOrvik(OrvikEnvironment(sim_.get(), home.path()), &error);
    ASSERT_TRUE(orvik_) << error;
    ASSERT_TRUE(WaitForOutput(0, kFirstRunPrompt)) << orvik_->Tail();
    ASSERT_TRUE(orvik_->WriteLine(""));
    ASSERT_TRUE(WaitForOutput(0, kPrompt)) << orvik_->Tail();
  }

  void Stop() {
    if (!orvik_) return;
    (void)orvik_->WriteLine("exit");
    std::optional<ExitStatus> status = orvik_->Wait(kWait);
    EXPECT_TRUE(status.has_value()) << orvik_->Tail();
    orvik_.reset();
  }

  std::optional<size_t> WaitForOutput(size_t first, const std::string& text) {
    return e2e::WaitForOutput(*orvik_, first, text, kWait);
  }

  bool WaitForLog(size_t first, const std::string& pattern) {
    return e2e::WaitForLog(*orvik_, first, pattern, kWait);
  }

  // Types `line` and returns the lines of its answer.
  std::vector<std::string> Type(const std::string& line) {
    return TypeAtConsole(*orvik_, line, kWait);
  }

  std::string Stored(const std::string& file) {
    return testutil::ReadFile(settings_dir_ + "/" + file);
  }

  // A stored file as JSON; null when it cannot be read or parsed.
  nlohmann::json StoredJson(const std::string& file) {
    return nlohmann::json::parse(Stored(file), nullptr, /*allow_exceptions=*/false);
  }

  void Set(const std::string& section, const std::string& setting, const std::string& keys) {
    ASSERT_TRUE(sim_->Command("set " + section + " " + setting + " " + keys));
  }

  std::unique_ptr<SimProcess> sim_;
  std::unique_ptr<Process> orvik_;
  std::string settings_dir_;
};

TEST_F(ShareE2eTest, ExportInOneHomeImportInAnother) {
  // The first player: a set for Ahri that differs from the default in two
  // settings, one of them holding text that JSON must escape.
  testutil::TempDir first_home;
  ASSERT_NO_FATAL_FAILURE(Start(first_home));
  ASSERT_NO_FATAL_FAILURE(Set("GameEvents", "evtCastSpell1", "[Ctrl][q]"));
  ASSERT_NO_FATAL_FAILURE(Set("HUDEvents", "evtNote", "say \"hi\" <ñ>"));
  EXPECT_THAT(Type("Ahri"), Contains("CastSpell1: [a] -> [Ctrl][q]"));
  std::vector<std::string> exported = Type("/export ahri");
  ASSERT_THAT(exported, ElementsAre("2 settings that differ from your default",
                                    MatchesRegex("orvik1:[a-z2-7]+")));
  const std::string code = exported[1];
  EXPECT_LE(code.size(), 200u);
  ASSERT_NO_FATAL_FAILURE(Stop());

  // The second player binds other keys as their default.
  ASSERT_NO_FATAL_FAILURE(Set("GameEvents", "evtCastSpell1", "[1]"));
  ASSERT_NO_FATAL_FAILURE(Set("GameEvents", "evtCastSpell2", "[2]"));
  ASSERT_NO_FATAL_FAILURE(Set("HUDEvents", "evtNote", "mine"));
  testutil::TempDir second_home;
  ASSERT_NO_FATAL_FAILURE(Start(second_home));
  nlohmann::json want = StoredJson("default.json");
  ASSERT_TRUE(want.is_object()) << Stored("default.json");
  EXPECT_EQ(want["GameEvents"]["evtCastSpell2"], "[2]");

  // A code that does not decode is refused; nothing is written.
  EXPECT_THAT(Type("/import ahri " + code.substr(0, code.size() - 5)),
              ElementsAre(StartsWith("Nothing imported: the code does not decode: ")));
  EXPECT_THAT(Type("/import ahri orvik1:abc!"),
              ElementsAre("Nothing imported: the code does not decode: character 11 is not one "
                          "of a code's (a-z, 2-7)"));
  EXPECT_THAT(Type("/import ahri https://example.com/set"),
              ElementsAre(StartsWith("Nothing imported: it is not an Orvik code")));
  EXPECT_FALSE(std::filesystem::exists(settings_dir_ + "/ahri.json"));

  // The code laid over this player's own default: their other bindings stay.
  EXPECT_THAT(Type("/import Ahri " + code),
              ElementsAre("Champion settings saved", "Differences from default settings:",
                          "CastSpell1: [1] -> [Ctrl][q]", "Note: mine -> say \"hi\" <ñ>"));
  want["GameEvents"]["evtCastSpell1"] = "[Ctrl][q]";
  want["HUDEvents"]["evtNote"] = "say \"hi\" <ñ>";
  EXPECT_EQ(StoredJson("ahri.json"), want) << Stored("ahri.json");
  EXPECT_THAT(Type("/undo ahri"),
              ElementsAre("Nothing to undo for \"ahri\": no earlier settings are kept"));
}

// "kaisa" typed at the console is Kai'Sa: her file, which a game with her
// then puts into the client.
TEST_F(ShareE2eTest, ANameTypedAsPlayersTypeItIsTheChampion) {
  testutil::TempDir home;
  ASSERT_NO_FATAL_FAILURE(Start(home));
  ASSERT_NO_FATAL_FAILURE(Set("GameEvents", "evtCastSpell1", "[k]"));
  EXPECT_THAT(Type("kaisa"),
              ElementsAre("Champion settings saved", "Differences from default settings:",
                          "CastSpell1: [a] -> [k]", "Saved as \"Kai'Sa\""));
  EXPECT_TRUE(std::filesystem::exists(settings_dir_ + "/kai'sa.json"));
  EXPECT_FALSE(std::filesystem::exists(settings_dir_ + "/kaisa.json"));
  EXPECT_THAT(Type("/show KaiSa"),
              ElementsAre("Differences from default settings:", "CastSpell1: [a] -> [k]"));

  ASSERT_NO_FATAL_FAILURE(Set("GameEvents", "evtCastSpell1", "[other]"));
  const size_t log_lines = orvik_->LineCount(Stream::kStderr);
  ASSERT_TRUE(sim_->WaitUntilCaughtUp(0, kWait)) << sim_->process().Tail();
  ASSERT_TRUE(sim_->Command("game 145"));
  ASSERT_TRUE(WaitForLog(log_lines, "Game started. Chosen champ: Kai'Sa")) << orvik_->Tail();
  ASSERT_TRUE(WaitForLog(log_lines, "Successfully patched game settings")) << orvik_->Tail();
  std::vector<std::string> patches = sim_->SettingsPatches();
  ASSERT_FALSE(patches.empty());
  EXPECT_EQ(patches.back(), Stored("kai'sa.json"));
  ASSERT_TRUE(sim_->Command("end 0"));
}

}  // namespace
}  // namespace orvik::e2e
