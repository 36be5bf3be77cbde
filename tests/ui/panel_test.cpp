/*
 * Checks how a panel's scrollbar turns content height and scroll offset into a thumb, and how
 * presses and drags turn pointer positions back into scroll. The visible height is the panel's
 * height less its header; thumb length, scroll range and cursor visibility all follow from it. A
 * press sets the dragging flag and the grab offset, which later drags rely on. The last test
 * compares the painted thumb with the one used for hit testing.
 */
#include <gtest/gtest.h>

#include <array>

#include "config/theme.h"
#include "ui/panel.h"
#include "widget_fixture.h"

namespace {

ui::Panel panel() {
  ui::Panel p;
  p.y = 100;
  p.height = 536;
  p.header_height = 36;  // visible 500 from y 136
  return p;
}

TEST(PanelScrollbar, ThumbSize) {
  auto p = panel();
  // The thumb takes the visible share of the track: 500 * 500 / 2000 = 125. For a million points
  // that would be 0.25, so the minimum of 20 applies.
  EXPECT_FLOAT_EQ(p.thumb(2000).height, 125.0f);
  EXPECT_FLOAT_EQ(p.thumb(2000).top, 136.0f);
  EXPECT_FLOAT_EQ(p.thumb(1'000'000).height, 20.0f);
  // 1500 is the largest scroll, 2000 - 500, and puts the thumb at the end of its 500 - 125 = 375
  // points of travel.
  p.scroll = 1500;
  EXPECT_FLOAT_EQ(p.thumb(2000).top, 136.0f + 375.0f);
}

TEST(PanelScrollbar, DrawnThumbIsNoneWhenContentFitsAndAtLeastTwentyHigh) {
  ui::Panel p;
  p.x = 100;
  p.y = 36;
  p.width = 300;
  p.height = 436;
  p.header_height = 36;  // 400 visible
  EXPECT_FALSE(p.scrollbarThumb(400));
  auto half = p.scrollbarThumb(800);
  ASSERT_TRUE(half);
  EXPECT_EQ(half->height, 200);
  // The bar is 8 points wide along the right edge: 100 + 300 - 8.
  EXPECT_EQ(half->x, 392);
  EXPECT_EQ(half->y, 72);
  auto tiny = p.scrollbarThumb(1'000'000);
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->height, 20);
  p.scroll = 1'000'000 - 400;  // at the end
  EXPECT_EQ(p.scrollbarThumb(1'000'000)->y, 36 + 36 + 400 - 20);
}

TEST(PanelScrollbar, ContentThatFitsIgnoresPresses) {
  // 500 fits exactly, so there is no scroll range to divide by; an empty content must be just as
  // harmless.
  for (const float content : {500.0f, 20.0f, 0.0f}) {
    auto p = panel();
    p.handleScrollbarMouseDown(300, content);
    EXPECT_FALSE(p.dragging);
    EXPECT_EQ(p.scroll, 0.0f);
    p.handleScrollbarDrag(400, content);
    EXPECT_EQ(p.scroll, 0.0f);
  }
}

TEST(PanelScrollbar, PressOnTheThumbKeepsTheGrabElsewhereJumps) {
  auto p = panel();
  p.handleScrollbarMouseDown(150, 2000);  // thumb 136..261
  EXPECT_TRUE(p.dragging);
  EXPECT_FLOAT_EQ(p.grab, 14.0f);
  EXPECT_EQ(p.scroll, 0.0f);
  // The pointer at 225 less the grab of 14 puts the thumb's top at 211, which is 75 of 375 points
  // along, so scroll is 1500 / 5.
  p.handleScrollbarDrag(150 + 75, 2000);  // a fifth of the free 375 points
  EXPECT_FLOAT_EQ(p.scroll, 300.0f);

  auto q = panel();
  // The press at 386 lies below the thumb, so half the thumb's length becomes the grab and scroll
  // jumps to 1500 * 187.5 / 375 = 750.
  q.handleScrollbarMouseDown(136 + 250, 2000);  // the thumb's middle goes to the pointer
  EXPECT_FLOAT_EQ(q.grab, 62.5f);
  EXPECT_FLOAT_EQ(q.scroll, 1500.0f * (250 - 62.5f) / 375.0f);
  EXPECT_FLOAT_EQ(q.thumb(2000).top + q.grab, 136 + 250.0f);
}

TEST(PanelScrollbar, DragsClamp) {
  auto p = panel();
  p.handleScrollbarMouseDown(150, 2000);
  p.handleScrollbarDrag(10'000, 2000);
  EXPECT_FLOAT_EQ(p.scroll, 1500.0f);
  p.handleScrollbarDrag(-500, 2000);
  EXPECT_EQ(p.scroll, 0.0f);
  // The caller clears the flag on release; after that a drag must not move the content.
  p.dragging = false;  // released
  p.handleScrollbarDrag(400, 2000);
  EXPECT_EQ(p.scroll, 0.0f);
}

TEST(PanelScrollbar, EnsureCursorVisibleWithAMargin) {
  struct Case {
    float scroll;
    std::size_t row;
    float want;
  };
  // Rows of 20, 3 margin rows (60 points), 500 visible.
  const Case cases[] = {
      {400, 10, 140},  // above the view: row top 200 - 60
      {400, 2, 0},     // near the top: never below 0
      {0, 30, 620 - 500 + 60},  // below the view: row bottom 620 + margin
      {200, 15, 200},  // inside: unchanged
  };
  // Row 2 would give 40 - 60 = -20, which is clamped to 0. Row 15 with its margins spans 240 to
  // 380, already inside the view of 200 to 700.
  for (const Case& c : cases) {
    auto p = panel();
    p.margin_rows = 3;
    p.scroll = c.scroll;
    p.ensureCursorVisible(c.row, 20);
    EXPECT_FLOAT_EQ(p.scroll, c.want) << c.row;
  }
}

class PanelPaint : public widgettest::WidgetTest {};

// The thumb drawn where it is hit-tested, half-transparent at rest and more
// opaque while held; a content that fits draws nothing.
TEST_F(PanelPaint, ScrollbarThumbIsDrawnWhereItIsTested) {
  const config::Theme& theme = config::Theme::themes[0];
  for (const bool held : {false, true}) {
    restart();
    auto p = panel();
    p.width = 300;
    // Halfway through the range the exact top is 136 + 187.5 = 323.5. The drawn thumb and
    // scrollbarThumb both give the whole point 324.
    p.scroll = 750;
    p.dragging = held;
    ASSERT_TRUE(p.paintScrollbar(*canvas, 2000, theme));
    const auto s = shapes();
    ASSERT_EQ(s.size(), 1u);
    const auto thumb = p.scrollbarThumb(2000);
    ASSERT_TRUE(thumb);
    EXPECT_EQ((std::array{s[0].x, s[0].y, s[0].width, s[0].height}),
              (std::array{thumb->x, thumb->y, thumb->width, thumb->height}));
    EXPECT_EQ((std::array{s[0].x, s[0].y, s[0].height}), (std::array{292.0f, 136.0f + 188.0f, 125.0f}));
    EXPECT_TRUE(widgettest::sameColor(
        s[0], rendering::color::withAlpha(theme.panel.scrollbar_thumb, held ? 0.7f : 0.5f)));
  }
  restart();
  ASSERT_TRUE(panel().paintScrollbar(*canvas, 500, theme));
  EXPECT_TRUE(shapes().empty());
}

}  // namespace
