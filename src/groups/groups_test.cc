/*
 * Exercises the groups from both ends: the calls a user of the class makes, and the file they
 * leave behind. Some tests run on a real file in a temporary folder and open it a second time to
 * see what was stored; others pass in their own read and write functions or use an object that
 * lives in memory only. Log lines are checked through a capture that is created before the call
 * that logs.
 */
#include "groups/groups.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <functional>

#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plog/log_capture_for_test.h"
#include "testutil/temp_dir.h"

namespace orvik::groups {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Compares members as whole vectors, so their order counts. Callers spell out the vector type
// because a bare brace list gives the matcher's template parameter nothing to deduce.
MATCHER_P2(IsGroup, set, members, "") { return arg.set == set && arg.members == members; }

bool AnyLineHas(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& line : lines) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

// Each block opens its own object on the same path, so the second sees only what the first one
// wrote to the file.
TEST(GroupsTest, JoinMovesLeaveGivesBackAndTheFileHoldsEachChange) {
  testutil::TempDir dir;
  const std::string path = dir.Join(kFileName);
  {
    std::shared_ptr<Groups> groups = Groups::Open(path);
    // "Mages" is stored as "mages", and "syndra" counts as a repeat of "Syndra", whose first
    // spelling is kept.
    Result<std::vector<Joined>> joined = groups->Join("Mages", {"Syndra", "Lux", "syndra"});
    ASSERT_TRUE(joined) << joined.error().message();
    ASSERT_EQ(joined->size(), 2u);  // the repeated name counts once
    EXPECT_EQ((*joined)[0].from, "");
    EXPECT_EQ(groups->SetOf("SYNDRA"), "mages");
    EXPECT_EQ(groups->SetOf("Ahri"), std::nullopt);

    // Grouping again moves the champion, and says where from.
    joined = groups->Join("adcs", {"Lux", "Jinx"});
    ASSERT_TRUE(joined);
    EXPECT_EQ((*joined)[0].champion, "Lux");
    EXPECT_EQ((*joined)[0].from, "mages");
    EXPECT_EQ((*joined)[1].from, "");
    joined = groups->Join("adcs", {"Lux"});
    ASSERT_TRUE(joined);
    EXPECT_EQ((*joined)[0].from, "adcs");  // already there, and keeps its place
    EXPECT_THAT(groups->List(),
                ElementsAre(IsGroup("adcs", std::vector<std::string>{"Lux", "Jinx"}),
                            IsGroup("mages", std::vector<std::string>{"Syndra"})));
  }
  {
    // What a new run reads back.
    std::shared_ptr<Groups> groups = Groups::Open(path);
    EXPECT_EQ(groups->SetOf("lux"), "adcs");
    EXPECT_THAT(groups->MembersOf("MAGES"), ElementsAre("Syndra"));
    // Ahri is in no group: the name still gets an entry, with an empty set, and the call succeeds.
    Result<std::vector<Left>> left = groups->Leave({"Syndra", "Ahri"});
    ASSERT_TRUE(left);
    ASSERT_EQ(left->size(), 2u);
    EXPECT_EQ((*left)[0].set, "mages");
    EXPECT_EQ((*left)[1].set, "");
    // The last member gone, the group is gone.
    EXPECT_THAT(groups->MembersOf("mages"), IsEmpty());
  }
  // A fresh object each time shows that leaving was written to the file and not only applied in
  // memory.
  EXPECT_EQ(Groups::Open(path)->List().size(), 1u);
  EXPECT_EQ(Groups::Open(path)->SetOf("Syndra"), std::nullopt);
}

// Uses a string as the file. It starts empty, which reads as no groups, and the path must be
// non-empty or the write function would not be called.
TEST(GroupsTest, AFailedWriteChangesNothing) {
  bool fail = false;
  std::string file;
  std::shared_ptr<Groups> groups = Groups::Open(
      "groups", [&](const std::string&) -> Result<std::string> { return file; },
      [&](const std::string&, std::string_view contents) -> Status {
        if (fail) return Errorf("disk full");
        file = contents;
        return OkStatus();
      });
  ASSERT_TRUE(groups->Join("mages", {"Syndra"}));
  fail = true;
  // Had this succeeded, Syndra would have moved out of mages and Jinx been added; the checks below
  // show that neither happened, in memory or in the file.
  Result<std::vector<Joined>> joined = groups->Join("adcs", {"Syndra", "Jinx"});
  ASSERT_FALSE(joined);
  EXPECT_THAT(joined.error().message(), HasSubstr("disk full"));
  EXPECT_FALSE(groups->Leave({"Syndra"}));
  EXPECT_EQ(groups->SetOf("Syndra"), "mages");
  EXPECT_EQ(groups->SetOf("Jinx"), std::nullopt);
  EXPECT_THAT(Parse(file).value(),
              ElementsAre(IsGroup("mages", std::vector<std::string>{"Syndra"})));
}

TEST(GroupsTest, ParseRefusesWhatSerializeNeverWrites) {
  // Already in set order, as Parse sorts what it returns and the round trip should give the same
  // list back.
  const std::vector<Group> groups = {{"adcs", {"Jinx"}}, {"mages", {"Syndra", "Kai'Sa"}}};
  Result<std::vector<Group>> back = Parse(Serialize(groups));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_THAT(*back, ElementsAre(IsGroup("adcs", std::vector<std::string>{"Jinx"}),
                                 IsGroup("mages", std::vector<std::string>{"Syndra", "Kai'Sa"})));

  // Each text breaks a rule that Parse checks, from cut-off JSON and another version to a set with
  // capitals or "Lux" and "lux" in two groups. The empty text is refused here, although Open takes
  // an empty file for no groups before it gets to Parse.
  const char* damaged[] = {
      "",
      "{\"version\":1,\"groups\":[",
      "[]",
      "{\"version\":2,\"groups\":[]}",
      "{\"version\":1}",
      "{\"version\":1,\"groups\":[{\"members\":[\"Lux\"]}]}",
      "{\"version\":1,\"groups\":[{\"set\":\"Mages\",\"members\":[\"Lux\"]}]}",
      "{\"version\":1,\"groups\":[{\"set\":\"mages\",\"members\":[]}]}",
      "{\"version\":1,\"groups\":[{\"set\":\"mages\",\"members\":[7]}]}",
      "{\"version\":1,\"groups\":[{\"set\":\"a\",\"members\":[\"Lux\"]},"
      "{\"set\":\"b\",\"members\":[\"lux\"]}]}",
      "{\"version\":1,\"groups\":[{\"set\":\"a\",\"members\":[\"Lux\"]},"
      "{\"set\":\"a\",\"members\":[\"Ahri\"]}]}",
      // A set name the store refuses (a path, a device).
      "{\"version\":1,\"groups\":[{\"set\":\"../x\",\"members\":[\"Lux\"]}]}",
      "{\"version\":1,\"groups\":[{\"set\":\"con\",\"members\":[\"Lux\"]}]}",
  };
  for (const char* text : damaged) EXPECT_FALSE(Parse(text)) << text;
}

TEST(GroupsTest, ADamagedFileIsNamedIgnoredLeftInPlaceAndKeptBeforeItIsReplaced) {
  testutil::TempDir dir;
  const std::string path = dir.Join(kFileName);
  // Cut off inside a member's name, so the JSON itself is broken.
  const std::string damaged = "{\"version\":1,\"groups\":[{\"set\":\"mages\",\"members\":[\"Lu";
  ASSERT_TRUE(testutil::WriteFile(path, damaged));
  plog::LogCapture log;
  std::shared_ptr<Groups> groups = Groups::Open(path);
  EXPECT_TRUE(groups->damaged());
  EXPECT_THAT(groups->List(), IsEmpty());
  EXPECT_TRUE(AnyLineHas(log.Messages(), "Ignoring " + path + ", which is damaged"));
  EXPECT_EQ(testutil::ReadFile(path), damaged);  // left in place

  // The first change sets off the copy to the ".damaged" name, then the write of the new file;
  // after that the flag is clear.
  ASSERT_TRUE(groups->Join("adcs", {"Jinx"}));
  EXPECT_FALSE(groups->damaged());
  EXPECT_EQ(testutil::ReadFile(path + kDamagedSuffix), damaged);
  EXPECT_EQ(Groups::Open(path)->SetOf("Jinx"), "adcs");
}

// Anything but a plain file of a sane size is refused at once, never waited
// on (a FIFO would hold the start-up for good), and left in place.
TEST(GroupsTest, AFileThatIsNoGroupsFileIsIgnoredAtOnce) {
  testutil::TempDir dir;
  const std::string path = dir.Join(kFileName);
  struct Case {
    const char* name;
    std::function<bool()> make;
  };
  const Case cases[] = {
      // Groups that would read well, but for their size.
      {"too big",
       [&] {
         // The spaces alone fill the limit of 1 << 20 bytes, so the JSON in front of them takes
         // the total over it.
         return testutil::WriteFile(path,
                                    Serialize({{"mages", {"Lux"}}}) + std::string(1 << 20, ' '));
       }},
      {"a directory", [&] { return std::filesystem::create_directory(path); }},
#ifndef _WIN32
      {"a FIFO", [&] { return ::mkfifo(path.c_str(), 0600) == 0; }},
#endif
  };
  for (const Case& c : cases) {
    std::error_code ignored;
    // The cases share one path, so whatever the last one made there, file or directory, has to go
    // first.
    std::filesystem::remove_all(path, ignored);
    ASSERT_TRUE(c.make()) << c.name;
    plog::LogCapture log;
    std::shared_ptr<Groups> groups = Groups::Open(path);
    EXPECT_TRUE(groups->damaged()) << c.name;
    EXPECT_THAT(groups->List(), IsEmpty()) << c.name;
    EXPECT_TRUE(AnyLineHas(log.Messages(), "Ignoring " + path)) << c.name;
    EXPECT_TRUE(std::filesystem::exists(path)) << c.name;
    // Nor does a change of the groups replace what could not be kept.
    Result<std::vector<Joined>> joined = groups->Join("mages", {"Lux"});
    // The commit reads the damaged file again to keep a copy; as that fails too, the change is
    // given up before anything is written.
    ASSERT_FALSE(joined) << c.name;
    EXPECT_THAT(joined.error().message(), HasSubstr("so it is left as it is")) << c.name;
    EXPECT_EQ(groups->SetOf("Lux"), std::nullopt) << c.name;
  }
}

// All groups together hold at most kMaxMembers champions: a file that names
// more (110,000 members cost seconds of processor time to check) is
// damaged, said at once, and no change makes more.
TEST(GroupsTest, MoreChampionsThanTheCapAreRefused) {
  // Makes distinct names by number, m0, m1 and so on, as a repeated name would be refused before
  // the cap is reached.
  auto Names = [](size_t count, const char* prefix) {
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i) names.push_back(prefix + std::to_string(i));
    return names;
  };
  // 999 and 1 make exactly 1000, which passes; below, 1000 and 1 make 1001, so Jinx is the one too
  // many.
  const std::vector<Group> at_cap = {{"mages", Names(kMaxMembers - 1, "m")}, {"adcs", {"Jinx"}}};
  ASSERT_TRUE(Parse(Serialize(at_cap)));
  const std::vector<Group> over = {{"mages", Names(kMaxMembers, "m")}, {"adcs", {"Jinx"}}};
  Result<std::vector<Group>> parsed = Parse(Serialize(over));
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().message(), "it names more than 1000 champions, more than there are");

  testutil::TempDir dir;
  const std::string path = dir.Join(kFileName);
  ASSERT_TRUE(testutil::WriteFile(path, Serialize(over)));
  plog::LogCapture log;
  std::shared_ptr<Groups> groups = Groups::Open(path);
  EXPECT_TRUE(groups->damaged());
  EXPECT_TRUE(AnyLineHas(log.Messages(), "Ignoring " + path +
                                             ", which is damaged (it names more than 1000 "
                                             "champions, more than there are)"));

  ASSERT_TRUE(testutil::WriteFile(path, Serialize(at_cap)));
  groups = Groups::Open(path);
  // 1000 held and two more give 1002, so the whole call fails and neither is added.
  Result<std::vector<Joined>> joined = groups->Join("tanks", {"Ornn", "Sion"});
  ASSERT_FALSE(joined);
  EXPECT_EQ(joined.error().message(), "the groups would hold more than 1000 champions");
  EXPECT_EQ(groups->SetOf("Ornn"), std::nullopt);
  // Jinx leaves adcs, which disappears, and becomes the only member of tanks: the total stays at
  // 1000.
  EXPECT_TRUE(groups->Join("tanks", {"Jinx"}));  // a move adds no champion
}

TEST(GroupsTest, MissingSetsAreSaidAtStartUp) {
  Groups groups;
  ASSERT_TRUE(groups.Join("mages", {"Syndra", "Lux"}));
  ASSERT_TRUE(groups.Join("adcs", {"Jinx"}));
  plog::LogCapture log;
  // Only adcs counts as saved, so a line is due for mages alone.
  ReportMissingSets(groups, [](std::string_view set) { return set == "adcs"; });
  const std::vector<std::string> lines = log.Messages();
  EXPECT_TRUE(AnyLineHas(lines,
                         "The group of Syndra and Lux uses the set \"mages\", which is "
                         "not saved"));
  EXPECT_FALSE(AnyLineHas(lines, "adcs"));
}

// The reader may see the state between two calls of the writer but none within one: Lux is in one
// of the two groups from the first Join on, and no listed group is empty while members move.
TEST(GroupsTest, ReadsWhileAnotherThreadChanges) {
  Groups groups;
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i) {
      (void)groups.Join(i % 2 ? "mages" : "adcs", {"Lux", "Jinx"});
      (void)groups.Leave({"Jinx"});
    }
  });
  for (int i = 0; i < 200; ++i) {
    std::optional<std::string> set = groups.SetOf("Lux");
    if (set) {
      EXPECT_TRUE(*set == "mages" || *set == "adcs");
    }
    for (const Group& group : groups.List()) EXPECT_FALSE(group.members.empty());
  }
  writer.join();
  // Checked after the writer has finished, whose last step takes Jinx out.
  EXPECT_EQ(groups.SetOf("Jinx"), std::nullopt);
}

TEST(GroupsTest, NameList) {
  EXPECT_EQ(NameList({}), "");
  EXPECT_EQ(NameList({"Lux"}), "Lux");
  EXPECT_EQ(NameList({"Lux", "Jinx"}), "Lux and Jinx");
  EXPECT_EQ(NameList({"Lux", "Jinx", "Ahri"}), "Lux, Jinx and Ahri");
}

}  // namespace
}  // namespace orvik::groups
