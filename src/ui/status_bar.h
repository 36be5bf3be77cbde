// The window's status bar along the bottom edge: a strip with a line along its
// top, and on its right the progress of background work ("Indexing: 3/40"
// beside a filling bar) while there is some, or what the window waits for
// when it cannot be counted ("Finishing a change cut short...").
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "config/theme.h"
#include "rendering/canvas.h"
#include "ui/metrics.h"
#include "ui/rect.h"
#include "utils/result.h"

namespace ui {

struct StatusBar {
  static constexpr float kHeight = metrics::kStatusBarHeight;

  // Work under way: its name (a constant) and how far it has come.
  struct Progress {
    std::string_view label;
    std::uint32_t done = 0;
    std::uint32_t total = 0;
  };
  std::optional<Progress> progress;
  // Work the window waits for, said without a meter ("Saving 2 files..."):
  // shown on the right while there is no progress; lent for the paint.
  std::string_view note;

  // Paints the bar over `bar` (kHeight high). The progress needs the small
  // interface font; without it only the strip is drawn.
  Result<void> paint(rendering::Canvas& canvas, const Rect& bar, const config::Theme& theme) const;
};

}  // namespace ui
