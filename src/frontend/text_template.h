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
#include <string>
#include <string_view>

#include "utils/result.h"

namespace frontend::text_template {

enum class Placeholders : bool { none = false, numbered = true };

inline constexpr unsigned kMaxPlaceholder = 255;

// InvalidFormat when a "{" does not open a placeholder that can be read;
// `badAt`, when given, receives the brace's offset in `written`.
Result<std::string> decode(std::string_view written, Placeholders mode, std::size_t* badAt = nullptr);

}  // namespace frontend::text_template
