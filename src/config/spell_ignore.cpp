/*
 * Splits the text at newlines, then trims and lowercases each line, with no state kept between
 * calls.
 */
#include "config/spell_ignore.h"

namespace config::spell_ignore {

std::string_view trimBlank(std::string_view s) {
  constexpr std::string_view kBlank = " \t\r";
  const auto first = s.find_first_not_of(kBlank);
  // A line of blanks alone has no first character to keep; leaving here keeps npos out of the
  // length sum below.
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(kBlank);
  return s.substr(first, last - first + 1);
}

std::string lowercase(std::string_view word) {
  std::string out(word);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::vector<std::string> parse(std::string_view text) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    // A last line without a newline runs to the end: for "a\nb", nl becomes 3 and pos 4, which
    // ends the loop.
    if (nl == std::string_view::npos) nl = text.size();
    const std::string_view line = trimBlank(text.substr(pos, nl - pos));
    pos = nl + 1;
    if (!line.empty()) words.push_back(lowercase(line));
  }
  return words;
}

}  // namespace config::spell_ignore
