// The editor fixture with a theme whose 78 colours all differ, and helpers
// that draw a frame on the recording canvas and sort its instances into
// glyphs (with their characters), flat rectangles and icons.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "anim/animator.h"
#include "config/theme.h"
#include "editor/render.h"
#include "editor_fixture.h"

namespace editortest {

using rendering::Color;
using rendering::RecordedInstance;
using rendering::SpriteData;

// Draws the editor on a recording canvas and turns what was drawn into data that a test can
// compare. SetUp installs a theme in which no two colours match, so a colour alone tells which
// theme role painted an instance, and TearDown undoes it. A test draws with frame or highlighted,
// then passes the returned instances to glyphs, rects or icons, which pick out their kind by
// texture. Expected positions come from frameValues, the renderer's own layout for the same
// editor, font and rectangle.
struct Glyph {
  char ch = 0;
  float x = 0, y = 0;
  Color color;
};

class RenderTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    config::Theme t = config::Theme::themes[0];
    // Only red varies, in steps of 0.01: the first colour gets 0.01 and the 78th gets 0.78.
    // Comparing red, green and blue is therefore enough to tell two roles apart.
    for (std::size_t i = 0; i < config::theme_color_count; ++i) {
      config::theme_colors[i].get(t) = Color{static_cast<float>(i + 1) / 100.0f, 0.5f, 0.25f, 1.0f};
    }
    t.name = "Distinct";
    config::themeList().setCustomThemes({t});
    // The single custom theme comes right after the built-in ones, so its index equals their
    // count.
    config::makeThemeActive(config::Theme::builtin_count);
    editor->setPath(std::string("story.qorl"));
    setBlink(1.0f);
  }
  void TearDown() override {
    // The theme list and the active theme are global, so they are put back for the tests that
    // follow.
    config::themeList().reset();
    config::makeThemeActive(0);
    EditorTest::TearDown();
  }

  const config::Theme& theme() const { return config::activeTheme(); }
  // The caret's blink value, fixed.
  void setBlink(float v) {
    // With both ends equal, the tween gives the same value at whatever time the frame is drawn.
    // Nothing happens when the caret has no tween.
    if (anim::Tween* t = anim::Animator::global().find(editor->caretTween().value_or(0))) t->from = t->to = v;
  }
  editor::render::Frame frameValues(float scroll = 0) const {
    return editor::render::frameValues(*editor, *font, rect, scroll);
  }
  float textLeft() const { return frameValues().text_left; }
  float rowY(std::size_t row, float scroll = 0) const { return frameValues(scroll).rowY(row); }

  std::vector<RecordedInstance> frame(float scroll = 0) {
    // EXPECT is used because ASSERT cannot be used in a function that returns a value. After a
    // failed check the function carries on and still returns the canvas's instances.
    EXPECT_TRUE(canvas->beginFrame());
    auto r = editor::render::render(*editor, *canvas, rect, scroll);
    EXPECT_TRUE(r) << (r ? "" : errorName(r.error()));
    EXPECT_TRUE(canvas->endFrame());
    return canvas->instances();
  }
  // Draws bytes from up to, but not including, to of one line at x, y, without the rest of the
  // frame. def is the colour for text that no token covers.
  std::vector<RecordedInstance> highlighted(std::size_t line, std::size_t from, std::size_t to, float x, float y,
                                            Color def) {
    EXPECT_TRUE(canvas->beginFrame());
    const std::string text(buffer->line(line));
    const editor::render::Display shown = editor::render::prepare(*editor, *font, rect, 0);
    auto r = editor::render::drawHighlightedText(shown, *canvas, line, from, to, text, x, y, def);
    EXPECT_TRUE(r);
    EXPECT_TRUE(canvas->endFrame());
    return canvas->instances();
  }

  // Recovers characters from texture coordinates by building a reverse map of the cached printable
  // ASCII glyphs. A glyph missing from the map becomes a zero byte, so it still counts. The result
  // keeps drawing order.
  std::vector<Glyph> glyphs(const std::vector<RecordedInstance>& all) const {
    const rendering::font::Atlas* atlas = canvas->fontAtlas(rendering::FontSlot::code);
    std::map<std::pair<float, float>, char> byUv;
    for (int b = 0x20; b <= 0x7E; ++b) {
      if (const auto* g = atlas->cachedGlyph(static_cast<std::uint8_t>(b))) byUv[{g->u, g->v}] = static_cast<char>(b);
    }
    std::vector<Glyph> out;
    for (const auto& i : all) {
      if (i.texture != atlas->texture()) continue;
      const auto it = byUv.find({i.sprite.texU, i.sprite.texV});
      out.push_back({it == byUv.end() ? '\0' : it->second,
                     i.sprite.x,
                     i.sprite.y,
                     {i.sprite.r, i.sprite.g, i.sprite.b, i.sprite.a}});
    }
    return out;
  }
  static std::string textOf(const std::vector<Glyph>& gs) {
    std::string s;
    for (const auto& g : gs) s.push_back(g.ch);
    return s;
  }
  // Flat rectangles of one colour.
  std::vector<SpriteData> rects(const std::vector<RecordedInstance>& all, Color c) const {
    std::vector<SpriteData> out;
    for (const auto& i : all) {
      // Alpha is left out of the match, so a half-transparent block caret is found by the plain
      // cursor colour, and so would be a fully transparent rectangle.
      if (i.texture == canvas->whiteTexture() && i.sprite.r == c.r && i.sprite.g == c.g && i.sprite.b == c.b) {
        out.push_back(i.sprite);
      }
    }
    return out;
  }
  std::vector<SpriteData> icons(const std::vector<RecordedInstance>& all, rendering::Icon icon) const {
    const auto& atlas = canvas->iconAtlas();
    const auto& e = atlas.entries[static_cast<std::size_t>(icon)];
    std::vector<SpriteData> out;
    for (const auto& i : all) {
      if (i.texture == atlas.texture && i.sprite.texU == e.u && i.sprite.texV == e.v) out.push_back(i.sprite);
    }
    return out;
  }
  // Index of the first icon instance of a kind (for drawing order), or -1.
  long indexOfIcon(const std::vector<RecordedInstance>& all, rendering::Icon icon) const {
    const auto& atlas = canvas->iconAtlas();
    const auto& e = atlas.entries[static_cast<std::size_t>(icon)];
    for (std::size_t k = 0; k < all.size(); ++k) {
      if (all[k].texture == atlas.texture && all[k].sprite.texU == e.u && all[k].sprite.texV == e.v) {
        return static_cast<long>(k);
      }
    }
    return -1;
  }
  // Glyphs left of the text: the line numbers, by row.
  std::vector<std::string> numbersByRow(const std::vector<RecordedInstance>& all) const {
    // The map is keyed by y, so the rows come out from top to bottom. A row without digits has no
    // entry, so an index in the result is not always a row number.
    std::map<float, std::string> rows;
    const float left = textLeft();
    for (const auto& g : glyphs(all)) {
      if (g.x < left && g.ch >= '0' && g.ch <= '9') rows[g.y].push_back(g.ch);
    }
    std::vector<std::string> out;
    for (auto& [y, s] : rows) out.push_back(s);
    return out;
  }
};

}  // namespace editortest
