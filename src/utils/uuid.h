// 17-character line IDs: "XXXXXXXX-XXXXXXXX" over digits and upper-case letters.
#pragma once

#include <array>
#include <cstdint>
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
  bool isNil() const noexcept { return *this == nil(); }
  friend bool operator==(const UUID&, const UUID&) = default;
  friend auto operator<=>(const UUID&, const UUID&) = default;
};

}  // namespace utils::uuid
