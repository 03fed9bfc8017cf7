// The console of the orvik program against the simulated client: the
// first-run capture of the default settings, saving and overwriting a
// champion's settings with the change report, re-capturing the default,
// "exit", and standard input that is closed.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/orvik.h"
#include "tests/e2e/sim_process.h"
#include "testutil/temp_dir.h"

namespace orvik::e2e {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

constexpr auto kWait = 40s;

constexpr const char* kPrompt = kConsolePrompt;
constexpr char kDefaultDocument[] = R"({"GameEvents":{"evtCastSpell1":"[x]"}})";

bool IsLogLine(const std::string& line, const std::string& message) {
  static const std::regex stamp(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");
  return std::regex_search(line, stamp) && line.substr(20) == message;
}

// User plus system CPU time of `pid` so far, in clock ticks.
std::optional<long> CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  // After the command: state is field 3; utime and stime are fields 14, 15.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

class ConsoleE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveOrvik()) GTEST_SKIP() << "the build has no orvik program yet";
    settings_dir_ = home_.Join("Documents/OrvikData");
  }

  void Start(bool with_default, bool stdout_full = false) {
    if (with_default) {
      std::filesystem::create_directories(settings_dir_);
      ASSERT_TRUE(testutil::WriteFile(settings_dir_ + "/default.json", kDefaultDocument));
    }
    std::string error;
    sim_ = SimProcess::Start({}, &error);
    ASSERT_TRUE(sim_) << error;
    orvik_ = StartOrvik(OrvikEnvironment(sim_.get(), home_.path()), &error, stdout_full);
    ASSERT_TRUE(orvik_) << error;
  }

  // Index of the first standard-output line from `first` on that equals
  // `text`.
  std::optional<size_t> WaitForOutput(size_t first, const std::string& text) {
    return orvik_->WaitForLineFrom(
        Stream::kStdout, first, [&](const std::string& line) { return line == text; }, kWait);
  }

  std::optional<size_t> WaitForLog(size_t first, const std::string& message) {
    return orvik_->WaitForLineFrom(
        Stream::kStderr, first, [&](const std::string& line) { return IsLogLine(line, message); },
        kWait);
  }

  size_t CountOutput(const std::string& text) {
    size_t n = 0;
    for (const std::string& line : orvik_->Lines(Stream::kStdout)) n += line == text;
    return n;
  }

  struct Report {
    std::string status;   // "Champion settings saved" or "... overwritten"
    std::string heading;  // "Differences from ..."
    std::vector<std::string> changes;
  };

  // Types `line` and collects the report printed for it, up to its closing
  // empty line and the prompt that follows.
  std::optional<Report> Type(const std::string& line) {
    const size_t first = orvik_->LineCount(Stream::kStdout);
    EXPECT_TRUE(orvik_->WriteLine(line));
    std::optional<size_t> empty = WaitForOutput(first, "");
    if (!empty || !WaitForOutput(*empty + 1, kPrompt)) return std::nullopt;
    const std::vector<std::string> lines = orvik_->Lines(Stream::kStdout);
    if (*empty < first + 2) return std::nullopt;
    Report r{lines[first], lines[first + 1], {}};
    r.changes.assign(lines.begin() + static_cast<long>(first) + 2,
                     lines.begin() + static_cast<long>(*empty));
    return r;
  }

  testutil::TempDir home_;
  std::string settings_dir_;
  std::unique_ptr<SimProcess> sim_;
  std::unique_ptr<Process> orvik_;
};

TEST_F(ConsoleE2eTest, CapturesTheDefaultThenSavesAndOverwritesChampions) {
  ASSERT_NO_FATAL_FAILURE(Start(/*with_default=*/false));
  ASSERT_TRUE(WaitForOutput(0, kFirstRunPrompt)) << orvik_->Tail();
  // The watcher waits for the default: no game is looked for yet.
  EXPECT_EQ(testutil::ReadFile(settings_dir_ + "/default.json"), "");
  // "exit" at the first-run prompt only ends the wait.
  ASSERT_TRUE(orvik_->WriteLine("exit"));
  ASSERT_TRUE(WaitForOutput(0, kPrompt)) << orvik_->Tail();
  const std::string captured = testutil::ReadFile(settings_dir_ + "/default.json");
  EXPECT_THAT(captured, HasSubstr(R"("evtCastSpell1":"[a]")"));
  EXPECT_THAT(orvik_->Lines(Stream::kStderr), Not(Contains(HasSubstr("Goodbye!"))));

  // A new name: compared with the default.
  ASSERT_TRUE(sim_->Command("set GameEvents evtCastSpell1 [Ctrl][q]"));
  std::optional<Report> saved = Type("  Ahri ");
  ASSERT_TRUE(saved) << orvik_->Tail();
  EXPECT_EQ(saved->status, "Champion settings saved");
  EXPECT_EQ(saved->heading, "Differences from default settings:");
  EXPECT_THAT(saved->changes, UnorderedElementsAre("CastSpell1: [a] -> [Ctrl][q]"));
  EXPECT_THAT(testutil::ReadFile(settings_dir_ + "/ahri.json"),
              HasSubstr(R"("evtCastSpell1":"[Ctrl][q]")"));

  // The same name in other letters: compared with the previous save only.
  ASSERT_TRUE(sim_->Command("set GameEvents evtCastSpell2 [Alt][w]"));
  ASSERT_TRUE(sim_->Command("set Brand evtNew [n]"));
  std::optional<Report> overwritten = Type("AHRI");
  ASSERT_TRUE(overwritten) << orvik_->Tail();
  EXPECT_EQ(overwritten->status, "Champion settings overwritten");
  EXPECT_EQ(overwritten->heading, "Differences from previously saved settings:");
  EXPECT_THAT(overwritten->changes,
              UnorderedElementsAre("CastSpell2: [s] -> [Alt][w]", "New: <nil> -> [n]"));

  // Unchanged settings: said in words under the heading.
  std::optional<Report> same = Type("ahri");
  ASSERT_TRUE(same) << orvik_->Tail();
  EXPECT_EQ(same->status, "Champion settings overwritten");
  EXPECT_THAT(same->changes, ::testing::ElementsAre("None: the same as the settings saved before"));

  // "default" re-captures the default set, compared with the previous one.
  std::optional<Report> recaptured = Type("Default");
  ASSERT_TRUE(recaptured) << orvik_->Tail();
  EXPECT_EQ(recaptured->status, "Champion settings overwritten");
  EXPECT_EQ(recaptured->heading, "Differences from previously saved settings:");
  EXPECT_THAT(recaptured->changes,
              UnorderedElementsAre("CastSpell1: [a] -> [Ctrl][q]", "CastSpell2: [s] -> [Alt][w]",
                                   "New: <nil> -> [n]"));
  EXPECT_EQ(testutil::ReadFile(settings_dir_ + "/default.json"),
            testutil::ReadFile(settings_dir_ + "/ahri.json"));

  // A line of white space prints nothing; "exit" then ends the program.
  const size_t before = orvik_->LineCount(Stream::kStdout);
  ASSERT_TRUE(orvik_->WriteLine(" \t "));
  ASSERT_TRUE(orvik_->WriteLine("Exit"));
  std::optional<ExitStatus> status = orvik_->Wait(kWait);
  ASSERT_TRUE(status) << orvik_->Tail();
  EXPECT_EQ(*status, ExitStatus::Code(0)) << status->ToString();
  const std::vector<std::string> after = orvik_->Lines(Stream::kStdout);
  // Only the prompts that followed the two lines.
  for (size_t i = before; i < after.size(); ++i) EXPECT_EQ(after[i], kPrompt);
  EXPECT_TRUE(WaitForLog(0, "Goodbye!")) << orvik_->Tail();
}

// A damaged default.json (cut short) neither stops the console nor the
// program: it is kept aside with a line that names it, the first-run
// question asks for a new default, and the console then works ("exit" ends
// the program at once).
TEST_F(ConsoleE2eTest, ADamagedDefaultIsKeptAsideAndAskedForAgain) {
  std::filesystem::create_directories(settings_dir_);
  ASSERT_TRUE(testutil::WriteFile(settings_dir_ + "/default.json", R"({"GameEvents":{"evt)"));
  ASSERT_NO_FATAL_FAILURE(Start(/*with_default=*/false));
  ASSERT_TRUE(WaitForOutput(0, kFirstRunPrompt)) << orvik_->Tail();
  EXPECT_TRUE(WaitForLog(0,
                         "The default settings file default.json is damaged (unable parse "
                         "data file into champion settings: unexpected end of JSON input). It "
                         "is kept as default.json.damaged; set up your default in the client "
                         "again and save it (Orvik asks for it at its start, or type "
                         "\"default\")"))
      << orvik_->Tail();
  EXPECT_EQ(testutil::ReadFile(settings_dir_ + "/default.json.damaged"), R"({"GameEvents":{"evt)");
  ASSERT_TRUE(orvik_->WriteLine(""));
  ASSERT_TRUE(WaitForOutput(0, kPrompt)) << orvik_->Tail();
  EXPECT_THAT(testutil::ReadFile(settings_dir_ + "/default.json"),
              HasSubstr(R"("evtCastSpell1":"[a]")"));
  ASSERT_TRUE(orvik_->WriteLine("exit"));
  std::optional<ExitStatus> status = orvik_->Wait(kWait);
  ASSERT_TRUE(status) << orvik_->Tail();
  EXPECT_EQ(*status, ExitStatus::Code(0)) << status->ToString();
}

TEST_F(ConsoleE2eTest, ExitEndsTheProgramWhileTheWatcherIsBusy) {
  ASSERT_NO_FATAL_FAILURE(Start(/*with_default=*/true));
  ASSERT_TRUE(WaitForOutput(0, kPrompt)) << orvik_->Tail();
  EXPECT_EQ(CountOutput(kFirstRunPrompt), 0u);
  // The client never takes the patch: the watcher keeps trying for 50 s.
  ASSERT_TRUE(sim_->WaitUntilCaughtUp(0, kWait)) << sim_->process().Tail();
  ASSERT_TRUE(sim_->Command("patch-mode ignore"));
  ASSERT_TRUE(sim_->Command("game 103"));
  ASSERT_TRUE(WaitForLog(0, "Unable to patch game settings, trying again")) << orvik_->Tail();

  ASSERT_TRUE(orvik_->WriteLine("  EXIT\r"));
  std::optional<ExitStatus> status = orvik_->Wait(30s);
  ASSERT_TRUE(status) << "still running while the watcher works\n" << orvik_->Tail();
  EXPECT_EQ(*status, ExitStatus::Code(0)) << status->ToString();
  EXPECT_TRUE(WaitForLog(0, "Goodbye!")) << orvik_->Tail();
}

// A console that takes no output (a paused terminal, a full pipe): the
// answers to commands wait for it, the next line is read all the same, and
// "exit" ends the program.
TEST_F(ConsoleE2eTest, ExitEndsTheProgramWhileTheConsoleTakesNoOutput) {
  ASSERT_NO_FATAL_FAILURE(Start(/*with_default=*/true, /*stdout_full=*/true));
  // The watcher runs: the editor is attached and answers lines.
  ASSERT_TRUE(sim_->WaitUntilCaughtUp(0, kWait)) << sim_->process().Tail();
  // Answers of the editor, of the commands and of the group commands.
  for (const char* line : {"ahri", "/help", "/list", "/group", "/ungroup ahri"}) {
    ASSERT_TRUE(orvik_->WriteLine(line));
  }
  ASSERT_TRUE(orvik_->WriteLine("exit"));
  std::optional<ExitStatus> status = orvik_->Wait(kWait);
  ASSERT_TRUE(status) << "\"exit\" was not read\n" << orvik_->Tail();
  EXPECT_EQ(*status, ExitStatus::Code(0)) << status->ToString();
}

// A line longer than any name or command (a paste gone wrong, a file piped
// in) is dropped as it is read, said in the log, and the console goes on.
TEST_F(ConsoleE2eTest, ALineTooLongForAnyNameIsIgnored) {
  ASSERT_NO_FATAL_FAILURE(Start(/*with_default=*/true));
  ASSERT_TRUE(WaitForOutput(0, kPrompt)) << orvik_->Tail();
  const size_t prompts = CountOutput(kPrompt);
  ASSERT_TRUE(orvik_->WriteLine(std::string(1 << 20, 'a')));
  ASSERT_TRUE(WaitForLog(0,
                         "A console line of more than 131072 bytes was ignored: no name or "
                         "command is that long"))
      << orvik_->Tail();
  // The prompt that follows the dropped line, before the next line is typed:
  // else it may be taken for part of that line's answer.
  for (const auto until = std::chrono::steady_clock::now() + kWait;
       CountOutput(kPrompt) < prompts + 1 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(CountOutput(kPrompt), prompts + 1) << orvik_->Tail();
  EXPECT_THAT(TypeAtConsole(*orvik_, "/list", kWait),
              ::testing::ElementsAre(::testing::EndsWith("  default")));
  // Nothing was saved under the long name, and its line got no answer.
  EXPECT_EQ(CountOutput(kPrompt), prompts + 2);
  EXPECT_EQ(CountOutput("Champion settings saved"), 0u);
}

// What the player typed is echoed with control and direction characters
// escaped: a typed line cannot drive the terminal.
TEST_F(ConsoleE2eTest, TypedNamesAreEchoedEscaped) {
  ASSERT_NO_FATAL_FAILURE(Start(/*with_default=*/true));
  ASSERT_TRUE(WaitForOutput(0, kPrompt)) << orvik_->Tail();
  EXPECT_THAT(TypeAtConsole(*orvik_, "/show zed\x1b[2;7\x07", kWait),
              ::testing::ElementsAre("No saved settings for \"zed\\x1b[2;7\\x07\""));
  const std::vector<std::string> saved = TypeAtConsole(*orvik_, "zz\xe2\x80\xaeq\x07", kWait);
  EXPECT_THAT(saved, Contains(::testing::StartsWith(
                         "No champion has the name \"zz\\u202eq\\x07\", so these settings will "
                         "not be used unless one does")));
  for (const std::string& line : orvik_->Lines(Stream::kStdout)) {
    EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    EXPECT_EQ(line.find("\xe2\x80\xae"), std::string::npos) << line;
  }
}

TEST_F(ConsoleE2eTest, ClosedInputIsLoggedOnceAndThenCostsNothing) {
  ASSERT_NO_FATAL_FAILURE(Start(/*with_default=*/true));
  ASSERT_TRUE(WaitForOutput(0, kPrompt)) << orvik_->Tail();
  orvik_->CloseStdin();
  ASSERT_TRUE(WaitForLog(0, "unable to read input: EOF")) << orvik_->Tail();
  const size_t prompts = CountOutput(kPrompt);
  // The watcher's start (the stream's TLS handshake, its first reads) is
  // over before the measured seconds.
  ASSERT_TRUE(WaitForLog(0, "No game started")) << orvik_->Tail();
  ASSERT_TRUE(sim_->WaitUntilCaughtUp(0, kWait)) << sim_->process().Tail();

  std::optional<long> start = CpuTicks(orvik_->pid());
  ASSERT_TRUE(start);
  std::this_thread::sleep_for(3s);
  std::optional<long> end = CpuTicks(orvik_->pid());
  ASSERT_TRUE(end);
  const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  RecordProperty("cpu_ms_over_3s", std::to_string((*end - *start) * 1000 / ticks_per_second));
  // A reader spinning at the end of input would use a whole core; the
  // watcher's one poll a second uses next to nothing.
  EXPECT_LT(*end - *start, ticks_per_second / 2);

  EXPECT_FALSE(orvik_->Wait(0ms)) << "the program keeps running";
  EXPECT_EQ(CountOutput(kPrompt), prompts);
  size_t eof_lines = 0;
  for (const std::string& line : orvik_->Lines(Stream::kStderr)) {
    eof_lines += IsLogLine(line, "unable to read input: EOF");
  }
  EXPECT_EQ(eof_lines, 1u);
}

}  // namespace
}  // namespace orvik::e2e
