// The window's thread never waits on the disk: opening a project flushes
// the files it writes as it opens (the recent projects' list) on the
// opening's own thread (the one that refreshes the file cache); a save, the
// workspace layout, the bookmarks and the settings go through the writer's
// thread, and so does a word left out of the spelling; quitting waits for
// them all. Nor does it free a large story's text when a save of it lands.
#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "app/actions_impl.h"
#include "app_fixture.h"
#include "config/project.h"
#include "config/project_files.h"
#include "editor/editor_geometry.h"
#include "support/app_peer.h"
#include "ui/tab_bar.h"
#include "ui/views/locale_view.h"
#include "utils/atomic_file.h"
#include "utils/pass_count.h"
#include "utils/read_file.h"

namespace apptest {
namespace {

using testsupport::peer;

// The files (by descriptor's path) flushed on the window's thread and on
// other threads, while the counting flush is in place.
struct Flushes {
  std::mutex mutex;
  std::thread::id window;
  std::vector<std::string> on_window;
  std::vector<std::string> elsewhere;
  // While held, a flush of a file whose path holds `held_name` waits on
  // another thread until let go: the write is on its way, not landed. A
  // hold not let go within kHoldLimit lets go by itself and says so
  // (`expired`): a window that waits for the write fails its test rather
  // than hanging it.
  std::condition_variable released;
  std::string held_name;
  bool held = false;
  bool expired = false;
  int waiting = 0;
  // A flush of a file whose path holds `failing_name` fails: the disk is full.
  std::string failing_name;
};
constexpr std::chrono::seconds kHoldLimit{30};
Flushes* gFlushes = nullptr;

int countingFsync(int fd) {
  char buf[1024];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  const std::string path = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "?";
  {
    std::unique_lock lock(gFlushes->mutex);
    const bool window = std::this_thread::get_id() == gFlushes->window;
    (window ? gFlushes->on_window : gFlushes->elsewhere).push_back(path);
    if (!window && gFlushes->held && path.find(gFlushes->held_name) != std::string::npos) {
      ++gFlushes->waiting;
      if (!gFlushes->released.wait_for(lock, kHoldLimit, [] { return !gFlushes->held; })) {
        gFlushes->expired = true;
        gFlushes->held = false;
      }
      --gFlushes->waiting;
    }
    if (!gFlushes->failing_name.empty() && path.find(gFlushes->failing_name) != std::string::npos) {
      errno = ENOSPC;
      return -1;
    }
  }
  return ::fsync(fd);
}

class WindowThreadWrites : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    flushes_.window = std::this_thread::get_id();
    gFlushes = &flushes_;
    saved_ = utils::atomicWriteCalls();
    utils::atomicWriteCalls().fsync = countingFsync;
  }
  void TearDown() override {
    release();
    AppTest::TearDown();  // quits the application: it waits for the writes
    utils::atomicWriteCalls() = saved_;
    gFlushes = nullptr;
  }
  std::vector<std::string> onWindow() {
    std::lock_guard lock(flushes_.mutex);
    return flushes_.on_window;
  }
  void forgetWindowFlushes() {
    std::lock_guard lock(flushes_.mutex);
    flushes_.on_window.clear();
  }
  // Flushes of files named `name` wait from now until release().
  void hold(std::string name) {
    std::lock_guard lock(flushes_.mutex);
    flushes_.held_name = std::move(name);
    flushes_.held = true;
  }
  void release() {
    {
      std::lock_guard lock(flushes_.mutex);
      flushes_.held = false;
    }
    flushes_.released.notify_all();
  }
  bool writeWaiting() {
    std::lock_guard lock(flushes_.mutex);
    return flushes_.waiting > 0;
  }
  // Whether a hold let go by itself, the test not having released it.
  bool holdExpired() {
    std::lock_guard lock(flushes_.mutex);
    return flushes_.expired;
  }
  // Flushes of files named `name` fail from now on (none: no more).
  void failFlushes(std::string name) {
    std::lock_guard lock(flushes_.mutex);
    flushes_.failing_name = std::move(name);
  }
  // How many flushes of files named `name` ran off the window's thread.
  std::size_t flushesElsewhere(const std::string& name) {
    const auto other = elsewhere();
    return static_cast<std::size_t>(
        std::count_if(other.begin(), other.end(), [&](const std::string& p) { return p.find(name) != std::string::npos; }));
  }
  std::vector<std::string> elsewhere() {
    std::lock_guard lock(flushes_.mutex);
    return flushes_.elsewhere;
  }

  Flushes flushes_;
  utils::AtomicWriteCalls saved_{};
};

TEST_F(WindowThreadWrites, OpeningAProjectFlushesNothingOnTheWindowsThread) {
  writeSettings("{}");
  startApp(platform::Size{1280, 800});
  config::Project::createProject(project.path(), "Garden");
  testsupport::writeAll(project / "main.qorl", "=== start {\n    :Guide: \"Hello.\"\n}\n");
  // Opened twice: the second opening also reads and rewrites the list.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    forgetWindowFlushes();  // the project's creation, the closing before
    peer(app).projects.openPath(project.path());
    untilChecked();
    ASSERT_TRUE(peer(app).documents.open(project / "main.qorl"));
    frames(50);
    // The workspace layout's periodic write, which the opened tab changes,
    // is still the window's own and comes once a second of the frames'
    // clock: on a slow machine within these frames. What the opening itself
    // writes is not.
    const auto window = onWindow();
    EXPECT_TRUE(std::none_of(window.begin(), window.end(), [](const std::string& p) {
      return p.find("recents.json") != std::string::npos || p.ends_with("/mirvel");
    })) << testing::PrintToString(window);
    if (round == 0) peer(app).projects.close();
  }
  // The list was written all the same, on the opening's thread, and reads
  // back with the project first.
  const auto recents = config::Project::readRecents();
  ASSERT_FALSE(recents.empty());
  EXPECT_EQ(recents[0].path, project.path());
  const auto other = elsewhere();
  EXPECT_TRUE(std::any_of(other.begin(), other.end(), [](const std::string& p) {
    return p.find("recents.json") != std::string::npos;
  })) << "the list was not flushed on another thread";
}

// A writer's session from the project's opening to quitting (typing and
// saving with the window's keys): nothing on it is flushed on the window's thread, and every
// file reads back as the window had it.
TEST_F(WindowThreadWrites, ASessionFlushesNothingOnTheWindowsThread) {
  writeSettings("{}");
  startApp(platform::Size{1280, 800});
  config::Project::createProject(project.path(), "Garden");
  testsupport::writeAll(project / "main.qorl", "=== start {\n    :Guide: \"Hello.\"\n}\n");
  testsupport::writeAll(project / "side.qorl", "=== side {\n    :Guide: \"Aside.\"\n}\n");
  forgetWindowFlushes();  // the project's creation

  peer(app).projects.openPath(project.path());
  untilChecked();
  ASSERT_TRUE(peer(app).documents.open(project / "main.qorl"));
  ASSERT_TRUE(peer(app).documents.open(project / "side.qorl"));
  frame();
  // Typed and saved with the window's keys; the tab is clean once the
  // write has landed.
  typeKeys("ab");
  key("ctrl+s");
  ASSERT_TRUE(testsupport::waitFor([&] { return !peer(app).tabs.bar().tabs[1].modified; }, [&] { frame(); }));
  const std::string shown = peer(app).tabs.buffer(1)->fileText();
  EXPECT_TRUE(shown.starts_with("ab")) << shown;
  // Back to the first tab, a bookmark on its first line.
  peer(app).documents.switchTo(0);
  frame();
  app::actions::toggleBookmark(*app);
  frame();
  ASSERT_EQ(peer(app).bookmarks.records(project.path()).size(), 1u);
  // Two words left out of the spelling.
  peer(app).project.setSpellReady(true);
  for (const char* word : {"Zorble", "Quillet"}) {
    peer(app).commands.postSpellIgnore(word);
    frame();
  }
  // The layout's periodic write comes within these frames.
  frames(2 * app::OwnFiles::kWorkspaceCheckMs);
  // A setting changed, so that quitting writes settings.json.
  config::Settings::program.highlight_cursor_line = !config::Settings::program.highlight_cursor_line;
  platform::Event quit;
  quit.type = platform::EventType::quit;
  send(quit);
  EXPECT_FALSE(peer(app).running);
  app->shutdown();

  EXPECT_EQ(onWindow(), std::vector<std::string>{});
  // Everything landed all the same: the typed text, formatted on save as
  // the tab shows it.
  EXPECT_EQ(testsupport::readAll(project / "side.qorl"), shown);
  auto workspace = config::project_files::parseWorkspace(
      testsupport::readAll(config::project_files::workspacePath(project.path())));
  ASSERT_TRUE(workspace);
  EXPECT_EQ(workspace->open_tabs, (std::vector<std::string>{project / "main.qorl", project / "side.qorl"}));
  EXPECT_EQ(workspace->active_tab_index, 0u);
  const std::string bookmarks = testsupport::readAll(config::project_files::bookmarksPath(project.path()));
  EXPECT_NE(bookmarks.find("\"main.qorl\""), std::string::npos) << bookmarks;
  EXPECT_TRUE(utils::fileExists(home / "mirvel/settings.json"));
  EXPECT_EQ(testsupport::readAll(project / ".mirvel/spell_ignore.txt"), "zorble\nquillet\n");
  const auto other = elsewhere();
  for (const char* file : {"side.qorl", "workspace.json", "bookmarks.json", "settings.json", "spell_ignore.txt"}) {
    EXPECT_TRUE(
        std::any_of(other.begin(), other.end(), [&](const std::string& p) { return p.find(file) != std::string::npos; }))
        << file << " was not flushed on another thread: " << testing::PrintToString(other);
  }
}

// A save is written from the text the tab held when it was asked: what is
// typed while it is on its way is neither written nor lost, the tab stays
// modified for it (it is not marked saved before the write landed), and the
// next save writes it.
TEST_F(WindowThreadWrites, TypingWhileASaveIsOnItsWayKeepsTheTabModified) {
  settle_writes_each_frame = false;  // the frames run while the write waits
  writeSettings(R"({"format_on_save": false})");
  startApp(platform::Size{1280, 800});
  const std::string note = project / "note.md";
  testsupport::writeAll(note, "one\n");
  ASSERT_TRUE(peer(app).documents.open(note));
  frame();
  typeKeys("x");
  hold("note.md");
  key("ctrl+s");
  frame();
  ASSERT_TRUE(testsupport::waitFor([&] { return writeWaiting(); }));
  // The write waits on the disk; the window goes on.
  EXPECT_TRUE(peer(app).tabs.bar().tabs[0].modified) << "marked saved before the write landed";
  typeKeys("y");
  frame();
  EXPECT_EQ(testsupport::readAll(note), "one\n");
  release();
  ASSERT_TRUE(testsupport::waitFor([&] { return testsupport::readAll(note) == "xone\n"; }, [&] { frame(); }));
  settleWrites();
  frame();
  EXPECT_EQ(peer(app).tabs.buffer(0)->text(), "xyone\n");
  EXPECT_TRUE(peer(app).tabs.bar().tabs[0].modified) << "the typed y is not on disk";
  key("ctrl+s");
  frame();
  ASSERT_TRUE(testsupport::waitFor([&] { return !peer(app).tabs.bar().tabs[0].modified; }, [&] { frame(); }));
  EXPECT_EQ(testsupport::readAll(note), "xyone\n");
  // Undone past the save: modified again, and the file keeps the save.
  key("ctrl+z");
  frame();
  EXPECT_TRUE(peer(app).tabs.bar().tabs[0].modified);
  EXPECT_EQ(testsupport::readAll(note), "xyone\n");
}

// Quitting waits for a write still on its way: the list is on disk once the
// application has shut down.
TEST_F(WindowThreadWrites, QuittingWaitsForTheRecentsWrite) {
  writeSettings("{}");
  startApp(platform::Size{1280, 800});
  config::Project::createProject(project.path(), "Garden");
  peer(app).projects.openPath(project.path());
  app->shutdown();
  const std::string text = testsupport::readAll(home / "mirvel/recents.json");
  auto parsed = config::Project::parseRecents(text);
  ASSERT_TRUE(parsed) << text;
  ASSERT_EQ(parsed->size(), 1u);
  EXPECT_EQ((*parsed)[0].path, project.path());
}

}  // namespace
}  // namespace apptest

namespace apptest {
namespace {

// Closing a tab or quitting while its save is on its way to disk (the write
// held in its flush): nothing is asked about text already sent, the window
// keeps drawing and says so, and once the write landed the tab closes (or
// the window does); the file is written once and reads back as typed.
TEST_F(WindowThreadWrites, ACloseOrQuitWaitsForASaveOnItsWay) {
  settle_writes_each_frame = false;  // the frames run while the write waits
  writeSettings("{}");               // formatting on save, the default
  startApp(platform::Size{1280, 800});
  struct Route {
    const char* name;
    const char* save;  // the chord that sends the text
    bool quit;         // quit the window, else click the tab's close box
  };
  const Route routes[] = {{"save, close", "ctrl+s", false}, {"save all, quit", "ctrl+shift+s", true}};
  // Already as the formatter writes it: the save is one write.
  const std::string text = "=== start {\n    :Guide: \"Hello.\"\n}\n";
  for (const Route& route : routes) {
    SCOPED_TRACE(route.name);
    const std::string story = project / (std::string(route.quit ? "q" : "c") + ".qorl");
    testsupport::writeAll(story, text);
    ASSERT_TRUE(peer(app).documents.open(story));
    frame();
    core::TextBuffer& buffer = *peer(app).tabs.buffer(0);
    buffer.primary().line = 1;
    buffer.primary().col = 14;  // inside "Hello."
    typeKeys("x");
    hold(story.substr(story.rfind('/') + 1));
    key(route.save);
    frame();
    ASSERT_TRUE(testsupport::waitFor([&] { return writeWaiting(); }));
    if (route.quit) {
      platform::Event quit;
      quit.type = platform::EventType::quit;
      send(quit);
    } else {
      const ui::Rect strip = peer(app).window_layout.tabStripRect();
      const float y = strip.y + ui::TabBar::kCloseInset + 4.0f;
      std::optional<float> closeX;
      for (float x = strip.x; x < strip.x + strip.width && !closeX; x += 1.0f) {
        if (peer(app).tabs.bar().hitTestClose(strip, *peer(app).canvas, x, y) == 0u) closeX = x;
      }
      ASSERT_TRUE(closeX);
      click(*closeX, y);
    }
    for (int i = 0; i < 5; ++i) frame();
    // Nothing asked; the window goes on drawing and says what it waits for.
    EXPECT_FALSE(peer(app).overlays.dialog.visible) << peer(app).overlays.dialog.title;
    EXPECT_TRUE(peer(app).running);
    ASSERT_EQ(peer(app).tabs.bar().tabs.size(), 1u);
    EXPECT_TRUE(hasText("Saving 1 file..."));
    release();
    if (route.quit) {
      ASSERT_TRUE(testsupport::waitFor([&] { return !peer(app).running; }, [&] { frame(); }));
    } else {
      ASSERT_TRUE(testsupport::waitFor([&] { return peer(app).tabs.bar().tabs.empty(); }, [&] { frame(); }));
      frame();
      EXPECT_FALSE(hasText("Saving 1 file..."));
    }
    EXPECT_FALSE(peer(app).overlays.dialog.visible) << peer(app).overlays.dialog.title;
    EXPECT_EQ(testsupport::readAll(story), "=== start {\n    :Guide: \"Hxello.\"\n}\n");
    const auto other = elsewhere();
    EXPECT_EQ(std::count_if(other.begin(), other.end(),
                            [&](const std::string& p) { return p.find(story.substr(story.rfind('/') + 1)) != std::string::npos; }),
              1)
        << testing::PrintToString(other);
  }
}

}  // namespace
}  // namespace apptest

namespace apptest {
namespace {

// A save of a large story with the locale panel counting it: the window's
// thread neither parses the story (formatting, counting) nor reads the file
// back whole (looking for another program's change); the tab takes the
// formatted text as one undo step, and the panel the counts of what is on
// disk.
TEST_F(WindowThreadWrites, ASaveParsesAndReadsNothingWholeOnTheWindowsThread) {
  settle_writes_each_frame = false;
  writeSettings("{}");  // formatting on save, the default
  startApp(platform::Size{1280, 800});
  config::Project::createProject(project.path(), "Garden");
  // Past the file cache's size (its follow-up of a save is not this test's),
  // and not as the formatter writes it: no empty line between the boughs.
  std::string text = "// opening\n";
  std::size_t lines = 0;
  for (int b = 0; text.size() < 1'200'000; ++b) {
    text += "=== scene_" + std::to_string(b) + " {\n";
    for (int i = 0; i < 40; ++i, ++lines) text += "    :Mara: \"Step " + std::to_string(i) + ".\"\n";
    text += "}\n";
  }
  const std::string story = project / "big.qorl";
  testsupport::writeAll(story, text);
  peer(app).projects.openPath(project.path());
  untilChecked();
  ASSERT_TRUE(peer(app).documents.open(story));
  ASSERT_TRUE(testsupport::waitFor([&] { return !peer(app).tabs.loading(0); }, [&] { frame(); }));
  frame();
  // The panel shows the file's counts (a large file's wait for the panel).
  ui::LocaleView& locale = peer(app).views.locale;
  locale.refreshDeferredStats();
  ASSERT_EQ(locale.localizableLines, lines);
  // The end of the first line, in the comment.
  core::TextBuffer& buffer = *peer(app).tabs.buffer(0);
  buffer.primary().line = 0;
  buffer.primary().col = buffer.line(0).size();
  utils::passes::bytesParsed() = 0;
  utils::passes::bytesRead() = 0;
  utils::passes::bytesLexed() = 0;
  typeKeys(" and more");
  key("ctrl+s");
  ASSERT_TRUE(testsupport::waitFor([&] { return !peer(app).tabs.bar().tabs[0].modified; }, [&] { frame(); }));
  frame();
  EXPECT_EQ(utils::passes::bytesParsed(), 0u);
  EXPECT_LT(utils::passes::bytesRead(), text.size());
  // The formatting changed lines all over the story: the editor's colours
  // of the formatted text were lexed on the writer's thread, not re-lexed
  // here, and they are those of the text it shows.
  editor::CodeEditor& ed = *peer(app).code_editor;
  const editor::TokenList& tokens = ed.tokens();
  EXPECT_LT(utils::passes::bytesLexed(), std::size_t{64} << 10);
  EXPECT_TRUE(tokens.records == editor::CodeEditor::lexStory(buffer.text()).records) << "colours of another text";
  // So were the status bar's counts, which are those of the text shown.
  editor::LineCounts counted;
  counted.update(buffer.lines());
  frame();
  EXPECT_EQ(ed.status().counts.words, counted.words());
  EXPECT_EQ(ed.status().counts.chars, counted.chars());
  // What is on disk is formatted, and the tab shows it.
  const std::string onDisk = testsupport::readAll(story);
  EXPECT_TRUE(onDisk.starts_with("// opening and more\n")) << onDisk.substr(0, 80);
  EXPECT_NE(onDisk.find("}\n\n=== scene_1 {\n"), std::string::npos) << "not formatted";
  EXPECT_EQ(buffer.fileText(), onDisk);
  EXPECT_EQ(locale.localizableLines, lines);
  EXPECT_EQ(locale.missingIds, lines);
  // One undo brings the typed text back, unformatted.
  key("ctrl+z");
  frame();
  EXPECT_EQ(buffer.fileText().substr(0, 40), ("// opening and more\n" + text.substr(11)).substr(0, 40));
  EXPECT_TRUE(peer(app).tabs.bar().tabs[0].modified);
}

}  // namespace
}  // namespace apptest

namespace apptest {
namespace {

// Format Document bound to Ctrl+Shift+I (it has no key of its own), with
// the save settings that would neither format nor stamp.
constexpr const char* kFormatKeySettings =
    R"({"format_on_save": false, "hotkey_overrides": [)"
    R"({"action": "format", "char": 105, "ctrl": false, "shift": true, "alt": false, "gui": true}]})";

// Format Document on a large story is a save: the window's thread neither
// parses the story nor reads the file back whole; the tab takes the
// formatted text as one undo step once it is on disk.
TEST_F(WindowThreadWrites, FormatParsesAndReadsNothingWholeOnTheWindowsThread) {
  settle_writes_each_frame = false;
  writeSettings(kFormatKeySettings);
  startApp(platform::Size{1280, 800});
  config::Project::createProject(project.path(), "Garden");
  // Past the loader's size, and not as the formatter writes it: no empty
  // line between the boughs.
  std::string text = "// opening\n";
  for (int b = 0; text.size() < 1'200'000; ++b) {
    text += "=== scene_" + std::to_string(b) + " {\n";
    for (int i = 0; i < 40; ++i) text += "    :Mara: \"Step " + std::to_string(i) + ".\"\n";
    text += "}\n";
  }
  const std::string story = project / "big.qorl";
  testsupport::writeAll(story, text);
  peer(app).projects.openPath(project.path());
  untilChecked();
  ASSERT_TRUE(peer(app).documents.open(story));
  ASSERT_TRUE(testsupport::waitFor([&] { return !peer(app).tabs.loading(0); }, [&] { frame(); }));
  frame();
  core::TextBuffer& buffer = *peer(app).tabs.buffer(0);
  buffer.primary().line = 0;
  buffer.primary().col = buffer.line(0).size();
  typeKeys(" and more");
  const std::string typed = buffer.fileText();
  utils::passes::bytesParsed() = 0;
  utils::passes::bytesRead() = 0;
  key("ctrl+shift+i");
  ASSERT_TRUE(testsupport::waitFor([&] { return !peer(app).tabs.bar().tabs[0].modified; }, [&] { frame(); }));
  frame();
  EXPECT_EQ(utils::passes::bytesParsed(), 0u);
  EXPECT_LT(utils::passes::bytesRead(), text.size());
  const std::string onDisk = testsupport::readAll(story);
  EXPECT_TRUE(onDisk.starts_with("// opening and more\n")) << onDisk.substr(0, 80);
  EXPECT_NE(onDisk.find("}\n\n=== scene_1 {\n"), std::string::npos) << "not formatted";
  EXPECT_EQ(onDisk.find('@'), std::string::npos) << "line IDs added";
  EXPECT_EQ(buffer.fileText(), onDisk);
  // One undo brings the typed text back, unformatted.
  key("ctrl+z");
  frame();
  EXPECT_EQ(buffer.fileText(), typed);
  EXPECT_TRUE(peer(app).tabs.bar().tabs[0].modified);
}

// What is typed while Format's write is on its way stays: the tab keeps the
// typed text (the formatted one is not put over it) and stays modified,
// while the file holds the text as it was when Format was asked, formatted.
TEST_F(WindowThreadWrites, TypingWhileFormatIsOnItsWayKeepsTheTypedText) {
  settle_writes_each_frame = false;
  writeSettings(kFormatKeySettings);
  startApp(platform::Size{1280, 800});
  const std::string story = project / "scene.qorl";
  testsupport::writeAll(story, "=== start {\n:A: \"hi\"\n}\n=== next {\n}\n");
  ASSERT_TRUE(peer(app).documents.open(story));
  frame();
  peer(app).panels.focus(app::PanelId::editor);
  hold("scene.qorl");
  key("ctrl+shift+i");
  frame();
  ASSERT_TRUE(testsupport::waitFor([&] { return writeWaiting(); })) << "not written on the writer's thread";
  // The end of the first line.
  core::TextBuffer& buffer = *peer(app).tabs.buffer(0);
  buffer.primary() = core::Cursor::at(0, buffer.line(0).size());
  typeKeys("x");
  release();
  const std::string formatted = "=== start {\n    :A: \"hi\"\n}\n\n=== next {\n}\n";
  ASSERT_TRUE(testsupport::waitFor([&] { return testsupport::readAll(story) == formatted; }, [&] { frame(); }));
  settleWrites();
  frame();
  EXPECT_EQ(buffer.fileText(), "=== start {x\n:A: \"hi\"\n}\n=== next {\n}\n");
  EXPECT_TRUE(peer(app).tabs.bar().tabs[0].modified) << "the typed x is not on disk";
  EXPECT_EQ(testsupport::readAll(story), formatted);
}

// A start from a line of a story tab, driven as the writer drives it: F5
// (Play From Cursor, the cursor in the bough) or an Alt-click on the gutter's
// marker of the bough's line (Test From Line). The bough "meadow" is renamed
// "meadowx" in the buffer only, so a start that read the file before the save
// landed would not find it.
class StartsFromALine : public WindowThreadWrites {
 protected:
  struct Route {
    const char* name;
    bool test;  // Test From Line, else Play From Cursor
  };
  static constexpr Route kRoutes[] = {{"play from cursor", false}, {"test from line", true}};
  // Already as the formatter writes it: a save is one write.
  static constexpr std::string_view kStory = "=== meadow {\n    :Guide: \"Hello.\"\n}\n";
  static constexpr std::string_view kSaved = "=== meadowx {\n    :Guide: \"Hello.\"\n}\n";

  void SetUp() override {
    WindowThreadWrites::SetUp();
    settle_writes_each_frame = false;  // the frames run while a write waits
    writeSettings("{}");               // formatting on save, the default
    startApp(platform::Size{1280, 800});
  }
  // Opens `name` holding kStory; when `edit`, renames the bough by typing.
  std::string openStory(const std::string& name, bool edit) {
    const std::string path = project / name;
    testsupport::writeAll(path, std::string(kStory));
    EXPECT_TRUE(peer(app).documents.open(path));
    frame();
    core::TextBuffer& buffer = *peer(app).tabs.buffer(*peer(app).tabs.bar().active);
    buffer.primary() = core::Cursor::at(0, 10);  // after "meadow"
    if (edit) typeKeys("x");
    buffer.primary() = core::Cursor::at(1, 4);   // in the bough
    frame();
    return path;
  }
  void start(const Route& route) {
    if (!route.test) {
      key("f5");
      return;
    }
    const auto decl = findTextContaining("meadow");
    ASSERT_TRUE(decl);
    const ui::Rect rect = peer(app).window_layout.editorContentRectWithTabs();
    const float x = rect.x + editor::geometry::kLeftMargin + 2.0f;
    const float y = decl->y + 3.0f;
    altClick(x, y);
  }
  bool storyStarted() const { return peer(app).views.story.play_state != ui::StoryView::PlayState::idle; }
  bool testStarted() const { return peer(app).views.test.state != ui::TestView::State::idle; }
  bool started(const Route& route) const { return route.test ? testStarted() : storyStarted(); }
  // The start went ahead on `bough` as the file holds it: the story shows
  // the bough's line, the test counted visits of it.
  void expectStartedOn(const Route& route, const std::string& bough) {
    if (!route.test) {
      ui::StoryView& story = peer(app).views.story;
      EXPECT_EQ(story.bough_path, bough);
      std::vector<std::string> lines;
      for (const auto& e : story.history) {
        if (e.kind == ui::StoryView::EntryKind::line) lines.push_back(e.text);
      }
      EXPECT_EQ(lines, std::vector<std::string>{"Hello."});
      EXPECT_EQ(peer(app).panels.rightView(), app::RightPanelView::story);
    } else {
      ui::TestView& test = peer(app).views.test;
      ASSERT_TRUE(testsupport::waitFor([&] { return test.state != ui::TestView::State::running; }, [&] { frame(); }));
      EXPECT_EQ(test.bough, bough);
      EXPECT_EQ(test.state, ui::TestView::State::done);
      EXPECT_TRUE(std::ranges::any_of(test.results, [&](const ui::TestView::Row& r) { return r.name == bough; }))
          << "no visits of " << bough;
      EXPECT_EQ(peer(app).panels.rightView(), app::RightPanelView::test);
    }
    EXPECT_TRUE(peer(app).panels.right().visible);
  }
};

// A story tab with unsaved text whose save is held in its flush: the window
// goes on drawing (it says it is saving) and taking keys, nothing has
// started; once the write lands the start goes ahead on the saved text, and
// a key typed meanwhile stays in the tab, unsaved.
TEST_F(StartsFromALine, AStartWaitsForItsSaveWhileTheWindowGoesOn) {
  for (const Route& route : kRoutes) {
    SCOPED_TRACE(route.name);
    const std::string name = std::string(route.test ? "test" : "play") + ".qorl";
    const std::string path = openStory(name, true);
    hold(name);
    start(route);
    frame();
    ASSERT_TRUE(testsupport::waitFor([&] { return writeWaiting(); }));
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_FALSE(started(route)) << "started before the save landed";
    EXPECT_TRUE(hasText("Saving 1 file..."));
    // Keys still reach the editor: "y" goes in after "Hello" (the cursor
    // moved there).
    peer(app).tabs.buffer(*peer(app).tabs.bar().active)->primary() = core::Cursor::at(1, 18);
    typeKeys("y");
    EXPECT_EQ(testsupport::readAll(path), kStory);
    release();
    ASSERT_TRUE(testsupport::waitFor([&] { return started(route); }, [&] { frame(); }));
    EXPECT_FALSE(holdExpired()) << "the window waited for the write";
    expectStartedOn(route, "meadowx");
    frame();
    EXPECT_FALSE(hasText("Saving 1 file..."));
    EXPECT_EQ(testsupport::readAll(path), kSaved);
    EXPECT_EQ(peer(app).tabs.buffer(*peer(app).tabs.bar().active)->text(),
              "=== meadowx {\n    :Guide: \"Helloy.\"\n}\n");
    EXPECT_TRUE(peer(app).tabs.bar().tabs[*peer(app).tabs.bar().active].modified) << "the typed y is not on disk";
    EXPECT_EQ(flushesElsewhere(name), 1u);
    EXPECT_FALSE(peer(app).overlays.dialog.visible) << peer(app).overlays.dialog.title;
  }
}

// A save that does not reach the disk starts nothing: the file is not what
// the writer sees. A failed write says so and keeps the tab modified; a file
// another program changed is asked about and not written over.
TEST_F(StartsFromALine, ASaveThatDoesNotLandStartsNothing) {
  enum class Fault { write_fails, changed_outside };
  struct Case {
    const char* name;
    Fault fault;
    const char* title;  // of the dialog shown
  };
  const Case cases[] = {{"write fails", Fault::write_fails, "Could not save FILE: the disk is full"},
                        {"changed outside", Fault::changed_outside, "This file has been modified externally."}};
  for (const Case& c : cases) {
    for (const Route& route : kRoutes) {
      SCOPED_TRACE(std::string(c.name) + ", " + route.name);
      const std::string name = std::string(c.fault == Fault::write_fails ? "w" : "o") + (route.test ? "test" : "play") + ".qorl";
      const std::string path = openStory(name, true);
      const std::string outside = "=== meadow {\n    :Guide: \"Changed elsewhere.\"\n}\n";
      if (c.fault == Fault::write_fails) {
        failFlushes(name);
      } else {
        testsupport::writeAll(path, outside);
      }
      start(route);
      frame();
      ASSERT_TRUE(testsupport::waitFor([&] { return peer(app).overlays.dialog.visible; }, [&] { frame(); }));
      for (int i = 0; i < 5; ++i) frame();
      std::string title = c.title;
      if (const auto at = title.find("FILE"); at != std::string::npos) title.replace(at, 4, name);
      EXPECT_EQ(peer(app).overlays.dialog.title, title);
      EXPECT_FALSE(started(route));
      EXPECT_FALSE(hasText("Saving 1 file..."));
      EXPECT_TRUE(peer(app).tabs.bar().tabs[*peer(app).tabs.bar().active].modified);
      EXPECT_EQ(testsupport::readAll(path), c.fault == Fault::write_fails ? std::string(kStory) : outside);
      failFlushes("");
      key("escape");
      frame();
      ASSERT_FALSE(peer(app).overlays.dialog.visible) << peer(app).overlays.dialog.title;
      peer(app).documents.forceClose(*peer(app).tabs.bar().active);
      frame();
    }
  }
}

// A newer start asked while one waits for its save replaces it: the tab's
// text is on its way already, so nothing more is written, and only the
// newer start goes ahead once the save landed.
TEST_F(StartsFromALine, ANewerStartReplacesOneStillWaiting) {
  const std::string path = project / "two.qorl";
  const std::string text = "=== meadow {\n    :Guide: \"Hello.\"\n}\n\n=== orchard {\n    :Guide: \"Apples.\"\n}\n";
  testsupport::writeAll(path, text);
  ASSERT_TRUE(peer(app).documents.open(path));
  frame();
  core::TextBuffer& buffer = *peer(app).tabs.buffer(0);
  buffer.primary() = core::Cursor::at(5, 20);  // after "Apples."
  typeKeys("x");
  hold("two.qorl");
  buffer.primary() = core::Cursor::at(1, 4);  // in "meadow"
  key("f5");
  frame();
  ASSERT_TRUE(testsupport::waitFor([&] { return writeWaiting(); }));
  buffer.primary() = core::Cursor::at(5, 4);  // in "orchard"
  key("f5");
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_FALSE(storyStarted());
  EXPECT_TRUE(hasText("Saving 1 file..."));
  release();
  ASSERT_TRUE(testsupport::waitFor([&] { return storyStarted(); }, [&] { frame(); }));
  EXPECT_FALSE(holdExpired());
  ui::StoryView& story = peer(app).views.story;
  EXPECT_EQ(story.bough_path, "orchard");
  std::vector<std::string> lines;
  for (const auto& e : story.history) {
    if (e.kind == ui::StoryView::EntryKind::line) lines.push_back(e.text);
  }
  EXPECT_EQ(lines, std::vector<std::string>{"Apples.x"});
  EXPECT_EQ(flushesElsewhere("two.qorl"), 1u);
  EXPECT_FALSE(peer(app).tabs.bar().tabs[0].modified);
}

// Quitting while a start waits for its save: the window closes once the
// save landed, and the story is not started on the way out.
TEST_F(StartsFromALine, QuittingDropsAStartStillWaiting) {
  const std::string path = openStory("quit.qorl", true);
  hold("quit.qorl");
  key("f5");
  frame();
  ASSERT_TRUE(testsupport::waitFor([&] { return writeWaiting(); }));
  platform::Event quit;
  quit.type = platform::EventType::quit;
  send(quit);
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_TRUE(peer(app).running);
  EXPECT_TRUE(hasText("Saving 1 file..."));
  release();
  ASSERT_TRUE(testsupport::waitFor([&] { return !peer(app).running; }, [&] { frame(); }));
  EXPECT_FALSE(storyStarted());
  EXPECT_EQ(testsupport::readAll(path), kSaved);
}

// A story tab with nothing typed since it was opened is saved all the same,
// as Ctrl+S would save it (formatting applies): the start waits for that
// save and goes ahead on the formatted file.
TEST_F(StartsFromALine, ATabWithNothingUnsavedIsSavedAndStartsOnceThatLanded) {
  for (const Route& route : kRoutes) {
    SCOPED_TRACE(route.name);
    const std::string name = std::string(route.test ? "test" : "play") + ".qorl";
    const std::string path = project / name;
    // Not as the formatter writes it: the dialogue line is not indented.
    testsupport::writeAll(path, "=== meadow {\n:Guide: \"Hello.\"\n}\n");
    ASSERT_TRUE(peer(app).documents.open(path));
    frame();
    peer(app).tabs.buffer(*peer(app).tabs.bar().active)->primary() = core::Cursor::at(1, 2);
    frame();
    ASSERT_FALSE(peer(app).tabs.bar().tabs[*peer(app).tabs.bar().active].modified);
    hold(name);
    start(route);
    frame();
    ASSERT_TRUE(testsupport::waitFor([&] { return writeWaiting(); }));
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_FALSE(started(route)) << "started before the save landed";
    release();
    ASSERT_TRUE(testsupport::waitFor([&] { return started(route); }, [&] { frame(); }));
    EXPECT_FALSE(holdExpired()) << "the window waited for the write";
    expectStartedOn(route, "meadow");
    EXPECT_EQ(testsupport::readAll(path), kStory);
    EXPECT_FALSE(peer(app).tabs.bar().tabs[*peer(app).tabs.bar().active].modified);
  }
}

}  // namespace
}  // namespace apptest

namespace apptest {
namespace {

// Close All Tabs (from the command palette) while the saves it asks are
// held in their flush: the window goes on drawing and says what it waits
// for, a tab with nothing unsaved closes at once, and each modified tab
// closes once its save landed; one whose write failed stays open with its
// text, and the failure is said.
TEST_F(WindowThreadWrites, CloseAllTabsClosesEachTabOnceItsSaveLanded) {
  settle_writes_each_frame = false;  // the frames run while the writes wait
  writeSettings("{}");
  startApp(platform::Size{1280, 800});
  struct Case {
    const char* name;
    bool fail_b;  // b.md's write fails
  };
  for (const Case c : {Case{"both land", false}, Case{"b fails", true}}) {
    SCOPED_TRACE(c.name);
    const std::string a = project / "a.md";
    const std::string b = project / "b.md";
    const std::string clean = project / "clean.md";
    testsupport::writeAll(a, "one\n");
    testsupport::writeAll(b, "two\n");
    testsupport::writeAll(clean, "three\n");
    for (const std::string& path : {a, b}) {
      ASSERT_TRUE(peer(app).documents.open(path));
      frame();
      typeKeys("x");
    }
    ASSERT_TRUE(peer(app).documents.open(clean));
    frame();
    hold("a.md");
    if (c.fail_b) failFlushes("b.md");
    key("ctrl+k");
    frame();
    typeKeys("Close All Tabs");
    key("return");
    frame();
    ASSERT_TRUE(testsupport::waitFor([&] { return writeWaiting(); }));
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_FALSE(holdExpired()) << "the window waited for the write";
    EXPECT_FALSE(peer(app).overlays.dialog.visible) << peer(app).overlays.dialog.title;
    ASSERT_EQ(peer(app).tabs.bar().tabs.size(), 2u) << "the clean tab closes at once";
    EXPECT_TRUE(hasText("Saving 2 files..."));
    release();
    ASSERT_TRUE(testsupport::waitFor([&] { return peer(app).tabs.savesInFlight() == 0; }, [&] { frame(); }));
    frame();
    EXPECT_EQ(testsupport::readAll(a), "xone\n");
    if (!c.fail_b) {
      EXPECT_TRUE(peer(app).tabs.bar().tabs.empty());
      EXPECT_EQ(testsupport::readAll(b), "xtwo\n");
      EXPECT_FALSE(peer(app).overlays.dialog.visible) << peer(app).overlays.dialog.title;
    } else {
      ASSERT_EQ(peer(app).tabs.bar().tabs.size(), 1u);
      EXPECT_EQ(peer(app).tabs.bar().tabs[0].id, b);
      EXPECT_TRUE(peer(app).tabs.bar().tabs[0].modified);
      EXPECT_EQ(peer(app).tabs.buffer(0)->text(), "xtwo\n");
      EXPECT_EQ(testsupport::readAll(b), "two\n");
      EXPECT_EQ(peer(app).overlays.dialog.title, "Could not save b.md: the disk is full");
      failFlushes("");
      key("escape");
      frame();
      peer(app).documents.forceClose(0);
      frame();
    }
    EXPECT_FALSE(hasText("Saving"));
  }
}

}  // namespace
}  // namespace apptest

// Bytes this thread gave back in blocks of at least kLargeBlock while
// gLargeFrees is raised: a large story's text and line tables are such
// blocks, and freeing them (with the heap shrinking after them) holds a frame
// for as long as it takes. The replacement pair below uses malloc and free
// throughout, which the compiler cannot see across the replacement. The
// thread sanitizer's runtime defines these operators alongside others the
// program needs, so they cannot be replaced there: that build runs the
// saves without counting.
#if defined(__SANITIZE_THREAD__)
#define MIRVEL_COUNTS_FREES 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MIRVEL_COUNTS_FREES 0
#endif
#endif
#ifndef MIRVEL_COUNTS_FREES
#define MIRVEL_COUNTS_FREES 1
#endif
namespace {
constexpr bool kCountsFrees = MIRVEL_COUNTS_FREES;
constexpr std::size_t kLargeBlock = std::size_t{256} << 10;
std::atomic<bool> gLargeFrees{false};
thread_local std::size_t tLargeFreed = 0;
}  // namespace

#if MIRVEL_COUNTS_FREES
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
void noteFree(void* p) noexcept {
  if (!p || !gLargeFrees.load(std::memory_order_relaxed)) return;
  if (const std::size_t n = malloc_usable_size(p); n >= kLargeBlock) tLargeFreed += n;
}
}  // namespace

void* operator new(std::size_t n) {
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void operator delete(void* p) noexcept {
  noteFree(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  noteFree(p);
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  noteFree(p);
  std::free(p);
}
#endif

namespace apptest {
namespace {

// A save of a large story lands without freeing the story on the window's
// thread: what the landed record still holds (the formatted text when the
// writer typed on while it was written, else the lines it replaced, and
// the views of its lines either way) goes on another thread. In a story of
// millions of lines that is tens of megabytes, whose freeing held a frame
// for up to 100 ms once the save came back.
TEST_F(WindowThreadWrites, ALandedSaveFreesNoLargeBlockOnTheWindowsThread) {
  settle_writes_each_frame = false;  // the frames run while the write waits
  writeSettings("{}");               // formatting on save, the default
  startApp(platform::Size{1280, 800});
  config::Project::createProject(project.path(), "Garden");
  peer(app).projects.openPath(project.path());
  untilChecked();
  // Past the file cache's size (its follow-up of a save is not this test's),
  // and not as the formatter writes it: no empty line between the boughs.
  std::string text = "// opening\n";
  for (int b = 0; text.size() < 1'200'000; ++b) {
    text += "=== scene_" + std::to_string(b) + " {\n";
    for (int i = 0; i < 40; ++i) text += "    :Mara: \"Step " + std::to_string(i) + ".\"\n";
    text += "}\n";
  }
  struct Case {
    const char* name;
    const char* typed_on;  // typed while the save is on its way
  };
  const Case cases[] = {{"typed on: the rewrite is not taken", "xyz"}, {"nothing typed since: it is taken", ""}};
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    const std::string name = "big" + std::to_string(k) + ".qorl";
    const std::string story = project / name;
    testsupport::writeAll(story, text);
    ASSERT_TRUE(peer(app).documents.open(story));
    ASSERT_TRUE(testsupport::waitFor([&] { return !peer(app).tabs.loading(k); }, [&] { frame(); }));
    frame();
    core::TextBuffer& buffer = *peer(app).tabs.buffer(k);
    buffer.primary().line = 0;
    buffer.primary().col = buffer.line(0).size();
    typeKeys(" and more");
    hold(name);
    key("ctrl+s");
    frame();
    ASSERT_TRUE(testsupport::waitFor([&] { return writeWaiting(); }));
    typeKeys(c.typed_on);
    frame();
    release();
    // The save's record waits; the frame's step that lands it frees
    // nothing large here.
    peer(app).tabs.settleWrites();
    tLargeFreed = 0;
    gLargeFrees = true;
    peer(app).documents.takeSaved();
    gLargeFrees = false;
    if (kCountsFrees) {
      EXPECT_EQ(tLargeFreed, 0u);
    }
    EXPECT_EQ(peer(app).tabs.savesInFlight(), 0u);
    frame();
    // What is on disk is the text as it was asked, formatted.
    const std::string onDisk = testsupport::readAll(story);
    EXPECT_TRUE(onDisk.starts_with("// opening and more\n")) << onDisk.substr(0, 80);
    EXPECT_NE(onDisk.find("}\n\n=== scene_1 {\n"), std::string::npos) << "not formatted";
    const std::string typed = "// opening and more" + std::string(c.typed_on) + "\n";
    if (*c.typed_on) {
      // The tab keeps what was typed since, unformatted, and stays modified.
      EXPECT_EQ(buffer.fileText(), typed + text.substr(11));
      EXPECT_TRUE(peer(app).tabs.bar().tabs[k].modified);
    } else {
      // The tab took the formatted text as one undo step.
      EXPECT_EQ(buffer.fileText(), onDisk);
      EXPECT_FALSE(peer(app).tabs.bar().tabs[k].modified);
      key("ctrl+z");
      frame();
      EXPECT_EQ(buffer.fileText(), typed + text.substr(11));
    }
  }
}

}  // namespace
}  // namespace apptest
