// Colours of the syntax: one theme colour per token type.
#pragma once

#include "frontend/token.h"
#include "rendering/color.h"

namespace editor {

struct Tokenizer {
  // The active theme's colour for a token type: keywords, operators,
  // punctuation, strings, numbers and literals, type names, attributes and
  // comments; identifiers, end of file and illegal bytes take the text colour.
  static rendering::color::Color colorForTokenType(frontend::token::TokenType type) noexcept;
};

}  // namespace editor
