// What the atomic writer replaces: only regular files, through symbolic
// links, keeping the replaced file's permission bits.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"
#include "utils/atomic_file.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readAll;
using testsupport::TempDir;
using testsupport::writeAll;

// Each refusal is checked two ways: by its error code, and by the nodes still having their types
// with nothing added beside them.
TEST(AtomicFileTargets, NodesThatAreNotRegularFilesAreRefusedAndLeftAlone) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "fifo", dir / "link-to-fifo");
  struct Case {
    std::string path;
    Error error;
  };
  // The link's case expects the error of the FIFO it leads to, so the type check has to look at
  // the end of the link, not at the link itself.
  for (const Case& c : {Case{dir / "fifo", Error::NotRegularFile}, Case{dir / "folder", Error::IsDir},
                        Case{dir / "link-to-fifo", Error::NotRegularFile}}) {
    const auto r = utils::writeFileAtomic(c.path, "data");
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.error) << c.path;
  }
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  // is_symlink looks at the link itself, while is_fifo would follow it and pass even if the link
  // had been replaced by a FIFO.
  EXPECT_TRUE(fs::is_symlink(dir / "link-to-fifo"));
  EXPECT_EQ(dir.entries(), 3u) << "a temporary file was left behind";
  // A device outside our folders: refused before anything is created.
  const auto r = utils::writeFileAtomic("/dev/null", "data");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::NotRegularFile);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// Renaming a new file over the given path would replace the link itself, so each write is followed
// by two checks: the path is still a link, and the text arrived in the file it leads to.
TEST(AtomicFileTargets, ASymbolicLinkIsWrittenThroughAndStays) {
  TempDir dir;
  writeAll(dir / "real/save.json", "old");
  fs::create_directory(dir / "links");
  fs::create_symlink("../real/save.json", dir / "links/save.json");  // relative to the link's folder
  fs::create_symlink(dir / "links/save.json", dir / "chain.json");   // a link to a link
  ASSERT_TRUE(utils::writeFileAtomic(dir / "links/save.json", "new"));
  EXPECT_TRUE(fs::is_symlink(dir / "links/save.json"));
  EXPECT_EQ(readAll(dir / "real/save.json"), "new");
  // Two hops are resolved here: chain.json to links/save.json, then ../real/save.json taken from
  // links, which ends at real/save.json.
  ASSERT_TRUE(utils::writeFileAtomic(dir / "chain.json", "newer"));
  EXPECT_TRUE(fs::is_symlink(dir / "chain.json"));
  EXPECT_EQ(readAll(dir / "real/save.json"), "newer");
  // A dangling link: its target is created, the link stays.
  fs::create_symlink("absent.json", dir / "dangling.json");
  ASSERT_TRUE(utils::writeFileAtomic(dir / "dangling.json", "made"));
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.json"));
  EXPECT_EQ(readAll(dir / "absent.json"), "made");
  // A loop of links is an error, not a hang.
  fs::create_symlink("b.json", dir / "a.json");
  fs::create_symlink("a.json", dir / "b.json");
  const auto loop = utils::writeFileAtomic(dir / "a.json", "x");
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error(), Error::SymlinkLoop);
}

TEST(AtomicFileTargets, AReplacedFileKeepsItsPermissionBits) {
  TempDir dir;
  for (const mode_t mode : {0600, 0640, 0604, 0755}) {
    // to_string prints the mode in decimal, so 0600 gives "file384"; the names only need to
    // differ.
    const std::string path = dir / ("file" + std::to_string(mode));
    writeAll(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    ASSERT_TRUE(utils::writeFileAtomic(path, "new"));
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and keeps the permission, set-id and sticky
    // bits.
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(readAll(path), "new");
  }
  // A new file gets 0666 less the umask.
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(utils::writeFileAtomic(dir / "fresh", "x"));
  ::umask(mask);
  struct stat st{};
  ASSERT_EQ(::stat((dir / "fresh").c_str(), &st), 0);
  // 0666 with the bits of 022 cleared is 0644.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(AtomicFileTargets, APendingFileReplacesTheTargetOnlyWhenCommitted) {
  TempDir dir;
  writeAll(dir / "kept.txt", "old");
  writeAll(dir / "replaced.txt", "old");
  {
    auto dropped = utils::prepareFileAtomic(dir / "kept.txt", "new");
    ASSERT_TRUE(dropped);
    auto committed = utils::prepareFileAtomic(dir / "replaced.txt", "new");
    ASSERT_TRUE(committed);
    // Two targets plus two temporary files make four entries.
    EXPECT_EQ(dir.entries(), 4u) << "each pending file has its temporary file";
    EXPECT_EQ(readAll(dir / "replaced.txt"), "old");
    ASSERT_TRUE(committed->commit());
    EXPECT_FALSE(committed->commit()) << "a second commit";
    // The count stays at three, the two targets and one temporary file, so the move neither
    // removes nor duplicates it; leaving the scope uncommitted then deletes it, and the count ends
    // at two.
    utils::PendingFile moved = std::move(*dropped);  // its temporary file is now `moved`'s
    EXPECT_EQ(dir.entries(), 3u);
  }
  EXPECT_EQ(readAll(dir / "kept.txt"), "old");
  EXPECT_EQ(readAll(dir / "replaced.txt"), "new");
  EXPECT_EQ(dir.entries(), 2u) << "a temporary file was left behind";
}

}  // namespace
