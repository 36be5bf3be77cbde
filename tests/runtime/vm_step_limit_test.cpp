// The instruction budget a host arms so that a story looping without a fork or
// its end cannot hang it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "backend/pipeline.h"
#include "module/module.h"
#include "runtime/vm.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using runtime::vm::Vm;

struct Played {
  std::string result;  // "end", "fork", "running" or the error message
  std::size_t lines = 0;
  std::string last_line;
  std::size_t yields = 0;
};

// Runs `bough` of `source` until it stops, with the budget armed at `limit`;
// with `slice` set, the budget is armed as a slice before every run and at
// most `maxRuns` runs are made.
Played play(const std::string& source, const std::string& bough, std::uint64_t limit, bool slice = false,
            std::size_t maxRuns = 0) {
  // A folder of its own: ctest runs this file's tests at the same time.
  const testsupport::TempDir folder;
  const fs::path dir = folder.path();
  std::ofstream(dir / "s.qorl") << source;
  auto mod = std::move(*module::Module::init((dir / "s.qorl").string()));
  auto bc = backend::pipeline::generateBytecode(*mod);
  EXPECT_TRUE(bc);
  Played played;
  struct Host : runtime::vm::Runner {
    Played* played = nullptr;
  } host;
  host.played = &played;
  host.onLine = [](runtime::vm::Runner& r, Vm& m, const runtime::vm::StoryLine& line) {
    ++static_cast<Host&>(r).played->lines;
    static_cast<Host&>(r).played->last_line = std::string(line.content);
    m.paused = false;
  };
  host.onChoices = [](runtime::vm::Runner&, Vm&, std::span<const runtime::vm::StoryChoice>) {};
  auto vm = Vm::init(*bc, host);
  EXPECT_TRUE(vm);
  EXPECT_TRUE((*vm)->start(bough));
  (*vm)->armStepLimit(limit);
  for (std::size_t runs = 0; (*vm)->canContinue(); ++runs) {
    if (slice) {
      if (runs == maxRuns) {
        played.result = "running";
        return played;
      }
      (*vm)->armStepSlice(limit);
    }
    if (auto r = (*vm)->run(); !r) {
      played.result = (*vm)->error_message;
      return played;
    }
    if ((*vm)->paused) {
      played.result = "fork";
      return played;
    }
    played.yields += (*vm)->yielded ? 1 : 0;
  }
  played.result = "end";
  return played;
}

const std::string kStory = R"(var n = 0
fn inc |x| {
    return x + 1
}
=== spin {
    :: "Around."
    => spin
}
=== loop {
    while true {
        n = inc(n)
    }
}
=== counted {
    while n < 1000 {
        n += 1
    }
    :: "done"
    fork {
        ~ "a" {
        }
    }
}
)";

TEST(VmStepLimit, StopsLoopsThatNeverReachAFork) {
  const std::string message =
      "Step limit reached: the story ran 5000 instructions without stopping at a fork or its end";
  const Played spin = play(kStory, "spin", 5000);
  EXPECT_EQ(spin.result, message);
  EXPECT_GT(spin.lines, 100u);
  EXPECT_LT(spin.lines, 5000u);
  EXPECT_EQ(play(kStory, "loop", 5000).result, message);
}

TEST(VmStepLimit, ZeroMeansNoneAndABudgetLeavesShortRunsAlone) {
  EXPECT_EQ(play(kStory, "counted", 0).result, "fork");
  EXPECT_EQ(play(kStory, "counted", 100'000).result, "fork");
  // Each of the thousand turns pays for its eleven instructions, not one step
  // a turn: 10,000 steps are not enough.
  EXPECT_NE(play(kStory, "counted", 10'000).result.find("Step limit reached"), std::string::npos);
  EXPECT_NE(play(kStory, "counted", 500).result.find("Step limit reached"), std::string::npos);
}

TEST(VmStepLimit, ASpentSliceYieldsAndTheStoryGoesOnWhereItStopped) {
  const std::string sums = R"(var n = 0
=== sums {
    for 1..3000 |i| {
        n += i
        if i % 1000 == 0 {
            :: "sum {n}"
        }
    }
    :: "end {n}"
}
)";
  const Played whole = play(sums, "sums", 0);
  ASSERT_EQ(whole.result, "end");
  struct Case {
    std::uint64_t slice;
  };
  for (const Case c : {Case{1}, Case{7}, Case{50}, Case{1000}}) {
    SCOPED_TRACE(c.slice);
    const Played sliced = play(sums, "sums", c.slice, true, 10'000'000);
    EXPECT_EQ(sliced.result, "end");
    EXPECT_EQ(sliced.lines, whole.lines);
    EXPECT_EQ(sliced.last_line, whole.last_line);
    EXPECT_GT(sliced.yields, 3000 / c.slice);
  }
  // Endless loops, with and without lines, never fail as slices: each run
  // stops with the slice spent (or after a line) and the story still runs.
  const Played spin = play(kStory, "spin", 5000, true, 2000);
  EXPECT_EQ(spin.result, "running");
  EXPECT_EQ(spin.lines, 2000u);
  const Played loop = play(kStory, "loop", 5000, true, 2000);
  EXPECT_EQ(loop.result, "running");
  EXPECT_EQ(loop.yields, 2000u);
  // Armed as a limit again, the same budget is an error as before.
  EXPECT_NE(play(kStory, "loop", 5000).result.find("Step limit reached"), std::string::npos);
}

TEST(VmStepLimit, ASliceSpentAtACallGoesOnWithTheCall) {
  // Every call is charged; `fib(n - 1)` runs as one step up to the call, so
  // a slice spent there must leave the function and its argument in place.
  const std::string calls = R"(var r = 0
fn fib |n| {
    if n < 2 {
        return n
    }
    return fib(n - 1) + fib(n - 2)
}
=== calls {
    r = fib(12)
    :: "fib {r}"
}
)";
  ASSERT_EQ(play(calls, "calls", 0).last_line, "fib 144");
  for (const std::uint64_t slice : {1, 2, 3, 7, 50}) {
    SCOPED_TRACE(slice);
    const Played sliced = play(calls, "calls", slice, true, 1'000'000);
    EXPECT_EQ(sliced.result, "end");
    EXPECT_EQ(sliced.last_line, "fib 144");
    EXPECT_GT(sliced.yields, 0u);
  }
}

}  // namespace
