// Playing a story from the editor (F5, the gutter's play and test markers, the
// test view following the cursor) and the story saves behind the story view's
// Save, Save As and Load.
#include <gtest/gtest.h>
#include <time.h>
#include <cerrno>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "app/actions.h"
#include "app/app_fixture.h"
#include "app/qorl_playback.h"
#include "app/story_state.h"
#include "config/project.h"
#include "editor/editor_geometry.h"
#include "ui/activity_bar.h"
#include "utils/atomic_file.h"
#include "support/app_peer.h"

namespace {

using apptest::LoggedAppTest;
using Kind = ui::StoryView::EntryKind;
using testsupport::peer;

// Nested boughs and boughs in both branches of an if. The
// comments give the 0-based line numbers the tests use.
constexpr std::string_view kStory =
    "// Boughs to start from.\n"   // 0
    "var gold = 0\n"               // 1
    "\n"                           // 2
    "=== opening {\n"              // 3
    "    :Guide: \"Opening.\"\n"   // 4
    "    gold = 5\n"               // 5
    "    :Guide: \"Gold {gold}.\"\n"  // 6
    "}\n"                          // 7
    "\n"                           // 8
    "=== outer {\n"                // 9
    "    :Guide: \"Outer.\"\n"     // 10
    "    === inner {\n"            // 11
    "        :Guide: \"Inner.\"\n"  // 12
    "    }\n"                      // 13
    "    if gold > 0 {\n"          // 14
    "        === rich {\n"         // 15
    "            :Guide: \"Rich.\"\n"  // 16
    "        }\n"                  // 17
    "    } else {\n"               // 18
    "        === poor {\n"         // 19
    "            :Guide: \"Poor.\"\n"  // 20
    "        }\n"                  // 21
    "    }\n"                      // 22
    "}\n"                          // 23
    "=== check {\n"                // 24
    "    if gold > 0 {\n"          // 25
    "        :: \"Rich.\"\n"
    "    } else {\n"
    "        :: \"Poor.\"\n"
    "    }\n"
    "}\n";

class StoryPlayTest : public LoggedAppTest {
 protected:
  void SetUp() override {
    LoggedAppTest::SetUp();
    story = project / "story.qorl";
    testsupport::writeAll(story, std::string(kStory));
  }

  void openStory() {
    ASSERT_TRUE(peer(app).documents.open(story));
    frame();
  }
  core::TextBuffer& buffer() { return peer(app).code_editor->buffer(); }
  void cursorTo(std::size_t line, std::size_t col = 0) {
    buffer().primary() = core::Cursor::at(line, col);
  }
  // F5 and the frame that carries it out.
  void playKey() {
    key("f5");
    frame();
  }
  std::string logText() const { return testsupport::readAll(home / "mirvel/mirvel.log"); }
  std::vector<std::string> storyLines() const {
    std::vector<std::string> out;
    for (const auto& e : peer(app).views.story.history) {
      if (e.kind == Kind::line) out.push_back(e.speaker.value_or("") + ": " + e.text);
    }
    return out;
  }
  void openProject() {
    config::Project::createProject(project.path(), "Plays");
    peer(app).projects.openPath(project.path());
    frames(100);
  }
  std::string savesFolder() const { return project.path() + "/.mirvel/saves"; }
  // Plays "opening" to its end so that the story view offers Save, Save As and Load.
  void playToTheEnd() {
    cursorTo(4);
    playKey();
    ASSERT_EQ(peer(app).views.story.play_state, ui::StoryView::PlayState::ended);
  }
  // Answers the open "Save name:" prompt.
  void answerPrompt(std::string_view text) {
    ASSERT_TRUE(peer(app).overlays.dialog.visible);
    ASSERT_EQ(peer(app).overlays.dialog.title, "Save name:");
    type(text);
    key("return");
    frame();
  }

  std::string story;
};

TEST_F(StoryPlayTest, F5StartsTheBoughAtOrAboveTheCursor) {
  openStory();
  struct Case {
    std::size_t line;
    std::optional<std::string> bough;
  };
  const std::vector<Case> cases = {
      {0, std::nullopt},  {2, std::nullopt},      {3, "opening"},     {6, "opening"},    {8, "opening"},
      {11, "outer.inner"}, {12, "outer.inner"}, {16, "outer.rich"}, {20, "outer.poor"}, {25, "check"},
      {10, "outer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    peer(app).views.story.teardown();
    peer(app).views.story.play_state = ui::StoryView::PlayState::idle;
    cursorTo(c.line, 3);
    playKey();
    EXPECT_EQ(peer(app).views.story.bough_path, c.bough);
    if (c.bough) {
      EXPECT_EQ(peer(app).views.story.file_path, story);
      EXPECT_NE(logText().find("[info] [qorl] story start: " + story + "::" + *c.bough), std::string::npos);
    } else {
      EXPECT_EQ(peer(app).views.story.play_state, ui::StoryView::PlayState::idle);
    }
  }
  // The whole file compiles, so the start shows the bough's lines.
  cursorTo(6);
  playKey();
  EXPECT_EQ(storyLines(), (std::vector<std::string>{"Guide: Opening.", "Guide: Gold 5."}));
}

TEST_F(StoryPlayTest, AClickedChoiceLeavesTheNextForksRowsUnhoveredAndButtonsNameThemselves) {
  testsupport::writeAll(story,
                        "=== walk {\n"
                        "    fork {\n"
                        "        ~ \"Left\" { => rest }\n"
                        "        ~ \"Right\" { => rest }\n"
                        "    }\n"
                        "}\n"
                        "=== rest {\n"
                        "    fork {\n"
                        "        ~ \"Stay\" { :: \"S.\" }\n"
                        "        ~ \"Go\" { :: \"G.\" }\n"
                        "    }\n"
                        "}\n");
  openStory();
  cursorTo(0, 4);
  playKey();
  frames(1000);  // the panel slides in, the rows fade in
  ui::StoryView& view = peer(app).views.story;
  ASSERT_EQ(view.play_state, ui::StoryView::PlayState::waiting);
  ASSERT_EQ(view.choice_rects.size(), 2u);
  const ui::Rect row = view.choice_rects[1].rect;
  click(row.x + 4.0f, row.y + 3.0f);
  frames(1000);
  // The pointer still rests where "Right" was; the second list's "Go" sits
  // elsewhere and must not look hovered.
  ASSERT_EQ(view.play_state, ui::StoryView::PlayState::waiting);
  ASSERT_EQ(view.history.back().choices, (std::vector<std::string>{"Stay", "Go"}));
  EXPECT_FALSE(view.hovered_choice);

  // The toolbar's buttons name themselves below the button under the pointer.
  const auto layout = view.getToolbarLayout(peer(app).panels.rightPanel().bounds());
  move(layout.x[ui::StoryView::restart_button] + 18.0f, layout.y + 18.0f);
  EXPECT_EQ(peer(app).overlays.tooltip.text, "Restart");
  EXPECT_EQ(peer(app).overlays.tooltip.placement, ui::Tooltip::Placement::below);
  EXPECT_FALSE(peer(app).overlays.tooltip.hide_requested);
}

TEST_F(StoryPlayTest, UnsavedEditsAboveTheCursorStillStartTheBoughUnderIt) {
  openStory();
  config::Settings::program.format_on_save = true;
  // Five lines typed above, then F5 in the same drain of events: on disk line
  // 17 is inside "rich", in the buffer it is the dialogue of "inner".
  cursorTo(0);
  type("var a = 1\nvar b = 2\nvar c = 3\nvar d = 4\nvar e =     5\n");
  cursorTo(17, 4);
  playKey();
  EXPECT_EQ(peer(app).views.story.bough_path, "outer.inner");
  EXPECT_EQ(peer(app).views.story.file_path, story);
  EXPECT_EQ(storyLines(), (std::vector<std::string>{"Guide: Inner."}));
  // The tab was saved and formatted first.
  EXPECT_FALSE(peer(app).tabs.bar().tabs[0].modified);
  const std::string disk = testsupport::readAll(story);
  EXPECT_TRUE(disk.starts_with("var a = 1\n")) << disk;
  EXPECT_NE(disk.find("var e = 5\n"), std::string::npos) << disk;
  EXPECT_EQ(disk, buffer().text());
}

// A choice that brings many lines at once eases the story page to the new
// end without waiting for input: the window keeps drawing while the easing
// runs, as the main loop asks. A wheel turned while it eases keeps the place
// the writer scrolled to.
TEST_F(StoryPlayTest, TheStoryPageFollowsAChoiceToItsEndWithoutInput) {
  const std::string path = project / "steps.qorl";
  std::string text = "=== start {\n";
  for (int i = 0; i < 12; ++i) text += "    :: \"first " + std::to_string(i) + "\"\n";
  text += "    fork {\n        ~ \"on\" {\n";
  for (int i = 0; i < 12; ++i) text += "            :: \"second " + std::to_string(i) + "\"\n";
  text += "            fork {\n                ~ \"end\" {\n                    fin\n                }\n            }\n"
          "        }\n    }\n}\n";
  testsupport::writeAll(path, text);
  ui::StoryView& v = peer(app).views.story;
  // Frames as the main loop draws them without input: only while the window
  // asks for one.
  auto settle = [&] {
    for (int i = 0; i < 600 && app->needsFrame(); ++i) frame();
  };
  float& scroll = peer(app).panels.pageScroll(app::RightPanelView::story);
  for (const bool wheelWhileEasing : {false, true}) {
    SCOPED_TRACE(wheelWhileEasing);
    ASSERT_TRUE(peer(app).documents.open(path));
    frame();
    cursorTo(1);
    playKey();
    settle();
    ASSERT_EQ(v.play_state, ui::StoryView::PlayState::waiting);
    ASSERT_EQ(peer(app).panels.focused(), app::PanelId::right);
    const float start = scroll;
    key("1");
    frame();
    ASSERT_EQ(v.play_state, ui::StoryView::PlayState::waiting);
    const float panelHeight = static_cast<float>(peer(app).panels.rightPanel().height);
    const float target = std::max(v.contentHeight(*peer(app).canvas) - 0.7f * panelHeight, 0.0f);
    // Far enough to ease over many frames, near enough not to be taken at once.
    ASSERT_GT(target - start, 100.0f);
    ASSERT_LT(target - start, panelHeight);
    ASSERT_TRUE(v.auto_scrolling);
    if (!wheelWhileEasing) {
      settle();
      EXPECT_FALSE(v.auto_scrolling);
      EXPECT_FLOAT_EQ(scroll, target);
    } else {
      const ui::Panel& p = peer(app).panels.rightPanel();
      wheel(static_cast<float>(p.x + p.width / 2), static_cast<float>(p.y + p.height / 2), 1.0f);
      frame();
      const float scrolled = scroll;
      EXPECT_LT(scrolled, target - 100.0f);
      settle();
      EXPECT_FALSE(v.auto_scrolling);
      EXPECT_FLOAT_EQ(scroll, scrolled);
    }
    EXPECT_FALSE(app->needsFrame());
  }
}

// A started story is shown: the panel opens on the Story page, whichever page
// it showed, so that the story and the keys it takes are in sight.
TEST_F(StoryPlayTest, TheRightPanelOpensOnTheStoryPage) {
  openStory();
  for (bool visible : {false, true}) {
    SCOPED_TRACE(visible);
    if (peer(app).panels.right().visible != visible) peer(app).panels.toggleStoryPanel();
    frames(500);
    peer(app).panels.setRightView(app::RightPanelView::test);
    peer(app).panels.rightPanel().scroll = 80.0f;
    cursorTo(4);
    playKey();
    frames(500);
    EXPECT_TRUE(peer(app).panels.right().visible);
    EXPECT_EQ(peer(app).panels.rightView(), app::RightPanelView::story);
    EXPECT_EQ(peer(app).panels.rightPanel().scroll, 0.0f);
    EXPECT_EQ(peer(app).views.story.bough_path, "opening");
  }
}

TEST_F(StoryPlayTest, OnlyAStoryTabPlays) {
  playKey();  // no tab
  testsupport::writeAll(project / "notes.md", "=== opening {\n}\n");
  ASSERT_TRUE(peer(app).documents.open(project / "notes.md"));
  frame();
  playKey();
  EXPECT_EQ(peer(app).views.story.play_state, ui::StoryView::PlayState::idle);
  EXPECT_EQ(logText().find("story start"), std::string::npos);
}

TEST_F(StoryPlayTest, AnUnresolvablePathIsLoggedAndNothingStarts) {
  // A tab opened by a relative path whose folder went away: the save fails and
  // the path cannot be made absolute.
  std::filesystem::create_directories(project / "gone");
  testsupport::writeAll(project / "gone/a.qorl", std::string(kStory));
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(project.path());
  ASSERT_TRUE(peer(app).documents.open("gone/a.qorl"));
  frame();
  std::filesystem::remove_all(project / "gone");
  cursorTo(4);
  playKey();
  std::filesystem::current_path(cwd);
  EXPECT_TRUE(peer(app).panels.right().visible);
  EXPECT_EQ(peer(app).views.story.play_state, ui::StoryView::PlayState::idle);
  const std::string log = logText();
  EXPECT_NE(log.find("[info] [qorl] story start: gone/a.qorl::opening"), std::string::npos) << log;
  EXPECT_NE(log.find("[error] [qorl] story start: realPath gone/a.qorl failed: FileNotFound"), std::string::npos) << log;
}

TEST_F(StoryPlayTest, GutterMarkersPlayAndTest) {
  openStory();
  frame();
  const auto decl = findTextContaining("inner");
  ASSERT_TRUE(decl);
  const ui::Rect rect = peer(app).window_layout.editorContentRectWithTabs();
  const float x = rect.x + editor::geometry::kLeftMargin + 2.0f;
  const float y = decl->y + 3.0f;

  click(x, y);
  frame();
  EXPECT_EQ(peer(app).views.story.bough_path, "outer.inner");
  EXPECT_FALSE(peer(app).commands.playFromLine());

  // Alt-click: a test of the bough, on the test page, with the remembered save.
  peer(app).story_saves.remembered_path = project.path() + "/none.json";
  altClick(x, y);
  EXPECT_FALSE(peer(app).commands.testFromLine());
  frame();  // the run starts once the tab's save landed
  EXPECT_EQ(peer(app).panels.rightView(), app::RightPanelView::test);
  EXPECT_EQ(peer(app).views.test.bough, "outer.inner");
  EXPECT_EQ(peer(app).views.test.file, story);
  EXPECT_EQ(peer(app).views.test.savePath, project.path() + "/none.json");
  EXPECT_NE(peer(app).views.test.state, ui::TestView::State::idle);
}

TEST_F(StoryPlayTest, TheTestViewFollowsTheCursor) {
  openStory();
  peer(app).panels.setRightView(app::RightPanelView::test);
  peer(app).panels.toggleStoryPanel();
  frames(500);
  cursorTo(12);
  frame();
  EXPECT_EQ(peer(app).views.test.bough, "outer.inner");
  EXPECT_EQ(peer(app).views.test.file, story);
  cursorTo(5);
  frame();
  EXPECT_EQ(peer(app).views.test.bough, "opening");
  // An edit that renames the bough is followed without moving the cursor.
  cursorTo(3, 4);
  type("the_");
  frame();
  EXPECT_EQ(peer(app).views.test.bough, "the_opening");
  // Not on the test page: the view keeps what it had.
  peer(app).panels.setRightView(app::RightPanelView::story);
  cursorTo(12);
  frame();
  EXPECT_EQ(peer(app).views.test.bough, "the_opening");
}

// A story file renamed (or moved with its folder) while it plays: the story
// page's Restart and the test page's Run Test load it from its new place.
TEST_F(StoryPlayTest, RestartAndRunTestFollowARenamedStoryFile) {
  openProject();
  openStory();
  peer(app).panels.setRightView(app::RightPanelView::test);
  peer(app).panels.toggleStoryPanel();
  frames(500);
  cursorTo(4);
  frame();
  ASSERT_EQ(peer(app).views.test.file, story);
  playKey();
  frames(1000);
  ASSERT_EQ(peer(app).views.story.play_state, ui::StoryView::PlayState::ended);
  peer(app).panels.setRightView(app::RightPanelView::test);  // the page does not follow the cursor now
  struct Step {
    std::string context;  // what is renamed
    std::string typed;
    std::string now;  // where the story then is
  };
  std::filesystem::create_directories(project / "acts");
  const Step steps[] = {
      {story, "tale.qorl", project / "tale.qorl"},
      {project / "tale.qorl", "acts/tale.qorl", project / "acts/tale.qorl"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.now);
    renameByTyping(s.context, s.typed);
    ASSERT_TRUE(std::filesystem::exists(s.now));
    EXPECT_EQ(peer(app).views.story.file_path, s.now);
    EXPECT_EQ(peer(app).views.test.file, s.now);

    peer(app).panels.setRightView(app::RightPanelView::story);
    frame();
    const auto layout = peer(app).views.story.getToolbarLayout(peer(app).panels.rightPanel().bounds());
    click(layout.x[ui::StoryView::restart_button] + 18.0f, layout.y + 18.0f);
    frames(1000);
    EXPECT_EQ(storyLines(), (std::vector<std::string>{"Guide: Opening.", "Guide: Gold 5."}));

    peer(app).panels.setRightView(app::RightPanelView::test);
    frame();
    peer(app).views.test.startTest();
    frames(200);
    EXPECT_EQ(peer(app).views.test.state, ui::TestView::State::done);
    EXPECT_FALSE(peer(app).views.test.message);
    EXPECT_EQ(peer(app).views.test.failedRuns, 0u);
  }
}

// The following keeps no copy of the text: an edit that leaves the text's
// length as it was is followed too, and a frame without an edit looks nothing up.
TEST_F(StoryPlayTest, TheTestViewFollowsAnEditOfTheSameLength) {
  openStory();
  peer(app).panels.setRightView(app::RightPanelView::test);
  peer(app).panels.toggleStoryPanel();
  frames(500);
  cursorTo(5);
  frame();
  ASSERT_EQ(peer(app).views.test.bough, "opening");
  const std::size_t bytes = buffer().text().size();
  cursorTo(3, 4);
  buffer().primary().setAnchor(3, 11);
  type("closing");
  frame();
  ASSERT_EQ(buffer().line(3), "=== closing {");
  EXPECT_EQ(buffer().text().size(), bytes);
  EXPECT_EQ(peer(app).views.test.bough, "closing");
  peer(app).views.test.bough = "elsewhere";
  frame();
  EXPECT_EQ(peer(app).views.test.bough, "elsewhere");
}

TEST(BoughLookup, TextThatDoesNotParseToTheEndAndBareBlocks) {
  // Statements after a parse error are still searched.
  const std::string text = "=== a {\n  var = \n}\n=== b {\n  === c {\n  }\n}\n";
  EXPECT_EQ(app::qorl_playback::findBoughInText(text, 4), "b.c");
  EXPECT_EQ(app::qorl_playback::findBoughInText(text, 1), std::nullopt);
  EXPECT_EQ(app::qorl_playback::findBoughInText("", 0), std::nullopt);
  // A bare block is searched too.
  EXPECT_EQ(app::qorl_playback::findBoughInText("=== a {\n  {\n    === boxed {\n    }\n  }\n}\n", 2), "a.boxed");
}

// --- saves -------------------------------------------------------------------------

TEST(SaveNames, FileAndHeaderNames) {
  struct Case {
    std::string_view answer, file, header;
  };
  const std::vector<Case> cases = {
      {"run", "run.json", "run"},
      {"run.json", "run.json", "run"},
      {".json", ".json", ""},
      {"a.json.json", "a.json.json", "a.json"},
      {"x.jsonl", "x.jsonl.json", "x.jsonl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(app::story_state::saveFileName(c.answer), c.file);
    EXPECT_EQ(app::story_state::saveDisplayName("/p/.mirvel/saves/" + std::string(c.file)), c.header);
  }
  EXPECT_EQ(app::story_state::saveDisplayName("/p/saves/run.json/"), "run");
  EXPECT_EQ(app::story_state::saveDisplayName("run.jsonx"), "run");  // the last ".json" anywhere
  EXPECT_EQ(app::story_state::saveDisplayName(""), "");
}

TEST_F(StoryPlayTest, SaveAsWritesIntoTheSavesFolderAndSelectsIt) {
  openProject();
  openStory();
  playToTheEnd();
  struct Case {
    std::string_view answer, file, header;
  };
  const std::vector<Case> cases = {
      {"run", "run.json", "run"}, {"run.json", "run.json", "run"}, {".json", ".json", ""}, {"a.json.json", "a.json.json", "a.json"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    peer(app).views.story.save_as_request = true;
    frame();
    answerPrompt(c.answer);
    const std::string path = savesFolder() + "/" + std::string(c.file);
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_NE(testsupport::readAll(path).find("\"gold\""), std::string::npos);
    EXPECT_EQ(peer(app).story_saves.remembered_path, path);
    EXPECT_EQ(peer(app).views.story.save_name, c.header);
    EXPECT_EQ(peer(app).overlays.active_dialog.kind(), dialogs::Kind::none);
  }
  // Cancel and an empty answer do nothing.
  peer(app).views.story.save_as_request = true;
  frame();
  key("escape");
  frame();
  EXPECT_EQ(peer(app).story_saves.remembered_path, savesFolder() + "/a.json.json");
}

// A save name is a file name in the saves folder. A name with a folder in it
// would write the story state over another file of the project (its
// project.json, the workspace) or beside the sources, so it is refused with
// a notice that says why: nothing is written and no save is selected.
TEST_F(StoryPlayTest, ASaveNameWithAFolderInItIsRefused) {
  openProject();
  openStory();
  playToTheEnd();
  const std::string projectFile = project / ".mirvel/project.json";
  const std::string projectBefore = testsupport::readAll(projectFile);
  for (const std::string& name : {std::string("../project"), std::string("../../escape"), std::string("sub/run"),
                                  project.path() + "/.mirvel/workspace", std::string("/run")}) {
    SCOPED_TRACE(name);
    peer(app).views.story.save_as_request = true;
    frame();
    answerPrompt(name);
    ASSERT_TRUE(peer(app).overlays.dialog.visible);
    EXPECT_EQ(peer(app).overlays.dialog.title, "A save name cannot contain \"/\".");
    key("return");
    frame();
    EXPECT_FALSE(peer(app).overlays.dialog.visible);
    EXPECT_FALSE(peer(app).story_saves.remembered_path);
    EXPECT_FALSE(peer(app).views.story.save_name);
  }
  EXPECT_EQ(testsupport::readAll(projectFile), projectBefore);
  EXPECT_FALSE(std::filesystem::exists(project / "escape.json"));
  EXPECT_FALSE(std::filesystem::exists(project / ".mirvel/workspace.json") &&
               testsupport::readAll(project / ".mirvel/workspace.json").find("__version") != std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(savesFolder() + "/sub"));
  // A plain name still saves.
  peer(app).views.story.save_as_request = true;
  frame();
  answerPrompt("run");
  EXPECT_EQ(peer(app).story_saves.remembered_path, savesFolder() + "/run.json");
  EXPECT_TRUE(std::filesystem::exists(savesFolder() + "/run.json"));
}

TEST_F(StoryPlayTest, SaveWithoutARememberedSaveAsksForAName) {
  openStory();
  playToTheEnd();  // no project
  peer(app).views.story.save_request = true;
  frame();
  answerPrompt("run");
  EXPECT_FALSE(peer(app).story_saves.remembered_path);
  EXPECT_FALSE(std::filesystem::exists(savesFolder()));
}

TEST_F(StoryPlayTest, SaveOverwritesTheRememberedSaveAndAFailedWriteKeepsIt) {
  openProject();
  openStory();
  playToTheEnd();
  peer(app).views.story.save_as_request = true;
  frame();
  answerPrompt("run");
  const std::string path = savesFolder() + "/run.json";
  const std::string first = testsupport::readAll(path);

  // Save again after another playthrough: the same file, no question asked.
  cursorTo(11);
  playKey();
  peer(app).views.story.save_request = true;
  frame();
  EXPECT_FALSE(peer(app).overlays.dialog.visible);
  const std::string second = testsupport::readAll(path);
  EXPECT_NE(second, first);

  // A full disk: the write fails half way, the old save stays whole.
  const utils::AtomicWriteCalls saved = utils::atomicWriteCalls();
  utils::atomicWriteCalls().write = [](int fd, const void* data, std::size_t size) -> ssize_t {
    if (size > 8) (void)::write(fd, data, 8);
    errno = ENOSPC;
    return -1;
  };
  cursorTo(4);
  playKey();
  peer(app).views.story.save_request = true;
  frame();
  utils::atomicWriteCalls() = saved;
  EXPECT_EQ(testsupport::readAll(path), second);
  EXPECT_NE(logText().find("[warning] [qorl] save story state " + path + " failed: "), std::string::npos);
}

// A save that cannot be written (a variable holds a value no save can
// hold; a story that never started has no state at all) is not named in the
// story header as if it existed, where the next start would fail to open it:
// a notice says why, and the save chosen before stays the remembered one.
TEST_F(StoryPlayTest, ASaveThatIsNotWrittenIsNotSelected) {
  openProject();
  struct Case {
    const char* name;
    std::string source;
    const char* why;  // in the notice
  };
  const Case cases[] = {
      {"a range", "var span = 1..3\n=== opening {\n    :Guide: \"Opening.\"\n}\n", "'span'"},
      {"no machine", "=== opening {\n    :Guide: \"{missing}\"\n}\n", "did not start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::writeAll(story, c.source);
    peer(app).documents.closeAll();
    frame();
    openStory();
    cursorTo(1);
    playKey();
    ASSERT_EQ(peer(app).views.story.play_state, ui::StoryView::PlayState::ended);
    for (const bool remembered : {false, true}) {
      SCOPED_TRACE(remembered);
      peer(app).story_saves.remembered_path.reset();
      peer(app).views.story.save_name.reset();
      if (remembered) peer(app).story_saves.remembered_path = savesFolder() + "/earlier.json";
      // Save As asks for a name; Save writes to the remembered save at once.
      (remembered ? peer(app).views.story.save_request : peer(app).views.story.save_as_request) = true;
      frame();
      if (!remembered) answerPrompt("run");
      frame();
      ASSERT_TRUE(peer(app).overlays.dialog.visible);
      EXPECT_TRUE(peer(app).overlays.dialog.title.starts_with("The story state was not saved: ")) << peer(app).overlays.dialog.title;
      EXPECT_NE(peer(app).overlays.dialog.title.find(c.why), std::string::npos) << peer(app).overlays.dialog.title;
      key("return");
      frame();
      EXPECT_FALSE(peer(app).overlays.dialog.visible);
      EXPECT_FALSE(std::filesystem::exists(savesFolder() + "/run.json"));
      EXPECT_FALSE(std::filesystem::exists(savesFolder() + "/earlier.json"));
      EXPECT_EQ(peer(app).story_saves.remembered_path,
                remembered ? std::optional<std::string>(savesFolder() + "/earlier.json") : std::nullopt);
      EXPECT_FALSE(peer(app).views.story.save_name);
    }
  }
}

TEST_F(StoryPlayTest, LoadListsSavesAndTheNextStartLoadsTheChosenOne) {
  openProject();
  openStory();
  playToTheEnd();

  // A missing folder, then one with no ".json" files: "No saves found".
  for (bool makeFolder : {false, true}) {
    SCOPED_TRACE(makeFolder);
    if (makeFolder) {
      std::filesystem::create_directories(savesFolder() + "/dir.json");
      testsupport::writeAll(savesFolder() + "/notes.txt", "x");
    }
    peer(app).views.story.load_request = true;
    frame();
    ASSERT_TRUE(peer(app).overlays.dialog.visible);
    EXPECT_EQ(peer(app).overlays.dialog.title, "No saves found");
    EXPECT_EQ(peer(app).overlays.dialog.layout, ui::Dialog::Layout::message);
    EXPECT_EQ(peer(app).overlays.dialog.buttons, std::vector<ui::DialogButton>{ui::DialogButton::ok});
    key("return");
    frame();
    EXPECT_FALSE(peer(app).story_saves.remembered_path);
  }

  // A save made at the end of "opening" (gold 5), listed with others by name.
  peer(app).views.story.save_as_request = true;
  frame();
  answerPrompt("rich");
  peer(app).views.story.save_name.reset();
  peer(app).story_saves.remembered_path.reset();
  testsupport::writeAll(savesFolder() + "/rich.json.json", "{}");
  testsupport::writeAll(savesFolder() + "/a.json", "{}");
  std::filesystem::create_symlink(savesFolder() + "/a.json", savesFolder() + "/link.json");
  cursorTo(25);
  playKey();
  EXPECT_EQ(storyLines(), (std::vector<std::string>{": Poor."}));  // without the save

  peer(app).views.story.load_request = true;
  frame();
  ASSERT_TRUE(peer(app).overlays.dialog.visible);
  EXPECT_EQ(peer(app).overlays.dialog.title, "Load Save");
  EXPECT_EQ(peer(app).overlays.dialog.layout, ui::Dialog::Layout::list);
  std::vector<std::string> labels;
  for (const auto& r : peer(app).overlays.dialog.rows) labels.push_back(r.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Start the story as written", "a", "rich", "rich.json"}));
  std::optional<apptest::DrawnText> row;  // the dialog is drawn over the editor's "rich"
  for (const auto& run : drawnTexts()) {
    if (run.text == "rich") row = run;
  }
  ASSERT_TRUE(row);
  const std::vector<std::string> before = storyLines();
  click(row->x + 2, row->y + 3);
  frame();
  // Choosing only changes the header's name; nothing is loaded yet.
  EXPECT_EQ(peer(app).story_saves.remembered_path, savesFolder() + "/rich.json");
  EXPECT_EQ(peer(app).views.story.save_name, "rich");
  EXPECT_EQ(storyLines(), before);

  // The remembered save outlives the project; the next F5 loads it: "poor"
  // and "rich" are chosen by gold, which the save holds as 5.
  cursorTo(25);
  playKey();
  EXPECT_EQ(storyLines(), (std::vector<std::string>{": Rich."}));
  peer(app).projects.close();
  frames(50);
  EXPECT_EQ(peer(app).story_saves.remembered_path, savesFolder() + "/rich.json");
  openProject();
  if (!peer(app).tabs.hasActive()) openStory();
  cursorTo(25);
  playKey();
  EXPECT_EQ(peer(app).views.story.bough_path, "check");
  EXPECT_EQ(storyLines(), (std::vector<std::string>{": Rich."}));
  EXPECT_EQ(peer(app).views.story.save_name, "rich");
}

// A story saved once no longer starts from that save for good: the header
// says in words which save each run started from, Restart plays as written,
// and the Load list's first row goes back to the story as written.
TEST_F(StoryPlayTest, TheLoadListStartsTheStoryAsWrittenAndTheHeaderNamesTheSave) {
  openProject();
  openStory();
  // The header once the right panel has slid open.
  const auto headerSays = [&](std::string_view text) {
    frames(400);
    for (const auto& run : drawnTexts()) {
      if (run.text == text) return true;
    }
    return false;
  };
  playToTheEnd();  // "opening" sets gold to 5
  EXPECT_TRUE(headerSays("Started as written (no save)"));
  peer(app).views.story.save_request = true;
  frame();
  answerPrompt("rich");
  ASSERT_EQ(peer(app).story_saves.remembered_path, savesFolder() + "/rich.json");

  cursorTo(25);
  playKey();
  EXPECT_EQ(storyLines(), (std::vector<std::string>{": Rich."}));
  EXPECT_TRUE(headerSays("Started from save \"rich\""));
  EXPECT_FALSE(headerSays("Started as written (no save)"));
  // Restart plays the bough without the save, and the header says so.
  peer(app).views.story.restart();
  EXPECT_EQ(storyLines(), (std::vector<std::string>{": Poor."}));
  EXPECT_TRUE(headerSays("Started as written (no save); next start: save \"rich\""));

  // The Load list's first row forgets the save; every later F5 plays as written.
  cursorTo(4);
  playKey();
  peer(app).views.story.load_request = true;
  frame();
  ASSERT_TRUE(peer(app).overlays.dialog.visible);
  ASSERT_EQ(peer(app).overlays.dialog.title, "Load Save");
  ASSERT_GE(peer(app).overlays.dialog.rows.size(), 2u);
  EXPECT_EQ(peer(app).overlays.dialog.rows[0].label, "Start the story as written");
  EXPECT_EQ(peer(app).overlays.dialog.rows[1].label, "rich");
  std::optional<apptest::DrawnText> row;
  for (const auto& run : drawnTexts()) {
    if (run.text == "Start the story as written") row = run;
  }
  ASSERT_TRUE(row);
  click(row->x + 2, row->y + 3);
  frame();
  EXPECT_FALSE(peer(app).overlays.dialog.visible);
  EXPECT_TRUE(headerSays("Started from save \"rich\"; next start: as written"));
  EXPECT_FALSE(peer(app).story_saves.remembered_path);
  EXPECT_FALSE(peer(app).views.story.save_name);
  EXPECT_TRUE(std::filesystem::exists(savesFolder() + "/rich.json"));  // the file stays
  for (int run = 0; run < 2; ++run) {
    cursorTo(25);
    playKey();
    EXPECT_EQ(storyLines(), (std::vector<std::string>{": Poor."})) << run;
    EXPECT_TRUE(headerSays("Started as written (no save)")) << run;
  }
  // Choosing the save again brings it back at the next start.
  cursorTo(4);
  playKey();
  peer(app).views.story.load_request = true;
  frame();
  ASSERT_EQ(peer(app).overlays.dialog.rows.size(), 2u);
  row.reset();
  for (const auto& run : drawnTexts()) {
    if (run.text == "rich") row = run;  // the dialog is drawn last
  }
  ASSERT_TRUE(row);
  click(row->x + 2, row->y + 3);
  frame();
  cursorTo(25);
  playKey();
  EXPECT_EQ(storyLines(), (std::vector<std::string>{": Rich."}));
}

// --- saves edited in the State view ------------------------------------------------

// A bough without a written line ID whose visit count decides what it says.
constexpr std::string_view kCave =
    "var gold = 0\n"                 // 0
    "=== cave {\n"                   // 1
    "    gold = gold + 5\n"          // 2
    "    if cave > 3 {\n"            // 3
    "        :: \"Known cave.\"\n"   // 4
    "    } else {\n"                 // 5
    "        :: \"New cave.\"\n"     // 6
    "    }\n"                        // 7
    "}\n";

class StorySavesTest : public StoryPlayTest {
 protected:
  void SetUp() override {
    StoryPlayTest::SetUp();
    testsupport::writeAll(story, std::string(kCave));
    config::Project::createProject(project.path(), "Caves");
    peer(app).projects.openPath(project.path());
    ASSERT_TRUE(testsupport::waitFor([&] { return !peer(app).project.indexing(); }, [&] { peer(app).projects.handOverIndex(); }));
    ASSERT_TRUE(peer(app).project.index());
    openStory();
  }
  std::string runPath() const { return savesFolder() + "/run.json"; }
  // F5 in the bough, the story panel on its Story page.
  void playCave() {
    showPage(ui::ActivityBar::Item::story);
    cursorTo(2);
    playKey();
    frame();
  }
  // A click on the right activity bar's icon for the page, unless the
  // panel shows it already (a click there would close the panel).
  void showPage(ui::ActivityBar::Item item) {
    const auto page = item == ui::ActivityBar::Item::story ? app::RightPanelView::story : app::RightPanelView::state;
    if (peer(app).panels.right().visible && peer(app).panels.rightView() == page) return;
    const ui::Rect bar = ui::ActivityBar::rightRect({0, 0, 1280, 800});
    for (float y = 0; y < 800; y += 1.0f) {
      if (ui::ActivityBar::hitTestRight(bar, bar.x + 24.0f, y) == item) {
        click(bar.x + 24.0f, y + 2.0f);
        frames(500);  // the panel slides open
        ASSERT_EQ(peer(app).panels.rightView(), page);
        return;
      }
    }
    ADD_FAILURE() << "no icon";
  }
  ui::Rect storyPanel() const { return peer(app).panels.rightPanel().bounds(); }
  // A click on a story toolbar button where it is drawn now.
  void clickStoryButton(ui::StoryView::Button button) {
    const auto layout = peer(app).views.story.getToolbarLayout(storyPanel());
    click(layout.x[button] + 18.0f, layout.y + 18.0f);
    frame();
  }
  ui::StateView::Geometry stateGeometry() const {
    const ui::Panel& p = peer(app).panels.rightPanel();
    return peer(app).views.state.geometry(*canvas, p.bounds());
  }
  // The State page's rows as drawn: interface-font runs right of the
  // panel's edge and below its toolbar.
  std::vector<apptest::DrawnText> stateTexts(std::string_view text) const {
    std::vector<apptest::DrawnText> out;
    for (const auto& run : drawnTexts()) {
      if (run.text == text && run.slot == rendering::FontSlot::ui &&
          run.x >= static_cast<float>(peer(app).panels.rightPanel().x) && run.y > static_cast<float>(peer(app).panels.rightPanel().y) + 40.0f) {
        out.push_back(run);
      }
    }
    return out;
  }
  // Picks the save from the State page's dropdown.
  void openInStateView(std::string_view name) {
    showPage(ui::ActivityBar::Item::state);
    const auto g = stateGeometry();
    click(g.dropdown_button.x + 20.0f, g.dropdown_button.y + 10.0f);
    frame();
    std::optional<apptest::DrawnText> item;
    for (const auto& run : drawnTexts()) {
      if (run.text == name && run.x < g.list.x + g.list.width && run.x >= g.list.x) item = run;
    }
    ASSERT_TRUE(item) << "no save " << name << " in the dropdown";
    click(item->x + 2.0f, item->y + 3.0f);
    frame();
    ASSERT_TRUE(peer(app).views.state.doc);
  }
  // Types a value into the row's box and saves the document.
  void editRow(std::string_view row, std::string_view value) {
    const auto rows = stateTexts(row);
    ASSERT_EQ(rows.size(), 1u) << row;
    click(stateGeometry().value_x + 20.0f, rows[0].y + 4.0f);
    frame();
    ASSERT_TRUE(peer(app).views.state.edit_active) << row;
    type(value);
    key("return");
    frame();
    const auto g = stateGeometry();
    click(g.save.x + g.save.width / 2, g.save.y + 10.0f);
    frame();
    EXPECT_FALSE(peer(app).views.state.dirty);
  }
};

TEST_F(StorySavesTest, AVisitCountEditedInTheStateViewReachesTheStory) {
  playCave();
  EXPECT_EQ(storyLines(), (std::vector<std::string>{": New cave."}));
  clickStoryButton(ui::StoryView::save_button);
  answerPrompt("run");
  // The story keys the count by the bough's name: it has no written ID.
  const std::string saved = testsupport::readAll(runPath());
  EXPECT_NE(saved.find("\"cave\":{\"visit\":1}"), std::string::npos) << saved;

  // One row for the bough, under the story's own key; no grey twin.
  openInStateView("run");
  EXPECT_EQ(stateTexts("cave").size(), 1u);
  std::size_t visitRows = 0;
  for (const auto& e : peer(app).views.state.entries) visitRows += e.visit ? 1 : 0;
  EXPECT_EQ(visitRows, 1u);
  editRow("cave", "3");
  const std::string edited = testsupport::readAll(runPath());
  EXPECT_NE(edited.find("\"cave\":{\"visit\":3}"), std::string::npos) << edited;
  EXPECT_EQ(edited.find("\"visit\":1"), std::string::npos) << edited;

  // The next start loads it: the fourth visit.
  playCave();
  EXPECT_EQ(storyLines(), (std::vector<std::string>{": Known cave."}));

  // The start saved and re-indexed the script: the rows, built again, keep
  // the key from one parse to the next.
  openInStateView("run");
  EXPECT_EQ(stateTexts("cave").size(), 1u);
  for (const auto& e : peer(app).views.state.entries) {
    if (e.visit) {
      EXPECT_EQ(e.key, "cave");
    }
  }
}

// A script added while the project is open (by the tree's New File or from
// outside) gets its rows in the open save once it is noticed, without a
// restart.
TEST_F(StorySavesTest, AScriptAddedWhileOpenGetsItsRows) {
  playCave();
  clickStoryButton(ui::StoryView::save_button);
  answerPrompt("run");
  openInStateView("run");
  EXPECT_TRUE(stateTexts("silver").empty());
  testsupport::writeAll(project / "extra.qorl", "var silver = 5\n=== vault {\n    :: \"Silver.\"\n}\n");
  frames(3500);  // past the next check for changed files
  EXPECT_EQ(stateTexts("silver").size(), 1u);
}

TEST_F(StorySavesTest, ToolbarButtonsKeepTheirPlaces) {
  playCave();
  auto places = [&] { return peer(app).views.story.getToolbarLayout(storyPanel()).x; };
  const auto before = places();
  clickStoryButton(ui::StoryView::save_button);
  answerPrompt("run");
  ASSERT_EQ(peer(app).views.story.save_name, "run");
  ASSERT_TRUE(peer(app).views.story.buttonVisible(ui::StoryView::save_as_button));
  EXPECT_EQ(places(), before);
  // While a story waits or runs the buttons stand where they stood.
  peer(app).views.story.play_state = ui::StoryView::PlayState::waiting;
  EXPECT_EQ(places(), before);
  peer(app).views.story.play_state = ui::StoryView::PlayState::ended;
  // Where Load was drawn before the save had a name, Load still is.
  const auto layout = peer(app).views.story.getToolbarLayout(storyPanel());
  click(before[ui::StoryView::load_button] + 18.0f, layout.y + 18.0f);
  frame();
  EXPECT_EQ(peer(app).overlays.dialog.title, "Load Save");
  key("escape");
  frame();
}

TEST_F(StorySavesTest, SaveAsksBeforeOverwritingASaveChangedOnDisk) {
  playCave();
  clickStoryButton(ui::StoryView::save_button);
  answerPrompt("run");
  // The writer sets gold to 42 in the State view and saves it there.
  openInStateView("run");
  editRow("gold", "42");
  const std::string edited = testsupport::readAll(runPath());
  ASSERT_NE(edited.find("\"gold\":{\"number\":42"), std::string::npos) << edited;

  // Save in the story: a question naming the save; Return keeps the file.
  showPage(ui::ActivityBar::Item::story);
  clickStoryButton(ui::StoryView::save_button);
  ASSERT_TRUE(peer(app).overlays.dialog.visible);
  EXPECT_EQ(peer(app).overlays.dialog.title, "This save changed on disk since it was loaded.");
  ASSERT_EQ(peer(app).overlays.dialog.lines.size(), 1u);
  EXPECT_EQ(peer(app).overlays.dialog.lines[0].text, ".mirvel/saves/run.json");
  EXPECT_TRUE(hasText(".mirvel/saves/run.json"));
  key("return");
  frame();
  EXPECT_FALSE(peer(app).overlays.dialog.visible);
  EXPECT_EQ(testsupport::readAll(runPath()), edited);

  // Save As onto it asks too; Overwrite writes the story's state.
  clickStoryButton(ui::StoryView::save_as_button);
  answerPrompt("run");
  ASSERT_TRUE(peer(app).overlays.dialog.visible);
  EXPECT_EQ(peer(app).overlays.dialog.title, "This save changed on disk since it was loaded.");
  const auto box = peer(app).overlays.dialog.rect(*canvas, {0, 0, 1280, 800});
  const auto overwrite = findText("Overwrite");
  ASSERT_TRUE(overwrite);
  EXPECT_GT(overwrite->y, box.y);
  click(overwrite->x + 2.0f, overwrite->y + 3.0f);
  frame();
  EXPECT_FALSE(peer(app).overlays.dialog.visible);
  const std::string written = testsupport::readAll(runPath());
  EXPECT_NE(written.find("\"gold\":{\"number\":5.00000}"), std::string::npos) << written;
  // The State view shows the file as it is now.
  EXPECT_EQ(peer(app).views.state.doc->dump().find("42"), std::string::npos);

  // What the program wrote itself is overwritten without a question, and
  // so is a save the next start loaded after it changed.
  playCave();
  clickStoryButton(ui::StoryView::save_button);
  EXPECT_FALSE(peer(app).overlays.dialog.visible);
  testsupport::writeAll(runPath(), "{\"__version\":2,\"gold\":{\"number\":7}}");
  playCave();
  clickStoryButton(ui::StoryView::save_button);
  EXPECT_FALSE(peer(app).overlays.dialog.visible);
  EXPECT_NE(testsupport::readAll(runPath()).find("\"gold\":{\"number\":12.00000}"), std::string::npos);
}

std::chrono::nanoseconds threadCpuTime() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// A story that never reaches a fork or its end: the window keeps drawing and
// answering, lines come as they are reached, and Escape, the Stop button or
// quitting end it; nothing runs afterwards.
TEST_F(StoryPlayTest, AnEndlessStoryKeepsTheWindowAnsweringUntilStopped) {
  const std::string loop = project / "loop.qorl";
  testsupport::writeAll(loop,
                        "=== start {\n    :: \"again\"\n    => start\n}\n"
                        "=== quiet {\n    var n = 0\n    while true {\n        n += 1\n    }\n}\n");
  enum class End { escape, escape_in_story, stop_button, quit };
  struct Case {
    std::size_t line;  // of the bough to play
    bool lines;
    End end;
  };
  for (const Case c : {Case{0, true, End::escape}, Case{0, true, End::escape_in_story}, Case{4, false, End::stop_button},
                       Case{0, true, End::quit}}) {
    SCOPED_TRACE(c.line * 10 + static_cast<std::size_t>(c.end));
    ASSERT_TRUE(peer(app).documents.open(loop));
    frame();
    cursorTo(c.line + 1);
    playKey();
    ui::StoryView& v = peer(app).views.story;
    ASSERT_EQ(v.play_state, ui::StoryView::PlayState::running);
    ASSERT_TRUE(peer(app).panels.right().visible);
    app::main_loop::FrameClock loopClock;
    std::size_t seen = 0;
    for (int i = 0; i < 30; ++i) {
      host->wall_ns += 16'000'000;  // the loop's sleep moves only the fake host's ticks
      const auto start = threadCpuTime();
      ASSERT_TRUE(app::main_loop::runFrame(*app, loopClock));
      // Far above a frame's slice, far below the minute the story once took.
      // The processor time of this thread, which a busy machine does not
      // stretch as it stretches the clock on the wall.
      EXPECT_LT(threadCpuTime() - start, std::chrono::milliseconds(500)) << "frame " << i;
      EXPECT_TRUE(app->needsFrame());
      EXPECT_TRUE(v.running());
      if (c.lines) {
        EXPECT_GT(v.history.size() + v.hidden_lines, seen) << "frame " << i;
        seen = v.history.size() + v.hidden_lines;
      }
    }
    EXPECT_TRUE(hasText(std::string(ui::StoryView::kRunningText)));
    EXPECT_LE(v.history.size(), ui::StoryView::kHistoryCap + ui::StoryView::kTrimChunk);
    switch (c.end) {
      case End::escape:
        // With the focus back in the editor, Escape still ends the story.
        peer(app).panels.focus(app::PanelId::editor);
        key("escape");
        break;
      case End::escape_in_story:
        // With the story panel holding the keyboard, Escape ends the run
        // before it hands the keyboard back.
        peer(app).panels.focus(app::PanelId::right);
        key("escape");
        EXPECT_EQ(peer(app).panels.focused(), app::PanelId::right);
        break;
      case End::stop_button: {
        const ui::Panel& p = peer(app).panels.rightPanel();
        const ui::Rect rect = p.bounds();
        const auto layout = v.getToolbarLayout(rect);
        ASSERT_TRUE(v.buttonVisible(ui::StoryView::stop_button));
        click(layout.x[ui::StoryView::stop_button] + 18.0f, static_cast<float>(p.y) + 18.0f);
        break;
      }
      case End::quit: {
        platform::Event quit;
        quit.type = platform::EventType::quit;
        send(quit);
        EXPECT_FALSE(peer(app).running);
        return;
      }
    }
    EXPECT_EQ(v.play_state, ui::StoryView::PlayState::ended);
    const std::size_t kept = v.history.size() + v.hidden_lines;
    // The page eases to the story's end a tenth of the way a frame: up to a
    // panel's height takes about 70 frames.
    frames(2000);
    EXPECT_EQ(v.history.size() + v.hidden_lines, kept);
    EXPECT_FALSE(app->needsFrame());
    EXPECT_TRUE(hasText("--- Stopped ---"));
  }
}

// A long story that ends plays to its end, a slice a frame.
TEST_F(StoryPlayTest, ALongStoryPlaysToItsEndAcrossFrames) {
  const std::string longStory = project / "long.qorl";
  testsupport::writeAll(longStory, "=== start {\n    for 1..200000 |i| {\n        :: \"line {i}\"\n    }\n}\n");
  ASSERT_TRUE(peer(app).documents.open(longStory));
  frame();
  cursorTo(1);
  playKey();
  ui::StoryView& v = peer(app).views.story;
  int frameCount = 0;
  while (v.running() && frameCount < 100'000) {
    frame();
    ++frameCount;
  }
  EXPECT_GT(frameCount, 1);
  ASSERT_EQ(v.play_state, ui::StoryView::PlayState::ended);
  EXPECT_NE(v.history.back().speaker, "Error");
  const std::uint64_t total = v.hidden_lines + v.history.size();
  EXPECT_EQ(v.history.back().text, "line " + std::to_string(total));
  EXPECT_GE(total, 199'999u);
}

// Each page of the right panel keeps its own scroll offset: scrolled down
// in a long story, the State page still starts at its top, and back on the
// Story page the history is where it was left.
TEST_F(StoryPlayTest, EachRightPanelPageKeepsItsOwnScroll) {
  const std::string longStory = project / "lines.qorl";
  testsupport::writeAll(longStory, "=== start {\n    for 1..200 |i| {\n        :: \"line {i}\"\n    }\n}\n");
  openProject();
  ASSERT_TRUE(peer(app).documents.open(longStory));
  frame();
  cursorTo(1);
  playKey();
  for (int i = 0; i < 200 && peer(app).views.story.running(); ++i) frame();
  frames(500);
  ASSERT_EQ(peer(app).panels.rightView(), app::RightPanelView::story);
  ui::Panel& panel = peer(app).panels.rightPanel();
  const float x = static_cast<float>(panel.x) + static_cast<float>(panel.width) / 2;
  const float y = static_cast<float>(panel.y) + static_cast<float>(panel.height) / 2;
  wheel(x, y, 1000.0f);  // to the top of the history
  wheel(x, y, -3.0f);
  const float storyOffset = panel.scroll;
  ASSERT_GT(storyOffset, 0.0f);
  auto iconOf = [&](ui::ActivityBar::Item item) {
    const ui::Rect bar = ui::ActivityBar::rightRect({0, 0, 1280, 800});
    for (float iy = 0; iy < 800; iy += 1.0f) {
      if (ui::ActivityBar::hitTestRight(bar, bar.x + 24.0f, iy) == item) return std::pair{bar.x + 24.0f, iy + 2.0f};
    }
    ADD_FAILURE() << "no icon";
    return std::pair{0.0f, 0.0f};
  };
  const auto [stateX, stateY] = iconOf(ui::ActivityBar::Item::state);
  click(stateX, stateY);
  frame();
  ASSERT_EQ(peer(app).panels.rightView(), app::RightPanelView::state);
  EXPECT_EQ(panel.scroll, 0.0f);
  const auto [storyX, storyY] = iconOf(ui::ActivityBar::Item::story);
  click(storyX, storyY);
  frame();
  ASSERT_EQ(peer(app).panels.rightView(), app::RightPanelView::story);
  EXPECT_EQ(panel.scroll, storyOffset);
  // The Test page drew only its header while it took the history's offset:
  // its Runs field and button sat scrolled up under the header.
  const auto [testX, testY] = iconOf(ui::ActivityBar::Item::test);
  click(testX, testY);
  frame();
  ASSERT_EQ(peer(app).panels.rightView(), app::RightPanelView::test);
  EXPECT_EQ(panel.scroll, 0.0f);
  const auto run = findText("Run Test");
  ASSERT_TRUE(run);
  EXPECT_GE(run->y, static_cast<float>(panel.y) + ui::TestView::kHeaderHeight);
}

}  // namespace
