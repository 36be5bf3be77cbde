// What the saving child writes: numbered versions of five story sources,
// already in canonical layout with every ID stamped (formatting and stamping
// on save keep them as they are), so each file on disk is either its old text
// or exactly one of these.
#pragma once

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utils/uuid.h"

namespace e2e {

inline constexpr std::array<std::string_view, 5> kSavedSources = {"main.qorl", "shed.qorl", "beds.qorl",
                                                                 "roses.qorl", "pond.qorl"};

inline std::string versionText(std::size_t file, std::uint64_t version) {
  auto id = [&](std::uint64_t n) {
    return std::string(utils::uuid::UUID::create(file * 1'000'000'007ull + version * 4 + n).view());
  };
  std::string out = "=== f";
  out += std::to_string(file);
  out += "_v";
  out += std::to_string(version);
  out += " @";
  out += id(0);
  out += " {\n    :Gardener: \"File ";
  out += std::to_string(file);
  out += ", version ";
  out += std::to_string(version);
  out += ".\" @";
  out += id(1);
  out += "\n    fin\n}\n";
  return out;
}

// The version a text claims to be ("_v" and its number in the first line).
inline std::optional<std::uint64_t> claimedVersion(std::string_view text) {
  const std::size_t at = text.find("_v");
  if (at == std::string_view::npos) return std::nullopt;
  std::uint64_t v = 0;
  const char* begin = text.data() + at + 2;
  const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), v);
  if (ec != std::errc() || end == begin) return std::nullopt;
  return v;
}

}  // namespace e2e
