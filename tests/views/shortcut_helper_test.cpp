/*
 * Feeds key presses, releases and vim states to the shortcut helper and compares the rows it then
 * lists, as pairs of key text and label. The helper asks the fake host for focus, bindings and vim
 * state while it handles an event, so a test sets the host's fields first and sends the event
 * after. Switches such as vim mode live in the global program settings, which both fixtures save
 * before a test and put back after it. The last tests draw the panel on a recording canvas and
 * check its size, place and colours.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "config/theme.h"
#include "input/key_bindings.h"
#include "ui/views/shortcut_helper.h"
#include "views/settings_hosts.h"
#include "views/view_canvas.h"

namespace {

using input::AppAction;
using input::KeySpec;
using input::Modifiers;
using Rows = std::vector<std::pair<std::string, std::string>>;
using ui::HelperMapping;
using ui::ShortcutHelper;
using ui::VimPrefix;

// Scancodes of the physical keys. What they mean to the application differs: physical Ctrl sets
// the gui flag and physical Super sets ctrl, as TrackingRules checks.
constexpr std::uint16_t kCtrl = 224, kShift = 225, kAlt = 226, kSuper = 227, kRightCtrl = 228, kRightAlt = 230;
constexpr std::uint16_t kKeyD = 7;

// The flags are the application's, not the keyboard's: key('b', false, true) is shown as "Ctrl+B",
// while key('r', true) is shown as "Super+R". Shift stays off.
KeySpec key(std::uint8_t ch, bool ctrl = false, bool gui = false, bool alt = false) {
  return KeySpec{.ch = ch, .ctrl = ctrl, .shift = false, .alt = alt, .gui = gui};
}
// What a mapping runs, as the shell hands it over: an application action,
// or one of vim's own motions or commands by its label.
struct Target {
  // Empty for vim's own motions and commands, which then have nothing but their label.
  std::optional<AppAction> action;
  std::string_view label;
};
// Takes the label from the application's own table, so expected rows such as "Open File" check
// that text too.
Target app(AppAction a) { return {a, input::labelForAppAction(a)}; }
Target vimOwn(std::string_view label) { return {std::nullopt, label}; }

class Helper : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings are shared by the whole process; without the copy, a test that turns vim mode
    // on would change the tests after it.
    saved_ = config::Settings::program;
    config::Settings::program.shortcut_helper_enabled = true;
    config::Settings::program.vim_mode_enabled = false;
  }
  void TearDown() override { config::Settings::program = saved_; }

  // Presses a modifier with the flags held after the press (physical keys).
  void press(std::uint16_t scancode, bool shift, bool ctrl, bool alt, bool super, bool repeat = false) {
    // The flags must include the key being pressed: pressing Shift while Ctrl is down passes both
    // as true.
    helper.trackKeyDown(host, scancode, input::modifiersFromKeys(shift, ctrl, alt, super), repeat);
  }
  // Copies the texts, so a result can still be compared after the helper has rebuilt its list.
  // Order is kept and the "-more" hints are included.
  Rows rows() const {
    Rows out;
    for (const auto& e : helper.entries()) out.emplace_back(helper.keyText(e), helper.labelText(e));
    return out;
  }

  viewtest::FakeHelperHost host;
  ShortcutHelper helper;
  config::ProgramSettings saved_;
};

// Six bindings in the order of their keys, then the hints for the lists that a further Alt or
// Shift would open. Ctrl+S is absent because Save is hidden from the helper by default;
// HiddenFlagsAndPanelToggleLabels turns it on.
const Rows kDefaultCtrlRows = {
    {"Ctrl+,", "Settings"},     {"Ctrl+.", "Show Diagnostic Peek"}, {"Ctrl+D", "Add Cursor at Next Occurrence"},
    {"Ctrl+G", "Goto Line"},    {"Ctrl+K", "Command Palette"},      {"Ctrl+O", "Open File"},
    {"Alt", "-more"},           {"Shift", "-more"},
};

TEST_F(Helper, DefaultCtrlList) {
  press(kCtrl, false, true, false, false);
  EXPECT_EQ(helper.mode(), ShortcutHelper::Mode::modifier);
  EXPECT_TRUE(helper.visible());
  EXPECT_EQ(rows(), kDefaultCtrlRows);
  // Counting from zero, 5 is the last binding, "Ctrl+O", and 6 is the first hint, "Alt".
  EXPECT_TRUE(helper.entries()[6].hint);
  EXPECT_FALSE(helper.entries()[5].hint);

  // Releasing Ctrl hides it.
  helper.trackKeyUp(host, kCtrl);
  EXPECT_EQ(helper.mode(), ShortcutHelper::Mode::hidden);
  EXPECT_FALSE(helper.visible());
}

// The same two chords stand for different actions in the story and in the editor, so the focus at
// the time of the press picks the labels.
TEST_F(Helper, AltListFollowsFocus) {
  host.editor = false;
  host.story = true;
  press(kAlt, false, false, true, false);
  EXPECT_EQ(rows(), (Rows{{"Alt+Up", "Story Rewind"}, {"Alt+Down", "Story Fast-Forward"}}));
  // Releases the left key, so that the second list can come from the right Alt alone.
  helper.trackKeyUp(host, kAlt);

  host.editor = true;
  host.story = false;
  press(kRightAlt, false, false, true, false);  // the right key counts as the left one
  EXPECT_EQ(rows(), (Rows{{"Alt+Up", "Move Line Up"}, {"Alt+Down", "Move Line Down"}}));
}

TEST_F(Helper, ShiftSwitchesListsBothWays) {
  press(kCtrl, false, true, false, false);
  press(kShift, true, true, false, false);
  // Ctrl+Shift has a list of its own, without hints. Releasing Shift must bring the Ctrl list
  // back, since Ctrl is still down.
  EXPECT_EQ(rows(), (Rows{{"Ctrl+Shift+D", "Duplicate Line"}}));
  helper.trackKeyUp(host, kShift);
  EXPECT_EQ(rows(), kDefaultCtrlRows);
  // Shift alone, outside modifier mode, does nothing.
  helper.trackKeyUp(host, kCtrl);
  press(kShift, true, false, false, false);
  EXPECT_EQ(helper.mode(), ShortcutHelper::Mode::hidden);
}

TEST_F(Helper, HiddenFlagsAndPanelToggleLabels) {
  // The flags are indexed by action and must be set before the press, which builds the list. True
  // takes a default row out; false brings in one that is hidden by default.
  host.table.helper_hidden[static_cast<std::size_t>(AppAction::goto_line)] = true;
  host.table.helper_hidden[static_cast<std::size_t>(AppAction::save)] = false;
  host.table.setKey(AppAction::toggle_files_panel, key('b', false, true));
  press(kCtrl, false, true, false, false);
  const Rows got = rows();
  EXPECT_EQ(std::count(got.begin(), got.end(), std::pair<std::string, std::string>{"Ctrl+G", "Goto Line"}), 0);
  EXPECT_EQ(std::count(got.begin(), got.end(), std::pair<std::string, std::string>{"Ctrl+S", "Save"}), 1);
  // "Close Files" is the host's toggleLabel for this action, so the row follows the panel's state
  // rather than a fixed name.
  EXPECT_EQ(std::count(got.begin(), got.end(), std::pair<std::string, std::string>{"Ctrl+B", "Close Files"}), 1);
}

TEST_F(Helper, TrackingRules) {
  // Repeats are ignored.
  press(kCtrl, false, true, false, false, true);
  // A repeat without a first press must not open the panel.
  EXPECT_EQ(helper.mode(), ShortcutHelper::Mode::hidden);
  // The right Ctrl is the command modifier too.
  press(kRightCtrl, false, true, false, false);
  EXPECT_EQ(helper.held(), (ShortcutHelper::Held{.gui = true}));
  EXPECT_EQ(rows(), kDefaultCtrlRows);
  // Another key in modifier mode rebuilds while a modifier is held.
  helper.trackKeyDown(host, kKeyD, Modifiers{.gui = true}, false);
  // D is no modifier, so the held set and with it the list stay as they were.
  EXPECT_EQ(rows(), kDefaultCtrlRows);
  helper.afterChord(host);
  EXPECT_TRUE(helper.visible());
  // Focus loss clears everything.
  helper.focusLost();
  EXPECT_EQ(helper.held(), ShortcutHelper::Held{});
  EXPECT_FALSE(helper.visible());
  EXPECT_EQ(helper.mode(), ShortcutHelper::Mode::hidden);

  // Super is the Control modifier; nothing is bound to Super alone but the
  // bookmark keys.
  press(kSuper, false, false, false, true);
  // Held stores the application's flags, so physical Super appears as ctrl although its rows read
  // "Super+".
  EXPECT_EQ(helper.held(), (ShortcutHelper::Held{.ctrl = true}));
  // The Alt hint is missing here, unlike in the Ctrl list: hints depend on the modifier held.
  EXPECT_EQ(rows(), (Rows{{"Super+M", "Toggle Bookmark"}, {"Shift", "-more"}}));
  // A chord that ran with nothing held any more hides it.
  helper.trackKeyUp(host, kSuper);
  helper.afterChord(host);
  EXPECT_FALSE(helper.visible());
}

TEST_F(Helper, HiddenUnderModalLayersAndWhenDisabled) {
  host.modal = true;
  press(kCtrl, false, true, false, false);
  EXPECT_FALSE(helper.visible());
  // A press under a modal layer leaves the mode hidden too, so the panel does not appear by itself
  // when the layer closes.
  EXPECT_EQ(helper.mode(), ShortcutHelper::Mode::hidden);

  host.modal = false;
  press(kCtrl, false, true, false, false);
  ASSERT_TRUE(helper.visible());
  host.modal = true;  // the palette opened while Ctrl is held
  // Shift was never down; its release serves as an event that makes the helper ask modalOpen again
  // while Ctrl is held.
  helper.trackKeyUp(host, kShift);
  EXPECT_FALSE(helper.visible());

  host.modal = false;
  config::Settings::program.shortcut_helper_enabled = false;
  // The modal flag is off again, so the disabled setting alone keeps the panel hidden.
  press(kCtrl, false, true, false, false);
  EXPECT_FALSE(helper.visible());
}

TEST_F(Helper, VimContinuations) {
  config::Settings::program.vim_mode_enabled = true;
  host.prefix = VimPrefix::op_delete;
  helper.vimStep(host);
  EXPECT_EQ(helper.mode(), ShortcutHelper::Mode::vim);
  std::string keys;
  for (const auto& [k, label] : rows()) keys += k;
  // Eleven rows in ASCII order of their keys: "$" is 0x24, "0" is 0x30, "^" is 0x5E, then the
  // letters and the braces. A new continuation belongs at its place in this order.
  EXPECT_EQ(keys, "$0^bdehlw{}");
  EXPECT_EQ(rows().front().second, "Delete to Line End");

  // Modifier mode wins over vim mode.
  press(kCtrl, false, true, false, false);
  helper.vimStep(host);
  EXPECT_EQ(helper.mode(), ShortcutHelper::Mode::modifier);
  helper.trackKeyUp(host, kCtrl);

  // Nothing pending any more: hidden.
  helper.vimStep(host);
  // The prefix is still op_delete, so once Ctrl is up the next step lists the continuations again.
  EXPECT_EQ(helper.mode(), ShortcutHelper::Mode::vim);
  host.prefix = VimPrefix::none;
  helper.vimStep(host);
  EXPECT_EQ(helper.mode(), ShortcutHelper::Mode::hidden);
  EXPECT_FALSE(helper.visible());

  // Vim mode switched off clears vim mode.
  host.prefix = VimPrefix::g;
  helper.vimStep(host);
  EXPECT_EQ(rows(), (Rows{{"g", "Goto File Start"}, {"j", "Visual Line Down"}, {"k", "Visual Line Up"}}));
  // The prefix stays at g, so the hiding comes from the setting and not from a finished command.
  config::Settings::program.vim_mode_enabled = false;
  helper.vimStep(host);
  EXPECT_FALSE(helper.visible());

  // Every prefix but the register lists its rows of the fixed table.
  config::Settings::program.vim_mode_enabled = true;
  const std::pair<VimPrefix, std::size_t> counts[] = {{VimPrefix::op_change, 8}, {VimPrefix::op_yank, 8},
                                                      {VimPrefix::indent, 1},    {VimPrefix::dedent, 1},
                                                      {VimPrefix::register_name, 0}};
  for (const auto& [prefix, n] : counts) {
    host.prefix = prefix;
    helper.vimStep(host);
    // Each step replaces the rows of the one before: after 8 rows for op_change, op_yank gives 8
    // again, not 16.
    EXPECT_EQ(helper.entries().size(), n);
  }
}

TEST_F(Helper, PendingUserMappings) {
  config::Settings::program.vim_mode_enabled = true;
  host.keymapLoaded = true;
  // This prefix has no fixed rows, so what is listed comes from the user mappings alone.
  host.prefix = VimPrefix::register_name;
  auto mapping = [](std::vector<KeySpec> keys, Target target, std::uint8_t modes) {
    HelperMapping m;
    // Keys are copied into the mapping's own array and count tells how many are in use. The
    // sequence must fit that array; the longest here has three keys.
    for (std::size_t i = 0; i < keys.size(); ++i) m.keys[i] = keys[i];
    m.count = static_cast<std::uint8_t>(keys.size());
    m.action = target.action;
    m.label = target.label;
    m.modes = modes;
    return m;
  };
  host.mappings = {
      mapping({key(','), key('f'), key('s')}, app(AppAction::open_file), HelperMapping::kNormal),
      mapping({key(','), key('x', true, true, true)}, vimOwn("Word Forward"), HelperMapping::kNormal | HelperMapping::kVisual),
      mapping({key(','), key(',')}, app(AppAction::save), HelperMapping::kInsert),     // other mode
      mapping({key(',')}, app(AppAction::save), HelperMapping::kNormal),                // no keys left
      mapping({key(';'), key('a')}, app(AppAction::save), HelperMapping::kNormal),      // other first key
      mapping({key(','), key(0x01)}, app(AppAction::save), HelperMapping::kNormal),     // no display text
      mapping({key(','), key(input::key_char::up)}, vimOwn("Up"), HelperMapping::kNormal),
  };
  // The keys typed so far. A mapping is pending when it starts with them and has keys left: with
  // "," typed, ", f s" is listed by its rest, "f s".
  host.buffered = {key(',')};
  helper.vimStep(host);
  // In "<C-D-A-x>" C is ctrl, D is gui and A is alt. The rows do not follow their shown text,
  // where "<" would come before "U" in ASCII.
  EXPECT_EQ(rows(), (Rows{{"Up", "Up"}, {"f s", "Open File"}, {"<C-D-A-x>", "Word Forward"}}));

  // Visual mode reads the visual mappings.
  host.mode = ui::HelperVimMode::visual;
  helper.vimStep(host);
  // This is the one mapping whose modes include kVisual.
  EXPECT_EQ(rows(), (Rows{{"<C-D-A-x>", "Word Forward"}}));
  // Without buffered keys nothing is pending.
  host.buffered.clear();
  helper.vimStep(host);
  EXPECT_EQ(helper.entries().size(), 0u);
  EXPECT_FALSE(helper.visible());
}

TEST_F(Helper, VimTakesCtrlChordsInTheEditor) {
  // Replace is made visible first; a row hidden by its flag could not show who owns Ctrl+R.
  host.table.helper_hidden[static_cast<std::size_t>(AppAction::replace)] = false;
  host.keymapLoaded = true;
  HelperMapping redo;
  redo.keys[0] = key('r', true);  // Control+R
  redo.count = 1;
  redo.label = "Redo";
  redo.modes = HelperMapping::kNormal;
  HelperMapping other = redo;
  other.keys[0] = key('x', true);  // Control+X: no physical Ctrl chord reaches it
  other.label = "Left";
  host.mappings = {redo, other};

  auto ctrlRows = [&] {
    // Clears the held modifiers, so each call starts with a fresh press and a list built from the
    // current settings and focus.
    helper.focusLost();
    press(kCtrl, false, true, false, false);
    return rows();
  };
  const std::pair<std::string, std::string> replaceRow{"Ctrl+R", "Replace"};
  const std::pair<std::string, std::string> redoRow{"Ctrl+R", "Redo"};
  // Vim off: Ctrl+R is Replace.
  Rows got = ctrlRows();
  EXPECT_EQ(std::count(got.begin(), got.end(), replaceRow), 1);
  // Vim on in the editor: Ctrl+R is vim's redo.
  config::Settings::program.vim_mode_enabled = true;
  got = ctrlRows();
  // Both rows have the key text "Ctrl+R", so the label decides. Scancode 21 is in the host's
  // controlChords, which hands the chord to vim; X is not listed there, so "Ctrl+X" gets no row.
  EXPECT_EQ(std::count(got.begin(), got.end(), replaceRow), 0);
  EXPECT_EQ(std::count(got.begin(), got.end(), redoRow), 1);
  EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const auto& r) { return r.first == "Ctrl+X"; }), 0);
  // Super still reaches both Control mappings.
  helper.focusLost();
  press(kSuper, false, false, false, true);
  got = rows();
  EXPECT_EQ(std::count(got.begin(), got.end(), std::pair<std::string, std::string>{"Super+R", "Redo"}), 1);
  EXPECT_EQ(std::count(got.begin(), got.end(), std::pair<std::string, std::string>{"Super+X", "Left"}), 1);
  // Focus elsewhere: the application's Ctrl+R again.
  host.editor = false;
  got = ctrlRows();
  EXPECT_EQ(std::count(got.begin(), got.end(), replaceRow), 1);
  EXPECT_EQ(std::count(got.begin(), got.end(), redoRow), 0);
}

TEST_F(Helper, EntryListGrowthAndSteadyFrames) {
  std::vector<std::size_t> capacities;
  // Sixteen is the smallest count that passes both limits: the 7th entry exceeds 6 and the 16th
  // exceeds 15. The capacities fit growth by half plus six: 6 + 3 + 6 = 15, then 15 + 7 + 6 = 28.
  for (int i = 0; i < 16; ++i) {
    helper.appendEntry("k", "label", false);
    if (capacities.empty() || capacities.back() != helper.entryCapacity()) capacities.push_back(helper.entryCapacity());
  }
  EXPECT_EQ(capacities, (std::vector<std::size_t>{6, 15, 28}));
  // This entry was added at capacity 6 and is read after two growths, so its texts must have
  // survived them.
  EXPECT_EQ(helper.keyText(helper.entries()[3]), "k");
  EXPECT_EQ(helper.labelText(helper.entries()[3]), "label");

  config::Settings::program.vim_mode_enabled = true;
  host.prefix = VimPrefix::op_delete;
  helper.vimStep(host);
  // Measured after the first step, which may still grow the storage. Repeating the same step must
  // reuse it.
  const std::size_t text = helper.textCapacity();
  const std::size_t entries = helper.entryCapacity();
  for (int i = 0; i < 5; ++i) helper.vimStep(host);
  EXPECT_EQ(helper.textCapacity(), text);
  EXPECT_EQ(helper.entryCapacity(), entries);
}

class HelperPaint : public viewtest::ViewCanvasTest {
 protected:
  void SetUp() override {
    // The base class goes first, as it sets up the canvas that the tests draw on.
    ViewCanvasTest::SetUp();
    saved_ = config::Settings::program;
    config::Settings::program.shortcut_helper_enabled = true;
  }
  void TearDown() override { config::Settings::program = saved_; }
  viewtest::FakeHelperHost host;
  ShortcutHelper helper;
  config::ProgramSettings saved_;
};

TEST_F(HelperPaint, LowerRightPanelWithRowsAndHints) {
  const config::Theme& theme = config::activeTheme();
  helper.trackKeyDown(host, kCtrl, Modifiers{.gui = true}, false);
  ASSERT_EQ(helper.entries().size(), 8u);
  ASSERT_TRUE(helper.render(*canvas, {0, 0, 1000, 800}, config::activeTheme()));
  const float L = lineHeight();
  // Key text and label of the Ctrl+D row with 24 after each, held between 240 and 460.
  const float w = std::clamp(width("Ctrl+D") + 24 + width("Add Cursor at Next Occurrence") + 24, 240.0f, 460.0f);
  // Eight rows, hints included, each a line plus 8 high, and 24 of padding. With a line height of
  // 18 that is 8 * 26 + 24 = 232.
  const float p = 8 * (L + 8) + 24;
  // The panel keeps 48 from the right edge and 24 from the bottom: a width of 400 would put x at
  // 552.
  const float x = 1000 - w - 48;
  const float y = 800 - p - 24;
  const auto s = shapes();
  ASSERT_EQ(s.size(), 3u);
  // The shape behind the panel, at a lower z, reaches 8 past each side, 6 above and 10 below.
  EXPECT_EQ((std::array<float, 5>{s[0].x, s[0].y, s[0].width, s[0].height, s[0].z}),
            (std::array<float, 5>{x - 8, y - 6, w + 16, p + 16, 1.78f}));
  EXPECT_EQ((std::array<float, 5>{s[1].x, s[1].y, s[1].width, s[1].height, s[1].z}),
            (std::array<float, 5>{x, y, w, p, 1.8f}));
  EXPECT_EQ(viewtest::colorOf(s[1]), theme.controls.bg);
  EXPECT_EQ(viewtest::colorOf(s[2]), theme.controls.border);
  // The first key glyph at (x + 12, y + 12); hint rows at alpha 0.6.
  const auto g = glyphs();
  ASSERT_FALSE(g.empty());
  // A glyph's box may start slightly beside the pen position, hence the tolerance.
  EXPECT_NEAR(g.front().x, std::round(x + 12), 2.0f);
  EXPECT_GE(g.front().y, std::round(y + 12));
  EXPECT_EQ(g.front().a, theme.controls.fg.a);
  // The last glyph belongs to the "Shift" hint row, the first to a binding at full strength.
  EXPECT_FLOAT_EQ(g.back().a, 0.6f);
  // The last label ends at x + w - 12.
  EXPECT_NEAR(g.back().x + g.back().width, x + w - 12, cell());
}

TEST_F(HelperPaint, WidthClamps) {
  for (const auto& [label, expected] : std::vector<std::pair<std::string, float>>{{"ab", 240.0f},
                                                                                   {std::string(120, 'x'), 460.0f}}) {
    // A new helper for each case, so the long label of one cannot widen another. Exact comparison
    // works because the clamp returns its limit itself.
    ShortcutHelper h;
    h.appendEntry("K", label, false);
    EXPECT_EQ(h.panelWidth(*canvas), expected);
  }
  ShortcutHelper empty;
  // Without entries, render succeeds and draws nothing, not even an empty panel of the minimum
  // width.
  ASSERT_TRUE(empty.render(*canvas, {0, 0, 1000, 800}, config::activeTheme()));
  EXPECT_TRUE(drawn().empty());
}

}  // namespace
