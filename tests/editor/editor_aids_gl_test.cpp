// The editor aids in one real frame through OpenGL (needs a display; the
// suite runs under Xvfb): the garden story scrolled inside a bough, a fork and
// a choice (three sticky rows), a folded region, the minimap, indent guides,
// word and bracket outlines, an underline, find matches, the completion
// popup, the find bar's buttons over a plain strip and the status bar in
// NORMAL with the cursor line's diagnostic. Pixels are probed where the
// geometry puts each element. With MIRVEL_WRITE_REFERENCE set the frame is
// written to tests/editor/reference-editor-aids.png.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "anim/animator.h"
#include "config/settings.h"
#include "config/theme.h"
#include "core/text_buffer.h"
#include "editor/code_editor.h"
#include "analysis/diagnostics.h"
#include "editor/render.h"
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

Color blend(Color top, Color under) {
  const auto mix = [&](float a, float b) { return a * top.a + b * (1 - top.a); };
  return {mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b), 1.0f};
}
Rgb rgb(Color c) {
  return {static_cast<int>(std::lround(c.r * 255)), static_cast<int>(std::lround(c.g * 255)),
          static_cast<int>(std::lround(c.b * 255))};
}
bool near(Rgb a, Rgb b, int tolerance = 3) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

class EditorAidsGl : public widgettest::GlWindow<kWidth, kHeight> {
 protected:
  void SetUp() override {
    if (!renderer) GTEST_SKIP() << "no display";
    config::Settings::program = {};
    config::makeThemeActive(0);
  }
  void TearDown() override { config::Settings::program = {}; }

  Rgb at(float x, float y) const {
    const auto xi = static_cast<std::size_t>(x), yi = static_cast<std::size_t>(y);
    const std::size_t i = (yi * shot.width + xi) * 4;
    return {shot.rgba[i], shot.rgba[i + 1], shot.rgba[i + 2]};
  }
  // Whether any pixel of the box differs from `bg`.
  bool inked(float x0, float y0, float x1, float y1, Color bg) const {
    for (int y = static_cast<int>(y0); y < static_cast<int>(y1); ++y)
      for (int x = static_cast<int>(x0); x < static_cast<int>(x1); ++x)
        if (!near(at(static_cast<float>(x), static_cast<float>(y)), rgb(bg), 12)) return true;
    return false;
  }
};

TEST_F(EditorAidsGl, ReferenceEditorAids) {
  std::ifstream in(std::filesystem::path(MIRVEL_SOURCE_DIR) / "examples/garden.qorl", std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(text.empty());
  core::TextBuffer buffer;
  ASSERT_TRUE(buffer.load(text));
  editor::CodeEditor ed(buffer, true, true);
  ed.setPath(std::string("garden.qorl"));
  testsupport::EditorPeer::retokenize(ed);
  std::size_t gate = 0, roses = 0, glass = 0, add = 0;
  for (std::size_t l = 0; l < buffer.lineCount(); ++l) {
    const std::string_view s = buffer.line(l);
    if (s.starts_with("=== gate")) gate = l;
    if (s.starts_with("=== roses")) roses = l;
    if (s.starts_with("=== glass_house")) glass = l;
    if (s == "    basket.add(2)") add = l;
  }
  ASSERT_TRUE(gate > 0 && roses > gate && glass > roses && add > roses);
  const std::size_t top = gate + 6;  // "=> roses" inside the first choice

  config::Settings::program.vim_mode_enabled = true;
  testsupport::EditorPeer::vim(ed).mode = editor::vim::Mode::normal;
  buffer.primary() = core::Cursor::at(add, 6);  // inside "basket"
  ed.setPointer({.highlight_word = "basket"});
  testsupport::EditorPeer::setBracketMatch(ed, editor::BracketMatch{add, 14, add, 16});
  analysis::Diagnostics store;
  analysis::Diagnostics::Diagnostic d;
  d.line = add;
  d.start_column = 4;
  d.end_column = 10;
  d.message = "unknown name basket";
  d.severity = frontend::error::Severity::error;
  store.add("garden.qorl", d);
  testsupport::EditorPeer::setDiagnostics(ed, &store);
  for (std::size_t l = 0; l < buffer.lineCount(); ++l) {
    for (std::size_t p = buffer.line(l).find("apples"); p != std::string::npos; p = buffer.line(l).find("apples", p + 1)) {
      testsupport::EditorPeer::findBar(ed).matches.push_back({l, p, 6});
    }
  }
  ASSERT_GE(ed.findBar().matches.size(), 3u);
  // The current match: the first right of the popup, on screen.
  while (ed.findBar().matches[ed.findBar().current_match].line <= add + 2) ++testsupport::EditorPeer::findBar(ed).current_match;
  using K = editor::autocomplete::Kind;
  testsupport::EditorPeer::setCompletionItems(
      ed, {{"add", K::class_method, 0}, {"apples", K::class_field, 0}, {"Basket", K::class_, 0},
           {"basket", K::variable, 0},   {"describe", K::function, 0},  {"Ignore \"bas\"", K::ignore_word, 0}});
  testsupport::EditorPeer::setCompletionOpen(ed, true);
  testsupport::EditorPeer::setCompletionSelected(ed, 1);
  if (anim::Tween* t = anim::Animator::global().find(ed.caretTween().value_or(0))) t->from = t->to = 1.0f;

  const config::Theme& th = config::activeTheme();
  const editor::Rect rect{0, 0, kWidth, kHeight};
  const auto draw = [&](float scroll, bool capture) {
    if (renderer->inFrame()) (void)renderer->endFrame();
    ASSERT_TRUE(renderer->beginFrame());
    ASSERT_TRUE(editor::render::render(ed, *renderer, rect, scroll));
    if (capture) {
      // The find bar's buttons over a plain strip above the status bar.
      const float by = kHeight - 24 - 40;
      ASSERT_TRUE(renderer->addInstance(0, rendering::flatSprite(th.find_bar.bg, 560, by, 380, 28, 1.5f)));
      testsupport::EditorPeer::findBar(ed).hovered = editor::FindBarControl::whole_word;
      ASSERT_TRUE(ed.findBar().renderToggleButton(*renderer, "Aa", editor::FindBarControl::match_case, true, 570, by, 28));
      ASSERT_TRUE(ed.findBar().renderToggleButton(*renderer, "W", editor::FindBarControl::whole_word, false, 602, by, 28));
      const std::pair<std::uint8_t, editor::FindBarControl> icons[] = {
          {0, editor::FindBarControl::previous}, {1, editor::FindBarControl::next}, {4, editor::FindBarControl::close}};
      float x = 640;
      for (const auto& [icon, control] : icons) {
        ASSERT_TRUE(editor::FindReplaceBar::renderIconButton(ed.findBar().hovered, *renderer, icon, control, x, by, 28));
        x += 32;
      }
      renderer->captureNextFrame(shot);
    }
    ASSERT_TRUE(renderer->endFrame());
  };
  renderer->setClearColor(th.editor.bg);
  draw(0, false);  // wraps and builds the regions
  testsupport::EditorPeer::wrap(ed).foldRegion(glass, ed.folds().startingAt(glass)->end_line, buffer.lines());
  const float lh = renderer->fontAtlas(FontSlot::code)->lineHeight();
  const float scroll = static_cast<float>(ed.wrapMap().visualRowOf(top, 0)) * lh;
  draw(scroll, false);  // the sticky rows settle
  draw(scroll, true);
  ASSERT_EQ(shot.width, static_cast<std::uint32_t>(kWidth));
  ASSERT_EQ(ed.folds().sticky_lines.size(), 3u);

  const editor::render::Frame f = editor::render::frameValues(ed, *renderer->fontAtlas(FontSlot::code), rect, scroll);
  const float L = f.line_height, A = f.advance;
  const Color bg = th.editor.bg;
  const auto rowY = [&](std::size_t line) { return f.rowY(ed.wrapMap().visualRowOf(line, 0)); };
  const Color band = blend(th.editor.current_line_bg, bg);

  // Sticky rows in the left margin, and the separator under them.
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(near(at(5, f.text_top + static_cast<float>(k) * L - 4 + 2), rgb(blend(th.editor.sticky_scroll_bg, bg))))
        << k;
  }
  EXPECT_TRUE(inked(f.text_left, f.text_top - 4, f.text_left + 3 * A, f.text_top - 4 + L, th.editor.sticky_scroll_bg));
  // Minimap: the gate's bough bar above the viewport box, and the box.
  const auto& mm = ed.minimapState();
  const float gate_bar_y = mm.strip_y + 2 * static_cast<float>(ed.wrapMap().visualRowOf(gate, 0));
  ASSERT_LT(gate_bar_y + 2, mm.box_y);
  const Color strip = blend(th.editor.minimap_bg, bg);
  EXPECT_TRUE(near(at(mm.strip_x + 20, gate_bar_y), rgb(blend({th.syntax.keyword.r, th.syntax.keyword.g,
                                                                 th.syntax.keyword.b, 0.8f}, strip))));
  EXPECT_TRUE(near(at(mm.strip_x + 30, mm.box_y + mm.box_height / 2), rgb(blend(th.editor.minimap_viewport, strip))));
  // Indent guide of the active level (the cursor's line is one level in).
  const float guide_x = f.text_left + 4 * A;
  EXPECT_TRUE(inked(guide_x - 1, rowY(top) + 2, guide_x + 2, rowY(top) + 3, bg));
  EXPECT_FALSE(inked(guide_x + 3, rowY(top) + 2, guide_x + 6, rowY(top) + 3, bg));
  // Word outline on the line before the cursor's ("    var basket"), left edge.
  const float word_x = f.text_left + 8 * A;
  EXPECT_TRUE(inked(word_x - 1, rowY(add - 1) + 1, word_x + 1, rowY(add - 1) + 2, bg));
  // Bracket box top edge over "(".
  EXPECT_TRUE(inked(f.text_left + 14 * A + 2, rowY(add), f.text_left + 15 * A - 2, rowY(add) + 1, band));
  // The underline under "basket" on the cursor's line.
  EXPECT_TRUE(near(at(f.text_left + 5 * A, rowY(add) + L - 1), rgb(th.diagnostics.error_underline)));
  // The current find match: a 2-point top edge.
  const auto& cur = ed.findBar().matches[ed.findBar().current_match];
  EXPECT_TRUE(near(at(f.text_left + (static_cast<float>(cur.col) + 1) * A, rowY(cur.line) + 1),
                   rgb(th.find_bar.current_match_border)));
  // The fold's ellipsis box after the folded bough's header.
  const float ell_x = f.text_left + static_cast<float>(buffer.line(glass).size() + 1) * A;
  EXPECT_TRUE(inked(ell_x, rowY(glass), ell_x + 3 * A, rowY(glass) + L, bg));
  // The popup under the caret: its body right of the texts, the ignore row's separator.
  const float caret_x = f.text_left + 6 * A;
  const float popup_y = rowY(add) + L;
  EXPECT_TRUE(near(at(caret_x + 20 * A - 3, popup_y + 4 + 0.5f * L), rgb(th.menu_bar.bg)));
  EXPECT_TRUE(inked(caret_x + 10, popup_y + 4 + 5 * L - 1, caret_x + 20, popup_y + 4 + 5 * L, th.menu_bar.bg));
  // Find bar: the active toggle's fill, the hovered one's fill, the icons.
  const float by = kHeight - 24 - 40;
  EXPECT_TRUE(near(at(574, by + 5), rgb(th.find_bar.button_hover_bg)));
  EXPECT_TRUE(near(at(604, by + 5), rgb(th.find_bar.button_hover_bg)));
  EXPECT_TRUE(near(at(642, by + 5), rgb(th.find_bar.bg)));
  for (float x : {640.0f, 672.0f, 704.0f}) EXPECT_TRUE(inked(x + 7, by + 7, x + 21, by + 21, th.find_bar.bg)) << x;
  // Status bar: background, the diagnostic and its copy icon.
  const float bar_y = kHeight - 24;
  EXPECT_TRUE(near(at(3, kHeight - 2), rgb(th.editor.status_bar_bg)));
  ASSERT_TRUE(ed.status().items.diag.present);
  EXPECT_TRUE(inked(ed.status().items.diag.x_end - 16, bar_y + 4, ed.status().items.diag.x_end, bar_y + 20,
                    th.editor.status_bar_bg));
  EXPECT_TRUE(inked(ed.status().items.diag.x_start, bar_y + 4, ed.status().items.diag.x_start + 30, bar_y + 20,
                    th.editor.status_bar_bg));

  if (std::getenv("MIRVEL_WRITE_REFERENCE")) {
    const std::filesystem::path out = std::filesystem::path(MIRVEL_SOURCE_DIR) / "tests/editor/reference-editor-aids.png";
    ASSERT_TRUE(rendering::image::writePng(out, shot));
  }
  testsupport::EditorPeer::setDiagnostics(ed, nullptr);
}

}  // namespace
