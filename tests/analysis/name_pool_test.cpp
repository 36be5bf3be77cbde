#include "analysis/name_pool.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using analysis::NamePool;

TEST(NamePool, EachDistinctTextIsStoredOnce) {
  NamePool pool;
  const std::string a = "gold";
  const std::string_view first = pool.intern(a);
  EXPECT_EQ(first, "gold");
  EXPECT_NE(first.data(), a.data());  // the pool's own copy
  EXPECT_EQ(pool.intern(std::string("gold")).data(), first.data());

  // Texts that differ only in length, in a byte or after an embedded NUL.
  const std::vector<std::string> texts = {"", "g", "go", "gold_", "golD", std::string("gold\0x", 6),
                                          std::string("gold\0y", 6)};
  std::vector<std::string_view> views;
  for (const std::string& t : texts) views.push_back(pool.intern(t));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(views[i], texts[i]) << i;
    EXPECT_EQ(pool.intern(texts[i]).data(), views[i].data()) << i;
  }
  EXPECT_EQ(pool.size(), texts.size() + 1);
}

TEST(NamePool, ViewsOutliveGrowthOfTheTableAndBlocks) {
  NamePool pool;
  std::vector<std::string_view> views;
  // Enough names to rehash many times and fill several blocks, and a text
  // larger than any block, which gets one of its own.
  for (int i = 0; i < 20'000; ++i) views.push_back(pool.intern("name_" + std::to_string(i)));
  const std::string huge(200'000, 'h');
  const std::string_view big = pool.intern(huge);
  views.push_back(pool.intern("after_the_big_one"));
  for (int i = 0; i < 20'000; ++i) {
    ASSERT_EQ(views[static_cast<std::size_t>(i)], "name_" + std::to_string(i));
    ASSERT_EQ(pool.intern("name_" + std::to_string(i)).data(), views[static_cast<std::size_t>(i)].data());
  }
  EXPECT_EQ(big, huge);
  EXPECT_EQ(pool.intern(huge).data(), big.data());
  EXPECT_EQ(views.back(), "after_the_big_one");
  EXPECT_EQ(pool.size(), 20'002u);
  EXPECT_GE(pool.bytes(), huge.size() + 20'000 * 8);

  // Moving the pool keeps every view and the lookups.
  NamePool moved = std::move(pool);
  EXPECT_EQ(moved.intern("name_7").data(), views[7].data());
  EXPECT_EQ(views[19'999], "name_19999");
}

TEST(NamePool, AbsorbedViewsLiveOnInTheAbsorbingPool) {
  struct Case {
    const char* what;
    bool intoEmpty;
  };
  for (const Case c : {Case{"into a pool with names", false}, Case{"into an empty pool", true}}) {
    NamePool pool;
    std::string_view mine;
    if (!c.intoEmpty) mine = pool.intern("mine");
    std::string_view theirs;
    {
      NamePool other;
      theirs = other.intern("theirs");
      pool.absorb(std::move(other));
      EXPECT_EQ(other.size(), 0u) << c.what;
      EXPECT_EQ(other.bytes(), 0u) << c.what;
      // The emptied pool is usable again.
      EXPECT_EQ(other.intern("again"), "again") << c.what;
    }
    EXPECT_EQ(theirs, "theirs") << c.what;
    // Interning goes on after the absorb, also of texts the other pool held
    // (stored again: the other's texts are not looked up here).
    for (int i = 0; i < 2'000; ++i) pool.intern("more_" + std::to_string(i));
    EXPECT_EQ(pool.intern("theirs"), "theirs") << c.what;
    EXPECT_EQ(theirs, "theirs") << c.what;
    if (!c.intoEmpty) {
      EXPECT_EQ(pool.intern("mine").data(), mine.data()) << c.what;
    }
    pool.absorb(std::move(pool));  // absorbing itself changes nothing
    EXPECT_EQ(pool.intern("more_5"), "more_5") << c.what;
  }
}

}  // namespace
