// Wyhash, final version 4 (the published reference with its default secret).
// Value hashing, list content hashes and enum IDs depend on these exact
// results: never change the algorithm without migrating stored data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace utils::wyhash {

namespace detail {
inline constexpr std::uint64_t kSecret[4] = {0xa0761d6478bd642full, 0xe7037ed1a0b428dbull,
                                             0x8ebc6af09c88c6e3ull, 0x589965cc75374cc3ull};

// Replaces the two factors with their 128-bit product: the low half lands in a, the high half in
// b. Both arguments are overwritten, so the product is computed before either is assigned.
inline void mum(std::uint64_t& a, std::uint64_t& b) noexcept {
  unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
  a = static_cast<std::uint64_t>(r);
  b = static_cast<std::uint64_t>(r >> 64);
}
inline std::uint64_t mix(std::uint64_t a, std::uint64_t b) noexcept {
  mum(a, b);
  return a ^ b;
}
// Copying through memcpy allows a p of any alignment. The bytes are taken in the machine's own
// order, so stored hashes carry over only between machines of the same byte order.
inline std::uint64_t r8(const unsigned char* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline std::uint64_t r4(const unsigned char* p) noexcept {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
// Needs k from 1 to 3, and then covers every byte without branching: k = 1 reads p[0] three times,
// k = 2 reads p[0], p[1], p[1], and k = 3 reads each byte once.
inline std::uint64_t r3(const unsigned char* p, std::size_t k) noexcept {
  return (static_cast<std::uint64_t>(p[0]) << 16) | (static_cast<std::uint64_t>(p[k >> 1]) << 8) | p[k - 1];
}
}  // namespace detail

// With len 0 no byte is read, so data may then be null.
inline std::uint64_t hash(std::uint64_t seed, const void* data, std::size_t len) noexcept {
  using namespace detail;
  const auto* p = static_cast<const unsigned char*>(data);
  seed ^= mix(seed ^ kSecret[0], kSecret[1]);
  std::uint64_t a = 0, b = 0;
  if (len <= 16) {
    if (len >= 4) {
      // Four reads that overlap as needed to cover 4 to 16 bytes. For len 5 the shift gives 0, so
      // a takes bytes 0-3 twice and b bytes 1-4 twice; for len 16 it gives 8, so the reads start
      // at 0, 8, 12 and 4.
      a = (r4(p) << 32) | r4(p + ((len >> 3) << 2));
      b = (r4(p + len - 4) << 32) | r4(p + len - 4 - ((len >> 3) << 2));
    } else if (len > 0) {
      a = r3(p, len);
      b = 0;
    }
  } else {
    std::size_t i = len;
    if (i >= 48) {
      std::uint64_t see1 = seed, see2 = seed;
      do {
        seed = mix(r8(p) ^ kSecret[1], r8(p + 8) ^ seed);
        see1 = mix(r8(p + 16) ^ kSecret[2], r8(p + 24) ^ see1);
        see2 = mix(r8(p + 32) ^ kSecret[3], r8(p + 40) ^ see2);
        p += 48;
        i -= 48;
      } while (i >= 48);
      seed ^= see1 ^ see2;
    }
    while (i > 16) {
      seed = mix(r8(p) ^ kSecret[1], r8(p + 8) ^ seed);
      i -= 16;
      p += 16;
    }
    // Takes the last 16 bytes of the input, stepping back over bytes already mixed if fewer
    // remain. For len 100, two 48-byte rounds leave i = 4, so 12 bytes are read again; len above
    // 16 keeps this inside the buffer.
    a = r8(p + i - 16);
    b = r8(p + i - 8);
  }
  a ^= kSecret[1];
  b ^= seed;
  mum(a, b);
  // The length separates inputs that load the same a and b, such as one zero byte and two.
  return mix(a ^ kSecret[0] ^ len, b ^ kSecret[1]);
}

inline std::uint64_t hash(std::uint64_t seed, std::string_view bytes) noexcept {
  return hash(seed, bytes.data(), bytes.size());
}

}  // namespace utils::wyhash
