// The navigation history: where the cursor stood before each jump (bookmark
// navigation, a chosen location-list row, go to definition), so that Navigate
// Back returns there and Navigate Forward goes again. It lives as long as the
// application, across projects, and is never saved.
//
// It knows the window only through the two calls it is built with: where the
// cursor stands, and showing a place (opening its file).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/tab_bar.h"

namespace editor {
class CodeEditor;
}

namespace app {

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

  // What the history asks of the window: the place of the active tab's
  // primary cursor (none without an active tab), and showing a place.
  struct Window {
    std::function<std::optional<Location>()> here;
    std::function<void(const Location&)> show;
  };

  NavigationStack() = default;
  explicit NavigationStack(Window window) : window_(std::move(window)) {}

  // Records a location before a jump: the back list keeps its newest 50
  // entries and the forward list is emptied (a new jump ends it).
  void pushCurrent(std::string_view path, std::size_t line, std::size_t column);
  // Records where the cursor stands, when it stands anywhere.
  void pushHere();
  // Where the cursor stands; none without an active tab.
  std::optional<Location> here() const { return window_.here ? window_.here() : std::nullopt; }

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
  Window window_;
};

// Where the editor's primary cursor stands in the tab's file; none without a
// tab or an editor.
std::optional<NavigationStack::Location> cursorLocation(const ui::TabBar::Tab* tab, const editor::CodeEditor* editor);

// Puts the primary cursor on the location's line of the editor's buffer (the
// last line when the file has become shorter), at its column where the line
// still has it, and shows the line (showLine).
void placeCursorAt(editor::CodeEditor& editor, const NavigationStack::Location& location);

}  // namespace app
