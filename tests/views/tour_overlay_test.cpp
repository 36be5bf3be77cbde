#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "config/settings.h"
#include "config/theme.h"
#include "input/keys.h"
#include "ui/tooltip.h"
#include "ui/views/tour_overlay.h"
#include "views/view_canvas.h"

namespace {

namespace tour = ui::TourOverlay;
namespace sc = input::scancode;
using rendering::SpriteMode;
using ui::TourButton;
using ui::TourState;
using viewtest::colorOf;

constexpr ui::Rect kWindow{0, 0, 1920, 1080};

class Tour : public viewtest::ViewCanvasTest {
 protected:
  tour::CardGeometry geometry(std::uint8_t step) { return tour::cardGeometry(*canvas, step, kWindow); }
  // Moves the pointer to the middle of a button of the current step.
  void hover(TourState& state, TourButton b) {
    const auto g = geometry(state.step);
    const auto& rect = g.buttons[static_cast<std::size_t>(b)];
    ASSERT_TRUE(rect);
    tour::handleMouseMove(state, kWindow, *canvas, rect->x + rect->width / 2, rect->y + rect->height / 2);
    ASSERT_TRUE(state.hover_present);
    ASSERT_EQ(state.hovered, static_cast<std::uint8_t>(b));
  }
  std::vector<rendering::SpriteData> glyphsOnRow(float y) const {
    std::vector<rendering::SpriteData> out;
    for (const auto& g : glyphs()) {
      if (std::abs(g.y - std::round(y)) < 12 && g.y >= std::round(y)) out.push_back(g);
    }
    return out;
  }
};

TEST_F(Tour, CardPlacementsAndClampsAt1920x1080) {
  const float L = lineHeight();
  // Step 4: left of the Play icon, taller than the icon, clamped to the top margin.
  const auto g4 = geometry(4);
  EXPECT_EQ(g4.x, 1466.0f);
  EXPECT_EQ(g4.y, 8.0f);
  EXPECT_EQ(g4.height, L + 96 + static_cast<float>(g4.lines) * (L + 4));
  // Step 6: below the Help title, pushed in from x = -58.
  const auto g6 = geometry(6);
  EXPECT_EQ(g6.x, 8.0f);
  EXPECT_EQ(g6.y, 52.0f);
  // Step 8: right of the gear, its bottom 8 above the window's.
  const auto g8 = geometry(8);
  EXPECT_EQ(g8.x, 54.0f);
  EXPECT_EQ(g8.y + g8.height, 1072.0f);
  // Steps without a target are centred.
  for (std::uint8_t step : {0, 7, 9}) {
    const auto g = geometry(step);
    EXPECT_FALSE(g.target);
    EXPECT_EQ(g.x, 760.0f);
    EXPECT_EQ(g.y, (1080 - g.height) / 2);
  }
  // Step 1 highlights the editor area but keeps the card centred (placement 0).
  const auto g1 = geometry(1);
  EXPECT_EQ(g1.target, (ui::Rect{48, 36, 1824, 1020}));
  EXPECT_EQ(g1.x, 760.0f);
  // A window too small for the card: the lower bound wins.
  const auto tiny = tour::cardGeometry(*canvas, 2, ui::Rect{0, 0, 300, 100});
  EXPECT_EQ(tiny.x, 8.0f);
  EXPECT_EQ(tiny.y, 8.0f);
  // An unreadable window size lays out in 1920 x 1080.
  EXPECT_EQ(tour::cardGeometry(*canvas, 4, ui::Rect{}).x, 1466.0f);
}

// The targets of a 1280 x 800 window: its fixed regions and the icons' marks,
// where the bars and their icons are drawn.
TEST(TourTargets, FollowTheWindowsRegions) {
  const ui::Rect window{0, 0, 1280, 800};
  const std::pair<std::uint8_t, std::optional<ui::Rect>> cases[] = {
      {0, std::nullopt},
      {1, ui::Rect{48, 36, 1184, 740}},
      {2, ui::Rect{0, 36, 48, 740}},
      {3, ui::Rect{1232, 36, 48, 740}},
      {4, ui::Rect{1242, 40, 28, 28}},
      {5, ui::Rect{0, 0, 1280, 36}},
      {6, ui::Rect{112, 0, 60, 36}},
      {7, ui::Rect{10, 736, 28, 28}},
      {8, std::nullopt},                 // only the low three bits count
      {15, ui::Rect{10, 736, 28, 28}},
  };
  for (const auto& [target, rect] : cases) EXPECT_EQ(tour::targetRect(target, window), rect) << int(target);
}

TEST_F(Tour, ButtonsRightToLeftWithGaps) {
  auto widthOf = [&](std::string_view label) { return width(label) + 28; };
  struct Case {
    std::uint8_t step;
    std::vector<std::pair<TourButton, std::string_view>> rightToLeft;
    bool hasSkip;
    bool hasBack;
  };
  const Case cases[] = {
      {0, {{TourButton::skip, "Skip"}, {TourButton::next, "Next"}}, true, false},
      {5, {{TourButton::skip, "Skip"}, {TourButton::next, "Next"}, {TourButton::back, "Back"}}, true, true},
      {9, {{TourButton::next, "Finish"}, {TourButton::back, "Back"}}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    const auto g = geometry(c.step);
    EXPECT_EQ(g.buttons[static_cast<std::size_t>(TourButton::skip)].has_value(), c.hasSkip);
    EXPECT_EQ(g.buttons[static_cast<std::size_t>(TourButton::back)].has_value(), c.hasBack);
    float right = g.x + 376;
    for (const auto& [button, label] : c.rightToLeft) {
      const auto& rect = g.buttons[static_cast<std::size_t>(button)];
      ASSERT_TRUE(rect);
      EXPECT_EQ(rect->x + rect->width, right);
      EXPECT_EQ(rect->width, widthOf(label));
      EXPECT_EQ(rect->y, g.y + g.height - 52);
      EXPECT_EQ(rect->height, 28.0f);
      right = rect->x - 12;
    }
  }
}

TEST_F(Tour, PressActsOnTheHoverNotThePosition) {
  TourState state;
  tour::start(state);
  EXPECT_EQ(state, (TourState{true, 0, 0, false}));
  // No motion yet: a press on Next does nothing.
  tour::handleMouseDown(state);
  EXPECT_EQ(state.step, 0);

  hover(state, TourButton::next);
  tour::handleMouseDown(state);  // anywhere
  EXPECT_EQ(state, (TourState{true, 1, 0, false}));

  hover(state, TourButton::back);
  tour::handleMouseDown(state);
  EXPECT_EQ(state.step, 0);

  // Moving off the buttons clears the hover.
  hover(state, TourButton::next);
  tour::handleMouseMove(state, kWindow, *canvas, 1, 1);
  EXPECT_FALSE(state.hover_present);
  tour::handleMouseDown(state);
  EXPECT_EQ(state.step, 0);

  hover(state, TourButton::skip);
  tour::handleMouseDown(state);
  EXPECT_FALSE(state.active);
  EXPECT_EQ(state.step, 0);

  // Finish on the last step ends the tour and keeps the step.
  tour::start(state);
  state.step = 9;
  hover(state, TourButton::next);
  tour::handleMouseDown(state);
  EXPECT_EQ(state, (TourState{false, 9, 0, false}));
  // A restart begins at step 0 with nothing hovered.
  tour::start(state);
  EXPECT_EQ(state, (TourState{true, 0, 0, false}));
}

TEST_F(Tour, Keys) {
  TourState state;
  tour::start(state);
  tour::handleKeyDown(state, sc::left);  // Back on step 0: nothing
  EXPECT_EQ(state, (TourState{true, 0, 0, false}));
  tour::handleKeyDown(state, sc::right);
  tour::handleKeyDown(state, sc::return_);
  EXPECT_EQ(state.step, 2);
  tour::handleKeyDown(state, sc::left);
  EXPECT_EQ(state.step, 1);
  tour::handleKeyDown(state, sc::a);  // consumed, no effect
  EXPECT_EQ(state, (TourState{true, 1, 0, false}));
  tour::handleKeyDown(state, sc::escape);
  EXPECT_FALSE(state.active);

  tour::start(state);
  for (int i = 0; i < 9; ++i) tour::handleKeyDown(state, sc::right);
  EXPECT_EQ(state.step, 9);
  tour::handleKeyDown(state, sc::return_);  // Finish
  EXPECT_FALSE(state.active);
  EXPECT_EQ(state.step, 9);
}

TEST_F(Tour, BodyWrapping) {
  const float cw = cell();
  const auto fit = static_cast<std::size_t>(std::floor(352.0f / cw));  // bytes of a full line
  const std::string full(fit, 'a');
  struct Case {
    std::string name;
    std::string text;
    std::vector<tour::LineSpan> lines;
  };
  const std::string tabs(352 / static_cast<int>(cw * 4) + 1, '\t');
  const Case cases[] = {
      {"empty", "", {}},
      {"one line", "hello world", {{0, 11}}},
      {"full line", full, {{0, fit}}},
      // A word too wide for a line breaks at the byte that overflows.
      {"long word", full + "bc", {{0, fit}, {fit, fit + 2}}},
      // The break falls after the last space, which is dropped.
      {"dropped space", std::string(fit - 3, 'x') + " yyyyy", {{0, fit - 3}, {fit - 2, fit + 3}}},
      // Line feeds are zero wide and do not break.
      {"line feeds", full + "\n\n", {{0, fit + 2}}},
      // Tabs advance by the cell width times the tab width.
      {"tabs", tabs, {{0, tabs.size() - 1}, {tabs.size() - 1, tabs.size()}}},
      // Other bytes measure as "?".
      {"high bytes", std::string(fit, '\xC3') + "x", {{0, fit}, {fit, fit + 1}}},
  };
  std::vector<tour::LineSpan> lines;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tour::wrapBody(*canvas, c.text, lines);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(tour::countWrappedLines(*canvas, c.text), std::max<std::uint32_t>(1, static_cast<std::uint32_t>(c.lines.size())));
  }
  // Every step's body fits in a few lines.
  for (const auto& step : tour::steps()) EXPECT_LE(tour::countWrappedLines(*canvas, step.body), 6u);
}

TEST_F(Tour, StepTexts) {
  const std::pair<std::string_view, std::string_view> expected[] = {
      {"Welcome to Quorlin Mirvel", "Your workspace for writing interactive narratives in qorl."},
      {"The Editor", "Write your qorl scripts here."},
      {"Navigation", "Quick access to your project."},
      {"Story Tools", "Tools for testing and inspecting your narrative:"},
      {"Interactive Playback", "Click the Play icon to run your script in real time,"},
      {"Menus and Commands",
       "File, Edit, and Help menus live here. Use the Command Palette (Ctrl+K) for quick access to any action by "
       "name."},
      {"Writing Qorl", "Qorl uses a clean syntax for dialogue, choices, and branching logic."},
      {"Keyboard Shortcuts", "Hold Ctrl (or other modifiers) to see available shortcuts in a floating helper."},
      {"Settings", "Click the gear icon to customize your theme, font size, keybindings, and editor behavior."},
      {"You're Ready!", "Create a new project or open an existing one to start writing."},
  };
  const std::pair<int, int> targets[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}, {0, 0}, {7, 1}, {0, 0}};
  ASSERT_EQ(tour::steps().size(), 10u);
  for (std::size_t i = 0; i < 10; ++i) {
    const auto& s = tour::steps()[i];
    EXPECT_EQ(s.title, expected[i].first);
    EXPECT_TRUE(s.body.starts_with(expected[i].second)) << s.body;
    EXPECT_EQ(s.body.find("Cmd"), std::string_view::npos);
    EXPECT_EQ((std::pair<int, int>{s.target, s.placement}), targets[i]);
  }
  EXPECT_TRUE(tour::steps()[9].body.ends_with("You can revisit this tour anytime from Help > Take a Tour."));
}

TEST_F(Tour, PaintsDimFrameCardAndCounter) {
  const config::Theme& theme = config::activeTheme();
  TourState state;
  tour::start(state);
  state.step = 4;  // target (1882, 40, 28, 28): cut-out (1874, 32, 44, 44)
  ASSERT_TRUE(tour::paint(state, *canvas, kWindow, config::activeTheme()));
  auto s = shapes();
  ASSERT_GE(s.size(), 5u);
  const std::array<std::array<float, 4>, 4> dims = {{{0, 0, 1920, 32}, {0, 76, 1920, 1004}, {0, 32, 1874, 44},
                                                      {1918, 32, 2, 44}}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ((std::array<float, 4>{s[i].x, s[i].y, s[i].width, s[i].height}), dims[i]) << i;
    EXPECT_EQ(rendering::modeOf(s[i].modeData), SpriteMode::rounded);
    EXPECT_EQ(s[i].z, 2.6f);
    EXPECT_EQ(colorOf(s[i]), (rendering::Color{0, 0, 0, 0.6f}));
  }
  EXPECT_EQ((std::array<float, 4>{s[4].x, s[4].y, s[4].width, s[4].height}), (std::array<float, 4>{1874, 32, 44, 44}));
  EXPECT_EQ(rendering::radiusOf(s[4].modeData), 6u);
  EXPECT_EQ(rendering::paramOf(s[4].modeData), 2u);
  EXPECT_EQ(colorOf(s[4]), theme.controls.accent);

  // Card, its shadow and outline.
  const auto g = geometry(4);
  EXPECT_EQ((std::array<float, 4>{s[5].x, s[5].y, s[5].width, s[5].height}),
            (std::array<float, 4>{g.x - 16, g.y - 12, 432, g.height + 32}));
  EXPECT_EQ(rendering::modeOf(s[5].modeData), SpriteMode::soft);
  EXPECT_EQ(colorOf(s[6]), theme.menu_bar.bg);
  EXPECT_EQ(s[6].z, 2.72f);
  EXPECT_EQ(colorOf(s[7]), theme.menu_bar.border);

  // The counter ends at x + 376 on the title's row: "5 of 10".
  const float counterLeft = g.x + 376 - width("5 of 10");
  bool found = false;
  for (const auto& glyph : glyphs()) {
    if (std::abs(glyph.x - std::round(counterLeft)) < 3 && glyph.y >= std::round(g.y + 24) &&
        glyph.y < g.y + 24 + lineHeight() && std::abs(glyph.a - 0.4f) < 1e-6f) {
      found = true;
    }
  }
  EXPECT_TRUE(found);

  // A target at the window's edge has no dim on that side: the whole menu bar.
  restart();
  state.step = 5;  // (0, 0, W, 36): cut-out (-8, -8, W + 16, 52)
  ASSERT_TRUE(tour::paint(state, *canvas, kWindow, config::activeTheme()));
  s = shapes();
  EXPECT_EQ((std::array<float, 4>{s[0].x, s[0].y, s[0].width, s[0].height}), (std::array<float, 4>{0, 44, 1920, 1036}));
  EXPECT_EQ(rendering::paramOf(s[1].modeData), 2u);  // then the frame

  // Target 0: one rectangle over the whole window, no frame.
  restart();
  state.step = 0;
  ASSERT_TRUE(tour::paint(state, *canvas, kWindow, config::activeTheme()));
  s = shapes();
  EXPECT_EQ((std::array<float, 4>{s[0].x, s[0].y, s[0].width, s[0].height}), (std::array<float, 4>{0, 0, 1920, 1080}));
  EXPECT_EQ(rendering::modeOf(s[1].modeData), SpriteMode::soft);  // the card's shadow follows

  // Inactive: nothing.
  restart();
  tour::end(state);
  ASSERT_TRUE(tour::paint(state, *canvas, kWindow, config::activeTheme()));
  EXPECT_TRUE(drawn().empty());
}

TEST_F(Tour, ButtonsPaintedSkipNextBackWithHover) {
  TourState state;
  tour::start(state);
  state.step = 3;
  hover(state, TourButton::back);
  ASSERT_TRUE(tour::paint(state, *canvas, kWindow, config::activeTheme()));
  const auto g = geometry(3);
  // The button backgrounds at depth 2.78, in the order Skip, Next, Back.
  std::vector<float> lefts;
  for (const auto& sp : shapes()) {
    if (sp.z == 2.78f) lefts.push_back(sp.x);
  }
  ASSERT_GE(lefts.size(), 2u);
  EXPECT_EQ(lefts.front(), g.buttons[static_cast<std::size_t>(TourButton::next)]->x);  // ghost Skip has no fill
  EXPECT_EQ(lefts.back(), g.buttons[static_cast<std::size_t>(TourButton::back)]->x);
}

class TourWithoutFont : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = rendering::RecordingCanvas::create();
    ASSERT_TRUE(created);
    canvas = std::move(*created);
    ASSERT_TRUE(canvas->beginFrame());
  }
  std::unique_ptr<rendering::RecordingCanvas> canvas;
};

TEST_F(TourWithoutFont, OnlyDimAndFrameAndNoHover) {
  EXPECT_EQ(tour::countWrappedLines(*canvas, tour::steps()[2].body), 1u);
  TourState state;
  tour::start(state);
  state.step = 2;
  ASSERT_TRUE(tour::paint(state, *canvas, kWindow, config::activeTheme()));
  const auto drawn = canvas->instances();
  ASSERT_EQ(drawn.size(), 4u);  // top, bottom and right dims (left is at x = -8), then the frame
  EXPECT_EQ(rendering::paramOf(drawn.back().sprite.modeData), 2u);
  const auto g = tour::cardGeometry(*canvas, 2, kWindow);
  const auto& next = g.buttons[static_cast<std::size_t>(TourButton::next)];
  tour::handleMouseMove(state, kWindow, *canvas, next->x + 1, next->y + 1);
  EXPECT_FALSE(state.hover_present);
  tour::handleKeyDown(state, input::scancode::right);
  EXPECT_EQ(state.step, 3);
}

}  // namespace
