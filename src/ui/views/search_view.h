// The sidebar's "Search" view: find in files over the project's scripts.
//
// A header band holds the query field and the "Aa" (Match Case) and "W"
// (Match Whole Word) toggles; below a summary line the results are grouped by
// file: a header row per file (chevron, path relative to the project root,
// match count) and, unless the group is collapsed, one row per matching line.
// A search runs only when the shell calls `search` (Return in the field):
// typing and flipping a toggle leave the shown results alone.
//
// Hit testing walks the same rows painting does. Presses and hover count
// only inside the rows' area, [top + 60, top + ch - 8), where rows are drawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "input/keys.h"
#include "rendering/canvas.h"
#include "ui/text_input.h"
#include "ui/views/search_results.h"
#include "ui/views/view_area.h"
#include "utils/result.h"

namespace config {
struct Theme;
}

namespace ui {

// What a press on the view asks of the caller. `path` is lent until the next
// search.
struct SearchClick {
  enum class Kind : std::uint8_t { none, open_match, toggle_group };
  Kind kind = Kind::none;
  std::string_view path;   // open_match: the group's file
  std::uint64_t line = 0;  // open_match: 1-based line
  std::uint64_t start = 0;  // open_match: byte offset in the line
  std::size_t group = 0;    // toggle_group
};

class SearchView {
 public:
  // Layout below the panel's inner top edge.
  static constexpr float kBandTop = 8.0f;
  static constexpr float kBandBottom = 32.0f;
  static constexpr float kFieldHeight = 24.0f;
  static constexpr float kToggleWidth = 28.0f;
  static constexpr float kToggleGap = 4.0f;   // between the field and the toggles, and between the toggles
  static constexpr float kToggleFaceInset = 2.0f;  // a toggle's face inside the field's height
  static constexpr float kInset = 8.0f;       // the field and the rows' text from the inner left edge
  // What the two toggles take from the field's width, with their gaps and the right inset.
  static constexpr float kTogglesRoom = 2 * (kToggleGap + kToggleWidth) + kInset;
  static constexpr float kSummaryTop = 40.0f;
  static constexpr float kRowsTop = 60.0f;
  static constexpr float kRowsBottomMargin = 8.0f;

  TextInput query;
  SearchResults results;
  // Index into all matches of all groups in group order (collapsed groups count).
  std::optional<std::uint64_t> hoveredMatch;
  bool matchCase = false;
  bool wholeWord = false;
  std::optional<std::size_t> hoveredToggle;  // 0 Match Case, 1 Match Whole Word
  bool focused = false;

  // Replaces the results with a search of `root` for the query; an empty
  // query only clears them. Files `openText` holds are searched in that text.
  void search(std::string_view root, const OpenText& openText = {});
  void clearResults() noexcept;

  SearchClick handleClick(const ViewArea& area, const rendering::Canvas& canvas, input::Modifiers mods,
                          float mouseX, float mouseY);
  void handleMouseMove(const ViewArea& area, const rendering::Canvas& canvas, float mouseX, float mouseY);
  // While the field's mouse selection runs, moves its caret to the pointer.
  void handleMouseDrag(const ViewArea& area, const rendering::Canvas& canvas, float mouseX);
  // Typed text for the focused field, CR and LF left out. Does not search.
  void handleTextInput(std::string_view text);

  float contentHeight(const rendering::font::Atlas* font) const noexcept;
  // The summary line written into `buffer`: "N results in M files" (no
  // singular), "No results found" for a query without results (searched or
  // not), empty for an empty query without results.
  std::string_view summary(std::span<char, 64> buffer) const noexcept;
  // "Match Case" or "Match Whole Word" under the toggle's rectangle.
  static std::optional<TooltipAnchor> tooltipInfo(std::size_t toggle, const ViewArea& area);

  // Paints the band, field, toggles, summary, the visible rows and the
  // sidebar scrollbar. Nothing without an interface font; no heap allocation.
  Result<void> paint(rendering::Canvas& canvas, const ViewArea& area, const config::Theme& theme) const;
  static Result<void> renderToggleButton(rendering::Canvas& canvas, const config::Theme& theme,
                                         std::string_view label, bool hovered, bool active, float x, float y);

 private:
  // The row under y inside the rows' area: its group and, for a match row,
  // the match's index in the group and over all groups.
  struct RowHit {
    std::size_t group = 0;
    std::optional<std::size_t> match;
    std::uint64_t globalMatch = 0;
  };
  std::optional<RowHit> rowAt(const ViewArea& area, float lineHeight, float mouseY) const noexcept;
  static std::optional<std::size_t> toggleAt(const ViewArea& area, float mouseX, float mouseY) noexcept;
};

}  // namespace ui
