// The user's own colour themes: one JSON file per theme in the folder
// "themes" of the per-user folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/theme.h"
#include "rendering/color.h"

namespace config::custom_themes {

// "#RRGGBB" or "#RRGGBBAA", the "#" optional; none for anything else.
std::optional<rendering::color::Color> parseHexColor(std::string_view text) noexcept;

// One theme file's text; none when the file breaks the format or lacks one of
// the four required default colours, and then `why`, when given, says what is
// wrong (a JSON syntax error with its line and column, "line:column: what").
std::optional<Theme> parseThemeFile(std::string_view text, std::string name, std::string* why = nullptr);

// A theme file that could not be read or used: its file name and why.
struct ThemeFailure {
  std::string file;
  std::string reason;
};

// Every qualifying "*.json" regular file of `folder`, sorted by name in byte
// order. A file that cannot be read or used is dropped, the others still
// load; each dropped file goes to `failures` when given (nothing is logged
// here).
std::vector<Theme> loadCustomThemesFrom(const std::filesystem::path& folder,
                                        std::vector<ThemeFailure>* failures = nullptr);

// The folder "themes" of the per-user folder; no themes without a
// configuration home.
std::vector<Theme> loadCustomThemes(std::vector<ThemeFailure>* failures = nullptr);

}  // namespace config::custom_themes
