/*
 * Paints the status bar in layers: the background, the edge line over it, then the content, laid
 * out leftwards from the right edge. With progress set, that is a text of label and counts, the
 * meter's faint track and the filled part on top. The first failed canvas call ends the paint and
 * its error is returned, so what was drawn before it stays.
 */
#include "ui/status_bar.h"

#include <algorithm>
#include <cstdio>

namespace ui {

namespace {

constexpr float kMeterWidth = 80.0f;   // the progress bar
constexpr float kMeterHeight = 6.0f;
constexpr float kMeterInset = 8.0f;    // from the bar's right edge
constexpr float kMeterDrop = 9.0f;     // from the bar's top
constexpr float kLabelGap = 8.0f;      // between the text and the progress bar

Result<void> meterFill(rendering::Canvas& canvas, rendering::Color color, float x, float y, float w, float h,
                       float radius = 0.0f) {
  // An empty fill counts as success, so a meter with nothing done yet makes no canvas call.
  if (w <= 0.0f || h <= 0.0f) return {};
  return canvas.drawRoundedRect(color, x, y, w, h, radius, 0.0f);
}

}  // namespace

Result<void> StatusBar::paint(rendering::Canvas& canvas, const Rect& bar, const config::Theme& theme) const {
  using rendering::FontSlot;
  using rendering::color::withAlpha;
  if (auto r = meterFill(canvas, theme.editor.status_bar_bg, bar.x, bar.y, bar.width, bar.height); !r) return r;
  if (auto r = meterFill(canvas, theme.panel.border, bar.x, bar.y, bar.width, metrics::kEdgeLine); !r) return r;
  const auto* small = canvas.fontAtlas(FontSlot::ui_small);
  // A missing font is no error: the strip is already drawn and the rest is left out.
  if (!small) return {};
  if (!progress) {
    if (activity.empty()) return {};
    const float tw = canvas.measureText(FontSlot::ui_small, activity);
    return canvas.drawText(FontSlot::ui_small, activity, theme.editor.status_bar_text, bar.x + bar.width - kMeterInset - tw,
                           bar.y + (bar.height - small->lineHeight()) / 2);
  }
  char buf[64];
  // The label is a view with no promised terminator, so its length goes in through the precision.
  const int n = std::snprintf(buf, sizeof buf, "%.*s: %u/%u", static_cast<int>(progress->label.size()),
                              progress->label.data(), progress->done, progress->total);
  // snprintf returns the length the full text would have had, or a negative number on failure. The
  // clamp to 0 to 63 keeps the view inside the buffer: a result of 80 yields the 63 characters
  // that were written.
  const std::string_view text(buf, std::min(static_cast<std::size_t>(std::max(n, 0)), sizeof buf - 1));
  const float meterX = bar.x + bar.width - kMeterInset - kMeterWidth;
  const float meterY = bar.y + kMeterDrop;
  const float tw = canvas.measureText(FontSlot::ui_small, text);
  const float lh = small->lineHeight();
  if (auto r = canvas.drawText(FontSlot::ui_small, text, theme.editor.status_bar_text, meterX - kLabelGap - tw,
                               bar.y + (bar.height - lh) / 2);
      !r) {
    return r;
  }
  const float radius = kMeterHeight / 2;
  if (auto r = meterFill(canvas, withAlpha(theme.editor.status_bar_text, 0.2f), meterX, meterY, kMeterWidth,
                         kMeterHeight, radius);
      !r) {
    return r;
  }
  // Without a total there is nothing to divide by; the empty track stays visible.
  if (progress->total == 0) return {};
  // 3 of 40 fills 80 * 3 / 40 = 6 points.
  const float doneWidth = kMeterWidth * static_cast<float>(progress->done) / static_cast<float>(progress->total);
  return meterFill(canvas, withAlpha(theme.editor.status_bar_text, 0.8f), meterX, meterY, doneWidth, kMeterHeight,
                   radius);
}

}  // namespace ui
