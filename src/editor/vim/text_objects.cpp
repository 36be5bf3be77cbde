// Vim text objects: the word, WORD, paragraph, quoted string or bracketed
// block around the cursor, taken whole by a waiting operator (diw, ca", yi{)
// or made the selection of a visual mode (viw, va().
#include <algorithm>
#include <optional>
#include <vector>

#include "core/input_helpers.h"
#include "core/utf8.h"
#include "editor/vim/buffer_edits.h"
#include "editor/vim/vim.h"

namespace editor::vim::text_objects {

namespace {

using core::Position;
using core::utf8::nextBoundary;
using core::utf8::previousBoundary;

// A found object: [from, to) when charwise; the lines from.line to to.line
// when linewise.
struct Range {
  Position from;
  Position to;
  bool linewise = false;
};

bool blank(char c) { return core::utf8::isBlank(static_cast<unsigned char>(c)); }

bool blankLine(std::string_view l) { return std::all_of(l.begin(), l.end(), blank); }

// Runs for word objects: blanks, word characters, other characters; for
// WORD objects: blanks and non-blanks.
int classOf(char c, bool big) {
  if (blank(c)) return 0;
  if (big) return 1;
  return core::utf8::isWordByte(static_cast<unsigned char>(c)) ? 1 : 2;
}

// The end of the run that starts at or contains `col` (col < size).
std::size_t runEnd(std::string_view l, std::size_t col, bool big) {
  const int k = classOf(l[col], big);
  while (col < l.size() && classOf(l[col], big) == k) ++col;
  return col;
}

std::size_t runStart(std::string_view l, std::size_t col, bool big) {
  const int k = classOf(l[col], big);
  while (col > 0 && classOf(l[col - 1], big) == k) --col;
  return col;
}

std::size_t skipBlanks(std::string_view l, std::size_t col) {
  while (col < l.size() && blank(l[col])) ++col;
  return col;
}

// The blanks before `from`, unless they are the line's indentation.
std::size_t leadingBlanks(std::string_view l, std::size_t from) {
  std::size_t s = from;
  while (s > 0 && blank(l[s - 1])) --s;
  return s > 0 ? s : from;
}

// The column of the character the cursor stands on (the last one when it
// stands past the line's end).
std::size_t onCharacter(std::string_view l, std::size_t col) {
  if (col >= l.size()) return previousBoundary(l, l.size());
  return core::utf8::snapToBoundary(l, col);
}

// iw, aw, iW, aW: inner takes n runs (words and the blanks between count
// alike); around takes n words with the blanks after them (or, without any,
// the blanks before the first), or from a blank the blanks and the word after.
std::optional<Range> wordObject(const core::TextBuffer& buffer, Position at, bool big, bool around, std::size_t n) {
  const std::string_view l = buffer.line(at.line);
  if (l.empty()) return std::nullopt;
  const std::size_t col = onCharacter(l, at.col);
  std::size_t from = runStart(l, col, big), to = runEnd(l, col, big);
  if (!around) {
    for (std::size_t i = 1; i < n && to < l.size(); ++i) to = runEnd(l, to, big);
    return Range{{at.line, from}, {at.line, to}};
  }
  if (blank(l[col])) {
    for (std::size_t i = 0; i < n && to < l.size(); ++i) {
      to = skipBlanks(l, to);
      if (to < l.size()) to = runEnd(l, to, big);
    }
    return Range{{at.line, from}, {at.line, to}};
  }
  for (std::size_t i = 1; i < n && to < l.size(); ++i) {
    to = skipBlanks(l, to);
    if (to < l.size()) to = runEnd(l, to, big);
  }
  if (const std::size_t trail = skipBlanks(l, to); trail > to) {
    to = trail;
  } else {
    from = leadingBlanks(l, from);
  }
  return Range{{at.line, from}, {at.line, to}};
}

// ip, ap: the run of non-blank lines (or of blank lines) around the cursor's
// line; around adds the blank lines after it (without any, those before it),
// or from a blank line the paragraph after.
std::optional<Range> paragraphObject(const core::TextBuffer& buffer, std::size_t line, bool around, std::size_t n) {
  const std::size_t count = buffer.lineCount();
  const auto isBlank = [&](std::size_t i) { return blankLine(buffer.line(i)); };
  const auto lastOfRun = [&](std::size_t i) {
    const bool kind = isBlank(i);
    while (i + 1 < count && isBlank(i + 1) == kind) ++i;
    return i;
  };
  std::size_t first = line;
  while (first > 0 && isBlank(first - 1) == isBlank(line)) --first;
  std::size_t last = lastOfRun(line);
  if (!around) {
    for (std::size_t i = 1; i < n && last + 1 < count; ++i) last = lastOfRun(last + 1);
  } else if (isBlank(line)) {
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0 && last + 1 < count) last = lastOfRun(last + 1);
      if (last + 1 < count) last = lastOfRun(last + 1);
    }
  } else {
    bool trailing = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0 && last + 1 < count) last = lastOfRun(last + 1);
      if (last + 1 < count && isBlank(last + 1)) {
        last = lastOfRun(last + 1);
        trailing = true;
      }
    }
    if (!trailing) {
      while (first > 0 && isBlank(first - 1)) --first;
    }
  }
  return Range{{first, 0}, {last, buffer.line(last).size()}, true};
}

// Whether the byte at `i` is escaped by an odd run of backslashes.
bool escaped(std::string_view l, std::size_t i) {
  std::size_t n = 0;
  while (i > n && l[i - n - 1] == '\\') ++n;
  return n % 2 == 1;
}

// i" a" i' a' i` a`: the quoted string on the cursor's line that holds the
// cursor (quotes pair from the line's start), or else the first one after
// it. Around takes the quotes and the blanks after them (or before them).
std::optional<Range> quoteObject(const core::TextBuffer& buffer, Position at, char q, bool around) {
  const std::string_view l = buffer.line(at.line);
  if (l.empty()) return std::nullopt;
  const std::size_t col = onCharacter(l, at.col);
  std::vector<std::size_t> quotes;
  for (std::size_t i = 0; i < l.size(); ++i) {
    if (l[i] == q && !escaped(l, i)) quotes.push_back(i);
  }
  std::optional<std::pair<std::size_t, std::size_t>> pair;
  if (const auto it = std::ranges::find(quotes, col); it != quotes.end()) {
    const auto k = static_cast<std::size_t>(it - quotes.begin());
    if (k % 2 == 0 && k + 1 < quotes.size()) pair.emplace(quotes[k], quotes[k + 1]);
    if (k % 2 == 1) pair.emplace(quotes[k - 1], quotes[k]);
  } else {
    for (std::size_t k = 0; k + 1 < quotes.size() && !pair; k += 2) {
      if (quotes[k] < col && col < quotes[k + 1]) pair.emplace(quotes[k], quotes[k + 1]);
    }
    if (!pair) {
      const auto after = std::ranges::upper_bound(quotes, col);
      const auto k = static_cast<std::size_t>(after - quotes.begin());
      if (k + 1 < quotes.size()) pair.emplace(quotes[k], quotes[k + 1]);
    }
  }
  if (!pair) return std::nullopt;
  if (!around) return Range{{at.line, pair->first + 1}, {at.line, pair->second}};
  std::size_t from = pair->first, to = pair->second + 1;
  if (const std::size_t trail = skipBlanks(l, to); trail > to) {
    to = trail;
  } else {
    from = leadingBlanks(l, from);
  }
  return Range{{at.line, from}, {at.line, to}};
}

// The byte at a position (0 past a line's end).
char byteAt(const core::TextBuffer& buffer, Position p) {
  const std::string_view l = buffer.line(p.line);
  return p.col < l.size() ? l[p.col] : '\0';
}

// The unmatched `open` at or before `p` (at `p` only when `inclusive`).
std::optional<Position> findOpen(const core::TextBuffer& buffer, Position p, char open, char close, bool inclusive) {
  if (inclusive && byteAt(buffer, p) == open) return p;
  std::size_t depth = 0;
  std::size_t line = p.line;
  std::size_t col = std::min(p.col, buffer.line(line).size());
  while (true) {
    const std::string_view l = buffer.line(line);
    while (col > 0) {
      --col;
      if (l[col] == close) {
        ++depth;
      } else if (l[col] == open) {
        if (depth == 0) return Position{line, col};
        --depth;
      }
    }
    if (line == 0) return std::nullopt;
    --line;
    col = buffer.line(line).size();
  }
}

// The `close` that matches the `open` at `o`.
std::optional<Position> findClose(const core::TextBuffer& buffer, Position o, char open, char close) {
  std::size_t depth = 0;
  std::size_t line = o.line;
  std::size_t col = o.col + 1;
  for (; line < buffer.lineCount(); ++line, col = 0) {
    const std::string_view l = buffer.line(line);
    for (; col < l.size(); ++col) {
      if (l[col] == open) {
        ++depth;
      } else if (l[col] == close) {
        if (depth == 0) return Position{line, col};
        --depth;
      }
    }
  }
  return std::nullopt;
}

// i( a( i{ a{ i[ a[ i< a<: the n-th pair of brackets around the cursor
// (the cursor may stand on either bracket). Inside a block whose brackets
// stand alone at the ends of their lines, inner is the whole lines between.
std::optional<Range> bracketObject(const core::TextBuffer& buffer, Position at, char open, char close, bool around,
                                   std::size_t n) {
  const std::string_view l = buffer.line(at.line);
  Position p{at.line, l.empty() ? 0 : onCharacter(l, at.col)};
  std::optional<Position> o = findOpen(buffer, p, open, close, true);
  std::optional<Position> c = o ? findClose(buffer, *o, open, close) : std::nullopt;
  for (std::size_t i = 1; i < n && c; ++i) {
    o = findOpen(buffer, *o, open, close, false);
    c = o ? findClose(buffer, *o, open, close) : std::nullopt;
  }
  if (!o || !c) return std::nullopt;
  if (around) return Range{*o, {c->line, c->col + 1}};
  const std::string_view open_line = buffer.line(o->line);
  const std::string_view close_line = buffer.line(c->line);
  const bool open_ends_line = std::all_of(open_line.begin() + static_cast<std::ptrdiff_t>(o->col) + 1, open_line.end(), blank);
  const bool close_starts_line =
      std::all_of(close_line.begin(), close_line.begin() + static_cast<std::ptrdiff_t>(c->col), blank);
  if (c->line > o->line && open_ends_line && close_starts_line) {
    if (c->line == o->line + 1) return Range{{o->line, open_line.size()}, {o->line, open_line.size()}};
    return Range{{o->line + 1, 0}, {c->line - 1, buffer.line(c->line - 1).size()}, true};
  }
  return Range{{o->line, o->col + 1}, *c};
}

std::optional<Range> findObject(const core::TextBuffer& buffer, Position at, char obj, bool around, std::size_t n) {
  if (at.line >= buffer.lineCount()) return std::nullopt;
  switch (obj) {
    case 'w': return wordObject(buffer, at, false, around, n);
    case 'W': return wordObject(buffer, at, true, around, n);
    case 'p': return paragraphObject(buffer, at.line, around, n);
    case '"':
    case '\'':
    case '`': return quoteObject(buffer, at, obj, around);
    case '(':
    case ')':
    case 'b': return bracketObject(buffer, at, '(', ')', around, n);
    case '{':
    case '}':
    case 'B': return bracketObject(buffer, at, '{', '}', around, n);
    case '[':
    case ']': return bracketObject(buffer, at, '[', ']', around, n);
    case '<':
    case '>': return bracketObject(buffer, at, '<', '>', around, n);
    default: return std::nullopt;
  }
}

// The object as the selection: VISUAL from its start to its last character,
// or VISUAL LINE over its lines.
void select(State& state, core::TextBuffer& buffer, const Range& r) {
  core::Cursor& c = buffer.primary();
  c.goal_col.reset();
  if (r.linewise) {
    state.mode = Mode::visual_line;
    c.setAnchor(r.from.line, 0);
    c.line = r.to.line;
    c.col = buffer.line(r.to.line).size();
    return;
  }
  state.mode = Mode::visual;
  c.setAnchor(r.from.line, r.from.col);
  if (r.to.col > 0) {
    c.line = r.to.line;
    c.col = previousBoundary(buffer.line(r.to.line), r.to.col);
  } else {
    // The range ends with a line break: the cursor stands past the line's end.
    c.line = r.to.line - 1;
    c.col = buffer.line(c.line).size();
  }
}

}  // namespace

bool isObject(std::string_view ch) noexcept {
  static constexpr std::string_view kObjects = "wWp\"'`()b{}B[]<>";
  return ch.size() == 1 && kObjects.find(ch[0]) != std::string_view::npos;
}

Result<void> apply(const Context& cx, std::string_view ch, bool around) {
  State& state = cx.state;
  core::TextBuffer& buffer = cx.buffer;
  const std::size_t n = std::max<std::uint16_t>(state.count, 1);
  if (!isObject(ch) || buffer.lineCount() == 0) {
    state.clearPending();
    return {};
  }
  const char obj = ch[0];
  if (state.isVisual()) {
    const auto r = findObject(buffer, buffer.primary().position(), obj, around, n);
    state.clearPending();
    if (r && (r->linewise || r->from < r->to)) select(state, buffer, *r);
    return {};
  }
  const PendingOperator op = state.pending_operator;
  if (state.mode != Mode::normal || op == PendingOperator::none ||
      (op != PendingOperator::yank && buffer.read_only)) {
    state.clearPending();
    return {};
  }
  auto& cs = buffer.cursors.cursors;
  if (cs.size() == 1) {
    const auto r = findObject(buffer, buffer.primary().position(), obj, around, n);
    if (!r) {
      state.clearPending();
      return {};
    }
    core::Cursor& c = buffer.primary();
    if (r->linewise) {
      c = core::Cursor::at(r->to.line, 0);
      return operators::executeOperatorAlong(cx, {r->from.line, 0}, MotionKind::linewise, false);
    }
    c = core::Cursor::at(r->to.line, r->to.col);
    return operators::executeOperatorAlong(cx, r->from, MotionKind::exclusive, false);
  }
  // Several cursors: each takes its own object, bottom first, without the
  // registers (as operators with motions do).
  core::CursorSet::sortDescending(cs);
  Result<void> result;
  detail::forEachCursor(buffer, [&] {
    if (!result) return;
    const auto r = findObject(buffer, buffer.primary().position(), obj, around, n);
    if (!r) return;
    core::Cursor& c = buffer.primary();
    c = core::Cursor::at(r->to.line, r->linewise ? 0 : r->to.col);
    const std::size_t lines_before = buffer.lineCount();
    result = operators::executeOperatorNoModeChange(op, buffer, r->from.line, r->linewise ? 0 : r->from.col,
                                                    r->linewise ? MotionKind::linewise : MotionKind::exclusive);
    if (op == PendingOperator::yank) return;
    // The other cursors after the removed text move with it.
    std::vector<core::Cursor> others(cs.begin() + 1, cs.end());
    if (r->linewise) {
      const std::size_t removed = lines_before - buffer.lineCount();
      for (core::Cursor& o : others) {
        if (o.line > r->to.line) o.line -= removed;
      }
    } else {
      core::input_handler::adjustUpperCursors(others, r->to, r->from);
    }
    std::copy(others.begin(), others.end(), cs.begin() + 1);
  });
  buffer.cursors.merge();
  if (op == PendingOperator::change) state.mode = Mode::insert;
  state.clearPending();
  return result;
}

}  // namespace editor::vim::text_objects
