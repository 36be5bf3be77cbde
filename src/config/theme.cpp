/*
 * Holds the theme list, a separate copy of the active theme and its index. Changing the list
 * leaves that copy as it was until makeThemeActive copies an entry again; start-up selection and
 * cycling both go through that function.
 */
#include "config/theme.h"

namespace config {

namespace {

ThemeList g_theme_list;
std::size_t g_active_index = 0;

// Built on first use: the built-in table is itself initialised at start-up.
Theme& activeThemeRecord() noexcept {
  static Theme active = Theme::themes[0];
  return active;
}

}  // namespace

std::optional<std::size_t> ThemeList::find(std::string_view name) const noexcept {
  for (std::size_t i = 0; i < size(); ++i) {
    if ((*this)[i].name == name) return i;
  }
  return std::nullopt;
}

ThemeList& themeList() noexcept { return g_theme_list; }

const Theme& activeTheme() noexcept { return activeThemeRecord(); }

std::size_t activeThemeIndex() noexcept { return g_active_index; }

void makeThemeActive(std::size_t index) noexcept {
  // An index past the end changes neither the copy nor the index.
  if (index >= g_theme_list.size()) return;
  activeThemeRecord() = g_theme_list[index];
  g_active_index = index;
}

void selectThemeByName(std::string_view name) noexcept {
  if (const auto found = g_theme_list.find(name)) {
    makeThemeActive(*found);
  } else {
    // The next cycleTheme then moves to entry 1.
    g_active_index = 0;
  }
}

void cycleTheme() noexcept { makeThemeActive(nextThemeIndex(g_active_index, g_theme_list.size())); }

std::size_t nextThemeIndex(std::size_t index, std::size_t count) noexcept {
  // The zero test avoids a modulo by zero; with 10 themes, 9 wraps to 0.
  return count == 0 ? 0 : (index + 1) % count;
}

std::size_t previousThemeIndex(std::size_t index, std::size_t count) noexcept {
  if (count == 0) return 0;
  // Subtracting from an unsigned 0 would wrap to a huge index; with 10 themes, 0 gives 9.
  return index == 0 ? count - 1 : index - 1;
}

}  // namespace config
