/*
 * Holds the find bar's behaviour: searching, keeping the matches right while the text changes,
 * replacing, and the mouse. A search fills `matches` in line order, and the two catchUp methods
 * mend that list from the changed line spans instead of searching the whole text again; both rely
 * on the order and keep it. Replacing runs through editAndCatchUp, which holds the mending back
 * until the edit is finished. `current_match` is an index into the list, so whatever shortens the
 * list has to clamp it afterwards. Clicks are only named here, and the caller carries them out.
 */
#include "editor/find_replace_bar.h"

#include <algorithm>

namespace editor {

namespace {

// Gives 0 without the interface font, which would shrink the button boxes to nothing. The mouse
// handlers that lay out the bar therefore ask hasInterfaceFont first.
float interfaceCell(const rendering::Canvas& canvas) {
  const auto* atlas = canvas.fontAtlas(rendering::FontSlot::ui);
  return atlas ? atlas->cellWidth() : 0.0f;
}

bool hasInterfaceFont(const rendering::Canvas& canvas) { return canvas.fontAtlas(rendering::FontSlot::ui) != nullptr; }

}  // namespace

// The query takes what the fixed parts leave. With cells 8 wide and a bar of 600, the five buttons
// of 24, the counter of 64 and the margins leave 384; the query spans 8 to 392, the toggles start
// at 400 and the close button ends at 584.
FindBarLayout layoutFindBar(float c, float bx, float by, float bw, bool replace_row) {
  FindBarLayout l;
  const float b = 3 * c;
  const float h = kFindBarRowHeight;
  l.height = replace_row ? 2 * h : h;
  float w = bw - (5 * b + 8 * c + 16) - 16;
  const float rowTwo = by + h;
  l.replace_all = {bx + bw - 8 - (11 * c + 16), rowTwo, 11 * c + 16, h};
  l.replace = {l.replace_all.x - 8 - (7 * c + 16), rowTwo, 7 * c + 16, h};
  // Both fields share one width, so the query also gives way to the replace buttons. This bites
  // only with cells narrower than 6.4: at 6 and a bar of 600 the first row would allow 430 but the
  // second only 428.
  if (replace_row) w = std::min(w, l.replace.x - (bx + 8) - 8);
  // In a very narrow bar the field shrinks to 0 and the buttons keep their size, so they may run
  // past the bar's right edge.
  w = std::max(w, 0.0f);
  l.query = {bx + 8, by, w, h};
  float x = bx + 8 + w + 8;
  l.match_case = {x, by, b, h};
  // Each step moves `x` by the width of the box before it, so the order of these lines is the
  // order on screen; the counter's 8 cells are stepped over on the way to the previous button.
  l.whole_word = {x += b, by, b, h};
  l.counter = {x += b, by, 8 * c, h};
  l.previous = {x += 8 * c, by, b, h};
  l.next = {x += b, by, b, h};
  l.close = {x += b, by, b, h};
  l.replacement = {bx + 8, rowTwo, w, h};
  return l;
}

void FindReplaceBar::clampCurrent() {
  current_match = matches.empty() ? 0 : std::min(current_match, matches.size() - 1);
}

// A selection within one line becomes the query. One over several lines, or an empty one, leaves
// the old query standing, which is then searched again because close() threw its matches away.
void FindReplaceBar::openBar(const core::TextBuffer& buffer) {
  open = focused = true;
  replace_focused = false;
  const auto range = buffer.primary().selectionRange();
  if (range && range->start_line == range->end_line && range->start_line < buffer.lineCount()) {
    const std::string_view line = buffer.line(range->start_line);
    // The selection's end is cut to the line's length, so the part taken never reaches past the
    // line.
    const std::size_t end = std::min(range->end_col, line.size());
    if (range->start_col < end) query.setText(std::string_view(line).substr(range->start_col, end - range->start_col));
  }
  if (!query.text.empty()) search(buffer.lines());
}

// The current match is kept by index, not by place: after a search that finds 3, an index of 7
// becomes 2. Nothing is selected or scrolled here.
void FindReplaceBar::search(const core::LineStore& lines) {
  core::text_search::SearchOptions options;
  options.match_case = match_case;
  options.whole_word = whole_word;
  auto found = core::text_search::searchLines(lines, query.text, options);
  if (found) {
    matches = std::move(*found);
  } else {
    // A failed search leaves no matches instead of the ones for an earlier query.
    matches.clear();
  }
  // `live` tells that there is a query, not that it was found.
  live = !query.text.empty();
  clampCurrent();
}

// The searcher is built again only when the query or one of the two options differs from what it
// was made with, so mending after an edit does not rebuild it each time. The reference holds until
// the next rebuild.
core::text_search::Searcher& FindReplaceBar::searcher() {
  if (!searcher_ || searcher_query_ != query.text || searcher_case_ != match_case || searcher_word_ != whole_word) {
    searcher_.emplace(query.text, match_case, whole_word);
    searcher_query_ = query.text;
    searcher_case_ = match_case;
    searcher_word_ = whole_word;
  }
  return *searcher_;
}

void FindReplaceBar::catchUp(const core::LineStore& lines, const core::ChangeSpan& span) {
  // During the bar's own edits this does nothing; editAndCatchUp passes on all their spans at the
  // end.
  if (editing_) return;
  const auto byLine = [](const core::text_search::Match& m, std::size_t line) { return m.line < line; };
  auto first = std::lower_bound(matches.begin(), matches.end(), span.first, byLine);
  auto last = std::lower_bound(first, matches.end(), span.first + span.removed, byLine);
  // Matches below the change move with their lines.
  const std::size_t shift = span.added - span.removed;  // modular
  if (shift != 0) {
    for (auto it = last; it != matches.end(); ++it) it->line += shift;
  }
  // An empty query has nothing to look for, so the changed lines just lose their matches, before a
  // searcher is asked for.
  if (query.text.empty()) {
    matches.erase(first, last);
    clampCurrent();
    return;
  }
  // The changed lines' new matches overwrite the old ones in place while they
  // fit; only a different count moves the matches after them.
  core::text_search::Searcher& find = searcher();
  // Only the new matches that find no old slot end up here. With 3 old and 2 new, two are
  // overwritten and the third is erased; with 1 old and 3 new, one is overwritten and two are
  // inserted behind it. So either old slots are left over or this list is filled, never both.
  scratch_.clear();
  const std::size_t limit = std::min(span.first + span.added, lines.size());
  for (std::size_t i = span.first; i < limit; ++i) {
    find.scanLine(lines[i], false, [&](std::size_t col) {
      const core::text_search::Match m{i, col, find.queryLength()};
      if (first != last) {
        *first++ = m;
      } else {
        scratch_.push_back(m);
      }
      return true;
    });
  }
  if (scratch_.empty()) {
    matches.erase(first, last);
  } else {
    matches.insert(first, scratch_.begin(), scratch_.end());
  }
  clampCurrent();
}

// Mends the matches after several changes. The spans must come in rising line order, with `first`
// counted in the text as it is now.
void FindReplaceBar::catchUp(const core::LineStore& lines, std::span<const core::ChangeSpan> spans) {
  if (editing_ || spans.empty()) return;
  if (spans.size() == 1) return catchUp(lines, spans.front());
  // One pass: unchanged lines' matches move to their new lines, changed lines
  // are searched again.
  scratch_.clear();
  scratch_.reserve(matches.size());
  core::text_search::Searcher* find = query.text.empty() ? nullptr : &searcher();
  std::size_t j = 0, delta = 0;  // delta: modular, lines added less removed so far
  for (const core::ChangeSpan& s : spans) {
    const std::size_t oldFirst = s.first - delta;
    for (; j < matches.size() && matches[j].line < oldFirst; ++j) {
      scratch_.push_back(matches[j]);
      scratch_.back().line += delta;
    }
    while (j < matches.size() && matches[j].line < oldFirst + s.removed) ++j;
    const std::size_t limit = std::min(s.first + s.added, lines.size());
    // With an empty query `find` is null and the changed lines get no new matches.
    for (std::size_t i = s.first; find && i < limit; ++i) {
      find->scanLine(lines[i], false, [&](std::size_t col) {
        scratch_.push_back({i, col, find->queryLength()});
        return true;
      });
    }
    delta += s.added - s.removed;
  }
  for (; j < matches.size(); ++j) {
    scratch_.push_back(matches[j]);
    scratch_.back().line += delta;
  }
  // Swapping leaves the old list's storage in `scratch_`, to be filled again next time.
  matches.swap(scratch_);
  clampCurrent();
}

// Runs an edit of many steps and mends the matches once, from the spans gathered meanwhile. The
// tracker is declared before `restore`, so it is detached before it is destroyed, also when the
// edit throws.
template <typename Edit>
void FindReplaceBar::editAndCatchUp(core::TextBuffer& buffer, Edit&& edit) {
  core::SpanTracker spans;
  buffer.attachTracker(&spans);
  editing_ = true;
  struct Restore {
    FindReplaceBar& bar;
    core::TextBuffer& buffer;
    core::SpanTracker& spans;
    ~Restore() {
      bar.editing_ = false;
      buffer.detachTracker(&spans);
    }
  } restore{*this, buffer, spans};
  edit();
  // The flag has to fall before catchUp, which returns at once while it is set; `restore` would
  // clear it only afterwards.
  editing_ = false;
  catchUp(buffer.lines(), spans.takeSpans());
}

// Puts the anchor at the match's start and the caret at its end, so the replacement can delete it
// as a plain selection. A folded line is opened first, so that the match is not left hidden.
void FindReplaceBar::selectCurrentMatch(core::TextBuffer& buffer, core::WrapMap& map) {
  if (matches.empty()) return;
  clampCurrent();
  const auto m = matches[current_match];
  map.unfoldLineIfNeeded(m.line, buffer.lines());
  core::Cursor& c = buffer.primary();
  c.setAnchor(m.line, m.col);
  c.line = m.line;
  c.col = m.col + m.length;
  // The remembered column of earlier vertical moves no longer fits the new caret place.
  c.goal_col.reset();
  reveal_request = true;
}

// After a replacement from `start` to `end`: the first match starting at or
// after the inserted text, else the last one ending at or before its start;
// else nothing is selected. The replacement itself is never selected, so a
// replacement holding the query moves on instead of growing in place.
void FindReplaceBar::selectMatchAfterReplace(core::TextBuffer& buffer, core::WrapMap& map, core::Position start,
                                             core::Position end) {
  if (matches.empty()) {
    current_match = 0;
    return;
  }
  // Replacing the first "a" of "a a" with "aa" gives "aa a" with matches at columns 0, 1 and 3.
  // The inserted text ends at 2, so the one at 3 is chosen.
  for (std::size_t i = 0; i < matches.size(); ++i) {
    if (core::Position{matches[i].line, matches[i].col} >= end) {
      current_match = i;
      return selectCurrentMatch(buffer, map);
    }
  }
  // The test comes before the decrement, so the unsigned index ends cleanly at 0.
  for (std::size_t i = matches.size(); i-- > 0;) {
    if (core::Position{matches[i].line, matches[i].col + matches[i].length} <= start) {
      current_match = i;
      return selectCurrentMatch(buffer, map);
    }
  }
  current_match = 0;
}

// Selects the match, then deletes and inserts in one undo group. The other cursors are dropped
// first, so that only the match is replaced. The caret before and after the insertion marks the
// new text's bounds for the choice of the next match.
void FindReplaceBar::replaceCurrentMatch(core::TextBuffer& buffer, core::WrapMap& map) {
  if (matches.empty() || buffer.read_only) return;
  buffer.cursors.collapse();
  selectCurrentMatch(buffer, map);
  core::Position start, end;
  editAndCatchUp(buffer, [&] {
    core::UndoGroup group(buffer);
    buffer.deleteSelection();
    start = buffer.primary().position();
    (void)buffer.insertText(replacement.text);
    end = buffer.primary().position();
  });
  selectMatchAfterReplace(buffer, map, start, end);
}

// Works from the last match to the first, so a replacement of another length or with line breaks
// does not shift the places still to be done. One undo group covers them all. Afterwards `matches`
// holds what the new text contains: replacing "a" with "aa" leaves two for each one replaced.
void FindReplaceBar::replaceAllMatches(core::TextBuffer& buffer) {
  if (matches.empty() || buffer.read_only) return;
  buffer.cursors.collapse();
  const std::vector<core::text_search::Match> copy = matches;
  editAndCatchUp(buffer, [&] {
    core::UndoGroup group(buffer);
    for (auto it = copy.rbegin(); it != copy.rend(); ++it) {
      core::Cursor& c = buffer.primary();
      c = core::Cursor::at(it->line, it->col + it->length);
      c.setAnchor(it->line, it->col);
      buffer.deleteSelection();
      (void)buffer.insertText(replacement.text);
    }
  });
  current_match = 0;
}

void FindReplaceBar::previousMatch(core::TextBuffer& buffer, core::WrapMap& map) {
  if (matches.empty()) return;
  // From the first match this goes round to the last. An index beyond the list is cut first: 9
  // with 3 matches gives 2.
  current_match = current_match == 0 ? matches.size() - 1 : std::min(current_match, matches.size()) - 1;
  selectCurrentMatch(buffer, map);
}

void FindReplaceBar::nextMatch(core::TextBuffer& buffer, core::WrapMap& map) {
  if (matches.empty()) return;
  current_match = (current_match + 1) % matches.size();
  selectCurrentMatch(buffer, map);
}

// The query and the replacement text stay, so the bar opens with them again.
void FindReplaceBar::close() {
  open = focused = replace_row = false;
  clearMatches();
  hovered.reset();
}

void FindReplaceBar::clearMatches() {
  matches.clear();
  current_match = 0;
  live = false;
}

void FindReplaceBar::toggleMatchCase(const core::LineStore& lines) {
  match_case = !match_case;
  search(lines);
}

void FindReplaceBar::toggleWholeWord(const core::LineStore& lines) {
  whole_word = !whole_word;
  search(lines);
}

// Tells what was hit, or nothing when the bar is closed or the point lies outside it. Buttons
// change no state here; only the two text fields take the focus and the caret at once.
std::optional<FindBarClick> FindReplaceBar::handleMouseDown(const ui::Rect& box, const rendering::Canvas& canvas,
                                                            float x, float y, bool shift) {
  if (!open || !hasInterfaceFont(canvas)) return std::nullopt;
  const float bx = box.x;
  const float by = box.y;
  const float bw = box.width;
  if (!(x >= bx && x < bx + bw && y >= by && y < by + height())) return std::nullopt;
  const FindBarLayout l = layoutFindBar(interfaceCell(canvas), bx, by, bw, replace_row);
  if (y >= by + kFindBarRowHeight) {
    if (!replace_row) return std::nullopt;
    if (l.replace_all.contains(x, y)) return FindBarClick::replace_all;
    if (l.replace.contains(x, y)) return FindBarClick::replace;
    // What is not a button counts as the field, the gaps between the boxes included. The first row
    // does the same with the query, so a click on the counter focuses it.
    replacement.handleMouseDown(l.replacement, canvas, x, y, shift);
    focused = replace_focused = true;
    return FindBarClick::replacement_field;
  }
  if (l.close.contains(x, y)) return FindBarClick::close;
  if (l.next.contains(x, y)) return FindBarClick::next;
  if (l.previous.contains(x, y)) return FindBarClick::previous;
  if (l.match_case.contains(x, y)) return FindBarClick::match_case;
  if (l.whole_word.contains(x, y)) return FindBarClick::whole_word;
  query.handleMouseDown(l.query, canvas, x, y, shift);
  focused = true;
  replace_focused = false;
  return FindBarClick::query_field;
}

void FindReplaceBar::handleMouseMove(const ui::Rect& box, const rendering::Canvas& canvas, float x, float y) {
  if (!open) return;
  const float bx = box.x;
  const float by = box.y;
  const float bw = box.width;
  // Cleared before the bounds are checked, so a pointer that leaves the bar or moves onto a field
  // loses its highlight.
  hovered.reset();
  if (!hasInterfaceFont(canvas) || !(x >= bx && x < bx + bw && y >= by && y < by + height())) return;
  const FindBarLayout l = layoutFindBar(interfaceCell(canvas), bx, by, bw, replace_row);
  if (y < by + kFindBarRowHeight) {
    if (l.close.contains(x, y)) hovered = FindBarControl::close;
    else if (l.next.contains(x, y)) hovered = FindBarControl::next;
    else if (l.previous.contains(x, y)) hovered = FindBarControl::previous;
    else if (l.match_case.contains(x, y)) hovered = FindBarControl::match_case;
    else if (l.whole_word.contains(x, y)) hovered = FindBarControl::whole_word;
  } else if (replace_row) {
    if (l.replace_all.contains(x, y)) hovered = FindBarControl::replace_all;
    else if (l.replace.contains(x, y)) hovered = FindBarControl::replace;
  }
}

// Goes on while the field is selecting, even with the pointer outside the bar; the height is
// ignored. Only the caret moves, so the selection stretches from the anchor left by the press.
void FindReplaceBar::handleMouseDrag(const ui::Rect& box, const rendering::Canvas& canvas, float x, float /*y*/) {
  if (!open) return;
  ui::TextInput& field = replace_focused ? replacement : query;
  if (!field.mouse_selecting) return;
  // Both fields start 8 from the bar's edge in layoutFindBar, so one offset serves either; the
  // further 4 is the text's inset in the field.
  const float r = x - (box.x + 8) - 4;
  std::size_t caret = 0;
  if (r > 0) {
    caret = field.text.size();
    const std::string_view text = field.text;
    std::size_t at = 0;
    float before = 0;
    while (at < text.size()) {
      const std::size_t next = ui::nextBoundary(text, at);
      const float after = canvas.measureText(field.font_slot, text.substr(0, next));
      // The caret goes to the nearer side of a character. With characters 10 wide and the pointer
      // at 14, the second one's middle is 15, so the caret lands before it, at 1; at 16 it would
      // go on to 2.
      if ((before + after) / 2 > r) {
        caret = at;
        break;
      }
      before = after;
      at = next;
    }
  }
  field.cursor = caret;
}

void FindReplaceBar::handleMouseUp() {
  for (ui::TextInput* field : {&query, &replacement}) {
    field->mouse_selecting = false;
    // A click without a drag leaves the anchor on the caret; dropping it avoids an empty
    // selection.
    if (field->has_anchor && field->anchor == field->cursor) field->has_anchor = false;
  }
}

// Lays the bar out again from the box given now, so the tooltip follows a bar that has moved since
// the pointer did. `hovered` is only set while the interface font is there, which keeps the cell
// width from being 0 at that time.
std::optional<ui::TooltipAnchor> FindReplaceBar::tooltipInfo(const ui::Rect& box,
                                                             const rendering::Canvas& canvas) const {
  if (!hovered) return std::nullopt;
  const FindBarLayout l = layoutFindBar(interfaceCell(canvas), box.x, box.y, box.width, replace_row);
  const auto tip = [](std::string_view text, const ui::Rect& box) {
    return ui::TooltipAnchor{text, {box.x, box.y, box.width, kFindBarRowHeight}};
  };
  switch (*hovered) {
    case FindBarControl::previous: return tip("Previous Match", l.previous);
    case FindBarControl::next: return tip("Next Match", l.next);
    case FindBarControl::close: return tip("Close", l.close);
    case FindBarControl::match_case: return tip("Match Case", l.match_case);
    case FindBarControl::whole_word: return tip("Match Whole Word", l.whole_word);
    case FindBarControl::replace: return tip("Replace", l.replace);
    case FindBarControl::replace_all: return tip("Replace All", l.replace_all);
  }
  return std::nullopt;
}

}  // namespace editor
