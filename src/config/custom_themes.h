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
// the four required default colours.
std::optional<Theme> parseThemeFile(std::string_view text, std::string name);

// Every qualifying "*.json" regular file of `folder`, sorted by name in byte
// order. Problems drop the file (or end the listing); nothing is logged.
std::vector<Theme> loadCustomThemesFrom(const std::filesystem::path& folder);

// The folder "themes" of the per-user folder; no themes without a
// configuration home.
std::vector<Theme> loadCustomThemes();

}  // namespace config::custom_themes
