/*
 * Runs the guided tour as free functions over a TourState that the caller passes in, with the step
 * texts and placements in a constant table. Layout is computed afresh on each call: cardGeometry
 * wraps the step's body, finds its target area and places the card and its buttons, and both paint
 * and handleMouseMove work from that result. handleMouseMove records the button under the pointer
 * in the state, and handleMouseDown acts on that record alone, so a move has to come before a
 * press. The event functions do not look at active and leave that check to the caller, while paint
 * makes it itself.
 */
#include "ui/views/tour_overlay.h"

#include <algorithm>
#include <charconv>

#include "config/theme.h"
#include "input/keys.h"
#include "ui/activity_bar.h"
#include "ui/controls.h"
#include "ui/metrics.h"
#include "ui/tooltip.h"

namespace ui::TourOverlay {

namespace {

using rendering::Color;
using rendering::FontSlot;
using rendering::SpriteMode;

// The two numbers of an entry are its target and its placement, and its position in the table is
// the value of TourState::step. Entries with target 0 highlight nothing and ignore their
// placement. The editor's entry pairs a target with placement 0, so its area is framed while the
// card stays in the middle of the window.
constexpr std::array<TourStep, kStepCount> kSteps = {{
    {"Welcome to Quorlin Mirvel",
     "Your workspace for writing interactive narratives in qorl. Let's walk through the main areas of the "
     "interface.",
     0, 0},
    {"The Editor",
     "Write your qorl scripts here. Files open as tabs along the top. The editor supports syntax highlighting, "
     "autocomplete, and multi-cursor editing.",
     1, 0},
    {"Navigation",
     "Quick access to your project. Files shows the project tree, Actors and Locations browse narrative "
     "elements, and Search finds text across all files. Click any icon to toggle its panel.",
     2, 1},
    {"Story Tools",
     "Tools for testing and inspecting your narrative: interactive playback, test runner, state inspector, flow "
     "graph visualization, and locale management.",
     3, 2},
    {"Interactive Playback",
     "Click the Play icon to run your script in real time, showing dialogue and letting you make choices -- as a "
     "reader would experience them.",
     4, 2},
    {"Menus and Commands",
     "File, Edit, and Help menus live here. Use the Command Palette (Ctrl+K) for quick access to any action by "
     "name.",
     5, 3},
    {"Writing Qorl",
     "Qorl uses a clean syntax for dialogue, choices, and branching logic. Open Help > Qorl Syntax for a complete "
     "reference, or start typing in the editor for autocomplete suggestions.",
     6, 3},
    {"Keyboard Shortcuts",
     "Hold Ctrl (or other modifiers) to see available shortcuts in a floating helper. Vim keybindings are also "
     "supported -- configure them in Settings or a .mirvelvimrc file.",
     0, 0},
    {"Settings", "Click the gear icon to customize your theme, font size, keybindings, and editor behavior.", 7, 1},
    {"You're Ready!",
     "Create a new project or open an existing one to start writing. You can revisit this tour anytime from Help "
     "> Take a Tour.",
     0, 0},
}};

constexpr std::uint8_t kLastStep = kStepCount - 1;

// The width of one body byte; no kerning.
float byteWidth(rendering::font::Atlas& atlas, std::uint8_t b) {
  if (b == ' ') return atlas.spaceAdvance();
  if (b == '\t') return atlas.cellWidth() * static_cast<float>(rendering::Canvas::tabWidth());
  if (b == '\n') return 0.0f;
  // Text is measured by byte, so a two-byte UTF-8 character counts as two question marks.
  const std::uint8_t g = b >= 33 && b <= 126 ? b : static_cast<std::uint8_t>('?');
  if (!atlas.cachedGlyph(g)) {
    if (!atlas.cacheGlyph(g)) return 0.0f;  // a glyph the atlas cannot take measures nothing
  }
  const rendering::font::GlyphLocation* glyph = atlas.cachedGlyph(g);
  return glyph ? glyph->advance : 0.0f;
}

std::string_view buttonLabel(TourButton button, std::uint8_t step) noexcept {
  switch (button) {
    case TourButton::back:
      return "Back";
    case TourButton::next:
      return step == kLastStep ? "Finish" : "Next";
    case TourButton::skip:
      return "Skip";
  }
  return {};
}

// The hover is dropped with the step because the new card can have another height and other
// buttons. A second press therefore does nothing until handleMouseMove has found a button again.
// On the last step the tour ends and step stays at 9.
void next(TourState& state) noexcept {
  if (state.step < kLastStep) {
    ++state.step;
    state.hovered = 0;
    state.hover_present = false;
  } else {
    end(state);
  }
}

// On step 0 nothing changes, the hover included, because the same card stays up.
void back(TourState& state) noexcept {
  if (state.step == 0) return;
  --state.step;
  state.hovered = 0;
  state.hover_present = false;
}

Result<void> dimRect(rendering::Canvas& canvas, float x, float y, float w, float h) {
  return canvas.drawShape(SpriteMode::rounded, Color{0, 0, 0, 0.6f}, x, y, w, h, 0, 0, 2.6f);
}

}  // namespace

const std::array<TourStep, kStepCount>& steps() noexcept { return kSteps; }

namespace {

// An activity-bar icon's 20-point square at (x, y), grown by 4 points on each side.
constexpr Rect iconMark(float x, float y) noexcept {
  constexpr float grow = 4.0f;
  return {x - grow, y - grow, ActivityBar::kIconSize + 2 * grow, ActivityBar::kIconSize + 2 * grow};
}

}  // namespace

std::optional<Rect> targetRect(std::uint8_t target, const Rect& window) noexcept {
  const Rect left = ActivityBar::leftRect(window);
  const Rect right = ActivityBar::rightRect(window);
  switch (target & 7u) {
    case 1:  // the editor area between the activity bars
      // With the left bar ending at x 48 and the right one starting at 1872, this gives x 48 and
      // width 1824.
      return Rect{left.x + left.width, left.y, right.x - (left.x + left.width), left.height};
    case 2:  // the left activity bar
      return left;
    case 3:  // the right activity bar
      return right;
    case 4:  // the right bar's Play icon
      // The mark is 28 points square and paint grows it by 8 more on each side, so the hole in the
      // dim is 44 points square.
      return iconMark(right.x + ActivityBar::kIconX, ActivityBar::rightIconY(0));
    case 5:  // the menu bar
      return Rect{window.x, window.y, window.width, metrics::kMenuBarHeight};
    case 6:  // about where the Help menu's title sits
      return Rect{window.x + 112, window.y, 60, metrics::kMenuBarHeight};
    case 7:  // the Settings gear at the left bar's foot
      return iconMark(left.x + ActivityBar::kIconX, ActivityBar::settingsIconY(left));
    default:
      return std::nullopt;
  }
}

// Each pass of the outer loop emits one line and moves s forward by at least one byte, so it ends
// even when a single byte is wider than the limit. Empty text gives no lines.
void wrapBody(rendering::Canvas& canvas, std::string_view text, std::vector<LineSpan>& out) {
  out.clear();
  rendering::font::Atlas* atlas = canvas.fontAtlas(FontSlot::ui);
  std::size_t s = 0;
  while (s < text.size()) {
    float width = 0.0f;
    std::optional<std::size_t> lastSpace;
    std::size_t i = s;
    for (;; ++i) {
      if (i == text.size()) {
        out.push_back({s, i});
        s = i;
        break;
      }
      const auto b = static_cast<std::uint8_t>(text[i]);
      if (atlas) width += byteWidth(*atlas, b);
      // Noted before the width test, so a space that itself overflows ends the line right there
      // and the word before it stays whole.
      if (b == ' ') lastSpace = i;
      if (i > s && width > kWrapWidth) {
        // A space at the line's very start would leave the line empty: a line
        // always keeps at least one byte.
        if (lastSpace && *lastSpace > s) {
          out.push_back({s, *lastSpace});
          // Bytes after the dropped space are measured again from zero as the start of the next
          // line. If that space was the last byte, s now equals the text's size and no empty line
          // follows.
          s = *lastSpace + 1;
        } else {
          out.push_back({s, i});
          s = i;
        }
        break;
      }
    }
  }
}

std::uint32_t countWrappedLines(rendering::Canvas& canvas, std::string_view text) {
  std::vector<LineSpan> lines;
  wrapBody(canvas, text, lines);
  return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(lines.size()));
}

// The height is worked out first because centring and most placements depend on it. The position
// is then chosen, clamped to the window, and only after that used for the buttons, so they move
// with the card.
CardGeometry cardGeometry(rendering::Canvas& canvas, std::uint8_t step, const Rect& window) {
  const Rect bounds = windowBounds(window);
  const float W = bounds.width;
  const float H = bounds.height;
  const TourStep& s = kSteps[std::min<std::size_t>(step, kLastStep)];
  CardGeometry g;
  const rendering::font::Atlas* atlas = canvas.fontAtlas(FontSlot::ui);
  g.line = atlas ? atlas->lineHeight() : 0.0f;
  g.lines = countWrappedLines(canvas, s.body);
  const float L = g.line;
  // With a line height of 20 and three body lines this is 20 + 96 + 3 * 24 = 188. The body then
  // ends at y + 124, its last line gap included, and the buttons start at y + 136, which leaves
  // kBodyGap between them.
  g.height = L + kCardChrome + static_cast<float>(g.lines) * (L + kLineGap);
  g.target = targetRect(s.target, bounds);
  const float Hc = g.height;
  // Centred in the window, unless a target with a nonzero placement replaces both values below.
  float x = (W - kCardWidth) / 2;
  float y = (H - Hc) / 2;
  if (g.target) {
    const Rect& t = *g.target;
    switch (s.placement & 7u) {
      case 0:
        break;
      case 1:
        x = t.x + t.width + kTargetGap;
        y = t.y + (t.height - Hc) / 2;
        break;
      case 2:
        x = t.x - kCardWidth - kTargetGap;
        y = t.y + (t.height - Hc) / 2;
        break;
      case 3:
        x = t.x + (t.width - kCardWidth) / 2;
        y = t.y + t.height + kTargetGap;
        break;
      default:
        x = t.x + (t.width - kCardWidth) / 2;
        y = t.y - Hc - kTargetGap;
        break;
    }
  }
  // The outer max wins when the window is too small for the card, so the left and top edges stay 8
  // points in. Under the Help title of a window at x 0 the card would start at 112 + (60 - 400) /
  // 2 = -58 and is moved to 8.
  x = std::max(kMargin, std::min(x, W - kCardWidth - kMargin));
  // A card 188 high beside an icon centred at y 1050 would start at 956; in a window 1080 high it
  // is lifted to 884.
  y = std::max(kMargin, std::min(y, H - Hc - kMargin));
  g.x = x;
  g.y = y;
  g.buttonTop = y + Hc - (kButtonHeight + kPadding);

  // Right to left from x + 376: Skip (or Finish), Next, Back.
  auto widthOf = [&](TourButton b) { return canvas.measureText(FontSlot::ui, buttonLabel(b, step)) + kButtonTextRoom; };
  // The right edge of the next button to place. A label 30 wide gives a button 58 wide from x +
  // 318 to x + 376, and the button after it ends at x + 306.
  float right = x + kCardWidth - kPadding;
  auto place = [&](TourButton b) {
    const float w = widthOf(b);
    g.buttons[static_cast<std::size_t>(b)] = Rect{right - w, g.buttonTop, w, kButtonHeight};
    right -= w + kButtonGap;
  };
  // Without Skip on the last step, Finish takes the rightmost place. An entry that is not placed
  // stays empty, which both painting and hit testing skip.
  if (step < kLastStep) place(TourButton::skip);
  place(TourButton::next);
  if (step > 0) place(TourButton::back);
  return g;
}

void start(TourState& state) noexcept { state = TourState{true, 0, 0, false}; }

void end(TourState& state) noexcept {
  state.active = false;
  state.hovered = 0;
  state.hover_present = false;
}

void handleMouseMove(TourState& state, const Rect& window, rendering::Canvas& canvas, float x, float y) {
  // Cleared first, so that a pointer off the buttons, or a missing font and so no drawn card, ends
  // with no hover.
  state.hover_present = false;
  state.hovered = 0;
  if (!canvas.fontAtlas(FontSlot::ui)) return;
  // The window must be the one given to paint, or the hit areas drift away from the drawn buttons.
  const CardGeometry g = cardGeometry(canvas, state.step, window);
  for (const TourButton b : {TourButton::skip, TourButton::next, TourButton::back}) {
    const auto& rect = g.buttons[static_cast<std::size_t>(b)];
    if (rect && rect->contains(x, y)) {
      state.hovered = static_cast<std::uint8_t>(b);
      state.hover_present = true;
      return;
    }
  }
}

void handleMouseDown(TourState& state) noexcept {
  if (!state.hover_present) return;
  switch (static_cast<TourButton>(state.hovered & 3u)) {
    case TourButton::back:
      back(state);
      break;
    case TourButton::next:
      next(state);
      break;
    case TourButton::skip:
      end(state);
      break;
  }
}

void handleKeyDown(TourState& state, std::uint16_t scancode) noexcept {
  namespace sc = input::scancode;
  if (scancode == sc::escape) {
    end(state);
  } else if (scancode == sc::right || scancode == sc::return_) {
    next(state);
  } else if (scancode == sc::left) {
    back(state);
  }
}

Result<void> paint(const TourState& state, rendering::Canvas& canvas, const Rect& window, const config::Theme& theme) {
  if (!state.active) return {};
  const Rect bounds = windowBounds(window);
  const float W = bounds.width;
  const float H = bounds.height;
  const CardGeometry g = cardGeometry(canvas, state.step, window);

  if (!g.target) {
    if (auto r = dimRect(canvas, 0, 0, W, H); !r) return r;
  } else {
    // The dim is made of four strips around the grown target, so the hole itself stays clear. The
    // top and bottom strips span the window and the side strips have only the hole's height, so
    // they do not overlap and darken the corners twice.
    const Rect& t = *g.target;
    const float grow = kCutOutGrowth;
    const float top = t.y - grow;
    const float left = t.x - grow;
    const float bottom = t.y + t.height + grow;
    const float right = t.x + t.width + grow;
    const float h = t.height + 2 * grow;
    // Each strip is drawn only when its size is positive. For a menu bar at 0, 0 the hole starts
    // at -8 on both axes and ends 8 points past the right edge, so just the bottom strip is left.
    if (top > 0) {
      if (auto r = dimRect(canvas, 0, 0, W, top); !r) return r;
    }
    if (bottom < H) {
      if (auto r = dimRect(canvas, 0, bottom, W, H - bottom); !r) return r;
    }
    if (left > 0) {
      if (auto r = dimRect(canvas, 0, top, left, h); !r) return r;
    }
    if (right < W) {
      if (auto r = dimRect(canvas, right, top, W - right, h); !r) return r;
    }
    if (auto r = canvas.drawShape(SpriteMode::rounded, theme.controls.accent, left, top, t.width + 2 * grow, h, 6, 2,
                                  2.65f);
        !r) {
      return r;
    }
  }
  if (!canvas.fontAtlas(FontSlot::ui)) return {};

  const TourStep& s = kSteps[std::min<std::size_t>(state.step, kLastStep)];
  const float x = g.x;
  const float y = g.y;
  const float L = g.line;
  // The shadow reaches 16 points out at the sides, 12 above the card and 20 below it, so it seems
  // to fall downwards.
  if (auto r = canvas.drawShape(SpriteMode::soft, Color{0, 0, 0, 0.2f}, x - 16, y - 12, kCardWidth + 32,
                                g.height + 32, 10, 16, 2.7f);
      !r) {
    return r;
  }
  if (auto r = canvas.drawShape(SpriteMode::rounded, theme.menu_bar.bg, x, y, kCardWidth, g.height, 10, 0, 2.72f);
      !r) {
    return r;
  }
  if (auto r = canvas.drawShape(SpriteMode::rounded, theme.menu_bar.border, x, y, kCardWidth, g.height, 10, 1, 2.74f);
      !r) {
    return r;
  }
  if (auto r = canvas.drawText(FontSlot::ui, s.title, theme.controls.accent, x + kPadding, y + kPadding); !r) return r;

  char counter[16];
  // The sum is an int of at most 256, so its digits fit the four bytes offered. The total in the
  // literal below does not follow kStepCount and has to be changed along with it.
  char* p = std::to_chars(counter, counter + 4, state.step + 1).ptr;
  const std::string_view of = " of 10";
  p = std::copy(of.begin(), of.end(), p);
  const std::string_view counterText(counter, static_cast<std::size_t>(p - counter));
  const float counterX = x + kCardWidth - kPadding - canvas.measureText(FontSlot::ui, counterText);
  if (auto r = canvas.drawText(FontSlot::ui, counterText, withAlpha(theme.menu_bar.text, 0.4f), counterX, y + kPadding);
      !r) {
    return r;
  }

  std::vector<LineSpan> lines;
  // Wrapped again from the same canvas and text as in cardGeometry, so the rows drawn match the
  // count behind g.height.
  wrapBody(canvas, s.body, lines);
  float lineY = y + kPadding + L + kTitleGap;
  for (const LineSpan& line : lines) {
    const std::string_view text = s.body.substr(line.begin, line.end - line.begin);
    if (auto r = canvas.drawText(FontSlot::ui, text, theme.menu_bar.text, x + kPadding, lineY); !r) return r;
    lineY += L + kLineGap;
  }

  struct Drawn {
    TourButton button;
    controls::Button::Style style;
  };
  constexpr Drawn kOrder[] = {{TourButton::skip, controls::Button::Style::ghost},
                              {TourButton::next, controls::Button::Style::primary},
                              {TourButton::back, controls::Button::Style::secondary}};
  for (const Drawn& d : kOrder) {
    const auto& rect = g.buttons[static_cast<std::size_t>(d.button)];
    if (!rect) continue;
    controls::Button button;
    button.label = buttonLabel(d.button, state.step);
    button.z = 2.78f;
    button.style = d.style;
    const bool hovered = state.hover_present && state.hovered == static_cast<std::uint8_t>(d.button);
    button.state = hovered ? controls::Button::State::hovered : controls::Button::State::normal;
    if (auto r = button.render(canvas, *rect); !r) return r;
  }
  return {};
}

}  // namespace ui::TourOverlay
