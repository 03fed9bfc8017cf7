#include "aftergame/kept.h"

#include <thread>

#include <gtest/gtest.h>

namespace orvik::aftergame {
namespace {

TEST(KeptSettingsTest, RemembersTheLastUntilForgotten) {
  KeptSettings kept;
  EXPECT_FALSE(kept.Get().has_value());
  Changed first;
  first.champion = "Ahri";
  kept.Remember(first);
  Changed second;
  second.champion = "Kai'Sa";
  second.changes["GameEvents"]["evtCastSpell1"] = true;
  kept.Remember(second);
  ASSERT_TRUE(kept.Get().has_value());
  EXPECT_EQ(kept.Get()->champion, "Kai'Sa");
  EXPECT_EQ(kept.Get()->changes, second.changes);
  kept.Forget();
  EXPECT_FALSE(kept.Get().has_value());
}

// One thread remembers and forgets while another reads: every read sees a
// whole record or none.
TEST(KeptSettingsTest, ReadsFromAnotherThread) {
  KeptSettings kept;
  std::thread writer([&kept] {
    for (int i = 0; i < 1000; ++i) {
      Changed c;
      c.champion = i % 2 ? "Ahri" : "Kai'Sa";
      kept.Remember(c);
      if (i % 3 == 0) kept.Forget();
    }
  });
  for (int i = 0; i < 1000; ++i) {
    std::optional<Changed> got = kept.Get();
    if (got) {
      EXPECT_TRUE(got->champion == "Ahri" || got->champion == "Kai'Sa");
    }
  }
  writer.join();
}

}  // namespace
}  // namespace orvik::aftergame
