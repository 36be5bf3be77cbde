// What a save writes and what the writer is told, driven as the writer does
// it: files dropped on the window, keys and typed text, Ctrl+S; the bytes on
// disk checked afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <string>

#include "app/app_fixture.h"
#include "config/settings.h"
#include "core/line_diff.h"
#include "utils/atomic_file.h"
#include "support/app_peer.h"

namespace {

using apptest::LoggedAppTest;
using testsupport::peer;

class SavingTest : public LoggedAppTest {
 protected:
  void TearDown() override {
    utils::atomicWriteCalls() = saved_calls_;
    LoggedAppTest::TearDown();
  }
  // The file dropped on the window, as the desktop hands a dropped file over.
  void drop(const std::string& path) {
    platform::Event e;
    e.type = platform::EventType::drop_file;
    e.text = path;
    send(std::move(e));
    frame();
  }
  // The cursor to the end of the text: select all, then right.
  void toEnd() {
    key("ctrl+a");
    key("right");
    frame();
  }
  void save() {
    key("ctrl+s");
    frame();
  }
  std::string logText() const { return testsupport::readAll(home / "mirvel/mirvel.log"); }

  utils::AtomicWriteCalls saved_calls_ = utils::atomicWriteCalls();
};

// Open, type at the end, save: the file is its old bytes and the typed ones,
// whatever its line ends and whatever bytes it holds.
TEST_F(SavingTest, TypingAtTheEndAndSavingKeepsEveryOtherByte) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"LF", "first line\nsecond line\n"},
      {"CR LF", "first line\r\nsecond line\r\n"},
      {"mixed, CR LF first", "one\r\ntwo\nthree\r\n\nfour\r\n"},
      {"mixed, LF first", "one\ntwo\r\nthree\n"},
      {"lone CR inside a string", "=== start {\n    :: \"a\rb\"\n}\n"},
      {"lone CR inside a string, CR LF file", "=== start {\r\n    :: \"a\rb\"\r\n}\r\n"},
      {"NUL bytes", std::string("a\0b\nc\0\n", 7)},
      {"invalid UTF-8", "\xff\xfe\x80 abc\n\xc3( \xed\xa0\x80\n"},
      {"no final line end", "one\r\ntwo"},
      {"empty", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = project / ("file" + std::to_string(n++) + ".txt");
    testsupport::writeAll(path, c.bytes);
    drop(path);
    ASSERT_EQ(peer(app).tabs.bar().tabs.size(), static_cast<std::size_t>(n));
    toEnd();
    typeKeys("xy");
    EXPECT_TRUE(peer(app).tabs.bar().tabs.back().modified);
    save();
    EXPECT_FALSE(peer(app).tabs.bar().tabs.back().modified);
    EXPECT_EQ(testsupport::readAll(path), c.bytes + "xy");
    EXPECT_FALSE(peer(app).overlays.dialog.visible) << peer(app).overlays.dialog.title;
  }
}

// A story whose lines end in CR LF and hold a raw carriage return in a
// string, formatted and stamped on save: the rewrite keeps the file's line
// ends and the raw carriage return, and the editor holds what is on disk.
TEST_F(SavingTest, FormattingAndStampingOnSaveKeepTheFilesLineEnds) {
  for (const bool format : {true, false}) {
    SCOPED_TRACE(format ? "format on save" : "stamp on save");
    config::Settings::program.format_on_save = format;
    config::Settings::program.stamp_ids_on_save = true;
    const std::string path = project / (format ? "formatted.qorl" : "stamped.qorl");
    testsupport::writeAll(path, "=== start {\r\n  :: \"a\rb\"\r\n    fin\r\n}\r\n");
    drop(path);
    toEnd();
    typeKeys("// end");
    save();
    const std::string disk = testsupport::readAll(path);
    EXPECT_NE(disk.find("\"a\rb\""), std::string::npos) << disk;
    EXPECT_NE(disk.find(" @"), std::string::npos) << "no ID was stamped:\n" << disk;
    EXPECT_NE(disk.find("// end"), std::string::npos) << disk;
    for (std::size_t i = disk.find('\n'); i != std::string::npos; i = disk.find('\n', i + 1)) {
      EXPECT_TRUE(i > 0 && disk[i - 1] == '\r') << "a line feed without its CR at " << i << ":\n" << disk;
    }
    const core::TextBuffer& buffer = *peer(app).tabs.buffer(*peer(app).tabs.bar().active);
    EXPECT_EQ(buffer.fileText(), disk);
    EXPECT_FALSE(peer(app).tabs.bar().tabs[*peer(app).tabs.bar().active].modified);
  }
}

// A story that begins with a byte-order mark keeps it when the save formats
// or stamps the file: the rewrite is the file's text, not only its statements.
TEST_F(SavingTest, FormattingAndStampingOnSaveKeepTheByteOrderMark) {
  const std::string bom = "\xEF\xBB\xBF";
  for (const bool format : {true, false}) {
    SCOPED_TRACE(format ? "format on save" : "stamp on save");
    config::Settings::program.format_on_save = format;
    config::Settings::program.stamp_ids_on_save = true;
    const std::string path = project / (format ? "formatted.qorl" : "stamped.qorl");
    testsupport::writeAll(path, bom + "=== start {\n  :: \"hi\"\n    fin\n}\n");
    drop(path);
    toEnd();
    typeKeys("// end");
    save();
    const std::string disk = testsupport::readAll(path);
    EXPECT_TRUE(disk.starts_with(bom + "=== start")) << disk;
    EXPECT_NE(disk.find(" @"), std::string::npos) << "no ID was stamped:\n" << disk;
    EXPECT_NE(disk.find("// end"), std::string::npos) << disk;
    const core::TextBuffer& buffer = *peer(app).tabs.buffer(*peer(app).tabs.bar().active);
    EXPECT_EQ(buffer.fileText(), disk);
    EXPECT_FALSE(peer(app).tabs.bar().tabs[*peer(app).tabs.bar().active].modified);
    // Saving again rewrites nothing: the formatted text already is the file.
    const std::string before = testsupport::readAll(path);
    key("ctrl+s");
    frame();
    EXPECT_EQ(testsupport::readAll(path), before);
  }
}

// An extern function with empty braces followed by a block is formatted on
// save like any other story: the braces stay, so the block stays a block,
// and the editor holds what is on disk.
TEST_F(SavingTest, FormattingOnSaveKeepsTheBlockAfterAnExternFunction) {
  config::Settings::program.format_on_save = true;
  config::Settings::program.stamp_ids_on_save = false;
  const std::string path = project / "extern.qorl";
  testsupport::writeAll(path, "extern fn roll |sides| {}\n{\n  :: \"hi\"\n}\n");
  drop(path);
  toEnd();
  typeKeys("// end");
  save();
  const std::string disk = testsupport::readAll(path);
  EXPECT_EQ(disk, "extern fn roll |sides| {\n}\n\n{\n    :: \"hi\"\n}\n// end\n");
  EXPECT_EQ(logText().find("format " + path + " failed"), std::string::npos) << logText();
  const core::TextBuffer& buffer = *peer(app).tabs.buffer(*peer(app).tabs.bar().active);
  EXPECT_EQ(buffer.fileText(), disk);
  EXPECT_FALSE(peer(app).tabs.bar().tabs[*peer(app).tabs.bar().active].modified);
  // A second save finds nothing to change.
  save();
  EXPECT_EQ(testsupport::readAll(path), disk);
}

// A save that cannot reach the disk says so in the window, naming the file
// and the reason; the tab stays modified, the file as it was, and the log
// keeps its line. OK (or Return) closes the message.
TEST_F(SavingTest, AFailedSaveIsShownWithTheFileAndTheReason) {
  struct Case {
    int error;
    const char* reason;
    const char* logged;
  };
  const Case cases[] = {
      {ENOSPC, "the disk is full", "NoSpaceLeft"},
      {EFBIG, "the file is larger than the system's file size limit", "FileTooBig"},
      {EACCES, "permission denied", "AccessDenied"},
      {EROFS, "the disk is read-only", "ReadOnlyFileSystem"},
  };
  config::Settings::program.format_on_save = false;  // the typed bytes stay as typed
  const std::string path = project / "chapter.qorl";
  testsupport::writeAll(path, "=== start {\n    fin\n}\n");
  drop(path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    static int failWith;
    failWith = c.error;
    utils::atomicWriteCalls().write = [](int, const void*, std::size_t) -> ssize_t {
      errno = failWith;
      return -1;
    };
    toEnd();
    typeKeys("x");
    save();
    const std::string message = std::string("Could not save chapter.qorl: ") + c.reason;
    ASSERT_TRUE(peer(app).overlays.dialog.visible);
    EXPECT_EQ(peer(app).overlays.dialog.title, message);
    EXPECT_TRUE(hasText(message)) << "the message is not drawn whole";
    EXPECT_TRUE(peer(app).tabs.bar().tabs[0].modified);
    EXPECT_EQ(testsupport::readAll(path), "=== start {\n    fin\n}\n");
    EXPECT_NE(logText().find("write " + path + " failed: " + c.logged), std::string::npos);
    key("return");
    frame();
    EXPECT_FALSE(peer(app).overlays.dialog.visible);
  }
  // Once the disk takes it again, the same tab saves.
  utils::atomicWriteCalls() = saved_calls_;
  save();
  EXPECT_FALSE(peer(app).overlays.dialog.visible);
  EXPECT_FALSE(peer(app).tabs.bar().tabs[0].modified);
  EXPECT_EQ(testsupport::readAll(path), "=== start {\n    fin\n}\n" + std::string(std::size(cases), 'x'));
}

// Files that cannot be opened are named in the window with the reason; no
// tab is added.
TEST_F(SavingTest, ARefusedOpenIsShownWithTheFileAndTheReason) {
  const std::string fifo = project / "pipe.qorl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  ::mkdir((project / "scenes").c_str(), 0755);
  const std::string locked = project / "locked.qorl";
  testsupport::writeAll(locked, "secret\n");
  ::chmod(locked.c_str(), 0);
  struct Case {
    std::string path;
    std::string message;
  };
  std::vector<Case> cases = {
      {fifo, "Could not open pipe.qorl: it is not a regular file"},
      {"/dev/null", "Could not open null: it is not a regular file"},
      {project / "scenes", "Could not open scenes: it is a folder"},
      {project / "gone.qorl", "Could not open gone.qorl: no such file"},
  };
  // The superuser reads any file.
  if (::geteuid() != 0) cases.push_back({locked, "Could not open locked.qorl: permission denied"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    drop(c.path);
    EXPECT_TRUE(peer(app).tabs.bar().tabs.empty());
    ASSERT_TRUE(peer(app).overlays.dialog.visible);
    EXPECT_EQ(peer(app).overlays.dialog.title, c.message);
    EXPECT_TRUE(hasText(c.message));
    key("escape");
    frame();
    EXPECT_FALSE(peer(app).overlays.dialog.visible);
  }
}

// Reloading after an outside change, stamping IDs from the locale panel and
// the change marks all read the text as its file has it: nothing the writer
// did not touch is marked changed, and every write keeps CR LF.
TEST_F(SavingTest, ReloadStampingAndChangeMarksFollowTheFilesLineEnds) {
  config::Settings::program.format_on_save = false;
  const std::string path = project / "story.qorl";
  testsupport::writeAll(path, "=== start {\r\n    :: \"one\"\r\n}\r\n");
  drop(path);
  const core::TextBuffer& buffer = *peer(app).tabs.buffer(0);
  auto unmarked = [&] {
    frame();
    const auto marks = peer(app).gutter_diffs.at(path).allChangeMarks();
    return std::ranges::count_if(marks, [](std::uint8_t m) { return m != core::line_diff::kUnchanged; }) == 0;
  };
  EXPECT_TRUE(unmarked());

  const std::string outside = "=== start {\r\n    :: \"one\"\r\n    :: \"two\"\r\n}\r\n";
  testsupport::writeAll(path, outside);
  peer(app).documents.reload(0);
  EXPECT_EQ(buffer.fileText(), outside);

  peer(app).locale_commands.stampActiveFile();
  const std::string stamped = testsupport::readAll(path);
  EXPECT_EQ(std::ranges::count(stamped, '@'), 2) << stamped;
  EXPECT_EQ(std::ranges::count(stamped, '\n'), std::ranges::count(stamped, '\r')) << stamped;
  EXPECT_EQ(buffer.fileText(), stamped);

  toEnd();
  typeKeys("xy");
  save();
  EXPECT_EQ(testsupport::readAll(path), stamped + "xy");
  EXPECT_TRUE(unmarked());
}

// The disk fills between the save's two writes: the typed text is on disk,
// its formatting (or its stamped IDs) is not, and the window says so, not only
// the log.
TEST_F(SavingTest, ARewriteThatCannotBeWrittenIsShownInTheWindow) {
  const struct {
    bool format;
    const char* name;
    const char* message;
  } cases[] = {
      {true, "formatted.qorl", "formatted.qorl was saved without formatting: the disk is full"},
      {false, "stamped.qorl", "stamped.qorl was saved without its new line IDs: the disk is full"},
  };
  config::Settings::program.stamp_ids_on_save = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config::Settings::program.format_on_save = c.format;
    const std::string path = project / c.name;
    testsupport::writeAll(path, "=== start {\n:: \"one\"\n}\n");
    drop(path);
    // Every write onto the story after its first fails.
    static std::string target;
    static int writes;
    target = path;
    writes = 0;
    utils::atomicWriteCalls().rename = [](const char* from, const char* to) {
      if (target == to && ++writes > 1) {
        errno = ENOSPC;
        return -1;
      }
      return ::rename(from, to);
    };
    peer(app).code_editor->buffer().primary() = core::Cursor::at(1, 7);
    typeKeys("x");
    save();
    utils::atomicWriteCalls() = saved_calls_;
    ASSERT_TRUE(peer(app).overlays.dialog.visible);
    EXPECT_EQ(peer(app).overlays.dialog.title, c.message);
    EXPECT_EQ(testsupport::readAll(path), "=== start {\n:: \"onex\"\n}\n");
    EXPECT_EQ(peer(app).code_editor->buffer().fileText(), "=== start {\n:: \"onex\"\n}\n");
    EXPECT_FALSE(peer(app).tabs.bar().tabs[*peer(app).tabs.bar().active].modified);
    key("return");
    frame();
    EXPECT_FALSE(peer(app).overlays.dialog.visible);
  }
}

// Stamping IDs from the locale panel writes the file too: a failure is
// shown the same way, and the file and the tab keep their text.
TEST_F(SavingTest, AFailedStampIsShownWithTheFileAndTheReason) {
  const std::string path = project / "story.qorl";
  const std::string text = "=== start {\n    :: \"one\"\n}\n";
  testsupport::writeAll(path, text);
  drop(path);
  utils::atomicWriteCalls().write = [](int, const void*, std::size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  peer(app).locale_commands.stampActiveFile();
  frame();
  ASSERT_TRUE(peer(app).overlays.dialog.visible);
  EXPECT_EQ(peer(app).overlays.dialog.title, "Could not save story.qorl: the disk is full");
  EXPECT_EQ(testsupport::readAll(path), text);
  EXPECT_EQ(peer(app).tabs.buffer(0)->fileText(), text);
}

// Saving several tabs at once (Save All, or quitting with Save) names every
// file that was not saved in one notice, each with its reason, drawn whole;
// those tabs stay modified and their files as they were, the others save.
TEST_F(SavingTest, SeveralFailedSavesAreNamedTogether) {
  config::Settings::program.format_on_save = false;
  struct Route {
    const char* name;
    std::function<void()> run;
    bool quits;
  };
  const std::vector<Route> routes = {
      {"Save All", [&] { key("ctrl+shift+s"); }, false},
      {"quit, Save",
       [&] {
         platform::Event quit;
         quit.type = platform::EventType::quit;
         send(std::move(quit));
         frame();
         ASSERT_EQ(peer(app).overlays.dialog.title, "Some files have unsaved changes.");
         key("return");
       },
       true},
  };
  static std::map<std::string, int> failing;
  for (const Route& route : routes) {
    SCOPED_TRACE(route.name);
    while (!peer(app).tabs.bar().tabs.empty()) peer(app).documents.forceClose(0);
    utils::atomicWriteCalls() = saved_calls_;
    const std::string text = "=== start {\n    fin\n}\n";
    failing.clear();
    for (const char* name : {"a.qorl", "b.qorl", "c.qorl"}) {
      testsupport::writeAll(project / name, text);
      drop(project / name);
      toEnd();
      typeKeys("x");
    }
    failing[project / "b.qorl"] = EACCES;
    failing[project / "c.qorl"] = ENOSPC;
    utils::atomicWriteCalls().rename = [](const char* from, const char* to) {
      if (auto it = failing.find(to); it != failing.end()) {
        errno = it->second;
        return -1;
      }
      return ::rename(from, to);
    };
    route.run();
    frame();
    EXPECT_TRUE(peer(app).running);
    ASSERT_TRUE(peer(app).overlays.dialog.visible);
    EXPECT_EQ(peer(app).overlays.dialog.title, "Could not save 2 files:");
    ASSERT_EQ(peer(app).overlays.dialog.lines.size(), 2u);
    EXPECT_EQ(peer(app).overlays.dialog.lines[0].text, "b.qorl: permission denied");
    EXPECT_EQ(peer(app).overlays.dialog.lines[1].text, "c.qorl: the disk is full");
    for (const auto& line : peer(app).overlays.dialog.lines) EXPECT_TRUE(hasText(line.text)) << line.text;
    EXPECT_EQ(testsupport::readAll(project / "a.qorl"), text + "x");
    EXPECT_EQ(testsupport::readAll(project / "b.qorl"), text);
    EXPECT_EQ(testsupport::readAll(project / "c.qorl"), text);
    ASSERT_EQ(peer(app).tabs.bar().tabs.size(), 3u);
    EXPECT_FALSE(peer(app).tabs.bar().tabs[0].modified);
    EXPECT_TRUE(peer(app).tabs.bar().tabs[1].modified);
    EXPECT_TRUE(peer(app).tabs.bar().tabs[2].modified);
    key("return");
    frame();
    EXPECT_FALSE(peer(app).overlays.dialog.visible);
    // Once the disk takes them, the same way saves the rest (and quits).
    utils::atomicWriteCalls() = saved_calls_;
    route.run();
    frame();
    EXPECT_EQ(peer(app).running, !route.quits);
    peer(app).running = true;
    EXPECT_FALSE(peer(app).overlays.dialog.visible) << peer(app).overlays.dialog.title;
    EXPECT_EQ(testsupport::readAll(project / "c.qorl"), text + "x");
  }
}

// A long list of failures ends with a count of the files it does not name.
TEST_F(SavingTest, ManyFailedSavesEndWithACount) {
  config::Settings::program.format_on_save = false;
  for (int i = 0; i < 20; ++i) {
    const std::string path = project / ("f" + std::to_string(i) + ".qorl");
    testsupport::writeAll(path, "fin\n");
    drop(path);
    toEnd();
    typeKeys("x");
  }
  utils::atomicWriteCalls().write = [](int, const void*, std::size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  key("ctrl+shift+s");
  frame();
  ASSERT_TRUE(peer(app).overlays.dialog.visible);
  EXPECT_EQ(peer(app).overlays.dialog.title, "Could not save 20 files:");
  ASSERT_EQ(peer(app).overlays.dialog.lines.size(), 12u);
  EXPECT_EQ(peer(app).overlays.dialog.lines[0].text, "f0.qorl: the disk is full");
  EXPECT_EQ(peer(app).overlays.dialog.lines[11].text, "and 9 more");
  EXPECT_TRUE(hasText("and 9 more"));
  for (const auto& tab : peer(app).tabs.bar().tabs) EXPECT_TRUE(tab.modified) << tab.id;
}

}  // namespace
