#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "config/theme.h"
#include "input/keys.h"
#include "rendering/recording_canvas.h"
#include "runtime/snapshot.h"
#include "runtime/state.h"
#include "support/test_support.h"
#include "ui/views/story_view.h"

// g++ 12 (not clang) reports a false -Wrestrict overlap in string concatenation at -O3.
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

using ui::Rect;
using ui::StoryView;

// The right panel's area for a story drawn into `bounds`, not scrolled.
ui::ViewArea storyArea(const Rect& bounds) {
  return ui::ViewArea::fromRect(bounds, 0, 0, 0);
}
using PlayState = StoryView::PlayState;
using Kind = StoryView::EntryKind;

const std::string kForks = std::string(MIRVEL_SOURCE_DIR) + "/tests/views/fixtures/forks.qorl";
const std::string kBad = std::string(MIRVEL_SOURCE_DIR) + "/tests/views/fixtures/bad.qorl";

// The history as short texts: "L Speaker: text", "C a|b" (with "*n" for a
// selection), "S".
std::vector<std::string> summary(const StoryView& v) {
  std::vector<std::string> out;
  for (const auto& e : v.history) {
    switch (e.kind) {
      case Kind::line:
        out.push_back("L " + (e.speaker ? *e.speaker + ": " : std::string()) + e.text);
        break;
      case Kind::separator:
        out.push_back("S");
        break;
      case Kind::choices: {
        std::string s = "C";
        if (e.selected) s += "*" + std::to_string(*e.selected);
        s += " ";
        for (std::size_t i = 0; i < e.choices.size(); ++i) s += (i ? "|" : "") + e.choices[i];
        out.push_back(s);
        break;
      }
    }
  }
  return out;
}

std::string savedState(const StoryView& v) {
  std::string out;
  EXPECT_TRUE(runtime::state::State::serialize(*v.machine(), out));
  return out;
}

struct Expect {
  std::vector<std::string> history;
  std::vector<std::size_t> forks;
  std::size_t stash;
  std::uint64_t cursor;
  PlayState state;
  bool rewind;
  bool forward;
};

void check(const StoryView& v, const Expect& e, const char* step) {
  SCOPED_TRACE(step);
  EXPECT_EQ(summary(v), e.history);
  EXPECT_EQ(v.fork_entries, e.forks);
  EXPECT_EQ(v.stash.size(), e.stash);
  ASSERT_NE(v.machine(), nullptr);
  EXPECT_EQ(v.machine()->snapshot_cursor, e.cursor);
  EXPECT_EQ(v.play_state, e.state);
  EXPECT_EQ(v.buttonEnabled(StoryView::back_button), e.rewind);
  EXPECT_EQ(v.buttonEnabled(StoryView::forward_button), e.forward);
}

const std::vector<std::string> kMorning = {"L Narrator: Morning.", "C North|South"};

TEST(StoryView, RewindAndFastForwardRestoreHistoryAndState) {
  StoryView v;
  v.clock = 1000;
  v.startStory(kForks, "start", std::nullopt);
  check(v, {kMorning, {1}, 0, 1, PlayState::waiting, false, false}, "start");
  const std::string atFirst = savedState(v);
  v.back();  // disabled with one choice point
  check(v, {kMorning, {1}, 0, 1, PlayState::waiting, false, false}, "rewind ignored");

  v.selectChoice(0);
  const std::vector<std::string> afterNorth = {"L Narrator: Morning.", "C*0 North|South", "S", "L You go north.",
                                               "L Narrator: Noon.",    "C Rest|Walk"};
  check(v, {afterNorth, {1, 5}, 0, 2, PlayState::waiting, true, false}, "north");
  const std::string atSecond = savedState(v);
  EXPECT_NE(atFirst, atSecond);  // gold changed

  v.back();
  check(v, {kMorning, {1}, 1, 1, PlayState::waiting, false, true}, "rewind");
  EXPECT_EQ(savedState(v), atFirst);  // the state is restored, not only the text
  EXPECT_EQ(v.stash.back().taken, 0u);
  EXPECT_EQ(v.machine()->choices.size(), 2u);

  v.forward();
  check(v, {afterNorth, {1, 5}, 0, 2, PlayState::waiting, true, false}, "fast-forward");
  EXPECT_EQ(savedState(v), atSecond);

  // Choosing after a Rewind: the next fork empties the stash.
  v.back();
  v.selectChoice(1);
  check(v,
        {{"L Narrator: Morning.", "C*1 North|South", "S", "L You go south.", "L Narrator: Noon.", "C Rest|Walk"},
         {1, 5},
         0,
         2,
         PlayState::waiting,
         true,
         false},
        "south after rewind");
}

TEST(StoryView, RewindAndFastForwardFromTheEnd) {
  StoryView v;
  v.startStory(kForks, "start", std::nullopt);
  for (std::size_t pick : {0u, 1u, 0u, 1u}) v.selectChoice(pick);
  ASSERT_EQ(v.play_state, PlayState::ended);
  const auto ended = summary(v);
  ASSERT_EQ(ended.back(), "L Bye.");
  ASSERT_EQ(v.fork_entries.size(), 4u);
  const std::size_t evening = v.fork_entries[2];

  // From the end, Rewind returns to the choice point before the last.
  v.back();
  EXPECT_EQ(v.play_state, PlayState::waiting);
  EXPECT_EQ(v.history.size(), evening + 1);
  EXPECT_EQ(summary(v).back(), "C Sing|Hum");
  EXPECT_EQ(v.fork_entries.size(), 3u);

  // Fast-Forward brings the hub back as the pending choice point: unmarked,
  // clickable, and the story goes on from it.
  v.forward();
  EXPECT_EQ(v.play_state, PlayState::waiting);
  EXPECT_EQ(summary(v).back(), "C Again|Leave");
  EXPECT_EQ(v.history[evening].selected, 0u);
  EXPECT_EQ(v.fork_entries.size(), 4u);
  EXPECT_EQ(v.fork_entries.back(), v.history.size() - 1);
  v.selectChoice(1);
  EXPECT_EQ(v.play_state, PlayState::ended);
  EXPECT_EQ(summary(v), ended);
}

TEST(StoryView, FortyForksUnderTheSnapshotLimit) {
  StoryView v;
  v.startStory(kForks, "hub", std::nullopt);
  for (int i = 0; i < 39; ++i) v.selectChoice(0);  // "Again": 40 choice points in all
  ASSERT_EQ(v.fork_entries.size(), 40u);
  ASSERT_EQ(v.machine()->snapshots.size(), StoryView::kSnapshotLimit);
  int rewinds = 0;
  while (v.buttonEnabled(StoryView::back_button)) {
    v.back();
    ++rewinds;
    ASSERT_LT(rewinds, 100);
  }
  EXPECT_EQ(rewinds, 31);
  EXPECT_EQ(v.machine()->snapshot_cursor, 1u);
  EXPECT_EQ(v.play_state, PlayState::waiting);
  EXPECT_EQ(v.stash.size(), 31u);
}

TEST(StoryView, SelectChoiceChecksTheIndexFirst) {
  StoryView v;
  v.startStory(kForks, "start", std::nullopt);
  v.selectChoice(7);
  EXPECT_EQ(v.play_state, PlayState::ended);
  EXPECT_FALSE(v.history[1].selected.has_value());
}

struct FailureCase {
  const char* name;
  std::string file, bough;
  std::optional<std::string> save;
  std::vector<std::string> errors;  // texts of the "Error" entries
  PlayState state;
};

// A remembered save that cannot be read is named with the reader's own
// reason (where and what), as the harness gives it, not one bare error code
// for every kind of damage; the story still starts.
TEST(StoryView, AnUnreadableSaveGivesTheReadersReason) {
  testsupport::TempDir dir;
  const struct {
    const char* name;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"empty", "",
       "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; "
       "expected '[', '{', or a literal"},
      {"truncated", "{\"__version\": 2, \"globa",
       "parse error at line 1, column 24: syntax error while parsing object key - invalid string: "
       "missing closing quote; last read: '\"globa'; expected string literal"},
      {"bad UTF-8", "{\"__version\": 2, \"x\": \"\xff\xfe\"}",
       "parse error at line 1, column 24: syntax error while parsing value - invalid string: "
       "ill-formed UTF-8 byte; last read: '\"\xFF'"},
      {"NUL", std::string("{\"__version\": 2,") + '\0' + "}",
       "parse error at line 1, column 17: syntax error while parsing object key - unexpected end of input; "
       "expected string literal"},
      {"20,000 deep", std::string(20000, '[') + std::string(20000, ']'), "the document is nested too deeply"},
      {"a 5 MB string", "{\"__version\": \"" + std::string(5u << 20, 'a') + "\"}", "a token is longer than 4 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::writeAll(dir / "save.json", c.bytes);
    StoryView v;
    v.startStory(kForks, "start", dir / "save.json");
    std::vector<std::string> errors;
    for (const auto& e : v.history) {
      if (e.kind == Kind::line && e.speaker == "Error") errors.push_back(e.text);
    }
    EXPECT_EQ(errors, std::vector<std::string>{"Failed to load save: " + c.reason});
    EXPECT_EQ(v.play_state, PlayState::waiting);
  }
}

// A save holding an enum value that the story has deleted since: the story
// plays with the declared value, and the panel says what the save held and
// what the story keeps, as the harness does.
TEST(StoryView, ASavedEnumValueDeletedSinceIsNamed) {
  testsupport::TempDir dir;
  const auto story = dir / "clock.qorl";
  testsupport::writeAll(story, "enum Clock { Dawn, Noon, Dusk }\nvar clock = Clock.Dawn\n"
                               "=== start {\n  clock = Clock.Dusk\n  :: \"It is {clock}.\"\n}\n");
  {
    StoryView v;
    v.startStory(story, "start", std::nullopt);
    ASSERT_EQ(summary(v), (std::vector<std::string>{"L It is Dusk."}));
    testsupport::writeAll(dir / "save.json", savedState(v));
  }
  testsupport::writeAll(story, "enum Clock { Dawn, Noon }\nvar clock = Clock.Dawn\n"
                               "=== start {\n  :: \"It is {clock}.\"\n}\n");
  StoryView v;
  const std::string save = dir / "save.json";
  v.startStory(story, "start", save);
  EXPECT_EQ(summary(v), (std::vector<std::string>{
                            "L Notice: Save save.json: 'clock' was saved as Clock.Dusk, which enum Clock no longer "
                            "has: it keeps its declared value",
                            "L It is Dawn."}));
}

TEST(StoryView, StartFailures) {
  testsupport::TempDir dir;
  testsupport::writeAll(dir / "bad.json", "{not json");
  const std::vector<FailureCase> cases = {
      {"missing folder", "/nonexistent/x.qorl", "start", {}, {"Failed to load x.qorl: no such file"}, PlayState::ended},
      {"missing file", dir / "none.qorl", "start", {}, {"Could not compile none.qorl: no such file"}, PlayState::ended},
      {"three diagnostics", kBad, "start", {},
       {"Compile error: Expected current token to be '[identifier]', found '='",
        "Compile error: Expected current token to be '[identifier]', found '='",
        "Compile error: Expected current token to be '[identifier]', found '='"},
       PlayState::ended},
      {"missing bough", kForks, "nowhere", {}, {"Could not find bough 'nowhere': there is no such bough"}, PlayState::ended},
      {"missing save still starts", kForks, "start", dir / "none.json", {"Failed to open save none.json: no such file"},
       PlayState::waiting},
      {"unreadable save still starts", kForks, "start", dir / "bad.json", {"Failed to load save: parse error at line 1, column 3: syntax error while parsing object key - "
        "invalid literal; last read: '{no'; expected string literal"},
       PlayState::waiting},
      {"runtime error", kForks, "crash", {}, {}, PlayState::ended},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoryView v;
    v.startStory(c.file, c.bough, c.save);
    std::vector<std::string> errors;
    for (const auto& e : v.history) {
      if (e.kind == Kind::line && e.speaker == "Error") {
        errors.push_back(e.text);
        EXPECT_EQ(e.created, 0u);
      }
    }
    if (std::string(c.name) == "runtime error") {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_NE(errors[0].find("Unsupported interpolated type"), std::string::npos) << errors[0];
      EXPECT_NE(errors[0].find(" (at forks.qorl:"), std::string::npos) << "the error names its place: " << errors[0];
    } else {
      EXPECT_EQ(errors, c.errors);
    }
    EXPECT_EQ(v.play_state, c.state);
    if (c.state == PlayState::ended) {
      for (std::size_t b : {0u, 2u, 3u, 4u, 5u}) EXPECT_TRUE(v.buttonVisible(b)) << b;
      EXPECT_FALSE(v.buttonVisible(StoryView::save_as_button));
    }
  }
}

// Slices until the story stops running (at most `maxSlices`).
void playOut(StoryView& v, std::size_t maxSlices) {
  for (std::size_t i = 0; i < maxSlices && v.running(); ++i) v.runSlice();
}

std::size_t lineCount(const StoryView& v) {
  return static_cast<std::size_t>(
      std::count_if(v.history.begin(), v.history.end(), [](const auto& e) { return e.kind == Kind::line; }));
}

// Stories that never stop for a fork run a slice a frame, each slice short,
// until Stop or Escape ends them; then nothing runs.
TEST(StoryView, EndlessStoriesRunInSlicesUntilStopped) {
  struct Case {
    const char* bough;
    bool lines;
    bool byEscape;
  };
  for (const Case c : {Case{"spin", true, false}, Case{"spin", true, true}, Case{"forever", false, false},
                       Case{"forever", false, true}}) {
    SCOPED_TRACE(std::string(c.bough) + (c.byEscape ? " escape" : " stop"));
    StoryView v;
    v.slice_budget_ns = 1'000'000;
    v.startStory(kForks, c.bough, std::nullopt);
    EXPECT_EQ(v.play_state, PlayState::running);
    EXPECT_TRUE(v.running());
    EXPECT_TRUE(v.needsFrame());
    EXPECT_TRUE(v.buttonVisible(StoryView::stop_button));
    EXPECT_TRUE(v.buttonEnabled(StoryView::stop_button));
    const auto gold = [&] {
      for (const auto& g : v.machine()->program().globals) {
        if (g.name == "gold") return v.machine()->globals.at(g.index).asNumber();
      }
      ADD_FAILURE() << "no gold";
      return 0.0f;
    };
    const float before = gold();
    for (int frame = 0; frame < 40; ++frame) v.runSlice();
    EXPECT_EQ(v.play_state, PlayState::running);
    EXPECT_TRUE(v.history.empty() || v.history.back().speaker != "Error");
    if (c.lines) {
      EXPECT_GT(v.history.size() + v.hidden_lines, 40u);
      EXPECT_LE(v.history.size(), StoryView::kHistoryCap + StoryView::kTrimChunk);
    } else {
      EXPECT_TRUE(v.history.empty());
      EXPECT_NE(gold(), before);  // it did run
    }
    if (c.byEscape) {
      v.handleKeyDown(input::scancode::escape);
    } else {
      v.handleMouseDown(storyArea(Rect{800, 40, 400, 600}), v.getToolbarLayout(Rect{800, 40, 400, 600}).x[StoryView::stop_button] + 5.0f, 50.0f);
    }
    EXPECT_EQ(v.play_state, PlayState::ended);
    EXPECT_TRUE(v.stopped);
    EXPECT_FALSE(v.running());
    EXPECT_FALSE(v.buttonVisible(StoryView::stop_button));
    // Nothing runs once stopped.
    const std::size_t kept = v.history.size();
    const float goldNow = gold();
    for (int frame = 0; frame < 5; ++frame) v.runSlice();
    EXPECT_EQ(v.history.size(), kept);
    EXPECT_EQ(gold(), goldNow);
    v.clock += 10'000;  // past every fade
    EXPECT_FALSE(v.needsFrame());
    // Restart runs it again.
    v.restart();
    EXPECT_EQ(v.play_state, PlayState::running);
    EXPECT_FALSE(v.stopped);
  }
}

TEST(StoryView, AMillionLinesPlayToTheEndWithABoundedHistory) {
  testsupport::TempDir dir;
  testsupport::writeAll(dir / "long.qorl", "=== start {\n    for 1..1000000 |i| {\n        :: \"line {i}\"\n    }\n}\n");
  StoryView v;
  v.startStory(dir / "long.qorl", "start", std::nullopt);
  EXPECT_EQ(v.play_state, PlayState::running);
  playOut(v, 1'000'000);
  ASSERT_EQ(v.play_state, PlayState::ended);
  EXPECT_FALSE(v.stopped);
  ASSERT_FALSE(v.history.empty());
  EXPECT_NE(v.history.back().speaker, "Error");
  EXPECT_LE(v.history.size(), StoryView::kHistoryCap + StoryView::kTrimChunk);
  EXPECT_GE(v.history.size(), StoryView::kHistoryCap);
  const std::size_t total = v.hidden_lines + lineCount(v);
  EXPECT_GE(total, 999'999u);
  EXPECT_LE(total, 1'000'000u);
  EXPECT_EQ(v.history.back().text, "line " + std::to_string(total));
  EXPECT_EQ(v.history.front().text, "line " + std::to_string(v.hidden_lines + 1));
}

// Lines dropped from the front of the history take their choice points with
// them: Rewind works back to the oldest kept one and no further.
TEST(StoryView, RewindStaysCorrectWithinTheKeptHistory) {
  testsupport::TempDir dir;
  testsupport::writeAll(dir / "s.qorl", R"(=== start {
    fork {
        ~ "A" {
            => mid
        }
    }
}
=== mid {
    for 1..7000 |i| {
        :: "filler {i}"
    }
    fork {
        ~ "B" {
            => last
        }
    }
}
=== last {
    :: "last line"
    fork {
        ~ "C" {
            :: "the end"
        }
    }
}
)");
  StoryView v;
  v.startStory(dir / "s.qorl", "start", std::nullopt);
  v.selectChoice(0);
  playOut(v, 100'000);
  ASSERT_EQ(v.play_state, PlayState::waiting);
  EXPECT_GT(v.hidden_lines, 0u);
  ASSERT_EQ(v.fork_entries.size(), 1u);  // fork A went with the dropped lines
  EXPECT_FALSE(v.buttonEnabled(StoryView::back_button));
  EXPECT_EQ(v.history[v.fork_entries[0]].choices, std::vector<std::string>{"B"});
  v.selectChoice(0);
  ASSERT_EQ(v.play_state, PlayState::waiting);
  ASSERT_EQ(v.fork_entries.size(), 2u);
  EXPECT_EQ(v.history.back().choices, std::vector<std::string>{"C"});
  ASSERT_TRUE(v.buttonEnabled(StoryView::back_button));
  v.back();
  EXPECT_EQ(v.play_state, PlayState::waiting);
  ASSERT_EQ(v.fork_entries.size(), 1u);
  EXPECT_EQ(v.history.back().choices, std::vector<std::string>{"B"});
  EXPECT_FALSE(v.history.back().selected.has_value());
  v.selectChoice(0);
  EXPECT_EQ(v.history[v.history.size() - 2].text, "last line");
  EXPECT_EQ(v.history.back().choices, std::vector<std::string>{"C"});
}

TEST(StoryView, RestartDropsTheSave) {
  testsupport::TempDir dir;
  testsupport::writeAll(dir / "bad.json", "{not json");
  StoryView v;
  v.startStory(kForks, "start", dir / "bad.json");
  ASSERT_EQ(v.history.front().speaker, "Error");
  v.selectChoice(0);
  v.restart();
  EXPECT_EQ(summary(v), kMorning);
  EXPECT_EQ(v.file_path, kForks);
  EXPECT_EQ(v.bough_path, "start");
}

TEST(StoryView, NumberKeys) {
  StoryView v;
  v.startStory(kForks, "four", std::nullopt);
  v.handleKeyDown(34);  // "5": four choices only
  EXPECT_EQ(v.play_state, PlayState::waiting);
  EXPECT_FALSE(v.history.back().selected.has_value());
  v.handleKeyDown(33);  // "4"
  EXPECT_EQ(v.history[0].selected, 3u);
  EXPECT_EQ(summary(v).back(), "L 4");
}

class StoryPaint : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = rendering::RecordingCanvas::create();
    ASSERT_TRUE(created);
    canvas = std::move(*created);
    ASSERT_TRUE(canvas->loadFonts(14, 15));
    ASSERT_TRUE(canvas->beginFrame());
  }
  std::unique_ptr<rendering::RecordingCanvas> canvas;
  const Rect panel{800, 40, 400, 600};
};

TEST_F(StoryPaint, FadeInStagger) {
  StoryView v;
  v.clock = 10'000;
  v.startStory(kForks, "lines", std::nullopt);
  // "One." and "Two." arrive in one frame: 160 ms apart.
  ASSERT_EQ(v.history.size(), 2u);
  struct At {
    std::uint64_t clock;
    float first, second;
  };
  for (const At& a : std::vector<At>{{10'000, 0.0f, 0.0f},
                                     {10'100, 1.0f - 0.8f * 0.8f, 0.0f},
                                     {10'250, 1.0f - 0.5f * 0.5f, 1.0f - 0.82f * 0.82f},
                                     {10'410, 1.0f - 0.18f * 0.18f, 1.0f - 0.5f * 0.5f},
                                     {10'500, 1.0f, 1.0f - 0.32f * 0.32f},
                                     {10'660, 1.0f, 1.0f}}) {
    v.clock = a.clock;
    EXPECT_NEAR(v.entryAlpha(0), a.first, 1e-5) << a.clock;
    EXPECT_NEAR(v.entryAlpha(1), a.second, 1e-5) << a.clock;
  }
  EXPECT_EQ(v.entryAlpha(0), 1.0f);
  // An error entry is opaque at once.
  v.startStory("/nonexistent/x.qorl", "start", std::nullopt);
  v.clock = 1;
  EXPECT_EQ(v.entryAlpha(0), 1.0f);
}

TEST_F(StoryPaint, FindWrapBreak) {
  rendering::font::Atlas* f = canvas->fontAtlas(rendering::FontSlot::ui);
  const float w = canvas->measureText(rendering::FontSlot::ui, "hello ");
  struct Case {
    std::string text;
    std::size_t start;
    float width;
    std::size_t end;
  };
  const std::vector<Case> cases = {
      {"hello world", 0, w + 1.0f, 5},      // breaks at the last space
      {"helloworld", 0, w - 10.0f, 0},      // overflowing byte (filled below)
      {"hello world", 6, 1000.0f, 11},      // the whole rest fits
      {"wide", 0, 0.5f, 1},                 // a glyph wider than the width: one byte
      {"wide", 4, 10.0f, 4},                // at the end
  };
  for (const auto& c : cases) {
    std::size_t expected = c.end;
    if (c.text == "helloworld") {
      // The first byte whose advance passes the width.
      for (std::size_t i = 1; i <= c.text.size(); ++i) {
        if (canvas->measureText(rendering::FontSlot::ui, c.text.substr(0, i)) > c.width) {
          expected = i - 1;
          break;
        }
      }
    }
    EXPECT_EQ(StoryView::findWrapBreak(f, c.text, c.start, c.width), expected) << c.text << " " << c.width;
  }
  EXPECT_EQ(StoryView::findWrapBreak(nullptr, "abc", 0, 10.0f), 3u);
}

TEST_F(StoryPaint, ChoiceRectsHoverClicksAndToolbar) {
  StoryView v;
  v.clock = 5'000;
  v.startStory(kForks, "start", std::nullopt);
  ASSERT_TRUE(v.paint(*canvas, storyArea(panel), config::activeTheme()));
  ASSERT_EQ(v.choice_rects.size(), 2u);
  const ui::Rect& r0 = v.choice_rects[0].rect;
  EXPECT_EQ(r0.x, 808.0f);
  EXPECT_EQ(r0.width, 384.0f);
  EXPECT_EQ(v.choice_rects[1].rect.y, r0.y + r0.height);

  // Toolbar: Restart rightmost at x + w - 40, every 38 to the left; Save and
  // Load hidden while waiting.
  const auto layout = v.getToolbarLayout(panel);
  ASSERT_EQ(layout.count, 3u);
  EXPECT_EQ(layout.order[0], StoryView::restart_button);
  EXPECT_EQ(layout.x[StoryView::restart_button], 1160.0f);
  EXPECT_EQ(layout.x[StoryView::forward_button], 1122.0f);
  EXPECT_EQ(layout.x[StoryView::back_button], 1084.0f);
  auto tip = v.tooltipInfo(StoryView::back_button, panel);
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->text, "Rewind");
  EXPECT_EQ(tip->anchor.x, 1084.0f);
  EXPECT_EQ(tip->anchor.y, 40.0f);
  EXPECT_FALSE(v.tooltipInfo(StoryView::save_button, panel));

  // Hover: a disabled button is not hovered; a choice row is.
  v.handleMouseMove(storyArea(panel), 1090.0f, 50.0f);
  EXPECT_FALSE(v.hovered_button);
  v.handleMouseMove(storyArea(panel), 1170.0f, 50.0f);
  EXPECT_EQ(v.hovered_button, StoryView::restart_button);
  v.handleMouseMove(storyArea(panel), 900.0f, v.choice_rects[1].rect.y + 1.0f);
  EXPECT_EQ(v.hovered_choice, 1u);

  // A click on the second row takes it. The next fork's second row is not
  // shown hovered: the pointer has not moved over it.
  v.handleMouseDown(storyArea(panel), 900.0f, v.choice_rects[1].rect.y + 1.0f);
  EXPECT_EQ(v.history[1].selected, 1u);
  EXPECT_EQ(v.play_state, PlayState::waiting);
  EXPECT_FALSE(v.hovered_choice);
  ASSERT_TRUE(v.paint(*canvas, storyArea(panel), config::activeTheme()));
  ASSERT_FALSE(v.choice_rects.empty());
  v.handleMouseMove(storyArea(panel), 900.0f, v.choice_rects[0].rect.y + 1.0f);
  EXPECT_EQ(v.hovered_choice, 0u);
  // The Rewind button now works by click.
  v.handleMouseDown(storyArea(panel), 1090.0f, 50.0f);
  EXPECT_EQ(summary(v), kMorning);
}

TEST_F(StoryPaint, EndedStoryPaintsEndAndContentHeight) {
  StoryView v;
  v.startStory(kForks, "lines", std::nullopt);
  ASSERT_EQ(v.play_state, PlayState::ended);
  ASSERT_TRUE(v.paint(*canvas, storyArea(panel), config::activeTheme()));
  const float lh = canvas->fontAtlas(rendering::FontSlot::ui)->lineHeight();
  // Two lines with a speaker each, the end marker.
  EXPECT_FLOAT_EQ(v.contentHeight(*canvas), 48.0f + 2.0f * (lh + 2.0f + lh + lh / 2.0f) + lh + 12.0f);
  auto target = v.takeScrollTarget(*canvas, 100.0f);
  ASSERT_TRUE(target);
  EXPECT_FLOAT_EQ(*target, std::max(v.contentHeight(*canvas) - 70.0f, 0.0f));
  EXPECT_FALSE(v.takeScrollTarget(*canvas, 100.0f));
  EXPECT_TRUE(v.buttonVisible(StoryView::save_button));
  EXPECT_FALSE(v.buttonVisible(StoryView::save_as_button));
  v.save_name = "slot";
  EXPECT_TRUE(v.buttonVisible(StoryView::save_as_button));
  // Save, Load and Save As raise their requests.
  const auto layout = v.getToolbarLayout(panel);
  v.handleMouseDown(storyArea(panel), layout.x[StoryView::save_button] + 5.0f, 50.0f);
  v.handleMouseDown(storyArea(panel), layout.x[StoryView::load_button] + 5.0f, 50.0f);
  EXPECT_TRUE(v.save_request);
  EXPECT_TRUE(v.load_request);
  EXPECT_FALSE(v.save_as_request);
}

// Every button has one place whatever the state: Restart, Fast-Forward and
// Rewind from the right, then Load, Save and the place kept for Save As.
TEST_F(StoryPaint, ToolbarButtonsKeepTheirPlacesInEveryState) {
  StoryView v;
  const float right = panel.x + panel.width - 40.0f;
  const std::array<float, StoryView::kButtonCount> places = {right, right - 5 * 38.0f, right - 4 * 38.0f,
                                                             right - 3 * 38.0f, right - 38.0f, right - 2 * 38.0f,
                                                             right - 6 * 38.0f};
  struct Case {
    const char* bough;
    std::optional<std::string> save_name;
    std::vector<std::size_t> shown;  // right to left
  };
  using B = StoryView::Button;
  const Case cases[] = {
      {"start", std::nullopt, {B::restart_button, B::forward_button, B::back_button}},
      {"spin", std::nullopt, {B::restart_button, B::forward_button, B::back_button, B::stop_button}},
      {"lines", std::nullopt, {B::restart_button, B::forward_button, B::back_button, B::load_button, B::save_button}},
      {"lines", "slot",
       {B::restart_button, B::forward_button, B::back_button, B::load_button, B::save_button, B::save_as_button}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bough) + (c.save_name ? " named" : ""));
    v.save_name = c.save_name;
    v.startStory(kForks, c.bough, std::nullopt);
    const auto layout = v.getToolbarLayout(panel);
    EXPECT_EQ(std::vector<std::size_t>(layout.order.begin(), layout.order.begin() + layout.count), c.shown);
    for (std::size_t b = 0; b < StoryView::kButtonCount; ++b) EXPECT_EQ(layout.x[b], places[b]) << b;
    // Each shown button's tooltip is anchored at its place.
    for (std::size_t b : c.shown) {
      const auto tip = v.tooltipInfo(b, panel);
      ASSERT_TRUE(tip);
      EXPECT_EQ(tip->anchor.x, places[b]);
    }
  }
}

// Narrow panels and long words never stall the layout.
TEST_F(StoryPaint, WrappingAlwaysAdvances) {
  StoryView v;
  v.startStory(kForks, "lines", std::nullopt);
  v.history[0].text = std::string(200, 'W') + " " + std::string(3, '\xE2');
  for (int width : {25, 26, 30, 60}) {
    ASSERT_TRUE(v.paint(*canvas, storyArea(Rect{0, 0, static_cast<float>(width), 300}), config::activeTheme())) << width;
    EXPECT_GT(v.contentHeight(*canvas), 0.0f);
  }
}

TEST_F(StoryPaint, RunningAndHiddenLinesAreShown) {
  std::vector<rendering::TextLogEntry> log;
  canvas->setTextLog(&log);
  const auto drew = [&](const std::string& text) {
    return std::any_of(log.begin(), log.end(), [&](const auto& e) { return e.text == text; });
  };
  StoryView v;
  v.startStory(kForks, "forever", std::nullopt);
  ASSERT_TRUE(v.running());
  ASSERT_TRUE(v.paint(*canvas, storyArea(panel), config::activeTheme()));
  EXPECT_TRUE(drew(std::string(StoryView::kRunningText)));
  const float lh = canvas->fontAtlas(rendering::FontSlot::ui)->lineHeight();
  EXPECT_FLOAT_EQ(v.contentHeight(*canvas), 48.0f + lh + 12.0f);
  v.stop();
  log.clear();
  ASSERT_TRUE(v.paint(*canvas, storyArea(panel), config::activeTheme()));
  EXPECT_TRUE(drew("--- Stopped ---"));
  EXPECT_FALSE(drew(std::string(StoryView::kRunningText)));

  StoryView s;
  s.slice_budget_ns = 1'000'000;
  s.clock = 5'000;
  s.startStory(kForks, "spin", std::nullopt);
  while (s.hidden_lines == 0) s.runSlice();
  // Hundreds of lines in one frame do not wait for a fade: they show at once.
  ASSERT_EQ(s.history.back().created, 5'000u);
  EXPECT_EQ(s.entryAlpha(s.history.size() - 1), 1.0f);
  log.clear();
  ASSERT_TRUE(s.paint(*canvas, storyArea(panel), config::activeTheme()));
  EXPECT_TRUE(drew(std::to_string(s.hidden_lines) + " earlier lines not shown"));
  EXPECT_FLOAT_EQ(s.contentHeight(*canvas),
                  48.0f + lh + lh / 2.0f + static_cast<float>(s.history.size()) * (lh + lh / 2.0f) + lh + 12.0f);
}

}  // namespace

// A choice longer than the panel is wide wraps under its own first letter, as
// a dialogue line does: nothing runs past the panel, the words are all there,
// and the row (its click rectangle and highlight) holds every piece.
TEST_F(StoryPaint, LongChoicesWrapInsideThePanel) {
  std::vector<rendering::TextLogEntry> log;
  canvas->setTextLog(&log);
  const std::string kLong = "Tell Mara that you saw her brother's boat slip out past the breakwater";
  const Rect narrow{800, 40, 300, 600};
  StoryView v;
  v.startStory(kForks, "start", std::nullopt);
  ASSERT_EQ(v.history.size(), 2u);
  v.history[1].choices[0] = kLong;
  v.history[1].wrap_width = -1.0f;  // the text changed under the cache
  ASSERT_TRUE(v.paint(*canvas, storyArea(narrow), config::activeTheme()));

  const float right = narrow.x + narrow.width - 12.0f;
  std::string words;
  float firstX = -1.0f;
  std::vector<float> rows;
  for (const auto& e : log) {
    if (e.slot != static_cast<std::uint8_t>(rendering::FontSlot::code) || e.text.starts_with("[")) continue;
    if (e.text == "South") continue;
    EXPECT_LE(e.x + canvas->measureText(rendering::FontSlot::code, e.text), right + 0.5f) << e.text;
    if (firstX < 0.0f) firstX = e.x;
    EXPECT_EQ(e.x, firstX) << e.text;  // continuation pieces start under the first
    words += (words.empty() ? "" : " ") + e.text;
    rows.push_back(e.y);
  }
  EXPECT_EQ(words, kLong);
  ASSERT_GE(rows.size(), 3u);

  ASSERT_EQ(v.choice_rects.size(), 2u);
  const Rect& first = v.choice_rects[0].rect;
  const float codeLine = canvas->fontAtlas(rendering::FontSlot::code)->lineHeight();
  EXPECT_GE(first.y + first.height, rows.back() + codeLine);  // the last piece is inside its row
  EXPECT_EQ(v.choice_rects[1].rect.y, first.y + first.height);
  // The second row's label is drawn where its rectangle is, below every piece.
  const auto second = std::find_if(log.begin(), log.end(), [](const auto& e) { return e.text == "[2] "; });
  ASSERT_NE(second, log.end());
  EXPECT_GE(second->y, rows.back() + codeLine);
  // A click on the last piece takes the long choice.
  v.handleMouseDown(storyArea(narrow), first.x + 20.0f, rows.back() + 1.0f);
  EXPECT_EQ(v.history[1].selected, 0u);
}

// A speaker's name takes the theme's speaker colour, the line its text colour.
TEST_F(StoryPaint, SpeakersTakeTheSpeakerColour) {
  std::vector<rendering::TextLogEntry> log;
  canvas->setTextLog(&log);
  StoryView v;
  v.startStory(kForks, "start", std::nullopt);
  config::Theme theme = config::activeTheme();
  theme.syntax.speaker = rendering::Color{0.9f, 0.1f, 0.2f, 1.0f};
  ASSERT_TRUE(v.paint(*canvas, storyArea(panel), theme));
  const auto drawn = [&](std::string_view text) {
    return std::find_if(log.begin(), log.end(), [&](const auto& e) { return e.text == text; });
  };
  ASSERT_NE(drawn("Narrator"), log.end());
  EXPECT_EQ(drawn("Narrator")->color, theme.syntax.speaker);
  ASSERT_NE(drawn("Morning."), log.end());
  EXPECT_EQ(drawn("Morning.")->color, theme.editor.text);
}
