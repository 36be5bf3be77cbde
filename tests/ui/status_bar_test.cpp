/*
 * Checks the status bar's painting: a strip with a top line, and a labelled progress meter when
 * there is work to show. Each test paints into the fixture's canvas and reads the shapes back in
 * drawing order: strip, line, track, then fill.
 */
#include <gtest/gtest.h>

#include "config/theme.h"
#include "ui/status_bar.h"
#include "widget_fixture.h"

namespace {

using widgettest::sameColor;

class StatusBarTest : public widgettest::WidgetTest {
 protected:
  const config::Theme& theme = config::Theme::themes[0];
  const ui::Rect bar{0, 776, 1000, ui::StatusBar::kHeight};
};

TEST_F(StatusBarTest, WithoutWorkOnlyTheStripAndItsTopLine) {
  ASSERT_TRUE(ui::StatusBar{}.paint(*canvas, bar, theme));
  const auto s = shapes();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ((std::array{s[0].x, s[0].y, s[0].width, s[0].height}), (std::array{0.0f, 776.0f, 1000.0f, 24.0f}));
  EXPECT_TRUE(sameColor(s[0], theme.editor.status_bar_bg));
  EXPECT_EQ((std::array{s[1].y, s[1].width, s[1].height}), (std::array{776.0f, 1000.0f, 1.0f}));
  EXPECT_EQ(glyphCount(), 0u);
}

// The meter sits 8 points from the right edge, 80 wide, and fills in
// proportion; nothing is filled before the first file or without a total.
TEST_F(StatusBarTest, ProgressFillsTheMeterInProportion) {
  struct Case {
    std::uint32_t done, total;
    std::optional<float> filled;
  };
  // The fill is 80 * done / total, so 10 of 40 gives 20 points. A total of 0 must not reach that
  // division.
  const Case cases[] = {{0, 40, std::nullopt}, {10, 40, 20.0f}, {40, 40, 80.0f}, {0, 0, std::nullopt}};
  for (const Case& c : cases) {
    restart();
    ui::StatusBar status;
    status.progress = ui::StatusBar::Progress{"Indexing", c.done, c.total};
    ASSERT_TRUE(status.paint(*canvas, bar, theme));
    const auto s = shapes();
    // An empty fill adds no shape at all, so the count must be settled before s[3] is read.
    ASSERT_EQ(s.size(), c.filled ? 4u : 3u) << c.done << "/" << c.total;
    const auto& track = s[2];
    // The track starts at 1000 - 8 - 80 = 912 and is centred in the strip: 776 + (24 - 6) / 2 =
    // 785.
    EXPECT_EQ((std::array{track.x, track.y, track.width, track.height}), (std::array{912.0f, 785.0f, 80.0f, 6.0f}));
    if (c.filled) {
      EXPECT_FLOAT_EQ(s[3].width, *c.filled);
    }
    EXPECT_GT(glyphCount(), 0u);
  }
}

}  // namespace
