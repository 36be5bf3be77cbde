// Colour themes: the theme record with its 78 colours, the ten built-in
// themes, the process-wide theme list and the active theme.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rendering/color.h"

namespace config {

using rendering::color::Color;

// One colour theme. Colours are named by the section and key under which a
// theme file sets them (`editor.selection_bg`); `bg` and `accent` have no
// section.
struct Theme {
  struct Panel {
    Color bg, border, scrollbar_thumb;
  };
  struct MenuBar {
    Color bg, text, hover_bg, separator, border;
  };
  struct TabBar {
    Color bg, active_bg, inactive_bg, text, border;
  };
  struct Editor {
    Color bg, text, gutter, gutter_highlight, cursor, selection_bg, current_line_bg, status_bar_bg,
        status_bar_text, bracket_match_border, word_highlight_border, indent_guide, indent_guide_active,
        sticky_scroll_bg, sticky_scroll_border, minimap_bg, minimap_viewport, fold_indicator,
        fold_indicator_hover, diff_added, diff_modified, diff_deleted;
  };
  struct FindBar {
    Color bg, text, input_bg, match_border, current_match_border, button_text, button_hover_bg;
  };
  struct FileTree {
    Color file_text, dir_text, selected_bg, drop_target_bg, toolbar_bg, toolbar_text, toolbar_border;
  };
  struct Syntax {
    Color keyword, string, comment, number, type_name, function, variable, operator_, punctuation, attribute,
        bough, parameter, speaker;
  };
  struct Diagnostics {
    Color error_underline, warning_underline, info_underline;
  };
  struct Controls {
    Color bg, bg_hover, bg_active, bg_disabled, fg, fg_disabled, border, border_hover, accent, accent_fg,
        focus_ring;
  };

  Color bg;      // window clear colour
  Color accent;  // welcome page title
  Panel panel;
  MenuBar menu_bar;
  TabBar tab_bar;
  Editor editor;
  FindBar find_bar;
  FileTree file_tree;
  Syntax syntax;
  Diagnostics diagnostics;
  Controls controls;
  std::string name;

  static constexpr std::size_t builtin_count = 10;
  // "Nord", "Dracula", "Gruvbox Dark", "Monokai", "Catppuccin Mocha",
  // "Nord Light", "Alucard", "Gruvbox Light", "Monokai Light",
  // "Catppuccin Latte"; the first is the default. Built when the program
  // starts, so other static initialisers must not read it.
  static const Theme themes[builtin_count];
};

// The "defaults" colours of a theme file; every colour of the record falls
// back to one of them.
enum class ThemeDefault { bg, text, border, accent, hover_bg, active_bg, gutter, selection_bg };

inline constexpr std::size_t theme_color_count = 78;

// One colour of the record, in record order.
struct ThemeColorInfo {
  std::string_view section;  // empty for `bg` and `accent`
  std::string_view key;
  ThemeDefault fallback;
  Color& (*get)(Theme&);
};

extern const ThemeColorInfo theme_colors[theme_color_count];

// The selectable themes: the ten built-in themes, then the custom themes
// sorted by name.
class ThemeList {
 public:
  std::size_t size() const noexcept { return Theme::builtin_count + custom_.size(); }
  const Theme& operator[](std::size_t index) const noexcept {
    return index < Theme::builtin_count ? Theme::themes[index] : custom_[index - Theme::builtin_count];
  }
  // Appends the custom themes (already sorted) after the built-in ones.
  void setCustomThemes(std::vector<Theme> custom) noexcept { custom_ = std::move(custom); }
  // Back to the built-in table alone.
  void reset() noexcept { custom_.clear(); }
  // The first entry whose name equals `name` byte for byte.
  std::optional<std::size_t> find(std::string_view name) const noexcept;

 private:
  std::vector<Theme> custom_;
};

// The process-wide theme list, the active theme (every drawing routine reads
// it) and the position of the active theme in the list. Main thread only.
ThemeList& themeList() noexcept;
const Theme& activeTheme() noexcept;
std::size_t activeThemeIndex() noexcept;

// Copies entry `index` of the theme list into the active theme and records the
// index. Widgets that keep their own copies of theme colours take them from
// the active theme afterwards.
void makeThemeActive(std::size_t index) noexcept;

// Start-up: makes active the first theme named `name`; without one the index
// is 0 and the active theme stays as it is (a copy of "Nord" at first).
void selectThemeByName(std::string_view name) noexcept;

// The `cycle_theme` action: the next theme of the list, wrapping around.
void cycleTheme() noexcept;

// The settings dialog's theme control.
std::size_t nextThemeIndex(std::size_t index, std::size_t count) noexcept;
std::size_t previousThemeIndex(std::size_t index, std::size_t count) noexcept;

}  // namespace config
