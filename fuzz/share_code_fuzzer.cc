// libFuzzer target for share codes, which players paste from chat. Any
// input must be handled without a crash, and these must hold:
//  - the input taken as a code: what decodes encodes again to a code that
//    decodes to the same settings (but for empty sections, which a code
//    does not carry), and that code is stable;
//  - the input taken as the JSON a code carries (packed as a code would
//    pack it): the code decodes exactly when the JSON is a settings
//    document, to the same document;
//  - the input taken as what follows the prefix: no crash, and what
//    decodes round-trips as above.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "gamesettings/gamesettings.h"
#include "ui/share_code.h"

namespace {

using orvik::Result;
using orvik::gamesettings::DecodeGameSettings;
using orvik::gamesettings::EncodeGameSettings;
using orvik::gamesettings::GameSettings;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// The settings without their empty and null sections, which a code does
// not carry.
std::string Carried(const GameSettings& settings) {
  return *EncodeGameSettings(orvik::ui::LayOver(GameSettings(), settings));
}

// Encodes `settings` as a code and checks that it decodes to the same.
void CheckRoundTrip(const GameSettings& settings) {
  Result<std::string> code = orvik::ui::EncodeShareCode(settings);
  if (!code) return;  // a number that is not finite
  if (code->size() > orvik::ui::kMaxShareCodeSize) return;
  Result<GameSettings> again = orvik::ui::DecodeShareCode(*code);
  Check(again.has_value(), "an encoded code decodes");
  Check(Carried(*again) == Carried(settings), "a code decodes to the settings it was made of");
  Result<std::string> recoded = orvik::ui::EncodeShareCode(*again);
  Check(recoded.has_value() && *recoded == *code, "the code is stable");
}

void CheckAsCode(std::string_view input) {
  Result<GameSettings> decoded = orvik::ui::DecodeShareCode(input);
  if (decoded) CheckRoundTrip(*decoded);
}

void CheckAsPayload(std::string_view json) {
  if (json.size() > orvik::ui::kMaxUnpackedSize) return;
  const std::string code = orvik::ui::PackShareCode(json);
  Result<GameSettings> decoded = orvik::ui::DecodeShareCode(code);
  if (code.size() > orvik::ui::kMaxShareCodeSize) {
    Check(!decoded.has_value(), "an overlong code is refused");
    return;
  }
  Result<std::optional<GameSettings>> document =
      DecodeGameSettings(json, orvik::json::Mode::kWholeText);
  const bool is_document = document.has_value() && document->has_value();
  Check(decoded.has_value() == is_document, "a code decodes exactly when it holds a document");
  if (!decoded) return;
  Check(*EncodeGameSettings(*decoded) == *EncodeGameSettings(**document),
        "a packed document decodes to itself");
  CheckRoundTrip(*decoded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckAsCode(input);
  CheckAsCode(std::string(orvik::ui::kShareCodePrefix) + std::string(input));
  CheckAsPayload(input);
  return 0;
}
