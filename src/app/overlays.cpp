// The layers that float over the window: menu bar and dropdowns, the context
// menu, the modal dialog in its five layouts, the diagnostic peek, the hover
// popup and the tooltip.
#include <algorithm>
#include <cstdio>

#include "app/app.h"
#include "app/render.h"
#include "app/render_detail.h"
#include "config/theme.h"

namespace app::render {

namespace {

using rendering::Color;
using rendering::FontSlot;
using rendering::SpriteMode;
using detail::lineHeightOf;

Result<void> fill(rendering::Canvas& canvas, Color color, float x, float y, float w, float h, float z = 2.2f) {
  if (w <= 0.0f || h <= 0.0f) return {};
  return canvas.drawRoundedRect(color, x, y, w, h, 0.0f, z);
}

// The fade of a timed overlay: its tween's value, 1 without one.
float fadeOf(anim::TweenId tween, bool hasTween) noexcept {
  if (!hasTween) return 1.0f;
  return anim::Animator::global().getValue(tween).value_or(1.0f);
}

Result<void> centredText(rendering::Canvas& canvas, std::string_view text, Color color, float x, float w, float y) {
  const float tw = canvas.measureText(FontSlot::ui, text);
  return canvas.drawText(FontSlot::ui, text, color, x + (w - tw) / 2, y);
}

}  // namespace

ui::Rect placePopup(float anchorX, float anchorY, float anchorHeight, float width, float height, float W,
                    float H) noexcept {
  float x = anchorX;
  float y = anchorY + anchorHeight + 6;
  if (y + height > H) y = anchorY - height - 6;
  x = std::clamp(x, 0.0f, std::max(W - width, 0.0f));
  y = std::clamp(y, 0.0f, std::max(H - height, 0.0f));
  return {x, y, width, height};
}

Result<void> paintMenuBar(App& app, float W) { return app.menu_bar.render(*app.canvas, W); }

Result<void> paintContextMenu(App& app, float W, float H) { return app.context_menu.render(*app.canvas, W, H); }

Result<void> paintDialog(App& app, float W, float H) {
  rendering::Canvas& canvas = *app.canvas;
  const ui::Dialog& d = app.dialog;
  const config::Theme& theme = config::activeTheme();
  const float lh = lineHeightOf(canvas, FontSlot::ui);
  const float lh4 = lh + 4;
  if (auto r = fill(canvas, {0, 0, 0, 0.6f}, 0, 0, W, H, 2.0f); !r) return r;
  const ui::Rect box = d.rect(canvas, W, H);
  const float x = box.x;
  const float y = box.y;
  const float w = box.width;
  if (auto r = ui::drawDialogChrome(canvas, x, y, w, box.height); !r) return r;
  const Color text = theme.menu_bar.text;
  const auto title = [&]() { return centredText(canvas, d.title, text, x, w, y + 32); };
  switch (d.layout) {
    case ui::Dialog::Layout::lines:
      for (std::size_t i = 0; i < d.lines.size(); ++i) {
        const ui::Dialog::Line& line = d.lines[i];
        if (line.style == 1) continue;  // a blank row
        const Color c = line.style == 2 ? theme.syntax.function : withAlpha(text, line.emphasis ? 1.0f : 0.8f);
        if (auto r = centredText(canvas, line.text, c, x, w, y + 32 + static_cast<float>(i) * lh4); !r) return r;
      }
      return {};
    case ui::Dialog::Layout::message:
      if (auto r = title(); !r) return r;
      // What the question is about, under it.
      for (std::size_t i = 0; i < d.lines.size(); ++i) {
        if (auto r = centredText(canvas, d.lines[i].text, withAlpha(text, 0.8f), x, w,
                                 y + 32 + static_cast<float>(i + 1) * lh4);
            !r) {
          return r;
        }
      }
      return d.renderButtons(canvas, x, w, d.buttonRowTop(canvas, y));
    case ui::Dialog::Layout::prompt: {
      if (auto r = title(); !r) return r;
      const ui::TextInput::Colors colors{theme.menu_bar.bg, text, theme.menu_bar.border,
                                         withAlpha(theme.syntax.function, 0.4f)};
      if (auto r = d.input.render(canvas, true, colors, x + 32, y + 32 + lh4 + 8, 300, 28); !r) return r;
      return d.renderButtons(canvas, x, w, d.buttonRowTop(canvas, y));
    }
    case ui::Dialog::Layout::list: {
      if (auto r = title(); !r) return r;
      const float lineY = y + 32 + lh4 + 4;
      if (auto r = fill(canvas, theme.menu_bar.border, x + 16, lineY, w - 32, 1); !r) return r;
      float rowY = lineY + 8;
      for (std::size_t i = 0; i < d.rows.size(); ++i, rowY += lh + 8) {
        const ui::Dialog::Row& row = d.rows[i];
        if (d.hovered_row == i) {
          if (auto r = fill(canvas, withAlpha(text, 0.2f), x + 4, rowY, w - 8, lh + 8); !r) return r;
        }
        if (auto r = canvas.drawText(FontSlot::ui, row.label, text, x + 16, rowY + 4); !r) return r;
        if (!row.detail.empty()) {
          const float dw = canvas.measureText(FontSlot::ui, row.detail);
          if (auto r = canvas.drawText(FontSlot::ui, row.detail, withAlpha(text, 0.6f), x + w - 16 - dw, rowY + 4); !r) {
            return r;
          }
        }
      }
      if (d.buttons.empty()) return {};
      return d.renderButtons(canvas, x, w, d.buttonRowTop(canvas, y));
    }
    case ui::Dialog::Layout::location_list: {
      if (auto r = title(); !r) return r;
      const float lineY = y + 32 + lh4 + 4;
      if (auto r = fill(canvas, theme.menu_bar.border, x + 16, lineY, 418, 1); !r) return r;
      float rowY = lineY + 8;
      const std::size_t first = std::min(d.first_visible_row, d.rows.size());
      const std::size_t shown = std::min<std::size_t>(d.rows.size() - first, ui::Dialog::kLocationRows);
      for (std::size_t i = first; i < first + shown; ++i, rowY += lh + 8) {
        if (d.selected_row == i) {
          if (auto r = canvas.drawRoundedRect(withAlpha(theme.controls.accent, 0.2f), x + 4, rowY, 442, lh + 8, 4, 2.2f);
              !r) {
            return r;
          }
        }
        if (auto r = canvas.drawText(FontSlot::ui, d.rows[i].label, text, x + 16, rowY + 4); !r) return r;
      }
      const float secondY = rowY + 8;
      if (auto r = fill(canvas, theme.menu_bar.border, x + 16, secondY, 418, 1); !r) return r;
      const float cw = canvas.fontAtlas(FontSlot::ui)->cellWidth();
      float previewY = secondY + 8;
      for (std::size_t i = 0; i < std::min(d.preview_count, d.preview.size()); ++i, previewY += lh4) {
        const bool highlighted = d.preview_highlight == i;
        if (highlighted) {
          if (auto r = canvas.drawRoundedRect(withAlpha(theme.controls.accent, 0.2f), x + 4, previewY, 442, lh4, 4,
                                              2.2f);
              !r) {
            return r;
          }
        }
        char number[32];
        const int n = std::snprintf(number, sizeof number, "%4zu ", d.preview_first_line + i + 1);
        const std::string_view shownNumber =
            n > 0 && static_cast<std::size_t>(n) < sizeof number ? std::string_view(number, static_cast<std::size_t>(n))
                                                                 : std::string_view("        ");
        if (auto r = canvas.drawText(FontSlot::ui, shownNumber, withAlpha(text, 0.6f), x + 16, previewY); !r) return r;
        if (auto r = canvas.drawText(FontSlot::ui, d.preview[i], withAlpha(text, highlighted ? 1.0f : 0.6f),
                                     x + 16 + 5 * cw, previewY);
            !r) {
          return r;
        }
      }
      return {};
    }
  }
  return {};
}

Result<void> paintDiagnosticPeek(App& app, float W, float H) {
  rendering::Canvas& canvas = *app.canvas;
  const editor::DiagPeek& peek = app.code_editor->diag_peek;
  if (peek.state != editor::DiagPeek::State::shown && peek.state != editor::DiagPeek::State::hiding) return {};
  // The diagnostic's message after its severity, then its help and its note.
  const std::optional<std::string>& help = peek.second_text;
  const std::optional<std::string>& note = peek.first_text;
  if (!peek.message && !help && !note) return {};
  const float a = fadeOf(peek.fade_tween, peek.has_fade_tween);
  if (a <= 0.01f) return {};
  const config::Theme& theme = config::activeTheme();
  const float lh = lineHeightOf(canvas, FontSlot::ui);
  std::string lines[3];
  float alphas[3] = {a, a, a};
  std::size_t n = 0;
  if (peek.message) lines[n++] = std::string(editor::DiagPeek::severityLabel(peek.severity)) + ": " + *peek.message;
  if (help) lines[n++] = "help: " + *help;
  if (note) {
    alphas[n] = 0.7f * a;
    lines[n++] = "note: " + *note;
  }
  float widest = 0.0f;
  for (std::size_t i = 0; i < n; ++i) widest = std::max(widest, canvas.measureText(FontSlot::ui, lines[i]));
  const float width = widest + 20;
  const float height = static_cast<float>(n) * lh + 14 + 2 * static_cast<float>(n - 1);
  const ui::Rect r = placePopup(peek.anchor.x, peek.anchor.y, peek.anchor.height, width, height, W, H);
  if (auto e = fill(canvas, withAlpha(theme.menu_bar.bg, 0.97f * a), r.x, r.y, width, height, 2.6f); !e) return e;
  if (auto e = canvas.drawBorder(withAlpha(theme.menu_bar.border, a), r.x, r.y, width, height, 2.61f, 1.0f); !e) {
    return e;
  }
  Color severity = theme.diagnostics.error_underline;
  if (peek.severity == 1) severity = theme.diagnostics.warning_underline;
  if (peek.severity == 0) severity = theme.diagnostics.info_underline;
  if (auto e = fill(canvas, withAlpha(severity, a), r.x, r.y, width, 2, 2.62f); !e) return e;
  float ty = r.y + 8;
  for (std::size_t i = 0; i < n; ++i, ty += lh + 2) {
    if (auto e = canvas.drawText(FontSlot::ui, lines[i], withAlpha(theme.menu_bar.text, alphas[i]), r.x + 10, ty); !e) {
      return e;
    }
  }
  return {};
}

Result<void> paintHoverPopup(App& app, float W, float H) {
  rendering::Canvas& canvas = *app.canvas;
  const HoverPopup& popup = app.hover_popup;
  if ((popup.state != HoverPopup::State::shown && popup.state != HoverPopup::State::hiding) || !popup.has_content ||
      popup.lines.empty()) {
    return {};
  }
  if (!canvas.fontAtlas(FontSlot::code) || !canvas.fontAtlas(FontSlot::ui)) return {};
  const float a = fadeOf(popup.tween, popup.has_tween);
  if (a <= 0.01f) return {};
  const config::Theme& theme = config::activeTheme();
  const auto slotOf = [](const editor::hover_info::Line& line) {
    return line.kind == 0 ? FontSlot::code : FontSlot::ui;
  };
  float widest = 0.0f;
  float heights = 0.0f;
  for (const auto& line : popup.lines) {
    widest = std::max(widest, canvas.measureText(slotOf(line), line.text));
    heights += lineHeightOf(canvas, slotOf(line));
  }
  const float width = widest + 24;
  const float height = 16 + heights + 2 * static_cast<float>(popup.lines.size() - 1);
  const ui::Rect r = placePopup(popup.anchor.x, popup.anchor.y, popup.anchor.height, width, height, W, H);
  if (auto e = canvas.drawShape(SpriteMode::soft, {0, 0, 0, 0.15f * a}, r.x - 8, r.y - 6, width + 16, height + 16, 6,
                                8, 2.65f);
      !e) {
    return e;
  }
  if (auto e = canvas.drawRoundedRect(withAlpha(theme.controls.bg, 0.97f * a), r.x, r.y, width, height, 6, 2.66f); !e) {
    return e;
  }
  if (auto e = canvas.drawShape(SpriteMode::rounded, withAlpha(theme.controls.border, a), r.x, r.y, width, height, 6,
                                1, 2.67f);
      !e) {
    return e;
  }
  float ty = r.y + 8;
  for (const auto& line : popup.lines) {
    float alpha = a;
    if (line.kind == 1) alpha = 0.85f * a;
    if (line.kind == 2) alpha = 0.6f * a;
    if (auto e = canvas.drawText(slotOf(line), line.text, withAlpha(theme.controls.fg, alpha), r.x + 12, ty); !e) {
      return e;
    }
    ty += lineHeightOf(canvas, slotOf(line)) + 2;
  }
  return {};
}

Result<void> paintTooltip(App& app, float W, float H) {
  const platform::Size size{static_cast<int>(W), static_cast<int>(H)};
  return app.tooltip.render(*app.canvas, size);
}

}  // namespace app::render
