/*
 * Maps token kinds to their two spellings and source words to keyword kinds. Both spelling tables
 * are expanded from the same macro list as the enum, so a kind's numeric value is its index in
 * each, and the order of that list is what keeps them in step. The keyword lookup is separate and
 * written by hand, so a keyword added to the list also needs a branch there.
 */
#include "frontend/token.h"

#include <array>

namespace frontend::token {

namespace {

// The macro picks one column of each row; the other arguments are dropped.
constexpr std::array<std::string_view, kTokenTypeCount> kNames = {
#define MIRVEL_TOKEN_NAME(tag, name, display) name,
    MIRVEL_TOKEN_TYPES(MIRVEL_TOKEN_NAME)
#undef MIRVEL_TOKEN_NAME
};

constexpr std::array<std::string_view, kTokenTypeCount> kDisplays = {
#define MIRVEL_TOKEN_DISPLAY(tag, name, display) display,
    MIRVEL_TOKEN_TYPES(MIRVEL_TOKEN_DISPLAY)
#undef MIRVEL_TOKEN_DISPLAY
};

// An array with too few initializers would compile and leave empty names at its end. Tying the
// last enumerator to the count catches a list that grew or shrank, provided illegal stays last.
static_assert(static_cast<std::size_t>(TokenType::illegal) + 1 == kTokenTypeCount);

}  // namespace

std::string_view name(TokenType type) noexcept {
  const auto i = static_cast<std::size_t>(type);
  // A value cast from an integer may lie outside the enum, so the index is tested before the table
  // is read.
  return i < kTokenTypeCount ? kNames[i] : std::string_view("unknown");
}

std::string_view Token::toDisplay(TokenType type) noexcept {
  const auto i = static_cast<std::size_t>(type);
  return i < kTokenTypeCount ? kDisplays[i] : std::string_view("[unknown]");
}

// Matching is exact and case-sensitive: "List" is a keyword, while "list" finds no branch for its
// first letter and comes back as an identifier. Empty text takes the default branch and is an
// identifier as well.
TokenType findType(std::string_view t) noexcept {
  // Dispatch on length and first byte; every keyword is 2 to 8 bytes long.
  switch (t.size()) {
    case 2:
      if (t == "if") return TokenType::if_;
      if (t == "fn") return TokenType::fn;
      if (t == "or") return TokenType::or_;
      break;
    case 3:
      // Reading the first byte is valid here because the length is already known to be 3.
      switch (t[0]) {
        case 'S': if (t == "Set") return TokenType::set; break;
        case 'f':
          if (t == "for") return TokenType::for_;
          if (t == "fin") return TokenType::fin;
          break;
        case 'a': if (t == "and") return TokenType::and_; break;
        case 'v': if (t == "var") return TokenType::var; break;
        case 'M': if (t == "Map") return TokenType::map; break;
        case 'n':
          if (t == "new") return TokenType::new_;
          if (t == "nil") return TokenType::nil;
          break;
        default: break;
      }
      break;
    case 4:
      switch (t[0]) {
        case 'e':
          if (t == "else") return TokenType::else_;
          if (t == "enum") return TokenType::enum_;
          break;
        case 'v': if (t == "void") return TokenType::void_; break;
        case 'f': if (t == "fork") return TokenType::fork; break;
        case 'L': if (t == "List") return TokenType::list; break;
        case 't': if (t == "true") return TokenType::true_; break;
        default: break;
      }
      break;
    case 5:
      switch (t[0]) {
        case 'b':
          if (t == "bough") return TokenType::bough;
          if (t == "break") return TokenType::break_;
          break;
        case 'w': if (t == "while") return TokenType::while_; break;
        case 'c':
          if (t == "const") return TokenType::const_;
          if (t == "class") return TokenType::class_;
          break;
        case 'f': if (t == "false") return TokenType::false_; break;
        default: break;
      }
      break;
    case 6:
      if (t == "return") return TokenType::return_;
      if (t == "switch") return TokenType::switch_;
      if (t == "extern") return TokenType::extern_;
      break;
    case 7:
      if (t == "enumseq") return TokenType::enumseq;
      if (t == "include") return TokenType::include;
      break;
    case 8:
      if (t == "continue") return TokenType::continue_;
      break;
    default: break;
  }
  // Each inner break lands here, so a word that shares a keyword's length and first byte, such as
  // "fox", is still an identifier.
  return TokenType::identifier;
}

}  // namespace frontend::token
