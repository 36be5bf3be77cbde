// Drawing of the code editor on the recording canvas: coloured line text,
// the frame (gutter width, wrap refresh, visible rows, selections, band,
// carets) and the gutter's marks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <unordered_set>

#include "core/line_diff.h"
#include "analysis/diagnostics.h"
#include "analysis/symbol_index.h"
#include "render_fixture.h"
#include "support/editor_peer.h"

namespace editortest {
namespace {

using analysis::Diagnostics;
using Sev = frontend::error::Severity;
using rendering::Icon;

// Checks where the editor puts text, selections, carets and gutter marks, and in which colours, by
// reading back the recorded instances. A test loads text, sets cursors and editor state, draws,
// then filters the instances by colour or texture. Columns are byte offsets with an exclusive end,
// while expected positions count cells, and the two differ for two-byte characters and collapsed
// IDs. Glyph and caret positions are rounded to whole pixels; selection rectangles are not.
// Diagnostics, symbol indexes, diffs and bookmark sets are locals lent to the editor by pointer,
// so the tests pass null at their end.
Diagnostics::Diagnostic diag(std::size_t line, std::size_t from, std::size_t to, Sev s, std::string msg = "m") {
  Diagnostics::Diagnostic d;
  d.line = line;
  d.start_column = from;
  d.end_column = to;
  d.severity = s;
  d.message = std::move(msg);
  return d;
}

// --- highlighted line text ------------------------------------------------------------

TEST_F(RenderTest, WithoutTokensTextIsDrawnAsPlainTextWithOneMarkPerCharacter) {
  // Pairs such as "AV" and "To" are ones that fonts commonly kern, so placing glyphs by advance
  // alone could differ from drawText here.
  load("AVAWAY To\tfo");
  editor->bindDocument(*buffer, {});  // a file that is neither a script nor a note: no tokens
  const Color red{1, 0, 0, 1};
  // The fractional origin makes the comparison cover rounding too: both paths must land on the
  // same pixels.
  const auto drawn = highlighted(0, 0, buffer->line(0).size(), 30.4f, 40.6f, red);
  ASSERT_TRUE(canvas->beginFrame());
  ASSERT_TRUE(canvas->drawText(rendering::FontSlot::code, buffer->line(0), red, 30.4f, 40.6f));
  ASSERT_TRUE(canvas->endFrame());
  const auto plain = canvas->instances();
  ASSERT_EQ(drawn.size(), plain.size());
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    EXPECT_EQ(drawn[i].sprite.x, plain[i].sprite.x) << i;  // kerning included
    EXPECT_EQ(drawn[i].sprite.texU, plain[i].sprite.texU) << i;
  }
  // A two-byte character is one "?", as the geometry counts it.
  load("caf\xC3\xA9 x");
  editor->bindDocument(*buffer, {});
  // The line is 7 bytes long: three letters, two bytes for "é", a space and "x". The space leaves
  // no glyph, so five remain.
  const auto g = glyphs(highlighted(0, 0, 7, 0, 0, red));
  EXPECT_EQ(textOf(g), "caf?x");
}

TEST_F(RenderTest, TokenColoursDefaultBetweenTokensAndNoKerning) {
  testsupport::EditorPeer::setMarkdown(*editor, true);
  load("say `var x` now");
  const Color def{1, 0, 0, 1};
  const auto g = glyphs(highlighted(0, 0, buffer->line(0).size(), 5, 7, def));
  ASSERT_EQ(textOf(g), "say`varx`now");
  // One letter per drawn glyph, with spaces left out: "say`" is default, "var" keyword, "x" text,
  // and "`now" default again. The backticks lie outside the tokens, so they keep the caller's
  // colour.
  const std::string expect = "ddddkkktdddd";  // default, keyword, text
  for (std::size_t i = 0; i < g.size(); ++i) {
    const Color want = expect[i] == 'd' ? def : expect[i] == 'k' ? theme().syntax.keyword : theme().editor.text;
    EXPECT_EQ(g[i].color, want) << i << " " << g[i].ch;
  }
  // Glyphs sit at whole cells: advance only.
  const auto* glyph = font->cachedGlyph('s');
  EXPECT_EQ(g[1].x, std::round(5 + glyph->advance));
  // The glyph index is 4 but the column is 5, because the space after "say" takes a cell without
  // producing a glyph.
  EXPECT_EQ(g[4].x, std::round(5 + 5 * glyph->advance));  // "v" after "say `"
}

TEST_F(RenderTest, SemanticColoursOverrideIdentifiers) {
  load("=== Start\nA: hi there");
  analysis::SymbolIndex index;
  using K = analysis::SymbolIndex::TokenClass;
  // Each entry is line, start column, length and class: {0, 4, 5} covers "Start" and {1, 3, 2}
  // covers "hi". The key must equal the path given to the editor in SetUp.
  index.semantic_tokens["story.qorl"] = {{0, 4, 5, K::bough}, {1, 0, 1, K::speaker}, {1, 3, 2, K::variable}};
  testsupport::EditorPeer::setSymbolIndex(*editor, &index);
  auto g = glyphs(highlighted(0, 0, buffer->line(0).size(), 0, 0, Color{}));
  ASSERT_EQ(textOf(g), "===Start");
  // Index 3 is the "S" of "Start": three equals signs come first and the space has no glyph.
  EXPECT_EQ(g[3].color, theme().syntax.keyword);  // bough class
  g = glyphs(highlighted(1, 0, buffer->line(1).size(), 0, 0, Color{}));
  ASSERT_EQ(textOf(g), "A:hithere");
  EXPECT_EQ(g[0].color, theme().syntax.speaker);      // speaker
  EXPECT_EQ(g[1].color, theme().syntax.punctuation);  // not an identifier
  EXPECT_EQ(g[2].color, theme().syntax.variable);
  EXPECT_EQ(g[4].color, theme().editor.text);  // no semantic token: the token colour
  testsupport::EditorPeer::setSymbolIndex(*editor, nullptr);
}

TEST_F(RenderTest, DiagnosticSpansColourTheirBytesFirstListedWins) {
  load("abcdefghij");
  Diagnostics store;
  // Bytes 4 and 5 lie in both spans and keep the warning colour although the error is more severe,
  // because the order of adding decides. The third entry would colour the whole line if the path
  // were ignored.
  store.add("story.qorl", diag(0, 2, 6, Sev::warning));
  store.add("story.qorl", diag(0, 4, 8, Sev::error));
  store.add("other.qorl", diag(0, 0, 10, Sev::info));
  testsupport::EditorPeer::setDiagnostics(*editor, &store);
  const auto g = glyphs(highlighted(0, 0, 10, 0, 0, Color{}));
  ASSERT_EQ(g.size(), 10u);
  const auto& d = theme().diagnostics;
  const Color want[] = {theme().editor.text, theme().editor.text, d.warning_underline, d.warning_underline,
                        d.warning_underline, d.warning_underline, d.error_underline,   d.error_underline,
                        theme().editor.text, theme().editor.text};
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(g[i].color, want[i]) << i;
  testsupport::EditorPeer::setDiagnostics(*editor, nullptr);
}

TEST_F(RenderTest, LineIdCollapsesUnlessTheCursorOrMouseIsOnIt) {
  load("A: hi @ABCDEFGH-12345678 x\nnext");
  // The ID starts at byte 6 and is 18 bytes long: "@", eight characters, "-" and eight more. Its
  // last byte is 23, and 24 is the column just after it.
  const std::size_t s = 6;
  ASSERT_EQ(editor->lexed().collapsed_ids.size(), 1u);
  struct Case {
    std::size_t cursor_line, cursor_col;
    std::optional<std::size_t> mouse_col;
    bool expanded;
  } cases[] = {
      {1, 0, std::nullopt, false},
      {0, s, std::nullopt, true},
      {0, s + 18, std::nullopt, true},
      {0, s + 19, std::nullopt, false},
      {1, 0, s + 17, true},
      {1, 0, s + 18, false},
      {1, 0, s, true},
  };
  const float a = font->cachedGlyph('A')->advance;
  for (const auto& c : cases) {
    place(c.cursor_line, c.cursor_col);
    // The pointer is cleared first so that a mouse position from the previous case cannot keep the
    // ID expanded.
    editor->setPointer({.text_pos = std::nullopt});
    if (c.mouse_col) editor->setPointer({.text_pos = core::Position{0, *c.mouse_col}});
    const auto g = glyphs(highlighted(0, 0, buffer->line(0).size(), 0, 0, Color{}));
    if (c.expanded) {
      EXPECT_EQ(textOf(g), "A:hi@ABCDEFGH-12345678x") << c.cursor_col;
      // In full, the ID fills cells 6 to 23 and a space follows, which puts "x" in cell 25.
      // Collapsed, "@" is in cell 6 and "x" in cell 8.
      EXPECT_EQ(g.back().x, std::round(25 * a));
    } else {
      ASSERT_EQ(textOf(g), "A:hi@x") << c.cursor_col;
      EXPECT_EQ(g[4].color, withAlpha(theme().syntax.attribute, 0.4f));
      EXPECT_EQ(g.back().x, std::round(8 * a));  // the ID takes one cell
    }
  }
  // A second ID on the line is drawn in full.
  load("@ABCDEFGH-12345678 @ZZZZZZZZ-00000000\nx");
  place(1, 0);
  editor->setPointer({.text_pos = std::nullopt});
  // The lexer lists both IDs; the choice to collapse just the first is made when the line is
  // drawn.
  EXPECT_EQ(editor->lexed().collapsed_ids.size(), 2u);
  EXPECT_EQ(textOf(glyphs(highlighted(0, 0, buffer->line(0).size(), 0, 0, Color{}))), "@@ZZZZZZZZ-00000000");
}

TEST_F(RenderTest, NonAsciiGlyphsCaretAndSelectionLineUp) {
  load("caf\xC3\xA9 x");
  // Bytes 3 and 4 are one character, so the selection must be one cell wide, not two.
  select(0, 3, 0, 5);  // the "é"
  const auto all = frame();
  const auto g = glyphs(all);
  const float left = textLeft(), a = cell();
  std::string text;
  // Line numbers are glyphs too, so anything left of the text is dropped.
  for (const auto& x : g)
    if (x.x >= left) text.push_back(x.ch);
  EXPECT_EQ(text, "caf?x");
  const auto sel = rects(all, theme().editor.selection_bg);
  ASSERT_EQ(sel.size(), 1u);
  EXPECT_FLOAT_EQ(sel[0].x, left + 3 * a);
  EXPECT_FLOAT_EQ(sel[0].width, a);
  float qx = 0, xx = 0;
  for (const auto& x : g) {
    if (x.ch == '?') qx = x.x;
    if (x.ch == 'x') xx = x.x;
  }
  EXPECT_EQ(qx, std::round(left + 3 * a));
  EXPECT_EQ(xx, std::round(left + 5 * a));
  // The caret before "x".
  place(0, 6);
  // Byte 6 is cell 5, since "é" uses two bytes but one cell. A caret placed by byte count would
  // sit one cell too far right.
  const auto carets = rects(frame(), theme().editor.cursor);
  ASSERT_EQ(carets.size(), 1u);
  EXPECT_EQ(carets[0].x, std::round(left + 5 * a));
}

// --- the frame ----------------------------------------------------------------------------

TEST_F(RenderTest, GutterWidthAndNumbersEndTwoCellsBeforeTheText) {
  // A buffer has one more line than it has newlines. 9998 of them give 9999 lines, four digits and
  // 7 cells; one more gives 10000 lines, five digits and 8 cells.
  load(std::string(9998, '\n'));
  EXPECT_FLOAT_EQ(frameValues().gutter_width, 7 * cell());
  load(std::string(9999, '\n'));
  EXPECT_FLOAT_EQ(frameValues().gutter_width, 8 * cell());
  testsupport::EditorPeer::vim(*editor).settings.line_number_mode = 2;
  EXPECT_FLOAT_EQ(frameValues().gutter_width, 4 * cell());
  EXPECT_TRUE(numbersByRow(frame()).empty());  // nonumber: no numbers
  testsupport::EditorPeer::vim(*editor).settings.line_number_mode = 0;
  // Line 1000 on the first visible row: "1000" ends 2 cells before the text.
  load(std::string(1200, '\n'));
  const float scroll = 999 * lineHeight();
  const auto g = glyphs(frame(scroll));
  std::string digits;
  float last_x = 0;
  for (const auto& x : g) {
    // The lines are empty, so the glyphs at this height are just the number's digits.
    if (x.y == std::round(rowY(999, scroll))) {
      digits.push_back(x.ch);
      last_x = x.x;
    }
  }
  EXPECT_EQ(digits, "1000");
  // last_x is the left edge of the last digit. Three cells before the text on the left means two
  // cells before it on the right, give or take a pixel for rounding.
  EXPECT_NEAR(last_x, textLeft() - 3 * cell(), 1.0f);
}

TEST_F(RenderTest, MinimapAndFontSizeChangesRewrapAtTheNextFrame) {
  std::string longLine;
  for (int i = 0; i < 60; ++i) longLine += "word ";
  load(longLine);
  frame();
  const float w1 = editor->wrapMap().wrap_width;
  const auto rows1 = editor->wrapMap().totalRows();
  // The gutter takes 7 cells even for a single line, so it keeps room for at least four digits.
  // The 32 is the minimap's share, which the text gets back once the minimap is off.
  EXPECT_FLOAT_EQ(w1, rect.width - 20 - 7 * cell() - 32);
  EXPECT_GT(rows1, 1u);
  editor->setViewSettings({.sticky_scroll = editor->viewSettings().sticky_scroll, .minimap = false});
  frame();
  EXPECT_FLOAT_EQ(editor->wrapMap().wrap_width, w1 + 32);
  ASSERT_TRUE(canvas->setCodeFontSize(24));
  // frameValues measures with this font pointer, so it is fetched again after the size change to
  // match what the canvas draws with.
  font = canvas->fontAtlas(rendering::FontSlot::code);
  frame();
  EXPECT_FLOAT_EQ(editor->wrapMap().char_width, font->cellWidth());
  EXPECT_GT(editor->wrapMap().totalRows(), rows1);
  // The frame itself must do the pending wrap and clear the flag, or each later frame would wrap
  // again.
  EXPECT_FALSE(testsupport::EditorPeer::rewrapNeeded(*editor));
}

TEST_F(RenderTest, ScrolledPastTheContentDrawsNoRows) {
  load("a\nb\nc");
  const auto all = frame(10000);
  // This covers the line numbers as well, since glyphs also returns those in the gutter.
  EXPECT_TRUE(glyphs(all).empty());
  EXPECT_TRUE(rects(all, theme().editor.selection_bg).empty());
}

TEST_F(RenderTest, SelectionsOneRectanglePerRowNoneForEmptyRows) {
  load("abc\n\nxyz");
  select(0, 1, 2, 2);
  auto sel = rects(frame(), theme().editor.selection_bg);
  // Row 0 is selected from column 1 to its end, 2 cells, and row 2 up to column 2, also 2 cells.
  // The line breaks add no width, so the empty row between has nothing to draw.
  ASSERT_EQ(sel.size(), 2u);
  const float left = textLeft(), a = cell();
  EXPECT_FLOAT_EQ(sel[0].x, left + a);
  EXPECT_FLOAT_EQ(sel[0].width, 2 * a);
  EXPECT_FLOAT_EQ(sel[0].y, rowY(0));
  EXPECT_FLOAT_EQ(sel[0].height, lineHeight());
  EXPECT_FLOAT_EQ(sel[1].x, left);
  EXPECT_FLOAT_EQ(sel[1].width, 2 * a);
  EXPECT_FLOAT_EQ(sel[1].y, rowY(2));
  select(0, 2, 0, 0);  // backwards, one row
  sel = rects(frame(), theme().editor.selection_bg);
  ASSERT_EQ(sel.size(), 1u);
  EXPECT_FLOAT_EQ(sel[0].x, left);
  EXPECT_FLOAT_EQ(sel[0].width, 2 * a);
}

TEST_F(RenderTest, CaretStylesBlinkAndTheGlyphUnderABlock) {
  load("a\tb");
  struct Case {
    bool vim;
    editor::vim::Mode mode;
    bool block;
  } cases[] = {{false, editor::vim::Mode::normal, false}, {true, editor::vim::Mode::normal, true},
               {true, editor::vim::Mode::visual, true},   {true, editor::vim::Mode::visual_line, true},
               {true, editor::vim::Mode::replace, true},  {true, editor::vim::Mode::insert, false}};
  const float left = textLeft(), a = cell();
  for (const auto& c : cases) {
    config::Settings::program.vim_mode_enabled = c.vim;
    testsupport::EditorPeer::vim(*editor).mode = c.mode;
    place(0, 0);
    const auto all = frame();
    const auto carets = rects(all, theme().editor.cursor);
    ASSERT_EQ(carets.size(), 1u) << int(c.mode);
    EXPECT_EQ(carets[0].x, std::round(left));
    EXPECT_FLOAT_EQ(carets[0].width, c.block ? a : 2.0f);
    EXPECT_FLOAT_EQ(carets[0].a, c.block ? 0.5f : 1.0f);
    // The block redraws the character under it in the background colour.
    bool redrawn = false;
    // The character may be drawn twice, first in its own colour and again over the block, so any
    // match among the glyphs is enough.
    for (const auto& g : glyphs(all))
      redrawn |= g.ch == 'a' && g.color == Color::lerp(theme().editor.text, theme().bg, 1.0f);
    EXPECT_EQ(redrawn, c.block) << int(c.mode);
  }
  // No glyph over a tab or at the line's end.
  config::Settings::program.vim_mode_enabled = true;
  testsupport::EditorPeer::vim(*editor).mode = editor::vim::Mode::normal;
  // Column 1 is the tab and column 3 is past "b", so neither has a visible character to redraw.
  for (std::size_t col : {1u, 3u}) {
    place(0, col);
    std::size_t bgGlyphs = 0;
    for (const auto& g : glyphs(frame())) bgGlyphs += g.color == theme().bg;
    EXPECT_EQ(bgGlyphs, 0u) << col;
  }
  // Blink 0 hides every caret; at 1 secondaries show too.
  place(0, 0);
  addCursor(0, 2);
  EXPECT_EQ(rects(frame(), theme().editor.cursor).size(), 2u);
  setBlink(0.0f);
  // No rectangle may be recorded at all. rects ignores alpha, so a caret drawn fully transparent
  // would still be found here.
  EXPECT_TRUE(rects(frame(), theme().editor.cursor).empty());
  setBlink(1.0f);
}

TEST_F(RenderTest, CurrentLineBandSpansTheEditorEvenWithASelection) {
  config::Settings::program.highlight_cursor_line = true;
  load("one\ntwo\nthree");
  select(0, 0, 1, 2);
  const auto all = frame();
  const auto band = rects(all, theme().editor.current_line_bg);
  ASSERT_EQ(band.size(), 1u);
  // The band starts at the editor's own left edge, so it runs under the gutter too.
  EXPECT_FLOAT_EQ(band[0].x, rect.x);
  EXPECT_FLOAT_EQ(band[0].width, rect.width);
  EXPECT_FLOAT_EQ(band[0].y, rowY(1));
  EXPECT_FLOAT_EQ(band[0].z, 0.6f);
  EXPECT_EQ(rects(all, theme().editor.selection_bg).size(), 2u);
}

TEST_F(RenderTest, TextClipNestsInsideTheCallersClip) {
  load("a");
  ASSERT_TRUE(canvas->beginFrame());
  auto outer = canvas->pushScissor({0, 0, 300, 300});
  ASSERT_TRUE(outer);
  ASSERT_TRUE(editor::render::render(*editor, *canvas, rect, 0));
  // Back in the caller's clip afterwards.
  EXPECT_EQ(canvas->frame().scissor().rect, (rendering::ScissorRect{0, 0, 300, 300}));
  ASSERT_TRUE(canvas->popScissor(*outer));
  ASSERT_TRUE(canvas->endFrame());
  bool clipped = false;
  for (const auto& g : canvas->frame().groups()) {
    // The text clip starts at y 10 and is cut off at the caller's bottom edge, 300, which leaves a
    // height of 290.
    if (g.enabled && g.rect == rendering::ScissorRect{0, 10, 300, 290}) clipped = true;
  }
  EXPECT_TRUE(clipped);
}

TEST_F(RenderTest, WrappedLineWithTwoIdsBreaksWhereItIsDrawn) {
  // Only the first ID of a line collapses: the wrap and the drawing agree.
  std::string line = "@ABCDEFGH-12345678 ";
  for (int i = 0; i < 20; ++i) line += "word ";
  line += "@ZZZZZZZZ-00000000 tail";
  load(line + "\nnext");
  // The cursor has to be off the long line, because an ID under the cursor is drawn and measured
  // in full.
  place(1, 0);
  // This reverses the wrap width sum: 20 pixels, the 7-cell gutter and the 32-pixel minimap are
  // added back around 40 cells of text.
  rect.width = 20 + 7 * cell() + 32 + 40 * cell();  // 40 cells of text
  const auto all = frame();
  ASSERT_GE(editor->wrapMap().totalRows(), 3u);
  // Every glyph of a row fits the text width.
  const float left = textLeft();
  for (const auto& g : glyphs(all)) {
    if (g.x >= left) {
      EXPECT_LT(g.x, left + 40 * cell()) << g.ch;
    }
  }
  // The first row's break follows the collapsed first ID: 1 cell + " " + 7 words fit.
  ASSERT_FALSE(editor->wrapMap().breaks[0].empty());
  // The collapsed ID and its space use 2 cells and seven words of 5 bring that to 37. An eighth
  // word needs 4 more, 41 in all, so it wraps. In bytes the break is at 19 + 35 = 54, since the ID
  // and its space are 19 bytes.
  EXPECT_EQ(editor->wrapMap().breaks[0][0], 19u + 7 * 5);
  // The second ID has no span, so the wrap gives it its full 18 cells, just as the drawing does.
  EXPECT_EQ(editor->wrapMap().spans.size(), 1u);
}

// --- gutter --------------------------------------------------------------------------------

TEST_F(RenderTest, RelativeNumbersShowTheCursorLineAbsolute) {
  config::Settings::program.highlight_cursor_line_number = true;
  load("a\nb\nc\nd\ne");
  place(2, 0);
  testsupport::EditorPeer::vim(*editor).settings.line_number_mode = 1;
  const auto all = frame();
  // The cursor is on index 2, which shows its own number, 3. The other rows show their distance
  // from it.
  EXPECT_EQ(numbersByRow(all), (std::vector<std::string>{"2", "1", "3", "1", "2"}));
  std::size_t highlighted = 0;
  for (const auto& g : glyphs(all)) highlighted += g.color == theme().editor.gutter_highlight;
  // The cursor line's number has one digit, so one highlighted glyph means that no other row is
  // highlighted.
  EXPECT_EQ(highlighted, 1u);
}

TEST_F(RenderTest, BookmarkAndRunMarkerOnABoughLine) {
  load("x\n=== Start\nA: hi");
  std::unordered_set<std::size_t> marks{1};
  editor->setBookmarkLines(&marks);
  place(0, 0);
  auto all = frame();
  EXPECT_EQ(icons(all, Icon::bookmark).size(), 1u);
  // The bookmark alone must not bring up the run marker; that takes the cursor or the pointer on
  // the bough line.
  EXPECT_TRUE(icons(all, Icon::play).empty());
  place(1, 0);
  all = frame();
  const auto play = icons(all, Icon::play);
  ASSERT_EQ(play.size(), 1u);
  // Instances are listed in drawing order, so a higher index means painted later, on top.
  EXPECT_GT(indexOfIcon(all, Icon::play), indexOfIcon(all, Icon::bookmark));  // drawn over it
  EXPECT_FLOAT_EQ(play[0].x, rect.x + 16);
  EXPECT_FLOAT_EQ(play[0].y, rowY(1) + 2);
  EXPECT_FLOAT_EQ(play[0].width, lineHeight() - 4);
  EXPECT_FLOAT_EQ(play[0].a, 0.8f);
  // Hover shows it without the cursor.
  place(0, 0);
  editor->setPointer({.gutter_line = 1});
  EXPECT_EQ(icons(frame(), Icon::play).size(), 1u);
  editor->setPointer({.gutter_line = std::nullopt});
  editor->setBookmarkLines(nullptr);
}

TEST_F(RenderTest, WarningAndErrorSquareAndInlineMessage) {
  load("abc\nok");
  Diagnostics store;
  // The square and the message choose differently: the square takes the error's colour although
  // the warning was added first, while the message is that of the first entry.
  store.add("story.qorl", diag(0, 0, 1, Sev::warning, "careful"));
  store.add("story.qorl", diag(0, 1, 2, Sev::error, "broken"));
  testsupport::EditorPeer::setDiagnostics(*editor, &store);
  const auto all = frame();
  const auto& d = theme().diagnostics;
  std::vector<SpriteData> squares;
  for (const auto& s : rects(all, d.error_underline)) {
    // The error's underline has the same colour as the square, and its height of 2 is what tells
    // them apart.
    if (s.height != 2) squares.push_back(s);  // not the underline
  }
  ASSERT_EQ(squares.size(), 1u);
  EXPECT_FLOAT_EQ(squares[0].x, rect.x + 16);
  EXPECT_FLOAT_EQ(squares[0].width, 6);
  EXPECT_FLOAT_EQ(squares[0].y, rowY(0) + (lineHeight() - 6) / 2);
  std::string message;
  float first_x = -1;
  for (const auto& g : glyphs(all)) {
    // The "a" under the warning has this hue too, but not the alpha of 0.6, so it does not get
    // into the message.
    if (g.color == withAlpha(d.warning_underline, 0.6f)) {
      if (first_x < 0) first_x = g.x;
      message.push_back(g.ch);
    }
  }
  EXPECT_EQ(message, "careful");
  EXPECT_EQ(first_x, std::round(textLeft() + 7 * cell()));  // 3 cells of text, then 4
  testsupport::EditorPeer::setDiagnostics(*editor, nullptr);
}

TEST_F(RenderTest, ChangeBarsAndDeletionCaretsToleratingAShortBaseline) {
  load("a\nb\nc");
  core::line_diff::FileDiff diff;
  // There is one mark per line: 0 draws nothing, 1 is added and 2 is modified. Deletions sit
  // between lines, so three lines have four slots, the last one after the final line.
  diff.change_marks = {0, 1, 2};
  diff.deletion_markers = {1, 0, 0, 1};
  testsupport::EditorPeer::setFileDiff(*editor, &diff);
  auto all = frame();
  const auto added = rects(all, theme().editor.diff_added);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_FLOAT_EQ(added[0].x, rect.x + 10);
  EXPECT_FLOAT_EQ(added[0].width, 3);
  EXPECT_FLOAT_EQ(added[0].y, rowY(1));
  EXPECT_EQ(rects(all, theme().editor.diff_modified).size(), 1u);
  const auto deleted = rects(all, theme().editor.diff_deleted);
  ASSERT_EQ(deleted.size(), 6u);  // two carets of three rectangles
  EXPECT_FLOAT_EQ(deleted[0].y, rowY(0));
  EXPECT_FLOAT_EQ(deleted[0].width, 5);
  EXPECT_FLOAT_EQ(deleted[2].x, rect.x + 12);
  // There is no row below the last line to hang this caret on, so it starts 3 pixels above the
  // bottom of row 2.
  EXPECT_FLOAT_EQ(deleted[3].y, rowY(2) + lineHeight() - 3);  // removals after the last line
  // A stale baseline shorter than the buffer marks what it covers.
  diff.change_marks = {1};
  diff.deletion_markers = {};
  all = frame();
  EXPECT_EQ(rects(all, theme().editor.diff_added).size(), 1u);
  EXPECT_TRUE(rects(all, theme().editor.diff_deleted).empty());
  testsupport::EditorPeer::setFileDiff(*editor, nullptr);
}

TEST_F(RenderTest, FoldToggleEllipsisAndCollapsedIdCountsOneCell) {
  load("A @ABCDEFGH-12345678 {\n  x\n}\nB {\n}\nend");
  testsupport::EditorPeer::setFoldRegions(*editor, {{0, 2}, {3, 4}});
  // With the dirty flag cleared, the frame keeps the regions set by hand and does not rebuild them
  // from the text.
  testsupport::EditorPeer::setFoldRegionsDirty(*editor, false);
  testsupport::EditorPeer::wrap(*editor).foldRegion(0, 2, buffer->lines());
  Diagnostics store;
  store.add("story.qorl", diag(0, 0, 1, Sev::info, "note"));
  testsupport::EditorPeer::setDiagnostics(*editor, &store);
  place(5, 0);
  const auto all = frame();
  const auto right = icons(all, Icon::chevron_right);
  const auto down = icons(all, Icon::chevron_down);
  ASSERT_EQ(right.size(), 1u);
  ASSERT_EQ(down.size(), 1u);
  const float a = cell(), L = lineHeight(), left = textLeft();
  // The icon is a square of side L - 4, centred in a slot one cell wide that ends 4 pixels before
  // the text.
  EXPECT_FLOAT_EQ(right[0].x, left - a - 4 + (a - (L - 4)) / 2);
  EXPECT_FLOAT_EQ(right[0].y, rowY(0) + 2);
  EXPECT_FLOAT_EQ(down[0].y, rowY(1) + 2);  // line 3 is on row 1 below the fold
  // "A @ {" is 5 cells with the ID collapsed: the ellipsis one cell after.
  const float ex = left + 5 * a + a;
  std::string dots;
  float brace_x = 0;
  for (const auto& g : glyphs(all)) {
    if (g.y != std::round(rowY(0))) continue;
    if (g.ch == '.' && g.color == theme().editor.fold_indicator_hover) dots.push_back('.');
    if (g.ch == '}' && g.color == theme().editor.text) brace_x = g.x;
  }
  EXPECT_EQ(dots, "...");
  // The closing brace of the hidden last line is repeated on the fold's row: "...", then "}" four
  // cells after the dots begin.
  EXPECT_EQ(brace_x, std::round(ex + 4 * a));
  const auto box = rects(all, theme().editor.fold_indicator);  // the rounded box is a shape instance
  (void)box;
  std::string message;
  float mx = -1;
  for (const auto& g : glyphs(all)) {
    if (g.color == withAlpha(theme().diagnostics.info_underline, 0.6f)) {
      if (mx < 0) mx = g.x;
      message.push_back(g.ch);
    }
  }
  EXPECT_EQ(message, "note");
  EXPECT_EQ(mx, std::round(left + 5 * a + 4 * a));
  testsupport::EditorPeer::setDiagnostics(*editor, nullptr);
}

TEST_F(RenderTest, ContinuationRowsShowTheWrapMarker) {
  std::string line;
  for (int i = 0; i < 40; ++i) line += "word ";
  load(line);
  const auto all = frame();
  std::size_t tildes = 0;
  for (const auto& g : glyphs(all)) {
    if (g.ch == '~') {
      ++tildes;
      // This is the column where the last digit of a line number goes, so the marker stands in for
      // the number on these rows.
      EXPECT_EQ(g.x, std::round(textLeft() - 3 * cell()));
      EXPECT_EQ(g.color, withAlpha(theme().editor.gutter, 0.4f));
    }
  }
  // The text contains no "~", so the count is one marker for each row after the first, and the
  // first row has the only number.
  EXPECT_EQ(tildes, editor->wrapMap().totalRows() - 1);
  EXPECT_EQ(numbersByRow(all).size(), 1u);
}

}  // namespace
}  // namespace editortest

namespace editortest {
namespace {

TEST_F(RenderTest, StaleCursorsAndShortLineStartsAreTolerated) {
  load("abc\ndef");
  // A primary cursor past the end sits at the text's left; a secondary one
  // past the end is skipped.
  place(7, 9);
  addCursor(9, 1);
  const auto carets = rects(frame(), theme().editor.cursor);
  ASSERT_EQ(carets.size(), 1u);
  EXPECT_EQ(carets[0].x, std::round(textLeft()));
  // Line starts shorter than the buffer: the line takes the default colour.
  place(0, 0);
  testsupport::EditorPeer::keepLineStarts(*editor, 1);
  const Color def{1, 0, 0, 1};
  for (const auto& g : glyphs(highlighted(1, 0, 3, 0, 0, def))) EXPECT_EQ(g.color, def) << g.ch;
  // Re-lexing marks the fold regions for a rebuild.
  testsupport::EditorPeer::setFoldRegionsDirty(*editor, false);
  type("x");
  testsupport::EditorPeer::retokenize(*editor);
  EXPECT_TRUE(editor->folds().dirty);
}

}  // namespace
}  // namespace editortest
