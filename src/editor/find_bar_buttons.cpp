// The find bar's toggle and icon buttons.
#include <algorithm>
#include <cstdio>

#include "config/theme.h"
#include "editor/find_replace_bar.h"

namespace editor {

namespace {

// Draws the find bar from the state it is handed. The paint asks layoutFindBar for the boxes once,
// then draws row by row: background, query field, toggles, counter and icons, and with the replace
// row open a second row with its field and two text buttons. The mouse handlers lay out with the
// same function, so a change to positions belongs there and not in the drawing. A drawing step
// that fails ends the paint and its error goes up to the caller, while a font that is not there
// counts as success with less drawn.
constexpr float kFillInset = 2.0f;
constexpr float kFillHeight = 24.0f;
// Fill, outline and icon have depths of their own, rising in that order, so the parts of one
// button never share a depth. The row backgrounds are drawn at depth 0.
constexpr float kDepthFill = 1.6f;
constexpr float kDepthOutline = 1.65f;
constexpr float kDepthIcon = 1.7f;
constexpr float kOutlineThickness = 1.65f;
constexpr float kOutlineAlpha = 0.4f;
constexpr float kInactiveLabelAlpha = 0.6f;
constexpr float kIconMax = 28.0f;

// Takes the top of the row as `y` and adds the inset itself, so callers pass the row's position
// unchanged. The outline in renderToggleButton adds the same inset and must stay in step with it.
Result<void> drawFill(rendering::Canvas& canvas, float x, float y, float width) {
  return canvas.addInstance(0, rendering::flatSprite(config::activeTheme().find_bar.button_hover_bg, x, y + kFillInset,
                                                     width, kFillHeight, kDepthFill));
}

}  // namespace

// An active toggle has the fill and an outline whether or not the pointer is on it; an inactive
// one has the fill only while hovered, and a paler label. Hovering an active toggle therefore
// changes nothing.
Result<void> FindReplaceBar::renderToggleButton(rendering::Canvas& canvas, std::string_view label,
                                                FindBarControl control, bool active, float x, float y,
                                                float width) const {
  const auto& fb = config::activeTheme().find_bar;
  if (active) {
    if (auto r = drawFill(canvas, x, y, width); !r) return r;
    const rendering::Color outline = rendering::color::withAlpha(fb.button_text, kOutlineAlpha);
    if (auto r = canvas.drawBorder(outline, x, y + kFillInset, width, kFillHeight, kDepthOutline, kOutlineThickness);
        !r) {
      return r;
    }
  } else if (hovered == control) {
    if (auto r = drawFill(canvas, x, y, width); !r) return r;
  }
  const rendering::font::Atlas* ui = canvas.fontAtlas(rendering::FontSlot::ui);
  // Without the interface font the button keeps its fill and outline and only the label is left
  // out.
  if (!ui) return {};
  const rendering::Color color =
      active ? fb.button_text : rendering::color::withAlpha(fb.button_text, kInactiveLabelAlpha);
  // The measured width centres the label: one 14 wide in a button 30 wide starts 8 in from the
  // left.
  const float w = canvas.measureText(rendering::FontSlot::ui, label);
  return canvas.drawText(rendering::FontSlot::ui, label, color, x + (width - w) / 2,
                         y + (kFindBarRowHeight - ui->lineHeight()) / 2);
}

// The hovered control comes in as an argument, not from a member. An empty optional equals no
// control, so with nothing hovered no fill is drawn.
Result<void> FindReplaceBar::renderIconButton(std::optional<FindBarControl> hovered_control,
                                              rendering::Canvas& canvas, std::uint8_t icon, FindBarControl control,
                                              float x, float y, float width) {
  if (hovered_control == control) {
    if (auto r = drawFill(canvas, x, y, width); !r) return r;
  }
  // The icon is a square of half the button's width, with that width capped first: a button 24
  // wide gives 12, and one 40 wide gives 14 because 28 is halved.
  const float side = std::min(width, kIconMax) / 2;
  return canvas.drawImage(icon, config::activeTheme().find_bar.button_text, x + (width - side) / 2,
                          y + (kFindBarRowHeight - side) / 2, side, side, kDepthIcon);
}

// `current` counts from 0 and is shown from 1: current 2 of 17 reads "3/17". The result may point
// into `buf`, so the caller must keep the buffer alive as long as it uses the view. An empty query
// without matches gives an empty view, which paint takes as no counter at all.
std::string_view findCounterText(std::size_t current, std::size_t count, bool queryEmpty, char (&buf)[48]) noexcept {
  if (count > 0) {
    // Two 64-bit counts of up to 20 digits, the slash and the closing zero take 42 bytes, so 48
    // hold the longest text uncut.
    const int n = std::snprintf(buf, sizeof buf, "%zu/%zu", current + 1, count);
    // snprintf reports an error as a negative number; cast unchecked it would become a huge
    // length, so it is raised to 0 first.
    return std::string_view(buf, static_cast<std::size_t>(std::max(n, 0)));
  }
  if (!queryEmpty) return "0/0";
  return {};
}

namespace {

// A flat fill at depth 0; sizes below 0 draw nothing.
Result<void> barFill(rendering::Canvas& canvas, rendering::Color color, float x, float y, float w, float h) {
  if (w <= 0.0f || h <= 0.0f) return {};
  return canvas.drawRoundedRect(color, x, y, w, h, 0.0f, 0.0f);
}

}  // namespace

// Without the interface font nothing is drawn, since the layout is reckoned in that font's cells.
// The order of the calls matters within a row: its background and the hover fills of the text
// buttons all lie at depth 0, so the background has to come first.
Result<void> FindReplaceBar::paint(rendering::Canvas& canvas, const ui::Rect& box, const config::Theme& theme) const {
  using rendering::FontSlot;
  using rendering::color::withAlpha;
  constexpr float kRow = kFindBarRowHeight;
  constexpr float kCounterHalf = 5.5f;  // the counter is centred 5.5 cells right of the toggles
  const auto* ui = canvas.fontAtlas(FontSlot::ui);
  if (!ui) return {};
  const float x = box.x;
  const float w = box.width;
  const float cw = ui->cellWidth();
  const float lh = ui->lineHeight();
  const float y0 = box.y;
  const FindBarLayout l = layoutFindBar(cw, x, y0, w, replace_row);
  const ui::TextInput::Colors colors{theme.find_bar.input_bg, theme.find_bar.text, theme.panel.border,
                                     withAlpha(theme.find_bar.text, 0.4f)};
  // The field is the font's line height plus 4 and is centred in the row; the replacement field
  // below uses the same two numbers.
  const float inputH = lh + 4;
  const float inputY = (kRow - inputH) / 2;

  if (auto r = barFill(canvas, theme.find_bar.bg, x, y0, w, kRow); !r) return r;
  // `focused` belongs to the bar as a whole and `replace_focused` says which field has it, so at
  // most one of the two fields is drawn focused.
  if (auto r = query.render(canvas, focused && !replace_focused, colors,
                            {l.query.x, y0 + inputY, std::max(l.query.width, 0.0f), inputH});
      !r) {
    return r;
  }
  if (auto r = renderToggleButton(canvas, "Aa", FindBarControl::match_case, match_case, l.match_case.x, y0,
                                  l.match_case.width);
      !r) {
    return r;
  }
  if (auto r = renderToggleButton(canvas, "W", FindBarControl::whole_word, whole_word, l.whole_word.x, y0,
                                  l.whole_word.width);
      !r) {
    return r;
  }
  // The counter's view may point here, so the buffer has to outlive the drawText call below.
  char buf[48];
  const std::string_view counter = findCounterText(current_match, matches.size(), query.text.empty(), buf);
  if (!counter.empty()) {
    // The counter grows evenly to both sides of its centre: with cells 8 wide, the toggles ending
    // at 200 and a text 40 wide, it starts at 200 + 44 - 20 = 224.
    const float c0 = l.whole_word.x + l.whole_word.width;
    const float tw = canvas.measureText(FontSlot::ui, counter);
    if (auto r = canvas.drawText(FontSlot::ui, counter, withAlpha(theme.find_bar.text, 0.8f),
                                 c0 + kCounterHalf * cw - tw / 2, y0 + (kRow - lh) / 2);
        !r) {
      return r;
    }
  }
  if (auto r = renderIconButton(hovered, canvas, 0, FindBarControl::previous, l.previous.x, y0, l.previous.width); !r) {
    return r;
  }
  if (auto r = renderIconButton(hovered, canvas, 1, FindBarControl::next, l.next.x, y0, l.next.width); !r) return r;
  if (auto r = renderIconButton(hovered, canvas, 4, FindBarControl::close, l.close.x, y0, l.close.width); !r) return r;
  // The border runs along the bar's lowest pixel row, so it is drawn here only when this row is
  // the last one; otherwise it goes below the second row.
  if (!replace_row) return barFill(canvas, theme.panel.border, x, y0 + kRow - 1, w, 1);

  const float y1 = y0 + kRow;
  if (auto r = barFill(canvas, theme.find_bar.bg, x, y1, w, kRow); !r) return r;
  if (auto r = barFill(canvas, theme.panel.border, x, y1 + kRow - 1, w, 1); !r) return r;
  if (auto r = replacement.render(canvas, focused && replace_focused, colors,
                                  {l.replacement.x, y1 + inputY, std::max(l.replacement.width, 0.0f), inputH});
      !r) {
    return r;
  }
  // These two have no active state: just a hover fill and a label centred in the box the layout
  // gives them.
  const struct {
    std::string_view label;
    ui::Rect box;
    FindBarControl control;
  } buttons[] = {{"Replace", l.replace, FindBarControl::replace},
                 {"Replace All", l.replace_all, FindBarControl::replace_all}};
  for (const auto& button : buttons) {
    if (hovered == button.control) {
      if (auto r = barFill(canvas, theme.find_bar.button_hover_bg, button.box.x, y1 + kFillInset, button.box.width,
                           kFillHeight);
          !r) {
        return r;
      }
    }
    const float tw = canvas.measureText(FontSlot::ui, button.label);
    if (auto r = canvas.drawText(FontSlot::ui, button.label, theme.find_bar.button_text,
                                 button.box.x + (button.box.width - tw) / 2, y1 + (kRow - lh) / 2);
        !r) {
      return r;
    }
  }
  return {};
}

}  // namespace editor
