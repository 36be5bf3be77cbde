// One real editor frame through OpenGL (needs a display; the suite runs under
// Xvfb): the garden story with a wrapped line and non-ASCII text, relative
// numbers, a selection, two block carets, a fold, change marks, a diagnostic,
// a bookmark, a run marker and a collapsed line ID. Pixels are probed where
// the geometry puts things. With MIRVEL_WRITE_REFERENCE set the frame is
// written to tests/editor/reference-editor-frame.png.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_set>

#include "anim/animator.h"
#include "config/settings.h"
#include "config/theme.h"
#include "core/line_diff.h"
#include "core/text_buffer.h"
#include "editor/code_editor.h"
#include "analysis/diagnostics.h"
#include "editor/render.h"
#include "embedded/assets.h"
#include "rendering/renderer.h"
#include "ui/gl_reference.h"
#include "support/editor_peer.h"

namespace {

using rendering::Color;
using rendering::FontSlot;

constexpr int kWidth = 1000, kHeight = 700;

struct Rgb {
  int r, g, b;
};

class EditorGlFrame : public widgettest::GlWindow<kWidth, kHeight> {
 protected:
  void SetUp() override {
    if (!renderer) GTEST_SKIP() << "no display";
    config::Settings::program = {};
    config::makeThemeActive(0);
  }
  void TearDown() override { config::Settings::program = {}; }

  Rgb at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * shot.width + static_cast<std::size_t>(x)) * 4;
    return {shot.rgba[i], shot.rgba[i + 1], shot.rgba[i + 2]};
  }
  static Rgb over(Color top, Color under) {
    const auto mix = [&](float a, float b) {
      return static_cast<int>(std::lround((a * top.a + b * (1 - top.a)) * 255));
    };
    return {mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b)};
  }
  static bool near(Rgb a, Rgb b, int tolerance = 3) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
  }
  // Whether any pixel of the box differs from `bg`.
  bool inked(int x0, int y0, int x1, int y1, Rgb bg) const {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (!near(at(x, y), bg, 12)) return true;
    return false;
  }
};

std::string readGarden() {
  std::ifstream in(std::filesystem::path(MIRVEL_SOURCE_DIR) / "examples/garden.qorl", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(EditorGlFrame, ReferenceEditorFrame) {
  std::string text = readGarden();
  ASSERT_FALSE(text.empty());
  const std::string extra =
      "// Notes: the garden path winds past the roses, the glass house, the pond and the old stone wall before "
      "it returns to the gate.\n// Caf\xC3\xA9 au lait in the glass house.\n";
  const std::size_t first_nl = text.find('\n');
  text.insert(first_nl + 1, extra);  // lines 1 and 2
  core::TextBuffer buffer;
  ASSERT_TRUE(buffer.load(text));
  editor::CodeEditor ed(buffer, true, true);
  ed.setPath(std::string("garden.qorl"));
  testsupport::EditorPeer::retokenize(ed);
  // Lines (0-based): 7 "fn describe" block to 13, 22 "=== gate @ID {".
  std::size_t gate = 0;
  std::uint32_t describe = 0;
  for (std::size_t l = 0; l < buffer.lineCount(); ++l) {
    if (buffer.line(l).starts_with("=== gate")) gate = l;
    if (buffer.line(l).starts_with("fn describe")) describe = static_cast<std::uint32_t>(l);
  }
  ASSERT_GT(gate, 0u);
  ASSERT_GT(describe, 0u);
  testsupport::EditorPeer::setFoldRegions(ed, {{describe, describe + 6}});
  testsupport::EditorPeer::wrap(ed).foldRegion(describe, describe + 6, buffer.lines());
  testsupport::EditorPeer::vim(ed).settings.line_number_mode = 1;
  config::Settings::program.vim_mode_enabled = true;
  config::Settings::program.highlight_cursor_line_number = true;
  testsupport::EditorPeer::vim(ed).mode = editor::vim::Mode::normal;
  // Primary cursor on the bough line (run marker), a selection on line 3, a
  // second cursor below.
  buffer.primary() = core::Cursor::at(gate, 0);
  buffer.cursors.addCursorFull(core::Cursor::at(gate + 2, 6));
  buffer.cursors.cursors[1].setAnchor(gate + 2, 4);
  std::unordered_set<std::size_t> marks{gate};
  ed.setBookmarkLines(&marks);
  core::line_diff::FileDiff diff;
  diff.change_marks.assign(buffer.lineCount(), 0);
  diff.deletion_markers.assign(buffer.lineCount() + 1, 0);
  diff.change_marks[1] = 1;
  diff.change_marks[2] = 2;
  diff.deletion_markers[4] = 1;
  testsupport::EditorPeer::setFileDiff(ed, &diff);
  analysis::Diagnostics store;
  analysis::Diagnostics::Diagnostic d;
  d.line = gate + 2;
  d.start_column = 5;
  d.end_column = 13;
  d.message = "unknown speaker";
  d.severity = frontend::error::Severity::error;
  store.add("garden.qorl", d);
  testsupport::EditorPeer::setDiagnostics(ed, &store);
  if (anim::Tween* t = anim::Animator::global().find(ed.caretTween().value_or(0))) t->from = t->to = 1.0f;

  const config::Theme& th = config::activeTheme();
  renderer->setClearColor(th.editor.bg);
  if (renderer->inFrame()) (void)renderer->endFrame();
  ASSERT_TRUE(renderer->beginFrame());
  const editor::Rect rect{0, 0, kWidth, kHeight};
  ASSERT_TRUE(editor::render::render(ed, *renderer, rect, 0));
  renderer->captureNextFrame(shot);
  ASSERT_TRUE(renderer->endFrame());
  ASSERT_EQ(shot.width, static_cast<std::uint32_t>(kWidth));

  const editor::render::Frame f = editor::render::frameValues(ed, *renderer->fontAtlas(FontSlot::code), rect, 0);
  const float L = f.line_height, A = f.advance;
  const Rgb bg = over(th.editor.bg, th.editor.bg);
  const auto rowOf = [&](std::size_t line) { return ed.wrapMap().visualRowOf(line, 0); };
  // The wrapped note takes two rows and shows "~" in the gutter.
  ASSERT_EQ(rowOf(2), 3u);
  EXPECT_TRUE(inked(static_cast<int>(f.text_left - 3 * A), static_cast<int>(f.rowY(2)),
                    static_cast<int>(f.text_left - 2 * A), static_cast<int>(f.rowY(2) + L), bg));
  // Change bars: added on line 1, modified on line 2.
  EXPECT_TRUE(near(at(11, static_cast<int>(f.rowY(rowOf(1)) + L / 2)), over(th.editor.diff_added, th.editor.bg)));
  EXPECT_TRUE(near(at(11, static_cast<int>(f.rowY(2) + L / 2)), bg));  // its continuation row: no bar
  EXPECT_TRUE(near(at(11, static_cast<int>(f.rowY(rowOf(2)) + L / 2)), over(th.editor.diff_modified, th.editor.bg)));
  // The selection on the second cursor's line, under the glyphs.
  const int sel_y = static_cast<int>(f.rowY(rowOf(gate + 2)) + 1);
  EXPECT_TRUE(near(at(static_cast<int>(f.text_left + 4 * A + 1), sel_y), over(th.editor.selection_bg, th.editor.bg)));
  // The diagnostic square in the error colour.
  EXPECT_TRUE(near(at(19, static_cast<int>(f.rowY(rowOf(gate + 2)) + L / 2)),
                   over(th.diagnostics.error_underline, th.editor.bg)));
  // The block caret at the start of the bough line: half the cursor colour.
  const int caret_y = static_cast<int>(f.rowY(rowOf(gate)) + L - 2);
  EXPECT_TRUE(near(at(static_cast<int>(f.text_left) + 1, caret_y),
                   over({th.editor.cursor.r, th.editor.cursor.g, th.editor.cursor.b, 0.5f}, th.editor.bg)));
  // The play icon over the bookmark in the marker column.
  EXPECT_TRUE(inked(16, static_cast<int>(f.rowY(rowOf(gate))), static_cast<int>(16 + L - 4),
                    static_cast<int>(f.rowY(rowOf(gate)) + L), bg));
  // The folded block shows one row: the line after the fold follows at once.
  EXPECT_EQ(rowOf(describe + 7), rowOf(describe) + 1);
  // The collapsed ID: "{" right after the dim "@" cell and a space.
  const std::string_view gate_line = buffer.line(gate);
  ASSERT_NE(gate_line.find('@'), std::string::npos);
  EXPECT_FALSE(inked(static_cast<int>(f.text_left + 13 * A), static_cast<int>(f.rowY(rowOf(gate))),
                     static_cast<int>(f.text_left + 20 * A), static_cast<int>(f.rowY(rowOf(gate)) + L), bg));

  if (std::getenv("MIRVEL_WRITE_REFERENCE")) {
    const std::filesystem::path out =
        std::filesystem::path(MIRVEL_SOURCE_DIR) / "tests/editor/reference-editor-frame.png";
    ASSERT_TRUE(rendering::image::writePng(out, shot));
  }
  ed.setBookmarkLines(nullptr);
  testsupport::EditorPeer::setDiagnostics(ed, nullptr);
  testsupport::EditorPeer::setFileDiff(ed, nullptr);
}

}  // namespace
