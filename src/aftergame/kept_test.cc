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

// The watcher notes its applies while the console reads the last one: each
// read sees one whole note (champion and set of the same apply).
TEST(KeptSettingsTest, NotesTheLastPutInWholeAcrossThreads) {
  KeptSettings kept;
  EXPECT_FALSE(kept.LastPutIn().has_value());
  EXPECT_FALSE(kept.GameOn());
  std::thread watcher([&kept] {
    for (int i = 0; i < 1000; ++i) {
      const bool champion = i % 2 == 0;
      kept.NotePutIn({champion ? "Kai'Sa" : "", champion ? "kai'sa" : "default", std::nullopt,
                      champion ? "lock-in" : "the game's end"});
      if (champion) {
        kept.NoteGameOn();
      } else {
        kept.NoteGameOver();
      }
    }
  });
  for (int i = 0; i < 1000; ++i) {
    if (std::optional<PutIn> last = kept.LastPutIn()) {
      EXPECT_EQ(last->set == "kai'sa", last->champion == "Kai'Sa");
    }
  }
  watcher.join();
  ASSERT_TRUE(kept.LastPutIn().has_value());
  EXPECT_EQ(kept.LastPutIn()->set, "default");
  EXPECT_FALSE(kept.GameOn());
}

}  // namespace
}  // namespace orvik::aftergame
