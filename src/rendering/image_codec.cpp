/*
 * Converts between PNG bytes and RGBA images with the stb libraries, compiled into this unit by
 * the two IMPLEMENTATION macros. Both directions go through memory: decoding copies stb's buffer
 * into a vector, and encoding collects the bytes in a string before anything reaches the disk.
 */
#include "rendering/image_codec.h"

#include "utils/atomic_file.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <climits>
#include <cstdio>
#include <new>
#include <string>
#include <system_error>

namespace rendering::image {

Result<Image> decodePng(std::span<const unsigned char> bytes) {
  // stb takes the length as an int, so a larger span would be cut by the cast below.
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::unexpected(Error::SdlError);
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels =
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 4);
  if (!pixels) return std::unexpected(Error::SdlError);
  Image img;
  img.width = static_cast<std::uint32_t>(width);
  img.height = static_cast<std::uint32_t>(height);
  try {
    // The last argument above makes stb return four bytes per pixel whatever the file holds, hence
    // the factor 4 here.
    img.rgba.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 4);
  } catch (const std::bad_alloc&) {
    // The buffer belongs to stb and has no owner object, so each way out must free it.
    stbi_image_free(pixels);
    return std::unexpected(Error::OutOfMemory);
  }
  stbi_image_free(pixels);
  return img;
}

Result<void> writePng(const std::filesystem::path& path, const Image& img) {
  // Encoded in memory, then written like every other file we write: a
  // failure part-way leaves any earlier file as it was.
  struct Encoded {
    std::string bytes;
    bool out_of_memory = false;
  } encoded;
  auto append = [](void* context, void* data, int size) {
    auto& e = *static_cast<Encoded*>(context);
    try {
      e.bytes.append(static_cast<const char*>(data), static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
      e.out_of_memory = true;  // no exception may cross the encoder
    }
  };
  const int ok = stbi_write_png_to_func(append, &encoded, static_cast<int>(img.width), static_cast<int>(img.height),
                                        4, img.rgba.data(), static_cast<int>(img.width * 4));
  // Tested before `ok`, since the encoder cannot tell that the callback dropped bytes and may
  // still report success.
  if (encoded.out_of_memory) return std::unexpected(Error::OutOfMemory);
  if (!ok) return std::unexpected(Error::WriteFailed);
  if (auto r = utils::writeFileAtomic(path.string(), encoded.bytes); !r) return std::unexpected(Error::WriteFailed);
  return {};
}

}  // namespace rendering::image
