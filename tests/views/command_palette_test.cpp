/*
 * Drives the command palette without drawing it: a test sets up a fake host, opens the palette in
 * command or file mode, feeds it text, keys or pointer events, and checks the rows, the selection
 * and the request handed back. Opening builds the list from the host, typing narrows it to a list
 * of indices, and running a row returns a PaletteRequest and closes the palette. Host labels, key
 * bindings and project files therefore have to be in place before the palette is opened. The file
 * tests work on a real temporary folder. The scoring and hint functions are also checked directly
 * with tables.
 */
#include "ui/views/command_palette.h"

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "editor/vim/keymap.h"
#include "input/key_dispatch.h"
#include "support/test_support.h"
#include "views/palette_host.h"

namespace {

using input::AppAction;
using input::KeySpec;
using editor::vim::Keymap;
using input::Modifiers;
using ui::CommandPalette;
using ui::PaletteRequest;
namespace sc = input::scancode;

constexpr ui::Rect kWindow{0, 0, 1280, 800};
// The panel is 400 wide and centred, which gives 440 here.
constexpr float kX0 = (1280.0f - 400.0f) / 2.0f;

// filtered() holds indices into commands(), not the rows themselves, so each one is looked up. The
// result keeps the order in which the rows are shown.
std::vector<std::string> labels(const CommandPalette& p) {
  std::vector<std::string> out;
  for (auto i : p.filtered()) out.push_back(p.commands()[i].label);
  return out;
}

// Rebuilds each shown file's path relative to the project root. A file directly in the root has an
// empty folder and gets no leading slash.
std::vector<std::string> fileTexts(const CommandPalette& p) {
  std::vector<std::string> out;
  for (auto i : p.filtered()) {
    const auto& f = p.files()[i];
    out.push_back(f.folder.empty() ? f.name : f.folder + "/" + f.name);
  }
  return out;
}

void type(CommandPalette& p, std::string_view text) { p.handleTextInput(text); }

TEST(CommandPalette, CommandModeListsFixedEntriesThenSixtyActions) {
  viewtest::FakePaletteHost host;
  CommandPalette palette;
  palette.setHost(&host);
  palette.openCommands();

  ASSERT_TRUE(palette.isOpen());
  EXPECT_FALSE(palette.fileMode());
  // 14 fixed entries and 60 actions. All 74 pass the empty query, but no more than eight rows are
  // visible at once.
  ASSERT_EQ(palette.commands().size(), 74u);
  EXPECT_EQ(palette.filtered().size(), 74u);
  EXPECT_EQ(palette.visibleRows(), 8u);

  // The hints of these fixed entries are written with blanks around the plus sign, unlike the
  // hints that paletteHint makes for the action rows.
  const std::pair<const char*, const char*> fixed[] = {
      {"New Project", "Ctrl + Shift + N"}, {"Open Project", "Ctrl + Shift + O"}, {"Close Project", ""},
      {"Create File", ""}, {"Create Folder", ""}, {"Create Actor", ""}, {"Create Location", ""},
      {"Undo", "Ctrl + Z"}, {"Redo", "Ctrl + Shift + Z"}, {"Cut", "Ctrl + X"}, {"Copy", "Ctrl + C"},
      {"Paste", "Ctrl + V"}, {"Qorl Syntax Help", ""}, {"About", ""}};
  using enum input::Command;
  const input::Command functions[] = {newProject, openProject, closeProject, createFileAtRoot, createFolderAtRoot,
                                      createActor, createLocation, undo, redo, cut, copy, paste, syntaxHelp, about};
  // Fixed entries carry a function command and have is_action unset, which later decides the kind
  // of request that running them returns.
  for (std::size_t i = 0; i < 14; ++i) {
    EXPECT_EQ(palette.commands()[i].label, fixed[i].first);
    EXPECT_EQ(palette.commands()[i].hint, fixed[i].second);
    EXPECT_FALSE(palette.commands()[i].is_action);
    EXPECT_EQ(palette.commands()[i].function, functions[i]);
  }

  // The actions follow in enum order, without the three that make no sense here.
  std::vector<AppAction> actions;
  for (std::size_t i = 14; i < 74; ++i) {
    ASSERT_TRUE(palette.commands()[i].is_action);
    actions.push_back(palette.commands()[i].action);
  }
  // Sorted alone would allow repeats. Together with 60 distinct values it proves that the actions
  // rise strictly in enum order.
  EXPECT_TRUE(std::is_sorted(actions.begin(), actions.end()));
  EXPECT_EQ(std::set<AppAction>(actions.begin(), actions.end()).size(), 60u);
  for (const auto& c : palette.commands()) {
    EXPECT_NE(c.label, "Command Palette");
    EXPECT_NE(c.label, "Half Page Down");
    EXPECT_NE(c.label, "Half Page Up");
  }
  EXPECT_EQ(palette.commands()[14].label, "Next Tab");
  EXPECT_EQ(palette.commands()[73].label, "Check for Updates");
}

TEST(CommandPalette, PanelTogglesTakeTheHostsLabels) {
  viewtest::FakePaletteHost host;
  host.toggles[AppAction::toggle_files_panel] = "Close Files";
  host.toggles[AppAction::toggle_story_panel] = "Open Story";
  CommandPalette palette;
  palette.setHost(&host);
  palette.openCommands();
  // Returns a copy of the label, so the result outlives the rebuilding of the list. A missing
  // action gives an empty string, which matches none of the expected labels.
  auto labelOf = [&](AppAction a) {
    for (const auto& c : palette.commands()) {
      if (c.is_action && c.action == a) return c.label;
    }
    return std::string();
  };
  EXPECT_EQ(labelOf(AppAction::toggle_files_panel), "Close Files");
  EXPECT_EQ(labelOf(AppAction::toggle_story_panel), "Open Story");
  // Only the seven toggles ask the host.
  EXPECT_EQ(labelOf(AppAction::focus_files_panel), "Focus Files Panel");

  // The list is rebuilt at each opening, so a change of layout shows.
  host.toggles[AppAction::toggle_files_panel] = "Open Files";
  palette.close();
  palette.openCommands();
  EXPECT_EQ(labelOf(AppAction::toggle_files_panel), "Open Files");
  // Opening a second time replaces the list instead of adding to it.
  EXPECT_EQ(palette.commands().size(), 74u);
}

TEST(CommandPalette, HintsShowChordsAsPressedOnLinux) {
  struct Case {
    KeySpec key;
    const char* hint;
  };
  // The flags after the key stand for Control, Shift, Option and Command, as the expected texts
  // show: Command becomes Ctrl and Control becomes Super. Modifiers are written in the fixed order
  // Ctrl, Super, Alt, Shift, and letters in upper case. A key without display text gives an empty
  // hint even when modifiers are set, never a lone "Ctrl+".
  const Case cases[] = {
      {{'d', false, true, false, true}, "Ctrl+Shift+D"},   // command + shift + d
      {{'D', false, false, false, false}, "Shift+D"},      // upper-case letter without the flag
      {{'k', true, false, false, false}, "Super+K"},       // Control
      {{'k', false, false, true, false}, "Alt+K"},         // Option
      {{'x', true, true, true, true}, "Ctrl+Super+Alt+Shift+X"},
      {{0x8C, false, true, false, false}, "Shift+F12"},
      {{0x01, false, false, false, true}, ""},  // a key without display text
      {{0x99, false, true, false, false}, ""},
      {{0x96, false, false, false, true}, "Ctrl+End"},
      {{0x7f, false, true, false, false}, "Shift+Del"},
      {{}, ""},                                // unbound
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hint);
    EXPECT_EQ(ui::paletteHint(c.key), c.hint);
  }

  // The action rows read the host's live table.
  viewtest::FakePaletteHost host;
  // The table is indexed by the action's enum value. It is changed before openCommands, because
  // the rows take their hints when the list is built. The empty KeySpec leaves fold unbound.
  host.table[static_cast<std::size_t>(AppAction::goto_line)].key = KeySpec{'d', false, true, false, true};
  host.table[static_cast<std::size_t>(AppAction::fold)].key = KeySpec{};
  CommandPalette palette;
  palette.setHost(&host);
  palette.openCommands();
  auto hintOf = [&](AppAction a) {
    for (const auto& c : palette.commands()) {
      if (c.is_action && c.action == a) return c.hint;
    }
    // "?" marks an action that has no row, so it can't be mistaken for the empty hint expected of
    // an unbound one.
    return std::string("?");
  };
  EXPECT_EQ(hintOf(AppAction::goto_line), "Ctrl+Shift+D");
  EXPECT_EQ(hintOf(AppAction::fold), "");
  EXPECT_EQ(hintOf(AppAction::save_all), "Ctrl+Shift+S");
  EXPECT_EQ(hintOf(AppAction::find_references), "Shift+F12");
  EXPECT_EQ(hintOf(AppAction::cycle_theme), "F10");
}

TEST(CommandPalette, CommandFilterIsAFoldedSubstringOfTheLabelInListOrder) {
  viewtest::FakePaletteHost host;
  CommandPalette palette;
  palette.setHost(&host);
  palette.openCommands();

  type(palette, "toggle");
  const auto lower = labels(palette);
  ASSERT_FALSE(lower.empty());
  for (const auto& l : lower) EXPECT_NE(l.find("Toggle"), std::string::npos) << l;
  EXPECT_EQ(lower.front(), "Toggle Comment");  // list order, not a ranking

  // Opening again while the palette is still open clears the query. Otherwise this would search
  // for "toggleTOGGLE".
  palette.openCommands();
  type(palette, "TOGGLE");
  EXPECT_EQ(labels(palette), lower);

  // The hint is not searched: no label holds "ctrl".
  palette.openCommands();
  type(palette, "ctrl");
  EXPECT_TRUE(palette.filtered().empty());

  // A byte outside ASCII letters is compared as it is.
  palette.openCommands();
  type(palette, "\xC3");
  EXPECT_TRUE(palette.filtered().empty());
}

// The rules behind the sums: a match on the text's first byte gives 19, a match right after a
// separator 9, another match 1, and 5 more if it directly follows the previous match. Each byte
// skipped between two matches costs 1, while bytes before the first match are free. Every query
// byte takes the earliest place left. A negative score is still a match; only nullopt means that
// the query does not fit.
TEST(CommandPalette, FuzzyScoreTable) {
  struct Case {
    std::string text;
    const char* query;
    std::optional<std::int32_t> score;
  };
  const Case cases[] = {
      {"a_b", "ab", 27},          // 19 + 9 (after "_") - 1 skipped
      {"ab", "ab", 25},           // 19 + 1 + 5 adjacent
      {"a", "a", 19},             // one byte matches only itself
      {"a", "b", std::nullopt},
      {"a", "ab", std::nullopt},
      {"ba", "a", 1},             // the first byte does not match: no 19, no penalty for the first match
      {"b/a", "a", 9},            // after a separator
      {"abcdefghijz", "az", 11},  // 19 + 1 - 9 skipped
      {"a" + std::string(30, 'x') + "b", "ab", -10},  // 19 + 1 - 30
      {"ab", "ba", std::nullopt},  // order matters
      {"aab", "ab", 19},          // greedy: "a" at 0, "b" at 2: 19 + 1 - 1
      {"a-b.c\\d", "abcd", 19 + 9 - 1 + 9 - 1 + 9 - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SCOPED_TRACE(c.query);
    EXPECT_EQ(ui::fuzzyScore(c.text, c.query), c.score);
  }
}

// A project tree for file mode. Names are created in the order given.
class PaletteFiles : public ::testing::Test {
 protected:
  // Only the root is set here. The folder is read at openFiles, so a test creates its files before
  // that call.
  void SetUp() override {
    host.root = dir.path();
    palette.setHost(&host);
  }
  void touch(const std::string& rel) { testsupport::writeAll(dir / rel, "bough start\n"); }

  // Declared first and so destroyed last, which keeps the folder in place for as long as the host
  // and the palette exist.
  testsupport::TempDir dir;
  viewtest::FakePaletteHost host;
  CommandPalette palette;
};

TEST_F(PaletteFiles, TheWalkTakesQorlFilesAndSkipsHiddenNamesAndLinks) {
  touch("main.qorl");
  touch("chapters/one.qorl");
  touch("chapters/deep/two.qorl");
  touch(".qorl");                   // nothing before the extension
  touch("notes.QORL");              // case-sensitive extension
  touch("a.qorl.bak");
  touch(".mirvel/cache.qorl");      // the project folder
  touch(".hidden/secret.qorl");     // any "." folder
  touch("chapters/.draft.qorl");    // a hidden file
  touch("x.qorl");                  // shortest name taken: 6 bytes
  std::filesystem::create_directories(dir / "elsewhere");
  touch("elsewhere/outside.qorl");
  // If this link were followed, outside.qorl would turn up a second time under "linked/".
  std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "linked");      // not followed
  std::filesystem::create_symlink(dir / "main.qorl", dir / "alias.qorl");           // a link to a file is a file

  palette.openFiles();
  ASSERT_TRUE(palette.isOpen());
  ASSERT_TRUE(palette.fileMode());
  // The order of a directory listing is not specified, so the names are compared as a set. A set
  // would hide duplicates; the count of six filtered rows further down rules them out.
  std::set<std::string> got;
  for (const auto& f : palette.files()) {
    got.insert(f.folder.empty() ? f.name : f.folder + "/" + f.name);
    EXPECT_EQ(f.path, dir.path() + "/" + (f.folder.empty() ? f.name : f.folder + "/" + f.name));
  }
  EXPECT_EQ(got, (std::set<std::string>{"main.qorl", "chapters/one.qorl", "chapters/deep/two.qorl", "x.qorl",
                                        "elsewhere/outside.qorl", "alias.qorl"}));
  EXPECT_EQ(palette.filtered().size(), 6u);
  // fileText joins folder and name with a slash, and gives the bare name for a file in the root.
  EXPECT_EQ(palette.fileText(0), palette.files()[0].folder.empty()
                                     ? palette.files()[0].name
                                     : palette.files()[0].folder + "/" + palette.files()[0].name);
}

// The root's folders are walked on several threads; the list comes out in
// the order of one depth-first walk of the listings, files among folders.
TEST_F(PaletteFiles, FoldersWalkedApartKeepTheOrderOfOneWalk) {
  // Each of the nine areas adds seven files: one beside the folder, four in it, and one in each of
  // two nested folders. That makes 63, spread widely enough for results joined in the wrong order
  // to show.
  for (int f = 0; f < 9; ++f) {
    const std::string top = "area" + std::to_string(f);
    touch(top + ".qorl");
    for (int i = 0; i < 4; ++i) touch(top + "/f" + std::to_string(i) + ".qorl");
    touch(top + "/inner/g.qorl");
    touch(top + "/inner/deeper/h.qorl");
  }
  std::vector<std::string> expected;
  // The reference walk goes into a folder at the point where the listing names it, so that
  // folder's files come before the entries listed after it. Nothing is sorted: the test relies on
  // an unchanged folder being listed in the same order twice.
  const std::function<void(const std::filesystem::path&, const std::string&)> walk =
      [&](const std::filesystem::path& folder, const std::string& rel) {
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
          const std::string name = e.path().filename().string();
          const std::string path = rel.empty() ? name : rel + "/" + name;
          if (e.is_directory()) {
            walk(e.path(), path);
          } else {
            expected.push_back(path);
          }
        }
      };
  walk(dir.path(), "");
  ASSERT_EQ(expected.size(), 9u * 7u);
  palette.openFiles();
  // A vector comparison, so the order counts as well as the content.
  EXPECT_EQ(fileTexts(palette), expected);
}

TEST_F(PaletteFiles, RankingByScore) {
  // Created in an order that differs from the expected ranking, with the folder as part of the
  // scored text. The highest score comes first, and a file that does not match is left out.
  touch("ab.qorl");
  touch("a_b.qorl");
  touch("zz.qorl");
  touch("q/ab.qorl");
  palette.openFiles();
  type(palette, "ab");
  // 27, 25, and 9 + 1 + 5 = 15 for "q/ab.qorl"; "zz.qorl" has no "a" before a "b".
  const std::vector<std::string> expected{"a_b.qorl", "ab.qorl", "q/ab.qorl"};
  EXPECT_EQ(fileTexts(palette), expected);

  // Capitals in the query fold to the same ranking.
  palette.openFiles();
  type(palette, "AB");
  EXPECT_EQ(fileTexts(palette), expected);
}

TEST_F(PaletteFiles, EqualScoresKeepTheOrderOfTheWalk) {
  for (int i = 0; i < 12; ++i) {
    std::string name = "f";
    name += std::to_string(i);
    name += ".qorl";
    touch(name);
  }
  palette.openFiles();
  const auto walk = fileTexts(palette);
  ASSERT_EQ(walk.size(), 12u);
  // "f10.qorl" scores the same as "f1.qorl", since bytes before the first match cost nothing. With
  // twelve equal scores, a sort that is not stable could change the order.
  type(palette, "qorl");  // every name scores 9 + 3 x 6 = 27
  EXPECT_EQ(fileTexts(palette), walk);
}

TEST_F(PaletteFiles, ANonAsciiByteMatchesOnlyItself) {
  touch("caf\xC3\xA9.qorl");
  touch("caf\xC3\x89.qorl");
  palette.openFiles();
  // Both names hold the byte C3 and differ in the one after it, A9 against 89. These are the small
  // and the capital é in UTF-8, so the test also shows that case folding stops at ASCII.
  type(palette, "\xC3\xA9");
  EXPECT_EQ(fileTexts(palette), std::vector<std::string>{"caf\xC3\xA9.qorl"});
}

TEST_F(PaletteFiles, RunningAFileHandsBackACopyOfItsPathAndCloses) {
  touch("chapters/one.qorl");
  palette.openFiles();
  type(palette, "one");
  const PaletteRequest request = palette.handleKeyDown(sc::return_, {}, host.clipboard);
  EXPECT_EQ(request.kind, PaletteRequest::Kind::open_file);
  EXPECT_EQ(request.path, dir.path() + "/chapters/one.qorl");
  EXPECT_FALSE(palette.isOpen());
  // Closing drops the file list, which is why the request needs its own copy of the path. fileText
  // answers an index past the end with an empty text.
  EXPECT_TRUE(palette.files().empty());
  EXPECT_TRUE(palette.fileText(0).empty());
}

TEST_F(PaletteFiles, NoProjectMeansNoRowsAndReturnDoesNothing) {
  // Undoes the root set in SetUp; an empty root stands for no open project.
  host.root.clear();
  palette.openFiles();
  EXPECT_TRUE(palette.isOpen());
  EXPECT_TRUE(palette.filtered().empty());
  EXPECT_EQ(palette.visibleRows(), 0u);
  EXPECT_EQ(palette.panelHeight(), 52.0f);
  // With no row to run, Return gives the default request and leaves the palette open, unlike
  // Return on a real row.
  EXPECT_EQ(palette.handleKeyDown(sc::return_, {}, host.clipboard), PaletteRequest{});
  EXPECT_EQ(palette.handleKeyDown(88, {}, host.clipboard), PaletteRequest{});  // keypad Enter
  EXPECT_TRUE(palette.isOpen());
}

TEST_F(PaletteFiles, AFolderThatCannotBeOpenedAddsNothing) {
  // A root that is set but does not exist ends in an empty list, not in an error.
  host.root = dir / "missing";
  palette.openFiles();
  EXPECT_TRUE(palette.files().empty());
}

TEST(CommandPalette, UpAndDownStopAtTheEndsAndMayLeaveTheVisibleRows) {
  viewtest::FakePaletteHost host;
  CommandPalette palette;
  palette.setHost(&host);
  palette.openCommands();
  palette.handleKeyDown(sc::up, {}, host.clipboard);
  EXPECT_EQ(palette.selected(), 0u);
  // More presses than there are rows, to prove that the selection stops at 73, the last of 74, and
  // does not wrap to the top.
  for (int i = 0; i < 100; ++i) palette.handleKeyDown(sc::down, {}, host.clipboard);
  EXPECT_EQ(palette.selected(), 73u);
  palette.handleKeyDown(sc::down, {}, host.clipboard);
  EXPECT_EQ(palette.selected(), 73u);

  // Return runs the hidden selected row: the last action.
  const PaletteRequest request = palette.handleKeyDown(sc::return_, {}, host.clipboard);
  EXPECT_EQ(request.kind, PaletteRequest::Kind::pending_command);
  // The last row is "Check for Updates". Its position 73 and its command code 72 are unrelated
  // numbers.
  EXPECT_EQ(input::codeOf(request.pending), 72);  // check_for_updates
  EXPECT_FALSE(palette.isOpen());
}

TEST(CommandPalette, AShrinkingListMovesTheSelectionToItsLastRow) {
  viewtest::FakePaletteHost host;
  CommandPalette palette;
  palette.setHost(&host);
  palette.openCommands();
  // Row 20 is beyond the five rows that "bookmark" leaves, so the selection has to move to 4. If
  // it kept its old value, it would index past the end of the filtered list.
  for (int i = 0; i < 20; ++i) palette.handleKeyDown(sc::down, {}, host.clipboard);
  ASSERT_EQ(palette.selected(), 20u);
  type(palette, "bookmark");
  ASSERT_EQ(palette.filtered().size(), 5u);
  EXPECT_EQ(palette.selected(), 4u);
  // This is added to the query, making "bookmarkzzz". An empty list has no last row, so the
  // selection falls back to 0.
  type(palette, "zzz");
  EXPECT_TRUE(palette.filtered().empty());
  EXPECT_EQ(palette.selected(), 0u);
  // Backspace edits the query and filters again.
  for (int i = 0; i < 3; ++i) palette.handleKeyDown(sc::backspace, {}, host.clipboard);
  EXPECT_EQ(palette.query(), "bookmark");
  EXPECT_EQ(palette.filtered().size(), 5u);
}

TEST(CommandPalette, RunningARowHandsBackExactlyItsCommand) {
  struct Case {
    const char* query;
    PaletteRequest expected;
  };
  // Each query has to bring the wanted row to the top, because executeSelected runs row 0 here.
  // Whole requests are compared, so the fields that a kind does not use must keep their default
  // values.
  const Case cases[] = {
      {"save all", {PaletteRequest::Kind::pending_command, input::Command{9}, {}, {}}},
      {"goto line", {PaletteRequest::Kind::pending_command, input::Command{73}, {}, {}}},
      {"check for", {PaletteRequest::Kind::pending_command, input::Command{72}, {}, {}}},
      {"toggle files", {PaletteRequest::Kind::pending_command, input::Command{44}, {}, {}}},
      {"qorl syntax", {PaletteRequest::Kind::function, {}, input::Command::syntaxHelp, {}}},
      {"paste", {PaletteRequest::Kind::function, {}, input::Command::paste, {}}},
  };
  viewtest::FakePaletteHost host;
  CommandPalette palette;
  palette.setHost(&host);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    palette.openCommands();
    type(palette, c.query);
    ASSERT_FALSE(palette.filtered().empty());
    EXPECT_EQ(palette.executeSelected(), c.expected);
    EXPECT_FALSE(palette.isOpen());
  }
  // Every action row gives the low seven bits of its command code.
  palette.openCommands();
  for (std::size_t i = 14; i < 74; ++i) {
    // Running a row closes the palette, so it is opened afresh for every action and walked down
    // from row 0 to row i.
    palette.openCommands();
    for (std::size_t k = 0; k < i; ++k) palette.handleKeyDown(sc::down, {}, host.clipboard);
    // Read before Return is pressed, because running the row closes the palette.
    const AppAction action = palette.commands()[i].action;
    const PaletteRequest r = palette.handleKeyDown(sc::return_, {}, host.clipboard);
    EXPECT_EQ(r.kind, PaletteRequest::Kind::pending_command);
    // The mask 0x7F keeps values from 0 to 127.
    EXPECT_EQ(input::codeOf(r.pending), input::codeOf(input::commandForAction(action)) & 0x7F);
  }
}

TEST(CommandPalette, PointerSelectsAndRunsVisibleRowsAndClosesOutside) {
  viewtest::FakePaletteHost host;
  CommandPalette palette;
  palette.setHost(&host);
  palette.openCommands();

  // Hover row 2, then a point below the eighth row changes nothing.
  palette.handleMouseMove(kWindow, kX0 + 10, 124 + 28 * 2 + 5);
  EXPECT_EQ(palette.selected(), 2u);
  palette.handleMouseMove(kWindow, kX0 + 10, 124 + 28 * 8 + 5);
  EXPECT_EQ(palette.selected(), 2u);
  // The panel ends at x 840. This point at 841 is level with row 0 but outside the panel, so the
  // selection stays.
  palette.handleMouseMove(kWindow, kX0 + 401, 124 + 5);
  EXPECT_EQ(palette.selected(), 2u);

  // The query box is inside the panel: the palette stays open.
  EXPECT_EQ(palette.handleMouseDown(kWindow, kX0 + 200, 100), PaletteRequest{});
  EXPECT_TRUE(palette.isOpen());
  // Left of the panel closes it.
  EXPECT_EQ(palette.handleMouseDown(kWindow, kX0 - 1, 100), PaletteRequest{});
  EXPECT_FALSE(palette.isOpen());

  // A press on row 7 runs it: "Undo".
  palette.openCommands();
  // One pixel inside both the right edge and the lower edge of row 7: x is 839 and y is 347, while
  // the next row would begin at 348. Counting from zero, row 7 is "Undo".
  const PaletteRequest r = palette.handleMouseDown(kWindow, kX0 + 399, 124 + 28 * 7 + 27);
  EXPECT_EQ(r.kind, PaletteRequest::Kind::function);
  EXPECT_EQ(r.function, input::Command::undo);
  EXPECT_FALSE(palette.isOpen());

  // Below the panel closes; the panel is 8 rows tall here.
  palette.openCommands();
  // The panel runs from y 80 to 80 + 52 + 224 = 356, so 357 is just below it.
  palette.handleMouseDown(kWindow, kX0 + 10, 80 + 52 + 28 * 8 + 1);
  EXPECT_FALSE(palette.isOpen());
}

TEST(CommandPalette, WithoutTheWindowSizeTheLayoutAssumes1920) {
  // An empty rectangle stands for an unknown window size: (1920 - 400) / 2 = 760. The pointer test
  // below uses the same left edge, so painting and hit testing agree.
  EXPECT_EQ(CommandPalette::panelLeft(ui::Rect{}), 760.0f);
  viewtest::FakePaletteHost host;
  CommandPalette palette;
  palette.setHost(&host);
  palette.openCommands();
  palette.handleMouseMove(ui::Rect{}, 770, 124 + 28 + 1);
  EXPECT_EQ(palette.selected(), 1u);
}

TEST(CommandPalette, TypedTextReplacesTheSelectionAndDropsLineBreaks) {
  viewtest::FakePaletteHost host;
  CommandPalette palette;
  palette.setHost(&host);
  palette.openCommands();
  type(palette, "sa\r\nve");
  EXPECT_EQ(palette.query(), "save");
  EXPECT_EQ(labels(palette), (std::vector<std::string>{"Save", "Save All"}));
  // An empty text must not be taken as a reason to clear the query or the rows.
  type(palette, "");  // filters again, changes nothing
  EXPECT_EQ(palette.filtered().size(), 2u);

  // Select all (Ctrl+A) and type over it; the line breaks alone still replace it.
  palette.handleKeyDown(sc::a, Modifiers{.gui = true}, host.clipboard);
  // The line break is removed first, which leaves an empty text, and that still replaces the
  // selected "save". All 74 rows come back.
  type(palette, "\n");
  EXPECT_EQ(palette.query(), "");
  EXPECT_EQ(palette.filtered().size(), 74u);
  type(palette, "zz");
  palette.handleKeyDown(sc::a, Modifiers{.gui = true}, host.clipboard);
  type(palette, "undo");
  EXPECT_EQ(labels(palette), std::vector<std::string>{"Undo"});
  // Paste goes through the text field and filters, also when the pasted
  // text is as long as the selection it replaces.
  host.clipboard.setText("re\r\ndo");
  palette.handleKeyDown(sc::a, Modifiers{.gui = true}, host.clipboard);
  // Letter scancodes follow the alphabet, so adding the distance from a to v gives the code of the
  // V key. "undo" and the cleaned "redo" are both four bytes long, so a check of the length alone
  // would miss the change.
  palette.handleKeyDown(sc::a + ('v' - 'a'), Modifiers{.gui = true}, host.clipboard);
  EXPECT_EQ(palette.query(), "redo");
  EXPECT_EQ(labels(palette), std::vector<std::string>{"Redo"});
  // A cursor move changes no length and keeps the rows.
  palette.handleKeyDown(sc::left, {}, host.clipboard);
  EXPECT_EQ(labels(palette), std::vector<std::string>{"Redo"});
  palette.handleKeyDown(sc::escape, {}, host.clipboard);
  EXPECT_FALSE(palette.isOpen());
}

// Both open calls need the host to build their list. Without one they leave the palette closed,
// and later calls return the default request instead of using a null pointer.
TEST(CommandPalette, WithoutAHostNothingHappens) {
  CommandPalette palette;
  palette.openCommands();
  palette.openFiles();
  EXPECT_FALSE(palette.isOpen());
  EXPECT_TRUE(palette.commands().empty());
  EXPECT_EQ(palette.executeSelected(), PaletteRequest{});
  // There is no fake host here to borrow a clipboard from, and handleKeyDown takes one as an
  // argument.
  platform::MemoryClipboard clipboard;
  EXPECT_EQ(palette.handleKeyDown(sc::return_, {}, clipboard), PaletteRequest{});
}

}  // namespace
