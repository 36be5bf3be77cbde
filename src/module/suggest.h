// "Did you mean" suggestions: the closest known name to a misspelt one.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace module::suggest {

// The candidate closest to `target` by case-insensitive edit distance, within
// a threshold of min(max(len/3, 1), 3) edits; ties keep the earlier candidate.
// A candidate equal to the target ignoring case is never suggested. None for an
// empty target or no candidates.
std::optional<std::string> closest(std::string_view target, std::span<const std::string_view> candidates);
std::optional<std::string> closest(std::string_view target, std::span<const std::string> candidates);

// "did you mean '" + name + "'?"
std::string formatDidYouMean(std::string_view name);

}  // namespace module::suggest
