/*
 * Builds the syntax tree of one text: recursive descent for statements, operator precedence for
 * expressions, with `current` and `next_token` in view. A statement or expression method starts
 * with `current` on its first token and leaves it on its last, and the caller then steps on with
 * `next`. Children gather on shared scratch stacks and `finish` copies them into the arena. Tokens
 * are checked as they arrive for open strings, stray braces and NUL bytes. Errors are pushed to
 * `errors_`, set `has_error` and travel up as `Error::ParserError`; `synchronize` then finds a
 * place to go on.
 */
#include "frontend/parser.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "log/panic.h"
#include "utils/pass_count.h"

namespace frontend::parser {

using namespace ast;
using utils::arena::Slice;

// Binds the value of a Result to a new local, or returns its error.
#define PLET(name, expr)                                               \
  auto name##_result = (expr);                                         \
  if (!name##_result) return std::unexpected(name##_result.error());  \
  auto name = std::move(*name##_result)

namespace {

// Restores a scratch stack to its height on scope exit (also on errors).
template <class T>
struct StackMark {
  // Nested constructs share the stack: an inner one pushes above the outer one's items and has to
  // clear its own before the outer one pushes more. With 3 outer items the inner mark is 3, and
  // the inner items start at index 3.
  std::vector<T>& stack;
  std::size_t mark;
  explicit StackMark(std::vector<T>& s) : stack(s), mark(s.size()) {}
  ~StackMark() { stack.resize(mark); }
};

// Counts one level for as long as the guard lives. Errors leave by early return, so a plain
// decrement at the end of a function would be skipped and the depth would creep up over a text
// with errors.
struct DepthGuard {
  int& depth;
  explicit DepthGuard(int& d) : depth(d) { ++depth; }
  ~DepthGuard() { --depth; }
};

// For token types that the enclosing switch has already ruled out. As it does not return, `op` in
// `expression` is set on the paths that go on.
[[noreturn]] void internalError(std::string_view what, const Token& t) {
  std::string message = "Internal compiler error: ";
  message += what;
  message += ", got ";
  message += token::name(t.type);
  message += " at line ";
  message += std::to_string(t.line);
  message += " - please report this";
  logging::panic::panicFn(message);
}

// These are the tokens at which `synchronize` stops. `eof` has to be among them, or that loop
// would not end.
bool isStatementStart(TokenType t) noexcept {
  switch (t) {
    case TokenType::left_brace:
    case TokenType::colon:
    case TokenType::tilde:
    case TokenType::const_:
    case TokenType::enum_:
    case TokenType::enumseq:
    case TokenType::extern_:
    case TokenType::fn:
    case TokenType::for_:
    case TokenType::if_:
    case TokenType::include:
    case TokenType::return_:
    case TokenType::class_:
    case TokenType::switch_:
    case TokenType::var:
    case TokenType::while_:
    case TokenType::bough:
    case TokenType::divert:
    case TokenType::fork:
    case TokenType::fin:
    case TokenType::comment:
    case TokenType::eof:
      return true;
    default:
      return false;
  }
}

std::string display(TokenType t) { return std::string(Token::toDisplay(t)); }

}  // namespace

// A higher number binds tighter, and 0 marks a token that is no infix operator, which ends the
// loop in `expression`. The gap at 9 serves the prefix operators, which read their operand with 9:
// `-a.b` negates `a.b`, while `-a * b` multiplies `-a` by `b`.
std::uint8_t findPrecedence(TokenType type) noexcept {
  switch (type) {
    case TokenType::left_bracket:
    case TokenType::dot:
      return 11;
    case TokenType::left_paren:
      return 10;
    case TokenType::star:
    case TokenType::slash:
    case TokenType::percent:
      return 8;
    case TokenType::plus:
    case TokenType::minus:
      return 7;
    case TokenType::less:
    case TokenType::less_equal:
    case TokenType::greater:
    case TokenType::greater_equal:
      return 6;
    case TokenType::equal_equal:
    case TokenType::bang_equal:
      return 5;
    case TokenType::and_:
      return 4;
    case TokenType::or_:
      return 3;
    case TokenType::dot_dot:
      return 2;
    case TokenType::equal:
    case TokenType::plus_equal:
    case TokenType::minus_equal:
    case TokenType::star_equal:
    case TokenType::slash_equal:
    case TokenType::percent_equal:
      return 1;
    default:
      return 0;
  }
}

// --- Set-up and token handling -------------------------------------------------

Parser::Parser(lexer::Lexer& lexer, Source source, std::uint64_t fileIndex)
    : lexer_(lexer),
      path_(source.path),
      errors_(source.errors),
      include_problem_(std::move(source.include_problem)),
      arena_(source.arena),
      file_index_(fileIndex),
      source_(source.text.value_or(std::string_view())),
      has_source_(source.text.has_value()),
      cancel_(source.cancel) {
  utils::passes::bytesParsed() += lexer_.source.size();
  // The first two tokens are read directly: a comment among them stays in
  // the stream.
  current = lexer_.next(file_index_);
  next_token = lexer_.next(file_index_);
  // `next_token` is not checked yet: `checkToken` sees a token when it becomes `current`. The
  // brace count therefore covers the tokens up to and including `current`, not the one ahead.
  checkToken(current);
}

void Parser::next() {
  current = next_token;
  if (cancel_ != nullptr && !cancelled_ && cancel_->load(std::memory_order_relaxed)) {
    // Abandoned: the lexer stands at the end of the text from here on.
    cancelled_ = true;
    // With the text cut at the lexer's position and its `current` cleared, the call below returns
    // end of file, and the parser winds down through its usual end-of-text paths. `cancelled_`
    // makes the cut happen once.
    lexer_.source = lexer_.source.substr(0, std::min<std::uint64_t>(lexer_.position, lexer_.source.size()));
    lexer_.current = 0;
  }
  next_token = lexer_.next(file_index_);
  // Comments are taken out of the stream here, so the grammar methods need not expect them between
  // two tokens. When the text is at hand they are kept in `comments`.
  while (next_token.type == TokenType::comment) {
    if (has_source_) {
      comments.push_back(Statement{next_token, CommentStatement{next_token.text(source_)}});
    }
    next_token = lexer_.next(file_index_);
  }
  // Has to run before another token is read, because it may shorten `next_token` and move the
  // lexer back.
  checkInnerTextBrace();
  checkToken(current);
}

void Parser::checkInnerTextBrace() {
  // A string token while the lexer is still interpolating is a text inside
  // a placeholder; its braces were counted open, close, open, ... by order,
  // not by kind.
  if (!has_source_ || next_token.type != TokenType::string || !lexer_.interpolating) return;
  if (next_token.end > source_.size() || next_token.start > next_token.end) return;
  // Example: in `"{f("a}b")}"` the lexer reads the inner text as `a}b")}`, since the lone `}`
  // counts as an opening brace and hides the next quote. The walk below meets that `}` at depth
  // -1, reports it when it reaches the quote, cuts the text to `a}b` and restarts the lexer behind
  // the quote.
  std::optional<Token> stray;  // the first "}" that closes nothing
  int depth = 0;
  std::uint64_t line = next_token.line;
  std::uint64_t column = next_token.column;
  for (std::uint64_t i = next_token.start; i < next_token.end; ++i, ++column) {
    const char c = source_[i];
    // An escaped byte is passed together with its backslash, so an escaped brace or quote does not
    // count. After an escaped line break the loop step raises column 0 to 1.
    if (c == '\\' && i + 1 < next_token.end) {
      ++i;
      ++column;
      if (source_[i] == '\n') {
        ++line;
        column = 0;
      }
      continue;
    }
    if (c == '{') ++depth;
    // The order of the tests matters: `--depth` has to run for later braces too, while the first
    // stray one is kept.
    if (c == '}' && --depth < 0 && !stray) {
      stray = next_token;
      stray->start = i;
      stray->end = i + 1;
      stray->line = line;
      stray->column = column;
      stray->type = TokenType::right_brace;
    }
    // A quote the lexer went past: the text the writer meant ends here.
    if (c == '"' && stray) {
      (void)failWithHelp(*stray, "The '}' in this text inside '{...}' is taken for a brace, so the text runs on past its closing quote",
                         "write \\} for a brace in a text inside '{...}'");
      next_token.end = i;
      // Token offsets include `base`, but the lexer's own positions do not. `column` is still that
      // of the quote, hence the + 1.
      lexer_.restartAt(i + 1 - lexer_.base, line, column + 1);
      return;
    }
  }
}

void Parser::checkToken(const Token& t) {
  // `skipRestOfChain` depends on this count. The braces around a placeholder do not enter it,
  // because the lexer gives no brace token for them.
  if (t.type == TokenType::left_brace) ++brace_depth_;
  if (t.type == TokenType::right_brace) --brace_depth_;
  if (!has_source_) return;
  switch (t.type) {
    case TokenType::string_start:
    case TokenType::string_fragment: {
      // The segment stops at the "{" that opens the next placeholder.
      Token brace = t;
      brace.start = t.end;
      brace.end = t.end + 1;
      // The segment ends right before the brace, so its length leads there: a text of 3 bytes at
      // column 2 puts the brace in column 5.
      brace.column = t.column + (t.end - t.start);
      // Kept until the string ends, so that a later error can point back to a `{` that was left
      // open.
      open_brace_ = brace;
      open_brace_failed_ = false;
      break;
    }
    case TokenType::string:
    case TokenType::string_end:
      // A string ends at its closing quote; the lexer also stops at the end
      // of the line or the text, which leaves it open.
      // A NUL byte ends the text inside it: its own error says so.
      if (t.end < source_.size() && source_[t.end] == '\0') break;
      if (t.end >= source_.size() || source_[t.end] != '"') {
        Token quote = t;
        // A string token starts behind its quote, so the error is moved back onto the opening
        // quote. A string_end starts behind a `}` and is reported where it stands.
        if (t.type == TokenType::string && t.start > 0 && source_[t.start - 1] == '"') {
          quote.start = t.start - 1;
          quote.end = t.start;
          if (quote.column > 1) --quote.column;
        }
        // A quote inside an open placeholder starts a string of its own, so
        // the quote meant to close the text opens one that the line ends. A
        // placeholder left open at the end of a line runs on over the next
        // lines until a '}' ends it there, with a text the line leaves open.
        std::optional<std::string> help;
        if (open_brace_ && (t.type == TokenType::string || runawayPlaceholder(t))) help = openBraceHelp();
        (void)failWithHelp(quote, "Unterminated string: the closing '\"' is missing", std::move(help));
      }
      // Comes after the help text above, which still reads `open_brace_`.
      if (t.type == TokenType::string_end) open_brace_.reset();
      break;
    case TokenType::eof:
      reportNuls(t);
      break;
    default:
      break;
  }
}

// Nothing is skipped when `current` already starts a statement. A statement that failed on its own
// first token would be met again, which is why the divert case steps past its `=>` before it
// returns an error.
void Parser::synchronize() {
  while (!isStatementStart(current.type)) next();
}

std::string_view Parser::text(const Token& t) const noexcept { return t.text(source_); }

std::string_view Parser::quotedText(const Token& t) const noexcept {
  // Without the text there is nothing to quote, so the display name of the token type stands in.
  if (!has_source_) return Token::toDisplay(t.type);
  return t.text(source_);
}

// Names and texts go into the tree as arena copies, so the tree does not lean on the source buffer
// for them.
std::string_view Parser::copyText(std::string_view s) { return arena_.copyText(s); }

// Nodes hold their children by pointer. The arena copy keeps that pointer good after the local
// expression it was made from is gone.
const Expression* Parser::box(const Expression& e) { return arena_.make<Expression>(e); }

template <class T>
ast::Boxed<T> Parser::boxed(const T& payload) {
  return ast::Boxed<T>{arena_.make<T>(payload)};
}

template <class T>
Slice<T> Parser::finish(std::vector<T>& stack, std::size_t mark) {
  // Copies the items above `mark` and leaves the stack as it is. The StackMark that supplied
  // `mark` shrinks the stack when its scope ends, so the copy has to be made inside that scope.
  return arena_.copySlice(std::span<const T>(stack.data() + mark, stack.size() - mark));
}

Result<void> Parser::fail(const Token& at, std::string message) {
  // A byte outside ASCII written straight after a name (an accented letter
  // in "café") ends the name there; whatever the parser expected, the help
  // says why.
  std::optional<std::string> help;
  // The byte at `start` and the one before it are both read, hence the two bounds. For `café` the
  // lexer gives the name `caf` and an illegal token at byte 0xC3; the `f` in front of it makes the
  // help apply.
  if (at.type == TokenType::illegal && has_source_ && at.start > 0 && at.start < source_.size() &&
      static_cast<unsigned char>(source_[at.start]) >= 0x80) {
    const unsigned char before = static_cast<unsigned char>(source_[at.start - 1]);
    if (std::isalnum(before) != 0 || before == '_') {
      char byte[8];
      std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(source_[at.start])));
      help = std::string("a name may use only ASCII letters, digits and '_'; the byte ") + byte +
             " after it is not one of them";
    }
  }
  // Inside a placeholder opened on an earlier line: the '{' left open there
  // is the likely mistake, not the code after it.
  if (!help && open_brace_ && at.line > open_brace_->line) {
    // Remembered for `runawayPlaceholder`, which then blames the same `{` if the string turns out
    // to be unclosed as well.
    open_brace_failed_ = true;
    help = openBraceHelp();
  }
  return failWithHelp(at, std::move(message), std::move(help));
}

// Tells whether the text that stops at `end` was broken by a `{` on an earlier line. Two signs
// count: an error already blamed on that brace, or nothing but blanks between the brace and the
// end of its line.
bool Parser::runawayPlaceholder(const Token& end) const {
  if (!open_brace_ || open_brace_->line >= end.line) return false;
  if (open_brace_failed_) return true;
  // A '{' that ends its line.
  std::size_t i = open_brace_->end;
  while (i < source_.size() && (source_[i] == ' ' || source_[i] == '\t' || source_[i] == '\r')) ++i;
  return i >= source_.size() || source_[i] == '\n';
}

// Reads `open_brace_` without a test, so the caller has to know that it is set.
std::string Parser::openBraceHelp() const {
  return "the '{' at line " + std::to_string(open_brace_->line) + ", column " + std::to_string(open_brace_->column) +
         " is not closed: add '}' before the closing quote, or write \\{ for a brace in the text";
}

// The lexer stops at a NUL byte as at the end of the text. Each NUL of the
// text gets its error at its place (up to kMaxNulErrors); what the parser
// then misses at that early end is not listed beside it.
void Parser::reportNuls(const Token& eof) {
  // At the ordinary end of the text `eof.start` is not below its size, and there is nothing to
  // look for. The flag limits the scan to one run, since the end-of-file token can be met many
  // times.
  if (!has_source_ || nul_reported_ || eof.start >= source_.size()) return;
  nul_reported_ = true;
  has_error = true;
  std::uint64_t line = eof.line;
  std::uint64_t column = eof.column;
  int reported = 0;
  for (std::size_t i = eof.start; i < source_.size(); ++i, ++column) {
    if (source_[i] == '\n') {
      ++line;
      // The loop step makes this 1 for the first byte of the new line.
      column = 0;
      continue;
    }
    if (source_[i] != '\0') continue;
    // The first NUL past the cap gets one closing message in place of an entry of its own, and the
    // scan ends there.
    if (reported == kMaxNulErrors) {
      frontend::error::CompilerErr more;
      more.file_path = path_;
      more.message = "More NUL bytes (0x00) follow: a story file holds text only";
      more.token = eof;
      more.token.start = i;
      more.token.end = i + 1;
      more.token.line = line;
      more.token.column = column;
      (void)errors_.push(std::move(more));
      return;
    }
    Token nul = eof;
    nul.start = i;
    nul.end = i + 1;
    nul.line = line;
    nul.column = column;
    frontend::error::CompilerErr err;
    err.file_path = path_;
    err.message = "A NUL byte (0x00) at line " + std::to_string(line) + ", column " + std::to_string(column) +
                  (reported == 0 ? " ends the text here" : "") + ": a story file holds text only";
    err.token = nul;
    if (!errors_.push(std::move(err))) return;
    ++reported;
  }
}

Result<void> Parser::failWithHelp(const Token& at, std::string message, std::optional<std::string> help) {
  // At a NUL byte the text ended early; the NUL's own error says why.
  if (at.type == TokenType::eof && has_source_ && at.start < source_.size()) {
    // If the NULs are already reported this adds nothing, but the caller still gets an error to
    // unwind with. The `message` passed in is dropped.
    reportNuls(at);
    has_error = true;
    return std::unexpected(Error::ParserError);
  }
  has_error = true;
  frontend::error::CompilerErr err;
  err.file_path = path_;
  err.message = std::move(message);
  err.token = at;
  err.help = std::move(help);
  // A failed push is returned as its own error and not as ParserError. The switch case relies on
  // this difference to stop when the list refuses an entry.
  if (auto r = errors_.push(std::move(err)); !r) return r;
  return std::unexpected(Error::ParserError);
}

Result<void> Parser::failSpan(const Token& at, const Token& end, std::string message) {
  // The early end at a NUL is left to `failWithHelp`, which handles it in one place for both kinds
  // of error.
  if (at.type == TokenType::eof && has_source_ && at.start < source_.size()) {
    return failWithHelp(at, std::move(message), std::nullopt);
  }
  has_error = true;
  if (auto r = errors_.addSpan(path_, at, end, std::move(message)); !r) return r;
  return std::unexpected(Error::ParserError);
}

// For `#calm,` the token text is `calm,`, so the answer is yes. A comma on its own does not count,
// because nothing would remain of the tag without it.
bool Parser::swallowedComma(const Token& token) const noexcept {
  if (token.type != TokenType::hash && token.type != TokenType::at) return false;
  const std::string_view t = text(token);
  return t.size() > 1 && t.back() == ',';
}

// Checks without moving, whereas `expectNext` also steps onto the token when it matches. On a
// mismatch both leave the tokens where they are.
Result<void> Parser::expectCurrent(TokenType type) {
  if (current.type == type) return {};
  return fail(current,
              "Expected current token to be '" + display(type) + "', found '" + display(current.type) + "'");
}

Result<void> Parser::expectNext(TokenType type) {
  if (next_token.type == type) {
    next();
    return {};
  }
  return fail(next_token,
              "Expected next token to be '" + display(type) + "', found '" + display(next_token.type) + "'");
}

Result<std::string_view> Parser::consumeIdentifier() {
  MIRVEL_TRY(expectCurrent(TokenType::identifier));
  // Has to be copied before `next` replaces `current`. Afterwards `current` is the token behind
  // the name, so callers that need the name's own token save it first.
  const std::string_view name = copyText(text(current));
  next();
  return name;
}

UUID Parser::lineIdFromAt(const Token& at) const noexcept {
  std::string_view t = text(at);
  // The token text starts with the `@`, which is no part of the ID.
  if (!t.empty()) t.remove_prefix(1);
  return UUID::fromString(t);
}

// For lines that end with their ID: it looks ahead and, when an ID is there, leaves `current` on
// it. A line without one gets a newly made ID and no token.
Parser::LineId Parser::lineIdAfter() {
  if (next_token.type != TokenType::at) return {std::nullopt, UUID::make()};
  next();
  return {current, lineIdFromAt(current)};
}

// For headers, where the ID stands before a body: the ID is under `current` and is stepped past.
// The token is copied because `next` overwrites `current`.
Parser::LineId Parser::lineIdHere() {
  if (current.type != TokenType::at) return {std::nullopt, UUID::make()};
  const Token at = current;
  next();
  return {at, lineIdFromAt(at)};
}

Result<void> Parser::fieldAssignment() {
  const Token fieldTok = current;
  PLET(field, consumeIdentifier());
  MIRVEL_TRY(expectCurrent(TokenType::equal));
  next();
  PLET(value, expression(0));
  // Pushed together once the value has parsed, so the three stacks stay aligned: the same index
  // belongs to the same field in each. The caller holds the marks that remove them.
  texts_.push_back(field);
  tokens_.push_back(fieldTok);
  expressions_.push_back(value);
  return {};
}

std::string_view Parser::describe(const Token& t) const noexcept {
  switch (t.type) {
    case TokenType::eof:
      return "end of file";
    case TokenType::identifier:
    case TokenType::number:
    case TokenType::string:
    case TokenType::string_fragment:
      return quotedText(t);
    case TokenType::illegal: {
      // Name the byte itself: it may not show in the listing.
      if (!has_source_ || t.start >= source_.size()) return Token::toDisplay(t.type);
      const auto byte = static_cast<unsigned char>(source_[t.start]);
      char buf[48];
      if (byte >= 0x21 && byte < 0x7F) {
        std::snprintf(buf, sizeof buf, "%c (byte 0x%02X)", byte, byte);
      } else {
        std::snprintf(buf, sizeof buf, "byte 0x%02X", byte);
      }
      // The result is a view of this member and holds until the next illegal token is described,
      // so callers copy it into a std::string at once. A `$` gives `$ (byte 0x24)`, the first byte
      // of `é` gives `byte 0xC3`.
      described_ = buf;
      return described_;
    }
    default:
      return Token::toDisplay(t.type);
  }
}

// --- Statements ----------------------------------------------------------------

Result<Slice<Statement>> Parser::block() {
  // A body is either a braced list or one bare statement. On success `current` is on its last
  // token, which is the `}` in the braced form.
  StackMark mark(statements_);
  if (current.type == TokenType::left_brace) {
    next();
    while (current.type != TokenType::right_brace && current.type != TokenType::eof) {
      PLET(s, statement());
      statements_.push_back(s);
      // The statement ended on its own last token, so this leads to the next statement or to the
      // `}`.
      next();
    }
    if (current.type == TokenType::eof) {
      MIRVEL_TRY(fail(current, "Missing closing brace"));
    }
    return finish(statements_, mark.mark);
  }
  PLET(s, statement());
  statements_.push_back(s);
  return finish(statements_, mark.mark);
}

void Parser::skipRestOfChain(int braces) {
  while (current.type != TokenType::eof) {
    // `brace_depth_` already counts the `}` under `current`, so it is back at `braces` when a
    // branch of the chain closes, while blocks inside a branch close at a higher count. If `else`
    // follows, more of the chain is still to come.
    if (current.type == TokenType::right_brace && brace_depth_ == braces && next_token.type != TokenType::else_) return;
    next();
  }
}

Result<void> Parser::nestingTooDeep(const Token& at) {
  // Most of the depth is an else-if chain's: the writer wrote a flat chain.
  if (chain_links_ >= kMaxNesting / 2) {
    // Tells the head of the chain, in the `if` case of `statement`, that it may recover and skip
    // what is left.
    chain_too_long_ = true;
    return failWithHelp(at,
                        "An else-if chain of more than " + std::to_string(chain_links_) +
                            " branches nests too deep here",
                        "choose with a switch, or split the chain into separate if statements");
  }
  return fail(at, "Nesting too deep (more than " + std::to_string(kMaxNesting) + " levels)");
}

Result<Slice<Tag>> Parser::getTagsList() {
  StackMark mark(tags_);
  while (next_token.type == TokenType::hash) {
    next();
    if (tags_.size() - mark.mark == kMaxTags) {
      // Past the cap the tags are counted, not kept.
      const Token first = current;
      // The tag under `current` is number kMaxTags + 1, and the loop adds those behind it, so the
      // message gives the true total. The error is recorded but not returned: the line keeps its
      // first kMaxTags tags and parsing goes on.
      std::size_t count = kMaxTags + 1;
      while (next_token.type == TokenType::hash) {
        next();
        ++count;
      }
      (void)fail(first, "Too many tags: " + std::to_string(count) + " (at most " + std::to_string(kMaxTags) + ")");
      break;
    }
    tags_.push_back(Tag{copyText(text(current)), current});
  }
  return finish(tags_, mark.mark);
}

Result<Expression> Parser::parseStringExpression() {
  if (current.type == TokenType::string_start) return interpolatedStringExpression();
  const std::string_view s = copyText(text(current));
  // Without placeholders the raw text and the template are the same, and there are no parts to
  // fill in.
  return Expression{current, boxed(StringLiteralExpression{s, s, {}})};
}

Result<Statement> Parser::functionDeclaration() {
  const Token tok = current;
  const bool isExtern = current.type == TokenType::extern_;
  if (isExtern) next();  // the token after "extern" is meant to be "fn"
  next();
  const Token nameTok = current;
  PLET(name, consumeIdentifier());
  // An empty parameter list `||` passes this check and the one after the names, because the lexer
  // gives two pipe tokens for it.
  MIRVEL_TRY(expectCurrent(TokenType::pipe));
  next();
  StackMark mark(texts_);
  if (current.type == TokenType::identifier) {
    PLET(param, consumeIdentifier());
    texts_.push_back(param);
    while (current.type == TokenType::comma) {
      next();
      PLET(more, consumeIdentifier());
      texts_.push_back(more);
    }
  }
  MIRVEL_TRY(expectCurrent(TokenType::pipe));
  const Slice<std::string_view> params = finish(texts_, mark.mark);
  if (isExtern) {
    // The host program supplies an extern function's code: the declaration
    // ends at its parameters. Empty braces are allowed; a body is not.
    if (next_token.type == TokenType::left_brace) {
      next();
      const Token open = current;
      PLET(body, block());
      if (!body.empty()) {
        MIRVEL_TRY(failSpan(open, current, "An extern function has no body: the host program supplies its code"));
      }
    }
    // `current` is the closing pipe, or the `}` of empty braces; either is the last token of the
    // declaration.
    return Statement{tok, FunctionStatement{name, nameTok, params, {}, false, true}};
  }
  next();
  PLET(body, block());
  return Statement{tok, FunctionStatement{name, nameTok, params, body, false, isExtern}};
}

Result<Statement> Parser::switchProng() {
  const Token tok = current;
  StackMark mark(expressions_);
  // An `else` prong has no values, so its statement carries an empty list.
  if (current.type != TokenType::else_) {
    PLET(value, expression(0));
    expressions_.push_back(value);
    while (next_token.type == TokenType::comma) {
      next();
      next();
      PLET(more, expression(0));
      expressions_.push_back(more);
    }
  }
  // Both forms are on their last token here, the final value or the `else` itself, so the colon is
  // the token ahead.
  MIRVEL_TRY(expectNext(TokenType::colon));
  next();
  const Slice<Expression> values = finish(expressions_, mark.mark);
  PLET(body, block());
  return Statement{tok, SwitchProngStatement{values, body}};
}

Result<Statement> Parser::statement() {
  DepthGuard guard(depth_);
  // Statements and expressions count on the same depth, so a mix of both is limited too. The test
  // comes before the token is acted on, which bounds the recursion itself.
  if (depth_ > kMaxNesting) MIRVEL_TRY(nestingTooDeep(current));
  const Token tok = current;
  switch (current.type) {
    case TokenType::left_brace: {
      PLET(body, block());
      return Statement{tok, BlockStatement{body}};
    }

    case TokenType::colon: {
      next();
      if (current.type == TokenType::string) {
        MIRVEL_TRY(failSpan(tok, current, "Strings are not permitted as Speakers"));
      }
      std::optional<std::string_view> speaker;
      // Two colons in a row mean a line without a speaker; in `:Ann: "Hi"` the name stands between
      // them.
      if (current.type != TokenType::colon) {
        const Token nameStart = current;
        std::optional<std::string_view> name;
        if (current.type == TokenType::identifier) {
          name = copyText(text(current));
          next();
        }
        if (current.type == TokenType::illegal && current.line == tok.line) {
          // A speaker name outside the identifier characters (an accented
          // letter, say): say which characters it may use, then read on
          // from its closing colon so the line brings no follow-on errors.
          const Token bad = current;
          while (current.type != TokenType::colon && current.type != TokenType::eof && current.line == tok.line &&
                 current.type != TokenType::string) {
            next();
          }
          (void)failSpan(nameStart, bad,
                         "A speaker name may use only ASCII letters, digits and '_'; found " +
                             std::string(describe(bad)));
          // The message is already recorded, so the bare error is returned without adding a second
          // one.
          if (current.type != TokenType::colon) return std::unexpected(Error::ParserError);
          // The name is cut from the text, from its first token up to the colon. In `:Zoé: "Hi"`
          // the tokens are `Zo` and two illegal bytes, and the slice is `Zoé`.
          name = copyText(source_.substr(nameStart.start, current.start - nameStart.start));
        } else if (!name) {
          // `current` is not an identifier on this path, so the call serves to record the error.
          PLET(id, consumeIdentifier());
          name = id;
        }
        speaker = name;
        MIRVEL_TRY(expectCurrent(TokenType::colon));
      }
      next();
      PLET(content, parseStringExpression());
      // Tags have to come before the line ID. Both are looked for ahead of `current`, so a line
      // with neither ends on its string.
      PLET(tags, getTagsList());
      const LineId line = lineIdAfter();
      return Statement{tok, DialogueStatement{line.token, speaker, box(content), tags, line.id}};
    }

    case TokenType::tilde: {
      bool unique = false;
      // The parts of a choice have a fixed order: star, name, string, tags, line ID, body. The
      // star, the name, the tags and the ID may be left out.
      if (next_token.type == TokenType::star) {
        next();
        unique = true;
      }
      std::optional<std::string_view> name;
      if (next_token.type == TokenType::identifier) {
        next();
        name = copyText(text(current));
      }
      next();
      PLET(content, parseStringExpression());
      PLET(tags, getTagsList());
      const LineId line = lineIdAfter();
      // The string, the last tag or the ID is under `current`, so one step leads to the body.
      next();
      PLET(body, block());
      return Statement{tok, ast::Boxed<ChoiceStatement>{arena_.make<ChoiceStatement>(
                                ChoiceStatement{line.token, name, content, body, tags, line.id, unique})}};
    }

    case TokenType::const_:
    case TokenType::var: {
      next();
      const Token nameTok = current;
      PLET(name, consumeIdentifier());
      MIRVEL_TRY(expectCurrent(TokenType::equal));
      next();
      PLET(value, expression(0));
      return Statement{tok, VariableStatement{name, nameTok, value, tok.type == TokenType::var}};
    }

    case TokenType::enum_:
    case TokenType::enumseq: {
      next();
      const Token nameTok = current;
      PLET(name, consumeIdentifier());
      MIRVEL_TRY(expectCurrent(TokenType::left_brace));
      next();
      StackMark mark(texts_);
      // End of file needs no test here: `consumeIdentifier` fails on it and the error leaves the
      // loop. The comma between two values may be left out.
      while (current.type != TokenType::right_brace) {
        PLET(value, consumeIdentifier());
        texts_.push_back(value);
        if (current.type == TokenType::comma) next();
      }
      return Statement{tok, EnumStatement{name, nameTok, finish(texts_, mark.mark), tok.type == TokenType::enumseq}};
    }

    case TokenType::extern_:
    case TokenType::fn:
      return functionDeclaration();

    case TokenType::for_: {
      next();
      PLET(iterable, expression(0));
      // Judged by the form of the expression alone: a name or a range such as `1..5` passes, a
      // call or a literal does not. What the name stands for is not known here.
      if (iterable.kind() != ExpressionKind::variable_expression &&
          iterable.kind() != ExpressionKind::range_expression) {
        MIRVEL_TRY(fail(iterable.token, "Expected list, set, map, or range in for loop, found '" +
                                      display(iterable.token.type) + "'"));
      }
      MIRVEL_TRY(expectNext(TokenType::pipe));
      next();
      const Token varTok = current;
      PLET(name, consumeIdentifier());
      // `current` is the closing pipe, passed over whatever it is.
      MIRVEL_TRY(expectNext(TokenType::left_brace));
      PLET(body, block());
      return Statement{tok, boxed(ForStatement{iterable, name, varTok, body})};
    }

    case TokenType::if_: {
      // Each else-if link nests one level deeper than the one before it.
      const int link = else_if_link_;
      else_if_link_ = 0;
      const int outerLinks = chain_links_;
      chain_links_ = link;
      // Puts the outer count back on the error returns as well. `nestingTooDeep` reads
      // `chain_links_` while the branches are being parsed.
      struct Restore {
        int& links;
        int value;
        ~Restore() { links = value; }
      } restore{chain_links_, outerLinks};
      // Taken before the branches open a brace, so it is the level to which the `}` of a branch
      // returns.
      const int braces = brace_depth_;
      next();
      PLET(condition, expression(0));
      next();
      PLET(thenBranch, block());
      std::optional<Slice<Statement>> elseBranch;
      // The `else` is looked for ahead, so an `if` without one ends on its own last token, as the
      // caller expects.
      if (next_token.type == TokenType::else_) {
        next();
        next();
        // `block` reads the following `if` as a body of one statement, so a chain of three
        // conditions nests as links 0, 1 and 2.
        if (current.type == TokenType::if_) else_if_link_ = link + 1;
        auto otherwise = block();
        // Inner links hand the error up and the head, link 0, stops it. It keeps the first branch,
        // drops the `else` part and goes on behind the chain; the recorded error still leaves
        // `has_error` set.
        if (!otherwise && link == 0 && chain_too_long_) {
          // The chain met the nesting limit: the rest of it is read but left
          // out of the tree, so parsing goes on after it as usual.
          chain_too_long_ = false;
          skipRestOfChain(braces);
          return Statement{tok, IfStatement{box(condition), thenBranch, std::nullopt}};
        }
        if (!otherwise) return std::unexpected(otherwise.error());
        elseBranch = *otherwise;
      }
      return Statement{tok, IfStatement{box(condition), thenBranch, elseBranch}};
    }

    case TokenType::include: {
      next();
      if (current.type != TokenType::string) {
        MIRVEL_TRY(failSpan(tok, current, "'include' must be followed by a file path string"));
      }
      const std::string_view path = copyText(text(current));
      const Token pathTok = current;
      // With the checks off, the path enters the tree untested and `include_problem_` is not
      // called.
      if (!check_includes) return Statement{tok, IncludeStatement{path, pathTok}};
      if (path_.empty()) {
        MIRVEL_TRY(failSpan(tok, current, "Cannot include. Current file path not set"));
      }
      // A message from the callback becomes the error; no message accepts the path.
      if (auto problem = include_problem_(path)) {
        MIRVEL_TRY(failSpan(tok, current, std::move(*problem)));
      }
      return Statement{tok, IncludeStatement{path, pathTok}};
    }

    case TokenType::return_: {
      next();
      if (current.type == TokenType::void_) return Statement{tok, ReturnVoidStatement{}};
      PLET(value, expression(0));
      return Statement{tok, ReturnValueStatement{value}};
    }

    case TokenType::class_: {
      next();
      const Token nameTok = current;
      PLET(name, consumeIdentifier());
      MIRVEL_TRY(expectCurrent(TokenType::left_brace));
      next();
      // Fields fill three stacks in step, and methods fill a fourth. A method's parameters also
      // pass through `texts_`, but the mark in `functionDeclaration` clears them before the next
      // field name is pushed.
      StackMark fieldNames(texts_);
      StackMark fieldTokens(tokens_);
      StackMark defaults(expressions_);
      StackMark methods(statements_);
      bool closed = false;
      while (current.type != TokenType::eof) {
        if (current.type == TokenType::fn) {
          PLET(method, functionDeclaration());
          std::get<FunctionStatement>(method.payload).method = true;
          statements_.push_back(method);
        } else if (current.type == TokenType::right_brace) {
          closed = true;
          break;
        } else {
          MIRVEL_TRY(fieldAssignment());
        }
        next();
        if (current.type == TokenType::comma) next();
      }
      // Reported at the class token, because the end of the file would not show which class is
      // still open.
      if (!closed) MIRVEL_TRY(fail(tok, "Unterminated class body"));
      return Statement{tok, ClassStatement{name, nameTok, finish(texts_, fieldNames.mark),
                                           finish(tokens_, fieldTokens.mark), finish(expressions_, defaults.mark),
                                           finish(statements_, methods.mark)}};
    }

    case TokenType::switch_: {
      next();
      PLET(subject, expression(0));
      MIRVEL_TRY(expectNext(TokenType::left_brace));
      next();
      StackMark mark(statements_);
      // At least one prong is needed: on empty braces `switchProng` meets the `}` where it wants a
      // value and fails.
      for (;;) {
        PLET(prong, switchProng());
        statements_.push_back(prong);
        if (next_token.type == TokenType::comma) {
          next();
          // A comma right before the closing brace is accepted.
          if (next_token.type == TokenType::right_brace) {
            next();
            break;
          }
          next();
          continue;
        }
        if (swallowedComma(current)) {
          // `0: :: "Zero." #calm,` - a tag (or line ID) runs up to a blank,
          // so it took the comma that ends the prong.
          const bool last = next_token.type == TokenType::right_brace;
          // The text of a tag token leaves out its `#`, while that of a line ID keeps its `@`, so
          // just the tag needs its sign put back. For `#calm,` the help then suggests `#calm ,`.
          const std::string written = (current.type == TokenType::hash ? "#" : "") + std::string(text(current));
          const std::string what = current.type == TokenType::hash ? "tag" : "line ID";
          const std::string message = "The " + what + " '" + written + "' took the ',' that ends this prong" +
                                      (last ? "; the " + what + " keeps it" : "");
          const std::string help = "put a blank before the comma: " + written.substr(0, written.size() - 1) + " ,";
          // No prong follows, so the missing comma does no harm to the parse. A warning is pushed,
          // `has_error` stays as it is, and the `}` is then read as usual.
          if (last) {
            frontend::error::CompilerErr warning;
            warning.file_path = path_;
            warning.message = message;
            warning.token = current;
            warning.help = help;
            warning.severity = frontend::error::Severity::warning;
            MIRVEL_TRY(errors_.push(std::move(warning)));
          } else {
            // Recorded, then read on as if the comma stood apart, so the
            // prongs after it are not reported as well.
            if (auto r = failWithHelp(current, message, help); !r && r.error() != Error::ParserError) return std::unexpected(r.error());
            // From the tag or line ID to the first token of the next prong.
            next();
            continue;
          }
        }
        MIRVEL_TRY(expectNext(TokenType::right_brace));
        break;
      }
      return Statement{tok, SwitchStatement{subject, finish(statements_, mark.mark)}};
    }

    case TokenType::while_: {
      next();
      PLET(condition, expression(0));
      // The body has to stand in braces here, whereas an `if` also takes a bare statement.
      MIRVEL_TRY(expectNext(TokenType::left_brace));
      PLET(body, block());
      return Statement{tok, WhileStatement{condition, body}};
    }

    case TokenType::bough: {
      next();
      const Token nameTok = current;
      PLET(name, consumeIdentifier());
      // `consumeIdentifier` has moved past the name, so a written ID is now under `current`.
      const LineId line = lineIdHere();
      PLET(body, block());
      return Statement{tok, boxed(BoughStatement{line.token, name, nameTok, body, line.id})};
    }

    case TokenType::divert: {
      bool backup = false;
      if (next_token.type == TokenType::caret) {
        next();
        backup = true;
      }
      if (auto r = expectNext(TokenType::identifier); !r) {
        // Step past the "=>" so that resynchronising resumes at the offending token.
        next();
        return std::unexpected(r.error());
      }
      // For `a.b.c` the stacks receive three names and three tokens, and a part and its token
      // share an index.
      StackMark parts(texts_);
      StackMark partTokens(tokens_);
      texts_.push_back(copyText(text(current)));
      tokens_.push_back(current);
      while (next_token.type == TokenType::dot) {
        next();
        next();
        texts_.push_back(copyText(text(current)));
        tokens_.push_back(current);
      }
      return Statement{tok, DivertStatement{finish(texts_, parts.mark), finish(tokens_, partTokens.mark), current,
                                            backup}};
    }

    case TokenType::fork: {
      // Moves on to the last piece of the header that is present: with a caret, a name and an ID
      // it ends on the ID, with none of them it stays on the keyword.
      Token header = current;
      bool backup = false;
      next();
      if (current.type == TokenType::caret) {
        header = current;
        backup = true;
        next();
      }
      std::optional<std::string_view> name;
      if (current.type == TokenType::identifier) {
        header = current;
        PLET(n, consumeIdentifier());
        name = n;
      }
      if (current.type == TokenType::at) header = current;
      const LineId line = lineIdHere();
      PLET(body, block());
      return Statement{tok, boxed(ForkStatement{line.token, name, header, body, line.id, backup})};
    }

    case TokenType::fin:
      return Statement{tok, FinStatement{}};
    case TokenType::break_:
      return Statement{tok, BreakStatement{}};
    case TokenType::continue_:
      return Statement{tok, ContinueStatement{}};
    // Reached by a comment among the first two tokens, which the constructor reads without
    // filtering.
    case TokenType::comment:
      return Statement{tok, CommentStatement{copyText(text(current))}};

    default: {
      PLET(e, expression(0));
      return Statement{tok, ExpressionStatement{e}};
    }
  }
}

// --- Expressions ----------------------------------------------------------------

Result<Expression> Parser::numberLiteral() {
  const std::string_view t = text(current);
  float value = 0;
  const char* first = t.data();
  const char* last = t.data() + t.size();
  // The fixed format takes no exponent. When the result is out of range `value` is left unchanged,
  // yet `ptr` still moves past the digits, which is how the case below tells such a number from a
  // malformed one.
  auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
  if (ec == std::errc::result_out_of_range && ptr == last) {
    // Too large or too small for a float: the nearest is infinity or zero.
    double wide = 0;
    auto [p2, ec2] = std::from_chars(first, last, wide, std::chars_format::fixed);
    if (p2 == last && ec2 == std::errc()) {
      value = static_cast<float>(wide);
    } else {
      // Beyond a double as well, so the digits decide: a nonzero digit ahead of the dot means
      // huge, otherwise tiny. Without a dot `find` gives npos, which is larger than the index of a
      // digit, so a very long whole number becomes infinity.
      value = (t.find_first_of("123456789") < t.find('.')) ? std::numeric_limits<float>::infinity() : 0.0f;
    }
    ec = std::errc();
  }
  // For `1.2.3` the conversion stops at the second dot, `ptr` falls short of `last`, and the token
  // is refused.
  if (ec != std::errc() || ptr != last) {
    MIRVEL_TRY(fail(current, "Invalid number '" + std::string(t) + "'"));
  }
  return Expression{current, NumberLiteralExpression{value}};
}

Result<Expression> Parser::listLiteral() {
  const Token tok = current;
  MIRVEL_TRY(expectNext(TokenType::left_brace));
  next();
  StackMark mark(expressions_);
  if (current.type != TokenType::right_brace) {
    for (;;) {
      PLET(item, expression(0));
      expressions_.push_back(item);
      const TokenType after = next_token.type;
      next();
      // A comma promises another item, so `1,` before the closing brace is an error here. Sets and
      // maps do accept that trailing comma.
      if (after == TokenType::comma) {
        next();
        continue;
      }
      MIRVEL_TRY(expectCurrent(TokenType::right_brace));
      break;
    }
  }
  return Expression{tok, ListLiteralExpression{finish(expressions_, mark.mark)}};
}

Result<Expression> Parser::setOrMapLiteral() {
  const Token tok = current;
  const bool isSet = tok.type == TokenType::set;
  MIRVEL_TRY(expectNext(TokenType::left_brace));
  next();
  StackMark mark(expressions_);
  while (current.type != TokenType::right_brace) {
    PLET(element, mapPairSetKey());
    // One helper reads both forms, and the kind of its result shows whether a colon followed the
    // key. A mix of the two forms is therefore refused at the first item that does not fit.
    const bool isEntry = element.kind() == ExpressionKind::map_entry_expression;
    if (isSet && isEntry) MIRVEL_TRY(fail(element.token, "Set items cannot use 'key: value' syntax"));
    if (!isSet && !isEntry) MIRVEL_TRY(fail(element.token, "Map entries must use 'key: value' syntax"));
    expressions_.push_back(element);
    next();
    if (current.type == TokenType::comma) next();
  }
  const Slice<Expression> items = finish(expressions_, mark.mark);
  if (isSet) return Expression{tok, SetLiteralExpression{items}};
  return Expression{tok, MapLiteralExpression{items}};
}

Result<Expression> Parser::instanceExpression() {
  const Token tok = current;
  next();
  const Token classTok = current;
  PLET(className, consumeIdentifier());
  MIRVEL_TRY(expectCurrent(TokenType::left_brace));
  next();
  StackMark names(texts_);
  StackMark fieldTokens(tokens_);
  StackMark values(expressions_);
  // At end of file `fieldAssignment` fails and its error ends the loop. As in a class body, names,
  // tokens and values stay aligned by index.
  while (current.type != TokenType::right_brace) {
    MIRVEL_TRY(fieldAssignment());
    next();
    if (current.type == TokenType::comma) next();
  }
  return Expression{tok, ast::Boxed<InstanceExpression>{arena_.make<InstanceExpression>(
                             InstanceExpression{className, classTok, finish(texts_, names.mark),
                                                finish(tokens_, fieldTokens.mark), finish(expressions_, values.mark)})}};
}

Result<Expression> Parser::ternaryExpression() {
  const Token tok = current;
  next();
  PLET(condition, expression(0));
  next();
  // An `else` straight after the condition means that the first value is missing. If the condition
  // ends in a call that may have taken that value, the error explains it; otherwise `expression`
  // below reports the `else`.
  if (current.type == TokenType::else_) {
    if (auto help = swallowedByCallHelp(condition)) {
      MIRVEL_TRY(failWithHelp(current, "Unexpected token in expression: 'else'", std::move(help)));
    }
  }
  PLET(thenValue, expression(0));
  MIRVEL_TRY(expectNext(TokenType::else_));
  next();
  PLET(elseValue, expression(0));
  return Expression{tok, TernaryExpression{box(condition), box(thenValue), box(elseValue)}};
}

std::optional<std::string> Parser::swallowedByCallHelp(const Expression& condition) const {
  // The last operand of the condition, where a "(" after it makes a call.
  const Expression* last = &condition;
  for (;;) {
    if (last->kind() == ExpressionKind::binary_expression) {
      last = last->as<BinaryExpression>().right;
    } else if (last->kind() == ExpressionKind::unary_expression) {
      last = last->as<UnaryExpression>().operand;
    } else if (last->kind() == ExpressionKind::range_expression) {
      last = last->as<RangeExpression>().high;
    } else {
      break;
    }
  }
  if (last->kind() != ExpressionKind::function_call_expression || !has_source_) return std::nullopt;
  const auto& call = last->as<FunctionCallExpression>();
  if (call.arguments.empty()) return std::nullopt;
  // A call of a value that cannot be one (2(n - 2)), or one written with a
  // blank before its "(": a value in parentheses, not arguments.
  const Token& callee = last->token;
  bool literal = false;
  switch (call.callee->kind()) {
    case ExpressionKind::number_literal_expression:
    case ExpressionKind::string_literal_expression:
    case ExpressionKind::boolean_literal_expression:
    case ExpressionKind::nil_expression:
      literal = true;
      break;
    default:
      break;
  }
  const bool spaced = callee.end < source_.size() && (source_[callee.end] == ' ' || source_[callee.end] == '\t' ||
                                                      source_[callee.end] == '\r' || source_[callee.end] == '\n');
  // A call such as `f(a)`, with no blank and no literal in front, is taken as meant and gets no
  // help text.
  if (!literal && !spaced) return std::nullopt;
  const std::string after(quotedText(callee));
  return "the '(' after '" + after + "' is read as a call of '" + after +
         "', which takes the value into the condition: write the value without the parentheses, or keep it in a "
         "variable";
}

Result<Expression> Parser::interpolatedStringExpression() {
  const Token startTok = current;
  // The template numbers its placeholders: `Hi {name}, {n} left` becomes `Hi {0}, {1} left`, and
  // parts 0 and 1 are the two expressions. It is built in a shared buffer above whatever is
  // already there, and `Trim` cuts it back on return, errors included.
  const std::size_t templateMark = template_.size();
  struct Trim {
    std::string& s;
    std::size_t mark;
    ~Trim() { s.resize(mark); }
  } trim{template_, templateMark};
  StackMark mark(expressions_);
  template_ += text(current);
  for (std::size_t i = 0;; ++i) {
    template_ += '{';
    template_ += std::to_string(i);
    template_ += '}';
    // From the text segment to the first token of the placeholder. The second step, after the
    // expression, then has to land on a fragment or on the string's end.
    next();
    PLET(part, expression(0));
    expressions_.push_back(part);
    next();
    if (current.type == TokenType::string_fragment) {
      template_ += text(current);
      continue;
    }
    if (current.type == TokenType::string_end) {
      template_ += text(current);
      // The raw text runs from the start of the first segment to the end of the last, with the
      // placeholders as written and without the outer quotes. It stays empty when the text is not
      // at hand.
      std::string_view raw;
      if (has_source_ && current.end <= source_.size() && startTok.start <= current.end) {
        raw = copyText(source_.substr(startTok.start, current.end - startTok.start));
      }
      const std::string_view tmpl = copyText(std::string_view(template_).substr(templateMark));
      return Expression{startTok, boxed(StringLiteralExpression{raw, tmpl, finish(expressions_, mark.mark)})};
    }
    // Reached when something follows the expression inside the braces, as in `{a b}`.
    MIRVEL_TRY(fail(current, "expected string continuation or end"));
  }
}

Result<Expression> Parser::mapPairSetKey() {
  const Token tok = current;
  PLET(key, expression(0));
  // A key on its own is returned unwrapped; `setOrMapLiteral` decides which of the two forms it
  // accepts.
  if (next_token.type != TokenType::colon) return key;
  next();
  next();
  PLET(value, expression(0));
  return Expression{tok, MapEntryExpression{box(key), box(value)}};
}

// `minPower` is the strength of the operator to the left, and the loop below takes over just those
// that bind tighter. With 0 it runs on to a token that is no infix operator, such as a comma or a
// closing bracket.
Result<Expression> Parser::expression(std::uint8_t minPower) {
  DepthGuard guard(depth_);
  if (depth_ > kMaxNesting) MIRVEL_TRY(nestingTooDeep(current));
  // The height of the tree built here: the tallest expression finished inside
  // it plus one per operator of the chain. A long chain `1+1+1+...` is parsed
  // by the loop below without recursion, but every later walk over the tree
  // recurses once per link, so chains count against the same nesting limit.
  struct HeightGuard {
    int& finished;
    int outer;
    int height = 0;
    // Children of this expression start from 0. On exit the larger of the earlier siblings' height
    // and this one's is stored, so the parent finds its tallest child in `sub_height_`.
    explicit HeightGuard(int& f) : finished(f), outer(f) { finished = 0; }
    ~HeightGuard() { finished = std::max(outer, height); }
  } height{sub_height_};

  // Prefix rule.
  Expression left;
  switch (current.type) {
    case TokenType::identifier:
      left = Expression{current, VariableExpression{copyText(text(current))}};
      break;
    case TokenType::number: {
      PLET(n, numberLiteral());
      left = n;
      break;
    }
    case TokenType::string: {
      const std::string_view s = copyText(text(current));
      left = Expression{current, boxed(StringLiteralExpression{s, s, {}})};
      break;
    }
    case TokenType::string_start: {
      PLET(s, interpolatedStringExpression());
      left = s;
      break;
    }
    case TokenType::true_:
    case TokenType::false_:
      left = Expression{current, BooleanLiteralExpression{current.type == TokenType::true_}};
      break;
    case TokenType::nil:
      left = Expression{current, NilExpression{}};
      break;
    case TokenType::bang:
    case TokenType::minus: {
      const Token opTok = current;
      next();
      PLET(operand, expression(9));
      UnaryOp op;
      if (opTok.type == TokenType::bang) {
        op = UnaryOp::not_;
      } else if (opTok.type == TokenType::minus) {
        op = UnaryOp::negate;
      } else {
        internalError("expected unary operator token (bang/minus)", opTok);
      }
      left = Expression{opTok, UnaryExpression{box(operand), op}};
      break;
    }
    case TokenType::left_paren: {
      next();
      PLET(inner, expression(0));
      MIRVEL_TRY(expectNext(TokenType::right_paren));
      // Parentheses leave no node of their own, but they do add one to the height counted below.
      left = inner;
      break;
    }
    case TokenType::if_: {
      PLET(t, ternaryExpression());
      left = t;
      break;
    }
    case TokenType::list: {
      PLET(l, listLiteral());
      left = l;
      break;
    }
    case TokenType::set:
    case TokenType::map: {
      PLET(l, setOrMapLiteral());
      left = l;
      break;
    }
    case TokenType::new_: {
      PLET(i, instanceExpression());
      left = i;
      break;
    }
    default:
      MIRVEL_TRY(fail(current, "Unexpected token in expression: '" + std::string(describe(current)) + "'"));
  }

  // A leaf has 0 + 1. In `1 + 2` both sides have height 1 and `grow` makes the sum 2; a further `+
  // 3` makes it 3. The reset keeps the prefix part from being counted again with the first
  // operand.
  height.height = sub_height_ + 1;
  sub_height_ = 0;
  if (height.height > kMaxNesting) {
    MIRVEL_TRY(fail(current, "Nesting too deep (more than " + std::to_string(kMaxNesting) + " levels)"));
  }
  // One link of the chain is done. Past the limit the error is recorded once
  // and the rest of the chain is read but left out of the tree, so parsing
  // goes on after it as usual.
  bool tooDeep = false;
  // Called when `left` is the new node and `sub_height_` holds the height of the operands just
  // read. For a link that is too deep `left` goes back to `before` and the height stays, so the
  // tree keeps within the limit.
  auto grow = [&](const Expression& before) {
    const int grown = std::max(height.height, sub_height_) + 1;
    sub_height_ = 0;
    if (grown <= kMaxNesting) {
      height.height = grown;
      return;
    }
    const Token at = left.token;
    left = before;
    if (!tooDeep) (void)fail(at, "Nesting too deep (more than " + std::to_string(kMaxNesting) + " levels)");
    tooDeep = true;
  };

  // Infix loop.
  for (;;) {
    const std::uint8_t power = findPrecedence(next_token.type);
    // Stopping at equal power groups to the left: in `a - b - c` the right side is read with 7 and
    // the second `-` also has 7, so the result is `(a - b) - c`. In `a + b * c` the 8 of `*`
    // passes, and `b * c` becomes the right side.
    if (power <= minPower) return left;
    const Expression before = left;
    switch (next_token.type) {
      case TokenType::left_paren: {
        // The token in front of the `(` stands for the call; `swallowedByCallHelp` relies on that.
        const Token callTok = current;
        next();
        const Expression* callee = box(left);
        StackMark mark(expressions_);
        if (next_token.type == TokenType::right_paren) {
          next();
        } else {
          next();
          // A comma has power 0, so reading with 0 ends an argument at the comma.
          PLET(arg, expression(0));
          expressions_.push_back(arg);
          while (next_token.type == TokenType::comma) {
            next();
            next();
            PLET(more, expression(0));
            expressions_.push_back(more);
          }
          MIRVEL_TRY(expectNext(TokenType::right_paren));
        }
        left = Expression{callTok, FunctionCallExpression{callee, finish(expressions_, mark.mark)}};
        grow(before);
        break;
      }
      case TokenType::left_bracket:
      case TokenType::dot: {
        next();
        const Token indexTok = current;
        next();
        if (indexTok.type == TokenType::left_bracket) {
          PLET(index, expression(0));
          MIRVEL_TRY(expectNext(TokenType::right_bracket));
          left = Expression{indexTok, IndexerExpression{box(left), box(index)}};
        } else if (indexTok.type == TokenType::dot) {
          if (current.type != TokenType::identifier) {
            MIRVEL_TRY(failSpan(indexTok, current,
                          "Expected identifier after index '.', found '" + std::string(describe(current)) + "'"));
          }
          // The member name is stored as a variable expression, so `a.b` and `a[b]` give the same
          // kind of node with the same index. The node's own token, `.` or `[`, tells them apart.
          const Expression member{current, VariableExpression{copyText(text(current))}};
          left = Expression{indexTok, IndexerExpression{box(left), box(member)}};
        } else {
          internalError("indexerTail expected dot or left_bracket", indexTok);
        }
        grow(before);
        break;
      }
      case TokenType::dot_dot: {
        next();
        next();
        // After two steps this is the first token of the high bound, not the `..` itself.
        const Token rangeTok = current;
        const Expression* low = box(left);
        // Read with 0, so `1..n + 1` runs up to `n + 1`. A low bound such as `a + 1` is complete
        // by now, because `..` binds weaker than `+`.
        PLET(high, expression(0));
        left = Expression{rangeTok, RangeExpression{low, box(high)}};
        grow(before);
        break;
      }
      case TokenType::equal:
      case TokenType::plus_equal:
      case TokenType::minus_equal:
      case TokenType::star_equal:
      case TokenType::slash_equal:
      case TokenType::percent_equal: {
        // The left side is already built when the sign is met: for `a + b = 1` it is the sum,
        // which is refused.
        if (left.kind() != ExpressionKind::variable_expression &&
            left.kind() != ExpressionKind::indexer_expression) {
          MIRVEL_TRY(fail(left.token, "Cannot assign to '" + std::string(describe(left.token)) + "'"));
        }
        next();
        const Token opTok = current;
        const BinaryOp op = fromToken(opTok.type);
        next();
        const Expression* target = box(left);
        // Reading with 0 groups to the right: in `a = b = 1` the right side of the first sign is
        // `b = 1`.
        PLET(right, expression(0));
        left = Expression{opTok, BinaryExpression{target, box(right), op}};
        grow(before);
        break;
      }
      default: {
        next();
        const Token opTok = current;
        const BinaryOp op = fromToken(opTok.type);
        next();
        const Expression* lhs = box(left);
        // The operator's own power is the limit for its right side, which gives the left grouping
        // of the loop test.
        PLET(right, expression(power));
        left = Expression{opTok, BinaryExpression{lhs, box(right), op}};
        grow(before);
        break;
      }
    }
  }
}

}  // namespace frontend::parser
