#include <gtest/gtest.h>

#include "ui/activity_bar.h"

namespace {

using namespace ui::ActivityBar;

TEST(ActivityBar, LeftEdgesIncludeBothEnds) {
  const float settingsY = 740;  // a 800-high window
  struct Case {
    float x, y;
    std::optional<Item> item;
  };
  const Case cases[] = {
      {14, 40, Item::files},     {34, 68, Item::files},     {24, 39.9f, std::nullopt}, {24, 68.1f, std::nullopt},
      {13.9f, 50, std::nullopt}, {34.1f, 50, std::nullopt}, {24, 76, Item::actors},    {24, 140, Item::locations},
      {24, 148, Item::search},   {24, 176, Item::search},   {24, 177, std::nullopt},   {20, 736, Item::settings},
      {20, 764, Item::settings}, {20, 735.9f, std::nullopt}, {20, 764.1f, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(hitTestLeft(c.x, c.y, settingsY), c.item) << c.x << "," << c.y;
}

TEST(ActivityBar, RightIconsReactOnTheirSquare) {
  const float bar = 1000;
  struct Case {
    float x, y;
    std::optional<Item> item;
  };
  const Case cases[] = {
      {1014, 44, Item::story},      {1034, 64, Item::story},         {1024, 43.9f, std::nullopt},
      {1024, 64.1f, std::nullopt},  {1013.9f, 50, std::nullopt},     {1034.1f, 50, std::nullopt},
      {1024, 80, Item::test},       {1024, 116, Item::state},        {1024, 152, Item::flow_graph},
      {1024, 188, Item::locale},    {1024, 208, Item::locale},       {1024, 70, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(hitTestRight(c.x, c.y, bar), c.item) << c.x << "," << c.y;
}

TEST(ActivityBar, TooltipsNameTheItemAndAnchorOnTheIcon) {
  auto left = hitTestTooltip(20, 42, 700);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->text, "Files");
  EXPECT_EQ(left->anchor, (ui::Rect{14, 44, 20, 20}));
  auto settings = hitTestTooltip(20, 700, 700);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->text, "Settings");
  auto right = hitTestTooltipRight(1020, 120, 1000);
  ASSERT_TRUE(right);
  EXPECT_EQ(right->text, "State");
  EXPECT_EQ(right->anchor, (ui::Rect{1014, 116, 20, 20}));
  EXPECT_FALSE(hitTestTooltipRight(1020, 20, 1000));
  const char* names[] = {"Files", "Actors", "Locations", "Search", "Story",
                         "Test",  "State",  "Settings",  "Flow Graph", "Locale"};
  const std::uint8_t icons[] = {7, 11, 12, 20, 15, 23, 18, 13, 17, 21};
  for (std::uint8_t i = 0; i < 10; ++i) {
    EXPECT_EQ(name(static_cast<Item>(i)), names[i]);
    EXPECT_EQ(icon(static_cast<Item>(i)), icons[i]);
  }
  for (const auto& r : kRightIcons) EXPECT_EQ(r.icon, icon(r.item));
}

}  // namespace
