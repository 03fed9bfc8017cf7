/*
 * Sets HOME through ScopedEnv and checks both folders against it: a path is returned as it is or
 * with "/Documents" added, and a null or empty value gives an error.
 */
#include "platform/home.h"

#include <gtest/gtest.h>

#include "testutil/scoped_env.h"

namespace orvik::platform {
namespace {

TEST(HomeDirectoryTest, FromHomeVariable) {
  {
    testutil::ScopedEnv home("HOME", "/home/someone");
    Result<std::string> r = HomeDirectory();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, "/home/someone");
  }
  // The cast gives the list one element type; a bare nullptr next to "" would not compile.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    testutil::ScopedEnv home("HOME", value);
    Result<std::string> r = HomeDirectory();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "$HOME is not defined");
  }
}

TEST(HomeDirectoryTest, DocumentsFolderBelowHome) {
  {
    testutil::ScopedEnv home("HOME", "/home/someone");
    Result<std::string> r = DocumentsFolder();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, "/home/someone/Documents");
  }
  testutil::ScopedEnv home("HOME", nullptr);
  Result<std::string> r = DocumentsFolder();
  ASSERT_FALSE(r.has_value());
  // The text is HomeDirectory()'s own, as DocumentsFolder() returns its error unchanged.
  EXPECT_EQ(r.error().message(), "$HOME is not defined");
}

}  // namespace
}  // namespace orvik::platform
