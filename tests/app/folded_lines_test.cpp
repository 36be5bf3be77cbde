// Folded blocks through the window's own event path: the writer folds a
// bough with Ctrl+[, then adds cursors, moves, copies and deletes lines with
// the keys (each press followed by the text SDL sends for it and a frame),
// saves with Ctrl+S and the file is read back. No key may edit a line the
// fold hides, and a line command takes a closed fold whole. Folds belong to
// the file they were made in: another tab neither shows nor acts on them,
// and its own come back when it is shown again.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "text_points.h"
#include "core/wrap_map.h"
#include "editor/vim/vim_state.h"
#include "support/app_peer.h"
#include "support/editor_peer.h"

namespace apptest {
namespace {
using testsupport::peer;

// A bough the writer folds, a line below it that names the same variable,
// and a second bough.
constexpr std::string_view kStory =
    "=== opening {\n"                      // 0
    "    :Narrator: \"You have {gold}.\"\n"  // 1
    "    gold -= 1\n"                        // 2
    "}\n"                                    // 3
    ":Narrator: \"Still {gold} left.\"\n"    // 4
    "=== ending {\n"                         // 5
    "    :Narrator: \"The end.\"\n"          // 6
    "}\n";                                   // 7

class FoldedLinesTest : public AppTest {
 protected:
  // `format`: Format On Save on (else the file is saved as typed: the
  // formatter would re-indent a shifted bough). Format Document, which has
  // no key of its own, is on Ctrl+Shift+I.
  void open(bool vim, bool format = false) {
    std::string settings = std::string(R"({"format_on_save": )") + (format ? "true" : "false");
    settings += R"(, "hotkey_overrides": [{"action": "format", "char": 105, "ctrl": false, "shift": true,)"
                R"( "alt": false, "gui": true}])";
    if (vim) settings += R"(, "vim_mode_enabled": true)";
    writeSettings(settings + "}");
    startApp(platform::Size{1280, 800});
    frame();
    path = project.path() + "/story.qorl";
    testsupport::writeAll(path, std::string(kStory));
    ASSERT_TRUE(peer(app).documents.open(path));
    frame();
    peer(app).panels.focus(app::PanelId::editor);
    if (vim) testsupport::EditorPeer::vim(*peer(app).code_editor).mode = editor::vim::Mode::normal;
  }
  core::TextBuffer& buffer() { return peer(app).code_editor->buffer(); }
  // Each key as SDL delivers it, a frame after each.
  void keys(std::initializer_list<std::string_view> chords) {
    for (std::string_view chord : chords) {
      pressAsTyped(chord);
      frame();
    }
  }
  // The cursor to (line, col) with a click-free move, then Ctrl+[ folds the
  // block around it.
  void foldAt(std::size_t line) {
    buffer().cursors.collapse();
    buffer().primary() = core::Cursor::at(line, 0);
    keys({"ctrl+["});
    ASSERT_TRUE(peer(app).code_editor->wrapMap().isHidden(line + 1)) << "line " << line << " did not fold";
  }
  std::string saved() {
    keys({"ctrl+s"});
    return testsupport::readAll(path);
  }
  // The story folded at both boughs, the caret on the line between them,
  // then rewritten formatted by `chord` (the formatter puts blank lines
  // between the top-level statements): the folds and the caret stay on the
  // text the formatter left as it was, so Ctrl+Shift+D right after copies
  // the whole folded bough.
  void foldsAndCaretStayOverFormattingBy(std::string_view chord) {
    foldAt(5);
    foldAt(0);
    buffer().primary() = core::Cursor::at(4, 12);
    keys({chord});
    const std::string formatted = testsupport::readAll(path);
    ASSERT_NE(formatted, kStory) << "the formatter changed nothing";
    ASSERT_EQ(buffer().text(), formatted);
    EXPECT_FALSE(peer(app).tabs.bar().tabs[0].modified);
    const auto lineOf = [&](std::string_view text) {
      const std::size_t at = formatted.find(text);
      return static_cast<std::size_t>(
          std::count(formatted.begin(), formatted.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    };
    const std::size_t ending = lineOf("=== ending {");
    ASSERT_NE(ending, 5u);
    EXPECT_EQ(folds(), (std::vector<core::Fold>{{0, 3}, {ending, ending + 2}}));
    EXPECT_EQ(buffer().primary().position(), (core::Position{lineOf(":Narrator: \"Still"), 12}));

    buffer().primary() = core::Cursor::at(ending, 0);
    keys({"ctrl+shift+d"});
    const std::string bough = "=== ending {\n    :Narrator: \"The end.\"\n}\n";
    const std::string copied = saved();
    ASSERT_NE(copied.find(bough), std::string::npos);
    EXPECT_NE(copied.find(bough, copied.find(bough) + bough.size()), std::string::npos) << copied;
  }
  std::vector<core::Fold> folds() const {
    std::vector<core::Fold> out = peer(app).code_editor->wrapMap().folds;
    std::ranges::sort(out, {}, &core::Fold::start);
    return out;
  }

  std::string path;
};

TEST_F(FoldedLinesTest, AddedCursorsNeverEditALineAFoldHides) {
  open(false);
  // Ctrl+D on the visible {gold}: the two inside the shut bough are passed
  // over, so "coins" replaces the one the writer aimed at and nothing else.
  foldAt(0);
  buffer().primary() = core::Cursor::at(4, 20);
  keys({"ctrl+d", "ctrl+d"});
  EXPECT_EQ(buffer().cursors.size(), 1u);
  for (char ch : std::string_view("coins")) keys({std::string_view(&ch, 1)});
  std::string expected(kStory);
  expected.replace(expected.find("Still {gold}") + 7, 4, "coins");
  EXPECT_EQ(saved(), expected);
  EXPECT_TRUE(peer(app).code_editor->wrapMap().isHidden(1));

  // Add Cursor Below from the folded header steps over the fold: the Q goes
  // onto the header and the line after the fold.
  buffer().cursors.collapse();
  buffer().primary() = core::Cursor::at(0, 0);
  keys({"ctrl+alt+down", "shift+q"});
  std::string withQ = expected;
  withQ.insert(0, "Q");
  withQ.insert(withQ.find(":Narrator: \"Still"), "Q");
  EXPECT_EQ(saved(), withQ);
}

TEST_F(FoldedLinesTest, LineCommandsTakeAClosedFoldWhole) {
  open(false);
  foldAt(5);
  foldAt(0);
  // Alt+Down on the folded opening passes the line below it; again, it
  // passes the folded ending whole. Both boughs stay whole and folded.
  keys({"alt+down", "alt+down"});
  const std::string moved =
      ":Narrator: \"Still {gold} left.\"\n"
      "=== ending {\n"
      "    :Narrator: \"The end.\"\n"
      "}\n"
      "=== opening {\n"
      "    :Narrator: \"You have {gold}.\"\n"
      "    gold -= 1\n"
      "}\n";
  EXPECT_EQ(saved(), moved);
  EXPECT_EQ(buffer().primary().line, 4u);
  EXPECT_EQ(folds(), (std::vector<core::Fold>{{1, 3}, {4, 7}}));
  // Alt+Up brings it back over the folded ending; one undo takes that back
  // and leaves no cursor in a fold.
  keys({"alt+up"});
  EXPECT_EQ(buffer().primary().line, 1u);
  EXPECT_EQ(folds(), (std::vector<core::Fold>{{1, 4}, {5, 7}}));
  keys({"ctrl+z"});
  EXPECT_EQ(buffer().text(), moved);
  EXPECT_FALSE(peer(app).code_editor->wrapMap().isHidden(buffer().primary().line));

  // Ctrl+Shift+D copies the whole folded bough; the copy follows it, folded,
  // with the cursor on it.
  foldAt(4);
  keys({"ctrl+shift+d"});
  EXPECT_EQ(saved(), moved + "=== opening {\n    :Narrator: \"You have {gold}.\"\n    gold -= 1\n}\n");
  EXPECT_EQ(buffer().primary().line, 8u);
  EXPECT_EQ(folds(), (std::vector<core::Fold>{{4, 7}, {8, 11}}));
}

TEST_F(FoldedLinesTest, VimLineOperatorsOnAClosedFoldTakeItWhole) {
  open(true);
  foldAt(5);
  foldAt(0);
  // dd on the folded opening deletes the bough, braces and all; the ending
  // stays folded where it now stands.
  keys({"d", "d"});
  const std::string rest =
      ":Narrator: \"Still {gold} left.\"\n"
      "=== ending {\n"
      "    :Narrator: \"The end.\"\n"
      "}\n";
  EXPECT_EQ(saved(), rest);
  EXPECT_EQ(folds(), (std::vector<core::Fold>{{1, 3}}));
  // p puts it back after the folded ending, not inside it; u takes the put
  // back and u again brings the first text back.
  keys({"j", "p"});
  EXPECT_EQ(saved(), rest + std::string(kStory.substr(0, kStory.find(":Narrator: \"Still"))));
  keys({"u", "u"});
  EXPECT_EQ(buffer().text(), std::string(kStory));

  // >> shifts the whole folded bough.
  foldAt(0);
  keys({"shift+.", "shift+."});
  EXPECT_EQ(saved(),
            "    === opening {\n"
            "        :Narrator: \"You have {gold}.\"\n"
            "        gold -= 1\n"
            "    }\n" +
                std::string(kStory.substr(kStory.find(":Narrator: \"Still"))));
}

TEST_F(FoldedLinesTest, FormatOnSaveKeepsTheFoldsAndTheCaret) {
  open(false, /*format=*/true);
  foldsAndCaretStayOverFormattingBy("ctrl+s");
}

// Format Document is a save that formats, with Format On Save off.
TEST_F(FoldedLinesTest, FormatDocumentKeepsTheFoldsAndTheCaret) {
  open(false, /*format=*/false);
  foldsAndCaretStayOverFormattingBy("ctrl+shift+i");
}

// Two files in tabs: the writer folds a bough of one with its gutter chevron
// and clicks the other's tab.
class TabFoldsTest : public AppTest {
 protected:
  static constexpr std::string_view kMarket =
      "=== stalls {\n"                   // 0
      "    :Seller: \"Apples!\"\n"       // 1
      "    :Seller: \"Pears!\"\n"        // 2
      "    :Seller: \"Plums!\"\n"        // 3
      "    :Seller: \"Figs!\"\n"         // 4
      "    :Seller: \"Dates!\"\n"        // 5
      "    :Seller: \"Limes!\"\n"        // 6
      "    :Seller: \"Kiwis!\"\n"        // 7
      "}\n"                              // 8
      ":Narrator: \"Closing time.\"\n";  // 9
  // Its bough `gate` (lines 2 to 8) covers lines the market file has too.
  static constexpr std::string_view kGarden =
      "// Beds and paths.\n"                 // 0
      "// Mind the hose.\n"                  // 1
      "=== gate {\n"                         // 2
      "    :Gardener: \"Mind the step.\"\n"  // 3
      "    :Gardener: \"Wipe your feet.\"\n" // 4
      "    :Gardener: \"Close it.\"\n"       // 5
      "    :Gardener: \"It sticks.\"\n"      // 6
      "    => roses\n"                       // 7
      "}\n"                                  // 8
      "=== roses {\n"                        // 9
      "    :Gardener: \"Smell them.\"\n"     // 10
      "}\n";                                 // 11

  void SetUp() override {
    AppTest::SetUp();
    writeSettings(R"({"format_on_save": false})");
    startApp(platform::Size{1280, 800});
    frame();
    market = project.path() + "/market.qorl";
    garden = project.path() + "/garden.qorl";
    testsupport::writeAll(market, std::string(kMarket));
    testsupport::writeAll(garden, std::string(kGarden));
    ASSERT_TRUE(peer(app).documents.open(market));
    ASSERT_TRUE(peer(app).documents.open(garden));
    frame();
    ASSERT_EQ(peer(app).code_editor->path(), garden);
  }
  editor::CodeEditor& editor() { return *peer(app).code_editor; }
  core::TextBuffer& buffer() { return editor().buffer(); }
  void keys(std::initializer_list<std::string_view> chords) {
    for (std::string_view chord : chords) {
      pressAsTyped(chord);
      frame();
    }
  }
  // A click on the text of `line`, `col` (no fold above it).
  void clickText(std::size_t line, std::size_t col) {
    const auto [x, y] = textPointAt(*app, *canvas, line, col);
    click(x, y);
    frame();
  }
  // A click on the fold chevron of `line` (the gutter's last cell).
  void clickChevron(std::size_t line) {
    const auto [x, y] = textPointAt(*app, *canvas, line, 0);
    click(x - canvas->fontAtlas(rendering::FontSlot::code)->cellWidth(), y);
    frame();
  }
  // A click on the tab titled `title` (a modified one shows "*" after it).
  void clickTab(std::string_view title) {
    const auto runs = drawnTexts();
    const auto tab = std::ranges::find_if(runs, [&](const DrawnText& r) { return r.text.starts_with(title); });
    ASSERT_NE(tab, runs.end()) << title << " has no tab";
    click(tab->x + 4.0f, tab->y + 4.0f);
    frame();
  }
  std::vector<core::Fold> folds() { return editor().wrapMap().folds; }
  std::vector<std::size_t> hiddenLines() {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < buffer().lineCount(); ++i) {
      if (editor().wrapMap().isHidden(i)) out.push_back(i);
    }
    return out;
  }
  // Those of `words` that the last frame drew.
  std::vector<std::string> drawnWords(std::span<const std::string_view> words) {
    std::vector<std::string> out;
    for (std::string_view w : words) {
      if (findTextContaining(w)) out.emplace_back(w);
    }
    return out;
  }

  std::string market, garden;
};

TEST_F(TabFoldsTest, AFoldStaysWithItsTabAndNeverActsInAnother) {
  clickText(10, 4);  // garden's caret, to find again later
  clickChevron(2);
  ASSERT_EQ(folds(), (std::vector<core::Fold>{{2, 8}}));
  const std::string_view gardenWords[] = {"Mind the step", "It sticks", "Smell them"};
  ASSERT_EQ(drawnWords(gardenWords), std::vector<std::string>{"Smell them"});

  // The market tab shows every one of its lines, unfolded.
  clickTab("market.qorl");
  ASSERT_EQ(editor().path(), market);
  EXPECT_EQ(folds(), std::vector<core::Fold>{});
  EXPECT_EQ(hiddenLines(), std::vector<std::size_t>{});
  const std::string_view stalls[] = {"Apples", "Pears", "Plums", "Figs", "Dates", "Limes", "Kiwis", "Closing time"};
  EXPECT_EQ(drawnWords(stalls), std::vector<std::string>(std::begin(stalls), std::end(stalls)));

  // Ctrl+Shift+D copies the one line the caret is on; the file on disk holds
  // that and nothing else new.
  clickText(2, 6);
  keys({"ctrl+shift+d"});
  std::string copied(kMarket);
  copied.insert(copied.find("    :Seller: \"Plums"), "    :Seller: \"Pears!\"\n");
  keys({"ctrl+s"});
  EXPECT_EQ(testsupport::readAll(market), copied);
  EXPECT_EQ(buffer().primary().position(), (core::Position{3, 6}));
  keys({"ctrl+z"});
  EXPECT_EQ(buffer().text(), kMarket);
  EXPECT_EQ(buffer().primary().line, 2u);
  keys({"ctrl+shift+z"});
  EXPECT_EQ(buffer().text(), copied);
  keys({"ctrl+s"});
  EXPECT_EQ(testsupport::readAll(market), copied);

  // Back in the garden: its fold and its caret are as the writer left them.
  clickTab("garden.qorl");
  ASSERT_EQ(editor().path(), garden);
  EXPECT_EQ(folds(), (std::vector<core::Fold>{{2, 8}}));
  EXPECT_EQ(hiddenLines(), (std::vector<std::size_t>{3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(drawnWords(gardenWords), std::vector<std::string>{"Smell them"});
  EXPECT_EQ(buffer().primary().position(), (core::Position{10, 4}));
  EXPECT_EQ(buffer().text(), kGarden);

  // And the market again: still nothing folded there.
  clickTab("market.qorl");
  EXPECT_EQ(hiddenLines(), std::vector<std::size_t>{});
  EXPECT_EQ(buffer().text(), copied);
}

// Another tab's text can change while it is not shown (a rename over the
// project's files, its file changed outside and reloaded): its folds follow
// as they would have on screen. They stay over an edit inside lines, all
// open at a typed edit that adds a line, and a reload that leaves the
// folded lines as they were keeps them where those lines went.
TEST_F(TabFoldsTest, AHiddenTabsFoldsFollowItsEdits) {
  const auto type = [&](core::Position at, std::string_view text) {
    core::TextBuffer& hidden = *peer(app).tabs.bufferOf(garden);
    const core::Cursor caret = hidden.primary();
    hidden.primary() = core::Cursor::at(at.line, at.col);
    ASSERT_TRUE(hidden.insertText(text));
    hidden.primary() = caret;
  };
  const auto reload = [&](std::string_view text) {
    testsupport::writeAll(garden, std::string(text));
    peer(app).documents.reload(*peer(app).tabs.bar().findById(garden));
  };
  struct Case {
    const char* name;
    std::function<void()> change;  // made while the market is shown
    std::vector<core::Fold> folds;
  };
  const Case cases[] = {
      {"a word typed inside the fold", [&] { type({4, 15}, "x"); }, {{2, 8}}},
      {"a line typed above the fold", [&] { type({0, 0}, "// New.\n"); }, {}},
      {"reloaded with a line more above the fold", [&] { reload("// New.\n" + std::string(kGarden)); }, {{3, 9}}},
      {"saved with formatting by Save All",
       [&] {
         config::Settings::program.format_on_save = true;
         type({1, 0}, ":A: \"hi\" ");
         keys({"ctrl+shift+s"});
         config::Settings::program.format_on_save = false;
         // A blank line each side of the bough.
         ASSERT_EQ(testsupport::readAll(garden).find("=== gate"), kGarden.find("=== gate") + 10);
       },
       {{3, 9}}},
      {"reloaded with the fold's last line changed",
       [&] { reload(std::string(kGarden).replace(kGarden.find("}\n=== roses"), 1, "} ")); },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clickTab("garden.qorl");
    clickChevron(2);
    ASSERT_EQ(folds(), (std::vector<core::Fold>{{2, 8}}));
    clickTab("market.qorl");
    c.change();
    frame();
    clickTab("garden.qorl");
    EXPECT_EQ(folds(), c.folds);
    std::vector<std::size_t> hiddenWant;
    for (const core::Fold& f : c.folds) {
      for (std::size_t l = f.start + 1; l <= f.end; ++l) hiddenWant.push_back(l);
    }
    EXPECT_EQ(hiddenLines(), hiddenWant);
    // Back to the file as it was, nothing folded.
    const core::Cursor caret = buffer().primary();
    reload(kGarden);
    buffer().primary() = caret;
    frame();
    if (!folds().empty()) clickChevron(folds().front().start);
    ASSERT_EQ(buffer().text(), kGarden);
    ASSERT_EQ(folds(), std::vector<core::Fold>{});
  }
}

}  // namespace
}  // namespace apptest
