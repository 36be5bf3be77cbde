// The window's menu bar (File, Edit, Help) and the context menus of the file
// tree, the tab strip, the gutter and the editor text. Both kinds share one row
// record and one dropdown layout; rows hold the id of a command that the shell
// runs at once when the row is clicked. A hint shows the row's shortcut; the
// File rows' hints are also chords the window runs when no key binding takes
// them (fileRowForChord). The open state lives in these small records, owned
// by the application.
//
// Layout, interface font with line height L: the bar is 36 high across the
// window; title cells run from x 0, each the title's width + 24. A dropdown is
// 32 + its widest row (label, plus hint + 32 when there is a hint) wide and
// 2 + rows + 4 high, where a separator row is 9 high and any other L + 4; rows start
// 2 below its top. A bar dropdown hangs from its title cell at y 36; a context
// menu opens at its point, moved back inside the window (never below 0).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/theme.h"
#include "input/commands.h"
#include "input/keys.h"
#include "rendering/canvas.h"
#include "ui/metrics.h"
#include "ui/rect.h"
#include "utils/result.h"

namespace ui {

struct MenuItem {
  std::string_view label;
  std::string_view hint;  // the shortcut as shown; may be empty
  std::optional<input::Command> action;  // none on separators
  bool separator = false;
};

// What a press did: the command to run (none when nothing was chosen) and
// whether the press was left for the rest of the window.
struct MenuPress {
  std::optional<input::Command> action;
  bool not_handled = false;
  friend constexpr bool operator==(const MenuPress&, const MenuPress&) = default;
};

inline constexpr MenuItem menuRow(std::string_view label, std::string_view hint, input::Command action) {
  return MenuItem{label, hint, action, false};
}
inline constexpr MenuItem menuSeparator() { return MenuItem{{}, {}, std::nullopt, true}; }

namespace menu {

inline constexpr float kBarHeight = metrics::kMenuBarHeight;
inline constexpr float kTitlePadding = 12.0f;
inline constexpr float kSeparatorHeight = 9.0f;
inline constexpr float kTopPadding = 2.0f;
inline constexpr float kBottomPadding = 4.0f;

// Width and height of a dropdown for the rows; zero without the interface font.
Rect dropdownSize(const rendering::Canvas& canvas, std::span<const MenuItem> items) noexcept;
// The row under the point inside a dropdown at `rect` (separators included).
std::optional<std::size_t> rowAt(const rendering::Canvas& canvas, std::span<const MenuItem> items, Rect rect,
                                 float x, float y) noexcept;
// Shadow, body and ring, the rows with separators, the hovered row and the hints,
// between z and z + 0.12.
Result<void> paintDropdown(rendering::Canvas& canvas, std::span<const MenuItem> items, Rect rect,
                           std::optional<std::size_t> hovered, float z, const config::Theme& theme);

}  // namespace menu

struct MenuBar {
  static constexpr std::array<std::string_view, 3> titles = {"File", "Edit", "Help"};

  static constexpr std::array<MenuItem, 8> file_items = {{
      menuRow("New Project", "Ctrl + Shift + N", input::Command::newProject),
      menuRow("Open Project", "Ctrl + Shift + O", input::Command::openProject),
      menuRow("Close Project", "", input::Command::closeProject),
      menuSeparator(),
      menuRow("Save", "Ctrl + S", input::Command::saveActiveTab),
      menuRow("Save All", "Ctrl + Shift + S", input::Command::saveAll),
      menuSeparator(),
      menuRow("Quit", "Ctrl + Shift + Q", input::Command::quit),
  }};

  static constexpr std::array<MenuItem, 20> edit_items = {{
      menuRow("Undo", "Ctrl + Z", input::Command::undo),
      menuRow("Redo", "Ctrl + Shift + Z", input::Command::redo),
      menuSeparator(),
      menuRow("Cut", "Ctrl + X", input::Command::cut),
      menuRow("Copy", "Ctrl + C", input::Command::copy),
      menuRow("Paste", "Ctrl + V", input::Command::paste),
      menuSeparator(),
      menuRow("Select All", "Ctrl + A", input::Command::selectAll),
      menuSeparator(),
      menuRow("Find", "Ctrl + F", input::Command::find),
      menuRow("Replace", "Ctrl + R", input::Command::replace),
      menuRow("Find in Files", "Ctrl + Shift + F", input::Command::findInFiles),
      menuSeparator(),
      menuRow("Go to Line", "Ctrl + G", input::Command::goToLine),
      menuSeparator(),
      menuRow("Go to Definition", "F12", input::Command::gotoDefinition),
      menuRow("Find References", "Shift + F12", input::Command::findReferences),
      menuRow("Rename Symbol", "F2", input::Command::renameSymbol),
      menuSeparator(),
      menuRow("Settings", "Ctrl + ,", input::Command::settings),
  }};

  static constexpr std::array<MenuItem, 9> help_items = {{
      menuRow("Take a Tour", "", input::Command::startTour),
      menuSeparator(),
      menuRow("Qorl Syntax", "", input::Command::syntaxHelp),
      menuRow("Themes", "", input::Command::themesHelp),
      menuSeparator(),
      menuRow("Check for Updates", "", input::Command::checkForUpdates),
      menuRow("Reveal Log File", "", input::Command::revealLog),
      menuSeparator(),
      menuRow("About", "", input::Command::about),
  }};

  std::optional<std::size_t> open_menu;
  std::optional<std::size_t> hovered;  // a row of the open menu

  // The rows of menu 0 (File), 1 (Edit) or 2 (Help); empty for any other index.
  static std::span<const MenuItem> items(std::size_t menu) noexcept;
  // The File row whose hint is `chord` ("Ctrl + Shift + Q": Ctrl is the
  // command key); the window runs it when no key binding took the chord, so
  // that the hint of a row without a binding (New Project, Open Project,
  // Quit) is a chord that works.
  static std::optional<input::Command> fileRowForChord(const input::KeySpec& chord) noexcept;
  // The title cell under the point.
  static std::optional<std::size_t> hitTestBar(const rendering::Canvas& canvas, float x, float y) noexcept;
  // The title cell of a menu (x, 0, width, 36).
  static Rect titleCell(const rendering::Canvas& canvas, std::size_t menu) noexcept;
  // The dropdown of a menu under its title; zero without the interface font.
  static Rect dropdownRect(std::size_t menu, const rendering::Canvas& canvas) noexcept;

  // The bar's handlers take the window it paints across; a point outside the
  // window is over no title and no row.
  void handleMouseMove(const Rect& window, const rendering::Canvas& canvas, float x, float y) noexcept;
  MenuPress handleMouseDown(const Rect& window, const rendering::Canvas& canvas, float x, float y) noexcept;

  // The bar (z 0.9 to 0.92) across the window, and the open dropdown (1.48 to 1.6).
  Result<void> paint(rendering::Canvas& canvas, const Rect& window, const config::Theme& theme) const;
};

struct ContextMenu {
  static constexpr std::size_t kStorage = 9;

  static constexpr std::array<MenuItem, 11> file_items = {{
      menuRow("New File", "", input::Command::newFileAtContext),
      menuRow("New Folder", "", input::Command::newFolderAtContext),
      menuSeparator(),
      menuRow("Rename", "", input::Command::renameFile),
      menuRow("Duplicate", "", input::Command::duplicateFile),
      menuRow("Delete", "", input::Command::deleteFile),
      menuSeparator(),
      menuRow("Copy Relative Path", "", input::Command::copyFileRelativePath),
      menuRow("Copy Absolute Path", "", input::Command::copyFilePath),
      menuSeparator(),
      menuRow("Reveal in File Manager", "", input::Command::revealInFileManager),
  }};

  static constexpr std::array<MenuItem, 7> tab_items = {{
      menuRow("Close", "", input::Command::closeContextTab),
      menuRow("Close Others", "", input::Command::closeOtherTabs),
      menuRow("Close to Left", "", input::Command::closeTabsToLeft),
      menuRow("Close to Right", "", input::Command::closeTabsToRight),
      menuSeparator(),
      menuRow("Copy Relative Path", "", input::Command::copyRelativePath),
      menuRow("Copy Absolute Path", "", input::Command::copyPath),
  }};

  static constexpr std::array<MenuItem, 7> gutter_items = {{
      menuRow("Toggle Bookmark", "Super + M", input::Command::toggleBookmark),
      menuRow("Show All Bookmarks", "Super + Shift + M", input::Command::showBookmarks),
      menuSeparator(),
      menuRow("Next Bookmark", "F3", input::Command::nextBookmark),
      menuRow("Previous Bookmark", "Shift + F3", input::Command::prevBookmark),
      menuSeparator(),
      menuRow("Clear All Bookmarks", "", input::Command::clearAllBookmarks),
  }};

  // The editor menu's seven fixed rows; an actor row may follow.
  static constexpr std::array<MenuItem, 7> editor_items = {{
      menuRow("Cut", "Ctrl + X", input::Command::cut),
      menuRow("Copy", "Ctrl + C", input::Command::copy),
      menuRow("Paste", "Ctrl + V", input::Command::paste),
      menuSeparator(),
      menuRow("Go to Definition", "F12", input::Command::gotoDefinition),
      menuRow("Find References", "Shift + F12", input::Command::findReferences),
      menuRow("Rename Symbol", "F2", input::Command::renameSymbol),
  }};

  std::optional<std::size_t> hovered;
  std::string context;       // the editor menu's actor name (owned)
  std::string context_path;  // the file-tree entry the menu was opened on (owned)
  std::optional<std::size_t> tab_index;  // the tab the menu was opened on
  float x = 0.0f;
  float y = 0.0f;
  bool open = false;

  // The rows shown: a static table, or the menu's own storage for the editor menu.
  std::span<const MenuItem> items() const noexcept {
    return from_storage_ ? std::span<const MenuItem>(storage_.data(), stored_) : table_;
  }

  // Opens a static table at the point (the file-tree, tab and gutter menus).
  void openTable(std::span<const MenuItem> table, float atX, float atY) noexcept;
  // Opens the editor menu: 7 rows, or 9 with an actor name ("Go to Actor" when its
  // notes file exists, else "Create Actor").
  void openEditorMenu(std::optional<std::string_view> actor, bool actorFileExists, float atX, float atY);
  void close() noexcept { open = false; hovered.reset(); }

  // The menu at its point, moved back inside the window where it would cross
  // the right or bottom edge (and never past the left or top one).
  Rect dropdownRect(const rendering::Canvas& canvas, const Rect& window) const noexcept;
  void handleMouseMove(const Rect& window, const rendering::Canvas& canvas, float x, float y) noexcept;
  MenuPress handleMouseDown(const Rect& window, const rendering::Canvas& canvas, float x, float y) noexcept;
  // The open menu at z 1.98 to 2.1.
  Result<void> paint(rendering::Canvas& canvas, const Rect& window, const config::Theme& theme) const;

 private:
  std::span<const MenuItem> table_;
  std::array<MenuItem, kStorage> storage_{};
  std::size_t stored_ = 0;
  bool from_storage_ = false;  // rows live in storage_, so a copy shows its own
};

}  // namespace ui
