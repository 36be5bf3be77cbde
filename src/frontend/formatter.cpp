#include "frontend/formatter.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "frontend/lexer.h"

namespace frontend::formatter {

using namespace frontend::ast;
using token::Token;
using token::TokenType;
using utils::arena::Slice;

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
constexpr std::uint64_t kEndOfText = std::numeric_limits<std::uint64_t>::max();

bool isDeclaration(StatementKind kind) {
  return kind == StatementKind::bough_statement || kind == StatementKind::enum_statement ||
         kind == StatementKind::function_statement || kind == StatementKind::class_statement;
}

// Statements that may stay on their header's line when written without braces.
bool mayBeInline(StatementKind kind) {
  switch (kind) {
    case StatementKind::dialogue_statement:
    case StatementKind::expression_statement:
    case StatementKind::divert_statement:
    case StatementKind::return_value_statement:
    case StatementKind::return_void_statement:
    case StatementKind::fin_statement:
    case StatementKind::break_statement:
    case StatementKind::continue_statement:
      return true;
    default:
      return false;
  }
}

// How tightly an expression holds together when it stands as an operand:
// the parser's binding power of its operator, 9 for prefix operators and 12
// for anything that reads as one unit (names, literals, calls, indexing).
int tightness(const Expression& e) {
  switch (e.kind()) {
    case ExpressionKind::binary_expression:
      switch (e.as<BinaryExpression>().op) {
        case BinaryOp::star:
        case BinaryOp::slash:
        case BinaryOp::percent:
          return 8;
        case BinaryOp::plus:
        case BinaryOp::minus:
          return 7;
        case BinaryOp::less:
        case BinaryOp::greater:
        case BinaryOp::less_equal:
        case BinaryOp::greater_equal:
          return 6;
        case BinaryOp::equal_equal:
        case BinaryOp::bang_equal:
          return 5;
        case BinaryOp::and_:
          return 4;
        case BinaryOp::or_:
          return 3;
        default:
          return 1;  // assignments
      }
    case ExpressionKind::range_expression:
      return 2;
    case ExpressionKind::ternary_expression:
    case ExpressionKind::map_entry_expression:
      return 0;
    case ExpressionKind::unary_expression:
      return 9;
    default:
      return 12;
  }
}

std::string_view trimLineEnd(std::string_view text) {
  while (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

}  // namespace

// The source's tokens, comments included, and where each comment goes.
// Every comment is printed exactly once: a trailing one (code before it on its
// line) at the end of the output line where its anchor token lands, when that
// token is one the formatter prints at a line's end; every other one on a
// line of its own before the next statement or closing brace after it.
class CommentPlacer {
 public:
  struct Comment {
    std::size_t token;   // index into tokens
    std::size_t anchor;  // last code token before it on its line, or kNone
    bool emitted = false;
    bool verbatim = false;  // inside an interpolation: the string's text carries it
  };

  std::vector<Token> tokens;  // ends with the end-of-file token
  std::vector<Comment> comments;
  std::vector<std::size_t> anchored;  // per token: the trailing comment anchored there, or kNone
  std::size_t cursor = 0;             // comments before it are all emitted
  std::size_t pending = kNone;        // trailing comment waiting for the line's end
  bool placing = false;               // false: comment statements are printed where they stand

  explicit CommentPlacer(std::string_view source) {
    auto lx = lexer::Lexer::init(source);
    bool inInterpolation = false;
    for (;;) {
      const Token t = lx.next(0);
      tokens.push_back(t);
      if (t.type == TokenType::string_start) inInterpolation = true;
      if (t.type == TokenType::string_end) inInterpolation = false;
      if (t.type == TokenType::comment) {
        Comment c{tokens.size() - 1, kNone};
        c.verbatim = inInterpolation;
        comments.push_back(c);
      }
      if (t.type == TokenType::eof) break;
    }
    anchored.assign(tokens.size(), kNone);
    for (std::size_t i = 0; i < comments.size(); ++i) {
      auto& c = comments[i];
      if (c.verbatim) continue;
      const std::size_t p = prevCode(c.token);
      if (p != kNone && tokens[p].line == tokens[c.token].line) {
        c.anchor = p;
        anchored[p] = i;
      }
    }
  }

  // The index of the token starting at `t`'s offset with `t`'s kind.
  std::size_t indexOf(const Token& t) const {
    auto it = std::lower_bound(tokens.begin(), tokens.end(), t.start,
                               [](const Token& x, std::uint64_t start) { return x.start < start; });
    for (; it != tokens.end() && it->start == t.start; ++it) {
      if (it->type == t.type && it->end == t.end) return static_cast<std::size_t>(it - tokens.begin());
    }
    return kNone;
  }

  std::size_t prevCode(std::size_t i) const {
    if (i == kNone) return kNone;
    while (i > 0) {
      --i;
      if (tokens[i].type != TokenType::comment) return i;
    }
    return kNone;
  }

  std::size_t nextCode(std::size_t i) const {
    if (i == kNone) return kNone;
    for (++i; i < tokens.size(); ++i) {
      if (tokens[i].type != TokenType::comment) return i;
    }
    return kNone;
  }

  bool is(std::size_t i, TokenType type) const { return i != kNone && i < tokens.size() && tokens[i].type == type; }
  std::uint64_t startOf(std::size_t i) const { return i == kNone ? kEndOfText : tokens[i].start; }
  std::uint64_t endOf(std::size_t i) const { return i == kNone ? kEndOfText : tokens[i].end; }
};

namespace {

// One pass of writing into a formatter. The public methods and formatFile
// each run one; it holds only views of the formatter's state.
class Printer {
 public:
  explicit Printer(Formatter& f) : f_(f) {
    if (!f_.placer) f_.placer = std::make_unique<CommentPlacer>(f_.source);
    cp_ = f_.placer.get();
  }

  // --- output ---------------------------------------------------------------

  void put(std::string_view text) { f_.output.append(text); }

  void newline() {
    if (cp_->pending != kNone) {
      put(" ");
      put(commentText(cp_->pending));
      cp_->pending = kNone;
    }
    put("\n");
  }

  void indent() {
    if (f_.inline_pending) {
      f_.inline_pending = false;
      return;
    }
    f_.output.append(f_.indent_level * f_.indent_width, ' ');
  }

  // --- comments -------------------------------------------------------------

  std::string_view commentText(std::size_t i) const {
    return trimLineEnd(cp_->tokens[cp_->comments[i].token].text(f_.source));
  }

  bool placing() const { return cp_->placing; }

  // A token the formatter just printed at what may be the end of a line: the
  // comment written after it in the source goes to the end of this line.
  void hook(std::size_t tokenIndex) {
    if (!placing() || tokenIndex == kNone || tokenIndex >= cp_->anchored.size()) return;
    const std::size_t ci = cp_->anchored[tokenIndex];
    if (ci == kNone || cp_->comments[ci].emitted || cp_->pending != kNone) return;
    cp_->comments[ci].emitted = true;
    cp_->pending = ci;
  }

  // Prints, each on its own line, every comment not yet printed that starts
  // before `offset`. Called at the start of a line.
  void emitBefore(std::uint64_t offset) { emitRange(0, offset); }

  void emitRange(std::uint64_t from, std::uint64_t to) {
    if (!placing()) return;
    auto& list = cp_->comments;
    for (std::size_t i = cp_->cursor; i < list.size(); ++i) {
      const std::uint64_t start = cp_->tokens[list[i].token].start;
      if (start >= to) break;
      if (list[i].emitted || list[i].verbatim || start < from) continue;
      list[i].emitted = true;
      indent();
      put(commentText(i));
      newline();
    }
    while (cp_->cursor < list.size() && (list[cp_->cursor].emitted || list[cp_->cursor].verbatim)) ++cp_->cursor;
  }

  bool commentsBefore(std::uint64_t offset) const {
    if (!placing()) return false;
    for (std::size_t i = cp_->cursor; i < cp_->comments.size(); ++i) {
      const auto& c = cp_->comments[i];
      if (cp_->tokens[c.token].start >= offset) break;
      if (!c.emitted && !c.verbatim) return true;
    }
    return false;
  }

  // Comments after statement `last` and before `to` other than the one at
  // the end of its last line: what would be lost if the braces around a
  // single statement were dropped.
  bool commentsAfter(std::size_t last, std::uint64_t to) const {
    if (!placing() || last == kNone) return false;
    const std::uint64_t from = cp_->endOf(last);
    for (std::size_t i = cp_->cursor; i < cp_->comments.size(); ++i) {
      const auto& c = cp_->comments[i];
      const std::uint64_t start = cp_->tokens[c.token].start;
      if (start >= to) break;
      if (start >= from && !c.emitted && !c.verbatim && c.anchor != last) return true;
    }
    return false;
  }

  // --- positions ------------------------------------------------------------

  std::size_t at(const Token& t) const { return cp_->indexOf(t); }

  std::vector<const Statement*> code(Slice<Statement> list) const {
    std::vector<const Statement*> out;
    out.reserve(list.size());
    for (const auto& s : list) {
      if (!placing() || s.kind() != StatementKind::comment_statement) out.push_back(&s);
    }
    return out;
  }

  // Where a body lies in the source. `end` is the body's last token: its "}"
  // when braced, else the last token of its single statement.
  struct BodySpan {
    bool braced = true;
    std::size_t open = kNone;      // the "{"
    std::size_t close = kNone;     // the "}"
    std::size_t lastEnd = kNone;   // last token of the last statement
    std::uint64_t limit = kEndOfText;  // comments before this offset belong inside
  };

  BodySpan bodySpan(const std::vector<const Statement*>& list, std::size_t end) const {
    BodySpan b;
    if (!list.empty()) {
      const std::size_t first = at(list.front()->token);
      if (first != kNone) {
        b.braced = cp_->is(cp_->prevCode(first), TokenType::left_brace);
      } else {
        b.braced = bracedBySource(list.front()->token);
      }
    }
    // A braced body ends at its "}"; a "{" before a lone statement can also
    // be the text of a choice written without quotes.
    if (end != kNone && !cp_->is(end, TokenType::right_brace)) b.braced = false;
    if (b.braced) {
      b.close = cp_->is(end, TokenType::right_brace) ? end : kNone;
      b.open = list.empty() ? cp_->prevCode(b.close) : cp_->prevCode(at(list.front()->token));
      if (!cp_->is(b.open, TokenType::left_brace)) b.open = kNone;
      b.lastEnd = cp_->prevCode(b.close);
      b.limit = b.close == kNone ? kEndOfText : cp_->startOf(b.close);
    } else {
      b.lastEnd = end;
      b.limit = end == kNone ? kEndOfText : cp_->endOf(end);
    }
    return b;
  }

  // Without tokens for a statement: braced when the last byte before it that
  // is not a blank is "{".
  bool bracedBySource(const Token& t) const {
    std::uint64_t i = std::min<std::uint64_t>(t.start, f_.source.size());
    while (i > 0) {
      const char c = f_.source[i - 1];
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return c == '{';
      --i;
    }
    return false;
  }

  // --- statement lists ------------------------------------------------------

  // Each statement on its own line at the current level, comments before it.
  void list(const std::vector<const Statement*>& stmts, std::size_t lastEnd, std::uint64_t limit,
            bool topLevel) {
    std::vector<std::size_t> starts(stmts.size());
    for (std::size_t k = 0; k < stmts.size(); ++k) starts[k] = at(stmts[k]->token);
    for (std::size_t k = 0; k < stmts.size(); ++k) {
      const Statement& s = *stmts[k];
      std::size_t end = lastEnd;
      if (k + 1 < stmts.size()) end = starts[k + 1] == kNone ? kNone : cp_->prevCode(starts[k + 1]);
      if (topLevel && k > 0 && (isDeclaration(s.kind()) || isDeclaration(stmts[k - 1]->kind()))) newline();
      emitBefore(s.token.start);
      blockFollows_ = k + 1 < stmts.size() && stmts[k + 1]->kind() == StatementKind::block_statement;
      statement(s, end);
      hook(end);
      newline();
    }
    if (topLevel && !stmts.empty() && isDeclaration(stmts.back()->kind()) && commentsBefore(limit)) newline();
    emitBefore(limit);
  }

  // The comments before the closing brace one level deeper, then the "}"
  // itself back at this level.
  void closeBrace(std::size_t close) {
    emitBefore(cp_->startOf(close));
    --f_.indent_level;
    indent();
    put("}");
    hook(close);
  }

  // `opener` (" {" after a header), the statements one level deeper, the
  // closing "}" at this level.
  void braced(const std::vector<const Statement*>& stmts, const BodySpan& span, std::string_view opener = " {") {
    put(opener);
    hook(span.open);
    newline();
    ++f_.indent_level;
    list(stmts, span.lastEnd, span.limit, false);
    --f_.indent_level;
    indent();
    put("}");
    hook(span.close);
  }

  // A statement's body: on the header's line when the author wrote a single
  // simple statement without braces, else braced. Returns whether it went
  // on the header's line.
  bool body(Slice<Statement> stmts, bool inlineAllowed, std::size_t end) {
    const auto list = code(stmts);
    const BodySpan span = bodySpan(list, end);
    if (inlineAllowed && list.size() == 1 && mayBeInline(list[0]->kind()) && !span.braced &&
        !commentsBefore(list[0]->token.start)) {
      put(" ");
      f_.inline_pending = true;
      statement(*list[0], span.lastEnd);
      hook(span.lastEnd);
      return true;
    }
    braced(list, span);
    return false;
  }

  // --- statements -----------------------------------------------------------

  void statement(const Statement& s, std::size_t end) {
    const bool blockFollows = std::exchange(blockFollows_, false);
    indent();
    switch (s.kind()) {
      case StatementKind::block_statement: {
        const auto list = code(s.as<BlockStatement>().statements);
        BodySpan span;
        span.open = at(s.token);
        span.close = cp_->is(end, TokenType::right_brace) ? end : kNone;
        span.lastEnd = cp_->prevCode(span.close);
        span.limit = cp_->startOf(span.close);
        braced(list, span, "{");
        break;
      }
      case StatementKind::bough_statement: {
        const auto& b = s.as<BoughStatement>();
        put("=== ");
        put(b.name);
        idToken(b.id_token, b.line_id);
        const auto list = code(b.body);
        braced(list, bodySpan(list, end));
        break;
      }
      case StatementKind::fork_statement: {
        const auto& fk = s.as<ForkStatement>();
        put("fork");
        if (fk.backup) put("^");
        if (fk.name) {
          put(" ");
          put(*fk.name);
        }
        idToken(fk.id_token, fk.line_id);
        const auto list = code(fk.body);
        braced(list, bodySpan(list, end));
        break;
      }
      case StatementKind::choice_statement: {
        const auto& c = s.as<ChoiceStatement>();
        put(c.unique ? "~* " : "~ ");
        if (c.name) {
          put(*c.name);
          put(" ");
        }
        content(c.content);
        tags(c.tags);
        idToken(c.id_token, c.line_id);
        body(c.body, true, end);
        break;
      }
      case StatementKind::dialogue_statement: {
        const auto& d = s.as<DialogueStatement>();
        put(":");
        if (d.speaker) put(*d.speaker);
        put(": ");
        content(*d.content);
        tags(d.tags);
        idToken(d.id_token, d.line_id);
        break;
      }
      case StatementKind::divert_statement: {
        const auto& d = s.as<DivertStatement>();
        put("=>");
        if (d.backup) put("^");
        put(" ");
        for (std::size_t i = 0; i < d.path_parts.size(); ++i) {
          if (i > 0) put(".");
          put(d.path_parts[i]);
        }
        break;
      }
      case StatementKind::include_statement:
        put("include \"");
        put(s.as<IncludeStatement>().path);
        put("\"");
        break;
      case StatementKind::variable_statement: {
        const auto& v = s.as<VariableStatement>();
        put(v.is_mutable ? "var " : "const ");
        put(v.name);
        put(" = ");
        expression(v.value);
        break;
      }
      case StatementKind::function_statement:
        function(s.as<FunctionStatement>(), end, blockFollows);
        break;
      case StatementKind::for_statement: {
        const auto& fr = s.as<ForStatement>();
        put("for ");
        expression(fr.iterable);
        put(" |");
        put(fr.variable_name);
        put("|");
        body(fr.body, false, end);
        break;
      }
      case StatementKind::while_statement: {
        const auto& w = s.as<WhileStatement>();
        put("while ");
        expression(w.condition);
        body(w.body, false, end);
        break;
      }
      case StatementKind::if_statement:
        ifFrom(s, end);
        break;
      case StatementKind::return_value_statement:
        put("return ");
        expression(s.as<ReturnValueStatement>().value);
        break;
      case StatementKind::return_void_statement:
        put("return void");
        break;
      case StatementKind::fin_statement:
        put("fin");
        break;
      case StatementKind::break_statement:
        put("break");
        break;
      case StatementKind::continue_statement:
        put("continue");
        break;
      case StatementKind::expression_statement: {
        // A statement that begins with "if" is an if statement.
        const auto& e = s.as<ExpressionStatement>().expression;
        grouped(e, e.kind() == ExpressionKind::ternary_expression);
        break;
      }
      case StatementKind::comment_statement:
        put(trimLineEnd(s.as<CommentStatement>().text));
        break;
      case StatementKind::enum_statement:
        enumeration(s, end);
        break;
      case StatementKind::class_statement:
        classBody(s, end);
        break;
      case StatementKind::switch_statement:
        switchBody(s, end);
        break;
      case StatementKind::switch_prong_statement:
        prong(s, end);
        break;
    }
  }

  void function(const FunctionStatement& fn, std::size_t end, bool blockFollows) {
    if (fn.is_extern) put("extern ");
    put("fn ");
    put(fn.name);
    put(" |");
    for (std::size_t i = 0; i < fn.parameters.size(); ++i) {
      if (i > 0) put(", ");
      put(fn.parameters[i]);
    }
    put("|");
    if (fn.is_extern && fn.body.empty()) {
      // The host supplies the code: the declaration ends at its parameters.
      // Its empty braces go too, unless a block comes next, which would then
      // be read as the extern's braces (and, if it holds anything, refused).
      if (blockFollows) braced({}, bodySpan({}, end));
      return;
    }
    // Lines inside a function are never localised: none gets a new ID.
    ++functionDepth_;
    body(fn.body, true, end);
    --functionDepth_;
  }

  // "if" and everything after it; an else part that is one if statement reads
  // "else if" and follows the same rules.
  void ifFrom(const Statement& s, std::size_t end) {
    const auto& node = s.as<IfStatement>();
    // Where the then-part ends: just before the "else".
    std::size_t thenEnd = end;
    std::vector<const Statement*> elseList;
    if (node.else_branch) {
      elseList = code(*node.else_branch);
      std::size_t elseToken = kNone;
      if (!elseList.empty()) {
        const std::size_t p = cp_->prevCode(at(elseList.front()->token));
        elseToken = cp_->is(p, TokenType::left_brace) ? cp_->prevCode(p) : p;
      } else {
        elseToken = cp_->prevCode(cp_->prevCode(end));
      }
      thenEnd = cp_->is(elseToken, TokenType::else_) ? cp_->prevCode(elseToken) : kNone;
    }
    put("if ");
    expression(*node.condition);
    const bool wasInline = body(node.then_branch, true, thenEnd);
    if (!node.else_branch) return;
    if (wasInline) {
      newline();
      indent();
    } else {
      put(" ");
    }
    if (elseList.size() == 1 && elseList[0]->kind() == StatementKind::if_statement &&
        !commentsBefore(elseList[0]->token.start)) {
      // A braced else holding one if still reads "else if"; its own end is
      // then just before the else part's "}".
      const std::size_t first = at(elseList[0]->token);
      const bool elseBraced = first != kNone && cp_->is(cp_->prevCode(first), TokenType::left_brace);
      const std::size_t nestedEnd = elseBraced ? cp_->prevCode(end) : end;
      if (!elseBraced || !commentsAfter(nestedEnd, cp_->startOf(end))) {
        put("else ");
        ifFrom(*elseList[0], nestedEnd);
        return;
      }
    }
    put("else");
    body(*node.else_branch, true, end);
  }

  // Offsets of class members, enum values and switch prongs: each member's
  // last token (a separating comma included) from where the next one starts.
  std::size_t memberEnd(std::size_t nextStart, std::size_t close) const {
    return nextStart != kNone ? cp_->prevCode(nextStart) : cp_->prevCode(close);
  }
  std::size_t withoutComma(std::size_t i) const { return cp_->is(i, TokenType::comma) ? cp_->prevCode(i) : i; }

  void enumeration(const Statement& s, std::size_t end) {
    const auto& e = s.as<EnumStatement>();
    put(e.sequence ? "enumseq " : "enum ");
    put(e.name);
    put(" {");
    const std::size_t open = cp_->nextCode(at(e.name_token));
    const std::size_t close = cp_->is(end, TokenType::right_brace) ? end : kNone;
    hook(cp_->is(open, TokenType::left_brace) ? open : kNone);
    newline();
    // The value names are the identifiers between the braces.
    std::vector<std::size_t> valueTokens;
    if (cp_->is(open, TokenType::left_brace) && close != kNone) {
      for (std::size_t i = cp_->nextCode(open); i != kNone && i < close; i = cp_->nextCode(i)) {
        if (cp_->is(i, TokenType::identifier)) valueTokens.push_back(i);
      }
    }
    if (valueTokens.size() != e.values.size()) valueTokens.assign(e.values.size(), kNone);
    ++f_.indent_level;
    for (std::size_t i = 0; i < e.values.size(); ++i) {
      if (valueTokens[i] != kNone) emitBefore(cp_->startOf(valueTokens[i]));
      indent();
      put(e.values[i]);
      if (i + 1 < e.values.size()) put(",");
      if (valueTokens[i] != kNone) {
        hook(valueTokens[i]);
        const std::size_t after = cp_->nextCode(valueTokens[i]);
        if (cp_->is(after, TokenType::comma)) hook(after);
      }
      newline();
    }
    closeBrace(close);
  }

  void classBody(const Statement& s, std::size_t end) {
    const auto& c = s.as<ClassStatement>();
    put("class ");
    put(c.name);
    put(" {");
    const std::size_t open = cp_->nextCode(at(c.name_token));
    const std::size_t close = cp_->is(end, TokenType::right_brace) ? end : kNone;
    hook(cp_->is(open, TokenType::left_brace) ? open : kNone);
    newline();

    // Members in source order, to know where each one ends and which
    // comments lie between it and the member before it.
    const auto methods = code(c.methods);
    struct Member {
      std::size_t start;
      std::size_t spanEnd = kNone;
      std::uint64_t regionStart = 0;
    };
    std::vector<Member> fields(c.field_names.size()), meths(methods.size());
    std::vector<Member*> order;
    bool known = open != kNone && close != kNone;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      fields[i].start = i < c.field_tokens.size() ? at(c.field_tokens[i]) : kNone;
      known = known && fields[i].start != kNone;
      order.push_back(&fields[i]);
    }
    for (std::size_t i = 0; i < meths.size(); ++i) {
      meths[i].start = at(methods[i]->token);
      known = known && meths[i].start != kNone;
      order.push_back(&meths[i]);
    }
    if (known) {
      std::sort(order.begin(), order.end(), [](const Member* a, const Member* b) { return a->start < b->start; });
      std::uint64_t region = 0;
      for (std::size_t k = 0; k < order.size(); ++k) {
        order[k]->regionStart = region;
        order[k]->spanEnd = memberEnd(k + 1 < order.size() ? order[k + 1]->start : kNone, close);
        region = cp_->endOf(order[k]->spanEnd);
      }
    }
    auto leading = [&](const Member& m) {
      if (known) emitRange(m.regionStart, cp_->startOf(m.start));
    };

    ++f_.indent_level;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      leading(fields[i]);
      indent();
      put(c.field_names[i]);
      put(" = ");
      if (i < c.field_defaults.size()) expression(c.field_defaults[i]);
      put(",");
      hook(withoutComma(fields[i].spanEnd));
      hook(fields[i].spanEnd);
      if (i + 1 < fields.size() || !methods.empty()) newline();
    }
    if (!fields.empty() && !methods.empty()) newline();
    for (std::size_t i = 0; i < methods.size(); ++i) {
      newline();
      leading(meths[i]);
      const std::size_t stmtEnd = withoutComma(meths[i].spanEnd);
      statement(*methods[i], stmtEnd);
      hook(stmtEnd);
      hook(meths[i].spanEnd);
      if (i + 1 < methods.size()) newline();
    }
    newline();
    closeBrace(close);
  }

  void switchBody(const Statement& s, std::size_t end) {
    const auto& sw = s.as<SwitchStatement>();
    put("switch ");
    expression(sw.subject);
    put(" {");
    const auto prongs = code(sw.prongs);
    const std::size_t close = cp_->is(end, TokenType::right_brace) ? end : kNone;
    std::vector<std::size_t> starts(prongs.size());
    for (std::size_t k = 0; k < prongs.size(); ++k) starts[k] = at(prongs[k]->token);
    const std::size_t open = prongs.empty() ? cp_->prevCode(close) : cp_->prevCode(starts[0]);
    hook(cp_->is(open, TokenType::left_brace) ? open : kNone);
    newline();
    ++f_.indent_level;
    for (std::size_t k = 0; k < prongs.size(); ++k) {
      const std::size_t next = k + 1 < prongs.size() ? starts[k + 1] : kNone;
      std::size_t spanEnd = kNone;
      if (close != kNone && (k + 1 == prongs.size() || next != kNone)) spanEnd = memberEnd(next, close);
      const std::size_t stmtEnd = withoutComma(spanEnd);
      emitBefore(prongs[k]->token.start);
      indent();
      prong(*prongs[k], stmtEnd);
      if (k + 1 < prongs.size()) {
        // A line ID or tag runs up to the next blank and would take the comma.
        if (openEnded_ == f_.output.size()) put(" ");
        put(",");
      }
      hook(stmtEnd);
      hook(spanEnd);
      newline();
    }
    closeBrace(close);
  }

  // Values (or "else"), ": ", and a body of one statement on the same line;
  // any other body, or one with comments of its own, braced.
  void prong(const Statement& s, std::size_t end) {
    if (s.kind() != StatementKind::switch_prong_statement) {
      statement(s, end);
      return;
    }
    const auto& p = s.as<SwitchProngStatement>();
    if (p.values.empty()) {
      put("else");
    } else {
      for (std::size_t i = 0; i < p.values.size(); ++i) {
        if (i > 0) put(", ");
        expression(p.values[i]);
      }
    }
    put(":");
    const auto list = code(p.body);
    const BodySpan span = bodySpan(list, end);
    // A block as the only statement keeps the braces around it: written on
    // the prong's line its own braces would read as the prong's.
    if (list.size() == 1 && list[0]->kind() != StatementKind::block_statement &&
        !commentsBefore(list[0]->token.start) &&
        !(span.braced && commentsAfter(span.lastEnd, span.limit))) {
      put(" ");
      f_.inline_pending = true;
      statement(*list[0], span.lastEnd);
      hook(span.lastEnd);
      hook(span.close);
      return;
    }
    braced(list, span);
  }

  // --- parts of statements --------------------------------------------------

  // The text of a dialogue line or choice. One written as a bare token (the
  // parser takes any token there) is put in quotes, unless its text could not
  // stand between quotes as it is; then the token is written as it was.
  void content(const Expression& e) {
    const auto* s = e.getIf<StringLiteralExpression>();
    const bool bare = e.token.type != TokenType::string && e.token.type != TokenType::string_start;
    if (s && bare && s->raw_text.find_first_of(std::string_view("\"{\\\n\r\0", 6)) != std::string_view::npos) {
      if (e.token.type == TokenType::hash) put("#");
      put(s->raw_text);
      openEnded_ = f_.output.size();
      return;
    }
    expression(e);
  }

  void tags(Slice<Tag> list) {
    for (const auto& t : list) {
      put(" #");
      put(t.name);
      openEnded_ = f_.output.size();
    }
  }

  // A written "@" marker is kept byte for byte, whether or not it holds a
  // valid line ID: a marker that is not one is the writer's text (an ID cut
  // short, letters typed after it) and the diagnostics point it out. Only a
  // statement without any marker gets a new ID, and only when adding is on.
  void idToken(const std::optional<Token>& idToken, const utils::uuid::UUID& /*lineId*/) {
    if (idToken && idToken->start < f_.source.size()) {
      const std::uint64_t stop = std::min<std::uint64_t>(idToken->end, f_.source.size());
      put(" ");
      put(f_.source.substr(idToken->start, stop - idToken->start));
      openEnded_ = f_.output.size();
      return;
    }
    if (f_.add_missing_ids && functionDepth_ == 0) {
      put(" @");
      put(utils::uuid::UUID::make().view());
      openEnded_ = f_.output.size();
    }
  }

  // --- expressions ----------------------------------------------------------

  void grouped(const Expression& e, bool parens) {
    if (parens) put("(");
    expression(e);
    if (parens) put(")");
  }

  // The object of a call, index or member access.
  void postfixObject(const Expression& object, bool member) {
    grouped(object, tightness(object) < 10);
    // "1.x" would read as the number "1." and a name; keep them apart.
    if (member && object.kind() == ExpressionKind::number_literal_expression) put(" ");
  }

  template <class List>
  void joined(const List& items, std::string_view separator) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) put(separator);
      expression(items[i]);
    }
  }

  void expression(const Expression& e) {
    switch (e.kind()) {
      case ExpressionKind::indexer_expression: {
        const auto& x = e.as<IndexerExpression>();
        const bool member = e.token.type == TokenType::dot;
        postfixObject(*x.object, member);
        if (member) {
          put(".");
          expression(*x.index);
        } else {
          put("[");
          expression(*x.index);
          put("]");
        }
        break;
      }
      case ExpressionKind::variable_expression:
        put(e.as<VariableExpression>().name);
        break;
      case ExpressionKind::function_call_expression: {
        const auto& call = e.as<FunctionCallExpression>();
        postfixObject(*call.callee, false);
        put("(");
        joined(call.arguments, ", ");
        put(")");
        break;
      }
      case ExpressionKind::extern_expression:
        put("extern");
        break;
      case ExpressionKind::boolean_literal_expression:
        put(e.as<BooleanLiteralExpression>().value ? "true" : "false");
        break;
      case ExpressionKind::number_literal_expression:
        number(e);
        break;
      case ExpressionKind::string_literal_expression:
        put("\"");
        put(e.as<StringLiteralExpression>().raw_text);
        put("\"");
        break;
      case ExpressionKind::instance_expression: {
        const auto& in = e.as<InstanceExpression>();
        put("new ");
        put(in.class_name);
        put("{");
        if (const auto span = instanceSpan(in); span && commentsWithin(*span)) {
          entriesOnLines(*span, in.field_names.size(), [&](std::size_t k) {
            put(in.field_names[k]);
            put(" = ");
            if (k < in.field_values.size()) expression(in.field_values[k]);
          });
          break;
        }
        for (std::size_t i = 0; i < in.field_names.size(); ++i) {
          put(i == 0 ? " " : ",  ");
          put(in.field_names[i]);
          put(" = ");
          if (i < in.field_values.size()) expression(in.field_values[i]);
        }
        put(in.field_names.empty() ? "}" : " }");
        break;
      }
      case ExpressionKind::list_literal_expression:
        literal(e, "List{", e.as<ListLiteralExpression>().items);
        break;
      case ExpressionKind::set_literal_expression:
        literal(e, "Set{", e.as<SetLiteralExpression>().items);
        break;
      case ExpressionKind::map_literal_expression:
        literal(e, "Map{", e.as<MapLiteralExpression>().entries);
        break;
      case ExpressionKind::nil_expression:
        put("nil");
        break;
      case ExpressionKind::map_entry_expression: {
        const auto& m = e.as<MapEntryExpression>();
        expression(*m.key);
        put(": ");
        expression(*m.value);
        break;
      }
      case ExpressionKind::range_expression: {
        const auto& r = e.as<RangeExpression>();
        grouped(*r.low, tightness(*r.low) <= 2);
        // A number written with a trailing "." would swallow the first dot.
        if (!f_.output.empty() && f_.output.back() == '.') put(" ");
        put("..");
        expression(*r.high);
        break;
      }
      case ExpressionKind::unary_expression: {
        const auto& u = e.as<UnaryExpression>();
        put(u.op == UnaryOp::not_ ? "!" : "-");
        grouped(*u.operand, tightness(*u.operand) < 9);
        break;
      }
      case ExpressionKind::binary_expression: {
        const auto& b = e.as<BinaryExpression>();
        const int p = tightness(e);
        if (isAssignment(b.op)) {
          // The target is a name or an indexer; the value takes the rest.
          grouped(*b.left, tightness(*b.left) < 10);
          put(" ");
          put(toString(b.op));
          put(" ");
          expression(*b.right);
        } else {
          grouped(*b.left, tightness(*b.left) < p);
          put(" ");
          put(toString(b.op));
          put(" ");
          grouped(*b.right, tightness(*b.right) <= p);
        }
        break;
      }
      case ExpressionKind::ternary_expression: {
        const auto& t = e.as<TernaryExpression>();
        put("if ");
        expression(*t.condition);
        put(" ");
        expression(*t.then_value);
        put(" else ");
        expression(*t.else_value);
        break;
      }
    }
  }

  // The token an expression's text starts with (the tree keeps no
  // parentheses; see literalSpan).
  static const Token& leftmost(const Expression& e) {
    switch (e.kind()) {
      case ExpressionKind::binary_expression: return leftmost(*e.as<BinaryExpression>().left);
      case ExpressionKind::indexer_expression: return leftmost(*e.as<IndexerExpression>().object);
      case ExpressionKind::function_call_expression: return leftmost(*e.as<FunctionCallExpression>().callee);
      case ExpressionKind::range_expression: return leftmost(*e.as<RangeExpression>().low);
      case ExpressionKind::map_entry_expression: return leftmost(*e.as<MapEntryExpression>().key);
      default: return e.token;
    }
  }

  // Where a list, set or map literal and its entries lie in the source.
  struct LiteralSpan {
    std::size_t open = kNone;   // the "{"
    std::size_t close = kNone;  // the "}"
    std::vector<std::size_t> starts;  // each entry's first token
  };

  // Empty when the tokens are not known (no comment placing, or a literal
  // that is not the source's own).
  template <class Items>
  std::optional<LiteralSpan> literalSpan(const Expression& e, const Items& items) const {
    if (!placing()) return std::nullopt;
    LiteralSpan s;
    s.open = cp_->nextCode(at(e.token));
    if (!cp_->is(s.open, TokenType::left_brace)) return std::nullopt;
    int depth = 0;
    for (std::size_t i = s.open; i < cp_->tokens.size() && s.close == kNone; i = cp_->nextCode(i)) {
      if (cp_->is(i, TokenType::left_brace)) ++depth;
      if (cp_->is(i, TokenType::right_brace) && --depth == 0) s.close = i;
    }
    if (s.close == kNone) return std::nullopt;
    std::size_t after = s.open;
    for (std::size_t k = 0; k < items.size(); ++k) {
      std::size_t first = at(leftmost(items[k]));
      if (first == kNone || first <= after || first >= s.close) return std::nullopt;
      // Parentheses around the entry's start belong to it.
      while (cp_->is(cp_->prevCode(first), TokenType::left_paren) && cp_->prevCode(first) > after) first = cp_->prevCode(first);
      s.starts.push_back(first);
      after = first;
    }
    return s;
  }

  // The same for the field initialisers of a `new` expression, each of which
  // starts at its field's name.
  std::optional<LiteralSpan> instanceSpan(const InstanceExpression& in) const {
    if (!placing()) return std::nullopt;
    LiteralSpan s;
    s.open = cp_->nextCode(at(in.class_name_token));
    if (!cp_->is(s.open, TokenType::left_brace)) return std::nullopt;
    int depth = 0;
    for (std::size_t i = s.open; i < cp_->tokens.size() && s.close == kNone; i = cp_->nextCode(i)) {
      if (cp_->is(i, TokenType::left_brace)) ++depth;
      if (cp_->is(i, TokenType::right_brace) && --depth == 0) s.close = i;
    }
    if (s.close == kNone || in.field_tokens.size() != in.field_names.size()) return std::nullopt;
    std::size_t after = s.open;
    for (const Token& field : in.field_tokens) {
      const std::size_t first = at(field);
      if (first == kNone || first <= after || first >= s.close) return std::nullopt;
      s.starts.push_back(first);
      after = first;
    }
    return s;
  }

  bool commentsWithin(const LiteralSpan& s) const {
    const std::uint64_t from = cp_->startOf(s.open);
    for (std::size_t i = cp_->cursor; i < cp_->comments.size(); ++i) {
      const auto& c = cp_->comments[i];
      const std::uint64_t start = cp_->tokens[c.token].start;
      if (start >= cp_->startOf(s.close)) break;
      if (start > from && !c.emitted && !c.verbatim) return true;
    }
    return false;
  }

  // A list, set or map literal on one line; or, when comments are written
  // among its entries, one entry a line (entriesOnLines).
  template <class Items>
  void literal(const Expression& e, std::string_view opener, const Items& items) {
    put(opener);
    const auto span = literalSpan(e, items);
    if (!span || !commentsWithin(*span)) {
      joined(items, ", ");
      put("}");
      return;
    }
    entriesOnLines(*span, items.size(), [&](std::size_t k) { expression(items[k]); });
  }

  // The entries of a literal (after its opener) one a line one level deeper,
  // separated by commas, each comment kept before or after the entry it was
  // written at; then the closing brace.
  template <class PrintEntry>
  void entriesOnLines(const LiteralSpan& span, std::size_t count, PrintEntry&& printEntry) {
    hook(span.open);
    newline();
    ++f_.indent_level;
    for (std::size_t k = 0; k < count; ++k) {
      emitBefore(cp_->startOf(span.starts[k]));
      indent();
      printEntry(k);
      if (k + 1 < count) put(",");
      const std::size_t end = memberEnd(k + 1 < count ? span.starts[k + 1] : kNone, span.close);
      hook(withoutComma(end));
      hook(end);
      newline();
    }
    closeBrace(span.close);
  }

  void number(const Expression& e) {
    if (e.token.type == TokenType::number && e.token.end <= f_.source.size() && e.token.start < e.token.end) {
      put(e.token.text(f_.source));
      return;
    }
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, e.as<NumberLiteralExpression>().value);
    put(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
  }

  // --- whole file -----------------------------------------------------------

  void file(Slice<Statement> statements) {
    const auto list = code(statements);
    const std::size_t eof = cp_->tokens.size() - 1;
    this->list(list, cp_->prevCode(eof), kEndOfText, true);
  }

 private:
  Formatter& f_;
  CommentPlacer* cp_ = nullptr;
  std::size_t openEnded_ = kNone;  // output size just after a line ID or tag
  int functionDepth_ = 0;           // function bodies the printer is inside
  bool blockFollows_ = false;       // the statement list() writes next is followed by a block
};

template <class Fn>
Result<void> guarded(Fn&& fn) {
  try {
    fn();
    return {};
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
}

}  // namespace

// --- Formatter ---------------------------------------------------------------

Formatter::Formatter() = default;
Formatter::Formatter(std::string_view text, Options options)
    : source(text), indent_width(options.indent_width), add_missing_ids(options.add_missing_ids) {}
Formatter::~Formatter() = default;
Formatter::Formatter(Formatter&&) noexcept = default;
Formatter& Formatter::operator=(Formatter&&) noexcept = default;

Result<void> Formatter::write(std::string_view text) {
  return guarded([&] { output.append(text); });
}

Result<void> Formatter::writeStatement(const Statement& statement) {
  return guarded([&] { Printer(*this).statement(statement, kNone); });
}

Result<void> Formatter::writeBodyOpts(Slice<Statement> body, bool inlineAllowed) {
  return guarded([&] { Printer(*this).body(body, inlineAllowed, kNone); });
}

Result<void> Formatter::writeExpression(const Expression& expression) {
  return guarded([&] { Printer(*this).expression(expression); });
}

Result<void> Formatter::writeIdToken(const std::optional<Token>& idToken, const utils::uuid::UUID& lineId) {
  return guarded([&] { Printer(*this).idToken(idToken, lineId); });
}

// --- whole files -------------------------------------------------------------

Result<std::string> formatFile(std::string_view source, Slice<Statement> statements, Options options) {
  try {
    Formatter f(source, options);
    f.placer = std::make_unique<CommentPlacer>(source);
    f.placer->placing = true;
    Printer(f).file(statements);
    return std::move(f.output);
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
}

std::vector<std::string_view> commentTexts(std::string_view source) {
  std::vector<std::string_view> out;
  auto lx = lexer::Lexer::init(source);
  for (Token t = lx.next(0); t.type != TokenType::eof; t = lx.next(0)) {
    if (t.type == TokenType::comment) out.push_back(trimLineEnd(t.text(source)));
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace frontend::formatter
