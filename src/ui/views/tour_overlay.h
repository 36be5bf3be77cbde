// The guided tour: ten steps over the main window. Each step dims the window
// around one highlighted area (or all of it) and shows a card with a title,
// "N of 10", a wrapped body and the buttons Back, Next (Finish on the last
// step) and Skip.
//
// The tour owns nothing but its four bytes of state, kept by the shell. The
// shell starts it (welcome page, Help menu), hands it every event that the
// earlier layers let through while it is active (each is consumed) and
// paints it while it is active. Painting and hit testing share one geometry
// function. Every call that takes the window's size lays out in 1920 x 1080
// when the size could not be read (see windowBounds).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "config/theme.h"
#include "rendering/canvas.h"
#include "ui/rect.h"
#include "utils/result.h"

namespace ui {

enum class TourButton : std::uint8_t { back = 0, next = 1, skip = 2 };

struct TourState {
  bool active = false;
  std::uint8_t step = 0;    // 0 to 9
  std::uint8_t hovered = 0; // a TourButton, counted only while hover_present
  bool hover_present = false;

  bool operator==(const TourState&) const = default;
};
static_assert(sizeof(TourState) == 4);

struct TourStep {
  std::string_view title;
  std::string_view body;
  std::uint8_t target = 0;     // 0: the whole window; 1-7: a fixed area
  std::uint8_t placement = 0;  // 0 centred, 1 right of, 2 left of, 3 below, 4-7 above the target
};

namespace TourOverlay {

inline constexpr std::size_t kStepCount = 10;
inline constexpr float kCardWidth = 400.0f;
inline constexpr float kPadding = 24.0f;
inline constexpr float kWrapWidth = kCardWidth - 2 * kPadding;  // 352
inline constexpr float kMargin = 8.0f;
inline constexpr float kButtonHeight = 28.0f;
inline constexpr float kButtonGap = 12.0f;
inline constexpr float kCutOutGrowth = 8.0f;
inline constexpr float kTitleGap = 8.0f;   // between the title row and the body
inline constexpr float kLineGap = 4.0f;    // between wrapped body lines
inline constexpr float kBodyGap = 12.0f;   // between the body and the buttons
inline constexpr float kTargetGap = 16.0f; // between the card and the area it points at
// A button's width beyond its label.
inline constexpr float kButtonTextRoom = 28.0f;
// The card's height besides its title line and body lines.
inline constexpr float kCardChrome = kPadding + kTitleGap + kBodyGap + kButtonHeight + kPadding;  // 96

const std::array<TourStep, kStepCount>& steps() noexcept;

// The highlighted rectangle of a target in `window`; none for target 0 (only
// the low three bits are read).
std::optional<Rect> targetRect(std::uint8_t target, const Rect& window) noexcept;

// One wrapped body line: bytes [begin, end) of the text.
struct LineSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const LineSpan&) const = default;
};

// The body's lines at the wrap width 352, measured byte by byte in the
// interface font without kerning: a space by the space advance, a tab by
// the cell advance times the tab width, a line feed as 0, bytes 33-126 by
// their glyphs, any other byte as "?". A line that grows past the width
// breaks after its last space (that one space is dropped) or, without one,
// before the byte that overflowed. Without the interface font every byte
// measures 0. `out` is cleared first.
void wrapBody(rendering::Canvas& canvas, std::string_view text, std::vector<LineSpan>& out);

// The number of lines wrapBody gives, at least 1.
std::uint32_t countWrappedLines(rendering::Canvas& canvas, std::string_view text);

// Where one step's card and buttons are.
struct CardGeometry {
  std::optional<Rect> target;
  float x = 0.0f;
  float y = 0.0f;
  float height = 0.0f;  // Hc
  float line = 0.0f;    // L, the interface font's line height (0 without it)
  std::uint32_t lines = 1;
  float buttonTop = 0.0f;
  // Indexed by TourButton; absent buttons are not shown on this step.
  std::array<std::optional<Rect>, 3> buttons;
};
CardGeometry cardGeometry(rendering::Canvas& canvas, std::uint8_t step, const Rect& window);

// Starting writes all four bytes; ending clears active and the hover and
// leaves the step as it was.
void start(TourState& state) noexcept;
void end(TourState& state) noexcept;

// --- events (only while active) -------------------------------------------
// The hover follows the pointer over the buttons (none without the
// interface font).
void handleMouseMove(TourState& state, const Rect& window, rendering::Canvas& canvas, float x, float y);
// A press acts on the hovered button, wherever it is.
void handleMouseDown(TourState& state) noexcept;
// Escape ends, Right or Return is Next (Finish on the last step), Left is
// Back; other keys do nothing.
void handleKeyDown(TourState& state, std::uint16_t scancode) noexcept;

// --- painting ---------------------------------------------------------------
// The dim around the cut-out, the frame, and (with the interface font) the
// card. Nothing while inactive.
Result<void> paint(const TourState& state, rendering::Canvas& canvas, const Rect& window, const config::Theme& theme);

}  // namespace TourOverlay
}  // namespace ui
