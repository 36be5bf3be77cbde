// The gap array of moved positions: after any run of replacements, each
// moving the later elements, it reads as a plain vector edited the same way.
#include "utils/gap_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

struct Pair {
  std::uint32_t at = 0;
  std::uint32_t line = 0;
  friend bool operator==(const Pair&, const Pair&) = default;
};
struct PairShift {
  static Pair apply(Pair p, Pair d) noexcept { return Pair{p.at + d.at, p.line + d.line}; }
  static Pair add(Pair a, Pair b) noexcept { return Pair{a.at + b.at, a.line + b.line}; }
  static Pair negate(Pair d) noexcept { return Pair{0u - d.at, 0u - d.line}; }
};
using Pairs = utils::GapArray<Pair, Pair, PairShift>;

// Replacements clustered as typing makes them (mostly near the last one),
// with jumps to both ends and far away, removals of long runs and inserts
// larger than any gap, checked element by element after every step.
TEST(GapArray, ReadsAsAVectorEditedAlike) {
  std::mt19937 rng(2024);
  std::vector<Pair> model;
  for (std::uint32_t i = 0; i < 300; ++i) model.push_back({i * 3, i});
  Pairs gap(model);
  std::size_t last = 0;
  for (int step = 0; step < 5000; ++step) {
    const std::size_t n = model.size();
    std::size_t pos = 0;
    switch (rng() % 6) {
      case 0: pos = 0; break;
      case 1: pos = n; break;
      case 2: pos = n ? rng() % (n + 1) : 0; break;
      default: pos = std::min(n, last + rng() % 5 - std::min<std::size_t>(last, 2)); break;
    }
    const std::size_t removed = std::min(n - pos, rng() % 7 == 0 ? std::size_t{rng() % 200} : std::size_t{rng() % 3});
    std::vector<Pair> added(rng() % 9 == 0 ? 300 + rng() % 300 : rng() % 4);
    for (Pair& p : added) p = {static_cast<std::uint32_t>(rng()), static_cast<std::uint32_t>(rng() % 100)};
    const Pair delta{static_cast<std::uint32_t>(static_cast<int>(rng() % 21) - 10),
                     static_cast<std::uint32_t>(static_cast<int>(rng() % 5) - 2)};
    gap.replace(pos, removed, added, delta);
    model.erase(model.begin() + static_cast<std::ptrdiff_t>(pos),
                model.begin() + static_cast<std::ptrdiff_t>(pos + removed));
    for (std::size_t i = pos; i < model.size(); ++i) model[i] = PairShift::apply(model[i], delta);
    model.insert(model.begin() + static_cast<std::ptrdiff_t>(pos), added.begin(), added.end());
    last = pos + added.size();
    ASSERT_EQ(gap.size(), model.size()) << "step " << step;
    ASSERT_TRUE(gap == model) << "step " << step;
  }
  gap.clear();
  EXPECT_TRUE(gap.empty());
  gap.push_back({7, 1});
  EXPECT_EQ(gap.toVector(), (std::vector<Pair>{Pair{7, 1}}));
}

}  // namespace
