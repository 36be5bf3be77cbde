/*
 * Runs the search view: it starts searches, turns pointer and text input into state changes or a
 * SearchClick, and paints the result. search fills results, and rowAt and paint then walk the same
 * groups with the same line height and scroll offset, so a press lands on the row that was drawn.
 * Both count matches over all groups, collapsed ones included, which is what ties hoveredMatch to
 * a painted row. A change to row layout therefore has to be made in contentHeight, rowAt and paint
 * together.
 */
#include "ui/views/search_view.h"

#include <charconv>
#include <cmath>

#include "config/theme.h"

namespace ui {

namespace {

using rendering::Color;
using rendering::FontSlot;

// A number formatted into a caller's buffer, without allocating.
struct Digits {
  // The largest 64-bit value has 20 digits, so the conversion always fits. No terminating null is
  // written; size marks the end.
  char text[24];
  std::size_t size = 0;
  explicit Digits(std::uint64_t value) noexcept {
    size = static_cast<std::size_t>(std::to_chars(text, text + sizeof text, value).ptr - text);
  }
  std::string_view view() const noexcept { return {text, size}; }
};

constexpr std::string_view kToggleLabels[2] = {"Aa", "W"};
constexpr std::string_view kToggleTips[2] = {"Match Case", "Match Whole Word"};

// The two toggles sit at the inner right edge, Aa before W.
float toggleLeft(const ViewArea& area, std::size_t toggle) noexcept {
  // With inner.x 0 and a width of 300, Aa starts at 300 - (56 + 4 + 8) = 232 and W at 300 - (28 +
  // 8) = 264.
  constexpr float w = SearchView::kToggleWidth;
  constexpr float inset = SearchView::kInset;
  return area.inner.x + area.inner.width - (toggle == 0 ? 2 * w + SearchView::kToggleGap + inset : w + inset);
}

// The query field's left edge and width, from the inner left edge to the toggles.
float fieldLeft(const ViewArea& area) noexcept { return area.inner.x + SearchView::kInset; }
// For a width of 300 this is 300 - (8 + 72) = 220, so the field runs from 8 to 228 and leaves the
// 4-unit gap before Aa at 232.
float fieldWidth(const ViewArea& area) noexcept {
  return area.inner.width - (SearchView::kInset + SearchView::kTogglesRoom);
}

}  // namespace

// --- results ----------------------------------------------------------------------

void SearchView::clearResults() noexcept {
  // hoveredMatch is an index into these results, so it has to go with them; otherwise a row of the
  // next search would show as hovered.
  results.clear();
  hoveredMatch.reset();
}

void SearchView::search(std::string_view root, const OpenText& openText) {
  // Clearing comes first because searchDir appends to the groups already there, and because an
  // empty query must still remove the old results.
  clearResults();
  if (query.text.empty()) return;
  results.searchDir(root, root, query.text, SearchOptions{.matchCase = matchCase, .wholeWord = wholeWord}, openText);
}

float SearchView::contentHeight(const rendering::font::Atlas* font) const noexcept {
  if (!font) return 0.0f;
  const float L = font->lineHeight();
  // With a line height of 20, an open group of three matches and a collapsed one give 60 + 20 + 60
  // + 20 = 160.
  float height = kRowsTop;
  for (const SearchFileResults& g : results.groups()) {
    height += L;
    if (!g.collapsed) height += L * static_cast<float>(g.matches.size());
  }
  return height;
}

std::string_view SearchView::summary(std::span<char, 64> buffer) const noexcept {
  // These views point at string constants, the one below into the caller's buffer, so that buffer
  // has to outlive the returned view.
  if (results.total() == 0) return query.text.empty() ? std::string_view() : std::string_view("No results found");
  const Digits total(results.total());
  const Digits files(results.groups().size());
  std::size_t n = 0;
  for (std::string_view part : {total.view(), std::string_view(" results in "), files.view(), std::string_view(" files")}) {
    // Two numbers of at most 20 digits plus 12 and 6 bytes of text make 58, which fits the 64
    // bytes without a check.
    n += part.copy(buffer.data() + n, part.size());
  }
  return {buffer.data(), n};
}

// --- input --------------------------------------------------------------------------

std::optional<std::size_t> SearchView::toggleAt(const ViewArea& area, float mouseX, float mouseY) noexcept {
  // Ranges include their start and exclude their end, so the gap between the toggles belongs to
  // neither.
  if (mouseY < area.inner.y + kBandTop || mouseY >= area.inner.y + kBandBottom) return std::nullopt;
  for (std::size_t t = 0; t < 2; ++t) {
    const float x = toggleLeft(area, t);
    if (mouseX >= x && mouseX < x + kToggleWidth) return t;
  }
  return std::nullopt;
}

std::optional<SearchView::RowHit> SearchView::rowAt(const ViewArea& area, float lineHeight,
                                                     float mouseY) const noexcept {
  // Rows scrolled beneath the header band or into the bottom margin must not react, so the pointer
  // is tested against the fixed area before scroll is applied.
  if (mouseY < area.inner.y + kRowsTop || mouseY >= area.inner.y + area.inner.height - kRowsBottomMargin) return std::nullopt;
  const float offset = mouseY - (area.inner.y + kRowsTop - area.scroll);
  // Converting a negative value to an unsigned row would be undefined, so it is turned away first.
  if (offset < 0.0f) return std::nullopt;
  // row counts down through the groups while global counts matches passed. With open groups of 2
  // and 3 matches, row 4 loses the first header and its 2 matches, leaving 1; the second header
  // takes that to 0, so the hit is match 0 of group 1 with globalMatch 2.
  auto row = static_cast<std::uint64_t>(std::floor(offset / lineHeight));
  std::uint64_t global = 0;
  const auto& groups = results.groups();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const std::uint64_t count = groups[g].matches.size();
    if (row == 0) return RowHit{g, std::nullopt, global};
    --row;
    if (!groups[g].collapsed) {
      if (row < count) return RowHit{g, static_cast<std::size_t>(row), global + row};
      row -= count;
    }
    // A collapsed group adds its matches here although it takes up no rows for them, which keeps
    // the index equal to the one paint computes.
    global += count;
  }
  return std::nullopt;
}

SearchClick SearchView::handleClick(const ViewArea& area, const rendering::Canvas& canvas,
                                    input::Modifiers mods, float mouseX, float mouseY) {
  // The band is dealt with first and every press in it returns an empty click, so the rows below
  // never see it.
  if (mouseY >= area.inner.y + kBandTop && mouseY < area.inner.y + kBandBottom) {
    if (const auto t = toggleAt(area, mouseX, mouseY)) {
      // Flipping a toggle leaves the shown results until the next search.
      if (*t == 0) {
        matchCase = !matchCase;
      } else {
        wholeWord = !wholeWord;
      }
      return {};
    }
    const float fieldX = fieldLeft(area);
    const float fieldW = fieldWidth(area);
    if (mouseX >= fieldX && mouseX < fieldX + fieldW) {
      focused = true;
      // The rectangle has to be the one paint gives to query.render, or the caret would land
      // beside the pressed character.
      query.handleMouseDown({fieldX, area.inner.y + kBandTop, fieldW, kFieldHeight}, canvas, mouseX, mouseY,
                            mods.shift);
    }
    return {};
  }
  const rendering::font::Atlas* font = canvas.fontAtlas(FontSlot::ui);
  if (!font || results.groups().empty()) return {};
  const auto hit = rowAt(area, font->lineHeight(), mouseY);
  if (!hit) return {};
  // The group is only reported; its collapsed flag is not changed here, so the caller has to flip
  // it.
  if (!hit->match) return {SearchClick::Kind::toggle_group, {}, 0, 0, hit->group};
  const SearchFileResults& g = results.groups()[hit->group];
  const SearchMatch& m = g.matches[*hit->match];
  // path is a view of the group's own string, so it must be used or copied before the results are
  // cleared.
  return {SearchClick::Kind::open_match, g.path, m.line, m.start, 0};
}

void SearchView::handleMouseMove(const ViewArea& area, const rendering::Canvas& canvas, float mouseX, float mouseY) {
  hoveredToggle = toggleAt(area, mouseX, mouseY);
  // Reset before the early returns, so that leaving the rows, or having none, also ends the hover.
  hoveredMatch.reset();
  const rendering::font::Atlas* font = canvas.fontAtlas(FontSlot::ui);
  if (!font || results.groups().empty()) return;
  if (mouseX < area.inner.x + kInset || mouseX >= area.inner.x + area.inner.width - kInset) return;
  const auto hit = rowAt(area, font->lineHeight(), mouseY);
  if (hit && hit->match) hoveredMatch = hit->globalMatch;
}

void SearchView::handleMouseDrag(const ViewArea& area, const rendering::Canvas& canvas, float mouseX) {
  if (!query.mouse_selecting) return;
  // The pointer's distance from the start of the text; at or left of it the caret goes to the
  // front.
  const float d = mouseX - fieldLeft(area) - TextInput::kTextInset;
  if (d <= 0.0f) {
    query.cursor = 0;
    return;
  }
  const std::string_view text = query.text;
  const std::uint8_t slot = query.font_slot;
  std::size_t i = 0;
  float before = 0.0f;
  while (i < text.size()) {
    const std::size_t next = nextBoundary(text, i);
    // Measures the whole prefix each time, so before and after are the text's real extents up to
    // the two boundaries.
    const float after = canvas.measureText(slot, text.substr(0, next));
    // The caret goes to the nearer boundary. With boundaries at 0, 10 and 20, d = 14 is past the
    // midpoint 5 but before 15, so it lands at 10.
    if (d < (before + after) / 2) {
      query.cursor = i;
      return;
    }
    before = after;
    i = next;
  }
  query.cursor = text.size();
}

void SearchView::handleTextInput(std::string_view text) {
  if (!focused) return;
  // The selection is removed once, before the pieces go in, so that they all end up in its place.
  if (query.hasSelection()) query.deleteSelection();
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t to = from;
    while (to < text.size() && text[to] != '\r' && text[to] != '\n') ++to;
    // Inserts the runs between line breaks. "ab\r\ncd" gives "ab", then an empty run between CR
    // and LF that is skipped, then "cd".
    if (to > from) query.insert(text.substr(from, to - from));
    from = to + 1;
  }
}

std::optional<TooltipAnchor> SearchView::tooltipInfo(std::size_t toggle, const ViewArea& area) {
  // Guards the table of two labels; any other index has no tooltip.
  if (toggle > 1) return std::nullopt;
  return TooltipAnchor{kToggleTips[toggle], {toggleLeft(area, toggle), area.inner.y + kBandTop, kToggleWidth, kFieldHeight}};
}

// --- painting -------------------------------------------------------------------------

Result<void> SearchView::renderToggleButton(rendering::Canvas& canvas, const config::Theme& theme,
                                            std::string_view label, bool hovered, bool active, float x, float y) {
  const auto& fb = theme.find_bar;
  // Hover and active share the same fill; the border and the stronger label colour are what set an
  // active toggle apart.
  if (active || hovered) {
    if (auto r = canvas.addInstance(0, rendering::flatSprite(fb.button_hover_bg, x, y + kToggleFaceInset, kToggleWidth,
                                                             kFieldHeight - 2 * kToggleFaceInset, 1.6f)); !r) {
      return r;
    }
  }
  if (active) {
    if (auto r = canvas.drawBorder(withAlpha(fb.button_text, 0.4f), x, y + kToggleFaceInset, kToggleWidth,
                                     kFieldHeight - 2 * kToggleFaceInset, 1.65f, 1); !r) {
      return r;
    }
  }
  const rendering::font::Atlas* font = canvas.fontAtlas(FontSlot::ui);
  // The face stays drawn without a font; only the label is left out, and that counts as success.
  if (!font) return {};
  const float w = canvas.measureText(FontSlot::ui, label);
  const Color color = active ? fb.button_text : withAlpha(fb.button_text, 0.6f);
  return canvas.drawText(FontSlot::ui, label, color, x + (kToggleWidth - w) / 2, y + (kFieldHeight - font->lineHeight()) / 2);
}

Result<void> SearchView::paint(rendering::Canvas& canvas, const ViewArea& area, const config::Theme& theme) const {
  using rendering::flatSprite;
  const rendering::font::Atlas* font = canvas.fontAtlas(FontSlot::ui);
  // Rows, text and columns are all sized from the font, so nothing can be laid out without it.
  if (!font) return {};
  const float L = font->lineHeight();
  const float A = font->cellWidth();
  const float left = area.inner.x;
  const float top = area.inner.y;
  const float cw = area.inner.width;
  const auto& ft = theme.file_tree;
  const auto& fb = theme.find_bar;

  // The toolbar band above the rows, from a point above the inner edge, with its bottom line.
  if (auto r = canvas.addInstance(0, flatSprite(ft.toolbar_bg, left, top - 1, cw, kRowsTop + 1, 0.8f)); !r) return r;
  if (auto r = canvas.addInstance(0, flatSprite(ft.toolbar_border, left, top + (kRowsTop - 2), cw, 1, 0.9f)); !r) {
    return r;
  }
  const TextInput::Colors fieldColors{fb.input_bg, fb.text, fb.bg, theme.editor.selection_bg};
  const Rect field{fieldLeft(area), top + kBandTop, fieldWidth(area), kFieldHeight};
  if (auto r = query.render(canvas, focused, fieldColors, field); !r) {
    return r;
  }
  for (std::size_t t = 0; t < 2; ++t) {
    const bool active = t == 0 ? matchCase : wholeWord;
    // An empty hoveredToggle equals no index, so neither button is then drawn as hovered.
    if (auto r = renderToggleButton(canvas, theme, kToggleLabels[t], hoveredToggle == t, active, toggleLeft(area, t),
                                    top + kBandTop);
        !r) {
      return r;
    }
  }

  char summaryBuffer[64];
  const std::string_view summaryText = summary(summaryBuffer);
  if (!summaryText.empty()) {
    const Color color = withAlpha(ft.dir_text, results.total() > 0 ? 0.8f : 0.6f);
    if (auto e = canvas.drawText(FontSlot::ui, summaryText, color, left + kInset, top + kSummaryTop); !e) return e;
  }

  const float rowsTop = top + kRowsTop;
  const float rowsBottom = top + area.inner.height - kRowsBottomMargin;
  // Match text starts five cells in; line numbers end at four cells, which leaves one cell between
  // them.
  const float tx = left + kInset + 5 * A;
  // The top of the current row, starting above the area by the scroll offset. global runs beside
  // it as the index of the group's first match.
  float r = rowsTop - area.scroll;
  std::uint64_t global = 0;
  for (const SearchFileResults& g : results.groups()) {
    if (r >= rowsBottom) break;
    const std::size_t shownMatches = g.collapsed ? 0 : g.matches.size();
    const float blockEnd = r + L * static_cast<float>(1 + shownMatches);
    // With a line height of 20 and a scroll of 100, a group of three matches spans -100 to -20
    // relative to the rows' top and is passed over, but its matches still count in global.
    if (blockEnd <= rowsTop) {  // the whole group lies above the area
      r = blockEnd;
      global += g.matches.size();
      continue;
    }
    // A header that is partly visible is drawn in full; one wholly above the area is left out
    // while its match rows may still show.
    if (r + L > rowsTop) {
      const auto chevron = g.collapsed ? rendering::Icon::chevron_right : rendering::Icon::chevron_down;
      if (auto e = canvas.drawImage(chevron, ft.dir_text, left + kInset, r + 0.2f * L, 0.6f * L, 0.6f * L, 0.9f); !e) return e;
      const float px = left + kInset + 1.5f * A;
      if (auto e = canvas.drawText(FontSlot::ui, g.displayPath, ft.dir_text, px, r); !e) return e;
      // Room for 20 digits and the two brackets.
      char count[32];
      const Digits digits(g.matches.size());
      count[0] = '(';
      digits.view().copy(count + 1, digits.size);
      count[digits.size + 1] = ')';
      const float cx = px + canvas.measureText(FontSlot::ui, g.displayPath) + A;
      if (auto e = canvas.drawText(FontSlot::ui, {count, digits.size + 2}, withAlpha(ft.dir_text, 0.6f), cx, r); !e) {
        return e;
      }
    }
    r += L;
    // The first match row that reaches into the area.
    std::size_t m = 0;
    // Jumps over hidden rows instead of stepping through them. With rowsTop 0, a line height of 20
    // and r at -90, m becomes 3 and r -30; that row ends at -10 and the loop's first test skips
    // it, so drawing begins with row 4 at -10.
    if (r < rowsTop - L && shownMatches > 0) {
      m = std::min<std::size_t>(static_cast<std::size_t>(std::floor((rowsTop - L - r) / L)), shownMatches);
      r += L * static_cast<float>(m);
    }
    for (; m < shownMatches && r < rowsBottom; ++m, r += L) {
      if (r + L <= rowsTop) continue;
      const SearchMatch& match = g.matches[m];
      if (hoveredMatch == global + m) {
        if (auto e = canvas.addInstance(0, flatSprite(withAlpha(ft.selected_bg, 0.6f), left, r, cw, L, 0.5f)); !e) {
          return e;
        }
      }
      const Digits line(match.line);
      const float lw = canvas.measureText(FontSlot::ui, line.view());
      // Subtracting the measured width aligns the numbers at their right edge.
      if (auto e = canvas.drawText(FontSlot::ui, line.view(), withAlpha(ft.dir_text, 0.4f), left + kInset + 4 * A - lw, r);
          !e) {
        return e;
      }
      const std::string_view text = match.text;
      // Clamped to the text, so that the substr calls below stay in range whatever the match
      // holds.
      const std::size_t col = std::min<std::size_t>(match.column, text.size());
      const std::string_view before = text.substr(0, col);
      if (auto e = canvas.drawText(FontSlot::ui, before, ft.file_text, tx, r); !e) return e;
      if (col < text.size()) {
        // The line is drawn in three pieces: for "let foo = 1" with column 4 and length 3 they are
        // "let ", "foo" and " = 1", each placed after the measured width of those before it.
        const std::size_t end = std::min<std::size_t>(col + match.length, text.size());
        const std::string_view hit = text.substr(col, end - col);
        const float bx = tx + canvas.measureText(FontSlot::ui, before);
        const float hw = canvas.measureText(FontSlot::ui, hit);
        if (auto e = canvas.addInstance(0, flatSprite(withAlpha(fb.match_border, 0.4f), bx, r, hw, L, 0.55f)); !e) {
          return e;
        }
        if (auto e = canvas.drawText(FontSlot::ui, hit, fb.text, bx, r); !e) return e;
        if (end < text.size()) {
          if (auto e = canvas.drawText(FontSlot::ui, text.substr(end), ft.file_text, bx + hw, r); !e) return e;
        }
      }
    }
    // Set from the block's computed end, because the loop may have stopped early at the bottom
    // edge or never run.
    r = blockEnd;
    global += g.matches.size();
  }

  // The thumb comes from the full content height, not from the rows painted, since hidden rows
  // count towards scrolling.
  if (const auto thumb = area.scrollbarThumb(contentHeight(font))) {
    return paintScrollbarThumb(canvas, *thumb, area.scrollbarDragging, theme, 2.0f);
  }
  return {};
}

}  // namespace ui
