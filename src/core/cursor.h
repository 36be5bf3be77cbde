// One cursor of a text buffer and the compact cursor state undo records keep.
#pragma once

#include <cstddef>
#include <optional>

namespace core {

struct Position {
  std::size_t line = 0;
  std::size_t col = 0;
  friend constexpr auto operator<=>(const Position&, const Position&) = default;
};

// A selection in buffer order: start before or at end.
struct SelectionRange {
  std::size_t start_line = 0;
  std::size_t start_col = 0;
  std::size_t end_line = 0;
  std::size_t end_col = 0;
  Position start() const noexcept { return {start_line, start_col}; }
  Position end() const noexcept { return {end_line, end_col}; }
  friend constexpr bool operator==(const SelectionRange&, const SelectionRange&) = default;
};

// Line and byte column (0-based), the column vertical moves try to keep, and
// the selection anchor. A selection exists only when both anchor fields are
// set; it runs between the anchor and the cursor in whichever order they lie.
struct Cursor {
  std::size_t line = 0;
  std::size_t col = 0;
  std::optional<std::size_t> goal_col;
  std::optional<std::size_t> anchor_line;
  std::optional<std::size_t> anchor_col;

  static Cursor at(std::size_t line, std::size_t col) noexcept {
    Cursor c;
    c.line = line;
    c.col = col;
    return c;
  }
  Position position() const noexcept { return {line, col}; }
  bool hasSelection() const noexcept { return anchor_line.has_value() && anchor_col.has_value(); }
  void clearAnchor() noexcept { anchor_line.reset(), anchor_col.reset(); }
  void setAnchor(std::size_t l, std::size_t c) noexcept { anchor_line = l, anchor_col = c; }

  // The selection in buffer order; none without both anchor fields. The anchor
  // is the start when it lies before the cursor or at it.
  std::optional<SelectionRange> selectionRange() const noexcept {
    if (!hasSelection()) return std::nullopt;
    if (*anchor_line < line || (*anchor_line == line && *anchor_col <= col)) {
      return SelectionRange{*anchor_line, *anchor_col, line, col};
    }
    return SelectionRange{line, col, *anchor_line, *anchor_col};
  }
  friend constexpr bool operator==(const Cursor&, const Cursor&) = default;
};

// A cursor as undo records keep it: 32 bytes, no goal column, an absent
// anchor field stored as kNone.
struct CursorState {
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t line = 0;
  std::size_t col = 0;
  std::size_t anchor_line = kNone;
  std::size_t anchor_col = kNone;

  static CursorState of(const Cursor& c) noexcept {
    return {c.line, c.col, c.anchor_line.value_or(kNone), c.anchor_col.value_or(kNone)};
  }
  // Writes position and anchors into `c`; its goal column is left as it was.
  void applyTo(Cursor& c) const noexcept {
    c.line = line;
    c.col = col;
    c.anchor_line = anchor_line == kNone ? std::nullopt : std::optional<std::size_t>(anchor_line);
    c.anchor_col = anchor_col == kNone ? std::nullopt : std::optional<std::size_t>(anchor_col);
  }
  Cursor toCursor() const noexcept {
    Cursor c;
    applyTo(c);
    return c;
  }
  friend constexpr bool operator==(const CursorState&, const CursorState&) = default;
};

}  // namespace core
