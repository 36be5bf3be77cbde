// The bookmark actions: toggle a bookmark on the cursor line, walk them across
// every file with wrap-around, list them and clear them. Every change is
// written to the project's bookmarks.json at once (app/bookmarks.h).
#include <algorithm>
#include <optional>
#include <string>

#include "app/actions_impl.h"
#include "app/bookmarks.h"
#include "app/documents.h"
#include "app/file_ops.h"
#include "app/location_list.h"
#include "app/navigation.h"
#include "app/own_files.h"
#include "app/tab_manager.h"
#include "dialogs/active_dialog.h"
#include "editor/code_editor.h"
#include "ui/dialog.h"

namespace app {

namespace {

// Does nothing without a bookmark, an active tab and an editor, or when `step` finds no target.
void navigateBookmark(BookmarkCommands& c, bool backwards) {
  const ui::TabBar::Tab* tab = c.tabs.active();
  if (c.bookmarks.empty() || !tab || !c.editor) return;
  // A copy, since opening the target below may change the tabs `tab` points into.
  const std::string here = tab->id;
  const core::Cursor& cursor = c.tabs.activeBuffer()->primary();
  const std::size_t line = cursor.line;
  const std::optional<Bookmarks::Place> target = c.bookmarks.step(here, line, backwards);
  if (!target) return;
  // Recorded before anything moves, so the history holds the place being left; a failed open below
  // leaves this entry in it.
  c.navigation.pushCurrent(here, line, cursor.col);
  if (target->path != here && !c.documents.open(target->path)) return;
  placeCursorAt(*c.editor, {target->path, target->line, 0});
}

}  // namespace

namespace actions::impl {

void toggleBookmark(BookmarkCommands& c) {
  const ui::TabBar::Tab* tab = c.tabs.active();
  if (!tab || !c.editor) return;
  // The tab's id is the path the bookmark is kept under; a refused toggle neither redraws nor
  // saves.
  if (!c.bookmarks.toggle(tab->id, c.tabs.activeBuffer()->primary().line)) return;
  c.bookmarks.showIn(*c.editor);
  c.own_files.saveBookmarks();
}

void nextBookmark(BookmarkCommands& c) { navigateBookmark(c, false); }
void prevBookmark(BookmarkCommands& c) { navigateBookmark(c, true); }

void showBookmarks(BookmarkCommands& c) {
  if (c.bookmarks.empty()) {
    c.questions.tell(dialogs::Question::message("No bookmarks set", {ui::DialogButton::ok}));
    return;
  }
  dialogs::LocationListDialog list;
  // Matches the `+ 1` given to each location below.
  list.one_based = true;
  std::vector<ui::Dialog::Row> rows;
  for (Bookmarks::Place& place : c.bookmarks.sorted()) {
    rows.push_back({std::string(file_ops::baseName(place.path)) + ":" + std::to_string(place.line + 1), {}});
    list.locations.push_back({std::move(place.path), place.line + 1, 0});
  }
  showLocationList(c.questions, c.tabs, "Bookmarks", std::move(rows), std::move(list),
                   {.navigation = c.navigation, .documents = c.documents, .editor = c.editor, .layout = c.layout});
}

void clearAllBookmarks(BookmarkCommands& c) {
  c.bookmarks.clear();
  // Only the redraw needs an editor; the emptied set is saved either way.
  if (c.editor) c.bookmarks.showIn(*c.editor);
  c.own_files.saveBookmarks();
}

}  // namespace actions::impl

}  // namespace app
