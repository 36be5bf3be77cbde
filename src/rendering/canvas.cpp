/*
 * Turns shapes, curves, icons and text into sprite instances for the frame being recorded. The
 * flat sprite is the starting point of them all: shapes change its mode, lines its rotation, icons
 * and glyphs its texture rectangle, and the curves are built from lines. A frame is bracketed by
 * beginRecording and finishRecording, while textures need initResources first, because the font
 * slots are filled through the sink it stores. Fonts reach their slots either built directly or
 * rasterised beforehand on other threads and installed later. Drawing and measuring text share one
 * pen rule, so that tabs, spaces and kerning count the same in both.
 */
#include "rendering/canvas.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <numbers>
#include <system_error>
#include <utility>

#include "embedded/assets.h"

namespace rendering {

// A size of 16 gives 34.13, so 34, for the title and 11.73, so 12, for the small text.
float uiTitleSize(float uiSize) noexcept { return std::round(uiSize * 32.0f / 15.0f); }
float uiSmallSize(float uiSize) noexcept { return std::round(uiSize * 11.0f / 15.0f); }

// Fields not set here keep SpriteData's defaults, so callers that need a texture or a rotation add
// it afterwards. A NaN size fails the comparison too and becomes 0.
SpriteData flatSprite(Color color, float x, float y, float width, float height, float z) noexcept {
  SpriteData s;
  s.x = x;
  s.y = y;
  s.z = z;
  // Never a negative size: a window narrower than its panels gives empty fills.
  s.width = width > 0.0f ? width : 0.0f;
  s.height = height > 0.0f ? height : 0.0f;
  s.modeData = packModeData(SpriteMode::flat);
  s.r = color.r;
  s.g = color.g;
  s.b = color.b;
  s.a = color.a;
  return s;
}

Canvas::Canvas() = default;

// The sink must still be alive here. A derived class that owns it loses its members before this
// destructor runs, so it has to call releaseResources itself first; the second call then finds
// nothing left to release.
Canvas::~Canvas() { releaseResources(); }

Result<void> Canvas::initResources(TextureSink& sink, float displayScale,
                                   std::span<const std::span<const unsigned char>> iconImages) {
  return initResources(sink, displayScale, composeIconAtlas(iconImages));
}

Result<void> Canvas::initResources(TextureSink& sink, float displayScale, Result<IconAtlasImage> composedIcons) {
  // Stored before anything is created, because releaseResources needs the sink to undo a step that
  // fails further down.
  sink_ = &sink;
  displayScale_ = displayScale > 0.0f ? displayScale : 1.0f;
  auto white = sink.createTexture(1, 1);
  if (!white) return std::unexpected(white.error());
  white_ = *white;
  static constexpr std::uint8_t kWhitePixel[4] = {255, 255, 255, 255};
  if (auto up = sink.uploadPixels(white_, 0, 0, 1, 1, kWhitePixel); !up) {
    releaseResources();
    return up;
  }
  auto icons = installIconAtlas(std::move(composedIcons), sink);
  if (!icons) {
    releaseResources();
    return std::unexpected(icons.error());
  }
  icons_ = *icons;
  return {};
}

void Canvas::releaseResources() noexcept {
  // The atlases go while the sink they were made with is still there. Clearing the two texture ids
  // below makes a repeated call harmless.
  for (auto& slot : slots_) slot.reset();
  if (sink_) {
    if (icons_.texture != 0) sink_->releaseTexture(icons_.texture);
    if (white_ != 0) sink_->releaseTexture(white_);
  }
  icons_ = {};
  white_ = 0;
}

Result<void> Canvas::beginRecording() {
  if (inFrame_) return std::unexpected(Error::FrameAlreadyStarted);
  frame_.begin();
  inFrame_ = true;
  return {};
}

Result<void> Canvas::finishRecording() {
  if (!inFrame_) return std::unexpected(Error::NotInFrame);
  // Cleared before finish reports its result, so a frame that fails to close does not block the
  // next beginRecording.
  inFrame_ = false;
  return frame_.finish();
}

// --- shapes ------------------------------------------------------------------

namespace {

// Clamps before the cast, since converting a negative float to an unsigned integer is undefined:
// -2 gives 0, 7.5 gives 8 and 300 gives 255.
std::uint32_t byteParameter(float value) noexcept {
  return static_cast<std::uint32_t>(std::min(std::round(std::max(value, 0.0f)), 255.0f));
}

}  // namespace

Result<void> Canvas::drawRoundedRect(Color color, float x, float y, float width, float height, float radius,
                                     float z) {
  return drawShape(SpriteMode::rounded, color, x, y, width, height, radius, 0.0f, z);
}

Result<void> Canvas::drawShape(SpriteMode mode, Color color, float x, float y, float width, float height,
                               float radius, float param, float z) {
  SpriteData s = flatSprite(color, x, y, width, height, z);
  s.modeData = packModeData(mode, byteParameter(radius), byteParameter(param));
  return addInstance(0, s);
}

// The horizontal edges take the full width and the vertical ones the full height, so the corner
// squares are covered twice. For a 100 by 40 rectangle at the origin with thickness 2, the bottom
// edge starts at y 38 and the right one at x 98.
Result<void> Canvas::drawBorder(Color color, float x, float y, float width, float height, float z, float thickness) {
  if (auto r = addInstance(0, flatSprite(color, x, y, width, thickness, z)); !r) return r;
  if (auto r = addInstance(0, flatSprite(color, x, y + height - thickness, width, thickness, z)); !r) return r;
  if (auto r = addInstance(0, flatSprite(color, x, y, thickness, height, z)); !r) return r;
  return addInstance(0, flatSprite(color, x + width - thickness, y, thickness, height, z));
}

Result<void> Canvas::drawImage(std::uint8_t icon, Color color, float x, float y, float width, float height, float z) {
  // A number past the last icon draws the last one instead of reading beyond the table.
  const IconEntry& entry = icons_.entries[std::min<std::size_t>(icon, kIconCount - 1)];
  SpriteData s = flatSprite(color, x, y, width, height, z);
  s.modeData = packModeData(SpriteMode::textured);
  s.texU = entry.u;
  s.texV = entry.v;
  s.texW = entry.width;
  s.texH = entry.height;
  return addInstance(icons_.texture, s);
}

namespace {

// atan2 for the angle of a line: an odd polynomial for atan on [0, 1] (absolute
// error below 1e-7 radians, under a float's own rounding near 1) after folding
// the direction into the first octant. Curves are drawn as many short lines, so
// this runs tens of thousands of times a frame where the library call dominated.
// Axis-aligned directions give exactly 0, pi/2, pi and -pi/2.
float lineAngle(float dy, float dx) noexcept {
  const float ax = std::abs(dx);
  const float ay = std::abs(dy);
  const float big = std::max(ax, ay);
  // A zero direction has no angle, and the division below would be 0 by 0.
  if (big == 0.0f) return 0.0f;
  const float a = std::min(ax, ay) / big;
  const float a2 = a * a;
  float r = 0.0028662257f;
  r = r * a2 - 0.0161657367f;
  r = r * a2 + 0.0429096138f;
  r = r * a2 - 0.0752896400f;
  r = r * a2 + 0.1065626393f;
  r = r * a2 - 0.1420889944f;
  r = r * a2 + 0.1999355085f;
  r = r * a2 - 0.3333314528f;
  r = a + a * a2 * r;
  // Undoes the folding, and the order matters: first the swapped axes, then the left half, then
  // the sign. For dy 2 and dx -1, a is 0.5 and r 0.4636; the swap gives 1.1071, the left half
  // 2.0344, and dy is positive, so that stays.
  if (ay > ax) r = std::numbers::pi_v<float> / 2.0f - r;
  if (dx < 0.0f) r = std::numbers::pi_v<float> - r;
  return dy < 0.0f ? -r : r;
}

}  // namespace

Result<void> Canvas::drawLine(Color color, float x1, float y1, float x2, float y2, float thickness, float z) {
  const float dx = x2 - x1;
  const float dy = y2 - y1;
  const float length = std::sqrt(dx * dx + dy * dy);
  // Also keeps the divisions by length below away from zero.
  if (length < 0.001f) return {};
  const float angle = lineAngle(dy, dx);
  // The sine and cosine of the angle, straight from the direction.
  const float s = dy / length;
  const float c = dx / length;
  const float h = thickness / 2.0f;
  // The corner is shifted half the thickness across the line, so that a sprite turned about that
  // corner lies centred on the segment. From (0, 10) to (100, 10) with thickness 2 it starts at y
  // 9 and reaches 11.
  SpriteData sprite = flatSprite(color, x1 + h * s, y1 - h * c, length, thickness, z);
  sprite.rotation = angle;
  return addInstance(0, sprite);
}

namespace {

struct Point {
  float x;
  float y;
};

// The four weights add up to 1; at t 0.5 they are 1/8, 3/8, 3/8 and 1/8. At t 1 only p3 is left,
// so a curve ends on its last point.
Point cubic(float t, Point p0, Point p1, Point p2, Point p3) noexcept {
  const float u = 1.0f - t;
  const float a = u * u * u;
  const float b = 3.0f * u * u * t;
  const float c = 3.0f * u * t * t;
  const float d = t * t * t;
  return {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
}

constexpr float kCurveThickness = 1.5f;
constexpr float kCurveZ = 0.1f;

// Moves the pen over a byte that draws no glyph (tab, line feed, space) and
// returns true; before any other byte adds the kerning after the previous
// one and returns false.
bool advancePen(const font::Atlas& atlas, std::uint8_t b, float tab, float& pen, int& previous) noexcept {
  switch (b) {
    case '\t':
      pen += tab;
      // -1 means no glyph to kern against, so no pair is formed across a tab or a line feed.
      previous = -1;
      return true;
    case '\n':
      // The pen stays where it is: a line feed neither starts a new line nor takes up width.
      previous = -1;
      return true;
    case ' ':
      pen += atlas.spaceAdvance();
      // The space counts as the previous byte, so the glyph after it is kerned against it, though
      // no kerning is added before the space itself.
      previous = b;
      return true;
    default:
      if (previous >= 0) pen += atlas.kerning(static_cast<std::uint8_t>(previous), b);
      return false;
  }
}

}  // namespace

Result<void> Canvas::drawBezier(Color color, float p0x, float p0y, float p1x, float p1y, float p2x, float p2y,
                                float p3x, float p3y) {
  const Point p0{p0x, p0y}, p1{p1x, p1y}, p2{p2x, p2y}, p3{p3x, p3y};
  Point previous = p0;
  for (int i = 1; i <= 20; ++i) {
    const Point next = cubic(static_cast<float>(i) / 20.0f, p0, p1, p2, p3);
    if (auto r = drawLine(color, previous.x, previous.y, next.x, next.y, kCurveThickness, kCurveZ); !r) return r;
    previous = next;
  }
  return {};
}

Result<void> Canvas::drawDottedBezier(Color color, float p0x, float p0y, float p1x, float p1y, float p2x, float p2y,
                                      float p3x, float p3y) {
  constexpr float kDash = 5.0f;
  constexpr float kGap = 4.0f;
  const Point p0{p0x, p0y}, p1{p1x, p1y}, p2{p2x, p2y}, p3{p3x, p3y};
  // The pattern runs on along the curve across the samples: a sample piece
  // is cut where a dash or a gap ends, so every dash is 5 points long
  // whatever the curve's length.
  Point previous = p0;
  // Both carry over from one sample piece to the next. With pieces 7 long, the first holds a dash
  // of 5 and 2 of the gap, and the second begins with the remaining 2 of that gap.
  bool on = true;
  float left = kDash;  // of the current dash or gap
  for (int i = 1; i <= 40; ++i) {
    const Point next = cubic(static_cast<float>(i) / 40.0f, p0, p1, p2, p3);
    const float dx = next.x - previous.x;
    const float dy = next.y - previous.y;
    const float segment = std::sqrt(dx * dx + dy * dy);
    float done = 0.0f;
    // A piece of zero length skips the loop, so the divisions by segment never see 0. A dash that
    // crosses a sample is drawn as two lines and bends with the curve.
    while (segment - done > 0.0f) {
      const float step = std::min(left, segment - done);
      if (step <= 0.0f) break;
      if (on && step > 0.001f) {
        const float a = done / segment;
        const float b = (done + step) / segment;
        if (auto r = drawLine(color, previous.x + dx * a, previous.y + dy * a, previous.x + dx * b,
                              previous.y + dy * b, kCurveThickness, kCurveZ);
            !r) {
          return r;
        }
      }
      done += step;
      left -= step;
      if (left <= 0.0f) {
        on = !on;
        left = on ? kDash : kGap;
      }
    }
    previous = next;
  }
  return {};
}

// --- text ----------------------------------------------------------------------

Result<void> Canvas::updateAtlas(std::uint8_t slot, std::span<const unsigned char> fontBytes, float pointSize) {
  // The byte may come from any caller, and without initResources there is no sink to hold the
  // texture.
  if (slot >= kFontSlotCount || !sink_) return std::unexpected(Error::InvalidArgument);
  auto atlas = font::Atlas::create(fontBytes, pointSize, displayScale_, *sink_);
  if (!atlas) return std::unexpected(atlas.error());
  // The old atlas is destroyed here, so a pointer taken from fontAtlas for this slot earlier must
  // not be used afterwards.
  slots_[slot] = std::move(*atlas);
  return {};
}

Result<void> Canvas::loadFonts(float codeSize, float uiSize) {
  if (auto r = setUiFontSize(uiSize); !r) return r;
  return setCodeFontSize(codeSize);
}

PreparedFonts Canvas::prepareFonts(float codeSize, float uiSize, float displayScale) {
  // The scale is corrected as initResources does it, so that the comparison in loadFonts can match
  // for a scale of 0 or less.
  PreparedFonts out{codeSize, uiSize, displayScale > 0.0f ? displayScale : 1.0f, {}};
  const auto ui = embedded::assets::find("fonts/Barlow-Medium.ttf");
  const auto code = embedded::assets::find("fonts/JetBrainsMono-Regular.ttf");
  const std::pair<FontSlot, std::pair<std::span<const unsigned char>, float>> order[] = {
      {FontSlot::ui, {ui, uiSize}},
      {FontSlot::ui_title, {ui, uiTitleSize(uiSize)}},
      {FontSlot::ui_small, {ui, uiSmallSize(uiSize)}},
      {FontSlot::code, {code, codeSize}},
  };
  // Every slot but the first on a thread of its own, the first on this one: the
  // slots take as long as the slowest of them rather than all of them together.
  using Prepared = Result<std::unique_ptr<font::Atlas>>;
  const float scale = out.displayScale;
  auto prepareOne = [scale](const std::pair<std::span<const unsigned char>, float>& font) {
    return font::Atlas::prepare(font.first, font.second, scale);
  };
  font::settleProcessorFeatures();
  std::array<std::future<Prepared>, std::size(order)> others;
  // The first future stays empty on purpose; the loop below sees that it is not valid and prepares
  // that slot on this thread.
  for (std::size_t i = 1; i < others.size(); ++i) {
    try {
      others[i] = std::async(std::launch::async, prepareOne, order[i].second);
    } catch (const std::system_error&) {
      // No thread to spare: this one prepares it below.
    }
  }
  bool failed = false;
  for (std::size_t i = 0; i < others.size(); ++i) {
    Prepared atlas = others[i].valid() ? others[i].get() : prepareOne(order[i].second);
    if (!atlas) {
      failed = true;
      continue;  // the others are waited for all the same
    }
    // Placed by slot value, not by position in the list: the first entry, ui, goes to index 1.
    out.slots[static_cast<std::size_t>(order[i].first)] = std::move(*atlas);
  }
  // A partial set is dropped whole, so loadFonts does not accept it and builds the fonts itself,
  // returning an error if that fails too.
  if (failed) out.slots = {};
  return out;
}

Result<void> Canvas::loadFonts(float codeSize, float uiSize, PreparedFonts prepared) {
  // Exact comparison is enough because the sizes are stored as they were passed in, not
  // recomputed. The check for null comes before prepared(), as the slots are empty after a
  // failure.
  const bool usable = sink_ && prepared.codeSize == codeSize && prepared.uiSize == uiSize &&
                      prepared.displayScale == displayScale_ &&
                      std::ranges::all_of(prepared.slots, [](const auto& a) { return a && a->prepared(); });
  if (!usable) return loadFonts(codeSize, uiSize);
  for (const FontSlot slot : {FontSlot::ui, FontSlot::ui_title, FontSlot::ui_small, FontSlot::code}) {
    std::unique_ptr<font::Atlas>& atlas = prepared.slots[static_cast<std::size_t>(slot)];
    // A failure here leaves the slots already installed with their new atlases and the rest with
    // their old ones.
    if (auto r = atlas->install(*sink_); !r) return r;
    slots_[static_cast<std::size_t>(slot)] = std::move(atlas);
  }
  return {};
}

Result<void> Canvas::setCodeFontSize(float size) {
  return updateAtlas(FontSlot::code, embedded::assets::find("fonts/JetBrainsMono-Regular.ttf"), size);
}

Result<void> Canvas::setUiFontSize(float size) {
  const auto font = embedded::assets::find("fonts/Barlow-Medium.ttf");
  // Size 15 gives slots of 15, 32 and 11. The slots are replaced one by one, so a later failure
  // leaves the earlier ones at the new size.
  if (auto r = updateAtlas(FontSlot::ui, font, size); !r) return r;
  if (auto r = updateAtlas(FontSlot::ui_title, font, uiTitleSize(size)); !r) return r;
  return updateAtlas(FontSlot::ui_small, font, uiSmallSize(size));
}

Result<void> Canvas::drawText(std::uint8_t slot, std::string_view text, Color color, float x, float y) {
  font::Atlas* atlas = fontAtlas(slot);
  if (!atlas || text.empty()) return {};
  // Logged before any glyph is looked up and with the unrounded position, so a call that fails
  // further on is in the log as well.
  if (textLog_) textLog_->push_back({slot, std::string(text), color, x, y});
  // Glyph sizes are in atlas pixels and k turns them into points: at scale 2, a glyph 20 pixels
  // wide is drawn 10 wide.
  const float k = 1.0f / atlas->displayScale();
  const float tab = atlas->cellWidth() * static_cast<float>(tabWidth());
  const TextureId texture = atlas->texture();
  float penX = std::round(x);
  const float penY = std::round(y);
  int previous = -1;
  SpriteData s = flatSprite(color, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  s.modeData = packModeData(SpriteMode::textured);
  for (const char ch : text) {
    const auto b = static_cast<std::uint8_t>(ch);
    if (advancePen(*atlas, b, tab, penX, previous)) continue;
    const font::GlyphLocation* glyph = atlas->cachedGlyph(b);
    font::GlyphLocation fresh;
    if (!glyph) {
      auto info = atlas->getGlyphInfo(b);
      if (!info) return std::unexpected(info.error());
      // Copied out because info ends with this block, while glyph is read until the end of the
      // pass.
      fresh = *info;
      glyph = &fresh;
    }
    // Only the sprite is rounded, not the pen, so errors do not add up: with no offset or kerning,
    // advances of 7.4 place the next glyphs at 7 and 15, not 7 and 14.
    s.x = std::round(penX + glyph->xOffset);
    s.y = std::round(penY + glyph->yOffset);
    s.width = static_cast<float>(glyph->width) * k;
    s.height = static_cast<float>(glyph->height) * k;
    s.texU = glyph->u;
    s.texV = glyph->v;
    s.texW = glyph->uWidth;
    s.texH = glyph->vHeight;
    if (auto r = frame_.addInstance(texture, s); !r) return r;
    penX += glyph->advance;
    previous = b;
  }
  return {};
}

float Canvas::measureText(std::uint8_t slot, std::string_view text) const noexcept {
  const font::Atlas* atlas = fontAtlas(slot);
  if (!atlas || text.empty()) return 0.0f;
  const float tab = atlas->cellWidth() * static_cast<float>(tabWidth());
  float width = 0.0f;
  int previous = -1;
  for (const char ch : text) {
    const auto b = static_cast<std::uint8_t>(ch);
    if (advancePen(*atlas, b, tab, width, previous)) continue;
    const font::GlyphLocation* glyph = atlas->cachedGlyph(b);
    // Measuring reads cached glyphs only. At the first one not cached it stops and returns the
    // width so far, including the kerning just added, where drawText would fetch the glyph and go
    // on.
    if (!glyph) return width;
    width += glyph->advance;
    previous = b;
  }
  return width;
}

}  // namespace rendering
