// Building the application from settings.json, tearing it down, and the frame
// loop's timing and event drain.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "config/settings.h"
#include "input/key_bindings.h"
#include "support/app_peer.h"
#include "support/editor_peer.h"

namespace apptest {
namespace {

using input::AppAction;
using testsupport::peer;

// Gives these tests their own suite name on top of the shared fixture, which supplies the app,
// host, canvas and settings file they use.
class AppCreate : public AppTest {};

TEST_F(AppCreate, DefaultsAfterStartUp) {
  startApp();
  EXPECT_FALSE(peer(app).panels.sidebar().visible);
  EXPECT_FALSE(peer(app).panels.right().visible);
  EXPECT_EQ(peer(app).panels.sidebar().width, 250);
  EXPECT_EQ(peer(app).panels.right().width, 600);
  EXPECT_TRUE(peer(app).tabs.bar().tabs.empty());
  EXPECT_FALSE(peer(app).tabs.hasActive());
  ASSERT_EQ(peer(app).code_editor->buffer().lineCount(), 1u);
  EXPECT_EQ(peer(app).code_editor->buffer().line(0), "");
  EXPECT_TRUE(peer(app).running);
  EXPECT_TRUE(host->text_input);
  EXPECT_TRUE(host->cursors_created);
  EXPECT_EQ(host->size.width, 1920);
  EXPECT_EQ(host->size.height, 1080);
  // The code editor's completions start with the 29 keywords.
  EXPECT_EQ(testsupport::EditorPeer::keywordSuggestions(*peer(app).code_editor).size(), 29u);
  for (std::uint8_t slot = 0; slot < rendering::kFontSlotCount; ++slot) {
    // The cast makes a failure print the slot as a number, since a std::uint8_t would be streamed
    // as a character.
    EXPECT_NE(canvas->fontAtlas(slot), nullptr) << int(slot);
  }
}

TEST_F(AppCreate, OnlyFontSizeGivenKeepsEveryOtherDefault) {
  writeSettings(R"({"font_size": 18})");
  startApp();
  EXPECT_FLOAT_EQ(canvas->fontAtlas(rendering::FontSlot::code)->pointSize(), 18.0f);
  EXPECT_FLOAT_EQ(peer(app).code_font_size, 18.0f);
  // The interface font has its own setting, so the code font's 18 must leave it at 15.
  EXPECT_FLOAT_EQ(canvas->fontAtlas(rendering::FontSlot::ui)->pointSize(), 15.0f);
  EXPECT_EQ(config::activeThemeIndex(), 0u);
  EXPECT_EQ(config::Settings::program.tab_width, 4);
  EXPECT_TRUE(config::Settings::program.format_on_save);
  EXPECT_TRUE(peer(app).code_editor->minimapState().visible);
}

TEST_F(AppCreate, VimModeLoadsTheUserKeymapAtStartUp) {
  writeSettings(R"({"vim_mode_enabled": true})");
  // The keymap file has to exist before startApp, because it is read during start-up. Its single
  // mapping line must give exactly one mapping.
  testsupport::writeAll(home.path() + "/mirvel/.mirvelvimrc", "nnoremap a b\n");
  startApp();
  EXPECT_TRUE(peer(app).code_editor->vimKeys().keymap.loaded);
  EXPECT_EQ(peer(app).code_editor->vimKeys().keymap.mappings.size(), 1u);
}

TEST_F(AppCreate, ThemeByName) {
  const struct {
    const char* name;
    // Names must match exactly: the lower-case "dracula" ends at index 0, just like a name that is
    // not known.
    std::size_t index;
  } cases[] = {{"Dracula", 1}, {"Nord", 0}, {"No Such Theme", 0}, {"dracula", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The active theme is program-wide state, so each round starts from a reset; otherwise an
    // index left by the round before could pass for a result.
    resetProgramState();
    writeSettings(std::string(R"({"theme_name": ")") + c.name + "\"}");
    startApp();
    EXPECT_EQ(config::activeThemeIndex(), c.index);
    // The theme must also reach the panels, not just the stored index.
    EXPECT_EQ(peer(app).panels.editorPanel().bg, config::activeTheme().editor.bg);
    // The app is shut down and destroyed before the next round writes new settings and builds
    // another one.
    app->shutdown();
    app.reset();
  }
}

TEST_F(AppCreate, InterfaceSizesFollowUiFontSize) {
  writeSettings(R"({"ui_font_size": 10})");
  startApp();
  EXPECT_FLOAT_EQ(canvas->fontAtlas(rendering::FontSlot::ui)->pointSize(), 10.0f);
  // Only ui_font_size is in the file, yet the title and small fonts must change with it.
  EXPECT_FLOAT_EQ(canvas->fontAtlas(rendering::FontSlot::ui_title)->pointSize(), 21.0f);
  EXPECT_FLOAT_EQ(canvas->fontAtlas(rendering::FontSlot::ui_small)->pointSize(), 7.0f);
}

TEST_F(AppCreate, HotkeyOverrideRebindsSave) {
  // Character 119 is 'w', so save moves to gui+w. The second entry has an unknown action and must
  // be skipped without spoiling the first.
  writeSettings(R"({"hotkey_overrides": [
    {"action": "save", "char": 119, "ctrl": false, "shift": false, "alt": false, "gui": true},
    {"action": "no_such_action", "char": 120, "ctrl": false, "shift": false, "alt": false, "gui": true}]})");
  startApp();
  const input::KeySpec& save = input::KeyBindings::global.keyFor(AppAction::save);
  EXPECT_EQ(save.ch, 'w');
  EXPECT_TRUE(save.gui);
  EXPECT_FALSE(save.shift);
  // The unknown name changed nothing else.
  EXPECT_EQ(input::KeyBindings::global.keyFor(AppAction::save_all),
            input::defaultKeyBindings()[static_cast<std::size_t>(AppAction::save_all)].key);
}

TEST_F(AppCreate, ShutdownWritesSettingsThatReadBackEqual) {
  writeSettings(R"({"window_width": 1000, "window_height": 700, "theme_name": "Dracula", "font_size": 16,
    "sidebar_width": 320, "tab_width": 2, "minimap_enabled": false, "vim_mode_enabled": false,
    "hotkey_overrides": [{"action": "save", "char": 119, "ctrl": false, "shift": false, "alt": false, "gui": true}]})");
  // Read before the app runs, because shutdown writes the same file again.
  const config::UserSettings before = config::Settings::loadUserSettings();
  startApp();
  app->shutdown();
  const config::UserSettings after = config::Settings::loadUserSettings();
  EXPECT_EQ(after, before);
  // The single values guard against a false match: if both loads had fallen back to defaults, the
  // two structs would still be equal.
  EXPECT_EQ(after.window_width, 1000u);
  EXPECT_EQ(after.theme_name, "Dracula");
  EXPECT_EQ(after.sidebar_width, 320.0f);
  ASSERT_EQ(after.hotkey_overrides.size(), 1u);
  EXPECT_EQ(after.hotkey_overrides[0].action, "save");
}

TEST_F(AppCreate, ShutdownReleasesEverythingOnce) {
  startApp();
  // The host goes away with the teardown; the second call does nothing.
  app->shutdown();
  app->shutdown();
  // The pointers are checked through the app, because the fixture's own host pointer must not be
  // used after the teardown.
  EXPECT_EQ(peer(app).host, nullptr);
  EXPECT_EQ(peer(app).canvas, nullptr);
  EXPECT_EQ(peer(app).code_editor, nullptr);
}

TEST_F(AppCreate, FailedSurfaceFailsCreateWithItsError) {
  // The factory fails before there is any surface, and create must hand back that same error
  // rather than one of its own.
  auto created = app::App::create([](int, int) -> Result<app::Surface> { return std::unexpected(Error::GlError); });
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), Error::GlError);
  // Nothing was persisted for an application that never existed.
  EXPECT_FALSE(testsupport::exists(settingsPath()));
}

// --- the frame loop ------------------------------------------------------------------

TEST(MainLoop, SleepsOnlyTheRestOfTheBudget) {
  using app::main_loop::kFrameBudgetNs;
  using app::main_loop::sleepBefore;
  // The start must not be 0, since 0 stands for "no frame yet" and always gives no sleep.
  const std::uint64_t start = 5'000'000'000;
  EXPECT_EQ(sleepBefore(0, 123), 0u);                                // first frame
  EXPECT_EQ(sleepBefore(start, start + 4'000'000), kFrameBudgetNs - 4'000'000);
  EXPECT_EQ(sleepBefore(start, start + kFrameBudgetNs), 0u);         // exactly spent
  // 40 ms is over the budget, so the result must stop at 0; a plain unsigned subtraction would
  // wrap to a huge sleep.
  EXPECT_EQ(sleepBefore(start, start + 40'000'000), 0u);             // a long frame
}

TEST_F(AppCreate, FramesWaitOnlyTheRestOfTheBudgetWhileSomethingMoves) {
  startApp();
  // One clock is kept across the three frames, since the wait is worked out from the start of the
  // frame before.
  app::main_loop::FrameClock clock;
  ASSERT_TRUE(app::main_loop::runFrame(*app, clock));
  EXPECT_TRUE(host->waits.empty());  // the first frame
  peer(app).panels.toggleSidebar();              // something moves
  // The host's time moves only by hand here. 4 ms are spent, so the next frame should wait for the
  // budget less 4 ms.
  host->ticks_ns += 4'000'000;
  ASSERT_TRUE(app::main_loop::runFrame(*app, clock));
  ASSERT_EQ(host->waits.size(), 1u);
  EXPECT_EQ(host->waits[0], app::main_loop::kFrameBudgetNs - 4'000'000);
  // 50 ms is more than the whole budget, so no further wait may be recorded.
  host->ticks_ns += 50'000'000;
  ASSERT_TRUE(app::main_loop::runFrame(*app, clock));
  EXPECT_EQ(host->waits.size(), 1u);  // a long frame goes on at once
  EXPECT_TRUE(host->sleeps.empty());  // the loop waits for events, never sleeps blind
}

TEST_F(AppCreate, EventsAfterAQuitInTheSameDrainAreHandled) {
  startApp({{1280, 800}});
  platform::Event quit;
  quit.type = platform::EventType::quit;
  host->events.push_back(quit);
  host->events.push_back(keyEvent("ctrl", platform::EventType::key_down));
  // One drain must empty the queue. Stopping at the quit would lose the ctrl press behind it, and
  // command_held would stay false.
  app::main_loop::drainEvents(*app);
  EXPECT_FALSE(peer(app).running);
  EXPECT_TRUE(peer(app).input_state.command_held);  // the key after the quit still arrived
  EXPECT_TRUE(host->events.empty());

  // The loop then ends without another frame.
  const int begun = host->frames_begun;
  // Running is already false when the loop is entered, so it must return successfully before
  // beginning a frame.
  ASSERT_TRUE(app::main_loop::run(*app));
  EXPECT_EQ(host->frames_begun, begun);
}

TEST_F(AppCreate, TerminatingEndsTheLoopLikeQuit) {
  startApp({{1280, 800}});
  platform::Event e;
  e.type = platform::EventType::terminating;
  host->events.push_back(e);
  ASSERT_TRUE(app::main_loop::run(*app));
  EXPECT_FALSE(peer(app).running);
  // The event is still queued when the loop starts, so one frame begins and handles it, and the
  // loop ends before a second.
  EXPECT_EQ(host->frames_begun, 1);
}

TEST_F(AppCreate, ResizeRelaysTheWindow) {
  startApp({{1280, 800}});
  EXPECT_EQ(peer(app).panels.editorPanel().width, 1280 - 96);
  // The event sent below carries only its type, so the new size has to come from the host and must
  // be set first.
  host->size = {900, 600};
  platform::Event e;
  e.type = platform::EventType::window_resized;
  send(e);
  // The editor panel keeps the same 96 pixel margin at both widths: 1184 of 1280 before, 804 of
  // 900 after.
  EXPECT_EQ(peer(app).panels.editorPanel().width, 900 - 96);
  EXPECT_EQ(peer(app).panels.editorPanel().height, 600 - 60);
}

}  // namespace
}  // namespace apptest
