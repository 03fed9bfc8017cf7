// Hostile answers: what a broken or malicious local API could send in place
// of the input settings, for tests of a program that must survive them.
#ifndef ORVIK_SIM_HOSTILE_H_
#define ORVIK_SIM_HOSTILE_H_

#include <optional>
#include <string>

namespace httplib {
struct Response;
}

namespace orvik::sim {

enum class HostileMode {
  kNone,         // the normal answer
  kHuge,         // 200 with a 64 MB body, its length not announced
  kTrickle,      // 200 with a body of one byte a second that never ends
  kDeepNesting,  // 200 with 100000 nested arrays
  kInvalidUtf8,  // 200 with bytes that are not UTF-8 (nor JSON)
  kRedirect,     // 302 to another address, which must not be followed
};

// Names as the timeline writes them: "none", "huge", "trickle", "nested",
// "invalid-utf8", "redirect".
std::optional<HostileMode> ParseHostileMode(const std::string& name);
const char* HostileModeName(HostileMode mode);

// Fills `response` with the answer of `mode` (not kNone). `elsewhere` is the
// address a redirect points to.
void ServeHostile(HostileMode mode, const std::string& elsewhere, httplib::Response& response);

}  // namespace orvik::sim

#endif  // ORVIK_SIM_HOSTILE_H_
