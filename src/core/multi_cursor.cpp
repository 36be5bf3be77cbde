/*
 * Grows and shrinks a buffer's set of cursors, vertically line by line or by occurrences of a
 * text. Both vertical commands run through one routine, which measures from an origin kept in the
 * cursor set between calls, so that going the opposite way takes cursors back before it adds new
 * ones. The occurrence command also spans calls: it first settles the search text, selecting a
 * word if need be, and later calls look past the last cursor and then wrap to the top. Lines
 * inside closed folds get no new cursor.
 */
#include "core/multi_cursor.h"

#include <algorithm>
#include <optional>

#include "core/text_search.h"
#include "core/utf8.h"
#include "core/wrap_map.h"

namespace core::multi_cursor {

using core::Cursor;
using core::Position;

namespace {

// Without a fold map no line counts as hidden.
bool hidden(const core::WrapMap* folds, std::size_t line) { return folds && folds->isHidden(line); }

void addVertical(core::TextBuffer& buffer, bool below, const core::WrapMap* folds) {
  auto& set = buffer.cursors;
  auto& cs = set.cursors;
  if (!set.vertical_origin) set.vertical_origin = set.primary().position();
  const Position origin = *set.vertical_origin;

  // A cursor on the far side of the origin: remove the farthest one (the
  // first in list order among those on the same line).
  std::optional<std::size_t> far;
  for (std::size_t i = 0; i < cs.size(); ++i) {
    const bool beyond = below ? cs[i].line < origin.line : cs[i].line > origin.line;
    if (!beyond) continue;
    if (!far || (below ? cs[i].line < cs[*far].line : cs[i].line > cs[*far].line)) far = i;
  }
  if (far) {
    cs.erase(cs.begin() + static_cast<std::ptrdiff_t>(*far));
    if (cs.size() < 2) set.vertical_origin.reset();
    return;
  }

  std::size_t edge = cs.front().line;
  for (const auto& c : cs) edge = below ? std::max(edge, c.line) : std::min(edge, c.line);
  // The next shown line past the edge: a closed fold is one row.
  std::size_t target = edge;
  do {
    if (below ? target + 1 >= buffer.lineCount() : target == 0) return;
    target = below ? target + 1 : target - 1;
  } while (hidden(folds, target));
  // The column comes from the origin, not from the edge cursor, so a short line does not narrow
  // the ones after it: from column 20, a 5-byte line gets at most 5 and a following 30-byte line
  // starts again from 20.
  const std::size_t col = buffer.snapColumn(target, std::min(origin.col, buffer.line(target).size()));
  for (const auto& c : cs) {
    if (c.line == target && c.col == col) return;
  }
  cs.push_back(Cursor::at(target, col));
}

}  // namespace

void addCursorBelow(core::TextBuffer& buffer, const core::WrapMap* folds) { addVertical(buffer, true, folds); }
void addCursorAbove(core::TextBuffer& buffer, const core::WrapMap* folds) { addVertical(buffer, false, folds); }

void addCursorNextOccurrence(core::TextBuffer& buffer, const core::WrapMap* folds) {
  if (buffer.lineCount() == 0) return;
  auto& set = buffer.cursors;
  Cursor& primary = set.primary();

  if (!primary.hasSelection() && !set.search_text) {
    if (primary.line >= buffer.lineCount()) return;
    const std::string_view l = buffer.line(primary.line);
    const auto word = [&](std::size_t k) { return core::utf8::isWordByte(static_cast<unsigned char>(l[k])); };
    std::size_t start = std::min(primary.col, l.size());
    std::size_t end = start;
    // A cursor just behind a word counts as on it: in "foo bar", column 3 selects "foo".
    if (start < l.size() && word(start)) {
      while (end < l.size() && word(end)) ++end;
    } else if (!(start > 0 && word(start - 1))) {
      return;
    }
    while (start > 0 && word(start - 1)) --start;
    set.search_text = l.substr(start, end - start);
    primary.setAnchor(primary.line, start);
    primary.col = end;
    primary.goal_col.reset();
    return;
  }

  if (!set.search_text) {
    // A selection is certain here, as the branch above returns when both it and the search text
    // are absent.
    const auto r = *primary.selectionRange();
    if (r.start_line != r.end_line || r.start_line >= buffer.lineCount()) return;
    const std::string_view l = buffer.line(r.start_line);
    const std::size_t end = std::min(r.end_col, l.size());
    if (r.start_col >= end) return;
    set.search_text = l.substr(r.start_col, end - r.start_col);
  }
  const std::string query = *set.search_text;

  Position last{};
  for (const auto& c : set.cursors) last = std::max(last, c.position());

  text_search::SearchOptions options;
  options.start_line = last.line;
  options.match_case = true;
  std::optional<text_search::Match> found;
  // A match starting at or after the last cursor ends after every cursor, so
  // none can stand at its end.
  text_search::forEachMatch(buffer.lines(), query, options, [&](const text_search::Match& m) {
    if ((m.line == last.line && m.col < last.col) || hidden(folds, m.line)) return true;
    found = m;
    return false;
  });
  if (found) {
    Cursor c = Cursor::at(found->line, found->col + found->length);
    c.setAnchor(found->line, found->col);
    set.cursors.push_back(c);
    return;
  }

  std::vector<Position> ends;
  ends.reserve(set.cursors.size());
  for (const auto& c : set.cursors) ends.push_back(c.position());
  // Sorted for the binary search below, which skips matches that already have a cursor at their
  // end.
  std::sort(ends.begin(), ends.end());
  options.start_line = 0;
  options.end_line = last.line + 1;
  text_search::forEachMatch(buffer.lines(), query, options, [&](const text_search::Match& m) {
    if (hidden(folds, m.line) || std::binary_search(ends.begin(), ends.end(), Position{m.line, m.col + m.length})) {
      return true;
    }
    found = m;
    return false;
  });
  if (found) {
    Cursor c = Cursor::at(found->line, found->col + found->length);
    c.setAnchor(found->line, found->col);
    set.addCursorFull(c);
  }
}

}  // namespace core::multi_cursor
