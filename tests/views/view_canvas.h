// A recording canvas for view tests with fixed font metrics: the interface
// slot holds the monospaced code font, so every byte advances by one cell
// and expected positions are whole cells; the title slot holds the interface
// font at title size.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <vector>

#include "embedded/assets.h"
#include "rendering/recording_canvas.h"

namespace viewtest {

class ViewCanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = rendering::RecordingCanvas::create();
    ASSERT_TRUE(created) << errorName(created.error());
    canvas = std::move(*created);
    ASSERT_TRUE(canvas->updateAtlas(rendering::FontSlot::ui, embedded::assets::find("fonts/JetBrainsMono-Regular.ttf"), 15));
    ASSERT_TRUE(canvas->updateAtlas(rendering::FontSlot::ui_title, embedded::assets::find("fonts/Barlow-Medium.ttf"), 32));
    ASSERT_TRUE(canvas->beginFrame());
  }
  float cell() const { return canvas->fontAtlas(rendering::FontSlot::ui)->cellWidth(); }
  float lineHeight() const { return canvas->fontAtlas(rendering::FontSlot::ui)->lineHeight(); }
  float width(std::string_view text) const { return canvas->measureText(rendering::FontSlot::ui, text); }
  bool isGlyph(const rendering::RecordedInstance& i) const {
    return i.texture != canvas->whiteTexture() && i.texture != canvas->iconAtlas().texture;
  }
  bool isIcon(const rendering::RecordedInstance& i) const { return i.texture == canvas->iconAtlas().texture; }
  std::vector<rendering::RecordedInstance> drawn() const { return canvas->instances(); }
  std::vector<rendering::SpriteData> glyphs() const {
    std::vector<rendering::SpriteData> out;
    for (const auto& i : drawn()) {
      if (isGlyph(i)) out.push_back(i.sprite);
    }
    return out;
  }
  std::vector<rendering::SpriteData> shapes() const {
    std::vector<rendering::SpriteData> out;
    for (const auto& i : drawn()) {
      if (i.texture == canvas->whiteTexture()) out.push_back(i.sprite);
    }
    return out;
  }
  void restart() {
    ASSERT_TRUE(canvas->endFrame());
    ASSERT_TRUE(canvas->beginFrame());
  }

  std::unique_ptr<rendering::RecordingCanvas> canvas;
};

inline rendering::Color colorOf(const rendering::SpriteData& s) { return {s.r, s.g, s.b, s.a}; }

}  // namespace viewtest
