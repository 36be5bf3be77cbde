// Files someone else left and stories that never end, each through the real
// window: the program's own files replaced by devices, FIFOs or giant texts,
// a project whose workspace names files outside it or whose script names are
// not UTF-8, localization CSVs a merge would lose translations of, a story
// that loops for ever and one of a million lines, and files whose bytes a
// save must keep. For every case the window draws its first frame within a deadline
// and every later frame too, and the files on disk hold exactly what they
// must once the program has closed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/json.h"
#include "config/project_files.h"
#include "e2e_fixture.h"
#include "utils/byte_text.h"
#include "support/app_peer.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testsupport::peer;

// Far above what a start or a frame takes, far below the freezes these
// files once caused (a minute and more, or for ever).
constexpr auto kFirstFrameDeadline = std::chrono::seconds(10);
// A frame may wait several seconds for a core on a small machine running
// many tests at once.
constexpr auto kFrameDeadline = std::chrono::seconds(5);

constexpr const char* kNoFormatting =
    R"({"window_width": 1280, "window_height": 800, "update_check_enabled": false, "format_on_save": false})";

bool isFifo(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

bool linksTo(const std::string& path, const std::string& target) {
  std::error_code ec;
  return fs::is_symlink(path, ec) && fs::read_symlink(path, ec) == target;
}

// A broken file of ours is moved aside as NAME.bad (the node itself: a link
// stays a link, a FIFO a FIFO) and the program writes a fresh one.
std::string aside(const std::string& path) { return path + ".bad"; }

bool validJson(const std::string& text) {
  return utils::byte_text::validUtf8(text) && config::json::parse(text).has_value();
}

std::vector<std::string> temporaryFiles(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.path().filename().string().find(".tmp") != std::string::npos) out.push_back(e.path().string());
  }
  return out;
}

class HostileInputs : public E2E {
 protected:
  // Opens the project from its card on the welcome page and waits for its
  // first index.
  void openFromCard() {
    WindowDriver& w = *window;
    ASSERT_TRUE(within(60, "the project's card", [&] { return w.drew("Garden"); }));
    w.click(*w.find("Garden"));
    app::App& app = w.app();
    ASSERT_TRUE(within(600, "the project's indexing to end", [&] {
      return peer(app).project.isOpen() && !peer(app).project.indexing() &&
             !w.drewContaining("Indexing");
    }));
  }
  // Opens a file of the project by a double click in the Files view.
  void openInTree(const std::string& name, const std::string& path) {
    WindowDriver& w = *window;
    ASSERT_TRUE(within(60, name.c_str(), [&] { return w.drew(name); })) << w.dump();
    w.doubleClick(*w.find(name));
    ASSERT_TRUE(within(30, "the tab", [&] { return peer(w.app()).tabs.active() && peer(w.app()).tabs.active()->id == path; }));
  }
  // Opens d.qorl, then Re-export CSV and Generate in the locale panel: both
  // say the CSV has errors and name `where` (its file and line).
  void exportAndGenerate(const std::string& where) {
    openFromCard();
    openInTree("d.qorl", garden->file("d.qorl"));
    WindowDriver& w = *window;
    w.click(1256, 198);
    ASSERT_TRUE(within(60, "the locale view", [&] { return !peer(w.app()).panels.slideRunning() && w.drew("Re-export CSV"); }));
    w.click(*w.find("Re-export CSV"));
    ASSERT_TRUE(within(10, "the export's status", [&] { return w.drew("Export failed: the CSV has errors"); }))
        << w.dump();
    EXPECT_TRUE(w.drewContaining(where)) << w.dump();
    w.click(*w.find("Generate .qorll"));
    ASSERT_TRUE(within(10, "the generation's status", [&] { return w.drewContaining("Generated with warnings"); }))
        << w.dump();
    EXPECT_TRUE(w.drewContaining(where)) << w.dump();
  }
  // Into the editor, the caret to the end of the text, then `typed` as the
  // desktop sends it, then Ctrl+S.
  void typeAtTheEndAndSave(const std::string& typed) {
    WindowDriver& w = *window;
    w.click(800, 700);
    w.key("ctrl+a");
    w.key("right");
    for (const char ch : typed) w.key(std::string(1, ch), std::string(1, ch));
    w.frame();
    ASSERT_TRUE(peer(w.app()).tabs.active()->modified);
    w.key("ctrl+s");
    ASSERT_TRUE(within(60, "the save", [&] { return !peer(w.app()).tabs.active()->modified; }));
  }
};

TEST_F(HostileInputs, TheWindowKeepsDrawingAndTheFilesKeepTheirBytes) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  // The display is started before the first window's time to its first frame.
  ASSERT_EQ(testsupport::useOwnDisplay(), "");
  struct Case {
    const char* name;
    const char* settings;
    // Sets the garden and its configuration home up before the start.
    std::function<void(Garden&)> prepare;
    // What the writer does in the window (the first frame is drawn).
    std::function<void()> act;
    // What must be on disk once the window has closed.
    std::function<void(Garden&)> check;
  };
  const std::string hugeName(100u << 20, 'n');
  const std::string crlfStory = "=== start {\r\n    :: \"a\rb\"\r\n    fin\r\n}\r\n";
  const std::string loopStory = "=== start {\n    :: \"again\"\n    => start\n}\n";
  const std::string binary = std::string("\xff\xfe\x00 ab\r\n\xc3(\x00\r", 12);
  // Two lines whose CSV holds a third row with the same ID, and one whose
  // quote never closes: export and generation name the file and the line and
  // leave every translation where it is.
  const std::string idA = "AAAAAAAA-00000001";
  const std::string idB = "AAAAAAAA-00000002";
  const std::string dialogue = "=== d {\n    :: \"hello\" @" + idA + "\n    :: \"hello\" @" + idB + "\n}\n";
  const std::string csvHead = "\"id\",\"speaker\",\"raw\",\"en\",\"fr\"\n";
  const std::string rowA = "\"" + idA + "\",\"NONE\",\"hello\",\"hello\",";
  const std::string rowB = "\"" + idB + "\",\"NONE\",\"hello\",\"hello\",";
  const std::string twice = csvHead + rowA + "\"bonjour\"\n" + rowB + "\"hello\"\n" + rowB + "\"salut\"\n";
  const std::string unclosed = csvHead + rowA + "\"bonjour\n" + rowB + "\"salut\"\n";
  const std::string longStory = "=== start {\n    for 1..1000000 |i| {\n        :: \"line {i}\"\n    }\n}\n";
  auto mirvel = [](Garden& g, const std::string& name) { return g.home.path() + "/mirvel/" + name; };
  auto replace = [](const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
  };
  const Case cases[] = {
      {"settings.json a link to /dev/zero", kSettings,
       [&](Garden& g) {
         replace(mirvel(g, "settings.json"));
         fs::create_symlink("/dev/zero", mirvel(g, "settings.json"));
       },
       nullptr,
       [&](Garden& g) {
         EXPECT_TRUE(linksTo(aside(mirvel(g, "settings.json")), "/dev/zero"));
         EXPECT_TRUE(validJson(testsupport::readAll(mirvel(g, "settings.json"))));
       }},
      {"recents.json a FIFO", kSettings,
       [&](Garden& g) {
         replace(mirvel(g, "recents.json"));
         ASSERT_EQ(::mkfifo(mirvel(g, "recents.json").c_str(), 0600), 0);
       },
       [this] { EXPECT_FALSE(window->drew("Garden")); },
       [&](Garden& g) { EXPECT_TRUE(isFifo(aside(mirvel(g, "recents.json")))); }},
      {"recents.json with a 100 MB project name", kSettings,
       [&](Garden& g) {
         testsupport::writeAll(mirvel(g, "recents.json"),
                               R"([{"name": ")" + hugeName + R"(", "path": ")" + g.project + R"("}])");
       },
       nullptr,
       [&](Garden& g) {
         // Compared as a whole: a failure must not print a hundred megabytes.
         EXPECT_TRUE(testsupport::readAll(aside(mirvel(g, "recents.json"))) ==
                     R"([{"name": ")" + hugeName + R"(", "path": ")" + g.project + R"("}])");
       }},
      {"workspace.json a link to /dev/zero, project.json a FIFO", kSettings,
       [&](Garden& g) {
         fs::create_symlink("/dev/zero", g.file(".mirvel/workspace.json"));
         replace(g.file(".mirvel/project.json"));
         ASSERT_EQ(::mkfifo(g.file(".mirvel/project.json").c_str(), 0600), 0);
       },
       [this] { openFromCard(); },
       [](Garden& g) {
         EXPECT_TRUE(linksTo(aside(g.file(".mirvel/workspace.json")), "/dev/zero"));
         EXPECT_TRUE(validJson(testsupport::readAll(g.file(".mirvel/workspace.json"))));
         EXPECT_TRUE(isFifo(g.file(".mirvel/project.json")) || isFifo(aside(g.file(".mirvel/project.json"))));
       }},
      {"workspace.json naming files outside the project, then Save All", kSettings,
       [](Garden& g) {
         testsupport::writeAll(g.work.path() + "/secret.txt", "not yours\n");
         fs::create_symlink(g.work.path() + "/secret.txt", g.file("link.qorl"));
         testsupport::writeAll(config::project_files::workspacePath(g.project),
                               R"({"open_tabs": ["../secret.txt", ")" + g.work.path() +
                                   R"(/secret.txt", "link.qorl", "main.qorl"], "active_tab_index": 0})");
       },
       [this] {
         openFromCard();
         app::App& app = window->app();
         ASSERT_EQ(peer(app).tabs.bar().tabs.size(), 1u);
         EXPECT_EQ(peer(app).tabs.bar().tabs[0].id, garden->file("main.qorl"));
         window->key("ctrl+shift+s");
         window->advance(100);
       },
       [](Garden& g) {
         EXPECT_EQ(testsupport::readAll(g.work.path() + "/secret.txt"), "not yours\n");
         EXPECT_EQ(testsupport::readAll(g.file("main.qorl")), testsupport::readAll(kFixture + "/main.qorl"));
       }},
      {"a script whose name is not UTF-8", kSettings,
       [](Garden& g) { testsupport::writeAll(g.file("a\xff\xfe.qorl"), "=== odd {\n    :: \"x\"\n}\n"); },
       [this] { openFromCard(); },
       [](Garden& g) {
         EXPECT_EQ(testsupport::readAll(g.file("a\xff\xfe.qorl")), "=== odd {\n    :: \"x\"\n}\n");
         for (const std::string& file :
              {g.file(".mirvel/cache/file_hashes.json"), config::project_files::workspacePath(g.project)}) {
           EXPECT_TRUE(validJson(testsupport::readAll(file))) << file;
         }
         const auto hashes =
             config::project_files::parseFileHashes(testsupport::readAll(g.file(".mirvel/cache/file_hashes.json")));
         EXPECT_TRUE(std::ranges::any_of(hashes, [&](const auto& e) { return e.first == g.file("a\xff\xfe.qorl"); }));
       }},
      {"a story that loops by divert, played and stopped with Escape", kSettings,
       [&](Garden& g) { testsupport::writeAll(g.file("loop.qorl"), loopStory); },
       [&] {
         openFromCard();
         openInTree("loop.qorl", garden->file("loop.qorl"));
         WindowDriver& w = *window;
         app::App& app = w.app();
         w.key("f5");
         ASSERT_TRUE(within(60, "the story's lines", [&] {
           return peer(app).views.story.running() && w.find("again", static_cast<float>(peer(app).panels.rightPanel().x)).has_value();
         }));
         w.advance(2000);
         EXPECT_TRUE(peer(app).views.story.running());
         w.key("escape");
         ASSERT_TRUE(within(10, "the stop", [&] { return w.drewContaining("--- Stopped ---"); }));
         EXPECT_EQ(peer(app).views.story.play_state, ui::StoryView::PlayState::ended);
       },
       [&](Garden& g) { EXPECT_EQ(testsupport::readAll(g.file("loop.qorl")), loopStory); }},
      {"a CSV with an ID twice, exported and generated", kSettings,
       [&](Garden& g) {
         testsupport::writeAll(g.file("d.qorl"), dialogue);
         testsupport::writeAll(g.file("d.qorl.csv"), twice);
       },
       [&] { exportAndGenerate("d.qorl.csv:4: ID " + idB + " is also on line 3"); },
       [&](Garden& g) { EXPECT_EQ(testsupport::readAll(g.file("d.qorl.csv")), twice); }},
      {"a CSV with a quote left open, exported and generated", kSettings,
       [&](Garden& g) {
         testsupport::writeAll(g.file("d.qorl"), dialogue);
         testsupport::writeAll(g.file("d.qorl.csv"), unclosed);
       },
       [&] { exportAndGenerate("d.qorl.csv:2: unterminated quote"); },
       [&](Garden& g) { EXPECT_EQ(testsupport::readAll(g.file("d.qorl.csv")), unclosed); }},
      {"a story of a million lines, played to its end", kSettings,
       [&](Garden& g) { testsupport::writeAll(g.file("long.qorl"), longStory); },
       [&] {
         openFromCard();
         openInTree("long.qorl", garden->file("long.qorl"));
         WindowDriver& w = *window;
         app::App& app = w.app();
         w.key("f5");
         ASSERT_TRUE(within(60, "the story's lines", [&] { return w.drewContaining("line "); }));
         ASSERT_TRUE(within(60'000, "the story's end", [&] { return !peer(app).views.story.running(); }));
         // The last lines may still be fading in when the story ends.
         EXPECT_TRUE(within(600, "the last line", [&] { return w.drewContaining("line 1000000"); }));
         EXPECT_FALSE(w.drewContaining("limit")) << w.dump();
       },
       [&](Garden& g) { EXPECT_EQ(testsupport::readAll(g.file("long.qorl")), longStory); }},
      {"a CR LF story with a raw CR in a string, typed into and saved", kNoFormatting,
       [&](Garden& g) { testsupport::writeAll(g.file("crlf.qorl"), crlfStory); },
       [this] {
         openFromCard();
         openInTree("crlf.qorl", garden->file("crlf.qorl"));
         typeAtTheEndAndSave("xy");
       },
       [&](Garden& g) { EXPECT_EQ(testsupport::readAll(g.file("crlf.qorl")), crlfStory + "xy"); }},
      {"a story of NUL bytes and invalid UTF-8, typed into and saved", kNoFormatting,
       [&](Garden& g) { testsupport::writeAll(g.file("binary.qorl"), binary); },
       [this] {
         openFromCard();
         openInTree("binary.qorl", garden->file("binary.qorl"));
         typeAtTheEndAndSave("xy");
       },
       [&](Garden& g) { EXPECT_EQ(testsupport::readAll(g.file("binary.qorl")), binary + "xy"); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeGarden(c.settings);
    artifacts = artifactDir("HostileInputs-" + std::to_string(++n));
    c.prepare(*garden);
    step(c.name);
    const auto start = Clock::now();
    ASSERT_TRUE(openWindow());
    window->frame();
    EXPECT_LT(Clock::now() - start, kFirstFrameDeadline) << "the first frame";
    window->takeLongestFrame();
    window->advance(200);
    if (c.act) c.act();
    window->advance(200);
    const auto longest = window->takeLongestFrame();
    EXPECT_LT(longest, kFrameDeadline)
        << "a frame took " << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms";
    closeWindow();
    c.check(*garden);
    EXPECT_EQ(temporaryFiles(garden->work.path()), std::vector<std::string>{});
    EXPECT_EQ(temporaryFiles(garden->home.path()), std::vector<std::string>{});
    garden.reset();
  }
}

}  // namespace
}  // namespace e2e
