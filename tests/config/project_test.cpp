/*
 * Exercises the global config folder, the file helpers beneath it, and the recent-projects list
 * and project.json built on them. The location comes from XDG_CONFIG_HOME or HOME, so the tests
 * point those at temporary folders or unset them. Writes must replace a file whole or leave it
 * alone, and reads are capped and limited to regular files. Opening a project reads its name from
 * project.json and puts it at the top of recents.json. Bad files are moved aside and logged, and
 * the caller gets an empty result.
 */
#include "config/project.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "config/files.h"
#include "support/test_support.h"
#include "log/log.h"

namespace {

using config::Project;
using config::ProjectConfig;
using testsupport::EnvVar;
using testsupport::TempDir;
using Recent = Project::RecentProject;

TEST(ConfigHome, ResolutionTable) {
  struct Case {
    std::optional<std::string> xdg, home;
    std::optional<std::string> expected;
  };
  // XDG_CONFIG_HOME is used as it stands; if it is unset or empty, ".config" under HOME is used. A
  // trailing slash in HOME is not doubled. An empty HOME still counts as set and gives the
  // relative path ".config", while an unset one gives no config home.
  const Case cases[] = {
      {"/tmp/cfg", "/home/u", "/tmp/cfg"},
      {"/tmp/cfg", std::nullopt, "/tmp/cfg"},
      {"", "/home/u", "/home/u/.config"},
      {std::nullopt, "/home/u", "/home/u/.config"},
      {std::nullopt, "/home/u/", "/home/u/.config"},
      {std::nullopt, "", ".config"},
      {"", std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EnvVar xdg("XDG_CONFIG_HOME", c.xdg);
    EnvVar home("HOME", c.home);
    EXPECT_EQ(Project::getConfigHome(), c.expected) << c.xdg.value_or("<unset>") << " " << c.home.value_or("<unset>");
    if (c.expected) {
      EXPECT_EQ(Project::mirvelConfigPath("settings.json"), *c.expected + "/mirvel/settings.json");
    } else {
      // Without a config home there is no path either, so callers must handle nullopt and not
      // build one from an empty prefix.
      EXPECT_EQ(Project::mirvelConfigPath("settings.json"), std::nullopt);
    }
  }
}

TEST(Files, AtomicWriteReplacesWholeAndLeavesNoTemporaryFiles) {
  TempDir dir;
  const std::string path = dir / "a.json";
  // The old text is longer than the new one, so writing over it in place without truncating would
  // leave a tail behind.
  testsupport::writeAll(path, "old content that is longer");
  ASSERT_TRUE(config::files::writeFileAtomic(path, "new"));
  EXPECT_EQ(testsupport::readAll(path), "new");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // umask can only be read by setting it, so it is set to 0 and put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // The result must have the permissions of an ordinarily created file, for example 0644 under a
  // umask of 022, and not the 0600 usual for temporary files.
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

TEST(Files, FailedRenameRemovesTheTemporaryFile) {
  TempDir dir;
  // The target's name is taken by a folder, so the final rename fails.
  testsupport::writeAll(dir / "target/keep.txt", "precious");
  // A regular file cannot be renamed over a folder, so the write fails at its last step, when the
  // temporary file already exists.
  EXPECT_FALSE(config::files::writeFileAtomic(dir / "target", "new"));
  EXPECT_EQ(testsupport::readAll(dir / "target/keep.txt"), "precious");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  // The one entry is the target folder itself.
  EXPECT_EQ(entries, 1);
}

TEST(Files, WriteIntoMissingFolderFailsCleanly) {
  TempDir dir;
  // Parent folders are not created by the write; the caller has to make them first.
  EXPECT_EQ(config::files::writeFileAtomic(dir / "missing/a.json", "x").error(), Error::FileNotFound);
}

// A FIFO, or a link to a device, in place of a file of ours is refused at
// once: it would hang the reader or fill memory.
TEST(Files, ReadingAFifoDoesNotWaitForAWriter) {
  TempDir dir;
  const std::string fifo = dir / "settings.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer comes, so the read runs on its own
  // thread, where the test can time it.
  auto reading = std::async(std::launch::async, [&] { return config::files::readFile(fifo, 1024); });
  const bool prompt = reading.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!prompt) {
    // Let the blocked open go on, so that the test can end.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    // Opening the write end releases the blocked reader, and closing it gives that reader end of
    // file.
    if (writer >= 0) ::close(writer);
  }
  // The result is collected before any ASSERT. A future from std::async waits for its thread when
  // destroyed, so returning early with the reader still blocked would hang the test.
  const auto text = reading.get();
  ASSERT_TRUE(prompt) << "reading a FIFO waited for a writer";
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), Error::NotRegularFile);
  // The link is judged by what it leads to: /dev/zero never ends, so a plain read would go on
  // until the cap.
  const std::string zero = dir / "recents.json";
  std::filesystem::create_symlink("/dev/zero", zero);
  utils::arena::Arena arena;
  EXPECT_EQ(config::files::readFile(zero, 1024).error(), Error::NotRegularFile);
  EXPECT_EQ(config::files::readFile(zero, 1024, arena).error(), Error::NotRegularFile);
  EXPECT_EQ(config::files::readFile(fifo, 1024, arena).error(), Error::NotRegularFile);
  // Past the cap, before reading and while reading a file whose size the
  // system does not tell.
  testsupport::writeAll(dir / "big.json", std::string(1025, 'x'));
  // The cap is inclusive: 1025 bytes fail with a limit of 1024 and pass with 1025 below.
  EXPECT_EQ(config::files::readFile(dir / "big.json", 1024).error(), Error::FileTooBig);
  EXPECT_EQ(config::files::readFile(dir / "big.json", 1024, arena).error(), Error::FileTooBig);
  // Files in /proc report a size of 0, so a check of the size beforehand passes and the limit of 8
  // has to be caught while reading.
  EXPECT_EQ(config::files::readFile("/proc/self/status", 8, arena).error(), Error::FileTooBig);
  EXPECT_EQ(*config::files::readFile(dir / "big.json", 1025), std::string(1025, 'x'));
}

TEST(Files, ReadingIntoAnArenaGivesTheBytesOfReadFile) {
  TempDir dir;
  utils::arena::Arena arena;
  std::string big(200000, 'x');
  // Every 97th byte gets a changing value, including NUL and bytes above 127, so a block that is
  // lost, repeated or cut at a NUL shows up in the comparison.
  for (std::size_t i = 0; i < big.size(); i += 97) big[i] = static_cast<char>(i % 251);
  // The sizes run from nothing over one short line and exactly 64 KiB to 200000 bytes, all under
  // the cap of 1 MiB.
  for (const std::string& bytes : {std::string(), std::string("one line\n"), std::string(65536, 'a'), big}) {
    const std::string path = dir / "f.csv";
    testsupport::writeAll(path, bytes);
    const auto text = config::files::readFile(path, 1 << 20, arena);
    ASSERT_TRUE(text) << errorName(text.error());
    EXPECT_EQ(*text, bytes) << bytes.size() << " bytes";
  }
  // A file whose size the system does not know is read to its end all the same.
  const auto status = config::files::readFile("/proc/self/status", 1 << 20, arena);
  // The reported size of 0 must not be taken for an empty file.
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->starts_with("Name:"));
  EXPECT_EQ(config::files::readFile(dir / "missing.csv", 1 << 20, arena).error(), Error::FileNotFound);
  EXPECT_EQ(config::files::readFile(dir.path(), 1 << 20, arena).error(), Error::IsDir);
}

// Points the config home at a temporary folder and keeps projects in a second one, so that project
// files never mix with recents.json and the log.
class ConfigFolder : public ::testing::Test {
 protected:
  void SetUp() override { logging::Logger::initGlobal(); }
  void TearDown() override { logging::Logger::deinitGlobal(); }

  std::string recentsPath() const { return home_ / "mirvel/recents.json"; }
  std::string logText() const { return testsupport::readAll(home_ / "mirvel/mirvel.log"); }
  // Creates the folder and a project.json holding the name, which recordOpenedProject needs later:
  // it takes only a path and a time and reads the name from disk.
  std::string makeProject(const std::string& folder, const std::string& name) const {
    const std::string path = projects_ / folder;
    std::filesystem::create_directories(path);
    Project::createProject(path, name);
    return path;
  }

  // home_ must stay above xdg_, whose initializer uses its path.
  TempDir home_;
  TempDir projects_;
  EnvVar xdg_{"XDG_CONFIG_HOME", home_.path()};
};

TEST_F(ConfigFolder, RecentsLayoutAndRoundTrip) {
  // The second name holds a quote, a backslash and a two-byte UTF-8 letter: the first two are
  // escaped in the file, and the letter is written as it is.
  const std::vector<Recent> list = {
      {"Tavern", "/p/tavern", 1700000000},
      {"Qu\"ote\\ and caf\xc3\xa9", "/p/q", 0},
  };
  ASSERT_TRUE(Project::writeRecents(recentsPath(), list));
  EXPECT_EQ(testsupport::readAll(recentsPath()),
            "[\n"
            "  {\n"
            "    \"name\": \"Tavern\",\n"
            "    \"path\": \"/p/tavern\",\n"
            "    \"last_opened\": 1700000000\n"
            "  },\n"
            "  {\n"
            "    \"name\": \"Qu\\\"ote\\\\ and caf\xc3\xa9\",\n"
            "    \"path\": \"/p/q\",\n"
            "    \"last_opened\": 0\n"
            "  }\n"
            "]");
  EXPECT_EQ(Project::readRecents(), list);

  ASSERT_TRUE(Project::writeRecents(recentsPath(), {}));
  EXPECT_EQ(testsupport::readAll(recentsPath()), "[]");
  EXPECT_TRUE(Project::readRecents().empty());
}

TEST(RecentsParse, AcceptsDefaultsAndSkipsUnknownKeys) {
  auto r = Project::parseRecents(
      R"( [ {"path": "/a", "extra": {"x": [1, 2]}, "name": "A"}, {"name": "B", "path": "/b", "last_opened": 5.0} ] )");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0], (Recent{"A", "/a", 0}));
  EXPECT_EQ((*r)[1], (Recent{"B", "/b", 5}));
}

TEST(RecentsParse, BadInputs) {
  struct Case {
    const char* text;
    Error error;
  };
  // One bad entry fails the whole list. Numbers follow the same split as elsewhere: 1e30 and the
  // twenty-digit value are whole but too large, which is Overflow, while 1.5 is InvalidNumber.
  const Case cases[] = {
      {"", Error::UnexpectedToken},
      {"not json", Error::UnexpectedToken},
      {"[{\"name\": \"A\", \"path\": \"/a\"}", Error::UnexpectedToken},  // cut short
      {"{\"name\": \"A\", \"path\": \"/a\"}", Error::UnexpectedToken},   // not an array
      {"[1]", Error::UnexpectedToken},
      {"[{\"name\": \"A\"}]", Error::MissingField},
      {"[{\"name\": 3, \"path\": \"/a\"}]", Error::UnexpectedToken},
      {"[{\"name\": \"A\", \"path\": \"/a\", \"path\": \"/b\"}]", Error::DuplicateField},
      {"[{\"name\": \"A\", \"path\": \"/a\", \"last_opened\": 1e30}]", Error::Overflow},
      {"[{\"name\": \"A\", \"path\": \"/a\", \"last_opened\": 99999999999999999999}]", Error::Overflow},
      {"[{\"name\": \"A\", \"path\": \"/a\", \"last_opened\": 1.5}]", Error::InvalidNumber},
      {"[{\"name\": \"A\", \"path\": \"/a\", \"last_opened\": true}]", Error::UnexpectedToken},
  };
  for (const auto& c : cases) {
    auto r = Project::parseRecents(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST_F(ConfigFolder, UnparsableRecentsIsKeptAsideAndLogged) {
  // This is valid JSON, but the entry lacks its required path, which is enough to set the whole
  // file aside.
  const std::string broken = "[{\"name\": \"A\"}]";
  testsupport::writeAll(recentsPath(), broken);
  EXPECT_TRUE(Project::readRecents().empty());
  EXPECT_EQ(testsupport::readAll(recentsPath() + ".bad"), broken);
  EXPECT_FALSE(testsupport::exists(recentsPath()));
  const std::string log = logText();
  EXPECT_NE(log.find("[warning] [project] parse recents.json failed: MissingField"), std::string::npos) << log;
  EXPECT_NE(log.find("kept unreadable " + recentsPath() + " as " + recentsPath() + ".bad"), std::string::npos);

  // The next recording starts a new list; the old text is still there.
  Project::recordOpenedProject(makeProject("one", "One"), 10);
  EXPECT_EQ(Project::readRecents().size(), 1u);
  EXPECT_EQ(testsupport::readAll(recentsPath() + ".bad"), broken);
}

TEST_F(ConfigFolder, RecordingMovesToTopAndKeepsTen) {
  std::vector<std::string> paths;
  // Eleven projects are recorded at times 100 to 110, one more than the list keeps, so P0 drops
  // off the end.
  for (int i = 0; i < 11; ++i) {
    const std::string n = std::to_string(i);
    paths.push_back(makeProject(std::string("p").append(n), std::string("P").append(n)));
    Project::recordOpenedProject(paths.back(), 100 + i);
  }
  auto list = Project::readRecents();
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list.front(), (Recent{"P10", paths[10], 110}));
  EXPECT_EQ(list.back().path, paths[1]);  // the oldest is gone

  // Opening a listed project again moves its entry and updates the time. The list goes from P10,
  // P9, ... to P5, P10, P9, ..., still with ten entries and P5 in it once.
  Project::recordOpenedProject(paths[5], 500);
  list = Project::readRecents();
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list.front(), (Recent{"P5", paths[5], 500}));
  EXPECT_EQ(std::count_if(list.begin(), list.end(), [&](const Recent& r) { return r.path == paths[5]; }), 1);
  EXPECT_EQ(list[1].path, paths[10]);
}

TEST_F(ConfigFolder, ProjectsWithoutNameOrFile) {
  const std::string noFile = projects_ / "nofile";
  std::filesystem::create_directories(noFile + "/.mirvel");
  Project::recordOpenedProject(noFile, 1);
  // A folder without project.json is not recorded, even though it has a .mirvel folder.
  EXPECT_TRUE(Project::readRecents().empty());

  const std::string noName = projects_ / "noname";
  testsupport::writeAll(noName + "/.mirvel/project.json", R"({"description": "d"})");
  Project::recordOpenedProject(noName, 2);
  auto list = Project::readRecents();
  ASSERT_EQ(list.size(), 1u);
  // A project.json without a name is enough to be recorded, with an empty name.
  EXPECT_EQ(list[0], (Recent{"", noName, 2}));
}

TEST_F(ConfigFolder, RemoveRecentAlwaysRewrites) {
  const auto a = makeProject("a", "A");
  Project::recordOpenedProject(a, 1);
  // A path that is not in the list removes nothing and leaves the other entries alone.
  Project::removeRecent("/not/in/list");
  EXPECT_EQ(Project::readRecents().size(), 1u);
  Project::removeRecent(a);
  EXPECT_EQ(testsupport::readAll(recentsPath()), "[]");
  std::filesystem::remove(recentsPath());
  Project::removeRecent(a);  // a missing file is replaced by the list read
  EXPECT_EQ(testsupport::readAll(recentsPath()), "[]");
}

TEST_F(ConfigFolder, ProjectFileLayoutAndRoundTrip) {
  const auto folder = makeProject("story", "My \"Story\"");
  // An empty description is left out of the file and not written as an empty string.
  EXPECT_EQ(testsupport::readAll(folder + "/.mirvel/project.json"), "{\n  \"name\": \"My \\\"Story\\\"\"\n}");
  EXPECT_EQ(Project::readProjectName(folder), "My \"Story\"");
  EXPECT_TRUE(std::filesystem::is_directory(home_ / "mirvel"));

  ASSERT_TRUE(Project::writeProjectConfig(folder, {"Renamed", "Line one\nline two"}));
  EXPECT_EQ(testsupport::readAll(folder + "/.mirvel/project.json"),
            "{\n  \"name\": \"Renamed\",\n  \"description\": \"Line one\\nline two\"\n}");
  EXPECT_EQ(Project::readProjectConfig(folder), (ProjectConfig{"Renamed", "Line one\nline two"}));

  // Creating again over an existing project overwrites the name.
  Project::createProject(folder, "Again");
  // The whole record is replaced, so the description written above is gone too.
  EXPECT_EQ(Project::readProjectConfig(folder), (ProjectConfig{"Again", ""}));
}

TEST_F(ConfigFolder, BadProjectFilesGiveEmptyRecordAndAreKept) {
  // Each bad file is kept under the next free number; none replaces another.
  const char* bad[] = {"", "[]", "{\"name\": 1}", "{\"name\": \"a\", \"name\": \"b\"}", "{\"name\": \"a\""};
  const std::string folder = projects_ / "bad";
  for (const char* text : bad) {
    testsupport::writeAll(folder + "/.mirvel/project.json", text);
    // The first read moves the bad file aside, so readProjectName below finds no file and gives
    // nullopt. That is why each pass leaves one kept copy and not two.
    EXPECT_EQ(Project::readProjectConfig(folder), ProjectConfig{}) << text;
    EXPECT_EQ(Project::readProjectName(folder), std::nullopt) << text;
  }
  EXPECT_EQ(testsupport::readAll(folder + "/.mirvel/project.json.bad"), bad[0]);
  // The first copy has no number and the second is ".bad.2", so bad[i] is found under i + 1, up to
  // ".bad.5".
  for (std::size_t i = 1; i < std::size(bad); ++i) {
    EXPECT_EQ(testsupport::readAll(folder + "/.mirvel/project.json.bad." + std::to_string(i + 1)), bad[i]);
  }
  const std::string log = logText();
  EXPECT_NE(log.find("parse project.json failed: project.json: key 'name' given twice"), std::string::npos) << log;
  // The cut text is 12 characters long, so the error points at column 13, just past its end.
  EXPECT_NE(log.find("parse project.json failed: project.json:1:13: unexpected end of input; expected '}'"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("parse project.json failed: UnexpectedToken"), std::string::npos) << log;  // "[]"
  // A missing file gives the same empty record as a bad one; callers cannot tell the two apart by
  // the result.
  EXPECT_EQ(Project::readProjectConfig(projects_ / "missing"), ProjectConfig{});
  auto ok = Project::parseProjectConfig(R"({"other": [1, {"x": null}], "description": "d"})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (ProjectConfig{"", "d"}));
}

TEST(ConfigFolderMissing, NoHomeMeansNothingWritten) {
  // With both variables unset there is no config path at all, so reading gives an empty list.
  EnvVar xdg("XDG_CONFIG_HOME", std::nullopt);
  EnvVar home("HOME", std::nullopt);
  EXPECT_TRUE(Project::readRecents().empty());
  Project::removeRecent("/x");  // nothing to write to; no crash
  Project::ensureGlobalConfig();
}

}  // namespace
