// Share codes: the settings in which one set differs from a default, as one
// line of text that fits in a chat message.
//
// What a code carries is gamesettings::SettingsThatDiffer of the set over
// the default: each setting that the default lacks or holds with another
// value. A code is "orvik1:" followed by that settings document in its canonical
// JSON encoding, compressed with zlib (deflate, with zlib's header and
// checksum) and written in base32 (RFC 4648 alphabet, lower-case, no
// padding): only a-z and 2-7, so the code has no spaces, is safe in an
// address, and survives the console's lower-casing. A document without
// settings is the bare prefix "orvik1:". The "1" is the version of the
// format; another format gets another prefix.
#ifndef ORVIK_UI_SHARE_CODE_H_
#define ORVIK_UI_SHARE_CODE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "gamesettings/gamesettings.h"

namespace orvik::ui {

inline constexpr std::string_view kShareCodePrefix = "orvik1:";
// The longest code that is decoded, prefix included.
inline constexpr std::size_t kMaxShareCodeSize = 64 * 1024;
// The most that a code may unpack to: far above any real settings document
// (some 10 KB), far below what a small code crafted to unpack forever would.
inline constexpr std::size_t kMaxUnpackedSize = 1024 * 1024;

// `defaults` with each setting of `settings` put in its section (added, or
// replacing the default's value); a section missing or null in `defaults`
// is made. Null sections of `settings` add nothing.
gamesettings::GameSettings LayOver(const gamesettings::GameSettings& defaults,
                                   const gamesettings::GameSettings& settings);

// The number of settings in all sections of `settings`.
std::size_t CountSettings(const gamesettings::GameSettings& settings);

// The code of `settings`. Fails only when a number is not finite.
Result<std::string> EncodeShareCode(const gamesettings::GameSettings& settings);

// The code of a JSON text, whatever it holds: EncodeShareCode packs the
// canonical encoding of a document with it.
std::string PackShareCode(std::string_view json);

// The settings that `code` holds. Letters are taken in either case. Fails,
// with a message that says which, when the code is longer than
// kMaxShareCodeSize, when it does not begin with "orvik1:", when it does not
// decode (a character outside the alphabet, cut short, damaged, trailing
// bytes, or unpacking to more than kMaxUnpackedSize), and when what it holds
// is not a settings document (not JSON, not an object, a section that is not
// an object, nesting deeper than the JSON reader allows).
Result<gamesettings::GameSettings> DecodeShareCode(std::string_view code);

}  // namespace orvik::ui

#endif  // ORVIK_UI_SHARE_CODE_H_
