// The window's own chrome: panel backgrounds, the activity bars with their
// shortcut digits, the tab bar, the find bar, scrollbars and the status bar.
// Each widget paints itself; this gives it its place and what it shows.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "app/app.h"
#include "app/render.h"
#include "app/render_detail.h"
#include "config/theme.h"
#include "editor/find_replace_bar.h"
#include "ui/activity_bar.h"
#include "ui/metrics.h"
#include "ui/status_bar.h"
#include "ui/tab_bar.h"

namespace app::render {

namespace {

using rendering::Color;
using rendering::FontSlot;
using detail::lineHeightOf;

// A flat fill; sizes below 0 draw nothing.
Result<void> fill(rendering::Canvas& canvas, Color color, float x, float y, float w, float h, float z = 0.0f) {
  if (w <= 0.0f || h <= 0.0f) return {};
  return canvas.drawRoundedRect(color, x, y, w, h, 0.0f, z);
}

Result<void> roundedFill(rendering::Canvas& canvas, Color color, float x, float y, float w, float h, float radius,
                         float z = 0.0f) {
  if (w <= 0.0f || h <= 0.0f) return {};
  return canvas.drawRoundedRect(color, x, y, w, h, radius, z);
}

// An activity bar's place: between menu bar and status bar at x.
ui::Rect activityBarRect(float x, float windowHeight) noexcept {
  return {x, ui::metrics::kMenuBarHeight, ui::metrics::kActivityBarWidth, windowHeight - ui::metrics::kBarsHeight};
}

}  // namespace

Result<void> paintPanelBackgrounds(App& app) { return app.panels.paintBackgrounds(*app.canvas); }

Result<void> paintLeftActivityBar(App& app, float H) {
  ui::ActivityBar::BarState state;
  state.project = app.projectOpen();
  if (app.panels.sidebar().visible) state.selected = static_cast<std::size_t>(app.panels.sidebarView());
  state.hovered = app.hovered_activity_item;
  state.digits = app.command_held && !app.option_held;
  // The Settings icon sits one pitch above the bar's bottom edge.
  const ui::Rect bar = activityBarRect(0.0f, H);
  return ui::ActivityBar::paintLeft(*app.canvas, bar, config::activeTheme(), state, H - ui::metrics::kBarsHeight);
}

Result<void> paintRightActivityBar(App& app, float W, float H) {
  ui::ActivityBar::BarState state;
  state.project = app.projectOpen();
  if (app.panels.right().visible) state.selected = static_cast<std::size_t>(app.panels.rightView());
  state.hovered = app.hovered_activity_item;
  state.digits = app.command_held && app.option_held;
  return ui::ActivityBar::paintRight(*app.canvas, activityBarRect(W - ui::metrics::kActivityBarWidth, H),
                                     config::activeTheme(), state);
}

Result<void> paintTabBar(App& app) {
  const ui::Panel& p = app.panels.editorPanel();
  const float b = p.border_width;
  const ui::Rect strip{static_cast<float>(p.x) + b, static_cast<float>(p.y) + b, static_cast<float>(p.width) - 2 * b,
                       ui::TabBar::kHeight};
  return app.tabs.bar().paint(*app.canvas, strip, config::activeTheme(), app.mouse_x, app.mouse_y);
}

std::string_view findCounterText(std::size_t current, std::size_t count, bool queryEmpty, char (&buf)[48]) noexcept {
  if (count > 0) {
    const int n = std::snprintf(buf, sizeof buf, "%zu/%zu", current + 1, count);
    return std::string_view(buf, static_cast<std::size_t>(std::max(n, 0)));
  }
  if (!queryEmpty) return "0/0";
  return {};
}

Result<void> paintFindBar(App& app) {
  rendering::Canvas& canvas = *app.canvas;
  if (!canvas.fontAtlas(FontSlot::ui)) return {};
  const config::Theme& theme = config::activeTheme();
  const editor::FindReplaceBar& bar = app.code_editor->find_bar;
  // The same strip and layout the bar's presses are tested against.
  const auto box = app.findBarBox();
  if (!box) return {};
  const float x = box->x;
  const float w = box->w;
  const float cw = canvas.fontAtlas(FontSlot::ui)->cellWidth();
  const float lh = lineHeightOf(canvas, FontSlot::ui);
  const float y0 = box->y;
  const editor::FindBarLayout l = editor::layoutFindBar(cw, x, y0, w, bar.replace_row);
  const ui::TextInput::Colors colors{theme.find_bar.input_bg, theme.find_bar.text, theme.panel.border,
                                     withAlpha(theme.find_bar.text, 0.4f)};
  const float inputH = lh + 4;
  const float inputY = (28 - inputH) / 2;

  if (auto r = fill(canvas, theme.find_bar.bg, x, y0, w, 28); !r) return r;
  if (auto r = bar.query.render(canvas, bar.focused && !bar.replace_focused, colors, l.query.x, y0 + inputY,
                                std::max(l.query.w, 0.0f), inputH);
      !r) {
    return r;
  }
  using editor::FindBarControl;
  if (auto r = bar.renderToggleButton(canvas, "Aa", FindBarControl::match_case, bar.match_case, l.match_case.x, y0,
                                      l.match_case.w);
      !r) {
    return r;
  }
  if (auto r = bar.renderToggleButton(canvas, "W", FindBarControl::whole_word, bar.whole_word, l.whole_word.x, y0,
                                      l.whole_word.w);
      !r) {
    return r;
  }
  char buf[48];
  const std::string_view counter = findCounterText(bar.current_match, bar.matches.size(), bar.query.text.empty(), buf);
  if (!counter.empty()) {
    const float c0 = l.whole_word.x + l.whole_word.w;
    const float tw = canvas.measureText(FontSlot::ui, counter);
    if (auto r = canvas.drawText(FontSlot::ui, counter, withAlpha(theme.find_bar.text, 0.8f), c0 + 5.5f * cw - tw / 2,
                                 y0 + (28 - lh) / 2);
        !r) {
      return r;
    }
  }
  using Bar = editor::FindReplaceBar;
  if (auto r = Bar::renderIconButton(bar.hovered, canvas, 0, FindBarControl::previous, l.previous.x, y0, l.previous.w);
      !r) {
    return r;
  }
  if (auto r = Bar::renderIconButton(bar.hovered, canvas, 1, FindBarControl::next, l.next.x, y0, l.next.w); !r) {
    return r;
  }
  if (auto r = Bar::renderIconButton(bar.hovered, canvas, 4, FindBarControl::close, l.close.x, y0, l.close.w); !r) {
    return r;
  }
  if (!bar.replace_row) return fill(canvas, theme.panel.border, x, y0 + 27, w, 1);

  const float y1 = y0 + 28;
  if (auto r = fill(canvas, theme.find_bar.bg, x, y1, w, 28); !r) return r;
  if (auto r = fill(canvas, theme.panel.border, x, y1 + 27, w, 1); !r) return r;
  if (auto r = bar.replacement.render(canvas, bar.focused && bar.replace_focused, colors, l.replacement.x, y1 + inputY,
                                      std::max(l.replacement.w, 0.0f), inputH);
      !r) {
    return r;
  }
  const struct {
    std::string_view label;
    editor::BarBox box;
    editor::FindBarControl control;
  } buttons[] = {{"Replace", l.replace, editor::FindBarControl::replace},
                 {"Replace All", l.replace_all, editor::FindBarControl::replace_all}};
  for (const auto& button : buttons) {
    if (bar.hovered == button.control) {
      if (auto r = fill(canvas, theme.find_bar.button_hover_bg, button.box.x, y1 + 2, button.box.w, 24); !r) return r;
    }
    const float tw = canvas.measureText(FontSlot::ui, button.label);
    if (auto r = canvas.drawText(FontSlot::ui, button.label, theme.find_bar.button_text,
                                 button.box.x + (button.box.w - tw) / 2, y1 + (28 - lh) / 2);
        !r) {
      return r;
    }
  }
  return {};
}

Result<void> paintScrollbar(rendering::Canvas& canvas, const ui::Panel& panel, float content) {
  const auto thumb = scrollThumb(panel, content);
  if (!thumb) return {};
  const Color color = withAlpha(config::activeTheme().panel.scrollbar_thumb, panel.dragging ? 0.7f : 0.5f);
  return roundedFill(canvas, color, thumb->x, thumb->y, thumb->width, thumb->height, 3);
}

Result<void> paintStatusBar(App& app, float W, float H) {
  ui::StatusBar bar;
  if (app.project.indexing()) bar.progress = {"Indexing", app.project.indexProgress(), app.project.indexTotal()};
  const float h = ui::StatusBar::kHeight;
  return bar.paint(*app.canvas, {0.0f, H - h, W, h}, config::activeTheme());
}

}  // namespace app::render
