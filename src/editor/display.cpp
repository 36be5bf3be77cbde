// The editor's frame, prepared and taken: the preparing step brings the
// widget up to date (tokens, wrap, fold regions, sticky lines, counts) and
// describes what it shows in one const record for painting; after painting,
// the widget takes what it placed for the pointer. Painting itself
// (render.cpp, render_aids.cpp, status_bar.cpp) reads only the record.
#include <algorithm>
#include <cmath>
#include <optional>

#include "config/settings.h"
#include "config/theme.h"
#include "editor/render.h"
#include "editor/render_detail.h"

namespace editor::render {

Frame frameValues(const CodeEditor& editor, const rendering::font::Atlas& font, const Rect& rect, float scroll_y) {
  Frame f;
  f.rect = rect;
  f.scroll_y = scroll_y;
  f.line_height = font.lineHeight();
  f.advance = font.cellWidth();
  f.gutter_width = editor.margins(rect, &font).gutter_width;
  f.minimap_width = editor.minimapState().visible ? geometry::kMinimapWidth : 0.0f;
  f.text_width = geometry::textWidth(rect.width, f.gutter_width, editor.minimapState().visible);
  f.text_left = rect.x + geometry::kLeftMargin + f.gutter_width;
  f.text_top = rect.y + geometry::kTopMargin;
  f.sticky_height = editor.viewSettings().sticky_scroll
                        ? f.line_height * static_cast<float>(editor.folds().sticky_lines.size())
                        : 0.0f;
  f.clip_height = rect.height - geometry::kVerticalChrome - f.sticky_height;
  f.total_rows = std::max<std::size_t>(editor.wrapMap().row_starts.empty() ? 1 : editor.wrapMap().totalRows(), 1);
  if (f.line_height > 0) {
    const float first = std::floor(scroll_y / f.line_height);
    f.first_row = first > 0 ? static_cast<std::size_t>(first) : 0;
    const float last = std::ceil((scroll_y + f.clip_height) / f.line_height);
    f.last_row = std::min(f.total_rows, last > 0 ? static_cast<std::size_t>(last) : std::size_t{0});
  }
  return f;
}

Display prepare(CodeEditor& editor, const rendering::font::Atlas& font, const Rect& rect, float scroll_y) {
  // The frame catches up with the text itself: its tokens, then its wrap.
  editor.catchUpTokens();
  editor.catchUpWithBuffer();
  // The row count is read after the rewrap, so the wrap goes first: rewrap
  // when the text width or the cell changed, or after edits.
  Frame f = frameValues(editor, font, rect, scroll_y);
  editor.refreshWrap(f.text_width, f.advance);
  f = frameValues(editor, font, rect, scroll_y);
  editor.rebuildFoldRegions();
  // The sticky header's lines, for the line shown on the first row; its rows
  // move the text down.
  editor.findStickyLines(f.total_rows <= f.first_row
                             ? std::nullopt
                             : std::optional(geometry::lineShownOnRow(editor.wrap, f.first_row)));
  f = frameValues(editor, font, rect, scroll_y);
  if (editor.counts_dirty) editor.updateCounts();
  const CodeEditor& shown = editor;
  return Display{.frame = f,
                 .buffer = shown.buffer(),
                 .wrap = shown.wrapMap(),
                 .lexed = shown.lexed(),
                 .shown = shown.shown(),
                 .path = shown.path(),
                 .pointer = shown.pointer(),
                 .folds = shown.folds(),
                 .find_bar = shown.findBar(),
                 .bracket_match = shown.bracketMatch(),
                 .completion = shown.completion(),
                 .status = shown.status(),
                 .vim = shown.vimState(),
                 .keymap = shown.vimKeys().keymap,
                 .minimap_visible = shown.minimapState().visible,
                 .caret_tween = shown.caretTween(),
                 .theme = config::activeTheme(),
                 .cursor = shown.buffer().primary().position()};
}

Result<void> render(CodeEditor& editor, rendering::Canvas& canvas, const Rect& rect, float scroll_y) {
  const rendering::font::Atlas* atlas = canvas.fontAtlas(rendering::FontSlot::code);
  if (!atlas) return {};
  Painted painted;
  auto drawn = paint(prepare(editor, *atlas, rect, scroll_y), canvas, painted);
  // What was placed is taken even when painting stopped short, as far as it went.
  if (painted.minimap) editor.minimap.place(*painted.minimap);
  if (painted.status) {
    StatusItems& items = editor.status_items_;
    items.clear();
    if (const StatusKeymapItem& keymap = painted.status->keymap; keymap.present) {
      items.placeKeymap(keymap.line, keymap.x_start, keymap.x_end, keymap.y, keymap.height);
    }
    if (const Painted::DiagTarget& diag = painted.status->diag; diag.present) {
      items.placeDiag(diag.text, diag.x_start, diag.x_end, diag.y, diag.height);
    }
  }
  return drawn;
}

float Display::measure(std::string_view text, std::size_t line, std::size_t from, std::size_t to) const noexcept {
  return geometry::cellMeasure(text, from, to, collapsedSpan(line), frame.advance, detail::tabCells());
}

std::pair<std::size_t, float> Display::caretPlace(core::Position at) const noexcept {
  const std::size_t row = wrap.visualRowOf(at.line, at.col);
  if (at.line >= buffer.lineCount() || at.line >= wrap.line_count || wrap.isHidden(at.line)) {
    return {row, frame.text_left};
  }
  const std::string_view text = lineText(at.line);
  const std::size_t first = geometry::firstRowOf(wrap, at.line);
  const geometry::RowPlace seg = geometry::rowSegment(wrap, at.line, row >= first ? row - first : 0, text.size());
  return {row, frame.text_left + measure(text, at.line, seg.start, std::clamp(at.col, seg.start, seg.end))};
}

namespace aids {
void updateCounts(CodeEditor& editor) { editor.updateCounts(); }
}  // namespace aids

}  // namespace editor::render

namespace editor {

void CodeEditor::refreshWrap(float text_width, float advance) {
  wrap.tab_width = config::Settings::program.tab_width;
  if (text_width != wrap.wrap_width || advance != wrap.char_width) {
    wrap.recomputeWithIds(buffer_->lines(), collapsed_ids, text_width, advance);
  } else if (rewrap_needed) {
    wrap.refreshIds(buffer_->lines(), collapsed_ids);
  }
  rewrap_needed = false;
}

// The regions around `top` (start < top <= end) whose first lines are not
// hidden, outermost first, at most kMaxStickyRows. The list is sorted by
// start, so only those before the first starting at or after top are looked
// at, and only when the regions or the top line changed since the last
// frame: scrolling and typing within a line find them kept.
void CodeEditor::findStickyLines(std::optional<std::size_t> top) {
  sticky_count = 0;
  if (!top || !sticky_scroll_) return;
  StickyCandidates& c = sticky_candidates;
  const std::vector<FoldRegion>& regions = fold_regions;
  if (!(c.valid && c.version == fold_regions_version && c.regions == regions.data() && c.count == regions.size() &&
        c.top == *top)) {
    c.valid = false;
    c.enclosing.clear();
    const auto stop =
        std::ranges::partition_point(regions, [&](const FoldRegion& r) { return r.start_line < *top; });
    for (auto it = regions.begin(); it != stop; ++it) {
      if (*top <= it->end_line) c.enclosing.push_back(static_cast<std::size_t>(it - regions.begin()));
    }
    c.version = fold_regions_version;
    c.regions = regions.data();
    c.count = regions.size();
    c.top = *top;
    c.valid = true;
  }
  for (const std::size_t i : c.enclosing) {
    if (sticky_count == geometry::kMaxStickyRows) break;
    if (!wrap.isHidden(regions[i].start_line)) sticky_lines[sticky_count++] = i;
  }
}

void CodeEditor::updateCounts() {
  line_counts.update(buffer_->lines());
  word_count = line_counts.words();
  char_count = line_counts.chars();
  counts_dirty = false;
}

void StatusItems::placeDiag(std::string_view text, float x_start, float x_end, float y, float height) {
  StatusDiagItem& item = diag;
  if (item.text != text) item.text.assign(text);  // owned; reused while the message stays
  item.x_start = x_start;
  item.x_end = x_end;
  item.y = y;
  item.height = height;
  item.present = true;
}

}  // namespace editor
