// Texts of string literals, dialogue lines and choices as the machine keeps
// them: backslash escapes resolved and, in a text with interpolations, the
// numbered placeholders the parser wrote kept apart from literal braces.
//
// Escapes: "\t" tab, "\r" carriage return, "\n" line feed; a backslash before
// any other byte keeps that byte alone ("\"" a quote, "\\" a backslash, "\{"
// a brace); a backslash that ends the text is kept.
//
// With placeholders, "{N}" (N decimal, at most 255) stays a placeholder and a
// literal "{" is written "{{", which the machine turns back into one brace
// when it fills the placeholders in. Without placeholders every byte is
// literal. Translated texts of compiled locale files are written like source
// texts and are decoded with the same function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utils/result.h"

namespace frontend::text_template {

enum class Placeholders : bool { none = false, numbered = true };

inline constexpr unsigned kMaxPlaceholder = 255;

// InvalidFormat when a "{" does not open a placeholder that can be read;
// `badAt`, when given, receives the brace's offset in `written`.
Result<std::string> decode(std::string_view written, Placeholders mode, std::size_t* badAt = nullptr);
// The same into `out` (replacing what it held), so a caller decoding many
// texts reuses one buffer; `out` holds a part of the text on failure.
Result<void> decodeInto(std::string& out, std::string_view written, Placeholders mode, std::size_t* badAt = nullptr);

// Why a text written for a line with values (a translation of it) cannot be
// played as that line: a "{" that opens no placeholder the machine can read
// (`at`, its offset in the text), or a placeholder numbered at or past the
// line's count of values (`number`).
struct PlaceholderFault {
  enum class Kind : std::uint8_t { unreadable, no_value };
  Kind kind = Kind::unreadable;
  std::size_t at = 0;
  unsigned number = 0;
};
// The first fault of `written` (read as decode reads it) for a line with
// `values` values; none when every placeholder can be filled. `scratch`
// holds the decoded text meanwhile.
std::optional<PlaceholderFault> findPlaceholderFault(std::string_view written, std::size_t values,
                                                     std::string& scratch);

}  // namespace frontend::text_template
