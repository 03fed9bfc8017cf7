#include "settingsdb/file_name.h"

#include <utf8proc.h>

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

}  // namespace

Status checkChampionName(std::string_view champion) {
  if (champion.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos) {
    return Errorf(
        "invalid champion name \"%s\": a name may not contain \"/\", \"\\\", \":\" "
        "or a NUL character",
        Printable(champion));
  }
  return OkStatus();
}

std::string championToFileName(std::string_view champion) {
  std::string out;
  out.reserve(champion.size() + 5);
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(champion.data());
  auto remaining = static_cast<utf8proc_ssize_t>(champion.size());
  while (remaining > 0) {
    utf8proc_int32_t code_point;
    utf8proc_ssize_t length = utf8proc_iterate(bytes, remaining, &code_point);
    if (length <= 0) {
      // Not valid UTF-8: keep the byte and go on with the next one.
      out += static_cast<char>(*bytes);
      ++bytes;
      --remaining;
      continue;
    }
    utf8proc_uint8_t encoded[4];
    utf8proc_ssize_t written = utf8proc_encode_char(utf8proc_tolower(code_point), encoded);
    out.append(reinterpret_cast<const char*>(encoded), static_cast<size_t>(written));
    bytes += length;
    remaining -= length;
  }
  out += ".json";
  return out;
}

}  // namespace orvik::settingsdb
