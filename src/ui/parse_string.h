// Normalising a console line before the editor acts on it.
#ifndef ORVIK_UI_PARSE_STRING_H_
#define ORVIK_UI_PARSE_STRING_H_

#include <string>
#include <string_view>
#include <vector>

namespace orvik::ui {

// Removes every line feed wherever it stands, trims Unicode white space (the
// White_Space property: tab to carriage return, space, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) from both
// ends, and lower-cases the rest code point by code point with the Unicode
// simple lower-case mapping. A byte that is not part of a valid UTF-8
// sequence becomes U+FFFD. "  Exit\r\n" gives "exit".
std::string parseString(std::string_view line);

// Whether `c` separates the words of a normalised command line.
inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The words of `text`, split at runs of blanks.
std::vector<std::string> Words(std::string_view text);

// words[from..to) joined by single spaces.
std::string Joined(const std::vector<std::string>& words, size_t from, size_t to);

}  // namespace orvik::ui

#endif  // ORVIK_UI_PARSE_STRING_H_
