/*
 * Takes a double apart into sign, digits and decimal exponent, then sets the same digits out as
 * exponential, leading-zero or plain text. NaN, the infinities and zero return first, so the digit
 * code sees finite nonzero values.
 */
#include "game/general_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace orvik::game {

std::string FormatGeneral(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  if (v == 0) return std::signbit(v) ? "-0" : "0";

  // Shortest round-trip digits, read from the scientific form "d.ddde±x".
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  const bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits.push_back(c);
  }
  int exp = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  // from_chars rejects a leading '+', which would leave exp at 0 and print 1e21 as "1".
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);

  std::string out;
  if (negative) out.push_back('-');
  if (exp < -4 || exp >= 6) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out.push_back(exp < 0 ? '-' : '+');
    const int abs_exp = std::abs(exp);
    if (abs_exp < 10) out.push_back('0');
    out.append(std::to_string(abs_exp));
    return out;
  }
  if (exp < 0) {
    out.append("0.");
    // 0.000123 has digits "123" and exponent -4, so three zeros follow "0.".
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out.append(digits);
    return out;
  }
  const std::size_t int_digits = static_cast<std::size_t>(exp) + 1;
  // 1200 has digits "12" and exponent 3: four integer digits, two of them padding. 12.9 has "129"
  // and exponent 1, so the point goes after "12".
  if (digits.size() <= int_digits) {
    out.append(digits);
    out.append(int_digits - digits.size(), '0');
  } else {
    out.append(digits, 0, int_digits);
    out.push_back('.');
    out.append(digits, int_digits);
  }
  return out;
}

}  // namespace orvik::game
