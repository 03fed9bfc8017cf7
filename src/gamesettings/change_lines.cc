/*
 * Turns a change set and the two documents it was made from into report text. For each marked
 * setting the value is looked up in both documents, put into plain text and escaped, and the
 * pieces become one line. The change set decides which lines appear and in what order; the
 * documents only supply the values.
 */
#include "gamesettings/change_lines.h"

#include <fmt/printf.h>

#include "base/escape.h"
#include "json/writer.h"

namespace orvik::gamesettings {

std::string PlainValue(const json::Value* value) {
  if (value == nullptr) return "<nil>";
  switch (value->kind()) {
    case json::Value::Kind::kNull:
      return "<nil>";
    case json::Value::Kind::kBool:
      return value->as_bool() ? "true" : "false";
    case json::Value::Kind::kString:
      return value->as_string();
    case json::Value::Kind::kNumber: {
      Result<std::string> n = json::FormatNumber(value->as_number());
      // Decoded documents hold only finite numbers; keep a readable form
      // for anything else rather than dropping the line.
      return n ? *n : fmt::sprintf("%g", value->as_number());
    }
    case json::Value::Kind::kArray:
    case json::Value::Kind::kObject: {
      Result<std::string> j = json::Encode(*value);
      return j ? *j : "<unprintable>";
    }
  }
  return "<nil>";
}

// The pointer refers into `doc`, so it is valid only while that document lives and the setting
// stays in it.
const json::Value* LookUpSetting(const std::optional<GameSettings>& doc, const std::string& section,
                                 const std::string& setting) {
  if (!doc) return nullptr;
  auto s = doc->find(section);
  if (s == doc->end() || !s->second) return nullptr;
  auto v = s->second->find(setting);
  return v == s->second->end() ? nullptr : &v->second;
}

std::string DisplayName(const std::string& setting) {
  // With a start position of 0, rfind can match only at the front, so an "evt" further in is left
  // alone.
  if (setting.rfind("evt", 0) == 0) return setting.substr(3);
  return setting;
}

std::string FormatChangeLines(const ChangeSet& changes, const std::optional<GameSettings>& old,
                              const std::optional<GameSettings>& current) {
  std::string out;
  for (const auto& [section, settings] : changes) {
    for (const auto& [setting, marked] : settings) {
      if (!marked) continue;
      // Names and values come from the game client: escaped, so that they
      // cannot drive the terminal.
      out += fmt::sprintf(
          "%s: %s -> %s\n", EscapeControlCharacters(DisplayName(setting)),
          EscapeControlCharacters(PlainValue(LookUpSetting(old, section, setting))),
          EscapeControlCharacters(PlainValue(LookUpSetting(current, section, setting))));
    }
  }
  return out;
}

std::string FormatChangesUnderHeading(const ChangeSet& changes,
                                      const std::optional<GameSettings>& old,
                                      const std::optional<GameSettings>& current,
                                      std::string_view sameAs) {
  std::string lines = FormatChangeLines(changes, old, current);
  // No marked setting means no text at all, since a marked one gives at least ": ", " -> " and a
  // line break.
  if (lines.empty()) lines = "None: " + std::string(sameAs) + "\n";
  return lines;
}

std::string CountOfSettings(int count) {
  return std::to_string(count) + (count == 1 ? " setting" : " settings");
}

}  // namespace orvik::gamesettings
