#include "module/suggest.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace module::suggest {

namespace {

constexpr unsigned char fold(unsigned char c) noexcept { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

bool equalIgnoringCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Levenshtein distance with ASCII case folding when it is at most `limit`,
// else limit + 1. Only the band of cells within `limit` of the diagonal is
// computed, and a row with no cell within the limit ends the work, so a long
// candidate costs its length times the limit, not times the target's length.
std::size_t boundedDistance(std::string_view a, std::string_view b, std::size_t limit,
                            std::vector<std::size_t>& prev, std::vector<std::size_t>& cur) {
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  const std::size_t over = limit + 1;
  if ((n > m ? n - m : m - n) > limit) return over;
  // Only cells within the band are ever read, and each row writes the band
  // and its two edges, so the rows need no clearing between candidates.
  if (prev.size() < m + 2) {
    prev.resize(m + 2);
    cur.resize(m + 2);
  }
  for (std::size_t j = 0; j <= std::min(m, limit); ++j) prev[j] = j;
  prev[std::min(m, limit) + 1] = over;
  for (std::size_t i = 1; i <= n; ++i) {
    const std::size_t lo = i > limit ? i - limit : 1;
    const std::size_t hi = std::min(m, i + limit);
    cur[lo - 1] = lo == 1 ? std::min(i, over) : over;
    std::size_t rowMin = cur[lo - 1];
    const unsigned char ca = fold(static_cast<unsigned char>(a[i - 1]));
    for (std::size_t j = lo; j <= hi; ++j) {
      const std::size_t cost = ca == fold(static_cast<unsigned char>(b[j - 1])) ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost, over});
      rowMin = std::min(rowMin, cur[j]);
    }
    if (hi < m) cur[hi + 1] = over;
    if (rowMin > limit) return over;
    std::swap(prev, cur);
  }
  return std::min(prev[m], over);
}

template <class Candidates>
std::optional<std::string> closestIn(std::string_view target, const Candidates& candidates) {
  if (target.empty() || candidates.empty()) return std::nullopt;
  const std::size_t threshold = std::min<std::size_t>(std::max<std::size_t>(target.size() / 3, 1), 3);
  std::size_t best = threshold + 1;
  std::optional<std::string_view> bestName;
  std::vector<std::size_t> prev, cur;
  for (const auto& c : candidates) {
    const std::string_view candidate(c);
    if (equalIgnoringCase(candidate, target)) continue;
    // Only a candidate closer than the best so far matters.
    const std::size_t limit = best - 1;
    const std::size_t d = boundedDistance(target, candidate, limit, prev, cur);
    if (d <= limit) {
      best = d;
      bestName = candidate;
    }
  }
  if (!bestName) return std::nullopt;
  return std::string(*bestName);
}

}  // namespace

std::optional<std::string> closest(std::string_view target, std::span<const std::string_view> candidates) {
  return closestIn(target, candidates);
}

std::optional<std::string> closest(std::string_view target, std::span<const std::string> candidates) {
  return closestIn(target, candidates);
}

std::string formatDidYouMean(std::string_view name) {
  std::string text = "did you mean '";
  text += name;
  text += "'?";
  return text;
}

}  // namespace module::suggest
