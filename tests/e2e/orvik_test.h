// A fixture for end-to-end tests of the orvik program against a simulated
// client: the simulator starts with each test, orvik when the test says, in
// a home of the test's own; orvik is told to "exit" at the end.
#ifndef ORVIK_TESTS_E2E_ORVIK_TEST_H_
#define ORVIK_TESTS_E2E_ORVIK_TEST_H_

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/orvik.h"
#include "tests/e2e/process.h"
#include "tests/e2e/sim_process.h"
#include "testutil/temp_dir.h"

namespace orvik::e2e {

class OrvikTest : public ::testing::Test {
 protected:
  // How long each wait here lasts at most; the margin is for a loaded
  // machine.
  static constexpr std::chrono::milliseconds kOrvikWait{40'000};

  // Skips the test when the build has no orvik program; starts the
  // simulator.
  void SetUp() override;
  void TearDown() override;

  // Starts orvik in home_, against sim_.
  void StartOrvikHere();

  // Stores `document` as the set `name` ("ahri", "default") before orvik
  // starts.
  void StoreSet(const std::string& name, const std::string& document);
  // The stored file of the set `name`; empty when there is none.
  std::string Stored(const std::string& name) const;

  // The index of orvik's first output line from line `first` on that is
  // exactly `text`, within kOrvikWait.
  std::optional<size_t> WaitForOutput(size_t first, const std::string& text);
  // Whether one of orvik's log lines from line `first` on matches the
  // regular expression `pattern` within kOrvikWait.
  bool WaitForLog(size_t first, const std::string& pattern);
  // Types `line` and returns the lines of its answer.
  std::vector<std::string> Type(const std::string& line);

  testutil::TempDir home_;
  const std::string settings_dir_ = home_.Join("Documents/OrvikData");
  std::unique_ptr<SimProcess> sim_;
  std::unique_ptr<Process> orvik_;
};

}  // namespace orvik::e2e

#endif  // ORVIK_TESTS_E2E_ORVIK_TEST_H_
