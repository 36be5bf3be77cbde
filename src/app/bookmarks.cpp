// Bookmarks: lines marked per file, toggled on the cursor line, walked across
// every file in path and line order with wrap-around, listed, and cleared.
// Every change is written to the project's bookmarks.json at once.
#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "app/actions_impl.h"
#include "app/app.h"
#include "app/location_list.h"

namespace app {

namespace {

// One bookmark as navigation and the list see it.
struct BookmarkRef {
  const std::string* path = nullptr;
  std::size_t line = 0;
};

// Every bookmark ordered by path (bytewise, a prefix first), then by line.
std::vector<BookmarkRef> sortedBookmarks(const App& app) {
  std::vector<BookmarkRef> refs;
  for (const auto& [path, lines] : app.bookmarks) {
    for (const std::size_t line : lines) refs.push_back({&path, line});
  }
  std::ranges::sort(refs, [](const BookmarkRef& a, const BookmarkRef& b) {
    const int c = a.path->compare(*b.path);
    return c != 0 ? c < 0 : a.line < b.line;
  });
  return refs;
}

bool before(const BookmarkRef& ref, std::string_view path, std::size_t line) {
  const int c = std::string_view(*ref.path).compare(path);
  return c != 0 ? c < 0 : ref.line < line;
}

bool after(const BookmarkRef& ref, std::string_view path, std::size_t line) {
  const int c = std::string_view(*ref.path).compare(path);
  return c != 0 ? c > 0 : ref.line > line;
}

std::string_view baseName(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void navigateBookmark(App& app, bool backwards) {
  const ui::TabBar::Tab* tab = app.tabs.active();
  if (app.bookmarks.empty() || !tab || !app.code_editor) return;
  std::vector<BookmarkRef> refs;
  try {
    refs = sortedBookmarks(app);
  } catch (const std::bad_alloc&) {
    return;
  }
  if (refs.empty()) return;
  const std::string here = tab->id;
  const core::Cursor& cursor = app.code_editor->buffer().primary();
  const std::size_t line = cursor.line;
  // The next bookmark strictly after the cursor line (the previous one
  // strictly before it), wrapping at either end: a bookmark on the cursor
  // line is the target only when it is the only one.
  BookmarkRef target;
  if (backwards) {
    const auto it = std::find_if(refs.rbegin(), refs.rend(), [&](const BookmarkRef& r) { return before(r, here, line); });
    target = it == refs.rend() ? refs.back() : *it;
  } else {
    const auto it = std::ranges::find_if(refs, [&](const BookmarkRef& r) { return after(r, here, line); });
    target = it == refs.end() ? refs.front() : *it;
  }
  app.navigation.pushCurrent(here, line, cursor.col);
  const std::string path = *target.path;  // opening a tab may not move the map, but the copy is cheap
  if (path != here && !app.openFileInTab(path)) return;
  core::TextBuffer& buffer = app.code_editor->buffer();
  core::Cursor& c = buffer.primary();
  c.line = std::min(target.line, buffer.lineCount() - 1);
  c.col = 0;
  c.clearAnchor();
  c.goal_col.reset();
  app.showPrimaryLine(c.line);
}

}  // namespace

namespace actions::impl {

void toggleBookmark(App& app) {
  const ui::TabBar::Tab* tab = app.tabs.active();
  if (!tab || !app.code_editor) return;
  const std::string& path = tab->id;
  const std::size_t line = app.code_editor->buffer().primary().line;
  auto entry = app.bookmarks.find(path);
  if (entry == app.bookmarks.end()) {
    try {
      entry = app.bookmarks.try_emplace(path).first;
    } catch (const std::bad_alloc&) {
      return;
    }
  }
  auto& lines = entry->second;
  if (lines.erase(line) != 0) {
    if (lines.empty()) {
      app.code_editor->bookmark_lines = nullptr;
      app.bookmarks.erase(entry);
    } else {
      app.code_editor->bookmark_lines = &lines;
    }
  } else {
    try {
      lines.insert(line);
    } catch (const std::bad_alloc&) {
      if (lines.empty()) app.bookmarks.erase(entry);
      return;
    }
    app.code_editor->bookmark_lines = &lines;
  }
  app.saveBookmarks();
}

void nextBookmark(App& app) { navigateBookmark(app, false); }
void prevBookmark(App& app) { navigateBookmark(app, true); }

void showBookmarks(App& app) {
  app.active_dialog.deinit();
  app.dialog.reset();
  if (app.bookmarks.empty()) {
    app.dialog.layout = ui::Dialog::Layout::message;
    app.dialog.title = "No bookmarks set";
    app.dialog.buttons = {ui::DialogButton::ok};
    app.dialog.visible = true;
    return;
  }
  dialogs::LocationListDialog list;
  list.one_based = true;
  for (const BookmarkRef& ref : sortedBookmarks(app)) {
    app.dialog.rows.push_back({std::string(baseName(*ref.path)) + ":" + std::to_string(ref.line + 1), {}});
    list.locations.push_back({*ref.path, ref.line + 1, 0});
  }
  showLocationList(app, "Bookmarks", std::move(list));
}

void clearAllBookmarks(App& app) {
  app.bookmarks.clear();
  if (app.code_editor) app.code_editor->bookmark_lines = nullptr;
  app.saveBookmarks();
}

}  // namespace actions::impl

}  // namespace app
