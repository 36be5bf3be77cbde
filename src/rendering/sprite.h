// The per-instance record every drawn quad becomes; the shaders read it as is.
#pragma once

#include <cstdint>
#include <type_traits>

namespace rendering {

// How the fragment stage shades a quad (low four bits of `modeData`).
enum class SpriteMode : std::uint32_t {
  textured = 0,  // colour times the texture sample
  flat = 1,      // the colour alone
  rounded = 2,   // rounded rectangle of radius R, or its ring of width B when B > 0
  soft = 3,      // soft-edged rectangle: corner radius R, soft edge of max(B, 1)
};

// Flag bits of `flags`.
inline constexpr std::uint32_t kFlagMirrorU = 1u << 0;
inline constexpr std::uint32_t kFlagMirrorV = 1u << 1;
inline constexpr std::uint32_t kFlagUiMatrix = 1u << 2;

// 64 bytes, little-endian; layout shared with the vertex stage.
struct SpriteData {
  float x = 0.0f;  // left edge before rotation, points
  float y = 0.0f;  // top edge, points
  float z = 0.0f;  // layer value; no visible effect
  float rotation = 0.0f;  // radians about the top-left corner
  float width = 0.0f;
  float height = 0.0f;
  std::uint32_t flags = 0;
  std::uint32_t modeData = 0;  // bits 0-3 mode, 4-11 radius R, 12-19 parameter B
  float texU = 0.0f;
  float texV = 0.0f;
  float texW = 0.0f;
  float texH = 0.0f;
  float r = 1.0f;
  float g = 1.0f;
  float b = 1.0f;
  float a = 1.0f;
};
static_assert(sizeof(SpriteData) == 64);
static_assert(std::is_trivially_copyable_v<SpriteData>);

// Packs mode, radius and parameter into the mode word; radius and parameter keep 8 bits each.
constexpr std::uint32_t packModeData(SpriteMode mode, std::uint32_t radius = 0, std::uint32_t param = 0) noexcept {
  return (static_cast<std::uint32_t>(mode) & 0xFu) | ((radius & 0xFFu) << 4) | ((param & 0xFFu) << 12);
}

constexpr SpriteMode modeOf(std::uint32_t modeData) noexcept { return static_cast<SpriteMode>(modeData & 0xFu); }
constexpr std::uint32_t radiusOf(std::uint32_t modeData) noexcept { return (modeData >> 4) & 0xFFu; }
constexpr std::uint32_t paramOf(std::uint32_t modeData) noexcept { return (modeData >> 12) & 0xFFu; }

}  // namespace rendering
