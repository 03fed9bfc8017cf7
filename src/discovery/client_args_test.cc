/*
 * Runs FindClientArgs over a table of argument lists and checks the result code together with both
 * values, starting each row from filled values so that a missing reset shows.
 */
#include "discovery/client_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvik::discovery {
namespace {

TEST(FindClientArgsTest, TakesTheExactArguments) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Found found;
    // The expected values are empty in each row whose result is not kClient, as a failed search
    // hands out neither.
    const char* port;
    const char* token;
  };
  // Rows with an unusable port carry a password argument, so kNoPort there can come only from the
  // port. The first argument with a name settles the matter: "--app-port=abc" yields no digits,
  // and the good "--app-port=2" behind it is not tried. The password may be empty and may stand
  // before the port, since each name is searched for from the start of the list.
  const Case cases[] = {
      {"a client's arguments",
       {"C:\\Riot Games\\League of Legends\\LeagueClientUx.exe", "--riotclient-auth-token=rc",
        "--riotclient-app-port=50001", "--app-port=55662", "--remoting-auth-token=AbC_d-9xYz",
        "--app-pid=4242", "--install-directory=C:\\Riot Games\\League of Legends"},
       Found::kClient,
       "55662",
       "AbC_d-9xYz"},
      {"the riotclient twins alone are no client",
       {"LeagueClientUx.exe", "--riotclient-app-port=50001", "--riotclient-auth-token=rc"},
       Found::kNoPort,
       "",
       ""},
      {"a twin after the real port does not supply the password",
       {"LeagueClientUx.exe", "--app-port=1", "--riotclient-auth-token=rc"},
       Found::kNoPassword,
       "",
       ""},
      {"an argument that only contains the name is not it",
       {"x", "---app-port=7", "x--remoting-auth-token=t", "--app-port", "--app-port =8"},
       Found::kNoPort,
       "",
       ""},
      {"an empty port", {"x", "--app-port=", "--remoting-auth-token=t"}, Found::kNoPort, "", ""},
      {"zero", {"x", "--app-port=0", "--remoting-auth-token=t"}, Found::kNoPort, "", ""},
      {"a port above 65535",
       {"x", "--app-port=65536", "--remoting-auth-token=t"},
       Found::kNoPort,
       "",
       ""},
      {"a port far above 65535",
       {"x", "--app-port=99999999999999999999", "--remoting-auth-token=t"},
       Found::kNoPort,
       "",
       ""},
      {"the highest port, leading zeros dropped",
       {"x", "--app-port=0065535", "--remoting-auth-token=t"},
       Found::kClient,
       "65535",
       "t"},
      {"values end at the first byte outside their set",
       {"x", "--app-port=12\"", "--remoting-auth-token=tok=en\""},
       Found::kClient,
       "12",
       "tok"},
      {"the first of each argument counts",
       {"x", "--app-port=abc", "--app-port=2", "--remoting-auth-token=a",
        "--remoting-auth-token=b"},
       Found::kNoPort,
       "",
       ""},
      {"an empty password is a password",
       {"x", "--remoting-auth-token=", "--app-port=3"},
       Found::kClient,
       "3",
       ""},
      {"no arguments", {}, Found::kNoPort, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A port found before the password turns out to be missing must go as well: with
    // "--app-port=1" alone, info ends up empty and not with port 1.
    ClientInfo info{"stale", "stale"};
    EXPECT_EQ(FindClientArgs(c.args, &info), c.found);
    EXPECT_EQ(info.port, c.port);
    EXPECT_EQ(info.authToken, c.token);
  }
}

}  // namespace
}  // namespace orvik::discovery
