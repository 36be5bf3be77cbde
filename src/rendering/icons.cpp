/*
 * Decodes the PNG icons and packs them into one RGBA atlas with a table of normalised rectangles,
 * then hands the pixels to a texture sink. Composing touches neither the sink nor the log;
 * installing takes its result, failure included, and is where both are used. The texture id is
 * filled in last, once the sink has accepted the pixels.
 */
#include "rendering/icons.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "embedded/assets.h"
#include "rendering/image_codec.h"

namespace rendering {

// The position is the Icon value, so both lists must change together: index 13 is the gear in
// each.
const std::array<std::string_view, kIconCount> kIconFiles = {
    "icons/00-chevron-up.png",    "icons/01-chevron-down.png",   "icons/02-chevron-left.png",
    "icons/03-chevron-right.png", "icons/04-close.png",          "icons/05-new-file.png",
    "icons/06-new-folder.png",    "icons/07-folder.png",         "icons/08-folder-open.png",
    "icons/09-panel-expand.png",  "icons/10-panel-collapse.png", "icons/11-person.png",
    "icons/12-map-pin.png",       "icons/13-gear.png",           "icons/14-copy.png",
    "icons/15-play.png",          "icons/16-restart.png",        "icons/17-route.png",
    "icons/18-drive.png",         "icons/19-save.png",           "icons/20-search.png",
    "icons/21-translate.png",     "icons/22-bookmark.png",       "icons/23-flask.png",
};

std::array<std::span<const unsigned char>, kIconCount> embeddedIcons() noexcept {
  std::array<std::span<const unsigned char>, kIconCount> images;
  for (std::size_t i = 0; i < kIconCount; ++i) images[i] = embedded::assets::find(kIconFiles[i]);
  return images;
}

Result<IconAtlasImage> composeIconAtlas(std::span<const std::span<const unsigned char>> images) {
  std::vector<image::Image> decoded;
  try {
    // Reserved up front, so the push_back below never reallocates and needs no handler of its own.
    decoded.reserve(images.size());
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
  std::size_t area = 0;
  for (const auto& bytes : images) {
    auto img = image::decodePng(bytes);
    if (!img) return std::unexpected(img.error());
    area += static_cast<std::size_t>(img->width) * img->height;
    decoded.push_back(std::move(*img));
  }

  IconAtlasImage out;
  IconAtlas& atlas = out.atlas;
  // Twenty-four 64x64 icons cover 98304 pixels, so the side goes from 64 to 512: 256 squared is
  // 65536, short of the 196608 wanted.
  std::uint32_t side = 64;
  while (static_cast<std::size_t>(side) * side < 2 * area) side *= 2;
  atlas.side = side;

  // Shelves first, to know how tall the atlas must be.
  struct Place {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
  };
  std::array<Place, kIconCount> places{};
  std::uint32_t x = 0;
  std::uint32_t shelfTop = 0;
  std::uint32_t shelfHeight = 0;
  // Images past kIconCount get no place; with fewer, the remaining entries stay zero.
  const std::size_t count = std::min(decoded.size(), kIconCount);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& img = decoded[i];
    if (x + img.width > side) {
      shelfTop += shelfHeight;
      shelfHeight = 0;
      x = 0;
    }
    // An image wider than the atlas still fails here after moving to a new shelf. The height is
    // tested before the subtraction, which could otherwise wrap, and the size test keeps the
    // memcpy below inside the decoded pixels.
    if (img.width > side - x || img.height > side || shelfTop > side - img.height ||
        img.rgba.size() < static_cast<std::size_t>(img.width) * img.height * 4) {
      return std::unexpected(Error::InvalidArgument);
    }
    places[i] = {x, shelfTop};
    x += img.width;
    shelfHeight = std::max(shelfHeight, img.height);
  }
  // Eight 64-pixel icons fill a 512 shelf, so 24 need 192 rows and the height becomes 256; with no
  // images it stays 1.
  std::uint32_t height = 1;
  while (height < shelfTop + shelfHeight) height *= 2;
  atlas.height = height;
  try {
    out.rgba.assign(static_cast<std::size_t>(side) * height * 4, 0);
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }

  const auto fside = static_cast<float>(side);
  const auto fheight = static_cast<float>(height);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& img = decoded[i];
    const Place at = places[i];
    for (std::uint32_t row = 0; row < img.height; ++row) {
      // Destination rows are `side` pixels apart, source rows `img.width`. In that 512x256 atlas
      // icon 9 sits at (64, 64), which gives u = 0.125 and v = 0.25.
      std::memcpy(out.rgba.data() + ((static_cast<std::size_t>(at.y) + row) * side + at.x) * 4,
                  img.rgba.data() + static_cast<std::size_t>(row) * img.width * 4,
                  static_cast<std::size_t>(img.width) * 4);
    }
    atlas.entries[i] = {static_cast<float>(at.x) / fside, static_cast<float>(at.y) / fheight,
                        static_cast<float>(img.width) / fside, static_cast<float>(img.height) / fheight,
                        img.width, img.height};
  }
  return out;
}

Result<IconAtlas> installIconAtlas(Result<IconAtlasImage> composed, TextureSink& sink) {
  if (!composed) {
    if (composed.error() == Error::SdlError) {
      SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "icon image could not be decoded");
    }
    return std::unexpected(composed.error());
  }
  IconAtlas atlas = composed->atlas;
  auto texture = sink.createTextureWithPixels(atlas.side, atlas.height, composed->rgba);
  if (!texture) return std::unexpected(texture.error());
  atlas.texture = *texture;
  return atlas;
}

Result<IconAtlas> buildIconAtlas(std::span<const std::span<const unsigned char>> images, TextureSink& sink) {
  return installIconAtlas(composeIconAtlas(images), sink);
}

}  // namespace rendering
