/*
 * Paints one frame of the editor panel from a const display record, adding sprites, images and
 * text to a canvas. The painting entry point bundles the frame's references into a context and
 * runs its passes in a fixed order, with the text passes between a scissor push and its pop. The
 * row pass turns each visible visual row into a line and a byte range, draws the gutter on a
 * line's first row, then colours the text glyph by glyph. Positions come from the frame's values
 * and the display's measuring, so text, selections and carets share one geometry. A failed canvas
 * call is passed up and ends the drawing. The lookup of a line's diagnostics reuses one buffer per
 * thread, so its result must be used up before the next lookup.
 */
#include "editor/render.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "anim/animator.h"
#include "config/settings.h"
#include "config/theme.h"
#include "core/utf8.h"
#include "editor/render_detail.h"
#include "editor/tokenizer.h"

namespace editor::render {

namespace {

using Diagnostic = analysis::Diagnostics::Diagnostic;
using detail::formatNumber;
using detail::severityColor;
using detail::tabCells;
using frontend::error::Severity;
using frontend::token::Token;
using frontend::token::TokenType;
using rendering::Canvas;
using rendering::FontSlot;
using rendering::SpriteData;
using rendering::font::Atlas;
using rendering::font::GlyphLocation;

// Stands in for the block caret's width when the font reports no positive advance, so the caret
// stays visible.
constexpr float kCaretFallbackWidth = 8.0f;
constexpr float kBarCaretWidth = 2.0f;
constexpr float kChangeBarWidth = 3.0f;
constexpr float kMarkerInset = 16.0f;  // diagnostic square, bookmark and run marker from the rect's left
constexpr float kDiagSquare = 6.0f;
constexpr float kIconInset = 2.0f;  // icons are L - 4 square, 2 below the row top
constexpr float kCollapsedAlpha = 0.4f;
constexpr float kWrapMarkerAlpha = 0.4f;
constexpr float kRunMarkerAlpha = 0.8f;
constexpr float kEllipsisBoxAlpha = 0.2f;
constexpr float kInlineDiagAlpha = 0.6f;
constexpr std::size_t kInlineDiagCells = 4;
constexpr std::size_t kWrapMarkerCells = 3;
// These two cells between the number and the text also hold the fold toggle.
constexpr std::size_t kNumberGapCells = 2;

// Depths handed to the canvas along with each shape. Glyphs from drawGlyph go in at 0, so every
// value in this group lies above the text's.
constexpr float kDepthSelection = 0.5f;
constexpr float kDepthBand = 0.6f;
constexpr float kDepthMarks = 0.3f;
constexpr float kDepthIcons = 0.5f;
constexpr float kDepthEllipsis = 0.05f;

// Several kinds share a colour: classes and enums look like types, boughs and divert targets like
// keywords.
Color classColor(analysis::SymbolIndex::TokenClass k) noexcept {
  const config::Theme& t = config::activeTheme();
  using K = analysis::SymbolIndex::TokenClass;
  switch (k) {
    case K::variable:
      return t.syntax.variable;
    case K::function:
      return t.syntax.function;
    case K::parameter:
      return t.syntax.parameter;
    case K::class_name:
    case K::enum_name:
      return t.syntax.type_name;
    case K::bough:
    case K::divert_target:
      return t.syntax.keyword;
    case K::speaker:
      return t.syntax.speaker;
  }
  // Reached by a kind without a case above, which then looks like ordinary text.
  return t.editor.text;
}

// The byte standing for the character at `text[i]` and the bytes it spans:
// a UTF-8 sequence (cut short by the segment's end) is one "?".
std::size_t characterSpan(std::string_view text, std::size_t i, std::size_t end) noexcept {
  // Reads text[i], so i must be below end; that also keeps end - i from wrapping around.
  const std::size_t n = core::utf8::sequenceLength(static_cast<unsigned char>(text[i]));
  // A three-byte sequence starting at 9 in a segment ending at 10 spans min(3, 1) = 1 byte, so a
  // caller's index lands on the end and never beyond it.
  return std::min(n, end - i);
}

// Returns the atlas's own entry when the glyph is cached; otherwise looks it up and stores it in
// the caller's `fresh`. The pointer may therefore point at `fresh`, which has to live as long as
// the pointer is used.
Result<const GlyphLocation*> glyphFor(Atlas& atlas, std::uint8_t byte, GlyphLocation& fresh) {
  if (const GlyphLocation* g = atlas.cachedGlyph(byte)) return g;
  auto info = atlas.getGlyphInfo(byte);
  if (!info) return std::unexpected(info.error());
  fresh = *info;
  return &fresh;
}

// One glyph as a textured instance at (round(pen + x offset), round(y + y offset)).
Result<float> drawGlyph(Canvas& canvas, Atlas& atlas, std::uint8_t byte, Color color, float pen, float y) {
  GlyphLocation fresh;
  auto g = glyphFor(atlas, byte, fresh);
  if (!g) return std::unexpected(g.error());
  const GlyphLocation& glyph = **g;
  // Turns the glyph's bitmap size into canvas units: at a display scale of 2, a glyph 18 pixels
  // wide is drawn 9 wide.
  const float k = 1.0f / atlas.displayScale();
  // Only the sprite's position is rounded; the caller's pen keeps its fraction. With the pen at
  // 10.4 and an offset of 0.3 the glyph lands at 11, yet the next one is still placed from 10.4
  // plus the advance, so rounding errors don't add up along a line.
  SpriteData s = rendering::flatSprite(color, std::round(pen + glyph.xOffset), std::round(y + glyph.yOffset),
                                       static_cast<float>(glyph.width) * k, static_cast<float>(glyph.height) * k, 0.0f);
  // flatSprite sets up the box and the colour; the mode has to be changed as well for the texture
  // coordinates below to count.
  s.modeData = rendering::packModeData(rendering::SpriteMode::textured);
  s.texU = glyph.u;
  s.texV = glyph.v;
  s.texW = glyph.uWidth;
  s.texH = glyph.vHeight;
  if (auto r = canvas.addInstance(atlas.texture(), s); !r) return std::unexpected(r.error());
  return glyph.advance;
}

// Plain text with kerning, as the canvas draws it, but one "?" per UTF-8
// sequence so the glyphs stay in the cells the geometry counts.
Result<void> drawPlainText(Canvas& canvas, Atlas& atlas, std::string_view text, Color color, float x, float y) {
  const float tab = atlas.cellWidth() * static_cast<float>(tabCells());
  float pen = std::round(x);
  const float top = std::round(y);
  // The previous glyph's byte for kerning, or -1 for none. It is an int so that no byte value is
  // lost to the marker. Tabs and newlines reset it, while a space stays a kerning partner for the
  // glyph after it.
  int previous = -1;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    // The whole sequence is stepped over here, before the byte is examined, so every `continue`
    // below has already moved on.
    const std::size_t span = characterSpan(text, i, text.size());
    i += span;
    if (b == '\t') {
      pen += tab;
      previous = -1;
      continue;
    }
    if (b == '\n') {
      previous = -1;
      continue;
    }
    if (b == ' ') {
      pen += atlas.spaceAdvance();
      previous = b;
      continue;
    }
    const std::uint8_t g = rendering::font::glyphByte(b);
    if (previous >= 0) pen += atlas.kerning(static_cast<std::uint8_t>(previous), g);
    auto advance = drawGlyph(canvas, atlas, g, color, pen, top);
    if (!advance) return std::unexpected(advance.error());
    pen += *advance;
    previous = g;
  }
  return {};
}

// The file's diagnostics on `line`, in list order, into painting's buffer:
// valid until the next call (kept between frames).
std::span<const Diagnostic* const> lineDiagnostics(const Display& d, std::size_t line) {
  // Shared by all callers on the thread: drawHighlightedText refills it too, so a span from an
  // earlier call must not be held across that one. The entries point into the project's
  // diagnostics and are not copies.
  static thread_local std::vector<const Diagnostic*> on_line;
  on_line.clear();
  if (!d.shown.diagnostics || !d.path) return {};
  const auto* list = d.shown.diagnostics->find(*d.path);
  if (!list) return {};
  for (const Diagnostic& diag : *list) {
    // List order is kept because callers depend on it: the first match colours the text and the
    // first entry supplies the inline message.
    if (diag.line == line) on_line.push_back(&diag);
  }
  return on_line;
}

// The file's semantic tokens on `line`, read in order.
std::pair<analysis::SymbolIndex::SemanticTokens::const_iterator, analysis::SymbolIndex::SemanticTokens::const_iterator>
lineSemanticTokens(const Display& d, std::size_t line) {
  // The empty result is a pair of equal iterators, which the caller reads as a line without
  // semantic tokens.
  if (!d.shown.symbol_index || !d.path) return {};
  const auto it = d.shown.symbol_index->semantic_tokens.find(*d.path);
  if (it == d.shown.symbol_index->semantic_tokens.end()) return {};
  return it->second.onLine(static_cast<std::uint32_t>(line));
}

// Draws one row's piece of a line. Without lexer tokens over the piece it falls back to plain
// text; otherwise it walks the bytes once, moving a token cursor and a semantic cursor forward
// alongside. The colour is settled by layers, each overriding the one before: default, token type,
// semantic class, diagnostic, collapsed ID.
Result<void> drawSegment(const Display& d, Canvas& canvas, std::size_t line, std::size_t seg_start,
                         std::size_t seg_end, std::string_view text, float x, float y, Color default_color,
                         std::span<const Diagnostic* const> diags) {
  Atlas* atlas = canvas.fontAtlas(FontSlot::code);
  // Clamp the end first, then the start to it, so substr never gets a start past the text. For a
  // text of 10 bytes, a piece [12, 15) becomes [10, 10) and nothing is drawn.
  seg_end = std::min(seg_end, text.size());
  seg_start = std::min(seg_start, seg_end);
  if (!atlas || seg_start == seg_end) return {};
  const std::string_view segment = text.substr(seg_start, seg_end - seg_start);
  // The records, not whole tokens: a token's line is looked up when it is read
  // whole, and only offsets and kinds are needed here.
  const TokenList::Records& tokens = d.lexed.tokens.records;
  if (tokens.empty()) return drawPlainText(canvas, *atlas, segment, default_color, x, y);
  // A line the lexer has no start for is placed at the end of the lexed text.
  const std::size_t line_start =
      line < d.lexed.line_starts.size() ? d.lexed.line_starts[line] : d.lexed.text_bytes;
  const std::size_t abs_start = line_start + seg_start;
  const std::size_t abs_end = line_start + seg_end;
  using Record = TokenList::Record;
  // Both searches need the records sorted by offset. For a piece at [100, 120) and tokens [95,
  // 100), [100, 104), [118, 125) and [130, 134), the first search skips the token ending at 100
  // and the second stops at the one starting at 130, leaving the two that overlap the piece.
  auto tok = tokens.begin() + static_cast<std::ptrdiff_t>(
                                  tokens.partitionPoint([abs_start](const Record& t) { return t.end() <= abs_start; }));
  const auto tok_end = tokens.begin() + static_cast<std::ptrdiff_t>(
                                            tokens.partitionPoint([abs_end](const Record& t) { return t.start < abs_end; }));
  if (tok == tok_end) return drawPlainText(canvas, *atlas, segment, default_color, x, y);
  auto [sem, sem_end] = lineSemanticTokens(d, line);

  const core::CollapsedId* id = geometry::collapsedIdOf(d.lexed.collapsed_ids, line);
  // The ID opens up while the cursor or the pointer is on it, as idShownExpanded decides, and is
  // then drawn like other text.
  const bool collapsed = id && !geometry::idShownExpanded(*id, d.cursor, d.pointer.text_pos);
  const Color collapsed_color = withAlpha(config::activeTheme().syntax.attribute, kCollapsedAlpha);
  const float tab = atlas->cellWidth() * static_cast<float>(tabCells());
  float pen = x;
  for (std::size_t c = seg_start; c < seg_end;) {
    // The ID's first byte stands for all of it. With a start of 20 and a length of 8, byte 20 is
    // drawn, 21 to 27 are skipped without moving the pen, and 28 follows directly after the mark.
    if (collapsed && c > id->start && c < id->start + id->length) {
      ++c;  // inside a collapsed ID: no glyph, no room
      continue;
    }
    const auto b = static_cast<std::uint8_t>(text[c]);
    const std::size_t span = characterSpan(text, c, seg_end);
    // Lexer tokens are matched by offset in the whole text (p), but semantic tokens and
    // diagnostics by column in the line (c). Mixing the two would shift the colours on every line
    // but the first.
    const std::size_t p = line_start + c;
    while (tok != tok_end && tok->end() <= p) ++tok;
    Color color = default_color;
    if (tok != tok_end && p >= tok->start) {
      color = Tokenizer::colorForTokenType(tok->type());
      // Semantic classes refine identifiers only; keywords, strings and the like keep their lexer
      // colour even if a semantic range covers them.
      if (tok->type() == TokenType::identifier) {
        while (sem != sem_end && sem->column + sem->length <= c) ++sem;
        if (sem != sem_end && c >= sem->column) color = classColor(sem->kind);
      }
    }
    // The first diagnostic covering the byte wins, whatever its severity. The end column is
    // exclusive: 4 to 9 colours bytes 4 to 8. The loop variable hides the display `d` inside this
    // loop.
    for (const Diagnostic* d : diags) {
      if (d->start_column <= c && c < d->end_column) {
        color = severityColor(d->severity);
        break;
      }
    }
    // Comes after the diagnostics so that the mark keeps its faded look even under an error.
    if (collapsed && c == id->start) color = collapsed_color;
    // The span was cut at seg_end, so this cannot step past the loop's bound.
    c += span;
    if (b == '\t') {
      pen += tab;
    } else if (b == ' ') {
      pen += atlas->spaceAdvance();
    } else if (b != '\n') {
      auto advance = drawGlyph(canvas, *atlas, rendering::font::glyphByte(b), color, pen, y);
      if (!advance) return std::unexpected(advance.error());
      pen += *advance;
    }
  }
  return {};
}

// What the passes below share during one paint call. Apart from the cursor it holds only
// references, so it must not outlive the display and canvas it was built from.
struct Context {
  const Display& d;
  Canvas& canvas;
  Atlas& atlas;
  const Frame& f;
  const config::Theme& theme;
  core::Position cursor;
};

// Runs once per line, on its first visual row, so a wrapped line shows its number and marks a
// single time. `diags` must be the entries of this same line.
Result<void> drawGutter(Context& cx, std::size_t line, float row_y, std::span<const Diagnostic* const> diags) {
  const Display& d = cx.d;
  const Frame& f = cx.f;
  const config::Theme& th = cx.theme;
  const float L = f.line_height, A = f.advance;
  // Line number.
  const std::uint8_t mode = d.vim.settings.line_number_mode;
  if (mode != vim::State::kNoNumber) {
    std::size_t shown = line + 1;
    if (mode == 1 && line != cx.cursor.line)
      shown = line > cx.cursor.line ? line - cx.cursor.line : cx.cursor.line - line;
    // Room for the 20 digits of the largest 64-bit number. `digits` is read from here, so the
    // buffer has to last until the text is drawn.
    std::array<char, 24> buf;
    const std::string_view digits = formatNumber(shown, buf);
    const bool highlight = config::Settings::program.highlight_cursor_line_number && line == cx.cursor.line;
    // Aligns the digits on the right. With A = 8 and the text at 60, three digits start at 60 - (3
    // + 2) * 8 = 20 and end at 44, two cells short of the text.
    const float x = f.text_left - static_cast<float>(digits.size() + kNumberGapCells) * A;
    MIRVEL_TRY(cx.canvas.drawText(FontSlot::code, digits, highlight ? th.editor.gutter_highlight : th.editor.gutter, x,
                                  row_y));
  }
  // Fold toggle.
  const float icon = L - 2 * kIconInset;
  if (d.folds.startingAt(line)) {
    const bool folded = geometry::isFolded(d.wrap, line);
    const bool hover = d.pointer.gutter_line && *d.pointer.gutter_line == line;
    // Centres the icon on a cell that ends 4 points before the text, even when the icon is wider
    // than the cell. With A = 8 and an icon of 16, x is text_left - 12 - 4, so the icon ends right
    // at the text.
    const float x = f.text_left - A - 4.0f + (A - icon) / 2.0f;
    MIRVEL_TRY(cx.canvas.drawImage(folded ? rendering::Icon::chevron_right : rendering::Icon::chevron_down,
                                   hover ? th.editor.fold_indicator_hover : th.editor.fold_indicator, x,
                                   row_y + kIconInset, icon, icon, kDepthIcons));
  }
  // Change marks against the saved baseline (a stale one may be short).
  const float left = f.rect.x + geometry::kLeftMargin;
  if (const core::line_diff::FileDiff* diff = d.shown.file_diff) {
    if (const std::uint8_t mark = diff->changeMark(line); mark != core::line_diff::kUnchanged) {
      const Color c = mark == core::line_diff::kAdded ? th.editor.diff_added : th.editor.diff_modified;
      MIRVEL_TRY(cx.canvas.addInstance(0, rendering::flatSprite(c, left, row_y, kChangeBarWidth, L, kDepthMarks)));
    }
    if (diff->deletionAbove(line)) {
      MIRVEL_TRY(drawDeletionCaret(cx.canvas, th.editor.diff_deleted, left, row_y));
    }
    // Lines deleted at the end of the file have no following line to carry their mark, so the last
    // line asks for the position after itself. The mark is 3 high, hence L - 3 to end it on the
    // row's bottom edge.
    if (line + 1 == d.buffer.lineCount() && diff->deletionAbove(line + 1)) {
      MIRVEL_TRY(drawDeletionCaret(cx.canvas, th.editor.diff_deleted, left, row_y + L - 3.0f));
    }
  }
  const float marker_x = f.rect.x + kMarkerInset;
  // Diagnostic square in the highest severity.
  if (!diags.empty()) {
    // Info is the starting point, and std::max compares the enumerators, so this relies on
    // Severity being declared in rising order.
    Severity worst = Severity::info;
    for (const Diagnostic* diag : diags) worst = std::max(worst, diag->severity);
    MIRVEL_TRY(
        cx.canvas.addInstance(0, rendering::flatSprite(severityColor(worst), marker_x, row_y + (L - kDiagSquare) / 2,
                                                       kDiagSquare, kDiagSquare, kDepthMarks)));
  }
  if (d.shown.bookmark_lines && d.shown.bookmark_lines->contains(line)) {
    MIRVEL_TRY(cx.canvas.drawImage(rendering::Icon::bookmark, th.controls.accent, marker_x, row_y + kIconInset, icon,
                                   icon, kDepthIcons));
  }
  const bool pointed = (d.pointer.gutter_line && *d.pointer.gutter_line == line) || cx.cursor.line == line;
  // The token lookup is made only for the line under the pointer in the gutter or the one with the
  // primary cursor; other lines never show the run marker.
  if (pointed && d.lineHasBoughToken(line)) {
    MIRVEL_TRY(cx.canvas.drawImage(rendering::Icon::play, withAlpha(th.syntax.keyword, kRunMarkerAlpha), marker_x,
                                   row_y + kIconInset, icon, icon, kDepthIcons));
  }
  return {};
}

// Fold ellipsis and the first diagnostic's message after a line's text.
Result<void> drawLineMarks(Context& cx, std::size_t line, std::string_view text, const geometry::RowPlace& row,
                           float row_y, std::span<const Diagnostic* const> diags) {
  const Frame& f = cx.f;
  const config::Theme& th = cx.theme;
  const float A = f.advance;
  // The marks of a fold are placed after the text of this row: one cell of space, the box with the
  // dots, then the closing brace where the box ends.
  if (geometry::isFolded(cx.d.wrap, line)) {
    const float x = f.text_left + cx.d.measure(text, line, row.start, row.end) + A;
    MIRVEL_TRY(cx.canvas.drawRoundedRect(withAlpha(th.editor.fold_indicator, kEllipsisBoxAlpha), x, row_y,
                                         A * static_cast<float>(geometry::kEllipsisCells), f.line_height, 0.0f,
                                         kDepthEllipsis));
    MIRVEL_TRY(cx.canvas.drawText(FontSlot::code, "...", th.editor.fold_indicator_hover, x, row_y));
    MIRVEL_TRY(cx.canvas.drawText(FontSlot::code, " }", th.editor.text,
                                  x + A * static_cast<float>(geometry::kEllipsisCells), row_y));
  }
  if (!diags.empty()) {
    const Diagnostic* d = diags.front();
    const float x = f.text_left + cx.d.measure(text, line, 0, text.size()) + A * static_cast<float>(kInlineDiagCells);
    MIRVEL_TRY(cx.canvas.drawText(FontSlot::code, d->message, withAlpha(severityColor(d->severity), kInlineDiagAlpha),
                                  x, row_y));
  }
  return {};
}

// Goes by visual rows, not lines: placeRow gives each row its line, its index k within that line
// and the byte range it shows. Lines hidden in folds and wrapped pieces are thus settled by the
// wrap map alone.
Result<void> drawRows(Context& cx) {
  const Display& d = cx.d;
  const Frame& f = cx.f;
  const std::size_t lines = d.buffer.lineCount();
  // Gives 0 for a line the buffer doesn't have, so placeRow can ask about one without an
  // out-of-range read.
  const auto lengthOf = [&](std::size_t l) { return l < lines ? d.buffer.line(l).size() : std::size_t{0}; };
  for (std::size_t r = f.first_row; r < f.last_row; ++r) {
    const geometry::RowPlace row = geometry::placeRow(d.wrap, r, lengthOf);
    if (row.line >= lines) continue;  // no text past the buffer
    const std::string_view text = d.lineText(row.line);
    const float y = f.rowY(r);
    // A continuation row gets a faint "~" in place of the gutter, and no fold or diagnostic text
    // after it.
    if (row.k > 0) {
      MIRVEL_TRY(cx.canvas.drawText(FontSlot::code, "~", withAlpha(cx.theme.editor.gutter, kWrapMarkerAlpha),
                                    f.text_left - static_cast<float>(kWrapMarkerCells) * f.advance, y));
      const auto diags = lineDiagnostics(d, row.line);
      MIRVEL_TRY(
          drawSegment(d, cx.canvas, row.line, row.start, row.end, text, f.text_left, y, cx.theme.editor.text, diags));
      continue;
    }
    const auto diags = lineDiagnostics(d, row.line);
    MIRVEL_TRY(drawGutter(cx, row.line, y, diags));
    MIRVEL_TRY(
        drawSegment(d, cx.canvas, row.line, row.start, row.end, text, f.text_left, y, cx.theme.editor.text, diags));
    MIRVEL_TRY(drawLineMarks(cx, row.line, text, row, y, diags));
  }
  return {};
}

Result<void> drawSelections(Context& cx) {
  const Display& d = cx.d;
  const Frame& f = cx.f;
  if (f.first_row >= f.last_row) return {};
  const std::size_t lines = d.buffer.lineCount();
  const auto lengthOf = [&](std::size_t l) { return l < lines ? d.buffer.line(l).size() : std::size_t{0}; };
  const Color color = cx.theme.editor.selection_bg;
  for (const core::Cursor& c : d.buffer.cursors.cursors) {
    if (!c.anchor_line || !c.anchor_col) continue;
    core::Position start{*c.anchor_line, *c.anchor_col};
    core::Position end = c.position();
    // The anchor lies after the cursor when the selection was made backwards; the row tests below
    // need start before end.
    if (end < start) std::swap(start, end);
    for (std::size_t r = f.first_row; r < f.last_row; ++r) {
      const geometry::RowPlace row = geometry::placeRow(d.wrap, r, lengthOf);
      if (row.line < start.line || row.line > end.line || row.line >= lines) continue;
      const std::size_t s = row.line == start.line ? std::max(start.col, row.start) : row.start;
      const std::size_t e = row.line == end.line ? std::min(end.col, row.end) : row.end;
      const std::string_view text = d.lineText(row.line);
      const float x0 = f.text_left + cx.d.measure(text, row.line, row.start, s);
      // A row that ends before the selection starts would give a reversed range. For row [0, 40)
      // and a start column of 50, s is 50 and e is 40; taking the larger makes x1 equal x0, and
      // the row is skipped below. Empty lines drop out the same way.
      const float x1 = f.text_left + cx.d.measure(text, row.line, row.start, std::max(s, e));
      if (x1 > x0) {
        MIRVEL_TRY(cx.canvas.addInstance(
            0, rendering::flatSprite(color, x0, f.rowY(r), x1 - x0, f.line_height, kDepthSelection)));
      }
    }
  }
  return {};
}

// `v` scales the caret's opacity for the blink. A bar is a single thin sprite; a block is a
// half-transparent cell with its character drawn again on top.
Result<void> drawCaret(Context& cx, const core::Cursor& c, std::size_t row, float x, float height, bool block,
                       float v) {
  const Frame& f = cx.f;
  const config::Theme& th = cx.theme;
  const float y = f.rowY(row);
  if (!block) {
    return cx.canvas.addInstance(
        0, rendering::flatSprite(withAlpha(th.editor.cursor, v), std::round(x), std::round(y), kBarCaretWidth, height));
  }
  const float width = f.advance > 0 ? f.advance : kCaretFallbackWidth;
  MIRVEL_TRY(cx.canvas.addInstance(
      0, rendering::flatSprite(withAlpha(th.editor.cursor, 0.5f * v), std::round(x), std::round(y), width, height)));
  const std::string_view text = cx.d.lineText(c.line);
  // At the end of the line, or on a line outside the buffer, whose text is empty, there is no
  // character to redraw; the block alone is enough.
  if (c.col >= text.size()) return {};
  const auto b = static_cast<std::uint8_t>(text[c.col]);
  if (b == '\t' || b == '\n' || b == ' ') return {};
  // The character fades against the block: at v = 1 it has the background colour, and towards 0 it
  // returns to the text colour, so it stays readable through the blink.
  auto drawn =
      drawGlyph(cx.canvas, cx.atlas, rendering::font::glyphByte(b), Color::lerp(th.editor.text, th.bg, v), x, y);
  if (!drawn) return std::unexpected(drawn.error());
  return {};
}

Result<void> drawCarets(Context& cx) {
  const Display& d = cx.d;
  const Frame& f = cx.f;
  float v = 1.0f;
  // Without a tween, or when the animator has no value for it, the caret is fully opaque.
  if (const auto tween = d.caret_tween) v = anim::Animator::global().getValue(*tween).value_or(1.0f);
  const bool block = config::Settings::program.vim_mode_enabled && d.vim.mode != vim::Mode::insert;
  const auto& cursors = d.buffer.cursors.cursors;
  if (cursors.empty()) return {};
  const float primary_height = f.line_height;
  // The primary caret is drawn without a check for visible rows; paint's scissor cuts it off when
  // it is scrolled away. Secondary carets are tested against the row range below.
  const auto [row, x] = cx.d.caretPlace(cursors.front().position());
  if (v > 0.0f) MIRVEL_TRY(drawCaret(cx, cursors.front(), row, x, primary_height, block, v));
  for (std::size_t i = 1; i < cursors.size(); ++i) {
    const core::Cursor& c = cursors[i];
    // caretPlace would put a caret for a line past the end at the text's left edge, so such a
    // cursor is dropped first.
    if (c.line >= d.buffer.lineCount()) continue;
    const auto [r, cx_x] = cx.d.caretPlace(c.position());
    if (r < f.first_row || r >= f.last_row) continue;
    if (v > 0.0f) MIRVEL_TRY(drawCaret(cx, c, r, cx_x, f.line_height, block, v));
  }
  return {};
}

}  // namespace

Result<void> drawDeletionCaret(Canvas& canvas, Color color, float x, float y) {
  // The triangle is three bars of height 1, with widths 5, 3 and 1, each starting one point
  // further right and down.
  MIRVEL_TRY(canvas.addInstance(0, rendering::flatSprite(color, x, y, 5, 1, kDepthMarks)));
  MIRVEL_TRY(canvas.addInstance(0, rendering::flatSprite(color, x + 1, y + 1, 3, 1, kDepthMarks)));
  return canvas.addInstance(0, rendering::flatSprite(color, x + 2, y + 2, 1, 1, kDepthMarks));
}

Result<void> drawHighlightedText(const Display& d, Canvas& canvas, std::size_t line, std::size_t segment_start,
                                 std::size_t segment_end, std::string_view line_text, float x, float y,
                                 Color default_color) {
  // Without tokens drawSegment takes its plain path and never reads the diagnostics, so the lookup
  // is saved.
  const auto diags = d.lexed.tokens.empty() ? std::span<const Diagnostic* const>() : lineDiagnostics(d, line);
  return drawSegment(d, canvas, line, segment_start, segment_end, line_text, x, y, default_color, diags);
}

// The order of the passes matters, as do the scissor's push and pop around them; the numbers
// beside the calls give each pass its place.
Result<void> paint(const Display& d, Canvas& canvas, Painted& painted) {
  Atlas* atlas = canvas.fontAtlas(FontSlot::code);
  if (!atlas) return {};
  const Frame& f = d.frame;
  const Rect& rect = f.rect;
  Context cx{d, canvas, *atlas, f, d.theme, d.cursor};
  // Pass 1 (the wrap), 2 (the fold regions) and the sticky lines of 3 were
  // prepared.
  MIRVEL_TRY(aids::stickyHeader(d, canvas));  // 3
  // 4: the text clip, inside the caller's.
  const rendering::ScissorRect clip{
      static_cast<std::int32_t>(rect.x), static_cast<std::int32_t>(f.text_top + f.sticky_height),
      static_cast<std::int32_t>(rect.width), static_cast<std::int32_t>(std::max(0.0f, f.clip_height))};
  // Keep the returned value: popScissor needs it to bring back the caller's clip.
  auto saved = canvas.pushScissor(clip);
  if (!saved) return std::unexpected(saved.error());
  MIRVEL_TRY(drawSelections(cx));  // 5
  MIRVEL_TRY(drawRows(cx));        // 6
  // 7: the current-line band, over the text.
  if (config::Settings::program.highlight_cursor_line) {
    // The band follows the visual row, so on a wrapped line only the piece holding the cursor is
    // marked, across the panel's full width.
    const std::size_t row = d.wrap.visualRowOf(cx.cursor.line, cx.cursor.col);
    if (row >= f.first_row && row < f.last_row) {
      MIRVEL_TRY(canvas.addInstance(0, rendering::flatSprite(cx.theme.editor.current_line_bg, rect.x, f.rowY(row),
                                                             rect.width, f.line_height, kDepthBand)));
    }
  }
  MIRVEL_TRY(aids::indentGuides(d, canvas));          // 8
  MIRVEL_TRY(aids::wordHighlights(d, canvas));        // 9
  MIRVEL_TRY(aids::bracketMatch(d, canvas));          // 10
  MIRVEL_TRY(aids::diagnosticUnderlines(d, canvas));  // 11
  MIRVEL_TRY(aids::findMatches(d, canvas));           // 12
  MIRVEL_TRY(drawCarets(cx));                         // 13
  MIRVEL_TRY(aids::completionPopup(d, canvas));       // 14
  // The minimap and the status bar are drawn under the caller's clip again, not the text's.
  MIRVEL_TRY(canvas.popScissor(*saved));              // 15
  MIRVEL_TRY(aids::minimap(d, canvas, painted.minimap));  // 16
  return aids::statusBar(d, canvas, painted.status);      // 17
}

}  // namespace editor::render
