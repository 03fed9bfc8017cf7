// Groups of champions that share one saved set: "my mages" is one set, used
// by Syndra, Lux and Orianna wherever their own set would be used.
//
// A group is named by its set's name as the store keys it (lower-cased; any
// saved name but "default", another champion's included) and holds the
// champions that use it, by their catalogue names. A champion is in one
// group at most: joining another moves it. A group's set may be missing (a
// deleted set, a file removed by hand); the group is kept all the same, its
// members use their own sets or the default meanwhile, and a set saved (or
// put back) under that name is theirs again. A group without members is no
// group.
//
// The groups live in one file of their own in the settings folder
// ("orvik.groups"; never "*.json", which the store takes for a set): one
// JSON object, written whole through a temporary file after each change. A
// file that cannot be read or understood (also anything but a plain file,
// never waited on, and a file over 1 MiB) is logged once and ignored, and
// left in place; before the first change replaces it, its content is kept
// as "orvik.groups.damaged" beside it (logged too), so nothing the player
// may want to mend is lost. One that cannot even be read is never
// replaced: a change of the groups fails, saying so.
//
// Thread safety: every member may be called from any thread (the console's
// commands change the groups while the watcher looks champions up). Each
// call holds the object's lock for its whole run, file writes included;
// nothing that takes another lock is called under it.
#ifndef ORVIK_GROUPS_GROUPS_H_
#define ORVIK_GROUPS_GROUPS_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace orvik::groups {

// The file's name in the settings folder, and the name its damaged content
// is kept under.
inline constexpr char kFileName[] = "orvik.groups";
inline constexpr char kDamagedSuffix[] = ".damaged";
// The most champions all groups hold together: far more than there are
// champions, each of which is in one group at most. A file that names more
// is taken for damaged, so that reading it costs next to nothing.
inline constexpr size_t kMaxMembers = 1000;

struct Group {
  std::string set;                   // lower-cased, as the store keys it
  std::vector<std::string> members;  // catalogue names, in the order they joined
};

// One champion named to Join: the group it was in before (empty: none). A
// champion that was in this group already has `from` equal to the set.
struct Joined {
  std::string champion;
  std::string from;
};

// One champion named to Leave: the group it left (empty: it was in none).
struct Left {
  std::string champion;
  std::string set;
};

class Groups {
 public:
  using ReadFn = std::function<Result<std::string>(const std::string& path)>;
  using WriteFn = std::function<Status(const std::string& path, std::string_view contents)>;

  // Groups in memory only (tests, or no folder).
  Groups() = default;

  // Loads `path` (missing or empty: no groups). `read` and `write` may be
  // empty: the file system's (a missing file reads as empty text; writes go
  // through a temporary file). Never fails: an unreadable or damaged file
  // is logged, naming it and the cause, and ignored.
  static std::shared_ptr<Groups> Open(std::string path, ReadFn read = nullptr,
                                      WriteFn write = nullptr);

  Groups(const Groups&) = delete;
  Groups& operator=(const Groups&) = delete;

  // The set of the group `champion` is in (names compared regardless of
  // letter case); nothing when it is in none.
  std::optional<std::string> SetOf(std::string_view champion) const;
  // The members of the group of `set` (empty: no such group).
  std::vector<std::string> MembersOf(std::string_view set) const;
  // Every group, in byte order of their sets.
  std::vector<Group> List() const;
  // Whether the file was ignored as damaged (and not yet replaced).
  bool damaged() const;

  // Puts `champions` into the group of `set` (lower-cased here), moving any
  // that is in another group; one entry per distinct champion, in the order
  // given. Writes the file once. Errors: an empty set name or champion
  // name, a set name the store refuses, more than kMaxMembers champions in
  // all groups; the file cannot be written, or is damaged and cannot be
  // read (nothing is changed then).
  Result<std::vector<Joined>> Join(std::string_view set, const std::vector<std::string>& champions);

  // Takes `champions` out of their groups; one entry per distinct champion.
  // Writes the file when anything changed. Errors: the file cannot be
  // written (nothing is changed then).
  Result<std::vector<Left>> Leave(const std::vector<std::string>& champions);

 private:
  // Writes `groups` to the file and, when that succeeds, makes them the
  // groups held. Called with mu_ held.
  Status commit(std::vector<Group> groups);

  mutable std::mutex mu_;
  std::string path_;  // empty: memory only
  ReadFn read_;
  WriteFn write_;
  std::vector<Group> groups_;  // sorted by set
  bool damaged_ = false;
};

// The file's content for `groups`, and back; exposed for tests. Parse fails
// on anything but what Serialize writes (another version, a damaged file,
// a champion in two groups, a set name the store refuses, more than
// kMaxMembers champions).
std::string Serialize(const std::vector<Group>& groups);
Result<std::vector<Group>> Parse(std::string_view text);

// Logs, one line for each, the groups whose set `hasSet` says is not saved:
// their members use their own sets or the default until it is. For the
// start of the program.
void ReportMissingSets(const Groups& groups,
                       const std::function<bool(std::string_view set)>& hasSet);

// "Syndra", "Syndra and Lux", "Syndra, Lux and Orianna".
std::string NameList(const std::vector<std::string>& names);

}  // namespace orvik::groups

#endif  // ORVIK_GROUPS_GROUPS_H_
