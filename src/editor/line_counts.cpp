/*
 * Keeps word, byte and line totals current by recounting only the changed lines. An update takes
 * the tracker's span, subtracts the replaced lines' words, resizes the per-line bytes and counts
 * the added lines anew. It falls back to a full count when there are no counts yet or the span
 * does not fit them.
 */
#include "editor/line_counts.h"

#include <algorithm>
#include <utility>

#include "utils/pass_count.h"

namespace editor {

std::size_t LineCounts::wordsIn(std::string_view line) noexcept {
  std::size_t words = 0;
  bool blank = true;  // the line's start counts as a blank
  for (char c : line) {
    const bool space = c == ' ' || c == '\t';
    // Adds one at each step from blank to non-blank: " a  b" gives 2.
    words += !space && blank;
    blank = space;
  }
  return words;
}

// Only adds to the total, so the line's former count must have been subtracted and its byte must
// exist. 254 words fit the byte; 255 go to the list.
void LineCounts::countLine(const core::LineStore& lines, std::size_t i) {
  const std::size_t words = wordsIn(lines[i]);
  words_ += words;
  if (words < kManyWords) {
    line_words_[i] = static_cast<std::uint8_t>(words);
  } else {
    line_words_[i] = kManyWords;
    many_.push_back({i, words});
  }
}

void LineCounts::recountAll(const core::LineStore& lines) {
  utils::passes::wholeText(lines.size());
  const std::size_t n = lines.size();
  line_words_.resize(n);
  many_.clear();
  words_ = 0;
  for (std::size_t i = 0; i < n; ++i) countLine(lines, i);
  bytes_ = lines.bytes();
  lines_ = n;
  primed_ = true;
}

void LineCounts::takeCountsOf(LineCounts& other) {
  std::swap(line_words_, other.line_words_);
  std::swap(many_, other.many_);
  words_ = other.words_;
  bytes_ = other.bytes_;
  lines_ = other.lines_;
  primed_ = other.primed_;
  (void)tracker.takeSpans();
}

void LineCounts::update(const core::LineStore& lines) {
  // Taken even when a full count follows, so an old span cannot be applied to fresh counts.
  const std::optional<core::ChangeSpan> span = tracker.take();
  if (!primed_) return recountAll(lines);
  if (!span) {
    if (lines_ != lines.size()) recountAll(lines);
    return;
  }
  const std::size_t n = lines.size();
  // The span must fit both the counted lines and the present ones.
  if (span->first + span->removed > lines_ || span->first + span->added > n ||
      lines_ - span->removed + span->added != n) {
    return recountAll(lines);
  }
  const auto first = static_cast<std::ptrdiff_t>(span->first);
  const auto old_end = first + static_cast<std::ptrdiff_t>(span->removed);
  for (auto i = first; i < old_end; ++i) {
    const std::uint8_t w = line_words_[static_cast<std::size_t>(i)];
    if (w != kManyWords) words_ -= w;
  }
  // The listed lines the span replaced go; those after it move with the
  // lines added and removed.
  const auto byLine = [](const ManyWords& m, std::size_t line) { return m.line < line; };
  auto lo = std::lower_bound(many_.begin(), many_.end(), span->first, byLine);
  const auto hi = std::lower_bound(lo, many_.end(), span->first + span->removed, byLine);
  for (auto it = lo; it != hi; ++it) words_ -= it->words;
  for (auto it = hi; it != many_.end(); ++it) it->line = it->line - span->removed + span->added;
  const auto at = many_.erase(lo, hi) - many_.begin();
  const std::size_t listed = many_.size();

  if (span->added > span->removed) {
    line_words_.insert(line_words_.begin() + old_end, span->added - span->removed, 0);
  } else {
    line_words_.erase(line_words_.begin() + first + static_cast<std::ptrdiff_t>(span->added),
                      line_words_.begin() + old_end);
  }
  for (std::size_t i = span->first; i < span->first + span->added; ++i) countLine(lines, i);
  // The added lines' entries were appended: rotate them into their place.
  std::rotate(many_.begin() + at, many_.begin() + static_cast<std::ptrdiff_t>(listed), many_.end());
  bytes_ = lines.bytes();
  lines_ = n;
}

}  // namespace editor
