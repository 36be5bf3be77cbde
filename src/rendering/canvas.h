// The drawing interface every widget and view uses: shapes, icons and text become
// sprite instances in the frame being built. The renderer is a canvas whose frames
// reach the screen; tests use a canvas whose textures live in memory.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rendering/color.h"
#include "rendering/font.h"
#include "rendering/frame_builder.h"
#include "rendering/icons.h"
#include "rendering/sprite.h"
#include "rendering/texture_sink.h"
#include "utils/result.h"

namespace rendering {

using color::Color;

// The four font slots: the editor font and three sizes of the interface font.
enum class FontSlot : std::uint8_t { code = 0, ui = 1, ui_title = 2, ui_small = 3 };
inline constexpr std::size_t kFontSlotCount = 4;
inline constexpr std::array<std::string_view, kFontSlotCount> kFontSlotNames = {"code", "ui", "ui_title", "ui_small"};

// The interface font sizes derived from the "ui" size: title 32/15 and small 11/15 of
// it, rounded half away from zero.
float uiTitleSize(float uiSize) noexcept;
float uiSmallSize(float uiSize) noexcept;

// One flat-coloured rectangle instance (mode 1), the plain filled rectangle.
SpriteData flatSprite(Color color, float x, float y, float width, float height, float z = 0.0f) noexcept;

// One drawText call as it was asked for: kept while a text log is attached
// (whole-program tests read what a frame said without decoding glyphs).
struct TextLogEntry {
  std::uint8_t slot = 0;
  std::string text;
  Color color;
  float x = 0.0f;
  float y = 0.0f;
};

// The four slots' atlases rasterised into memory by `Canvas::prepareFonts`, on any
// thread; `Canvas::loadFonts` gives them their textures.
struct PreparedFonts {
  float codeSize = 0.0f;
  float uiSize = 0.0f;
  float displayScale = 1.0f;
  std::array<std::unique_ptr<font::Atlas>, kFontSlotCount> slots;  // all empty when preparing failed
};

class Canvas {
 public:
  Canvas();
  virtual ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // --- frames -------------------------------------------------------------
  // Starts collecting a frame. Error: FrameAlreadyStarted.
  Result<void> beginRecording();
  // Closes the open scissor group and the frame. Error: NotInFrame.
  Result<void> finishRecording();
  bool inFrame() const noexcept { return inFrame_; }
  const FrameBuilder& frame() const noexcept { return frame_; }
  // Appends one instance; texture 0 means the 1x1 white texture.
  Result<void> addInstance(TextureId texture, const SpriteData& instance) {
    return frame_.addInstance(texture == 0 ? white_ : texture, instance);
  }

  // --- clipping -------------------------------------------------------------
  Result<void> setScissor(ScissorRect rect) { return frame_.setScissor(rect); }
  Result<void> clearScissor() { return frame_.clearScissor(); }
  Result<ScissorState> pushScissor(ScissorRect rect) { return frame_.pushScissor(rect); }
  Result<void> popScissor(ScissorState saved) { return frame_.popScissor(saved); }
  Result<void> closeCurrentGroup() { return frame_.closeCurrentGroup(); }

  // --- shapes -----------------------------------------------------------------
  // Filled rounded rectangle; the radius is clamped to 0..255 points.
  Result<void> drawRoundedRect(Color color, float x, float y, float width, float height, float radius, float z);
  // A rectangle shaded by the sprite mode: `rounded` with `param` 0 fills, with 1 or
  // 2 draws a ring of that width; `soft` blurs its edge over `param` points (shadows).
  // Radius and parameter are rounded and clamped to 0..255.
  Result<void> drawShape(SpriteMode mode, Color color, float x, float y, float width, float height, float radius,
                         float param, float z);
  // Four flat edges of the given thickness inside the rectangle.
  Result<void> drawBorder(Color color, float x, float y, float width, float height, float z, float thickness);
  // The icon `icon` (0-23) tinted with the colour.
  Result<void> drawImage(std::uint8_t icon, Color color, float x, float y, float width, float height, float z);
  Result<void> drawImage(Icon icon, Color color, float x, float y, float width, float height, float z) {
    return drawImage(static_cast<std::uint8_t>(icon), color, x, y, width, height, z);
  }
  // A straight line centred on the segment; nothing for a segment shorter than 0.001.
  Result<void> drawLine(Color color, float x1, float y1, float x2, float y2, float thickness, float z);
  // Cubic Bézier as 20 lines 1.5 points thick.
  Result<void> drawBezier(Color color, float p0x, float p0y, float p1x, float p1y, float p2x, float p2y, float p3x,
                          float p3y);
  // Dashed cubic Bézier: 40 samples, dashes of 5 points and gaps of 4.
  Result<void> drawDottedBezier(Color color, float p0x, float p0y, float p1x, float p1y, float p2x, float p2y,
                                float p3x, float p3y);

  // --- text -------------------------------------------------------------------
  // Builds a new atlas for the slot and replaces the old one once complete; on error
  // the slot keeps its old atlas. Errors: SdlError, OutOfMemory, AtlasFull.
  Result<void> updateAtlas(std::uint8_t slot, std::span<const unsigned char> fontBytes, float pointSize);
  Result<void> updateAtlas(FontSlot slot, std::span<const unsigned char> fontBytes, float pointSize) {
    return updateAtlas(static_cast<std::uint8_t>(slot), fontBytes, pointSize);
  }
  // Fills the four slots from the embedded fonts, in the order "ui" at `uiSize`,
  // "ui_title" and "ui_small" at the sizes derived from it, then "code" at `codeSize`.
  // Stops at the first failure and returns it.
  Result<void> loadFonts(float codeSize, float uiSize);
  // Rasterises what loadFonts(codeSize, uiSize) would for a canvas of the given
  // display scale, without a canvas or the GPU and without logging: the start-up
  // runs it on a thread of its own while the window is made. The slots are
  // rasterised side by side, each on a thread of its own.
  static PreparedFonts prepareFonts(float codeSize, float uiSize, float displayScale);
  // loadFonts with the atlases `prepared` holds, in the same order with the same
  // lines in the log; prepared for other sizes, another display scale or not at
  // all, loadFonts does all the work itself.
  Result<void> loadFonts(float codeSize, float uiSize, PreparedFonts prepared);
  // Rebuilds the "code" slot, or the three interface slots, at a new size.
  Result<void> setCodeFontSize(float size);
  Result<void> setUiFontSize(float size);

  // One line of text with its top-left at (x, y), byte by byte.
  Result<void> drawText(std::uint8_t slot, std::string_view text, Color color, float x, float y);
  Result<void> drawText(FontSlot slot, std::string_view text, Color color, float x, float y) {
    return drawText(static_cast<std::uint8_t>(slot), text, color, x, y);
  }
  // The width drawText advances over the text; 0 for an empty slot or text.
  float measureText(std::uint8_t slot, std::string_view text) const noexcept;
  float measureText(FontSlot slot, std::string_view text) const noexcept {
    return measureText(static_cast<std::uint8_t>(slot), text);
  }
  font::Atlas* fontAtlas(std::uint8_t slot) const noexcept { return slot < kFontSlotCount ? slots_[slot].get() : nullptr; }
  font::Atlas* fontAtlas(FontSlot slot) const noexcept { return fontAtlas(static_cast<std::uint8_t>(slot)); }

  // Columns of one tab, in cell widths of the font: the value the shell names once at
  // start-up (its tab width setting), read at every call so a change in the settings
  // applies at once; 4 until a source is named.
  static std::uint8_t tabWidth() noexcept { return *tab_width_source_; }
  // Names the value every later tabWidth call reads (none: the fixed 4 again). It must
  // outlive the canvas's use.
  static void setTabWidthSource(const std::uint8_t* source) noexcept {
    tab_width_source_ = source != nullptr ? source : &kDefaultTabWidth;
  }

  // Every later drawText call is appended to `log` (none: nothing is kept, the
  // program's state). The log must outlive the attachment.
  void setTextLog(std::vector<TextLogEntry>* log) noexcept { textLog_ = log; }

  float displayScale() const noexcept { return displayScale_; }
  const IconAtlas& iconAtlas() const noexcept { return icons_; }
  TextureId whiteTexture() const noexcept { return white_; }

 protected:
  // Creates the white texture and the icon atlas in `sink`, which must outlive them.
  Result<void> initResources(TextureSink& sink, float displayScale,
                             std::span<const std::span<const unsigned char>> iconImages);
  // The same with the icon atlas already composed in memory.
  Result<void> initResources(TextureSink& sink, float displayScale, Result<IconAtlasImage> icons);
  // Releases the font slots, the icon atlas and the white texture, in that order.
  void releaseResources() noexcept;

 private:
  static constexpr std::uint8_t kDefaultTabWidth = 4;
  static inline const std::uint8_t* tab_width_source_ = &kDefaultTabWidth;
  FrameBuilder frame_;
  TextureSink* sink_ = nullptr;
  TextureId white_ = 0;
  IconAtlas icons_;
  std::array<std::unique_ptr<font::Atlas>, kFontSlotCount> slots_;
  float displayScale_ = 1.0f;
  bool inFrame_ = false;
  std::vector<TextLogEntry>* textLog_ = nullptr;
};

}  // namespace rendering
