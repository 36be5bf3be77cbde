// Path texts and file steps of the file actions: names, questions, relative
// paths, line numbers, and the moves, copies and deletes that never replace
// or follow anything.
#include "app/file_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace app::file_ops;

// A trailing slash is dropped before the split, so "/p/scenes/" gives "scenes" and "/p". The
// parent of "/top" is an empty text, while a bare name has no parent at all; callers must keep
// these two results apart.
TEST(FileOps, BaseNameAndParent) {
  struct Case {
    std::string_view path, base;
    std::optional<std::string_view> parent;
  };
  const Case cases[] = {
      {"/p/scenes/intro.qorl", "intro.qorl", "/p/scenes"},
      {"/p/scenes/", "scenes", "/p"},
      {"/top", "top", ""},
      {"name", "name", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(baseName(c.path), c.base) << c.path;
    EXPECT_EQ(parentOf(c.path), c.parent) << c.path;
  }
}

TEST(FileOps, DuplicateNames) {
  // The suffix goes in front of the last full stop only, or at the end when there is none. A
  // leading full stop counts as that last one, which puts the suffix first in ".gitignore".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"notes.txt", "notes_copy.txt"},
      {"archive.tar.gz", "archive.tar_copy.gz"},
      {"Makefile", "Makefile_copy"},
      {".gitignore", "_copy.gitignore"},
  };
  for (const auto& [name, copy] : cases) EXPECT_EQ(duplicateName(name), copy) << name;
}

TEST(FileOps, DeleteQuestionFallsBackPastTheRoom) {
  EXPECT_EQ(deleteQuestion("a.qorl"), "Delete \"a.qorl\"?");
  // The longest name still shown: 8 characters before it, 245 of its own and 2 after it make 255.
  // One more and the question names no item.
  const std::string fits(245, 'n');
  EXPECT_EQ(deleteQuestion(fits), "Delete \"" + fits + "\"?");
  EXPECT_EQ(deleteQuestion(std::string(246, 'n')), "Delete this item?");
}

TEST(FileOps, DeleteQuestionSaysWhatUnsavedChangesGo) {
  EXPECT_EQ(deleteQuestion("tabs.qorl", 1, true), "Delete \"tabs.qorl\"? Its open tab has unsaved changes, which will be lost.");
  EXPECT_EQ(deleteQuestion("scenes", 1), "Delete \"scenes\"? 1 open tab in it has unsaved changes, which will be lost.");
  EXPECT_EQ(deleteQuestion("scenes", 3), "Delete \"scenes\"? 3 open tabs in it have unsaved changes, which will be lost.");
  // Only the name falls away when it is too long; the warning about unsaved text must still follow
  // the shorter question.
  EXPECT_EQ(deleteQuestion(std::string(246, 'n'), 1, true),
            "Delete this item? Its open tab has unsaved changes, which will be lost.");
}

TEST(FileOps, RelativePaths) {
  struct Case {
    std::string_view path, root;
    std::optional<std::string> rel;
  };
  // Both paths are normalized before they are compared: "/p/a/../b.qorl" becomes "/p/b.qorl", and
  // a slash at the end of either changes nothing. The root itself gives an empty text, which
  // differs from the nullopt a path that isn't absolute gets.
  const Case cases[] = {
      {"/p/scenes/intro.qorl", "/p", "scenes/intro.qorl"},
      {"/p", "/p", ""},
      {"/p/", "/p", ""},
      {"/q/outside.qorl", "/p", "../q/outside.qorl"},
      {"/p/a/../b.qorl", "/p/", "b.qorl"},
      {"relative.qorl", "/p", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(relativePath(c.path, c.root), c.rel) << c.path;
}

TEST(FileOps, NewFileNamesKeepAnyFullStop) {
  // The extension is added only to a name with no full stop anywhere, so a writer's own ending is
  // kept.
  EXPECT_EQ(newFileName("scene", ".qorl"), "scene.qorl");
  EXPECT_EQ(newFileName("scene.txt", ".qorl"), "scene.txt");
  EXPECT_EQ(newFileName(".gitignore", ".md"), ".gitignore");
  EXPECT_EQ(newFileName("inn", ".md"), "inn.md");
}

TEST(FileOps, LineNumbers) {
  // One plus sign may lead, and single underscores may stand between digits. The largest 64-bit
  // value still parses; one more gives nullopt instead of wrapping round to 0. Zero is accepted,
  // so a caller counting lines from 1 has to handle it.
  const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
      {"12", 12},
      {"+3", 3},
      {"1_0", 10},
      {"0", 0},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},  // overflow
      {"-1", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"_1", std::nullopt},
      {"1_", std::nullopt},
      {"1__0", std::nullopt},
      {"++1", std::nullopt},
      {" 1", std::nullopt},
  };
  for (const auto& [text, n] : cases) EXPECT_EQ(parseLineNumber(text), n) << "'" << text << "'";
}

TEST(FileOps, Identifiers) {
  for (std::string_view ok : {"spirit", "_x", "mood2", "Mood"}) EXPECT_TRUE(isIdentifier(ok)) << ok;
  // "if" and "bough" are refused although they hold nothing but letters, so the right characters
  // alone don't make a name valid.
  for (std::string_view bad : {"", "2x", "a-b", "if", "bough", "a b", "é"}) EXPECT_FALSE(isIdentifier(bad)) << bad;
}

class FileSteps : public ::testing::Test {
 protected:
  std::string path(const std::string& rel) const { return dir / rel; }
  // Creates the missing parent folders first, and returns the full path for the steps that follow.
  std::string write(const std::string& rel, const std::string& text) {
    fs::create_directories(fs::path(path(rel)).parent_path());
    testsupport::writeAll(path(rel), text);
    return path(rel);
  }
  testsupport::TempDir dir;
};

TEST_F(FileSteps, RenameAndCopyNeverReplace) {
  const std::string a = write("a.qorl", "A");
  const std::string b = write("b.qorl", "B");
  const auto moved = renameNoReplace(a, b);
  const auto copied = copyToNew(a, b);
  ASSERT_FALSE(moved);
  ASSERT_FALSE(copied);
  EXPECT_EQ(moved.error(), Error::PathAlreadyExists);
  EXPECT_EQ(copied.error(), Error::PathAlreadyExists);
  EXPECT_EQ(testsupport::readAll(a), "A");
  EXPECT_EQ(testsupport::readAll(b), "B");
  // Nothing of the copy's temporary file is left.
  std::size_t count = 0;
  // The iterator lists hidden entries too, so a leftover temporary file would make the count 3
  // whatever its name.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(std::string(dir.path()))) ++count;
  EXPECT_EQ(count, 2u);

  ASSERT_TRUE(renameNoReplace(a, path("c.qorl")));
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(testsupport::readAll(path("c.qorl")), "A");
}

TEST_F(FileSteps, CopyKeepsTheModeAndRefusesFolders) {
  const std::string script = write("run.sh", "#!/bin/sh\n");
  // An unusual mode, so a copy created with default permissions would fail the check below.
  ASSERT_EQ(::chmod(script.c_str(), 0750), 0);
  ASSERT_TRUE(copyToNew(script, path("run_copy.sh")));
  struct stat st{};
  ASSERT_EQ(::stat(path("run_copy.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_EQ(testsupport::readAll(path("run_copy.sh")), "#!/bin/sh\n");
  fs::create_directories(path("folder"));
  EXPECT_FALSE(copyToNew(path("folder"), path("folder_copy")));
  EXPECT_FALSE(fs::exists(path("folder_copy")));
}

TEST_F(FileSteps, RemoveTakesTheLinkNotItsTarget) {
  testsupport::TempDir outside;
  const std::string kept = std::string(outside.path()) + "/keep.txt";
  testsupport::writeAll(kept, "keep");
  // A link to an outside folder, and a folder holding another such link.
  fs::create_symlink(std::string(outside.path()), path("link"));
  write("inner/own.txt", "x");
  fs::create_symlink(std::string(outside.path()), path("inner/link"));
  ASSERT_TRUE(removePath(path("link")));
  ASSERT_TRUE(removePath(path("inner")));
  // symlink_status looks at the link itself; a plain exists would follow it and judge the target
  // instead.
  EXPECT_FALSE(fs::exists(fs::symlink_status(path("link"))));
  EXPECT_FALSE(fs::exists(path("inner")));
  EXPECT_EQ(testsupport::readAll(kept), "keep");
  // Removing what isn't there counts as a failure, not as work already done.
  EXPECT_FALSE(removePath(path("missing")));
}

TEST_F(FileSteps, ActorNotesAreFoundBelowTheFolderByExactName) {
  write("actors/town/Mara.md", "");
  write("actors/bram.md", "");
  // The same note can be reached through this link as well. The search must not go through it, or
  // the path returned could depend on the order in which the folder is listed.
  fs::create_symlink(path("actors/town"), path("actors/linked"));
  EXPECT_EQ(findActorFile(path("actors"), "Mara"), path("actors/town/Mara.md"));
  EXPECT_EQ(findActorFile(path("actors"), "bram"), path("actors/bram.md"));
  EXPECT_EQ(findActorFile(path("actors"), "mara"), std::nullopt);  // letter case counts
  EXPECT_EQ(findActorFile(path("missing"), "Mara"), std::nullopt);
}

}  // namespace
