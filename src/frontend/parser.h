// The recursive-descent parser: turns the token stream of one file into the
// statements of its syntax tree. Syntax errors are recorded in the story's
// diagnostics and reported as ParserError; the driver (module::File::buildTree)
// resynchronises with `synchronize` and parses on, so one pass reports every
// syntax error.
//
// Position convention: every routine is entered with `current` on its
// construct's first token and returns with `current` on its last token.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/ast.h"
#include "frontend/error.h"
#include "frontend/lexer.h"
#include "frontend/token.h"
#include "utils/arena.h"
#include "utils/result.h"

namespace frontend::parser {

using ast::Expression;
using ast::Statement;
using token::Token;
using token::TokenType;

// Deeper nesting of statements and expressions than this is a syntax error.
inline constexpr int kMaxNesting = 256;
// Tags one line or choice may carry (the bytecode counts them in a byte);
// past it the parser counts the rest without keeping them.
inline constexpr std::size_t kMaxTags = 255;
// NUL bytes of one file that get an error each; one more error says more follow.
inline constexpr int kMaxNulErrors = 100;

// What the parser needs of the story the file belongs to; the module fills
// one for each file it parses.
struct Source {
  std::string_view path;  // the file's path, as its diagnostics name it
  std::optional<std::string_view> text;  // the whole file; absent when not loaded
  utils::arena::Arena& arena;  // where the tree and copied text go
  error::CompilerErrors& errors;  // where diagnostics go
  // The diagnostic for an include of `path` (as written in the file) that
  // names no file the story has loaded; none when it names one.
  std::function<std::optional<std::string>(std::string_view path)> include_problem;
  // Raised by another thread to abandon the parse; none when nobody does.
  const std::atomic<bool>* cancel = nullptr;
};

// Binding power of a token kind in the expression parser's infix loop.
std::uint8_t findPrecedence(TokenType type) noexcept;

class Parser {
 public:
  // Reads the first two tokens into `current` and `next_token`. Everything
  // the parser builds goes into the source's arena.
  Parser(lexer::Lexer& lexer, Source source, std::uint64_t fileIndex);

  Token current;
  Token next_token;  // one-token lookahead
  // Comments met while reading ahead, waiting for the driver to place them.
  std::vector<Statement> comments;
  // Set whenever a diagnostic is recorded; never cleared.
  bool has_error = false;
  // Whether an include must name a file the module has loaded. Off when one
  // file is parsed on its own (formatting): its includes are not its errors.
  bool check_includes = true;

  // current = next; reads the following token, moving comments aside. Once
  // the source's `cancel` flag is up, every token read is the end of file.
  void next();
  // Whether the source's `cancel` flag cut the parse short.
  bool cancelled() const noexcept { return cancelled_; }
  // Skips to a token that can start a statement (keeps current if it can).
  void synchronize();

  // Statements. Errors: ParserError (a diagnostic was recorded); an
  // allocation failure throws std::bad_alloc, which the driver turns into
  // OutOfMemory.
  Result<Statement> statement();
  // Reads on, without building a tree, to the "}" that ends the else-if
  // chain begun at brace depth `braces`.
  void skipRestOfChain(int braces);
  // Records the nesting limit's error, named as an else-if chain's when the
  // chain being read holds most of the depth.
  Result<void> nestingTooDeep(const Token& at);
  Result<utils::arena::Slice<Statement>> block();
  Result<Statement> functionDeclaration();
  Result<Statement> switchProng();
  Result<utils::arena::Slice<ast::Tag>> getTagsList();
  Result<Expression> parseStringExpression();
  Result<std::string_view> consumeIdentifier();

  // Expressions with operator precedence; `minPower` 0 for a whole expression.
  Result<Expression> expression(std::uint8_t minPower);
  Result<Expression> interpolatedStringExpression();
  Result<Expression> mapPairSetKey();

 private:
  std::string_view text(const Token& t) const noexcept;
  // A tag or line ID whose text ends in a ',' it took from the code after it.
  bool swallowedComma(const Token& token) const noexcept;
  // The token's source text, or its kind's display text when there is no source.
  std::string_view quotedText(const Token& t) const noexcept;
  std::string_view copyText(std::string_view s);
  const Expression* box(const Expression& e);
  // An arena copy of a payload kept out of line.
  template <class T>
  ast::Boxed<T> boxed(const T& payload);
  Result<void> fail(const Token& at, std::string message);
  // An error record at `at` with its help line, when there is one.
  Result<void> failWithHelp(const Token& at, std::string message, std::optional<std::string> help);
  Result<void> failSpan(const Token& at, const Token& end, std::string message);
  Result<void> expectCurrent(TokenType type);
  Result<void> expectNext(TokenType type);
  ast::UUID lineIdFromAt(const Token& at) const noexcept;
  // A line's ID: the `@` token, or a fresh ID when there is none.
  struct LineId {
    std::optional<Token> token;
    ast::UUID id;
  };
  // Looks at `next_token`; moves onto it when it is an `@`.
  LineId lineIdAfter();
  // Looks at `current`; steps past it when it is an `@`.
  LineId lineIdHere();
  // `name = value`: pushes the name, its token and the value onto the scratch stacks.
  Result<void> fieldAssignment();
  // How a token is named in "found '...'" messages.
  std::string_view describe(const Token& t) const noexcept;
  // Records what the lexer passes over silently: a string without its
  // closing quote, a NUL byte ending the text.
  void checkToken(const Token& t);
  Result<Expression> numberLiteral();
  Result<Expression> listLiteral();
  Result<Expression> setOrMapLiteral();
  Result<Expression> instanceExpression();
  Result<Expression> ternaryExpression();

  template <class T>
  utils::arena::Slice<T> finish(std::vector<T>& stack, std::size_t mark);

  lexer::Lexer& lexer_;
  std::string_view path_;
  error::CompilerErrors& errors_;
  std::function<std::optional<std::string>(std::string_view path)> include_problem_;
  utils::arena::Arena& arena_;
  std::uint64_t file_index_;
  std::string_view source_;
  bool has_source_;
  int depth_ = 0;
  // Height of the tallest expression finished since the enclosing
  // `expression` call began (see there).
  int sub_height_ = 0;
  bool nul_reported_ = false;
  const std::atomic<bool>* cancel_;
  bool cancelled_ = false;
  // Records the error of every NUL byte from the one that ended the text at
  // `eof` on, once.
  void reportNuls(const Token& eof);
  // How many else-if links lead to the `if` statement about to be read, and
  // to the innermost one being read.
  int else_if_link_ = 0;
  int chain_links_ = 0;
  // Set when the nesting limit was met in a long else-if chain, until the
  // chain's first `if` has read past the chain's end.
  bool chain_too_long_ = false;
  // "{" tokens read less "}" tokens read.
  int brace_depth_ = 0;
  // The "{" of the string placeholder being read, if one is open.
  std::optional<Token> open_brace_;
  // Whether an error was reported inside it on a later line.
  bool open_brace_failed_ = false;
  // The help that names open_brace_ as not closed.
  std::string openBraceHelp() const;
  // Whether the placeholder that `end` (a string_end) closes is one left open
  // by mistake: opened on an earlier line, at the end of that line or with
  // errors after it.
  bool runawayPlaceholder(const Token& end) const;
  mutable std::string described_;  // text of the last describe() of an illegal byte
  // A text inside a placeholder holding a "}" that closes nothing: the lexer
  // takes that brace as the first of a pair and so reads on past the text's
  // closing quote. Records the error at the brace and, to parse on as the
  // writer meant, cuts `next_token` at that quote and lexes on after it.
  void checkInnerTextBrace();
  // The help for a ternary whose value after the condition is missing
  // because the value was written in parentheses, which a call of the
  // condition's last operand took in; none when that is not the cause.
  std::optional<std::string> swallowedByCallHelp(const Expression& condition) const;

  // Scratch stacks: lists are built on top of these and copied into the
  // arena when complete, so building a tree makes no heap allocation per node.
  std::vector<Statement> statements_;
  std::vector<Expression> expressions_;
  std::vector<std::string_view> texts_;
  std::vector<Token> tokens_;
  std::vector<ast::Tag> tags_;
  std::string template_;

};

}  // namespace frontend::parser
