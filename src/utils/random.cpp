/*
 * Draws bounded integers and keeps a set of generators for each thread, one per Stream. Seeding by
 * hand and seeding on first use set the same flag, so a generator seeded by hand is not reseeded
 * later. The state is thread_local and needs no lock.
 */
#include "utils/random.h"

#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace utils::random {

std::uint64_t Xoshiro256::below(std::uint64_t bound) noexcept {
  if (bound == 0) return 0;
  // Lemire's multiply-shift with rejection of the biased low range.
  unsigned __int128 m = static_cast<unsigned __int128>(next()) * bound;
  auto low = static_cast<std::uint64_t>(m);
  if (low < bound) {
    // Unsigned -bound is 2^64 - bound, so this is 2^64 mod bound: for bound 3 it is 1, and only
    // low == 0 is redrawn. It is below bound, so the outer test often spares the division.
    const std::uint64_t threshold = -bound % bound;
    while (low < threshold) {
      m = static_cast<unsigned __int128>(next()) * bound;
      low = static_cast<std::uint64_t>(m);
    }
  }
  return static_cast<std::uint64_t>(m >> 64);
}

std::uint64_t systemSeed() noexcept {
  unsigned char bytes[8];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // No random source: fall back to the clock rather than a fixed seed.
      const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
      return now ^ 0xA0761D6478BD642Full;
    }
    // getrandom may return fewer bytes than asked, so the loop continues after those already
    // stored.
    got += static_cast<std::size_t>(n);
  }
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | bytes[i];
  return v;
}

namespace {
struct ThreadGenerators {
  Xoshiro256 gen[2];
  bool seeded[2] = {false, false};
};
thread_local ThreadGenerators tls;
}  // namespace

Xoshiro256& threadGenerator(Stream stream) noexcept {
  const auto i = static_cast<int>(stream);
  if (!tls.seeded[i]) {
    tls.gen[i].reseed(systemSeed());
    tls.seeded[i] = true;
  }
  return tls.gen[i];
}

void seedThreadGenerator(Stream stream, std::uint64_t seed) noexcept {
  const auto i = static_cast<int>(stream);
  tls.gen[i].reseed(seed);
  tls.seeded[i] = true;
}

}  // namespace utils::random
