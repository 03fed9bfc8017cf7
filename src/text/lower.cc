/*
 * Turns UTF-8 into code points, lowers or trims them, and encodes them again where a string is
 * wanted. The public functions that take text share one decoding loop, directly or through
 * DecodeUtf8, so they agree on where an invalid byte begins and ends.
 */
#include "text/lower.h"

#include <cstddef>

#include <utf8proc.h>

namespace orvik::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Calls `each(code_point, bytes)` for every code point of `text`; `bytes`
// is the one invalid byte, or empty for a valid sequence.
template <typename Each>
void ForEachCodePoint(std::string_view text, Each each) {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t c = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &c);
    // After a failure only one byte is skipped, so decoding resumes at the very next one:
    // "\xed\xa0\x80" yields three replacements. Stepping by at least one also guarantees that the
    // loop ends.
    if (n <= 0 || c < 0) {
      each(kReplacement, std::string_view(reinterpret_cast<const char*>(p), 1));
      n = 1;
    } else {
      each(static_cast<char32_t>(c), std::string_view());
    }
    p += n;
    left -= n;
  }
}

char32_t Lower(char32_t c) {
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}

void AppendUtf8(char32_t c, std::string* out) {
  // Four bytes is the longest UTF-8 encoding of a code point.
  utf8proc_uint8_t buf[4];
  const utf8proc_ssize_t n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buf);
  out->append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

}  // namespace

std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  // A code point takes at least one byte, so this is enough room.
  out.reserve(text.size());
  ForEachCodePoint(text, [&](char32_t c, std::string_view) { out += c; });
  return out;
}

bool IsWhiteSpace(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string ToLower(std::string_view text, InvalidByte invalid) {
  std::string out;
  out.reserve(text.size());
  ForEachCodePoint(text, [&](char32_t c, std::string_view bad) {
    // Testing the byte view and not the code point keeps a genuine U+FFFD in the text apart from
    // an invalid byte.
    if (!bad.empty() && invalid == InvalidByte::kKeep) {
      out += bad;
    } else {
      AppendUtf8(Lower(c), &out);
    }
  });
  return out;
}

std::u32string LowerCodePoints(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  ForEachCodePoint(text, [&](char32_t c, std::string_view) { out += Lower(c); });
  return out;
}

std::string TrimAndLower(std::string_view text) {
  // Trimming needs whole code points, since white space such as U+3000 takes several bytes. The
  // second loop stops at `begin`, so text of nothing but white space gives an empty string.
  const std::u32string cps = DecodeUtf8(text);
  std::size_t begin = 0, end = cps.size();
  while (begin < end && IsWhiteSpace(cps[begin])) ++begin;
  while (end > begin && IsWhiteSpace(cps[end - 1])) --end;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = begin; i < end; ++i) AppendUtf8(Lower(cps[i]), &out);
  return out;
}

}  // namespace orvik::text
