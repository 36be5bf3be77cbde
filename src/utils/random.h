// xoshiro256++ seeded through SplitMix64, and the per-thread generators.
#pragma once

#include <cstdint>

namespace utils::random {

// One SplitMix64 step: advances `state` and returns the next output.
constexpr std::uint64_t splitMix64(std::uint64_t& state) noexcept {
  state += 0x9E3779B97F4A7C15ull;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

class Xoshiro256 {
 public:
  constexpr Xoshiro256() noexcept = default;
  constexpr explicit Xoshiro256(std::uint64_t seed) noexcept { reseed(seed); }

  // The four state words are the first four SplitMix64 outputs for `seed`.
  constexpr void reseed(std::uint64_t seed) noexcept {
    for (auto& word : s_) word = splitMix64(seed);
  }

  constexpr std::uint64_t next() noexcept {
    const std::uint64_t result = rotl(s_[0] + s_[3], 23) + s_[0];
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }

  // Uniform integer in [0, bound) without modulo bias; bound 0 gives 0.
  std::uint64_t below(std::uint64_t bound) noexcept;
  // Uniform float in [0, 1).
  double unitDouble() noexcept { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

  struct State {
    std::uint64_t s[4];
    friend bool operator==(const State&, const State&) = default;
  };
  constexpr State state() const noexcept { return {{s_[0], s_[1], s_[2], s_[3]}}; }
  constexpr void setState(const State& st) noexcept {
    for (int i = 0; i < 4; ++i) s_[i] = st.s[i];
  }

 private:
  static constexpr std::uint64_t rotl(std::uint64_t x, int k) noexcept { return (x << k) | (x >> (64 - k)); }
  std::uint64_t s_[4] = {0, 0, 0, 0};
};

// 8 bytes from the system's random source as a little-endian integer.
std::uint64_t systemSeed() noexcept;

// A thread's own generator, seeded from the system's random source on first use.
// Each purpose has its own generator, so drawing IDs never shifts story randomness.
enum class Stream { LineIds, Builtins };
Xoshiro256& threadGenerator(Stream stream) noexcept;

// Seeds the calling thread's generator for `stream` deterministically (tests,
// `qorl run --seed`). Later draws on this thread follow from `seed`.
void seedThreadGenerator(Stream stream, std::uint64_t seed) noexcept;

}  // namespace utils::random
