/*
 * Translates line and column positions from an old text to a new one. diffLines strips the lines
 * both texts share at the start and end, diffs the hashes of what remains and gathers the edit
 * script into hunks in ascending order. hunkOf and mapLine binary-search those hunks by old_first,
 * so they depend on that order. mapColumn compares one pair of lines directly and needs no map.
 */
#include "core/line_map.h"

#include <algorithm>
#include <new>

#include "core/line_diff.h"

namespace core {

const LineHunk* LineMap::hunkOf(std::size_t line) const noexcept {
  // The last hunk starting at or before the line.
  auto it = std::upper_bound(hunks.begin(), hunks.end(), line,
                             [](std::size_t l, const LineHunk& h) { return l < h.old_first; });
  if (it == hunks.begin()) return nullptr;
  --it;
  // A pure insertion has old_count 0, so it contains no old line and gives null here.
  return line < it->old_first + it->old_count ? &*it : nullptr;
}

std::size_t LineMap::mapLine(std::size_t line) const noexcept {
  const std::size_t lastNew = new_lines > 0 ? new_lines - 1 : 0;
  if (line >= old_lines) return lastNew;
  auto it = std::upper_bound(hunks.begin(), hunks.end(), line,
                             [](std::size_t l, const LineHunk& h) { return l < h.old_first; });
  if (it == hunks.begin()) return std::min(line, lastNew);
  const LineHunk& h = *(it - 1);
  if (line >= h.old_first + h.old_count) {
    // Below the hunk: shifted by everything the hunks up to it changed.
    return std::min(line - (h.old_first + h.old_count) + h.new_first + h.new_count, lastNew);
  }
  // A removed line lands on whatever now follows the removal.
  if (h.new_count == 0) return std::min(h.new_first, lastNew);
  return std::min(h.new_first + std::min(line - h.old_first, h.new_count - 1), lastNew);
}

std::size_t mapColumn(std::string_view before, std::string_view after, std::size_t col) noexcept {
  col = std::min(col, before.size());
  const std::size_t shorter = std::min(before.size(), after.size());
  std::size_t prefix = 0;
  while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
  if (col <= prefix) return col;
  std::size_t suffix = 0;
  while (suffix < shorter - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) ++suffix;
  // Columns in the common ending keep their distance from the end: "f(x)" to "f(yy)" takes column
  // 3 to 5 - (4 - 3) = 4.
  if (suffix > 0 && col >= before.size() - suffix) return after.size() - (before.size() - col);
  return std::min(col, after.size() - suffix);
}

Result<LineMap> diffLines(const LineStore& before, std::span<const std::string_view> after) {
  try {
    LineMap map;
    map.old_lines = before.size();
    map.new_lines = after.size();
    const std::size_t n = before.size();
    const std::size_t m = after.size();
    std::size_t head = 0;
    while (head < n && head < m && before[head] == after[head]) ++head;
    // Stopping at n - head and m - head keeps a repeated line from being counted in both runs.
    std::size_t tail = 0;
    while (tail < n - head && tail < m - head && before[n - 1 - tail] == after[m - 1 - tail]) ++tail;
    const std::size_t oldMid = n - head - tail;
    const std::size_t newMid = m - head - tail;
    if (oldMid == 0 && newMid == 0) return map;

    std::vector<std::uint64_t> a(oldMid), b(newMid);
    for (std::size_t i = 0; i < oldMid; ++i) a[i] = line_diff::fnv1a(before[head + i]);
    for (std::size_t j = 0; j < newMid; ++j) b[j] = line_diff::fnv1a(after[head + j]);
    auto script = line_diff::editScript(a, b, kMaxLineDiffSteps);
    if (!script) return std::unexpected(script.error());
    // Past the step limit, the whole middle becomes one hunk.
    if (!*script) {
      map.hunks.push_back({head, oldMid, head, newMid});
      return map;
    }

    std::size_t i = head;
    std::size_t j = head;
    bool open = false;
    // Must run before i and j advance, since a new hunk starts at their current values.
    auto hunk = [&]() -> LineHunk& {
      if (!open) map.hunks.push_back({i, 0, j, 0}), open = true;
      return map.hunks.back();
    };
    for (const line_diff::Op op : **script) {
      switch (op) {
        case line_diff::Op::equal:
          if (before[i] == after[j]) {
            open = false;
          } else {  // equal hashes, different bytes
            LineHunk& h = hunk();
            ++h.old_count, ++h.new_count;
          }
          ++i, ++j;
          break;
        case line_diff::Op::remove:
          ++hunk().old_count;
          ++i;
          break;
        case line_diff::Op::insert:
          ++hunk().new_count;
          ++j;
          break;
      }
    }
    return map;
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
}

}  // namespace core
