/*
 * Checks the number, name and Is...() answers of each identity, and that Current() agrees with the
 * macros of the build.
 */
#include "opsys/opsys.h"

#include <gtest/gtest.h>

namespace orvik::opsys {
namespace {

TEST(OpSysTest, IdentitiesAndNames) {
  struct Case {
    OpSys os;
    int value;
    const char* name;
    bool windows, mac, linux;
  };
  // The values are written as plain numbers, so renumbering opSysEnum fails here. None() answers
  // false to all three questions.
  const Case cases[] = {
      {None(), 0, "none", false, false, false},
      {Windows(), 1, "windows", true, false, false},
      {Mac(), 2, "mac", false, true, false},
      {Linux(), 3, "linux", false, false, true},
  };
  for (const Case& c : cases) {
    // Names the row in a failure, as the rows share the checks below.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(static_cast<int>(c.os.Enum()), c.value);
    EXPECT_EQ(c.os.String(), c.name);
    EXPECT_EQ(c.os.IsWindows(), c.windows);
    EXPECT_EQ(c.os.IsMac(), c.mac);
    EXPECT_EQ(c.os.IsLinux(), c.linux);
  }
}

TEST(OpSysTest, CurrentMatchesBuildTarget) {
#if defined(_WIN32)
  EXPECT_TRUE(Current().IsWindows());
#elif defined(__APPLE__)
  EXPECT_TRUE(Current().IsMac());
#elif defined(__linux__)
  EXPECT_TRUE(Current().IsLinux());
  EXPECT_EQ(Current().String(), "linux");
#endif
}

}  // namespace
}  // namespace orvik::opsys
