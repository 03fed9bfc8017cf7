#include "gamesettings/gamesettings.h"

#include "json/record.h"
#include "json/writer.h"

namespace orvik::gamesettings {

GameSettings NewGameSettings() { return GameSettings(); }

Result<std::optional<GameSettings>> DecodeGameSettings(std::string_view bytes, json::Mode mode) {
  // The document's shape is a bindable type: a nullable map of nullable maps
  // of generic values, so the record binder applies the rules as they stand.
  std::optional<GameSettings> settings;
  Status status = json::DecodeRecord(bytes, mode, &settings);
  if (!status) return status.error();
  return settings;
}

Result<std::string> EncodeGameSettings(const GameSettings& settings) {
  std::string out;
  out.push_back('{');
  bool first = true;
  for (const auto& [name, section] : settings) {
    if (!first) out.push_back(',');
    first = false;
    json::AppendQuoted(&out, name);
    out.push_back(':');
    if (!section) {
      out.append("null");
      continue;
    }
    Status status = json::AppendObject(&out, *section);
    if (!status) return status.error();
  }
  out.push_back('}');
  return out;
}

Result<std::string> EncodeGameSettings(const std::optional<GameSettings>& settings) {
  if (!settings) return std::string("null");
  return EncodeGameSettings(*settings);
}

}  // namespace orvik::gamesettings
