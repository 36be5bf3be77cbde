// The bookmark actions: toggle a bookmark on the cursor line, walk them across
// every file with wrap-around, list them and clear them. Every change is
// written to the project's bookmarks.json at once (app/bookmarks.h).
#include <algorithm>
#include <optional>
#include <string>

#include "app/actions_impl.h"
#include "app/app.h"
#include "app/file_ops.h"
#include "app/location_list.h"

namespace app {

namespace {

void navigateBookmark(App& app, bool backwards) {
  const ui::TabBar::Tab* tab = app.tabs.active();
  if (app.bookmarks.empty() || !tab || !app.code_editor) return;
  const std::string here = tab->id;
  const core::Cursor& cursor = app.tabs.activeBuffer()->primary();
  const std::size_t line = cursor.line;
  const std::optional<Bookmarks::Place> target = app.bookmarks.step(here, line, backwards);
  if (!target) return;
  app.navigation.pushCurrent(here, line, cursor.col);
  if (target->path != here && !app.documents.open(target->path)) return;
  placeCursorAt(*app.code_editor, {target->path, target->line, 0});
}

}  // namespace

namespace actions::impl {

void toggleBookmark(App& app) {
  const ui::TabBar::Tab* tab = app.tabs.active();
  if (!tab || !app.code_editor) return;
  if (!app.bookmarks.toggle(tab->id, app.tabs.activeBuffer()->primary().line)) return;
  app.bookmarks.showIn(*app.code_editor);
  app.own_files.saveBookmarks();
}

void nextBookmark(App& app) { navigateBookmark(app, false); }
void prevBookmark(App& app) { navigateBookmark(app, true); }

void showBookmarks(App& app) {
  app.overlays.active_dialog.deinit();
  app.overlays.dialog.reset();
  if (app.bookmarks.empty()) {
    app.overlays.dialog.layout = ui::Dialog::Layout::message;
    app.overlays.dialog.title = "No bookmarks set";
    app.overlays.dialog.buttons = {ui::DialogButton::ok};
    app.overlays.dialog.show();
    return;
  }
  dialogs::LocationListDialog list;
  list.one_based = true;
  for (Bookmarks::Place& place : app.bookmarks.sorted()) {
    app.overlays.dialog.rows.push_back({std::string(file_ops::baseName(place.path)) + ":" + std::to_string(place.line + 1), {}});
    list.locations.push_back({std::move(place.path), place.line + 1, 0});
  }
  showLocationList(app.overlays.dialog, app.overlays.active_dialog, app.tabs, "Bookmarks", std::move(list));
}

void clearAllBookmarks(App& app) {
  app.bookmarks.clear();
  if (app.code_editor) app.bookmarks.showIn(*app.code_editor);
  app.own_files.saveBookmarks();
}

}  // namespace actions::impl

}  // namespace app
