// Event routing through the whole application: chords against the live table
// with their context conditions, the physical Ctrl key in vim mode, the modal
// layers, the menus, the activity bars and the panels.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "app_fixture.h"
#include "config/project.h"
#include "editor/vim/mapping.h"
#include "editor/vim/vim_state.h"
#include "ui/activity_bar.h"
#include "support/app_peer.h"
#include "support/editor_peer.h"

namespace apptest {
namespace {

using editor::vim::Mode;
using VimCommand = input::Command;
using testsupport::peer;

class InputTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    startApp(platform::Size{1280, 800});
    frame();
  }

  // A tab on the scratch buffer holding `text`, active.
  void openScratchTab(std::string_view text, std::string id = "scene.qorl") {
    ASSERT_TRUE(peer(app).scratch_buffer->load(text));
    peer(app).code_editor->setTextBuffer(*peer(app).scratch_buffer);
    testsupport::EditorPeer::catchUpWithBuffer(*peer(app).code_editor);
    peer(app).tabs.bar().tabs.push_back({.title = id, .id = id});
    peer(app).tabs.bar().active = peer(app).tabs.bar().tabs.size() - 1;
  }
  void showSidebar(bool visible = true) {
    peer(app).panels.sidebar().visible = visible;
    peer(app).panels.sidebarPanel().width = visible ? 250 : 0;
    peer(app).window_layout.update();
  }
  void showRight(app::RightPanelView view) {
    peer(app).panels.right().visible = true;
    peer(app).panels.rightPanel().width = 400;
    peer(app).panels.setRightView(view);
    peer(app).window_layout.update();
  }
  std::optional<VimCommand> takePending() {
    const auto pending = peer(app).commands.takeCommand();
    return pending ? std::optional<VimCommand>(pending->command) : std::nullopt;
  }
  float centerX(const ui::Panel& p) const { return static_cast<float>(p.x) + static_cast<float>(p.width) / 2; }
  float centerY(const ui::Panel& p) const { return static_cast<float>(p.y) + static_cast<float>(p.height) / 2; }
  // A point on the right activity bar's icon for `item`.
  std::pair<float, float> rightIcon(ui::ActivityBar::Item item) const {
    const ui::Rect bar = ui::ActivityBar::rightRect({0, 0, 1280, 800});
    const float x = bar.x + 24.0f;
    for (float y = 0; y < 800; y += 1.0f) {
      if (ui::ActivityBar::hitTestRight(bar, x, y) == item) return {x, y + 2.0f};
    }
    ADD_FAILURE() << "icon not found";
    return {0, 0};
  }
};

constexpr VimCommand kSave{0}, kReplace{12}, kSaveAll{9}, kDuplicate{27}, kMoveUp{28}, kRewind{60}, kNextOccurrence{63},
    kToggleBookmark{66};

struct ChordCase {
  const char* chord;
  app::PanelId focus;
  std::optional<VimCommand> expected;
};

TEST_F(InputTest, ChordsFollowTheLiveTableAndTheirContexts) {
  showRight(app::RightPanelView::story);
  showSidebar();
  const ChordCase cases[] = {
      {"ctrl+shift+s", app::PanelId::editor, kSaveAll},
      {"ctrl+s", app::PanelId::sidebar, kSave},
      {"ctrl+shift+d", app::PanelId::editor, kDuplicate},
      {"ctrl+d", app::PanelId::editor, kNextOccurrence},
      {"super+m", app::PanelId::editor, kToggleBookmark},
      {"alt+up", app::PanelId::editor, kMoveUp},
      {"alt+up", app::PanelId::right, kRewind},
      {"alt+up", app::PanelId::sidebar, std::nullopt},
      {"shift+s", app::PanelId::editor, std::nullopt},
  };
  for (const ChordCase& c : cases) {
    SCOPED_TRACE(std::string(c.chord) + " focus " + std::to_string(static_cast<int>(c.focus)));
    peer(app).panels.focus(c.focus);
    key(c.chord);
    EXPECT_EQ(takePending(), c.expected);
  }
}

TEST_F(InputTest, AnOverrideEqualToAnotherRowGivesTheLowerRow) {
  // find_references (row 10) takes Ctrl+S: save (row 4) still wins.
  input::KeyBindings::global.setKey(input::AppAction::find_references,
                                          input::KeyBindings::global.keyFor(input::AppAction::save));
  key("ctrl+s");
  EXPECT_EQ(takePending(), kSave);
}

TEST_F(InputTest, NoChordLookupUnderModalLayersOrOpenMenus) {
  peer(app).overlays.dialog.show();
  key("ctrl+s");
  EXPECT_EQ(takePending(), std::nullopt);
  peer(app).overlays.dialog.hide();

  peer(app).overlays.command_palette.openCommands();
  ASSERT_TRUE(peer(app).overlays.command_palette.isOpen());
  key("ctrl+s");
  EXPECT_EQ(takePending(), std::nullopt);
  key("escape");  // the palette takes it and closes
  EXPECT_FALSE(peer(app).overlays.command_palette.isOpen());

  peer(app).overlays.context_menu.openTable(ui::ContextMenu::gutter_items, 300, 300);
  key("ctrl+s");
  EXPECT_EQ(takePending(), std::nullopt);
  EXPECT_TRUE(peer(app).overlays.context_menu.open);
  key("escape");  // the key goes on to the menu
  EXPECT_FALSE(peer(app).overlays.context_menu.open);
  key("ctrl+s");
  EXPECT_EQ(takePending(), kSave);
}

// Two modal layers open at once, in either order, each through its own open:
// the higher-ranked one (a dialog over the settings over the tour over the
// palette) takes keys and typed text; Escape closes it and uncovers the other,
// which takes the next Escape.
TEST_F(InputTest, TheHigherRankedOfTwoModalLayersTakesTheEventsWhicheverOpenedFirst) {
  using ui::ModalRank;
  struct Layer {
    ModalRank layer;
    void (*open)(app::App&);
    bool (*isOpen)(app::App&);
  };
  const Layer layers[] = {
      {ModalRank::settings, [](app::App& a) { app::actions::settings(a); },
       [](app::App& a) { return peer(a).overlays.settings_dialog.isOpen(); }},
      {ModalRank::tour, [](app::App& a) { app::actions::startTour(a); },
       [](app::App& a) { return peer(a).overlays.tour.active; }},
      {ModalRank::palette, [](app::App& a) { app::actions::commandPalette(a); },
       [](app::App& a) { return peer(a).overlays.command_palette.isOpen(); }},
      {ModalRank::dialog, [](app::App& a) { peer(a).overlays.dialog.openPrompt("Name:"); },
       [](app::App& a) { return peer(a).overlays.dialog.visible; }},
  };
  const app::ModalLayers& modal = peer(app).bridges.helper.modalLayers();
  for (const Layer& first : layers) {
    for (const Layer& second : layers) {
      if (first.layer == second.layer) continue;
      SCOPED_TRACE(testing::Message() << "first " << static_cast<int>(first.layer) << ", then "
                                      << static_cast<int>(second.layer));
      first.open(*app);
      second.open(*app);
      ASSERT_TRUE(first.isOpen(*app) && second.isOpen(*app));
      const Layer& upper = first.layer < second.layer ? first : second;
      const Layer& lower = first.layer < second.layer ? second : first;
      ASSERT_NE(modal.top(), nullptr);
      EXPECT_EQ(modal.top()->rank(), upper.layer);
      // Typed text reaches the top layer only.
      pressAsTyped("x");
      if (upper.layer == ModalRank::palette || lower.layer == ModalRank::palette) {
        EXPECT_EQ(peer(app).overlays.command_palette.query(), upper.layer == ModalRank::palette ? "x" : "");
      }
      if (upper.layer == ModalRank::dialog || lower.layer == ModalRank::dialog) {
        EXPECT_EQ(peer(app).overlays.dialog.input.text, upper.layer == ModalRank::dialog ? "x" : "");
      }
      key("escape");
      EXPECT_FALSE(upper.isOpen(*app));
      EXPECT_TRUE(lower.isOpen(*app));
      ASSERT_NE(modal.top(), nullptr);
      EXPECT_EQ(modal.top()->rank(), lower.layer);
      key("escape");
      EXPECT_FALSE(lower.isOpen(*app));
      EXPECT_EQ(modal.top(), nullptr);
      frame();  // the cancelled prompt's answer is taken
    }
  }
}

// A question asked over the settings takes the keys and the typed text; the
// settings and the editor under them get nothing. Escape closes the question
// alone and uncovers the settings, which the next Escape closes.
TEST_F(InputTest, TextTypedWhileAQuestionIsOpenReachesTheQuestionAndEscapeClosesOnlyIt) {
  openScratchTab("one\ntwo\n");
  app::actions::settings(*app);
  app::actions::goToLine(*app);
  const app::ModalLayers& modal = peer(app).bridges.helper.modalLayers();
  ASSERT_TRUE(peer(app).overlays.dialog.visible && peer(app).overlays.settings_dialog.isOpen());
  ASSERT_EQ(modal.stack().layers().size(), 2u);
  pressAsTyped("a");
  pressAsTyped("b");
  EXPECT_EQ(peer(app).overlays.dialog.input.text, "ab");
  EXPECT_EQ(peer(app).scratch_buffer->text(), "one\ntwo\n");
  key("escape");
  EXPECT_FALSE(peer(app).overlays.dialog.visible);
  EXPECT_TRUE(peer(app).overlays.settings_dialog.isOpen());
  ASSERT_EQ(modal.stack().layers().size(), 1u);
  EXPECT_EQ(modal.top()->rank(), ui::ModalRank::settings);
  frame();  // the cancelled question's answer is taken
  EXPECT_EQ(peer(app).overlays.active_dialog.kind(), dialogs::Kind::none);
  key("escape");
  EXPECT_FALSE(peer(app).overlays.settings_dialog.isOpen());
  EXPECT_EQ(modal.top(), nullptr);
  pressAsTyped("c");
  EXPECT_EQ(peer(app).scratch_buffer->text(), "cone\ntwo\n");
}

// The text of a press goes where the press went: a question that comes up
// between a key press in the palette and its text gets none of it, nor does
// the palette; the next press types into the question.
TEST_F(InputTest, TheTextOfAPressReachesNoLayerThatCameOnTopAfterIt) {
  app::actions::commandPalette(*app);
  keyDown("x");
  peer(app).overlays.questions.ask(dialogs::Question::prompt("Name:"), nullptr);
  type("x");
  keyUp("x");
  EXPECT_EQ(peer(app).overlays.dialog.input.text, "");
  EXPECT_EQ(peer(app).overlays.command_palette.query(), "");
  pressAsTyped("y");
  EXPECT_EQ(peer(app).overlays.dialog.input.text, "y");
  EXPECT_EQ(peer(app).overlays.command_palette.query(), "");
  key("escape");
  EXPECT_FALSE(peer(app).overlays.dialog.visible);
  ASSERT_NE(peer(app).bridges.helper.modalLayers().top(), nullptr);
  EXPECT_EQ(peer(app).bridges.helper.modalLayers().top()->rank(), ui::ModalRank::palette);
  frame();
}

TEST_F(InputTest, ResizeReachesTheLayoutUnderAModalLayer) {
  peer(app).overlays.dialog.show();
  host->size = {1000, 700};
  platform::Event e;
  e.type = platform::EventType::window_resized;
  send(e);
  EXPECT_EQ(peer(app).panels.editorPanel().width, 1000 - 2 * 48);
  EXPECT_EQ(peer(app).panels.editorPanel().height, 700 - 36 - 24);
}

struct CtrlCase {
  bool vim;
  app::PanelId focus;
  Mode mode;
  const char* chord;
  std::optional<VimCommand> expected;  // none: the key went to the editor or the panel
};

TEST_F(InputTest, PhysicalCtrlIsVimControlOnlyForChordsTheVimLayerBinds) {
  showSidebar();
  openScratchTab("one\ntwo\n");
  const CtrlCase cases[] = {
      {true, app::PanelId::editor, Mode::normal, "ctrl+r", std::nullopt},  // redo
      {true, app::PanelId::editor, Mode::insert, "ctrl+r", std::nullopt},  // register paste
      {true, app::PanelId::editor, Mode::normal, "ctrl+s", kSave},
      {true, app::PanelId::editor, Mode::insert, "ctrl+s", kSave},
      {true, app::PanelId::sidebar, Mode::normal, "ctrl+r", kReplace},
      {false, app::PanelId::editor, Mode::normal, "ctrl+r", kReplace},
      {true, app::PanelId::editor, Mode::normal, "super+m", kToggleBookmark},
  };
  for (const CtrlCase& c : cases) {
    SCOPED_TRACE(std::string(c.chord) + (c.vim ? " vim" : " plain") + " mode " +
                 std::to_string(static_cast<int>(c.mode)) + " focus " + std::to_string(static_cast<int>(c.focus)));
    config::Settings::program.vim_mode_enabled = c.vim;
    testsupport::EditorPeer::vim(*peer(app).code_editor).mode = c.mode;
    testsupport::EditorPeer::vim(*peer(app).code_editor).register_paste = false;
    peer(app).panels.focus(c.focus);
    key(c.chord);
    EXPECT_EQ(takePending(), c.expected);
    if (c.vim && c.mode == Mode::insert && !c.expected && c.focus == app::PanelId::editor) {
      EXPECT_TRUE(peer(app).code_editor->vimState().register_paste);
    }
  }
}

TEST_F(InputTest, CtrlRInNormalModeRedoes) {
  openScratchTab("");
  type("abc");
  peer(app).code_editor->buffer().undo();
  ASSERT_EQ(peer(app).code_editor->buffer().line(0), "");
  config::Settings::program.vim_mode_enabled = true;
  testsupport::EditorPeer::vim(*peer(app).code_editor).mode = Mode::normal;
  key("ctrl+r");
  EXPECT_EQ(peer(app).code_editor->buffer().line(0), "abc");
  EXPECT_EQ(takePending(), std::nullopt);
}

TEST_F(InputTest, KeysAndTextReachTheFocusedEditor) {
  openScratchTab("");
  type("hello");
  key("backspace");
  key("return");
  type("x");
  EXPECT_EQ(peer(app).code_editor->buffer().text(), "hell\nx");
  // With the sidebar focused the editor gets nothing.
  showSidebar();
  peer(app).panels.focus(app::PanelId::sidebar);
  type("zzz");
  EXPECT_EQ(peer(app).code_editor->buffer().text(), "hell\nx");
}

TEST_F(InputTest, TypingPastTheBottomScrollsTheCursorIntoView) {
  openScratchTab("");
  for (int i = 0; i < 80; ++i) key("return");
  EXPECT_GT(peer(app).code_editor->scroll(), 0.0f);
}

TEST_F(InputTest, FocusFollowsPressesAndSurvivesHidingAPanel) {
  showSidebar();
  showRight(app::RightPanelView::test);
  click(centerX(peer(app).panels.sidebarPanel()), centerY(peer(app).panels.sidebarPanel()));
  EXPECT_EQ(peer(app).panels.focused(), app::PanelId::sidebar);
  click(centerX(peer(app).panels.rightPanel()), centerY(peer(app).panels.rightPanel()));
  EXPECT_EQ(peer(app).panels.focused(), app::PanelId::right);
  click(centerX(peer(app).panels.editorPanel()), centerY(peer(app).panels.editorPanel()));
  EXPECT_EQ(peer(app).panels.focused(), app::PanelId::editor);
  click(centerX(peer(app).panels.sidebarPanel()), centerY(peer(app).panels.sidebarPanel()));
  showSidebar(false);
  EXPECT_EQ(peer(app).panels.focused(), app::PanelId::sidebar);
  // A press on the status bar lies in no panel: the focus stays.
  click(600, 790);
  EXPECT_EQ(peer(app).panels.focused(), app::PanelId::sidebar);
}

TEST_F(InputTest, RightActivityBarHidesShowsAndSwitches) {
  using Item = ui::ActivityBar::Item;
  // Without a project the right bar does nothing.
  auto [sx, sy] = rightIcon(Item::story);
  click(sx, sy);
  EXPECT_FALSE(peer(app).panels.right().visible);

  peer(app).project.setRoot(project.path());
  click(sx, sy);
  EXPECT_TRUE(peer(app).panels.right().visible);
  EXPECT_EQ(peer(app).panels.rightView(), app::RightPanelView::story);
  click(sx, sy);
  EXPECT_FALSE(peer(app).panels.right().visible);
  auto [tx, ty] = rightIcon(Item::test);
  click(tx, ty);
  EXPECT_TRUE(peer(app).panels.right().visible);
  EXPECT_EQ(peer(app).panels.rightView(), app::RightPanelView::test);
  auto [gx, gy] = rightIcon(Item::flow_graph);
  click(gx, gy);
  EXPECT_TRUE(peer(app).panels.right().visible);
  EXPECT_EQ(peer(app).panels.rightView(), app::RightPanelView::flow_graph);
}

TEST_F(InputTest, WithoutAProjectOnlyTheGearHasATooltip) {
  const float filesY = 50.0f;
  move(24.0f, filesY);
  EXPECT_EQ(peer(app).overlays.tooltip.state, ui::Tooltip::State::idle);
  EXPECT_FALSE(peer(app).input_state.hovered_activity_item.has_value());
  move(24.0f, 800.0f - 50.0f);
  EXPECT_EQ(peer(app).overlays.tooltip.text, "Settings");
  EXPECT_EQ(peer(app).input_state.hovered_activity_item, ui::ActivityBar::Item::settings);
  // The left bar's views do not switch without a project.
  click(24.0f, filesY);
  EXPECT_FALSE(peer(app).panels.sidebar().visible);

  peer(app).project.setRoot(project.path());
  move(24.0f, filesY);
  EXPECT_EQ(peer(app).overlays.tooltip.text, "Files");
}

// The gear of an 800-high window is drawn at 740 and reacts from 4 above its
// top to 24 below it, with or without a project.
TEST_F(InputTest, TheGearReactsWhereItIsDrawn) {
  struct Case {
    float y;
    bool gear;
  };
  for (const Case c : {Case{736.0f, true}, Case{764.0f, true}, Case{735.0f, false}, Case{765.0f, false}}) {
    move(24.0f, c.y);
    EXPECT_EQ(peer(app).input_state.hovered_activity_item == ui::ActivityBar::Item::settings, c.gear) << c.y;
  }
  click(24.0f, 763.0f);
  EXPECT_TRUE(peer(app).overlays.settings_dialog.isOpen());
}

TEST_F(InputTest, RightClickOnEmptyTreeSpaceClosesTheMenuAndOpensNone) {
  showSidebar();
  peer(app).overlays.context_menu.openTable(ui::ContextMenu::tab_items, 500, 300);
  press(centerX(peer(app).panels.sidebarPanel()), centerY(peer(app).panels.sidebarPanel()), platform::MouseButton::right);
  EXPECT_FALSE(peer(app).overlays.context_menu.open);
  press(centerX(peer(app).panels.sidebarPanel()), centerY(peer(app).panels.sidebarPanel()), platform::MouseButton::right);
  EXPECT_FALSE(peer(app).overlays.context_menu.open);
}

// With more files than the Files view holds, the wheel scrolls the last one
// clear of the footer, where a double click opens it; a double click on the
// footer opens nothing, though rows scroll under it.
TEST_F(InputTest, TheWheelBringsTheLastFileAboveTheFilesFooter) {
  for (int i = 10; i < 70; ++i) testsupport::writeAll(project.path() + "/chapter_" + std::to_string(i) + ".qorl", "");
  config::Project::createProject(project.path(), "Garden");
  peer(app).projects.openPath(project.path());
  showSidebar();
  const ui::Panel& p = peer(app).panels.sidebarPanel();
  const float L = canvas->fontAtlas(rendering::FontSlot::ui)->lineHeight();
  const float footerTop = static_cast<float>(p.y + p.height) - L - 24.0f;
  auto doubleClick = [&](float x, float y) {
    platform::Event e;
    e.type = platform::EventType::mouse_down;
    e.x = x;
    e.y = y;
    e.clicks = 2;
    send(e);
    e.type = platform::EventType::mouse_up;
    send(e);
  };
  wheel(centerX(p), centerY(p), -10000.0f);
  frame();
  const auto last = findText("chapter_69.qorl");
  ASSERT_TRUE(last);
  EXPECT_LE(last->y + L, footerTop + 0.5f);
  EXPECT_GE(last->y, footerTop - 2 * L);
  // No row is drawn below the footer's top edge, where the clip ends.
  bool clipped = false;
  for (const auto& g : canvas->frame().groups()) {
    if (g.enabled && g.rect.x >= p.x && g.rect.y + g.rect.height == static_cast<std::int32_t>(std::floor(footerTop))) {
      clipped = true;
    }
  }
  EXPECT_TRUE(clipped);

  doubleClick(centerX(p), footerTop + 4.0f);
  EXPECT_FALSE(peer(app).tabs.bar().active);
  doubleClick(centerX(p), last->y + L / 2);
  ASSERT_TRUE(peer(app).tabs.bar().active);
  EXPECT_EQ(peer(app).tabs.bar().tabs[*peer(app).tabs.bar().active].title, "chapter_69.qorl");
}

TEST_F(InputTest, RightClickInTheEditorOpensTheEditorMenu) {
  openScratchTab("hello world\n");
  const ui::Rect r = peer(app).window_layout.editorContentRectWithTabs();
  press(r.x + r.width / 2, r.y + 5, platform::MouseButton::right);
  ASSERT_TRUE(peer(app).overlays.context_menu.open);
  EXPECT_EQ(peer(app).overlays.context_menu.items().size(), ui::ContextMenu::editor_items.size());
  // A left press anywhere closes it and reaches nothing else.
  press(r.x + r.width / 2, r.y + 200);
  EXPECT_FALSE(peer(app).overlays.context_menu.open);
}

TEST_F(InputTest, EditorWheelStaysWithinTheContentAndItsMargin) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "line\n";
  openScratchTab(text);
  frame();
  const float line = peer(app).window_layout.codeLineHeight();
  const float content = peer(app).window_layout.editorContentHeight();
  const float x = centerX(peer(app).panels.editorPanel()), y = centerY(peer(app).panels.editorPanel());
  wheel(x, y, -1.0f);
  EXPECT_FLOAT_EQ(peer(app).code_editor->scroll(), 3.0f * line);
  wheel(x, y, -10000.0f);
  EXPECT_FLOAT_EQ(peer(app).code_editor->scroll(), content - static_cast<float>(peer(app).panels.editorPanel().height) + 5.0f * line);
  wheel(x, y, 10000.0f);
  EXPECT_FLOAT_EQ(peer(app).code_editor->scroll(), 0.0f);
}

TEST_F(InputTest, CtrlWheelZoomsTheFlowGraphWithinItsBoundsAndScrollsTheStory) {
  showRight(app::RightPanelView::flow_graph);
  const float x = centerX(peer(app).panels.rightPanel()), y = centerY(peer(app).panels.rightPanel());
  auto ctrlWheel = [&](float dy) {
    platform::Event e;
    e.type = platform::EventType::mouse_wheel;
    e.x = x;
    e.y = y;
    e.wheel_y = dy;
    e.keys.ctrl = true;
    e.mods = platform::bindingModifiers(e.keys);
    send(e);
  };
  // The wheel turned away from the writer (SDL's positive y) zooms in, as the
  // view's own handler does; towards the writer zooms out.
  ctrlWheel(1.0f);
  EXPECT_NEAR(peer(app).views.flow_graph.view.zoom, 1.1f, 1e-5f);
  ctrlWheel(-1.0f);
  EXPECT_NEAR(peer(app).views.flow_graph.view.zoom, 1.0f, 1e-5f);
  for (int i = 0; i < 40; ++i) ctrlWheel(1.0f);
  EXPECT_FLOAT_EQ(peer(app).views.flow_graph.view.zoom, 3.0f);
  for (int i = 0; i < 40; ++i) ctrlWheel(-1.0f);
  EXPECT_FLOAT_EQ(peer(app).views.flow_graph.view.zoom, 0.25f);
  // Without Ctrl the wheel leaves the zoom alone.
  wheel(x, y, 1.0f);
  EXPECT_FLOAT_EQ(peer(app).views.flow_graph.view.zoom, 0.25f);
  // Over the story view the same wheel scrolls (nothing to scroll: stays 0).
  peer(app).panels.setRightView(app::RightPanelView::story);
  ctrlWheel(-1.0f);
  EXPECT_FLOAT_EQ(peer(app).views.flow_graph.view.zoom, 0.25f);
  EXPECT_GE(peer(app).panels.rightPanel().scroll, 0.0f);
}

TEST_F(InputTest, AReleaseOutsideEveryPanelEndsEveryDrag) {
  showSidebar();
  const float edge = static_cast<float>(peer(app).panels.sidebarPanel().x + peer(app).panels.sidebarPanel().width);
  move(edge, 300);
  press(edge, 300);
  ASSERT_TRUE(peer(app).panels.borderDrag().has_value());
  move(edge + 40, 300);
  EXPECT_EQ(peer(app).panels.sidebarPanel().width, 290);
  peer(app).panels.editorPanel().dragging = true;
  peer(app).panels.rightPanel().dragging = true;
  press(-50, -50, platform::MouseButton::left, false);
  EXPECT_FALSE(peer(app).panels.borderDrag().has_value());
  EXPECT_FALSE(peer(app).panels.editorPanel().dragging);
  EXPECT_FALSE(peer(app).panels.rightPanel().dragging);
  EXPECT_FALSE(peer(app).input_state.tree_button_held);
}

TEST_F(InputTest, AClickInTheTextMovesTheCursor) {
  openScratchTab("first line\nsecond line\nthird\n");
  frame();
  const ui::Rect r = peer(app).window_layout.editorContentRectWithTabs();
  const float line = peer(app).window_layout.codeLineHeight();
  click(r.x + r.width - 200.0f, r.y + 1.5f * line + 4.0f);
  EXPECT_EQ(peer(app).code_editor->buffer().primary().line, 1u);
}

// What a keymap mapping's application action or ex command posts, by the
// shell's chord look-up and the editor's own matcher alike; other targets and
// payloads out of range post nothing.
TEST(InputTargets, AnActionTargetStandsForItsCommand) {
  using Tag = editor::vim::ActionTarget::Tag;
  struct Case {
    editor::vim::ActionTarget target;
    std::optional<VimCommand> expected;
  };
  const Case cases[] = {
      {{Tag::app_action, static_cast<std::uint8_t>(input::AppAction::save_all)}, kSaveAll},
      {{Tag::ex, 0}, VimCommand{0}},  {{Tag::ex, 1}, VimCommand{1}},   {{Tag::ex, 2}, VimCommand{2}},
      {{Tag::ex, 3}, VimCommand{3}},  {{Tag::ex, 4}, VimCommand{25}},  {{Tag::ex, 5}, VimCommand{26}},
      {{Tag::ex, 6}, std::nullopt},   {{Tag::motion, 1}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(editor::vim::action_dispatch::targetCommand(c.target), c.expected);
  }
}

}  // namespace
}  // namespace apptest
