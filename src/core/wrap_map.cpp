#include "core/wrap_map.h"

#include <algorithm>

#include "core/utf8.h"

namespace core {

void WrapMap::wrapLine(std::string_view line, const std::optional<HiddenRange>& range,
                       std::vector<std::size_t>& out) const {
  out.clear();
  if (line.empty() || wrap_width <= 0 || char_width <= 0) return;
  const float tab = char_width * static_cast<float>(tab_width);
  // Every byte is at most one cell (a tab a tab's width): a short line fits.
  if (static_cast<float>(line.size()) * char_width <= wrap_width) {
    const auto tabs = static_cast<float>(std::count(line.begin(), line.end(), '\t'));
    if ((static_cast<float>(line.size()) - tabs) * char_width + tabs * tab <= wrap_width) return;
  }
  float x = 0;
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t candidate = kNone;  // offset after the last blank that fitted on this row
  float candidateX = 0;
  std::size_t col = 0;
  while (col < line.size()) {
    if (range && col > range->start && col < range->end) {
      ++col;
      continue;
    }
    const auto b = static_cast<unsigned char>(line[col]);
    const bool blank = b == ' ' || b == '\t';
    const float w = b == '\t' ? tab : char_width;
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
      x -= candidateX;
    } else {
      out.push_back(col);
      x = 0;
    }
    candidate = kNone;
  }
}

void WrapMap::rewrapLine(std::string_view line, std::size_t i) {
  // Through a kept buffer: a line's breaks keep their storage as it is typed in.
  static const std::optional<HiddenRange> none;
  wrapLine(line, none, line_scratch_);
  breaks[i].assign(line_scratch_.begin(), line_scratch_.end());
}

void WrapMap::rebuildRowStarts(std::size_t first, std::size_t end, std::size_t delta) {
  for (std::size_t i = first; i < end; ++i) row_starts[i + 1] = row_starts[i] + rowsOf(i);
  for (std::size_t i = end; i < line_count; ++i) row_starts[i + 1] += delta;
}

void WrapMap::rebuildRowStarts(std::size_t from) {
  row_starts.resize(line_count + 1);
  if (from == 0) row_starts[0] = 0;
  for (std::size_t i = from; i < line_count; ++i) row_starts[i + 1] = row_starts[i] + rowsOf(i);
}

void WrapMap::recompute(const LineStore& lines, std::span<const std::optional<HiddenRange>> ranges, float wrap,
                        float cell) {
  wrap_width = wrap;
  char_width = cell;
  if (lines.size() != line_count && !folds.empty()) {
    folds.clear();
    std::fill(hidden.begin(), hidden.end(), false);
  }
  line_count = lines.size();
  hidden.resize(line_count, false);
  breaks.resize(line_count);
  static const std::optional<HiddenRange> none;
  spans.clear();
  for (std::size_t i = 0; i < line_count; ++i) {
    const std::optional<HiddenRange>& r = i < ranges.size() ? ranges[i] : none;
    if (r) spans.push_back({i, *r});
    wrapLine(lines[i], r, breaks[i]);
  }
  rebuildRowStarts(0);
}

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
    const std::size_t before = breaks[line].size();
    wrapLine(lines[line], r, breaks[line]);
    if (breaks[line].size() != before) {
      rows_changed = true;
      first_changed = std::min(first_changed, line);
    }
  };
  std::size_t i = 0, j = 0;
  const auto& want = scratch_spans_;
  while (i < spans.size() || j < want.size()) {
    if (j == want.size() || (i < spans.size() && spans[i].line < want[j].line)) {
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
  spans.swap(scratch_spans_);
  if (rows_changed) rebuildRowStarts(first_changed);
}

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
    spans[out++] = e;
  }
  spans.resize(out);
}

void WrapMap::catchUp(const LineStore& lines, const ChangeSpan& span) {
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
  const std::size_t common = std::min(span.removed, span.added);
  static const std::optional<HiddenRange> none;
  std::size_t rowDelta = 0;  // modular: rows gained by the rewrapped lines
  for (std::size_t k = 0; k < common; ++k) {
    const std::size_t i = span.first + k;
    const std::size_t before = breaks[i].size();
    rewrapLine(lines[i], i);
    if (before != breaks[i].size()) {
      rowsChanged = true;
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
    const auto at = breaks.begin() + static_cast<std::ptrdiff_t>(span.first + common);
    breaks.insert(at, extra, {});
    hidden.insert(hidden.begin() + static_cast<std::ptrdiff_t>(span.first + common), extra, false);
    for (std::size_t k = common; k < span.added; ++k) wrapLine(lines[span.first + k], none, breaks[span.first + k]);
  } else if (span.removed > span.added) {
    const auto from = static_cast<std::ptrdiff_t>(span.first + common);
    const auto to = static_cast<std::ptrdiff_t>(span.first + span.removed);
    breaks.erase(breaks.begin() + from, breaks.begin() + to);
    hidden.erase(hidden.begin() + from, hidden.begin() + to);
  }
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
    const std::size_t oldFirst = s.first - delta;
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
    // Lines keep their places: rewrap the changed ones where they are.
    // Row starts move by the rows gained before them, span by span.
    std::size_t rowDelta = 0;  // modular
    bool rowsChanged = false;
    for (std::size_t k = 0; k < spans.size(); ++k) {
      const ChangeSpan& s = spans[k];
      const std::size_t end = s.first + s.added;
      if (rowsChanged) {
        for (std::size_t i = k == 0 ? 0 : spans[k - 1].first + spans[k - 1].added; i < s.first; ++i) {
          row_starts[i + 1] += rowDelta;
        }
      }
      for (std::size_t i = s.first; i < end; ++i) {
        const std::size_t before = breaks[i].size();
        rewrapLine(lines[i], i);
        if (!hidden[i]) rowDelta += breaks[i].size() - before;
        if (before != breaks[i].size()) rowsChanged = true;
        if (rowsChanged) row_starts[i + 1] = row_starts[i] + rowsOf(i);
      }
    }
    if (rowsChanged) {
      for (std::size_t i = spans.back().first + spans.back().added; i < line_count; ++i) row_starts[i + 1] += rowDelta;
    }
    return;
  }
  // The line count changed: one pass moves the unchanged lines' breaks into
  // place and wraps the changed lines. Every fold goes.
  const bool hadFolds = !folds.empty();
  folds.clear();
  std::vector<std::vector<std::size_t>> fresh;
  fresh.reserve(lines.size());
  std::size_t old = 0;
  delta = 0;
  for (const ChangeSpan& s : spans) {
    const std::size_t oldFirst = s.first - delta;
    for (; old < oldFirst; ++old) fresh.push_back(std::move(breaks[old]));
    for (std::size_t k = 0; k < s.added; ++k) {
      // Reuse a removed line's storage where there is one.
      fresh.push_back(k < s.removed ? std::move(breaks[oldFirst + k]) : std::vector<std::size_t>{});
      wrapLine(lines[s.first + k], none, fresh.back());
    }
    old = oldFirst + s.removed;
    delta += s.added - s.removed;
  }
  for (; old < line_count; ++old) fresh.push_back(std::move(breaks[old]));
  breaks.swap(fresh);
  line_count = lines.size();
  hidden.assign(line_count, false);
  rebuildRowStarts(hadFolds ? 0 : spans.front().first);
}

void WrapMap::rebuildFoldedLines() {
  std::fill(hidden.begin(), hidden.end(), false);
  for (const Fold& f : folds) {
    for (std::size_t l = f.start + 1; l <= f.end && l < hidden.size(); ++l) hidden[l] = true;
  }
}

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
    folds.pop_back();
  }
  refold(lines);
}

std::optional<std::size_t> WrapMap::innermostFoldOf(std::size_t line) const {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < folds.size(); ++i) {
    const Fold& f = folds[i];
    if (!(f.start < line && line <= f.end)) continue;
    if (!best || f.end - f.start < folds[*best].end - folds[*best].start) best = i;
  }
  return best;
}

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
  return row_starts[line] + static_cast<std::size_t>(std::upper_bound(b.begin(), b.end(), col) - b.begin());
}

void foldAtCursor(WrapMap& map, std::size_t cursor_line, std::span<const FoldRegion> regions, const LineStore& lines) {
  const FoldRegion* best = nullptr;
  for (const auto& r : regions) {
    if (r.start <= cursor_line && cursor_line <= r.end && (!best || r.end - r.start < best->end - best->start)) {
      best = &r;
    }
  }
  if (!best) return;
  for (const auto& f : map.folds) {
    if (f.start == best->start) return;
  }
  map.foldRegion(best->start, best->end, lines);
}

void unfoldAtCursor(WrapMap& map, std::size_t cursor_line, const LineStore& lines) {
  for (const auto& f : map.folds) {
    if (f.start == cursor_line) return map.unfoldRegion(cursor_line, lines);
  }
  if (map.isHidden(cursor_line)) map.unfoldLineIfNeeded(cursor_line, lines);
}

}  // namespace core
