/*
 * Maps a token type to a colour by one switch over the token types, reading the active theme on
 * each call and keeping no state of its own.
 */
#include "editor/tokenizer.h"

#include "config/theme.h"

namespace editor {

rendering::color::Color Tokenizer::colorForTokenType(frontend::token::TokenType type) noexcept {
  using T = frontend::token::TokenType;
  // The theme is looked up per call, so a colour asked for after a theme change comes from the new
  // theme; colours a caller keeps do not follow it.
  const config::Theme& theme = config::activeTheme();
  switch (type) {
    case T::caret:
    case T::and_:
    case T::break_:
    case T::const_:
    case T::continue_:
    case T::else_:
    case T::enum_:
    case T::enumseq:
    case T::extern_:
    case T::fn:
    case T::for_:
    case T::if_:
    case T::include:
    case T::new_:
    case T::or_:
    case T::return_:
    case T::self:
    case T::class_:
    case T::switch_:
    case T::var:
    case T::void_:
    case T::while_:
    case T::bough:
    case T::divert:
    case T::fork:
    case T::fin:
      return theme.syntax.keyword;
    case T::dot:
    case T::dot_dot:
    case T::minus:
    case T::percent:
    case T::plus:
    case T::pipe:
    case T::slash:
    case T::star:
    case T::minus_equal:
    case T::percent_equal:
    case T::plus_equal:
    case T::slash_equal:
    case T::star_equal:
    case T::bang:
    case T::bang_equal:
    case T::equal:
    case T::equal_equal:
    case T::greater:
    case T::greater_equal:
    case T::less:
    case T::less_equal:
      return theme.syntax.operator_;
    case T::left_paren:
    case T::right_paren:
    case T::left_brace:
    case T::right_brace:
    case T::left_bracket:
    case T::right_bracket:
    case T::colon:
    case T::comma:
    case T::semi_colon:
    case T::tilde:
      return theme.syntax.punctuation;
    // A string that arrives in pieces (start, fragments, end) gets the same colour as a whole one,
    // so it is drawn as one run.
    case T::string:
    case T::string_start:
    case T::string_fragment:
    case T::string_end:
      return theme.syntax.string;
    case T::number:
    case T::false_:
    case T::nil:
    case T::true_:
      return theme.syntax.number;
    case T::list:
    case T::map:
    case T::set:
      return theme.syntax.type_name;
    case T::at:
    case T::hash:
      return theme.syntax.attribute;
    case T::comment:
      return theme.syntax.comment;
    case T::identifier:
    case T::eof:
    case T::illegal:
      return theme.editor.text;
  }
  // The switch has no default, which lets a compiler warn when a new token type has no case; such
  // a value falls through to the text colour here.
  return theme.editor.text;
}

}  // namespace editor
