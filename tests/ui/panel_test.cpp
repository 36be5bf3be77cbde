#include <gtest/gtest.h>

#include "ui/panel.h"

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
  EXPECT_FLOAT_EQ(p.thumb(2000).height, 125.0f);
  EXPECT_FLOAT_EQ(p.thumb(2000).top, 136.0f);
  EXPECT_FLOAT_EQ(p.thumb(1'000'000).height, 20.0f);
  p.scroll = 1500;
  EXPECT_FLOAT_EQ(p.thumb(2000).top, 136.0f + 375.0f);
}

TEST(PanelScrollbar, ContentThatFitsIgnoresPresses) {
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
  p.handleScrollbarDrag(150 + 75, 2000);  // a fifth of the free 375 points
  EXPECT_FLOAT_EQ(p.scroll, 300.0f);

  auto q = panel();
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
  for (const Case& c : cases) {
    auto p = panel();
    p.margin_rows = 3;
    p.scroll = c.scroll;
    p.ensureCursorVisible(c.row, 20);
    EXPECT_FLOAT_EQ(p.scroll, c.want) << c.row;
  }
}

}  // namespace
