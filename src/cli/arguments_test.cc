/*
 * Pins down the exact action, error text and exit status for a table of argument lists, and the
 * version line for several mixes of known build parts. Those cases use fixed inputs, while
 * ThisBuildHasTheProjectVersion compares the compiled-in values with a second pair of macros. The
 * usage text is checked only for parts it must contain, so its other wording can change freely.
 */
#include "cli/arguments.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvik::cli {
namespace {

using ::testing::HasSubstr;

TEST(ParseArgumentsTest, Table) {
  struct Case {
    std::vector<std::string_view> args;
    Action action;
    std::string error;
  };
  // Options match whole and by case, so "--Version" and "--version=" are unknown. An empty
  // argument is an error, while an empty list is a run. The count is checked first: "--version"
  // with "--help" fails although each is valid alone.
  const Case cases[] = {
      {{}, Action::kRun, ""},
      {{"--version"}, Action::kVersion, ""},
      {{"-v"}, Action::kVersion, ""},
      {{"--help"}, Action::kHelp, ""},
      {{"-h"}, Action::kHelp, ""},
      {{"/?"}, Action::kHelp, ""},
      {{"--Version"}, Action::kUsageError, "orvik: unknown argument \"--Version\""},
      {{"version"}, Action::kUsageError, "orvik: unknown argument \"version\""},
      {{""}, Action::kUsageError, "orvik: unknown argument \"\""},
      {{"--version="}, Action::kUsageError, "orvik: unknown argument \"--version=\""},
      {{"\x1b[2J"}, Action::kUsageError, "orvik: unknown argument \"?[2J\""},
      {{"--version", "--help"}, Action::kUsageError, "orvik: too many arguments"},
      {{"--version", "x"}, Action::kUsageError, "orvik: too many arguments"},
  };
  for (const Case& c : cases) {
    // The label for failures; the empty list has no args[0] to read.
    const std::string shown = c.args.empty() ? "(none)" : std::string(c.args[0]);
    const Parsed parsed = ParseArguments(c.args);
    EXPECT_EQ(parsed.action, c.action) << shown;
    EXPECT_EQ(parsed.error, c.error) << shown;
    EXPECT_EQ(ExitStatus(parsed.action), c.action == Action::kUsageError ? 2 : 0) << shown;
  }
}

TEST(VersionTextTest, SaysWhatTheBuildKnows) {
  // BuildInfo is filled by position (version, commit, platform, curl), all strings here, so
  // reordering its fields would swap them without a compile error.
  EXPECT_EQ(VersionText({"1.2.3", "abc1234", "linux-x86_64", ""}),
            "orvik 1.2.3 (commit abc1234, linux-x86_64)\n");
  EXPECT_EQ(VersionText({"1.2.3", "", "windows-x86_64", ""}), "orvik 1.2.3 (windows-x86_64)\n");
  EXPECT_EQ(VersionText({"1.2.3", "abc1234", "", ""}), "orvik 1.2.3 (commit abc1234)\n");
  EXPECT_EQ(VersionText({"1.2.3", "", "", ""}), "orvik 1.2.3\n");
  EXPECT_EQ(VersionText({"1.2.3", "abc1234", "linux-x86_64", "7.88.1-10+deb12u15"}),
            "orvik 1.2.3 (commit abc1234, linux-x86_64, libcurl 7.88.1-10+deb12u15)\n");
  EXPECT_EQ(VersionText({"1.2.3", "", "", "8.5.0"}), "orvik 1.2.3 (libcurl 8.5.0)\n");
}

TEST(VersionTextTest, ThisBuildHasTheProjectVersion) {
  const BuildInfo info = ThisBuild();
  EXPECT_EQ(info.version, ORVIK_PROJECT_VERSION);
  EXPECT_EQ(info.curl, ORVIK_CURL_VERSION);
  // The comparison above would also pass if both macros were empty.
  EXPECT_FALSE(info.curl.empty());
  EXPECT_THAT(VersionText(info), ::testing::StartsWith("orvik " ORVIK_PROJECT_VERSION));
  // The closing parenthesis in the expected text requires libcurl to stay the last part in the
  // brackets.
  EXPECT_THAT(VersionText(info), HasSubstr("libcurl " ORVIK_CURL_VERSION ")"));
}

TEST(UsageTextTest, NamesTheSettingsTheFolderAndHelp) {
  const std::string usage = UsageText();
  // "--help" does not satisfy "/help": that one needs the console command to be mentioned.
  for (const char* part : {"Usage: orvik", "--version", "--help", "ORVIK_CLIENT_CA",
                           "ORVIK_DDRAGON_URL", "SSL_CERT_FILE", "Documents/OrvikData", "/help"}) {
    EXPECT_THAT(usage, HasSubstr(part));
  }
}

}  // namespace
}  // namespace orvik::cli
