/*
 * Drives the folder choice with made-up paths and results handed in as values, so no case touches
 * a disk and all of them run on any system. The first test pins the old folder's text, the second
 * runs the choice through its outcomes and looks only at whether a note is there, and the third
 * pins the wording of the three notes. The last one tests the path comparison by itself, since the
 * choice depends on it to tell one folder from two.
 */
#include "settingsdb/windows_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace orvik::settingsdb {
namespace {

TEST(WindowsFolderTest, OldFolderFromUserName) {
  EXPECT_EQ(OldWindowsFolder("bob"), "C:/Users/bob/Documents/OrvikData");
  // The name goes in as it is, so an empty one leaves two slashes side by side. The result is
  // compared as plain text here, not with SameWindowsPath, which would hide the doubled slash.
  EXPECT_EQ(OldWindowsFolder(""), "C:/Users//Documents/OrvikData");
}

TEST(WindowsFolderTest, Choice) {
  struct Case {
    const char* name;
    // Holds a path or the error that Errorf makes; the rows write std::string around a literal so
    // that it converts to the success side.
    Result<std::string> documents;
    std::string old_folder;
    Result<bool> old_has_default;
    // Compared byte for byte, so it also pins which spelling wins: the one built from Documents,
    // with its own letter case and separators, or the old folder's.
    std::string want_folder;
    // Whether a note is expected at all; its text is left to NotesNameTheFoldersAndTheReason.
    bool want_note;
  };
  // The text OldWindowsFolder("bob") gives, with forward slashes, while the Documents paths below
  // use backslashes. Rows that expect the same folder therefore also depend on separators being
  // treated alike.
  const std::string bob = "C:/Users/bob/Documents/OrvikData";
  // In the Wine row the Documents path already ends in a separator, so none is added. Both sides
  // then reduce to "c:/users/bob/documents/orvikdata", and the Documents spelling is returned
  // although the old folder holds sets. In the row outside ASCII, the bytes C3 96 and C3 B6 stay
  // different because only A to Z are lowered, so the old folder is kept. The untestable row with
  // equal folders shows that sameness is decided before the failed test is looked at.
  const Case cases[] = {
      {"first start: Documents where the old folder was", std::string("C:\\Users\\bob\\Documents"),
       bob, false, "C:\\Users\\bob\\Documents\\OrvikData", false},
      {"sets in the old folder, which is the same one", std::string("C:\\Users\\bob\\Documents"),
       bob, true, "C:\\Users\\bob\\Documents\\OrvikData", false},
      {"the same folder in other letter case and separators (Wine)",
       std::string("c:\\users\\BOB\\\\Documents\\"), bob, true,
       "c:\\users\\BOB\\\\Documents\\OrvikData", false},
      {"Documents moved to OneDrive, sets in the old folder",
       std::string("C:\\Users\\bob\\OneDrive\\Documents"), bob, true, bob, true},
      {"Documents moved to OneDrive, nothing in the old folder",
       std::string("C:\\Users\\bob\\OneDrive\\Documents"), bob, false,
       "C:\\Users\\bob\\OneDrive\\Documents\\OrvikData", false},
      {"profile folder named otherwise than the user",
       std::string("C:\\Users\\bob.CONTOSO\\Documents"), bob, false,
       "C:\\Users\\bob.CONTOSO\\Documents\\OrvikData", false},
      {"Documents at the root of another drive", std::string("D:\\"), bob, false, "D:\\OrvikData",
       false},
      {"non-ASCII user, the same folder", std::string("C:\\Users\\J\xC3\xB6rg\\Documents"),
       "C:/Users/J\xC3\xB6rg/Documents/OrvikData", true,
       "C:\\Users\\J\xC3\xB6rg\\Documents\\OrvikData", false},
      {"letters outside ASCII in another case count as another folder",
       std::string("C:\\Users\\J\xC3\x96RG\\Documents"), "C:/Users/j\xC3\xB6rg/Documents/OrvikData",
       true, "C:/Users/j\xC3\xB6rg/Documents/OrvikData", true},
      {"no Documents folder, sets in the old folder", Errorf("no folder"), bob, true, bob, true},
      {"no Documents folder, nothing in the old folder", Errorf("no folder"), bob, false, bob,
       true},
      // Only "not found" says the sets are not in the old folder; a test
      // that failed otherwise keeps it, so that the sets do not vanish
      // behind an empty first run.
      {"old folder's default.json not readable (access denied)",
       std::string("C:\\Users\\bob\\OneDrive\\Documents"), bob,
       Errorf("stat %s/default.json: Access is denied.", bob), bob, true},
      {"old folder's drive not ready", std::string("D:\\bob\\Documents"), bob,
       Errorf("stat %s/default.json: The device is not ready.", bob), bob, true},
      {"old folder untestable but the same as the one in Documents",
       std::string("C:\\Users\\bob\\Documents"), bob, Errorf("Access is denied."),
       "C:\\Users\\bob\\Documents\\OrvikData", false},
      {"old folder untestable, no Documents folder", Errorf("no folder"), bob,
       Errorf("Access is denied."), bob, true},
  };
  for (const Case& c : cases) {
    // Puts the row's name into a failure message, as the checks below are shared by all rows.
    SCOPED_TRACE(c.name);
    FolderChoice got = ChooseWindowsFolder(c.documents, c.old_folder, c.old_has_default);
    EXPECT_EQ(got.folder, c.want_folder);
    EXPECT_EQ(!got.note.empty(), c.want_note) << got.note;
  }
}

TEST(WindowsFolderTest, NotesNameTheFoldersAndTheReason) {
  // Full texts are compared from here on, so a change of wording in the notes has to be made here
  // too. Each folder appears in its own spelling, the old one with "/" and the other with "\".
  FolderChoice kept = ChooseWindowsFolder(std::string("C:\\Users\\bob\\OneDrive\\Documents"),
                                          "C:/Users/bob/Documents/OrvikData", true);
  EXPECT_EQ(kept.note,
            "Using C:/Users/bob/Documents/OrvikData, where earlier versions kept your sets, and "
            "not C:\\Users\\bob\\OneDrive\\Documents\\OrvikData in your Documents folder; move the "
            "files there to use that one");
  // The error's message must come through unchanged after the last colon, as it is the only part
  // that tells the player what failed.
  FolderChoice untested = ChooseWindowsFolder(
      std::string("C:\\Users\\bob\\OneDrive\\Documents"), "C:/Users/bob/Documents/OrvikData",
      Errorf("stat C:/Users/bob/Documents/OrvikData/default.json: Access is denied."));
  EXPECT_EQ(untested.note,
            "Using C:/Users/bob/Documents/OrvikData, the settings folder of earlier versions, and "
            "not C:\\Users\\bob\\OneDrive\\Documents\\OrvikData in your Documents folder: unable "
            "to tell whether your sets are still there: stat "
            "C:/Users/bob/Documents/OrvikData/default.json: Access is denied.");
  // With no Documents folder the choice returns before it reads the third argument, so false does
  // not lead to the new folder here.
  FolderChoice fallback = ChooseWindowsFolder(Errorf("Windows has no Documents folder: gone"),
                                              "C:/Users/bob/Documents/OrvikData", false);
  EXPECT_EQ(fallback.note,
            "Using C:/Users/bob/Documents/OrvikData, the settings folder of earlier versions: "
            "Windows has no Documents folder: gone");
}

TEST(WindowsFolderTest, SamePathByText) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // The second row has two backslashes after the drive and two slashes before the name; both runs
  // shrink to one "/", giving "c:/users/bob" on each side. The "bobby" row guards against
  // comparing only a prefix.
  const Case cases[] = {
      {"C:/Users/bob", "c:\\USERS\\bob\\", true},
      {"C:\\\\Users//bob", "C:/Users/bob", true},
      {"C:/Users/bob", "C:/Users/bobby", false},
      {"C:/Users/bob", "D:/Users/bob", false},
      {"C:/Users/bob/OneDrive/Documents", "C:/Users/bob/Documents", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameWindowsPath(c.a, c.b), c.same) << c.a << " | " << c.b;
    // The swapped call checks that the answer does not depend on the order of the arguments.
    EXPECT_EQ(SameWindowsPath(c.b, c.a), c.same) << c.b << " | " << c.a;
  }
}

}  // namespace
}  // namespace orvik::settingsdb
