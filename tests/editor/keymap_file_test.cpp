// The keymap file: its grammar, every message a file can cause, key names,
// settings, and loading through the editor with an injected configuration home.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/builtin_docs.h"
#include "core/text_buffer.h"
#include "editor/code_editor.h"
#include "input/key_bindings.h"
#include "editor/vim/keymap.h"
#include "log/log.h"
#include "support/test_support.h"
#include "support/editor_peer.h"

namespace {

using namespace editor::vim;
using input::appActionName;
using input::KeySpec;
using Tag = ActionTarget::Tag;

// The flags go by position: ctrl, shift, alt, gui. So key('s', false, true, false, true) is s with
// shift and gui held. Keys without a character take a code instead, such as 0x91 for Up.
KeySpec key(std::uint8_t ch, bool ctrl = false, bool shift = false, bool alt = false, bool gui = false) {
  return KeySpec{.ch = ch, .ctrl = ctrl, .shift = shift, .alt = alt, .gui = gui};
}
// The payload is a single byte, so the enumerator is narrowed to its number. Two targets compare
// equal when tag and number agree, which is what the tests below rely on.
ActionTarget app(AppAction a) { return {Tag::app_action, static_cast<std::uint8_t>(a)}; }
ActionTarget bi(Builtin b) { return {Tag::builtin, static_cast<std::uint8_t>(b)}; }

// The path starts at the source directory macro, so the data is not looked up relative to the
// directory the test runs in.
std::string fixture(const std::string& name) {
  return testsupport::readAll(std::string(MIRVEL_SOURCE_DIR) + "/tests/editor/data/keymap/" + name);
}

// A configuration home of its own with the log open in it.
class KeymapFileTest : public ::testing::Test {
 protected:
  // GoogleTest constructs the fixture's members before it calls SetUp, so XDG_CONFIG_HOME already
  // names the temporary folder when the log opens. TearDown runs before they are destroyed, so the
  // log is closed while that folder still exists.
  void SetUp() override { logging::Logger::initGlobal(); }
  void TearDown() override { logging::Logger::deinitGlobal(); }

  std::string rcPath() const { return home_ / "mirvel/.mirvelvimrc"; }
  void writeRc(const std::string& text) { testsupport::writeAll(rcPath(), text); }
  // Overwrites the same file and loads it into the same km, so a test may call this repeatedly.
  // The size checks after a second load count on the earlier mappings being gone.
  Keymap::LoadResult loadText(const std::string& text) {
    writeRc(text);
    return km.load(rcPath());
  }
  // Rereads the whole log, which keeps growing during one test. A match may therefore come from an
  // earlier load of that test.
  std::string logText() const { return testsupport::readAll(home_ / "mirvel/mirvel.log"); }

  // Must be declared before xdg_, whose initialiser takes its path. Destruction runs in reverse,
  // so xdg_ goes first and the folder last.
  testsupport::TempDir home_;
  testsupport::EnvVar xdg_{"XDG_CONFIG_HOME", home_.path()};
  Keymap km;
};

// Each line that a file can get wrong, at line 2 after a comment, with a valid
// mapping after it that still loads.
TEST_F(KeymapFileTest, EveryMessageAtItsLineAndTheRestStillLoads) {
  struct Case {
    const char* line;
    // Null means the line is skipped silently; otherwise this is the exact text expected in
    // last_error.
    const char* message;
  };
  const Case cases[] = {
      {"nmap x y", nullptr},  // ignored, no message
      {"bogus a b", "unknown command 'bogus'"},
      {"Noremap a b", "unknown command 'Noremap'"},
      {"set", "missing argument for 'set'"},
      {"set nums", "unknown set option 'nums'"},
      {"set NU", "unknown set option 'NU'"},
      {"leader", "missing key after 'leader'"},
      {"leader ab", "invalid leader key 'ab'"},
      {"leader <Nope>", "invalid leader key '<Nope>'"},
      {"nnoremap", "missing key sequence after 'nnoremap'"},
      {"nnoremap <a", "unterminated '<' in '<a'"},
      {"nnoremap <Leader>s :w", "<Leader> used but no leader is set"},
      {"nnoremap <Foo> x", "unknown special key '<Foo>'"},
      {"nnoremap a<>b x", "failed to parse keys 'a<>b'"},
      {"nnoremap \xc3\xa9 x", "failed to parse keys '\xc3\xa9'"},
      {"inoremap jk :action save", "inoremap mappings must be a single key"},
      {"nnoremap Q", "missing action for 'Q'"},
      {"nnoremap Q :action", "missing action name after ':action'"},
      {"nnoremap Q :action Save", "unknown app action 'Save'"},
      {"nnoremap Q :action save-all<CR>", "unknown app action 'save-all'"},
      {"nnoremap Q :wa", "unknown ex-command ':wa'"},
      {"nnoremap Q :5", "unknown ex-command ':5'"},
      {"nnoremap Q :source<CR>", "unknown ex-command ':source'"},
      {"nnoremap Q z", "'z' has no built-in action"},
      {"nnoremap Q <CR>", "bare <CR> is not a valid action"},
      {"nnoremap Q <Tab>", "'<Tab>' is not valid as an action"},
      {"nnoremap Q <Bogus>", "unknown special key '<Bogus>'"},
      {"nnoremap Q jump", "unknown action 'jump'"},
      {"nnoremap H ^# c", "unknown action '^#'"},
      {"inoremap Q :w", "inoremap only accepts ':action <name>' targets"},
      {"inoremap Q x", "inoremap only accepts ':action <name>' targets"},
      {"inoremap Q :action duplicate_line", "app action 'duplicate_line' is not allowed in insert mode"},
      {"inoremap Q :action select_all", "app action 'select_all' is not allowed in insert mode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A bad line does not change the result of the load: the file still counts as parsed, and the
    // problem is reported through last_error and the log.
    ASSERT_EQ(loadText(std::string("\" header\n") + c.line + "\nnnoremap K :action format\n"),
              Keymap::LoadResult::parsed);
    // Exactly one mapping shows two things: the bad line added nothing, and K from the previous
    // pass did not pile up.
    ASSERT_EQ(km.mappings.size(), 1u);
    EXPECT_EQ(km.mappings[0].target, app(AppAction::format));
    EXPECT_TRUE(km.loaded);
    // The silent case must also leave no error behind from an earlier load; that holds here
    // because each load starts with a fresh last_error.
    if (!c.message) {
      EXPECT_FALSE(km.last_error.present);
      continue;
    }
    ASSERT_TRUE(km.last_error.present);
    EXPECT_EQ(km.last_error.line, 2u);
    EXPECT_EQ(km.last_error.message, c.message);
    EXPECT_NE(logText().find(std::string("[warning] [vim] .mirvelvimrc line 2: ") + c.message), std::string::npos);
  }
  EXPECT_NE(logText().find("[info] [vim] keymap loaded: 1 mappings"), std::string::npos);
}

// An INSERT mapping may run an application action unless the action edits
// or selects text behind the typist's back: exactly these nine, whatever the
// command table's rows say of the others.
TEST_F(KeymapFileTest, InsertMappingsRefuseExactlyTheActionsThatEditOrSelectText) {
  const std::set<std::string_view> refused = {
      "toggle_comment",   "duplicate_line",   "move_line_up",
      "move_line_down",   "select_all",       "add_cursor_next_occurrence",
      "add_cursor_above", "add_cursor_below", "clear_all_bookmarks"};
  // Walks the actions by number, so an action added to the enum is tested without touching this
  // loop. It must be accepted in insert mode unless its name joins the set above.
  for (std::size_t i = 0; i < input::kAppActionCount; ++i) {
    const std::string_view name = input::appActionName(static_cast<AppAction>(i));
    SCOPED_TRACE(std::string(name));
    // F5 is a single key, so the rule against longer insert sequences cannot be the cause of an
    // error here; what is left to refuse is the action.
    loadText("inoremap <F5> :action " + std::string(name) + "\n");
    EXPECT_EQ(km.last_error.present, refused.contains(name)) << km.last_error.message;
    EXPECT_EQ(km.mappings.size(), refused.contains(name) ? 0u : 1u);
  }
}

TEST_F(KeymapFileTest, TheFirstProblemIsKeptAndEveryOneLogged) {
  loadText("set bad\nnnoremap a b\nbogus\n");
  ASSERT_TRUE(km.last_error.present);
  EXPECT_EQ(km.last_error.line, 1u);
  EXPECT_EQ(km.errorText(), ".mirvelvimrc:1: unknown set option 'bad'");
  EXPECT_EQ(km.mappings.size(), 1u);
  EXPECT_NE(logText().find(".mirvelvimrc line 3: unknown command 'bogus'"), std::string::npos);
  // A later load forgets it.
  loadText("nnoremap a b\n");
  EXPECT_FALSE(km.last_error.present);
}

TEST_F(KeymapFileTest, CommentsQuotesAndTokens) {
  loadText(
      "  \" indented comment\n"
      "# hash comment\n"
      "\n"
      "noremap H ^ # comment after a space\n"
      "nnoremap L $ \" quote comment\n"
      "vnoremap 'a :action find extra tokens are ignored'\n"
      "vnoremap 'a' :action find extra tokens are ignored\n"
      "nnoremap\t\"x\"\tw\n"
      "nnoremap gd :action goto_definition<CR>\r\n"
      "nnoremap abcd :w\n");
  ASSERT_EQ(km.mappings.size(), 6u);
  const auto& h = km.mappings[0];
  EXPECT_EQ(h.key_count, 1);
  EXPECT_EQ(h.keys[0], key('H'));
  EXPECT_EQ(h.target, (ActionTarget{Tag::motion, 9}));  // first_non_blank
  // Plain noremap covers normal and visual mode but not insert; the masks are bits, so the two are
  // joined with or.
  EXPECT_EQ(h.mode_mask, Keymap::kModeNormal | Keymap::kModeVisual);
  EXPECT_EQ(km.mappings[1].target, (ActionTarget{Tag::motion, 8}));
  // An apostrophe opens a token that runs to the next one: the first line's
  // keys take the whole rest, so it has no target.
  EXPECT_EQ(km.last_error.line, 6u);
  EXPECT_EQ(km.last_error.message, "missing action for ''a :action find extra tokens are ignored''");
  // The closed token is not unwrapped: apostrophe, a, apostrophe are three keys. The words after
  // the action name have no effect on the mapping.
  EXPECT_EQ(km.mappings[2].key_count, 3);
  EXPECT_EQ(km.mappings[2].keys[0], key('\''));
  EXPECT_EQ(km.mappings[2].mode_mask, Keymap::kModeVisual);
  // A quoted token keeps its quotes; after a tab a double quote opens no comment.
  const auto& quotedKeys = km.mappings[3];
  ASSERT_EQ(quotedKeys.key_count, 3);
  EXPECT_EQ(quotedKeys.keys[0], key('"'));
  EXPECT_EQ(quotedKeys.keys[1], key('x'));
  // Motion 4 is what w means, so the target is still read correctly after a tab and a quoted key
  // token.
  EXPECT_EQ(quotedKeys.target, (ActionTarget{Tag::motion, 4}));
  // This line ends in <CR> and a carriage return. Neither may become part of the action name, or
  // the lookup of goto_definition would fail.
  EXPECT_EQ(km.mappings[4].key_count, 2);
  EXPECT_EQ(km.mappings[4].target, app(AppAction::goto_definition));
  // Four characters: the first three.
  const auto& abc = km.mappings[5];
  EXPECT_EQ(abc.key_count, 3);
  EXPECT_EQ(abc.keys[2], key('c'));
  EXPECT_EQ(abc.target, (ActionTarget{Tag::ex, static_cast<std::uint8_t>(ExTarget::write)}));
}

TEST_F(KeymapFileTest, TargetForms) {
  struct Case {
    const char* target;
    ActionTarget expected;
  };
  // Payloads are written as plain numbers so that the numbering itself is pinned: reordering an
  // enum breaks these rows. Spellings with one meaning share a number, as :x and :wq are both ex
  // 2.
  const Case cases[] = {
      {":action half_page_down", app(AppAction::half_page_down)},
      {":action save<cr>", app(AppAction::save)},
      {":w", {Tag::ex, 0}},
      {":write<CR>", {Tag::ex, 0}},
      {":quit", {Tag::ex, 1}},
      {":x", {Tag::ex, 2}},
      {":wq", {Tag::ex, 2}},
      {":q!", {Tag::ex, 3}},
      {":redo", {Tag::ex, 4}},
      {":vimrc<CR>", {Tag::ex, 5}},
      {"d", {Tag::op, 0}},
      {"c", {Tag::op, 1}},
      {"y", {Tag::op, 2}},
      {"G", {Tag::motion, 11}},
      {"{", {Tag::motion, 13}},
      {"0", {Tag::motion, 7}},
      {"A", bi(Builtin::insert_line_end)},
      {"x", bi(Builtin::delete_char)},
      {"F", bi(Builtin::find_backward)},
      {"<Esc>", bi(Builtin::escape)},
      {"<esc>", bi(Builtin::escape)},
      {"para_end", {Tag::motion, 14}},
      {"file_start", {Tag::motion, 10}},
      {"enter_command", bi(Builtin::enter_command)},
      {"visual_line", bi(Builtin::visual_line)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // Q is only a carrier for the target. The previous pass's mapping on it is replaced, so index
    // 0 belongs to the current case.
    loadText(std::string("nnoremap Q ") + c.target + "\n");
    ASSERT_EQ(km.mappings.size(), 1u) << km.last_error.message;
    EXPECT_EQ(km.mappings[0].target, c.expected);
  }
  // Every motion and builtin name round-trips.
  for (std::uint8_t m = 0; m < 15; ++m) {
    // There are 15 motions, 0 to 14. Writing out a motion's name and loading it again must give
    // the same number, which ties the name table to the parser.
    loadText("nnoremap Q " + std::string(motionTargetName(m)) + "\n");
    ASSERT_EQ(km.mappings.size(), 1u);
    EXPECT_EQ(km.mappings[0].target, (ActionTarget{Tag::motion, m}));
  }
  // Bounded by the enum's count, so each builtin needs a name that the parser accepts in its long
  // form as well.
  for (std::size_t b = 0; b < kBuiltinCount; ++b) {
    loadText("nnoremap Q " + std::string(builtinTargetName(static_cast<Builtin>(b))) + "\n");
    ASSERT_EQ(km.mappings.size(), 1u);
    EXPECT_EQ(km.mappings[0].target, bi(static_cast<Builtin>(b)));
  }
}

// A one-character target means what that key does in NORMAL mode: every
// key that has such a meaning, and no other character.
TEST_F(KeymapFileTest, OneKeyTargetsAreTheKeysDefaultMeanings) {
  const auto mo = [](Motion m) { return ActionTarget{Tag::motion, static_cast<std::uint8_t>(m)}; };
  const auto op = [](std::uint8_t payload) { return ActionTarget{Tag::op, payload}; };
  // Serves both ways: a listed character must load with this target, and one that is absent must
  // be refused. A new one-key meaning needs a row here.
  const std::pair<char, ActionTarget> expected[] = {
      {'h', mo(Motion::left)},
      {'l', mo(Motion::right)},
      {'k', mo(Motion::up)},
      {'j', mo(Motion::down)},
      {'w', mo(Motion::word_forward)},
      {'b', mo(Motion::word_backward)},
      {'e', mo(Motion::word_end)},
      {'0', mo(Motion::line_start)},
      {'$', mo(Motion::line_end)},
      {'^', mo(Motion::first_non_blank)},
      {'G', mo(Motion::file_end)},
      {'%', mo(Motion::bracket_match)},
      {'{', mo(Motion::para_start)},
      {'}', mo(Motion::para_end)},
      {'d', op(0)},  // the operators in the order delete, change, yank
      {'c', op(1)},
      {'y', op(2)},
      {'i', bi(Builtin::insert_before)},
      {'a', bi(Builtin::insert_after)},
      {'I', bi(Builtin::insert_line_start)},
      {'A', bi(Builtin::insert_line_end)},
      {'o', bi(Builtin::open_below)},
      {'O', bi(Builtin::open_above)},
      {'v', bi(Builtin::visual)},
      {'V', bi(Builtin::visual_line)},
      {'p', bi(Builtin::paste_after)},
      {'P', bi(Builtin::paste_before)},
      {'u', bi(Builtin::undo)},
      {'x', bi(Builtin::delete_char)},
      {'f', bi(Builtin::find_forward)},
      {'F', bi(Builtin::find_backward)},
  };
  // Covers printable ASCII from ! to ~. Space, 0x20, is left out because it separates the tokens
  // of a line and cannot stand as a target.
  for (int c = 0x21; c < 0x7f; ++c) {
    const char ch = static_cast<char>(c);
    SCOPED_TRACE(std::string("target ") + ch);
    loadText(std::string("nnoremap Q ") + ch + "\n");
    // The projection compares ch with the first member of each pair, so the search yields the
    // whole row, or the end when the character has no meaning of its own.
    const auto row = std::ranges::find(expected, ch, &std::pair<char, ActionTarget>::first);
    if (row == std::end(expected)) {
      // A refusal has to show twice: nothing bound and an error recorded, so that a character is
      // not dropped silently.
      EXPECT_TRUE(km.mappings.empty());
      EXPECT_TRUE(km.last_error.present);
      continue;
    }
    ASSERT_EQ(km.mappings.size(), 1u) << km.last_error.message;
    EXPECT_EQ(km.mappings[0].target, row->second);
  }
}

TEST(KeymapKeys, SpecialKeyNames) {
  struct Case {
    const char* text;
    std::optional<KeySpec> expected;
  };
  // Shift is folded into a plain letter, so <S-a> is A with no flag, but with ctrl or gui the
  // letter stays and the flag is set. Tab, arrows, function keys and End keep the flag; Space, CR
  // and digits lose it. Function keys run from 0x81, so F5 is 0x85 and F12 is 0x8C; F0 and F13 are
  // rejected, while <F> is just the letter. In <C--> the second dash is the key, but <C-> has
  // none.
  const Case cases[] = {
      {"<S-a>", key('A')},
      {"<s-a>", key('A')},
      {"<S-1>", key('1')},
      {"<C-S-a>", key('a', true, true)},
      {"<D-s>", key('s', false, false, false, true)},
      {"<D-S-s>", key('s', false, true, false, true)},
      {"<A-x>", key('x', false, false, true)},
      {"<C-A>", key('A', true)},
      {"<S-Tab>", key(9, false, true)},
      {"<S-Space>", key(' ')},
      {"<space>", key(' ')},
      {"<S-CR>", key(13)},
      {"<Enter>", key(13)},
      {"<return>", key(13)},
      {"<BS>", key(8)},
      {"<Backspace>", key(8)},
      {"<ESCAPE>", key(27)},
      {"<Up>", key(0x91)},
      {"<S-Down>", key(0x92, false, true)},
      {"<Left>", key(0x93)},
      {"<C-Right>", key(0x94, true)},
      {"<F1>", key(0x81)},
      {"<f12>", key(0x8C)},
      {"<S-F5>", key(0x85, false, true)},
      {"<Home>", key(0x95)},
      {"<S-End>", key(0x96, false, true)},
      {"<D-Home>", key(0x95, false, false, false, true)},
      {"<PageUp>", key(0x97)},
      {"<pgdn>", key(0x98)},
      {"<Del>", key(0x7f)},
      {"<delete>", key(0x7f)},
      {"<F13>", std::nullopt},
      {"<F0>", std::nullopt},
      {"<F>", key('F')},
      {"<X-a>", std::nullopt},
      {"<C->", std::nullopt},
      {"<C-->", key('-', true)},
      {"<>", std::nullopt},
      {"<a", std::nullopt},
      {"a>", std::nullopt},
      {"<Leader>", std::nullopt},
      {"<Nope>", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The raw form is called without a Keymap: it has no leader to put in for <Leader> and nowhere
    // to store a message, so failure is an empty optional.
    EXPECT_EQ(Keymap::parseAngleBracketRaw(c.text), c.expected);
  }
  Keymap km;
  // The member form reports the same failure and also records it in last_error, which is where the
  // message in the file tests comes from.
  EXPECT_FALSE(km.parseAngleBracket("<Nope>"));
  EXPECT_EQ(km.last_error.message, "unknown special key '<Nope>'");
}

TEST_F(KeymapFileTest, LeaderKeys) {
  // The leader changes halfway through the file, and <Leader> is written in three letter cases,
  // all of which must be recognised.
  loadText(
      "leader <Space>\n"
      "nnoremap <Leader>s :action save\n"
      "leader ,\n"
      "nnoremap <leader>f :action find\n"
      "nnoremap <LEADER><Leader> :action format\n");
  EXPECT_FALSE(km.last_error.present) << km.last_error.message;
  ASSERT_EQ(km.mappings.size(), 3u);
  // Mappings keep the leader in force when they were read.
  EXPECT_EQ(km.mappings[0].keys[0], key(' '));
  EXPECT_EQ(km.mappings[0].keys[1], key('s'));
  EXPECT_EQ(km.mappings[1].keys[0], key(','));
  // Two leaders in a row make two keys, both the comma set just before; the placeholder counts as
  // one key each time, not as its eight characters.
  EXPECT_EQ(km.mappings[2].key_count, 2);
  EXPECT_EQ(km.mappings[2].keys[1], key(','));
  EXPECT_EQ(km.leader, key(','));
}

TEST_F(KeymapFileTest, SettingsAndLoadingThroughTheEditor) {
  core::TextBuffer buffer;
  editor::CodeEditor ed(buffer);
  testsupport::EditorPeer::vim(ed).settings.incsearch = false;  // as a ":set nois" would
  writeRc("set nu\nset rnu\nset nois\n");
  // No path is passed: the editor finds the file through XDG_CONFIG_HOME, which the fixture has
  // pointed at its own folder.
  ed.loadVimKeymap();
  EXPECT_TRUE(ed.vimKeys().keymap.loaded);
  // Both nu and rnu write this one field, and the later line decides, leaving 1.
  EXPECT_EQ(ed.vimState().settings.line_number_mode, 1);
  EXPECT_FALSE(ed.vimState().settings.incsearch);

  // A comment-only file: defaults back in force.
  writeRc("\" nothing\n");
  // A value other than the default, so that the comparison after the load fails if the settings
  // were not reset.
  testsupport::EditorPeer::vim(ed).settings.line_number_mode = 2;
  ed.loadVimKeymap();
  EXPECT_EQ(ed.vimState().settings, State::VimSettings{});
  EXPECT_NE(logText().find("keymap loaded: 0 mappings"), std::string::npos);

  // An unreadable file after a good load: no keymap in force, settings kept.
  writeRc("nnoremap Q :w\n");
  ed.loadVimKeymap();
  ASSERT_EQ(ed.vimKeys().keymap.mappings.size(), 1u);
  // Stands for a change made while running. A readable file would reset it, as above, but a failed
  // read must leave it at 2 although the mappings are cleared.
  testsupport::EditorPeer::vim(ed).settings.line_number_mode = 2;
  std::filesystem::remove(rcPath());
  std::filesystem::create_directory(rcPath());  // a folder cannot be read as a file
  ed.loadVimKeymap();
  EXPECT_FALSE(ed.vimKeys().keymap.loaded);
  EXPECT_TRUE(ed.vimKeys().keymap.mappings.empty());
  EXPECT_EQ(ed.vimState().settings.line_number_mode, 2);
}

TEST(KeymapLoad, WithoutAConfigurationHomeTheKeymapStaysInForce) {
  // With both variables unset there is no folder to look in. The fixture class would set
  // XDG_CONFIG_HOME, so this test does without it.
  testsupport::EnvVar xdg("XDG_CONFIG_HOME", std::nullopt);
  testsupport::EnvVar home("HOME", std::nullopt);
  core::TextBuffer buffer;
  editor::CodeEditor ed(buffer);
  testsupport::EditorPeer::vim(ed).settings.line_number_mode = 2;
  // Put in by hand to show what a load without a path does: this mapping is gone afterwards, yet
  // loaded is true. That differs from an unreadable file, where loaded becomes false. Settings are
  // kept in both cases.
  testsupport::EditorPeer::keymap(ed).mappings.push_back(Keymap::Mapping{.keys = {key('q')}, .key_count = 1, .target = {}, .mode_mask = 1});
  ed.loadVimKeymap();
  EXPECT_TRUE(ed.vimKeys().keymap.loaded);
  EXPECT_TRUE(ed.vimKeys().keymap.mappings.empty());
  EXPECT_EQ(ed.vimState().settings.line_number_mode, 2);
}

TEST_F(KeymapFileTest, SameKeysTwiceAreBothKeptInFileOrder) {
  loadText("nnoremap Q :w\nnnoremap Q :q\n");
  ASSERT_EQ(km.mappings.size(), 2u);
  const KeySpec q = key('Q');
  // The span points at q, which has to outlive the call. Both mappings fit, and the search returns
  // the earlier one, so Q runs :w (ex 0) and not :q (ex 1).
  const Keymap::Mapping* first = km.findExact({&q, 1}, Keymap::kModeNormal);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->target, (ActionTarget{Tag::ex, 0}));
}

TEST_F(KeymapFileTest, Fixtures) {
  loadText(fixture("sample.mirvelvimrc"));
  EXPECT_FALSE(km.last_error.present) << km.last_error.message;
  // The indexes checked below depend on the order of mappings in the sample, so a line added near
  // its top shifts them as well as this count.
  EXPECT_EQ(km.mappings.size(), 14u);
  EXPECT_EQ(km.settings.line_number_mode, 1);
  EXPECT_FALSE(km.settings.incsearch);
  EXPECT_EQ(km.mappings[2].target, app(AppAction::goto_definition));
  EXPECT_EQ(km.mappings[3].keys[0], key('d', true));

  loadText(fixture("broken.mirvelvimrc"));
  ASSERT_TRUE(km.last_error.present);
  EXPECT_EQ(km.last_error.line, 2u);
  EXPECT_EQ(km.last_error.message, "<Leader> used but no leader is set");
  // Lines 4 and 7 load; 5 and 6 are logged.
  ASSERT_EQ(km.mappings.size(), 2u);
  EXPECT_EQ(km.mappings[0].keys[0], key(','));
  EXPECT_EQ(km.mappings[1].target, app(AppAction::format));
  EXPECT_NE(logText().find("line 5: unknown ex-command ':nope'"), std::string::npos);
  EXPECT_NE(logText().find("line 6: inoremap mappings must be a single key"), std::string::npos);
}

// The guide written into a new keymap file.
class DefaultKeymapDocument : public KeymapFileTest {
 protected:
  // A view and not a copy, so the text it refers to must live at least as long as the fixture.
  std::string_view doc = config::builtin_docs::defaultKeymap();

  // The comment lines between two headings, without their leading quote.
  std::vector<std::string> section(std::string_view heading, std::string_view next) const {
    // Collects the lines strictly between the headings, which must match whole lines exactly. An
    // empty next stops at the first blank line after the heading, or at the end of the text if
    // there is none.
    std::vector<std::string> out;
    bool inside = false;
    std::size_t pos = 0;
    while (pos < doc.size()) {
      std::size_t nl = doc.find('\n', pos);
      // A last line without a newline ends at the text's end; pos then moves one past the size and
      // the loop stops.
      if (nl == std::string_view::npos) nl = doc.size();
      std::string_view line = doc.substr(pos, nl - pos);
      pos = nl + 1;
      // Strips just a quote followed by a space. A line holding a lone quote stays as it is, so
      // callers see it and must skip it themselves.
      if (line.starts_with("\" ")) line.remove_prefix(2);
      if (line == heading) inside = true;
      else if (line == next) inside = false;
      else if (inside) out.emplace_back(line);
    }
    return out;
  }
};

TEST_F(DefaultKeymapDocument, BindsNothingAndNamesEveryAction) {
  // Guards the checks that follow: an empty document would also bind nothing and report no error.
  ASSERT_GT(doc.size(), 1000u);
  ASSERT_EQ(loadText(std::string(doc)), Keymap::LoadResult::parsed);
  EXPECT_TRUE(km.mappings.empty());
  EXPECT_FALSE(km.last_error.present) << km.last_error.line << ": " << km.last_error.message;
  EXPECT_EQ(km.settings, State::VimSettings{});
  EXPECT_EQ(km.leader, KeySpec{});
  std::size_t pos = 0;
  while (pos < doc.size()) {
    const std::size_t nl = doc.find('\n', pos);
    const std::string_view line = doc.substr(pos, nl - pos);
    // Stricter than the load above, which would accept settings or ignored commands: each line has
    // to be blank or start with a quote in its first column.
    EXPECT_TRUE(line.empty() || line.front() == '"') << line;
    pos = nl + 1;
  }
  const auto actions = section("Application actions", "Default application hotkeys");
  for (std::size_t i = 0; i < Keymap::kAppActionCount; ++i) {
    const auto a = static_cast<AppAction>(i);
    const std::string row = "    " + std::string(appActionName(a));
    // The space after the name stops a longer name that begins the same from counting as this
    // action's row. The label must close the line, so a changed label has to be changed in the
    // guide too.
    const bool named = std::ranges::any_of(actions, [&](const std::string& l) {
      return l.starts_with(row + " ") && l.ends_with(Keymap::labelForAppAction(a));
    });
    EXPECT_TRUE(named) << appActionName(a);
  }
}

TEST_F(DefaultKeymapDocument, HotkeysMatchTheDefaultBindingTable) {
  std::vector<std::pair<std::string, std::string>> listed;
  for (const std::string& line : section("Default application hotkeys", "Ex commands")) {
    if (!line.starts_with("    ")) continue;
    // Names start at column 4, after the indent. For a row "    save  X" end is 8 and chord is 10,
    // giving "save" and "X". A name with nothing after it leaves chord at npos and fails the
    // assertion.
    const std::size_t end = line.find(' ', 4);
    const std::size_t chord = line.find_first_not_of(' ', end);
    ASSERT_NE(chord, std::string::npos) << line;
    listed.emplace_back(line.substr(4, end - 4), line.substr(chord));
  }
  std::vector<std::pair<std::string, std::string>> expected;
  for (const input::KeyBinding& row : input::defaultKeyBindings()) {
    // Unbound actions have no chord to print, so the guide must not list them in this section.
    if (row.key.unbound()) continue;
    expected.emplace_back(std::string(appActionName(row.action)), Keymap::chordText(row.key).value_or("?"));
  }
  // Compared as sequences: the guide has to list rows in the table's order, and an action with two
  // chords needs two rows.
  EXPECT_EQ(listed, expected);
}

TEST_F(DefaultKeymapDocument, ExampleMappingsLoadWhenUncommented) {
  const auto lines = section("Example mappings", "");
  std::string uncommented;
  std::size_t mappingLines = 0;
  bool examples = false;
  for (const std::string& line : lines) {
    // Prose comes before the examples and would load as unknown commands, so lines are collected
    // only after this sentence. Rewording it in the guide leaves nothing collected, and the count
    // check below fails.
    if (line.starts_with("Remove the double quote")) {
      examples = true;
      continue;
    }
    if (!examples || line == "\"") continue;
    uncommented += line + "\n";
    // The fragment matches noremap and its n, v and i forms. Other lines, such as the one that
    // sets the leader, are loaded but not counted as mappings.
    if (line.find("noremap") != std::string::npos) ++mappingLines;
  }
  ASSERT_GT(mappingLines, 10u);
  loadText(uncommented);
  EXPECT_FALSE(km.last_error.present) << km.last_error.line << ": " << km.last_error.message;
  // Equality shows that each counted line produced a mapping, so no example was skipped without an
  // error.
  EXPECT_EQ(km.mappings.size(), mappingLines);
  EXPECT_EQ(km.leader, key(' '));
}

}  // namespace
