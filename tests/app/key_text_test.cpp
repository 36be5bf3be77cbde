// A key press and the text input the windowing library sends right after it:
// a press that a key binding, a mapping or a view takes never also types its
// character, wherever the keyboard is (the editor, a text field, vim INSERT).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/actions.h"
#include "app_fixture.h"
#include "config/project.h"
#include "input/key_dispatch.h"
#include "input/key_bindings.h"
#include "support/app_peer.h"
#include "support/editor_peer.h"

namespace apptest {
namespace {
using testsupport::peer;

constexpr std::string_view kScene =
    "=== cave {\n"
    "    :Guide: \"Mind the step.\"\n"
    "}\n";

// The press of a binding's chord with the physical keys that make it: Ctrl
// for the command modifier, Super for Control.
platform::Event pressOf(const input::KeySpec& chord) {
  platform::Event e;
  e.type = platform::EventType::key_down;
  e.keys = {.shift = chord.shift, .ctrl = chord.gui, .alt = chord.alt, .super_ = chord.ctrl};
  for (std::uint16_t code = 1; code < 256 && !e.scancode; ++code) {
    const auto spec = input::scancodeToKeySpec(code, false, false, false, false);
    if (spec && spec->ch == chord.ch) e.scancode = code;
  }
  EXPECT_TRUE(e.scancode) << "no key for character " << int{chord.ch};
  e.mods = platform::bindingModifiers(e.keys);
  return e;
}

std::string chordName(const platform::Event& e) {
  std::string out;
  if (e.keys.ctrl) out += "Ctrl+";
  if (e.keys.super_) out += "Super+";
  if (e.keys.alt) out += "Alt+";
  if (e.keys.shift) out += "Shift+";
  return out + "scancode " + std::to_string(e.scancode.value_or(0));
}

class KeyTextTest : public LoggedAppTest {
 protected:
  void openScene() {
    scene = project / "scene.qorl";
    testsupport::writeAll(scene, std::string(kScene));
    ASSERT_TRUE(peer(app).documents.open(scene));
    frame();
    // The cursor inside the dialogue line, where a stray character shows.
    peer(app).code_editor->buffer().primary() = core::Cursor::at(1, 10);
  }
  std::string bufferText() { return peer(app).code_editor->buffer().text(); }

  std::string scene;

  // Every bound row of the default table, pressed as SDL delivers it, leaves
  // `typed` (the text the keyboard's owner holds) as it was. The chord's
  // command is not carried out: only the press and its text are at stake.
  void everyChordKeepsText(const std::function<std::string()>& typed) {
    std::size_t printable = 0;
    for (const input::KeyBinding& row : input::defaultKeyBindings()) {
      if (row.key.unbound()) continue;
      // Home, End, Delete and the page keys are the editor's own editing
      // keys: they move and delete by design and send no text.
      if (input::isEditorKeyAction(row.action)) continue;
      const platform::Event press = pressOf(row.key);
      if (sdlTextFor(press)) ++printable;
      const std::string before = typed();
      const std::string bufferBefore = bufferText();
      pressAsTyped(press);
      EXPECT_EQ(typed(), before) << chordName(press) << " typed its character";
      EXPECT_EQ(bufferText(), bufferBefore) << chordName(press) << " changed the buffer";
      (void)peer(app).commands.takeCommand();
      // Ctrl+R in INSERT is vim's: it waits for a register name, which the
      // next row's text must not become.
      testsupport::EditorPeer::vim(*peer(app).code_editor).register_paste = false;
    }
    // Ctrl+, Ctrl+. Super+M Super+Shift+M Ctrl+1 Ctrl+Alt+1 Alt+... : the
    // table holds chords whose press does send text.
    EXPECT_GE(printable, 5u);
  }
};

TEST_F(KeyTextTest, NoDefaultChordTypesIntoTheFocusedEditor) {
  openScene();
  ASSERT_EQ(peer(app).panels.focused(), app::PanelId::editor);
  everyChordKeepsText([&] { return bufferText(); });
  // The keyboard still types.
  pressAsTyped("x");
  EXPECT_EQ(peer(app).code_editor->buffer().line(1), "    :Guidex: \"Mind the step.\"");
}

TEST_F(KeyTextTest, NoDefaultChordTypesInVimInsertMode) {
  config::Settings::program.vim_mode_enabled = true;
  openScene();
  testsupport::EditorPeer::vim(*peer(app).code_editor).mode = editor::vim::Mode::normal;
  pressAsTyped("i");
  ASSERT_EQ(peer(app).code_editor->vimState().mode, editor::vim::Mode::insert);
  ASSERT_EQ(bufferText(), kScene) << "the i that entered INSERT";
  everyChordKeepsText([&] { return bufferText(); });
  EXPECT_EQ(peer(app).code_editor->vimState().mode, editor::vim::Mode::insert);
  EXPECT_EQ(peer(app).code_editor->buffer().primary().line, 1u);
  EXPECT_EQ(peer(app).code_editor->buffer().primary().col, 10u);
  pressAsTyped("x");
  EXPECT_EQ(peer(app).code_editor->buffer().line(1), "    :Guidex: \"Mind the step.\"");
}

TEST_F(KeyTextTest, NoDefaultChordTypesIntoAFocusedTextField) {
  config::Project::createProject(project.path(), "Keys");
  peer(app).projects.openPath(project.path());
  frames(100);
  openScene();
  // The find bar's query field, then the Search view's.
  key("ctrl+f");
  frame();
  ASSERT_TRUE(peer(app).code_editor->findBar().open && peer(app).code_editor->findBar().focused);
  pressAsTyped("m");
  everyChordKeepsText([&] { return peer(app).code_editor->findBar().query.text; });
  EXPECT_EQ(peer(app).code_editor->findBar().query.text, "m");
  key("escape");

  peer(app).window_layout.focusSidebarView(app::SidebarView::search);
  frame();
  ASSERT_EQ(peer(app).panels.focused(), app::PanelId::sidebar);
  pressAsTyped("m");
  everyChordKeepsText([&] { return peer(app).views.search.query.text; });
  pressAsTyped("i");
  EXPECT_EQ(peer(app).views.search.query.text, "mi");
}

// Chords nothing binds do not type either: Ctrl and Super never type on this
// desktop, also where the binding lookup is skipped (a menu open).
TEST_F(KeyTextTest, CtrlAndSuperChordsNeverType) {
  openScene();
  for (const char* chord : {"ctrl+;", "ctrl+shift+,", "super+q", "super+shift+,", "ctrl+0", "ctrl+alt+9"}) {
    pressAsTyped(chord);
    EXPECT_EQ(bufferText(), kScene) << chord;
  }
  peer(app).overlays.context_menu.openTable(ui::ContextMenu::gutter_items, 300, 300);
  pressAsTyped("ctrl+,");
  EXPECT_EQ(bufferText(), kScene) << "Ctrl+, under an open menu";
  EXPECT_FALSE(peer(app).overlays.settings_dialog.isOpen());
  peer(app).overlays.context_menu.close();
  // An Alt chord nothing binds still types: on many layouts the right Alt
  // key types characters.
  pressAsTyped("alt+x");
  EXPECT_EQ(peer(app).code_editor->buffer().line(1), "    :Guidex: \"Mind the step.\"");
}

// A key that closes a dialog takes the key: its character does not land in
// the editor behind it.
TEST_F(KeyTextTest, AKeyThatClosesADialogDoesNotTypeBehindIt) {
  openScene();
  app::actions::about(*app);  // a dialog that any key closes
  ASSERT_TRUE(peer(app).overlays.dialog.visible);
  pressAsTyped("q");
  EXPECT_FALSE(peer(app).overlays.dialog.visible);
  EXPECT_EQ(bufferText(), kScene);
  pressAsTyped("q");
  EXPECT_EQ(peer(app).code_editor->buffer().line(1), "    :Guideq: \"Mind the step.\"");
}

// Through a whole frame: Ctrl+, opens the settings and types nothing; Super+M
// bookmarks the line and types nothing; the file on disk holds what it held.
TEST_F(KeyTextTest, ChordsActWithoutTypingAndTheSavedFileIsUntouched) {
  openScene();
  pressAsTyped("super+m");
  frame();
  EXPECT_TRUE(peer(app).bookmarks.marked(scene, 1));
  pressAsTyped("super+shift+m");
  frame();
  if (peer(app).overlays.dialog.visible) key("escape");
  frame();
  pressAsTyped("ctrl+.");
  frame();
  pressAsTyped("ctrl+,");
  frame();
  EXPECT_TRUE(peer(app).overlays.settings_dialog.isOpen());
  key("escape");
  frame();
  key("ctrl+s");
  frame();
  EXPECT_EQ(testsupport::readAll(scene), kScene);
  EXPECT_FALSE(peer(app).tabs.active()->modified);
}

}  // namespace
}  // namespace apptest
