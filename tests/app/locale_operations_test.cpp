// The locale panel's commands through the application: the buttons, their
// status texts, and what they do to the files and the open tabs.
#include <gtest/gtest.h>

#include <map>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <regex>

#include "app/app_fixture.h"
#include "app/locale_operations.h"
#include "backend/pipeline.h"
#include "config/settings.h"
#include "module/module.h"
#include "config/project.h"
#include "config/theme.h"
#include "utils/atomic_file.h"
#include "support/app_peer.h"

namespace {

using apptest::LoggedAppTest;
using ui::LocaleAction;
using testsupport::peer;

const std::string A = "AAAAAAAA-00000001";
const std::string B = "AAAAAAAA-00000002";
const std::string C = "AAAAAAAA-00000003";
const std::string kHeader = "\"id\",\"speaker\",\"raw\",\"en\"";

// Three stories and a file that only serves as an include:
//   chapters/intro.qorl  stamped
//   town.qorl            stamped, includes lib/common.qorl
//   forest.qorl          one dialogue line without an ID
//   lib/common.qorl      no bough
// and story files under dot names that no project command may touch.
const std::string kIntro = "=== intro {\n    :Bob: \"Hello\" @" + A + "\n}\n";
const std::string kTown = "include \"lib/common.qorl\"\n=== town {\n    :Mara: \"Welcome\" @" + B + "\n}\n";
const std::string kForest = "=== forest {\n    :: \"Dark\" @" + C + "\n    :: \"Unstamped\"\n}\n";
const std::string kCommon = "var gold = 0\n";
const std::string kDraft = "=== draft {\n    :: \"Not yet\"\n}\n";

// The opened project's file cache is saved from a thread of its own, through
// the same writer.
std::atomic<int> g_renames = 0;
int countingRename(const char* from, const char* to) {
  ++g_renames;
  return ::rename(from, to);
}
int failingRename(const char*, const char*) {
  errno = EACCES;
  return -1;
}

ssize_t csvWriteOnFullDisk(int, const void*, std::size_t) {
  errno = ENOSPC;
  return -1;
}

class LocaleCommandsTest : public LoggedAppTest {
 protected:
  void SetUp() override {
    LoggedAppTest::SetUp();
    root = project / "game";
    std::filesystem::create_directories(root);
    config::Project::createProject(root, "Game");
    write("chapters/intro.qorl", kIntro);
    write("town.qorl", kTown);
    write("forest.qorl", kForest);
    write("lib/common.qorl", kCommon);
    write(".drafts/draft.qorl", kDraft);
    write(".draft.qorl", kDraft);
  }
  void TearDown() override {
    utils::atomicWriteCalls() = saved_calls_;
    LoggedAppTest::TearDown();
  }

  std::string path(const std::string& name) const { return root + "/" + name; }
  void write(const std::string& name, const std::string& text) { testsupport::writeAll(path(name), text); }
  std::string read(const std::string& name) const { return testsupport::readAll(path(name)); }
  bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }
  std::string logText() const { return testsupport::readAll(home / "mirvel/mirvel.log"); }

  void openProject() {
    peer(app).projects.openPath(root);
    ASSERT_TRUE(peer(app).project.root());
    untilFileCache();
  }
  core::TextBuffer& open(const std::string& name) {
    EXPECT_TRUE(peer(app).documents.open(path(name)));
    return *peer(app).tabs.buffer(*peer(app).tabs.bar().active);
  }
  void edit(core::TextBuffer& buffer, std::string_view text) {
    buffer.primary() = core::Cursor::at(0, 0);
    ASSERT_TRUE(buffer.insertText(text));
  }
  void countWrites() {
    g_renames = 0;
    utils::atomicWriteCalls().rename = countingRename;
  }

  void showLocalePanel() {
    peer(app).panels.right().visible = true;
    peer(app).panels.rightPanel().width = 400;
    peer(app).panels.setRightView(app::RightPanelView::locale);
    peer(app).window_layout.update();
  }
  // Presses the button on the locale panel as the user does.
  void clickButton(LocaleAction action) {
    showLocalePanel();
    const ui::Rect r =
        peer(app).views.locale.buttonRect(action, ui::ViewArea::fromPanel(peer(app).panels.rightPanel()), *peer(app).canvas);
    ASSERT_TRUE(peer(app).views.locale.buttonEnabled(action));
    click(r.x + r.width / 2, r.y + r.height / 2);
    settleWrites();  // the file cache's hashes, written on the writer's thread
  }
  // Whether every run of text drawn from inside the right panel ends within it.
  ::testing::AssertionResult textStaysInTheRightPanel() {
    const ui::Rect panel = ui::ViewArea::fromPanel(peer(app).panels.rightPanel()).bounds;
    for (const auto& run : drawnTexts()) {
      if (run.x < panel.x || run.y < panel.y) continue;
      const float right = run.x + canvas->measureText(run.slot, run.text);
      if (right > panel.x + panel.width + 1.0f) {
        return ::testing::AssertionFailure() << "\"" << run.text << "\" ends at " << right << ", the panel at "
                                             << panel.x + panel.width;
      }
    }
    return ::testing::AssertionSuccess();
  }
  std::string status() const { return peer(app).views.locale.status.value_or("<none>"); }
  std::string detail() const { return peer(app).views.locale.detail.value_or(""); }

  std::string root;
  utils::AtomicWriteCalls saved_calls_ = utils::atomicWriteCalls();
};

TEST_F(LocaleCommandsTest, CollectSkipsDotNamesAndUnreadableFolders) {
  std::vector<std::string> found;
  app::locale_operations::collectQorlFiles(root, found);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{path("chapters/intro.qorl"), path("forest.qorl"),
                                             path("lib/common.qorl"), path("town.qorl")}));
  found.clear();
  app::locale_operations::collectQorlFiles(root + "/missing", found);
  app::locale_operations::collectQorlFiles(path("town.qorl"), found);  // a file, not a folder
  EXPECT_TRUE(found.empty());
}

// Stamping a tab with unsaved edits stamps the tab's text, typed lines
// included, and writes it: tab and file then agree and the tab is clean. One
// undo brings the unstamped text back, cursor where it was and nothing
// selected, and the tab says the disk no longer holds it.
TEST_F(LocaleCommandsTest, StampIdsOnADirtyTab) {
  openProject();
  core::TextBuffer& buffer = open("forest.qorl");
  // The writer types a new line at the end of the bough.
  buffer.primary() = core::Cursor::at(2, buffer.line(2).size());
  peer(app).panels.focus(app::PanelId::editor);
  key("return");
  type(":: \"Typed\"");
  const std::string unsaved = buffer.text();
  ASSERT_NE(unsaved.find("    :: \"Typed\""), std::string::npos) << unsaved;
  const core::Position caret = buffer.primary().position();
  ASSERT_EQ(peer(app).views.locale.missingIds, 1u);  // counted on disk
  countWrites();
  clickButton(LocaleAction::stamp_ids);

  EXPECT_EQ(status(), "IDs stamped");
  EXPECT_FALSE(peer(app).views.locale.statusIsProblem);
  EXPECT_EQ(peer(app).views.locale.missingIds, 0u);  // recounted
  EXPECT_EQ(g_renames, 2);  // the file and the file cache, through the atomic writer
  const std::string stamped = read("forest.qorl");
  EXPECT_TRUE(stamped.starts_with("=== forest {\n    :: \"Dark\" @" + C + "\n    :: \"Unstamped\" @")) << stamped;
  EXPECT_NE(stamped.find("\n    :: \"Typed\" @"), std::string::npos) << "the typed line is kept and stamped: " << stamped;
  EXPECT_EQ(buffer.text(), stamped);
  EXPECT_FALSE(peer(app).tabs.active()->modified) << "the disk holds the tab's text";
  EXPECT_EQ(peer(app).gutter_diffs[path("forest.qorl")].baseline, stamped);
  EXPECT_EQ(buffer.primary().position(), caret) << "the caret stays before the stamped ID";

  peer(app).panels.focus(app::PanelId::editor);  // back in the editor
  key("ctrl+z");
  EXPECT_EQ(buffer.text(), unsaved);
  EXPECT_EQ(buffer.primary().position(), caret);
  EXPECT_FALSE(buffer.primary().hasSelection());
  EXPECT_TRUE(peer(app).tabs.active()->modified);
  key("ctrl+shift+z");
  EXPECT_EQ(buffer.text(), stamped);

  // Stamped already: nothing is written, and a new unsaved edit stays
  // unsaved, the tab marked.
  edit(buffer, "// later\n");
  peer(app).locale_commands.run(LocaleAction::stamp_ids);
  EXPECT_EQ(status(), "No changes needed");
  EXPECT_EQ(g_renames, 2);
  EXPECT_EQ(read("forest.qorl"), stamped);
  EXPECT_EQ(buffer.text(), "// later\n" + stamped);
  EXPECT_TRUE(peer(app).tabs.active()->modified);
}

// The stamp's own write is no outside change: the next polls ask nothing,
// and the tab keeps the stamped text.
TEST_F(LocaleCommandsTest, StampedFileIsNotAskedAboutAsAnOutsideChange) {
  openProject();
  core::TextBuffer& buffer = open("forest.qorl");
  frames(2500);  // the project's first poll has passed
  clickButton(LocaleAction::stamp_ids);
  ASSERT_EQ(status(), "IDs stamped");
  frames(5000);
  EXPECT_FALSE(peer(app).overlays.dialog.visible) << peer(app).overlays.dialog.title;
  EXPECT_FALSE(peer(app).project.externalChangesQueued());
  EXPECT_EQ(buffer.text(), read("forest.qorl"));
  EXPECT_EQ(logText().find("external change: " + path("forest.qorl")), std::string::npos);
}

// The file commands' outcomes on the active tab's file.
TEST_F(LocaleCommandsTest, ActiveFileStatuses) {
  const std::string stampedCsv = kHeader + "\n\"" + A + "\",\"Bob\",\"Hello\",\"Hello\"\n";
  struct Case {
    std::string source;
    std::optional<std::string> csv;
    LocaleAction action;
    std::string status;
    bool problem;
    std::string detailHas;
  };
  const std::vector<Case> cases = {
      {kIntro, std::nullopt, LocaleAction::stamp_ids, "No changes needed", false, ""},
      {"=== broken {\n    :: \"x\n", std::nullopt, LocaleAction::stamp_ids, "Stamp failed", true, "syntax errors"},
      {kIntro, std::nullopt, LocaleAction::export_csv, "CSV exported", false, ""},
      {kForest, std::nullopt, LocaleAction::export_csv, "Export failed", true, "have no ID: use Stamp IDs first"},
      // A marker that is not an ID is named for mending: Stamp IDs leaves it
      // as written, so sending the writer there would go round in a circle.
      {"=== cut {\n    :: \"Dark\" @K7Q2M9XD\n}\n", std::nullopt, LocaleAction::export_csv, "Export failed", true,
       "Line 2: @K7Q2M9XD is not a line ID\nA line ID is"},
      {"=== both {\n    :: \"Dark\" @K7Q2M9XD\n    :: \"Unstamped\"\n}\n", std::nullopt, LocaleAction::export_csv,
       "Export failed", true, "1 line(s) have no ID: use Stamp IDs first\nLine 2: @K7Q2M9XD is not a line ID"},
      {kIntro, stampedCsv, LocaleAction::generate, "Generated successfully", false, ""},
      {kIntro, std::nullopt, LocaleAction::generate,
       "Generated with warnings: 1 missing, 1 missing CSVs", true, ""},
      {kIntro, kHeader + "\n\"" + B + "\",\"Bob\",\"Gone\",\"Gone\"\n", LocaleAction::generate,
       "Generated with warnings: 1 missing, 1 extra", true, ""},
      {"=== broken {\n    :: \"x\n", std::nullopt, LocaleAction::generate, "Generate failed", true,
       "Unterminated string"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status + " #" + std::to_string(n));
    const std::string name = "case" + std::to_string(n++) + ".qorl";
    write(name, c.source);
    if (c.csv) write(name + ".csv", *c.csv);
    open(name);
    peer(app).locale_commands.run(c.action);
    EXPECT_EQ(status(), c.status);
    EXPECT_EQ(peer(app).views.locale.statusIsProblem, c.problem);
    if (c.detailHas.empty()) {
      EXPECT_EQ(detail(), "");
    } else {
      EXPECT_NE(detail().find(c.detailHas), std::string::npos) << detail();
    }
  }
}

// A failed export never costs the translators their file.
TEST_F(LocaleCommandsTest, ExportKeepsTheOldCsvUntilItSucceeds) {
  const std::string old = kHeader + ",\"fr\"\n\"" + C + "\",\"NONE\",\"Dark\",\"Dark\",\"Sombre\"\n";
  write("forest.qorl.csv", old);
  open("forest.qorl");
  peer(app).locale_commands.run(LocaleAction::export_csv);
  EXPECT_EQ(status(), "Export failed");
  EXPECT_EQ(read("forest.qorl.csv"), old);

  // Stamped, but the final write fails.
  peer(app).locale_commands.run(LocaleAction::stamp_ids);
  utils::atomicWriteCalls().rename = failingRename;
  peer(app).locale_commands.run(LocaleAction::export_csv);
  EXPECT_EQ(status(), "Failed to create CSV");
  EXPECT_TRUE(peer(app).views.locale.statusIsProblem);
  EXPECT_EQ(read("forest.qorl.csv"), old);
  utils::atomicWriteCalls().rename = saved_calls_.rename;

  // A full disk is said in words, and a replaced CSV is said to be kept.
  utils::atomicWriteCalls().write = csvWriteOnFullDisk;
  peer(app).locale_commands.run(LocaleAction::export_csv);
  utils::atomicWriteCalls().write = saved_calls_.write;
  EXPECT_EQ(status(), "Failed to create CSV");
  EXPECT_EQ(detail(), "forest.qorl.csv could not be replaced (the old file is kept as it was): the disk is full");
  EXPECT_EQ(read("forest.qorl.csv"), old);

  utils::atomicWriteCalls().rename = saved_calls_.rename;
  clickButton(LocaleAction::export_csv);
  EXPECT_EQ(status(), "CSV exported");
  const std::string csv = read("forest.qorl.csv");
  EXPECT_NE(csv.find("\"Sombre\""), std::string::npos) << "translations merged";
  EXPECT_TRUE(peer(app).views.locale.csvExists);
  EXPECT_EQ(peer(app).views.locale.buttonLabel(LocaleAction::export_csv), "Re-export CSV");
}

// A translator's CSV with two rows for one ID, or a quote left open, is
// never merged: the buttons say which file and line, the CSV keeps every
// byte, and generation says it has warnings instead of success.
TEST_F(LocaleCommandsTest, CsvErrorsAreNamedAndTheCsvIsKept) {
  // IDs of its own: those of the project's other stories would be copies.
  const std::string A = "AAAAAAAA-000000D1";
  const std::string B = "AAAAAAAA-000000D2";
  const std::string source = "=== d {\n    :: \"hello\" @" + A + "\n    :: \"hello\" @" + B + "\n}\n";
  const std::string head = kHeader + ",\"fr\"\n";
  const std::string rowA = "\"" + A + "\",\"NONE\",\"hello\",\"hello\",";
  const std::string rowB = "\"" + B + "\",\"NONE\",\"hello\",\"hello\",";
  struct Case {
    const char* name;
    std::string csv;
    std::string where;  // the detail line naming the CSV and line
  };
  const std::vector<Case> cases = {
      {"same ID twice", head + rowA + "\"bonjour\"\n" + rowB + "\"hello\"\n" + rowB + "\"salut\"\n",
       "d.qorl.csv:4: ID " + B + " is also on line 3"},
      {"unterminated quote", head + rowA + "\"bonjour\n" + rowB + "\"salut\"\n", "d.qorl.csv:2: unterminated quote"},
      {"CR LF lines, quote left open in the last row", head + rowA + "\"bonjour\"\r\n" + rowB + "\"sa\"lut\"\r\n",
       "d.qorl.csv:3: text after the closing quote of a field"},
  };
  openProject();
  write("d.qorl", source);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write("d.qorl.csv", c.csv);
    open("d.qorl");
    clickButton(LocaleAction::export_csv);
    EXPECT_EQ(status(), "Export failed: the CSV has errors");
    EXPECT_TRUE(peer(app).views.locale.statusIsProblem);
    EXPECT_NE(detail().find(c.where), std::string::npos) << detail();
    EXPECT_EQ(read("d.qorl.csv"), c.csv);

    clickButton(LocaleAction::generate);
    EXPECT_TRUE(status().starts_with("Generated with warnings: ")) << status();
    EXPECT_TRUE(status().ends_with(" 1 CSV errors")) << status();
    EXPECT_TRUE(peer(app).views.locale.statusIsProblem);
    // Drawn in the colour the views give problems, not the one of success.
    frame();
    const auto drawn = findText(status());
    ASSERT_TRUE(drawn) << status();
    const rendering::Color problem = config::activeTheme().syntax.string;
    EXPECT_TRUE(drawn->color.r == problem.r && drawn->color.g == problem.g && drawn->color.b == problem.b);
    EXPECT_NE(detail().find(c.where), std::string::npos) << detail();

    clickButton(LocaleAction::export_all);
    EXPECT_TRUE(status().ends_with(", 1 refused (CSV errors)")) << status();
    EXPECT_TRUE(peer(app).views.locale.statusIsProblem);
    EXPECT_NE(detail().find(c.where), std::string::npos) << detail();
    EXPECT_EQ(read("d.qorl.csv"), c.csv);
    // And the log has it with the CSV's whole path.
    EXPECT_NE(logText().find("[warning] [project] CSV error: " + path(c.where)), std::string::npos) << logText();
  }
  // More problems than the panel has lines for: the first is shown with its
  // file and line, and every one of them is in the log.
  std::string many = head + rowA + "\"bonjour\"\n";
  for (int i = 0; i < 10; ++i) many += rowA + "\"encore\"\n";
  write("d.qorl.csv", many);
  clickButton(LocaleAction::generate);
  EXPECT_TRUE(status().ends_with(" 10 CSV errors")) << status();
  EXPECT_TRUE(detail().starts_with("d.qorl.csv:3: ID " + A + " is also on line 2\n")) << detail();
  EXPECT_NE(detail().find("... and 2 more"), std::string::npos) << detail();
  for (int line = 3; line <= 12; ++line) {
    EXPECT_NE(logText().find("CSV error: " + path("d.qorl.csv") + ":" + std::to_string(line) + ": ID " + A),
              std::string::npos)
        << line;
  }
  // Mended, it merges, every translation in its row.
  write("d.qorl.csv", head + rowA + "\"bonjour\"\n" + rowB + "\"salut\"\n");
  clickButton(LocaleAction::export_csv);
  EXPECT_EQ(status(), "CSV exported");
  EXPECT_EQ(read("d.qorl.csv"), head + rowA + "\"bonjour\"\n" + rowB + "\"salut\"\n");
  clickButton(LocaleAction::generate);
  EXPECT_EQ(status(), "Generated successfully");
}

TEST_F(LocaleCommandsTest, GenerateCreatesThenReusesTheLocalesFolder) {
  write("chapters/intro.qorl.csv", kHeader + ",\"fr\"\n\"" + A + "\",\"Bob\",\"Hello\",\"Hello\",\"Salut\"\n");
  open("chapters/intro.qorl");
  clickButton(LocaleAction::generate);
  EXPECT_EQ(status(), "Generated successfully");
  EXPECT_TRUE(exists("chapters/intro.locales/intro.fr.qorll"));
  EXPECT_TRUE(exists("chapters/intro.locales/intro.en.qorll"));
  write("chapters/intro.locales/keep.txt", "mine");
  clickButton(LocaleAction::generate);
  EXPECT_EQ(status(), "Generated successfully");
  EXPECT_EQ(read("chapters/intro.locales/keep.txt"), "mine");

  // A file where the folder should be.
  std::filesystem::remove_all(path("chapters/intro.locales"));
  write("chapters/intro.locales", "");
  peer(app).locale_commands.run(LocaleAction::generate);
  EXPECT_EQ(status(), "Failed to create output folder");
  EXPECT_TRUE(peer(app).views.locale.statusIsProblem);
}

// A translation whose placeholder its line cannot fill would stop a story
// at that line: Generate names it (CSV, ID, column) instead of calling the
// run a success, and ships the cell as it is.
TEST_F(LocaleCommandsTest, GenerateNamesTranslationsWithBrokenPlaceholders) {
  const std::string W = "AAAAAAAA-00000009";
  write("welcome.qorl", "=== welcome {\n    var you = \"Ann\"\n    :: \"Welcome aboard, {you}.\" @" + W + "\n}\n");
  struct Case {
    const char* fr;
    const char* status;
    const char* detail;  // in the panel's detail
  };
  const Case cases[] = {
      {"Bienvenue, {you}.", "Generated with warnings: 1 broken placeholders",
       R"(welcome.qorl.csv: AAAAAAAA-00000009 fr: "{you}" at byte 12 is not a placeholder (write \{ for a brace))"},
      {"Bienvenue, {1}.", "Generated with warnings: 1 broken placeholders",
       "welcome.qorl.csv: AAAAAAAA-00000009 fr: {1} has no value: the line has 1"},
      {"Bienvenue, \\{you\\} {0}.", "Generated successfully", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fr);
    write("welcome.qorl.csv", kHeader + ",\"fr\"\n\"" + W +
                                  "\",\"NONE\",\"Welcome aboard, {you}.\",\"Welcome aboard, {0}.\",\"" + c.fr + "\"\n");
    open("welcome.qorl");  // the panel counts the CSV's rows
    peer(app).views.locale.detail.reset();
    clickButton(LocaleAction::generate);
    EXPECT_EQ(status(), c.status);
    EXPECT_NE(detail().find(c.detail), std::string::npos) << detail();
    EXPECT_NE(read("welcome.locales/welcome.fr.qorll").find(c.fr), std::string::npos);
  }
}

// Stamp All rewrites only what lacks IDs, under no dot name. An open tab's
// file is stamped from the tab's text, unsaved lines included, and the tab is
// then clean; an open tab with nothing to stamp keeps its unsaved text as it
// is, still marked.
TEST_F(LocaleCommandsTest, StampAllStampsTheProjectFromTheOpenTabs) {
  openProject();
  core::TextBuffer& town = open("town.qorl");
  edit(town, "// unsaved town\n");
  const std::string townText = town.text();
  core::TextBuffer& forest = open("forest.qorl");
  edit(forest, "// unsaved forest\n");
  const std::string forestUnsaved = forest.text();
  countWrites();
  clickButton(LocaleAction::stamp_all);

  EXPECT_EQ(status(), "Stamped 1 file(s)");
  EXPECT_FALSE(peer(app).views.locale.statusIsProblem);
  EXPECT_EQ(g_renames, 2);  // the file and the file cache
  EXPECT_EQ(peer(app).views.locale.missingIds, 0u);
  const std::string stamped = read("forest.qorl");
  EXPECT_TRUE(stamped.starts_with("// unsaved forest\n=== forest {")) << stamped;
  EXPECT_EQ(stamped.find("\"Unstamped\"\n"), std::string::npos) << stamped;
  EXPECT_EQ(read("town.qorl"), kTown);
  EXPECT_EQ(read(".drafts/draft.qorl"), kDraft);
  EXPECT_EQ(read(".draft.qorl"), kDraft);
  EXPECT_EQ(forest.text(), stamped);
  EXPECT_FALSE(peer(app).tabs.bar().tabs[1].modified);
  EXPECT_EQ(town.text(), townText);
  EXPECT_TRUE(peer(app).tabs.bar().tabs[0].modified);
  const auto& diff = peer(app).gutter_diffs[path("forest.qorl")];
  EXPECT_EQ(diff.baseline, stamped);
  forest.undo();
  EXPECT_EQ(forest.text(), forestUnsaved);

  // Nothing left to stamp: the writer's new edit stays in the tab, unsaved.
  forest.redo();
  edit(forest, "// again\n");
  peer(app).locale_commands.run(LocaleAction::stamp_all);
  EXPECT_EQ(status(), "Stamped 0 file(s)");
  EXPECT_EQ(g_renames, 2);
  EXPECT_EQ(forest.text(), "// again\n" + stamped);
  EXPECT_TRUE(peer(app).tabs.bar().tabs[1].modified);
}

// Stamp All's writes are no outside changes: nothing is asked about, a
// modified tab's unsaved line is stamped and written with the rest, and a
// file without a tab is stamped on disk.
TEST_F(LocaleCommandsTest, StampAllTakesItsWritesIntoTheOpenTabs) {
  const std::string kMeadow = "=== meadow {\n    :: \"Grass\"\n}\n";
  const std::string kRiver = "=== river {\n    :: \"Water\"\n}\n";
  write("meadow.qorl", kMeadow);
  write("river.qorl", kRiver);
  openProject();
  core::TextBuffer& meadow = open("meadow.qorl");
  core::TextBuffer& river = open("river.qorl");
  edit(river, "// unsaved river\n");
  core::TextBuffer& forest = open("forest.qorl");
  frames(2500);
  clickButton(LocaleAction::stamp_all);
  ASSERT_EQ(status(), "Stamped 3 file(s)");
  EXPECT_EQ(meadow.text(), read("meadow.qorl"));
  EXPECT_NE(meadow.text(), kMeadow);
  EXPECT_EQ(forest.text(), read("forest.qorl"));
  EXPECT_EQ(river.text(), read("river.qorl"));
  EXPECT_TRUE(river.text().starts_with("// unsaved river\n=== river {\n    :: \"Water\" @")) << river.text();
  for (const auto& tab : peer(app).tabs.bar().tabs) EXPECT_FALSE(tab.modified) << tab.id;
  frames(5000);
  EXPECT_FALSE(peer(app).overlays.dialog.visible) << peer(app).overlays.dialog.title;
  EXPECT_FALSE(peer(app).project.externalChangesQueued());
}

// Export All says of each failed story which kind of line holds it back.
TEST_F(LocaleCommandsTest, ExportAllTellsLinesWithoutIdsFromMarkersThatAreNotIds) {
  openProject();
  write("cut.qorl", "=== cut {\n    :: \"Dark\" @K7Q2M9XD\n}\n");
  open("lib/common.qorl");
  clickButton(LocaleAction::export_all);
  EXPECT_EQ(status(), "Exported 2 file(s), 2 failed");
  EXPECT_NE(detail().find("cut.qorl: Some lines have an \"@\" that is not a line ID: mend it or delete it\n"),
            std::string::npos)
      << detail();
  EXPECT_NE(detail().find("forest.qorl: Some lines have no ID: use Stamp IDs first\n"), std::string::npos) << detail();
}

TEST_F(LocaleCommandsTest, ExportAllSkipsIncludeOnlyFilesAndCountsSuccesses) {
  openProject();
  open("lib/common.qorl");
  countWrites();
  clickButton(LocaleAction::export_all);
  // The story that could not be exported is counted and named, with why.
  EXPECT_EQ(status(), "Exported 2 file(s), 1 failed");
  EXPECT_TRUE(peer(app).views.locale.statusIsProblem);
  EXPECT_EQ(detail(), "forest.qorl: Some lines have no ID: use Stamp IDs first\n");
  EXPECT_EQ(g_renames, 3);  // the two CSVs, and the record that puts them in place together
  EXPECT_TRUE(exists("chapters/intro.qorl.csv"));
  EXPECT_TRUE(exists("town.qorl.csv"));
  EXPECT_FALSE(exists("forest.qorl.csv"));
  EXPECT_FALSE(exists("lib/common.qorl.csv"));
  EXPECT_FALSE(exists(".drafts/draft.qorl.csv"));
  EXPECT_FALSE(exists(".draft.qorl.csv"));

  peer(app).locale_commands.run(LocaleAction::stamp_all);
  peer(app).locale_commands.run(LocaleAction::export_all);
  EXPECT_EQ(status(), "Exported 3 file(s)");
}

// Stamp All and Export All over many files are all or nothing: when the
// disk fills up part-way no file changes, and the panel names every file
// that could not be written and why; with room again both go through.
TEST_F(LocaleCommandsTest, StampAllAndExportAllChangeNothingWhenAFileCannotBeWritten) {
  write("meadow.qorl", "=== meadow {\n    :: \"Grass\"\n}\n");
  write("river.qorl", "=== river {\n    :: \"Water\"\n}\n");
  openProject();
  open("town.qorl");  // the panel's buttons act with a file shown
  std::map<std::string, std::string> before;
  for (const char* name : {"chapters/intro.qorl", "town.qorl", "forest.qorl", "meadow.qorl", "river.qorl"}) {
    before[name] = read(name);
  }
  static int room;
  const auto fillTheDiskAfter = [&](int writes) {
    room = writes;
    utils::atomicWriteCalls().write = [](int fd, const void* data, std::size_t size) -> ssize_t {
      if (room-- > 0) return ::write(fd, data, size);
      errno = ENOSPC;
      return -1;
    };
  };
  fillTheDiskAfter(1);
  clickButton(LocaleAction::stamp_all);
  EXPECT_EQ(status(), "Stamp All changed nothing: 2 file(s) could not be written");
  EXPECT_TRUE(peer(app).views.locale.statusIsProblem);
  // Which two depends on the listing's order; each is named with the reason.
  std::size_t named = 0;
  for (const char* name : {"forest.qorl", "meadow.qorl", "river.qorl"}) {
    named += detail().find(std::string(name) + ": the disk is full\n") != std::string::npos;
  }
  EXPECT_EQ(named, 2u) << detail();
  for (const auto& [name, text] : before) EXPECT_EQ(read(name), text) << name;

  utils::atomicWriteCalls() = saved_calls_;
  clickButton(LocaleAction::stamp_all);
  ASSERT_EQ(status(), "Stamped 3 file(s)");

  fillTheDiskAfter(2);
  clickButton(LocaleAction::export_all);
  EXPECT_EQ(status(), "Export All changed nothing: 3 file(s) could not be written");
  EXPECT_NE(detail().find(".qorl.csv: the disk is full\n"), std::string::npos) << detail();
  for (const auto& [name, text] : before) EXPECT_FALSE(exists(name + ".csv")) << name;

  utils::atomicWriteCalls() = saved_calls_;
  clickButton(LocaleAction::export_all);
  EXPECT_EQ(status(), "Exported 5 file(s)");
  for (const auto& [name, text] : before) EXPECT_TRUE(exists(name + ".csv")) << name;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    EXPECT_FALSE(utils::tempFileOwner(e.path().filename().string())) << e.path();
  }
}

TEST_F(LocaleCommandsTest, GenerateAllCountsFailuresWithTheirErrors) {
  openProject();
  open("town.qorl");
  peer(app).locale_commands.run(LocaleAction::stamp_all);
  peer(app).locale_commands.run(LocaleAction::export_all);
  // The include's CSV disagrees with the story's on the language columns.
  write("lib/common.qorl.csv", kHeader + ",\"fr\"\n");
  clickButton(LocaleAction::generate_all);
  EXPECT_EQ(status(), "Generated 2 file(s), 1 failed, 0 with warnings");
  EXPECT_TRUE(peer(app).views.locale.statusIsProblem);
  EXPECT_EQ(detail(), "town.qorl:\nError: CSV header mismatch in " + path("lib/common.qorl.csv") + "\n");
  EXPECT_TRUE(exists("chapters/intro.locales/intro.en.qorll"));
  EXPECT_TRUE(exists("forest.locales/forest.en.qorll"));
  EXPECT_FALSE(exists("lib/common.locales"));

  std::filesystem::remove(path("lib/common.qorl.csv"));
  std::filesystem::remove(path("forest.qorl.csv"));
  peer(app).locale_commands.run(LocaleAction::generate_all);
  EXPECT_EQ(status(), "Generated 3 file(s), 1 with warnings");
  EXPECT_TRUE(peer(app).views.locale.statusIsProblem);
  EXPECT_EQ(detail(), "");
}

// Without a project the project commands do nothing; without a tab the file
// commands do nothing.
TEST_F(LocaleCommandsTest, NothingWithoutAProjectOrATab) {
  for (auto action : {LocaleAction::stamp_ids, LocaleAction::export_csv, LocaleAction::generate}) {
    peer(app).locale_commands.run(action);
    EXPECT_FALSE(peer(app).views.locale.status);
  }
  open("forest.qorl");
  countWrites();
  for (auto action : {LocaleAction::stamp_all, LocaleAction::export_all, LocaleAction::generate_all}) {
    clickButton(action);
    EXPECT_FALSE(peer(app).views.locale.status);
  }
  EXPECT_EQ(g_renames, 0);
  EXPECT_EQ(read("forest.qorl"), kForest);
  EXPECT_FALSE(exists("town.qorl.csv"));
  EXPECT_FALSE(exists("town.locales"));
  // The same press with a project open.
  openProject();
  open("forest.qorl");
  clickButton(LocaleAction::stamp_all);
  EXPECT_EQ(status(), "Stamped 1 file(s)");
}


// Stamp All on files without a tab rewrites them from the disk: every byte
// the writer wrote stays as it was (line ends, a carriage return inside a
// string, NUL bytes, bytes that are not UTF-8, no final line end), and only
// the new IDs are added. A NUL byte is no part of the language: that file is
// refused by name and left exactly as it was.
TEST_F(LocaleCommandsTest, StampAllKeepsEveryByteOfFilesWithoutATab) {
  struct Case {
    const char* name;
    std::string text;
    bool stamps = true;
  };
  using namespace std::string_literals;
  const std::vector<Case> cases = {
      {"crlf.qorl", "=== crlf {\r\n    :: \"One\"\r\n    :: \"Two\"\r\n}\r\n"},
      {"mixed.qorl", "=== mixed {\r\n    :: \"One\"\n    :: \"Two\"\r\n}\n"},
      {"lonecr.qorl", "=== lonecr {\n    :: \"a\rb\"\n}\n"},
      {"nul.qorl", "=== nul {\n    :: \"a\0b\"\n}\n"s, false},
      {"latin.qorl", "=== latin {\n    :: \"caf\xe9 \xff\xfe\"\n}\n"},
      {"noend.qorl", "=== noend {\n    :: \"One\"\n}"},
  };
  for (const auto& c : cases) write(c.name, c.text);
  openProject();
  open("town.qorl");  // the panel's buttons act with a tab open
  clickButton(LocaleAction::stamp_all);
  // The six stampable ones and forest.qorl; the NUL one failed.
  EXPECT_EQ(status(), "Stamped 6 file(s), 1 failed") << detail();
  EXPECT_EQ(detail(), "nul.qorl: The file has syntax errors: fix them first\n");
  const std::regex id(" @[0-9A-Za-z]{8}-[0-9A-Za-z]{8}");
  for (const auto& c : cases) {
    const std::string stamped = read(c.name);
    if (!c.stamps) {
      EXPECT_EQ(stamped, c.text) << c.name;
      continue;
    }
    EXPECT_NE(stamped, c.text) << c.name;
    EXPECT_EQ(std::regex_replace(stamped, id, ""), c.text) << c.name;
  }
}


// Small projects on disk, a command on one of them, and every file checked
// byte for byte afterwards with the panel's status and CSV line: a line ID
// finds its translations wherever the line went, and the panel and Generate
// say only what is true.
namespace story {

const std::string E = "AAAAAAAA-0000000E";  // the line that moves

std::string row(const std::string& id, const std::string& speaker, const std::string& text, const std::string& fr) {
  return "\"" + id + "\",\"" + speaker + "\",\"" + text + "\",\"" + text + "\",\"" + fr + "\"\n";
}
const std::string kFrHeader = kHeader + ",\"fr\"\n";

const std::string kMain = "include \"parts/chapter.qorl\"\n=== main {\n    :Narrator: \"Hello.\" @" + A +
                          "\n    :Narrator: \"The end.\" @" + E + "\n}\n";
const std::string kMainCut = "include \"parts/chapter.qorl\"\n=== main {\n    :Narrator: \"Hello.\" @" + A + "\n}\n";
const std::string kChapter = "=== chapter {\n    :Mara: \"Inside.\" @" + B + "\n}\n";
const std::string kChapterPasted =
    "=== chapter {\n    :Mara: \"Inside.\" @" + B + "\n    :Narrator: \"The end.\" @" + E + "\n}\n";

const std::string kMainCsv = kFrHeader + row(A, "Narrator", "Hello.", "FR Hello.") +
                             row(E, "Narrator", "The end.", "FR The end.");
const std::string kMainCsvCut = kFrHeader + row(A, "Narrator", "Hello.", "FR Hello.");
const std::string kChapterCsv = kFrHeader + row(B, "Mara", "Inside.", "FR Inside.");
const std::string kChapterCsvPasted = kChapterCsv + row(E, "Narrator", "The end.", "FR The end.");

// A compiled locale file of {ID, text} entries.
std::string compiled(const std::vector<std::pair<std::string, std::string>>& entries) {
  auto u32 = [](std::size_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
  };
  std::string head = std::string("QRLC") + '\x01' + '\0' + u32(entries.size());
  std::string texts;
  for (const auto& [id, text] : entries) {
    head += id + u32(texts.size()) + u32(text.size());
    texts += text;
  }
  return head + texts;
}

}  // namespace story

TEST_F(LocaleCommandsTest, ProjectsOnDisk) {
  using namespace story;
  using Files = std::vector<std::pair<std::string, std::optional<std::string>>>;  // absent: no such file
  struct Case {
    const char* name;
    Files before;
    std::string active;                 // the tab open while the command runs
    std::optional<LocaleAction> action;
    Files after;                        // checked byte for byte
    std::string status;
    std::string csvLine;                // the panel's CSV line for the active file
  };
  const Files moved = {{"main.qorl", kMainCut},          {"main.qorl.csv", kMainCsv},
                       {"parts/chapter.qorl", kChapterPasted}, {"parts/chapter.qorl.csv", kChapterCsv}};
  const std::vector<Case> cases = {
      {"a line moved to another file keeps its translation through Export All", moved, "main.qorl",
       LocaleAction::export_all,
       {{"main.qorl.csv", kMainCsvCut}, {"parts/chapter.qorl.csv", kChapterCsvPasted}},
       "Exported 2 file(s)", "CSV: Up to date (1 rows)"},
      {"exporting the file it moved to finds it in the other CSV", moved, "parts/chapter.qorl",
       LocaleAction::export_csv,
       {{"main.qorl.csv", kMainCsv}, {"parts/chapter.qorl.csv", kChapterCsvPasted}},
       "CSV exported", "CSV: Up to date (2 rows)"},
      {"exporting the file it left keeps the row until the other CSV has it", moved, "main.qorl",
       LocaleAction::export_csv,
       {{"main.qorl.csv", kMainCsv}, {"parts/chapter.qorl.csv", kChapterCsv}},
       "CSV exported", "CSV: Up to date (2 rows, 1 held)"},
      {"once the other CSV has it, the file it left lets it go",
       {{"main.qorl", kMainCut}, {"main.qorl.csv", kMainCsv},
        {"parts/chapter.qorl", kChapterPasted}, {"parts/chapter.qorl.csv", kChapterCsvPasted}},
       "main.qorl", LocaleAction::export_csv,
       {{"main.qorl.csv", kMainCsvCut}, {"parts/chapter.qorl.csv", kChapterCsvPasted}},
       "CSV exported", "CSV: Up to date (1 rows)"},
      {"a deleted line's translated row is held for the line's return",
       {{"main.qorl", kMainCut}, {"main.qorl.csv", kMainCsv}, {"parts/chapter.qorl", kChapter}},
       "main.qorl", LocaleAction::export_csv, {{"main.qorl.csv", kMainCsv}, {"parts/chapter.qorl.csv", std::nullopt}},
       "CSV exported", "CSV: Up to date (2 rows, 1 held)"},
      {"a deleted line's row without a translation goes",
       {{"main.qorl", kMainCut}, {"main.qorl.csv", kMainCsvCut + row(E, "Narrator", "The end.", "")},
        {"parts/chapter.qorl", kChapter}},
       "main.qorl", LocaleAction::export_csv, {{"main.qorl.csv", kMainCsvCut}}, "CSV exported",
       "CSV: Up to date (1 rows)"},
      {"the line put back with its ID takes its held row's translation",
       {{"main.qorl", kMain}, {"main.qorl.csv", kMainCsvCut + row(E, "Narrator", "The end.", "FR The end.")},
        {"parts/chapter.qorl", kChapter}},
       "main.qorl", LocaleAction::export_csv, {{"main.qorl.csv", kMainCsv}}, "CSV exported",
       "CSV: Up to date (2 rows)"},
      {"held in another file's CSV, a line put back finds it there",
       {{"main.qorl", kMain}, {"main.qorl.csv", kMainCsvCut},
        {"parts/chapter.qorl", kChapter}, {"parts/chapter.qorl.csv", kChapterCsvPasted}},
       "main.qorl", LocaleAction::export_all,
       {{"main.qorl.csv", kMainCsv}, {"parts/chapter.qorl.csv", kChapterCsv}}, "Exported 2 file(s)",
       "CSV: Up to date (2 rows)"},
      {"a revised line's row is out of date",
       {{"main.qorl", "include \"parts/chapter.qorl\"\n=== main {\n    :Narrator: \"Hello.\" @" + A +
                          "\n    :Narrator: \"So it ends.\" @" + E + "\n}\n"},
        {"main.qorl.csv", kMainCsv}, {"parts/chapter.qorl", kChapter}},
       "main.qorl", std::nullopt, {{"main.qorl.csv", kMainCsv}}, "<none>",
       "CSV: Out of date (2 rows, 1 changed)"},
      {"Generate writes the revised line's story text for en and names it",
       {{"main.qorl", "include \"parts/chapter.qorl\"\n=== main {\n    :Narrator: \"Hello.\" @" + A +
                          "\n    :Narrator: \"So it ends.\" @" + E + "\n}\n"},
        {"main.qorl.csv", kMainCsv}, {"parts/chapter.qorl", kChapter}, {"parts/chapter.qorl.csv", kChapterCsv}},
       "main.qorl", LocaleAction::generate,
       {{"main.locales/main.en.qorll", compiled({{A, "Hello."}, {E, "So it ends."}, {B, "Inside."}})},
        {"main.locales/main.fr.qorll", compiled({{A, "FR Hello."}, {E, "FR The end."}, {B, "FR Inside."}})}},
       "Generated with warnings: 1 lines changed since export", "CSV: Out of date (2 rows, 1 changed)"},
      {"moved to a file without a CSV: its CSV gets the language column",
       {{"main.qorl", kMainCut}, {"main.qorl.csv", kMainCsv}, {"parts/chapter.qorl", kChapterPasted}},
       "main.qorl", LocaleAction::export_all,
       {{"main.qorl.csv", kMainCsvCut},
        {"parts/chapter.qorl.csv", kFrHeader + row(B, "Mara", "Inside.", "") + row(E, "Narrator", "The end.", "FR The end.")}},
       "Exported 2 file(s)", "CSV: Up to date (1 rows)"},
      {"one line deleted and another added is out of date, not up to date",
       {{"main.qorl", "=== main {\n    :Narrator: \"Hello.\" @" + A + "\n    :: \"New.\" @" + C + "\n}\n"},
        {"main.qorl.csv", kMainCsv}},
       "main.qorl", std::nullopt, {{"main.qorl.csv", kMainCsv}}, "<none>",
       "CSV: Out of date (2 rows, 1 missing, 1 held)"},
      {"an unstamped line has no row",
       {{"main.qorl", "=== main {\n    :Narrator: \"Hello.\" @" + A + "\n    :: \"New.\"\n}\n"},
        {"main.qorl.csv", kMainCsvCut}},
       "main.qorl", std::nullopt, {}, "<none>", "CSV: Out of date (1 rows, 1 missing)"},
      {"a repeated language column is refused before anything is written",
       {{"main.qorl", kMainCut},
        {"main.qorl.csv", kHeader + ",\"fr\",\"fr\"\n\"" + A + "\",\"Narrator\",\"Hello.\",\"Hello.\",\"FR\",\"\"\n"},
        {"parts/chapter.qorl", kChapter}},
       "main.qorl", LocaleAction::generate,
       {{"main.locales/main.en.qorll", std::nullopt}, {"main.locales/main.fr.qorll", std::nullopt}},
       "Generate failed", "CSV: Up to date (1 rows)"},
      {"an empty translation is named in the summary",
       {{"main.qorl", kMainCut}, {"main.qorl.csv", kFrHeader + row(A, "Narrator", "Hello.", "")},
        {"parts/chapter.qorl", kChapter}, {"parts/chapter.qorl.csv", kChapterCsv}},
       "main.qorl", LocaleAction::generate,
       {{"main.locales/main.en.qorll", compiled({{A, "Hello."}, {B, "Inside."}})},
        {"main.locales/main.fr.qorll", compiled({{B, "FR Inside."}})}},
       "Generated with warnings: 1 empty translations", "CSV: Up to date (1 rows)"},
      {"every kind of warning with its count, none of the zeros",
       {{"main.qorl", kMainCut}, {"main.qorl.csv", kFrHeader + row(C, "Narrator", "Gone.", "")},
        {"parts/chapter.qorl", kChapter}},
       "main.qorl", LocaleAction::generate,
       {{"main.locales/main.fr.qorll", compiled({})}},
       "Generated with warnings: 2 missing, 1 extra, 1 missing CSVs, 1 empty translations",
       "CSV: Out of date (1 rows, 1 missing, 1 left over)"},
  };
  openProject();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    config::Project::createProject(root, "Game");
    for (const auto& [name, text] : c.before) {
      if (text) write(name, *text);
    }
    open(c.active);
    if (c.action) peer(app).locale_commands.run(*c.action);
    EXPECT_EQ(status(), c.status) << detail();
    for (const auto& [name, text] : c.after) {
      if (!text) {
        EXPECT_FALSE(exists(name)) << name;
      } else {
        EXPECT_EQ(read(name), *text) << name;
      }
    }
    // The sources are never touched.
    for (const auto& [name, text] : c.before) {
      if (text && name.ends_with(".qorl")) {
        EXPECT_EQ(read(name), *text) << name;
      }
    }
    const std::string line = std::string(peer(app).views.locale.csvOutOfDate ? "CSV: Out of date" : "CSV: Up to date") +
                             peer(app).views.locale.csvRowsText();
    EXPECT_EQ(line, c.csvLine);
    while (!peer(app).tabs.bar().tabs.empty()) peer(app).documents.close(0);
  }
}

// The writer's and the translator's day through the panel's buttons: a
// stamped line cut from main.qorl into parts/chapter.qorl, the CSVs already
// translated. The panel tells the truth before and after Export All, and the
// French file Generate writes holds the moved line's translation.
TEST_F(LocaleCommandsTest, MovedLineThroughThePanel) {
  using namespace story;
  // A project of these files alone.
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  config::Project::createProject(root, "Game");
  write("main.qorl", kMainCut);
  write("main.qorl.csv", kMainCsv);
  write("parts/chapter.qorl", kChapterPasted);
  write("parts/chapter.qorl.csv", kChapterCsv);
  openProject();
  open("main.qorl");
  showLocalePanel();
  frame();
  // The moved line's row waits in main.qorl.csv until chapter.qorl.csv has it.
  EXPECT_TRUE(hasText("CSV: Up to date"));
  EXPECT_TRUE(hasText("(2 rows, 1 held)"));

  clickButton(LocaleAction::export_all);
  frame();
  EXPECT_TRUE(hasText("Exported 2 file(s)"));
  EXPECT_TRUE(hasText("CSV: Up to date"));
  EXPECT_TRUE(hasText("(1 rows)"));
  EXPECT_EQ(read("main.qorl.csv"), kMainCsvCut);
  EXPECT_EQ(read("parts/chapter.qorl.csv"), kChapterCsvPasted);

  clickButton(LocaleAction::generate);
  frame();
  EXPECT_TRUE(hasText("Generated successfully"));
  EXPECT_EQ(read("main.locales/main.fr.qorll"),
            compiled({{A, "FR Hello."}, {B, "FR Inside."}, {E, "FR The end."}}));

  // The translator empties a cell: Generate says so, by name.
  write("main.qorl.csv", kFrHeader + row(A, "Narrator", "Hello.", ""));
  clickButton(LocaleAction::generate);
  frame();
  EXPECT_TRUE(hasText("Generated with warnings: 1 empty translations"));
  EXPECT_EQ(read("main.locales/main.fr.qorll"), compiled({{B, "FR Inside."}, {E, "FR The end."}}));
}

// The repeated column is named with its CSV, and nothing is written.
TEST_F(LocaleCommandsTest, RepeatedLanguageColumnIsNamed) {
  write("town.qorl.csv", kHeader + ",\"fr\",\"de\",\"fr\"\n\"" + B + "\",\"Mara\",\"Welcome\",\"Welcome\",\"\",\"\",\"\"\n");
  open("town.qorl");
  clickButton(LocaleAction::generate);
  EXPECT_EQ(status(), "Generate failed");
  EXPECT_EQ(detail(), "Error: repeated language column \"fr\" in " + path("town.qorl.csv") + "\n");
  EXPECT_TRUE(std::filesystem::is_empty(path("town.locales")));
}

// A story of two stamped lines whose CSV has French for both, alone in the project.
class LocaleStoryTest : public LocaleCommandsTest {
 protected:
  void SetUp() override {
    LocaleCommandsTest::SetUp();
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    config::Project::createProject(root, "Game");
    write("main.qorl", kStory);
    write("main.qorl.csv", kCsv);
    openProject();
    open("main.qorl");
    showLocalePanel();
    peer(app).panels.focus(app::PanelId::editor);
    frame();
  }
  void save() {
    key("ctrl+s");
    frame();
  }

  static inline const std::string E = story::E;
  static inline const std::string kStory =
      "=== main {\n    :Narrator: \"Hello.\" @" + A + "\n    :Narrator: \"The end.\" @" + E + "\n}\n";
  static inline const std::string kCsv = story::kFrHeader + story::row(A, "Narrator", "Hello.", "FR Hello.") +
                                         story::row(E, "Narrator", "The end.", "FR The end.");
};

// The writer revises a line after the CSV went to the translator, keeping
// its ID, and saves: the panel says the CSV is out of date, by how many rows;
// Generate writes the story's text into the English file, keeps the French
// one, and names the line whose translation needs a look.
TEST_F(LocaleStoryTest, ARevisedLineIsOutOfDateAndGenerateShipsTheStoryText) {
  using story::compiled;
  EXPECT_TRUE(hasText("CSV: Up to date"));
  EXPECT_TRUE(hasText("(2 rows)"));
  // "The end." selected from its first letter and typed over.
  peer(app).code_editor->buffer().primary() = core::Cursor::at(2, 16);
  for (int i = 0; i < 8; ++i) key("shift+right");
  type("So it ends.");
  frame();
  save();
  EXPECT_EQ(read("main.qorl"),
            "=== main {\n    :Narrator: \"Hello.\" @" + A + "\n    :Narrator: \"So it ends.\" @" + E + "\n}\n");
  EXPECT_TRUE(hasText("CSV: Out of date"));
  EXPECT_TRUE(hasText("(2 rows, 1 changed)"));
  EXPECT_FALSE(hasText("CSV: Up to date"));

  clickButton(LocaleAction::generate);
  frame();
  EXPECT_EQ(status(), "Generated with warnings: 1 lines changed since export");
  EXPECT_NE(detail().find(E + ": \"The end.\" is now \"So it ends.\""), std::string::npos) << detail();
  EXPECT_EQ(read("main.locales/main.en.qorll"), compiled({{A, "Hello."}, {E, "So it ends."}}));
  EXPECT_EQ(read("main.locales/main.fr.qorll"), compiled({{A, "FR Hello."}, {E, "FR The end."}}));
  EXPECT_TRUE(hasText("CSV: Out of date"));

  // Re-exported, the row has the new text; the French stays for review.
  clickButton(LocaleAction::export_csv);
  frame();
  EXPECT_EQ(read("main.qorl.csv"), story::kFrHeader + story::row(A, "Narrator", "Hello.", "FR Hello.") +
                                       "\"" + E + "\",\"Narrator\",\"So it ends.\",\"So it ends.\",\"FR The end.\"\n");
  EXPECT_TRUE(hasText("CSV: Up to date"));
}

// Deleted and saved, exported, put back and saved, exported again: the
// line's French comes back with it, and meanwhile the panel says a row is
// held for it.
TEST_F(LocaleStoryTest, ADeletedAndRestoredLineKeepsItsTranslation) {
  using story::compiled;
  peer(app).code_editor->buffer().primary() = core::Cursor::at(2, 0);
  key("shift+down");
  key("backspace");
  frame();
  save();
  ASSERT_EQ(read("main.qorl"), "=== main {\n    :Narrator: \"Hello.\" @" + A + "\n}\n");
  clickButton(LocaleAction::export_all);
  frame();
  EXPECT_EQ(status(), "Exported 1 file(s)");
  EXPECT_EQ(read("main.qorl.csv"), kCsv);
  EXPECT_TRUE(hasText("CSV: Up to date"));
  EXPECT_TRUE(hasText("(2 rows, 1 held)"));

  // Back with its ID.
  peer(app).panels.focus(app::PanelId::editor);
  key("ctrl+z");
  frame();
  save();
  ASSERT_EQ(read("main.qorl"), kStory);
  clickButton(LocaleAction::export_all);
  frame();
  EXPECT_EQ(read("main.qorl.csv"), kCsv);
  EXPECT_TRUE(hasText("(2 rows)"));
  EXPECT_FALSE(hasText("(2 rows, 1 held)"));
  clickButton(LocaleAction::generate);
  frame();
  EXPECT_EQ(status(), "Generated successfully");
  EXPECT_EQ(read("main.locales/main.fr.qorll"), compiled({{A, "FR Hello."}, {E, "FR The end."}}));
}

}  // namespace

namespace {


// The writer copies the stamped bough and renames the copy: the copy's lines
// carry the first lines' IDs. The panel names each ID used twice, with
// where; it counts none of them as missing and never calls the CSV up to
// date; Export All refuses to put one ID on two rows; Stamp All gives the
// copies fresh IDs, and the first lines keep theirs and their French.
TEST_F(LocaleStoryTest, ACopiedBoughIsNamedAndStampAllGivesTheCopyFreshIds) {
  // The bough's four lines copied below it, the copy's name typed over.
  peer(app).code_editor->buffer().primary() = core::Cursor::at(0, 0);
  for (int i = 0; i < 4; ++i) key("shift+down");
  key("ctrl+c");
  key("ctrl+end");
  key("ctrl+v");
  peer(app).code_editor->buffer().primary() = core::Cursor::at(4, 4);
  for (int i = 0; i < 4; ++i) key("shift+right");
  type("copy");
  frame();
  save();
  const std::string copied = read("main.qorl");
  ASSERT_EQ(copied.find("=== copy"), copied.rfind("=== copy")) << copied;
  ASSERT_NE(copied.find("\"Hello.\" @" + A, copied.find("=== copy")), std::string::npos) << copied;

  frame();
  EXPECT_TRUE(findTextContaining("@" + A + " used twice: main.qorl:2,")) << peer(app).views.locale.duplicates.size();
  EXPECT_TRUE(findTextContaining("@" + E + " used twice: main.qorl:3,"));
  EXPECT_TRUE(hasText("Missing @IDs: 0"));
  EXPECT_TRUE(hasText("CSV: Out of date"));
  EXPECT_FALSE(hasText("CSV: Up to date"));
  EXPECT_EQ(peer(app).views.locale.csvRowsText(), " (2 rows)") << "a copy is no missing row";
  EXPECT_TRUE(textStaysInTheRightPanel());

  clickButton(LocaleAction::export_all);
  frame();
  EXPECT_EQ(status(), "Exported 0 file(s), 1 failed");
  EXPECT_EQ(read("main.qorl.csv"), kCsv) << "no ID on two rows";

  clickButton(LocaleAction::stamp_all);
  frame();
  EXPECT_EQ(status(), "Stamped 1 file(s), 2 copied ID(s) renewed");
  const std::string stamped = read("main.qorl");
  const std::size_t copy = stamped.find("=== copy");
  EXPECT_EQ(stamped.substr(0, copy), copied.substr(0, copy)) << "the first lines keep their IDs";
  EXPECT_EQ(stamped.find(A, copy), std::string::npos) << stamped;
  EXPECT_EQ(stamped.find(E, copy), std::string::npos) << stamped;
  EXPECT_EQ(stamped.size(), copied.size());
  EXPECT_EQ(peer(app).code_editor->buffer().text(), stamped) << "the tab shows what was written";
  EXPECT_FALSE(findTextContaining("used twice"));

  clickButton(LocaleAction::export_all);
  frame();
  EXPECT_EQ(status(), "Exported 1 file(s)");
  const std::string csv = read("main.qorl.csv");
  EXPECT_NE(csv.find(story::row(A, "Narrator", "Hello.", "FR Hello.")), std::string::npos) << csv;
  EXPECT_NE(csv.find(story::row(E, "Narrator", "The end.", "FR The end.")), std::string::npos) << csv;
  EXPECT_EQ(csv.find(A), csv.rfind(A)) << csv;
  EXPECT_EQ(peer(app).views.locale.csvRows, 4u);
  EXPECT_TRUE(hasText("CSV: Up to date"));
}

// A stamped line copied into another file of the project is named in both
// files' panels; Stamp IDs in the file that holds the copy renews it.
TEST_F(LocaleCommandsTest, ALineCopiedIntoAnotherFileIsNamedAndStampIdsRenewsIt) {
  write("zcopy.qorl", "=== zcopy {\n    :Bob: \"Hello\" @" + A + "\n}\n");
  openProject();
  open("chapters/intro.qorl");
  showLocalePanel();
  frame();
  EXPECT_TRUE(findTextContaining("@" + A + " used twice: intro.qorl:2,"));
  EXPECT_FALSE(peer(app).views.locale.buttonEnabled(LocaleAction::stamp_ids)) << "the first keeps its ID";

  open("zcopy.qorl");
  frame();
  EXPECT_TRUE(findTextContaining("@" + A + " used twice: intro.qorl:2,"));
  clickButton(LocaleAction::stamp_ids);
  frame();
  EXPECT_EQ(status(), "IDs stamped, 1 copied ID(s) renewed");
  EXPECT_EQ(read("chapters/intro.qorl"), kIntro);
  const std::string renewed = read("zcopy.qorl");
  EXPECT_EQ(renewed.find(A), std::string::npos) << renewed;
  EXPECT_FALSE(findTextContaining("used twice"));
  EXPECT_TRUE(peer(app).views.locale.duplicates.empty());
}

// The writer copies a stamped line, pastes it above the original and types
// new words over the copy's: Stamp IDs gives the edited copy the fresh ID,
// and the line the CSV row was made for keeps its ID and its French. The
// same line pasted into garden.qorl, which sorts first: Stamp All leaves
// main.qorl as it was and renews the copy.
TEST_F(LocaleStoryTest, AnEditedCopyGetsTheFreshIdWhereverItWasPasted) {
  const std::regex idOf("\"howdy\\.\" @([0-9A-Z]{8}-[0-9A-Z]{8})\n");
  peer(app).code_editor->buffer().primary() = core::Cursor::at(1, 0);
  key("shift+down");
  key("ctrl+c");
  peer(app).code_editor->buffer().primary() = core::Cursor::at(1, 0);
  key("ctrl+v");
  peer(app).code_editor->buffer().primary() = core::Cursor::at(1, 16);
  for (int i = 0; i < 5; ++i) key("shift+right");
  typeKeys("howdy");
  save();
  const std::string copied = "=== main {\n    :Narrator: \"howdy.\" @" + A + "\n    :Narrator: \"Hello.\" @" + A +
                             "\n    :Narrator: \"The end.\" @" + E + "\n}\n";
  ASSERT_EQ(read("main.qorl"), copied);
  frame();
  EXPECT_TRUE(findTextContaining("@" + A + " used twice: main.qorl:2,"));
  EXPECT_EQ(peer(app).views.locale.duplicates, std::vector<std::string>{"@" + A + " used twice: main.qorl:2, main.qorl:3"});

  clickButton(LocaleAction::stamp_ids);
  frame();
  EXPECT_EQ(status(), "IDs stamped, 1 copied ID(s) renewed");
  const std::string stamped = read("main.qorl");
  std::smatch fresh;
  ASSERT_TRUE(std::regex_search(stamped, fresh, idOf)) << stamped;
  EXPECT_NE(fresh[1].str(), A);
  EXPECT_EQ(stamped, "=== main {\n    :Narrator: \"howdy.\" @" + fresh[1].str() + "\n    :Narrator: \"Hello.\" @" + A +
                         "\n    :Narrator: \"The end.\" @" + E + "\n}\n");
  EXPECT_EQ(peer(app).code_editor->buffer().text(), stamped);
  EXPECT_FALSE(findTextContaining("used twice"));

  clickButton(LocaleAction::export_csv);
  frame();
  EXPECT_EQ(read("main.qorl.csv"), story::kFrHeader + "\"" + fresh[1].str() + "\",\"Narrator\",\"howdy.\",\"howdy.\",\"\"\n" +
                                       story::row(A, "Narrator", "Hello.", "FR Hello.") +
                                       story::row(E, "Narrator", "The end.", "FR The end."));

  // "The end." copied into another story, unedited.
  write("garden.qorl", "=== garden {\n}\n");
  peer(app).panels.focus(app::PanelId::editor);
  peer(app).code_editor->buffer().primary() = core::Cursor::at(3, 0);
  key("shift+down");
  key("ctrl+c");
  open("garden.qorl");
  peer(app).panels.focus(app::PanelId::editor);
  peer(app).code_editor->buffer().primary() = core::Cursor::at(1, 0);
  key("ctrl+v");
  save();
  ASSERT_EQ(read("garden.qorl"), "=== garden {\n    :Narrator: \"The end.\" @" + E + "\n}\n");
  clickButton(LocaleAction::stamp_all);
  frame();
  EXPECT_EQ(status(), "Stamped 1 file(s), 1 copied ID(s) renewed");
  EXPECT_EQ(read("main.qorl"), stamped);
  const std::string garden = read("garden.qorl");
  EXPECT_EQ(garden.find(E), std::string::npos) << garden;
  EXPECT_EQ(garden.size(), std::string("=== garden {\n    :Narrator: \"The end.\" @" + E + "\n}\n").size()) << garden;
}

// A typing slip in an ID leaves an "@" that is not one: Stamp IDs leaves it
// as written, so the panel counts it apart from the lines without an ID.
TEST_F(LocaleStoryTest, AMarkerThatIsNotAnIdIsCountedApart) {
  peer(app).code_editor->buffer().primary() = core::Cursor::at(1, 0);
  key("end");
  type("x");
  frame();
  save();
  ASSERT_NE(read("main.qorl").find("@" + A + "x\n"), std::string::npos) << read("main.qorl");
  frame();
  EXPECT_TRUE(hasText("Missing @IDs: 0"));
  EXPECT_TRUE(hasText("Damaged @IDs: 1"));
  EXPECT_FALSE(peer(app).views.locale.buttonEnabled(LocaleAction::stamp_ids)) << "Stamp IDs would leave it";
  EXPECT_EQ(peer(app).views.locale.missingIds, 0u);
  EXPECT_EQ(peer(app).views.locale.damagedIds, 1u);
}

// A failed export's reason is as long as it needs to be: the panel wraps it
// instead of letting it run off its right edge.
TEST_F(LocaleStoryTest, TheExportFailureReasonWrapsInThePanel) {
  utils::atomicWriteCalls().write = csvWriteOnFullDisk;
  clickButton(LocaleAction::export_csv);
  utils::atomicWriteCalls().write = saved_calls_.write;
  frame();
  EXPECT_EQ(status(), "Failed to create CSV");
  EXPECT_EQ(detail(), "main.qorl.csv could not be replaced (the old file is kept as it was): the disk is full");
  EXPECT_TRUE(findTextContaining("main.qorl.csv could not be replaced"));
  EXPECT_TRUE(findTextContaining("the disk is full"));
  EXPECT_TRUE(textStaysInTheRightPanel());
}

// Stamp IDs On Save (Format On Save off) and Stamp All on a line the writer
// typed with a brace right after its text: the new ID is followed by a
// blank, so the brace stays a brace and the story still compiles.
TEST_F(LocaleStoryTest, StampingALineBeforeABraceKeepsTheStoryCompiling) {
  const auto compiles = [&] {
    auto made = module::Module::init(path("main.qorl"));
    return made && backend::pipeline::generateBytecode(**made).has_value();
  };
  config::Settings::program.format_on_save = false;
  config::Settings::program.stamp_ids_on_save = true;
  peer(app).code_editor->buffer().primary() = core::Cursor::at(2, 0);
  key("end");
  key("return");
  type("if true { :: \"Yes.\"}");
  frame();
  save();
  const std::regex saved("if true \\{ :: \"Yes\\.\" @[0-9A-Z]{8}-[0-9A-Z]{8} \\}\n");
  EXPECT_TRUE(std::regex_search(read("main.qorl"), saved)) << read("main.qorl");
  EXPECT_TRUE(compiles()) << read("main.qorl");

  config::Settings::program.stamp_ids_on_save = false;
  key("end");
  key("return");
  type("if true { :: \"No.\"}");
  frame();
  save();
  ASSERT_NE(read("main.qorl").find(":: \"No.\"}"), std::string::npos) << read("main.qorl");
  clickButton(LocaleAction::stamp_all);
  frame();
  EXPECT_EQ(status(), "Stamped 1 file(s)");
  const std::regex stamped("if true \\{ :: \"No\\.\" @[0-9A-Z]{8}-[0-9A-Z]{8} \\}\n");
  EXPECT_TRUE(std::regex_search(read("main.qorl"), stamped)) << read("main.qorl");
  EXPECT_TRUE(compiles()) << read("main.qorl");
}

}  // namespace
