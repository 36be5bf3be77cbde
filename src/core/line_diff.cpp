#include "core/line_diff.h"

#include <algorithm>
#include <new>

namespace core::line_diff {

namespace {

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

// Hashes every line into `out`. Four lines are hashed side by side: each
// FNV-1a step waits for the multiply before it, so interleaving independent
// lines keeps the multiplier busy.
void hashLines(std::size_t count, auto&& lineAt, LineHash hash, std::vector<Folded>& out) {
  out.resize(count);
  std::size_t i = 0;
  if (hash == &fnv1a) {
    for (; i + 4 <= count; i += 4) {
      const std::string_view l[4] = {lineAt(i), lineAt(i + 1), lineAt(i + 2), lineAt(i + 3)};
      std::uint64_t h[4] = {kFnvOffset, kFnvOffset, kFnvOffset, kFnvOffset};
      const std::size_t common = std::min({l[0].size(), l[1].size(), l[2].size(), l[3].size()});
      for (std::size_t b = 0; b < common; ++b) {
        for (int j = 0; j < 4; ++j) h[j] = (h[j] ^ static_cast<unsigned char>(l[j][b])) * kFnvPrime;
      }
      for (int j = 0; j < 4; ++j) {
        for (std::size_t b = common; b < l[j].size(); ++b) h[j] = (h[j] ^ static_cast<unsigned char>(l[j][b])) * kFnvPrime;
        out[i + static_cast<std::size_t>(j)] = fold(h[j]);
      }
    }
  }
  for (; i < count; ++i) out[i] = fold(hash(lineAt(i)));
}

std::vector<std::int32_t>& searchBlock() {
  static thread_local std::vector<std::int32_t> block;
  return block;
}

}  // namespace

void releaseSearchMemory() { std::vector<std::int32_t>().swap(searchBlock()); }

std::uint64_t fnv1a(std::string_view bytes) noexcept {
  std::uint64_t h = kFnvOffset;
  for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * kFnvPrime;
  return h;
}

namespace {

// Myers' greedy search from a[0..n) to b[0..m), bounded at maxSteps: the step
// that reaches (n, m), or -1 when none up to the bound does.
//
// Step d's furthest x on the diagonals k = -d, -d + 2, ..., d is kept at
// block[rowStart(d) + (k + d) / 2]: d + 1 values per step, all steps in one
// block (each value is written before it is read). Step d reads only step
// d - 1's values. The block is kept for the next search: at most
// rowStart(kMaxEditSteps + 1) values (8 MB), and fresh pages cost more than
// the search itself.
constexpr std::size_t rowStart(std::int64_t d) { return static_cast<std::size_t>(d * (d + 1) / 2); }

template <class Hash>
std::int64_t search(const Hash* a, std::int64_t n, const Hash* b, std::int64_t m,
                    std::size_t maxSteps) {
  const std::int64_t dMax = std::min<std::int64_t>(n + m, static_cast<std::int64_t>(maxSteps));
  std::vector<std::int32_t>& trace = searchBlock();
  for (std::int64_t d = 0; d <= dMax; ++d) {
    if (rowStart(d + 1) > trace.size()) {
      // Doubling, but never past what the last step can need.
      const std::size_t grown = std::min(std::max(rowStart(d + 1), 2 * trace.size() + 1024), rowStart(dMax + 1));
      trace.reserve(grown);
      trace.resize(grown);
    }
    // last[j] is diagonal -(d - 1) + 2j of the step before.
    const std::int32_t* last = d > 0 ? trace.data() + rowStart(d - 1) : nullptr;
    std::int32_t* out = trace.data() + rowStart(d);
    for (std::int64_t j = 0; j <= d; ++j) {
      const std::int64_t k = 2 * j - d;
      std::int64_t x = 0;
      if (d > 0) {
        // Diagonal k - 1 is last[j - 1], k + 1 is last[j].
        if (j == 0 || (j != d && last[j - 1] < last[j])) {
          x = last[j];
        } else {
          x = last[j - 1] + 1;
        }
      }
      std::int64_t y = x - k;
      while (x < n && y < m && a[x] == b[y]) {
        ++x;
        ++y;
      }
      out[j] = static_cast<std::int32_t>(x);
      if (x >= n && y >= m) return d;
    }
  }
  return -1;
}

// Walks the path the last search() found back from (n, m): for each step d
// (end down to 1) calls step(snake, inserted), where snake is the number of
// equal pairs just before the step's point and inserted tells an insertion
// from a removal. Returns the point where step 1 began: the path's leading
// equal run is (x, y) pairs long, x == y.
template <typename Step>
std::int64_t backtrack(std::int64_t n, std::int64_t m, std::int64_t end, Step&& step) {
  const std::vector<std::int32_t>& trace = searchBlock();
  auto prev = [&](std::int64_t d, std::int64_t k) -> std::int64_t {
    return trace[rowStart(d - 1) + static_cast<std::size_t>((k + d - 1) / 2)];
  };
  std::int64_t x = n;
  std::int64_t y = m;
  for (std::int64_t d = end; d >= 1; --d) {
    const std::int64_t k = x - y;
    const std::int64_t prevK = (k == -d || (k != d && prev(d, k - 1) < prev(d, k + 1))) ? k + 1 : k - 1;
    const std::int64_t prevX = prev(d, prevK);
    const std::int64_t prevY = prevX - prevK;
    const std::int64_t snake = std::min(x - prevX, y - prevY);
    x -= snake;
    y -= snake;
    const bool inserted = x == prevX;
    step(snake, inserted);
    if (inserted) {
      --y;
    } else {
      --x;
    }
  }
  return std::min(x, y);
}

}  // namespace

Result<std::optional<std::vector<Op>>> editScript(const std::vector<std::uint64_t>& before,
                                                  const std::vector<std::uint64_t>& after, std::size_t maxSteps) {
  try {
    const auto n = static_cast<std::int64_t>(before.size());
    const auto m = static_cast<std::int64_t>(after.size());
    const std::int64_t end = search(before.data(), n, after.data(), m, maxSteps);
    if (end < 0) return std::optional<std::vector<Op>>{};
    std::vector<Op> ops;
    ops.reserve(static_cast<std::size_t>(std::max(n, m) + end));
    const std::int64_t lead = backtrack(n, m, end, [&](std::int64_t snake, bool inserted) {
      ops.insert(ops.end(), static_cast<std::size_t>(snake), Op::equal);
      ops.push_back(inserted ? Op::insert : Op::remove);
    });
    ops.insert(ops.end(), static_cast<std::size_t>(lead), Op::equal);
    std::reverse(ops.begin(), ops.end());
    return std::optional<std::vector<Op>>(std::move(ops));
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
}

namespace {

template <class Hash>
Result<std::optional<std::vector<LineHunk>>> hunksOf(std::span<const Hash> before, std::span<const Hash> after,
                                                     std::size_t maxSteps) {
  try {
    const auto n = static_cast<std::int64_t>(before.size());
    const auto m = static_cast<std::int64_t>(after.size());
    const std::int64_t end = search(before.data(), n, after.data(), m, maxSteps);
    if (end < 0) return std::optional<std::vector<LineHunk>>{};
    // Steps with no equal pair between them form one hunk; walking back, a
    // hunk is complete at the first equal pair before it.
    std::vector<LineHunk> hunks;
    std::int64_t x = n;
    std::int64_t y = m;
    std::size_t removed = 0;
    std::size_t added = 0;
    auto close = [&] {
      if (removed + added == 0) return;
      hunks.push_back({static_cast<std::size_t>(x), removed, static_cast<std::size_t>(y), added});
      removed = added = 0;
    };
    (void)backtrack(n, m, end, [&](std::int64_t snake, bool inserted) {
      if (snake > 0) close();
      x -= snake;
      y -= snake;
      if (inserted) {
        ++added;
        --y;
      } else {
        ++removed;
        --x;
      }
    });
    close();
    std::reverse(hunks.begin(), hunks.end());
    return std::optional<std::vector<LineHunk>>(std::move(hunks));
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
}

}  // namespace

Result<std::optional<std::vector<LineHunk>>> changeHunks(std::span<const std::uint64_t> before,
                                                     std::span<const std::uint64_t> after, std::size_t maxSteps) {
  return hunksOf(before, after, maxSteps);
}

Result<std::optional<std::vector<LineHunk>>> changeHunks(std::span<const Folded> before, std::span<const Folded> after,
                                                     std::size_t maxSteps) {
  return hunksOf(before, after, maxSteps);
}

void marksFromScript(const std::vector<Op>& script, std::size_t lines, std::vector<std::uint8_t>& changeMarks,
                     std::vector<std::uint8_t>& deletionMarkers) {
  changeMarks.assign(lines, kUnchanged);
  deletionMarkers.assign(lines + 1, 0);
  std::size_t y = 0;
  std::size_t inserted = 0;
  std::size_t removed = 0;
  std::size_t start = 0;
  auto flush = [&] {
    if (inserted > 0) {
      const std::size_t modified = std::min(inserted, removed);
      for (std::size_t i = 0; i < inserted && start + i < lines; ++i) {
        changeMarks[start + i] = i < modified ? kModified : kAdded;
      }
      if (removed > inserted && y <= lines) deletionMarkers[y] = 1;
    } else if (removed > 0 && y <= lines) {
      deletionMarkers[y] = 1;
    }
    inserted = removed = 0;
  };
  for (const Op op : script) {
    switch (op) {
      case Op::insert:
        if (inserted == 0) start = y;
        ++inserted;
        ++y;
        break;
      case Op::remove:
        ++removed;
        break;
      case Op::equal:
        flush();
        ++y;
        break;
    }
  }
  flush();
}

namespace {

// The text's lines, split at every "\n" (an empty text is one empty line).
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const auto nl = text.find('\n');
    pieces.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return pieces;
}

}  // namespace

bool Baseline::operator==(std::string_view text) const {
  const std::vector<std::string_view> pieces = splitLines(text);
  if (pieces.size() != hashes.size()) return false;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (fold(hash(pieces[i])) != hashes[i]) return false;
  }
  return true;
}

void FileDiff::tookBaseline() {
  change_marks.clear();
  deletion_markers.clear();
  marks_first = 0;
  stale = true;
  current_hashed_ = false;
  std::vector<Folded>().swap(window_);
  window_first_ = count_ = 0;
}

std::vector<std::uint8_t> FileDiff::allChangeMarks() const {
  std::vector<std::uint8_t> out(count_, kUnchanged);
  for (std::size_t i = 0; i < change_marks.size() && marks_first + i < count_; ++i) out[marks_first + i] = change_marks[i];
  return out;
}

std::vector<std::uint8_t> FileDiff::allDeletionMarkers() const {
  if (count_ == 0 && deletion_markers.empty()) return {};
  std::vector<std::uint8_t> out(count_ + 1, 0);
  for (std::size_t i = 0; i < deletion_markers.size() && marks_first + i <= count_; ++i) {
    out[marks_first + i] = deletion_markers[i];
  }
  return out;
}

std::size_t FileDiff::heldBytes() const noexcept {
  return baseline.hashes.capacity() * sizeof(Folded) + window_.capacity() * sizeof(Folded) +
         change_marks.capacity() + deletion_markers.capacity();
}

Folded FileDiff::currentHash(std::size_t line) const noexcept {
  if (line < window_first_) return baseline.hashes[line];
  if (line - window_first_ < window_.size()) return window_[line - window_first_];
  return baseline.hashes[line + baseline.hashes.size() - count_];
}

void FileDiff::cover(std::size_t from, std::size_t to) {
  // An empty window between texts of as many lines separates nothing: every
  // line is its baseline line, and the window may start where it is needed.
  if (window_.empty() && count_ == baseline.hashes.size()) window_first_ = from;
  const std::size_t end = window_first_ + window_.size();
  if (from < window_first_) {
    const auto& a = baseline.hashes;
    window_.insert(window_.begin(), a.begin() + static_cast<std::ptrdiff_t>(from),
                   a.begin() + static_cast<std::ptrdiff_t>(window_first_));
    window_first_ = from;
  }
  for (std::size_t line = end; line < to; ++line) window_.push_back(currentHash(line));
}

Result<void> FileDiff::setBaseline(std::string_view text, LineHash hash) {
  try {
    const std::vector<std::string_view> pieces = splitLines(text);
    std::vector<Folded> hashes;
    hashLines(pieces.size(), [&](std::size_t i) { return pieces[i]; }, hash, hashes);
    baseline = Baseline{std::move(hashes), hash};
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
  tookBaseline();
  return {};
}

Result<Baseline> Baseline::of(const LineStore& lines, LineHash hash) {
  try {
    Baseline made;
    made.hash = hash;
    if (lines.empty()) {
      made.hashes.assign(1, fold(hash({})));
    } else {
      hashLines(lines.size(), [&](std::size_t i) -> std::string_view { return lines[i]; }, hash, made.hashes);
    }
    return made;
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
}

Result<Baseline> Baseline::of(std::span<const std::string_view> lines, LineHash hash) {
  try {
    Baseline made;
    made.hash = hash;
    if (lines.empty()) {
      made.hashes.assign(1, fold(hash({})));
    } else {
      hashLines(lines.size(), [&](std::size_t i) { return lines[i]; }, hash, made.hashes);
    }
    return made;
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
}

void FileDiff::adoptCurrentBaseline(Baseline taken, std::size_t lines) {
  baseline = std::move(taken);
  tookBaseline();
  // As a whole recompute leaves a text that reads as its baseline: no
  // marks, no hash of its own, both runs over every line.
  const std::size_t n = baseline.hashes.size();
  if (lines != n || n == 0) return;  // not the text it was made from: recomputed when drawn
  window_first_ = n;
  count_ = n;
  lead_ = tail_ = n;
  current_hashed_ = true;
  stale = false;
}

Result<void> FileDiff::setBaseline(const LineStore& lines, LineHash hash) {
  try {
    std::vector<Folded> hashes;
    if (lines.empty()) {
      hashes.push_back(fold(hash({})));  // an empty text is one empty line
    } else {
      hashLines(lines.size(), [&](std::size_t i) -> std::string_view { return lines[i]; }, hash, hashes);
    }
    baseline = Baseline{std::move(hashes), hash};
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
  tookBaseline();
  return {};
}

Result<void> FileDiff::recompute(const LineStore& current) { return recomputeFrom(current, std::nullopt); }

Result<void> FileDiff::recompute(const LineStore& current, std::optional<ChangeSpan> changed) {
  if (!changed) return recomputeFrom(current, std::nullopt);
  return recomputeFrom(current, std::span<const ChangeSpan>(&*changed, 1));
}

Result<void> FileDiff::recompute(const LineStore& current, std::span<const ChangeSpan> changed) {
  return recomputeFrom(current, changed);
}

bool FileDiff::applySpans(const LineStore& current, std::span<const ChangeSpan> changed) {
  const LineHash hash = baseline.hash;
  // Each span's `first` is where it lies once the spans before it are applied.
  std::size_t count = count_;
  std::size_t end = 0;
  bool sameCounts = true;
  // The lines the spans replace, in the numbers of the last recomputed text.
  std::size_t oldLast = 0;
  std::ptrdiff_t moved = 0;
  for (const ChangeSpan& s : changed) {
    if (s.first < end || s.first + s.removed > count) return false;
    count = count - s.removed + s.added;
    end = s.first + s.added;
    sameCounts = sameCounts && s.removed == s.added;
    oldLast = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(s.first) - moved) + s.removed;
    moved += static_cast<std::ptrdiff_t>(s.added) - static_cast<std::ptrdiff_t>(s.removed);
  }
  if (count != current.size()) return false;
  if (changed.empty()) return true;
  cover(changed.front().first, oldLast);
  const std::size_t base = window_first_;
  if (sameCounts || changed.size() == 1) {
    for (const ChangeSpan& s : changed) {
      const auto at = window_.begin() + static_cast<std::ptrdiff_t>(s.first - base);
      if (s.added > s.removed) {
        window_.insert(at, s.added - s.removed, 0);
      } else if (s.removed > s.added) {
        window_.erase(at, at + static_cast<std::ptrdiff_t>(s.removed - s.added));
      }
      for (std::size_t i = 0; i < s.added; ++i) window_[s.first - base + i] = fold(hash(current[s.first + i]));
    }
  } else {
    // Several spans that move lines: one pass over the window, not one per span.
    std::vector<Folded> next;
    next.reserve(window_.size() + static_cast<std::size_t>(std::max<std::ptrdiff_t>(moved, 0)));
    std::size_t from = 0;
    for (const ChangeSpan& s : changed) {
      const std::size_t keep = s.first - base - next.size();
      next.insert(next.end(), window_.begin() + static_cast<std::ptrdiff_t>(from),
                  window_.begin() + static_cast<std::ptrdiff_t>(from + keep));
      from += keep + s.removed;
      for (std::size_t i = 0; i < s.added; ++i) next.push_back(fold(hash(current[s.first + i])));
    }
    next.insert(next.end(), window_.begin() + static_cast<std::ptrdiff_t>(from), window_.end());
    window_ = std::move(next);
  }
  count_ = count;
  return true;
}

Result<void> FileDiff::recomputeFrom(const LineStore& current, std::optional<std::span<const ChangeSpan>> changed) {
  const LineHash hash = baseline.hash;
  const bool incremental = changed && current_hashed_;
  current_hashed_ = false;
  try {
    change_marks.clear();
    deletion_markers.clear();
    marks_first = 0;
    const std::size_t count = current.size();
    if (count == 0) {
      deletion_markers.push_back(1);
      std::vector<Folded>().swap(window_);
      window_first_ = count_ = 0;
      stale = false;
      return {};
    }

    const std::vector<Folded>& a = baseline.hashes;
    const std::size_t n = a.size();
    const std::size_t m = count;
    const std::size_t shorter = std::min(n, m);
    // Where the leading and trailing equal runs stand before looking again:
    // lines in front of the first change that were equal still are, and so
    // are the trailing ones behind the last change.
    std::size_t lead = 0;
    std::size_t tail = 0;
    // The current text's hash of a line: kept ones after an incremental
    // update; otherwise hashed as the runs are walked, a block at a time, so
    // that only the lines between the runs are ever stored.
    bool whole = false;
    if (incremental && applySpans(current, *changed)) {
      lead = lead_;
      tail = tail_;
      if (!changed->empty()) {
        lead = std::min(lead, changed->front().first);
        tail = std::min(tail, count - (changed->back().first + changed->back().added));
      }
    } else {
      whole = true;
      std::vector<Folded>().swap(window_);
      window_first_ = 0;
      count_ = count;
    }
    constexpr std::size_t kBlock = 1024;
    Folded block[kBlock];
    std::size_t blockFirst = 0, blockSize = 0;
    std::vector<Folded> hashed;
    auto b = [&](std::size_t i) -> Folded {
      if (!whole) return currentHash(i);
      if (i < blockFirst || i >= blockFirst + blockSize) {
        // Forward from i while walking up, backward to i while walking down.
        blockFirst = i >= blockFirst + blockSize ? i : (i + 1 >= kBlock ? i + 1 - kBlock : 0);
        blockSize = std::min(kBlock, m - blockFirst);
        hashLines(blockSize, [&](std::size_t k) -> std::string_view { return current[blockFirst + k]; }, hash, hashed);
        std::copy(hashed.begin(), hashed.end(), block);
      }
      return block[i - blockFirst];
    };
    lead = std::min(lead, shorter);
    tail = std::min(tail, shorter);
    // With as many lines on both sides, the trailing run and the leading
    // run line up: once one reaches the other, the texts are equal.
    // Kept hashes are compared a run at a time: the lines before the window
    // are the baseline's own and those after it its last ones, so the runs
    // step over them without a look.
    const std::size_t wf = window_first_;
    const std::size_t we = window_first_ + window_.size();
    const std::size_t leadStop = n == m ? n - tail : shorter;
    if (!whole) {
      if (lead < std::min(wf, leadStop)) lead = std::min(wf, leadStop);
      if (lead >= wf && lead < std::min(we, leadStop)) {
        const auto from = a.begin() + static_cast<std::ptrdiff_t>(lead);
        const auto until = a.begin() + static_cast<std::ptrdiff_t>(std::min(we, leadStop));
        lead += static_cast<std::size_t>(
            std::mismatch(from, until, window_.begin() + static_cast<std::ptrdiff_t>(lead - wf)).first - from);
      }
    }
    while (lead < leadStop && a[lead] == b(lead)) ++lead;
    if (n == m && lead == leadStop) lead = n;
    const std::size_t tailStop = n == m ? n - lead : shorter;
    if (!whole) {
      if (tail < std::min(m - we, tailStop)) tail = std::min(m - we, tailStop);
      if (m - tail <= we && m - tail > wf && tail < tailStop) {
        // Backwards from line m - 1 - tail, as far as the window and the stop allow.
        const std::size_t steps = std::min(m - tail - wf, tailStop - tail);
        const auto from = a.rbegin() + static_cast<std::ptrdiff_t>(tail);
        const auto until = from + static_cast<std::ptrdiff_t>(steps);
        tail += static_cast<std::size_t>(
            std::mismatch(from, until, window_.rbegin() + static_cast<std::ptrdiff_t>(we - (m - tail))).first - from);
      }
    }
    while (tail < tailStop && a[n - 1 - tail] == b(m - 1 - tail)) ++tail;
    if (n == m && tail == tailStop) tail = n;
    lead_ = lead;
    tail_ = tail;

    // The search between the runs; the trailing run yields to the leading
    // one where they overlap. The window keeps just those lines.
    const std::size_t trail = std::min(tail, shorter - lead);
    if (whole) {
      window_first_ = lead;
      hashLines(m - trail - lead, [&](std::size_t i) -> std::string_view { return current[lead + i]; }, hash, window_);
    } else if (lead + trail >= m) {
      // Nothing between the runs: the text's lines are all the baseline's.
      std::vector<Folded>().swap(window_);
      window_first_ = lead;
    } else {
      // The window only widens while edits go on (lines typed and taken back
      // between two changes would otherwise be hashed in and out at every
      // key); it is let go when the text reads as its baseline again.
      cover(lead, m - trail);
    }
    current_hashed_ = true;
    const std::span<const Folded> between =
        std::span<const Folded>(window_).subspan(lead - window_first_, m - trail - lead);
    auto hunks = changeHunks(std::span(a).subspan(lead, n - trail - lead), between, kMaxEditSteps);
    if (!hunks) return std::unexpected(hunks.error());
    if (!*hunks) {
      change_marks.assign(count, kModified);
      deletion_markers.assign(count + 1, 0);
    } else if (!(*hunks)->empty()) {
      marks_first = lead + (*hunks)->front().new_first;
      const LineHunk& last = (*hunks)->back();
      const std::size_t marksEnd = lead + last.new_first + last.new_count;
      change_marks.assign(marksEnd - marks_first, kUnchanged);
      deletion_markers.assign(marksEnd - marks_first + 1, 0);
      for (const LineHunk& h : **hunks) {
        const std::size_t first = lead + h.new_first - marks_first;
        const std::size_t modified = std::min(h.new_count, h.old_count);
        for (std::size_t i = 0; i < h.new_count; ++i) change_marks[first + i] = i < modified ? kModified : kAdded;
        if (h.old_count > h.new_count) deletion_markers[first + h.new_count] = 1;
      }
    }
    if (change_marks.empty() && deletion_markers.empty()) {
      // Nothing marked: the room of marks made earlier is let go (kept while
      // any mark stands, so typing does not allocate at every key).
      std::vector<std::uint8_t>().swap(change_marks);
      std::vector<std::uint8_t>().swap(deletion_markers);
    }
    stale = false;
    return {};
  } catch (const std::bad_alloc&) {
    // The marks may be half written: start them afresh next time.
    current_hashed_ = false;
    change_marks.clear();
    deletion_markers.clear();
    marks_first = 0;
    return std::unexpected(Error::OutOfMemory);
  }
}

}  // namespace core::line_diff
