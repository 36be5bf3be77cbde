// Format Document through the key the writer bound to it (Ctrl+Shift+I
// here: the command has no key of its own). It is a save: the tab's text is
// written, formatted and written again on the writer's thread, without new
// line IDs whatever the save settings say, and the tab takes the formatted
// text as one undo step; what a save tells the writer (a failed write, a
// failed rewrite, another program's change) it tells the same way. The
// files are read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include "app_fixture.h"
#include "core/line_diff.h"
#include "editor/file_loader.h"
#include "support/app_peer.h"
#include "utils/atomic_file.h"

namespace apptest {
namespace {
using testsupport::peer;

// Two boughs as a writer might leave them: a line not indented, blanks
// inside it, and no blank line between the boughs.
constexpr std::string_view kTyped =
    "=== start {\n"
    ":A:   \"hiya\"\n"
    "    fin\n"
    "}\n"
    "=== next {\n"
    "    fin\n"
    "}\n";
// The same as the formatter writes it, without line IDs.
constexpr std::string_view kFormatted =
    "=== start {\n"
    "    :A: \"hiya\"\n"
    "    fin\n"
    "}\n"
    "\n"
    "=== next {\n"
    "    fin\n"
    "}\n";

class FormatCommandTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    logging::Logger::initGlobal();
    writeSettings(
        R"({"hotkey_overrides": [{"action": "format", "char": 105, "ctrl": false, "shift": true, "alt": false, "gui": true}]})");
    startApp(platform::Size{1280, 800});
    frame();
  }
  void TearDown() override {
    utils::atomicWriteCalls() = saved_calls_;
    AppTest::TearDown();
    logging::Logger::deinitGlobal();
  }
  // `name` written holding the story without the "ya" of "hiya", opened, and
  // "ya" typed into it: the tab holds kTyped, modified.
  std::string openTyped(const std::string& name) {
    const std::string path = project / name;
    std::string text(kTyped);
    text.erase(text.find("ya"), 2);
    testsupport::writeAll(path, text);
    EXPECT_TRUE(peer(app).documents.open(path));
    frame();
    peer(app).panels.focus(app::PanelId::editor);
    buffer().primary() = core::Cursor::at(1, 9);
    typeKeys("ya");
    EXPECT_EQ(buffer().text(), kTyped);
    return path;
  }
  void format() {
    key("ctrl+shift+i");
    frame();
  }
  core::TextBuffer& buffer() { return peer(app).code_editor->buffer(); }
  bool modified() const { return peer(app).tabs.bar().tabs[*peer(app).tabs.bar().active].modified; }

  utils::AtomicWriteCalls saved_calls_ = utils::atomicWriteCalls();
};

// The tab takes the formatted text as one undo step: undo brings the typed
// text back (modified: the disk holds the formatted one), redo the formatted.
TEST_F(FormatCommandTest, FormatIsOneUndoStepOverTheTypedText) {
  config::Settings::program.format_on_save = false;
  const std::string path = openTyped("scene.qorl");
  format();
  EXPECT_EQ(testsupport::readAll(path), kFormatted);
  EXPECT_EQ(buffer().fileText(), kFormatted);
  EXPECT_FALSE(modified());
  // The change marks count from the formatted text: none are left.
  frame();
  const auto marks = peer(app).gutter_diffs.at(path).allChangeMarks();
  EXPECT_EQ(marks.size(), buffer().lineCount());
  EXPECT_TRUE(std::ranges::all_of(marks, [](std::uint8_t m) { return m == core::line_diff::kUnchanged; }));

  key("ctrl+z");
  frame();
  EXPECT_EQ(buffer().fileText(), kTyped);
  EXPECT_TRUE(modified());
  EXPECT_EQ(testsupport::readAll(path), kFormatted);
  key("ctrl+shift+z");
  frame();
  EXPECT_EQ(buffer().fileText(), kFormatted);
  // Once more Ctrl+Z: the "ya" typed before the format.
  key("ctrl+z");
  frame();
  key("ctrl+z");
  frame();
  EXPECT_EQ(buffer().fileText().find("hiya"), std::string::npos);
}

// Format never adds line IDs, whatever Format On Save and Stamp Ids On Save
// say; a save goes on following them.
TEST_F(FormatCommandTest, FormatAddsNoLineIdsWhateverTheSaveSettingsSay) {
  const struct {
    bool format_on_save;
    bool stamp_ids_on_save;
  } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "format on save " << c.format_on_save << ", stamp " << c.stamp_ids_on_save);
    config::Settings::program.format_on_save = c.format_on_save;
    config::Settings::program.stamp_ids_on_save = c.stamp_ids_on_save;
    const std::string path = openTyped("scene" + std::to_string(n++) + ".qorl");
    format();
    EXPECT_EQ(testsupport::readAll(path), kFormatted);
    EXPECT_EQ(buffer().fileText(), kFormatted);
    EXPECT_FALSE(modified());
    // The settings are in force for a save: with stamping on, Ctrl+S adds
    // the dialogue line's ID.
    buffer().primary() = core::Cursor::at(1, 13);
    typeKeys("a");
    key("ctrl+s");
    frame();
    EXPECT_EQ(testsupport::readAll(path).find('@') != std::string::npos, c.stamp_ids_on_save);
  }
}

// A failed write is said as a save's ("Could not save NAME: REASON", the
// tab modified, the file as it was); a formatted text that cannot be
// written as a save's rewrite ("NAME was saved without formatting: REASON",
// the typed text on disk and in the tab, clean).
TEST_F(FormatCommandTest, FailuresAreShownAsASavesAre) {
  config::Settings::program.format_on_save = false;
  const struct {
    const char* name;
    int failing_write;  // the rename onto the story that fails: 1st or 2nd
    const char* message;
    bool typed_on_disk;
    bool modified;
  } cases[] = {
      {"write.qorl", 1, "Could not save write.qorl: the disk is full", false, true},
      {"rewrite.qorl", 2, "rewrite.qorl was saved without formatting: the disk is full", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = openTyped(c.name);
    const std::string before = testsupport::readAll(path);
    static std::string target;
    static int writes;
    static int failing;
    target = path;
    writes = 0;
    failing = c.failing_write;
    utils::atomicWriteCalls().rename = [](const char* from, const char* to) {
      if (target == to && ++writes == failing) {
        errno = ENOSPC;
        return -1;
      }
      return ::rename(from, to);
    };
    format();
    utils::atomicWriteCalls() = saved_calls_;
    ASSERT_TRUE(peer(app).overlays.dialog.visible);
    EXPECT_EQ(peer(app).overlays.dialog.title, c.message);
    EXPECT_EQ(testsupport::readAll(path), c.typed_on_disk ? std::string(kTyped) : before);
    EXPECT_EQ(buffer().fileText(), kTyped);
    EXPECT_EQ(modified(), c.modified);
    key("return");
    frame();
    EXPECT_FALSE(peer(app).overlays.dialog.visible);
  }
}

// A file another program changed since the tab read it is not written over:
// the question about it is asked, and the file keeps the other program's
// text.
TEST_F(FormatCommandTest, AnOutsideChangeIsAskedAboutNotWrittenOver) {
  config::Settings::program.format_on_save = false;
  const std::string path = openTyped("scene.qorl");
  testsupport::writeAll(path, "theirs\n");
  format();
  frame();  // the question comes in the frame after the record
  ASSERT_TRUE(peer(app).overlays.dialog.visible);
  EXPECT_EQ(peer(app).overlays.dialog.title, "This file has been modified externally.");
  EXPECT_EQ(testsupport::readAll(path), "theirs\n");
  EXPECT_EQ(buffer().fileText(), kTyped);
  EXPECT_TRUE(modified());
}

// A large story still being read shows an empty tab: Format then writes
// nothing, and the file and the tab get their text once it is read.
TEST_F(FormatCommandTest, FormatWhileTheStoryLoadsLeavesTheFileAlone) {
  std::string story;
  for (int i = 0; story.size() <= editor::FileLoader::kBackgroundBytes; ++i) {
    story += "=== scene_" + std::to_string(i) + " {\n:Mara:   \"Step.\"\n}\n";
  }
  const std::string path = project / "big.qorl";
  testsupport::writeAll(path, story);
  testsupport::Gate reading;
  // A failed check lets the loader go on, so the application can stop.
  struct Open {
    testsupport::Gate& gate;
    ~Open() { gate.open(); }
  } open{reading};
  peer(app).workers.file_loader.before_step = [&](editor::FileLoader::Step step) {
    if (step == editor::FileLoader::Step::read) reading.pass();
  };
  ASSERT_TRUE(peer(app).documents.open(path));
  reading.waitUntilHeld();
  ASSERT_TRUE(peer(app).tabs.loading(0));
  // Compared by size first: a failure need not print a megabyte.
  const auto onDisk = [&] { return testsupport::readAll(path); };
  format();
  EXPECT_EQ(onDisk().size(), story.size()) << "the empty tab was written over the file";
  EXPECT_FALSE(peer(app).overlays.dialog.visible);

  reading.open();
  ASSERT_TRUE(testsupport::waitFor([&] { return !peer(app).tabs.loading(0); }, [&] { frame(); }));
  peer(app).workers.file_loader.before_step = nullptr;
  frame();
  EXPECT_TRUE(peer(app).tabs.buffer(0)->fileText() == story);
  EXPECT_TRUE(onDisk() == story);
  EXPECT_FALSE(peer(app).tabs.bar().tabs[0].modified);
}

}  // namespace
}  // namespace apptest
