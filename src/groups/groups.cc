/*
 * Loads groups of champions from a JSON file, answers look-ups from memory and writes changes
 * back. Open gets the text through a replaceable read function and hands it to Parse; when either
 * fails, the object starts with no groups and its damaged flag set. Join and Leave edit a copy of
 * the held groups under the lock and pass it to commit, which writes the file before it swaps the
 * copy in, so an error on the way leaves memory as it was. Look-ups return copies, so a later
 * change cannot alter what a caller holds.
 */
#include "groups/groups.h"

#include <algorithm>
#include <utility>

#include "json/parse.h"
#include "json/value.h"
#include "json/writer.h"
#include "plog/plog.h"
#include "settingsdb/file_name.h"
#include "settingsdb/file_system.h"
#include "text/lower.h"

namespace orvik::groups {
namespace {

constexpr int kVersion = 1;
constexpr int kFilePerms = 0644;
// Far more than every champion's name in groups; a bigger file is no groups
// file of ours.
constexpr std::size_t kMaxFileBytes = std::size_t{1} << 20;

// Both sides are lower-cased for each comparison, since members are stored as they were given:
// "SYNDRA" matches a stored "Syndra".
bool SameName(std::string_view a, std::string_view b) {
  return text::ToLower(a, text::InvalidByte::kKeep) == text::ToLower(b, text::InvalidByte::kKeep);
}

// A missing file is turned into empty text, which Open takes for no groups rather than for damage;
// a failed check or read stays an error.
Result<std::string> ReadFile(const std::string& path) {
  Result<bool> exists = settingsdb::fs::PathExists(path);
  if (!exists) return exists.error();
  if (!*exists) return std::string();
  return settingsdb::fs::ReadWholeFile(path, kMaxFileBytes);
}

Status WriteFile(const std::string& path, std::string_view contents) {
  return settingsdb::fs::WriteFileAtomically(path, contents, kFilePerms);
}

// Removes `champion` from whichever group holds it, and the group when it
// is left empty; returns that group's set (empty: none held it).
// The champions in all of `groups` together.
size_t MemberCount(const std::vector<Group>& groups) {
  size_t count = 0;
  for (const Group& group : groups) count += group.members.size();
  return count;
}

// Stops at the first match, which suffices because a champion is in one group at most. The order
// of the remaining groups and members is kept, so a sorted list stays sorted.
std::string Remove(std::vector<Group>& groups, std::string_view champion) {
  for (auto group = groups.begin(); group != groups.end(); ++group) {
    auto member = std::find_if(group->members.begin(), group->members.end(),
                               [&](const std::string& m) { return SameName(m, champion); });
    if (member == group->members.end()) continue;
    std::string set = group->set;
    group->members.erase(member);
    // Erasing destroys the group's name, hence the copy above, and invalidates the loop's
    // iterators, so the function must return without another step.
    if (group->members.empty()) groups.erase(group);
    return set;
  }
  return std::string();
}

}  // namespace

std::string Serialize(const std::vector<Group>& groups) {
  json::Value::Array list;
  for (const Group& group : groups) {
    json::Value::Array members;
    for (const std::string& member : group.members) members.emplace_back(member);
    json::Value::Object entry;
    entry.emplace("set", group.set);
    entry.emplace("members", std::move(members));
    list.emplace_back(std::move(entry));
  }
  json::Value::Object root;
  root.emplace("version", kVersion);
  root.emplace("groups", std::move(list));
  // Texts and one small integer only: the encoding cannot fail.
  Result<std::string> text = json::Encode(json::Value(std::move(root)));
  return text ? *text : std::string();
}

// Stops at the first broken rule and returns only an error, so a file is taken whole or not at
// all.
Result<std::vector<Group>> Parse(std::string_view text) {
  Result<json::Value> parsed = json::Parse(text, json::Mode::kWholeText);
  if (!parsed) return parsed.error();
  if (!parsed->is_object()) return Errorf("not an object");
  const json::Value::Object& root = parsed->as_object();
  auto version = root.find("version");
  if (version == root.end() || !version->second.is_number() ||
      version->second.as_number() != kVersion) {
    return Errorf("unknown version");
  }
  auto list = root.find("groups");
  if (list == root.end() || !list->second.is_array()) return Errorf("groups is missing");

  std::vector<Group> groups;
  std::vector<std::string> seen;  // lower-cased members, each in one group only
  for (const json::Value& value : list->second.as_array()) {
    if (!value.is_object()) return Errorf("a group is not an object");
    const json::Value::Object& entry = value.as_object();
    auto set = entry.find("set");
    if (set == entry.end() || !set->second.is_string() || set->second.as_string().empty()) {
      return Errorf("a group has no set");
    }
    Group group;
    group.set = set->second.as_string();
    // Look-ups lower-case the name they are given and compare it byte for byte with this one, so a
    // stored "Mages" would never be found.
    if (group.set != text::ToLower(group.set, text::InvalidByte::kKeep)) {
      return Errorf("the set \"%s\" is not lower-cased", group.set);
    }
    // A name the store refuses would fail every apply for its members.
    if (Status name = settingsdb::checkChampionName(group.set); !name) return name.error();
    for (const Group& other : groups) {
      if (other.set == group.set) return Errorf("the set \"%s\" has two groups", group.set);
    }
    auto members = entry.find("members");
    if (members == entry.end() || !members->second.is_array() ||
        members->second.as_array().empty()) {
      return Errorf("the group of \"%s\" has no members", group.set);
    }
    for (const json::Value& member : members->second.as_array()) {
      // Checked before the member is added: 1000 pass and the 1001st fails. The cap also bounds
      // the linear search of `seen` below, whose total cost grows with the square of the member
      // count.
      if (seen.size() == kMaxMembers) {
        return Errorf("it names more than %d champions, more than there are", kMaxMembers);
      }
      if (!member.is_string() || member.as_string().empty()) {
        return Errorf("the group of \"%s\" has a member that is no name", group.set);
      }
      // Lower-cased only for the comparison; the group keeps the spelling in the file. "Lux" in
      // one group and "lux" in another count as the same champion.
      std::string key = text::ToLower(member.as_string(), text::InvalidByte::kKeep);
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
        return Errorf("%s is in two groups", member.as_string());
      }
      seen.push_back(std::move(key));
      group.members.push_back(member.as_string());
    }
    groups.push_back(std::move(group));
  }
  std::sort(groups.begin(), groups.end(),
            [](const Group& a, const Group& b) { return a.set < b.set; });
  return groups;
}

std::shared_ptr<Groups> Groups::Open(std::string path, ReadFn read, WriteFn write) {
  auto groups = std::make_shared<Groups>();
  groups->path_ = std::move(path);
  groups->read_ = read ? std::move(read) : ReadFn(ReadFile);
  groups->write_ = write ? std::move(write) : WriteFn(WriteFile);
  if (groups->path_.empty()) return groups;

  Result<std::string> text = groups->read_(groups->path_);
  if (!text) {
    plog::ErrorfWithBackup(
        "Ignoring %s, which cannot be read (%s): no champion uses a group's set\n", groups->path_,
        text.error().message());
    groups->damaged_ = true;
    return groups;
  }
  // Empty text is no damage, so it must not reach Parse, which would refuse it.
  if (text->empty()) return groups;
  Result<std::vector<Group>> parsed = Parse(*text);
  if (!parsed) {
    plog::ErrorfWithBackup(
        "Ignoring %s, which is damaged (%s): no champion uses a group's set. The file is left as "
        "it is; the next change of a group keeps it as %s%s first\n",
        groups->path_, parsed.error().message(), groups->path_, kDamagedSuffix);
    groups->damaged_ = true;
    return groups;
  }
  groups->groups_ = std::move(*parsed);
  return groups;
}

std::optional<std::string> Groups::SetOf(std::string_view champion) const {
  std::lock_guard<std::mutex> lock(mu_);
  for (const Group& group : groups_) {
    for (const std::string& member : group.members) {
      if (SameName(member, champion)) return group.set;
    }
  }
  return std::nullopt;
}

std::vector<std::string> Groups::MembersOf(std::string_view set) const {
  const std::string key = text::ToLower(set, text::InvalidByte::kKeep);
  std::lock_guard<std::mutex> lock(mu_);
  for (const Group& group : groups_) {
    if (group.set == key) return group.members;
  }
  return {};
}

std::vector<Group> Groups::List() const {
  std::lock_guard<std::mutex> lock(mu_);
  return groups_;
}

bool Groups::damaged() const {
  std::lock_guard<std::mutex> lock(mu_);
  return damaged_;
}

// With Syndra and Lux in mages, Join("adcs", {"Lux", "Jinx"}) takes Lux out of mages and reports
// "mages" as `from`, creates adcs with Lux in it, then adds Jinx with an empty `from`. Sorting
// then puts adcs before mages.
Result<std::vector<Joined>> Groups::Join(std::string_view set,
                                         const std::vector<std::string>& champions) {
  const std::string key = text::ToLower(set, text::InvalidByte::kKeep);
  if (key.empty()) return Errorf("a group needs the name of a set");
  if (Status name = settingsdb::checkChampionName(key); !name) return name.error();
  std::lock_guard<std::mutex> lock(mu_);
  // Changes go into a copy, so that a bad name halfway through the list, the cap or a failed write
  // leaves the held groups untouched.
  std::vector<Group> groups = groups_;
  std::vector<Joined> joined;
  for (const std::string& champion : champions) {
    if (champion.empty()) return Errorf("a group's member needs a name");
    const bool repeated = std::any_of(joined.begin(), joined.end(), [&](const Joined& j) {
      return SameName(j.champion, champion);
    });
    if (repeated) continue;
    auto group =
        std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.set == key; });
    if (group != groups.end() &&
        std::any_of(group->members.begin(), group->members.end(),
                    [&](const std::string& m) { return SameName(m, champion); })) {
      joined.push_back({champion, key});  // there already: its place is kept
      continue;
    }
    // Removal comes before the champion is added, or it would be in two groups for a moment and
    // Remove could take it out of the new one.
    joined.push_back({champion, Remove(groups, champion)});
    // Searched again because Remove may have erased a group, which shifts the later ones and
    // invalidates the earlier iterator.
    group =
        std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.set == key; });
    if (group == groups.end()) {
      groups.push_back({key, {}});
      group = groups.end() - 1;
    }
    group->members.push_back(champion);
  }
  // Counted after all moves, so a champion that only changes groups does not add to the total.
  if (MemberCount(groups) > kMaxMembers) {
    return Errorf("the groups would hold more than %d champions", kMaxMembers);
  }
  std::sort(groups.begin(), groups.end(),
            [](const Group& a, const Group& b) { return a.set < b.set; });
  if (Status written = commit(std::move(groups)); !written) return written.error();
  return joined;
}

// A name found in no group is reported with an empty set and is no error. Sorting is not needed,
// since removal keeps the order of the groups.
Result<std::vector<Left>> Groups::Leave(const std::vector<std::string>& champions) {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<Group> groups = groups_;
  std::vector<Left> left;
  bool changed = false;
  for (const std::string& champion : champions) {
    const bool repeated = std::any_of(
        left.begin(), left.end(), [&](const Left& l) { return SameName(l.champion, champion); });
    if (repeated) continue;
    std::string from = Remove(groups, champion);
    changed = changed || !from.empty();
    left.push_back({champion, std::move(from)});
  }
  // While the file is damaged no groups are held, so nothing can change here and the damaged file
  // is not touched.
  if (changed) {
    if (Status written = commit(std::move(groups)); !written) return written.error();
  }
  return left;
}

// The order of steps protects the data: damaged content is saved first, then the new text is
// written, and only then does memory change. If the second write fails, `damaged_` stays set and
// the next change saves the old content again.
Status Groups::commit(std::vector<Group> groups) {
  if (!path_.empty()) {
    if (damaged_) {
      // What the player may want to mend is kept before it is replaced.
      Result<std::string> old = read_(path_);
      if (!old) {
        // Nothing is replaced that could not be kept.
        return Errorf(
            "%s cannot be read (%s), so it is left as it is; move it away to change "
            "the groups",
            path_, old.error().message());
      }
      // Empty text, which the default reader also gives for a file removed since Open, leaves
      // nothing to keep.
      if (!old->empty()) {
        const std::string kept = path_ + kDamagedSuffix;
        if (Status saved = write_(kept, *old); !saved) {
          return Errorf("unable to keep the damaged %s as %s: %s", path_, kept,
                        saved.error().message());
        }
        plog::Infof("The damaged %s is kept as %s\n", path_, kept);
      }
    }
    if (Status written = write_(path_, Serialize(groups)); !written) {
      return Errorf("unable to write %s: %s", path_, written.error().message());
    }
  }
  damaged_ = false;
  groups_ = std::move(groups);
  return OkStatus();
}

// Works on the copy List returns, so `hasSet` runs without the groups' lock held and may call back
// into `groups`.
void ReportMissingSets(const Groups& groups,
                       const std::function<bool(std::string_view set)>& hasSet) {
  for (const Group& group : groups.List()) {
    if (hasSet(group.set)) continue;
    plog::Infof(
        "The group of %s uses the set \"%s\", which is not saved: %s its own set or the default "
        "until \"%s\" is saved again\n",
        NameList(group.members), group.set, group.members.size() == 1 ? "it uses" : "each uses",
        group.set);
  }
}

std::string NameList(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    // The last name gets " and ", those between get a comma: with three names, i = 1 adds ", " and
    // i = 2 adds " and ".
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

}  // namespace orvik::groups
