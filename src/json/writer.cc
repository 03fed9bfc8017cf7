/*
 * Turns JSON values into text by appending to a string the caller owns. AppendValue walks a value
 * with its own stack of open containers and hands strings and member names to AppendQuoted and
 * numbers to AppendNumber; AppendObject wraps the same walk around a bare member map. A non-finite
 * number is the one failure raised here, and its Status passes up through AppendValue to Encode,
 * which returns the error and drops the partial text. Nothing here sorts: members come out in the
 * iteration order of Value::Object.
 */
#include "json/writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>
#include <vector>

#include "json/utf8.h"

namespace orvik::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// For each ASCII byte: 0 when it is written unchanged, else the character
// after the backslash ('u' for the \u00xx form).
constexpr auto kAsciiEscape = [] {
  // Starts as all zeros, so a byte not named below is copied unchanged. The loop over the control
  // characters must come first, because the entries for line feed, carriage return and tab
  // overwrite its 'u'.
  std::array<char, 128> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 'u';
  table['\n'] = 'n';
  table['\r'] = 'r';
  table['\t'] = 't';
  table['"'] = '"';
  table['\\'] = '\\';
  table['<'] = 'u';
  table['>'] = 'u';
  table['&'] = 'u';
  return table;
}();

// Writes exactly four hex digits, so `code` must be at most 0xFFFF. For '<' (0x3C) the digits are
// 0, 0, 3, c.
void AppendUnicodeEscape(std::string* out, unsigned code) {
  char buf[6] = {'\\',
                 'u',
                 kHex[(code >> 12) & 0xF],
                 kHex[(code >> 8) & 0xF],
                 kHex[(code >> 4) & 0xF],
                 kHex[code & 0xF]};
  out->append(buf, sizeof buf);
}

}  // namespace

void AppendQuoted(std::string* out, std::string_view text) {
  // Exact when nothing needs an escape (the text plus two quotes); escapes make the string grow
  // further.
  out->reserve(out->size() + text.size() + 2);
  out->push_back('"');
  // Unsigned, so that bytes from 0x80 up do not turn negative in the range test and the table
  // index.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  const auto* run = p;  // start of the bytes not yet copied
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      char escape = kAsciiEscape[c];
      if (escape == 0) {
        ++p;
        continue;
      }
      // The unchanged bytes before this one go out first; `run` then restarts behind the escaped
      // byte.
      out->append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
      if (escape == 'u') {
        AppendUnicodeEscape(out, c);
      } else {
        out->push_back('\\');
        out->push_back(escape);
      }
      run = ++p;
      continue;
    }
    size_t length = internal::ValidMultiByteLength(p, end);
    // A length of 3 must be tested first: it guarantees that p[1] and p[2] lie before `end`.
    bool line_separator =
        length == 3 && c == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9);
    if (length != 0 && !line_separator) {
      p += length;
      continue;
    }
    out->append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
    if (line_separator) {
      AppendUnicodeEscape(out, p[2] == 0xA8 ? 0x2028 : 0x2029);
      p += 3;
    } else {
      // Steps over one byte and tests the next one afresh, so E2 82 followed by 'A' gives two
      // replacements and then a plain A.
      out->append("\\ufffd");
      ++p;
    }
    run = p;
  }
  out->append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
  out->push_back('"');
}

Status AppendNumber(std::string* out, double number) {
  if (!std::isfinite(number)) {
    return Errorf("json: unsupported value: %s", std::isnan(number) ? "NaN"
                                                 : number > 0       ? "+Inf"
                                                                    : "-Inf");
  }
  // Negative zero equals zero too, and the integer path below would lose its sign.
  if (number == 0) {
    out->append(std::signbit(number) ? "-0" : "0");
    return OkStatus();
  }
  char buf[32];
  // Whole numbers below 2^53 are exact as integers: their digits, as they
  // stand, are the shortest form.
  if (std::fabs(number) < 9007199254740992.0 && std::trunc(number) == number) {
    std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(number));
    out->append(buf, r.ptr);
    return OkStatus();
  }
  // Shortest round-trip digits, in the form "-d.ddde+XX".
  std::to_chars_result r =
      std::to_chars(buf, buf + sizeof buf, number, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));

  bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  size_t e_pos = sci.find('e');
  std::string_view mantissa = sci.substr(0, e_pos);
  int exponent = 0;
  std::string_view exponent_text = sci.substr(e_pos + 1);
  // std::from_chars accepts a leading minus but not a plus.
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  // A double needs at most 17 significant digits in shortest form, so 20 places are enough.
  char digits[20];
  size_t n = 0;
  // 1234.5678 arrives as "1.2345678e+03": the digits become 12345678 and the exponent 3, so four
  // of them go before the point.
  for (char c : mantissa) {
    if (c != '.') digits[n++] = c;
  }

  if (negative) out->push_back('-');
  double magnitude = std::fabs(number);
  if (magnitude < 1e-6 || magnitude >= 1e21) {
    out->push_back(digits[0]);
    if (n > 1) {
      out->push_back('.');
      out->append(digits + 1, n - 1);
    }
    out->push_back('e');
    out->push_back(exponent < 0 ? '-' : '+');
    // Reusing `buf` overwrites the text behind `sci` and `mantissa`; the digits were copied out
    // before. Printing the exponent as an integer also drops its leading zero: "1e-07" becomes
    // 1e-7.
    std::to_chars_result e =
        std::to_chars(buf, buf + sizeof buf, exponent < 0 ? -exponent : exponent);
    out->append(buf, e.ptr);
  } else if (exponent >= 0) {
    size_t integer_digits = static_cast<size_t>(exponent) + 1;
    if (n <= integer_digits) {
      out->append(digits, n);
      // 1e20 has the single digit 1 and exponent 20, so 21 integer digits are due and 20 zeros are
      // added.
      out->append(integer_digits - n, '0');
    } else {
      out->append(digits, integer_digits);
      out->push_back('.');
      out->append(digits + integer_digits, n - integer_digits);
    }
  } else {
    out->append("0.");
    // 0.000123 is 1.23e-04: three zeros after the point, then 123.
    out->append(static_cast<size_t>(-exponent - 1), '0');
    out->append(digits, n);
  }
  return OkStatus();
}

Result<std::string> FormatNumber(double number) {
  std::string out;
  Status status = AppendNumber(&out, number);
  if (!status) return status.error();
  return out;
}

Status AppendValue(std::string* out, const Value& value) {
  // One frame per open array or object; nothing recurses.
  struct Frame {
    const Value* container;
    size_t index;                          // arrays
    Value::Object::const_iterator member;  // objects
  };
  std::vector<Frame> stack;
  const Value* next = &value;
  for (;;) {
    if (next != nullptr) {
      switch (next->kind()) {
        case Value::Kind::kNull:
          out->append("null");
          break;
        case Value::Kind::kBool:
          out->append(next->as_bool() ? "true" : "false");
          break;
        case Value::Kind::kNumber: {
          Status status = AppendNumber(out, next->as_number());
          if (!status) return status;
          break;
        }
        case Value::Kind::kString:
          AppendQuoted(out, next->as_string());
          break;
        case Value::Kind::kArray:
          out->push_back('[');
          stack.push_back({next, 0, {}});
          break;
        case Value::Kind::kObject:
          out->push_back('{');
          stack.push_back({next, 0, next->as_object().begin()});
          break;
      }
      // The value is written or its container opened; from here the innermost open container
      // chooses what comes next.
      next = nullptr;
    }
    if (stack.empty()) return OkStatus();
    Frame& top = stack.back();
    if (top.container->is_array()) {
      const Value::Array& array = top.container->as_array();
      if (top.index == array.size()) {
        out->push_back(']');
        stack.pop_back();
        continue;
      }
      if (top.index > 0) out->push_back(',');
      // The index moves on before the element is written, so the frame resumes at the following
      // element once a nested container has closed. A push may move the frames, which is why `top`
      // is fetched again in each round.
      next = &array[top.index++];
    } else {
      const Value::Object& object = top.container->as_object();
      if (top.member == object.end()) {
        out->push_back('}');
        stack.pop_back();
        continue;
      }
      if (top.member != object.begin()) out->push_back(',');
      AppendQuoted(out, top.member->first);
      out->push_back(':');
      next = &top.member->second;
      ++top.member;
    }
  }
}

Status AppendObject(std::string* out, const Value::Object& object) {
  out->push_back('{');
  bool first = true;
  for (const auto& [name, member] : object) {
    if (!first) out->push_back(',');
    first = false;
    AppendQuoted(out, name);
    out->push_back(':');
    Status status = AppendValue(out, member);
    if (!status) return status;
  }
  out->push_back('}');
  return OkStatus();
}

Result<std::string> Encode(const Value& value) {
  std::string out;
  out.reserve(256);
  Status status = AppendValue(&out, value);
  if (!status) return status.error();
  return out;
}

}  // namespace orvik::json
