/*
 * Finds the candidate string nearest to a given name by edit distance, ignoring ASCII case, and
 * words a name as a question. Both closest overloads forward to one template, which filters
 * candidates by length before scoring them. The formatting function is independent and simply
 * quotes the name it is given.
 */
#include "backend/suggest.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace backend::suggest {

namespace {

constexpr unsigned char fold(unsigned char c) noexcept { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

bool equalIgnoringCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Levenshtein distance with ASCII case folding, two rows.
std::size_t distance(std::string_view a, std::string_view b, std::vector<std::size_t>& prev,
                     std::vector<std::size_t>& cur) {
  prev.resize(b.size() + 1);
  cur.resize(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    const unsigned char ca = fold(static_cast<unsigned char>(a[i - 1]));
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = ca == fold(static_cast<unsigned char>(b[j - 1])) ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
    }
    // The finished row becomes prev, so the result is read from prev, even when a is empty and the
    // loop never runs.
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

template <class Candidates>
std::optional<std::string> closestIn(std::string_view target, const Candidates& candidates) {
  if (target.empty() || candidates.empty()) return std::nullopt;
  // Allowed edits are a third of the target length, clamped to 1 through 3: length 2 allows 1,
  // length 7 allows 2, length 12 allows 3.
  const std::size_t threshold = std::min<std::size_t>(std::max<std::size_t>(target.size() / 3, 1), 3);
  std::size_t best = threshold + 1;
  std::optional<std::string_view> bestName;
  std::vector<std::size_t> prev, cur;
  for (const auto& c : candidates) {
    const std::string_view candidate(c);
    if (equalIgnoringCase(candidate, target)) continue;
    // Edit distance is never below the length difference, so a larger gap skips the costly table.
    // Sizes are unsigned, hence the smaller is subtracted from the larger.
    const std::size_t diff =
        candidate.size() > target.size() ? candidate.size() - target.size() : target.size() - candidate.size();
    if (diff > threshold) continue;
    const std::size_t d = candidate.empty() ? target.size() : distance(target, candidate, prev, cur);
    // The strict comparison keeps the earliest candidate on a tie.
    if (d <= threshold && d < best) {
      best = d;
      bestName = candidate;
    }
  }
  if (!bestName) return std::nullopt;
  // Copies the text, because bestName only views the caller's storage.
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

}  // namespace backend::suggest
