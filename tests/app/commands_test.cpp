// The keymap file's single-key mappings ahead of the binding table, the
// physical Ctrl key against the user's Control mappings, and the commands
// with more than a call: format, the keymap file, and the settings dialog,
// tour and shortcut helper as layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app_fixture.h"
#include "config/builtin_docs.h"
#include "config/project.h"
#include "editor/vim/vim_state.h"
#include "ui/menu.h"
#include "ui/views/flow_graph_view.h"
#include "ui/views/tour_overlay.h"
#include "ui/views/view_area.h"
#include "support/app_peer.h"
#include "ui/menu.h"
#include "support/editor_peer.h"

namespace apptest {
namespace {

using editor::vim::Mode;
using VimCommand = input::Command;
using testsupport::peer;

class CommandsTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    startApp(platform::Size{1280, 800});
    frame();
  }
  void openScratchTab(std::string_view text, std::string id = "scene.qorl") {
    ASSERT_TRUE(peer(app).scratch_buffer->load(text));
    peer(app).code_editor->setTextBuffer(*peer(app).scratch_buffer);
    testsupport::EditorPeer::catchUpWithBuffer(*peer(app).code_editor);
    peer(app).tabs.bar().tabs.push_back({.title = id, .id = id});
    peer(app).tabs.bar().active = peer(app).tabs.bar().tabs.size() - 1;
  }
  void useKeymap(std::string_view text) {
    editor::vim::Keymap& km = testsupport::EditorPeer::keymap(*peer(app).code_editor);
    km.parse(text);
    km.loaded = true;
  }
  std::optional<VimCommand> takePending() {
    const auto pending = peer(app).commands.takeCommand();
    return pending ? std::optional<VimCommand>(pending->command) : std::nullopt;
  }
  core::TextBuffer& buffer() { return peer(app).code_editor->buffer(); }
  std::string keymapPath() const { return home.path() + "/mirvel/.mirvelvimrc"; }
};

constexpr VimCommand kSave{0}, kFind{10}, kMoveUp{28}, kPlay{38}, kTheme{39}, kNextOccurrence{63};

struct MappingCase {
  const char* keymap;
  bool vim;
  Mode mode;
  const char* chord;
  std::optional<VimCommand> pending;  // none: the key reached the editor
  std::size_t line;                   // the cursor's line afterwards
};

TEST_F(CommandsTest, KeymapMappingsComeBeforeTheTableWithTheirFallThroughs) {
  openScratchTab("one\ntwo\nthree");
  const MappingCase cases[] = {
      // A motion bound to Command+S leaves Ctrl+S saving.
      {"nnoremap <D-s> down", true, Mode::normal, "ctrl+s", kSave, 0},
      // An application action replaces the table's row, in NORMAL only.
      {"nnoremap <F5> :action cycle_theme", true, Mode::normal, "f5", kTheme, 0},
      {"nnoremap <F5> :action cycle_theme", true, Mode::visual, "f5", kPlay, 0},
      {"noremap <F5> :action cycle_theme", true, Mode::visual, "f5", kTheme, 0},
      {"inoremap <F5> :action cycle_theme", true, Mode::insert, "f5", kPlay, 0},
      {"nnoremap <F5> :action cycle_theme", false, Mode::normal, "f5", kPlay, 0},
      // An action whose context fails leaves the key to the table.
      {"nnoremap <A-Up> :action story_rewind", true, Mode::normal, "alt+up", kMoveUp, 0},
      // Ex commands.
      {"nnoremap <F8> :w", true, Mode::normal, "f8", kSave, 0},
      // Physical Ctrl is Control for the user's Control mappings of the mode.
      {"nnoremap <C-s> down", true, Mode::normal, "ctrl+s", std::nullopt, 1},
      {"nnoremap <C-s> down", true, Mode::insert, "ctrl+s", kSave, 0},
      {"nnoremap <C-d> file_end", true, Mode::normal, "ctrl+d", std::nullopt, 2},
      {"nnoremap <C-d> file_end", true, Mode::insert, "ctrl+d", kNextOccurrence, 0},
      {"nnoremap <C-f> :action find", true, Mode::normal, "ctrl+f", kFind, 0},
  };
  for (const MappingCase& c : cases) {
    SCOPED_TRACE(std::string(c.keymap) + " / " + c.chord + " mode " + std::to_string(static_cast<int>(c.mode)));
    useKeymap(c.keymap);
    config::Settings::program.vim_mode_enabled = c.vim;
    testsupport::EditorPeer::vim(*peer(app).code_editor).mode = c.mode;
    testsupport::EditorPeer::setTypedKeyCount(*peer(app).code_editor, 0);
    peer(app).panels.focus(app::PanelId::editor);
    buffer().primary() = core::Cursor::at(0, 0);
    key(c.chord);
    EXPECT_EQ(takePending(), c.pending);
    EXPECT_EQ(buffer().primary().line, c.line);
  }
}

// The palette's fixed rows run their command at once, in the event that
// chose them, as the menu rows of the same command do.
// The File menu's hints are chords that work, the rows no key binding runs
// among them: New Project asks the name, Quit asks about unsaved changes, then
// quits. A chord the table binds (Save All) keeps its binding.
TEST_F(CommandsTest, TheFileMenusHintsAreChordsThatWork) {
  key("ctrl+shift+n");
  frame();
  EXPECT_EQ(peer(app).overlays.dialog.title, "Project name:");
  key("escape");
  frame();
  ASSERT_FALSE(peer(app).overlays.dialog.visible);

  openScratchTab("=== start {\n}\n");
  peer(app).tabs.bar().tabs.back().modified = true;
  key("ctrl+shift+q");
  frame();
  EXPECT_TRUE(peer(app).running);
  EXPECT_EQ(peer(app).overlays.dialog.title, "Some files have unsaved changes.");
  key("escape");
  frame();
  peer(app).tabs.bar().tabs.back().modified = false;
  key("ctrl+shift+q");
  frame();
  EXPECT_FALSE(peer(app).running);

  EXPECT_EQ(ui::MenuBar::fileRowForChord({.ch = 's', .shift = true, .gui = true}), input::Command::saveAll);
  EXPECT_EQ(ui::MenuBar::fileRowForChord({.ch = 'q', .gui = true}), std::nullopt);
  EXPECT_EQ(ui::MenuBar::fileRowForChord({.ch = 'q', .ctrl = true, .shift = true}), std::nullopt);
}

TEST_F(CommandsTest, ThePalettesFixedRowsRunTheirCommandAtOnce) {
  struct Case {
    const char* query;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"undo", [&] { EXPECT_EQ(buffer().text(), "one\n"); }},
      {"paste", [&] { EXPECT_EQ(buffer().text(), "one\nclip"); }},
      {"about", [&] { EXPECT_EQ(peer(app).overlays.active_dialog.kind(), dialogs::Kind::about); }},
      {"qorl syntax", [&] { EXPECT_EQ(peer(app).tabs.bar().tabs[*peer(app).tabs.bar().active].id, "__builtin:syntax.md"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    peer(app).tabs.bar().tabs.clear();
    peer(app).overlays.dialog.hide();
    peer(app).overlays.active_dialog.deinit();
    openScratchTab("one\n");
    {
      core::UndoGroup group(buffer());
      buffer().primary() = core::Cursor::at(1, 0);
      ASSERT_TRUE(buffer().insertText("typed"));
    }
    ASSERT_TRUE(host->memory_clipboard.setText("clip"));
    if (std::string_view(c.query) == "paste") buffer().undo();
    peer(app).overlays.command_palette.openCommands();
    type(c.query);
    key("return");
    EXPECT_FALSE(peer(app).overlays.command_palette.isOpen());
    EXPECT_FALSE(peer(app).commands.command().has_value());
    c.check();
  }
}

TEST_F(CommandsTest, TheKeymapFileIsCreatedWithItsGuideAndOpenedAtTheRequestedLine) {
  ASSERT_FALSE(std::filesystem::exists(keymapPath()));
  peer(app).commands.post(input::Command::openKeymapFile);
  frame();
  ASSERT_TRUE(std::filesystem::exists(keymapPath()));
  const std::string guide = testsupport::readAll(keymapPath());
  EXPECT_EQ(guide, config::builtin_docs::defaultKeymap());
  ASSERT_EQ(peer(app).tabs.bar().tabs.size(), 1u);
  EXPECT_EQ(peer(app).tabs.bar().tabs[0].id, keymapPath());
  EXPECT_EQ(buffer().primary().line, 0u);

  // A click on the keymap error hands a line over; an existing file is kept.
  testsupport::writeAll(keymapPath(), "\" mine\nnnoremap a b\nbad line\n");
  peer(app).documents.forceClose(0);
  peer(app).commands.post(input::Command::openKeymapFile, 3);
  frame();
  EXPECT_EQ(testsupport::readAll(keymapPath()), "\" mine\nnnoremap a b\nbad line\n");
  EXPECT_EQ(buffer().primary().line, 2u);
  EXPECT_EQ(buffer().primary().col, 0u);
  EXPECT_FALSE(peer(app).commands.command());  // the line went with its command
  // Past the end: the last line.
  peer(app).commands.post(input::Command::openKeymapFile, 99);
  frame();
  EXPECT_EQ(buffer().primary().line, buffer().lineCount() - 1);
}

// A line number typed on vim's ":" line moves the cursor and leaves no line
// behind: a single-key mapping to ":vimrc", which the shell runs, then opens
// the keymap file at its top as the typed ":vimrc" does, not at that line.
TEST_F(CommandsTest, AnExLineNumberLeavesNoLineForTheKeymapFile) {
  testsupport::writeAll(keymapPath(), "\" 1\n\" 2\n\" 3\n\" 4\n\" 5\n\" 6\nnnoremap <F3> :vimrc\n");
  openScratchTab("one\ntwo\nthree\nfour\nfive\nsix\n");
  config::Settings::program.vim_mode_enabled = true;
  peer(app).code_editor->loadVimKeymap();
  testsupport::EditorPeer::vim(*peer(app).code_editor).mode = Mode::normal;
  pressAsTyped("shift+;");
  pressAsTyped("5");
  pressAsTyped("return");
  frame();
  ASSERT_EQ(buffer().primary().line, 4u);
  pressAsTyped("f3");
  frame();
  ASSERT_EQ(peer(app).tabs.bar().tabs.size(), 2u);
  EXPECT_EQ(peer(app).tabs.bar().tabs[1].id, keymapPath());
  EXPECT_EQ(buffer().primary().line, 0u);
}

TEST_F(CommandsTest, FormatWritesAStorySourceFormattedAndLeavesOtherTabsAlone) {
  config::Settings::program.format_on_save = false;
  const std::string qorl = project.path() + "/a.qorl";
  const std::string notes = project.path() + "/notes.md";
  testsupport::writeAll(qorl, "=== start {\n:A:   \"hi\"\n    fin\n}\n");
  testsupport::writeAll(notes, "old\n");
  ASSERT_TRUE(peer(app).documents.open(qorl));
  peer(app).commands.post(input::Command::format);
  frame();
  EXPECT_EQ(testsupport::readAll(qorl), "=== start {\n    :A: \"hi\"\n    fin\n}\n");
  EXPECT_EQ(buffer().text(), testsupport::readAll(qorl));
  EXPECT_FALSE(peer(app).tabs.bar().tabs[0].modified);

  ASSERT_TRUE(peer(app).documents.open(notes));
  type("x");
  peer(app).commands.post(input::Command::format);
  frame();
  EXPECT_EQ(testsupport::readAll(notes), "old\n");
  EXPECT_TRUE(peer(app).tabs.bar().tabs[1].modified);
}

}  // namespace
}  // namespace apptest

namespace apptest {
namespace {

TEST_F(CommandsTest, TheSettingsDialogTakesEveryEventAndRefusesABoundChord) {
  peer(app).overlays.settings_dialog.open(peer(app).bridges.settings);
  const ui::Rect window{0, 0, 1280, 800};
  const float dx = ui::SettingsDialog::left(window);
  const float dy = ui::SettingsDialog::top(window);
  // A click on the Hotkeys category goes to the dialog, not the panels.
  std::optional<std::pair<float, float>> hotkeys;
  for (float y = dy; y < dy + ui::SettingsDialog::kHeight && !hotkeys; y += 2.0f) {
    if (peer(app).overlays.settings_dialog.hitTestCategory(dx + 40.0f, y, dx, dy) == ui::SettingsCategory::hotkeys) {
      hotkeys = {dx + 40.0f, y};
    }
  }
  ASSERT_TRUE(hotkeys);
  click(hotkeys->first, hotkeys->second);
  EXPECT_EQ(peer(app).overlays.settings_dialog.selected, ui::SettingsCategory::hotkeys);

  // Capturing Find's key: Ctrl+S belongs to Save, so it is refused and saves nothing.
  peer(app).overlays.settings_dialog.capture = input::AppAction::find;
  key("ctrl+s");
  EXPECT_EQ(peer(app).overlays.settings_dialog.conflictMessage(), "Already bound to Save");
  EXPECT_EQ(takePending(), std::nullopt);
  // A free chord is taken at once into the live table.
  peer(app).overlays.settings_dialog.capture = input::AppAction::find;
  key("ctrl+shift+9");
  const input::KeySpec taken = input::KeyBindings::global.keyFor(input::AppAction::find);
  EXPECT_EQ(taken, (input::KeySpec{.ch = '9', .shift = true, .gui = true}));
  EXPECT_EQ(takePending(), std::nullopt);

  // A file dropped on the window still opens under it.
  const std::string dropped = project.path() + "/dropped.qorl";
  testsupport::writeAll(dropped, "text\n");
  platform::Event drop;
  drop.type = platform::EventType::drop_file;
  drop.text = dropped;
  send(drop);
  ASSERT_EQ(peer(app).tabs.bar().tabs.size(), 1u);
  EXPECT_EQ(peer(app).tabs.bar().tabs[0].id, dropped);
  EXPECT_TRUE(peer(app).overlays.settings_dialog.isOpen());

  // Escape closes it and writes the settings; the new chord then runs Find.
  key("escape");
  settleWrites();
  EXPECT_FALSE(peer(app).overlays.settings_dialog.isOpen());
  EXPECT_NE(testsupport::readAll(settingsPath()).find("find"), std::string::npos);
  key("ctrl+shift+9");
  EXPECT_EQ(takePending(), kFind);
}

// Renaming the project on the dialog's Project page: project.json and the
// Files view's footer take the name when the dialog closes.
TEST_F(CommandsTest, TheSettingsDialogRenamesTheProject) {
  config::Project::createProject(project.path(), "Old");
  peer(app).projects.openPath(project.path());
  ASSERT_EQ(peer(app).views.file_tree.title(), "Old");
  peer(app).overlays.settings_dialog.open(peer(app).bridges.settings);
  ASSERT_EQ(peer(app).overlays.settings_dialog.selected, ui::SettingsCategory::project);
  peer(app).overlays.settings_dialog.name_input.text = "New Name";
  key("escape");
  ASSERT_FALSE(peer(app).overlays.settings_dialog.isOpen());
  EXPECT_EQ(config::Project::readProjectName(project.path()), "New Name");
  EXPECT_EQ(peer(app).views.file_tree.title(), "New Name");
}

TEST_F(CommandsTest, TheTourTakesKeysAndPressesWhileItRuns) {
  peer(app).bridges.helper.modalLayers().startTour();
  const std::uint8_t first = peer(app).overlays.tour.step;
  key("ctrl+s");
  EXPECT_EQ(takePending(), std::nullopt);
  key("right");
  EXPECT_EQ(peer(app).overlays.tour.step, first + 1);
  key("escape");
  EXPECT_FALSE(peer(app).overlays.tour.active);
  key("ctrl+s");
  EXPECT_EQ(takePending(), kSave);
}

TEST_F(CommandsTest, TheShortcutHelperFollowsHeldModifiersAndHalfTypedVimCommands) {
  config::Settings::program.shortcut_helper_enabled = true;
  ui::ShortcutHelper& helper = peer(app).overlays.shortcut_helper;
  keyDown("ctrl");
  EXPECT_EQ(helper.mode(), ui::ShortcutHelper::Mode::modifier);
  EXPECT_TRUE(helper.visible());
  EXPECT_FALSE(helper.entries().empty());
  // A chord that ran keeps the list while Ctrl stays down.
  key("ctrl+shift+s");
  EXPECT_TRUE(helper.visible());
  keyUp("ctrl");
  EXPECT_FALSE(helper.visible());

  // Under a modal layer it hides.
  peer(app).overlays.dialog.show();
  keyDown("ctrl");
  EXPECT_FALSE(helper.visible());
  keyUp("ctrl");
  peer(app).overlays.dialog.hide();

  // The per-frame step shows continuations of a waiting operator in vim mode.
  openScratchTab("one\n");
  config::Settings::program.vim_mode_enabled = true;
  testsupport::EditorPeer::vim(*peer(app).code_editor).mode = Mode::normal;
  testsupport::EditorPeer::vim(*peer(app).code_editor).pending_operator = editor::vim::PendingOperator::delete_;
  frame();
  EXPECT_EQ(helper.mode(), ui::ShortcutHelper::Mode::vim);
  EXPECT_TRUE(helper.visible());
  testsupport::EditorPeer::vim(*peer(app).code_editor).clearPending();
  frame();
  EXPECT_FALSE(helper.visible());
  // Switched off, nothing shows.
  config::Settings::program.shortcut_helper_enabled = false;
  keyDown("ctrl");
  EXPECT_FALSE(helper.visible());
}

}  // namespace
}  // namespace apptest

namespace apptest {
namespace {

TEST_F(CommandsTest, ChangingTheFlowGraphScopeRebuildsTheGraph) {
  const std::string a = project.path() + "/a.qorl";
  const std::string b = project.path() + "/b.qorl";
  testsupport::writeAll(a, "=== one {\n    fin\n}\n");
  testsupport::writeAll(b, "=== two {\n    fin\n}\n=== three {\n    fin\n}\n");
  peer(app).project.installIndex();
  peer(app).project.index()->indexFile(a);
  peer(app).project.index()->indexFile(b);
  ASSERT_TRUE(peer(app).documents.open(a));
  peer(app).panels.right().visible = true;
  peer(app).panels.rightPanel().width = 400;
  peer(app).panels.setRightView(app::RightPanelView::flow_graph);
  peer(app).window_layout.update();
  peer(app).views.flow_graph.rebuild();
  frame();
  const std::size_t everything = peer(app).views.flow_graph.graph.nodes.size();

  const ui::ViewArea area = ui::ViewArea::fromPanel(peer(app).panels.rightPanel());
  const ui::Rect current = ui::FlowGraphView::toolbarButton(area, *peer(app).canvas, 1);
  click(current.x + current.width / 2, current.y + current.height / 2);
  EXPECT_TRUE(peer(app).views.flow_graph.view.currentFileOnly);
  EXPECT_LT(peer(app).views.flow_graph.graph.nodes.size(), everything);
  const ui::Rect all = ui::FlowGraphView::toolbarButton(area, *peer(app).canvas, 0);
  click(all.x + all.width / 2, all.y + all.height / 2);
  EXPECT_EQ(peer(app).views.flow_graph.graph.nodes.size(), everything);
}

// The pointer over a graph node or a sidebar toolbar button asks for that
// control's tooltip; over nothing that has one, the tooltip goes.
TEST_F(CommandsTest, GraphNodesAndTreeButtonsShowTheirTooltips) {
  const std::string a = project.path() + "/a.qorl";
  testsupport::writeAll(a, "=== one {\n    fin\n}\n");
  peer(app).project.installIndex();
  peer(app).project.index()->indexFile(a);
  ASSERT_TRUE(peer(app).documents.open(a));
  peer(app).panels.right().visible = true;
  peer(app).panels.rightPanel().width = 400;
  peer(app).panels.setRightView(app::RightPanelView::flow_graph);
  peer(app).panels.sidebar().visible = true;
  peer(app).panels.sidebarPanel().width = 250;
  peer(app).window_layout.update();
  peer(app).views.flow_graph.rebuild();
  frame();

  const ui::ViewArea graph = ui::ViewArea::fromPanel(peer(app).panels.rightPanel());
  const ui::FlowGraphView& view = peer(app).views.flow_graph.view;
  std::optional<ui::Rect> box;
  for (std::size_t i = 0; i < peer(app).views.flow_graph.graph.nodes.size() && !box; ++i) {
    if (peer(app).views.flow_graph.graph.nodes[i].id == "one") {
      box = view.visibleBounds(*peer(app).canvas, i, view.originX(graph), view.originY(graph), view.scale());
    }
  }
  ASSERT_TRUE(box);
  move(box->x + box->width / 2, box->y + box->height / 2);
  EXPECT_EQ(peer(app).overlays.tooltip.text, "one");
  EXPECT_EQ(peer(app).overlays.tooltip.placement, ui::Tooltip::Placement::left);
  EXPECT_FALSE(peer(app).overlays.tooltip.hide_requested);

  const ui::ViewArea tree = ui::ViewArea::fromPanel(peer(app).panels.sidebarPanel());
  const auto button = ui::FileTree::tooltipInfo(0, tree);
  ASSERT_TRUE(button);
  move(button->anchor.x + button->anchor.width / 2, button->anchor.y + button->anchor.height / 2);
  EXPECT_EQ(peer(app).overlays.tooltip.text, button->text);
  EXPECT_EQ(peer(app).overlays.tooltip.placement, ui::Tooltip::Placement::below);
  EXPECT_FALSE(peer(app).overlays.tooltip.hide_requested);

  move(button->anchor.x + button->anchor.width / 2, button->anchor.y + 300.0f);
  EXPECT_TRUE(peer(app).overlays.tooltip.hide_requested);
}

}  // namespace
}  // namespace apptest

namespace apptest {
namespace {

// A bough written and saved shows in the graph at once, in either scope.
TEST_F(CommandsTest, TheFlowGraphFollowsASaveInBothScopes) {
  const std::string a = project.path() + "/a.qorl";
  const std::string b = project.path() + "/b.qorl";
  testsupport::writeAll(a, "=== one {\n    fin\n}\n");
  testsupport::writeAll(b, "=== two {\n    fin\n}\n");
  config::Project::createProject(project.path(), "Graph");
  peer(app).projects.openPath(project.path());
  frames(100);
  untilIndexed();
  ASSERT_TRUE(peer(app).project.index());
  ASSERT_TRUE(peer(app).documents.open(a));
  peer(app).panels.right().visible = true;
  peer(app).panels.rightPanel().width = 400;
  peer(app).panels.setRightView(app::RightPanelView::flow_graph);
  peer(app).window_layout.update();
  frame();
  const ui::ViewArea area = ui::ViewArea::fromPanel(peer(app).panels.rightPanel());
  auto hasNode = [&](std::string_view id) {
    for (const auto& n : peer(app).views.flow_graph.graph.nodes) {
      if (n.id == id) return true;
    }
    return false;
  };
  struct Case {
    std::uint8_t button;  // 0 All Files, 1 Current File
    const char* bough;
  };
  for (const Case c : {Case{1, "added"}, Case{0, "more"}}) {
    SCOPED_TRACE(c.bough);
    const ui::Rect button = ui::FlowGraphView::toolbarButton(area, *peer(app).canvas, c.button);
    click(button.x + button.width / 2, button.y + button.height / 2);
    ASSERT_EQ(peer(app).views.flow_graph.view.currentFileOnly, c.button == 1);
    ASSERT_TRUE(hasNode("one"));
    ASSERT_FALSE(hasNode(c.bough));
    // Below the last line, as a writer types it (a closing brace the editor
    // did not add is typed).
    click(static_cast<float>(peer(app).panels.editorPanel().x) + 200.0f, static_cast<float>(peer(app).panels.editorPanel().y) + 300.0f);
    type(std::string("=== ") + c.bough + " {");
    key("return");
    type("fin");
    const std::string text = peer(app).code_editor->buffer().text();
    if (std::count(text.begin(), text.end(), '{') > std::count(text.begin(), text.end(), '}')) {
      key("return");
      type("}");
    }
    key("ctrl+s");
    frames(100);
    untilIndexed();
    EXPECT_TRUE(hasNode(c.bough));
  }
}

}  // namespace
}  // namespace apptest
