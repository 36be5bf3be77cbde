/*
 * Checks the welcome view's logic without a canvas: the wording of ages, layout arithmetic,
 * loading, hit testing, presses, hover and scrolling. Pure functions are tested on their own,
 * while the fixture puts projects and recents.json into a scratch configuration home for the view
 * to load. With no fonts the fallback line heights apply, so expected positions are whole numbers
 * that can be worked out by hand. The fixture writes the files but does not load them, so a test
 * calls reload() before it relies on entries.
 */
#include "ui/views/welcome_view.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/project.h"
#include "support/test_support.h"

namespace {

using ui::WelcomeAction;
using ui::WelcomeHit;
using ui::WelcomeHitKind;
using ui::WelcomeMetrics;
using ui::WelcomeView;

TEST(WelcomeAge, Table) {
  const std::int64_t now = 1'800'000'000;
  struct Case {
    std::int64_t ago;
    const char* text;
  };
  // The cases sit on both sides of each change of unit, and the count is rounded down: 3599
  // seconds is 59 minutes. Weeks are the largest unit, so 6048000 / 604800 gives ten weeks and not
  // months.
  const Case cases[] = {
      {0, "just now"},      {59, "just now"},   {60, "1m ago"},       {3'599, "59m ago"},
      {3'600, "1h ago"},    {86'399, "23h ago"}, {86'400, "1d ago"}, {604'799, "6d ago"},
      {604'800, "1w ago"},  {6'048'000, "10w ago"},
      {-1, ""},  // opened in the future: the clock moved back
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ago);
    EXPECT_EQ(ui::relativeAge(now, now - c.ago).view(), c.text);
  }
  EXPECT_EQ(ui::relativeAge(now, 0).view(), "");   // never opened
  EXPECT_EQ(ui::relativeAge(now, -5).view(), "");
  // The largest difference a positive opening time can give: it still fits in 64 bits, and its
  // long text must come out whole.
  EXPECT_EQ(ui::relativeAge(INT64_MAX, 1).view(), "15250284452471w ago");
}

TEST(WelcomeLayout, ColumnIsNarrowedByTheMarginAndCappedAndCentred) {
  const WelcomeMetrics fonts{16.0f, 32.0f};
  const auto narrow = WelcomeView::layout({10, 0, 500, 600}, 0, fonts);
  // 500 less a margin of 48 on each side leaves 404.
  EXPECT_EQ(narrow.column, 404.0f);
  EXPECT_EQ(narrow.x0, 10.0f + 48.0f);
  const auto wide = WelcomeView::layout({100, 0, 2000, 600}, 0, fonts);
  EXPECT_EQ(wide.column, 640.0f);
  // 2000 less the margins is 1904, which is capped at 640; the remaining 1360 is split evenly, 680
  // on each side.
  EXPECT_EQ(wide.x0, 100.0f + 680.0f);
}

TEST(WelcomeLayout, RowsFollowTheLineHeightsAndTheScroll) {
  // With a line of 20 and a title of 40 the rows come to 78, 126, 186, 218, 350 and 382. The
  // scroll of 10 is taken off the first row, and the others follow from it.
  const auto l = WelcomeView::layout({0, 40, 800, 600}, 10, WelcomeMetrics{20.0f, 40.0f});
  EXPECT_EQ(l.title, 40 - 10 + 48.0f);
  EXPECT_EQ(l.tagline, l.title + 40 + 8);
  EXPECT_EQ(l.start, l.tagline + 20 + 40);
  EXPECT_EQ(l.buttons, l.start + 20 + 12);
  EXPECT_EQ(l.recent, l.buttons + 132);
  EXPECT_EQ(l.cards, l.recent + 20 + 12);
  // A card holds two text lines, or three with a description, with 4 between lines and 12 of
  // padding above and below: 2 * 20 + 4 + 24 = 68 and 3 * 20 + 8 + 24 = 92.
  EXPECT_EQ(WelcomeView::cardHeight(false, 20), 68.0f);
  EXPECT_EQ(WelcomeView::cardHeight(true, 20), 92.0f);
  EXPECT_EQ(WelcomeView::cardHeight(false, 10), 56.0f);  // never below 56
  EXPECT_EQ(WelcomeView::cardHeight(true, 6), 56.0f);
}

// A configuration home with recents.json and three projects: one with a
// description, one without, one whose folder is gone.
class WelcomeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    addProject("alpha", "Alpha", "The first story");
    addProject("beta", "Beta", "");
    recents.push_back({"Gone", dir / "gone", 1'700'000'000});
    writeRecents();
  }

  void addProject(const std::string& folder, const std::string& name, const std::string& description) {
    const std::string path = dir / folder;
    std::filesystem::create_directories(path);
    ASSERT_TRUE(config::Project::writeProjectConfig(path, {name, description}).has_value());
    // The opening time drops by a second for each entry already listed, so Alpha gets 1700000000
    // and Beta 1699999999.
    recents.push_back({name, path, 1'700'000'000 - static_cast<std::int64_t>(recents.size())});
  }
  void writeRecents() {
    const auto file = config::Project::mirvelConfigPath("recents.json");
    ASSERT_TRUE(file.has_value());
    // A new scratch home has no configuration folder yet, so it is made before the file is
    // written.
    std::filesystem::create_directories(std::filesystem::path(*file).parent_path());
    ASSERT_TRUE(config::Project::writeRecents(*file, recents).has_value());
  }

  testsupport::TempDir dir;
  testsupport::EnvVar home{"XDG_CONFIG_HOME", dir / "config"};
  config::Project::Recents recents;
  WelcomeView view;
  // Without fonts: lines of 16 and a title of 32. The column is 640 at x 80.
  const WelcomeMetrics noFonts{};
  const ui::Rect rect{0, 0, 800, 500};
};

TEST_F(WelcomeFixture, ReloadKeepsRecentOrderAndMarksMissingProjects) {
  EXPECT_FALSE(view.loaded());
  view.reload();
  EXPECT_TRUE(view.loaded());
  ASSERT_EQ(view.entries().size(), 3u);
  EXPECT_EQ(view.entries()[0], (ui::WelcomeEntry{"Alpha", "The first story", dir / "alpha", 1'700'000'000, false}));
  EXPECT_EQ(view.entries()[1], (ui::WelcomeEntry{"Beta", "", dir / "beta", 1'699'999'999, false}));
  // Gone has a later opening time than Beta but stays behind it: the order is that of the file,
  // not of the times. Its name comes from recents.json, as there is no project file to read.
  EXPECT_EQ(view.entries()[2], (ui::WelcomeEntry{"Gone", "", dir / "gone", 1'700'000'000, true}));

  // A project file without a name also counts as missing.
  testsupport::writeAll(dir / "beta/.mirvel/project.json", R"({"description": "no name"})");
  view.reload();
  EXPECT_TRUE(view.entries()[1].missing);
  EXPECT_EQ(view.entries()[1].description, "no name");

  view.markStale();
  EXPECT_FALSE(view.loaded());
}

TEST_F(WelcomeFixture, NoRecentsFileGivesAnEmptyPage) {
  std::filesystem::remove(*config::Project::mirvelConfigPath("recents.json"));
  view.reload();
  EXPECT_TRUE(view.entries().empty());
  // c0 = 48 + 40 + 56 + 28 + 132 + 28 = 332, then a line and the margin.
  EXPECT_EQ(view.contentHeight(rect, noFonts), 332.0f + 16 + 48);
  // The point is where the first card would begin if there were one.
  EXPECT_EQ(view.hitTest(rect, noFonts, 100, 340, 0), WelcomeHit{});
}

TEST_F(WelcomeFixture, HitTestsWithoutFontsUseTheFallbacks) {
  view.reload();
  // Buttons from 172, 36 apart, 32 high; 14 wider than the column on each side.
  struct Case {
    float x, y;
    WelcomeHit hit;
  };
  // Left and top edges belong to an area, right and bottom edges do not: a button is hit at 66 and
  // at 733.9 but not at 734. With these line heights the cards span 332 to 412, 420 to 480 and 488
  // to 548. The index stays 0 for the page buttons.
  const Case cases[] = {
      {66, 172, {0, WelcomeHitKind::new_project}},
      {65.9f, 172, {}},
      {733.9f, 203.9f, {0, WelcomeHitKind::new_project}},
      {734, 180, {}},
      {100, 204, {}},  // between two buttons
      {100, 208, {0, WelcomeHitKind::open_project}},
      {100, 244, {0, WelcomeHitKind::take_tour}},
      {100, 276, {}},
      // Cards from 332: 80 with a description, then 60, 8 apart.
      {80, 332, {0, WelcomeHitKind::card}},
      {79, 340, {}},   // left of the cards, right of the buttons' edge
      {720, 340, {}},  // right of the cards
      {100, 411.9f, {0, WelcomeHitKind::card}},
      {100, 412, {}},  // the 8-point gap
      {100, 419.9f, {}},
      {100, 420, {1, WelcomeHitKind::card}},
      {100, 488, {2, WelcomeHitKind::card}},
      {100, 548, {}},  // below the last card
      // The remove button: x from 688 to 708, y from top + 10 to top + 30.
      {688, 342, {0, WelcomeHitKind::remove}},
      {707.9f, 361.9f, {0, WelcomeHitKind::remove}},
      {708, 342, {0, WelcomeHitKind::card}},
      {688, 362, {0, WelcomeHitKind::card}},
      {690, 430, {1, WelcomeHitKind::remove}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(view.hitTest(rect, noFonts, c.x, c.y, 0), c.hit);
  }
  // Scrolling moves everything up.
  EXPECT_EQ(view.hitTest(rect, noFonts, 100, 332 - 50, 50), (WelcomeHit{0, WelcomeHitKind::card}));
  // 332 + 88 + 68 + 68 - 8 + 48.
  EXPECT_EQ(view.contentHeight(rect, noFonts), 596.0f);
}

TEST_F(WelcomeFixture, PressesReturnActionsForTheShell) {
  view.reload();
  const ui::ViewArea area = ui::ViewArea::fromRect(rect, 0, 0, 0);
  // A page button's action has an empty path, while a card's carries the project's folder. None of
  // these presses changes the list.
  EXPECT_EQ(view.handleMouseDown(area, noFonts, 100, 180), (WelcomeAction{WelcomeHitKind::new_project, {}}));
  EXPECT_EQ(view.handleMouseDown(area, noFonts, 100, 210), (WelcomeAction{WelcomeHitKind::open_project, {}}));
  EXPECT_EQ(view.handleMouseDown(area, noFonts, 100, 250), (WelcomeAction{WelcomeHitKind::take_tour, {}}));
  EXPECT_EQ(view.handleMouseDown(area, noFonts, 100, 430), (WelcomeAction{WelcomeHitKind::card, dir / "beta"}));
  EXPECT_EQ(view.handleMouseDown(area, noFonts, 100, 415), WelcomeAction{});  // gap
  EXPECT_EQ(view.handleMouseDown(area, noFonts, 70, 340), WelcomeAction{});   // left of the cards
  EXPECT_EQ(view.entries().size(), 3u);
}

TEST_F(WelcomeFixture, RemovingTheLastCardWhileScrolledToTheBottomPullsTheScrollBack) {
  view.reload();
  const float viewHeight = 300;
  // The content is 596 high, so a view of 300 can scroll by at most 296.
  view.scroll = view.contentHeight(rect, noFonts) - viewHeight;  // 296: at the bottom
  const ui::Rect shown{rect.x, rect.y, rect.width, viewHeight};
  // The last card's top is at 332 + 88 + 68 - 296 = 192; its remove button at y 202.
  const WelcomeAction action = view.handleMouseDown(ui::ViewArea::fromRect(shown, 0, 0, view.scroll), noFonts, 690, 205);
  EXPECT_EQ(action, (WelcomeAction{WelcomeHitKind::remove, dir / "gone"}));
  ASSERT_EQ(view.entries().size(), 2u);
  EXPECT_EQ(view.contentHeight(rect, noFonts), 528.0f);
  // Losing a card of 60 and its gap of 8 leaves 528, so the furthest scroll is now 528 - 300 = 228
  // and the old 296 is pulled back to it.
  EXPECT_EQ(view.scroll, 228.0f);
  // The file was rewritten without it.
  EXPECT_EQ(config::Project::readRecents().size(), 2u);

  // A short page scrolls back to the top.
  view.scroll = 228;
  const ui::Rect tall{rect.x, rect.y, rect.width, 1000};
  // Presses the first card's remove button, 10 below the card's top and moved up by the scroll.
  // The view of 1000 is taller than what is left, so the limit would be negative and the scroll
  // stops at 0.
  view.handleMouseDown(ui::ViewArea::fromRect(tall, 0, 0, view.scroll), noFonts, 690, 332 + 10 - 228);
  EXPECT_EQ(view.entries().size(), 1u);
  EXPECT_EQ(view.scroll, 0.0f);
}

TEST_F(WelcomeFixture, HoverFollowsThePointerAndAReloadClearsIt) {
  view.reload();
  view.handleMouseMove(ui::ViewArea::fromRect(rect, 0, 0, 0), noFonts, 690, 430);
  EXPECT_EQ(view.hover(), (WelcomeHit{1, WelcomeHitKind::remove}));
  view.handleMouseMove(ui::ViewArea::fromRect(rect, 0, 0, 0), noFonts, 100, 430);
  EXPECT_EQ(view.hover(), (WelcomeHit{1, WelcomeHitKind::card}));
  // Hover is stored as an index into the entries, so one kept across a reload could point at
  // another project or past the end.
  view.reload();
  EXPECT_EQ(view.hover(), WelcomeHit{});
}

TEST(WelcomeView, WheelStepIsThreeLines) {
  // Without a line height the step assumes lines of 14, 3 * 14 = 42, and not the 16 that the
  // layout falls back on.
  EXPECT_EQ(WelcomeView::wheelStep({}), 42.0f);
  EXPECT_EQ(WelcomeView::wheelStep({20.0f, std::nullopt}), 60.0f);
}

}  // namespace
