// The JSON files a project keeps in its ".mirvel" folder for the shell and the
// analysis: "workspace.json" (open tabs and panel layout), "bookmarks.json"
// (bookmarked lines per file) and "cache/file_hashes.json" (the content hash
// of every script file).
//
// The workspace and bookmark readers are strict: the text must be one JSON
// object, a key given twice anywhere is DuplicateField, a value of the wrong
// JSON type is UnexpectedToken, a number that must be whole but is not is
// InvalidNumber, one outside its range Overflow, and a bookmark record
// without "path" or "lines" MissingField. Keys they do not know are skipped.
// The hash-file reader is lenient: whatever it cannot use it skips.
//
// Both project files are written with two-space indentation and no newline
// at the end, through the atomic writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/result.h"

namespace config::project_files {

// workspace.json; the defaults are what a missing file or key gives.
struct Workspace {
  std::vector<std::string> open_tabs;            // tab paths as the tabs store them
  std::optional<std::uint64_t> active_tab_index;  // among `open_tabs`
  bool sidebar_open = true;
  std::string sidebar_view = "files";  // "files", "actors" or "locations"
  bool story_panel_open = false;
  std::int32_t story_panel_width = 600;  // as written; the reader of the file clamps it
  std::string right_panel_view = "story";  // "story", "test_view", "state", "flow_graph", "locale"
  friend bool operator==(const Workspace&, const Workspace&) = default;
};

Result<Workspace> parseWorkspace(std::string_view text);
std::string serializeWorkspace(const Workspace& workspace);

// One record of bookmarks.json.
struct BookmarkRecord {
  std::string path;                // relative to the project root, or as stored
  std::vector<std::size_t> lines;  // 0-based
  friend bool operator==(const BookmarkRecord&, const BookmarkRecord&) = default;
};

// The records in file order, as they are (see bookmarkEntries).
Result<std::vector<BookmarkRecord>> parseBookmarks(std::string_view text);
// `records` in the given order; each record's lines are written sorted.
std::string serializeBookmarks(const std::vector<BookmarkRecord>& records);

// The bookmark sets the records give, in file order: a record without lines
// is skipped; an empty path or one not beginning with "/" is joined to the
// root; the first record of a path wins (later ones are dropped whole);
// lines come out sorted with repeats collapsed.
std::vector<std::pair<std::string, std::vector<std::size_t>>> bookmarkEntries(
    const std::vector<BookmarkRecord>& records, std::string_view root);

// `path` without the root and the separator when it lies inside the root
// ("/" or "\" after it); any other path as it is.
std::string_view relativeToRoot(std::string_view path, std::string_view root) noexcept;

// The members of a file_hashes.json text whose value is a whole number
// 0..2^64-1, in file order. Anything but an object gives none.
std::vector<std::pair<std::string, std::uint64_t>> parseFileHashes(std::string_view text);

// --- The files of a project root ------------------------------------------------

std::string workspacePath(std::string_view root);
std::string bookmarksPath(std::string_view root);

// Reading at project opening. A missing file gives the defaults (no
// bookmarks) silently. Another read error logs "read PATH failed: ERROR" and
// a text that does not parse logs "parse workspace.json failed: ERROR" (or
// bookmarks.json), both warnings in scope settings; either way the file is
// kept aside (".bad") so that writing defaults later loses nothing.
Workspace readWorkspace(std::string_view root);
std::vector<BookmarkRecord> readBookmarks(std::string_view root);

// Writes the file; a failure logs "write PATH failed: ERROR" (warning, scope
// settings), leaves the old file whole and is returned.
Result<void> writeWorkspace(std::string_view root, const Workspace& workspace);
Result<void> writeBookmarks(std::string_view root, const std::vector<BookmarkRecord>& records);

// Another instance may keep bookmarks in the same project. Writes what this
// instance changed, the bookmarks `mine` holds that `base` (what it last
// read or wrote) did not and those `base` held that `mine` no longer does,
// over bookmarks.json as it is now, under the lock of the project's
// ".mirvel" folder: bookmarks another instance set or cleared since stay as
// it left them. A missing file counts as no bookmarks, one that cannot be
// read or parsed as `base`. Files come out in path order.
Result<void> mergeBookmarks(std::string_view root, const std::vector<BookmarkRecord>& base,
                            const std::vector<BookmarkRecord>& mine);

}  // namespace config::project_files
