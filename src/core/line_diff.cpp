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
void hashLines(std::size_t count, auto&& lineAt, LineHash hash, std::vector<std::uint64_t>& out) {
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
        out[i + static_cast<std::size_t>(j)] = h[j];
      }
    }
  }
  for (; i < count; ++i) out[i] = hash(lineAt(i));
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

Result<std::optional<std::vector<Op>>> editScript(const std::vector<std::uint64_t>& before,
                                                  const std::vector<std::uint64_t>& after, std::size_t maxSteps) {
  try {
    const auto n = static_cast<std::int64_t>(before.size());
    const auto m = static_cast<std::int64_t>(after.size());
    const std::int64_t dMax = std::min<std::int64_t>(n + m, static_cast<std::int64_t>(maxSteps));

    // Step d's furthest x on the diagonals k = -d, -d + 2, ..., d, at
    // trace[rowStart(d) + (k + d) / 2]: d + 1 values per step, all steps in
    // one block (each value is written before it is read). Step d reads only
    // step d - 1's values. The block is kept for the next search: at most
    // rowStart(kMaxEditSteps + 1) values (8 MB), and fresh pages cost more
    // than the search itself.
    auto rowStart = [](std::int64_t d) { return static_cast<std::size_t>(d * (d + 1) / 2); };
    std::vector<std::int32_t>& trace = searchBlock();
    const std::uint64_t* a = before.data();
    const std::uint64_t* b = after.data();
    std::int64_t end = -1;
    for (std::int64_t d = 0; d <= dMax && end < 0; ++d) {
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
        if (x >= n && y >= m) {
          end = d;
          break;
        }
      }
    }
    if (end < 0) return std::optional<std::vector<Op>>{};
    auto prev = [&](std::int64_t d, std::int64_t k) -> std::int64_t {
      return trace[rowStart(d - 1) + static_cast<std::size_t>((k + d - 1) / 2)];
    };

    std::vector<Op> ops;
    ops.reserve(static_cast<std::size_t>(std::max(n, m) + end));
    std::int64_t x = n;
    std::int64_t y = m;
    for (std::int64_t d = end; d >= 1; --d) {
      const std::int64_t k = x - y;
      const std::int64_t prevK = (k == -d || (k != d && prev(d, k - 1) < prev(d, k + 1))) ? k + 1 : k - 1;
      const std::int64_t prevX = prev(d, prevK);
      const std::int64_t prevY = prevX - prevK;
      while (x > prevX && y > prevY) {
        ops.push_back(Op::equal);
        --x;
        --y;
      }
      if (x == prevX) {
        ops.push_back(Op::insert);
        --y;
      } else {
        ops.push_back(Op::remove);
        --x;
      }
    }
    while (x >= 1 && y >= 1) {
      ops.push_back(Op::equal);
      --x;
      --y;
    }
    std::reverse(ops.begin(), ops.end());
    return std::optional<std::vector<Op>>(std::move(ops));
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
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
    if (hash(pieces[i]) != hashes[i]) return false;
  }
  return true;
}

void FileDiff::tookBaseline() {
  change_marks.clear();
  deletion_markers.clear();
  stale = true;
  current_hashed_ = false;
}

Result<void> FileDiff::setBaseline(std::string_view text, LineHash hash) {
  try {
    const std::vector<std::string_view> pieces = splitLines(text);
    std::vector<std::uint64_t> hashes;
    hashLines(pieces.size(), [&](std::size_t i) { return pieces[i]; }, hash, hashes);
    baseline = Baseline{std::move(hashes), hash};
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
  tookBaseline();
  return {};
}

Result<void> FileDiff::setBaseline(const LineStore& lines, LineHash hash) {
  try {
    std::vector<std::uint64_t> hashes;
    if (lines.empty()) {
      hashes.push_back(hash({}));  // an empty text is one empty line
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

Result<void> FileDiff::recompute(const LineStore& current) { return recompute(current, std::nullopt); }

Result<void> FileDiff::recompute(const LineStore& current, std::optional<ChangeSpan> changed) {
  const LineHash hash = baseline.hash;
  const bool rehashAll = !changed || !current_hashed_;
  current_hashed_ = false;
  try {
    const std::size_t count = current.size();
    change_marks.assign(count, kUnchanged);
    deletion_markers.assign(count + 1, 0);
    if (count == 0) {
      deletion_markers[0] = 1;
      stale = false;
      return {};
    }
    const std::size_t before = current_hashes_.size();
    if (!rehashAll && changed->first + changed->removed <= before &&
        before - changed->removed + changed->added == count) {
      // Only the changed lines: the hashes after them move along.
      const auto at = current_hashes_.begin() + static_cast<std::ptrdiff_t>(changed->first);
      if (changed->added > changed->removed) {
        current_hashes_.insert(at, changed->added - changed->removed, 0);
      } else if (changed->removed > changed->added) {
        current_hashes_.erase(at, at + static_cast<std::ptrdiff_t>(changed->removed - changed->added));
      }
      for (std::size_t i = 0; i < changed->added; ++i) {
        current_hashes_[changed->first + i] = hash(current[changed->first + i]);
      }
    } else {
      hashLines(count, [&](std::size_t i) -> std::string_view { return current[i]; }, hash, current_hashes_);
    }
    current_hashed_ = true;
    auto script = editScript(baseline.hashes, current_hashes_, kMaxEditSteps);
    if (!script) return std::unexpected(script.error());
    if (!*script) {
      std::fill(change_marks.begin(), change_marks.end(), kModified);
    } else {
      marksFromScript(**script, count, change_marks, deletion_markers);
    }
    stale = false;
    return {};
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
}

}  // namespace core::line_diff
