/*
 * Drives the settings dialog through its public handlers and fields, then checks its state, the
 * calls a recording host received, the files on disk and the sprites a paint leaves on the canvas.
 * The fixture gives each test a temporary config directory, default program settings and theme 0,
 * because settings, theme and logger are process-wide. Input goes through small helpers that turn
 * dialog geometry into window coordinates, so the layout constants and the row helpers must change
 * together with the dialog's layout. Tests that depend on host state set it before calling open,
 * which copies that state into the dialog. Closing the dialog ends in a "persist" call on the
 * host, which several tests look for.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/project.h"
#include "config/settings.h"
#include "config/theme.h"
#include "input/key_bindings.h"
#include "embedded/assets.h"
#include "log/log.h"
#include "support/test_support.h"
#include "ui/tooltip.h"
#include "ui/views/settings_dialog.h"
#include "views/settings_hosts.h"
#include "views/view_canvas.h"

namespace {

using input::AppAction;
using input::KeySpec;
using input::Modifiers;
using rendering::FontSlot;
using ui::SettingsCategory;
using ui::SettingsControl;
using ui::SettingsDialog;
using Code = SettingsControl;

namespace sc = input::scancode;
// Raw scancodes as handleKeyDown takes them. The capture test relies on 22 giving the character
// 's' and 13 giving 'j', and on 225 being a modifier key that forms no chord by itself.
constexpr std::uint16_t kShiftKey = 225;
constexpr std::uint16_t kScancodeS = 22;
constexpr std::uint16_t kScancodeJ = 13;
// The corner used below holds for this window size alone: 1920 - 2 * 610 = 700 and 1080 - 2 * 290
// = 500, which is a centred 700 x 500 dialog. Another size here would need new values for the
// layout constants.
constexpr ui::Rect kWindow{0, 0, 1920, 1080};
// The dialog at 1920 x 1080: corner (610, 290), page left 814, controls at
// 994, row k's top 350 + 36 k before scrolling.
constexpr float kDx = 610, kDy = 290, kCx = 814, kC = 994;
// Row 2, for example, starts at 350 + 72 = 422. The value is a window coordinate, so it stands for
// the drawn row only while the page is unscrolled.
constexpr float rowTop(int k) { return 350.0f + 36.0f * static_cast<float>(k); }

// Holds the host, the dialog and the environment they run in. The base fixture supplies the canvas
// and the text measuring used for expected positions. The host records the dialog's requests as
// strings in host.calls, so a test can compare both what was asked and in what order.
class Settings : public viewtest::ViewCanvasTest {
 protected:
  // The base SetUp has to run first, because the next step already uses the canvas.
  void SetUp() override {
    ViewCanvasTest::SetUp();
    // smallLine() reads this atlas, and the conflict message's row shift is computed from it, so
    // it must be loaded before a test asks for either.
    ASSERT_TRUE(canvas->updateAtlas(FontSlot::ui_small, embedded::assets::find("fonts/JetBrainsMono-Regular.ttf"), 11));
    saved_ = config::Settings::program;
    // Starting from default settings keeps values changed by an earlier test in the same process
    // out of this one.
    config::Settings::program = config::ProgramSettings{};
    config::makeThemeActive(0);
    // The log file lies in this directory, so the directory is created before the logger starts.
    std::filesystem::create_directories(dir / "config/mirvel");
    logging::Logger::initGlobal();
  }
  // Runs while the temporary directory and the environment variable still exist, since members are
  // destroyed after TearDown. The logger is therefore shut down before its directory can go away.
  void TearDown() override {
    logging::Logger::deinitGlobal();
    config::Settings::program = saved_;
    config::makeThemeActive(0);
  }
  // Returns the whole log since SetUp, not only what the last action added.
  std::string logText() const { return testsupport::readAll(dir / "config/mirvel/mirvel.log"); }
  float smallLine() const { return canvas->fontAtlas(FontSlot::ui_small)->lineHeight(); }
  // Call it before dialog.open, which reads the root from the host. A failed ASSERT here returns
  // from the helper only, leaving host.root unset while the test body goes on.
  void openProject(const std::string& name, const std::string& description) {
    std::filesystem::create_directories(dir / "story");
    ASSERT_TRUE(config::Project::writeProjectConfig(dir / "story", {name, description}));
    host.root = dir / "story";
  }
  // Moves the pointer before pressing, as a real mouse would, so hover state is up to date. No
  // release is sent: a test that clicks into an input calls handleMouseUp itself before it moves
  // the pointer again.
  void click(float x, float y) {
    dialog.handleMouseMove(host, kWindow, *canvas, x, y);
    dialog.handleMouseDown(host, kWindow, *canvas, x, y, false);
  }
  void key(std::uint16_t scancode, Modifiers mods = {}) { dialog.handleKeyDown(host, scancode, mods); }
  // Finds the category by its position in the current list, because an open project puts one more
  // entry in front. Without a project hotkeys is index 2, so the click lands at y = 290 + 56 + 64
  // + 10 = 420. A category that is not listed gets no click and fails the check at the end.
  void selectPage(SettingsCategory c) {
    const auto list = dialog.categories();
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i] == c) click(kDx + 40, kDy + 56 + 32 * static_cast<float>(i) + 10);
    }
    ASSERT_EQ(dialog.selected, c);
  }
  // The top of an action's row on the Hotkeys page (no scroll, no conflict).
  static float hotkeyRowTop(AppAction action) {
    // Walks the groups in display order: 63 for the space above the first group, 27 for each group
    // heading and 36 for each action row. The second action of the first group thus starts at 350
    // + 63 + 27 + 36 = 476. With a conflict showing, rows below the message need smallLine() + 4
    // added by the caller.
    float y = rowTop(0) + 63;
    for (const auto& g : ui::hotkeyGroups()) {
      y += 27;
      for (const AppAction a : g.actions) {
        if (a == action) return y;
        y += 36;
      }
    }
    // An action that is in no group gets -1, which cannot be a row's top.
    return -1;
  }

  // Must stay declared before home, whose initializer uses it; members are built in declaration
  // order. Both exist before SetUp runs, so the config path already points into the temporary
  // directory.
  testsupport::TempDir dir;
  testsupport::EnvVar home{"XDG_CONFIG_HOME", dir / "config"};
  viewtest::RecordingSettingsHost host;
  SettingsDialog dialog;
  // The program settings as they were before the test, put back by TearDown.
  config::ProgramSettings saved_;
};

TEST_F(Settings, OpeningWithAndWithoutAProject) {
  dialog.open(host);
  EXPECT_TRUE(dialog.isOpen());
  EXPECT_EQ(std::vector<SettingsCategory>(dialog.categories().begin(), dialog.categories().end()),
            (std::vector<SettingsCategory>{SettingsCategory::appearance, SettingsCategory::editor,
                                           SettingsCategory::hotkeys}));
  EXPECT_EQ(dialog.selected, SettingsCategory::appearance);
  // The category column takes x offsets up to and including 180, and each entry is 32 high. Three
  // entries make 96, so offset 95 is still the last one and 96 is past the list.
  EXPECT_EQ(dialog.hitTestCategory(kDx + 10, kDy + 56, kDx, kDy), SettingsCategory::appearance);
  EXPECT_EQ(dialog.hitTestCategory(kDx + 180, kDy + 56 + 95, kDx, kDy), SettingsCategory::hotkeys);
  EXPECT_EQ(dialog.hitTestCategory(kDx + 10, kDy + 56 + 96, kDx, kDy), std::nullopt);
  EXPECT_EQ(dialog.hitTestCategory(kDx + 181, kDy + 60, kDx, kDy), std::nullopt);

  openProject("Lighthouse", "A stormy coast");
  // The host is filled before the second open, which reloads the dialog's copies although it is
  // already open.
  host.table.setKey(AppAction::goto_line, KeySpec{.ch = 'l', .gui = true});
  host.table.helper_hidden[0] = true;
  host.widths = {false, 0, 320, true, 0.5f, 450};
  // The dialog keeps whole sizes, and the fraction is cut rather than rounded: 13.7 becomes 13.
  host.code = 13.7f;
  config::Settings::program.tab_width = 3;
  dialog.open(host);
  EXPECT_EQ(dialog.categories().size(), 4u);
  EXPECT_EQ(dialog.categories()[0], SettingsCategory::project);
  EXPECT_EQ(dialog.selected, SettingsCategory::project);
  EXPECT_EQ(dialog.name_input.text, "Lighthouse");
  EXPECT_EQ(dialog.name_input.cursor, 10u);
  EXPECT_EQ(dialog.description_input.text, "A stormy coast");
  EXPECT_EQ(dialog.sidebar_width, 320.0f);  // hidden: the remembered width
  EXPECT_EQ(dialog.story_width, 450.0f);    // under a pixel wide: the remembered width
  EXPECT_EQ(dialog.font_size, 13);
  EXPECT_EQ(dialog.tab_width, 3);
  // An override is marked where the host's binding differs from the default, so the changed
  // goto_line is set and the untouched save is not.
  EXPECT_TRUE(dialog.overrides[static_cast<std::size_t>(AppAction::goto_line)].set);
  EXPECT_FALSE(dialog.overrides[static_cast<std::size_t>(AppAction::save)].set);
  EXPECT_TRUE(dialog.helper_hidden[0]);
}

// A step goes to the next multiple of ten in its direction instead of adding ten: 255 goes down to
// 250 or up to 260, while 250 goes to 240 or 260. The sidebar stays within 100 to 600, and the
// story width stops at 1000. applyControl works on the dialog's fields alone, so neither an open
// dialog nor a host is needed.
TEST_F(Settings, WidthStepsSnapToTens) {
  struct Case {
    float from;
    Code code;
    float to;
  };
  const Case cases[] = {
      {255, Code::sidebar_minus, 250}, {255, Code::sidebar_plus, 260}, {250, Code::sidebar_minus, 240},
      {250, Code::sidebar_plus, 260},  {105, Code::sidebar_minus, 100}, {100, Code::sidebar_minus, 100},
      {595, Code::sidebar_plus, 600},  {600, Code::sidebar_plus, 600},
  };
  for (const Case& c : cases) {
    dialog.sidebar_width = c.from;
    dialog.applyControl(c.code);
    EXPECT_EQ(dialog.sidebar_width, c.to) << c.from;
  }
  const Case story[] = {{205, Code::story_width_minus, 200}, {995, Code::story_width_plus, 1000},
                        {1000, Code::story_width_plus, 1000}, {333, Code::story_width_plus, 340}};
  for (const Case& c : story) {
    dialog.story_width = c.from;
    dialog.applyControl(c.code);
    EXPECT_EQ(dialog.story_width, c.to) << c.from;
  }
}

TEST_F(Settings, SteppersCyclersAndToggles) {
  const std::size_t last = config::themeList().size() - 1;
  // Stepping back from the first theme wraps to the last, and stepping on from there wraps to the
  // first. The last index comes from the list, so adding a theme does not break this.
  dialog.theme_index = 0;
  dialog.applyControl(Code::theme_prev);
  EXPECT_EQ(dialog.theme_index, last);
  dialog.applyControl(Code::theme_next);
  EXPECT_EQ(dialog.theme_index, 0u);

  using config::DiagnosticPeekAutoShow;
  dialog.auto_show = DiagnosticPeekAutoShow::off;
  std::vector<DiagnosticPeekAutoShow> seen;
  // Three steps go once round the three modes and end where they began, so the backward loop below
  // also starts from off.
  for (int i = 0; i < 3; ++i) {
    dialog.applyControl(Code::hints_next);
    seen.push_back(dialog.auto_show);
  }
  EXPECT_EQ(seen, (std::vector{DiagnosticPeekAutoShow::error_only, DiagnosticPeekAutoShow::warn_and_error,
                               DiagnosticPeekAutoShow::off}));
  seen.clear();
  for (int i = 0; i < 3; ++i) {
    dialog.applyControl(Code::hints_prev);
    seen.push_back(dialog.auto_show);
  }
  EXPECT_EQ(seen, (std::vector{DiagnosticPeekAutoShow::warn_and_error, DiagnosticPeekAutoShow::error_only,
                               DiagnosticPeekAutoShow::off}));

  struct Limit {
    // A pointer to member lets one loop test the three steppers, which share the same rules and
    // differ only in field, controls and limits.
    std::uint8_t SettingsDialog::*field;
    Code minus, plus;
    std::uint8_t lo, hi;
  };
  const Limit limits[] = {{&SettingsDialog::font_size, Code::code_font_minus, Code::code_font_plus, 8, 32},
                          {&SettingsDialog::tab_width, Code::tab_width_minus, Code::tab_width_plus, 2, 8},
                          {&SettingsDialog::ui_font_size, Code::ui_font_minus, Code::ui_font_plus, 10, 24}};
  // The order matters: minus at the lower limit must leave the value alone, so the plus after it
  // gives exactly lo + 1. For the tab width that is 2, 2, 3, and then 8 stays 8.
  for (const Limit& l : limits) {
    dialog.*l.field = l.lo;
    dialog.applyControl(l.minus);
    EXPECT_EQ(dialog.*l.field, l.lo);
    dialog.applyControl(l.plus);
    EXPECT_EQ(dialog.*l.field, l.lo + 1);
    dialog.*l.field = l.hi;
    dialog.applyControl(l.plus);
    EXPECT_EQ(dialog.*l.field, l.hi);
  }
  dialog.minimap = true;
  dialog.applyControl(Code::minimap);
  EXPECT_FALSE(dialog.minimap);
}

TEST_F(Settings, HitTestsAtCellEdges) {
  dialog.open(host);
  struct Case {
    SettingsCategory page;
    float x, y;
    std::optional<Code> code;
  };
  // A stepper or cycler cell is 28 wide and runs from 5 to 31 below the row top, with left and top
  // edges included and right and bottom excluded. In a stepper plus starts at 84; in a cycler next
  // starts at 28 + 100 = 128. The last editor point, y = 766, would fall inside the hints cycler's
  // first cell (751 to 777), so only the page's lower edge rules it out.
  const Case cases[] = {
      // Appearance: the theme cycler (width 100 before the first paint) and steppers.
      {SettingsCategory::appearance, kC, rowTop(0) + 5, Code::theme_prev},
      {SettingsCategory::appearance, kC + 27.9f, rowTop(0) + 30.9f, Code::theme_prev},
      {SettingsCategory::appearance, kC + 28, rowTop(0) + 10, std::nullopt},
      {SettingsCategory::appearance, kC + 128, rowTop(0) + 10, Code::theme_next},
      {SettingsCategory::appearance, kC + 156, rowTop(0) + 10, std::nullopt},
      {SettingsCategory::appearance, kC, rowTop(0) + 4.9f, std::nullopt},
      {SettingsCategory::appearance, kC, rowTop(1) + 5, Code::ui_font_minus},
      {SettingsCategory::appearance, kC + 84, rowTop(2) + 30, Code::sidebar_plus},
      {SettingsCategory::appearance, kC + 112, rowTop(2) + 30, std::nullopt},
      {SettingsCategory::appearance, kC + 83.9f, rowTop(3) + 10, std::nullopt},
      {SettingsCategory::appearance, kC + 100, rowTop(3) + 10, Code::story_width_plus},
      // Editor: steppers, toggles (40 by 22 at row + 7) and the hints cycler.
      {SettingsCategory::editor, kC + 1, rowTop(0) + 6, Code::code_font_minus},
      {SettingsCategory::editor, kC + 111, rowTop(1) + 6, Code::tab_width_plus},
      {SettingsCategory::editor, kC, rowTop(2) + 7, Code::minimap},
      {SettingsCategory::editor, kC + 39.9f, rowTop(2) + 28.9f, Code::minimap},
      {SettingsCategory::editor, kC + 40, rowTop(2) + 10, std::nullopt},
      {SettingsCategory::editor, kC, rowTop(2) + 29, std::nullopt},
      {SettingsCategory::editor, kC, rowTop(6) + 10, Code::vim_mode},
      {SettingsCategory::editor, kC, rowTop(10) + 10, Code::spell_check},
      {SettingsCategory::editor, kC + 128, rowTop(11) + 10, Code::hints_next},
      // Outside the page: the category column, below the page.
      {SettingsCategory::editor, kDx + 179, rowTop(2) + 10, std::nullopt},
      {SettingsCategory::editor, kC, kDy + 476, std::nullopt},
      // Project: no controls.
      {SettingsCategory::project, kC, rowTop(0) + 10, std::nullopt},
  };
  for (const Case& c : cases) {
    // Sets the page directly instead of clicking, since the project page has no category entry to
    // click while no project is open.
    dialog.selected = c.page;
    EXPECT_EQ(dialog.hitTestControl(*canvas, c.x, c.y, kDx, kDy), c.code) << c.x - kC << "," << c.y;
  }
}

TEST_F(Settings, HotkeyCellsAndConflictShift) {
  dialog.open(host);
  dialog.selected = SettingsCategory::hotkeys;
  const float saveAll = hotkeyRowTop(AppAction::save_all);
  const float openFile = hotkeyRowTop(AppAction::open_file);
  ASSERT_EQ(saveAll, 350 + 63 + 27 + 36);
  // Clears pointer_row before each probe, so a later check on it sees what this hit wrote and not
  // a row left from an earlier one.
  auto hit = [&](float x, float y) {
    dialog.pointer_row.reset();
    return dialog.hitTestControl(*canvas, x, y, kDx, kDy);
  };
  EXPECT_EQ(hit(kC + 140, saveAll + 4), Code::binding);  // right edge included
  EXPECT_EQ(dialog.pointer_row, AppAction::save_all);
  EXPECT_EQ(hit(kC + 140.5f, saveAll + 4), std::nullopt);
  EXPECT_EQ(hit(kC, saveAll + 31.9f), Code::binding);
  EXPECT_EQ(hit(kC, saveAll + 32), std::nullopt);
  // The Helper cells exist only while the helper switch is on.
  EXPECT_EQ(hit(kCx + 332, saveAll + 7), std::nullopt);
  // The switch covers 40 pixels, offsets 332 to 372 from the page's left edge, with the right edge
  // excluded. Like the binding cell, it reports its action through pointer_row.
  dialog.shortcut_helper = true;
  EXPECT_EQ(hit(kCx + 332, saveAll + 7), Code::helper_switch);
  EXPECT_EQ(dialog.pointer_row, AppAction::save_all);
  EXPECT_EQ(hit(kCx + 372, saveAll + 7), std::nullopt);
  // The Reset button and the helper switch of the page.
  const float w = width("Reset All to Defaults");
  // The button is anchored at its right edge, 472 from the page's left, and is as wide as its
  // label plus 28. It lies 32 to 4 pixels above the first row, so its left edge has to be computed
  // from the measured text.
  EXPECT_EQ(hit(kCx + 472 - (w + 28), rowTop(0) - 32), Code::reset_all);
  EXPECT_EQ(hit(kCx + 471.9f, rowTop(0) - 4.1f), Code::reset_all);
  EXPECT_EQ(hit(kCx + 472, rowTop(0) - 20), std::nullopt);
  EXPECT_EQ(hit(kC, rowTop(0) + 10), Code::shortcut_helper);

  // A conflict message under save_all moves the rows below it down.
  dialog.conflict = AppAction::save_all;
  // The rows below move by smallLine() + 4. The cell, which starts 4 below its row top, is
  // therefore first hit at openFile + smallLine() + 8, and its old top edge no longer hits.
  EXPECT_EQ(hit(kC, openFile + 4), std::nullopt);
  EXPECT_EQ(hit(kC, openFile + smallLine() + 8), Code::binding);
  EXPECT_EQ(dialog.pointer_row, AppAction::open_file);
}

TEST_F(Settings, CaptureConflictsAndModifiers) {
  dialog.open(host);
  selectPage(SettingsCategory::hotkeys);
  const float saveAll = hotkeyRowTop(AppAction::save_all);
  // Pressing a binding cell starts the capture; the next key that forms a chord ends it.
  click(kC + 10, saveAll + 10);
  ASSERT_EQ(dialog.capture, AppAction::save_all);

  key(kShiftKey, Modifiers{.shift = true});  // a modifier alone: still capturing
  EXPECT_EQ(dialog.capture, AppAction::save_all);
  key(0x53);  // keypad key: no chord, still capturing
  EXPECT_EQ(dialog.capture, AppAction::save_all);

  // A taken chord ends the capture and leaves both bindings as they were. The conflict is stored
  // under the action being edited, and the message names the action that owns the chord.
  key(kScancodeS, Modifiers{.gui = true});  // Ctrl+S is Save's
  EXPECT_FALSE(dialog.capture);
  EXPECT_EQ(dialog.conflict, AppAction::save_all);
  EXPECT_EQ(dialog.conflictMessage(), "Already bound to Save");
  EXPECT_FALSE(dialog.overrides[static_cast<std::size_t>(AppAction::save_all)].set);
  EXPECT_EQ(host.table.keyFor(AppAction::save_all), (KeySpec{.ch = 's', .shift = true, .gui = true}));
  EXPECT_EQ(host.table.keyFor(AppAction::save), (KeySpec{.ch = 's', .gui = true}));

  // The same chord for Save itself is no conflict; a new capture hides the message.
  click(kC + 10, hotkeyRowTop(AppAction::save) + 10);
  EXPECT_FALSE(dialog.conflict);
  // Save already has this chord, so the clash check must skip the action being edited. The binding
  // still counts as set by the user afterwards, even though its keys are the same.
  key(kScancodeS, Modifiers{.gui = true});
  EXPECT_FALSE(dialog.conflict);
  EXPECT_TRUE(dialog.overrides[static_cast<std::size_t>(AppAction::save)].set);

  // Super and Alt chords.
  const float openFile = hotkeyRowTop(AppAction::open_file);
  click(kC + 10, openFile + 10);
  // The fields do not follow the key names: the Ctrl key ends up in gui, as in the Ctrl+S case
  // above, and Super ends up in ctrl. modifiersFromKeys does this mapping, so real key states go
  // through it.
  key(kScancodeJ, input::modifiersFromKeys(false, false, false, true));
  EXPECT_EQ(host.table.keyFor(AppAction::open_file), (KeySpec{.ch = 'j', .ctrl = true}));
  click(kC + 10, openFile + 10);
  key(kScancodeJ, input::modifiersFromKeys(false, false, true, false));
  EXPECT_EQ(host.table.keyFor(AppAction::open_file), (KeySpec{.ch = 'j', .alt = true}));

  // Escape ends a capture without a change; a second Escape closes.
  click(kC + 10, openFile + 10);
  ASSERT_TRUE(dialog.capture);
  // An active capture takes Escape before the dialog does, so only the second press reaches the
  // closing code.
  key(sc::escape);
  EXPECT_FALSE(dialog.capture);
  EXPECT_TRUE(dialog.isOpen());
  EXPECT_EQ(host.table.keyFor(AppAction::open_file), (KeySpec{.ch = 'j', .alt = true}));
  key(sc::escape);
  EXPECT_FALSE(dialog.isOpen());
  EXPECT_EQ(host.calls.back(), "persist");
}

TEST_F(Settings, ApplyOrderAndSideEffects) {
  dialog.open(host);
  dialog.theme_index = 1;
  dialog.font_size = 15;
  dialog.ui_font_size = 16;
  dialog.tab_width = 6;
  dialog.spell_check = false;
  dialog.vim_mode = true;
  dialog.minimap = false;
  dialog.sticky_scroll = false;
  dialog.sidebar_width = 300;
  // With the story panel not showing, its new width is only remembered. The visible sidebar gets
  // both a live width and a remembered one.
  host.widths.right_shows = false;
  dialog.story_width = 500;
  // Makes one of the atlas updates fail, to show that apply logs a warning and still carries on
  // with ui_small and the settings after it.
  host.failing = FontSlot::ui_title;
  dialog.apply(host);
  // The whole sequence is compared, so a reordered, added or dropped call fails the test. The tab
  // width does not appear because apply writes it straight to the program settings, checked below.
  EXPECT_EQ(host.calls, (std::vector<std::string>{
                            "theme Dracula", "code size 15", "atlas code 15", "ui size 16", "atlas ui 16",
                            "atlas ui_title 34", "atlas ui_small 12", "spell check", "vim on", "minimap off",
                            "sticky off", "sidebar 300", "remember sidebar 300", "remember story 500"}));
  EXPECT_EQ(config::activeThemeIndex(), 1u);
  EXPECT_EQ(config::Settings::program.tab_width, 6);
  EXPECT_FALSE(config::Settings::program.spell_check_enabled);
  EXPECT_TRUE(config::Settings::program.vim_mode_enabled);
  const std::string log = logText();
  EXPECT_NE(log.find("[info] [settings] theme -> Dracula"), std::string::npos) << log;
  EXPECT_NE(log.find("[info] [settings] vim mode on"), std::string::npos);
  EXPECT_NE(log.find("[warning] [settings] updateAtlas ui_title failed: AtlasFull"), std::string::npos) << log;
  // The slot name is part of the searched text, so the logged ui_title failure does not match this
  // search for ui.
  EXPECT_EQ(log.find("updateAtlas ui failed"), std::string::npos);

  // Nothing changed: nothing more happens; vim off logs and switches back.
  host.calls.clear();
  // host.failing is still set, yet the failed atlas is not tried again: the font size itself has
  // not changed since the last apply.
  dialog.apply(host);
  EXPECT_TRUE(host.calls.empty());
  dialog.vim_mode = false;
  dialog.apply(host);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"vim off"}));
  EXPECT_NE(logText().find("[info] [settings] vim mode off"), std::string::npos);
}

TEST_F(Settings, ResetRestoresBindingsAndHelperFlagsOnly) {
  host.table.setKey(AppAction::save, KeySpec{.ch = 'w', .gui = true});
  host.table.helper_hidden[static_cast<std::size_t>(AppAction::goto_line)] = true;
  dialog.open(host);
  dialog.theme_index = 2;
  dialog.vim_mode = true;
  dialog.sidebar_width = 280;
  // Applies the edits first, so that the active theme is already 2 and the check after the reset
  // can show that it stays so.
  dialog.apply(host);
  selectPage(SettingsCategory::hotkeys);
  const float w = width("Reset All to Defaults");
  // The point lies 28 inside the button's left edge and 20 above the first row. The reset reaches
  // the host's table at once, without closing the dialog.
  click(kCx + 472 - w, rowTop(0) - 20);
  EXPECT_EQ(host.table.rows, input::defaultKeyBindings());
  EXPECT_EQ(host.table.helper_hidden, input::defaultHelperHidden());
  EXPECT_EQ(dialog.theme_index, 2u);
  EXPECT_EQ(config::activeThemeIndex(), 2u);
  EXPECT_TRUE(dialog.vim_mode);
  EXPECT_EQ(dialog.sidebar_width, 280.0f);
}

TEST_F(Settings, ClosingWritesTheProjectFileOnlyWhenEdited) {
  openProject("Lighthouse", "");
  dialog.open(host);
  // A click in the description, typing, Tab to the name and more typing.
  click(kCx + 10, kDy + 24 + 120 + 28);  // the bottom edge counts
  ASSERT_EQ(dialog.focused_input, 1);
  dialog.handleMouseUp();
  // Line breaks are dropped, not turned into spaces: the space in "Storm coast" is the one typed
  // before "coast".
  dialog.handleTextInput(host, "Storm\r\n coast");
  key(sc::tab);
  EXPECT_EQ(dialog.focused_input, 0);
  // Opening left the cursor at the end of the name, so the text is appended after "Lighthouse".
  dialog.handleTextInput(host, " Keeper");
  key(sc::tab);
  EXPECT_EQ(dialog.focused_input, 1);
  EXPECT_EQ(dialog.description_input.text, "Storm coast");
  // A press outside the dialog closes it.
  click(5, 5);
  EXPECT_FALSE(dialog.isOpen());
  // Compares the exact bytes, including the two-space indent and the missing newline at the end.
  EXPECT_EQ(testsupport::readAll(dir / "story/.mirvel/project.json"),
            "{\n  \"name\": \"Lighthouse Keeper\",\n  \"description\": \"Storm coast\"\n}");
  ASSERT_GE(host.calls.size(), 2u);
  // The host hears of the new name before it is told to persist, which stays the last call of a
  // close.
  EXPECT_EQ(host.calls[host.calls.size() - 2], "renamed Lighthouse Keeper");
  EXPECT_EQ(host.calls.back(), "persist");

  // An unreadable project file is not emptied when the inputs were not
  // edited: reading kept it aside, and closing writes no new one over it.
  const std::string broken = "{\"name\": \"Lighthouse\", oops";
  testsupport::writeAll(dir / "story/.mirvel/project.json", broken);
  dialog.open(host);
  EXPECT_EQ(dialog.name_input.text, "");
  EXPECT_EQ(dialog.description_input.text, "");
  key(sc::escape);
  EXPECT_FALSE(testsupport::exists(dir / "story/.mirvel/project.json"));
  EXPECT_EQ(testsupport::readAll(dir / "story/.mirvel/project.json.bad"), broken);
  EXPECT_EQ(host.calls.back(), "persist");
}

// One wheel notch moves 108 pixels, three rows, and the result is clamped between 0 and the page's
// maximum. For the editor page that is 36 above the first row plus 12 * 36 for the rows, less the
// 452 visible: 16. The four appearance rows fit, so that page does not scroll.
TEST_F(Settings, WheelMaxima) {
  dialog.open(host);
  const float px = kDx + 300;
  const float py = kDy + 200;
  struct Case {
    SettingsCategory page;
    bool conflict;
    float max;
  };
  const Case cases[] = {{SettingsCategory::appearance, false, 0},
                        {SettingsCategory::editor, false, 16},
                        // 68 rows of actions in six groups
                        {SettingsCategory::hotkeys, false, 2329},
                        {SettingsCategory::hotkeys, true, 2365}};
  for (const Case& c : cases) {
    dialog.selected = c.page;
    // A conflict raises the maximum by a flat 36 (2329 to 2365). handleMouseWheel gets no canvas
    // and so cannot measure the message's real height.
    dialog.conflict = c.conflict ? std::optional(AppAction::save) : std::nullopt;
    dialog.scroll = 0;
    dialog.handleMouseWheel(kWindow, px, py, -1);
    EXPECT_EQ(dialog.scroll, std::min(108.0f, c.max));
    dialog.handleMouseWheel(kWindow, px, py, -100);
    EXPECT_EQ(dialog.scroll, c.max);
    dialog.handleMouseWheel(kWindow, px, py, 100);
    EXPECT_EQ(dialog.scroll, 0.0f);
  }
  // Over the category column the wheel does nothing.
  dialog.selected = SettingsCategory::hotkeys;
  dialog.handleMouseWheel(kWindow, kDx + 100, py, -1);
  EXPECT_EQ(dialog.scroll, 0.0f);
  // A category click resets the scroll.
  dialog.scroll = 500;
  // Goes through a real click, since assigning dialog.selected as the loop above does would leave
  // the scroll untouched.
  selectPage(SettingsCategory::editor);
  EXPECT_EQ(dialog.scroll, 0.0f);
}

TEST_F(Settings, HoverSetsTheHandCursorOnlyOnChange) {
  dialog.open(host);
  dialog.selected = SettingsCategory::editor;
  auto move = [&](float x, float y) { dialog.handleMouseMove(host, kWindow, *canvas, x, y); };
  move(kC + 1, rowTop(2) + 10);  // Minimap toggle
  move(kC + 1, rowTop(3) + 10);  // Sticky Scroll toggle
  move(kDx + 40, kDy + 60);      // a category
  EXPECT_EQ(dialog.hovered_category, SettingsCategory::appearance);
  move(kC + 300, rowTop(3) + 10);  // nothing
  // Four moves give two calls: the second toggle and the category want the hand that is already
  // showing, and only leaving them asks for the arrow.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"hand", "arrow"}));
  EXPECT_FALSE(dialog.hovered_control);
  // Closing under the hand gives the arrow back.
  move(kC + 1, rowTop(2) + 10);
  key(sc::escape);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"hand", "arrow", "hand", "arrow", "persist"}));
  // After opening the cursor kind is unknown (the gear's hand may still
  // show): the first motion sets it either way.
  host.calls.clear();
  dialog.open(host);
  // The first move over nothing sends an arrow because the current cursor is not known; the second
  // finds it already set and sends nothing.
  move(kC + 300, rowTop(3) + 10);
  move(kC + 301, rowTop(3) + 10);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"arrow"}));
}

TEST_F(Settings, DragSelectsInAnInput) {
  openProject("abcdef", "");
  dialog.open(host);
  const float y = kDy + 24 + 70;
  // Text starts 4 pixels inside the box, and a position goes to the nearest gap between
  // characters: 1.2 cells gives 1 and 3.6 gives 4. The selection therefore covers characters 1 to
  // 3, "bcd".
  dialog.handleMouseDown(host, kWindow, *canvas, kCx + 4 + cell() * 1.2f, y, false);
  EXPECT_EQ(dialog.name_input.cursor, 1u);
  dialog.handleMouseMove(host, kWindow, *canvas, kCx + 4 + cell() * 3.6f, y + 100);  // below the box still drags
  EXPECT_EQ(dialog.name_input.cursor, 4u);
  EXPECT_EQ(dialog.name_input.selectedText(), "bcd");
  dialog.handleMouseUp();
  // This position would put the cursor at 0 if the drag were still active.
  dialog.handleMouseMove(host, kWindow, *canvas, kCx, y);  // released: no more dragging
  EXPECT_EQ(dialog.name_input.cursor, 4u);
  // A click without moving leaves no selection.
  dialog.handleMouseDown(host, kWindow, *canvas, kCx + 4 + cell() * 2.2f, y, false);
  dialog.handleMouseUp();
  EXPECT_FALSE(dialog.name_input.has_anchor);
}

// Adds lookups over the sprites of the last paint, so the tests can ask what was drawn at a place
// instead of depending on the full draw order.
class SettingsPaint : public Settings {
 protected:
  // Picks glyphs by their top left corner; the lower bounds are included and the upper ones are
  // not. Spaces leave no glyph, so expected counts are taken from strings without them.
  std::vector<rendering::SpriteData> glyphsIn(float x0, float x1, float y0, float y1) const {
    std::vector<rendering::SpriteData> out;
    for (const auto& g : glyphs()) {
      if (g.x >= x0 && g.x < x1 && g.y >= y0 && g.y < y1) out.push_back(g);
    }
    return out;
  }
  // Returns the first shape whose corner matches exactly, or null. The result points to one static
  // copy that the next successful lookup overwrites, so read it before searching again.
  const rendering::SpriteData* shapeAt(float x, float y) const {
    static rendering::SpriteData found;
    for (const auto& s : shapes()) {
      if (s.x == x && s.y == y) return &(found = s);
    }
    return nullptr;
  }
};

TEST_F(SettingsPaint, FrameCategoriesAndClip) {
  const config::Theme& theme = config::activeTheme();
  dialog.open(host);
  ASSERT_TRUE(dialog.paint(*canvas, kWindow, config::activeTheme()));
  const auto s = shapes();
  // The checks below use fixed indices and so depend on the dialog's background shapes being drawn
  // first and in this order.
  ASSERT_GE(s.size(), 7u);
  EXPECT_EQ((std::array<float, 5>{s[0].x, s[0].y, s[0].width, s[0].height, s[0].z}),
            (std::array<float, 5>{0, 0, 1920, 1080, 2.0f}));
  EXPECT_EQ((std::array<float, 4>{s[1].x, s[1].y, s[1].width, s[1].height}),
            (std::array<float, 4>{kDx - 16, kDy - 12, 732, 532}));
  EXPECT_EQ(viewtest::colorOf(s[2]), theme.menu_bar.bg);
  EXPECT_EQ(viewtest::colorOf(s[4]), theme.panel.bg);
  // The panel sits 10 inside the dialog: 610 + 10, 290 + 10, and a height of 500 - 20.
  EXPECT_EQ((std::array<float, 4>{s[4].x, s[4].y, s[4].width, s[4].height}), (std::array<float, 4>{620, 300, 170, 480}));
  // The selected category's band.
  const auto* band = shapeAt(kDx + 1, kDy + 56);
  ASSERT_TRUE(band);
  EXPECT_EQ(viewtest::colorOf(*band), theme.file_tree.selected_bg);
  // The theme cycler is as wide as the widest theme name plus 16.
  float widest = 0;
  // Painting measures the names and stores the cycler's width, which hit testing then uses to
  // place the next button. Before a first paint it is 100, which is also the minimum.
  for (std::size_t i = 0; i < config::themeList().size(); ++i) widest = std::max(widest, width(config::themeList()[i].name));
  EXPECT_EQ(dialog.theme_cycler_width, std::max(100.0f, widest + 16));
  // The page is clipped to 520 x 452 at (790, 314).
  bool clipped = false;
  for (const auto& g : canvas->frame().groups()) {
    if (g.enabled && g.rect == rendering::ScissorRect{790, 314, 520, 452}) clipped = true;
  }
  EXPECT_TRUE(clipped);
}

TEST_F(SettingsPaint, HotkeysPageWithCaptureOverrideAndConflict) {
  const config::Theme& theme = config::activeTheme();
  host.table.setKey(AppAction::open_file, KeySpec{.ch = 'p', .gui = true});
  dialog.open(host);
  dialog.selected = SettingsCategory::hotkeys;
  dialog.shortcut_helper = true;
  // Capture and conflict are set by hand so that one paint shows both; through input, starting a
  // capture clears the conflict.
  dialog.capture = AppAction::save;
  dialog.conflict = AppAction::save_all;
  const std::string_view message = "Already bound to Save";
  std::copy(message.begin(), message.end(), dialog.conflict_text.begin());
  // The message is stored as characters plus a length, so both have to be set for it to be drawn.
  dialog.conflict_length = static_cast<std::uint8_t>(message.size());
  ASSERT_TRUE(dialog.paint(*canvas, kWindow, config::activeTheme()));
  const float L = lineHeight();
  const float save = hotkeyRowTop(AppAction::save);
  const float saveAll = hotkeyRowTop(AppAction::save_all);
  // This row lies below the conflict message, hence the extra smallLine() + 4, the same shift the
  // hit test uses.
  const float openFile = hotkeyRowTop(AppAction::open_file) + smallLine() + 4;

  // The captured row: accent cell and "Press key..." in the menu text colour.
  const auto* cell = shapeAt(kC, save + 4);
  ASSERT_TRUE(cell);
  EXPECT_EQ(viewtest::colorOf(*cell), withAlpha(theme.controls.accent, 0.6f));
  const auto press = glyphsIn(kC + 7, kC + 140, save + 4 + (28 - L) / 2 - 1, save + 32);
  EXPECT_EQ(press.size(), std::string_view("Presskey...").size());
  EXPECT_EQ(viewtest::colorOf(press.front()), theme.menu_bar.text);
  // The conflict message under save_all, in red, and the next row moved down.
  const auto red = glyphsIn(kC - 1, kC + 400, saveAll + 36, saveAll + 36 + smallLine());
  // Only the length of the string counts here: 18 glyphs for the message without its spaces.
  ASSERT_EQ(red.size(), std::string_view("Alreadyboundtosave").size());
  EXPECT_EQ(viewtest::colorOf(red.front()), SettingsDialog::kConflictColor);
  const auto* moved = shapeAt(kC, openFile + 4);
  ASSERT_TRUE(moved);
  EXPECT_EQ(viewtest::colorOf(*moved), theme.editor.bg);
  // The overridden binding "Ctrl+P" in the accent colour.
  const auto overridden = glyphsIn(kC + 7, kC + 140, openFile + 4, openFile + 32);
  // Six glyphs for "Ctrl+P", which also shows that a binding with gui set is written as Ctrl.
  ASSERT_EQ(overridden.size(), 6u);
  EXPECT_EQ(viewtest::colorOf(overridden.front()), theme.controls.accent);
  // A default binding ("Ctrl+Shift+S") in the menu text colour.
  const auto plain = glyphsIn(kC + 7, kC + 140, saveAll + 4, saveAll + 32);
  ASSERT_EQ(plain.size(), 12u);
  EXPECT_EQ(viewtest::colorOf(plain.front()), theme.menu_bar.text);
  // Helper switches: on for shown actions, off for save (hidden by default).
  const auto* saveToggle = shapeAt(kCx + 332, save + 7);
  ASSERT_TRUE(saveToggle);
  EXPECT_EQ(viewtest::colorOf(*saveToggle), theme.controls.bg);
  const auto* openToggle = shapeAt(kCx + 332, openFile + 7);
  ASSERT_TRUE(openToggle);
  EXPECT_EQ(viewtest::colorOf(*openToggle), theme.controls.accent);
  // An unbound action draws no binding text.
  const float quit = hotkeyRowTop(AppAction::quit_app) + smallLine() + 4;
  // The quit row is also below the message, so it needs the same shift; without it the box would
  // cover the wrong part of the page.
  EXPECT_TRUE(glyphsIn(kC + 7, kC + 140, quit + 4, quit + 32).empty());
}

}  // namespace
