/*
 * Maps text lines to the rows they take when wrapped and folded. Three things are kept in step:
 * the break offsets of wrapped lines, the hidden flags derived from the folds, and the row starts
 * summed from both. recompute builds everything, while catchUp takes change spans and rewraps the
 * changed lines, falling back to recompute when the spans do not fit. Folding and unfolding go
 * through refold, which leaves the breaks alone. KeptFolds holds folds aside while a tracker
 * follows edits to their buffer. Line count, breaks and hidden flags must agree before the row
 * starts are rebuilt.
 */
#include "core/wrap_map.h"

#include <algorithm>

#include "core/utf8.h"
#include "utils/pass_count.h"

namespace core {

namespace {

// Lets operator[] return a reference for a line that has no entry.
const std::vector<std::size_t> kNoBreaks;

}  // namespace

// Binary search, so entries_ must stay in ascending line order; gives the first entry at or after
// the line.
std::vector<BreakTable::Entry>::const_iterator BreakTable::lowerBound(std::size_t line) const noexcept {
  return std::partition_point(entries_.begin(), entries_.end(), [line](const Entry& e) { return e.line < line; });
}

// The reference points into the table, so copy what you need before calling assign, splice or
// reset.
const std::vector<std::size_t>& BreakTable::operator[](std::size_t line) const noexcept {
  const auto it = lowerBound(line);
  return it != entries_.end() && it->line == line ? it->offsets : kNoBreaks;
}

std::size_t BreakTable::capacityBytes() const noexcept {
  std::size_t n = entries_.capacity() * sizeof(Entry);
  for (const Entry& e : entries_) n += e.offsets.capacity() * sizeof(std::size_t);
  return n;
}

// Keeps the rule that a line has an entry only if it has at least one break: empty offsets remove
// the entry instead of storing an empty one.
void BreakTable::assign(std::size_t line, std::span<const std::size_t> offsets) {
  const auto at = entries_.begin() + (lowerBound(line) - entries_.cbegin());
  const bool held = at != entries_.end() && at->line == line;
  if (offsets.empty()) {
    if (held) entries_.erase(at);
  } else if (held) {
    // The line keeps its storage as it is typed in.
    at->offsets.assign(offsets.begin(), offsets.end());
  } else {
    entries_.insert(at, Entry{line, std::vector<std::size_t>(offsets.begin(), offsets.end())});
  }
}

void BreakTable::reset(std::size_t lines) {
  entries_.clear();
  lines_ = lines;
}

void BreakTable::splice(std::size_t first, std::size_t removed, std::size_t added) {
  const auto from = entries_.begin() + (lowerBound(first) - entries_.cbegin());
  const auto to = std::partition_point(from, entries_.end(),
                                       [end = first + removed](const Entry& e) { return e.line < end; });
  const auto after = entries_.erase(from, to);
  // Subtracting first cannot wrap below zero, as each entry left here is at or after first +
  // removed.
  for (auto it = after; it != entries_.end(); ++it) it->line = it->line - removed + added;
  lines_ = lines_ - removed + added;
}

bool operator==(const RowStarts& a, const RowStarts& b) noexcept {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool operator==(const RowStarts& a, const std::vector<std::size_t>& b) noexcept {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

void RowStarts::setOneRowEach(std::size_t lines) {
  // Swapping with a temporary releases the memory, which clear() would keep. An empty stored_
  // stands for one row per line.
  std::vector<std::size_t>().swap(stored_);
  lines_ = lines;
}

// Gives the vector sized for `lines` lines, with one entry more for the total. Old entries survive
// up to the new size; added ones are zero, so the caller has to fill them.
std::vector<std::size_t>& RowStarts::stored(std::size_t lines) {
  if (stored_.empty()) {
    // Leaving one row each: the entries as they were, then room for more.
    stored_.resize(lines_ + 1);
    for (std::size_t i = 0; i <= lines_; ++i) stored_[i] = i;
  }
  stored_.resize(lines + 1);
  lines_ = lines;
  return stored_;
}

// Fills `out` with the byte offset at which each row after the first begins; empty means one row.
// Breaks go after the last blank that fitted, or before the character that did not fit when the
// row has no blank.
void WrapMap::wrapLine(std::string_view line, const std::optional<HiddenRange>& range,
                       std::vector<std::size_t>& out) const {
  out.clear();
  if (line.empty() || wrap_width <= 0 || char_width <= 0) return;
  const float tab = char_width * static_cast<float>(tab_width);
  // Every byte is at most one cell (a tab a tab's width): a short line fits.
  if (static_cast<float>(line.size()) * char_width <= wrap_width) {
    // With 8-wide cells, 4-cell tabs and a width of 80, a line of four letters and one tab needs
    // 32 + 32 = 64 and returns here. Multi-byte characters count a cell per byte, so this can only
    // overestimate them; the walk below then decides.
    const auto tabs = static_cast<float>(std::count(line.begin(), line.end(), '\t'));
    if ((static_cast<float>(line.size()) - tabs) * char_width + tabs * tab <= wrap_width) return;
  }
  float x = 0;
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t candidate = kNone;  // offset after the last blank that fitted on this row
  float candidateX = 0;
  std::size_t col = 0;
  while (col < line.size()) {
    // Bytes of the hidden range after its first take no width and can hold no break.
    if (range && col > range->start && col < range->end) {
      ++col;
      continue;
    }
    const auto b = static_cast<unsigned char>(line[col]);
    const bool blank = b == ' ' || b == '\t';
    const float w = b == '\t' ? tab : char_width;
    // A row takes its first character even if that is wider than the row; without the x == 0 case
    // the loop would never advance.
    if (x == 0 || x + w <= wrap_width) {
      if (blank) {
        candidate = col + 1;
        candidateX = x + w;
      }
      // A sequence cut short by the line's end stops at the end.
      col = blank ? col + 1 : std::min(line.size(), col + utf8::sequenceLength(b));
      x += w;
      continue;
    }
    if (candidate != kNone) {
      out.push_back(candidate);
      // The text after the blank moves to the new row and keeps its width. In "hello world!" at 10
      // cells, the d at offset 10 does not fit: 6 is pushed and x drops from 10 to 4, the width of
      // "worl". col stays, so the d is tried again.
      x -= candidateX;
    } else {
      out.push_back(col);
      x = 0;
    }
    candidate = kNone;
  }
}

// Returns the number of breaks the line had before, for comparison with the new number. The row
// starts are left alone: they stay right as long as that number is the same, even if the breaks
// moved within the line.
std::size_t WrapMap::rewrapLine(std::string_view line, std::size_t i, const std::optional<HiddenRange>& range) {
  const std::size_t before = breaks[i].size();
  wrapLine(line, range, line_scratch_);
  breaks.assign(i, line_scratch_);
  return before;
}

bool WrapMap::oneRowEach() const noexcept { return breaks.wrapped() == 0 && folds.empty(); }

// For an unchanged line count. The start of line `first` must already be right; lines up to `end`
// are summed again, and the starts after them only shift by `delta`. A loss of rows arrives as a
// wrapped unsigned value, and the addition wraps back.
void WrapMap::rebuildRowStarts(std::size_t first, std::size_t end, std::size_t delta) {
  if (oneRowEach()) {
    row_starts.setOneRowEach(line_count);
    return;
  }
  std::vector<std::size_t>& rows = row_starts.stored(line_count);
  for (std::size_t i = first; i < end; ++i) rows[i + 1] = rows[i] + rowsOf(i);
  for (std::size_t i = end; i < line_count; ++i) rows[i + 1] += delta;
}

void WrapMap::rebuildRowStarts(std::size_t from) {
  if (oneRowEach()) {
    row_starts.setOneRowEach(line_count);
    return;
  }
  if (row_starts.stored_.empty()) from = 0;  // nothing stored to start from
  std::vector<std::size_t>& rows = row_starts.stored(line_count);
  if (from == 0) rows[0] = 0;
  // The wrapped lines are walked alongside, not looked up line by line.
  auto next = breaks.lowerBound(from);
  const auto end = breaks.entries_.cend();
  for (std::size_t i = from; i < line_count; ++i) {
    std::size_t n = 1;
    if (next != end && next->line == i) {
      n += next->offsets.size();
      ++next;
    }
    // A hidden line takes no rows, so it shares its start with the line after it. A visible line
    // with two breaks takes three.
    rows[i + 1] = rows[i] + (hidden[i] ? 0 : n);
  }
}

void WrapMap::recompute(const LineStore& lines, std::span<const std::optional<HiddenRange>> ranges, float wrap,
                        float cell) {
  utils::passes::wholeText(lines.size());
  wrap_width = wrap;
  char_width = cell;
  // Fold line numbers mean nothing in a text of another length. A caller that wants to keep folds
  // must set line_count beforehand, as showText does.
  if (lines.size() != line_count) folds.clear();
  line_count = lines.size();
  hidden.resize(line_count, false);
  // What the folds hide, and nothing else.
  rebuildFoldedLines();
  breaks.reset(line_count);
  static const std::optional<HiddenRange> none;
  spans.clear();
  for (std::size_t i = 0; i < line_count; ++i) {
    // `ranges` may be shorter than the text; lines beyond it have no hidden range.
    const std::optional<HiddenRange>& r = i < ranges.size() ? ranges[i] : none;
    if (r) spans.push_back({i, *r});
    wrapLine(lines[i], r, line_scratch_);
    // Lines come in ascending order, so appending keeps the table sorted without a search for each
    // line.
    if (!line_scratch_.empty()) breaks.entries_.push_back({i, line_scratch_});
  }
  rebuildRowStarts(0);
}

// `ids` must ascend by line: the loop stops at the first one past the end, and duplicates are
// found by looking at the last span only. An ID at 4 with length 10 gives the range 4 to 14.
void WrapMap::desiredSpans(std::span<const CollapsedId> ids, std::vector<LineSpan>& out) const {
  out.clear();
  for (const CollapsedId& id : ids) {
    if (id.line >= line_count) break;
    if (!out.empty() && out.back().line == id.line) continue;  // the first ID of a line counts
    out.push_back({id.line, {id.start, id.start + id.length}});
  }
}

void WrapMap::recomputeWithIds(const LineStore& lines, std::span<const CollapsedId> ids, float wrap, float cell) {
  recompute(lines, wrap, cell);
  refreshIds(lines, ids);
}

void WrapMap::refreshIds(const LineStore& lines, std::span<const CollapsedId> ids) {
  if (lines.size() != line_count) {
    recompute(lines, wrap_width, char_width);
  }
  desiredSpans(ids, scratch_spans_);
  // Walk both sorted lists; a line whose span differs is rewrapped.
  std::size_t first_changed = line_count;
  bool rows_changed = false;
  const auto rewrap = [&](std::size_t line, const std::optional<HiddenRange>& r) {
    if (rewrapLine(lines[line], line, r) != breaks[line].size()) {
      rows_changed = true;
      first_changed = std::min(first_changed, line);
    }
  };
  std::size_t i = 0, j = 0;
  const auto& want = scratch_spans_;
  while (i < spans.size() || j < want.size()) {
    if (j == want.size() || (i < spans.size() && spans[i].line < want[j].line)) {
      // The line had a span and has none now, so it wraps at its full width again.
      rewrap(spans[i].line, std::nullopt);
      ++i;
    } else if (i == spans.size() || want[j].line < spans[i].line) {
      rewrap(want[j].line, want[j].range);
      ++j;
    } else {
      if (!(spans[i] == want[j])) rewrap(want[j].line, want[j].range);
      ++i;
      ++j;
    }
  }
  // The wanted spans become the current ones; the old list stays as scratch storage for the next
  // call.
  spans.swap(scratch_spans_);
  if (rows_changed) rebuildRowStarts(first_changed);
}

// Folding changes no break offsets, so only the hidden flags and row starts are rebuilt. If the
// line count no longer matches, recompute runs instead and drops the folds.
void WrapMap::refold(const LineStore& lines) {
  rebuildFoldedLines();
  if (lines.size() != line_count) {
    recompute(lines, wrap_width, char_width);
    return;
  }
  rebuildRowStarts(0);
}

void WrapMap::forgetSpans(std::span<const ChangeSpan> changes) {
  // Changed lines are rewrapped without a span; the others move with the
  // lines added and removed before them.
  std::size_t out = 0, k = 0, delta = 0;  // delta: modular, lines added less removed before
  for (std::size_t i = 0; i < spans.size(); ++i) {
    LineSpan e = spans[i];
    while (k < changes.size() && changes[k].first - delta + changes[k].removed <= e.line) {
      delta += changes[k].added - changes[k].removed;
      ++k;
    }
    if (k < changes.size() && changes[k].first - delta <= e.line) continue;  // inside a change
    e.line += delta;
    // Compacts in place: out never passes i, so no unread span is overwritten.
    spans[out++] = e;
  }
  spans.resize(out);
}

void WrapMap::catchUp(const LineStore& lines, const ChangeSpan& span) {
  // The new line count must be exactly what the span accounts for; otherwise the entries could not
  // be matched to lines.
  if (span.first + span.removed > line_count || lines.size() != line_count - span.removed + span.added) {
    recompute(lines, wrap_width, char_width);  // the span does not fit this map
    return;
  }
  forgetSpans(std::span<const ChangeSpan>(&span, 1));
  const bool countChanged = span.removed != span.added;
  std::size_t rebuildFrom = span.first;
  if (countChanged && !folds.empty()) {
    // Every fold goes: lines above the change may show rows again.
    folds.clear();
    std::fill(hidden.begin(), hidden.end(), false);
    rebuildFrom = 0;
  }
  // Rewrap the changed lines, noting whether any row count changed.
  bool rowsChanged = countChanged;
  // Lines present both before and after the change are rewrapped in place; only the surplus is
  // inserted or erased below.
  const std::size_t common = std::min(span.removed, span.added);
  static const std::optional<HiddenRange> none;
  std::size_t rowDelta = 0;  // modular: rows gained by the rewrapped lines
  for (std::size_t k = 0; k < common; ++k) {
    const std::size_t i = span.first + k;
    const std::size_t before = rewrapLine(lines[i], i);
    if (before != breaks[i].size()) {
      rowsChanged = true;
      // A hidden line has no rows, so its new breaks must not move the lines after it.
      if (!hidden[i]) rowDelta += breaks[i].size() - before;
    }
  }
  if (!countChanged) {
    // Same lines: the row starts after the change move by what it gained.
    if (rowsChanged) rebuildRowStarts(span.first, span.first + span.added, rowDelta);
    return;
  }
  if (span.added > span.removed) {
    const std::size_t extra = span.added - span.removed;
    // Room is made before the new lines are wrapped; otherwise assign would overwrite the breaks
    // of lines that have not moved down yet.
    breaks.splice(span.first + common, 0, extra);
    hidden.insert(hidden.begin() + static_cast<std::ptrdiff_t>(span.first + common), extra, false);
    for (std::size_t k = common; k < span.added; ++k) rewrapLine(lines[span.first + k], span.first + k, none);
  } else if (span.removed > span.added) {
    breaks.splice(span.first + common, span.removed - common, 0);
    const auto from = static_cast<std::ptrdiff_t>(span.first + common);
    const auto to = static_cast<std::ptrdiff_t>(span.first + span.removed);
    hidden.erase(hidden.begin() + from, hidden.begin() + to);
  }
  // Must come before the rebuild, which sizes the row starts by line_count.
  line_count = lines.size();
  if (countChanged) std::fill(hidden.begin(), hidden.end(), false);  // no folds are left
  if (rowsChanged) rebuildRowStarts(rebuildFrom);
}

void WrapMap::catchUp(const LineStore& lines, std::span<const ChangeSpan> spans) {
  if (spans.empty()) return;
  if (spans.size() == 1) return catchUp(lines, spans.front());
  // The spans must be ascending, disjoint and inside this map.
  bool countChanged = false;
  std::size_t oldEnd = 0, delta = 0;  // delta: modular, lines added less removed so far
  for (const ChangeSpan& s : spans) {
    // `first` counts lines in the new text; taking off what earlier spans added gives the line in
    // the old one.
    const std::size_t oldFirst = s.first - delta;
    // Comparing with line_count - oldFirst avoids a sum that could overflow; the test before it
    // keeps that difference from wrapping.
    if (oldFirst < oldEnd || oldFirst > line_count || s.removed > line_count - oldFirst) {
      recompute(lines, wrap_width, char_width);
      return;
    }
    oldEnd = oldFirst + s.removed;
    delta += s.added - s.removed;
    countChanged = countChanged || s.removed != s.added;
  }
  if (lines.size() != line_count + delta) {
    recompute(lines, wrap_width, char_width);
    return;
  }
  forgetSpans(spans);
  static const std::optional<HiddenRange> none;
  if (!countChanged) {
    // Lines keep their places: rewrap the changed ones where they are; the
    // row starts follow from the first line whose row count changed.
    std::size_t firstChanged = line_count;
    for (const ChangeSpan& s : spans) {
      for (std::size_t i = s.first; i < s.first + s.added; ++i) {
        if (rewrapLine(lines[i], i) != breaks[i].size()) firstChanged = std::min(firstChanged, i);
      }
    }
    if (firstChanged < line_count) rebuildRowStarts(firstChanged);
    return;
  }
  // The line count changed: the spans, ascending, are spliced in one by one
  // (each at its place in the current text, the earlier ones being in) and
  // their lines wrapped. Every fold goes.
  const bool hadFolds = !folds.empty();
  folds.clear();
  for (const ChangeSpan& s : spans) {
    breaks.splice(s.first, s.removed, s.added);
    for (std::size_t k = 0; k < s.added; ++k) rewrapLine(lines[s.first + k], s.first + k, none);
  }
  line_count = lines.size();
  hidden.assign(line_count, false);
  // Lines before the first span keep their starts, unless opening the folds gave some of them rows
  // again.
  rebuildRowStarts(hadFolds ? 0 : spans.front().first);
}

// Keeps the folds that fit the new text: more than one line long, ending inside it, and the first
// for each start line. `kept` must not view this map's own folds, which are cleared first.
void WrapMap::showText(const LineStore& lines, std::span<const Fold> kept) {
  folds.clear();
  for (const Fold& f : kept) {
    if (f.end <= f.start || f.end >= lines.size()) continue;
    if (std::ranges::any_of(folds, [&](const Fold& g) { return g.start == f.start; })) continue;
    folds.push_back(f);
  }
  // The line count is the new text's before the rewrap, which then keeps
  // the folds.
  line_count = lines.size();
  recompute(lines, wrap_width, char_width);
}

// The first line of a fold stays visible. Flags are rebuilt from all folds, so a line inside two
// of them stays hidden when one is opened.
void WrapMap::rebuildFoldedLines() {
  std::fill(hidden.begin(), hidden.end(), false);
  for (const Fold& f : folds) {
    for (std::size_t l = f.start + 1; l <= f.end && l < hidden.size(); ++l) hidden[l] = true;
  }
}

// There is at most one fold per start line: folding again at the same start only changes its end.
// An end at or before the start is ignored.
void WrapMap::foldRegion(std::size_t start, std::size_t end, const LineStore& lines) {
  if (end <= start) return;
  auto it = std::find_if(folds.begin(), folds.end(), [start](const Fold& f) { return f.start == start; });
  if (it != folds.end()) {
    it->end = end;
  } else {
    folds.push_back({start, end});
  }
  refold(lines);
}

void WrapMap::unfoldRegion(std::size_t start, const LineStore& lines) {
  auto it = std::find_if(folds.begin(), folds.end(), [start](const Fold& f) { return f.start == start; });
  if (it != folds.end()) {
    *it = folds.back();
    // The last fold takes the place of the removed one, so the order of folds changes and indexes
    // taken earlier no longer hold.
    folds.pop_back();
  }
  refold(lines);
}

// Gives an index into folds, good only until they change. The start line of a fold does not count
// as inside it; of two equally long folds the earlier in the list wins.
std::optional<std::size_t> WrapMap::innermostFoldOf(std::size_t line) const {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < folds.size(); ++i) {
    const Fold& f = folds[i];
    if (!(f.start < line && line <= f.end)) continue;
    if (!best || f.end - f.start < folds[*best].end - folds[*best].start) best = i;
  }
  return best;
}

// Opens one fold only; the line stays hidden if an outer fold covers it too, which is why
// revealCursors repeats this step.
void WrapMap::unfoldLineIfNeeded(std::size_t line, const LineStore& lines) {
  if (!isHidden(line)) return;
  if (auto i = innermostFoldOf(line)) unfoldRegion(folds[*i].start, lines);
}

std::size_t WrapMap::visualRowOf(std::size_t line, std::size_t col) const {
  if (line >= line_count) return totalRows();
  while (hidden[line]) {
    const auto i = innermostFoldOf(line);
    line = i ? folds[*i].start : 0;
    col = 0;
    if (!i) break;
  }
  const auto& b = breaks[line];
  // A column equal to a break belongs to the row it starts: with one break at 6, column 5 is on
  // the first row and column 6 on the second.
  return row_starts[line] + static_cast<std::size_t>(std::upper_bound(b.begin(), b.end(), col) - b.begin());
}

LineBlock WrapMap::blockOf(std::size_t line) const noexcept {
  LineBlock b{line, line};
  if (line >= hidden.size()) return b;
  while (b.first > 0 && hidden[b.first]) --b.first;
  while (b.last + 1 < hidden.size() && hidden[b.last + 1]) ++b.last;
  return b;
}

LineBlock WrapMap::blocksOf(std::size_t first, std::size_t last) const noexcept {
  return {blockOf(first).first, blockOf(last).last};
}

// The block of `line` counts as the first, so a count of 0 or 1 gives the same result. Stops at
// the last line when fewer blocks are left.
std::size_t WrapMap::lastOfBlocks(std::size_t line, std::size_t count) const noexcept {
  std::size_t last = blockOf(line).last;
  for (std::size_t i = 1; i < count && last + 1 < hidden.size(); ++i) last = blockOf(last + 1).last;
  return last;
}

// Moves folds to a replaced text. One whose start or end line has no counterpart is dropped, and
// on an equal start a carried fold wins over one from `extra`. Neither span may view this map's
// folds, which are cleared before they are read.
void WrapMap::carryFolds(std::span<const Fold> before, const LineRemap& to, const LineStore& lines,
                         std::span<const Fold> extra) {
  folds.clear();
  const auto keep = [&](Fold f) {
    if (f.end <= f.start || f.end >= lines.size()) return;
    if (std::ranges::any_of(folds, [&](const Fold& g) { return g.start == f.start; })) return;
    folds.push_back(f);
  };
  for (const Fold& f : before) {
    const auto start = to(f.start), end = to(f.end);
    if (start && end) keep({*start, *end});
  }
  for (const Fold& f : extra) keep(f);
  refold(lines);
}

// Stops following any earlier buffer and discards pending spans before attaching, so edits made
// before this call do not count against the new folds. The buffer is held by address and must live
// until it is detached.
void KeptFolds::keep(TextBuffer& buffer, std::span<const Fold> folds) {
  if (followed_) followed_->detachTracker(&edits_);
  followed_ = nullptr;
  folds_.assign(folds.begin(), folds.end());
  (void)edits_.takeSpans();
  // Without folds there is nothing to follow.
  if (folds_.empty()) return;
  buffer.attachTracker(&edits_);
  followed_ = &buffer;
}

std::vector<Fold> KeptFolds::take(TextBuffer& buffer) {
  std::vector<Fold> out;
  out.swap(folds_);
  if (followed_ != &buffer) return {};  // kept for another text, or none kept
  followed_->detachTracker(&edits_);
  followed_ = nullptr;
  for (const ChangeSpan& s : edits_.takeSpans()) {
    // Edits that replaced lines by as many lines leave the fold positions valid, so those folds
    // are returned.
    if (s.removed != s.added) return {};  // lines came or went: every fold opens
  }
  return out;
}

// Only ever stops following, once no fold is left; attaching is done in keep.
void KeptFolds::followIfAny() {
  if (!folds_.empty() || !followed_) return;
  followed_->detachTracker(&edits_);
  followed_ = nullptr;
}

// Applies the edits so far: any span that changed the number of lines drops the folds, and the
// tracker is then detached.
void KeptFolds::settle() {
  if (!followed_) return;
  for (const ChangeSpan& s : edits_.takeSpans()) {
    if (s.removed != s.added) {
      folds_.clear();
      break;
    }
  }
  followIfAny();
}

void KeptFolds::carry(const LineRemap& to, std::size_t lines) {
  if (!followed_) return;
  (void)edits_.takeSpans();  // the replacement's own
  std::vector<Fold> carried;
  for (const Fold& f : folds_) {
    const auto start = to(f.start), end = to(f.end);
    // Both ends must have a counterpart, still lie in order, and fit the new line count.
    if (!start || !end || *end <= *start || *end >= lines) continue;
    if (std::ranges::any_of(carried, [&](const Fold& g) { return g.start == *start; })) continue;
    carried.push_back({*start, *end});
  }
  folds_.swap(carried);
  followIfAny();
}

void foldAtCursor(WrapMap& map, std::size_t cursor_line, std::span<const FoldRegion> regions, const LineStore& lines) {
  const FoldRegion* best = nullptr;
  for (const auto& r : regions) {
    // Picks the shortest region around the cursor, its first line included; on a tie the earlier
    // one stays.
    if (r.start <= cursor_line && cursor_line <= r.end && (!best || r.end - r.start < best->end - best->start)) {
      best = &r;
    }
  }
  if (!best) return;
  for (const auto& f : map.folds) {
    // A fold already starting there is left as it is, even if the region now ends elsewhere.
    if (f.start == best->start) return;
  }
  map.foldRegion(best->start, best->end, lines);
}

void unfoldAtCursor(WrapMap& map, std::size_t cursor_line, const LineStore& lines) {
  for (const auto& f : map.folds) {
    // Returns at once because unfoldRegion changes the list this loop walks.
    if (f.start == cursor_line) return map.unfoldRegion(cursor_line, lines);
  }
  if (map.isHidden(cursor_line)) map.unfoldLineIfNeeded(cursor_line, lines);
}

bool revealCursors(WrapMap& map, const CursorSet& cursors, const LineStore& lines) {
  // A selection that ends where a closed fold ends and starts before it
  // holds the fold whole (Select All in a text that ends with one): what is
  // typed replaces all of it, nothing hidden alone.
  const auto holdsFoldWhole = [&](const Cursor& c, Position end) {
    const auto range = c.selectionRange();
    if (!range || range->end() != end) return false;
    const LineBlock block = map.blockOf(end.line);
    return end.line == block.last && end.line < lines.size() && end.col == lines[end.line].size() &&
           range->start() <= Position{block.first, 0};
  };
  const auto hiddenLine = [&]() -> std::optional<std::size_t> {
    for (const Cursor& c : cursors.cursors) {
      if (map.isHidden(c.line) && !holdsFoldWhole(c, c.position())) return c.line;
      // The anchor is tested as well, since a backward selection has its far end there.
      if (c.anchor_line && map.isHidden(*c.anchor_line) &&
          !holdsFoldWhole(c, {*c.anchor_line, c.anchor_col.value_or(0)})) {
        return *c.anchor_line;
      }
    }
    return std::nullopt;
  };
  bool opened = false;
  // Each round opens one fold, so this ends.
  while (const auto line = hiddenLine()) {
    const auto fold = map.innermostFoldOf(*line);
    // A hidden line without a fold could never be revealed, and the loop would not end.
    if (!fold) break;
    map.unfoldRegion(map.folds[*fold].start, lines);
    opened = true;
  }
  return opened;
}

// The counterpart of revealCursors: folds stay closed, and hidden cursors and anchors move up to
// the visible line of their block.
void liftCursors(const WrapMap& map, TextBuffer& buffer) {
  bool moved = false;
  for (Cursor& c : buffer.cursors.cursors) {
    if (map.isHidden(c.line)) {
      c.line = map.blockOf(c.line).first;
      // The column came from another line, so it is limited to this line's length and then moved
      // to a character boundary.
      c.col = buffer.snapColumn(c.line, std::min(c.col, buffer.line(c.line).size()));
      c.goal_col.reset();
      moved = true;
    }
    if (c.anchor_line && map.isHidden(*c.anchor_line)) {
      const std::size_t line = map.blockOf(*c.anchor_line).first;
      c.setAnchor(line, buffer.snapColumn(line, std::min(c.anchor_col.value_or(0), buffer.line(line).size())));
      moved = true;
    }
    // Both ends may have landed on the same place; an empty selection is dropped.
    if (c.hasSelection() && *c.anchor_line == c.line && *c.anchor_col == c.col) c.clearAnchor();
  }
  // Cursors from several hidden lines can end up on the same line and column.
  if (moved && buffer.cursors.size() > 1) buffer.cursors.merge();
}

}  // namespace core
