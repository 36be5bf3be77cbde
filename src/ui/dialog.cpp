/*
 * Keeps a modal dialog's state, works out its size from its layout and contents, paints it and
 * finds the button under a point. Nothing measured is stored: paint and hitTestButton each call
 * rect for the box, then buttonRowTop, buttonRowWidth and buttonWidth for the buttons, so both
 * must be given the same window and canvas to agree. The heights summed in rect repeat the steps
 * paint takes down the box, and a change to one needs the same change in the other. Opening goes
 * through reset, then the contents, then show.
 */
#include "ui/dialog.h"

#include <algorithm>
#include <cstdio>

#include "config/theme.h"

namespace ui {

namespace {

using rendering::FontSlot;
using rendering::SpriteMode;
using Style = controls::Button::Style;

struct ButtonKind {
  std::string_view label;
  Style style;
};

// Indexed by DialogButton's value, so the entries have to stay in the enum's order.
constexpr std::array<ButtonKind, kDialogButtonCount> kButtons = {{
    {"Yes", Style::primary},
    {"No", Style::secondary},
    {"OK", Style::primary},
    {"Cancel", Style::secondary},
    {"New Project", Style::primary},
    {"Open Project", Style::primary},
    {"Save", Style::primary},
    {"Close Without Saving", Style::danger},
    {"Reload from Disk", Style::secondary},
    {"Save to Disk", Style::primary},
    {"Download", Style::primary},
    {"Skip This Version", Style::secondary},
    {"Remind Me Later", Style::secondary},
    {"Overwrite", Style::danger},
}};

const ButtonKind& kind(DialogButton b) noexcept {
  // A value past the table gets the last entry instead of reading beyond it.
  return kButtons[std::min<std::size_t>(static_cast<std::size_t>(b), kButtons.size() - 1)];
}

float lineHeight(const rendering::Canvas& canvas) noexcept {
  const auto* atlas = canvas.fontAtlas(FontSlot::ui);
  return atlas ? atlas->lineHeight() : 0.0f;
}

float buttonWidth(const rendering::Canvas& canvas, DialogButton b) noexcept {
  return canvas.measureText(FontSlot::ui, kind(b).label) + Dialog::kButtonPadding;
}

// A box of the given size centred in the window.
Rect centredIn(const Rect& window, float width, float height) noexcept {
  return {window.x + (window.width - width) / 2, window.y + (window.height - height) / 2, width, height};
}

}  // namespace

std::string_view dialogButtonLabel(DialogButton button) noexcept { return kind(button).label; }
controls::Button::Style dialogButtonStyle(DialogButton button) noexcept { return kind(button).style; }

// The reset comes first because it clears the title, buttons and layout set below; `prompt` must
// therefore not point into this dialog's own title.
void Dialog::openPrompt(std::string_view prompt) {
  reset();
  title.assign(prompt);
  buttons = {DialogButton::ok, DialogButton::cancel};
  layout = Layout::prompt;
  show();
}

void Dialog::show() noexcept {
  visible = true;
  // Counts every call, even on a dialog already visible, and reset leaves it alone, so each
  // showing has its own number.
  ++shows;
  seat.opened();
}

void Dialog::hide() noexcept {
  visible = false;
  seat.closed();
}

void Dialog::reset() {
  hide();
  layout = Layout::message;
  title.clear();
  buttons.clear();
  lines.clear();
  rows.clear();
  input.clear();
  // These rows are indexes into the list emptied above and would point at nothing if they were
  // kept.
  hovered_row.reset();
  selected_row.reset();
  first_visible_row = 0;
  preview_stale = false;
  for (auto& p : preview) p.clear();
  preview_first_line = 0;
  preview_count = 0;
  preview_highlight.reset();
  hovered_button.reset();
  enter_button.reset();
}

// With an enter button set, that one alone looks primary: for Save, Close Without Saving and
// Cancel with Cancel on Enter, Cancel turns primary, Save drops to secondary and Close Without
// Saving stays danger. Without one, the table's styles apply.
controls::Button::Style Dialog::buttonStyle(DialogButton button) const noexcept {
  const controls::Button::Style style = dialogButtonStyle(button);
  if (!enter_button) return style;
  if (button == *enter_button) return controls::Button::Style::primary;
  return style == controls::Button::Style::primary ? controls::Button::Style::secondary : style;
}

// The height is 32 above and below, the title row, 12 around the rule and line + 8 for each row.
// With a line of 16 and three rows that is 64 + 20 + 12 + 72 = 168, or 208 with buttons, whose row
// then starts at 148. No row is left out, so the box grows with the list.
Rect Dialog::listDialogRect(const rendering::Canvas& canvas, const Rect& window) const noexcept {
  if (!canvas.fontAtlas(FontSlot::ui)) return {};
  const float line = lineHeight(canvas);
  float widest = canvas.measureText(FontSlot::ui, title);
  for (const Row& row : rows) {
    float w = canvas.measureText(FontSlot::ui, row.label);
    if (!row.detail.empty()) w += canvas.measureText(FontSlot::ui, row.detail) + 20.0f;
    widest = std::max(widest, w);
  }
  const float w = std::max(widest + 64.0f, kMinListWidth);
  float h = 64.0f + (line + 4.0f) + 12.0f + static_cast<float>(rows.size()) * (line + 8.0f);
  if (!buttons.empty()) h += 40.0f;
  return centredIn(window, w, h);
}

// Gives an empty rectangle without the font, which hitTestButton takes as no dialog. In a message
// with a line of 16 and two lines, h is 20 and the height 20 + 16 + 28 + 64 + 40 = 168; the
// buttons start at 108.
Rect Dialog::rect(const rendering::Canvas& canvas, const Rect& window) const noexcept {
  if (!canvas.fontAtlas(FontSlot::ui)) return {};
  const float h = lineHeight(canvas) + 4.0f;
  float height = 0.0f;
  switch (layout) {
    case Layout::message: {
      height = h + 16.0f + 28.0f + 64.0f + static_cast<float>(lines.size()) * h;
      float widest = canvas.measureText(FontSlot::ui, title);
      for (const Line& line : lines) widest = std::max(widest, canvas.measureText(FontSlot::ui, line.text));
      const float w = std::max(kMessageWidth, widest + 64.0f);
      return centredIn(window, w, height);
    }
    case Layout::prompt:
      height = h + 16.0f + 44.0f + 28.0f + 64.0f;
      break;
    case Layout::lines: {
      float widest = 0.0f;
      for (const Line& line : lines) widest = std::max(widest, canvas.measureText(FontSlot::ui, line.text));
      const float w = widest + 64.0f;
      // Blank lines count too, as paint keeps their place. The title is neither measured nor drawn
      // in this layout.
      const float hh = static_cast<float>(lines.size()) * h + 60.0f;
      return centredIn(window, w, hh);
    }
    case Layout::list:
      return listDialogRect(canvas, window);
    case Layout::location_list: {
      const float m = static_cast<float>(std::min(rows.size(), kLocationRows));
      const float w = kLocationWidth;
      // Room for kPreviewLines is kept even when the preview is shorter, so the box doesn't change
      // height as the preview does. The 17 is the second rule with 8 on either side.
      const float hh = h + 12.0f + m * (lineHeight(canvas) + 8.0f) + 17.0f + static_cast<float>(kPreviewLines) * h + 64.0f;
      return centredIn(window, w, hh);
    }
  }
  return centredIn(window, kMessageWidth, height);
}

// Each sum follows what paint puts above the buttons: for a prompt the title row, 8, the 28 high
// field and 16. The location list draws no buttons, so its result is only a fallback.
float Dialog::buttonRowTop(const rendering::Canvas& canvas, float dialogTop) const noexcept {
  const float line = lineHeight(canvas);
  const float h = line + 4.0f;
  switch (layout) {
    case Layout::message:
      return dialogTop + 32.0f + h + 16.0f + static_cast<float>(lines.size()) * h;
    case Layout::prompt:
      return dialogTop + 32.0f + h + 8.0f + 28.0f + 16.0f;
    case Layout::list:
    case Layout::lines:
      return dialogTop + 32.0f + h + 4.0f + 8.0f + static_cast<float>(rows.size()) * (line + 8.0f) + 12.0f;
    case Layout::location_list:
      break;
  }
  return dialogTop;
}

float Dialog::buttonRowWidth(const rendering::Canvas& canvas) const noexcept {
  float total = 0.0f;
  for (const DialogButton b : buttons) total += buttonWidth(canvas, b);
  // The check matters: size() - 1 is unsigned and would wrap to a huge number of gaps for an empty
  // list.
  if (!buttons.empty()) total += kButtonGap * static_cast<float>(buttons.size() - 1);
  return total;
}

Result<void> Dialog::renderButtons(rendering::Canvas& canvas, float x, float width, float y) const {
  float bx = x + (width - buttonRowWidth(canvas)) / 2;
  for (const DialogButton b : buttons) {
    const float w = buttonWidth(canvas, b);
    const controls::Button button{
        .label = dialogButtonLabel(b),
        .z = 2.2f,
        .style = buttonStyle(b),
        .state = hovered_button == b ? controls::Button::State::hovered : controls::Button::State::normal,
    };
    if (auto r = button.render(canvas, {bx, y, w, kButtonHeight}); !r) return r;
    bx += w + kButtonGap;
  }
  return {};
}

// Walks the row exactly as renderButtons does, so the two loops have to stay alike. A button's
// right and bottom edges don't count, and a point in the gap between two buttons hits none.
// `visible` isn't looked at; that is up to the caller.
std::optional<DialogButton> Dialog::hitTestButton(const Rect& window, const rendering::Canvas& canvas, float px,
                                                  float py) const noexcept {
  if (buttons.empty() || layout == Layout::lines || layout == Layout::location_list) return std::nullopt;
  const Rect r = rect(canvas, window);
  if (r.width <= 0.0f) return std::nullopt;
  const float top = buttonRowTop(canvas, r.y);
  if (py < top || py >= top + kButtonHeight) return std::nullopt;
  float bx = r.x + (r.width - buttonRowWidth(canvas)) / 2;
  for (const DialogButton b : buttons) {
    const float w = buttonWidth(canvas, b);
    if (px >= bx && px < bx + w) return b;
    bx += w + kButtonGap;
  }
  return std::nullopt;
}

// The depths put the shadow (2.05) over the veil at 2.0, then the body and its border, all below
// the contents at 2.2. The shadow reaches 16 out at the sides, 12 above and 20 below, so it seems
// to fall downwards.
Result<void> drawDialogChrome(rendering::Canvas& canvas, const Rect& rect, const config::Theme& theme) {
  const auto& bar = theme.menu_bar;
  const auto [x, y, width, height] = rect;
  if (auto r = canvas.drawShape(SpriteMode::soft, {0, 0, 0, 0.2f}, x - 16, y - 12, width + 32, height + 32, 10, 16,
                                2.05f);
      !r) {
    return r;
  }
  if (auto r = canvas.drawRoundedRect(bar.bg, x, y, width, height, 10, 2.1f); !r) return r;
  return canvas.drawShape(SpriteMode::rounded, bar.border, x, y, width, height, 10, 1, 2.15f);
}

namespace {

// A flat fill over the dialog's body; sizes below 0 draw nothing.
Result<void> dialogFill(rendering::Canvas& canvas, rendering::Color color, float x, float y, float w, float h,
                        float z = 2.2f) {
  if (w <= 0.0f || h <= 0.0f) return {};
  return canvas.drawRoundedRect(color, x, y, w, h, 0.0f, z);
}

Result<void> centredDialogText(rendering::Canvas& canvas, std::string_view text, rendering::Color color, float x,
                               float w, float y) {
  const float tw = canvas.measureText(rendering::FontSlot::ui, text);
  return canvas.drawText(rendering::FontSlot::ui, text, color, x + (w - tw) / 2, y);
}

}  // namespace

Result<void> Dialog::paint(rendering::Canvas& canvas, const Rect& window, const config::Theme& theme) const {
  using rendering::Color;
  using rendering::FontSlot;
  using rendering::color::withAlpha;
  constexpr float kVeilZ = 2.0f;
  constexpr float kTitleTop = 32.0f;       // the first text row below the dialog's top
  constexpr float kInset = 16.0f;          // rows and rules from the dialog's sides
  constexpr float kPromptInset = 32.0f;    // the prompt's input from the dialog's left
  // These two are fixed and don't follow the box: 16 + 418 + 16 and 4 + 442 + 4 both make 450, so
  // a new kLocationWidth needs new values here.
  constexpr float kLocationRule = 418.0f;  // the location list's rules and marks
  constexpr float kLocationMark = 442.0f;
  const auto* ui = canvas.fontAtlas(FontSlot::ui);
  const float lh = ui ? ui->lineHeight() : 0.0f;
  const float lh4 = lh + 4;
  const float W = window.width;
  const float H = window.height;
  if (auto r = dialogFill(canvas, {0, 0, 0, 0.6f}, window.x, window.y, W, H, kVeilZ); !r) return r;
  const Rect box = rect(canvas, window);
  const float x = box.x;
  const float y = box.y;
  const float w = box.width;
  if (auto r = drawDialogChrome(canvas, box, theme); !r) return r;
  const Color text = theme.menu_bar.text;
  const auto paintTitle = [&]() { return centredDialogText(canvas, title, text, x, w, y + kTitleTop); };
  switch (layout) {
    case Layout::lines:
      for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        // Skipping is enough to leave the gap, since each line's y comes from its index.
        if (line.style == 1) continue;  // a blank row
        const Color c = line.style == 2 ? theme.syntax.function : withAlpha(text, line.emphasis ? 1.0f : 0.8f);
        if (auto r = centredDialogText(canvas, line.text, c, x, w, y + kTitleTop + static_cast<float>(i) * lh4); !r) {
          return r;
        }
      }
      return {};
    case Layout::message:
      if (auto r = paintTitle(); !r) return r;
      // What the question is about, under it.
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (auto r = centredDialogText(canvas, lines[i].text, withAlpha(text, 0.8f), x, w,
                                       y + kTitleTop + static_cast<float>(i + 1) * lh4);
            !r) {
          return r;
        }
      }
      return renderButtons(canvas, x, w, buttonRowTop(canvas, y));
    case Layout::prompt: {
      if (auto r = paintTitle(); !r) return r;
      const TextInput::Colors colors{theme.menu_bar.bg, text, theme.menu_bar.border,
                                     withAlpha(theme.syntax.function, 0.4f)};
      // The left inset and the 8 below the title match buttonRowTop, which counts on a height of
      // 28.
      const Rect field{x + kPromptInset, y + kTitleTop + lh4 + 8, 300, 28};
      if (auto r = input.render(canvas, true, colors, field); !r) return r;
      return renderButtons(canvas, x, w, buttonRowTop(canvas, y));
    }
    case Layout::list: {
      if (auto r = paintTitle(); !r) return r;
      const float lineY = y + kTitleTop + lh4 + 4;
      if (auto r = dialogFill(canvas, theme.menu_bar.border, x + kInset, lineY, w - 2 * kInset, 1); !r) return r;
      float rowY = lineY + 8;
      for (std::size_t i = 0; i < rows.size(); ++i, rowY += lh + 8) {
        const Row& row = rows[i];
        if (hovered_row == i) {
          if (auto r = dialogFill(canvas, withAlpha(text, 0.2f), x + 4, rowY, w - 8, lh + 8); !r) return r;
        }
        // The 4 centres the text in a row of lh + 8, the height that the hover mark fills.
        if (auto r = canvas.drawText(FontSlot::ui, row.label, text, x + kInset, rowY + 4); !r) return r;
        if (!row.detail.empty()) {
          const float dw = canvas.measureText(FontSlot::ui, row.detail);
          if (auto r = canvas.drawText(FontSlot::ui, row.detail, withAlpha(text, 0.6f), x + w - kInset - dw, rowY + 4);
              !r) {
            return r;
          }
        }
      }
      if (buttons.empty()) return {};
      return renderButtons(canvas, x, w, buttonRowTop(canvas, y));
    }
    case Layout::location_list: {
      if (auto r = paintTitle(); !r) return r;
      const float lineY = y + kTitleTop + lh4 + 4;
      if (auto r = dialogFill(canvas, theme.menu_bar.border, x + kInset, lineY, kLocationRule, 1); !r) return r;
      float rowY = lineY + 8;
      // Clamped so that the subtraction below can't wrap: with 3 rows and a first row of 5,
      // `first` becomes 3 and no row is shown.
      const std::size_t first = std::min(first_visible_row, rows.size());
      const std::size_t shown = std::min<std::size_t>(rows.size() - first, kLocationRows);
      for (std::size_t i = first; i < first + shown; ++i, rowY += lh + 8) {
        // `i` is the index in the whole list, not on the page, so a selected row scrolled out of
        // view gets no mark.
        if (selected_row == i) {
          if (auto r = canvas.drawRoundedRect(withAlpha(theme.controls.accent, 0.2f), x + 4, rowY, kLocationMark, lh + 8,
                                              4, 2.2f);
              !r) {
            return r;
          }
        }
        if (auto r = canvas.drawText(FontSlot::ui, rows[i].label, text, x + kInset, rowY + 4); !r) return r;
      }
      // Follows the last row drawn, so the preview moves up when fewer rows are shown. It fits the
      // height from rect as long as first_visible_row leaves a full page.
      const float secondY = rowY + 8;
      if (auto r = dialogFill(canvas, theme.menu_bar.border, x + kInset, secondY, kLocationRule, 1); !r) return r;
      const float cw = ui->cellWidth();
      float previewY = secondY + 8;
      for (std::size_t i = 0; i < std::min(preview_count, preview.size()); ++i, previewY += lh4) {
        const bool highlighted = preview_highlight == i;
        if (highlighted) {
          if (auto r = canvas.drawRoundedRect(withAlpha(theme.controls.accent, 0.2f), x + 4, previewY, kLocationMark,
                                              lh4, 4, 2.2f);
              !r) {
            return r;
          }
        }
        char number[32];
        // preview_first_line counts from 0 and the shown number from 1: 41 gives "  42 " for the
        // first line. Four digits and a blank fill the five cells that the text below skips.
        const int n = std::snprintf(number, sizeof number, "%4zu ", preview_first_line + i + 1);
        // snprintf returns a negative value on failure and the full length when the buffer is too
        // small; blanks stand in for the number in both cases.
        const std::string_view shownNumber =
            n > 0 && static_cast<std::size_t>(n) < sizeof number ? std::string_view(number, static_cast<std::size_t>(n))
                                                                 : std::string_view("        ");
        if (auto r = canvas.drawText(FontSlot::ui, shownNumber, withAlpha(text, 0.6f), x + kInset, previewY); !r) {
          return r;
        }
        if (auto r = canvas.drawText(FontSlot::ui, preview[i], withAlpha(text, highlighted ? 1.0f : 0.6f),
                                     x + kInset + 5 * cw, previewY);
            !r) {
          return r;
        }
      }
      return {};
    }
  }
  return {};
}

}  // namespace ui
