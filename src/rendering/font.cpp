#include "rendering/font.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <optional>

#include "platform/window.h"
#include "rendering/recording_canvas.h"

namespace rendering::font {

namespace {

// Fonts are opened and closed in one rasteriser library that atlases prepared on
// several threads share; each font then renders on its own without it.
std::mutex& fontLibraryMutex() {
  static std::mutex mutex;
  return mutex;
}

// Every glyph surface the rasteriser library makes points at one ARGB8888
// pixel format that the platform library shares between surfaces: it makes
// the format for the first surface and frees it after the last, guarded by a
// spinlock of its own that the thread sanitizer cannot see. Atlases prepared
// on several threads would make and free it on any of them, and each thread's
// read of it would look unordered with another's making or freeing. One
// reference held from the first atlas on makes it once, ordered before every
// atlas through this static's initialisation, and never frees it.
void holdGlyphFormat() {
  static SDL_PixelFormat* const held = SDL_AllocFormat(SDL_PIXELFORMAT_ARGB8888);
  (void)held;
}

}  // namespace

void settleProcessorFeatures() noexcept {
  static const bool settled = [] {
    (void)SDL_HasSSE2();
    (void)SDL_SIMDGetAlignment();
    return true;
  }();
  (void)settled;
}

// The platform's error text goes to the platform's error log (not while the atlas
// is prepared away from the program's thread); callers get SdlError.
Error Atlas::platformError() const {
  if (logErrors_) platform::logPlatformError();
  return Error::SdlError;
}

std::size_t atlasSide(std::span<const GlyphSize> glyphs) noexcept {
  std::size_t tallest = 0;
  for (const GlyphSize& g : glyphs) tallest = std::max(tallest, g.height);
  for (std::size_t side = Atlas::kMinSide; side < Atlas::kMaxSide; side *= 2) {
    std::size_t x = 0;
    std::size_t top = 0;
    std::size_t shelf = 0;
    bool fits = true;
    for (const GlyphSize& g : glyphs) {
      if (g.width > side) {
        fits = false;
        break;
      }
      if (x + g.width > side) {
        top += shelf;
        x = 0;
        shelf = 0;
      }
      x += g.width;
      shelf = std::max(shelf, g.height);
    }
    if (fits && top + shelf + tallest <= side) return side;
  }
  return Atlas::kMaxSide;
}

Atlas::Atlas() = default;

Result<std::unique_ptr<Atlas>> Atlas::create(std::span<const unsigned char> fontBytes, float pointSize,
                                             float displayScale, TextureSink& sink) {
  auto atlas = build(fontBytes, pointSize, displayScale, &sink);
  if (atlas) (*atlas)->logWarmUp();
  return atlas;
}

Result<std::unique_ptr<Atlas>> Atlas::prepare(std::span<const unsigned char> fontBytes, float pointSize,
                                              float displayScale) {
  return build(fontBytes, pointSize, displayScale, nullptr);
}

Result<void> Atlas::install(TextureSink& sink) {
  if (!staging_) return std::unexpected(Error::InvalidArgument);
  std::optional<MemoryTextureSink::Texture> pixels = staging_->take(texture_);
  if (!pixels) return std::unexpected(Error::InvalidArgument);
  auto texture = sink.createTextureWithPixels(pixels->width, pixels->height, pixels->rgba);
  if (!texture) return std::unexpected(texture.error());
  texture_ = *texture;
  sink_ = &sink;
  staging_.reset();
  logErrors_ = true;
  logWarmUp();
  return {};
}

void Atlas::logWarmUp() const {
  SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Atlas %s: warmed %d glyphs", familyName_.c_str(), 95);
}

// Without a sink the texture goes to a memory sink of the atlas's own.
Result<std::unique_ptr<Atlas>> Atlas::build(std::span<const unsigned char> fontBytes, float pointSize,
                                            float displayScale, TextureSink* sink) {
  settleProcessorFeatures();
  std::unique_ptr<Atlas> atlas;
  try {
    atlas.reset(new Atlas());
    atlas->kerning_ = std::make_unique_for_overwrite<float[]>(256 * 256);
    atlas->shelves_.push_back({});
    if (!sink) {
      atlas->staging_ = std::make_unique<MemoryTextureSink>();
      atlas->logErrors_ = false;
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
  atlas->sink_ = sink ? sink : atlas->staging_.get();
  atlas->pointSize_ = pointSize;
  atlas->displayScale_ = displayScale > 0.0f ? displayScale : 1.0f;

  const int pixelSize = std::max(1, static_cast<int>(std::lround(pointSize * atlas->displayScale_)));
  holdGlyphFormat();
  {
    const std::lock_guard lock(fontLibraryMutex());
    if (TTF_Init() != 0) return std::unexpected(atlas->platformError());
    atlas->ttfInitialised_ = true;
    SDL_RWops* rw = SDL_RWFromConstMem(fontBytes.data(), static_cast<int>(fontBytes.size()));
    if (!rw) return std::unexpected(atlas->platformError());
    atlas->font_ = TTF_OpenFontRW(rw, 1, pixelSize);
    if (!atlas->font_) return std::unexpected(atlas->platformError());
  }

  int minX = 0, maxX = 0, minY = 0, maxY = 0, advanceM = 0;
  if (TTF_GlyphMetrics32(atlas->font_, 'M', &minX, &maxX, &minY, &maxY, &advanceM) != 0) {
    return std::unexpected(atlas->platformError());
  }
  const int lineSkip = TTF_FontLineSkip(atlas->font_);
  const float k = 1.0f / atlas->displayScale_;
  atlas->cellWidth_ = static_cast<float>(advanceM) * k;
  atlas->lineHeight_ = static_cast<float>(lineSkip) * k;
  atlas->ascent_ = static_cast<float>(TTF_FontAscent(atlas->font_)) * k;
  if (const char* family = TTF_FontFaceFamilyName(atlas->font_)) atlas->familyName_ = family;

  // The glyphs are rendered first, so that the texture is made as small as
  // they allow, and then packed into one image that becomes the texture.
  std::vector<RenderedGlyph> rendered;
  std::vector<GlyphSize> sizes;
  try {
    rendered.reserve(kPrintableCount);
    sizes.reserve(kPrintableCount);
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
  std::size_t area = 0;
  for (unsigned byte = kFirstPrintable; byte < kFirstPrintable + kPrintableCount; ++byte) {
    auto glyph = atlas->renderGlyph(static_cast<std::uint8_t>(byte));
    if (!glyph) return std::unexpected(glyph.error());
    // Glyphs that cannot fit the largest atlas are not all rendered first.
    area += glyph->width * glyph->height;
    if (glyph->width > kMaxSide || area > kMaxSide * kMaxSide) return std::unexpected(Error::AtlasFull);
    sizes.push_back({glyph->width, glyph->height});
    rendered.push_back(std::move(*glyph));
  }
  atlas->side_ = atlasSide(sizes);
  std::vector<std::uint8_t> image;
  try {
    image.assign(atlas->side_ * atlas->side_ * 4, 0);
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
  for (std::size_t i = 0; i < rendered.size(); ++i) {
    if (auto placed = atlas->placeGlyph(static_cast<std::uint8_t>(kFirstPrintable + i), rendered[i], image); !placed) {
      return std::unexpected(placed.error());
    }
  }
  const auto side = static_cast<std::uint32_t>(atlas->side_);
  // A prepared atlas keeps the image itself until it is installed.
  auto texture = atlas->staging_ ? atlas->staging_->adoptTexture(side, side, std::move(image))
                                 : atlas->sink_->createTextureWithPixels(side, side, image);
  if (!texture) return std::unexpected(texture.error());
  atlas->texture_ = *texture;
  atlas->spaceAdvance_ = atlas->glyphs_[' '].advance;
  return atlas;
}

Atlas::~Atlas() {
  if (texture_ != 0 && sink_) sink_->releaseTexture(texture_);
  const std::lock_guard lock(fontLibraryMutex());
  if (font_) TTF_CloseFont(font_);
  if (ttfInitialised_) TTF_Quit();
}

Result<GlyphLocation> Atlas::getGlyphInfo(std::uint8_t byte) {
  const std::uint8_t g = glyphByte(byte);
  if (!present_[g]) {
    if (auto cached = cacheGlyph(g); !cached) return std::unexpected(cached.error());
  }
  return glyphs_[g];
}

Result<void> Atlas::cacheGlyph(std::uint8_t byte) {
  auto glyph = renderGlyph(byte);
  if (!glyph) return std::unexpected(glyph.error());
  return placeGlyph(byte, *glyph, {});
}

Result<Atlas::RenderedGlyph> Atlas::renderGlyph(std::uint8_t byte) const {
  SDL_Surface* surface = TTF_RenderGlyph32_Blended(font_, byte, SDL_Color{255, 255, 255, 255});
  if (!surface) return std::unexpected(platformError());
  // Blended glyphs come as ARGB8888 already; anything else is converted to it.
  if (surface->format->format != SDL_PIXELFORMAT_ARGB8888) {
    SDL_Surface* converted = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(surface);
    if (!converted) return std::unexpected(platformError());
    surface = converted;
  }

  int minX = 0, maxX = 0, minY = 0, maxY = 0, advance = 0;
  if (TTF_GlyphMetrics32(font_, byte, &minX, &maxX, &minY, &maxY, &advance) != 0) {
    SDL_FreeSurface(surface);
    return std::unexpected(platformError());
  }

  RenderedGlyph out;
  out.width = static_cast<std::size_t>(surface->w);
  out.height = static_cast<std::size_t>(surface->h);
  out.advance = advance;
  try {
    out.rgba.resize(out.width * out.height * 4);
  } catch (const std::bad_alloc&) {
    SDL_FreeSurface(surface);
    return std::unexpected(Error::OutOfMemory);
  }
  SDL_LockSurface(surface);
  for (std::size_t row = 0; row < out.height; ++row) {
    const auto* src = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(surface->pixels) +
                                                              row * static_cast<std::size_t>(surface->pitch));
    std::uint8_t* dst = out.rgba.data() + row * out.width * 4;
    for (std::size_t col = 0; col < out.width; ++col) {
      dst[col * 4 + 0] = 255;
      dst[col * 4 + 1] = 255;
      dst[col * 4 + 2] = 255;
      dst[col * 4 + 3] = static_cast<std::uint8_t>(src[col] >> 24);
    }
  }
  SDL_UnlockSurface(surface);
  SDL_FreeSurface(surface);
  return out;
}

Result<void> Atlas::placeGlyph(std::uint8_t byte, const RenderedGlyph& rendered, std::span<std::uint8_t> image) {
  const std::size_t width = rendered.width;
  const std::size_t height = rendered.height;
  // Shelf packing: to the right on the last shelf, else a new shelf below it.
  if (width > side_) return std::unexpected(Error::AtlasFull);
  Shelf& last = shelves_.back();
  std::size_t x = 0;
  std::size_t y = 0;
  if (last.nextX + width <= side_ && last.top + height <= side_) {
    x = last.nextX;
    y = last.top;
    last.nextX += width;
    last.height = std::max(last.height, height);
  } else {
    y = last.top + last.height;
    if (y + height > side_) return std::unexpected(Error::AtlasFull);
    try {
      shelves_.push_back({width, y, height});
    } catch (const std::bad_alloc&) {
      return std::unexpected(Error::OutOfMemory);
    }
  }

  if (width > 0 && height > 0) {
    if (image.empty()) {
      auto uploaded = sink_->uploadPixels(texture_, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                          static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                          rendered.rgba);
      if (!uploaded) return std::unexpected(uploaded.error());
    } else {
      for (std::size_t row = 0; row < height; ++row) {
        std::copy_n(rendered.rgba.data() + row * width * 4, width * 4, image.data() + ((y + row) * side_ + x) * 4);
      }
    }
  }

  const auto side = static_cast<float>(side_);
  GlyphLocation& glyph = glyphs_[byte];
  glyph.x = x;
  glyph.y = y;
  glyph.width = width;
  glyph.height = height;
  glyph.u = static_cast<float>(x) / side;
  glyph.v = static_cast<float>(y) / side;
  glyph.uWidth = static_cast<float>(width) / side;
  glyph.vHeight = static_cast<float>(height) / side;
  glyph.advance = static_cast<float>(rendered.advance) / displayScale_;
  glyph.xOffset = 0.0f;
  glyph.yOffset = 0.0f;
  present_[byte] = true;
  return {};
}

float Atlas::queryKerning(std::uint8_t previous, std::uint8_t next) const noexcept {
  const int pixels = TTF_GetFontKerningSizeGlyphs32(font_, previous, next);
  return static_cast<float>(pixels) / displayScale_;
}

}  // namespace rendering::font
