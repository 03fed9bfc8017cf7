/*
 * Checks both directions of the command line: a table of argument lists to split, then a relaunch
 * line that is built and split again. The second test passes its own result to
 * SplitClientArguments, so a change to the written form that the reader does not share fails here.
 */
#include "sim/command_line.h"

#include <gtest/gtest.h>

namespace orvik::sim {
namespace {

TEST(CommandLineTest, SplitsOptionsFromClientArguments) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    std::vector<std::string> options;
    std::optional<int> port;
    std::string password;
  };
  // The malformed rows each break one rule: no token, a letter after the port's digits, a port
  // below 1, and token and port swapped.
  const Case cases[] = {
      {{"--record=r"}, true, {"--record=r"}, std::nullopt, ""},
      {{}, true, {}, std::nullopt, ""},
      {{"--x=1", "LeagueClientUx", "--app-port=5000", "--remoting-auth-token=a_b-C"},
       true,
       {"--x=1"},
       5000,
       "a_b-C"},
      {{"LeagueClientUx", "--app-port=5000"}, false, {}, std::nullopt, ""},
      {{"LeagueClientUx", "--app-port=50x", "--remoting-auth-token=t"},
       false,
       {},
       std::nullopt,
       ""},
      {{"LeagueClientUx", "--app-port=0", "--remoting-auth-token=t"}, false, {}, std::nullopt, ""},
      {{"LeagueClientUx", "--remoting-auth-token=t", "--app-port=1"}, false, {}, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> options;
    std::optional<ClientArguments> client;
    ASSERT_EQ(SplitClientArguments(c.args, &options, &client), c.ok);
    // For malformed input only the return value is checked; the remaining columns of those rows
    // are fillers.
    if (!c.ok) continue;
    EXPECT_EQ(options, c.options);
    // Must stop the test on a mismatch, since *c.port below may be read only when it is set.
    ASSERT_EQ(client.has_value(), c.port.has_value());
    if (client) {
      EXPECT_EQ(client->port, *c.port);
      EXPECT_EQ(client->password, c.password);
    }
  }
}

TEST(CommandLineTest, RelaunchCarriesPortAndPasswordOnlyInTheClientArguments) {
  std::vector<std::string> args =
      RelaunchArguments({"--port=0", "--password=secret", "--record=r"}, {4321, "secret"});
  EXPECT_EQ(args, (std::vector<std::string>{"--port=0", "--record=r", "LeagueClientUx",
                                            "--app-port=4321", "--remoting-auth-token=secret"}));

  // What the relaunched process reads back.
  std::vector<std::string> options;
  std::optional<ClientArguments> client;
  ASSERT_TRUE(SplitClientArguments(args, &options, &client));
  ASSERT_TRUE(client);
  EXPECT_EQ(client->port, 4321);
  EXPECT_EQ(client->password, "secret");
}

}  // namespace
}  // namespace orvik::sim
