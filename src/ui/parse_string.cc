/*
 * Normalises a raw console line and splits and rejoins its words; "lee  sin" through Words and
 * Joined comes back with one space.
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

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    // Trailing blanks leave i at start, so no empty word is added.
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

std::string Joined(const std::vector<std::string>& words, size_t from, size_t to) {
  std::string text;
  // `to` must not exceed words.size(); from >= to gives empty text.
  for (size_t i = from; i < to; ++i) text += (i == from ? "" : " ") + words[i];
  return text;
}

}  // namespace orvik::ui
