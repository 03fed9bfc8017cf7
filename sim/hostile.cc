/*
 * Maps the hostile modes to their names and back, and fills an HTTP response for a chosen one. The
 * nested, invalid and redirect answers are complete when ServeHostile returns. The huge and
 * trickle bodies are only registered there: httplib calls their lambdas later, while it sends, so
 * these capture nothing.
 */
#include "sim/hostile.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace orvik::sim {

std::optional<HostileMode> ParseHostileMode(const std::string& name) {
  // Comparing through HostileModeName keeps each spelling in one place. A mode left out of this
  // list would have a name but never parse.
  for (HostileMode mode :
       {HostileMode::kNone, HostileMode::kHuge, HostileMode::kTrickle, HostileMode::kDeepNesting,
        HostileMode::kInvalidUtf8, HostileMode::kRedirect}) {
    if (name == HostileModeName(mode)) return mode;
  }
  return std::nullopt;
}

const char* HostileModeName(HostileMode mode) {
  switch (mode) {
    case HostileMode::kNone:
      return "none";
    case HostileMode::kHuge:
      return "huge";
    case HostileMode::kTrickle:
      return "trickle";
    case HostileMode::kDeepNesting:
      return "nested";
    case HostileMode::kInvalidUtf8:
      return "invalid-utf8";
    case HostileMode::kRedirect:
      return "redirect";
  }
  return "none";
}

void ServeHostile(HostileMode mode, const std::string& elsewhere, httplib::Response& response) {
  constexpr char kJsonType[] = "application/json";
  response.status = 200;
  switch (mode) {
    case HostileMode::kNone:
      break;
    case HostileMode::kHuge:
      // Sent in chunks, so the size is only known by receiving it.
      response.set_chunked_content_provider(kJsonType, [](size_t offset, httplib::DataSink& sink) {
        constexpr size_t kTotal = 64u << 20;
        // Built once, then reused. It has 11 + 65536 = 65547 bytes, so 1023 whole chunks go out
        // and the min below cuts the last to 54283.
        static const std::string chunk = "{\"A\":{\"b\":\"" + std::string(64 * 1024, 'x');
        const size_t n = std::min(chunk.size(), kTotal - offset);
        if (!sink.write(chunk.data(), n)) return false;
        if (offset + n == kTotal) sink.done();
        return true;
      });
      break;
    case HostileMode::kTrickle:
      // A valid start, then white space, one byte a second, until the peer goes.
      response.set_chunked_content_provider(kJsonType, [](size_t offset, httplib::DataSink& sink) {
        // Offset 0 is the first call, so the brace goes out without delay. Only a failed write
        // ends this body, as done() is never called.
        if (offset > 0) std::this_thread::sleep_for(std::chrono::seconds(1));
        return sink.write(offset == 0 ? "{" : " ", 1);
      });
      break;
    case HostileMode::kDeepNesting:
      response.set_content(std::string(100000, '[') + std::string(100000, ']'), kJsonType);
      break;
    case HostileMode::kInvalidUtf8:
      response.set_content("\xff\xfe\xc0\x80\xed\xa0\x80\x9b[2J", kJsonType);
      break;
    case HostileMode::kRedirect:
      response.status = 302;
      response.set_header("Location", elsewhere);
      break;
  }
}

}  // namespace orvik::sim
