// The editor aids drawn in their place in the pass order: the sticky header,
// indent guides, outlines of the word at the cursor, the bracket pair,
// diagnostic underlines, find-match outlines, the completion popup and the
// minimap.
#include <algorithm>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

#include "editor/render.h"
#include "editor/render_detail.h"

namespace editor::render::aids {

namespace {

using detail::severityColor;
using detail::tabCells;
using frontend::token::Token;
using frontend::token::TokenType;
using rendering::Canvas;
using rendering::FontSlot;
using rendering::SpriteMode;

// Sticky rows are drawn this far above text_top plus their slot's height, both background and
// text.
constexpr float kStickyRowLift = 4.0f;
// One more than kStickyRowLift, so the 1-high separator covers the last unit of the lowest sticky
// row instead of lying below it.
constexpr float kStickySeparatorLift = 5.0f;
// Share of the distance to 1 that each channel moves under the pointer: 0.2 becomes 0.2 + 0.8 *
// 0.07 = 0.256, and a channel already at 1 stays there.
constexpr float kStickyHoverLighten = 0.07f;
constexpr float kDepthGuide = 0.55f;
constexpr float kDepthWord = 0.48f;
constexpr float kDepthBox = 0.45f;
constexpr float kDepthUnderline = 0.3f;
constexpr float kUnderlineHeight = 2.0f;
// Bounds the search a blank line makes in each direction. A blank line further than this from text
// on either side gets no guides.
constexpr std::size_t kBlankIndentReach = 50;

constexpr float kMinimapBarMax = 28.0f;
constexpr float kMinimapBarInset = 2.0f;
// A row of this many bytes or more gets a bar of kMinimapBarMax; shorter ones scale down, so 40
// bytes give 14.
constexpr float kMinimapBytesFull = 80.0f;
// How far into a line the minimap looks for the token that declares
// something: a line holding millions of tokens would otherwise be walked
// whole every frame, for a bar that shows its first 80 bytes.
constexpr std::size_t kMinimapScanBytes = 1000;
constexpr float kMinimapBottomChrome = 44.0f;
// A factor on the viewport colour's own alpha, not an alpha itself: 0.2 gives an outline of 0.5.
constexpr float kMinimapBoxOutlineAlpha = 2.5f;

constexpr std::size_t kPopupRows = 10;
constexpr float kPopupPad = 12.0f;
// Lower bound on the popup's width in character cells, so short items do not make a sliver.
constexpr std::size_t kPopupMinCells = 20;
constexpr float kPopupRadius = 6.0f;

// A line index at or past the buffer's count is given length 0 rather than read out of range. The
// row may still name such a line, so callers compare row.line with the line count before they
// fetch its text.
geometry::RowPlace placeRow(const Display& d, std::size_t row) {
  const std::size_t lines = d.buffer.lineCount();
  return geometry::placeRow(d.wrap, row,
                            [&](std::size_t l) { return l < lines ? d.buffer.line(l).size() : std::size_t{0}; });
}

// ASCII letters, digits and underscore. The bytes of a multi-byte UTF-8 character count as
// boundaries.
bool isWordByte(char c) noexcept {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_';
}

// Leading columns of a line (tabs count the tab width) and whether it holds
// anything besides spaces and tabs.
std::pair<std::size_t, bool> leadingColumns(std::string_view text, std::size_t tab) noexcept {
  std::size_t cols = 0;
  for (char c : text) {
    if (c == '\t') {
      // A tab adds the full width wherever it stands, not up to the next stop: with a width of 4,
      // a space and then a tab give 5.
      cols += tab;
    } else if (c == ' ') {
      ++cols;
    } else {
      return {cols, true};
    }
  }
  // Reached for empty lines too, as {0, false}. The columns of a blank line are still reported, so
  // a caller that cares must look at the flag.
  return {cols, false};
}

// The lines the visible rows show, first to last.
std::pair<std::size_t, std::size_t> visibleLines(const Display& d) {
  // last_row is one past the last visible row, while the second value returned here is inclusive.
  // Callers must rule out an empty row range first, or last_row - 1 could wrap around.
  return {geometry::lineOfRow(d.wrap, d.frame.first_row), geometry::lineOfRow(d.wrap, d.frame.last_row - 1)};
}

// The letter is a view, so it must point at text that outlives the mark; kindMark fills it from
// string literals.
struct KindMark {
  std::string_view letter;
  Color color;
};

}  // namespace

// --- sticky header -------------------------------------------------------------------------

Result<void> stickyHeader(const Display& d, Canvas& canvas) {
  const Frame& f = d.frame;
  if (f.total_rows <= f.first_row) return {};
  // These are indexes into the fold regions, not line numbers, and they are used without a bounds
  // check. The two lists must therefore belong to the same set of regions.
  const std::span<const std::size_t> sticky = d.folds.sticky_lines;
  const std::vector<FoldRegion>& regions = d.folds.regions;
  if (sticky.empty()) return {};
  const config::Theme& th = d.theme;
  const float L = f.line_height, A = f.advance;
  const float width = f.rect.width - f.minimap_width;
  for (std::size_t k = 0; k < sticky.size(); ++k) {
    const std::size_t line = regions[sticky[k]].start_line;
    // A region may start past the buffer's end. Its slot stays blank, because y depends on k, and
    // the separator below still counts it.
    if (line >= d.buffer.lineCount()) continue;
    const float y = f.text_top + static_cast<float>(k) * L - kStickyRowLift;
    Color bg = th.editor.sticky_scroll_bg;
    if (d.pointer.sticky_row && *d.pointer.sticky_row == k) {
      for (float* c : {&bg.r, &bg.g, &bg.b, &bg.a}) *c += (1.0f - *c) * kStickyHoverLighten;
    }
    MIRVEL_TRY(canvas.addInstance(0, rendering::flatSprite(bg, f.rect.x, y, width, L, 0.0f)));
    std::array<char, 24> buf;
    const std::string_view digits = detail::formatNumber(line + 1, buf);
    MIRVEL_TRY(canvas.drawText(FontSlot::code, digits, th.editor.gutter,
                               f.text_left - static_cast<float>(digits.size() + 2) * A, y));
    // Without wrap data for the line there are no breaks to read, so the row keeps its background
    // and number but gets no text.
    if (line >= d.wrap.line_count) continue;
    const std::string_view text = d.lineText(line);
    const auto breaks = geometry::breaksOf(d.wrap, line);
    // A wrapped line shows its first row here, so the header stays one row high per entry. The
    // break is clamped in case it lies past the end of the text.
    const std::size_t end = breaks.empty() ? text.size() : std::min(breaks.front(), text.size());
    MIRVEL_TRY(drawHighlightedText(d, canvas, line, 0, end, text, f.text_left, y, th.editor.text));
  }
  const float s = L * static_cast<float>(sticky.size());
  return canvas.addInstance(0, rendering::flatSprite(th.editor.sticky_scroll_border, f.rect.x,
                                                     f.text_top + s - kStickySeparatorLift, width, 1, 0.1f));
}

// --- indent guides ------------------------------------------------------------------------

Result<void> indentGuides(const Display& d, Canvas& canvas) {
  const Frame& f = d.frame;
  const std::size_t tab = tabCells();
  // A tab width of 0 would divide by zero in the level calculations below.
  if (f.first_row >= f.last_row || tab == 0) return {};
  const config::Theme& th = d.theme;
  const std::size_t lines = d.buffer.lineCount();
  const core::Position cursor = d.cursor;
  // Whole indent levels of the cursor's line: 9 columns at a tab width of 4 give 2. Level 0
  // highlights nothing, since guides are numbered from 1. The highlight goes to this level on all
  // visible rows, not just in the cursor's block.
  const std::size_t active = cursor.line < lines ? leadingColumns(d.lineText(cursor.line), tab).first / tab : 0;
  // Indent of the closest line with text above or below, or 0 when the reach or the buffer's edge
  // comes first.
  const auto nearest = [&](std::size_t line, bool up) -> std::size_t {
    for (std::size_t k = 1; k <= kBlankIndentReach; ++k) {
      if (up ? k > line : line + k >= lines) break;
      const auto [cols, solid] = leadingColumns(d.lineText(up ? line - k : line + k), tab);
      if (solid) return cols;
    }
    return 0;
  };
  for (std::size_t r = f.first_row; r < f.last_row; ++r) {
    const geometry::RowPlace row = placeRow(d, r);
    // Guides go on a line's first row; its wrapped continuation rows get none.
    if (row.k > 0 || row.line >= lines) continue;
    auto [indent, solid] = leadingColumns(d.lineText(row.line), tab);
    // A blank line takes the smaller neighbouring indent, so guides run through gaps within a
    // block but do not stick out past its end: between 8 and 4 columns it gets 4.
    if (!solid) indent = std::min(nearest(row.line, true), nearest(row.line, false));
    const float y = f.rowY(r);
    // Guide i stands at column tab * i: an indent of 8 with tabs of 4 draws at columns 4 and 8,
    // and none at column 0.
    for (std::size_t i = 1; i <= indent / tab; ++i) {
      const Color c = i == active ? th.editor.indent_guide_active : th.editor.indent_guide;
      MIRVEL_TRY(canvas.addInstance(
          0, rendering::flatSprite(c, f.text_left + f.advance * static_cast<float>(tab * i), y, 1, f.line_height,
                                   kDepthGuide)));
    }
  }
  return {};
}

// --- word occurrences ----------------------------------------------------------------------

Result<void> wordHighlights(const Display& d, Canvas& canvas) {
  const Frame& f = d.frame;
  const std::string_view word = d.pointer.highlight_word;
  if (word.empty() || f.first_row >= f.last_row) return {};
  const Color color = d.theme.editor.word_highlight_border;
  const std::size_t lines = d.buffer.lineCount();
  const core::Position cursor = d.cursor;
  for (std::size_t r = f.first_row; r < f.last_row; ++r) {
    const geometry::RowPlace row = placeRow(d, r);
    if (row.line >= lines) continue;
    const std::string_view text = d.lineText(row.line);
    // The row's end is clamped to the text, as the wrap data may describe a longer line.
    const std::size_t seg_end = std::min(row.end, text.size());
    // Searched within the row only: a row of a long line is a small part of it.
    const std::string_view seg = text.substr(0, seg_end);
    // Offsets count from the line's start because the segment is cut at its end only. A match has
    // to lie wholly within the row, so a word split by a wrap break is not outlined.
    for (std::size_t p = seg.find(word, row.start); p != std::string_view::npos; p = seg.find(word, p + 1)) {
      const std::size_t e = p + word.size();
      // Neighbours are read from the whole line, so a word at a row's edge is still checked
      // against the byte on the adjoining row. Searching for "id" in "grid" finds p = 2 and drops
      // it, as "r" comes before.
      if ((p > 0 && isWordByte(text[p - 1])) || (e < text.size() && isWordByte(text[e]))) continue;
      // The occurrence under the cursor is left out, both ends included: for a word at columns 4
      // to 7, a cursor at 4 or at 7 suppresses it.
      if (cursor.line == row.line && p <= cursor.col && cursor.col <= e) continue;
      // Measured from the row's start, not the line's, so that outlines on continuation rows begin
      // at the left edge of the text.
      const float x0 = f.text_left + d.measure(text, row.line, row.start, p);
      const float x1 = f.text_left + d.measure(text, row.line, row.start, e);
      MIRVEL_TRY(canvas.drawShape(SpriteMode::rounded, color, x0, f.rowY(r), x1 - x0, f.line_height, 0, 1,
                                  kDepthWord));
    }
  }
  return {};
}

// --- bracket pair -----------------------------------------------------------------------------

Result<void> bracketMatch(const Display& d, Canvas& canvas) {
  const Frame& f = d.frame;
  if (!d.bracket_match) return {};
  const Color color = d.theme.editor.bracket_match_border;
  const BracketMatch m = *d.bracket_match;
  for (const auto& [line, col] : {std::pair{m.line, m.col}, std::pair{m.partner_line, m.partner_col}}) {
    const std::size_t row = d.wrap.visualRowOf(line, col);
    // Each bracket is tested by itself, so one is still outlined when its partner is scrolled out
    // of view.
    if (row < f.first_row || row >= f.last_row) continue;
    const std::string_view text = d.lineText(line);
    const std::size_t first = geometry::firstRowOf(d.wrap, line);
    // Turns the visual row into the row's index within its line. The comparison keeps the unsigned
    // subtraction from wrapping when row is less than first.
    const geometry::RowPlace seg =
        geometry::rowSegment(d.wrap, line, row >= first ? row - first : 0, text.size());
    // Clamping the column to the segment keeps the measured range inside the row when the stored
    // column lies beyond it.
    const float x = f.text_left + d.measure(text, line, seg.start, std::clamp(col, seg.start, seg.end));
    MIRVEL_TRY(canvas.drawShape(SpriteMode::rounded, color, x, f.rowY(row), f.advance, f.line_height, 0, 1,
                                kDepthBox));
  }
  return {};
}

// --- diagnostic underlines ----------------------------------------------------------------------

Result<void> diagnosticUnderlines(const Display& d, Canvas& canvas) {
  const Frame& f = d.frame;
  if (f.first_row >= f.last_row || !d.shown.diagnostics || !d.path) return {};
  const auto* list = d.shown.diagnostics->find(*d.path);
  if (!list || list->empty()) return {};
  // The diagnostics of the visible lines as (line, list index), so each line's
  // stay in list order; the buffer is kept between frames.
  static thread_local std::vector<std::pair<std::size_t, std::size_t>> visible;
  visible.clear();
  const auto [lo, hi] = visibleLines(d);
  // The list is not assumed to be ordered by line, so it is scanned whole and the hits are sorted
  // afterwards.
  for (std::size_t i = 0; i < list->size(); ++i) {
    const std::size_t line = (*list)[i].line;
    if (line >= lo && line <= hi) visible.emplace_back(line, i);
  }
  if (visible.empty()) return {};
  // Pairs sort by line and then by list index, which lets a single iterator move forward alongside
  // the rows below.
  std::ranges::sort(visible);
  const std::size_t lines = d.buffer.lineCount();
  auto next = visible.begin();
  // The iterator never goes back: entries whose line has no first row in view are stepped over
  // once a later line comes up.
  for (std::size_t r = f.first_row; r < f.last_row && next != visible.end(); ++r) {
    const geometry::RowPlace row = placeRow(d, r);
    if (row.k > 0 || row.line >= lines) continue;
    while (next != visible.end() && next->first < row.line) ++next;
    const std::string_view text = d.lineText(row.line);
    const float y = f.rowY(r) + f.line_height - kUnderlineHeight;
    for (; next != visible.end() && next->first == row.line; ++next) {
      const auto& diag = (*list)[next->second];
      // Columns past the end of the text measure as its end. In a 10-byte line, a diagnostic from
      // 12 to 15 gives x0 = x1 and is skipped by the test below.
      const float x0 = f.text_left + d.measure(text, row.line, 0, std::min(diag.start_column, text.size()));
      const float x1 = f.text_left + d.measure(text, row.line, 0, std::min(diag.end_column, text.size()));
      if (x1 <= x0) continue;
      MIRVEL_TRY(canvas.addInstance(
          0, rendering::flatSprite(severityColor(diag.severity), x0, y, x1 - x0, kUnderlineHeight, kDepthUnderline)));
    }
  }
  return {};
}

// --- find matches ------------------------------------------------------------------------------

Result<void> findMatches(const Display& d, Canvas& canvas) {
  const Frame& f = d.frame;
  const auto& matches = d.find_bar.matches;
  if (f.first_row >= f.last_row || matches.empty()) return {};
  const config::Theme& th = d.theme;
  const std::size_t lines = d.buffer.lineCount();
  const auto [lo, hi] = visibleLines(d);
  // The list is in buffer order: only the visible lines' matches are visited.
  const auto begin = std::ranges::partition_point(matches, [lo](const auto& m) { return m.line < lo; });
  for (auto it = begin; it != matches.end() && it->line <= hi; ++it) {
    const auto& m = *it;
    // The line range spans folded lines too; these have no row of their own to draw on.
    if (m.line >= lines || d.wrap.isHidden(m.line)) continue;
    // The index is counted from the start of the full list, since current_match refers to that and
    // not to the first visible match.
    const bool current = static_cast<std::size_t>(it - matches.begin()) == d.find_bar.current_match;
    const std::string_view text = d.lineText(m.line);
    const std::size_t first = geometry::firstRowOf(d.wrap, m.line);
    // n breaks make n + 1 rows. A line the wrap data does not cover is treated as a single row.
    const std::size_t count =
        m.line < d.wrap.line_count ? geometry::breaksOf(d.wrap, m.line).size() + 1 : 1;
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t r = first + k;
      if (r < f.first_row || r >= f.last_row) continue;
      const geometry::RowPlace seg = geometry::rowSegment(d.wrap, m.line, k, text.size());
      // Clips the match to this row, so a match across a break gets one border per row. Column 70
      // with length 20 and a break at 80 gives 70 to 80, then 80 to 90; rows it does not touch end
      // up with e <= s.
      const std::size_t s = std::max(m.col, seg.start);
      const std::size_t e = std::min(m.col + m.length, seg.end);
      if (e <= s) continue;
      const float x0 = f.text_left + d.measure(text, m.line, seg.start, s);
      const float x1 = f.text_left + d.measure(text, m.line, seg.start, e);
      MIRVEL_TRY(canvas.drawBorder(current ? th.find_bar.current_match_border : th.find_bar.match_border, x0,
                                   f.rowY(r), x1 - x0, f.line_height, kDepthBox, current ? 2.0f : 1.0f));
    }
  }
  return {};
}

// --- completion popup ---------------------------------------------------------------------------

namespace {
// Several kinds share a letter and rely on colour to differ: "F" is a function, a class field or a
// fork divert. The raw byte may hold a value not listed, which gets "?".
KindMark kindMark(std::uint8_t kind) noexcept {
  using enum autocomplete::Kind;
  const config::Theme& t = config::activeTheme();
  switch (static_cast<autocomplete::Kind>(kind)) {
    case keyword: return {"K", t.syntax.keyword};
    case variable: return {"V", t.syntax.variable};
    case function: return {"F", t.syntax.function};
    case class_: return {"C", t.syntax.type_name};
    case enum_: return {"E", t.syntax.type_name};
    case bough: return {"B", t.syntax.attribute};
    case speaker: return {"S", t.syntax.string};
    case class_field: return {"F", t.syntax.variable};
    case class_method: return {"M", t.syntax.function};
    case enum_value: return {"E", t.syntax.number};
    case divert_bough: return {"B", t.syntax.attribute};
    case divert_fork: return {"F", t.syntax.attribute};
    case quick_fix: return {"*", t.diagnostics.warning_underline};
    case ignore_word: return {"-", t.controls.fg_disabled};
    default: return {"?", t.editor.text};
  }
}
}  // namespace

Result<void> completionPopup(const Display& d, Canvas& canvas) {
  const Frame& f = d.frame;
  const auto& items = d.completion.items;
  if (!d.completion.open || items.empty() || !canvas.fontAtlas(FontSlot::code)) return {};
  // Only rows that exist: a scroll left past the list shows nothing.
  const std::size_t scroll = d.completion.scroll;
  if (scroll >= items.size()) return {};
  // At least 1, because scroll is below the item count here: 14 items scrolled by 8 leave 6 rows.
  const std::size_t n = std::min(kPopupRows, items.size() - scroll);
  const float L = f.line_height, A = f.advance;
  // Taken from the shown rows alone, so the popup's width can change while scrolling. Bytes are
  // counted as cells, which makes multi-byte text widen it.
  std::size_t longest = 0;
  for (std::size_t i = 0; i < n; ++i) longest = std::max(longest, items[scroll + i].text.size());
  // Two cells for the kind letter, then the text and padding. With a cell width of 8 and a longest
  // item of 10 bytes that is 108, so the minimum of 160 applies.
  const float w = std::max(2 * A + static_cast<float>(longest) * A + kPopupPad, static_cast<float>(kPopupMinCells) * A);
  // The extra 8 is 4 above the first row and 4 below the last, matching the offset used for each
  // row's y.
  const float h = static_cast<float>(n) * L + 8;
  const auto [row, x] = d.caretPlace(d.cursor);
  const float b = f.rowY(row) + L;
  const config::Theme& th = d.theme;
  // The shadow reaches 8 past each side, 6 above and 10 below, so it falls slightly downward.
  MIRVEL_TRY(canvas.drawShape(SpriteMode::soft, Color{0, 0, 0, 0.15f}, x - 8, b - 6, w + 16, h + 16, kPopupRadius, 8,
                              0.05f));
  MIRVEL_TRY(canvas.drawRoundedRect(th.menu_bar.bg, x, b, w, h, kPopupRadius, 0.1f));
  MIRVEL_TRY(canvas.drawShape(SpriteMode::rounded, th.panel.border, x, b, w, h, kPopupRadius, 1, 0.11f));
  const Color separator = withAlpha(th.panel.border, th.panel.border.a / 2);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t index = scroll + i;
    const auto& item = items[index];
    const float y = b + 4 + static_cast<float>(i) * L;
    // A thin rule sets the ignore entry apart from the item above it; the first shown row has
    // nothing above and gets none.
    if (i >= 1 && item.kind == autocomplete::ignore_word) {
      MIRVEL_TRY(canvas.drawRoundedRect(separator, x + 8, y - 1, w - 16, 1, 0, 0.106f));
    }
    // The selection is an index into the full list, so nothing is highlighted while the selected
    // item is scrolled out of the popup.
    if (index == d.completion.selected) {
      MIRVEL_TRY(canvas.drawRoundedRect(th.editor.selection_bg, x + 4, y, w - 8, L, 4, 0.105f));
    }
    const KindMark mark = kindMark(item.kind);
    MIRVEL_TRY(canvas.drawText(FontSlot::code, mark.letter, mark.color, x + 6, y));
    MIRVEL_TRY(canvas.drawText(FontSlot::code, item.text, th.editor.text, x + 6 + 2 * A, y));
  }
  return {};
}

// --- minimap ---------------------------------------------------------------------------------------

Result<void> minimap(const Display& d, Canvas& canvas, std::optional<Minimap::Place>& place) {
  // The caller's place is left as it was when the minimap is hidden.
  if (!d.minimap_visible) return {};
  const Frame& f = d.frame;
  const config::Theme& th = d.theme;
  const float L = f.line_height;
  const float strip_x = f.rect.x + f.rect.width - geometry::kMinimapWidth;
  const float strip_y = f.text_top;
  const float strip_h = f.rect.height - kMinimapBottomChrome;
  const float content = static_cast<float>(f.total_rows) * L;
  // Kept at 1 or more because scroll_y is divided by it, and content that fits the view would give
  // zero or less.
  const float range = std::max(content - f.clip_height, 1.0f);
  const float view_fraction = content > 0 ? f.clip_height / content : 1.0f;
  MIRVEL_TRY(canvas.addInstance(
      0, rendering::flatSprite(th.editor.minimap_bg, strip_x, strip_y, geometry::kMinimapWidth, strip_h, 0.1f)));

  const float per_row = geometry::kMinimapPointsPerRow;
  const float full = per_row * static_cast<float>(f.total_rows);
  // A short text uses just the upper part of the strip: the track ends where its last row's bar
  // would.
  const float track = std::min(full, strip_h);
  const float frac = f.scroll_y / range;
  const float box_h = std::max(view_fraction * track, geometry::kMinimapMinBoxHeight);
  // The box moves over the track less its own height, so it reaches the bottom exactly when frac
  // is 1. Its minimum height or a short text can make it taller than the track; the inner max then
  // keeps the upper bound from falling below the lower one, which std::clamp requires.
  const float box_y = std::clamp(strip_y + frac * (track - box_h), strip_y, std::max(strip_y, strip_y + track - box_h));
  place = Minimap::Place{.strip_x = strip_x,
               .strip_y = strip_y,
               .strip_height = strip_h,
               .track_height = track,
               .scroll_range = range,
               .box_y = box_y,
               .box_height = box_h};
  // When the bars are taller than the strip they scroll in proportion to the text: with full 3000,
  // strip 800 and frac 0.5 the offset is 1100, and it reaches 2200 at the end.
  const float offset = full > strip_h ? frac * (full - strip_h) : 0.0f;
  // Just the rows that fall inside the strip are visited. Negative values are raised to 0 before
  // the cast, as converting them to an unsigned type is undefined.
  const auto first = static_cast<std::size_t>(std::max(0.0f, std::floor(offset / per_row)));
  const auto last =
      std::min(f.total_rows, static_cast<std::size_t>(std::max(0.0f, std::ceil((strip_h + offset) / per_row))));
  const std::size_t lines = d.buffer.lineCount();
  const Color keyword_strong = withAlpha(th.syntax.keyword, 0.8f);
  const Color keyword = withAlpha(th.syntax.keyword, 0.6f);
  const Color plain = withAlpha(th.syntax.string, 0.4f);
  for (std::size_t r = first; r < last; ++r) {
    const geometry::RowPlace row = placeRow(d, r);
    if (row.line >= lines || row.end <= row.start) continue;
    const float y = strip_y + per_row * static_cast<float>(r) - offset;
    const float bar = std::min(static_cast<float>(row.end - row.start) / kMinimapBytesFull, 1.0f) * kMinimapBarMax;
    // The first declaring token of the line decides a first row's bar.
    TokenType kind = TokenType::eof;
    // The lexed data may cover fewer lines than the buffer, for instance before the text is lexed;
    // such rows, like continuation rows, keep the eof kind and get a plain bar.
    if (row.k == 0 && row.line < d.lexed.line_starts.size()) {
      const std::size_t start = d.lexed.line_starts[row.line];
      // Stops at the next line's start or at the scan limit, whichever is nearer; the last line
      // has no next start and uses the limit.
      const std::size_t end =
          std::min(row.line + 1 < d.lexed.line_starts.size() ? d.lexed.line_starts[row.line + 1]
                                                                : start + kMinimapScanBytes,
                   start + kMinimapScanBytes);
      const TokenList::Records& records = d.lexed.tokens.records;
      // Binary search for the first token ending after the line's start, so a token that began on
      // an earlier line and runs into this one is included.
      auto tok = records.begin() + static_cast<std::ptrdiff_t>(records.partitionPoint(
                                       [start](const TokenList::Record& t) { return t.end() <= start; }));
      for (; tok != records.end() && tok->start < end; ++tok) {
        const TokenType t = tok->type();
        if (t == TokenType::const_ || t == TokenType::fn || t == TokenType::var || t == TokenType::bough ||
            t == TokenType::fork) {
          kind = t;
          break;
        }
      }
    }
    const float x = strip_x + kMinimapBarInset;
    // Drawn at full width whatever the row's length, and ahead of the minimum-width test, so even
    // a very short row of this kind stands out.
    if (kind == TokenType::bough) {
      MIRVEL_TRY(canvas.addInstance(0, rendering::flatSprite(keyword_strong, x, y - 1, kMinimapBarMax, 3, 0.2f)));
      continue;
    }
    // Bars narrower than one unit are dropped: 2 bytes give 0.7 and no bar, 3 bytes give 1.05 and
    // one.
    if (bar < 1.0f) continue;
    if (kind == TokenType::fork) {
      MIRVEL_TRY(canvas.addInstance(0, rendering::flatSprite(keyword_strong, x, y, bar, 2, 0.2f)));
    } else {
      // Here eof means no declaring token was found; const, fn and var lines get the keyword
      // colour at the same height of 1.
      MIRVEL_TRY(canvas.addInstance(0, rendering::flatSprite(kind == TokenType::eof ? plain : keyword, x, y, bar, 1,
                                                             0.2f)));
    }
  }

  const Color box = th.editor.minimap_viewport;
  // Drawn after the bars and with a higher depth value, using the same box_y and box_h that were
  // handed out in place.
  MIRVEL_TRY(canvas.addInstance(0, rendering::flatSprite(box, strip_x, box_y, geometry::kMinimapWidth, box_h, 0.3f)));
  return canvas.drawBorder(withAlpha(box, box.a * kMinimapBoxOutlineAlpha), strip_x, box_y, geometry::kMinimapWidth,
                           box_h, 0.31f, 1.0f);
}

}  // namespace editor::render::aids
