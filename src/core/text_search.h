// Line search shared by the find bar and by adding a cursor at the next
// occurrence: left to right within a line, no overlapping hits, an optional
// whole-word test per candidate, ASCII-only case folding. A match never spans
// lines. Candidates come from memchr on the query's least common byte, each
// checked whole; when checks fail too often for the ground covered (repetitive
// text), the rest of the line goes to memmem, so a scan stays linear. Without
// match case the line is folded into a reused scratch string first.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/line_store.h"
#include "utils/result.h"

namespace core::text_search {

struct SearchOptions {
  std::size_t start_line = 0;
  std::optional<std::size_t> end_line;  // exclusive; none: to the last line
  bool match_case = false;
  bool whole_word = false;
  bool first_per_line = false;
};

struct Match {
  std::size_t line = 0;
  std::size_t col = 0;     // byte offset
  std::size_t length = 0;  // the query's length in bytes
  friend constexpr bool operator==(const Match&, const Match&) = default;
};

// The matching rule for one query, applied line by line.
class Searcher {
 public:
  Searcher(std::string_view query, bool match_case, bool whole_word);
  std::size_t queryLength() const noexcept { return query_.size(); }

  // Calls visit(col) for each hit in `line`, in order; stops when visit
  // returns false (then returns false). With `first_only` the line is left
  // after its first hit.
  template <typename Visit>
  bool scanLine(std::string_view line, bool first_only, Visit&& visit) {
    if (query_.empty() || line.size() < query_.size()) return true;
    const std::string_view hay = matchCase_ ? line : fold(line);
    std::size_t pos = 0;
    while (true) {
      const std::size_t at = find(hay, pos);
      if (at == std::string_view::npos) return true;
      if (wholeWord_ && !isWholeWord(line, at)) {
        pos = at + 1;
        continue;
      }
      if (!visit(at)) return false;
      if (first_only) return true;
      pos = at + query_.size();
    }
  }

 private:
  std::string_view fold(std::string_view line);
  std::size_t find(std::string_view hay, std::size_t from) const noexcept;
  bool isWholeWord(std::string_view line, std::size_t at) const noexcept;

  std::string query_;  // folded to lower case without match case
  std::size_t rare_ = 0;  // index of the query byte expected least often in text
  bool matchCase_;
  bool wholeWord_;
  std::string scratch_;
};

// Calls visit(Match) for every match over the options' lines, in buffer order,
// until it returns false.
template <typename Visit>
void forEachMatch(const core::LineStore& lines, std::string_view query, const SearchOptions& options,
                  Visit&& visit) {
  if (query.empty()) return;
  const std::size_t limit =
      options.end_line && *options.end_line < lines.size() ? *options.end_line : lines.size();
  Searcher searcher(query, options.match_case, options.whole_word);
  for (std::size_t i = options.start_line; i < limit; ++i) {
    const bool go = searcher.scanLine(lines[i], options.first_per_line, [&](std::size_t col) {
      return visit(Match{i, col, query.size()});
    });
    if (!go) return;
  }
}

// Every match over the options' lines. Error: OutOfMemory.
Result<std::vector<Match>> searchLines(const core::LineStore& lines, std::string_view query,
                                       const SearchOptions& options);

}  // namespace core::text_search
