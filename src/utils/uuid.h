// 17-character line IDs: "XXXXXXXX-XXXXXXXX" over digits and upper-case letters.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace utils::uuid {

struct UUID {
  static constexpr std::size_t kLength = 17;
  static constexpr std::string_view kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

  std::array<char, kLength> bytes;

  // The nil ID "00000000-00000000".
  static constexpr UUID nil() noexcept {
    UUID id{};
    for (auto& c : id.bytes) c = '0';
    id.bytes[8] = '-';
    return id;
  }
  // Derived ID: the same seed gives the same ID everywhere.
  static UUID create(std::uint64_t seed) noexcept;
  // Random ID from the calling thread's line-ID generator.
  static UUID make() noexcept;
  // The text itself when it is a well-formed ID, else the nil ID.
  static UUID fromString(std::string_view text) noexcept;
  static bool isValid(std::string_view text) noexcept;

  std::string_view view() const noexcept { return {bytes.data(), bytes.size()}; }
  bool isNil() const noexcept {
    // Two words and the dash rather than a 17-byte compare: every stamped
    // line asks this.
    constexpr std::uint64_t kZeros = 0x3030303030303030;  // "00000000"
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, bytes.data(), 8);
    std::memcpy(&b, bytes.data() + 9, 8);
    return a == kZeros && b == kZeros && bytes[8] == '-';
  }
  friend bool operator==(const UUID&, const UUID&) = default;
  friend auto operator<=>(const UUID&, const UUID&) = default;
};

}  // namespace utils::uuid
