#include "analysis/file_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "log/log.h"
#include "support/test_support.h"
#include "utils/file_limits.h"
#include "utils/wyhash.h"

namespace {

using analysis::FileCache;
using testsupport::EnvVar;
using testsupport::TempDir;

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class FileCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { logging::Logger::initGlobal(); }
  void TearDown() override { logging::Logger::deinitGlobal(); }
  std::string write(const std::string& rel, const std::string& text) {
    testsupport::writeAll(dir_ / rel, text);
    return dir_ / rel;
  }
  FileCache::Changes refresh() {
    auto r = cache_.refresh();
    EXPECT_TRUE(r.has_value());
    return r ? *r : FileCache::Changes{};
  }
  std::string logText() const { return testsupport::readAll(home_ / "mirvel/mirvel.log"); }

  TempDir home_;
  EnvVar xdg_{"XDG_CONFIG_HOME", home_.path()};
  TempDir dir_;
  FileCache cache_{dir_.path()};
};

TEST_F(FileCacheTest, ReportsNewChangedAndRemovedFiles) {
  const std::string a = write("a.qorl", "=== a { fin }\n");
  const std::string b = write("sub/b.qorl", "=== b { fin }\n");
  write("notes.txt", "not a script");
  write(".mirvel/hidden.qorl", "never walked");
  write(".dotfolder/x.qorl", "never walked");
  write("sub/.hidden.qorl", "dot name");
  write("qorl", "too short a name");

  auto first = refresh();
  EXPECT_EQ(sorted(first.changed), sorted({a, b}));
  EXPECT_TRUE(first.removed.empty());
  EXPECT_EQ(cache_.entries.at(a).hash, utils::wyhash::hash(0, std::string_view("=== a { fin }\n")));

  // Saved with identical content: nothing to report.
  write("a.qorl", "=== a { fin }\n");
  auto same = refresh();
  EXPECT_TRUE(same.changed.empty());
  EXPECT_TRUE(same.removed.empty());

  // A rename is a removal and a new file.
  std::filesystem::rename(b, dir_ / "sub/c.qorl");
  write("a.qorl", "=== a { => a }\n");
  auto moved = refresh();
  EXPECT_EQ(sorted(moved.changed), sorted({a, dir_ / "sub/c.qorl"}));
  EXPECT_EQ(moved.removed, std::vector<std::string>{b});
  EXPECT_FALSE(cache_.entries.contains(b));
}

// Sets a file's modification time back to `mtime` (its status-change time
// moves on regardless, as it does for any program that does this).
void restoreMtime(const std::string& path, const struct timespec& mtime) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, mtime};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

struct timespec mtimeOf(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mtim;
}

// With and without watching the folders.
class FileCacheChanges : public FileCacheTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FileCacheChanges, UnchangedMetadataSparesTheReadAndEveryChangeIsStillSeen) {
  cache_.use_watch = GetParam();
  cache_.racy_window_ns = 0;  // trust metadata at once (the files were just written)
  const std::string a = write("a.qorl", "aaaa");
  const std::string b = write("b.qorl", "bbbb");
  const std::string c = write("sub/c.qorl", "cccc");
  const std::string e = write("e.qorl", "eeee");
  refresh();
  EXPECT_EQ(cache_.last_hashed, 4u);
  auto idle = refresh();
  EXPECT_TRUE(idle.changed.empty());
  EXPECT_TRUE(idle.removed.empty());
  EXPECT_EQ(cache_.last_hashed, 0u) << "an untouched file is known by its metadata";
  EXPECT_EQ(cache_.last_walked, !GetParam()) << "a watched project told of nothing is not walked";

  // Past a tick of the file system's clock, so the changes below move times.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  struct Case {
    const char* what;
    std::function<void()> act;
  };
  const struct timespec aTime = mtimeOf(a);
  const struct timespec eTime = mtimeOf(e);
  const std::string d = dir_ / "d.qorl";
  const std::vector<Case> cases = {
      {"same size, modification time put back", [&] { write("a.qorl", "AAAA"), restoreMtime(a, aTime); }},
      {"touched, content as it was", [&] { restoreMtime(b, {0, UTIME_NOW}); }},
      {"deleted", [&] { std::filesystem::remove(c); }},
      {"added", [&] { write("d.qorl", "dddd"); }},
      {"replaced by another file of the same size and time",
       [&] {
         write("e.tmp", "EEEE");
         restoreMtime(dir_ / "e.tmp", eTime);
         std::filesystem::rename(dir_ / "e.tmp", e);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    k.act();
  }
  auto r = refresh();
  EXPECT_EQ(sorted(r.changed), sorted({a, d, e}));
  EXPECT_EQ(r.removed, std::vector<std::string>{c});
  EXPECT_EQ(cache_.last_hashed, 4u);  // a, b, d, e
  EXPECT_EQ(cache_.entries.at(a).hash, utils::wyhash::hash(0, std::string_view("AAAA")));

  // A folder made after the first walk, and a file in it changed later.
  const std::string f = write("new/deeper/f.qorl", "ffff");
  EXPECT_EQ(refresh().changed, std::vector<std::string>{f});
  const struct timespec fTime = mtimeOf(f);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  write("new/deeper/f.qorl", "FFFF");
  restoreMtime(f, fTime);
  EXPECT_EQ(refresh().changed, std::vector<std::string>{f});
  // A non-script file and a dot file change nothing and, watched, are not walked for.
  refresh();
  write("notes.txt", "text");
  write("new/.swap", "editor state");
  EXPECT_TRUE(refresh().changed.empty());
  EXPECT_EQ(cache_.last_walked, !GetParam());
}

INSTANTIATE_TEST_SUITE_P(Watching, FileCacheChanges, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "watched" : "walked"; });

// A refresh stopped from another thread ends before its next file, fails
// with Cancelled and leaves the cache as it was: what it had seen so far is
// not taken for the whole project (the rest would read as removed).
TEST_F(FileCacheTest, AStoppedRefreshEndsBeforeItsNextFileAndKeepsTheCache) {
  for (int i = 0; i < 8; ++i) write("part/s" + std::to_string(i) + ".qorl", "=== s {\n}\n");
  refresh();
  const auto before = cache_.entries.size();
  ASSERT_EQ(before, 8u);
  write("part/s0.qorl", "=== changed {\n}\n");
  write("part/new.qorl", "=== n {\n}\n");
  std::atomic<bool> stop{false};
  int met = 0;
  cache_.stop = &stop;
  cache_.fail_at = [&](const std::string&) -> std::optional<Error> {
    if (++met == 3) stop = true;  // raised while the walk is under way
    return std::nullopt;
  };
  const auto r = cache_.refresh();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), Error::Cancelled);
  EXPECT_EQ(met, 3) << "no file is begun once the flag is up";
  EXPECT_EQ(cache_.entries.size(), before);
  EXPECT_FALSE(cache_.entries.contains(dir_ / "part/new.qorl"));
  // With the flag down again the next refresh finds everything.
  stop = false;
  cache_.fail_at = nullptr;
  const auto changes = refresh();
  EXPECT_EQ(sorted(changes.changed), sorted({dir_ / "part/new.qorl", dir_ / "part/s0.qorl"}));
  EXPECT_TRUE(changes.removed.empty());
}

TEST_F(FileCacheTest, AWatchedProjectIsStillWalkedNowAndThen) {
  write("a.qorl", "aaaa");
  refresh();
  ASSERT_TRUE(cache_.last_walked);
  std::size_t walks = 0;
  for (std::size_t i = 0; i < 3 * analysis::kFullWalkEvery; ++i) {
    refresh();
    walks += cache_.last_walked;
  }
  EXPECT_EQ(walks, 3u);
}

TEST_F(FileCacheTest, MetadataTooRecentToTellIsNotTrusted) {
  // A write in the same clock tick as the read leaves size and times as they
  // were: a file whose times are that fresh is read again next time.
  const std::string a = write("a.qorl", "aaaa");
  const struct timespec t = mtimeOf(a);
  refresh();
  for (const char* text : {"bbbb", "cccc", "dddd"}) {
    write("a.qorl", text);
    restoreMtime(a, t);
    auto r = refresh();
    EXPECT_EQ(r.changed, std::vector<std::string>{a}) << text;
  }
  EXPECT_FALSE(cache_.entries.at(a).metadata.has_value());
}

TEST_F(FileCacheTest, OversizedFilesAreLeftOutAndLinksNotFollowed) {
  const std::string big = write("big.qorl", std::string(analysis::kMaxScriptBytes + 1, 'x'));
  const std::string edge = write("edge.qorl", std::string(analysis::kMaxScriptBytes, 'y'));
  TempDir outside;
  testsupport::writeAll(outside / "secret.qorl", "outside the project");
  ASSERT_EQ(::symlink((outside / "secret.qorl").c_str(), (dir_ / "link.qorl").c_str()), 0);
  ASSERT_EQ(::symlink(dir_.path().c_str(), (dir_ / "loop").c_str()), 0);  // a folder link loop

  auto first = refresh();
  EXPECT_EQ(first.changed, std::vector<std::string>{edge});

  // Growing past the limit: reported removed once, never changed.
  write("edge.qorl", std::string(analysis::kMaxScriptBytes + 1, 'y'));
  auto grown = refresh();
  EXPECT_TRUE(grown.changed.empty());
  EXPECT_EQ(grown.removed, std::vector<std::string>{edge});
  EXPECT_TRUE(refresh().removed.empty());
  EXPECT_FALSE(cache_.entries.contains(big));
}

TEST_F(FileCacheTest, SaveWritesExactBytesAndLoadReadsThemBack) {
  {
    FileCache empty(dir_.path());
    empty.save();
    EXPECT_EQ(testsupport::readAll(empty.hashFilePath()), "{}");
  }
  const std::string a = write("a.qorl", "x");
  cache_.entries[a] = {18446744073709551615ull, false, false};
  cache_.entries[dir_ / "q\"uote\\.qorl"] = {9223372036854775808ull, false, false};
  cache_.save();
  const std::string text = testsupport::readAll(cache_.hashFilePath());
  const std::string lineA = "  \"" + a + "\": 18446744073709551615";
  const std::string lineQ = "  \"" + dir_.path() + "/q\\\"uote\\\\.qorl\": 9223372036854775808";
  const bool aFirst = cache_.entries.begin()->first == a;
  EXPECT_EQ(text, "{\n" + (aFirst ? lineA + ",\n" + lineQ : lineQ + ",\n" + lineA) + "\n}");

  // A hash above 2^63 survives: the file is not reported changed after reopening.
  cache_.entries[a].hash = utils::wyhash::hash(0, std::string_view("x"));
  cache_.save();
  FileCache reopened = FileCache::load(dir_.path());
  EXPECT_EQ(reopened.entries.size(), 2u);
  EXPECT_EQ(reopened.entries.at(dir_ / "q\"uote\\.qorl").hash, 9223372036854775808ull);
  auto r = reopened.refresh();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->changed.empty());
  EXPECT_EQ(r->removed, std::vector<std::string>{dir_ / "q\"uote\\.qorl"});
}

TEST_F(FileCacheTest, BadHashFilesGiveAnEmptyCache) {
  const std::string a = write("a.qorl", "x");
  const std::string hashes = dir_ / ".mirvel/cache/file_hashes.json";
  struct Case {
    const char* what;
    std::string text;
    std::size_t entries;
  };
  const Case cases[] = {
      {"array top level", "[1, 2]", 0},
      {"string values", "{\"" + a + "\": \"123\"}", 0},
      {"negative and fractional", "{\"" + a + "\": -1, \"b\": 1.5, \"c\": 18446744073709551616}", 0},
      {"not JSON", "{\"" + a + "\": ", 0},
      {"one good member", "{\"" + a + "\": 12, \"b\": true}", 1},
      {"the largest hash", "{\"" + a + "\": 18446744073709551615}", 1},
      {"past the cap", "{\"" + a + "\": 12, \"pad\": \"" + std::string(utils::file_limits::kFileHashesBytes, 'x') + "\"}",
       0},
  };
  for (const Case& c : cases) {
    testsupport::writeAll(hashes, c.text);
    FileCache loaded = FileCache::load(dir_.path());
    EXPECT_EQ(loaded.entries.size(), c.entries) << c.what;
    auto r = loaded.refresh();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->changed, std::vector<std::string>{a}) << c.what;
  }
}

// A project of 20,000 scripts in nested folders: its hash file (well past a
// mebibyte) is read back whole at the next opening, so nothing is reported
// changed and nothing is hashed into the index again.
TEST_F(FileCacheTest, TheHashFileOfALargeProjectIsKept) {
  constexpr int kScripts = 20'000;
  for (int i = 0; i < kScripts; ++i) {
    const std::string act = "act_" + std::to_string(i / 1000);
    write("chapters/" + act + "/scene_" + std::to_string(i) + "_of_the_long_journey.qorl",
          "=== s" + std::to_string(i) + " { fin }\n");
  }
  EXPECT_EQ(refresh().changed.size(), static_cast<std::size_t>(kScripts));
  cache_.save();
  const std::string hashes = dir_ / ".mirvel/cache/file_hashes.json";
  EXPECT_GT(std::filesystem::file_size(hashes), std::size_t{1} << 20);
  FileCache reopened = FileCache::load(dir_.path());
  EXPECT_EQ(reopened.entries.size(), static_cast<std::size_t>(kScripts));
  auto r = reopened.refresh();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->changed.empty()) << r->changed.size() << " of " << kScripts << " reported changed";
  EXPECT_TRUE(r->removed.empty());
}

TEST_F(FileCacheTest, FailedRefreshLosesNoChange) {
  const std::string a = write("a.qorl", "one");
  const std::string b = write("b.qorl", "two");
  refresh();
  const auto before = cache_.entries.at(a).hash;
  write("a.qorl", "one changed");
  write("b.qorl", "two changed");
  const std::string c = write("c.qorl", "new");
  // The root's listing fails after some entries have been hashed.
  int seenEntries = 0;
  cache_.fail_at = [&](const std::string& path) -> std::optional<Error> {
    if (path == dir_.path()) return std::nullopt;
    return ++seenEntries == 3 ? std::optional<Error>(Error::InputOutput) : std::nullopt;
  };
  auto failed = cache_.refresh();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), Error::InputOutput);
  EXPECT_EQ(cache_.entries.size(), 2u);
  EXPECT_EQ(cache_.entries.at(a).hash, before);
  EXPECT_FALSE(cache_.entries.contains(c));

  cache_.fail_at = nullptr;
  auto next = refresh();
  EXPECT_EQ(sorted(next.changed), sorted({a, b, c}));
}

// A folder that stays unreadable is named once, not at every refresh (the
// project polls every two seconds); a new error, or the folder lost again
// after it could be read, is named again.
TEST_F(FileCacheTest, AnUnreadableSubfolderIsNamedOncePerChange) {
  write("top.qorl", "top");
  write("locked/inner.qorl", "inner");
  refresh();
  static Error failure;
  static bool failing;
  cache_.fail_at = [&](const std::string& path) -> std::optional<Error> {
    if (failing && path == dir_ / "locked/inner.qorl") return failure;
    return std::nullopt;
  };
  const std::string line = "refresh: skipped folder " + dir_ / "locked" + ": ";
  const auto named = [&] {
    const std::string log = logText();
    std::size_t count = 0;
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
    return count;
  };
  const struct {
    bool failing;
    Error error;
    std::size_t named;  // times named in the log so far
  } steps[] = {
      {true, Error::AccessDenied, 1}, {true, Error::AccessDenied, 1}, {true, Error::AccessDenied, 1},
      {true, Error::InputOutput, 2},  {true, Error::InputOutput, 2},  {false, Error::InputOutput, 2},
      {false, Error::InputOutput, 2}, {true, Error::InputOutput, 3},  {true, Error::InputOutput, 3},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    failing = steps[i].failing;
    failure = steps[i].error;
    ASSERT_TRUE(cache_.refresh());
    EXPECT_EQ(named(), steps[i].named);
  }
}

TEST_F(FileCacheTest, UnreadableSubfolderIsSkippedWithAWarning) {
  const std::string top = write("top.qorl", "top");
  const std::string inner = write("locked/inner.qorl", "inner");
  refresh();
  write("locked/inner.qorl", "inner changed");
  const std::string added = write("locked/added.qorl", "added");
  write("top.qorl", "top changed");
  cache_.fail_at = [&](const std::string& path) -> std::optional<Error> {
    if (path == dir_ / "locked/added.qorl") return Error::AccessDenied;  // fails partway through the folder
    return std::nullopt;
  };
  auto r = refresh();
  EXPECT_EQ(r.changed, std::vector<std::string>{top});
  EXPECT_TRUE(r.removed.empty());  // inner is neither changed nor removed
  EXPECT_TRUE(cache_.entries.contains(inner));
  EXPECT_EQ(cache_.entries.at(inner).hash, utils::wyhash::hash(0, std::string_view("inner")));
  EXPECT_NE(logText().find("[warning] [project] refresh: skipped folder " + dir_ / "locked" + ": AccessDenied"),
            std::string::npos);

  cache_.fail_at = nullptr;
  auto later = refresh();
  EXPECT_EQ(sorted(later.changed), sorted({inner, added}));

  // Only the root failing fails a refresh.
  cache_.fail_at = [&](const std::string& path) -> std::optional<Error> {
    return path == dir_.path() ? std::optional<Error>(Error::FileNotFound) : std::nullopt;
  };
  EXPECT_EQ(cache_.refresh().error(), Error::FileNotFound);
  EXPECT_EQ(cache_.entries.size(), 3u);
}

TEST_F(FileCacheTest, UnwritableCacheFolderOnlyLogs) {
  write(".mirvel", "a file where the folder should be");
  cache_.entries[dir_ / "a.qorl"] = {1, false, false};
  cache_.save();
  EXPECT_NE(logText().find("[warning] [project] write file_hashes.json failed: "), std::string::npos);
}

// A name that is not UTF-8 is written so that the file stays UTF-8 JSON (the
// member's name shows it with U+FFFD) and is read back to the same bytes.
TEST_F(FileCacheTest, NamesThatAreNotUtf8AreWritten) {
  const std::string bad = dir_ / "bad\xff.qorl";
  const std::string other = dir_ / "bad\xfe.qorl";  // the same name once shown
  cache_.entries[bad] = {7, false, false};
  cache_.entries[other] = {8, false, false};
  cache_.save();
  const std::string text = testsupport::readAll(cache_.hashFilePath());
  EXPECT_NE(text.find("bad\xEF\xBF\xBD.qorl#"), std::string::npos) << text;
  EXPECT_EQ(text.find("\xff"), std::string::npos) << text;
  FileCache loaded = FileCache::load(dir_.path());
  ASSERT_EQ(loaded.entries.size(), 2u);
  EXPECT_EQ(loaded.entries.at(bad).hash, 7u);
  EXPECT_EQ(loaded.entries.at(other).hash, 8u);
}

}  // namespace
