/*
 * Checks the JSON text of the per-project workspace, bookmarks and file hashes, then how workspace
 * and bookmarks behave on disk. The text tests compare exact output, round trips and what bad
 * input yields. The disk tests share a fixture with a temporary project folder and config folder:
 * a missing file gives defaults, a bad one is moved to a ".bad" name, and warnings are looked up
 * in the log. Bookmarks also have a three-way merge, so that several instances can write one file.
 */
#include "config/file_hashes.h"
#include "config/project_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "config/json.h"
#include "config/json_bytes.h"
#include "log/log.h"
#include "utils/byte_text.h"
#include "utils/atomic_file.h"
#include "support/test_support.h"

namespace {

namespace pf = config::project_files;
using testsupport::EnvVar;
using testsupport::TempDir;

TEST(WorkspaceFile, GoldenText) {
  pf::Workspace w;
  w.open_tabs = {"/p/a.qorl", "notes/b.md"};
  w.active_tab_index = 1;
  w.sidebar_open = false;
  w.sidebar_view = "actors";
  w.story_panel_open = true;
  w.story_panel_width = 420;
  w.right_panel_view = "flow_graph";
  EXPECT_EQ(pf::serializeWorkspace(w),
            "{\n"
            "  \"open_tabs\": [\n"
            "    \"/p/a.qorl\",\n"
            "    \"notes/b.md\"\n"
            "  ],\n"
            "  \"active_tab_index\": 1,\n"
            "  \"sidebar_open\": false,\n"
            "  \"sidebar_view\": \"actors\",\n"
            "  \"story_panel_open\": true,\n"
            "  \"story_panel_width\": 420,\n"
            "  \"right_panel_view\": \"flow_graph\"\n"
            "}");
  // Each field set above differs from its default, so one that the reader dropped would make the
  // structs unequal.
  EXPECT_EQ(pf::parseWorkspace(pf::serializeWorkspace(w)), w);

  const pf::Workspace defaults;
  // Having no active tab is written as null and not left out, so the text holds the same seven
  // keys as above.
  EXPECT_EQ(pf::serializeWorkspace(defaults),
            "{\n"
            "  \"open_tabs\": [],\n"
            "  \"active_tab_index\": null,\n"
            "  \"sidebar_open\": true,\n"
            "  \"sidebar_view\": \"files\",\n"
            "  \"story_panel_open\": false,\n"
            "  \"story_panel_width\": 600,\n"
            "  \"right_panel_view\": \"story\"\n"
            "}");
}

TEST(WorkspaceFile, ReaderTakesKeysInAnyOrderAndSkipsUnknownOnes) {
  auto w = pf::parseWorkspace(
      R"({"right_panel_view": "locale", "extra": {"nested": [1, 2]}, "story_panel_width": 9e2,
          "active_tab_index": 3, "open_tabs": ["x"]})");
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->right_panel_view, "locale");
  // An integer field accepts exponent form as long as the value is whole: 9e2 reads as 900.
  EXPECT_EQ(w->story_panel_width, 900);  // clamped where it is applied
  EXPECT_EQ(w->active_tab_index, 3u);
  EXPECT_EQ(w->open_tabs, std::vector<std::string>{"x"});
  EXPECT_TRUE(w->sidebar_open);  // missing keys keep their defaults
  EXPECT_EQ(w->sidebar_view, "files");

  auto empty = pf::parseWorkspace("{}");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, pf::Workspace{});
}

TEST(WorkspaceFile, BadInputIsRejectedWhole) {
  struct Case {
    const char* text;
    Error error;
  };
  // A whole number outside the field's range is Overflow and a fraction is InvalidNumber:
  // 3000000000 does not fit the width and -1 does not fit the index, while 600.5 and 1.5 are not
  // whole. A repeated key is refused even inside an unknown object, whose content is otherwise
  // skipped.
  const Case cases[] = {
      {R"({"sidebar_open": true, "sidebar_open": false})", Error::DuplicateField},
      {R"({"extra": {"a": 1, "a": 2}})", Error::DuplicateField},
      {R"({"sidebar_open": "yes"})", Error::UnexpectedToken},
      {R"({"open_tabs": ["a", 1]})", Error::UnexpectedToken},
      {R"({"open_tabs": "a"})", Error::UnexpectedToken},
      {R"({"story_panel_width": "600"})", Error::UnexpectedToken},
      {R"({"story_panel_width": 600.5})", Error::InvalidNumber},
      {R"({"story_panel_width": 3000000000})", Error::Overflow},
      {R"({"active_tab_index": -1})", Error::Overflow},
      {R"({"active_tab_index": 1.5})", Error::InvalidNumber},
      {R"(["not", "an", "object"])", Error::UnexpectedToken},
      {R"({"open_tabs": [)", Error::UnexpectedToken},
      {"", Error::UnexpectedToken},
  };
  for (const auto& c : cases) {
    auto w = pf::parseWorkspace(c.text);
    ASSERT_FALSE(w.has_value()) << c.text;
    EXPECT_EQ(w.error(), c.error) << c.text;
  }
}

TEST(BookmarksFile, GoldenText) {
  // The writer sorts the lines of a record (7, 2 becomes 2, 7) but keeps the records in the order
  // given: "/elsewhere/b.qorl" would sort before "a.qorl", yet it comes second.
  const std::vector<pf::BookmarkRecord> records = {{"a.qorl", {7, 2}}, {"/elsewhere/b.qorl", {0}}};
  EXPECT_EQ(pf::serializeBookmarks(records),
            "{\n"
            "  \"files\": [\n"
            "    {\n"
            "      \"path\": \"a.qorl\",\n"
            "      \"lines\": [\n"
            "        2,\n"
            "        7\n"
            "      ]\n"
            "    },\n"
            "    {\n"
            "      \"path\": \"/elsewhere/b.qorl\",\n"
            "      \"lines\": [\n"
            "        0\n"
            "      ]\n"
            "    }\n"
            "  ]\n"
            "}");
  EXPECT_EQ(pf::serializeBookmarks({}), "{\n  \"files\": []\n}");
}

TEST(BookmarksFile, ReaderRulesAndEntries) {
  auto records = pf::parseBookmarks(R"({"files": [
      {"path": "a.qorl", "lines": [5, 1, 5], "colour": "red"},
      {"path": "a.qorl", "lines": [9]},
      {"path": "empty.qorl", "lines": []},
      {"path": "/abs/c.qorl", "lines": [3]},
      {"path": "", "lines": [4]}], "version": 2})");
  ASSERT_TRUE(records.has_value());
  // The parser keeps all five records as they stand; bookmarkEntries does the dropping and
  // joining.
  ASSERT_EQ(records->size(), 5u);
  const auto entries = pf::bookmarkEntries(*records, "/proj");
  // Five records become three entries: the second a.qorl and the record without lines fall out.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].first, "/proj/a.qorl");
  EXPECT_EQ(entries[0].second, (std::vector<std::size_t>{1, 5}));  // first record wins, repeats collapse
  EXPECT_EQ(entries[1].first, "/abs/c.qorl");
  // The empty path is joined to the root like any relative one, which leaves the root and a slash.
  EXPECT_EQ(entries[2].first, "/proj/");

  auto none = pf::parseBookmarks("{}");
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST(BookmarksFile, BadInputIsRejectedWhole) {
  struct Case {
    const char* text;
    Error error;
  };
  // A record needs both path and lines, unlike the top-level files key, whose absence gives an
  // empty list. One bad record fails the whole parse.
  const Case cases[] = {
      {R"({"files": [{"path": "a", "path": "b", "lines": []}]})", Error::DuplicateField},
      {R"({"files": [], "files": []})", Error::DuplicateField},
      {R"({"files": [{"path": "a"}]})", Error::MissingField},
      {R"({"files": [{"lines": [1]}]})", Error::MissingField},
      {R"({"files": [{"path": 1, "lines": [1]}]})", Error::UnexpectedToken},
      {R"({"files": [{"path": "a", "lines": [-1]}]})", Error::Overflow},
      {R"({"files": [{"path": "a", "lines": [1.25]}]})", Error::InvalidNumber},
      {R"({"files": [{"path": "a", "lines": "1"}]})", Error::UnexpectedToken},
      {R"({"files": {"path": "a"}})", Error::UnexpectedToken},
      {R"({"files": [7]})", Error::UnexpectedToken},
      {R"(null)", Error::UnexpectedToken},
      {"not json", Error::UnexpectedToken},
  };
  for (const auto& c : cases) {
    auto r = pf::parseBookmarks(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(BookmarksFile, PathsRelativeToTheRoot) {
  EXPECT_EQ(pf::relativeToRoot("/proj/a/b.qorl", "/proj"), "a/b.qorl");
  // A backslash after the root counts as a separator too.
  EXPECT_EQ(pf::relativeToRoot("/proj\\b.qorl", "/proj"), "b.qorl");
  // The path starts with the letters of the root, but no separator follows them, so it is not
  // inside the root and stays whole.
  EXPECT_EQ(pf::relativeToRoot("/project2/b.qorl", "/proj"), "/project2/b.qorl");
  EXPECT_EQ(pf::relativeToRoot("/proj", "/proj"), "/proj");
  EXPECT_EQ(pf::relativeToRoot("rel/b.qorl", "/proj"), "rel/b.qorl");
}

// Paths and names are bytes: each file keeps any of them as valid UTF-8
// JSON (the save states' {"bytes": B} form for the others) and reads them
// back unchanged.
TEST(ProjectFiles, BytesThatAreNotUtf8RoundTrip) {
  // The first and last paths differ only in the order of two invalid bytes, so replacing such
  // bytes with a placeholder would make them equal. The explicit length 9 keeps the embedded NUL,
  // where a plain literal would end, and takes in the literal's own terminator as well.
  const std::vector<std::string> paths = {"/p/a\xff\xfe.qorl", "/p/plain.qorl", "/p/\xc3\xa9t\xc3\xa9.qorl",
                                          std::string("/p/n\0ul\x80", 9), "/p/a\xfe\xff.qorl"};
  const auto strict = [](const std::string& text) {
    return utils::byte_text::validUtf8(text) && config::json::parse(text).has_value();
  };
  pf::Workspace w;
  w.open_tabs = paths;
  const std::string ws = pf::serializeWorkspace(w);
  EXPECT_TRUE(strict(ws)) << ws;
  EXPECT_EQ(pf::parseWorkspace(ws)->open_tabs, paths);
  std::vector<pf::BookmarkRecord> records;
  for (const auto& p : paths) records.push_back({p, {1}});
  const std::string bm = pf::serializeBookmarks(records);
  EXPECT_TRUE(strict(bm)) << bm;
  EXPECT_EQ(*pf::parseBookmarks(bm), records);
  std::string hashes = "{";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i) hashes += ", ";
    // The values count down from the largest 64-bit number. Passing them through a double would
    // round them to the same value, so the comparison below also proves that the hashes stay
    // exact.
    pf::appendFileHashMember(hashes, paths[i], 18446744073709551615u - i);
  }
  hashes += "}";
  EXPECT_TRUE(strict(hashes)) << hashes;
  const auto read = pf::parseFileHashes(hashes);
  ASSERT_EQ(read.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(read[i].first, paths[i]);
    EXPECT_EQ(read[i].second, 18446744073709551615u - i);
  }
  // The form, and what the readers refuse of it.
  EXPECT_EQ(config::json::bytesValue("a\xff").dump(), R"({"bytes":"Yf8="})");
  // Base64 without its "=" padding is a format error, while an extra key beside "bytes" is an
  // unexpected token.
  EXPECT_EQ(pf::parseWorkspace(R"({"open_tabs": [{"bytes": "Yf8"}]})").error(), Error::InvalidFormat);
  EXPECT_EQ(pf::parseWorkspace(R"({"open_tabs": [{"bytes": "Yf8=", "x": 1}]})").error(), Error::UnexpectedToken);
  // In this form the hash sits beside the bytes, and a negative one yields no entry, as it does
  // for a plain name.
  EXPECT_TRUE(pf::parseFileHashes(R"({"x": {"bytes": "Yf8=", "hash": -1}})").empty());
}

TEST(FileHashesFile, OnlyWholeNumbersInAnObject) {
  using Entries = std::vector<std::pair<std::string, std::uint64_t>>;
  // Members are judged one by one: a string, a fraction, a negative number or null is skipped and
  // its neighbours stay. The value of "d" is the largest that fits in 64 bits.
  EXPECT_EQ(pf::parseFileHashes(R"({"a": 1, "b": "2", "c": 2.5, "d": 18446744073709551615, "e": -3, "f": null})"),
            (Entries{{"a", 1}, {"d", 18446744073709551615ULL}}));
  EXPECT_TRUE(pf::parseFileHashes("[1, 2]").empty());
  // Text cut short gives nothing at all, not even the complete member before the cut.
  EXPECT_TRUE(pf::parseFileHashes("{\"a\": 1").empty());
  // This is one more than the largest 64-bit value, so the member is dropped and does not wrap to
  // 0.
  EXPECT_TRUE(pf::parseFileHashes(R"({"a": 18446744073709551616})").empty());
}

// Gives each test its own config home and project root. The project's .mirvel folder is made up
// front, so that the tests can put files straight into it.
class ProjectFilesOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // The members are built before SetUp runs, so XDG_CONFIG_HOME already points at home_ and the
    // log lands where logText reads it.
    logging::Logger::initGlobal();
    ::mkdir((root_.path() + "/.mirvel").c_str(), 0777);
  }
  void TearDown() override { logging::Logger::deinitGlobal(); }
  std::string logText() const { return testsupport::readAll(home_ / "mirvel/mirvel.log"); }

  // Keep home_ above xdg_: members are initialized in order of declaration, and xdg_ takes its
  // value from home_.path().
  TempDir home_;
  EnvVar xdg_{"XDG_CONFIG_HOME", home_.path()};
  TempDir root_;
};

TEST_F(ProjectFilesOnDisk, MissingFilesGiveDefaultsSilently) {
  EXPECT_EQ(pf::readWorkspace(root_.path()), pf::Workspace{});
  EXPECT_TRUE(pf::readBookmarks(root_.path()).empty());
  // A project that was never saved is a normal case, so it must not leave a warning.
  EXPECT_EQ(logText().find("[settings]"), std::string::npos);
}

TEST_F(ProjectFilesOnDisk, UnparsableFilesAreKeptAsideWithAWarning) {
  const std::string ws = pf::workspacePath(root_.path());
  const std::string bm = pf::bookmarksPath(root_.path());
  // Both texts are well-formed JSON that breaks a rule of the fields: a fractional width and a
  // record without lines. They are set aside just like text with a syntax error.
  const std::string badWorkspace = R"({"story_panel_width": 600.5})";
  const std::string badBookmarks = R"({"files": [{"path": "a"}]})";
  testsupport::writeAll(ws, badWorkspace);
  testsupport::writeAll(bm, badBookmarks);
  EXPECT_EQ(pf::readWorkspace(root_.path()), pf::Workspace{});
  EXPECT_TRUE(pf::readBookmarks(root_.path()).empty());
  const std::string log = logText();
  EXPECT_NE(log.find("[warning] [settings] parse workspace.json failed: InvalidNumber"), std::string::npos) << log;
  EXPECT_NE(log.find("[warning] [settings] parse bookmarks.json failed: MissingField"), std::string::npos) << log;
  EXPECT_EQ(testsupport::readAll(ws + ".bad"), badWorkspace);
  EXPECT_EQ(testsupport::readAll(bm + ".bad"), badBookmarks);
  // The file was moved, not copied, so the next write starts under a free name.
  EXPECT_FALSE(testsupport::exists(ws));

  // Defaults written afterwards do not touch the kept copy.
  ASSERT_TRUE(pf::writeWorkspace(root_.path(), pf::Workspace{}));
  EXPECT_EQ(testsupport::readAll(ws + ".bad"), badWorkspace);
}

TEST_F(ProjectFilesOnDisk, OtherReadErrorsAreLogged) {
  const std::string ws = pf::workspacePath(root_.path());
  ::mkdir(ws.c_str(), 0777);  // a folder where the file should be
  // A path that cannot be read at all still gives defaults, but the log says "read", with the full
  // path and the system's error, where a parse failure says "parse".
  EXPECT_EQ(pf::readWorkspace(root_.path()), pf::Workspace{});
  EXPECT_NE(logText().find("[warning] [settings] read " + ws + " failed: IsDir"), std::string::npos) << logText();
}

TEST_F(ProjectFilesOnDisk, WriteFailureKeepsTheOldFileAndLogs) {
  ASSERT_TRUE(pf::writeBookmarks(root_.path(), {{"a.qorl", {1}}}));
  const std::string before = testsupport::readAll(pf::bookmarksPath(root_.path()));
  // The disk fills up half-way through the write.
  auto& calls = utils::atomicWriteCalls();
  // The table of system calls is shared by the process, so a copy is kept to put back after the
  // forced failure.
  const auto saved = calls;
  calls.write = [](int, const void*, std::size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  auto r = pf::writeBookmarks(root_.path(), {});
  // Restored before the first ASSERT, which returns from the test on failure and would leave the
  // failing write in place for later tests.
  calls = saved;
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(testsupport::readAll(pf::bookmarksPath(root_.path())), before);
  // Counts the entries of .mirvel: bookmarks.json alone makes 1, and a leftover temporary file
  // would make 2.
  EXPECT_EQ(static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(root_.path() + "/.mirvel"), {})), 1u);  // no temporary file left
  EXPECT_NE(logText().find("[warning] [settings] write " + pf::bookmarksPath(root_.path()) + " failed: NoSpaceLeft"),
            std::string::npos)
      << logText();
}

// What an instance changed since it last read or wrote the file, over the
// file as another instance left it: set and cleared lines per file; a
// missing file is empty, an unreadable one counts as what the instance last
// saw.
TEST_F(ProjectFilesOnDisk, BookmarksMergeThisInstancesChangesOverTheFile) {
  using Records = std::vector<pf::BookmarkRecord>;
  // base is what the instance last saw, mine is what it holds now, and want is the file expected
  // afterwards. The difference between base and mine is what gets applied to disk.
  struct Case {
    const char* name;
    std::optional<std::string> disk;  // none: no file
    Records base, mine, want;
  };
  const Case cases[] = {
      {"another's file stays", pf::serializeBookmarks({{"b.qorl", {2}}}), {}, {{"a.qorl", {1}}},
       {{"a.qorl", {1}}, {"b.qorl", {2}}}},
      {"a line set beside another's in the same file", pf::serializeBookmarks({{"a.qorl", {3}}}), {},
       {{"a.qorl", {1}}}, {{"a.qorl", {1, 3}}}},
      {"a line cleared here goes; another's stays", pf::serializeBookmarks({{"a.qorl", {1, 3}}}), {{"a.qorl", {1}}},
       {}, {{"a.qorl", {3}}}},
      {"a line another cleared is not brought back", pf::serializeBookmarks({{"b.qorl", {2}}}),
       {{"a.qorl", {1}}, {"b.qorl", {2}}}, {{"a.qorl", {1}}, {"b.qorl", {2, 4}}}, {{"b.qorl", {2, 4}}}},
      {"a renamed file's lines move", pf::serializeBookmarks({{"a.qorl", {1}}, {"c.qorl", {0}}}), {{"a.qorl", {1}}},
       {{"z.qorl", {1}}}, {{"c.qorl", {0}}, {"z.qorl", {1}}}},
      {"no file: what changed", std::nullopt, {{"a.qorl", {1}}}, {{"a.qorl", {1, 2}}}, {{"a.qorl", {2}}}},
      {"an unreadable file counts as the base", std::string("{\"files\": ["), {{"a.qorl", {1}}},
       {{"a.qorl", {1}}, {"b.qorl", {0}}}, {{"a.qorl", {1}}, {"b.qorl", {0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = pf::bookmarksPath(root_.path());
    // The cases share one path, so the file of the previous case must go first; without this the
    // case with no file would merge over an old one.
    std::filesystem::remove(path);
    if (c.disk) testsupport::writeAll(path, *c.disk);
    ASSERT_TRUE(pf::mergeBookmarks(root_.path(), c.base, c.mine));
    // Comparing text also checks the order of records, which the writer takes as given: the merged
    // c.qorl must come before z.qorl.
    EXPECT_EQ(testsupport::readAll(path), pf::serializeBookmarks(c.want));
  }
}

}  // namespace
