/*
 * Resolves escapes in one left-to-right pass and, in numbered mode, checks each bare brace as a
 * placeholder while copying it. The fault finder runs that same pass into a scratch buffer, then
 * scans the decoded result for numbers the line has no value for, so both agree on what a readable
 * placeholder is.
 */
#include "frontend/text_template.h"

namespace frontend::text_template {

Result<std::string> decode(std::string_view written, Placeholders mode, std::size_t* badAt) {
  std::string out;
  if (auto r = decodeInto(out, written, mode, badAt); !r) return std::unexpected(r.error());
  return out;
}

Result<void> decodeInto(std::string& out, std::string_view written, Placeholders mode, std::size_t* badAt) {
  out.clear();
  out.reserve(written.size());
  const bool numbered = mode == Placeholders::numbered;
  for (std::size_t i = 0; i < written.size(); ++i) {
    const char c = written[i];
    // A backslash in the last position fails this test and is copied as an ordinary byte below.
    if (c == '\\' && i + 1 < written.size()) {
      const char next = written[++i];
      switch (next) {
        case 't': out.push_back('\t'); break;
        case 'r': out.push_back('\r'); break;
        case 'n': out.push_back('\n'); break;
        case '{':
          out.push_back('{');
          // Doubling marks the brace as literal: written "\{0}" becomes "{{0}" here, but "{0}"
          // without placeholders.
          if (numbered) out.push_back('{');
          break;
        default: out.push_back(next); break;
      }
      continue;
    }
    if (c != '{' || !numbered) {
      out.push_back(c);
      continue;
    }
    // A placeholder: one to three digits, at most kMaxPlaceholder, then "}".
    std::size_t j = i + 1;
    unsigned number = 0;
    // j - i runs from 1 to 3, so at most three digits are read and number stays below 1000.
    // "{1234}" stops at the 4 and fails the closing brace test.
    while (j < written.size() && j - i <= 3 && written[j] >= '0' && written[j] <= '9') {
      number = number * 10 + static_cast<unsigned>(written[j] - '0');
      ++j;
    }
    // Rejects "{}", an unclosed "{12" and "{256}". A bare "{{" fails too, since a literal brace
    // has to be written with a backslash.
    if (j == i + 1 || j >= written.size() || written[j] != '}' || number > kMaxPlaceholder) {
      if (badAt != nullptr) *badAt = i;
      return std::unexpected(Error::InvalidFormat);
    }
    out.append(written.substr(i, j + 1 - i));
    i = j;
  }
  return {};
}

std::optional<PlaceholderFault> findPlaceholderFault(std::string_view written, std::size_t values,
                                                     std::string& scratch) {
  // With no brace there is nothing to fill or misread, so scratch is left untouched.
  if (written.find('{') == std::string_view::npos) return std::nullopt;
  std::size_t badAt = 0;
  if (!decodeInto(scratch, written, Placeholders::numbered, &badAt)) {
    return PlaceholderFault{PlaceholderFault::Kind::unreadable, badAt, 0};
  }
  // Decoded, "{{" is a brace and every other "{" opens a readable "{N}".
  const std::string& text = scratch;
  for (std::size_t i = text.find('{'); i != std::string::npos; i = text.find('{', i)) {
    if (i + 1 < text.size() && text[i + 1] == '{') {
      i += 2;
      continue;
    }
    unsigned number = 0;
    // Needs no bounds test because the successful decode guarantees digits followed by "}".
    for (++i; text[i] != '}'; ++i) number = number * 10 + static_cast<unsigned>(text[i] - '0');
    // Numbers count from zero: with two values "{1}" passes and "{2}" is the fault. The offset
    // stays 0, as positions in the decoded text can differ from those in the written one.
    if (number >= values) return PlaceholderFault{PlaceholderFault::Kind::no_value, 0, number};
  }
  return std::nullopt;
}

}  // namespace frontend::text_template
