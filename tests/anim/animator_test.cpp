/*
 * Drives tweens through hand-picked millisecond timestamps, so the results depend on no real
 * clock. A test creates a tween, starts it, and calls update once to record a base time; later
 * updates advance it by the difference from the stored time. The value is then read back by id,
 * with state, rate and elapsed read through find. The caret's reset helper is run on the same
 * animator, since it restarts a looping blink tween.
 */
#include <gtest/gtest.h>

#include "anim/animator.h"
#include "ui/cursor.h"

namespace {

using anim::Animator;
using anim::Easing;
using anim::TweenState;

// A 150 ms out-quad fade started at t = 1000 (the first update only records).
struct Fade {
  Animator a;
  anim::TweenId id = 0;
  // Starting comes before the recording update, so a later update(1000 + n) means n ms of progress
  // out of 150.
  Fade() {
    id = *a.create(Easing::out_quad, 150);
    a.start(id);
    a.update(1000);
  }
  float value() const { return *a.getValue(id); }
  TweenState state() const { return a.find(id)->state; }
};

TEST(Animator, FirstUpdateOnlyRecordsTheTime) {
  Animator a;
  const auto id = *a.create(Easing::linear, 100);
  a.start(id);
  // A large first timestamp must not count as elapsed time. The second update is 50 ms later,
  // which is half of the 100 ms duration.
  a.update(5'000'000);
  EXPECT_EQ(*a.getValue(id), 0.0f);
  a.update(5'000'050);
  EXPECT_FLOAT_EQ(*a.getValue(id), 0.5f);
}

TEST(Animator, LongFrameEndsExactlyAtTheEnd) {
  Fade f;
  // 500 ms is far past the 150 ms duration, so the value must be clamped. The comparison is exact
  // because the end value may not be merely close to 1.
  f.a.update(1500);
  EXPECT_EQ(f.value(), 1.0f);
  EXPECT_EQ(f.state(), TweenState::done);
  f.a.update(1600);  // done tweens stay
  EXPECT_EQ(f.value(), 1.0f);
}

TEST(Animator, ReverseRunsBackFromWhereItStands) {
  Fade f;
  f.a.update(1200);
  // The fade was already done at 1200, so reverse must set it moving again from elapsed 150. At
  // 1300 that leaves 50 ms, still above zero, and at 1350 it reaches the start.
  f.a.reverse(f.id);
  f.a.update(1300);
  EXPECT_GT(f.value(), 0.0f);
  f.a.update(1350);
  EXPECT_EQ(f.value(), 0.0f);
  EXPECT_EQ(f.state(), TweenState::done);

  Fade half;
  half.a.update(1075);
  const float mid = half.value();
  EXPECT_FLOAT_EQ(mid, 0.75f);  // out-quad at t = 0.5
  half.a.reverse(half.id);
  half.a.update(1100);  // back 25 ms: elapsed 50
  // Elapsed 50 of 150 gives t = 1/3, and out-quad is 1 - (1 - t)^2 = 5/9.
  EXPECT_FLOAT_EQ(half.value(), 1.0f - (2.0f / 3.0f) * (2.0f / 3.0f));
  half.a.update(1150);
  EXPECT_EQ(half.value(), 0.0f);
  EXPECT_EQ(half.state(), TweenState::done);
}

TEST(Animator, BlinkCurve) {
  struct Case {
    float t, value;
  };
  // The samples cover the hold at 1, the middle of the fall, the hold at 0 and the middle of the
  // rise. Both ends give 1, so the loop has no visible jump.
  for (const Case c : {Case{0.2f, 1.0f}, Case{0.45f, 0.5f}, Case{0.7f, 0.0f}, Case{0.95f, 0.5f}, Case{0.0f, 1.0f},
                       Case{1.0f, 1.0f}}) {
    EXPECT_NEAR(anim::ease(4, c.t), c.value, 1e-5f) << c.t;
    // Codes 5 to 7 must give the same curve as 4.
    for (std::uint8_t code = 5; code <= 7; ++code) EXPECT_EQ(anim::ease(code, c.t), anim::ease(4, c.t));
  }
  // Through the animator: the caret's 1000 ms loop.
  Animator a;
  const auto id = *a.create(Easing::blink, ui::Cursor::kBlinkMs);
  a.setLoop(id, true);
  a.start(id);
  a.update(10);
  // 450 ms after the recorded time is t = 0.45, halfway down the fall; 710 below gives t = 0.7,
  // fully dark.
  a.update(460);
  EXPECT_NEAR(*a.getValue(id), 0.5f, 1e-4f);
  a.update(710);
  EXPECT_EQ(*a.getValue(id), 0.0f);
  // The reset shows the caret at full value at once, without waiting for another update.
  ui::Cursor::reset(id, a);
  EXPECT_EQ(*a.getValue(id), 1.0f);
  EXPECT_EQ(a.find(id)->state, TweenState::running);
}

TEST(Animator, EasingCurves) {
  EXPECT_FLOAT_EQ(anim::ease(0, 0.3f), 0.3f);
  EXPECT_FLOAT_EQ(anim::ease(1, 0.5f), 0.25f);
  EXPECT_FLOAT_EQ(anim::ease(2, 0.5f), 0.75f);
  // Code 3 eases in and out: 2 * 0.25^2 = 0.125 in the first half, and 1 - 2 * 0.25^2 = 0.875 in
  // the second.
  EXPECT_FLOAT_EQ(anim::ease(3, 0.25f), 0.125f);
  EXPECT_FLOAT_EQ(anim::ease(3, 0.75f), 0.875f);
}

TEST(Animator, LoopRestartsAtZeroAndYoyoBounces) {
  Animator a;
  const auto loop = *a.create(Easing::linear, 100);
  a.setLoop(loop, true);
  a.start(loop);
  const auto yoyo = *a.create(Easing::linear, 100);
  a.setYoyo(yoyo, true);
  a.start(yoyo);
  a.update(1);
  a.update(251);  // 250 ms: more than the duration
  // The loop drops the surplus and restarts at 0 instead of carrying 50 ms over. The yoyo stops at
  // its end and only turns its rate round.
  EXPECT_EQ(*a.getValue(loop), 0.0f);
  EXPECT_EQ(a.find(loop)->state, TweenState::running);
  EXPECT_EQ(*a.getValue(yoyo), 1.0f);
  EXPECT_EQ(a.find(yoyo)->rate, -1.0f);
  a.update(301);
  EXPECT_FLOAT_EQ(*a.getValue(loop), 0.5f);
  EXPECT_FLOAT_EQ(*a.getValue(yoyo), 0.5f);
  // 200 ms back from elapsed 50 passes the start, so the yoyo is clamped to 0 and turned forward
  // again, still running.
  a.update(501);
  EXPECT_EQ(*a.getValue(yoyo), 0.0f);
  EXPECT_EQ(a.find(yoyo)->rate, 1.0f);
  EXPECT_EQ(a.find(yoyo)->state, TweenState::running);
}

TEST(Animator, ZeroDurationGivesTheEndValue) {
  Animator a;
  const auto id = *a.create(Easing::in_quad, 0);
  // The tween was never started or updated, and progress cannot be computed by dividing by 0, so
  // the end value is given directly.
  EXPECT_EQ(*a.getValue(id), 1.0f);
}

TEST(Animator, IdsStartAtOneAndRemoveKeepsOthersFindable) {
  Animator a;
  const auto first = *a.create(Easing::linear, 10);
  const auto second = *a.create(Easing::linear, 20);
  const auto third = *a.create(Easing::linear, 30);
  EXPECT_EQ(first, 1u);
  a.remove(first);
  EXPECT_FALSE(a.getValue(first));
  ASSERT_TRUE(a.find(second));
  ASSERT_TRUE(a.find(third));
  // The durations tell the tweens apart, so a lookup that lands on a neighbour after the removal
  // would show here.
  EXPECT_EQ(a.find(second)->duration, 20.0f);
  EXPECT_EQ(a.find(third)->duration, 30.0f);
  EXPECT_EQ(*a.create(Easing::linear, 1), 4u);  // never reused
  // Unknown ids do nothing.
  a.start(99);
  a.reverse(99);
  a.remove(99);
  ui::Cursor::reset(99, a);
  EXPECT_FALSE(a.getValue(0));
  // Two tweens survived the removal and one was added; the calls with id 99 neither created nor
  // removed any.
  EXPECT_EQ(a.size(), 3u);
}

TEST(Animator, ClockSteppingBackMovesNothing) {
  Fade f;
  f.a.update(1050);
  const float before = f.value();
  f.a.update(400);  // the clock went back
  EXPECT_EQ(f.value(), before);
  EXPECT_EQ(f.state(), TweenState::running);
  f.a.update(450);  // the new time was stored: 50 ms from 400
  // Elapsed is 50 + 50 = 100 of 150, so t = 2/3 and the value is 1 - (1/3)^2.
  EXPECT_EQ(f.value(), 1.0f - (1.0f / 3.0f) * (1.0f / 3.0f));
}

// The caret's blink is restarted by a key and may be updated within the
// same millisecond: it must not end there (the caret stopped blinking).
TEST(Animator, ARestartedLoopUpdatedAtOnceKeepsRunning) {
  Animator a;
  const auto blink = *a.create(Easing::blink, ui::Cursor::kBlinkMs);
  a.setLoop(blink, true);
  a.start(blink);
  a.update(1000);
  a.update(1300);
  ui::Cursor::reset(blink, a);
  // A step of 0 ms at elapsed 0 must not be taken for a reversed tween arriving at its start,
  // which would end it.
  a.update(1300);
  EXPECT_EQ(a.find(blink)->state, TweenState::running);
  a.update(1400);
  EXPECT_GT(a.find(blink)->elapsed, 0.0f);
}

TEST(Animator, IdleTweensDoNotMove) {
  Animator a;
  const auto id = *a.create(Easing::linear, 100);
  a.update(1);
  // 79 ms pass, but a tween that was not started gathers none of them.
  a.update(80);
  EXPECT_EQ(*a.getValue(id), 0.0f);
  EXPECT_EQ(a.find(id)->state, TweenState::idle);
}

}  // namespace
