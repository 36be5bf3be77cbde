// Maps keyed by a file path that own their key and accept a string_view for
// lookups, so a query never copies the path it asks about.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace analysis {

struct PathHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

template <class V>
using PathMap = std::unordered_map<std::string, V, PathHash, std::equal_to<>>;

}  // namespace analysis
