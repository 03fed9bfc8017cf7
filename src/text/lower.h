// Lower-casing and trimming UTF-8 text, the one way every module compares
// names and normalises typed lines.
#ifndef ORVIK_TEXT_LOWER_H_
#define ORVIK_TEXT_LOWER_H_

#include <string>
#include <string_view>

namespace orvik::text {

// What becomes of a byte that is not part of a valid UTF-8 sequence.
enum class InvalidByte {
  kReplace,  // U+FFFD, one for each such byte
  kKeep,     // the byte itself, unchanged
};

// The code points of `text`; each byte that is not part of a valid UTF-8
// sequence gives U+FFFD.
std::u32string DecodeUtf8(std::string_view text);

// Whether `c` has the Unicode White_Space property: U+0009..U+000D, U+0020,
// U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000.
bool IsWhiteSpace(char32_t c);

// `text` lower-cased code point by code point with the Unicode simple
// lower-case mapping (no change of length in code points, no folding).
std::string ToLower(std::string_view text, InvalidByte invalid = InvalidByte::kReplace);

// The code points of ToLower(text).
std::u32string LowerCodePoints(std::string_view text);

// `text` without White_Space code points at either end, lower-cased as by
// ToLower; invalid bytes become U+FFFD (and are not white space).
std::string TrimAndLower(std::string_view text);

}  // namespace orvik::text

#endif  // ORVIK_TEXT_LOWER_H_
