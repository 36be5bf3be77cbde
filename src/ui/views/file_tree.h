// The sidebar's file tree: one folder shown as an expandable tree of folders
// and the files whose names carry an allowed extension.
//
// The entries are a flat pre-order list: the children of an expanded folder
// follow it directly, one level deeper, and a folder's children are present
// exactly when it is expanded. Selection, anchor, drop target and drag hover
// are indices into that list; every operation that moves entries remaps them.
//
// Nothing here writes to disk. The shell re-roots the tree (`loadRoot`),
// hands it clicks, motion and drops, paints it, and every few seconds asks
// `checkForChanges`, which hashes what the tree would show from the disk and
// reloads only when that differs from the hash of what it shows. No walk
// follows a symbolic link: a link is listed as a file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct stat;

#include "input/keys.h"
#include "rendering/canvas.h"
#include "ui/views/view_area.h"
#include "utils/result.h"

namespace config {
struct Theme;
}

namespace ui {

// What a click on the tree asks of the caller. `path` (open_entry only) is
// lent by the tree until its entries next change.
struct FileTreeClick {
  enum class Kind : std::uint8_t { none, selected, cleared, toggled, open_entry, create_file, create_folder };
  Kind kind = Kind::none;
  std::string_view path;
};

class FileTree {
 public:
  struct Entry {
    std::string name;  // base name, owned
    std::string path;  // the folder's path joined with the name by "/"
    std::uint16_t depth = 0;  // 0 for the children of the root
    bool isDirectory = false;
    bool expanded = false;  // folders only
  };

  struct ToolbarButton {
    std::string_view label;
    std::uint8_t icon = 0;
    bool visible = true;
    bool disabled = false;
  };
  // Laid out from the right in table order, skipping invisible rows.
  static constexpr std::array<ToolbarButton, 2> toolbar_buttons = {{
      {"New File", 5, true, false},
      {"New Folder", 6, true, false},
  }};

  // Toolbar band height, first row offset below the top, button size and pitch.
  static constexpr float kToolbarHeight = kPanelHeaderHeight;
  static constexpr float kRowsOffset = 44.0f;
  static constexpr float kButtonSize = 36.0f;
  static constexpr float kButtonPitch = 38.0f;
  static constexpr float kDragThreshold = 5.0f;
  // hashDir does not descend into paths longer than this, nor hides a
  // ".locales" folder whose ".qorl" name would not fit a name buffer.
  static constexpr std::size_t kMaxHashPath = 1024;
  static constexpr std::size_t kMaxNameBuffer = 256;

  FileTree() = default;

  // --- model ------------------------------------------------------------------
  // The extensions a file needs to be listed (borrowed: the caller keeps the
  // strings alive). The Files view passes {".qorl"}, the notes views {".md"}.
  void setAllowedExtensions(std::span<const std::string_view> extensions) noexcept {
    extensions_ = extensions;
    folderCache_.clear();
  }
  std::span<const std::string_view> allowedExtensions() const noexcept { return extensions_; }
  void setTitle(std::string_view title) { title_.assign(title); }
  const std::string& title() const noexcept { return title_; }

  // Replaces everything with the root's own listing, collapsed and unselected.
  // A listing error leaves the tree empty and is not reported.
  void loadRoot(std::string_view path);
  // Lists one folder and inserts its sorted entries at `position`.
  // Errors: the error of opening the folder (nothing inserted), OutOfMemory.
  Result<void> enumerateDir(std::string_view folder, std::uint16_t depth, std::size_t position);
  // True when the name ends with one of the extensions (bytewise); an empty
  // extension matches every name, an empty list nothing.
  static bool hasAllowedExtension(std::span<const std::string_view> extensions, std::string_view name) noexcept;
  // Expands a collapsed folder (listing it) or collapses an expanded one
  // (remapping selection and anchor). Nothing for a file or a bad index.
  Result<void> toggleExpand(std::size_t index);
  // Lists the whole tree again and restores expanded folders, selection and
  // anchor by path.
  void reloadPreservingState();
  // XORs into `hash` the value of every entry the tree would show under
  // `folder` at `depth`, read from the disk, descending into folders that are
  // expanded in the tree. A folder whose inode and modification time are
  // those of its last listing (taken at least two seconds after that time)
  // is not read again: its earlier contribution stands.
  void hashDir(std::string_view folder, std::uint16_t depth, std::uint64_t& hash) const;
  // hashDir over the root from 0; 0 without a root.
  std::uint64_t diskHash() const;
  // The change check: reloads when the disk no longer matches what the tree
  // shows. Returns whether it reloaded.
  bool checkForChanges();
  // The hash of one shown entry, and of a list of entries (XOR; 0 when empty).
  static std::uint64_t entryHash(std::string_view name, bool isDirectory, std::uint16_t depth) noexcept;
  static std::uint64_t structureHashOf(std::span<const Entry> entries) noexcept;

  // --- input ------------------------------------------------------------------
  // One press. The toggle modifier is `gui` (Ctrl on Linux), the range
  // modifier `shift`. Without an interface font the answer is none.
  FileTreeClick handleClick(int clickCount, input::Modifiers mods, const ViewArea& area,
                            const rendering::font::Atlas* font, float mouseX, float mouseY);
  // Motion: toolbar hover, the start of a drag, the drag hover and drop target.
  void handleMouseMove(bool leftHeld, const ViewArea& area, const rendering::font::Atlas* font, float mouseX,
                       float mouseY);
  // Ends a drag: the folder to move the selection into (the root when the
  // pointer was over no row or a top-level file), or none when not dragging or
  // the place under the pointer refuses the selection. Lent until the entries
  // change.
  std::optional<std::string_view> handleDrop();
  // The row under y for right-clicks: none above the first row's top
  // (top + 44), even when scrolled.
  std::optional<std::size_t> hitTestEntry(const ViewArea& area, const rendering::font::Atlas* font,
                                          float mouseY) const;
  // Makes `row` the only selected entry and the anchor (a right-click on a row).
  void selectOnly(std::size_t row);
  // The folder in which a new file or folder is created.
  std::string_view selectedParentPath() const;
  // Places a created entry in the tree, selects it and makes it the anchor.
  // A collapsed anchor folder is expanded first. Errors: OutOfMemory, or the
  // error of listing that folder.
  Result<std::string_view> insertEntry(std::string_view name, std::string_view parentPath, bool isDirectory);
  // Where a depth-0 entry goes among the root's entries; size() at the end.
  std::size_t findSortedRootPos(bool isDirectory, std::string_view name) const;
  // The tooltip for toolbar button 0 or 1: its label under {bx, top, 36, 36}.
  static std::optional<TooltipAnchor> tooltipInfo(std::size_t button, const ViewArea& area);
  // The left edge of visible toolbar button `button`, or none.
  static std::optional<float> buttonLeft(std::size_t button, const ViewArea& area) noexcept;

  // --- painting ---------------------------------------------------------------
  // Draws toolbar, rows, footer and the sidebar scrollbar with the theme's
  // colours. Nothing without an interface font; allocates nothing.
  Result<void> paint(rendering::Canvas& canvas, const ViewArea& area, const config::Theme& theme) const;
  // The rows drawn for a scroll offset: [first, last).
  struct RowRange {
    std::size_t first = 0;
    std::size_t last = 0;
  };
  RowRange visibleRows(const ViewArea& area, float lineHeight) const noexcept;
  // Height the sidebar scrolls over, from the panel's top: the toolbar and the
  // gap below it, entries x L, and the footer, so that the last row scrolls
  // clear of it; 0 without a font.
  float contentHeight(const rendering::font::Atlas* font) const noexcept;
  // The footer's height (none without a title) and the bottom edge of the rows
  // above it: rows below that edge are neither drawn nor hit.
  float footerHeight(float lineHeight) const noexcept;
  float rowsBottom(const ViewArea& area, float lineHeight) const noexcept;
  // Whether row `row` draws the indent guide of level k.
  bool hasIndentGuide(std::size_t row, std::uint16_t level) const noexcept;

  // --- state ------------------------------------------------------------------
  const std::vector<Entry>& entries() const noexcept { return entries_; }
  const std::string& rootPath() const noexcept { return root_; }
  // Selected indices in the order they were selected.
  const std::vector<std::size_t>& selection() const noexcept { return selection_; }
  bool isSelected(std::size_t index) const noexcept;
  std::optional<std::size_t> anchor() const noexcept { return anchor_; }
  std::optional<std::size_t> hoveredButton() const noexcept { return hoveredButton_; }
  std::optional<std::size_t> dropTarget() const noexcept { return dropTarget_; }
  bool dropOnRoot() const noexcept { return dropOnRoot_; }
  std::optional<std::size_t> dragHover() const noexcept { return dragHover_; }
  bool dragging() const noexcept { return dragging_; }
  std::uint64_t structureHash() const noexcept { return structureHash_; }

 private:
  // The kept entries of one folder, sorted, at `depth`.
  Result<std::vector<Entry>> listFolder(std::string_view folder, std::uint16_t depth) const;
  // Appends the listing of `folder` and, depth first, of every folder whose
  // path is in `expanded`, marking those expanded. Error: `folder` itself
  // cannot be listed (nothing appended).
  template <class Set>
  Result<void> listTree(std::string_view folder, std::uint16_t depth, const Set& expanded, std::vector<Entry>& out);
  // The row under y by the rows' arithmetic alone (what clicks and drags use).
  std::optional<std::size_t> rowAt(const ViewArea& area, float lineHeight, float mouseY) const noexcept;
  void clearSelection() noexcept;
  void addToSelection(std::size_t index);
  void removeFromSelection(std::size_t index) noexcept;
  void setSelection(std::vector<std::size_t> indices);
  bool showsQorl() const noexcept;
  std::size_t sortedPosInBlock(std::size_t begin, std::uint16_t depth, bool isDirectory,
                               std::string_view name) const;
  void invalidateExpandedIndex() noexcept { expandedIndexValid_ = false; }

  std::vector<Entry> entries_;
  std::string root_;
  std::vector<std::size_t> selection_;
  std::vector<bool> selectedMask_;  // mirrors selection_ for quick membership
  std::optional<std::size_t> anchor_;
  std::string title_;
  std::optional<std::size_t> hoveredButton_;
  std::span<const std::string_view> extensions_;
  std::optional<std::size_t> dropTarget_;
  bool dropOnRoot_ = false;  // the pointer is over no row or a top-level file
  std::optional<std::size_t> dragHover_;
  std::uint64_t structureHash_ = 0;
  float downX_ = 0.0f;
  float downY_ = 0.0f;
  bool dragging_ = false;
  // What hashDir found in one folder: the XOR of its shown entries and the
  // names of its shown subfolders, with the folder's identity and
  // modification time when it was listed.
  struct FolderHash {
    std::uint64_t hash = 0;
    std::vector<std::string> folders;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t mtimeSec = 0;
    std::int64_t mtimeNsec = 0;
    std::uint16_t depth = 0;
    bool trusted = false;
    void stamp(const struct stat& st, std::uint16_t atDepth) noexcept;
    bool sameAs(const struct stat& st, std::uint16_t atDepth) const noexcept;
  };
  struct PathHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  bool listForHash(const char* path, std::uint16_t depth, FolderHash& out) const;
  mutable std::unordered_map<std::string, FolderHash, PathHash, std::equal_to<>> folderCache_;
  // Paths of the expanded folders, sorted, for hashDir; rebuilt on demand.
  mutable std::vector<std::string_view> expandedIndex_;
  mutable bool expandedIndexValid_ = false;
};

}  // namespace ui
