// The navigation history: where the cursor stood before each jump (bookmark
// navigation, a chosen location-list row, go to definition), so that Navigate
// Back returns there and Navigate Forward goes again. It lives as long as the
// application, across projects, and is never saved.
//
// It is built with what it reads and opens: the tabs and the editor for where
// the cursor stands, the open documents and the project for showing a place
// (opening its file).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/tab_bar.h"

namespace editor {
class CodeEditor;
}

namespace app {

class Documents;
class ProjectModel;
class TabManager;

// After a jump to `line` of the editor's buffer: opens a fold hiding it,
// forgets the remembered column of vertical moves and asks the next update to
// centre the cursor's row.
void showLine(editor::CodeEditor& editor, std::size_t line);

class NavigationStack {
 public:
  static constexpr std::size_t kMaxBack = 50;

  struct Location {
    std::string path;
    std::size_t line = 0;    // 0-based
    std::size_t column = 0;  // byte column
    friend bool operator==(const Location&, const Location&) = default;
  };

  // What the history reads and opens; every record outlives the object.
  struct Parts {
    // The place of the active tab's primary cursor (none without an active
    // tab or an editor).
    const TabManager& tabs;
    const std::unique_ptr<editor::CodeEditor>& editor;
    // Showing a place opens its file (while a project is open, only one of
    // its own) and puts the cursor there.
    Documents& documents;
    const ProjectModel& project;
  };

  explicit NavigationStack(Parts parts) : parts_(parts) {}
  NavigationStack(const NavigationStack&) = delete;
  NavigationStack& operator=(const NavigationStack&) = delete;

  // Records a location before a jump: the back list keeps its newest 50
  // entries and the forward list is emptied (a new jump ends it).
  void pushCurrent(std::string_view path, std::size_t line, std::size_t column);
  // Records where the cursor stands, when it stands anywhere.
  void pushHere();
  // Where the cursor stands; none without an active tab.
  std::optional<Location> here() const;

  // Back and forward (nothing without an active tab or an entry): the newest
  // entry is shown and the place left is recorded on the other list.
  void navigateBack();
  void navigateForward();

  // The newest entry of each list, removed; none when the list is empty.
  std::optional<Location> popBack();
  std::optional<Location> popForward();
  // Appends without trimming or touching the other list (the place left by
  // a step back or forward).
  void appendForward(Location location);
  void appendBack(Location location);
  // A file or folder renamed or moved from `from` to `to`: the places in it
  // (or under it) name it by its new path.
  void followMove(std::string_view from, std::string_view to);

  const std::vector<Location>& back() const noexcept { return back_; }
  const std::vector<Location>& forward() const noexcept { return forward_; }

 private:
  std::vector<Location> back_;
  std::vector<Location> forward_;
  Parts parts_;
  // Opens the location's file (or switches to its tab) and puts the cursor
  // on its line (the last line when the file has become shorter), unfolding
  // and centring it. Nothing when the file cannot be opened.
  void show(const Location& location);
};

// Where the editor's primary cursor stands in the tab's file; none without a
// tab or an editor.
std::optional<NavigationStack::Location> cursorLocation(const ui::TabBar::Tab* tab, const editor::CodeEditor* editor);

// Puts the primary cursor on the location's line of the editor's buffer (the
// last line when the file has become shorter), at its column where the line
// still has it, and shows the line (showLine).
void placeCursorAt(editor::CodeEditor& editor, const NavigationStack::Location& location);

}  // namespace app
