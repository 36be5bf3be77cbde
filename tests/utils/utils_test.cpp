#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <span>
#include <string>
#include <atomic>
#include <chrono>
#include <thread>

#include "utils/memory.h"
#include "utils/random.h"
#include "utils/result.h"
#include "utils/uuid.h"
#include "utils/wyhash.h"

namespace {

using utils::uuid::UUID;

TEST(Wyhash, PublishedVectors) {
  struct Case {
    std::uint64_t seed;
    std::uint64_t expected;
    const char* input;
  };
  // The published test vectors of the final-4 reference.
  const Case cases[] = {
      {0, 0x409638ee2bde459ull, ""},
      {1, 0xa8412d091b5fe0a9ull, "a"},
      {2, 0x32dd92e4b2915153ull, "abc"},
      {3, 0x8619124089a3a16bull, "message digest"},
      {4, 0x7a43afb61d7f5f40ull, "abcdefghijklmnopqrstuvwxyz"},
      {5, 0xff42329b90e50d58ull, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"},
      {6, 0xc39cab13b115aad3ull,
       "12345678901234567890123456789012345678901234567890123456789012345678901234567890"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utils::wyhash::hash(c.seed, std::string_view(c.input)), c.expected) << '"' << c.input << '"';
  }
}

TEST(Random, SplitMixAndXoshiroAreDeterministic) {
  utils::random::Xoshiro256 a(42), b(42), c(43);
  for (int i = 0; i < 8; ++i) {
    const auto x = a.next();
    EXPECT_EQ(x, b.next());
    EXPECT_NE(x, c.next());
  }
  for (std::uint64_t bound : {1ull, 2ull, 3ull, 10ull, 1ull << 40}) {
    for (int i = 0; i < 100; ++i) EXPECT_LT(a.below(bound), bound);
  }
  EXPECT_EQ(a.below(0), 0u);
}

TEST(Random, SeededThreadGeneratorRepeats) {
  using utils::random::Stream;
  utils::random::seedThreadGenerator(Stream::Builtins, 7);
  const auto first = utils::random::threadGenerator(Stream::Builtins).next();
  utils::random::seedThreadGenerator(Stream::Builtins, 7);
  EXPECT_EQ(utils::random::threadGenerator(Stream::Builtins).next(), first);
}

TEST(Uuid, WorkedValues) {
  EXPECT_EQ(UUID::create(0).view(), "V0Z3WLFC-3EZR4ZYN");
  EXPECT_EQ(UUID::create(1).view(), "LJ4UN904-3APUAQQM");
  EXPECT_EQ(UUID::create(12345), UUID::create(12345));
}

TEST(Uuid, FromString) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"00000000-00000000", true},
      {"V0Z3WLFC-3EZR4ZYN", true},
      {"V0Z3WLFc-3EZR4ZYN", false},   // lower case
      {"V0Z3WLF-C3EZR4ZYN", false},   // dash at 7
      {"V0Z3WLFC-3EZR4ZY", false},    // 16 characters
      {"V0Z3WLFC-3EZR4ZYNN", false},  // 18 characters
      {"V0Z3WLFC 3EZR4ZYN", false},
      {"V0Z3WLFC-3EZR ZYN", false},
      {":0Z3WLFC-3EZR4ZYN", false},   // the bytes either side of the digits and
      {"V0Z3WLF/-3EZR4ZYN", false},   // capitals, first and last place of each half
      {"V0Z3WLFC-@EZR4ZYN", false},
      {"V0Z3WLFC-3EZR4ZY[", false},
      {"V0Z3WLFC-3EZ-4ZYN", false},
      {"V0Z3WLFC-3EZR4ZY\xC3", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const UUID id = UUID::fromString(c.text);
    if (c.valid) {
      EXPECT_EQ(id.view(), c.text);
    } else {
      EXPECT_EQ(id, UUID::nil()) << c.text;
    }
  }
  EXPECT_TRUE(UUID::nil().isNil());
  // Nil means all seventeen bytes: each half and the dash.
  for (const char* text : {"10000000-00000000", "00000000-00000001", "00000000000000000"}) {
    UUID id{};
    std::copy_n(text, UUID::kLength, id.bytes.begin());
    EXPECT_FALSE(id.isNil()) << text;
  }
}

TEST(Uuid, RandomIdsDifferAndAreWellFormed) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const UUID id = UUID::make();
    EXPECT_TRUE(UUID::isValid(id.view()));
    seen.emplace(id.view());
  }
  EXPECT_EQ(seen.size(), 1000u);

  // Another thread seeds its own generator.
  std::string other;
  std::thread([&] { other = std::string(UUID::make().view()); }).join();
  EXPECT_FALSE(seen.contains(other));
}

TEST(Errors, NamesMatchEnumerators) {
  EXPECT_EQ(errorName(Error::OutOfMemory), "OutOfMemory");
  EXPECT_EQ(errorName(Error::UnsupportedStateVersion), "UnsupportedStateVersion");
  Result<int> r = std::unexpected(Error::BoughNotFound);
  ASSERT_FALSE(r);
  EXPECT_EQ(errorName(r.error()), "BoughNotFound");
}

// The try macro hands the first error on, across value types, evaluating each
// expression once; a success goes on to the next statement.
Result<std::string> joinedOrFirstError(std::span<const Result<int>> parts, int& evaluations) {
  std::string out;
  for (const Result<int>& part : parts) {
    MIRVEL_TRY((++evaluations, part));
    out += std::to_string(*part);
  }
  return out;
}

TEST(Errors, TryReturnsTheFirstErrorAcrossValueTypes) {
  const Result<int> ok1 = 1, ok2 = 2;
  const Result<int> bad = std::unexpected(Error::InvalidNumber);
  const Result<int> worse = std::unexpected(Error::Overflow);
  int evaluations = 0;
  const Result<int> fine[] = {ok1, ok2};
  EXPECT_EQ(joinedOrFirstError(fine, evaluations), "12");
  EXPECT_EQ(evaluations, 2);

  evaluations = 0;
  const Result<int> failing[] = {ok1, bad, worse, ok2};
  const Result<std::string> r = joinedOrFirstError(failing, evaluations);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::InvalidNumber);
  EXPECT_EQ(evaluations, 2);

  // Under an unbraced if it is one statement.
  const auto guarded = [](bool check, Result<void> step) -> Result<int> {
    if (check) MIRVEL_TRY(step);
    else return 7;
    return 1;
  };
  EXPECT_EQ(guarded(true, {}), 1);
  EXPECT_EQ(guarded(false, std::unexpected(Error::Timeout)), 7);
  EXPECT_EQ(guarded(true, std::unexpected(Error::Timeout)).error(), Error::Timeout);
}

// Free memory is given back once per quiet spell after work: never while busy,
// not before the quiet time has passed since the work was last seen, and not
// again until more work (or a noted release) comes.
TEST(SettleClock, GivesBackOnceAfterEachQuietSpell) {
  struct Step {
    bool busy;
    std::uint64_t now;
    bool give_back;
  };
  const Step steps[] = {
      {false, 0, false},     // nothing happened yet
      {false, 5000, false},
      {true, 6000, false},   // a file loading
      {true, 6500, false},
      {false, 6600, false},  // quiet for less than 1000 ms since last seen busy
      {false, 7499, false},
      {false, 7500, true},   // 1000 ms after 6500
      {false, 7600, false},  // once only
      {false, 20000, false},
      {true, 21000, false},  // typing pauses...
      {false, 21500, false},
      {true, 21900, false},  // ...and resumes before the quiet time is up
      {false, 22899, false},
      {false, 22900, true},
  };
  utils::memory::SettleClock clock(1000);
  for (const Step& s : steps) EXPECT_EQ(clock.step(s.busy, s.now), s.give_back) << s.now;

  clock.note(30000);  // a large tab closed
  EXPECT_FALSE(clock.step(false, 30999));
  EXPECT_TRUE(clock.step(false, 31000));
  EXPECT_FALSE(clock.step(false, 40000));
}

// Once stopped, the trim thread reaches its listener no more: a trim under
// way finishes first, and a later request is dropped (the window the
// listener wakes may be gone).
TEST(TrimThread, StopWaitsForTheTrimUnderWayAndDropsLaterRequests) {
  utils::memory::TrimThread trims;
  std::atomic<int> calls = 0;
  std::atomic<bool> inside = false;
  trims.on_trimmed = [&] {
    inside = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ++calls;
    inside = false;
  };
  trims.request();
  while (!inside && calls == 0) std::this_thread::yield();
  trims.stop();
  EXPECT_FALSE(inside);
  EXPECT_EQ(calls, 1);
  trims.request();
  EXPECT_EQ(calls, 1);
}

}  // namespace
