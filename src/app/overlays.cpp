// The layers that float over the window: menu bar and dropdowns, the context
// menu, the modal dialog, the diagnostic peek, the hover popup and the
// tooltip; the widgets paint themselves, placed and themed from here.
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

Result<void> paintDialog(App& app, float W, float H) { return app.dialog.paint(*app.canvas, W, H, config::activeTheme()); }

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
  return app.hover_popup.paint(*app.canvas, W, H, config::activeTheme());
}

Result<void> paintTooltip(App& app, float W, float H) {
  const platform::Size size{static_cast<int>(W), static_cast<int>(H)};
  return app.tooltip.render(*app.canvas, size);
}

}  // namespace app::render
