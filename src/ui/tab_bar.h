// The tab strip above the editor: the open tabs with their identities and per-tab
// state, and the pointer rules for activating, closing and dragging tabs into a
// new order. The strip paints itself from the same geometry (`tabX`,
// `tabWidth`, the close box) and the shell acts on the results.
//
// Geometry: the strip is 36 points high; tabs run left to right from the strip's
// x, each as wide as "*" + its title (interface font) + 48, with 1 point between
// tabs. A tab's close box is the circle of radius 10 centred 14 points left of its
// right edge and 18 below the strip's top. A line of 1 point closes the strip
// below; the tabs stand on it, 35 high.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/theme.h"
#include "rendering/canvas.h"
#include "ui/metrics.h"
#include "ui/rect.h"
#include "utils/result.h"

namespace ui {

class TabBar {
 public:
  struct Tab {
    std::string title;         // the text shown
    std::string id;            // the file path, or "__builtin:" + a document name
    std::uint64_t data = 0;    // the shell's own per-tab value
    float scroll = 0.0f;       // the editor's vertical scroll when the tab was left
    bool modified = false;
  };

  // What opening a tab hands back: the tab's data and the scroll to restore.
  struct Opened {
    std::uint64_t data = 0;
    float scroll = 0.0f;
  };

  enum class ClickKind : std::uint8_t { activate = 1, close = 2 };
  struct Click {
    std::size_t index = 0;
    ClickKind kind = ClickKind::activate;
    friend constexpr bool operator==(const Click&, const Click&) = default;
  };

  static constexpr float kHeight = metrics::kTabStripHeight;
  static constexpr float kPadding = 48.0f;
  static constexpr float kGap = 1.0f;
  static constexpr float kCloseRadius = 10.0f;
  static constexpr float kCloseInset = 14.0f;
  static constexpr float kDragThreshold = 5.0f;

  std::vector<Tab> tabs;
  std::optional<std::size_t> active;

  // Drag state: the pressed tab, the gap it would be dropped into (0 to the tab
  // count) and the pointer x of the press.
  std::optional<std::size_t> pressed;
  std::optional<std::size_t> drop_gap;
  float press_x = 0.0f;
  bool drag_started = false;

  // The first tab whose id equals the bytes.
  std::optional<std::size_t> findById(std::string_view id) const noexcept;
  // Stores the outgoing scroll in the active tab, then activates the tab with the
  // id, appending it when it is not open. Error: OutOfMemory (tabs unchanged).
  Result<Opened> openTab(std::string_view id, std::string_view title, std::uint64_t data, float outgoingScroll);

  float tabWidth(const rendering::Canvas& canvas, std::size_t index) const noexcept;
  float tabX(const rendering::Canvas& canvas, std::size_t index, float stripX) const noexcept;

  // Hit tests and handlers take the strip the bar is painted across (tabs from
  // its left edge, kHeight high from its top), then the point.
  std::optional<std::size_t> hitTestTab(const Rect& strip, const rendering::Canvas& canvas, float x,
                                        float y) const noexcept;
  std::optional<std::size_t> hitTestClose(const Rect& strip, const rendering::Canvas& canvas, float x,
                                          float y) const noexcept;
  // Close inside a close box; elsewhere on a tab records the press (for a drag)
  // and answers activate.
  std::optional<Click> handleClick(const Rect& strip, const rendering::Canvas& canvas, float x, float y);
  // Tracks a drag of the pressed tab: it starts once the pointer is more than 5
  // points from the press; the drop gap is before the first tab whose middle lies
  // right of the pointer, or after the last tab. Only the pointer's x counts,
  // so a drag goes on above or below the strip.
  void handleMouseMove(const Rect& strip, const rendering::Canvas& canvas, float x, float y);
  // Ends a drag: the pressed tab moves into the drop gap and becomes active.
  void handleDrop();

  // Paints the strip across `strip` (its height is kHeight): each tab with its
  // title, "*" when modified and its close cross (ringed while the pointer is
  // on it), the dragged tab faded and the drop gap marked.
  Result<void> paint(rendering::Canvas& canvas, const Rect& strip, const config::Theme& theme, float mouseX,
                     float mouseY) const;

 private:
  struct Placed {
    std::size_t index;
    float x, width;
  };
  // The tab under the point, found in one walk over the strip.
  std::optional<Placed> locate(const rendering::Canvas& canvas, float px, float py, float stripX,
                               float stripY) const noexcept;
  static bool inCloseBox(const Placed& tab, float px, float py, float stripY) noexcept;
  void clearDrag() noexcept;
};

}  // namespace ui
