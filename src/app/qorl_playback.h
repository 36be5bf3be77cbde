// Playing and testing a story from a line of the editor: the bough declared on
// (or nearest above) a line, by its dotted name ("chapter.scene.intro"), and
// the starts that follow from it (Play From Cursor, the gutter's play and test
// markers, the test view following the cursor).
//
// The name always comes from the text the user sees: a path that is open in a
// tab is parsed from the tab's buffer (unsaved edits included), only a path
// without a tab is read from the disk. Saving happens after the lookup, so an
// edit that moved lines cannot make the start pick another bough.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/diagnostics.h"
#include "app/documents.h"
#include "frontend/ast.h"

namespace analysis {
class Diagnostics;
}
namespace editor {
class CodeEditor;
}
namespace ui {
class StoryView;
class TestView;
}

namespace app {

class PanelLayout;
class ProjectModel;
class StorySaves;
class TabManager;

namespace qorl_playback {

// The dotted name of the bough whose declaration sits on 0-based `line`,
// searching blocks and both branches of an if; `stack` holds the enclosing
// bough names (empty at the top level) and is left as it was given.
std::optional<std::string> findBoughInStatements(std::span<const frontend::ast::Statement> statements,
                                                 std::size_t line, std::vector<std::string_view>& stack);

// The same over a whole story text, parsed alone (no includes, no compile).
// A text that does not parse far enough gives none.
std::optional<std::string> findBoughInText(std::string_view text, std::size_t line);

// The bough declared on `line` of `path`: from the open tab's buffer when the
// path is open (the active tab's tokens and text brought up to date first),
// else from the file. None when nothing is declared there.
std::optional<std::string> findBoughAtLine(TabManager& tabs, editor::CodeEditor& editor, const std::string& path,
                                           std::size_t line);

// The file whose story plays a bough of `path`: the file that includes it,
// directly or not, and that nothing includes (the first by path when there
// are several); `path` itself when nothing includes it or no project is
// indexed. Compiled alone, an included chapter would miss the including
// story's names.
std::string storyFileFor(const analysis::Diagnostics* diagnostics, const std::string& path);

// What a header shows beside the bough when the story played is another
// file's: "(story of main.qorl)"; none when it is `path` itself.
std::optional<std::string> storyOfLabel(const std::string& path, const std::string& story);

// Points the test view at the bough at the editor's cursor, while the right
// panel shows the test page and a story tab is active.
void followCursorInTestView(ui::TestView& view, const PanelLayout& panels, const TabManager& tabs,
                            editor::CodeEditor& editor, const analysis::Diagnostics* diagnostics);

}  // namespace qorl_playback

// The starts from a line of the active tab: the story from a bough, or a
// test run. Built from references to the records a start works on.
//
// A start reads the story from its file, so a tab with unsaved text is saved
// first and the start waits, as a pending start (what to start and with which
// save), for that save to land; the window keeps drawing meanwhile. A save
// that fails, or finds another program's change, starts nothing: the file is
// not what the writer sees. A newer start replaces one still waiting.
class QorlPlayback final : public Documents::AfterSave {
 public:
  struct Parts {
    TabManager& tabs;
    std::unique_ptr<editor::CodeEditor>& editor;  // shows the active tab
    PanelLayout& panels;
    const ProjectModel& project;  // its diagnostics: none before its first check
    StorySaves& saves;      // the remembered save
    Documents& documents;   // the active tab is saved before a start
    ui::StoryView& story;
    ui::TestView& test;
  };
  explicit QorlPlayback(Parts parts) : parts_(parts) {}
  QorlPlayback(const QorlPlayback&) = delete;
  QorlPlayback& operator=(const QorlPlayback&) = delete;

  // Starts the story at the bough declared on `line` of the active tab: the
  // tab is saved (and the file cache refreshed), and once the save landed
  // the right panel is opened on the story page and scrolled to the top,
  // and the story view starts with the remembered save. A bough in an
  // included file starts the story of the file that includes it
  // (storyFileFor). Nothing without an active tab or a bough on that line.
  void playFromLine(std::size_t line);
  // The same from the bough at or above the cursor of a story tab.
  void playFromCursor();
  // Starts a test run from the bough declared on `line` of the active tab:
  // the tab is saved, and once the save landed the right panel shows the
  // test page from its top and the run starts with the remembered save.
  // Nothing without an active tab or a bough on that line.
  void testFromLine(std::size_t line);

 private:
  // A start asked, with what it was asked for (owned: it outlives the frame).
  struct Start {
    bool test = false;    // a test run, else the story
    std::string path;     // the tab's id
    std::string bough;    // the dotted name
    std::optional<std::string> save;  // the remembered save when asked
    bool typed = false;   // the tab held text its file lacked when asked
  };
  // The tab's save landed: the pending start goes ahead when the file holds
  // the tab's text (written now, or, for a tab with nothing typed since its
  // last save, already), else it is dropped.
  void saveLanded(bool written) override;
  // Asks `start` once the tab's text is on disk.
  void request(Start start);
  void play(const Start& start);
  void runTest(const Start& start);
  const analysis::Diagnostics* diagnostics() const noexcept;
  Parts parts_;
  std::optional<Start> pending_;
};

}  // namespace app
