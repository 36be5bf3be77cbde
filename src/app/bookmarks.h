// The bookmarks: the lines marked in each file, toggled on the cursor line,
// walked across every file in path and line order with wrap-around, and kept
// in the open project's bookmarks.json (through config::project_files).
//
// A file has an entry only while it has a marked line. Each file's set keeps
// its address while the file keeps bookmarks (the code editor draws its
// gutter marks through a pointer to the shown file's set), so a change that
// empties or drops a set is followed by `showIn` on the editor.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "config/project_files.h"

namespace editor {
class CodeEditor;
}

namespace app {

class ProjectModel;

class Bookmarks {
 public:
  using Lines = std::unordered_set<std::size_t>;  // 0-based lines

  // One bookmark, as navigation and the list see it (the path is owned).
  struct Place {
    std::string path;
    std::size_t line = 0;
    friend bool operator==(const Place&, const Place&) = default;
  };

  bool empty() const noexcept { return files_.empty(); }
  // The number of files with bookmarks.
  std::size_t size() const noexcept { return files_.size(); }
  bool contains(std::string_view path) const { return files_.contains(std::string(path)); }
  bool marked(std::string_view path, std::size_t line) const;
  // The file's marked lines; none when it has none.
  const Lines* linesOf(std::string_view path) const;

  // Marks the line, or unmarks it when it was marked (a file left without
  // marks loses its entry). False when memory ran out and nothing changed.
  bool toggle(std::string_view path, std::size_t line);
  // Replaces the file's lines as given (an empty set is kept as it is and
  // written as nothing).
  void set(std::string_view path, Lines lines);
  void clear() noexcept { files_.clear(); }
  // A file renamed or moved from `from` to `to`: its bookmarks go with it.
  void followRename(std::string_view from, std::string_view to);

  // Every bookmark ordered by path (bytewise, a prefix first), then by line.
  std::vector<Place> sorted() const;
  // The bookmark after (`backwards`: before) the given line of `path` in that
  // order, wrapping at either end: a bookmark on that very line is the answer
  // only when it is the only one. None without bookmarks.
  std::optional<Place> step(std::string_view path, std::size_t line, bool backwards) const;

  // Points the editor's gutter marks at the set of the file it shows.
  void showIn(editor::CodeEditor& editor) const;

  // Reads the open project's bookmarks.json (emptied first); a file outside
  // the project is dropped with the project's warning. Nothing without a
  // project.
  void load(const ProjectModel& project);
  // The records save writes: files in path order, each with its lines sorted.
  std::vector<config::project_files::BookmarkRecord> records(std::string_view root) const;

 private:
  std::unordered_map<std::string, Lines> files_;
};

}  // namespace app
