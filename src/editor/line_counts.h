// The status bar's word and character counts. Words are kept per line so an
// edit recounts only the lines it changed; bytes are the line store's own
// count. A word starts at a byte other than space and tab that begins its
// line or follows a space or tab.
//
// A line's words take one byte: a count below kManyWords is the byte itself,
// and kManyWords marks a line whose count sits in a short list of such lines
// (line, words), ascending by line. Lines of that many words are rare, but a
// story may be one line of millions of words: an edit in it still recounts
// that line only, and an update shifts the list's later lines by the lines
// the edit added or removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/change_span.h"
#include "core/line_store.h"

namespace editor {

class LineCounts {
 public:
  // The byte that marks a line whose words are kept in the list.
  static constexpr std::uint8_t kManyWords = 255;
  struct ManyWords {
    std::size_t line = 0;
    std::size_t words = 0;  // kManyWords or more
    friend constexpr bool operator==(const ManyWords&, const ManyWords&) = default;
  };

  // Attached to the bound buffer: the lines changed since the last update.
  core::SpanTracker tracker;

  // Forgets the per-line counts: the next update counts every line.
  void invalidate() noexcept { primed_ = false; }
  // Brings the totals up to date with `lines`.
  void update(const core::LineStore& lines);
  std::size_t words() const noexcept { return words_; }
  // Bytes of all lines plus one per line break.
  std::size_t chars() const noexcept { return bytes_ + (lines_ > 0 ? lines_ - 1 : 0); }
  // The lines of kManyWords words or more, ascending by line.
  std::span<const ManyWords> manyWordLines() const noexcept { return many_; }
  // Heap bytes held by the per-line counts.
  std::size_t heldBytes() const noexcept {
    return line_words_.capacity() + many_.capacity() * sizeof(ManyWords);
  }

  static std::size_t wordsIn(std::string_view line) noexcept;
  // Takes the counts `other` made of the text this one's buffer now holds
  // (counted on another thread); the changes noted so far are dropped.
  void takeCountsOf(LineCounts& other);

 private:
  void recountAll(const core::LineStore& lines);
  // Counts line `i` into its byte, adding it to the end of the list when it
  // has kManyWords words or more.
  void countLine(const core::LineStore& lines, std::size_t i);

  std::vector<std::uint8_t> line_words_;  // each line's words, or kManyWords
  std::vector<ManyWords> many_;           // the lines marked kManyWords, ascending
  std::size_t words_ = 0;
  std::size_t bytes_ = 0;  // the store's own count, taken at each update
  std::size_t lines_ = 0;
  bool primed_ = false;
};

}  // namespace editor
