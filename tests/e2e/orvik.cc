/*
 * Finds the orvik program, builds its environment and settings files, starts it as a child Process
 * and talks to its console. OrvikEnvironment and StoreMeasuredSets must be given the same home,
 * because StartOrvik runs the program in the HOME of its environment. The waiting helpers search
 * from a line index, so a caller that notes LineCount before acting sees only what came later;
 * TypeAtConsole does this itself.
 */
#include "tests/e2e/orvik.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include <nlohmann/json.hpp>

#include "testutil/temp_dir.h"

namespace orvik::e2e {

// ORVIK_E2E_BINARY runs the tests against another build's program: the
// address-sanitizer build's, under this build's harness and simulator.
const std::string& OrvikBinary() {
  // The path is worked out once, at the first call, so later changes of the variable have no
  // effect and the returned reference stays valid.
  static const std::string path = [] {
    // A variable set to nothing counts as unset.
    if (const char* other = std::getenv("ORVIK_E2E_BINARY"); other != nullptr && *other != '\0') {
      return std::string(other);
    }
#ifdef ORVIK_BINARY
    return std::string(ORVIK_BINARY);
#else
    return std::string();
#endif
  }();
  return path;
}
bool HaveOrvik() { return !OrvikBinary().empty(); }

Environment OrvikEnvironment(const SimProcess* sim, const std::string& home) {
  Environment env = InheritedPath();
  env["HOME"] = home;
  env["ORVIK_CLIENT_CA"] = TestCaPath();
  env["SSL_CERT_FILE"] = TestCaPath();
  // Port 1 on the loopback address: nothing listens there.
  env["ORVIK_DDRAGON_URL"] = sim != nullptr ? sim->ddragon_url() : "https://127.0.0.1:1/";
  return env;
}

void StoreMeasuredSets(const std::string& home) {
  const std::string dir = home + "/Documents/OrvikData";
  std::filesystem::create_directories(dir);
  nlohmann::json settings =
      nlohmann::json::parse(testutil::ReadFile(TestdataDir() + "/lcu/input-settings.json"));
  // One object is changed and written twice, so the two files differ in this binding alone.
  settings["GameEvents"]["evtCastSpell1"] = "[z]";
  testutil::WriteFile(dir + "/ahri.json", settings.dump());
  settings["GameEvents"]["evtCastSpell1"] = "[x]";
  testutil::WriteFile(dir + "/default.json", settings.dump());
}

std::unique_ptr<Process> StartOrvik(const Environment& env, std::string* error, bool stdout_full) {
  if (!HaveOrvik()) {
    *error = "the build has no orvik program";
    return nullptr;
  }
  ProcessOptions options;
  options.argv = {OrvikBinary()};
  options.env = env;
  options.secrets = SimSecrets;
  options.stdout_full = stdout_full;
  if (auto home = env.find("HOME"); home != env.end()) options.working_dir = home->second;
  return Process::Start(options, error);
}

std::optional<size_t> WaitForOutput(Process& orvik, size_t first, const std::string& text,
                                    std::chrono::milliseconds timeout) {
  return orvik.WaitForLineFrom(
      Stream::kStdout, first, [&](const std::string& line) { return line == text; }, timeout);
}

bool WaitForLog(Process& orvik, size_t first, const std::string& pattern,
                std::chrono::milliseconds timeout) {
  const std::regex re(pattern);
  return orvik
      .WaitForLineFrom(
          Stream::kStderr, first,
          [&](const std::string& line) { return std::regex_search(line, re); }, timeout)
      .has_value();
}

std::vector<std::string> TypeAtConsole(Process& orvik, const std::string& line,
                                       std::chrono::milliseconds timeout) {
  const size_t first = orvik.LineCount(Stream::kStdout);
  EXPECT_TRUE(orvik.WriteLine(line));
  std::optional<size_t> empty = WaitForOutput(orvik, first, "", timeout);
  if (!empty || !WaitForOutput(orvik, *empty + 1, kConsolePrompt, timeout)) {
    ADD_FAILURE() << "no answer to " << line << "\n" << orvik.Tail();
    return {};
  }
  const std::vector<std::string> lines = orvik.Lines(Stream::kStdout);
  return std::vector<std::string>(lines.begin() + static_cast<long>(first),
                                  lines.begin() + static_cast<long>(*empty));
}

}  // namespace orvik::e2e
