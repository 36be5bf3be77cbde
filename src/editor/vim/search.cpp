/*
 * Runs vim searches through the find bar and moves the primary cursor to the chosen match.
 * Stepping and previewing first pick an index into the bar's match list, then unfold the line,
 * place the cursor and request a reveal. The word search sets only the query, options, register
 * and cursor, and leaves the step to a command in the outbox. Picking the nearest match by a
 * linear scan relies on the list being in buffer order.
 */
#include "editor/vim/search.h"

#include <algorithm>

namespace editor::vim {
using input::Command;
}  // namespace editor::vim

namespace editor::vim::search {

namespace {

// ASCII only: a byte of a multi-byte UTF-8 character counts as a word's end.
bool isWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

void searchPattern(const Context& cx, std::string_view pattern) {
  cx.find.query.setText(pattern);
  cx.find.search(cx.buffer.lines());
}

void clearMatches(const Context& cx) noexcept { cx.find.clearMatches(); }

void goToCurrentMatch(const Context& cx) {
  State& state = cx.state;
  FindReplaceBar& bar = cx.find;
  if (bar.matches.empty()) return;
  // The list may have shrunk since the index was set. The empty check above keeps size() - 1 from
  // wrapping around.
  bar.current_match = std::min(bar.current_match, bar.matches.size() - 1);
  const core::text_search::Match& m = bar.matches[bar.current_match];
  core::TextBuffer& buffer = cx.buffer;
  if (!state.isVisual() && state.mode != Mode::normal) {
    bar.selectCurrentMatch(buffer, cx.wrap);
    return;
  }
  cx.wrap.unfoldLineIfNeeded(m.line, buffer.lines());
  core::Cursor& c = buffer.primary();
  // A visual mode keeps its anchor, so the selection stretches from there to the match.
  if (!state.isVisual()) c.clearAnchor();
  c.line = m.line;
  c.col = m.col;
  c.goal_col.reset();
  if (state.mode == Mode::normal) clampColumn(buffer);
  bar.reveal_request = true;
}

void stepMatch(const Context& cx, bool forward) {
  cx.view.catchUpWithBuffer();
  FindReplaceBar& bar = cx.find;
  if (bar.matches.empty()) return;
  const core::Position at = cx.buffer.primary().position();
  const auto pos = [](const core::text_search::Match& m) { return core::Position{m.line, m.col}; };
  std::size_t i;
  // Both comparisons are strict, so a match starting at the cursor is passed over. With matches at
  // columns 2, 8 and 15 of one line and the cursor at 8, forward picks index 2 and backward index
  // 0.
  if (forward) {
    const auto it = std::ranges::find_if(bar.matches, [&](const core::text_search::Match& m) { return pos(m) > at; });
    i = it == bar.matches.end() ? 0 : static_cast<std::size_t>(it - bar.matches.begin());
  } else {
    const auto it = std::ranges::find_if(bar.matches.rbegin(), bar.matches.rend(),
                                         [&](const core::text_search::Match& m) { return pos(m) < at; });
    // rend() - it counts the matches from the front up to and including the hit, hence the - 1:
    // the middle one of three gives 2 - 1 = 1.
    i = it == bar.matches.rend() ? bar.matches.size() - 1
                                 : static_cast<std::size_t>(bar.matches.rend() - it) - 1;
  }
  bar.current_match = i;
  goToCurrentMatch(cx);
}

void previewFirstMatch(const Context& cx) {
  State& state = cx.state;
  FindReplaceBar& bar = cx.find;
  if (bar.matches.empty()) return;
  // Measured from the stored start, not the cursor, because each preview moves the cursor.
  const core::Position start = state.search_start;
  const auto at = std::ranges::find_if(bar.matches, [&](const core::text_search::Match& m) {
    return core::Position{m.line, m.col} >= start;
  });
  bar.current_match = at == bar.matches.end() ? 0 : static_cast<std::size_t>(at - bar.matches.begin());
  const core::text_search::Match& m = bar.matches[bar.current_match];
  core::TextBuffer& buffer = cx.buffer;
  cx.wrap.unfoldLineIfNeeded(m.line, buffer.lines());
  core::Cursor& c = buffer.primary();
  c.line = m.line;
  c.col = m.col;
  c.setAnchor(m.line, m.col);
  c.goal_col.reset();
  bar.reveal_request = true;
}

void searchWordUnderCursor(const Context& cx, bool forward) {
  State& state = cx.state;
  core::TextBuffer& buffer = cx.buffer;
  const core::Cursor& c = buffer.primary();
  if (c.line >= buffer.lineCount()) return;
  const std::string_view line = buffer.line(c.line);
  if (line.empty()) return;
  std::size_t at = std::min(c.col, line.size() - 1);
  if (!isWordByte(line[at])) {
    while (at < line.size() && !isWordByte(line[at])) ++at;
    if (at == line.size()) return;
  }
  // In "foo  bar_1 x" with the cursor at column 3, `at` has moved to 5, and the word spans 5 up to
  // 10.
  std::size_t begin = at;
  while (begin > 0 && isWordByte(line[begin - 1])) --begin;
  std::size_t end = at;
  while (end < line.size() && isWordByte(line[end])) ++end;
  const std::string word(line.substr(begin, end - begin));
  // The step starts from the word itself, so * goes to the next occurrence
  // and # to the previous one.
  buffer.primary().clearAnchor();
  // From column 7 of a word starting at 5, a backward step would otherwise find this same word.
  buffer.primary().col = begin;

  FindReplaceBar& bar = cx.find;
  // Both options must be set before searchPattern, which searches at once; they stay on
  // afterwards.
  bar.match_case = true;
  bar.whole_word = true;
  searchPattern(cx, word);
  state.registers.search = RegisterSlot{word, false};
  if (!bar.matches.empty()) cx.outbox.command(forward ? Command::nextMatch : Command::prevMatch);
  state.clearPending();
}

}  // namespace editor::vim::search
