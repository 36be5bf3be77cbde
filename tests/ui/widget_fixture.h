// A recording canvas with the embedded fonts loaded (code 14, interface 15), for
// widget tests that place things by measured text.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "rendering/recording_canvas.h"

namespace widgettest {

class WidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = rendering::RecordingCanvas::create();
    ASSERT_TRUE(created) << errorName(created.error());
    canvas = std::move(*created);
    ASSERT_TRUE(canvas->loadFonts(14, 15));
    ASSERT_TRUE(canvas->beginFrame());
  }
  float width(std::string_view text) const { return canvas->measureText(rendering::FontSlot::ui, text); }
  float lineHeight() const { return canvas->fontAtlas(rendering::FontSlot::ui)->lineHeight(); }
  // The frame's instances so far (the frame stays open).
  std::vector<rendering::RecordedInstance> drawn() const { return canvas->instances(); }
  // Instances drawn with the white texture (shapes) and with a font (glyphs).
  std::vector<rendering::SpriteData> shapes() const {
    std::vector<rendering::SpriteData> out;
    for (const auto& i : drawn()) {
      if (i.texture == canvas->whiteTexture()) out.push_back(i.sprite);
    }
    return out;
  }
  std::size_t glyphCount() const {
    std::size_t n = 0;
    for (const auto& i : drawn()) n += i.texture != canvas->whiteTexture() && i.texture != canvas->iconAtlas().texture;
    return n;
  }
  // Starts the next frame with nothing recorded.
  void restart() {
    ASSERT_TRUE(canvas->endFrame());
    ASSERT_TRUE(canvas->beginFrame());
  }

  std::unique_ptr<rendering::RecordingCanvas> canvas;
};

inline bool sameColor(const rendering::SpriteData& s, rendering::Color c) {
  return s.r == c.r && s.g == c.g && s.b == c.b && s.a == c.a;
}

}  // namespace widgettest
