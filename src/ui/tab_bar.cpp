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
    if (active && *active < tabs.size()) tabs[*active].scroll = outgoingScroll;
    active = *found;
    return Opened{tabs[*found].data, tabs[*found].scroll};
  }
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

float TabBar::tabWidth(const rendering::Canvas& canvas, std::size_t index) const noexcept {
  return canvas.measureText(rendering::FontSlot::ui, "*") +
         canvas.measureText(rendering::FontSlot::ui, tabs[index].title) + kPadding;
}

float TabBar::tabX(const rendering::Canvas& canvas, std::size_t index, float stripX) const noexcept {
  float x = stripX;
  for (std::size_t i = 0; i < index && i < tabs.size(); ++i) x += tabWidth(canvas, i) + kGap;
  return x;
}

std::optional<TabBar::Placed> TabBar::locate(const rendering::Canvas& canvas, float px, float py, float stripX,
                                             float stripY) const noexcept {
  if (py < stripY || py >= stripY + kHeight) return std::nullopt;
  const float marker = canvas.measureText(rendering::FontSlot::ui, "*");
  float x = stripX;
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
  return dx * dx + dy * dy <= kCloseRadius * kCloseRadius;
}

std::optional<std::size_t> TabBar::hitTestTab(const rendering::Canvas& canvas, float px, float py, float stripX,
                                              float stripY) const noexcept {
  if (const auto tab = locate(canvas, px, py, stripX, stripY)) return tab->index;
  return std::nullopt;
}

// The close circle lies inside its tab, so only the tab under the point can hold it.
std::optional<std::size_t> TabBar::hitTestClose(const rendering::Canvas& canvas, float px, float py, float stripX,
                                                float stripY) const noexcept {
  const auto tab = locate(canvas, px, py, stripX, stripY);
  if (tab && inCloseBox(*tab, px, py, stripY)) return tab->index;
  return std::nullopt;
}

std::optional<TabBar::Click> TabBar::handleClick(const rendering::Canvas& canvas, float px, float py, float stripX,
                                                 float stripY) {
  const auto tab = locate(canvas, px, py, stripX, stripY);
  if (!tab) return std::nullopt;
  if (inCloseBox(*tab, px, py, stripY)) return Click{tab->index, ClickKind::close};
  clearDrag();
  pressed = tab->index;
  press_x = px;
  return Click{tab->index, ClickKind::activate};
}

void TabBar::handleMouseMove(const rendering::Canvas& canvas, float px, float stripX) {
  if (!pressed) return;
  if (!drag_started) {
    if (std::abs(px - press_x) <= kDragThreshold) return;
    drag_started = true;
  }
  const float marker = canvas.measureText(rendering::FontSlot::ui, "*");
  float x = stripX;
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    const float w = marker + canvas.measureText(rendering::FontSlot::ui, tabs[i].title) + kPadding;
    if (x + w / 2 > px) {
      drop_gap = i;
      return;
    }
    x += w + kGap;
  }
  drop_gap = tabs.size();
}

void TabBar::handleDrop() {
  if (pressed && drop_gap && *pressed < tabs.size() && *drop_gap <= tabs.size()) {
    const std::size_t from = *pressed;
    // A gap right of the tab itself closes up once the tab is taken out.
    const std::size_t to = *drop_gap <= from ? *drop_gap : *drop_gap - 1;
    if (to != from) {
      const auto at = [&](std::size_t i) { return tabs.begin() + static_cast<std::ptrdiff_t>(i); };
      if (from < to) {
        std::rotate(at(from), at(from + 1), at(to + 1));
      } else {
        std::rotate(at(to), at(from), at(from + 1));
      }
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
