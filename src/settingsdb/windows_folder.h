// Where the settings folder is on Windows.
//
// Earlier versions built it from the user's name,
// C:/Users/<USERNAME>/Documents/OrvikData, which misses a profile folder
// named otherwise (a renamed or domain account, a profile on another drive)
// and a Documents folder that OneDrive or the user moved. It is now the
// folder OrvikData in the Documents folder that Windows knows. A player whose
// sets are in the old folder keeps them: while that folder holds
// default.json and is another folder, it stays in use, and the player is
// told so. A test for default.json that fails for any reason but "not
// found" (access denied, a drive not ready) cannot tell that the sets are
// not there, so the old folder stays in use then too, rather than a fresh
// empty folder hiding the player's sets. The choice is pure, so that every
// case can be tested anywhere.
#ifndef ORVIK_SETTINGSDB_WINDOWS_FOLDER_H_
#define ORVIK_SETTINGSDB_WINDOWS_FOLDER_H_

#include <string>
#include <string_view>

#include "base/result.h"

namespace orvik::settingsdb {

// The settings folder's own name, inside Documents.
inline constexpr char kFolderName[] = "OrvikData";

struct FolderChoice {
  std::string folder;  // the settings folder
  // One line for the player when the folder is not simply the one in
  // Documents, naming the folders and why; empty otherwise.
  std::string note;
};

// The folder of earlier versions for the user name `username`:
// "C:/Users/<username>/Documents/OrvikData" (an empty name left empty).
std::string OldWindowsFolder(std::string_view username);

// The settings folder from `documents` (Windows' Documents folder, or why
// the system gave none), the folder of earlier versions and whether that
// holds default.json (or why the test for it failed; "not found" is false,
// not an error):
//   Documents known, the old folder the same (SameWindowsPath) or without
//     default.json          -> "<documents>\OrvikData", no note;
//   Documents known, the old folder another one holding default.json
//                           -> the old folder, a note naming both;
//   Documents known, the old folder another one whose default.json could
//     not be tested         -> the old folder, a note naming both and the
//                              test's error;
//   Documents unknown       -> the old folder (as earlier versions did), a
//                              note naming it and the reason.
FolderChoice ChooseWindowsFolder(const Result<std::string>& documents,
                                 const std::string& old_folder,
                                 const Result<bool>& old_has_default);

// Whether the Windows paths `a` and `b` name the same folder by their text,
// as Windows reads names: "/" and "\" alike, repeated and trailing
// separators ignored, ASCII letters in either case. Other letters must match
// exactly, so two spellings of one folder that differ only there count as
// two folders.
bool SameWindowsPath(std::string_view a, std::string_view b);

}  // namespace orvik::settingsdb

#endif  // ORVIK_SETTINGSDB_WINDOWS_FOLDER_H_
