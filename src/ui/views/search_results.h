// Find in files: the walk over a project's script files and the results it
// leaves, grouped by file.
//
// The walk goes depth first in the order the file system lists each folder,
// skips every name beginning with ".", reads only ".qorl" files of at most
// 10 MiB, and gives at most one match per line. Candidate positions come from
// a byte search for the query's first byte; only those are compared. Letters
// fold only in ASCII. Nothing is reported: what cannot be read is skipped.
//
// A file the caller has open is searched in the text the caller holds for it
// (its unsaved edits included), not in its bytes on disk, so a match's line
// is the line the open text shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

// One matching line.
struct SearchMatch {
  std::uint64_t line = 0;  // 1-based
  std::string text;        // the line without its leading spaces and tabs, owned
  std::uint64_t column = 0;  // of the match in `text`; 0 when it starts inside the indentation
  std::uint64_t length = 0;  // the query's length in bytes
  std::uint64_t start = 0;   // of the match in the file's line (what a click opens)
};

// One file with at least one match.
struct SearchFileResults {
  std::string path;         // root joined with the folders and the name by "/"
  std::string displayPath;  // relative to the root, or the full path
  std::vector<SearchMatch> matches;  // in line order
  bool collapsed = false;
};

struct SearchOptions {
  bool matchCase = false;
  bool wholeWord = false;
};

// The text the caller holds for a file it has open: fills `text` and answers
// true, or answers false for a file that is not open (read from disk then).
using OpenText = std::function<bool(std::string_view path, std::string& text)>;

// The results of one search, and the walk that fills them.
class SearchResults {
 public:
  static constexpr std::size_t kMaxFileSize = 10u * 1024u * 1024u;
  static constexpr std::size_t kMaxPath = 4096;

  // Searches one folder and, depth first, its subfolders; display paths are
  // relative to `root`. An empty query finds nothing. A file `openText` holds
  // is searched in that text.
  void searchDir(std::string_view folder, std::string_view root, std::string_view query, SearchOptions options,
                 const OpenText& openText = {});
  // Scans one file's contents; appends a group when it matched.
  void scanFile(std::string_view contents, std::string_view path, std::string_view root, std::string_view query,
                SearchOptions options);
  // Frees every group (keeping the list's capacity) and zeroes the total.
  void clear() noexcept;

  std::vector<SearchFileResults>& groups() noexcept { return groups_; }
  const std::vector<SearchFileResults>& groups() const noexcept { return groups_; }
  std::uint64_t total() const noexcept { return total_; }

  // The first position at or after `from` where the query's bytes stand
  // (folded or not), or npos. No word rule.
  static std::size_t findBytes(std::string_view text, std::size_t from, std::string_view query,
                               SearchOptions options) noexcept;
  // The first accepted match position in one line, or npos.
  static std::size_t findInLine(std::string_view line, std::string_view query, SearchOptions options) noexcept;
  // `path` relative to `root`, or the full path when it does not lie below it.
  static std::string_view relativePath(std::string_view path, std::string_view root) noexcept;

 private:
  bool readFile(const char* path);
  // The open text of `path` into buffer_; false when it is not open.
  bool openFileText(const OpenText& openText, const std::string& path);
  void walk(std::string& path, std::string_view root, std::string_view query, SearchOptions options,
            const OpenText& openText);

  std::vector<SearchFileResults> groups_;
  std::uint64_t total_ = 0;
  std::string buffer_;  // the file being scanned, reused across files
};

}  // namespace ui
