/*
 * Binds the free functions for running orvik to one test's simulator, home folder and time limit.
 * Sets are stored first, then orvik is started, and only then may the waits and typing be used,
 * since they dereference orvik_.
 */
#include "tests/e2e/orvik_test.h"

#include <filesystem>

namespace orvik::e2e {

void OrvikTest::SetUp() {
  if (!HaveOrvik()) GTEST_SKIP() << "the build has no orvik program yet";
  std::string error;
  sim_ = SimProcess::Start({}, &error);
  ASSERT_TRUE(sim_) << error;
}

void OrvikTest::TearDown() {
  // Null when the test was skipped or never started orvik. Both results are dropped: orvik may
  // have ended already, and one that ignores "exit" is killed by the Process destructor.
  if (orvik_) {
    (void)orvik_->WriteLine("exit");
    (void)orvik_->Wait(kOrvikWait);
  }
}

void OrvikTest::StartOrvikHere() {
  std::string error;
  orvik_ = StartOrvik(OrvikEnvironment(sim_.get(), home_.path()), &error);
  ASSERT_TRUE(orvik_) << error;
}

void OrvikTest::StoreSet(const std::string& name, const std::string& document) {
  std::filesystem::create_directories(settings_dir_);
  ASSERT_TRUE(testutil::WriteFile(settings_dir_ + "/" + name + ".json", document));
}

std::string OrvikTest::Stored(const std::string& name) const {
  return testutil::ReadFile(settings_dir_ + "/" + name + ".json");
}

std::optional<size_t> OrvikTest::WaitForOutput(size_t first, const std::string& text) {
  return e2e::WaitForOutput(*orvik_, first, text, kOrvikWait);
}

bool OrvikTest::WaitForLog(size_t first, const std::string& pattern) {
  return e2e::WaitForLog(*orvik_, first, pattern, kOrvikWait);
}

std::vector<std::string> OrvikTest::Type(const std::string& line) {
  return TypeAtConsole(*orvik_, line, kOrvikWait);
}

}  // namespace orvik::e2e
