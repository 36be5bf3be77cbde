/*
 * Keeps the open tabs in order, finds the one under the pointer and paints the strip. Positions
 * are not stored: hit tests, drag and paint each walk the tabs from the strip's left edge, adding
 * measured width and gap, so a change to the width formula must reach each walk. A drag runs
 * through shared state: handleClick records the press, handleMouseMove sets the drop gap once the
 * pointer has gone far enough, paint shows both, and handleDrop reorders and clears them. Tabs are
 * referred to by index, so reordering must also update the active one.
 */
#include "ui/tab_bar.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace ui {

std::optional<std::size_t> TabBar::findById(std::string_view id) const noexcept {
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    if (tabs[i].id == id) return i;
  }
  return std::nullopt;
}

Result<TabBar::Opened> TabBar::openTab(std::string_view id, std::string_view title, std::uint64_t data,
                                       float outgoingScroll) {
  const auto found = findById(id);
  if (found) {
    // Saved before active changes. When the requested tab is already the active one, this is also
    // the scroll handed back below.
    if (active && *active < tabs.size()) tabs[*active].scroll = outgoingScroll;
    active = *found;
    // An open tab keeps its own title and data; the ones passed in are ignored.
    return Opened{tabs[*found].data, tabs[*found].scroll};
  }
  // Both the string copies and the vector's growth can run out of memory. Active and the saved
  // scroll are touched after this block, so a failed open leaves them as they were.
  try {
    Tab tab{std::string(title), std::string(id), data, 0.0f, false};
    tabs.push_back(std::move(tab));
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
  if (active && *active < tabs.size()) tabs[*active].scroll = outgoingScroll;
  active = tabs.size() - 1;
  return Opened{data, 0.0f};
}

// Room for the "*" is counted even for an unmodified tab, so tabs do not shift when the modified
// flag changes. With a 6 wide "*" and a 40 wide title the width is 6 + 40 + 48 = 94. The index
// must be valid; it is not checked here.
float TabBar::tabWidth(const rendering::Canvas& canvas, std::size_t index) const noexcept {
  return canvas.measureText(rendering::FontSlot::ui, "*") +
         canvas.measureText(rendering::FontSlot::ui, tabs[index].title) + kPadding;
}

float TabBar::tabX(const rendering::Canvas& canvas, std::size_t index, float stripX) const noexcept {
  float x = stripX;
  // An index past the end stops at the tab count and gives the place just after the last tab's
  // gap.
  for (std::size_t i = 0; i < index && i < tabs.size(); ++i) x += tabWidth(canvas, i) + kGap;
  return x;
}

std::optional<TabBar::Placed> TabBar::locate(const rendering::Canvas& canvas, float px, float py, float stripX,
                                             float stripY) const noexcept {
  if (py < stripY || py >= stripY + kHeight) return std::nullopt;
  const float marker = canvas.measureText(rendering::FontSlot::ui, "*");
  float x = stripX;
  // Stops once a tab would start right of the point, so a point in a gap finds no tab. With the
  // first tab 94 wide from 0, a point at 94.5 fails 94.5 < 94, then x becomes 95 and the walk
  // ends.
  for (std::size_t i = 0; i < tabs.size() && x <= px; ++i) {
    const float w = marker + canvas.measureText(rendering::FontSlot::ui, tabs[i].title) + kPadding;
    if (px < x + w) return Placed{i, x, w};
    x += w + kGap;
  }
  return std::nullopt;
}

bool TabBar::inCloseBox(const Placed& tab, float px, float py, float stripY) noexcept {
  const float dx = px - (tab.x + tab.width - kCloseInset);
  const float dy = py - (stripY + kHeight / 2);
  // Compares squares to do without a root, and the rim counts as inside. For a 94 wide tab at 0
  // the centre is (80, 18); the point (88, 24) gives 64 + 36 = 100, just within 10 * 10.
  return dx * dx + dy * dy <= kCloseRadius * kCloseRadius;
}

std::optional<std::size_t> TabBar::hitTestTab(const Rect& strip, const rendering::Canvas& canvas, float x,
                                              float y) const noexcept {
  if (const auto tab = locate(canvas, x, y, strip.x, strip.y)) return tab->index;
  return std::nullopt;
}

// The close circle lies inside its tab, so only the tab under the point can hold it.
std::optional<std::size_t> TabBar::hitTestClose(const Rect& strip, const rendering::Canvas& canvas, float x,
                                                float y) const noexcept {
  const auto tab = locate(canvas, x, y, strip.x, strip.y);
  if (tab && inCloseBox(*tab, x, y, strip.y)) return tab->index;
  return std::nullopt;
}

std::optional<TabBar::Click> TabBar::handleClick(const Rect& strip, const rendering::Canvas& canvas, float x,
                                                 float y) {
  const auto tab = locate(canvas, x, y, strip.x, strip.y);
  if (!tab) return std::nullopt;
  // Tested before the press is recorded, so a click on the cross does not begin a drag. The tab is
  // neither closed nor activated here; the caller acts on the result.
  if (inCloseBox(*tab, x, y, strip.y)) return Click{tab->index, ClickKind::close};
  // Drops a gap or started flag left from an earlier press, which would otherwise let a plain
  // click reorder tabs on release.
  clearDrag();
  pressed = tab->index;
  press_x = x;
  return Click{tab->index, ClickKind::activate};
}

void TabBar::handleMouseMove(const Rect& strip, const rendering::Canvas& canvas, float px, float /*y*/) {
  if (!pressed) return;
  if (!drag_started) {
    // Exactly 5 points is still a click. Once started, the threshold is not asked again, so moving
    // back to the press point keeps the drag going.
    if (std::abs(px - press_x) <= kDragThreshold) return;
    drag_started = true;
  }
  const float marker = canvas.measureText(rendering::FontSlot::ui, "*");
  float x = strip.x;
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    const float w = marker + canvas.measureText(rendering::FontSlot::ui, tabs[i].title) + kPadding;
    // Gap i lies before tab i. Two 94 wide tabs from 0 have their middles at 47 and 142, so a
    // pointer at 100 gives gap 1 and one at 150 falls through to gap 2.
    if (x + w / 2 > px) {
      drop_gap = i;
      return;
    }
    x += w + kGap;
  }
  drop_gap = tabs.size();
}

void TabBar::handleDrop() {
  // A press that never became a drag has no gap, so nothing moves. The bounds are checked because
  // the tab list is public and may have shrunk since the press.
  if (pressed && drop_gap && *pressed < tabs.size() && *drop_gap <= tabs.size()) {
    const std::size_t from = *pressed;
    // A gap right of the tab itself closes up once the tab is taken out.
    const std::size_t to = *drop_gap <= from ? *drop_gap : *drop_gap - 1;
    // The gaps on either side of the tab both lead back to its own place.
    if (to != from) {
      const auto at = [&](std::size_t i) { return tabs.begin() + static_cast<std::ptrdiff_t>(i); };
      if (from < to) {
        // Shifts the tabs between one step left: A B C D with from 0 and gap 3 has to = 2 and
        // becomes B C A D.
        std::rotate(at(from), at(from + 1), at(to + 1));
      } else {
        // Shifts the tabs between one step right: A B C D with from 3 and gap 1 becomes A D B C.
        std::rotate(at(to), at(from), at(from + 1));
      }
      // The indexes have shifted, so the old value could now name a neighbour.
      active = to;
    }
  }
  clearDrag();
}

void TabBar::clearDrag() noexcept {
  pressed.reset();
  drop_gap.reset();
  press_x = 0.0f;
  drag_started = false;
}

}  // namespace ui

namespace {

// A flat fill; sizes below 0 draw nothing.
Result<void> stripFill(rendering::Canvas& canvas, rendering::Color color, float x, float y, float w, float h,
                       float radius = 0.0f) {
  if (w <= 0.0f || h <= 0.0f) return {};
  return canvas.drawRoundedRect(color, x, y, w, h, radius, 0.0f);
}

}  // namespace

namespace ui {

Result<void> TabBar::paint(rendering::Canvas& canvas, const Rect& strip, const config::Theme& theme, float mouseX,
                           float mouseY) const {
  using rendering::FontSlot;
  using rendering::color::withAlpha;
  constexpr float kLine = 1.0f;                    // the strip's bottom line
  constexpr float kTabHeight = kHeight - kLine;    // a tab stands on the line
  constexpr float kTextInset = 12.0f;              // title from the tab's left edge
  constexpr float kCrossSize = 12.0f;
  constexpr float kCrossInset = kCloseInset + kCrossSize / 2;  // the cross's left edge from the tab's right edge
  const float x = strip.x;
  const float y = strip.y;
  const float w = strip.width;
  if (auto r = stripFill(canvas, theme.tab_bar.bg, x, y, w, kHeight); !r) return r;
  if (auto r = stripFill(canvas, theme.tab_bar.border, x, y + kTabHeight, w, kLine); !r) return r;
  const auto* ui = canvas.fontAtlas(FontSlot::ui);
  // Without the font, titles and "*" are skipped while the fills and crosses are still drawn.
  const float lh = ui ? ui->lineHeight() : 0.0f;
  const bool dragging = drag_started && pressed.has_value();
  // Found once before the loop, since the hit test walks the strip itself.
  const std::optional<std::size_t> closeHovered = hitTestClose(strip, canvas, mouseX, mouseY);
  float tx = x;
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    const Tab& tab = tabs[i];
    // An empty active equals no index, so with no active tab none is highlighted.
    const bool isActive = active == i;
    const float n = canvas.measureText(FontSlot::ui, tab.title);
    const float t = tabWidth(canvas, i);
    if (auto r = stripFill(canvas, isActive ? theme.tab_bar.active_bg : theme.tab_bar.inactive_bg, tx, y, t,
                           kTabHeight, 4);
        !r) {
      return r;
    }
    // Covers the bottom line under the active tab, so the tab runs on into what lies below.
    if (isActive) {
      if (auto r = stripFill(canvas, theme.tab_bar.active_bg, tx, y + kTabHeight, t, kLine); !r) return r;
    }
    float alpha = isActive ? 1.0f : 0.6f;
    // Comes after the active choice so that the dragged tab fades even when it is active.
    if (dragging && pressed == i) alpha = 0.4f;
    const rendering::Color text = withAlpha(theme.tab_bar.text, alpha);
    if (ui) {
      const float ty = y + (kHeight - lh) / 2;
      if (auto r = canvas.drawText(FontSlot::ui, tab.title, text, tx + kTextInset, ty); !r) return r;
      if (tab.modified) {
        // Starts where the measured title ends, in the room tabWidth keeps for it.
        if (auto r = canvas.drawText(FontSlot::ui, "*", text, tx + kTextInset + n, ty); !r) return r;
      }
    }
    const float right = tx + t;
    const bool hovered = closeHovered == i;
    // The ring goes down before the cross, which would otherwise be covered.
    if (hovered) {
      const float ring = 2 * kCloseRadius;
      if (auto r = stripFill(canvas, theme.controls.bg_hover, right - kCloseInset - kCloseRadius,
                             y + kHeight / 2 - kCloseRadius, ring, ring, kCloseRadius);
          !r) {
        return r;
      }
    }
    const float crossAlpha = hovered ? 1.0f : (isActive ? 0.6f : 0.4f);
    if (auto r = canvas.drawImage(rendering::Icon::close, withAlpha(theme.tab_bar.text, crossAlpha), right - kCrossInset,
                                  y + (kHeight - kCrossSize) / 2, kCrossSize, kCrossSize, 0.0f);
        !r) {
      return r;
    }
    if (auto r = stripFill(canvas, theme.tab_bar.border, right, y, kGap, kTabHeight); !r) return r;
    tx = right + kGap;
  }
  // Drawn after the loop so that no tab paints over it. The mark is 2 wide and starts 1 point
  // before the next tab: with a 94 wide first tab, gap 1 puts it from 94 to 96.
  if (dragging && drop_gap) {
    float mx = x;
    for (std::size_t i = 0; i < *drop_gap && i < tabs.size(); ++i) mx += tabWidth(canvas, i) + kGap;
    if (auto r = stripFill(canvas, theme.tab_bar.text, mx - 1, y + 2, 2, kHeight - 4); !r) return r;
  }
  return {};
}

}  // namespace ui
