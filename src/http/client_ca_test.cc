/*
 * Checks where ResolveClientCA takes its certificate from: the built-in text, byte for byte, or
 * the file the environment variable names, with an error that names the file when it is unusable.
 */
#include "http/client_ca.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testutil/scoped_env.h"
#include "testutil/temp_dir.h"

namespace orvik::http {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string ReadFile(const std::string& path) {
  // Binary mode keeps line ends as they are, so the comparisons below are exact.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(ClientCATest, BuiltInIsTheGameClientsCA) {
  EXPECT_EQ(BuiltInClientCA(), ReadFile(ORVIK_TESTDATA_DIR "/lcu/riotgames.pem"));
  // An empty value must act like an absent variable, not like a file with an empty name.
  for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
    testutil::ScopedEnv env("ORVIK_CLIENT_CA", unset);
    Result<std::string> r = ResolveClientCA();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, BuiltInClientCA());
  }
}

TEST(ClientCATest, FromTheNamedFile) {
  const std::string ca = ORVIK_TESTDATA_DIR "/certs/ca.pem";
  testutil::TempDir dir;
  const std::string not_pem = dir.Write("not.pem", "hello\n");
  const std::string missing = dir.path() + "/missing.pem";

  {
    testutil::ScopedEnv env("ORVIK_CLIENT_CA", ca.c_str());
    Result<std::string> r = ResolveClientCA();
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(*r, ReadFile(ca));
  }
  struct Case {
    std::string path;
    std::string error;
  };
  // Each path ends at a different check: the missing file at fopen, the directory (which opens on
  // Linux) at the first read, the text file at the marker search. The system's reason follows ":
  // ", so only the start is compared.
  const Case cases[] = {
      {missing, "cannot read ORVIK_CLIENT_CA file " + missing + ": "},
      {dir.path(), "cannot read ORVIK_CLIENT_CA file " + dir.path() + ": "},
      {not_pem, "ORVIK_CLIENT_CA file " + not_pem + " holds no PEM certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    testutil::ScopedEnv env("ORVIK_CLIENT_CA", c.path.c_str());
    Result<std::string> r = ResolveClientCA();
    ASSERT_FALSE(r.has_value());
    EXPECT_THAT(r.error().message(), StartsWith(c.error));
  }
}

}  // namespace
}  // namespace orvik::http
