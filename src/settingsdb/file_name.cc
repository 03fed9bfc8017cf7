#include "settingsdb/file_name.h"

#include "text/lower.h"

namespace orvik::settingsdb {
namespace {

// The name as it can be shown in a message: a NUL byte would cut the
// message short, so it is written "\0".
std::string Printable(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '\0') {
      out += "\\0";
    } else {
      out += c;
    }
  }
  return out;
}

// Whether Windows takes the settings file of `champion` for a device: it
// looks at the file name up to its first point, without trailing spaces, in
// any letter case. Lower-casing the name first cannot matter: no character
// outside ASCII lower-cases to a letter of these names. The digits of COM and
// LPT include the superscripts one to three.
bool IsWindowsDeviceName(std::string_view champion) {
  std::string_view stem = champion.substr(0, champion.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  const std::string lower = text::ToLower(stem, text::InvalidByte::kKeep);
  if (lower == "con" || lower == "prn" || lower == "aux" || lower == "nul") return true;
  if (lower.size() < 4 || (lower.compare(0, 3, "com") != 0 && lower.compare(0, 3, "lpt") != 0)) {
    return false;
  }
  std::string_view digit = std::string_view(lower).substr(3);
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" ||
         digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

}  // namespace

Status checkChampionName(std::string_view champion) {
  if (champion.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos) {
    return Errorf(
        "invalid champion name \"%s\": a name may not contain \"/\", \"\\\", \":\" "
        "or a NUL character",
        Printable(champion));
  }
  if (IsWindowsDeviceName(champion)) {
    return Errorf("invalid champion name \"%s\": Windows reserves it for a device", champion);
  }
  return OkStatus();
}

std::string championToFileName(std::string_view champion) {
  return text::ToLower(champion, text::InvalidByte::kKeep) + ".json";
}

bool SameChampionName(std::string_view a, std::string_view b) {
  return championToFileName(a) == championToFileName(b);
}

}  // namespace orvik::settingsdb
