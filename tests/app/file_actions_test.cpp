// The file actions built over the open documents without the application:
// a story moved from the tree takes its translations along, and its tab,
// bookmarks, change marks, place in the history and the story being played
// follow it; a CSV already at the target is kept until the writer answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/documents_fixture.h"
#include "app/file_actions.h"
#include "app/navigation.h"
#include "platform/host.h"
#include "ui/views/file_tree.h"
#include "ui/views/story_view.h"
#include "ui/views/test_view.h"

namespace {

namespace fs = std::filesystem;

class FileActionsTest : public testsupport::DocumentsFixture {
 protected:
  // Selects the tree's row named `name` alone.
  void select(std::string_view name) {
    tree.reloadPreservingState();
    const auto& entries = tree.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].name == name) return tree.selectOnly(i);
    }
    ADD_FAILURE() << name << " is not in the tree";
  }
  std::string at(const std::string& name) const { return folder / name; }
  // The Files view of the folder, as a project shows it.
  void showTree() {
    static constexpr std::string_view kStories[] = {".qorl"};
    tree.setAllowedExtensions(kStories);
    tree.loadRoot(folder.path());
  }

  app::NavigationStack navigation{{.tabs = tabs, .editor = editor, .documents = documents, .project = project}};
  ui::FileTree& tree = screen.views.file_tree;
  ui::StoryView& story = screen.views.story;
  ui::TestView& test = screen.views.test;
  app::FileActions actions{{.docs = docs,
                            .screen = screen,
                            .questions = questions,
                            .project = project,
                            .documents = documents,
                            .navigation = navigation}};
};

TEST_F(FileActionsTest, AStoryMovedFromTheTreeTakesItsTranslationsAndWhatIsOnItFollows) {
  fs::create_directories(folder / "acts");
  const std::string from = file("a.qorl", "=== a {\n    :: \"Hi\"\n}\n");
  file("a.qorl.csv", "id,text\n");
  ASSERT_TRUE(documents.open(from));
  ASSERT_TRUE(bookmarks.toggle(from, 1));
  navigation.pushCurrent(from, 1, 4);
  story.file_path = from;
  (void)events.take();
  showTree();

  select("a.qorl");
  actions.performFileMove(at("acts"));

  const std::string to = at("acts/a.qorl");
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(testsupport::readAll(to), "=== a {\n    :: \"Hi\"\n}\n");
  EXPECT_EQ(testsupport::readAll(at("acts/a.qorl.csv")), "id,text\n");
  EXPECT_FALSE(fs::exists(at("a.qorl.csv")));
  ASSERT_EQ(tabs.bar().tabs.size(), 1u);
  EXPECT_EQ(tabs.bar().tabs[0].id, to);
  EXPECT_TRUE(bookmarks.marked(to, 1));
  EXPECT_FALSE(bookmarks.contains(from));
  EXPECT_TRUE(gutter_diffs.contains(to));
  EXPECT_FALSE(gutter_diffs.contains(from));
  ASSERT_EQ(navigation.back().size(), 1u);
  EXPECT_EQ(navigation.back()[0].path, to);
  EXPECT_EQ(story.file_path, to);
  // The locale panel counts the story under its new name, with its CSV.
  EXPECT_TRUE(locale_view.csvExists);
  EXPECT_FALSE(dialog.visible);
  // The move is the program's own: the frame takes it into the file cache.
  EXPECT_EQ(takeEvents(), std::vector<std::string>{"written"});
}

TEST_F(FileActionsTest, ACsvAtTheTargetIsKeptUntilTheWriterAnswersOverwrite) {
  fs::create_directories(folder / "acts");
  file("a.qorl", "=== a {\n}\n");
  file("a.qorl.csv", "moved\n");
  file("acts/a.qorl.csv", "kept\n");
  showTree();
  (void)events.take();

  select("a.qorl");
  actions.performFileMove(at("acts"));
  EXPECT_TRUE(fs::exists(at("acts/a.qorl")));
  EXPECT_EQ(testsupport::readAll(at("a.qorl.csv")), "moved\n");
  EXPECT_EQ(testsupport::readAll(at("acts/a.qorl.csv")), "kept\n");
  ASSERT_TRUE(dialog.visible);
  EXPECT_EQ(dialog.title, "a.qorl.csv already exists.");
  EXPECT_TRUE(active_dialog.as<app::OverwriteTranslationsQuestion>());
  (void)events.take();

  // Cancel leaves both files.
  app::DialogResult cancel;
  cancel.kind = app::DialogResult::Kind::button;
  cancel.button = ui::DialogButton::cancel;
  EXPECT_EQ(actions.answerOverwriteTranslations(cancel), app::AnswerOutcome::ignored);
  EXPECT_EQ(testsupport::readAll(at("acts/a.qorl.csv")), "kept\n");

  app::DialogResult overwrite = cancel;
  overwrite.button = ui::DialogButton::overwrite;
  EXPECT_EQ(actions.answerOverwriteTranslations(overwrite), app::AnswerOutcome::acted);
  EXPECT_EQ(testsupport::readAll(at("acts/a.qorl.csv")), "moved\n");
  EXPECT_FALSE(fs::exists(at("a.qorl.csv")));
  EXPECT_EQ(takeEvents(), std::vector<std::string>{"written"});
}

}  // namespace
