// The code editor's view onto its visual rows: which row a text position is
// drawn on, and the scroll that brings a row into view, by the least move
// that keeps a margin of rows around it (reveal), or with the row in the
// middle of the text area (centre).
//
// The scroll itself is the editor panel's, which its scrollbar moves too;
// a viewport is taken over it with the text area's height below the insets
// (the tab strip, the find bar while it is open) whenever the shell moves
// the view, so every move measures the same text area.
#pragma once

#include <cstddef>

namespace core {
class WrapMap;
}

namespace editor {

class Viewport {
 public:
  struct Area {
    float height = 0.0f;       // the panel's height, insets included
    float top_inset = 0.0f;    // above the text rows: the tab strip and an open find bar
    // The rest of the panel no text row is drawn in: the borders, the
    // margins above the first row and below the last, the status bar.
    float bottom_inset = 0.0f;
    float line_height = 14.0f;
    float margin_rows = 0.0f;  // rows a reveal keeps visible around the row
    std::size_t total_rows = 1;  // the text's visual rows
  };

  Viewport(float& scroll, const Area& area) noexcept : scroll_(scroll), area_(area) {}

  // The visual row that shows (line, col): the wrap map's when it has rows
  // (a folded line's is its fold's header row), else the line itself.
  static std::size_t rowOf(const core::WrapMap& wrap, std::size_t line, std::size_t col);

  // The least scroll move that shows `row` with the margin of rows above and
  // below it.
  void reveal(std::size_t row) noexcept;
  // Scrolls so `row` sits in the middle of the text area, within the text:
  // never above its first row, nor below the scroll that draws the last row
  // at the bottom of the rows.
  void centre(std::size_t row) noexcept;

 private:
  // The scroll that draws the last row at the bottom of the rows.
  float endScroll() const noexcept;

  float& scroll_;
  Area area_;
};

}  // namespace editor
