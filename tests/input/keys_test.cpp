/*
 * Follows a key press from scancode and held modifiers to a KeySpec, and from there through a
 * KeyBindings table to the actions it starts. The same actions are also checked by name, label,
 * command code and the chord text of their default keys. Expected values are literal rows, so a
 * renumbered action fails here. The tests share the spec helper and the default bindings but no
 * changing state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <set>

#include "input/actions.h"
#include "input/key_bindings.h"
#include "input/key_dispatch.h"
#include "input/key_text.h"
#include "input/keys.h"

namespace {

using namespace input;
using A = AppAction;

// Takes the flags in the order ctrl, shift, alt, gui, while scancodeToKeySpec takes shift before
// ctrl. Shift+F5 is therefore true, false, false, false in a call there and spec(0x85, false,
// true) here.
KeySpec spec(std::uint8_t ch, bool ctrl = false, bool shift = false, bool alt = false, bool gui = false) {
  return KeySpec{.ch = ch, .ctrl = ctrl, .shift = shift, .alt = alt, .gui = gui};
}

TEST(AppActions, NamesLabelsAndCommands) {
  std::set<std::string_view> names;
  std::set<int> codes;
  for (std::size_t i = 0; i < kAppActionCount; ++i) {
    const auto a = static_cast<A>(i);
    names.insert(appActionName(a));
    codes.insert(codeOf(commandForAction(a)));
    EXPECT_EQ(appActionFromName(appActionName(a)), a);
    EXPECT_FALSE(labelForAppAction(a).empty());
  }
  // Sets drop repeats, so two actions sharing a name or a command code would leave a size below
  // the action count. Adding an action moves both numbers.
  EXPECT_EQ(names.size(), 70u);
  EXPECT_EQ(codes.size(), 70u);
  for (int reserved : {1, 2, 3, 25, 26, 34, 35, 41, 42, 43}) EXPECT_FALSE(codes.count(reserved)) << reserved;

  struct Row {
    A action;
    const char* name;
    const char* label;
    int code;
  };
  const Row rows[] = {
      {A::next_tab, "next_tab", "Next Tab", 5},
      {A::save, "save", "Save", 0},
      {A::goto_line, "goto_line", "Goto Line", 73},
      {A::quit_app, "quit_app", "Quit", 31},
      {A::story_fast_forward, "story_fast_forward", "Story Fast-Forward", 61},
      {A::add_cursor_next_occurrence, "add_cursor_next_occurrence", "Add Cursor at Next Occurrence", 63},
      {A::reveal_log, "reveal_log", "Reveal Log File", 71},
      {A::check_for_updates, "check_for_updates", "Check for Updates", 72},
      {A::line_start, "line_start", "Line Start", 74},
      {A::page_down, "page_down", "Page Down", 77},
      {A::delete_forward, "delete_forward", "Delete Forward", 78},
      {A::file_end, "file_end", "File End", 80},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(appActionName(r.action), r.name);
    EXPECT_EQ(labelForAppAction(r.action), r.label);
    EXPECT_EQ(codeOf(commandForAction(r.action)), r.code);
  }
  // Pins positions as well as names: 62 is the last action before the editor's keys, which fill 63
  // to 69. An action inserted earlier shifts these numbers and the bound in the loop below.
  EXPECT_EQ(static_cast<int>(A::check_for_updates), 62);
  EXPECT_EQ(static_cast<int>(A::file_end), 69);
  // The editor's own keys are exactly the seven after the shell's actions.
  for (std::size_t i = 0; i < kAppActionCount; ++i) {
    EXPECT_EQ(isEditorKeyAction(static_cast<A>(i)), i >= 63) << i;
  }
}

// Apart from the empty string, each bad name is close to a real one. A lookup that trimmed spaces,
// folded case or matched prefixes would accept one of them.
TEST(AppActions, NameLookupIsExact) {
  for (const char* bad : {"Save_all", "save-all", "save_all ", " save_all", "", "sav", "add_cursor_next_occurrence_x"}) {
    EXPECT_EQ(appActionFromName(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(appActionFromName("save_all"), A::save_all);
}

TEST(KeyDisplay, DisplayChar) {
  struct Row {
    std::uint8_t ch;
    std::optional<std::string_view> text;
  };
  // Function keys count up from 0x80, so 0x8C is F12 and 0x8D, one past it, has no text. The named
  // keys end in the same way at 0x98. Both cases of a letter give the capital, and shifted
  // characters such as '!' give nothing.
  const Row rows[] = {
      {8, "Bs"},      {9, "Tab"},     {13, "Enter"},  {27, "Esc"},    {32, "Space"},  {0x91, "Up"},
      {0x92, "Down"}, {0x93, "Left"}, {0x94, "Right"}, {0x80, "F0"},  {0x81, "F1"},   {0x8C, "F12"},
      {'7', "7"},     {'Q', "Q"},     {'q', "Q"},     {'\'', "'"},    {'`', "`"},     {'\\', "\\"},
      {0x7f, "Del"},  {0x95, "Home"}, {0x96, "End"},  {0x97, "PgUp"}, {0x98, "PgDn"},
      {0, {}},        {'!', {}},      {'{', {}},      {0x8D, {}},     {0x99, {}},     {1, {}},
  };
  for (const auto& r : rows) {
    // Five bytes fit the longest texts in the rows, such as Enter, without a terminating null. The
    // buffer outlives the comparison, in case the returned view points into it.
    char buf[5];
    const auto got = displayChar(r.ch, buf);
    EXPECT_EQ(got, r.text) << int(r.ch);
  }
}

// The text names physical keys, so the flags read crosswise: gui is shown as Ctrl and ctrl as
// Super. Save matches 's' with gui and reads Ctrl+S.
TEST(KeyDisplay, ChordTextUsesLinuxModifierNames) {
  const auto& d = defaultKeyBindings();
  // Indexing by the action's number is right only while entry i belongs to action i, which
  // DefaultsAndMatching checks.
  auto chord = [&](A a) { return chordText(d[static_cast<std::size_t>(a)].key); };
  EXPECT_EQ(chord(A::save), "Ctrl+S");
  EXPECT_EQ(chord(A::save_all), "Ctrl+Shift+S");
  EXPECT_EQ(chord(A::find_references), "Shift+F12");
  EXPECT_EQ(chord(A::cycle_theme), "F10");
  EXPECT_EQ(chord(A::toggle_bookmark), "Super+M");
  EXPECT_EQ(chord(A::show_bookmarks), "Super+Shift+M");
  EXPECT_EQ(chord(A::add_cursor_above), "Ctrl+Alt+Up");
  EXPECT_EQ(chord(A::settings), "Ctrl+,");
  EXPECT_EQ(chord(A::line_start), "Home");
  EXPECT_EQ(chord(A::file_end), "Ctrl+End");
  EXPECT_EQ(chord(A::page_up), "PgUp");
  EXPECT_EQ(chord(A::delete_forward), "Del");
  EXPECT_EQ(chordText(spec('A')), "Shift+A");  // an upper-case letter shows Shift
  EXPECT_EQ(chordText(spec('!')), std::nullopt);
}

TEST(KeySpecTranslation, ScancodesAndShiftRules) {
  struct Row {
    std::uint16_t scancode;
    bool shift, ctrl, alt, gui;
    std::optional<KeySpec> expected;
  };
  // Shift goes one of two ways. Alone or with Alt it picks the character and the flag is dropped:
  // Shift+1 is '!' without shift. With ctrl or gui the base character stays and the flag is kept,
  // so Control+Shift+1 is '1' with both. Tab, the arrows and F5 have no shifted character and keep
  // the flag, but Space loses it.
  const Row rows[] = {
      {scancode::a + 18, false, false, false, true, spec('s', false, false, false, true)},  // Command+S
      {scancode::a + 18, true, false, false, true, spec('s', false, true, false, true)},   // Command+Shift+S
      {scancode::a + 18, true, false, false, false, spec('S')},                             // Shift+S
      {scancode::a + 18, true, false, true, false, spec('S', false, false, true)},         // Option+Shift+S
      {scancode::n1, true, false, false, false, spec('!')},
      {scancode::n1, true, true, false, false, spec('1', true, true)},  // Control+Shift+1
      {scancode::n0, false, false, false, false, spec('0')},
      {scancode::n0, true, false, false, false, spec(')')},
      {scancode::a + 2, false, false, false, false, spec('c')},
      {scancode::f1 + 4, true, false, false, false, spec(0x85, false, true)},  // Shift+F5
      {scancode::return_, true, false, false, false, spec(13, false, true)},
      {scancode::tab, true, false, false, false, spec(9, false, true)},
      {scancode::escape, false, true, false, false, spec(27, true)},
      {scancode::backspace, false, false, false, false, spec(8)},
      {scancode::up, false, false, true, false, spec(0x91, false, false, true)},
      {scancode::right, true, false, false, false, spec(0x94, false, true)},
      {scancode::space, true, false, false, false, spec(' ')},
      {scancode::apostrophe, true, false, false, false, spec('"')},
      {scancode::grave, true, false, false, false, spec('~')},
      {scancode::slash, true, false, false, false, spec('?')},
      {scancode::backslash, true, false, false, false, spec('|')},
      {scancode::comma, false, false, false, true, spec(',', false, false, false, true)},
      // Home, End, the page keys and Delete keep their character and every flag.
      {scancode::home, false, false, false, false, spec(0x95)},
      {scancode::end, true, false, false, false, spec(0x96, false, true)},           // Shift+End
      {scancode::home, true, false, false, true, spec(0x95, false, true, false, true)},  // Ctrl+Shift+Home
      {scancode::page_up, false, false, false, false, spec(0x97)},
      {scancode::page_down, true, false, false, false, spec(0x98, false, true)},
      {scancode::delete_, true, false, false, false, spec(0x7f, false, true)},
      {scancode::non_us_hash, false, false, false, false, std::nullopt},
      {89, false, false, false, false, std::nullopt},  // keypad 1
      {57, false, false, false, false, std::nullopt},  // caps lock
      {0, false, false, false, false, std::nullopt},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(scancodeToKeySpec(r.scancode, r.shift, r.ctrl, r.alt, r.gui), r.expected) << r.scancode;
  }
  const char shiftedRow[] = "!@#$%^&*()";
  // The 0 key's scancode comes right after 9, so the tenth step checks ')'.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(scancodeToKeySpec(static_cast<std::uint16_t>(scancode::n1 + i), true, false, false, false),
              spec(static_cast<std::uint8_t>(shiftedRow[i])));
  }
  const std::pair<std::uint16_t, char> punct[] = {{scancode::minus, '_'},       {scancode::equals, '+'},
                                                  {scancode::left_bracket, '{'}, {scancode::right_bracket, '}'},
                                                  {scancode::semicolon, ':'},    {scancode::period, '>'},
                                                  {scancode::comma, '<'}};
  // spec leaves the flags false here, so these rows also require that Shift is gone from the
  // result.
  for (const auto& [sc, ch] : punct) {
    EXPECT_EQ(scancodeToKeySpec(sc, true, false, false, false), spec(static_cast<std::uint8_t>(ch))) << sc;
  }
}

TEST(KeySpecTranslation, LinuxModifierKeys) {
  // Ctrl is the command modifier, Super the control modifier.
  EXPECT_EQ(modifiersFromKeys(false, true, false, false), (Modifiers{.gui = true}));
  EXPECT_EQ(modifiersFromKeys(true, false, true, true), (Modifiers{.shift = true, .ctrl = true, .alt = true}));
  // Runs the whole path for Ctrl+S: the Ctrl key sets gui, the S key gives 's' with gui, and the
  // default bindings answer save.
  const auto ctrlS = scancodeToKeySpec(scancode::a + 18, modifiersFromKeys(false, true, false, false));
  EXPECT_EQ(KeyBindings{}.actionsFor(*ctrlS), std::vector<A>{A::save});
}

TEST(KeyBindingTable, DefaultsAndMatching) {
  const auto& d = defaultKeyBindings();
  int unbound = 0;
  for (std::size_t i = 0; i < d.size(); ++i) {
    EXPECT_EQ(d[i].action, static_cast<A>(i));
    if (d[i].key.unbound()) ++unbound;
  }
  EXPECT_EQ(unbound, 25);

  const KeyBindings kb;
  // Takes the flags in scancodeToKeySpec's order, shift first. It dereferences the result
  // unchecked, so use it only with scancodes that translate; 57, for one, gives an empty optional.
  auto press = [&](std::uint16_t sc, bool shift, bool ctrl, bool alt, bool gui) {
    return kb.actionsFor(*scancodeToKeySpec(sc, shift, ctrl, alt, gui));
  };
  const std::uint16_t d_ = scancode::a + 3, m = scancode::a + 12, s = scancode::a + 18;
  EXPECT_EQ(press(s, true, false, false, true), std::vector<A>{A::save_all});
  EXPECT_EQ(press(s, true, false, false, false), std::vector<A>{});  // Shift+S types "S"
  EXPECT_EQ(press(d_, true, false, false, true), std::vector<A>{A::duplicate_line});
  EXPECT_EQ(press(d_, false, false, false, true), std::vector<A>{A::add_cursor_next_occurrence});
  EXPECT_EQ(press(m, true, true, false, false), std::vector<A>{A::show_bookmarks});
  // One chord may give several actions. Vectors are compared, so their order counts too.
  EXPECT_EQ(press(scancode::up, false, false, true, false), (std::vector<A>{A::move_line_up, A::story_rewind}));
  EXPECT_EQ(press(scancode::n1 + 4, false, false, true, true), std::vector<A>{A::focus_locale_panel});
  EXPECT_EQ(press(scancode::f1 + 11, true, false, false, false), std::vector<A>{A::find_references});
  EXPECT_EQ(press(scancode::f1 + 11, true, false, true, false), std::vector<A>{});  // extra modifier
  // 25 entries carry no key, and an empty spec must not match them.
  EXPECT_EQ(kb.actionsFor(KeySpec{}), std::vector<A>{});
}

}  // namespace
