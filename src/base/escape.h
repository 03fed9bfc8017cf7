// Text from outside the program (a server's answer, a settings file) made
// safe to write to a terminal.
#ifndef ORVIK_BASE_ESCAPE_H_
#define ORVIK_BASE_ESCAPE_H_

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace orvik {

// Whether `code` is a Unicode format character that changes the direction
// in which the text around it is shown: the marks U+200E and U+200F, the
// embeddings and overrides U+202A-U+202E and the isolates U+2066-U+2069.
// One of them can make a name or a value read as something else.
inline bool IsDirectionalFormat(char32_t code) {
  return code == 0x200e || code == 0x200f || (code >= 0x202a && code <= 0x202e) ||
         (code >= 0x2066 && code <= 0x2069);
}

// `text` with every control character written as an escape, so that it can
// neither move the cursor, clear the screen nor start a terminal command,
// nor turn the text around it (directional format characters):
//   \n \r \t                  as "\n", "\r", "\t"
//   other C0 controls, DEL    as "\x1b", "\x7f", ...
//   C1 controls U+0080-U+009F as "\u009b", ...
//   IsDirectionalFormat       as "\u202e", "\u200f", ...
//   a byte that is not part of valid UTF-8 as "\xff", ...
// Everything else, other characters outside ASCII and the backslash
// included, is kept as it is, so ordinary text reads unchanged.
inline std::string EscapeControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c == '\t') {
        out += "\\t";
      } else if (c < 0x20 || c == 0x7f) {
        out += fmt::format("\\x{:02x}", c);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // The length of a well-formed UTF-8 sequence starting with `c`, and the
    // code point it holds; 0 when it is not one.
    size_t length = c >= 0xc2 && c <= 0xdf   ? 2
                    : c >= 0xe0 && c <= 0xef ? 3
                    : c >= 0xf0 && c <= 0xf4 ? 4
                                             : 0;
    char32_t code = length == 2 ? (c & 0x1f) : length == 3 ? (c & 0x0f) : (c & 0x07);
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next = i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
      if ((next & 0xc0) != 0x80) {
        length = 0;
        break;
      }
      code = (code << 6) | (next & 0x3f);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool invalid =
        (length == 3 && code >= 0xd800 && code <= 0xdfff) || (length == 4 && code > 0x10ffff);
    if (length == 0 || overlong || invalid) {
      out += fmt::format("\\x{:02x}", c);
      ++i;
    } else if (code <= 0x9f || IsDirectionalFormat(code)) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(code));
      i += length;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

}  // namespace orvik

#endif  // ORVIK_BASE_ESCAPE_H_
