/*
 * Turns a settings document into a one-line code and back. Encoding goes from the document to
 * JSON, a zlib stream, base32 and the prefix; decoding undoes those steps in reverse and stops at
 * the first that fails, naming the stage in its message. The length is checked before decoding and
 * again while unpacking, which bounds the memory that a code can claim. LayOver puts decoded
 * settings over a default, and no state is kept between calls.
 */
#include "ui/share_code.h"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <utility>

#include <fmt/printf.h>

#include "json/reader.h"

namespace orvik::ui {
namespace {

using gamesettings::GameSettings;
using gamesettings::Section;

constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz234567";

// The value of a base32 letter in either case; -1 for any other byte.
int LetterValue(char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= '2' && c <= '7') return c - '2' + 26;
  return -1;
}

std::string Base32(std::string_view bytes) {
  std::string out;
  // Rounded up to whole letters: 1 byte needs (8 + 4) / 5 = 2, and 5 bytes need 44 / 5 = 8.
  out.reserve((bytes.size() * 8 + 4) / 5);
  std::uint32_t bits = 0;
  int count = 0;  // bits held in `bits`
  for (char c : bytes) {
    bits = (bits << 8) | static_cast<unsigned char>(c);
    count += 8;
    while (count >= 5) {
      count -= 5;
      out += kAlphabet[(bits >> count) & 31];
    }
  }
  // The last bits are filled with zeros on the right. Byte 0xff gives 31 ('7') and leaves 111,
  // which becomes 11100 = 28 ('4'), so "74".
  if (count > 0) out += kAlphabet[(bits << (5 - count)) & 31];
  return out;
}

// The bytes of base32 `text` (the code without its prefix).
Result<std::string> FromBase32(std::string_view text) {
  // Lengths that no whole number of bytes gives: the code is cut short.
  const std::size_t rest = text.size() % 8;
  std::string out;
  out.reserve(text.size() * 5 / 8);
  std::uint32_t bits = 0;
  int count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    int value = LetterValue(text[i]);
    if (value < 0) {
      // Positions count from 1 and include the prefix: i = 5 is character 7 + 5 + 1 = 13.
      return Errorf("character %d is not one of a code's (a-z, 2-7)",
                    kShareCodePrefix.size() + i + 1);
    }
    bits = (bits << 5) | static_cast<std::uint32_t>(value);
    count += 5;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xff);
    }
  }
  // Such lengths leave 5, 7 or 6 bits after the last whole byte, where Base32 pads with at most 4.
  // The test follows the loop, so a bad character is reported first.
  if (rest == 1 || rest == 3 || rest == 6) return Errorf("it is cut short");
  return out;
}

// The bytes that the zlib stream `packed` unpacks to, at most
// kMaxUnpackedSize of them.
Result<std::string> Unpack(std::string_view packed) {
  // Zeroed members make zlib use its own allocator. Once inflateInit succeeds, each way out has to
  // call inflateEnd.
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return Errorf("zlib cannot start");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  std::string out;
  std::array<char, 16384> chunk;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
    stream.avail_out = static_cast<uInt>(chunk.size());
    status = inflate(&stream, Z_NO_FLUSH);
    // Appended before the status is looked at, because the call that ends the stream can also
    // deliver bytes.
    out.append(chunk.data(), chunk.size() - stream.avail_out);
    if (out.size() > kMaxUnpackedSize) {
      inflateEnd(&stream);
      return Errorf("it unpacks to more than %d bytes", kMaxUnpackedSize);
    }
    if (status == Z_STREAM_END) break;
    // Input used up with room left in the chunk means the stream needs more bytes. A full chunk
    // may hide pending output, so that case goes round again.
    if (status == Z_BUF_ERROR ||
        (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)) {
      inflateEnd(&stream);
      return Errorf("it is cut short");
    }
    if (status != Z_OK) {
      inflateEnd(&stream);
      return Errorf("it is damaged");
    }
  }
  // inflate stops behind the checksum and leaves later bytes unread.
  const bool trailing = stream.avail_in != 0;
  inflateEnd(&stream);
  if (trailing) return Errorf("it goes on after its end");
  return out;
}

}  // namespace

GameSettings LayOver(const GameSettings& defaults, const GameSettings& settings) {
  GameSettings out = defaults;
  for (const auto& [name, section] : settings) {
    // Skipped before out[name], which would otherwise add a section that holds nothing.
    if (!section || section->empty()) continue;
    std::optional<Section>& target = out[name];
    if (!target) target.emplace();
    for (const auto& [setting, value] : *section) (*target)[setting] = value;
  }
  return out;
}

std::size_t CountSettings(const GameSettings& settings) {
  std::size_t n = 0;
  for (const auto& [name, section] : settings) {
    if (section) n += section->size();
  }
  return n;
}

std::string PackShareCode(std::string_view json) {
  uLongf size = compressBound(static_cast<uLong>(json.size()));
  std::string packed(size, '\0');
  // Fails only for want of memory or room, and compressBound gives the room.
  (void)compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                  reinterpret_cast<const Bytef*>(json.data()), static_cast<uLong>(json.size()),
                  Z_BEST_COMPRESSION);
  // compress2 has set size to the length really written; the bound was only an upper limit.
  packed.resize(size);
  return std::string(kShareCodePrefix) + Base32(packed);
}

Result<std::string> EncodeShareCode(const GameSettings& settings) {
  if (CountSettings(settings) == 0) return std::string(kShareCodePrefix);
  Result<std::string> json = gamesettings::EncodeGameSettings(settings);
  if (!json) return json.error();
  return PackShareCode(*json);
}

Result<GameSettings> DecodeShareCode(std::string_view code) {
  if (code.size() > kMaxShareCodeSize) {
    return Errorf("the code is longer than 64 KB (%d characters)", code.size());
  }
  bool prefixed = code.size() >= kShareCodePrefix.size();
  for (std::size_t i = 0; prefixed && i < kShareCodePrefix.size(); ++i) {
    const char c = code[i];
    prefixed = (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) == kShareCodePrefix[i];
  }
  if (!prefixed) return Errorf("it is not an Orvik code: it does not begin with \"orvik1:\"");
  const std::string_view text = code.substr(kShareCodePrefix.size());
  // Has to come before Unpack, which would call an empty stream cut short.
  if (text.empty()) return GameSettings();

  Result<std::string> packed = FromBase32(text);
  if (!packed) return Errorf("the code does not decode: %s", packed.error().message());
  Result<std::string> json = Unpack(*packed);
  if (!json) return Errorf("the code does not decode: %s", json.error().message());
  Result<std::optional<GameSettings>> settings =
      gamesettings::DecodeGameSettings(*json, json::Mode::kWholeText);
  if (!settings) {
    return Errorf("the code does not hold a settings document: %s", settings.error().message());
  }
  if (!settings->has_value()) {
    return Errorf("the code does not hold a settings document: it holds null");
  }
  return std::move(**settings);
}

}  // namespace orvik::ui
