// The program's own files as someone else may have left them: a project
// folder handed over with paths that lead out of it, files replaced by links
// to devices or FIFOs, names too long for any window, and file names that are
// not UTF-8. Driven through the application with its real readers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/app_fixture.h"
#include "config/json.h"
#include "config/project.h"
#include "config/project_files.h"
#include "utils/byte_text.h"
#include "utils/file_limits.h"
#include "support/app_peer.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;
namespace pf = config::project_files;
using testsupport::peer;

std::string logOf(const testsupport::TempDir& home) { return testsupport::readAll(home / "mirvel/mirvel.log"); }

// Whether `text` is one JSON document of well-formed UTF-8.
bool validJson(const std::string& text) {
  return utils::byte_text::validUtf8(text) && config::json::parse(text).has_value();
}

class HostileProject : public LoggedAppTest {
 protected:
  void SetUp() override {
    LoggedAppTest::SetUp();
    config::Project::createProject(project.path(), "Garden");
    inside = project / "a.qorl";
    testsupport::writeAll(inside, "=== a {\n    :: \"hi\"\n}\n");
    testsupport::writeAll(outside / "secret.txt", "not yours\n");
    fs::create_symlink(outside / "secret.txt", project / "link.qorl");
    fs::create_directories(project / "sub");
  }
  std::string outsideNames() const {
    return R"("../../../../../etc/passwd", "/etc/shadow", ")" + std::string(outside / "secret.txt") +
           R"(", "link.qorl", "sub/../../)" + fs::path(outside.path()).filename().string() + R"(/secret.txt")";
  }
  std::vector<std::string> tabIds() const {
    std::vector<std::string> ids;
    for (const auto& t : peer(app).tabs.bar().tabs) ids.push_back(t.id);
    return ids;
  }

  testsupport::TempDir outside;
  std::string inside;
};

// Open tabs and bookmarks naming files outside the project are dropped with
// a warning; the project's own files still open, and Save All writes nothing
// outside.
TEST_F(HostileProject, WorkspaceAndBookmarksNeverLeaveTheProject) {
  testsupport::writeAll(pf::workspacePath(project.path()),
                        R"({"open_tabs": [)" + outsideNames() + R"(, "a.qorl", ")" + inside + R"("], "active_tab_index": 0})");
  std::string files;
  for (const char* p : {"../../../../../etc/passwd", "/etc/shadow", "link.qorl"}) {
    files += std::string(R"({"path": ")") + p + R"(", "lines": [0]}, )";
  }
  testsupport::writeAll(pf::bookmarksPath(project.path()), R"({"files": [)" + files + R"({"path": "a.qorl", "lines": [1]}]})");
  peer(app).projects.openPath(project.path());
  ASSERT_TRUE(peer(app).project.root());
  EXPECT_EQ(tabIds(), (std::vector<std::string>{inside}));
  ASSERT_EQ(peer(app).bookmarks.size(), 1u);
  EXPECT_TRUE(peer(app).bookmarks.contains(inside));
  const std::string log = logOf(home);
  for (const char* p : {"../../../../../etc/passwd", "/etc/shadow", "link.qorl"}) {
    EXPECT_NE(log.find(std::string("ignored open tab outside the project: ") + p), std::string::npos) << p;
    EXPECT_NE(log.find(std::string("ignored bookmark outside the project: ")), std::string::npos) << p;
  }
  // Edited and saved: only the project's file changes.
  peer(app).code_editor->buffer().primary() = core::Cursor::at(0, 0);
  ASSERT_TRUE(peer(app).code_editor->buffer().insertText("// mine\n"));
  key("ctrl+shift+s");
  frame();
  EXPECT_EQ(testsupport::readAll(outside / "secret.txt"), "not yours\n");
  EXPECT_TRUE(testsupport::readAll(inside).starts_with("// mine\n"));
}

// Requests built from what a project holds (a search match, a flow-graph
// node, a save's bough, a history location) open only the project's files.
TEST_F(HostileProject, RequestsOpenOnlyTheProjectsFiles) {
  peer(app).projects.openPath(project.path());
  for (const std::string& path : {std::string("../../../../../etc/passwd"), std::string("/etc/shadow"),
                                  project / "link.qorl", project / "sub/../../x.qorl"}) {
    EXPECT_FALSE(peer(app).project.pathInProject(path, "open request")) << path;
  }
  EXPECT_EQ(peer(app).project.pathInProject(inside, "open request"), inside);
  EXPECT_EQ(peer(app).project.pathInProject("a.qorl", "open request"), inside);
  EXPECT_EQ(peer(app).project.pathInProject(project / "sub/../a.qorl", "open request"), inside);
  EXPECT_EQ(peer(app).project.pathInProject(project / "new.qorl", "open request"), project / "new.qorl");
  // The history: a location outside is not opened.
  ASSERT_TRUE(peer(app).documents.open(inside));
  peer(app).navigation.pushCurrent(outside / "secret.txt", 0, 0);
  peer(app).navigation.navigateBack();
  EXPECT_EQ(tabIds(), (std::vector<std::string>{inside}));
  EXPECT_NE(logOf(home).find("ignored history location outside the project: " + (outside / "secret.txt")),
            std::string::npos);
}

// A saves folder that links out of the project is neither listed, read nor
// written.
TEST_F(HostileProject, ASavesFolderLinkedOutIsNotUsed) {
  testsupport::writeAll(outside / "s.json", "{}");
  fs::create_symlink(outside.path(), project / ".mirvel/saves");
  peer(app).projects.openPath(project.path());
  peer(app).views.state.refreshSavesList();
  EXPECT_TRUE(peer(app).views.state.saves.empty());
  peer(app).views.state.openSave(outside / "s.json");
  EXPECT_FALSE(peer(app).views.state.open_path);
  peer(app).views.state.newSave();
  EXPECT_FALSE(testsupport::exists(outside / "untitled-1.json"));
}

class HostileConfig : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    logging::Logger::initGlobal();
    fs::create_directories(home / "mirvel/themes");
  }
  void TearDown() override {
    AppTest::TearDown();
    logging::Logger::deinitGlobal();
  }
  // Starts the application, draws a frame, and shuts it down after `check`.
  template <class Check>
  void run(Check check) {
    startApp(platform::Size{1280, 800});
    frame();
    check();
    app->shutdown();
    app.reset();
  }
};

// A file of ours replaced by a link to /dev/zero or by a FIFO: the window
// still comes up and draws, with the defaults and a warning.
TEST_F(HostileConfig, DevicesAndFifosInPlaceOfOurFilesGiveDefaults) {
  struct Case {
    std::string file;  // below the configuration home's "mirvel" folder
    bool fifo;
    bool logged;  // the themes and keymap readers skip such files silently
  };
  const Case cases[] = {{"settings.json", false, true}, {"settings.json", true, true},
                        {"recents.json", false, true},  {"recents.json", true, true},
                        {"themes/Mine.json", false, false}, {".mirvelvimrc", false, false},
                        {".mirvelvimrc", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + (c.fifo ? " as a FIFO" : " as a link to /dev/zero"));
    const std::string path = home / ("mirvel/" + c.file);
    std::error_code ec;
    fs::remove(path, ec);
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else {
      fs::create_symlink("/dev/zero", path);
    }
    if (c.file == ".mirvelvimrc") writeSettings(R"({"vim_mode_enabled": true})");
    const std::size_t logged = logOf(home).size();
    run([&] {
      EXPECT_TRUE(peer(app).views.welcome.loaded());
      EXPECT_TRUE(peer(app).views.welcome.entries().empty());
      EXPECT_EQ(peer(app).panels.sidebar().width, 250);
      if (c.logged) {
        EXPECT_NE(logOf(home).find("NotRegularFile", logged), std::string::npos) << logOf(home).substr(logged);
      }
    });
    fs::remove(path, ec);
  }
}

// A theme file that cannot be used is named in the log and in a notice with
// its reason (a syntax error with its line and column); the other themes
// still load. The theme settings.json chose, when it is the broken one, stays
// the setting through the session: a stand-in shows, and the file written at
// exit still names the chosen theme.
TEST_F(HostileConfig, ABrokenThemeFileIsNamedAndTheChosenThemeKept) {
  const std::string good = R"({"defaults": {"bg": "#102030", "text": "#ffffff", "border": "#445566", "accent": "#ff8800"}})";
  testsupport::writeAll(home / "mirvel/themes/Good.json", good);
  testsupport::writeAll(home / "mirvel/themes/Broken.json", "{\n  \"defaults\": {\n    \"bg\": #102030\n  }\n}\n");
  testsupport::writeAll(home / "mirvel/themes/Empty.json", "{}");
  writeSettings(R"({"theme_name": "Broken"})");
  run([&] {
    EXPECT_TRUE(config::themeList().find("Good"));
    ASSERT_TRUE(peer(app).overlays.dialog.visible);
    EXPECT_TRUE(peer(app).overlays.dialog.title.starts_with("The theme \"Broken\" could not be loaded: 3:11: ")) << peer(app).overlays.dialog.title;
    ASSERT_EQ(peer(app).overlays.dialog.lines.size(), 1u);
    EXPECT_EQ(peer(app).overlays.dialog.lines[0].text, "Empty.json: the \"defaults\" section is missing");
    const std::string log = logOf(home);
    EXPECT_NE(log.find("theme Broken.json could not be loaded: 3:11: "), std::string::npos) << log;
    EXPECT_NE(log.find("theme Empty.json could not be loaded: the \"defaults\" section is missing"), std::string::npos);
    EXPECT_NE(config::activeTheme().name, "Broken");
  });
  EXPECT_NE(testsupport::readAll(settingsPath()).find("\"theme_name\": \"Broken\""), std::string::npos)
      << testsupport::readAll(settingsPath());

  // Mended, it shows at the next start, with no notice.
  testsupport::writeAll(home / "mirvel/themes/Broken.json", good);
  fs::remove(home / "mirvel/themes/Empty.json");
  run([&] {
    EXPECT_EQ(config::activeTheme().name, "Broken");
    EXPECT_FALSE(peer(app).overlays.dialog.visible);
  });
}

// A recents.json holding a 100 MB project name is refused unread (past its
// cap); one within the cap has its name cut for the welcome page, and the
// project's long description too.
TEST_F(HostileConfig, HugeStoredNamesAreRefusedOrCut) {
  config::Project::createProject(project.path(), "Garden");
  struct Case {
    std::size_t bytes;
    std::size_t entries;
  };
  for (const Case c : {Case{100u << 20, 0}, Case{100u << 10, 1}}) {
    SCOPED_TRACE(c.bytes);
    testsupport::writeAll(project / ".mirvel/project.json",
                          R"({"name": "Garden", "description": ")" + std::string(c.bytes, 'd') + "\"}");
    testsupport::writeAll(home / "mirvel/recents.json",
                          R"([{"name": ")" + std::string(c.bytes, 'n') + R"(", "path": ")" + project.path() + R"("}])");
    const std::size_t logged = logOf(home).size();
    run([&] {
      ASSERT_EQ(peer(app).views.welcome.entries().size(), c.entries);
      for (const auto& e : peer(app).views.welcome.entries()) {
        EXPECT_EQ(e.name, std::string(utils::file_limits::kStoredNameBytes, 'n'));
        EXPECT_EQ(e.description, std::string(utils::file_limits::kStoredDescriptionBytes, 'd'));
      }
      if (c.entries == 0) {
        EXPECT_NE(logOf(home).find("FileTooBig", logged), std::string::npos);
      }
    });
  }
}

// A script whose name is not UTF-8: every JSON file the program writes about
// it stays valid UTF-8 JSON and reads back to the same bytes.
TEST_F(HostileProject, NamesThatAreNotUtf8RoundTripThroughEveryJsonFile) {
  const std::string odd = project / "a\xff\xfe.qorl";
  testsupport::writeAll(odd, "=== odd {\n    :: \"x\"\n}\n");
  peer(app).projects.openPath(project.path());
  // The opened project's file cache, and with it the hash file, comes from
  // its thread.
  untilFileCache();
  ASSERT_TRUE(peer(app).documents.open(odd));
  peer(app).bookmarks.set(odd, {2});
  peer(app).settings_persistence.persist();
  peer(app).file_changes.refresh();
  settleWrites();
  for (const std::string& file : {project / ".mirvel/cache/file_hashes.json", pf::workspacePath(project.path()),
                                  pf::bookmarksPath(project.path()), home / "mirvel/recents.json",
                                  home / "mirvel/settings.json", project / ".mirvel/project.json"}) {
    EXPECT_TRUE(validJson(testsupport::readAll(file))) << file;
  }
  const auto hashes = pf::parseFileHashes(testsupport::readAll(project / ".mirvel/cache/file_hashes.json"));
  EXPECT_TRUE(std::any_of(hashes.begin(), hashes.end(), [&](const auto& e) { return e.first == odd; }));
  peer(app).projects.close();
  peer(app).projects.openPath(project.path());
  // The opening's own write of the recent projects (on the file cache's
  // thread) lands before the list is written below.
  untilFileCache();
  EXPECT_EQ(tabIds(), (std::vector<std::string>{odd}));
  EXPECT_TRUE(peer(app).bookmarks.contains(odd));
  // A project folder and name that are not UTF-8 in recents.json and project.json.
  const std::string oddName = "Gar\xe9n";
  config::Project::writeProjectConfig(project.path(), {oddName, "d\xff"});
  config::Project::recordOpenedProject(project / "sub", 7);  // no project.json there: not recorded
  config::Project::recordOpenedProject(project.path(), 7);
  EXPECT_TRUE(validJson(testsupport::readAll(project / ".mirvel/project.json")));
  EXPECT_TRUE(validJson(testsupport::readAll(home / "mirvel/recents.json")));
  EXPECT_EQ(config::Project::readProjectConfig(project.path()).description, "d\xff");
  EXPECT_EQ(config::Project::readRecents().front().name, oddName);
}

}  // namespace
}  // namespace apptest
