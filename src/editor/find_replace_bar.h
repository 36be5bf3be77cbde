// The editor's find and replace bar: a query field with match-case and
// whole-word toggles, a match counter, previous, next and close buttons, and an
// optional second row with a replacement field and Replace / Replace All.
//
// The matches always describe the buffer's current text: search() scans every
// line, catchUp() replaces only the matches of the lines a change span names
// (a match never spans lines) and gives the same list. Replace and Replace All
// each undo as one step (core::UndoGroup). Layout is one pure function shared
// by hit testing and tooltips; without an interface font every width is 0 and
// nothing is hit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/change_span.h"
#include "core/text_buffer.h"
#include "core/text_search.h"
#include "core/wrap_map.h"
#include "config/theme.h"
#include "rendering/canvas.h"
#include "ui/text_input.h"
#include "ui/tooltip.h"

namespace editor {

// Controls that show tooltips.
enum class FindBarControl : std::uint8_t {
  previous = 0,
  next = 1,
  close = 2,
  replace = 3,
  replace_all = 4,
  match_case = 5,
  whole_word = 6
};

// What a press on the bar asks the shell to do.
enum class FindBarClick : std::uint8_t {
  previous = 1,
  next = 2,
  close = 3,
  query_field = 4,
  replacement_field = 5,
  replace = 6,
  replace_all = 7,
  match_case = 8,
  whole_word = 9
};

struct FindBarLayout {
  float height = 28;
  ui::Rect query, match_case, whole_word, counter, previous, next, close;
  ui::Rect replacement, replace, replace_all;  // second row, when shown
};

inline constexpr float kFindBarRowHeight = 28;

// c is the interface font's cell width (0 without a font).
FindBarLayout layoutFindBar(float c, float bx, float by, float bw, bool replace_row);

// The counter's text: "i/n", "0/0" for a query without matches, empty for an
// empty query.
std::string_view findCounterText(std::size_t current, std::size_t count, bool queryEmpty, char (&buf)[48]) noexcept;

class FindReplaceBar {
 public:
  ui::TextInput query;
  ui::TextInput replacement;
  std::vector<core::text_search::Match> matches;  // buffer order
  std::size_t current_match = 0;
  bool open = false;
  bool focused = false;
  bool replace_row = false;
  bool match_case = false;
  bool whole_word = false;
  bool replace_focused = false;
  std::optional<FindBarControl> hovered;
  bool reveal_request = false;
  // The matches follow the text while the bar is closed: a vim search left
  // its highlights (and n, N step through them) until they are cleared.
  bool live = false;

  // Shows the bar with the query field focused; a non-empty one-line primary
  // selection becomes the query. Searches when the query is not empty.
  void openBar(const core::TextBuffer& buffer);
  // Every match over all lines; the current index is limited to the last.
  // A non-empty query keeps the matches live after the bar closes.
  void search(const core::LineStore& lines);
  // Whether edits must bring the matches up to date.
  bool tracking() const noexcept { return open || live; }
  // After the change `span`: the same list search() would give, scanning only
  // the changed lines.
  void catchUp(const core::LineStore& lines, const core::ChangeSpan& span);
  // The same for a tracker's disjoint spans (ascending, current coordinates).
  void catchUp(const core::LineStore& lines, std::span<const core::ChangeSpan> spans);
  // Selects the current match on the primary cursor (opening one fold level
  // around it) and requests that it be revealed.
  void selectCurrentMatch(core::TextBuffer& buffer, core::WrapMap& map);
  void replaceCurrentMatch(core::TextBuffer& buffer, core::WrapMap& map);
  void replaceAllMatches(core::TextBuffer& buffer);

  // Click results the shell carries out.
  void previousMatch(core::TextBuffer& buffer, core::WrapMap& map);
  void nextMatch(core::TextBuffer& buffer, core::WrapMap& map);
  void close();
  // Matches and highlights gone (the query stays); edits no longer search.
  void clearMatches();
  void toggleMatchCase(const core::LineStore& lines);
  void toggleWholeWord(const core::LineStore& lines);

  // Presses, hover, drags and tooltips take the box the bar is painted over
  // (its left, top and width; the bar is height() high), then the point.
  std::optional<FindBarClick> handleMouseDown(const ui::Rect& box, const rendering::Canvas& canvas, float x, float y,
                                              bool shift);
  void handleMouseMove(const ui::Rect& box, const rendering::Canvas& canvas, float x, float y);
  // A field's drag selection follows the pointer's x, wherever its y.
  void handleMouseDrag(const ui::Rect& box, const rendering::Canvas& canvas, float x, float y);
  void handleMouseUp();
  std::optional<ui::TooltipAnchor> tooltipInfo(const ui::Rect& box, const rendering::Canvas& canvas) const;

  float height() const { return replace_row ? 2 * kFindBarRowHeight : kFindBarRowHeight; }
  // The strip the bar takes above the text: its height while open, else 0.
  float shownHeight() const { return open ? height() : 0.0f; }

  // Paints the bar over `box` (as wide as the text below it, height() high):
  // the query field, the toggles, the match counter and the buttons, and the
  // replace row when shown.
  Result<void> paint(rendering::Canvas& canvas, const ui::Rect& box, const config::Theme& theme) const;
  // Drawing of the bar's buttons. A toggle ("Aa", "W") shows a fill and
  // outline while active, a fill while hovered; an icon button a fill while
  // hovered.
  Result<void> renderToggleButton(rendering::Canvas& canvas, std::string_view label, FindBarControl control,
                                  bool active, float x, float y, float width) const;
  static Result<void> renderIconButton(std::optional<FindBarControl> hovered_control, rendering::Canvas& canvas,
                                       std::uint8_t icon, FindBarControl control, float x, float y, float width);

 private:
  void clampCurrent();
  // The searcher for the current query and options, built again only when they change.
  core::text_search::Searcher& searcher();
  // Runs `edit` on the buffer, then brings the matches up to date from the
  // spans it changed. Catch-ups asked for meanwhile (by a listener of the
  // buffer) are skipped: these spans already cover them.
  template <typename Edit>
  void editAndCatchUp(core::TextBuffer& buffer, Edit&& edit);
  void selectMatchAfterReplace(core::TextBuffer& buffer, core::WrapMap& map, core::Position start, core::Position end);

  std::optional<core::text_search::Searcher> searcher_;
  std::string searcher_query_;
  bool searcher_case_ = false;
  bool searcher_word_ = false;
  bool editing_ = false;
  std::vector<core::text_search::Match> scratch_;  // the next list while catching up over several spans
};

}  // namespace editor
