// A writer's story in two files, as the writer met it: main.qorl includes
// parts/chapter.qorl, whose bough diverts to a bough of main.qorl. What the
// editor reports after opening, saving, renaming and restarting; the
// diagnostic peek; the test view's failed runs; the locale panel after saves.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/actions.h"
#include "editor/editor_geometry.h"
#include "app/indexed_project.h"
#include "support/app_peer.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;
using PeekState = editor::DiagPeek::State;
using testsupport::peer;

constexpr std::string_view kMain =
    "include \"parts/chapter.qorl\"\n"
    "=== start {\n"
    "    => chapter\n"
    "}\n"
    "=== ending {\n"
    "    fin\n"
    "}\n";
constexpr std::string_view kChapter =
    "=== chapter {\n"
    "    :: \"A cave.\"\n"
    "    => ending\n"
    "}\n";

// main.qorl with a misspelt line and a divert to a bough nowhere.
constexpr std::string_view kMisspeltAndBroken =
    "include \"parts/chapter.qorl\"\n"
    "\n"
    "=== start {\n"
    "    :: \"A mountian.\"\n"
    "    => cellar\n"
    "}\n"
    "\n"
    "=== ending {\n"
    "    fin\n"
    "}\n";

class StoryDiagnostics : public IndexedProjectTest {
 protected:
  void SetUp() override {
    IndexedProjectTest::SetUp();
    main_ = write("main.qorl", std::string(kMain));
    chapter_ = write("parts/chapter.qorl", std::string(kChapter));
  }
  // The whole program closed and started again in the same configuration.
  void restart() {
    app->shutdown();
    app.reset();
    anim::Animator::global().deinit();
    startApp(platform::Size{1280, 800});
  }
  // The spelling marks of the file, the words as written.
  std::vector<std::string> marked(const std::string& path) const {
    std::vector<std::string> out;
    if (!peer(app).diagnostics) return out;
    if (const auto* list = peer(app).diagnostics->find(path)) {
      for (const auto& d : *list) {
        if (d.source != analysis::Diagnostics::Source::spell_check) continue;
        const std::size_t open = d.message.find('"');
        out.push_back(d.message.substr(open + 1, d.message.size() - open - 2));
      }
    }
    return out;
  }
  // The next `count` first checks started hold their result until
  // `release()` (or until they are told to stop).
  void holdChecks(int count) {
    held_ = count;
    peer(app).project.projectCheck().before_hand_over = [this](const std::atomic<bool>& stopping) {
      if (held_.fetch_sub(1) <= 0) return;
      while (!released_.load() && !stopping.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
  }
  void release() { released_ = true; }
  void typeAt(std::size_t line, std::size_t col, std::size_t erase, std::string_view text) {
    core::Cursor& c = peer(app).code_editor->buffer().primary();
    c = core::Cursor::at(line, col);
    for (std::size_t i = 0; i < erase; ++i) key("backspace");
    type(text);
    frame();
  }
  // A click into the editor's empty text area, below the story's lines.
  void focusEditor() {
    click(static_cast<float>(peer(app).panels.editorPanel().x + peer(app).panels.editorPanel().width / 2),
          static_cast<float>(peer(app).panels.editorPanel().y + 300));
    frame();
  }
  void clickText(std::string_view text) {
    const auto at = findText(text);
    ASSERT_TRUE(at) << text;
    click(at->x + 4, at->y + 4);
    frame();
  }

  std::string main_, chapter_;
  std::atomic<int> held_{0};
  std::atomic<bool> released_{false};
};

TEST_F(StoryDiagnostics, AReopenedProjectShowsTheErrorsItWasClosedWith) {
  write("main.qorl", "include \"parts/chapter.qorl\"\n=== start {\n    => cellar\n}\n=== ending {\n    fin\n}\n");
  openProject();
  const auto broken = compilerDiagnostics(main_);
  ASSERT_EQ(broken.size(), 1u);
  EXPECT_TRUE(fs::exists(project / ".mirvel/cache/file_hashes.json"));
  // The hashes now match the files: nothing changed, yet the error stays.
  peer(app).projects.openPath(project.path());
  untilChecked();
  EXPECT_EQ(compilerDiagnostics(main_), broken);
  restart();
  openProject();
  EXPECT_EQ(compilerDiagnostics(main_), broken);
  EXPECT_EQ(compilerDiagnostics(chapter_), std::vector<std::string>{});
}

TEST_F(StoryDiagnostics, AnErrorMarkMovesWithItsLineUntilTheNextSave) {
  // The broken divert is on line 2; each step edits above or at it without
  // saving, and the mark must stand on the divert's line as the tab shows it
  // (the same line a save's analysis then finds it on).
  write("main.qorl", "include \"parts/chapter.qorl\"\n=== start {\n    => cellar\n}\n=== ending {\n    fin\n}\n");
  openProject();
  openAt(main_, 0, 0);
  const auto markLine = [&]() -> std::optional<std::size_t> {
    const auto* list = peer(app).diagnostics->find(main_);
    if (!list || list->size() != 1) return std::nullopt;
    return list->front().line;
  };
  const auto divertLine = [&]() -> std::optional<std::size_t> {
    const core::TextBuffer& b = peer(app).code_editor->buffer();
    for (std::size_t i = 0; i < b.lineCount(); ++i) {
      if (b.line(i).find("=> cellar") != std::string_view::npos) return i;
    }
    return std::nullopt;
  };
  ASSERT_EQ(markLine(), std::optional<std::size_t>(2));
  const struct {
    const char* what;
    std::function<void()> edit;
  } steps[] = {
      {"three lines added above", [&] { typeAt(1, 11, 0, ""); key("return"); key("return"); key("return"); frame(); }},
      {"a line taken out above", [&] { typeAt(2, 0, 0, ""); key("backspace"); frame(); }},
      {"the divert's line split before its text", [&] { typeAt(*divertLine(), 0, 0, ""); key("return"); frame(); }},
      {"the divert's line split after its text",
       [&] { typeAt(*divertLine(), peer(app).code_editor->buffer().line(*divertLine()).size(), 0, ""); key("return"); frame(); }},
      {"two lines above joined into one", [&] { typeAt(1, 0, 0, ""); key("backspace"); frame(); }},
      {"undo of the join", [&] { chord("ctrl+z"); }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.edit();
    ASSERT_TRUE(divertLine());
    EXPECT_EQ(markLine(), divertLine());
  }
  // The save (formatting the text) is analysed anew: the mark stays on the
  // divert's line.
  chord("ctrl+s");
  EXPECT_EQ(markLine(), divertLine());
}

// A file changed by another program reloads into its clean tab after the
// analysis of its new text: the marks found there are not moved again by
// the reload's own line changes.
TEST_F(StoryDiagnostics, AReloadedTabShowsTheMarksOfTheNewText) {
  const std::string broken = "include \"parts/chapter.qorl\"\n=== start {\n    => cellar\n}\n=== ending {\n    fin\n}\n";
  write("main.qorl", broken);
  openProject();
  openAt(main_, 0, 0);
  ASSERT_EQ(compilerDiagnostics(main_).size(), 1u);
  ASSERT_EQ(compilerDiagnostics(main_)[0].substr(0, 2), "2 ");
  testsupport::writeAll(main_, "// one\n// two\n// three\n" + broken);
  for (int i = 0; i < 2000 && peer(app).code_editor->buffer().text() == broken; ++i) frame(16);
  ASSERT_NE(peer(app).code_editor->buffer().text(), broken) << "the tab reloads";
  frames(100);
  ASSERT_EQ(compilerDiagnostics(main_).size(), 1u);
  EXPECT_EQ(compilerDiagnostics(main_)[0].substr(0, 2), "5 ");
}

TEST_F(StoryDiagnostics, AnIncludedChapterIsCompiledWithTheFileThatIncludesIt) {
  openProject();
  EXPECT_EQ(compilerDiagnostics(chapter_), std::vector<std::string>{}) << "no false \"Could not find path 'ending'\"";
  EXPECT_EQ(compilerDiagnostics(main_), std::vector<std::string>{});
  // An edit saved in the chapter keeps it clean.
  openAt(chapter_, 1, 17);
  key("return");
  type("    :: \"Dark.\"");
  chord("ctrl+s");
  ASSERT_EQ(testsupport::readAll(chapter_), "=== chapter {\n    :: \"A cave.\"\n    :: \"Dark.\"\n    => ending\n}\n");
  EXPECT_EQ(compilerDiagnostics(chapter_), std::vector<std::string>{});
  EXPECT_EQ(compilerDiagnostics(main_), std::vector<std::string>{});
}

TEST_F(StoryDiagnostics, ChangingRenamingOrDeletingTheChapterRecompilesMain) {
  openProject();
  // The chapter's bough renamed and saved: main's divert to it breaks.
  openAt(chapter_, 0, 11);
  typeAt(0, 11, 7, "cave");
  chord("ctrl+s");
  ASSERT_EQ(testsupport::readAll(chapter_).substr(0, 14), "=== cave {\n   ");
  ASSERT_EQ(compilerDiagnostics(main_).size(), 1u);
  EXPECT_NE(compilerDiagnostics(main_)[0].find("chapter"), std::string::npos) << compilerDiagnostics(main_)[0];
  EXPECT_EQ(compilerDiagnostics(chapter_), std::vector<std::string>{});
  typeAt(0, 8, 4, "chapter");
  chord("ctrl+s");
  EXPECT_EQ(compilerDiagnostics(main_), std::vector<std::string>{});

  // Renamed in the file tree: main misses it at once.
  peer(app).overlays.context_menu.context_path = chapter_;
  app::actions::renameFile(*app);
  frame();
  ASSERT_TRUE(peer(app).overlays.dialog.visible);
  for (int i = 0; i < 20; ++i) key("backspace");
  type("cave.qorl");
  key("return");
  frame();
  const std::string cave = project / "parts/cave.qorl";
  ASSERT_TRUE(fs::exists(cave));
  ASSERT_EQ(compilerDiagnostics(main_).size(), 1u);
  EXPECT_NE(compilerDiagnostics(main_)[0].find("Include file 'chapter.qorl' not found"), std::string::npos) << compilerDiagnostics(main_)[0];

  // Renamed back, then deleted.
  peer(app).overlays.context_menu.context_path = cave;
  app::actions::renameFile(*app);
  frame();
  for (int i = 0; i < 20; ++i) key("backspace");
  type("chapter.qorl");
  key("return");
  frame();
  EXPECT_EQ(compilerDiagnostics(main_), std::vector<std::string>{});
  EXPECT_EQ(compilerDiagnostics(chapter_), std::vector<std::string>{});
  peer(app).overlays.context_menu.context_path = chapter_;
  app::actions::deleteFile(*app);
  frame();
  clickText("Yes");
  ASSERT_FALSE(fs::exists(chapter_));
  EXPECT_EQ(compilerDiagnostics(main_).size(), 1u);
}

// The compiler's warnings about likely mistakes reach the editor: a '='
// typed away from a condition's '==' and saved is marked as a warning.
TEST_F(StoryDiagnostics, AnAssignmentTypedIntoAConditionIsMarkedAsAWarning) {
  // Laid out as saving formats it, so lines stay where they are.
  write("main.qorl",
        "include \"parts/chapter.qorl\"\nvar coins = 1\n\n=== start {\n    if coins == 3 {\n        fin\n    }\n"
        "    => chapter\n}\n\n=== ending {\n    fin\n}\n");
  openProject();
  ASSERT_EQ(compilerDiagnostics(main_), std::vector<std::string>{});
  openAt(main_, 0, 0);
  const core::TextBuffer& text = peer(app).code_editor->buffer();
  std::size_t line = 0;
  while (line < text.lineCount() && text.line(line) != "    if coins == 3 {") ++line;
  ASSERT_LT(line, text.lineCount()) << text.text();
  typeAt(line, 15, 1, "");  // one '=' of the two taken out
  chord("ctrl+s");
  ASSERT_EQ(text.line(line), "    if coins = 3 {") << text.text();
  EXPECT_EQ(compilerDiagnostics(main_),
            std::vector<std::string>{std::to_string(line) + " assignment used as a condition; did you mean '=='?"});
  const auto* list = peer(app).diagnostics->find(main_);
  ASSERT_TRUE(list != nullptr && list->size() == 1);
  EXPECT_EQ(list->front().severity, frontend::error::Severity::warning);
  // With warnings peeked at too (the setting is program-wide: put back after).
  struct Restore {
    config::DiagnosticPeekAutoShow saved = config::Settings::program.diagnostic_peek_auto_show;
    ~Restore() { config::Settings::program.diagnostic_peek_auto_show = saved; }
  } restore;
  config::Settings::program.diagnostic_peek_auto_show = config::DiagnosticPeekAutoShow::warn_and_error;
  chord("left");  // away and back: the cursor rests on the marked line again
  chord("right");
  frames(500);
  ASSERT_EQ(peer(app).code_editor->diagPeek().state, PeekState::shown);
  const auto label = findTextContaining("warning: ");
  ASSERT_TRUE(label) << "the peek names the warning as one";
  EXPECT_NE(label->text.find("assignment used as a condition"), std::string::npos) << label->text;
}

TEST_F(StoryDiagnostics, ThePeekNamesTheSeverityAndClosesWhenItsErrorIsGone) {
  // Laid out as saving formats it, so lines stay where they are.
  write("main.qorl", "include \"parts/chapter.qorl\"\n\n=== start {\n    => cellar\n}\n\n=== ending {\n    fin\n}\n");
  openProject();
  ASSERT_EQ(compilerDiagnostics(main_).size(), 1u);
  const editor::DiagPeek& peek = peer(app).code_editor->diagPeek();
  openAt(main_, 3, 13);  // the end of "    => cellar"
  frames(500);
  ASSERT_EQ(peek.state, PeekState::shown);
  const auto label = findTextContaining("error: ");
  ASSERT_TRUE(label) << "the peek names the error as one";
  EXPECT_NE(label->text.find("cellar"), std::string::npos) << label->text;
  EXPECT_FALSE(findTextContaining("note: ")) << "an error is not a note";

  // Fixed by keys; the cursor rests on the line, whose old diagnostic
  // stands until the save.
  typeAt(3, 13, 6, "ending");
  frames(500);
  ASSERT_EQ(peek.state, PeekState::shown);
  chord("ctrl+s");
  ASSERT_EQ(compilerDiagnostics(main_), std::vector<std::string>{});
  frames(300);
  EXPECT_EQ(peek.state, PeekState::idle);
  EXPECT_FALSE(findTextContaining("error: "));

  // Broken again and saved: Escape closes the peek, and it stays closed
  // while the cursor stays.
  typeAt(3, 13, 6, "cellar");
  chord("ctrl+s");
  chord("left");  // away and back: the cursor rests on the error again
  chord("right");
  frames(500);
  ASSERT_EQ(peek.state, PeekState::shown);
  key("escape");
  frames(300);
  EXPECT_EQ(peek.state, PeekState::idle);
  frames(600);
  EXPECT_EQ(peek.state, PeekState::idle);
}

TEST_F(StoryDiagnostics, TheTestViewCountsFailedRunsAndNamesTheFirstError) {
  write("main.qorl",
        "include \"parts/chapter.qorl\"\n"
        "fn half |x| {\n"
        "    return x / \"two\"\n"
        "}\n"
        "=== start {\n"
        "    => chapter\n"
        "}\n"
        "=== ending {\n"
        "    fork {\n"
        "        ~ \"Left\" {\n"
        "            fin\n"
        "        }\n"
        "        ~ \"Right\" {\n"
        "            :: \"{half(4)}\"\n"
        "            fin\n"
        "        }\n"
        "    }\n"
        "}\n");
  openProject();
  peer(app).views.test.seedSource = [] {
    static std::uint64_t next = 1;
    return next++;
  };
  openAt(main_, 4, 0);  // "=== start {"
  click(1256, 90);      // the Test view's icon
  frames(300);
  ASSERT_EQ(peer(app).views.test.bough, "start");
  clickText("Run Test");
  for (int i = 0; i < 20 && peer(app).views.test.state == ui::TestView::State::running; ++i) frame();
  ASSERT_EQ(peer(app).views.test.state, ui::TestView::State::done);
  const std::uint64_t failed = peer(app).views.test.failedRuns;
  EXPECT_GT(failed, 10u);
  EXPECT_LT(failed, 90u);
  EXPECT_TRUE(hasText("Failed runs: " + std::to_string(failed) + " of 100"));
  EXPECT_TRUE(hasText("First error: Cannot perform binary operation on types of 'number' and 'string'"));
  EXPECT_TRUE(hasText("at main.qorl:3"));
  // The runs that reached the end still count their visits; no others do.
  for (const auto& row : peer(app).views.test.results) EXPECT_LE(row.visits, 100u - failed) << row.name;

  // The story view names the place of the same error.
  peer(app).views.story.startStory(main_, "start", std::nullopt);
  peer(app).views.story.selectChoice(1);
  bool named = false;
  for (const auto& entry : peer(app).views.story.history) {
    named = named || entry.text.find("(at main.qorl:3)") != std::string::npos;
  }
  EXPECT_TRUE(named);
}

// F5, the gutter's test marker and the test view's cursor following in the
// chapter start the story of the file that includes it: compiled alone, the
// chapter would not know main's globals ("Unknown name 'coins'").
TEST_F(StoryDiagnostics, PlayingTheChapterStartsTheStoryThatIncludesIt) {
  write("main.qorl",
        "var coins = 6\n"
        "include \"parts/chapter.qorl\"\n"
        "=== start {\n"
        "    => chapter\n"
        "}\n"
        "=== ending {\n"
        "    :: \"The end.\"\n"
        "    fin\n"
        "}\n");
  write("parts/chapter.qorl",
        "=== chapter {\n"
        "    :: \"A cave, {coins} coins.\"\n"
        "    => ending\n"
        "}\n");
  openProject();
  openAt(chapter_, 1, 6);
  ASSERT_EQ(compilerDiagnostics(chapter_), std::vector<std::string>{});
  key("f5");
  frame();
  EXPECT_EQ(peer(app).views.story.file_path, main_);
  EXPECT_EQ(peer(app).views.story.bough_path, "chapter");
  std::vector<std::string> lines;
  for (const auto& e : peer(app).views.story.history) lines.push_back(e.text);
  EXPECT_EQ(lines, (std::vector<std::string>{"A cave, 6 coins.", "The end."}));
  EXPECT_EQ(peer(app).views.story.story_of, "(story of main.qorl)");
  frames(300);  // the right panel slides open
  EXPECT_TRUE(hasText("(story of main.qorl)")) << "the story page names the file it plays";

  // Alt on the gutter's marker: the test view runs main's story.
  const ui::Rect rect = peer(app).window_layout.editorContentRectWithTabs();
  const auto decl = findTextContaining("=== chapter");
  ASSERT_TRUE(decl);
  const float x = rect.x + editor::geometry::kLeftMargin + 2.0f;
  peer(app).views.story.teardown();
  click(x, decl->y + 3.0f);  // the plain marker plays, as F5 does
  frame();
  EXPECT_EQ(peer(app).views.story.file_path, main_);
  altClick(x, decl->y + 3.0f);
  frame();  // the run starts once the tab's save landed
  ASSERT_EQ(peer(app).panels.rightView(), app::RightPanelView::test);
  EXPECT_EQ(peer(app).views.test.file, main_);
  EXPECT_EQ(peer(app).views.test.bough, "chapter");
  for (int i = 0; i < 50 && peer(app).views.test.state == ui::TestView::State::running; ++i) frame();
  ASSERT_EQ(peer(app).views.test.state, ui::TestView::State::done) << peer(app).views.test.message.value_or("");
  EXPECT_EQ(peer(app).views.test.failedRuns, 0u);

  // A second story including the chapter: the first by path plays, and the
  // pages say which. The test view follows the cursor to it.
  const std::string extra = write("extra.qorl",
                                  "var coins = 1\n"
                                  "include \"parts/chapter.qorl\"\n"
                                  "=== ending {\n"
                                  "    :: \"Elsewhere.\"\n"
                                  "}\n");
  openProject();
  openAt(chapter_, 2, 4);
  if (!peer(app).panels.right().visible) peer(app).panels.toggleStoryPanel();
  peer(app).panels.setRightView(app::RightPanelView::test);
  frame();
  EXPECT_EQ(peer(app).views.test.file, extra);
  EXPECT_EQ(peer(app).views.test.story_of, "(story of extra.qorl)");
  frames(300);
  EXPECT_TRUE(hasText("(story of extra.qorl)")) << "the test page names the file it tests";
  key("f5");
  frame();
  EXPECT_EQ(peer(app).views.story.file_path, extra);
  lines.clear();
  for (const auto& entry : peer(app).views.story.history) lines.push_back(entry.text);
  EXPECT_EQ(lines, (std::vector<std::string>{"A cave, 1 coins.", "Elsewhere."}));

  // A file that nothing includes plays itself, and the pages name no other.
  openAt(main_, 6, 4);
  key("f5");
  frame();
  EXPECT_EQ(peer(app).views.story.file_path, main_);
  EXPECT_EQ(peer(app).views.story.bough_path, "ending");
  EXPECT_EQ(peer(app).views.story.story_of, std::nullopt);
}

TEST_F(StoryDiagnostics, TheLocalePanelFollowsSavesAndSaysWhyAnExportFailed) {
  openProject();
  openAt(chapter_, 0, 0);
  click(1256, 198);  // the Locale view's icon
  frames(300);
  ASSERT_TRUE(hasText("Missing @IDs: 1")) << "the chapter's line is unstamped";
  clickText("Stamp IDs");
  ASSERT_TRUE(hasText("IDs stamped"));
  chord("ctrl+s");
  ASSERT_TRUE(hasText("Missing @IDs: 0"));
  ASSERT_TRUE(hasText("Localizable lines: 1"));

  // A new line typed and saved: counted at once, and Stamp IDs takes it.
  const std::size_t end = peer(app).code_editor->buffer().line(1).size();
  focusEditor();
  openAt(chapter_, 1, end);
  key("return");
  type("    :: \"Dark.\"");
  chord("ctrl+s");
  EXPECT_TRUE(hasText("Localizable lines: 2"));
  EXPECT_TRUE(hasText("Missing @IDs: 1"));
  clickText("Stamp IDs");
  EXPECT_TRUE(hasText("IDs stamped"));
  EXPECT_TRUE(hasText("Missing @IDs: 0"));
  chord("ctrl+s");

  // An export that cannot work says why.
  clickText("Export CSV");
  ASSERT_TRUE(hasText("CSV exported"));
  focusEditor();
  openAt(chapter_, 0, 0);
  type("=== {");  // a syntax error, saved
  key("return");
  chord("ctrl+s");
  clickText("Re-export CSV");
  EXPECT_TRUE(hasText("Export failed"));
  EXPECT_TRUE(findTextContaining("syntax error")) << "the reason is shown";
}

TEST_F(StoryDiagnostics, OpeningLeavesTheCompileAndSpellingToTheirThreadAndTakesThemInAFrame) {
  write("main.qorl", std::string(kMisspeltAndBroken));
  config::Project::createProject(project.path(), "Project");
  holdChecks(1);
  peer(app).projects.openPath(project.path());
  // The opening call compiled nothing: the window draws on meanwhile.
  EXPECT_FALSE(peer(app).diagnostics.has_value());
  frames(200);
  EXPECT_FALSE(peer(app).diagnostics.has_value());
  EXPECT_EQ(peer(app).code_editor->shown().diagnostics, nullptr);
  release();
  untilChecked();
  ASSERT_TRUE(peer(app).diagnostics.has_value());
  ASSERT_EQ(compilerDiagnostics(main_).size(), 1u);
  EXPECT_NE(compilerDiagnostics(main_)[0].find("cellar"), std::string::npos) << compilerDiagnostics(main_)[0];
  EXPECT_EQ(marked(main_), std::vector<std::string>{"mountian"});
  EXPECT_EQ(marked(chapter_), std::vector<std::string>{});
  // The checker the thread built is the shell's from now on.
  EXPECT_TRUE(peer(app).project.spellReady());
  EXPECT_EQ(peer(app).code_editor->shown().diagnostics, &*peer(app).diagnostics);
}

TEST_F(StoryDiagnostics, ASaveMadeWhileTheyAreBuiltIsNotUndoneByTheirArrival) {
  write("main.qorl", std::string(kMisspeltAndBroken));
  config::Project::createProject(project.path(), "Project");
  holdChecks(1);
  peer(app).projects.openPath(project.path());
  untilFileCache();
  openAt(main_, 0, 0);
  // The misspelling and the broken divert replaced by others, and saved.
  typeAt(3, 18, 8, "hilside");
  typeAt(4, 13, 6, "cave");
  chord("ctrl+s");
  std::string saved(kMisspeltAndBroken);
  saved.replace(saved.find("mountian"), 8, "hilside");
  saved.replace(saved.find("cellar"), 6, "cave");
  ASSERT_EQ(testsupport::readAll(main_), saved);
  ASSERT_TRUE(peer(app).project.projectCheck().running());
  // The thread read the file before the save; what it found is older.
  release();
  untilChecked();
  ASSERT_EQ(compilerDiagnostics(main_).size(), 1u);
  EXPECT_NE(compilerDiagnostics(main_)[0].find("cave"), std::string::npos) << compilerDiagnostics(main_)[0];
  EXPECT_EQ(marked(main_), std::vector<std::string>{"hilside"});
}

TEST_F(StoryDiagnostics, AWordIgnoredWhileTheyAreBuiltIsNotMarkedAgainByThem) {
  write("main.qorl", "include \"parts/chapter.qorl\"\n=== start {\n    :: \"A mountian.\"\n    => chapter\n}\n");
  openProject();
  ASSERT_EQ(marked(main_), std::vector<std::string>{"mountian"});
  // Opened again: the shell's checker exists, and the thread checks with a
  // copy of it.
  holdChecks(1);
  peer(app).projects.openPath(project.path());
  untilFileCache();
  openAt(main_, 3, 10);
  peer(app).commands.postSpellIgnore("mountian");
  frame();
  EXPECT_TRUE(peer(app).spell_check->isIgnored("mountian"));
  release();
  untilChecked();
  EXPECT_EQ(marked(main_), std::vector<std::string>{});
}

TEST_F(StoryDiagnostics, OpeningAnotherProjectOrClosingMeanwhileDropsThem) {
  write("main.qorl", "include \"parts/chapter.qorl\"\n=== start {\n    => cellar\n}\n");
  config::Project::createProject(project.path(), "Project");
  const std::string other = project / "other";
  fs::create_directories(other);
  config::Project::createProject(other, "Other");
  const std::string lone = write("other/lone.qorl", "=== lone {\n    :: \"A mountian.\"\n}\n");
  // The first project's check is held; the second's is not.
  holdChecks(1);
  peer(app).projects.openPath(project.path());
  untilFileCache();
  ASSERT_TRUE(peer(app).project.projectCheck().running());
  peer(app).projects.openPath(other);
  untilChecked();
  ASSERT_TRUE(peer(app).diagnostics.has_value());
  EXPECT_EQ(compilerDiagnostics(main_), std::vector<std::string>{});
  EXPECT_EQ(marked(lone), std::vector<std::string>{"mountian"});
  EXPECT_EQ(peer(app).diagnostics->files.size(), 1u);
  // Closed while held: nothing arrives after it.
  holdChecks(1);
  peer(app).projects.openPath(project.path());
  untilFileCache();
  ASSERT_TRUE(peer(app).project.projectCheck().running());
  peer(app).projects.close();
  EXPECT_FALSE(peer(app).project.projectCheck().running());
  frames(100);
  EXPECT_FALSE(peer(app).diagnostics.has_value());
  EXPECT_EQ(peer(app).code_editor->shown().diagnostics, nullptr);
}

}  // namespace
}  // namespace apptest
