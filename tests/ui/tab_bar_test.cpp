#include <gtest/gtest.h>

#include <string>

#include "ui/tab_bar.h"
#include "widget_fixture.h"

namespace {

using ui::TabBar;

// A strip away from the window's corner, and one at it.
constexpr ui::Rect kStrip{100, 40, 1000, TabBar::kHeight};
constexpr ui::Rect kOrigin{0, 0, 1000, TabBar::kHeight};

class Tabs : public widgettest::WidgetTest {
 protected:
  // Tabs "A", "B", "C" opened in order (C active).
  TabBar three() {
    TabBar bar;
    for (const char* name : {"A", "B", "C"}) EXPECT_TRUE(bar.openTab(std::string("/p/") + name, name, 0, 0));
    return bar;
  }
  std::string order(const TabBar& bar) {
    std::string out;
    for (const auto& t : bar.tabs) out += t.title;
    return out;
  }
  // The x of a point over the left or right half of tab i (strip at x 0).
  float over(const TabBar& bar, std::size_t i, bool rightHalf) {
    const float x = bar.tabX(*canvas, i, 0);
    const float w = bar.tabWidth(*canvas, i);
    return rightHalf ? x + w * 0.75f : x + w * 0.25f;
  }
};

TEST_F(Tabs, ReopeningKeepsTheCountAndReturnsTheScroll) {
  TabBar bar;
  auto a = bar.openTab("/p/a.qorl", "a.qorl", 11, 0);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->data, 11u);
  EXPECT_EQ(a->scroll, 0.0f);
  ASSERT_TRUE(bar.openTab("/p/b.qorl", "b.qorl", 22, 340));  // leaving a at 340
  EXPECT_EQ(bar.tabs[0].scroll, 340.0f);
  auto again = bar.openTab("/p/a.qorl", "ignored", 99, 75);  // leaving b at 75
  ASSERT_TRUE(again);
  EXPECT_EQ(bar.tabs.size(), 2u);
  EXPECT_EQ(again->data, 11u);
  EXPECT_EQ(again->scroll, 340.0f);
  EXPECT_EQ(bar.active, 0u);
  EXPECT_EQ(bar.tabs[1].scroll, 75.0f);
  EXPECT_EQ(bar.tabs[0].title, "a.qorl");
  EXPECT_EQ(bar.findById("/p/b.qorl"), 1u);
  EXPECT_FALSE(bar.findById("/p/b.qorl2"));
}

TEST_F(Tabs, GeometryAndHits) {
  TabBar bar = three();
  const float w0 = width("*") + width("A") + 48;
  EXPECT_FLOAT_EQ(bar.tabWidth(*canvas, 0), w0);
  EXPECT_FLOAT_EQ(bar.tabX(*canvas, 1, 100), 100 + w0 + 1);
  EXPECT_EQ(bar.hitTestTab(kStrip, *canvas, 100, 40), 0u);
  EXPECT_EQ(bar.hitTestTab(kStrip, *canvas, 100 + w0 - 0.1f, 75.9f), 0u);
  EXPECT_FALSE(bar.hitTestTab(kStrip, *canvas, 100 + w0 + 0.5f, 50));  // the 1-point gap
  EXPECT_FALSE(bar.hitTestTab(kStrip, *canvas, 110, 39.9f));           // above the strip
  EXPECT_FALSE(bar.hitTestTab(kStrip, *canvas, 110, 76));              // below it
  EXPECT_FALSE(bar.hitTestClose(kStrip, *canvas, 100 + w0 - 14, 76));

  // The close circle: centre (right - 14, top + 18), radius 10 inclusive.
  const float cx = 100 + w0 - 14, cy = 58;
  EXPECT_EQ(bar.handleClick(kStrip, *canvas, cx + 10, cy), (TabBar::Click{0, TabBar::ClickKind::close}));
  EXPECT_EQ(bar.handleClick(kStrip, *canvas, cx + 6, cy - 8), (TabBar::Click{0, TabBar::ClickKind::close}));
  EXPECT_FALSE(bar.pressed);
  // A corner of the tab outside the circle activates it and records the press.
  EXPECT_EQ(bar.handleClick(kStrip, *canvas, cx + 13, 41), (TabBar::Click{0, TabBar::ClickKind::activate}));
  EXPECT_EQ(bar.pressed, 0u);
  EXPECT_FALSE(bar.handleClick(kStrip, *canvas, cx, 39));
}

TEST_F(Tabs, DragStartsBeyondFivePoints) {
  TabBar bar = three();
  const float x = over(bar, 0, false);
  ASSERT_TRUE(bar.handleClick(kOrigin, *canvas, x, 10));
  bar.handleMouseMove(kOrigin, *canvas, x + 5, 10);
  EXPECT_FALSE(bar.drag_started);
  EXPECT_FALSE(bar.drop_gap);
  bar.handleMouseMove(kOrigin, *canvas, x - 5, 10);
  EXPECT_FALSE(bar.drag_started);
  bar.handleMouseMove(kOrigin, *canvas, x + 6, 10);
  EXPECT_TRUE(bar.drag_started);
  EXPECT_TRUE(bar.drop_gap);
  bar.handleDrop();
  EXPECT_FALSE(bar.pressed);
  EXPECT_FALSE(bar.drag_started);
}

TEST_F(Tabs, DropTable) {
  struct Case {
    const char* name;
    std::size_t pressed;
    std::size_t overTab;  // 3: past the last tab
    bool rightHalf;
    const char* order;
    std::size_t active;
  };
  const Case cases[] = {
      {"A over B's right half", 0, 1, true, "BAC", 1},
      {"A over B's left half", 0, 1, false, "ABC", 2},
      {"C over A's right half", 2, 0, true, "ACB", 1},
      {"C over A's left half", 2, 0, false, "CAB", 0},
      {"A over its own right half", 0, 0, true, "ABC", 2},
      {"B over its own left half", 1, 1, false, "ABC", 2},
      {"A past the end", 0, 3, false, "BCA", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TabBar bar = three();
    const float pressX = over(bar, c.pressed, false) + 1;
    ASSERT_TRUE(bar.handleClick(kOrigin, *canvas, pressX, 10));
    const float target = c.overTab < 3 ? over(bar, c.overTab, c.rightHalf)
                                       : bar.tabX(*canvas, 2, 0) + bar.tabWidth(*canvas, 2) + 30;
    bar.handleMouseMove(kOrigin, *canvas, pressX + (target > pressX ? 20.0f : -20.0f), 10);  // start the drag
    bar.handleMouseMove(kOrigin, *canvas, target, 10);
    bar.handleDrop();
    EXPECT_EQ(order(bar), c.order);
    EXPECT_EQ(bar.active, c.active);
  }
}

// A move without a press, or a drop without a drag, changes nothing.
TEST_F(Tabs, DropWithoutADragDoesNothing) {
  TabBar bar = three();
  bar.handleMouseMove(kOrigin, *canvas, 500, 10);
  EXPECT_FALSE(bar.drop_gap);
  ASSERT_TRUE(bar.handleClick(kOrigin, *canvas, over(bar, 0, false), 10));
  bar.handleDrop();
  EXPECT_EQ(order(bar), "ABC");
  EXPECT_EQ(bar.active, 2u);
}

}  // namespace
