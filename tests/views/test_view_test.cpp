// The test view and its automatic runner on small stories written to disk.
#include "ui/views/test_view.h"

#include <gtest/gtest.h>

#include "config/theme.h"
#include "platform/clipboard.h"
#include "support/test_support.h"
#include "view_canvas.h"

namespace {

using rendering::FontSlot;
using ui::TestView;

// Stories. In "plain" the globals are the boughs start, middle, unused (slots
// 0-2) and then gold: the table stops at gold.
constexpr const char* kPlain = R"(=== start {
  :: "Hello"
  => middle
}
var gold = 0
=== middle {
  gold += 1
  :: "x"
}
=== unused {
  :: "never"
}
)";

// Two of the three choices lead to right, and left may loop back to start. With even picks a run
// enters start 1.2 times on average, left 0.4 times and right 0.8 times, so 200 runs give right
// about 160 visits and left about 80.
constexpr const char* kForks = R"(=== start {
  fork {
    ~ "a" { => left }
    ~ "b" { => right }
    ~ "c" { => right }
  }
}
=== left {
  :: "left"
  fork {
    ~ "again" { => start }
    ~ "stop" { fin }
  }
}
=== right {
  :: "right"
}
)";

// seen stays 0, so the condition is false and the fork has no choice to offer. seen also comes
// before start among the globals, so a walk that stops at the first variable has no bough to list.
constexpr const char* kEmptyFork = R"(var seen = 0
=== start {
  fork {
    if seen > 5 {
      ~ "hidden" { fin }
    }
  }
}
)";

// The loop has no exit, so a run of this story can end only through a step limit on the machine.
constexpr const char* kLoop = R"(var n = 0
=== start {
  while true {
    n += 1
  }
}
)";

// The call is tested on a template parameter, so a machine type without armStepLimit makes this
// false instead of breaking the build.
template <class M>
constexpr bool kHasBudget = requires(M& m) { m.armStepLimit(1); };

// Seeds 1, 2, 3, ... so that a test can be replayed.
std::uint64_t gNextSeed = 1;
// Matches the view's seedSource hook. The counter is shared by the whole program, so a test that
// compares two plays must set gNextSeed before each of them.
std::uint64_t countingSeed() { return gNextSeed++; }

class TestViewTest : public viewtest::ViewCanvasTest {
 protected:
  void SetUp() override {
    ViewCanvasTest::SetUp();
    // The base SetUp has to come first because it provides the canvas. The code font is needed for
    // the table's line height, and a failed assertion here keeps the test body from running
    // without it.
    ASSERT_TRUE(canvas->updateAtlas(FontSlot::code, embedded::assets::find("fonts/JetBrainsMono-Regular.ttf"), 14));
  }
  std::string story(const std::string& name, const char* text) {
    const std::string path = dir.path() + "/" + name;
    testsupport::writeAll(path, text);
    return path;
  }
  // The cap turns a runner that makes no progress into a failed state check instead of a hang.
  // Nothing is asserted here, so callers check the state themselves.
  void runToEnd(TestView& view, std::size_t maxSteps = 100000) {
    for (std::size_t i = 0; i < maxSteps && view.state == TestView::State::running; ++i) view.step();
  }

  testsupport::TempDir dir;
  const config::Theme& theme = config::Theme::themes[0];
};

TEST(TestViewRuns, RunsTextTable) {
  struct Case {
    std::string_view text;
    std::uint64_t runs;
  };
  // 100 is the fallback for text that is not a number or exceeds 64 bits. Underscores count only
  // between digits, doubled ones included, so "1__0" gives 10 while "_1" and "1_" fall back. Zero
  // is raised to 1, and "-0" passes as zero although "-1" falls back.
  const Case cases[] = {
      {"", 100},       {"abc", 100},       {"0", 1},      {"-0", 1},   {"1_000", 1000},
      {"1__0", 10},    {"_1", 100},        {"1_", 100},   {"-1", 100}, {"+5", 5},
      {"18446744073709551616", 100},       {"18446744073709551615", UINT64_MAX},
      {"+", 100},      {"12a", 100},       {" 5", 100},   {"250", 250},
  };
  for (const Case& c : cases) EXPECT_EQ(TestView::parseRuns(c.text), c.runs) << "\"" << c.text << "\"";
}

TEST_F(TestViewTest, StartMessages) {
  TestView view;
  view.startTest();
  EXPECT_EQ(view.state, TestView::State::failed);
  EXPECT_EQ(view.message, "No file selected");

  // Setting the file alone leaves the bough unset, which gets past the first check and reaches the
  // second.
  view.file = story("a.qorl", kPlain);
  view.startTest();
  EXPECT_EQ(view.message, "No bough selected");

  view.setBough(dir.path() + "/missing.qorl", "start");
  view.startTest();
  EXPECT_EQ(view.state, TestView::State::failed);
  EXPECT_EQ(view.message, "Failed to load module");

  view.setBough(story("bad.qorl", "=== start {\n  var = = 1\n}\n"), "start");
  view.startTest();
  EXPECT_EQ(view.state, TestView::State::failed);
  // The message is dereferenced below, so a missing one must end the test here. Its text has to
  // say more than the generic phrase.
  ASSERT_TRUE(view.message);
  EXPECT_FALSE(view.message->empty());
  EXPECT_NE(*view.message, "Compilation failed");

  // Starts again on the same view after a failure: a good start must also clear the old message.
  view.setBough(dir.path() + "/a.qorl", "start");
  view.startTest();
  EXPECT_EQ(view.state, TestView::State::running);
  EXPECT_FALSE(view.message);
  EXPECT_TRUE(view.bytecodePresent());
}

TEST_F(TestViewTest, TwoHundredFiftyRunsTakeTwentyFiveFrames) {
  TestView view;
  view.seedSource = &countingSeed;
  view.setBough(story("a.qorl", kPlain), "start");
  view.runsField.setText("250");
  view.startTest();
  ASSERT_EQ(view.totalRuns, 250u);
  for (int frame = 1; frame <= 25; ++frame) {
    ASSERT_EQ(view.state, TestView::State::running) << frame;
    view.step();
    EXPECT_EQ(view.runsDone, std::min<std::uint64_t>(250, frame * 10u));
    // The 25th step reaches 250 runs and leaves the running state, so the bar is looked for on the
    // first 24 frames only.
    if (view.state == TestView::State::running) {
      // The progress line and its bar, filled in proportion.
      ASSERT_TRUE(view.paint(*canvas, ui::ViewArea::fromRect({0, 0, 400, 600}, 0, 0, 0), theme));
      bool bar = false;
      for (const auto& s : shapes()) {
        // The bar is recognised by its depth. Its full width is 400 less a margin of 12 on each
        // side, so after frame 1 it measures 376 * 10 / 250 = 15.04.
        if (std::abs(s.z - 1.1f) < 1e-6f) {
          EXPECT_NEAR(s.width, 376.0f * static_cast<float>(frame * 10) / 250.0f, 0.01f);
          bar = true;
        }
      }
      EXPECT_TRUE(bar);
      // Clears the recorded sprites, so that the next pass cannot find this frame's bar.
      restart();
    }
  }
  EXPECT_EQ(view.state, TestView::State::done);
}

TEST_F(TestViewTest, ForkFreeStoryGivesEqualVisitsAndStopsAtTheFirstVariable) {
  TestView view;
  view.setBough(story("a.qorl", kPlain), "start");
  view.runsField.setText("30");
  view.startTest();
  runToEnd(view);
  ASSERT_EQ(view.state, TestView::State::done);
  ASSERT_EQ(view.results.size(), 3u);  // start, middle, unused; gold ends the walk
  EXPECT_EQ(view.results[0].name, "start");
  EXPECT_EQ(view.results[0].visits, 30u);
  EXPECT_EQ(view.results[1].name, "middle");  // a tie keeps the order first seen
  EXPECT_EQ(view.results[1].visits, 30u);
  EXPECT_EQ(view.results[2].name, "unused");
  EXPECT_EQ(view.results[2].visits, 0u);
}

TEST(TestViewRunner, LemirePickForThreeMatchesTheReference) {
  utils::random::Xoshiro256 rng(42);
  utils::random::Xoshiro256 reference(42);
  for (int i = 0; i < 1000; ++i) {
    // Multiply-and-reject, written out.
    std::uint64_t expected = 0;
    for (;;) {
      // The product can need 66 bits. Its high half is the pick, 0 to 2, and its low half decides
      // whether the draw is rejected.
      const unsigned __int128 m = static_cast<unsigned __int128>(reference.next()) * 3u;
      const auto low = static_cast<std::uint64_t>(m);
      // 0 - 3 wraps to 2^64 - 3, which leaves 1 when divided by 3, so only a low half of 0 is
      // redrawn. A redraw uses up another number, and both generators must use up equally many to
      // stay in step.
      if (low < (0 - std::uint64_t{3}) % 3u) continue;
      expected = static_cast<std::uint64_t>(m >> 64);
      break;
    }
    ASSERT_EQ(rng.below(3), expected) << i;
  }
  // The first picks of seed 42, fixed.
  utils::random::Xoshiro256 fixed(42);
  std::vector<std::uint64_t> picks;
  for (int i = 0; i < 8; ++i) picks.push_back(fixed.below(3));
  utils::random::Xoshiro256 again(42);
  for (std::uint64_t p : picks) EXPECT_EQ(again.below(3), p);
  for (std::uint64_t p : picks) EXPECT_LT(p, 3u);
}

TEST_F(TestViewTest, InjectedSeedsReplayATest) {
  const std::string path = story("forks.qorl", kForks);
  // Each play uses a new view and resets the seed counter, so the first seed is the only thing
  // that differs between plays.
  auto play = [&](std::uint64_t firstSeed) {
    TestView view;
    gNextSeed = firstSeed;
    view.seedSource = &countingSeed;
    view.setBough(path, "start");
    view.runsField.setText("200");
    view.startTest();
    runToEnd(view);
    EXPECT_EQ(view.state, TestView::State::done);
    std::vector<std::pair<std::string, std::uint64_t>> out;
    for (const auto& r : view.results) out.emplace_back(r.name, r.visits);
    return out;
  };
  // Anonymous forks and choices are named by line IDs made at each compile:
  // compare the totals and the boughs' names.
  auto totals = [](const std::vector<std::pair<std::string, std::uint64_t>>& rows) {
    std::vector<std::uint64_t> out;
    for (const auto& r : rows) out.push_back(r.second);
    return out;
  };
  const auto first = play(1000);
  ASSERT_FALSE(first.empty());
  const auto second = play(1000);
  EXPECT_EQ(totals(second), totals(first));
  // Both first seeds are fixed, so this comparison comes out the same on each run of the test.
  EXPECT_NE(totals(play(5000)), totals(first));
  // Every run visits start; right (two of three picks) beats left.
  EXPECT_EQ(first[0].first, "start");
  // A bough absent from the rows keeps 0, which the last check then catches for left.
  std::uint64_t left = 0, right = 0;
  for (const auto& [name, visits] : first) {
    if (name == "left") left = visits;
    if (name == "right") right = visits;
  }
  EXPECT_GT(right, left);
  EXPECT_GT(left, 0u);
}

TEST_F(TestViewTest, UnknownBoughEmptyForkAndLoopFinish) {
  TestView view;
  view.setBough(story("a.qorl", kPlain), "nowhere");
  view.startTest();
  runToEnd(view);
  EXPECT_EQ(view.state, TestView::State::done);
  EXPECT_TRUE(view.results.empty());
  // The runs field was not touched, so the count is 100. An unknown bough still uses up its runs
  // but yields no rows.
  EXPECT_EQ(view.runsDone, 100u);

  view.setBough(story("empty.qorl", kEmptyFork), "start");
  view.runsField.setText("5");
  view.startTest();
  // Five runs fit in one step of ten, so ten steps are ample and a stuck fork shows up quickly.
  runToEnd(view, 10);
  EXPECT_EQ(view.state, TestView::State::done);
  EXPECT_TRUE(view.results.empty());

  // This must come before the loop story starts: without a step limit, a single call to step would
  // not return.
  if (!kHasBudget<runtime::vm::Vm>) GTEST_SKIP() << "the machine has no instruction budget yet";
  view.setBough(story("loop.qorl", kLoop), "start");
  view.runsField.setText("3");
  view.startTest();
  runToEnd(view, 10);
  EXPECT_EQ(view.state, TestView::State::done);
  EXPECT_TRUE(view.results.empty());
}

TEST_F(TestViewTest, ReturnWhileRunningDoesNothing) {
  TestView view;
  platform::MemoryClipboard clipboard;
  view.setBough(story("a.qorl", kPlain), "start");
  view.runsFocused = true;
  view.runsField.setText("50");
  view.handleKeyDown(input::scancode::return_, {}, clipboard);
  ASSERT_EQ(view.state, TestView::State::running);
  view.step();
  ASSERT_EQ(view.runsDone, 10u);
  // The new text must not reach the test in progress. totalRuns is taken at the start, so it stays
  // 50 now and becomes 7 at the next start.
  view.runsField.setText("7");
  view.handleKeyDown(input::scancode::return_, {}, clipboard);
  view.handleKeyDown(88, {}, clipboard);  // keypad Enter
  EXPECT_EQ(view.runsDone, 10u);
  EXPECT_EQ(view.totalRuns, 50u);
  runToEnd(view);
  // Keypad Enter starts the next one.
  view.handleKeyDown(88, {}, clipboard);
  EXPECT_EQ(view.state, TestView::State::running);
  EXPECT_EQ(view.totalRuns, 7u);
  // Typed text drops CR and LF; other keys edit the field.
  view.runsField.setText("");
  view.handleTextInput("1\r\n2");
  EXPECT_EQ(view.runsField.text, "12");
  view.handleKeyDown(input::scancode::backspace, {}, clipboard);
  EXPECT_EQ(view.runsField.text, "1");
  // The field already holds "1", so the insertion is cut where the field is full, not refused as a
  // whole.
  view.handleTextInput(std::string(200, '9'));
  EXPECT_EQ(view.runsField.text.size(), TestView::kRunsFieldCapacity);
}

TEST_F(TestViewTest, ClicksFollowTheScrolledPanel) {
  TestView view;
  view.setBough(story("a.qorl", kPlain), "start");
  const ui::ViewArea area = ui::ViewArea::fromRect({10, 20, 400, 600}, 0, 0, 30);
  const auto l = TestView::layout(area, *canvas);
  // The last argument of the area is the scroll offset, which moves the row up: 20 + 48 - 30 = 38.
  EXPECT_FLOAT_EQ(l.rowY, 20 + 48 - 30);
  EXPECT_FLOAT_EQ(l.field.x, 10 + 12 + width("Runs:") + 8);
  EXPECT_FLOAT_EQ(l.button.x, l.field.x + 92);
  EXPECT_FLOAT_EQ(l.button.width, width("Run Test") + 24);

  // Where the unscrolled field would be: nothing.
  view.handleMouseDown(area, *canvas, l.field.x + 10, l.rowY + 30 + 12);
  EXPECT_FALSE(view.runsFocused);
  // The text begins 4 inside the field. A click 1.6 cells further goes to the nearest gap between
  // characters, which is cursor 2.
  view.handleMouseDown(area, *canvas, l.field.x + 4 + cell() * 1.6f, l.rowY + 12);
  EXPECT_TRUE(view.runsFocused);
  EXPECT_EQ(view.runsField.cursor, 2u);
  view.handleMouseMove(area, *canvas, l.button.x + 1, l.rowY + 1);
  EXPECT_TRUE(view.buttonHovered);
  // The point lies exactly on the right and bottom edges. The press both takes the focus from the
  // field and starts the test.
  view.handleMouseDown(area, *canvas, l.button.x + l.button.width, l.rowY + 24);  // inclusive edges
  EXPECT_FALSE(view.runsFocused);
  EXPECT_EQ(view.state, TestView::State::running);
}

TEST_F(TestViewTest, ResultsTableAndContentHeight) {
  TestView view;
  view.setBough(story("a.qorl", kPlain), "start");
  view.runsField.setText("12");
  view.startTest();
  runToEnd(view);
  const float Lc = canvas->fontAtlas(FontSlot::code)->lineHeight();
  // The three rows are start, middle and unused, so a bough with no visits still takes up height.
  EXPECT_FLOAT_EQ(view.contentHeight(*canvas), 84 + 13 + (Lc + 4) + 5 + 3 * (Lc + 4) + 12);
  const ui::ViewArea area = ui::ViewArea::fromRect({0, 0, 400, 600}, 0, 0, 0);
  ASSERT_TRUE(view.paint(*canvas, area, theme));
  // Each visits figure ends at x + w - 12.
  float rightmost = 0;
  for (const auto& g : glyphs()) rightmost = std::max(rightmost, g.x + g.width);
  EXPECT_LE(rightmost, 400 - 12 + 1.0f);
  // The lower bound keeps the first check from passing on text that stops well short of the edge:
  // the last glyph must end less than a cell before 388.
  EXPECT_GT(rightmost, 400 - 12 - cell());
}

TEST(TestViewFollow, BoughLineScan) {
  using frontend::token::Token;
  using frontend::token::TokenType;
  // Line 0 "=== a {", line 1 "x", line 2 "bough b {", line 3 "y", line 4 (last, long).
  const std::vector<std::size_t> starts = {0, 8, 10, 20, 22};
  std::vector<Token> tokens = {
      {.start = 0, .end = 3, .type = TokenType::bough},       {.start = 4, .end = 5, .type = TokenType::identifier},
      {.start = 8, .end = 9, .type = TokenType::identifier},  {.start = 10, .end = 15, .type = TokenType::bough},
      {.start = 20, .end = 21, .type = TokenType::identifier},
  };
  struct Case {
    std::size_t cursor;
    std::optional<std::size_t> line;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{2, 2}, Case{3, 2}, Case{4, 2}, Case{99, 2}}) {
    EXPECT_EQ(TestView::boughLineAtOrAbove(tokens, starts, c.cursor), c.line) << c.cursor;
  }
  // On the last line a token counts within 1,000 bytes of its start.
  tokens.push_back({.start = 22 + 999, .end = 22 + 1004, .type = TokenType::bough});
  EXPECT_EQ(TestView::boughLineAtOrAbove(tokens, starts, 4), 4u);
  tokens.back().start = 22 + 1000;
  EXPECT_EQ(TestView::boughLineAtOrAbove(tokens, starts, 4), 2u);
  // With no tokens or no line starts there is no line to report, whatever the cursor.
  EXPECT_FALSE(TestView::boughLineAtOrAbove({}, starts, 4));
  EXPECT_FALSE(TestView::boughLineAtOrAbove(tokens, {}, 4));
}

}  // namespace
