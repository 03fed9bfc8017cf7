#include "ui/parse_string.h"

#include <cstdint>
#include <vector>

#include <utf8proc.h>

namespace orvik::ui {
namespace {

constexpr utf8proc_int32_t kReplacement = 0xFFFD;

bool IsWhiteSpace(utf8proc_int32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Decodes `s` into code points, invalid bytes becoming U+FFFD one by one.
std::vector<utf8proc_int32_t> Decode(std::string_view s) {
  std::vector<utf8proc_int32_t> out;
  out.reserve(s.size());
  auto p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
  while (left > 0) {
    utf8proc_int32_t c = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &c);
    if (n <= 0 || c < 0) {
      c = kReplacement;
      n = 1;
    }
    out.push_back(c);
    p += n;
    left -= n;
  }
  return out;
}

}  // namespace

std::string parseString(std::string_view line) {
  std::string no_lf;
  no_lf.reserve(line.size());
  for (char ch : line) {
    if (ch != '\n') no_lf.push_back(ch);
  }
  const std::vector<utf8proc_int32_t> cps = Decode(no_lf);
  size_t begin = 0, end = cps.size();
  while (begin < end && IsWhiteSpace(cps[begin])) ++begin;
  while (end > begin && IsWhiteSpace(cps[end - 1])) --end;

  std::string out;
  out.reserve(no_lf.size());
  for (size_t i = begin; i < end; ++i) {
    utf8proc_uint8_t buf[4];
    const utf8proc_ssize_t n = utf8proc_encode_char(utf8proc_tolower(cps[i]), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
  }
  return out;
}

}  // namespace orvik::ui
