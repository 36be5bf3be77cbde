// The window's own chrome: panel backgrounds, the activity bars with their
// shortcut digits, the tab bar, the find bar, scrollbars and the status bar.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "app/app.h"
#include "app/render.h"
#include "app/render_detail.h"
#include "config/theme.h"
#include "editor/find_replace_bar.h"

namespace app::render {

namespace {

using rendering::Color;
using rendering::FontSlot;
using rendering::SpriteMode;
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

// A digit badge (radius 7) with the digit centred, at the item's corner.
Result<void> digitBadge(rendering::Canvas& canvas, const config::Theme& theme, float bx, float by, int digit) {
  if (auto r = roundedFill(canvas, theme.controls.accent, bx, by, 14, 14, 7); !r) return r;
  if (!canvas.fontAtlas(FontSlot::ui_small)) return {};
  const char text[2] = {static_cast<char>('0' + digit), 0};
  const std::string_view s(text, 1);
  const float tw = canvas.measureText(FontSlot::ui_small, s);
  const float lh = lineHeightOf(canvas, FontSlot::ui_small);
  return canvas.drawText(FontSlot::ui_small, s, theme.controls.accent_fg, bx + (14 - tw) / 2, by + (14 - lh) / 2);
}

}  // namespace

Result<void> paintPanelBackgrounds(App& app) {
  rendering::Canvas& canvas = *app.canvas;
  for (const PanelId id : {PanelId::sidebar, PanelId::editor, PanelId::right}) {
    const ui::Panel& p = app.panels.panel(id);
    if (!p.visible) continue;
    if (id == PanelId::right && (!app.panels.right().visible || p.width < 1)) continue;
    const float x = static_cast<float>(p.x);
    const float y = static_cast<float>(p.y);
    const float w = static_cast<float>(p.width);
    const float h = static_cast<float>(p.height);
    if (auto r = roundedFill(canvas, p.bg, x, y, w, h, 0.0f); !r) return r;
    if (p.border_width >= 1 && w > 0 && h > 0) {
      if (auto r = canvas.drawBorder(p.border, x, y, w, h, 0.0f, p.border_width); !r) return r;
    }
  }
  return {};
}

Result<void> paintLeftActivityBar(App& app, float H) {
  rendering::Canvas& canvas = *app.canvas;
  const config::Theme& theme = config::activeTheme();
  const bool project = app.projectOpen();
  const float barHeight = H - 60;
  if (auto r = fill(canvas, theme.panel.bg, 0, 36, 48, barHeight); !r) return r;
  if (auto r = fill(canvas, theme.panel.border, 47, 36, 1, barHeight); !r) return r;
  for (std::size_t i = 0; i < ui::ActivityBar::kLeftIcons.size(); ++i) {
    const ui::ActivityBar::Item item = ui::ActivityBar::kLeftIcons[i].item;
    const float y = 44.0f + 36.0f * static_cast<float>(i);
    const bool selected = project && app.panels.sidebar().visible && static_cast<std::size_t>(app.panels.sidebarView()) == i;
    const bool hovered = project && app.hovered_activity_item == item;
    if (selected || hovered) {
      const Color bg = selected ? theme.file_tree.selected_bg : theme.controls.bg_hover;
      if (auto r = roundedFill(canvas, bg, 4, y - 4, 40, 28, 4); !r) return r;
    }
    const Color tint = project ? theme.file_tree.file_text : withAlpha(theme.file_tree.file_text, 0.4f);
    if (auto r = canvas.drawImage(ui::ActivityBar::icon(item), tint, 14, y, 20, 20, 0.0f); !r) return r;
  }
  if (project && app.command_held && !app.option_held) {
    for (int i = 0; i < 4; ++i) {
      const float y = 44.0f + 36.0f * static_cast<float>(i);
      if (auto r = digitBadge(canvas, theme, 29, y + 15, i + 1); !r) return r;
    }
  }
  const float yg = H - 60;
  if (app.hovered_activity_item == ui::ActivityBar::Item::settings) {
    if (auto r = roundedFill(canvas, theme.controls.bg_hover, 4, yg - 4, 40, 28, 4); !r) return r;
  }
  return canvas.drawImage(ui::ActivityBar::icon(ui::ActivityBar::Item::settings), theme.file_tree.file_text, 14, yg,
                          20, 20, 0.0f);
}

Result<void> paintRightActivityBar(App& app, float W, float H) {
  rendering::Canvas& canvas = *app.canvas;
  const config::Theme& theme = config::activeTheme();
  const bool project = app.projectOpen();
  const float xr = W - 48;
  if (auto r = fill(canvas, theme.panel.bg, xr, 36, 48, H - 60); !r) return r;
  if (auto r = fill(canvas, theme.panel.border, xr, 36, 1, H - 60); !r) return r;
  for (const auto& icon : ui::ActivityBar::kRightIcons) {
    const float y = ui::ActivityBar::rightIconY(icon.position);
    const bool selected = project && app.panels.right().visible && static_cast<std::uint8_t>(app.panels.rightView()) == icon.position;
    const bool hovered = project && app.hovered_activity_item == icon.item;
    if (selected || hovered) {
      const Color bg = selected ? theme.file_tree.selected_bg : theme.controls.bg_hover;
      if (auto r = roundedFill(canvas, bg, xr + 5, y - 4, 39, 28, 4); !r) return r;
    }
    const Color tint = project ? theme.file_tree.file_text : withAlpha(theme.file_tree.file_text, 0.4f);
    if (auto r = canvas.drawImage(icon.icon, tint, xr + 14, y, 20, 20, 0.0f); !r) return r;
  }
  if (project && app.command_held && app.option_held) {
    for (const auto& icon : ui::ActivityBar::kRightIcons) {
      const float y = ui::ActivityBar::rightIconY(icon.position);
      if (auto r = digitBadge(canvas, theme, xr + 29, y + 15, icon.position + 1); !r) return r;
    }
  }
  return {};
}

Result<void> paintTabBar(App& app) {
  rendering::Canvas& canvas = *app.canvas;
  const config::Theme& theme = config::activeTheme();
  const ui::Panel& p = app.panels.editorPanel();
  const float b = p.border_width;
  const float x = static_cast<float>(p.x) + b;
  const float y = static_cast<float>(p.y) + b;
  const float w = static_cast<float>(p.width) - 2 * b;
  if (auto r = fill(canvas, theme.tab_bar.bg, x, y, w, 36); !r) return r;
  if (auto r = fill(canvas, theme.tab_bar.border, x, y + 35, w, 1); !r) return r;
  const ui::TabBar& bar = app.tabs.bar();
  const bool haveUi = canvas.fontAtlas(FontSlot::ui) != nullptr;
  const float lh = lineHeightOf(canvas, FontSlot::ui);
  const bool dragging = bar.drag_started && bar.pressed.has_value();
  const float mouseX = app.mouse_x;
  const float mouseY = app.mouse_y;
  const std::optional<std::size_t> closeHovered = bar.hitTestClose(canvas, mouseX, mouseY, x, y);
  float tx = x;
  for (std::size_t i = 0; i < bar.tabs.size(); ++i) {
    const ui::TabBar::Tab& tab = bar.tabs[i];
    const bool active = bar.active == i;
    const float n = canvas.measureText(FontSlot::ui, tab.title);
    const float t = bar.tabWidth(canvas, i);
    if (auto r = roundedFill(canvas, active ? theme.tab_bar.active_bg : theme.tab_bar.inactive_bg, tx, y, t, 35, 4); !r) {
      return r;
    }
    if (active) {
      if (auto r = fill(canvas, theme.tab_bar.active_bg, tx, y + 35, t, 1); !r) return r;
    }
    float alpha = active ? 1.0f : 0.6f;
    if (dragging && bar.pressed == i) alpha = 0.4f;
    const Color text = withAlpha(theme.tab_bar.text, alpha);
    if (haveUi) {
      if (auto r = canvas.drawText(FontSlot::ui, tab.title, text, tx + 12, y + (36 - lh) / 2); !r) return r;
      if (tab.modified) {
        if (auto r = canvas.drawText(FontSlot::ui, "*", text, tx + 12 + n, y + (36 - lh) / 2); !r) return r;
      }
    }
    const float right = tx + t;
    const bool hovered = closeHovered == i;
    if (hovered) {
      if (auto r = roundedFill(canvas, theme.controls.bg_hover, right - 24, y + 8, 20, 20, 10); !r) return r;
    }
    const float crossAlpha = hovered ? 1.0f : (active ? 0.6f : 0.4f);
    if (auto r = canvas.drawImage(rendering::Icon::close, withAlpha(theme.tab_bar.text, crossAlpha), right - 20,
                                  y + 12, 12, 12, 0.0f);
        !r) {
      return r;
    }
    if (auto r = fill(canvas, theme.tab_bar.border, right, y, 1, 35); !r) return r;
    tx = right + 1;
  }
  if (dragging && bar.drop_gap) {
    float mx = x;
    for (std::size_t i = 0; i < *bar.drop_gap && i < bar.tabs.size(); ++i) mx += bar.tabWidth(canvas, i) + 1;
    if (auto r = fill(canvas, theme.tab_bar.text, mx - 1, y + 2, 2, 32); !r) return r;
  }
  return {};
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
  rendering::Canvas& canvas = *app.canvas;
  const config::Theme& theme = config::activeTheme();
  if (auto r = fill(canvas, theme.editor.status_bar_bg, 0, H - 24, W, 24); !r) return r;
  if (auto r = fill(canvas, theme.panel.border, 0, H - 24, W, 1); !r) return r;
  if (!app.project.indexing() || !canvas.fontAtlas(FontSlot::ui_small)) return {};
  const std::uint32_t done = app.project.indexProgress();
  const std::uint32_t total = app.project.indexTotal();
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "Indexing: %u/%u", done, total);
  const std::string_view text(buf, static_cast<std::size_t>(std::max(n, 0)));
  const float tw = canvas.measureText(FontSlot::ui_small, text);
  const float lh = lineHeightOf(canvas, FontSlot::ui_small);
  if (auto r = canvas.drawText(FontSlot::ui_small, text, theme.editor.status_bar_text, W - 88 - 8 - tw,
                               H - 24 + (24 - lh) / 2);
      !r) {
    return r;
  }
  if (auto r = roundedFill(canvas, withAlpha(theme.editor.status_bar_text, 0.2f), W - 88, H - 15, 80, 6, 3); !r) {
    return r;
  }
  if (total == 0) return {};
  const float done_w = 80.0f * static_cast<float>(done) / static_cast<float>(total);
  return roundedFill(canvas, withAlpha(theme.editor.status_bar_text, 0.8f), W - 88, H - 15, done_w, 6, 3);
}

}  // namespace app::render
