// The vim motions over a view of the lines: each rule walks the bytes of the
// lines it passes and nothing else.
#include "editor/vim/line_motions.h"

#include <algorithm>

#include "core/utf8.h"

namespace editor::vim {

namespace {

using core::utf8::nextBoundary;
using core::utf8::previousBoundary;

// The cast keeps bytes from 0x80 up from turning negative where char is signed.
bool wordChar(char c) { return core::utf8::isWordByte(static_cast<unsigned char>(c)); }
bool blankChar(char c) { return core::utf8::isBlank(static_cast<unsigned char>(c)); }
// Not a word character and not a blank.
bool otherChar(char c) { return !wordChar(c) && !blankChar(c); }

bool allBlank(std::string_view l) { return std::all_of(l.begin(), l.end(), blankChar); }

// Whether `c` belongs to the run a w or b passes whole: a word's characters,
// or with `big` any non-blank.
bool inWholeRun(char c, bool big) { return big ? !blankChar(c) : wordChar(c); }

// Passes the run under the cursor and then the blanks behind it: in 'ab, cd' column 0 goes to 2,
// the comma, and 2 goes to 4, the 'c'. Moving to the next line is a step of its own and skips no
// blanks there.
Position wordForwardStep(const LineSource& lines, Position p, bool big) {
  const std::string_view l = lines[p.line];
  if (p.col >= l.size()) {
    if (p.line + 1 < lines.size()) return {p.line + 1, 0};
    return p;
  }
  std::size_t col = p.col;
  if (inWholeRun(l[col], big)) {
    while (col < l.size() && inWholeRun(l[col], big)) ++col;
  } else {
    // Outside a whole run a single character is passed, so in 'a,,b' each comma is a stop.
    col = nextBoundary(l, col);
  }
  while (col < l.size() && blankChar(l[col])) ++col;
  return {p.line, col};
}

// Blanks to the left go first, then the run or single character before them: in 'ab, cd' column 4
// goes to 2. With only blanks on the left the step ends at column 0, and the next one goes to the
// line above.
Position wordBackwardStep(const LineSource& lines, Position p, bool big) {
  if (p.col == 0) {
    if (p.line > 0) return {p.line - 1, lines[p.line - 1].size()};
    return p;
  }
  const std::string_view l = lines[p.line];
  // Clamped because a column beyond the line would make l[col - 1] read out of range.
  std::size_t col = std::min(p.col, l.size());
  while (col > 0 && blankChar(l[col - 1])) --col;
  if (col == 0) return {p.line, 0};
  if (inWholeRun(l[col - 1], big)) {
    while (col > 0 && inWholeRun(l[col - 1], big)) --col;
  } else {
    col = previousBoundary(l, col);
  }
  return {p.line, col};
}

Position wordEndStep(const LineSource& lines, Position p, bool big) {
  std::size_t line = p.line;
  std::string_view l = lines[line];
  // Starting one character on lets a cursor that already stands on a word end reach the next one.
  std::size_t col = p.col >= l.size() ? l.size() : nextBoundary(l, p.col);
  // Pass blanks and line ends.
  while (true) {
    while (col < l.size() && blankChar(l[col])) ++col;
    if (col < l.size()) break;
    if (line + 1 >= lines.size()) return {line, l.size()};
    l = lines[++line];
    col = 0;
  }
  const char first = l[col];
  std::size_t last = col;
  while (true) {
    const std::size_t next = nextBoundary(l, last);
    // Unlike the w step, this takes punctuation as a run: in 'ab ,;x' a step from 1 finds the ','
    // at 3, adds the ';' at 4 and stops before the 'x', giving 4.
    if (next >= l.size() || !sameWordRun(first, l[next], big)) break;
    last = next;
  }
  return {line, last};
}

// Repeats a step `count` times from `p`; a missing line stays where it is.
template <typename Step>
Position repeatSteps(const LineSource& lines, Position p, std::size_t count, Step step) {
  // One check is enough, since a step that starts on an existing line ends on one. A count of 0
  // returns p.
  if (p.line >= lines.size()) return p;
  for (std::size_t i = 0; i < count; ++i) p = step(p);
  return p;
}

}  // namespace

bool sameWordRun(char a, char b, bool big) noexcept {
  if (big) return !blankChar(a) && !blankChar(b);
  // Two blanks are not a run: both wordChar and otherChar are false for them.
  return wordChar(a) ? wordChar(b) : otherChar(a) && otherChar(b);
}

Position charLeft(const LineSource& lines, Position p, std::size_t count) {
  if (p.line >= lines.size()) return p;
  const std::string_view l = lines[p.line];
  for (std::size_t i = 0; i < count && p.col > 0; ++i) p.col = previousBoundary(l, p.col);
  return p;
}

Position charRight(const LineSource& lines, Position p, std::size_t count) {
  if (p.line >= lines.size()) return p;
  const std::string_view l = lines[p.line];
  for (std::size_t i = 0; i < count && p.col < l.size(); ++i) p.col = nextBoundary(l, p.col);
  return p;
}

Position wordForward(const LineSource& lines, Position p, std::size_t count, bool big) {
  return repeatSteps(lines, p, count, [&](Position q) { return wordForwardStep(lines, q, big); });
}

Position wordBackward(const LineSource& lines, Position p, std::size_t count, bool big) {
  return repeatSteps(lines, p, count, [&](Position q) { return wordBackwardStep(lines, q, big); });
}

Position wordEnd(const LineSource& lines, Position p, std::size_t count, bool big) {
  return repeatSteps(lines, p, count, [&](Position q) { return wordEndStep(lines, q, big); });
}

Position lineStart(Position p) { return {p.line, 0}; }

Position firstNonBlank(const LineSource& lines, Position p) {
  if (p.line >= lines.size()) return p;
  const std::string_view l = lines[p.line];
  std::size_t col = 0;
  while (col < l.size() && blankChar(l[col])) ++col;
  return {p.line, col};
}

Position lineEnd(const LineSource& lines, Position p) {
  if (p.line >= lines.size()) return p;
  const std::string_view l = lines[p.line];
  // The column is where the last character begins: for 'n' and a two-byte character the size is 3
  // and the result 1.
  return {p.line, l.empty() ? 0 : previousBoundary(l, l.size())};
}

Position fileStart() { return {0, 0}; }

// The empty text is handled apart because size() - 1 would wrap.
Position fileEnd(const LineSource& lines) { return {lines.empty() ? 0 : lines.size() - 1, 0}; }

Position paragraphBackward(const LineSource& lines, Position p, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t line = std::min(p.line, lines.size());
    // Set before the search as the result when no blank line is found.
    p = {0, 0};
    while (line > 0) {
      --line;
      if (allBlank(lines[line])) {
        p = {line, 0};
        break;
      }
    }
  }
  return p;
}

Position paragraphForward(const LineSource& lines, Position p, std::size_t count) {
  if (lines.empty()) return p;
  for (std::size_t i = 0; i < count; ++i) {
    // Begins below the current line for the same reason; neighbouring blank lines count one by
    // one.
    std::size_t line = p.line + 1;
    while (line < lines.size() && !allBlank(lines[line])) ++line;
    if (line < lines.size()) {
      p = {line, 0};
    } else {
      p = lineEnd(lines, {lines.size() - 1, 0});
    }
  }
  return p;
}

std::optional<Position> bracketPartner(Position p, const BracketPair& pair) {
  const auto near = [&](Position end) {
    // Written with + 1 on either side, since subtracting from an unsigned column 0 would wrap.
    return p.line == end.line && (p.col == end.col || p.col == end.col + 1 || p.col + 1 == end.col);
  };
  if (near(pair.open)) return pair.close;
  if (near(pair.close)) return pair.open;
  return std::nullopt;
}

std::optional<std::size_t> findInLine(const LineSource& lines, Position p, std::string_view ch, PendingChar kind,
                                      std::size_t count) {
  if (p.line >= lines.size() || ch.empty()) return std::nullopt;
  const std::string_view l = lines[p.line];
  const std::size_t col = std::min(p.col, l.size());
  std::size_t found = 0;
  if (kind == PendingChar::find || kind == PendingChar::till) {
    // Search from the character after the cursor (t: one more, so that a t
    // right before the character moves on to the next one).
    std::size_t from = nextBoundary(l, col);
    // In 'a,b,c' with the cursor at 0, f for ',' searches from 1 and gives 1; t searches from 2,
    // finds the comma at 3 and gives 2.
    if (kind == PendingChar::till) from = nextBoundary(l, from);
    for (std::size_t pos = from; pos < l.size();) {
      pos = l.find(ch, pos);
      if (pos == std::string_view::npos) break;
      // found is raised before the comparison, so a count of 0 matches nothing.
      if (++found == count) return kind == PendingChar::till ? previousBoundary(l, pos) : pos;
      pos = nextBoundary(l, pos);
    }
    return std::nullopt;
  }
  if (kind != PendingChar::find_backward && kind != PendingChar::till_backward) return std::nullopt;
  // F: characters before the cursor; T: before the character left of it.
  const std::size_t limit = kind == PendingChar::find_backward ? col : previousBoundary(l, col);
  for (std::size_t pos = limit; pos > 0;) {
    // rfind takes the last allowed start, so pos - 1 keeps a match strictly before pos; the loop
    // condition keeps it from wrapping at 0.
    const std::size_t at = l.rfind(ch, pos - 1);
    if (at == std::string_view::npos) break;
    if (++found == count) return kind == PendingChar::till_backward ? nextBoundary(l, at) : at;
    pos = at;
  }
  return std::nullopt;
}

PendingChar reversedFind(PendingChar kind) noexcept {
  switch (kind) {
    case PendingChar::find: return PendingChar::find_backward;
    case PendingChar::find_backward: return PendingChar::find;
    case PendingChar::till: return PendingChar::till_backward;
    case PendingChar::till_backward: return PendingChar::till;
    // findInLine answers none with nothing, so reversing a kind that is no find does no search.
    default: return PendingChar::none;
  }
}

}  // namespace editor::vim
