/*
 * Checks the tooltip's life from request through wait, fade-in and fade-out, then where its box
 * lands and what it draws. The timing tests run on a made-up clock: a request or a hide records a
 * wish, and the next frame moves the state on. The drawing tests skip that path and set the
 * tooltip's fields directly, then read back the box or the instances the canvas recorded. The
 * order inside a frame matters throughout, because a fade begun in one frame first moves in the
 * next.
 */
#include <gtest/gtest.h>

#include "config/theme.h"
#include "ui/tooltip.h"
#include "widget_fixture.h"

namespace {

using State = ui::Tooltip::State;
using Placement = ui::Tooltip::Placement;
using rendering::SpriteMode;

// A tooltip on its own animator, the clock advanced by hand.
struct Clocked {
  anim::Animator animator;
  ui::Tooltip tip;
  std::uint64_t now = 10'000;
  Clocked() { animator.update(now); }
  void request(std::string_view text, ui::Rect anchor = {100, 100, 20, 20}) {
    tip.request(text, anchor, Placement::below, now, animator);
  }
  // The animator runs before the tip, so a tween the tip starts in this frame stands at its first
  // value until the next frame() call.
  void frame(std::uint64_t advance) {
    now += advance;
    animator.update(now);
    tip.update(now, animator);
  }
  float opacity() const { return tip.opacity(animator); }
};

// The wait is 500 ms from the request. For c, 300 + 200 reaches it, although the same text was
// requested again at 300. For d, the new text at 300 starts over: 300 ms later it is still
// pending, and 200 more shows it.
TEST(Tooltip, SameTextKeepsTheWaitAnotherRestartsIt) {
  Clocked c;
  c.request("Files");
  c.frame(300);
  c.request("Files", {0, 0, 5, 5});  // same text: not even the anchor changes
  EXPECT_EQ(c.tip.anchor, (ui::Rect{100, 100, 20, 20}));
  c.frame(200);
  EXPECT_EQ(c.tip.state, State::shown);
  EXPECT_TRUE(c.tip.has_tween);
  // The fade was created in this same frame, after the animator's update, so it still reads 0. The
  // 150 ms of the next frame complete it.
  EXPECT_EQ(c.opacity(), 0.0f);
  c.frame(150);
  EXPECT_EQ(c.opacity(), 1.0f);

  Clocked d;
  d.request("Files");
  d.frame(300);
  d.request("Search", {0, 0, 5, 5});
  EXPECT_EQ(d.tip.text, "Search");
  EXPECT_EQ(d.tip.anchor, (ui::Rect{0, 0, 5, 5}));
  d.frame(300);
  EXPECT_EQ(d.tip.state, State::pending);
  d.frame(200);
  EXPECT_EQ(d.tip.state, State::shown);
}

TEST(Tooltip, HideWhilePendingGoesIdle) {
  Clocked c;
  c.request("Files");
  c.frame(100);
  c.tip.hide();
  c.frame(16);
  EXPECT_EQ(c.tip.state, State::idle);
  EXPECT_FALSE(c.tip.has_tween);
  // Well past the 500 ms wait, so a request that hide() had merely postponed would show up here.
  c.frame(1000);
  EXPECT_EQ(c.tip.state, State::idle);
}

TEST(Tooltip, RequestWhileHidingFadesBackFromWhereItStood) {
  Clocked c;
  c.request("Files");
  // Two frames are needed: the first ends the wait and creates the fade, the second runs it. A
  // single frame of 650 ms would leave the opacity at 0.
  c.frame(500);
  c.frame(150);
  ASSERT_EQ(c.opacity(), 1.0f);
  c.tip.hide();
  c.request("Files");  // a request in the same frame clears the hide
  c.frame(16);
  EXPECT_EQ(c.tip.state, State::shown);
  c.tip.hide();
  c.frame(16);
  EXPECT_EQ(c.tip.state, State::hiding);
  c.frame(75);  // 75 ms into the fade-out (it began at the end of the last update)
  const float halfway = c.opacity();
  // Half of the 150 ms fade has passed but a quarter of the opacity is gone, 1 - 0.5 * 0.5 = 0.75.
  // A linear fade would give 0.5.
  EXPECT_FLOAT_EQ(halfway, 0.75f);
  // While hiding, a request takes effect at once, without a new 500 ms wait. The opacity must not
  // jump, so the new fade starts from 0.75, and it is complete within 75 ms.
  c.request("Actors");
  EXPECT_EQ(c.tip.state, State::shown);
  EXPECT_EQ(c.tip.text, "Actors");
  EXPECT_EQ(c.opacity(), halfway);
  c.frame(75);
  EXPECT_EQ(c.opacity(), 1.0f);
}

TEST(Tooltip, HidingEndsWhenTheFadeIsDone) {
  Clocked c;
  c.request("Files");
  c.frame(500);
  c.frame(200);
  c.tip.hide();
  c.frame(16);
  EXPECT_EQ(c.tip.state, State::hiding);
  c.frame(100);
  EXPECT_EQ(c.tip.state, State::hiding);
  c.frame(50);  // the tween reaches 0 and is done in this frame's animator update
  EXPECT_EQ(c.tip.state, State::idle);
  EXPECT_FALSE(c.tip.has_tween);
  // The finished fades must not stay behind in the animator, or it would grow with each tooltip
  // shown.
  EXPECT_EQ(c.animator.size(), 0u);
}

TEST(Tooltip, OwnsItsTextAndCopiesOnlyOnChange) {
  Clocked c;
  std::string source = "node_name";
  c.request(source);
  const char* storage = c.tip.text.data();
  // Nine characters again, so the assignment can reuse the caller's buffer. A tooltip that kept a
  // view of it would now read the x's.
  source.assign("xxxxxxxxx");  // the caller's text changes under it
  EXPECT_EQ(c.tip.text, "node_name");
  c.frame(600);
  c.request("node_name");
  EXPECT_EQ(c.tip.text.data(), storage);
}

class TooltipDrawing : public widgettest::WidgetTest {};

// The gap to the anchor is 6. Below {100, 100, 20, 20}, the box is centred on x = 110 and its top
// is at 100 + 20 + 6 = 126. A box that would leave the window is pushed back inside, not moved to
// the anchor's other side: at the right edge 790 + 10 + 6 = 806 becomes 800 - w.
TEST_F(TooltipDrawing, PlacementsAndClamping) {
  ui::Tooltip tip;
  tip.text = "Settings";
  const float w = width("Settings") + 16, h = lineHeight() + 8;
  const ui::Rect window{0, 0, 800, 600};
  struct Case {
    ui::Rect anchor;
    Placement placement;
    float x, y;
  };
  const Case cases[] = {
      {{100, 100, 20, 20}, Placement::below, 110 - w / 2, 126},
      {{100, 100, 20, 20}, Placement::above, 110 - w / 2, 100 - h - 6},
      {{100, 100, 20, 20}, Placement::right, 126, 110 - h / 2},
      {{100, 100, 20, 20}, Placement::left, 100 - w - 6, 110 - h / 2},
      {{790, 100, 10, 20}, Placement::right, 800 - w, 110 - h / 2},  // right edge
      {{2, 100, 20, 20}, Placement::left, 0, 110 - h / 2},            // left edge
      {{100, 2, 20, 20}, Placement::above, 110 - w / 2, 0},           // top edge
      {{100, 590, 20, 20}, Placement::below, 110 - w / 2, 600 - h},   // bottom edge
  };
  for (const Case& k : cases) {
    tip.anchor = k.anchor;
    tip.placement = k.placement;
    const ui::Rect b = tip.box(*canvas, window);
    EXPECT_FLOAT_EQ(b.x, k.x) << int(k.placement) << " " << k.anchor.x;
    EXPECT_FLOAT_EQ(b.y, k.y) << int(k.placement) << " " << k.anchor.y;
    EXPECT_FLOAT_EQ(b.width, w);
    EXPECT_FLOAT_EQ(b.height, h);
  }
  // An unreadable window size clamps into 1920 by 1080.
  tip.anchor = {1915, 100, 5, 20};
  tip.placement = Placement::right;
  // Unclamped, the box would start at 1915 + 5 + 6 = 1926.
  EXPECT_FLOAT_EQ(tip.box(*canvas, ui::Rect{}).x, 1920 - w);
}

TEST_F(TooltipDrawing, LayersAtTheFadesOpacity) {
  anim::Animator animator;
  ui::Tooltip tip;
  tip.text = "Files";
  tip.anchor = {14, 44, 20, 20};
  tip.placement = Placement::right;
  ASSERT_TRUE(tip.paint(*canvas, {0, 0, 800, 600}, config::activeTheme(), animator));
  EXPECT_TRUE(drawn().empty());  // idle

  tip.state = State::shown;  // without a tween: full opacity
  ASSERT_TRUE(tip.paint(*canvas, {0, 0, 800, 600}, config::activeTheme(), animator));
  auto s = shapes();
  ASSERT_EQ(s.size(), 3u);
  const auto& menu = config::activeTheme().menu_bar;
  EXPECT_EQ(rendering::modeOf(s[0].modeData), SpriteMode::soft);
  EXPECT_FLOAT_EQ(s[0].z, 2.48f);
  EXPECT_FLOAT_EQ(s[0].a, 0.1f);
  // The box starts at 14 + 20 + 6 = 40, and the soft shape reaches 4 further left.
  EXPECT_EQ(s[0].x, 40.0f - 4);
  EXPECT_FLOAT_EQ(s[1].z, 2.5f);
  EXPECT_TRUE(widgettest::sameColor(s[1], withAlpha(menu.bg, 0.95f)));
  EXPECT_FLOAT_EQ(s[2].z, 2.55f);
  EXPECT_EQ(rendering::paramOf(s[2].modeData), 1u);
  EXPECT_EQ(glyphCount(), 5u);

  // At half opacity every layer fades; at 0.01 nothing is drawn.
  restart();
  // A linear tween of 100 makes the opacity elapsed / 100, so setting elapsed by hand picks it
  // without a clock: 50 gives 0.5. Each layer's own alpha is multiplied by it, as in 0.1 * 0.5 =
  // 0.05.
  const auto id = *animator.create(anim::Easing::linear, 100);
  tip.tween = id;
  tip.has_tween = true;
  animator.find(id)->elapsed = 50;
  ASSERT_TRUE(tip.paint(*canvas, {0, 0, 800, 600}, config::activeTheme(), animator));
  s = shapes();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_FLOAT_EQ(s[0].a, 0.05f);
  EXPECT_FLOAT_EQ(s[1].a, 0.95f * 0.5f);
  EXPECT_FLOAT_EQ(s[2].a, 0.5f);
  EXPECT_FLOAT_EQ(drawn().back().sprite.a, 0.5f);
  // Without a new frame, drawn() would still list the half-opacity instances.
  restart();
  // The opacity is now 0.01, not 0, so this needs a cut-off for faint tooltips and not just a test
  // for zero.
  animator.find(id)->elapsed = 1;
  ASSERT_TRUE(tip.paint(*canvas, {0, 0, 800, 600}, config::activeTheme(), animator));
  EXPECT_TRUE(drawn().empty());
}

}  // namespace
