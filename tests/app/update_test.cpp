// The per-frame update through the whole application on the fake clock: the
// pending command (one per frame, the last one wins) and what the commands do,
// the tooltip's timing, the spelling-ignore file and the diagnostic peek.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/actions.h"
#include "app_fixture.h"
#include "config/theme.h"
#include "analysis/diagnostics.h"
#include "editor/vim/vim_state.h"
#include "support/app_peer.h"
#include "support/editor_peer.h"

namespace apptest {
namespace {
using testsupport::peer;

// Runs the application frame by frame and checks what each frame did. A key or `run` leaves a
// command in one pending slot, and the next frame takes it out and performs it, so a test must run
// a frame before looking at the effect. Most tests need no file: `openScratchTab` loads text into
// the scratch buffer and adds a tab record by hand. The tests derived from TabCommandTest open
// written files through `documents` instead.
class UpdateTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // The size is fixed because the tooltip test works out its mouse position from the height of
    // 800, and the half-page test depends on the editor's height.
    startApp(platform::Size{1280, 800});
    frame();
  }
  // The id serves as title, tab id and editor path at once. The peek test files its diagnostics
  // under the default "scene.qorl", so the two have to agree.
  void openScratchTab(std::string_view text, std::string id = "scene.qorl") {
    ASSERT_TRUE(peer(app).scratch_buffer->load(text));
    peer(app).code_editor->setTextBuffer(*peer(app).scratch_buffer);
    testsupport::EditorPeer::catchUpWithBuffer(*peer(app).code_editor);
    peer(app).code_editor->setPath(id);
    peer(app).tabs.bar().tabs.push_back({.title = id, .id = id});
    peer(app).tabs.bar().active = peer(app).tabs.bar().tabs.size() - 1;
  }
  // The pending command with this code, as a producer leaves it.
  void run(std::uint8_t code) {
    // The cast lets a test post a code that belongs to no command, as UnusedCommandCodesDoNothing
    // does.
    peer(app).commands.post(static_cast<input::Command>(code));
    frame();
  }
  core::TextBuffer& buffer() { return peer(app).code_editor->buffer(); }
  static std::string lines(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
  }
};

TEST_F(UpdateTest, TwoChordsInOneDrainRunOnlyTheSecond) {
  const std::size_t theme = config::activeThemeIndex();
  // Both keys arrive before a frame runs, so the second command takes the first one's place in the
  // slot.
  key("f10");           // next theme
  key("ctrl+alt+1");    // focus the story panel
  EXPECT_EQ(config::activeThemeIndex(), theme);  // nothing runs before the update
  frame();
  // The F10 command is lost, not put off to a later frame.
  EXPECT_EQ(config::activeThemeIndex(), theme);
  EXPECT_TRUE(peer(app).panels.right().visible);
  EXPECT_EQ(peer(app).panels.focused(), app::PanelId::right);
  EXPECT_FALSE(peer(app).commands.command().has_value());
  // Alone, F10 moves to the next theme, wrapping at the end of the list.
  key("f10");
  frame();
  // With three themes, index 2 moves on to (2 + 1) % 3 = 0.
  EXPECT_EQ(config::activeThemeIndex(), (theme + 1) % config::themeList().size());
}

// Cycle Theme recolours the window at once, round the whole list: each
// panel's background and border and the colour the window is cleared with
// follow the theme F10 made active.
TEST_F(UpdateTest, CycleThemeRecoloursThePanelsAndTheWindow) {
  const std::size_t count = config::themeList().size();
  // With a single theme F10 would change nothing, and the colours below would match without any
  // recolouring.
  ASSERT_GE(count, 2u);
  // As many presses as there are themes, so the wrap from last to first is covered whichever theme
  // was active at the start.
  for (std::size_t step = 0; step < count; ++step) {
    key("f10");
    frame();
    const config::Theme& theme = config::activeTheme();
    SCOPED_TRACE(theme.name);
    EXPECT_EQ(peer(app).panels.sidebarPanel().bg, theme.panel.bg);
    EXPECT_EQ(peer(app).panels.sidebarPanel().border, theme.panel.border);
    EXPECT_EQ(peer(app).panels.rightPanel().bg, theme.panel.bg);
    EXPECT_EQ(peer(app).panels.rightPanel().border, theme.panel.border);
    EXPECT_EQ(peer(app).panels.editorPanel().bg, theme.editor.bg);
    // The editor panel mixes two sources: its background comes from the editor colours, its border
    // from the panel colours.
    EXPECT_EQ(peer(app).panels.editorPanel().border, theme.panel.border);
    EXPECT_EQ(host->clear_color, std::optional(theme.panel.bg));
  }
}

TEST_F(UpdateTest, RightPanelToggleAndFocusCommands) {
  constexpr std::uint8_t kToggleStory = 48, kToggleTest = 49, kFocusState = 57;
  run(kToggleStory);
  EXPECT_TRUE(peer(app).panels.right().visible);
  // The same code again, with its view already showing, hides the panel.
  run(kToggleStory);
  EXPECT_FALSE(peer(app).panels.right().visible);
  run(kToggleTest);
  EXPECT_TRUE(peer(app).panels.right().visible);
  EXPECT_EQ(peer(app).panels.rightView(), app::RightPanelView::test);
  // Moves the focus away, so the last check shows that the command itself brought it to the right
  // panel.
  peer(app).panels.focus(app::PanelId::editor);
  // The panel is already open on the test view; a focus command switches the view and does not
  // hide it.
  run(kFocusState);
  EXPECT_TRUE(peer(app).panels.right().visible);
  EXPECT_EQ(peer(app).panels.rightView(), app::RightPanelView::state);
  EXPECT_EQ(peer(app).panels.focused(), app::PanelId::right);
}

TEST_F(UpdateTest, QuitAllWithAModifiedTabKeepsEveryTab) {
  openScratchTab("text\n");
  // The flag is set by hand, without an edit: it is what makes the command refuse.
  peer(app).tabs.bar().tabs[0].modified = true;
  run(41);
  EXPECT_EQ(peer(app).tabs.bar().tabs.size(), 1u);
  EXPECT_EQ(peer(app).code_editor->status().message, "E37: No write since last change (use :qa!)");
}

TEST_F(UpdateTest, DuplicateLineIsOneUndoStep) {
  openScratchTab("alpha\nbeta\n");
  buffer().primary().line = 0;
  buffer().primary().col = 3;
  key("ctrl+shift+d");
  frame();
  EXPECT_EQ(buffer().text(), "alpha\nalpha\nbeta\n");
  // The caret moves down to the copy and keeps its column 3.
  EXPECT_EQ(buffer().primary().line, 1u);
  EXPECT_EQ(buffer().primary().col, 3u);
  buffer().undo();
  EXPECT_EQ(buffer().text(), "alpha\nbeta\n");
}

TEST_F(UpdateTest, HalfPagesMoveTheCursorWithinTheBuffer) {
  openScratchTab(lines(200));
  // Works out the expected step: panel height over line height, halved and cut to a whole number.
  // A height of 700 with lines of 20 would give 35 * 0.5 = 17.5, so 17.
  const auto half = static_cast<std::size_t>(std::trunc(static_cast<float>(peer(app).panels.editorPanel().height) /
                                                        peer(app).window_layout.codeLineHeight() * 0.5f));
  run(32);
  EXPECT_EQ(buffer().primary().line, half);
  run(33);
  run(33);
  EXPECT_EQ(buffer().primary().line, 0u);
  // Twenty steps pass the end of the 200 lines once a half page is at least 10 lines; the cursor
  // then stops on the last line.
  for (int i = 0; i < 20; ++i) run(32);
  EXPECT_EQ(buffer().primary().line, buffer().lineCount() - 1);
}

TEST_F(UpdateTest, ATypedLineOnlyScrollsWhileCtrlGAsksForALine) {
  openScratchTab(lines(300));
  buffer().primary().line = 250;
  run(4);  // a line number typed on the command line: the cursor is already there
  EXPECT_EQ(buffer().primary().line, 250u);
  EXPECT_GT(peer(app).code_editor->scroll(), 0.0f);
  EXPECT_FALSE(peer(app).overlays.dialog.visible);

  // Ctrl+G, the palette row and a mapping all give goto_line its own code,
  // which runs the "Go to line:" action.
  key("ctrl+g");
  // Checked before the frame, which empties the slot.
  ASSERT_TRUE(peer(app).commands.command().has_value());
  // Code 4 scrolls to the cursor without asking, so had Ctrl+G posted it, the dialog would not
  // open.
  EXPECT_NE(input::codeOf(peer(app).commands.command()->command), 4);
  EXPECT_EQ(peer(app).commands.command()->command, input::Command::goToLine);
  frame();
  EXPECT_FALSE(peer(app).commands.command().has_value());
  EXPECT_TRUE(peer(app).overlays.dialog.visible);
  EXPECT_EQ(peer(app).overlays.dialog.title, "Go to line:");
  EXPECT_EQ(buffer().primary().line, 250u);
}

TEST_F(UpdateTest, FindMatchCommandsWrapBothWays) {
  openScratchTab("ab ab ab\n");
  testsupport::EditorPeer::findBar(*peer(app).code_editor).openBar(buffer());
  testsupport::EditorPeer::findBar(*peer(app).code_editor).query.setText("ab");
  testsupport::EditorPeer::findBar(*peer(app).code_editor).search(buffer().lines());
  ASSERT_EQ(peer(app).code_editor->findBar().matches.size(), 3u);
  // The last of the matches 0 to 2, so the next one wraps to 0 and the one before that wraps back
  // to 2.
  testsupport::EditorPeer::findBar(*peer(app).code_editor).current_match = 2;
  run(34);
  EXPECT_EQ(peer(app).code_editor->findBar().current_match, 0u);
  run(35);
  EXPECT_EQ(peer(app).code_editor->findBar().current_match, 2u);
}

TEST_F(UpdateTest, ATooltipShowsAfterHalfASecondAndFadesIn) {
  move(24.0f, 800.0f - 50.0f);  // the Settings gear
  // The delay counts from the time stored with the request, not from the start of the test.
  const std::uint64_t requested = peer(app).overlays.tooltip.request_time;
  ASSERT_EQ(peer(app).overlays.tooltip.state, ui::Tooltip::State::pending);
  // The state is checked ahead of each frame, so a tooltip shown before 500 ms have passed fails
  // here.
  while (peer(app).frame_time_ms < requested + 500) {
    EXPECT_EQ(peer(app).overlays.tooltip.state, ui::Tooltip::State::pending);
    frame();
  }
  EXPECT_EQ(peer(app).overlays.tooltip.state, ui::Tooltip::State::shown);
  // On the first frame it shows, the tooltip is still fading in.
  EXPECT_LT(peer(app).overlays.tooltip.opacity(), 1.0f);
  frames(160);
  EXPECT_FLOAT_EQ(peer(app).overlays.tooltip.opacity(), 1.0f);
}

TEST_F(UpdateTest, IgnoringAWordWritesItOnceAndOnlyWithAProject) {
  const std::string file = project.path() + "/.mirvel/spell_ignore.txt";
  peer(app).project.setSpellReady(true);
  // No project root is set yet, so there is no place to write and the word leaves no file.
  peer(app).commands.postSpellIgnore("Hello");
  frame();
  EXPECT_FALSE(std::filesystem::exists(file));

  peer(app).project.setRoot(project.path());
  // The first three words are all "hello" in lower case, which is how they are stored, so one line
  // stands for them.
  for (const char* word : {"Hello", "Hello", "hello", "World"}) {
    peer(app).commands.postSpellIgnore(word);
    // A frame for each word, as one frame runs one pending command.
    frame();
  }
  EXPECT_EQ(testsupport::readAll(file), "hello\nworld\n");
  EXPECT_TRUE(peer(app).project.ignoresSpelling("hello"));
}

TEST_F(UpdateTest, ThePeekShowsAnErrorAfterTheCursorRestsButNotAWarning) {
  openScratchTab("one\ntwo\n");
  analysis::Diagnostics store;
  auto diagnostic = [](std::size_t line, const char* message, frontend::error::Severity severity) {
    analysis::Diagnostics::Diagnostic d;
    d.line = line;
    d.end_column = 3;
    d.message = message;
    d.severity = severity;
    return d;
  };
  store.add("scene.qorl", diagnostic(0, "bad", frontend::error::Severity::error));
  store.add("scene.qorl", diagnostic(1, "meh", frontend::error::Severity::warning));
  testsupport::EditorPeer::setDiagnostics(*peer(app).code_editor, &store);
  frame();  // the cursor's position is seen
  // Together with the next call this brackets the delay: still idle after 300, open by 450.
  frames(300);
  EXPECT_EQ(peer(app).code_editor->diagPeek().state, editor::DiagPeek::State::idle);
  frames(150);
  EXPECT_NE(peer(app).code_editor->diagPeek().state, editor::DiagPeek::State::idle);
  EXPECT_EQ(peer(app).code_editor->diagPeek().message, "bad");

  buffer().primary().line = 1;  // the warning: error_only shows nothing
  frames(1000);
  // Rules out the warning's text alone; an empty message or the earlier "bad" would pass too.
  EXPECT_NE(peer(app).code_editor->diagPeek().message, std::optional<std::string>("meh"));
  // The store is local to this test and the editor outlives it, so the pointer is taken back
  // before the store goes.
  testsupport::EditorPeer::setDiagnostics(*peer(app).code_editor, nullptr);
}

// Without an active tab the commands that act on it do nothing, whether they
// come from the pending slot or run at once.
TEST_F(UpdateTest, CommandsThatNeedATabDoNothingWithoutOne) {
  ASSERT_TRUE(peer(app).tabs.bar().tabs.empty());
  // Walks the command table itself, so a command added there with the same need is covered without
  // a change here.
  for (const input::CommandInfo& row : input::kCommands) {
    if (row.needs != input::CommandNeeds::tab) continue;
    SCOPED_TRACE(row.name);
    // A pending command is tried both ways, through the slot and then directly; the others are
    // just performed directly.
    if (input::isPendingCommand(row.command)) run(input::codeOf(row.command));
    app::actions::perform(row.command, *app);
    EXPECT_TRUE(peer(app).tabs.bar().tabs.empty());
    EXPECT_FALSE(peer(app).tabs.bar().active.has_value());
    EXPECT_FALSE(peer(app).overlays.dialog.visible);
    EXPECT_TRUE(peer(app).code_editor->status().message.empty());
  }
}

TEST_F(UpdateTest, UnusedCommandCodesDoNothing) {
  openScratchTab("text\n");
  // A command given a code from 74 to 127 would be run by this loop, so the lower bound has to
  // move with the table.
  for (int code = 74; code < 128; ++code) run(static_cast<std::uint8_t>(code));
  EXPECT_EQ(buffer().text(), "text\n");
  EXPECT_EQ(peer(app).tabs.bar().tabs.size(), 1u);
}

}  // namespace
}  // namespace apptest

namespace apptest {
namespace {

// Adds files on disk to UpdateTest. Tabs opened from them through `documents` can be saved, and
// the result read back.
class TabCommandTest : public UpdateTest {
 protected:
  std::string writeFile(const std::string& name, const std::string& text) {
    const std::string path = project.path() + "/" + name;
    testsupport::writeAll(path, text);
    return path;
  }
};

TEST_F(TabCommandTest, WriteQuitSavesAndClosesWithoutAskingWhileQuitAsks) {
  const std::string a = writeFile("a.qorl", "one\n");
  ASSERT_TRUE(peer(app).documents.open(a));
  type("x");
  ASSERT_TRUE(peer(app).tabs.bar().tabs[0].modified);
  run(1);  // ":q" asks
  EXPECT_TRUE(peer(app).overlays.dialog.visible);
  EXPECT_EQ(peer(app).tabs.bar().tabs.size(), 1u);
  // Clears both the dialog and the question behind it. Left open, the one from ":q" would fail the
  // check that ":wq" asks nothing.
  peer(app).overlays.dialog.reset();
  peer(app).overlays.active_dialog.deinit();
  run(2);  // ":wq"
  EXPECT_FALSE(peer(app).overlays.dialog.visible);
  EXPECT_TRUE(peer(app).tabs.bar().tabs.empty());
  // The single frame inside `run` is enough here: by its end the file is written and the tab is
  // gone.
  EXPECT_EQ(testsupport::readAll(a), "xone\n");
}

TEST_F(TabCommandTest, NextAndPreviousTabWrapAndQuitAllForcedClosesEverything) {
  for (const char* name : {"a.qorl", "b.qorl", "c.qorl"}) ASSERT_TRUE(peer(app).documents.open(writeFile(name, "t\n")));
  ASSERT_EQ(peer(app).tabs.bar().active, 2u);
  // The last tab, index 2, is active, so next wraps to 0 and previous wraps back to 2.
  run(5);
  EXPECT_EQ(peer(app).tabs.bar().active, 0u);
  run(6);
  EXPECT_EQ(peer(app).tabs.bar().active, 2u);
  // Modifies c alone, yet ":qa" then keeps the clean a and b as well.
  type("x");
  run(41);  // ":qa" keeps them
  EXPECT_EQ(peer(app).tabs.bar().tabs.size(), 3u);
  run(42);  // ":qa!"
  EXPECT_TRUE(peer(app).tabs.bar().tabs.empty());
  EXPECT_FALSE(peer(app).overlays.dialog.visible);
}

TEST_F(TabCommandTest, ADroppedFileOpensUnderAModalLayer) {
  const std::string a = writeFile("dropped.qorl", "text\n");
  // Puts a modal dialog up first; the dropped file has to get past it.
  peer(app).overlays.dialog.show();
  platform::Event e;
  e.type = platform::EventType::drop_file;
  // A drop event carries the path in its text, and that path becomes the tab's id.
  e.text = a;
  send(e);
  ASSERT_EQ(peer(app).tabs.bar().tabs.size(), 1u);
  EXPECT_EQ(peer(app).tabs.bar().tabs[0].id, a);
}

}  // namespace
}  // namespace apptest
