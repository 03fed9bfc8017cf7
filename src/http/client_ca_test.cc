#include "http/client_ca.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace orvik::http {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(ClientCATest, BuiltInIsTheGameClientsCA) {
  EXPECT_EQ(BuiltInClientCA(), ReadFile(ORVIK_TESTDATA_DIR "/lcu/riotgames.pem"));
}

}  // namespace
}  // namespace orvik::http
