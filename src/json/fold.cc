#include "json/fold.h"

#include <algorithm>
#include <cstdint>

#include <utf8proc.h>

#include "json/utf8.h"

namespace orvik::json {

namespace {

// Reads the character at *p and advances past it. A byte that does not
// start a valid sequence reads as U+FFFD, one byte long.
uint32_t DecodeRune(const unsigned char** p, const unsigned char* end) {
  const unsigned char* s = *p;
  if (s[0] < 0x80) {
    ++*p;
    return s[0];
  }
  size_t length = internal::ValidMultiByteLength(s, end);
  if (length == 0) {
    ++*p;
    return 0xFFFD;
  }
  *p += length;
  switch (length) {
    case 2:
      return (uint32_t{s[0] & 0x1Fu} << 6) | (s[1] & 0x3Fu);
    case 3:
      return (uint32_t{s[0] & 0x0Fu} << 12) | (uint32_t{s[1] & 0x3Fu} << 6) | (s[2] & 0x3Fu);
    default:
      return (uint32_t{s[0] & 0x07u} << 18) | (uint32_t{s[1] & 0x3Fu} << 12) |
             (uint32_t{s[2] & 0x3Fu} << 6) | (s[3] & 0x3Fu);
  }
}

// The smallest character of r's simple case-fold orbit: the set reached from
// r by simple upper-, lower- and title-case mappings. Two characters fold
// equal exactly when their orbits are the same.
uint32_t FoldRune(uint32_t r) {
  if (r < 0x80) return r >= 'a' && r <= 'z' ? r - ('a' - 'A') : r;
  // Turkish dotted capital I and dotless small i map to ASCII letters, but
  // simple case folding keeps each of them on its own.
  if (r == 0x130 || r == 0x131) return r;
  uint32_t orbit[8] = {r};
  size_t size = 1;
  for (size_t i = 0; i < size; ++i) {
    auto c = static_cast<utf8proc_int32_t>(orbit[i]);
    for (utf8proc_int32_t m : {utf8proc_toupper(c), utf8proc_tolower(c), utf8proc_totitle(c)}) {
      auto mapped = static_cast<uint32_t>(m);
      if (mapped == 0x130 || mapped == 0x131) continue;
      if (std::find(orbit, orbit + size, mapped) == orbit + size && size < 8) {
        orbit[size++] = mapped;
      }
    }
  }
  return *std::min_element(orbit, orbit + size);
}

}  // namespace

bool EqualFold(std::string_view a, std::string_view b) {
  const auto* p = reinterpret_cast<const unsigned char*>(a.data());
  const auto* p_end = p + a.size();
  const auto* q = reinterpret_cast<const unsigned char*>(b.data());
  const auto* q_end = q + b.size();
  while (p < p_end && q < q_end) {
    if (*p < 0x80 && *q < 0x80) {
      if (*p != *q && FoldRune(*p) != FoldRune(*q)) return false;
      ++p;
      ++q;
      continue;
    }
    uint32_t x = DecodeRune(&p, p_end);
    uint32_t y = DecodeRune(&q, q_end);
    if (x != y && FoldRune(x) != FoldRune(y)) return false;
  }
  return p == p_end && q == q_end;
}

}  // namespace orvik::json
