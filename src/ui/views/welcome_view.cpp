#include "ui/views/welcome_view.h"

#include <algorithm>
#include <charconv>

#include "config/project.h"

namespace ui {

WelcomeMetrics WelcomeMetrics::from(const rendering::Canvas& canvas) noexcept {
  WelcomeMetrics m;
  if (const auto* ui = canvas.fontAtlas(rendering::FontSlot::ui)) m.line = ui->lineHeight();
  if (const auto* title = canvas.fontAtlas(rendering::FontSlot::ui_title)) m.title = title->lineHeight();
  return m;
}

AgeText relativeAge(std::int64_t nowUnix, std::int64_t lastOpened) noexcept {
  AgeText out;
  if (lastOpened <= 0 || nowUnix < lastOpened) return out;
  const std::int64_t diff = nowUnix - lastOpened;
  auto put = [&out](std::int64_t value, std::string_view unit) {
    char* begin = out.bytes.data();
    char* end = begin + out.bytes.size();
    auto [p, ec] = std::to_chars(begin, end, value);
    if (ec != std::errc{}) return;
    for (const char c : unit) *p++ = c;
    out.length = static_cast<std::uint8_t>(p - begin);
  };
  if (diff < 60) {
    constexpr std::string_view now = "just now";
    std::copy(now.begin(), now.end(), out.bytes.begin());
    out.length = static_cast<std::uint8_t>(now.size());
  } else if (diff < 3'600) {
    put(diff / 60, "m ago");
  } else if (diff < 86'400) {
    put(diff / 3'600, "h ago");
  } else if (diff < 604'800) {
    put(diff / 86'400, "d ago");
  } else {
    put(diff / 604'800, "w ago");
  }
  return out;
}

WelcomeView::Layout WelcomeView::layout(const WelcomeRect& content, float scroll,
                                        const WelcomeMetrics& metrics) noexcept {
  const float line = metrics.lineOrFallback();
  const float title = metrics.titleOrFallback();
  Layout l;
  l.line = line;
  l.column = std::min(content.width - kColumnMargin, kColumnMax);
  l.x0 = content.x + (content.width - l.column) / 2.0f;
  l.title = content.y - scroll + 48.0f;
  l.tagline = l.title + title + 8.0f;
  l.start = l.tagline + line + 40.0f;
  l.buttons = l.start + line + 12.0f;
  l.recent = l.buttons + 132.0f;
  l.cards = l.recent + line + 12.0f;
  return l;
}

float WelcomeView::cardHeight(bool hasDescription, float line) noexcept {
  return hasDescription ? std::max(56.0f, 3.0f * line + 32.0f) : std::max(56.0f, 2.0f * line + 28.0f);
}

void WelcomeView::reload() {
  entries_.clear();
  hover_ = {};
  loaded_ = true;
  config::Project::Recents recents = config::Project::readRecents();
  entries_.reserve(recents.size());
  for (config::Project::RecentProject& recent : recents) {
    config::ProjectConfig project = config::Project::readProjectConfig(recent.path);
    entries_.push_back(WelcomeEntry{.name = std::move(recent.name),
                                    .description = std::move(project.description),
                                    .path = std::move(recent.path),
                                    .last_opened = recent.last_opened,
                                    .missing = project.name.empty()});
  }
}

WelcomeHit WelcomeView::hitTest(const WelcomeRect& content, const WelcomeMetrics& metrics, float x, float y,
                                float scroll) const noexcept {
  const Layout l = layout(content, scroll, metrics);
  if (x >= l.x0 - kButtonOutset && x < l.x0 + l.column + kButtonOutset) {
    for (std::uint8_t i = 0; i < 3; ++i) {
      const float top = l.buttons + kButtonStep * i;
      if (y >= top && y < top + kButtonHeight) return {0, static_cast<WelcomeHitKind>(1 + i)};
    }
  }
  if (entries_.empty() || x < l.x0 || x >= l.x0 + l.column) return {};
  float top = l.cards;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const float h = cardHeight(!entries_[i].description.empty(), l.line);
    if (y >= top && y < top + h) {
      const float right = l.x0 + l.column;
      const bool onRemove = x >= right - 32.0f && x < right - 12.0f && y >= top + 10.0f && y < top + 30.0f;
      return {i, onRemove ? WelcomeHitKind::remove : WelcomeHitKind::card};
    }
    top += h + kCardGap;
  }
  return {};
}

float WelcomeView::contentHeight(const WelcomeRect& content, const WelcomeMetrics& metrics) const noexcept {
  const Layout l = layout(content, 0.0f, metrics);
  const float head = l.cards - content.y;
  if (entries_.empty()) return head + l.line + kBottomMargin;
  float cards = 0.0f;
  for (const WelcomeEntry& e : entries_) cards += cardHeight(!e.description.empty(), l.line) + kCardGap;
  return head + cards - kCardGap + kBottomMargin;
}

WelcomeAction WelcomeView::handleMouseDown(const WelcomeRect& content, const WelcomeMetrics& metrics, float x,
                                           float y, float& scroll, float viewHeight) {
  const WelcomeHit hit = hitTest(content, metrics, x, y, scroll);
  switch (hit.kind) {
    case WelcomeHitKind::none:
      return {};
    case WelcomeHitKind::new_project:
    case WelcomeHitKind::open_project:
    case WelcomeHitKind::take_tour:
      return {hit.kind, {}};
    case WelcomeHitKind::card:
    case WelcomeHitKind::remove:
      break;
  }
  if (hit.index >= entries_.size()) return {};
  WelcomeAction action{hit.kind, entries_[hit.index].path};
  if (hit.kind == WelcomeHitKind::remove) {
    config::Project::removeRecent(action.path);
    reload();
    scroll = std::min(scroll, std::max(0.0f, contentHeight(content, metrics) - viewHeight));
  }
  return action;
}

Result<void> WelcomeView::drawTruncatedText(rendering::Canvas& canvas, std::string_view text, rendering::Color color,
                                            float x, float y, float maxWidth) {
  using rendering::FontSlot;
  if (canvas.measureText(FontSlot::ui, text) <= maxWidth) return canvas.drawText(FontSlot::ui, text, color, x, y);
  const float room = maxWidth - canvas.measureText(FontSlot::ui, "...");
  if (room <= 0.0f) return {};
  std::size_t low = 0;
  std::size_t high = text.size();
  while (low < high) {
    const std::size_t middle = (low + high + 1) / 2;
    if (canvas.measureText(FontSlot::ui, text.substr(0, middle)) <= room) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  const std::string_view prefix = text.substr(0, low);
  if (auto r = canvas.drawText(FontSlot::ui, prefix, color, x, y); !r) return r;
  return canvas.drawText(FontSlot::ui, "...", color, x + canvas.measureText(FontSlot::ui, prefix), y);
}

}  // namespace ui
