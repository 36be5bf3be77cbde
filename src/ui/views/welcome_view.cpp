/*
 * Shows the start page, with a title, three start buttons and a card for each recent project, and
 * turns presses on it into actions. layout gives the vertical positions and the column that paint,
 * hitTest and contentHeight build on, and all three take card heights from cardHeight, so a change
 * there moves the drawing and the hit areas together. reload fills the entries they read.
 * handleMouseDown returns what was pressed for the caller to carry out, but removes a recent
 * project itself and then reloads the list.
 */
#include "ui/views/welcome_view.h"

#include <algorithm>
#include <charconv>

#include "config/project.h"
#include "config/theme.h"
#include "ui/controls.h"

namespace ui {

// A font without an atlas leaves its field at the default. paint then draws nothing, while layout
// goes on with the fallback heights.
WelcomeMetrics WelcomeMetrics::from(const rendering::Canvas& canvas) noexcept {
  WelcomeMetrics m;
  if (const auto* ui = canvas.fontAtlas(rendering::FontSlot::ui)) m.line = ui->lineHeight();
  if (const auto* title = canvas.fontAtlas(rendering::FontSlot::ui_title)) m.title = title->lineHeight();
  return m;
}

// Picks the largest unit that fits and rounds down: 3,599 seconds give "59m ago", 7,199 give "1h
// ago" and 604,800 give "1w ago". A last opening that is zero, negative or later than now returns
// the text untouched, and paint shows an age only when its length is above 0.
AgeText relativeAge(std::int64_t nowUnix, std::int64_t lastOpened) noexcept {
  AgeText out;
  if (lastOpened <= 0 || nowUnix < lastOpened) return out;
  const std::int64_t diff = nowUnix - lastOpened;
  auto put = [&out](std::int64_t value, std::string_view unit) {
    char* begin = out.bytes.data();
    char* end = begin + out.bytes.size();
    auto [p, ec] = std::to_chars(begin, end, value);
    if (ec != std::errc{}) return;
    // The number's conversion is bounded by the buffer but this copy is not, so bytes needs room
    // for five more characters after the longest number.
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

// Positions run from top to bottom, each built on the one before, and the scroll is taken off the
// first so that everything moves with it. With a line of 20, a title of 30 and no offset or
// scroll, the title is at 48, the tagline at 86, "Start" at 146, the buttons at 178, "Recent" at
// 310 and the cards at 342.
WelcomeView::Layout WelcomeView::layout(const Rect& content, float scroll,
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
  // A fixed height for the three button rows, which has to grow if kButtonStep or the number of
  // buttons does.
  l.recent = l.buttons + 132.0f;
  l.cards = l.recent + line + 12.0f;
  return l;
}

// Adds up the rows paint draws: 12 above, a line and 4 for the name, the same for a description, a
// line for the path and 12 below. A line of 20 gives 92 with a description and 68 without; the
// minimum of 56 matters only for very small fonts.
float WelcomeView::cardHeight(bool hasDescription, float line) noexcept {
  return hasDescription ? std::max(56.0f, 3.0f * line + 32.0f) : std::max(56.0f, 2.0f * line + 28.0f);
}

void WelcomeView::reload() {
  entries_.clear();
  // The hover holds an index into the old list, which could point at another project after the
  // reload.
  hover_ = {};
  loaded_ = true;
  config::Project::Recents recents = config::Project::readRecents();
  entries_.reserve(recents.size());
  for (config::Project::RecentProject& recent : recents) {
    // Has to come before the entry is built, because recent.path is moved from there. A config
    // that yields no name marks the project as missing.
    config::ProjectConfig project = config::Project::readProjectConfig(recent.path);
    entries_.push_back(WelcomeEntry{.name = std::move(recent.name),
                                    .description = std::move(project.description),
                                    .path = std::move(recent.path),
                                    .last_opened = recent.last_opened,
                                    .missing = project.name.empty()});
  }
}

// Ranges include their first edge and exclude their last, so a point on a shared border belongs to
// one item only. The gaps between cards and the space around the column hit nothing.
WelcomeHit WelcomeView::hitTest(const Rect& content, const WelcomeMetrics& metrics, float x, float y,
                                float scroll) const noexcept {
  const Layout l = layout(content, scroll, metrics);
  // The buttons reach kButtonOutset past the column on both sides, so they are tested before the
  // narrower column check for the cards.
  if (x >= l.x0 - kButtonOutset && x < l.x0 + l.column + kButtonOutset) {
    for (std::uint8_t i = 0; i < 3; ++i) {
      const float top = l.buttons + kButtonStep * i;
      // Relies on the hit kinds for the three buttons being 1, 2 and 3 in the order of
      // kStartButtons. Their index is 0, the same as the first card's, so the kind must be read
      // first.
      if (y >= top && y < top + kButtonHeight) return {0, static_cast<WelcomeHitKind>(1 + i)};
    }
  }
  if (entries_.empty() || x < l.x0 || x >= l.x0 + l.column) return {};
  float top = l.cards;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const float h = cardHeight(!entries_[i].description.empty(), l.line);
    if (y >= top && y < top + h) {
      const float right = l.x0 + l.column;
      // Matches the left edge and the top + 10 at which paint places the remove button. Anywhere
      // else on the card counts as the card itself.
      const bool onRemove = x >= right - kRemoveInset && x < right - kRemoveInset + kRemoveSize && y >= top + 10.0f &&
                            y < top + 30.0f;
      return {i, onRemove ? WelcomeHitKind::remove : WelcomeHitKind::card};
    }
    top += h + kCardGap;
  }
  return {};
}

// Laid out at scroll 0, since the height must not depend on how far the page is scrolled.
float WelcomeView::contentHeight(const Rect& content, const WelcomeMetrics& metrics) const noexcept {
  const Layout l = layout(content, 0.0f, metrics);
  const float head = l.cards - content.y;
  // The one line is the "No recent projects." text that paint puts where the cards would start.
  if (entries_.empty()) return head + l.line + kBottomMargin;
  float cards = 0.0f;
  for (const WelcomeEntry& e : entries_) cards += cardHeight(!e.description.empty(), l.line) + kCardGap;
  // The loop adds a gap after each card, and the last one is taken back: two cards of 68 count as
  // 68, one gap and 68.
  return head + cards - kCardGap + kBottomMargin;
}

WelcomeAction WelcomeView::handleMouseDown(const ViewArea& area, const WelcomeMetrics& metrics, float x, float y) {
  const WelcomeHit hit = hitTest(area.bounds, metrics, x, y, area.scroll);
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
  // Filled before reload clears the entries, because the caller still needs the path of a removed
  // project.
  WelcomeAction action{hit.kind, entries_[hit.index].path};
  if (hit.kind == WelcomeHitKind::remove) {
    config::Project::removeRecent(action.path);
    reload();
    // The shorter list may no longer reach the old offset. With content 900 high in an area of
    // 600, a scroll of 400 becomes 300; content that fits gives 0.
    scroll = std::min(area.scroll, std::max(0.0f, contentHeight(area.bounds, metrics) - area.bounds.height));
  }
  return action;
}

namespace {

struct StartButton {
  std::string_view label;
  rendering::Icon icon;
};
// The order is tied to the hit kinds: entry i is drawn as hovered, and reported by hitTest, as
// kind i + 1.
constexpr StartButton kStartButtons[3] = {
    {"New Project", rendering::Icon::new_file},
    {"Open Project...", rendering::Icon::folder_open},
    {"Take a Tour", rendering::Icon::route},
};

}  // namespace

Result<void> WelcomeView::paint(rendering::Canvas& canvas, const ViewArea& area, const config::Theme& theme) const {
  const Rect content{area.bounds.x, area.bounds.y, area.bounds.width, area.bounds.height};
  const float scroll = area.scroll;
  using rendering::FontSlot;
  using ui::controls::Button;
  const WelcomeMetrics metrics = WelcomeMetrics::from(canvas);
  if (!metrics.line || !metrics.title) return {};
  const Layout l = layout(content, scroll, metrics);
  const float line = l.line;
  const float x0 = l.x0;
  const float column = l.column;
  const rendering::Color dim = withAlpha(theme.editor.text, 0.6f);

  if (auto r = canvas.drawText(FontSlot::ui_title, "Quorlin Mirvel", theme.accent, x0, l.title); !r) return r;
  if (auto r = canvas.drawText(FontSlot::ui, "A text editor for the qorl narrative scripting language", dim, x0,
                               l.tagline);
      !r) {
    return r;
  }
  if (auto r = canvas.drawText(FontSlot::ui, "Start", dim, x0, l.start); !r) return r;
  for (std::uint8_t i = 0; i < 3; ++i) {
    Button button;
    button.label = kStartButtons[i].label;
    button.z = 0.51f;
    button.style = Button::Style::ghost;
    button.state = static_cast<std::uint8_t>(hover_.kind) == i + 1 ? Button::State::hovered : Button::State::normal;
    button.icon = static_cast<std::uint8_t>(kStartButtons[i].icon);
    button.has_icon = true;
    button.left_aligned = true;
    const Rect box{x0 - kButtonOutset, l.buttons + kButtonStep * i, column + 2 * kButtonOutset, kButtonHeight};
    if (auto r = button.render(canvas, box); !r) return r;
  }
  if (auto r = canvas.drawText(FontSlot::ui, "Recent", dim, x0, l.recent); !r) return r;
  if (entries_.empty()) {
    return canvas.drawText(FontSlot::ui, "No recent projects.", withAlpha(theme.editor.text, 0.4f), x0, l.cards);
  }

  float top = l.cards;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const WelcomeEntry& entry = entries_[i];
    const bool hasDescription = !entry.description.empty();
    const float h = cardHeight(hasDescription, line);
    // The kind is checked as well as the index, because a hover over a start button also carries
    // index 0 and would light up the first card.
    const bool hovered =
        hover_.index == i && (hover_.kind == WelcomeHitKind::card || hover_.kind == WelcomeHitKind::remove);
    if (auto r = canvas.drawRoundedRect(hovered ? theme.controls.bg_hover : theme.controls.bg, x0, top, column, h, 6,
                                        0.5f);
        !r) {
      return r;
    }
    if (auto r = canvas.drawShape(rendering::SpriteMode::rounded,
                                  hovered ? theme.controls.border_hover : theme.controls.border, x0, top, column, h, 6,
                                  1, 0.51f);
        !r) {
      return r;
    }
    const float textX = x0 + 12;
    // The name is cut to the card, clear of the remove button, leaving room
    // for the missing mark after it.
    constexpr std::string_view kMissing = " (missing)";
    const float missingWidth = entry.missing ? canvas.measureText(FontSlot::ui, kMissing) : 0.0f;
    const auto nameWidth =
        drawTruncatedText(canvas, entry.name, theme.editor.text, textX, top + 12,
                          column - kRemoveInset - 4 - 12 - missingWidth);  // a 4-point gap, the 12-point inset
    if (!nameWidth) return std::unexpected(nameWidth.error());
    if (entry.missing) {
      // Placed by the width actually drawn, so the mark follows the name closely even when the
      // name was cut.
      if (auto r = canvas.drawText(FontSlot::ui, kMissing, theme.diagnostics.warning_underline, textX + *nameWidth,
                                   top + 12);
          !r) {
        return r;
      }
    }
    float lineY = top + 12 + line + 4;
    if (hasDescription) {
      if (auto r = drawTruncatedText(canvas, entry.description, dim, textX, lineY, column - 24); !r) {
        return std::unexpected(r.error());
      }
      lineY += line + 4;
    }
    const AgeText age = relativeAge(now_unix, entry.last_opened);
    const float ageWidth = canvas.measureText(FontSlot::ui, age.view());
    // The age keeps its full width and the path gives way. In a column 600 wide with an age of 50,
    // the path gets 518 and ends at 530, and the age starts at 538, which leaves the gap of 8.
    const float pathWidth = age.length > 0 ? column - 24 - (ageWidth + 8) : column - 24;
    if (auto r = drawTruncatedText(canvas, entry.path, withAlpha(theme.editor.text, 0.4f), textX, lineY, pathWidth);
        !r) {
      return std::unexpected(r.error());
    }
    if (age.length > 0) {
      if (auto r = canvas.drawText(FontSlot::ui, age.view(), dim, x0 + column - 12 - ageWidth, lineY); !r) return r;
    }
    // Drawn only on the hovered card, but the name is cut short of it on every card, so the text
    // does not shift when the button appears.
    if (hovered) {
      Button remove;
      remove.z = 0.52f;
      remove.style = Button::Style::ghost;
      remove.state = hover_.kind == WelcomeHitKind::remove ? Button::State::hovered : Button::State::normal;
      remove.icon = static_cast<std::uint8_t>(rendering::Icon::close);
      remove.has_icon = true;
      if (auto r = remove.render(canvas, {x0 + column - kRemoveInset, top + 10, kRemoveSize, kRemoveSize}); !r) return r;
    }
    // Must advance exactly as hitTest does, or presses land on a neighbouring card.
    top += h + kCardGap;
  }
  return {};
}

// Returns the width drawn, so a caller can place something after the text. Text that fits is drawn
// whole; otherwise the longest prefix that leaves room for "..." is drawn with the dots after it.
// When not even the dots leave any room, nothing is drawn and the result is 0.
Result<float> WelcomeView::drawTruncatedText(rendering::Canvas& canvas, std::string_view text, rendering::Color color,
                                             float x, float y, float maxWidth) {
  using rendering::FontSlot;
  if (const float whole = canvas.measureText(FontSlot::ui, text); whole <= maxWidth) {
    if (auto r = canvas.drawText(FontSlot::ui, text, color, x, y); !r) return std::unexpected(r.error());
    return whole;
  }
  const float room = maxWidth - canvas.measureText(FontSlot::ui, "...");
  if (room <= 0.0f) return 0.0f;
  std::size_t low = 0;
  std::size_t high = text.size();
  while (low < high) {
    // A binary search over byte counts, which relies on a longer prefix never being narrower.
    // Rounding up is what makes it end: with low 4 and high 5 the middle is 5, while rounding down
    // would give 4 again and low would never move.
    const std::size_t middle = (low + high + 1) / 2;
    if (canvas.measureText(FontSlot::ui, text.substr(0, middle)) <= room) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  const std::string_view prefix = text.substr(0, low);
  if (auto r = canvas.drawText(FontSlot::ui, prefix, color, x, y); !r) return std::unexpected(r.error());
  const float prefixWidth = canvas.measureText(FontSlot::ui, prefix);
  if (auto r = canvas.drawText(FontSlot::ui, "...", color, x + prefixWidth, y); !r) return std::unexpected(r.error());
  return prefixWidth + canvas.measureText(FontSlot::ui, "...");
}

}  // namespace ui
