// The 24 interface icons: white shapes on transparent 64x64 images, packed into one
// atlas texture and tinted when drawn.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "rendering/texture_sink.h"
#include "utils/result.h"

namespace rendering {

enum class Icon : std::uint8_t {
  chevron_up,
  chevron_down,
  chevron_left,
  chevron_right,
  close,
  new_file,
  new_folder,
  folder,
  folder_open,
  panel_expand,
  panel_collapse,
  person,
  map_pin,
  gear,
  copy,
  play,
  restart,
  route,
  drive,
  save,
  search,
  translate,
  bookmark,
  flask,
};

inline constexpr std::size_t kIconCount = 24;

// The icons' file names under assets/icons, in icon order.
extern const std::array<std::string_view, kIconCount> kIconFiles;

struct IconEntry {
  float u = 0.0f;  // normalised rectangle in the atlas
  float v = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  std::uint32_t pixelWidth = 0;
  std::uint32_t pixelHeight = 0;
};

struct IconAtlas {
  TextureId texture = 0;
  std::uint32_t side = 0;    // width in pixels
  std::uint32_t height = 0;  // a power of two no taller than the shelves need
  std::array<IconEntry, kIconCount> entries{};
};

// Decodes the images (PNG), packs them on shelves in order into an atlas and
// uploads them. The width starts at 64 and doubles until its square holds twice
// the summed pixel areas; the height is the smallest power of two that holds
// the shelves. Errors: SdlError (an image that does not decode), OutOfMemory, or the
// sink's error.
Result<IconAtlas> buildIconAtlas(std::span<const std::span<const unsigned char>> images, TextureSink& sink);

// The same in two halves: the atlas's pixels and table made in memory (any
// thread, nothing logged; the table's texture is 0), then given one texture
// (logging an image that did not decode, as buildIconAtlas does).
struct IconAtlasImage {
  IconAtlas atlas;
  std::vector<std::uint8_t> rgba;  // side x height, rows packed
};
Result<IconAtlasImage> composeIconAtlas(std::span<const std::span<const unsigned char>> images);
Result<IconAtlas> installIconAtlas(Result<IconAtlasImage> composed, TextureSink& sink);

// The embedded icon images in icon order.
std::array<std::span<const unsigned char>, kIconCount> embeddedIcons() noexcept;

}  // namespace rendering
