// PNG reading and writing for icons and screenshots.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "utils/result.h"

namespace rendering::image {

// A 32-bit RGBA image, rows packed top to bottom.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Decodes a PNG into RGBA. Errors: SdlError for bytes that are not an image.
Result<Image> decodePng(std::span<const unsigned char> bytes);

// Writes the image as a PNG through utils::writeFileAtomic.
Result<void> writePng(const std::filesystem::path& path, const Image& image);

}  // namespace rendering::image
