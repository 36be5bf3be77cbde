// The status bar's word and character counts. Words are kept per line so an
// edit recounts only the lines it changed; bytes are the line store's own
// count. A word starts at a byte other than space and tab that begins its
// line or follows a space or tab.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/change_span.h"
#include "core/line_store.h"

namespace editor {

class LineCounts {
 public:
  // Attached to the bound buffer: the lines changed since the last update.
  core::SpanTracker tracker;

  // Forgets the per-line counts: the next update counts every line.
  void invalidate() noexcept { primed_ = false; }
  // Brings the totals up to date with `lines`.
  void update(const core::LineStore& lines);
  std::size_t words() const noexcept { return words_; }
  // Bytes of all lines plus one per line break.
  std::size_t chars() const noexcept { return bytes_ + (lines_ > 0 ? lines_ - 1 : 0); }

  static std::size_t wordsIn(std::string_view line) noexcept;
  // Takes the counts `other` made of the text this one's buffer now holds
  // (counted on another thread); the changes noted so far are dropped.
  void takeCountsOf(LineCounts& other);

 private:
  void recountAll(const core::LineStore& lines);

  std::vector<std::uint32_t> line_words_;
  std::size_t words_ = 0;
  std::size_t bytes_ = 0;  // the store's own count, taken at each update
  std::size_t lines_ = 0;
  bool primed_ = false;
};

}  // namespace editor
