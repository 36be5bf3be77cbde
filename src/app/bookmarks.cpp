// Bookmarks: the part that keeps them (app/bookmarks.h). The actions that
// toggle, walk, list and clear them are in app/actions_bookmarks.cpp.
#include "app/bookmarks.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "app/project_model.h"
#include "editor/code_editor.h"

namespace app {

namespace {

// Bytewise by path (a prefix first), then by line.
int comparePlaces(std::string_view pathA, std::size_t lineA, std::string_view pathB, std::size_t lineB) {
  const int c = pathA.compare(pathB);
  if (c != 0) return c;
  // Lines are unsigned, so they are compared rather than subtracted: 3 - 5 would wrap to a huge
  // value and sort the wrong way.
  return lineA < lineB ? -1 : (lineA > lineB ? 1 : 0);
}

}  // namespace

bool Bookmarks::marked(std::string_view path, std::size_t line) const {
  const Lines* lines = linesOf(path);
  return lines && lines->contains(line);
}

const Bookmarks::Lines* Bookmarks::linesOf(std::string_view path) const {
  // The map is keyed by owned strings, so the lookup builds a temporary one. The pointer returned
  // leads into the map's node: it survives a rehash but not the erasing of this entry.
  const auto it = files_.find(std::string(path));
  return it == files_.end() ? nullptr : &it->second;
}

bool Bookmarks::toggle(std::string_view path, std::size_t line) {
  auto entry = files_.find(std::string(path));
  if (entry == files_.end()) {
    try {
      entry = files_.try_emplace(std::string(path)).first;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  Lines& lines = entry->second;
  // `erase` returns how many lines it removed: 1 means the line was marked and is now unmarked, 0
  // means it still has to be marked below.
  if (lines.erase(line) != 0) {
    // This destroys the set `lines` refers to, so nothing may use that reference afterwards.
    if (lines.empty()) files_.erase(entry);
    return true;
  }
  try {
    lines.insert(line);
  } catch (const std::bad_alloc&) {
    // An entry created just above for this line would otherwise stay behind with no marks.
    if (lines.empty()) files_.erase(entry);
    return false;
  }
  return true;
}

// Assigning to an existing entry replaces the contents but not the set object, so a pointer from
// `linesOf` still leads to the file's set.
void Bookmarks::set(std::string_view path, Lines lines) { files_[std::string(path)] = std::move(lines); }

void Bookmarks::followRename(std::string_view from, std::string_view to) {
  // The node keeps its address, so the editor's pointer into it stays good.
  if (auto node = files_.extract(std::string(from)); !node.empty()) {
    // A key can be changed only while its node is out of the map, since the hash decides where the
    // node is stored.
    node.key() = std::string(to);
    // `insert` doesn't overwrite: if `to` already has an entry, that one keeps its lines and the
    // moved node is dropped.
    files_.insert(std::move(node));
  }
}

std::vector<Bookmarks::Place> Bookmarks::sorted() const {
  std::vector<Place> places;
  for (const auto& [path, lines] : files_) {
    for (const std::size_t line : lines) places.push_back({path, line});
  }
  std::ranges::sort(places, [](const Place& a, const Place& b) {
    return comparePlaces(a.path, a.line, b.path, b.line) < 0;
  });
  return places;
}

// The start place needn't be a bookmark itself. With marks a:5, a:9 and b:2, stepping on from a:7
// gives a:9, from b:2 it wraps to a:5, and backwards from a:5 it wraps to b:2.
std::optional<Bookmarks::Place> Bookmarks::step(std::string_view path, std::size_t line, bool backwards) const {
  std::vector<Place> places;
  try {
    places = sorted();
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  if (places.empty()) return std::nullopt;
  if (backwards) {
    // Searching from the end makes the first smaller place the nearest one before the start.
    const auto it = std::find_if(places.rbegin(), places.rend(),
                                 [&](const Place& p) { return comparePlaces(p.path, p.line, path, line) < 0; });
    return it == places.rend() ? places.back() : *it;
  }
  const auto it =
      std::ranges::find_if(places, [&](const Place& p) { return comparePlaces(p.path, p.line, path, line) > 0; });
  return it == places.end() ? places.front() : *it;
}

void Bookmarks::showIn(editor::CodeEditor& editor) const {
  editor.setBookmarkLines(editor.path() ? linesOf(*editor.path()) : nullptr);
}

// Clearing comes before the project check, so without a project no old marks remain. It also ends
// every set handed out by `linesOf`, so `showIn` has to follow.
void Bookmarks::load(const ProjectModel& project) {
  files_.clear();
  if (!project.root()) return;
  const std::string& root = *project.root();
  for (auto& [path, lines] :
       config::project_files::bookmarkEntries(config::project_files::readBookmarks(root), root)) {
    auto inside = project.pathInProject(path, "bookmark");
    // When two entries resolve to the same path, the first one wins and the later lines are not
    // merged in.
    if (!inside || files_.contains(*inside)) continue;
    files_.emplace(std::move(*inside), Lines(lines.begin(), lines.end()));
  }
}

std::vector<config::project_files::BookmarkRecord> Bookmarks::records(std::string_view root) const {
  std::vector<config::project_files::BookmarkRecord> records;
  for (const auto& [path, lines] : files_) {
    // `set` can leave an entry without lines; it gets no record.
    if (lines.empty()) continue;
    config::project_files::BookmarkRecord r;
    r.path = config::project_files::relativeToRoot(path, root);
    r.lines.assign(lines.begin(), lines.end());
    std::sort(r.lines.begin(), r.lines.end());
    records.push_back(std::move(r));
  }
  // The map has no order of its own; a sorted file changes only where the
  // bookmarks do.
  std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return records;
}

}  // namespace app
