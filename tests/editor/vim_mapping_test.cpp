// The keymap file's mappings at work: sequences, precedence, modes, the
// targets they run, and the physical Ctrl key reaching a Control mapping.
#include <gtest/gtest.h>

#include "editor/vim/mapping.h"
#include "vim_fixture.h"
#include "support/editor_peer.h"

namespace {

using namespace editortest;
using editor::vim::ActionTarget;
using editor::vim::AppAction;
using editor::vim::Builtin;
using editor::vim::KeymapVerdict;
using editor::vim::Mode;
using Tag = ActionTarget::Tag;

class VimMappingTest : public VimTest {
 protected:
  void mapKeys(std::string_view file) {
    testsupport::EditorPeer::keymap(*editor).loaded = true;
    testsupport::EditorPeer::keymap(*editor).parse(file);
    ASSERT_FALSE(editor->vimKeys().keymap.last_error.present) << editor->vimKeys().keymap.last_error.message;
  }
  std::optional<int> pending() const {
    return pendingCommand() ? std::optional<int>(input::codeOf(*pendingCommand())) : std::nullopt;
  }
  KeymapVerdict::Kind lookup(std::uint16_t scancode, Modifiers mods = {}) {
    auto v = editor::vim::handler::tryCustomKeymap(testsupport::EditorPeer::vimContext(*editor), scancode, mods.shift,
                                                   mods.ctrl, mods.alt, mods.gui);
    EXPECT_TRUE(v.has_value());
    return v ? v->kind : KeymapVerdict::Kind::not_matched;
  }
};

TEST_F(VimMappingTest, SequencesWaitRunOrReplay) {
  mapKeys("nnoremap gd :action goto_definition<CR>\nnnoremap g :action format\n");
  start("a[b]c\nxyz");
  driver->keys("gd");
  EXPECT_EQ(pending(), 13);
  EXPECT_EQ(editor->vimKeys().typed.count, 0);
  // g waits; x replays g (which waits for its own second key) and x (which
  // only cancels that wait).
  (void)commands.takeCommand();
  driver->keys("g");
  EXPECT_EQ(editor->vimKeys().typed.count, 1);
  driver->keys("x");
  EXPECT_EQ(editor->vimKeys().typed.count, 0);
  EXPECT_FALSE(commands.command());  // the shadowed g never runs
  EXPECT_EQ(marked(), "a[b]c\nxyz");
  EXPECT_FALSE(editor->vimState().pending_g);
  // A replayed sequence runs its keys: g then g goes to the first line.
  place(1, 1);
  driver->keys("gg");
  EXPECT_EQ(cursor().line, 0u);
}

TEST_F(VimMappingTest, LongerSequencesAndFileOrder) {
  mapKeys(
      "nnoremap ab :action format\n"
      "nnoremap abc :action save\n"
      "nnoremap Q :action find\n"
      "nnoremap Q :action replace\n");
  start("[x]");
  driver->keys("ab");
  EXPECT_EQ(pending(), 19);  // ab runs at once; abc can never run
  driver->keys("Q");
  EXPECT_EQ(pending(), 10);  // the earlier line wins
}

TEST_F(VimMappingTest, ModesAndNoKeymap) {
  start("[x]");
  EXPECT_EQ(lookup(sc::f1 + 4), KeymapVerdict::Kind::not_matched);  // no file loaded
  mapKeys("inoremap <F5> :action play_from_cursor\nvnoremap Q :w\n");
  EXPECT_EQ(lookup(sc::f1 + 4), KeymapVerdict::Kind::not_matched);
  EXPECT_EQ(lookup(sc::a + ('q' - 'a'), shift()), KeymapVerdict::Kind::not_matched);  // Q is visual-only
  driver->keys("i<F5>");
  EXPECT_EQ(pending(), 38);
  EXPECT_EQ(editor->vimState().mode, Mode::insert);
  driver->keys("<Esc>vQ");
  EXPECT_EQ(pending(), 0);
}

TEST_F(VimMappingTest, AKeyWithoutAKeySpecLeavesTheSequenceWaiting) {
  mapKeys("nnoremap gd :action goto_definition\n");
  start("[x]");
  driver->keys("g");
  constexpr std::uint16_t kKeypad1 = 89;
  EXPECT_EQ(lookup(kKeypad1), KeymapVerdict::Kind::not_matched);
  EXPECT_EQ(editor->vimKeys().typed.count, 1);
  driver->keys("d");
  EXPECT_EQ(pending(), 13);
}

TEST_F(VimMappingTest, TargetsRunAsTyped) {
  mapKeys(
      "nnoremap Q :wq\n"
      "nnoremap <F2> insert_after\n"
      "nnoremap s f\n"
      "nnoremap <F3> :vimrc\n"
      "leader <Space>\n"
      "nnoremap <Leader>s :action save\n"
      "noremap H ^\n"
      "nnoremap D d\n"
      "nnoremap <F4> open_above\n");
  start("  ab[c] x y x");
  // An ex target clears the count typed before it.
  driver->keys("3Q");
  EXPECT_EQ(pending(), 2);
  EXPECT_EQ(editor->vimState().count, 0);
  // A function key entering INSERT does not eat the next character.
  driver->keys("<F2>a<Esc>");
  EXPECT_EQ(buffer->line(0), "  abca x y x");
  // A mapped key that produces text waits for the character instead of finding it.
  place(0, 0);
  driver->keys("sx");
  EXPECT_EQ(cursor().col, 7u);
  driver->keys("H");
  EXPECT_EQ(cursor().col, 2u);
  driver->keys("Dw");  // the operator waits for a motion as typed
  EXPECT_EQ(buffer->line(0), "  x y x");
  commands.post(input::Command::revealCursorLine, 7);  // a line left from before
  driver->keys("<F3>");
  EXPECT_EQ(pending(), 26);
  EXPECT_EQ(pendingLine(), 0u);
  driver->keys("<Space>s");
  EXPECT_EQ(pending(), 0);
  driver->keys("<F4>new<Esc>");
  EXPECT_EQ(text(), "new\n  x y x");
  buffer->undo();
  EXPECT_EQ(text(), "  x y x");
}

TEST_F(VimMappingTest, PhysicalCtrlReachesAControlMapping) {
  start("[x]");
  driver->keys("<C-d>");  // without a mapping: the application's Ctrl+D
  ASSERT_EQ(driver->app_actions.size(), 1u);
  EXPECT_EQ(driver->app_actions[0], AppAction::add_cursor_next_occurrence);
  mapKeys("nnoremap <C-d> :action half_page_down\nnnoremap g<C-u> :action half_page_up\n");
  driver->keys("<C-d>");
  EXPECT_EQ(pending(), 32);
  EXPECT_EQ(driver->app_actions.size(), 1u);
  // The next key of a sequence in progress too.
  driver->keys("g<C-u>");
  EXPECT_EQ(pending(), 33);
  // Not in INSERT, where no mapping names it.
  driver->keys("i<C-d>");
  EXPECT_EQ(driver->app_actions.size(), 2u);
}

TEST_F(VimMappingTest, VisualAndEscapeBuiltinsTouchOnlyThePrimaryCursor) {
  namespace ad = editor::vim::action_dispatch;
  const auto run = [&](Builtin b) {
    ASSERT_TRUE(ad::executeActionTarget(testsupport::EditorPeer::vimContext(*editor),
                                        {Tag::builtin, static_cast<std::uint8_t>(b)}));
  };
  start("[a]bc\n[d]ef");
  run(Builtin::visual);
  EXPECT_EQ(editor->vimState().mode, Mode::visual);
  EXPECT_TRUE(cursor().hasSelection());
  EXPECT_FALSE(buffer->cursors.cursors[1].hasSelection());
  run(Builtin::visual_line);
  EXPECT_EQ(editor->vimState().mode, Mode::visual_line);
  run(Builtin::visual_line);
  EXPECT_EQ(editor->vimState().mode, Mode::normal);
  EXPECT_EQ(buffer->cursors.size(), 2u);
  testsupport::EditorPeer::findBar(*editor).matches = {{0, 0, 1}};
  run(Builtin::escape);
  EXPECT_EQ(buffer->cursors.size(), 2u);  // unlike the Escape key
  EXPECT_TRUE(editor->findBar().matches.empty());
  run(Builtin::enter_command);
  EXPECT_EQ(editor->vimState().mode, Mode::command);
  run(Builtin::escape);
  EXPECT_EQ(editor->vimState().mode, Mode::command);  // escape leaves only visual modes
}

// A key mapped to a one-character target does what typing that character
// does: the same text, cursor and mode, with a word yanked before and a
// further key after it (which an operator, f or INSERT takes).
TEST_F(VimMappingTest, AOneKeyTargetActsAsItsKeyTyped) {
  constexpr std::string_view kText = "one two\n\nthree (fo[u]r) five\n\n  six {seven}";
  std::size_t targets = 0;
  for (int c = 0x21; c < 0x7f; ++c) {
    const char ch = static_cast<char>(c);
    if (ch == 'Q' || ch == '<') continue;
    testsupport::EditorPeer::keymap(*editor).loaded = true;
    testsupport::EditorPeer::keymap(*editor).parse(std::string("nnoremap Q ") + ch + "\n");
    if (editor->vimKeys().keymap.mappings.empty()) continue;
    ++targets;
    SCOPED_TRACE(std::string("target ") + ch);
    const auto run = [&](std::string_view key) {
      start(kText);
      driver->keys("yw");
      driver->keys(key);
      driver->keys("o<Esc>");
      return std::pair(marked(), mode());
    };
    const auto mapped = run("Q");
    testsupport::EditorPeer::keymap(*editor).loaded = false;
    EXPECT_EQ(mapped, run(std::string(1, ch)));
  }
  EXPECT_EQ(targets, 31u);
}

TEST_F(VimMappingTest, ShellLookUpAgreesWithTheEditor) {
  using input::KeySpec;
  mapKeys("nnoremap Q :w\nnnoremap gd :action format\nnnoremap g :q\nnnoremap j k\n");
  const KeySpec Q{.ch = 'Q'}, g{.ch = 'g'}, j{.ch = 'j'};
  auto& km = testsupport::EditorPeer::keymap(*editor);
  EXPECT_EQ(km.shellTarget(Q, Mode::normal, 0), (ActionTarget{Tag::ex, 0}));
  EXPECT_FALSE(km.shellTarget(Q, Mode::normal, 1));   // a sequence is in progress
  EXPECT_FALSE(km.shellTarget(g, Mode::normal, 0));   // g begins gd
  EXPECT_FALSE(km.shellTarget(j, Mode::normal, 0));   // a motion: the editor runs it
  EXPECT_FALSE(km.shellTarget(Q, Mode::insert, 0));
  km.loaded = false;
  EXPECT_FALSE(km.shellTarget(Q, Mode::normal, 0));
}

}  // namespace
