/*
 * Line feeds go before the trim, so white space that stood behind one can reach the ends.
 */
#include "ui/parse_string.h"

#include "text/lower.h"

namespace orvik::ui {

std::string parseString(std::string_view line) {
  std::string no_lf;
  no_lf.reserve(line.size());
  for (char ch : line) {
    if (ch != '\n') no_lf.push_back(ch);
  }
  return text::TrimAndLower(no_lf);
}

}  // namespace orvik::ui
