/*
 * Saves text buffers to real files in a temporary folder and checks the bytes on disk, the buffer
 * and the undo history afterwards. The fixture swaps the process-wide rename call used by atomic
 * writes for one that counts, so a test can tell a single write from a save followed by a rewrite.
 * Program settings, that call table and the global logger are shared by the whole process, so they
 * are set before a test and put back after it. Later tests make the rename or the folder fail and
 * check that the old file survives.
 */
#include "app/file_system.h"

#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>

#include "config/settings.h"
#include "log/log.h"
#include "support/test_support.h"
#include "utils/atomic_file.h"

namespace {

using app::FileSystem;
using testsupport::EnvVar;
using testsupport::TempDir;

// Formatting changes just the second line: it gains four blanks of indent and the three blanks
// after :A: shrink to one. Stamping this text adds two IDs.
constexpr const char* kUnformatted = "=== start {\n:A:   \"hi\"\n    fin\n}\n";
constexpr const char* kFormatted = "=== start {\n    :A: \"hi\"\n    fin\n}\n";
// Whether a line ID ("@" and 8 + "-" + 8 of [0-9A-Z]) starts at `at`.
bool idAt(const std::string& text, std::size_t at) {
  // An ID is 1 + 8 + 1 + 8 = 18 characters, with the dash at offset 9. The length test must come
  // first, since it keeps the indexes after it inside the text.
  if (at + 18 > text.size() || text[at] != '@' || text[at + 9] != '-') return false;
  for (std::size_t i = 1; i < 18; ++i) {
    const char c = text[at + i];
    if (i != 9 && !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

std::size_t countIds(const std::string& text) {
  std::size_t n = 0;
  // idAt adds 1 at the "@" of an ID and 0 elsewhere. No "@" can occur inside an ID, so none is
  // counted twice.
  for (std::size_t i = 0; i < text.size(); ++i) n += idAt(text, i);
  return n;
}

// The text with every ID and the blanks before it removed.
std::string withoutIds(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (idAt(text, i)) {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      // The loop's own ++i adds the last step: 17 + 1 passes the 18 characters of the ID.
      i += 17;
    } else {
      out += text[i];
    }
  }
  return out;
}

class SaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The members, xdg_ among them, are built before SetUp runs, so the logger starts with its
    // configuration folder already pointing into home_. logText reads the log from there.
    logging::Logger::initGlobal();
    saved_ = config::Settings::program;
    config::Settings::program.format_on_save = false;
    config::Settings::program.stamp_ids_on_save = false;
    config::Settings::program.tab_width = 4;
    calls_ = utils::atomicWriteCalls();
    renames_ = 0;
    // The lambda captures nothing and can still count because renames_ is static. It passes the
    // call on, so files are really replaced.
    utils::atomicWriteCalls().rename = [](const char* from, const char* to) {
      ++renames_;
      return ::rename(from, to);
    };
  }
  void TearDown() override {
    utils::atomicWriteCalls() = calls_;
    config::Settings::program = saved_;
    logging::Logger::deinitGlobal();
  }
  std::string logText() const { return testsupport::readAll(home_ / "mirvel/mirvel.log"); }
  // A buffer loaded from the text, as a tab holds it.
  static void load(core::TextBuffer& b, std::string_view text) { ASSERT_TRUE(b.load(text)); }

  // Static, so the count outlives a single test; SetUp sets it back to zero.
  static inline int renames_ = 0;
  // Must stay declared before xdg_, whose initializer reads its path. Members are destroyed in
  // reverse, so the variable goes before the folder does.
  TempDir home_;
  EnvVar xdg_{"XDG_CONFIG_HOME", home_.path()};
  TempDir dir_;
  config::ProgramSettings saved_;
  // The call table as it was before the counting rename went in.
  utils::AtomicWriteCalls calls_{};
};

TEST_F(SaveTest, WritesLinesJoinedByTheFilesLineEnds) {
  struct Case {
    const char* name;
    std::string loaded;
    std::string written;
  };
  const Case cases[] = {
      {"empty buffer", "", ""},
      {"no final line feed", "a\nb", "a\nb"},
      {"final line feed kept", "a\nb\n", "a\nb\n"},
      {"CRLF comes back CRLF", "a\r\nb\r\n", "a\r\nb\r\n"},
      {"a lone LF of a CRLF file stays", "a\r\nb\nc", "a\r\nb\nc"},
      {"a lone CR stays in its line", "a\rb\n", "a\rb\n"},
      {"byte-order mark kept", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    core::TextBuffer b;
    load(b, c.loaded);
    // The cases share one path, so from the second on a save replaces the file of the case before.
    const std::string path = dir_ / "f.txt";
    ASSERT_TRUE(FileSystem::writeAndRewrite(path, b));
    EXPECT_EQ(testsupport::readAll(path), c.written);
  }
}

TEST_F(SaveTest, BuiltinDocumentsAreNeverWritten) {
  core::TextBuffer b;
  load(b, "text");
  const std::string id = "__builtin:syntax.md";
  EXPECT_FALSE(FileSystem::writeAndRewrite(id, b));
  // A false result alone could also come from a failed write; zero renames shows no file was put
  // in place.
  EXPECT_EQ(renames_, 0);
}

TEST_F(SaveTest, FormatOnSaveWithStampingAddsIdsInOnePass) {
  config::Settings::program.format_on_save = true;
  config::Settings::program.stamp_ids_on_save = true;
  const std::string path = dir_ / "a.qorl";
  core::TextBuffer b;
  load(b, kUnformatted);
  ASSERT_TRUE(FileSystem::writeAndRewrite(path, b));
  const std::string disk = testsupport::readAll(path);
  EXPECT_EQ(b.text(), disk);  // the buffer shows what is on disk
  EXPECT_EQ(countIds(disk), 2u);
  EXPECT_NE(disk.find("    :A: \"hi\" @"), std::string::npos) << disk;
  EXPECT_EQ(renames_, 2);  // the save, then one rewrite

  // One undo brings back the text as it was typed.
  b.undo();
  EXPECT_EQ(b.text(), kUnformatted);
}

TEST_F(SaveTest, FormatOnlyLeavesIdsOutAndFormattedFilesAreWrittenOnce) {
  config::Settings::program.format_on_save = true;
  const std::string path = dir_ / "a.qorl";
  core::TextBuffer b;
  load(b, kUnformatted);
  ASSERT_TRUE(FileSystem::writeAndRewrite(path, b));
  EXPECT_EQ(testsupport::readAll(path), kFormatted);
  // The text as typed goes to disk first, then the formatted text replaces it.
  EXPECT_EQ(renames_, 2);
  ASSERT_TRUE(FileSystem::writeAndRewrite(path, b));
  EXPECT_EQ(renames_, 3);  // already formatted: one write
}

TEST_F(SaveTest, StampOnlyChangesNothingButMissingIds) {
  config::Settings::program.stamp_ids_on_save = true;
  const std::string path = dir_ / "a.qorl";
  core::TextBuffer b;
  load(b, kUnformatted);
  ASSERT_TRUE(FileSystem::writeAndRewrite(path, b));
  const std::string stamped = testsupport::readAll(path);
  EXPECT_EQ(countIds(stamped), 2u);
  // The three blanks after :A: must still be there, which shows the formatter did not run.
  EXPECT_EQ(withoutIds(stamped), kUnformatted);
  EXPECT_EQ(b.text(), stamped);
  EXPECT_EQ(renames_, 2);

  // Every ID present: written exactly once.
  renames_ = 0;
  ASSERT_TRUE(FileSystem::writeAndRewrite(path, b));
  EXPECT_EQ(renames_, 1);
  EXPECT_EQ(testsupport::readAll(path), stamped);
}

TEST_F(SaveTest, SyntaxErrorsKeepTheTextAndLogTheStep) {
  const std::string path = dir_ / "broken.qorl";
  const std::string text = "=== start {\n:A: \"unclosed\n";
  // One step is on in each round, format first and stamp second, so the log must name both by the
  // end. The save itself still succeeds.
  for (const bool format : {true, false}) {
    config::Settings::program.format_on_save = format;
    config::Settings::program.stamp_ids_on_save = !format;
    core::TextBuffer b;
    load(b, text);
    ASSERT_TRUE(FileSystem::writeAndRewrite(path, b));
    EXPECT_EQ(testsupport::readAll(path), text);
    EXPECT_EQ(b.text(), text);
  }
  const std::string log = logText();
  EXPECT_NE(log.find("[warning] [qorl] format " + path + " failed: ParserError"), std::string::npos) << log;
  EXPECT_NE(log.find("[warning] [qorl] stamp " + path + " failed: ParserError"), std::string::npos) << log;
}

TEST_F(SaveTest, NotesAreNeverFormatted) {
  config::Settings::program.format_on_save = true;
  config::Settings::program.stamp_ids_on_save = true;
  const std::string path = dir_ / "note.md";
  core::TextBuffer b;
  // The same text as in the formatting tests, so the different outcome comes from the path.
  load(b, kUnformatted);
  ASSERT_TRUE(FileSystem::writeAndRewrite(path, b));
  EXPECT_EQ(testsupport::readAll(path), kUnformatted);
  EXPECT_EQ(renames_, 1);
}

TEST_F(SaveTest, RelativePathsAreFormattedAgainstTheWorkingFolder) {
  config::Settings::program.format_on_save = true;
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  core::TextBuffer b;
  load(b, kUnformatted);
  // The result is kept and asserted after the working folder is restored. A failing ASSERT returns
  // at once and would leave later tests in the wrong folder.
  const bool ok = FileSystem::writeAndRewrite("a.qorl", b).has_value();
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(ok);
  EXPECT_EQ(testsupport::readAll(dir_ / "a.qorl"), kFormatted);
}

TEST_F(SaveTest, ReplacingContentsIsOneUndoStepAndKeepsTheCursor) {
  core::TextBuffer b;
  load(b, "one\ntwo\nthree");
  b.primary() = core::Cursor::at(2, 4);
  b.primary().setAnchor(1, 2);
  ASSERT_TRUE(FileSystem::replaceBufferContents(b, "x\nyy"));
  EXPECT_EQ(b.text(), "x\nyy");
  EXPECT_EQ(b.primary().position(), (core::Position{1, 2}));  // clamped to the last line's end
  EXPECT_EQ(b.primary().anchor_line, 1u);
  EXPECT_EQ(b.primary().anchor_col, 2u);
  b.undo();
  EXPECT_EQ(b.text(), "one\ntwo\nthree");
  b.redo();
  EXPECT_EQ(b.text(), "x\nyy");
}

TEST_F(SaveTest, ReloadClampsTheCursorAndEmptiesUndo) {
  core::TextBuffer b;
  load(b, "alpha\nbeta\ngamma");
  b.primary() = core::Cursor::at(2, 5);
  // Puts a step on the undo stack, so finding it empty later means something. It comes before the
  // subscription and is not counted in signals.
  ASSERT_TRUE(b.insertText("!"));
  int signals = 0;
  b.listeners.subscribe(&signals, [&] { ++signals; });
  struct Case {
    std::string text;
    core::Position cursor;
  };
  // Starting from (2, 6): the first text has a third line long enough to keep it, the second ends
  // at (1, 2), and the empty one leaves only (0, 0).
  const Case cases[] = {{"a\nb\nlong line here", {2, 6}}, {"a\nbb", {1, 2}}, {"", {0, 0}}};
  for (const auto& c : cases) {
    // By the third round the buffer holds two lines, so this cursor starts beyond its end and the
    // reload has to cope with that.
    b.primary() = core::Cursor::at(2, 6);
    ASSERT_TRUE(FileSystem::reloadBuffer(b, c.text));
    EXPECT_EQ(b.text(), c.text);
    EXPECT_EQ(b.primary().position(), c.cursor) << c.text;
    // Passes with no selection, or with one that starts at the cursor.
    EXPECT_FALSE(b.primary().selectionRange() && b.primary().selectionRange()->start() != c.cursor);
    EXPECT_TRUE(b.history.undo_stack.empty());
    EXPECT_EQ(b.history.group, 0u);
  }
  EXPECT_EQ(signals, 0);  // a reload is not an edit
}

// --- Atomic writes ----------------------------------------------------------------

TEST_F(SaveTest, AFailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
  const std::string path = dir_ / "a.qorl";
  testsupport::writeAll(path, "old text");
  core::TextBuffer b;
  load(b, "new text");
  utils::atomicWriteCalls().rename = [](const char*, const char*) {
    // The logged name AccessDenied depends on this errno value.
    errno = EACCES;
    return -1;
  };
  EXPECT_FALSE(FileSystem::writeAndRewrite(path, b));
  EXPECT_EQ(testsupport::readAll(path), "old text");
  EXPECT_EQ(dir_.entries(), 1u);
  EXPECT_NE(logText().find("[error] [tabs] write " + path + " failed: AccessDenied"), std::string::npos) << logText();

  // This is the rename saved by SetUp, not the counting one, so renames_ stands still from here
  // on.
  utils::atomicWriteCalls().rename = calls_.rename;
  ASSERT_TRUE(FileSystem::writeAndRewrite(path, b));
  EXPECT_EQ(testsupport::readAll(path), "new text");
  EXPECT_EQ(dir_.entries(), 1u);
}

TEST_F(SaveTest, AFolderWeMayNotWriteInFailsTheSave) {
  const std::string path = dir_ / "a.qorl";
  // The file has to be made while the folder is still writable. Mode 0666 then lets anyone write
  // the file itself, so a save that wrote in place would succeed and lose "old text"; the folder's
  // 0555 is what must stop it.
  testsupport::writeAll(path, "old text");
  ::chmod(path.c_str(), 0666);
  ::chmod(dir_.path().c_str(), 0555);
  core::TextBuffer b;
  load(b, "new text");
  // Root may write anywhere: the save is made on a thread of its own that
  // reaches files as an ordinary user (the file system's identity is kept
  // per thread, and taking root's away takes its rights over files).
  bool ok = true;
  std::thread([&] {
    // setfsuid returns the previous identity whether or not it worked, so its result says nothing
    // and is dropped.
    if (::geteuid() == 0) (void)::setfsuid(65534);
    ok = FileSystem::writeAndRewrite(path, b).has_value();
  }).join();
  ::chmod(dir_.path().c_str(), 0755);
  // ok started as true and the thread was joined, so false here is the save's own answer.
  EXPECT_FALSE(ok);
  EXPECT_EQ(testsupport::readAll(path), "old text");
}

TEST_F(SaveTest, PermissionBitsAndLinksSurviveASave) {
  const std::string target = dir_ / "real.qorl";
  const std::string link = dir_ / "link.qorl";
  testsupport::writeAll(target, "old");
  ::chmod(target.c_str(), 0600);
  // The relative target is resolved from the link's folder, whatever the working folder is.
  ASSERT_EQ(::symlink("real.qorl", link.c_str()), 0);
  core::TextBuffer b;
  load(b, "new");
  ASSERT_TRUE(FileSystem::writeAndRewrite(link, b));
  struct stat st{};
  // lstat looks at the link itself, where stat would follow it. A rename onto the link's own path
  // would have left a plain file here.
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // A rename puts a new file in the target's place, so the 0600 has to be carried over to it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(testsupport::readAll(target), "new");
  // The target and its link, with no temporary file left beside them.
  EXPECT_EQ(dir_.entries(), 2u);
}

}  // namespace
