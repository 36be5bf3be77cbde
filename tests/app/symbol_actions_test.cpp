// Go to definition (F12), find references (Shift+F12) and rename symbol (F2)
// on a small indexed project, through the keys and the next frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/indexed_project.h"
#include "analysis/file_cache.h"
#include "editor/file_loader.h"
#include "support/app_peer.h"
#include "support/editor_peer.h"

namespace {
using testsupport::peer;

class SymbolActionsTest : public apptest::IndexedProjectTest {
 protected:
  std::string activeId() const { return peer(app).tabs.hasActive() ? peer(app).tabs.active()->id : std::string(); }
  // Text typed key by key, each press followed by the text SDL sends for it
  // (a capital with Shift held).
  void typeKeys(std::string_view text) {
    for (const char ch : text) {
      if (ch >= 'A' && ch <= 'Z') {
        pressAsTyped("shift+" + std::string(1, static_cast<char>(ch - 'A' + 'a')));
      } else {
        pressAsTyped(ch == ' ' ? std::string("space") : std::string(1, ch));
      }
    }
  }
  // F2 on the word at the cursor; in the dialog the offered name erased key by
  // key, `name` typed, Return; then the frame that carries the answer out.
  void renameAtCursorTo(std::string_view name) {
    chord("f2");
    ASSERT_EQ(peer(app).overlays.dialog.title, "Rename symbol:");
    for (std::size_t i = peer(app).overlays.dialog.input.text.size(); i > 0; --i) key("backspace");
    typeKeys(name);
    key("return");
    frame();
  }
};

// 40 lines of filler, then the definitions the tests jump to.
std::string definitions() {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "// filler " + std::to_string(i) + "\n";
  text += "var gold = 1\n";           // line 40
  text += "fn greet |who| {\n";      // 41
  text += "    var local = who\n";   // 42
  text += "    return local\n";      // 43
  text += "}\n";                     // 44
  for (int i = 0; i < 40; ++i) text += "// more " + std::to_string(i) + "\n";
  return text;
}

TEST_F(SymbolActionsTest, GoToDefinitionFindsTheWordAroundTheCursor) {
  const std::string defs = write("defs.qorl", definitions());
  const std::string use = write("use.qorl", "var total = gold\nvar again = greet(gold)   \n");
  openProject();
  struct Case {
    std::size_t line, col;
    bool jumps;
    core::Position target;
  };
  const Case cases[] = {
      {0, 13, true, {40, 4}},   // inside "gold"
      {0, 12, true, {40, 4}},   // on its first byte
      {0, 16, true, {40, 4}},   // right after it, at the end of the line
      {0, 99, true, {40, 4}},   // past the end of the line
      {1, 14, true, {41, 3}},   // right after "greet", on the "("
      {1, 25, false, {}},       // blanks after the last word: no word
      {0, 11, false, {}},       // on the blank before "gold": "=" and " " are no word
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.line << ":" << c.col);
    openAt(use, c.line, c.col);
    chord("f12");
    if (!c.jumps) {
      EXPECT_EQ(activeId(), use);
      EXPECT_EQ(cursor(), (core::Position{c.line, c.col}));
      continue;
    }
    EXPECT_EQ(activeId(), defs);
    EXPECT_EQ(cursor(), c.target);
    // The jump's start is on the back list.
    ASSERT_FALSE(peer(app).navigation.back().empty());
    EXPECT_EQ(peer(app).navigation.back().back(), (app::NavigationStack::Location{use, c.line, c.col}));
    // The target row sits in the middle of the text area.
    const float lh = peer(app).window_layout.codeLineHeight();
    const float view = static_cast<float>(peer(app).panels.editorPanel().height) - ui::metrics::kTabStripHeight;
    const float rowTop = static_cast<float>(c.target.line) * lh - peer(app).code_editor->scroll();
    EXPECT_NEAR(rowTop, (view - lh) / 2, 0.5f);
  }
}

TEST_F(SymbolActionsTest, GoToDefinitionIgnoresLocalsAndUnknownNames) {
  const std::string defs = write("defs.qorl", definitions());
  openProject();
  for (core::Position at : {core::Position{43, 12},    // "local": scoped only
                            core::Position{41, 12},    // "who": a parameter
                            core::Position{0, 5}}) {   // "filler" in a comment: no symbol
    openAt(defs, at.line, at.col);
    peer(app).code_editor->scrollTo(0.0f);
    chord("f12");
    EXPECT_EQ(cursor(), at);
    EXPECT_EQ(peer(app).code_editor->scroll(), 0.0f);
  }
}

// The cursor never lands on a line a fold hides: every fold around the
// definition opens, the others stay shut.
TEST_F(SymbolActionsTest, GoToDefinitionOpensTheFoldsAroundItOnly) {
  const std::string defs = write("defs.qorl", definitions() + "var spend = gold\n");
  openProject();
  openAt(defs, 85, 14);
  core::WrapMap& wrap = testsupport::EditorPeer::wrap(*peer(app).code_editor);
  const auto& lines = peer(app).code_editor->buffer().lines();
  wrap.foldRegion(30, 50, lines);  // outer
  wrap.foldRegion(38, 44, lines);  // inner, around the definition
  wrap.foldRegion(60, 70, lines);  // elsewhere
  ASSERT_TRUE(wrap.isHidden(40));
  chord("f12");
  EXPECT_EQ(cursor(), (core::Position{40, 4}));
  std::vector<core::Fold> folds = wrap.folds;
  std::ranges::sort(folds, {}, &core::Fold::start);
  EXPECT_EQ(folds, (std::vector<core::Fold>{{60, 70}}));
  EXPECT_FALSE(wrap.isHidden(40));
}

TEST_F(SymbolActionsTest, FindReferencesListsFiftyRowsByPathAndLine) {
  // 60 uses: 25 in each of two files named alike, 10 in a third.
  auto uses = [](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "var v" + std::to_string(i) + " = gold\n";
    return text;
  };
  write("defs.qorl", "var gold = 1\n");
  const std::string a = write("a/scene.qorl", uses(25));
  const std::string b = write("b/scene.qorl", uses(25));
  write("c.qorl", uses(10));
  openProject();
  openAt(a, 3, 11);
  chord("shift+f12");
  ASSERT_TRUE(peer(app).overlays.dialog.visible);
  EXPECT_EQ(peer(app).overlays.dialog.layout, ui::Dialog::Layout::location_list);
  EXPECT_EQ(peer(app).overlays.dialog.title, "References");
  EXPECT_TRUE(peer(app).overlays.dialog.buttons.empty());
  ASSERT_TRUE(peer(app).overlays.active_dialog.as<dialogs::LocationListDialog>());
  const auto* list = peer(app).overlays.active_dialog.as<dialogs::LocationListDialog>();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(peer(app).overlays.dialog.rows.size(), 50u);
  ASSERT_EQ(list->locations.size(), 50u);
  // The cap keeps 50 of the 60 uses, sorted by path and line; each row is the
  // file's base name and line, so the two scene.qorl files differ only in
  // their lines, while the locations keep their full paths.
  bool sawA = false, sawB = false;
  for (std::size_t i = 0; i < list->locations.size(); ++i) {
    const auto& loc = list->locations[i];
    EXPECT_EQ(peer(app).overlays.dialog.rows[i].label,
              std::filesystem::path(loc.path).filename().string() + ":" + std::to_string(loc.line));
    EXPECT_EQ(peer(app).overlays.dialog.rows[i].detail, "");
    sawA |= loc.path == a;
    sawB |= loc.path == b;
    if (i == 0) continue;
    const auto& p = list->locations[i - 1];
    EXPECT_TRUE(p.path < loc.path || (p.path == loc.path && p.line < loc.line)) << i;
  }
  EXPECT_TRUE(sawA && sawB);
  EXPECT_EQ(list->locations[0].column, 10u);
  // Row 0 selected and its preview read at once.
  EXPECT_EQ(peer(app).overlays.dialog.selected_row, 0u);
  EXPECT_FALSE(peer(app).overlays.dialog.preview_stale);
  const std::size_t first = list->locations[0].line - 1;
  const std::size_t before = std::min<std::size_t>(first, 2);
  EXPECT_EQ(peer(app).overlays.dialog.preview_first_line, first - before);
  EXPECT_EQ(peer(app).overlays.dialog.preview[before], "var v" + std::to_string(first) + " = gold");
  EXPECT_EQ(peer(app).overlays.dialog.preview_highlight, before);
}

TEST_F(SymbolActionsTest, FindReferencesWithoutUsesSaysSo) {
  const std::string defs = write("defs.qorl", "// nothing uses this word\nvar gold = 1\n");
  openProject();
  openAt(defs, 0, 14);  // "uses", in a comment
  chord("shift+f12");
  ASSERT_TRUE(peer(app).overlays.dialog.visible);
  EXPECT_EQ(peer(app).overlays.dialog.layout, ui::Dialog::Layout::message);
  EXPECT_EQ(peer(app).overlays.dialog.title, "No references found");
  EXPECT_EQ(peer(app).overlays.dialog.buttons, (std::vector<ui::DialogButton>{ui::DialogButton::ok}));
  EXPECT_TRUE(peer(app).overlays.dialog.lines.empty());
  EXPECT_TRUE(peer(app).overlays.active_dialog.as<dialogs::LocationListDialog>());
  EXPECT_TRUE(peer(app).overlays.active_dialog.as<dialogs::LocationListDialog>()->locations.empty());
  EXPECT_TRUE(hasText("No references found"));
  EXPECT_TRUE(hasText("OK"));
}

TEST_F(SymbolActionsTest, RenameAsksOnlyForAUsedName) {
  const std::string defs = write("defs.qorl",
                                 "var gold = 1\n"
                                 "var spend = gold\n"
                                 "// nobody says hello\n"
                                 "=== start {\n"
                                 "    fin\n"
                                 "}\n"
                                 "var n = 9abc\n"
                                 "bough other {\n"
                                 "    var xs = List{}\n"
                                 "}\n");
  openProject();
  struct Case {
    core::Position at;
    bool asks;
    const char* word;
  };
  const Case cases[] = {
      {{1, 16}, true, "gold"},     // right after it, at the line's end
      {{2, 12}, false, "says"},    // no reference anywhere
      {{3, 0}, false, "==="},      // no word
      {{6, 10}, false, "9abc"},    // starts with a digit
      {{7, 2}, false, "bough"},    // keywords
      {{8, 15}, false, "List"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    peer(app).overlays.dialog.reset();
    peer(app).overlays.active_dialog.deinit();
    openAt(defs, c.at.line, c.at.col);
    chord("f2");
    EXPECT_EQ(peer(app).overlays.dialog.visible, c.asks);
    if (!c.asks) {
      EXPECT_EQ(peer(app).overlays.active_dialog.kind(), dialogs::Kind::none);
      continue;
    }
    EXPECT_EQ(peer(app).overlays.dialog.layout, ui::Dialog::Layout::prompt);
    EXPECT_EQ(peer(app).overlays.dialog.title, "Rename symbol:");
    EXPECT_EQ(peer(app).overlays.dialog.buttons, (std::vector<ui::DialogButton>{ui::DialogButton::ok, ui::DialogButton::cancel}));
    EXPECT_EQ(peer(app).overlays.dialog.input.text, c.word);
    EXPECT_EQ(peer(app).overlays.dialog.input.cursor, std::string_view(c.word).size());
    EXPECT_FALSE(peer(app).overlays.dialog.input.hasSelection());
    ASSERT_TRUE(peer(app).overlays.active_dialog.as<app::SymbolRenameQuestion>());
    EXPECT_EQ(peer(app).overlays.active_dialog.as<app::SymbolRenameQuestion>()->old_name, c.word);
  }
}

TEST_F(SymbolActionsTest, NothingHappensWithoutAnIndex) {
  const std::string defs = write("defs.qorl", "var gold = 1\nvar spend = gold\n");
  openProject();
  openAt(defs, 1, 14);
  peer(app).project.dropIndex();
  testsupport::EditorPeer::setSymbolIndex(*peer(app).code_editor, nullptr);
  for (std::string_view k : {"f12", "shift+f12", "f2"}) {
    chord(k);
    EXPECT_FALSE(peer(app).overlays.dialog.visible) << k;
    EXPECT_EQ(cursor(), (core::Position{1, 14})) << k;
  }
}

TEST_F(SymbolActionsTest, RenameAcrossFilesIsNoOutsideChange) {
  const std::string defs = write("defs.qorl", "var gold = 1\n");
  const std::string shop = write("shop/shop.qorl", "=== shop {\n    gold = gold - 1\n}\n");
  const std::string bank = write("bank.qorl", "var total = gold\n");  // not open
  openProject();
  openAt(shop, 2, 1);
  type("\n// the shop");  // unsaved, below the uses
  openAt(defs, 0, 5);
  renameAtCursorTo("coins");

  // The shop's typing stays unsaved: its file takes the rename of what it
  // holds, its tab the rename of its text, and stays modified.
  const std::string renamedShop = "=== shop {\n    coins = coins - 1\n}\n// the shop\n";
  const std::string renamedShopFile = "=== shop {\n    coins = coins - 1\n}\n";
  EXPECT_EQ(testsupport::readAll(defs), "var coins = 1\n");
  EXPECT_EQ(testsupport::readAll(shop), renamedShopFile);
  EXPECT_EQ(testsupport::readAll(bank), "var total = coins\n");
  for (const auto& tab : peer(app).tabs.bar().tabs) EXPECT_EQ(tab.modified, tab.id == shop) << tab.id;

  // The external-change check, seconds later, has nothing to ask.
  frames(5'000);
  EXPECT_FALSE(peer(app).overlays.dialog.visible) << peer(app).overlays.dialog.title;
  EXPECT_EQ(peer(app).overlays.active_dialog.kind(), dialogs::Kind::none);
  EXPECT_EQ(testsupport::readAll(shop), renamedShopFile);
  EXPECT_EQ(peer(app).tabs.buffer(*peer(app).tabs.bar().findById(shop))->text(), renamedShop);

  // One undo takes the rename back, in every file, with the caret where it was.
  ASSERT_EQ(peer(app).tabs.active()->id, defs);
  key("ctrl+z");
  EXPECT_EQ(peer(app).code_editor->buffer().text(), "var gold = 1\n");
  EXPECT_EQ(testsupport::readAll(defs), "var gold = 1\n");
  EXPECT_EQ(testsupport::readAll(bank), "var total = gold\n");
  EXPECT_EQ(testsupport::readAll(shop), "=== shop {\n    gold = gold - 1\n}\n");
  EXPECT_EQ(peer(app).tabs.buffer(*peer(app).tabs.bar().findById(shop))->text(),
            "=== shop {\n    gold = gold - 1\n}\n// the shop\n");
  EXPECT_EQ(peer(app).code_editor->buffer().primary().position(), (core::Position{0, 5}));
  EXPECT_FALSE(peer(app).code_editor->buffer().primary().hasSelection());

  // A change made outside is still asked about, naming its file.
  ASSERT_TRUE(peer(app).documents.open(shop));
  type("x");
  testsupport::writeAll(shop, "changed outside\n");
  frames(2'100);
  ASSERT_TRUE(peer(app).overlays.dialog.visible);
  EXPECT_EQ(peer(app).overlays.dialog.title, "This file has been modified externally.");
  ASSERT_EQ(peer(app).overlays.dialog.lines.size(), 1u);
  EXPECT_EQ(peer(app).overlays.dialog.lines[0].text, "shop/shop.qorl");
  EXPECT_TRUE(hasText("shop/shop.qorl"));
}

// Unsaved edits move, add and remove uses the index does not know of (it was
// built from the files on disk): a rename finds an open tab's uses in its text
// as it stands, so the declaration under the typed line is renamed with every
// other use, in open tabs and closed files alike.
TEST_F(SymbolActionsTest, RenameFindsTheUsesOfUnsavedTabsInTheirText) {
  const std::string defs = write("defs.qorl", "var gold = 1\nvar spend = gold\n");
  const std::string shop = write("shop/shop.qorl", "=== shop {\n    gold = gold - 1\n}\n");
  const std::string bank = write("bank.qorl", "var total = gold\n");  // not open
  const std::string other = write("other.qorl", "var gold_bar = 2\n");  // no use of gold
  openProject();
  // In the shop: a new use typed above the others, not saved.
  openAt(shop, 0, 0);
  pressAsTyped("return");
  key("up");
  typeKeys("var tip = gold");
  // In the declaring file: a line typed above the declaration, not saved.
  openAt(defs, 0, 0);
  pressAsTyped("return");
  key("up");
  typeKeys("// prices");
  key("down");
  key("home");
  for (int i = 0; i < 5; ++i) key("right");
  frame();
  ASSERT_EQ(cursor(), (core::Position{1, 5}));
  ASSERT_TRUE(peer(app).tabs.active()->modified);
  renameAtCursorTo("coins");

  EXPECT_FALSE(peer(app).overlays.dialog.visible) << peer(app).overlays.dialog.title;
  const std::string renamedDefs = "// prices\nvar coins = 1\nvar spend = coins\n";
  const std::string renamedShop = "var tip = coins\n=== shop {\n    coins = coins - 1\n}\n";
  // The files take the rename of what they hold; the typed lines stay
  // unsaved, renamed, in their modified tabs.
  EXPECT_EQ(testsupport::readAll(defs), "var coins = 1\nvar spend = coins\n");
  EXPECT_EQ(testsupport::readAll(shop), "=== shop {\n    coins = coins - 1\n}\n");
  EXPECT_EQ(testsupport::readAll(bank), "var total = coins\n");
  EXPECT_EQ(testsupport::readAll(other), "var gold_bar = 2\n");
  EXPECT_EQ(peer(app).tabs.buffer(*peer(app).tabs.bar().findById(defs))->text(), renamedDefs);
  EXPECT_EQ(peer(app).tabs.buffer(*peer(app).tabs.bar().findById(shop))->text(), renamedShop);
  for (const auto& tab : peer(app).tabs.bar().tabs) EXPECT_TRUE(tab.modified) << tab.id;
  EXPECT_EQ(cursor(), (core::Position{1, 5}));
  // The index knows the new places in the files.
  EXPECT_TRUE(peer(app).project.index()->findReferencesInternal("gold", 0).empty());
  EXPECT_EQ(peer(app).project.index()->findReferencesInternal("coins", 0).size(), 5u);
  // Saved, the tabs write what they show.
  key("ctrl+s");
  frame();
  EXPECT_EQ(testsupport::readAll(defs), renamedDefs);
}

// Undo after a rename, in the tab where F2 was pressed: every file the rename
// changed takes it back in one step, open tabs (their unsaved typing kept
// unsaved) and closed files alike; redo puts it back the same way. A file
// changed since is named, and the undo changes nothing.
TEST_F(SymbolActionsTest, UndoTakesARenameBackInEveryFile) {
  const std::string defs = write("defs.qorl", "var gold = 1\n");
  const std::string shop = write("shop/shop.qorl", "=== shop {\n    gold = gold - 1\n}\n");  // not open
  const std::string bank = write("bank.qorl", "var total = gold\n");
  openProject();
  openAt(bank, 0, 16);
  typeKeys(" - 1");  // unsaved
  openAt(defs, 0, 5);
  renameAtCursorTo("coins");
  const auto files = [&] {
    return testsupport::readAll(defs) + "|" + testsupport::readAll(shop) + "|" + testsupport::readAll(bank);
  };
  const std::string renamed = "var coins = 1\n|=== shop {\n    coins = coins - 1\n}\n|var total = coins\n";
  const std::string original = "var gold = 1\n|=== shop {\n    gold = gold - 1\n}\n|var total = gold\n";
  core::TextBuffer& bankBuffer = *peer(app).tabs.buffer(*peer(app).tabs.bar().findById(bank));
  ASSERT_EQ(files(), renamed);
  ASSERT_EQ(bankBuffer.text(), "var total = coins - 1\n");

  chord("ctrl+z");
  EXPECT_EQ(files(), original);
  EXPECT_EQ(peer(app).code_editor->buffer().text(), "var gold = 1\n");
  EXPECT_EQ(bankBuffer.text(), "var total = gold - 1\n");
  EXPECT_FALSE(peer(app).tabs.active()->modified);
  EXPECT_TRUE(peer(app).tabs.bar().tabs[*peer(app).tabs.bar().findById(bank)].modified);
  EXPECT_EQ(peer(app).project.index()->findReferencesInternal("gold", 0).size(), 4u);
  chord("ctrl+shift+z");
  EXPECT_EQ(files(), renamed);
  EXPECT_EQ(peer(app).code_editor->buffer().text(), "var coins = 1\n");
  EXPECT_EQ(bankBuffer.text(), "var total = coins - 1\n");
  EXPECT_FALSE(peer(app).overlays.dialog.visible) << peer(app).overlays.dialog.title;

  // The closed file changed since: the undo is refused whole, and says where.
  testsupport::writeAll(shop, "=== shop {\n    coins = coins - 2\n}\n");
  chord("ctrl+z");
  EXPECT_EQ(peer(app).overlays.dialog.title, "Could not undo the rename of gold to coins: No file was changed.");
  std::string said;
  for (const auto& line : peer(app).overlays.dialog.lines) said += line.text + "\n";
  EXPECT_NE(said.find("shop/shop.qorl"), std::string::npos) << said;
  EXPECT_NE(said.find("changed since the rename"), std::string::npos) << said;
  EXPECT_EQ(testsupport::readAll(defs), "var coins = 1\n");
  EXPECT_EQ(testsupport::readAll(bank), "var total = coins\n");
  EXPECT_EQ(peer(app).code_editor->buffer().text(), "var coins = 1\n");
  EXPECT_EQ(bankBuffer.text(), "var total = coins - 1\n");

  // The tab saved since (its file follows its buffer) and the closed file
  // back as the rename left it: the undo goes through.
  peer(app).overlays.dialog.reset();
  chord("ctrl+s");
  testsupport::writeAll(shop, "=== shop {\n    coins = coins - 1\n}\n");
  chord("ctrl+z");
  EXPECT_FALSE(peer(app).overlays.dialog.visible) << peer(app).overlays.dialog.title;
  EXPECT_EQ(files(), original);
  EXPECT_FALSE(peer(app).tabs.active()->modified);
}

// The writer's own edit, saved and then undone, leaves the tab's text as the
// rename made it though its file holds the edit: an open file is judged by
// its tab's text. The undo goes back in the tab, which stays modified until
// saved, and in the closed file; redo and a save put the rename everywhere.
// A file another program changed is still refused, by name.
TEST_F(SymbolActionsTest, UndoOfARenameFollowsTheTabsTextOverItsOwnSavedEdit) {
  const std::string mainText = "include \"parts/chapter.qorl\"\nvar title = \"Chapter {chapterNumber()}\"\n";
  const std::string chapterText = "fn chapterNumber || {\n    return 1\n}\n";
  const std::string main = write("main.qorl", mainText);
  const std::string chapter = write("parts/chapter.qorl", chapterText);  // not open
  openProject();
  openAt(main, 1, 24);
  renameAtCursorTo("chapNo");
  const std::string renamedMain = "include \"parts/chapter.qorl\"\nvar title = \"Chapter {chapNo()}\"\n";
  const std::string renamedChapter = "fn chapNo || {\n    return 1\n}\n";
  ASSERT_EQ(testsupport::readAll(main), renamedMain);
  ASSERT_EQ(testsupport::readAll(chapter), renamedChapter);
  core::TextBuffer& buffer = peer(app).code_editor->buffer();
  const auto shown = [&] { return peer(app).overlays.dialog.visible ? peer(app).overlays.dialog.title : std::string(); };

  // A comment typed on line 1 and saved, then undone.
  buffer.primary() = core::Cursor::at(0, 0);
  key("end");
  typeKeys(" // x");
  chord("ctrl+s");
  const std::string commented = "include \"parts/chapter.qorl\" // x\nvar title = \"Chapter {chapNo()}\"\n";
  ASSERT_EQ(testsupport::readAll(main), commented);
  chord("ctrl+z");
  ASSERT_EQ(buffer.text(), renamedMain);

  // The rename's undo: the tab and the closed file; the saved file keeps the
  // edit until the tab is saved.
  chord("ctrl+z");
  EXPECT_EQ(shown(), "");
  EXPECT_EQ(buffer.text(), mainText);
  EXPECT_TRUE(peer(app).tabs.active()->modified);
  EXPECT_EQ(testsupport::readAll(chapter), chapterText);
  EXPECT_EQ(testsupport::readAll(main), commented);

  // Redo, then save: every file holds the rename, the comment stays undone.
  chord("ctrl+shift+z");
  EXPECT_EQ(shown(), "");
  EXPECT_EQ(buffer.text(), renamedMain);
  EXPECT_EQ(testsupport::readAll(chapter), renamedChapter);
  chord("ctrl+s");
  EXPECT_EQ(testsupport::readAll(main), renamedMain);
  EXPECT_EQ(testsupport::readAll(chapter), renamedChapter);
  EXPECT_FALSE(peer(app).tabs.active()->modified);

  // Another program changes the tab's file and the closed one: the undo is
  // refused whole, each file named with its reason.
  testsupport::writeAll(main, renamedMain + "// outside\n");
  testsupport::writeAll(chapter, renamedChapter + "// outside\n");
  chord("ctrl+z");
  EXPECT_EQ(shown(), "Could not undo the rename of chapterNumber to chapNo: No file was changed.");
  std::string said;
  for (const auto& line : peer(app).overlays.dialog.lines) said += line.text + "\n";
  EXPECT_EQ(said,
            "Another program changed this file:\n  main.qorl\n"
            "This file changed since the rename:\n  parts/chapter.qorl\n");
  EXPECT_EQ(buffer.text(), renamedMain);
  EXPECT_EQ(testsupport::readAll(chapter), renamedChapter + "// outside\n");
}

// A file the rename changed while it was closed, opened since: its tab's
// text decides. Typing there refuses the undo, naming the file; typed away
// again, the undo goes through and the tab shows the file as put back.
TEST_F(SymbolActionsTest, UndoOfARenameJudgesATabOpenedSinceByItsText) {
  const std::string defs = write("defs.qorl", "var gold = 1\n");
  const std::string bank = write("bank.qorl", "var total = gold\n");  // closed at the rename
  const std::string shop = write("shop.qorl", "var price = gold\n");  // closed too, opened untouched
  openProject();
  openAt(defs, 0, 5);
  renameAtCursorTo("coins");
  ASSERT_EQ(testsupport::readAll(bank), "var total = coins\n");
  openAt(shop, 0, 0);
  openAt(bank, 0, 17);
  typeKeys(" - 1");
  ASSERT_EQ(peer(app).code_editor->buffer().text(), "var total = coins - 1\n");

  openAt(defs, 0, 5);
  chord("ctrl+z");
  ASSERT_TRUE(peer(app).overlays.dialog.visible);
  EXPECT_EQ(peer(app).overlays.dialog.title, "Could not undo the rename of gold to coins: No file was changed.");
  std::string said;
  for (const auto& line : peer(app).overlays.dialog.lines) said += line.text + "\n";
  EXPECT_EQ(said, "This file was edited since the rename:\n  bank.qorl\n");
  EXPECT_EQ(testsupport::readAll(defs), "var coins = 1\n");
  EXPECT_EQ(testsupport::readAll(bank), "var total = coins\n");
  EXPECT_EQ(peer(app).code_editor->buffer().text(), "var coins = 1\n");
  key("return");
  frame();

  openAt(bank, 0, 21);
  for (int i = 0; i < 4; ++i) key("backspace");
  frame();
  ASSERT_EQ(peer(app).code_editor->buffer().text(), "var total = coins\n");
  openAt(defs, 0, 5);
  chord("ctrl+z");
  EXPECT_FALSE(peer(app).overlays.dialog.visible) << peer(app).overlays.dialog.title;
  EXPECT_EQ(testsupport::readAll(defs), "var gold = 1\n");
  EXPECT_EQ(testsupport::readAll(bank), "var total = gold\n");
  EXPECT_EQ(peer(app).tabs.buffer(*peer(app).tabs.bar().findById(bank))->text(), "var total = gold\n");
  EXPECT_EQ(testsupport::readAll(shop), "var price = gold\n");
  const std::size_t shopTab = *peer(app).tabs.bar().findById(shop);
  EXPECT_EQ(peer(app).tabs.buffer(shopTab)->text(), "var price = gold\n");
  EXPECT_FALSE(peer(app).tabs.bar().tabs[shopTab].modified);
}

// A tab whose text is still being read holds uses nobody can see yet: the
// rename changes no file and no buffer, and says which file and why. Once the
// text is in, the same rename goes through whole.
TEST_F(SymbolActionsTest, RenameChangesNothingWhileATabOfAUseIsStillLoading) {
  // Large enough to be read in the background, small enough to be indexed.
  constexpr std::size_t kSize = editor::FileLoader::kBackgroundBytes;
  static_assert(kSize <= analysis::kMaxScriptBytes);
  std::string story = "var spend = gold\n";
  while (story.size() + 64 <= kSize) story += "// a long story goes on here\n";
  story += "//" + std::string(kSize - story.size() - 3, '.') + "\n";
  const std::string big = write("big.qorl", story);
  const std::string defs = write("defs.qorl", "var gold = 1\n");
  const std::string bank = write("bank.qorl", "var total = gold\n");
  openProject();
  testsupport::Gate reading;
  peer(app).workers.file_loader.before_step = [&](editor::FileLoader::Step step) {
    if (step == editor::FileLoader::Step::read) reading.pass();
  };
  struct Release {
    testsupport::Gate& gate;
    ~Release() { gate.open(); }
  } release{reading};
  ASSERT_TRUE(peer(app).documents.open(big));
  const std::size_t bigTab = *peer(app).tabs.bar().active;
  reading.waitUntilHeld();
  ASSERT_TRUE(peer(app).tabs.loading(bigTab));
  const auto renameGold = [&] {
    openAt(defs, 0, 5);
    renameAtCursorTo("coins");
  };
  renameGold();
  ASSERT_TRUE(peer(app).overlays.dialog.visible);
  EXPECT_EQ(peer(app).overlays.dialog.title, "Could not rename gold to coins: No file was changed.");
  std::string lines;
  for (const auto& l : peer(app).overlays.dialog.lines) lines += l.text + "\n";
  EXPECT_EQ(lines, "This file could not be written:\nit is still being opened:\n  big.qorl\n");
  EXPECT_EQ(testsupport::readAll(defs), "var gold = 1\n");
  EXPECT_EQ(testsupport::readAll(bank), "var total = gold\n");
  EXPECT_EQ(testsupport::readAll(big), story);
  EXPECT_EQ(peer(app).code_editor->buffer().text(), "var gold = 1\n");
  peer(app).overlays.dialog.reset();

  reading.open();
  ASSERT_TRUE(testsupport::waitFor([&] { return !peer(app).tabs.loading(bigTab); }, [&] { frame(); }));
  renameGold();
  EXPECT_FALSE(peer(app).overlays.dialog.visible) << peer(app).overlays.dialog.title;
  EXPECT_EQ(testsupport::readAll(defs), "var coins = 1\n");
  EXPECT_EQ(testsupport::readAll(bank), "var total = coins\n");
  const std::string renamed = "var spend = coins\n" + story.substr(std::string_view("var spend = gold\n").size());
  EXPECT_EQ(testsupport::readAll(big), renamed);
  EXPECT_EQ(peer(app).tabs.buffer(bigTab)->text(), renamed);
}

// A completion list opened by typing in one tab closes when another tab is
// shown: Return there is a line break, not one of the first tab's items.
TEST_F(SymbolActionsTest, ACompletionListStaysWithItsTab) {
  const std::string defs = write("defs.qorl", "var gold_bar = 1\n");
  const std::string shop = write("shop.qorl", "var price = 2\n");
  openProject();
  openAt(defs, 1, 0);
  typeKeys("var x = gol");
  ASSERT_TRUE(peer(app).code_editor->completion().open);
  openAt(shop, 0, 0);
  EXPECT_FALSE(peer(app).code_editor->completion().open);
  pressAsTyped("return");
  frame();
  EXPECT_EQ(peer(app).code_editor->buffer().text(), "\nvar price = 2\n");
}

}  // namespace
