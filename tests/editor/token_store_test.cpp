// The packed token records: whatever goes in reads back bit for bit, through
// every edit, and a search by offset finds what a search over plain records
// finds. Checked against a plain vector of records as the model, over seeded
// random edits (MIRVEL_SEED replays one seed).
#include "editor/token_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using editor::TokenRecord;
using editor::TokenStore;
using frontend::token::TokenType;

::testing::AssertionResult readsAs(const TokenStore& store, const std::vector<TokenRecord>& model) {
  if (store.size() != model.size()) {
    return ::testing::AssertionFailure() << store.size() << " records, the model has " << model.size();
  }
  // Read back to front too: a read far from the last one decodes another chunk.
  for (std::size_t i = model.size(); i-- > 0;) {
    if (store[i] != model[i]) return ::testing::AssertionFailure() << "record " << i << " differs (read backwards)";
  }
  std::size_t i = 0;
  for (const TokenRecord r : store) {
    if (r != model[i]) return ::testing::AssertionFailure() << "record " << i << " differs";
    ++i;
  }
  return ::testing::AssertionSuccess();
}

// Records of every form the packing codes differently, in order.
std::vector<TokenRecord> awkwardRecords() {
  std::vector<TokenRecord> out;
  std::uint32_t at = 0;
  const auto add = [&](std::uint32_t gap, std::uint32_t length, TokenType type, std::uint8_t resume) {
    out.push_back(TokenRecord{at + gap, length, type, resume});
    at = out.back().end();
  };
  add(0, 2, TokenType::fn, 0);                             // a keyword right at the start
  add(1, 5, TokenType::identifier, 0);                     // one blank before
  add(0, 1, TokenType::left_paren, 0);                     // none before
  add(9, 1, TokenType::right_paren, 0);                    // far from the one before
  add(300, 70'000, TokenType::comment, 0);                 // long: no resume point
  add(0, 3, TokenType::string_fragment, 0x40 | (5 << 2));  // inside an interpolation
  add(2, 4, TokenType::string_end, 1);                     // the lexer took the quote along
  add(0, 4, TokenType::fork, TokenRecord::kNoResume);      // a fixed kind without resume point
  add(0, 7, TokenType::fork, 0);                           // a fixed kind of another length
  add(1'000'000, (1u << 24) - 1, TokenType::string, 0);    // the longest length kept
  add(0, 0, TokenType::illegal, 0);
  add(5, 0, TokenType::eof, 0);
  // A token that starts before the end of the one before it, and one near
  // the last offset a record holds.
  out.push_back(TokenRecord{out.back().start - 3, 1, TokenType::dot, 0});
  out.push_back(TokenRecord{0xFFFF'FFF0u, 15, TokenType::identifier, 2});
  return out;
}

TEST(TokenStore, EveryFormOfRecordReadsBackAsItWent) {
  const std::vector<TokenRecord> model = awkwardRecords();
  TokenStore store(model);
  EXPECT_TRUE(readsAs(store, model));
  // The same one by one, and copied and moved.
  TokenStore pushed;
  for (const TokenRecord& r : model) pushed.push_back(r);
  EXPECT_TRUE(readsAs(pushed, model));
  TokenStore copy = pushed;
  TokenStore moved = std::move(pushed);
  EXPECT_TRUE(readsAs(copy, model));
  EXPECT_TRUE(readsAs(moved, model));
  EXPECT_TRUE(pushed.empty());
  EXPECT_TRUE(copy == moved);
}

// A plain story's tokens take a byte or two each.
TEST(TokenStore, CommonTokensTakeAByteOrTwo) {
  std::vector<TokenRecord> model;
  std::uint32_t at = 0;
  for (int i = 0; i < 10'000; ++i) {
    // `var gold = 12` then a line feed and four blanks.
    for (const auto& [gap, length, type] : {std::tuple{5u, 3u, TokenType::var}, std::tuple{1u, 4u, TokenType::identifier},
                                            std::tuple{1u, 1u, TokenType::equal}, std::tuple{1u, 2u, TokenType::number}}) {
      model.push_back(TokenRecord{at + gap, length, type, 0});
      at = model.back().end();
    }
  }
  const TokenStore store(model);
  EXPECT_TRUE(readsAs(store, model));
  // 1 + 2 + 1 + 2 bytes, and a blank count for the line's first token; with
  // the chunks' headers and the room to grow, well under the 8 bytes of a
  // plain record.
  EXPECT_LE(store.codedBytes(), model.size() * 7 / 4);
  EXPECT_LT(store.capacityBytes(), model.size() * 9 / 4);
}

// Seeded random edits: runs replaced by runs of another length, the records
// after them moved by a delta forward or back, at places near each other
// and far apart; after each the store reads as the model and its searches
// agree with a search of the model.
TEST(TokenStore, EditsReadAsAPlainModel) {
  const char* only = std::getenv("MIRVEL_SEED");
  const unsigned first = only != nullptr ? static_cast<unsigned>(std::strtoul(only, nullptr, 10)) : 1;
  const unsigned last = only != nullptr ? first : 40;
  for (unsigned seed = first; seed <= last; ++seed) {
    SCOPED_TRACE("MIRVEL_SEED=" + std::to_string(seed));
    std::mt19937 rng(seed);
    const auto randomRun = [&](std::uint32_t from, std::size_t n) {
      std::vector<TokenRecord> run;
      std::uint32_t at = from;
      for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t gap = rng() % 4 == 0 ? rng() % 200 : rng() % 2;
        const auto type = static_cast<TokenType>(rng() % frontend::token::kTokenTypeCount);
        const std::uint32_t length = rng() % 8 == 0 ? rng() % 100'000 : rng() % 12;
        const std::uint8_t resume = rng() % 5 == 0 ? static_cast<std::uint8_t>(rng() % 256) : 0;
        run.push_back(TokenRecord{at + gap, length, type, resume});
        at = run.back().end();
      }
      return run;
    };
    std::vector<TokenRecord> model = randomRun(0, rng() % 3000);
    TokenStore store(model);
    ASSERT_TRUE(readsAs(store, model));
    std::size_t place = model.size() / 2;
    for (int step = 0; step < 60; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      place = rng() % 3 == 0 ? rng() % (model.size() + 1) : std::min(model.size(), place + rng() % 5);
      const std::size_t removed = std::min<std::size_t>(model.size() - place, rng() % 4 == 0 ? rng() % 300 : rng() % 4);
      const std::uint32_t from = place > 0 ? model[place - 1].end() : 0;
      const std::vector<TokenRecord> added = randomRun(from, rng() % 4 == 0 ? rng() % 300 : rng() % 5);
      // The tail moves so that it still follows the run (and may move back).
      const std::uint32_t old_end = place + removed < model.size() ? model[place + removed].start : 0;
      const std::uint32_t new_end = added.empty() ? from : added.back().end();
      const std::uint32_t delta = place + removed < model.size() && new_end > old_end ? new_end - old_end
                                  : rng() % 2 == 0                                    ? 0u - (rng() % 3)
                                                                                      : rng() % 3;
      store.replace(place, removed, added, delta);
      std::vector<TokenRecord> next(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(place));
      next.insert(next.end(), added.begin(), added.end());
      for (std::size_t i = place + removed; i < model.size(); ++i) {
        TokenRecord r = model[i];
        r.start += delta;
        next.push_back(r);
      }
      model = std::move(next);
      ASSERT_TRUE(readsAs(store, model));
    }
    // Searches by offset, on a store whose offsets grow (a fresh random text).
    model = randomRun(0, 2000);
    store.assign(model);
    for (int k = 0; k < 200; ++k) {
      const std::uint32_t at = static_cast<std::uint32_t>(rng() % (model.back().end() + 2));
      const auto byEnd = [at](const TokenRecord& r) { return r.end() <= at; };
      const auto byStart = [at](const TokenRecord& r) { return r.start < at; };
      EXPECT_EQ(store.partitionPoint(byEnd),
                static_cast<std::size_t>(std::ranges::partition_point(model, byEnd) - model.begin()))
          << at;
      EXPECT_EQ(store.partitionPoint(byStart),
                static_cast<std::size_t>(std::ranges::partition_point(model, byStart) - model.begin()))
          << at;
    }
  }
}

}  // namespace
