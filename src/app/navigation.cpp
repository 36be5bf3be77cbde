// The navigation history and the jumps through it.
#include "app/navigation.h"

#include <algorithm>
#include <new>

#include "app/documents.h"
#include "app/project_model.h"
#include "app/tab_manager.h"
#include "editor/code_editor.h"
#include "ui/tab_bar.h"

namespace app {

namespace {

template <typename T>
std::optional<T> takeLast(std::vector<T>& list) {
  if (list.empty()) return std::nullopt;
  std::optional<T> last(std::move(list.back()));
  list.pop_back();
  return last;
}

template <typename T>
void appendQuietly(std::vector<T>& list, T value) {
  // Out of memory the place is not recorded; the jump still happens.
  try {
    list.push_back(std::move(value));
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

void NavigationStack::pushCurrent(std::string_view path, std::size_t line, std::size_t column) {
  try {
    back_.push_back({std::string(path), line, column});
  } catch (const std::bad_alloc&) {
    return;
  }
  if (back_.size() > kMaxBack) back_.erase(back_.begin(), back_.end() - static_cast<std::ptrdiff_t>(kMaxBack));
  forward_.clear();
}

std::optional<NavigationStack::Location> NavigationStack::popBack() { return takeLast(back_); }
std::optional<NavigationStack::Location> NavigationStack::popForward() { return takeLast(forward_); }
void NavigationStack::appendForward(Location location) { appendQuietly(forward_, std::move(location)); }
void NavigationStack::appendBack(Location location) { appendQuietly(back_, std::move(location)); }

void NavigationStack::followMove(std::string_view from, std::string_view to) {
  for (std::vector<Location>* list : {&back_, &forward_}) {
    for (Location& place : *list) {
      if (place.path == from) {
        place.path = std::string(to);
      } else if (place.path.starts_with(from) && place.path.size() > from.size() && place.path[from.size()] == '/') {
        place.path = std::string(to) + place.path.substr(from.size());
      }
    }
  }
}

std::optional<NavigationStack::Location> NavigationStack::here() const {
  return cursorLocation(parts_.tabs.active(), parts_.editor.get());
}

void NavigationStack::show(const Location& location) {
  // A location may come from a bookmark or a reference: while a project is
  // open, only its own files are opened.
  std::optional<std::string> path = location.path;
  if (parts_.project.root()) path = parts_.project.pathInProject(location.path, "history location");
  if (!path || !parts_.documents.open(*path) || !parts_.editor) return;
  placeCursorAt(*parts_.editor, location);
}

void NavigationStack::pushHere() {
  if (auto place = here()) pushCurrent(place->path, place->line, place->column);
}

void NavigationStack::navigateBack() {
  std::optional<Location> place = here();
  if (!place || back_.empty()) return;
  std::optional<Location> target = popBack();
  appendForward(std::move(*place));
  show(*target);
}

void NavigationStack::navigateForward() {
  std::optional<Location> place = here();
  if (!place || forward_.empty()) return;
  std::optional<Location> target = popForward();
  appendBack(std::move(*place));
  show(*target);
}

std::optional<NavigationStack::Location> cursorLocation(const ui::TabBar::Tab* tab, const editor::CodeEditor* editor) {
  if (!tab || !editor) return std::nullopt;
  const core::Cursor& c = editor->buffer().primary();
  return NavigationStack::Location{tab->id, c.line, c.col};
}

void placeCursorAt(editor::CodeEditor& ed, const NavigationStack::Location& location) {
  core::TextBuffer& buffer = ed.buffer();
  const std::size_t line = std::min(location.line, buffer.lineCount() - 1);
  // The column is kept as recorded where the line still has it; a line that
  // has since become shorter puts the cursor at its end (a column past the
  // end would point into nothing).
  core::Cursor& c = buffer.primary();
  c.line = line;
  c.col = buffer.snapColumn(line, std::min(location.column, buffer.line(line).size()));
  c.clearAnchor();
  c.goal_col.reset();
  showLine(ed, line);
}

void showLine(editor::CodeEditor& ed, std::size_t line) {
  ed.forgetVisualGoal();
  // The editor catches its wrap map up with the buffer before it opens the
  // fold.
  ed.unfoldLine(line);
  // Centred by the reveal request in the next update, when the rows are known.
  ed.requestCentre();
  ed.resetCaret();
}

}  // namespace app
