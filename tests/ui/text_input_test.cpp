/*
 * Checks a single-line text field: editing keys, clipboard chords, mouse selection and drawing.
 * Its state is a UTF-8 string, a cursor and an optional anchor, both byte offsets; the selection
 * runs between the two in either direction. Key tests set that state directly, send a key and
 * compare everything afterwards, the clipboard included. Mouse and drawing tests measure text
 * through the fixture, because click positions and the selection and caret shapes follow from the
 * widths of text prefixes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ui/text_input.h"
#include "widget_fixture.h"

namespace {

namespace sc = input::scancode;
using input::Modifiers;

// Letter scancodes follow the alphabet, so each key is an offset from A: V is 21 letters after it.
constexpr std::uint16_t kA = sc::a, kC = sc::a + 2, kV = sc::a + 21, kX = sc::a + 23, kB = sc::a + 1;
constexpr Modifiers kNone{};
constexpr Modifiers kShift{.shift = true};
// The table's row names say "ctrl" for this gui chord and "super" for kSuper, which sets the ctrl
// flag. Go by the flags when adding rows.
constexpr Modifiers kCmd{.gui = true};
constexpr Modifiers kCmdShift{.shift = true, .gui = true};
constexpr Modifiers kSuper{.ctrl = true};

// One key press with the field's state before and after it. Cursor and anchor are byte offsets, so
// they must lie on character boundaries.
struct KeyCase {
  const char* name;
  std::string text;
  std::size_t cursor;
  std::optional<std::size_t> anchor;
  std::uint16_t key;
  Modifiers mods;
  std::string clipboard;  // before the key
  std::string wantText;
  std::size_t wantCursor;
  std::optional<std::size_t> wantAnchor;  // nullopt: no selection anchor
  bool handled;
  std::string wantClipboard;  // after the key
};

TEST(TextInputKeys, Table) {
  // The literal is split because a "b" straight after \xAC would be read as another hex digit. The
  // euro sign fills bytes 1 to 3, so offset 4 is just behind it.
  const std::string euro = "a\xE2\x82\xAC" "b";      // a € b
  const std::string clef = "x\xF0\x9D\x84\x9E" "y";  // x 𝄞 y
  // Word moves treat an underscore and non-ASCII bytes as part of a word and pass over spaces: in
  // "foo_bar baz" Right goes from 0 to 8, and Left from 11 to 8. With a selection, a plain arrow
  // goes to its start or end instead of moving one character. Pasting "a\r\nb" into "xy" at 1
  // gives "xaby" with the cursor at 3, while the clipboard keeps its line break.
  const KeyCase cases[] = {
      {"backspace over a 3-byte character", euro, 4, {}, sc::backspace, kNone, "", "ab", 1, {}, true, ""},
      {"backspace at 0", "ab", 0, {}, sc::backspace, kNone, "", "ab", 0, {}, true, ""},
      {"backspace deletes the selection", "hello", 1, 4, sc::backspace, kNone, "", "ho", 1, {}, true, ""},
      {"delete at a 3-byte character", euro, 1, {}, sc::delete_, kNone, "", "ab", 1, {}, true, ""},
      {"delete at the end", "ab", 2, {}, sc::delete_, kNone, "", "ab", 2, {}, true, ""},
      {"right over a 4-byte character", clef, 1, {}, sc::right, kNone, "", clef, 5, {}, true, ""},
      {"left over a 4-byte character", clef, 5, {}, sc::left, kNone, "", clef, 1, {}, true, ""},
      {"shift+right starts a selection", clef, 1, {}, sc::right, kShift, "", clef, 5, 1, true, ""},
      {"shift+left extends it", "hello", 3, 4, sc::left, kShift, "", "hello", 2, 4, true, ""},
      {"left collapses to the start", "hello", 4, 1, sc::left, kNone, "", "hello", 1, {}, true, ""},
      {"right collapses to the end", "hello", 1, 4, sc::right, kNone, "", "hello", 4, {}, true, ""},
      {"ctrl+right to the next word", "foo_bar baz", 0, {}, sc::right, kCmd, "", "foo_bar baz", 8, {}, true, ""},
      {"ctrl+left to the previous word", "foo_bar baz", 11, {}, sc::left, kCmd, "", "foo_bar baz", 8, {}, true, ""},
      {"super+right too", "foo_bar baz", 0, {}, sc::right, kSuper, "", "foo_bar baz", 8, {}, true, ""},
      {"super+left too", "foo_bar baz", 11, {}, sc::left, kSuper, "", "foo_bar baz", 8, {}, true, ""},
      {"ctrl+left skips spaces first", "foo bar  ", 9, {}, sc::left, kCmd, "", "foo bar  ", 4, {}, true, ""},
      {"ctrl+shift+right selects", "foo bar", 0, {}, sc::right, kCmdShift, "", "foo bar", 4, 0, true, ""},
      {"ctrl+right over non-ASCII", "a\xC3\xA9 b", 0, {}, sc::right, kCmd, "", "a\xC3\xA9 b", 4, {}, true, ""},
      {"home drops the selection", "hello", 3, 1, sc::home, kNone, "", "hello", 0, {}, true, ""},
      {"shift+end keeps the anchor", "hello", 3, 1, sc::end, kShift, "", "hello", 5, 1, true, ""},
      {"shift+home starts one", "hello", 3, {}, sc::home, kShift, "", "hello", 0, 3, true, ""},
      {"select all", "hello", 2, {}, kA, kCmd, "", "hello", 5, 0, true, ""},
      {"select all on empty text", "", 0, {}, kA, kCmd, "", "", 0, {}, true, ""},
      {"select all with super", "hi", 0, {}, kA, kSuper, "", "hi", 2, 0, true, ""},
      {"plain A is not handled", "hi", 1, {}, kA, kNone, "", "hi", 1, {}, false, ""},
      {"copy", "hello", 1, 3, kC, kCmd, "old", "hello", 1, 3, true, "el"},
      {"copy of nothing keeps the clipboard", "hello", 1, {}, kC, kCmd, "old", "hello", 1, {}, true, "old"},
      {"cut", "hello", 4, 1, kX, kCmd, "", "ho", 1, {}, true, "ell"},
      {"paste drops CR and LF", "xy", 1, {}, kV, kCmd, "a\r\nb", "xaby", 3, {}, true, "a\r\nb"},
      {"paste replaces the selection", "hello", 1, 4, kV, kCmd, "EY", "hEYo", 3, {}, true, "EY"},
      {"paste with super (vim mode)", "", 0, {}, kV, kSuper, "z", "z", 1, {}, true, "z"},
      {"empty clipboard changes nothing", "hello", 1, 4, kV, kCmd, "", "hello", 1, 4, true, ""},
      {"other chords are not handled", "hi", 1, {}, kB, kCmd, "", "hi", 1, {}, false, ""},
      {"return is not handled", "hi", 1, {}, sc::return_, kNone, "", "hi", 1, {}, false, ""},
      {"escape is not handled", "hi", 1, 0, sc::escape, kNone, "", "hi", 1, 0, false, ""},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ui::TextInput input;
    input.text = c.text;
    input.cursor = c.cursor;
    input.has_anchor = c.anchor.has_value();
    // The anchor's value has meaning only while has_anchor is set; 0 is just a filler.
    input.anchor = c.anchor.value_or(0);
    platform::MemoryClipboard clipboard;
    // An empty column leaves the new clipboard untouched, which is the state the empty paste row
    // needs.
    if (!c.clipboard.empty()) {
      ASSERT_TRUE(clipboard.setText(c.clipboard));
    }
    EXPECT_EQ(input.handleKeyDown(c.key, c.mods, clipboard), c.handled);
    EXPECT_EQ(input.text, c.wantText);
    EXPECT_EQ(input.cursor, c.wantCursor);
    EXPECT_EQ(input.has_anchor, c.wantAnchor.has_value());
    // A leftover anchor value without its flag is no error, so it is compared only when both sides
    // have one.
    if (c.wantAnchor && input.has_anchor) {
      EXPECT_EQ(input.anchor, *c.wantAnchor);
    }
    EXPECT_EQ(clipboard.text(), c.wantClipboard);
  }
}

// Walks the text with Right and back with Left, and by Backspace to empty: the
// cursor never stops inside a sequence, even over broken ones.
TEST(TextInputKeys, CursorStaysOnSequenceBoundaries) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E\x80z\xE2\x82";  // stray and cut-off bytes too
  // After the 4-byte character ends at 10, the stray byte counts as one step to 11, z leads to 12,
  // and the cut-off pair at the end is taken together up to 14.
  const std::size_t boundaries[] = {0, 1, 3, 6, 10, 11, 12, 14};
  ui::TextInput input;
  input.text = text;
  platform::MemoryClipboard clipboard;
  for (std::size_t i = 1; i < std::size(boundaries); ++i) {
    input.handleKeyDown(sc::right, kNone, clipboard);
    EXPECT_EQ(input.cursor, boundaries[i]);
  }
  // One more Right at the end of the text must stay there.
  input.handleKeyDown(sc::right, kNone, clipboard);
  EXPECT_EQ(input.cursor, text.size());
  // Starts at the last boundary but one, since the first Left already leaves the end: 14 to 12.
  for (std::size_t i = std::size(boundaries) - 1; i-- > 0;) {
    input.handleKeyDown(sc::left, kNone, clipboard);
    EXPECT_EQ(input.cursor, boundaries[i]);
  }
  input.cursor = text.size();
  int presses = 0;
  // The limit makes a Backspace that deletes nothing fail the count below instead of looping
  // forever.
  while (!input.text.empty() && presses < 20) {
    input.handleKeyDown(sc::backspace, kNone, clipboard);
    ++presses;
  }
  // Eight boundaries enclose seven sequences, each removed whole by one press.
  EXPECT_EQ(presses, 7);
}

class TextInputMouse : public widgettest::WidgetTest {};

TEST_F(TextInputMouse, MidpointRuleOverWholeSequences) {
  ui::TextInput input;
  input.text = "ab\xC3\xA9" "cd";  // é is two bytes
  const float x = 100;
  const std::string_view t(input.text);
  // The text begins 4 points inside the field's left edge.
  const float left = x + 4;
  // Around the midpoint of "b" (between offsets 1 and 2).
  const float midB = left + (width(t.substr(0, 1)) + width(t.substr(0, 2))) / 2;
  struct Case {
    float mouseX;
    std::size_t cursor;
  };
  // The two bytes of é make offsets 2 and 4 neighbours, so no click may land on 3.
  const float midE = left + (width(t.substr(0, 2)) + width(t.substr(0, 4))) / 2;
  // The last three cases are a click in the padding, one at the text's start and one far past its
  // end; they give 0, 0 and 6.
  for (const Case c : {Case{midB - 0.25f, 1}, Case{midB, 2}, Case{midB + 0.25f, 2}, Case{midE - 0.25f, 2},
                       Case{midE, 4}, Case{x + 1, 0}, Case{x + 4, 0}, Case{x + 190, 6}}) {
    // Drops the anchor of the previous case, so the checks below see the one this press sets.
    input.has_anchor = false;
    ASSERT_TRUE(input.handleMouseDown({x, 100, 200, 28}, *canvas, c.mouseX, 110, false)) << c.mouseX;
    EXPECT_EQ(input.cursor, c.cursor) << c.mouseX - left;
    // Even a plain press sets the anchor, at the cursor, so that a following drag has a fixed end
    // to select from.
    EXPECT_TRUE(input.has_anchor);
    EXPECT_EQ(input.anchor, c.cursor);
    EXPECT_TRUE(input.mouse_selecting);
  }
}

TEST_F(TextInputMouse, ShiftKeepsOrSetsTheAnchorAndOutsideDoesNothing) {
  ui::TextInput input;
  input.text = "hello world";
  input.cursor = 3;
  // Shift without an anchor takes the cursor from before the press, 3, as the fixed end; the click
  // past the text then moves the cursor to 11.
  ASSERT_TRUE(input.handleMouseDown({0, 100, 300, 28}, *canvas, 295, 110, true));
  EXPECT_EQ(input.anchor, 3u);
  EXPECT_EQ(input.cursor, 11u);
  ASSERT_TRUE(input.handleMouseDown({0, 100, 300, 28}, *canvas, 1, 110, true));
  EXPECT_EQ(input.anchor, 3u);  // kept
  EXPECT_EQ(input.cursor, 0u);
  // Cleared by hand so that a rejected press which still started a selection would show.
  input.mouse_selecting = false;
  EXPECT_FALSE(input.handleMouseDown({0, 100, 300, 28}, *canvas, 50, 99, false));
  // The field spans x 0 to 300 with the right edge excluded, so 300 is already outside.
  EXPECT_FALSE(input.handleMouseDown({0, 100, 300, 28}, *canvas, 300, 110, false));
  EXPECT_EQ(input.cursor, 0u);
  EXPECT_FALSE(input.mouse_selecting);
}

class TextInputDrawing : public widgettest::WidgetTest {};

TEST_F(TextInputDrawing, BackgroundBorderSelectionTextAndCaret) {
  ui::TextInput input;
  input.text = "hello";
  input.cursor = 4;
  input.anchor = 1;
  input.has_anchor = true;
  const ui::TextInput::Colors colors{{0.1f, 0.1f, 0.1f, 1}, {0.9f, 0.9f, 0.9f, 1}, {0.5f, 0.5f, 0.5f, 1},
                                     {0.2f, 0.3f, 0.6f, 1}};
  ASSERT_TRUE(input.render(*canvas, true, colors, {10, 20, 200, 28}));
  const auto s = shapes();
  // Fixes the drawing order that the indices below depend on.
  ASSERT_EQ(s.size(), 7u);  // background, four border bars, selection, caret
  EXPECT_EQ(s[0].z, 1.6f);
  EXPECT_TRUE(widgettest::sameColor(s[0], colors.background));
  EXPECT_EQ(s[0].width, 200.0f);
  // The selection shares this depth with the border, between the background at 1.6 and the caret
  // at 1.7.
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(s[i].z, 1.65f);
  const auto& sel = s[5];
  EXPECT_TRUE(widgettest::sameColor(sel, colors.selection));
  // The selection covers bytes 1 to 4, "ell": it starts after "h", and its width is the difference
  // of the two prefix widths. The 14 is the field's x of 10 plus the 4-point padding.
  EXPECT_FLOAT_EQ(sel.x, 14 + width("h"));
  EXPECT_FLOAT_EQ(sel.width, width("hell") - width("h"));
  EXPECT_EQ(sel.y, 22.0f);
  // The field's height of 28 less 2 points above and below.
  EXPECT_EQ(sel.height, 24.0f);
  EXPECT_EQ(sel.z, 1.65f);
  const auto& caret = s[6];
  EXPECT_FLOAT_EQ(caret.x, 14 + width("hell"));
  EXPECT_EQ(caret.width, 1.0f);
  EXPECT_EQ(caret.height, 24.0f);
  EXPECT_EQ(caret.z, 1.7f);
  EXPECT_EQ(glyphCount(), 5u);

  restart();
  // The anchor keeps its value of 1, but without the flag it must draw no selection. The false
  // passed to render leaves out the caret, so the background and the four border bars remain.
  input.has_anchor = false;
  ASSERT_TRUE(input.render(*canvas, false, colors, {10, 20, 200, 28}));
  EXPECT_EQ(shapes().size(), 5u);  // no selection, no caret
}

}  // namespace
