// Where a test presses to put the caret at a byte of the editor's text.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>

#include "app/app.h"
#include "editor/editor_geometry.h"
#include "rendering/canvas.h"
#include "support/app_peer.h"

namespace apptest {

// A point in the left quarter of the cell of byte `col` on `line` (short
// lines, no sticky rows), which the editor maps to that column.
inline std::pair<float, float> textPointAt(app::App& app, const rendering::Canvas& canvas, std::size_t line,
                                           std::size_t col) {
  using testsupport::peer;
  const rendering::font::Atlas& font = *canvas.fontAtlas(rendering::FontSlot::code);
  const ui::Rect r = peer(app).window_layout.editorContentRectWithTabs();
  const editor::Rect rect{r.x, r.y, r.width, r.height};
  const editor::CodeEditor& ed = *peer(app).code_editor;
  const float cw = font.cellWidth();
  const float lh = font.lineHeight();
  const float x = ed.margins(rect, &font).text_left +
                  editor::geometry::cellMeasure(ed.buffer().line(line), 0, col, std::nullopt, cw, 4) + cw / 4;
  const float y = rect.y + editor::geometry::kTopMargin + lh * static_cast<float>(line) + lh / 2 -
                  peer(app).code_editor->scroll();
  return {x, y};
}

}  // namespace apptest
