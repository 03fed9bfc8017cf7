/*
 * Checks ReadOptions against chosen values of the three environment variables: first the options
 * it yields, then the errors for a client CA file that cannot be used. Both tests go through
 * ReadWith, which sets the variables around a single call.
 */
#include "driver/options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "http/client_ca.h"
#include "testutil/scoped_env.h"
#include "testutil/temp_dir.h"

namespace orvik::driver {
namespace {

using ::testing::StartsWith;

// Binary mode keeps the bytes as they are, to match how ReadOptions reads the file. A file that
// cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The three variables set (or, for nullptr, unset) for one case.
struct Environment {
  // Borrowed pointers: the strings behind them must outlive the case.
  const char* client_ca;
  const char* ddragon_url;
  const char* ssl_cert_file;
};

// The guards are locals, so they are destroyed only after ReadOptions has built its result.
Result<Options> ReadWith(const Environment& env) {
  testutil::ScopedEnv ca("ORVIK_CLIENT_CA", env.client_ca);
  testutil::ScopedEnv url("ORVIK_DDRAGON_URL", env.ddragon_url);
  testutil::ScopedEnv bundle("SSL_CERT_FILE", env.ssl_cert_file);
  return ReadOptions();
}

TEST(OptionsTest, ReadsEachVariableOrItsDefault) {
  const std::string ca = ORVIK_TESTDATA_DIR "/certs/ca.pem";
  const std::string cwd = std::filesystem::current_path().string();
  const std::string builtin(http::BuiltInClientCA());
  struct Case {
    const char* what;
    Environment env;
    std::string client_ca;
    std::string ddragon_url;
    std::string ssl_cert_file;
  };
  // The "all set" case expects the bundle path back unchanged, which holds only if
  // ORVIK_TESTDATA_DIR is absolute. The relative bundle need not exist, since its path is only
  // made absolute and the file is not opened.
  const Case cases[] = {
      {"unset", {nullptr, nullptr, nullptr}, builtin, "https://ddragon.leagueoflegends.com/", ""},
      {"empty counts as unset", {"", "", ""}, builtin, "https://ddragon.leagueoflegends.com/", ""},
      {"all set",
       {ca.c_str(), "https://127.0.0.1:9/dd/", ca.c_str()},
       ReadFile(ca),
       "https://127.0.0.1:9/dd/",
       ca},
      {"relative bundle made absolute",
       {nullptr, nullptr, "certs/bundle.pem"},
       builtin,
       "https://ddragon.leagueoflegends.com/",
       (std::filesystem::path(cwd) / "certs/bundle.pem").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<Options> options = ReadWith(c.env);
    ASSERT_TRUE(options.has_value()) << options.error().message();
    EXPECT_EQ(options->client_ca, c.client_ca);
    EXPECT_EQ(options->ddragon_url, c.ddragon_url);
    EXPECT_EQ(options->ssl_cert_file, c.ssl_cert_file);
  }
}

TEST(OptionsTest, UnusableClientCAFileFails) {
  testutil::TempDir dir;
  const std::string not_pem = dir.Write("not.pem", "hello\n");
  const std::string missing = dir.path() + "/missing.pem";
  struct Case {
    std::string path;
    std::string error;
  };
  // The first two messages go on with the system's own error text, so only their beginning is
  // compared. A directory may fail on opening or only on reading, depending on the platform; both
  // give the same beginning.
  const Case cases[] = {
      {missing, "cannot read ORVIK_CLIENT_CA file " + missing + ": "},
      {dir.path(), "cannot read ORVIK_CLIENT_CA file " + dir.path() + ": "},
      {not_pem, "ORVIK_CLIENT_CA file " + not_pem + " holds no PEM certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Result<Options> options = ReadWith({c.path.c_str(), nullptr, nullptr});
    ASSERT_FALSE(options.has_value());
    EXPECT_THAT(options.error().message(), StartsWith(c.error));
  }
}

}  // namespace
}  // namespace orvik::driver
