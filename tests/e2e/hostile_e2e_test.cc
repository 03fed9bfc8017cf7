// The orvik program against a simulated client that answers the read of its
// input settings with hostile answers: a body over the size limit, one that
// trickles, 100000 nested brackets, bytes that are not UTF-8, a redirect.
// Each fails the typed line with its message and changes no file; the
// program stays up and saves again once the client answers normally.
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/orvik.h"
#include "tests/e2e/sim_process.h"
#include "testutil/temp_dir.h"

namespace orvik::e2e {
namespace {

using ::testing::HasSubstr;

constexpr auto kWait = 45s;  // a trickling answer takes the request's 30 s
constexpr char kPrompt[] =
    "Please enter a champion name to save their game settings, or \"exit\" to quit. Enter "
    "\"default\" to change default settings";
constexpr char kDefaultDocument[] = R"({"GameEvents":{"evtCastSpell1":"[x]"}})";
constexpr char kLuxDocument[] = R"({"GameEvents":{"evtCastSpell1":"[lux]"}})";

std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class HostileE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveOrvik()) GTEST_SKIP() << "the build has no orvik program yet";
    settings_dir_ = home_.Join("Documents/OrvikData");
    std::filesystem::create_directories(settings_dir_);
    ASSERT_TRUE(testutil::WriteFile(settings_dir_ + "/default.json", kDefaultDocument));
    ASSERT_TRUE(testutil::WriteFile(settings_dir_ + "/lux.json", kLuxDocument));
    std::string error;
    sim_ = SimProcess::Start({}, &error);
    ASSERT_TRUE(sim_) << error;
    orvik_ = StartOrvik(OrvikEnvironment(sim_.get(), home_.path()), &error);
    ASSERT_TRUE(orvik_) << error;
    ASSERT_TRUE(orvik_->WaitForLine(Stream::kStdout, std::string("^") + kPrompt + "$", kWait))
        << orvik_->Tail();
  }

  // Types `name` and waits for the log line of its failure; returns its
  // message.
  std::optional<std::string> TypeAndWaitForError(const std::string& name) {
    const size_t first = orvik_->LineCount(Stream::kStderr);
    EXPECT_TRUE(orvik_->WriteLine(name));
    static const std::regex failure(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d error handling input: )");
    std::optional<size_t> at = orvik_->WaitForLineFrom(
        Stream::kStderr, first,
        [](const std::string& line) { return std::regex_search(line, failure); }, kWait);
    if (!at) return std::nullopt;
    return orvik_->Lines(Stream::kStderr)[*at].substr(20);
  }

  testutil::TempDir home_;
  std::string settings_dir_;
  std::unique_ptr<SimProcess> sim_;
  std::unique_ptr<Process> orvik_;
};

TEST_F(HostileE2eTest, HostileSettingsAnswersFailTheLineAndChangeNoFile) {
  const std::string kFailed =
      "error handling input: Unable to get new game settings: Error performing GetGameSettings "
      "request: Get \"" +
      sim_->lcu_url() + "lol-game-settings/v1/input-settings\": ";
  const std::string kUndecodable =
      "error handling input: Unable to get new game settings: Error decoding GameSettings object "
      "from GetGameSettings response: ";
  const struct {
    const char* mode;
    std::string want_prefix;
    std::string want_part;
    bool stored_name_too;  // also try a name that has a file
  } cases[] = {
      {"huge", kFailed, "response body larger than the limit of 8 MB (8388608 bytes)", true},
      {"nested", kUndecodable, "", true},
      {"invalid-utf8", kUndecodable, "", true},
      {"redirect", kUndecodable, "", true},
      // 30 s for each line: one is enough.
      {"trickle", kFailed, "timed out", false},
  };
  const std::set<std::string> files_before = Entries(settings_dir_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    std::string error;
    ASSERT_TRUE(sim_->Command(std::string("hostile ") + c.mode, &error)) << error;
    for (const char* name : {"Ahri", "Lux"}) {
      if (std::string(name) == "Lux" && !c.stored_name_too) continue;
      SCOPED_TRACE(name);
      std::optional<std::string> message = TypeAndWaitForError(name);
      ASSERT_TRUE(message.has_value()) << orvik_->Tail();
      EXPECT_EQ(message->substr(0, c.want_prefix.size()), c.want_prefix) << *message;
      EXPECT_THAT(*message, HasSubstr(c.want_part));
      EXPECT_EQ(Entries(settings_dir_), files_before);
      EXPECT_EQ(testutil::ReadFile(settings_dir_ + "/lux.json"), kLuxDocument);
      EXPECT_EQ(testutil::ReadFile(settings_dir_ + "/default.json"), kDefaultDocument);
    }
    EXPECT_FALSE(orvik_->Wait(0ms).has_value()) << orvik_->Tail();
  }
  // The redirect was not followed.
  for (const nlohmann::json& request : sim_->Requests("ddragon")) {
    EXPECT_NE(request.value("path", ""), "/elsewhere");
  }

  // A normal answer again: the same program saves.
  std::string error;
  ASSERT_TRUE(sim_->Command("hostile none", &error)) << error;
  const size_t first = orvik_->LineCount(Stream::kStdout);
  ASSERT_TRUE(orvik_->WriteLine("Ahri"));
  EXPECT_TRUE(orvik_->WaitForLineFrom(
      Stream::kStdout, first,
      [](const std::string& line) { return line == "Champion settings saved"; }, kWait))
      << orvik_->Tail();
  EXPECT_TRUE(std::filesystem::exists(settings_dir_ + "/ahri.json"));
}

}  // namespace
}  // namespace orvik::e2e
