#include "rendering/icons.h"

#include <SDL.h>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "embedded/assets.h"
#include "rendering/image_codec.h"

namespace rendering {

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

Result<IconAtlas> buildIconAtlas(std::span<const std::span<const unsigned char>> images, TextureSink& sink) {
  std::vector<image::Image> decoded;
  try {
    decoded.reserve(images.size());
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
  std::size_t area = 0;
  for (const auto& bytes : images) {
    auto img = image::decodePng(bytes);
    if (!img) {
      SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "icon image could not be decoded");
      return std::unexpected(img.error());
    }
    area += static_cast<std::size_t>(img->width) * img->height;
    decoded.push_back(std::move(*img));
  }

  IconAtlas atlas;
  std::uint32_t side = 64;
  while (static_cast<std::size_t>(side) * side < 2 * area) side *= 2;
  atlas.side = side;
  auto texture = sink.createTexture(side, side);
  if (!texture) return std::unexpected(texture.error());
  atlas.texture = *texture;

  std::uint32_t x = 0;
  std::uint32_t shelfTop = 0;
  std::uint32_t shelfHeight = 0;
  const auto fside = static_cast<float>(side);
  for (std::size_t i = 0; i < decoded.size() && i < kIconCount; ++i) {
    const auto& img = decoded[i];
    if (x + img.width > side) {
      shelfTop += shelfHeight;
      shelfHeight = 0;
      x = 0;
    }
    if (auto up = sink.uploadPixels(atlas.texture, x, shelfTop, img.width, img.height, img.rgba); !up) {
      sink.releaseTexture(atlas.texture);
      return std::unexpected(up.error());
    }
    atlas.entries[i] = {static_cast<float>(x) / fside, static_cast<float>(shelfTop) / fside,
                        static_cast<float>(img.width) / fside, static_cast<float>(img.height) / fside,
                        img.width, img.height};
    x += img.width;
    shelfHeight = std::max(shelfHeight, img.height);
  }
  return atlas;
}

}  // namespace rendering
