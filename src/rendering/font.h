// A font rasterised into one square texture: glyphs packed on shelves, with the
// metrics and the kerning that drawing and measuring share.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "rendering/texture_sink.h"
#include "utils/result.h"

struct _TTF_Font;

namespace rendering {
class MemoryTextureSink;
}

namespace rendering::font {

// Where a glyph sits in the atlas and how far it moves the pen.
struct GlyphLocation {
  std::size_t x = 0;  // pixels in the atlas
  std::size_t y = 0;
  std::size_t width = 0;
  std::size_t height = 0;
  float u = 0.0f;  // the same rectangle divided by the side
  float v = 0.0f;
  float uWidth = 0.0f;
  float vHeight = 0.0f;
  float advance = 0.0f;  // points
  float xOffset = 0.0f;  // always 0: the glyph image carries its bearings
  float yOffset = 0.0f;
};

// Bytes outside printable ASCII stand for "?".
constexpr std::uint8_t glyphByte(std::uint8_t byte) noexcept { return byte < 0x20 || byte > 0x7E ? 0x3F : byte; }

// The pixel size of one rendered glyph.
struct GlyphSize {
  std::size_t width = 0;
  std::size_t height = 0;
};

// The bytes an atlas holds glyphs for: printable ASCII (every other byte is drawn as "?").
constexpr unsigned kFirstPrintable = 0x20;
constexpr unsigned kPrintableCount = 95;

// Has the platform library work out the processor's vector features, once;
// call it before threads that rasterise glyphs start (every Atlas build calls
// it too). Those features are made on first use without a lock, and a thread
// that reads them half made gets a glyph buffer aligned for plain code that
// the font library then fills with vector code: a crash at start-up.
void settleProcessorFeatures() noexcept;

class Atlas {
 public:
  static constexpr std::size_t kMinSide = 64;
  static constexpr std::size_t kMaxSide = 4096;

  // Opens the font at point size x display scale, renders the 95 printable ASCII
  // glyphs and packs them into a texture no larger than they need (see atlasSide).
  // Errors: SdlError, OutOfMemory, AtlasFull.
  static Result<std::unique_ptr<Atlas>> create(std::span<const unsigned char> fontBytes, float pointSize,
                                               float displayScale, TextureSink& sink);
  // The same work with the texture kept in memory, on any thread and without
  // logging: the atlas is usable once `install` has given it its real texture.
  static Result<std::unique_ptr<Atlas>> prepare(std::span<const unsigned char> fontBytes, float pointSize,
                                                float displayScale);
  // Moves a prepared atlas's pixels into one new texture of `sink` (which must
  // outlive the atlas) and writes the warm-up line create writes.
  // Errors: InvalidArgument when the atlas is not a prepared one; the sink's errors
  // (the atlas cannot be installed after those).
  Result<void> install(TextureSink& sink);
  bool prepared() const noexcept { return staging_ != nullptr; }
  ~Atlas();
  Atlas(const Atlas&) = delete;
  Atlas& operator=(const Atlas&) = delete;

  // The glyph standing for `byte`, rendered and packed first when it is not cached yet.
  Result<GlyphLocation> getGlyphInfo(std::uint8_t byte);
  // Renders one glyph into the atlas and records it (replacing an older record).
  Result<void> cacheGlyph(std::uint8_t byte);
  // The cached glyph standing for `byte`, or null.
  const GlyphLocation* cachedGlyph(std::uint8_t byte) const noexcept {
    const std::uint8_t g = glyphByte(byte);
    return present_[g] ? &glyphs_[g] : nullptr;
  }

  // Kerning in points between two bytes taken as code points; looked up in the font
  // once per pair and remembered.
  float kerning(std::uint8_t previous, std::uint8_t next) const noexcept {
    const std::size_t pair = static_cast<std::size_t>(previous) << 8 | next;
    if (!kerningAsked_[pair]) {
      kerning_[pair] = queryKerning(previous, next);
      kerningAsked_[pair] = true;
    }
    return kerning_[pair];
  }

  TextureId texture() const noexcept { return texture_; }
  std::size_t side() const noexcept { return side_; }
  float pointSize() const noexcept { return pointSize_; }
  float displayScale() const noexcept { return displayScale_; }
  float cellWidth() const noexcept { return cellWidth_; }
  float lineHeight() const noexcept { return lineHeight_; }
  float spaceAdvance() const noexcept { return spaceAdvance_; }
  float ascent() const noexcept { return ascent_; }
  const std::string& familyName() const noexcept { return familyName_; }
  std::size_t shelfCount() const noexcept { return shelves_.size(); }

 private:
  struct Shelf {
    std::size_t nextX = 0;
    std::size_t top = 0;
    std::size_t height = 0;
  };

  // One glyph rendered white with its coverage as alpha, not yet in the atlas.
  struct RenderedGlyph {
    std::size_t width = 0;
    std::size_t height = 0;
    int advance = 0;  // pixels
    std::vector<std::uint8_t> rgba;
  };

  Atlas();
  Result<RenderedGlyph> renderGlyph(std::uint8_t byte) const;
  // Packs the glyph and records it; its pixels go into `image` (the whole atlas,
  // side x side RGBA) when one is given, else up to the texture.
  Result<void> placeGlyph(std::uint8_t byte, const RenderedGlyph& rendered, std::span<std::uint8_t> image);
  static Result<std::unique_ptr<Atlas>> build(std::span<const unsigned char> fontBytes, float pointSize,
                                              float displayScale, TextureSink* sink);
  Error platformError() const;
  void logWarmUp() const;
  float queryKerning(std::uint8_t previous, std::uint8_t next) const noexcept;

  std::unique_ptr<MemoryTextureSink> staging_;  // a prepared atlas's texture until install
  TextureSink* sink_ = nullptr;
  bool logErrors_ = true;
  _TTF_Font* font_ = nullptr;
  bool ttfInitialised_ = false;
  TextureId texture_ = 0;
  std::size_t side_ = 0;
  std::array<GlyphLocation, 256> glyphs_{};
  std::bitset<256> present_;
  std::vector<Shelf> shelves_;
  // 256 x 256, written only where asked (the pages of pairs never drawn stay
  // untouched), and which of them were.
  std::unique_ptr<float[]> kerning_;
  mutable std::bitset<256 * 256> kerningAsked_;
  float pointSize_ = 0.0f;
  float displayScale_ = 1.0f;
  float cellWidth_ = 0.0f;
  float lineHeight_ = 0.0f;
  float spaceAdvance_ = 0.0f;
  float ascent_ = 0.0f;
  std::string familyName_;
};

// The side of an atlas for glyphs of these sizes, packed on shelves in order: the
// smallest power of two from 64 to 4096 that holds them all and still has room
// for one more shelf as tall as the tallest of them (for glyphs cached again
// later); 4096 when none does.
std::size_t atlasSide(std::span<const GlyphSize> glyphs) noexcept;

}  // namespace rendering::font
