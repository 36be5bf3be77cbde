#include "analysis/spell_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <random>
#include <string>
#include <vector>

#include "config/spell_ignore.h"
#include "support/test_support.h"

namespace {

using analysis::Diagnostics;
using analysis::SpellCheck;
using testsupport::TempDir;

const std::string kWords =
    "apple\nbanana\n  cherry \r\nword\nwords\nworld\nwork\nwore\nsword\nlong\nrode\nhello\nthere\nsomething\n"
    "abc\nword\n\n";  // a repeated word is held (and suggested) once

SpellCheck checker() {
  auto sc = SpellCheck::init(kWords);
  EXPECT_TRUE(sc.has_value());
  return std::move(*sc);
}

std::vector<std::string> findings(const SpellCheck& sc, std::string_view text) {
  std::vector<std::string> out;
  for (const auto& f : sc.check(text)) {
    out.push_back(std::string(f.word) + " " + std::to_string(f.line) + ":" + std::to_string(f.start_column) + "-" +
                  std::to_string(f.end_column));
  }
  return out;
}

TEST(SpellCheck, DictionaryFromTheWordList) {
  const SpellCheck sc = checker();
  EXPECT_TRUE(sc.inDictionary("apple"));
  EXPECT_TRUE(sc.inDictionary("cherry"));  // trimmed
  EXPECT_FALSE(sc.inDictionary("abc"));    // shorter than 4 bytes
  EXPECT_FALSE(sc.inDictionary("Apple"));
  EXPECT_EQ(sc.dictionarySize(), 14u);
}

// A dictionary word is found by its offset in the list and ends where its
// line does: the first and the last line, the longest word held, trailing
// blanks, and the last offset a slot can hold.
TEST(SpellCheck, WordsAtTheEdgesOfTheList) {
  const std::string w255(255, 'x');
  const std::string w256(256, 'y');
  const std::string list = "first\n" + w255 + "\n" + w256 + "\n" + w255 + "z  \t\n" + std::string(200, 'q') +
                           "w \r\n\tinner space \nlast";
  auto sc = SpellCheck::init(list);
  ASSERT_TRUE(sc);
  EXPECT_TRUE(sc->inDictionary("first"));
  EXPECT_TRUE(sc->inDictionary("last"));  // no line break after it
  EXPECT_TRUE(sc->inDictionary(w255));
  EXPECT_FALSE(sc->inDictionary(w256));  // longer than any dictionary word
  EXPECT_FALSE(sc->inDictionary(std::string(254, 'x')));
  EXPECT_FALSE(sc->inDictionary(w255 + "z"));  // 256 bytes, with its blanks dropped
  EXPECT_TRUE(sc->inDictionary(std::string(200, 'q') + "w"));
  EXPECT_FALSE(sc->inDictionary(std::string(200, 'q') + "w "));
  EXPECT_TRUE(sc->inDictionary("inner space"));
  EXPECT_FALSE(sc->inDictionary("inner"));
  EXPECT_FALSE(sc->inDictionary("firs"));
  EXPECT_FALSE(sc->inDictionary("first\n"));
  EXPECT_FALSE(sc->inDictionary("las"));
  EXPECT_EQ(sc->dictionarySize(), 5u);
  EXPECT_EQ(sc->suggest("lsat"), (std::vector<std::string_view>{"last"}));
  EXPECT_EQ(sc->suggest("firts"), (std::vector<std::string_view>{"first"}));

  // The last offset a slot holds starts a word; one byte further does not.
  std::string far(SpellCheck::kMaxListBytes - 2, ' ');
  far += "\nedgeword\nbeyond\n";
  ASSERT_EQ(far.find("edgeword"), SpellCheck::kMaxListBytes - 1);
  std::string past = "early\n" + std::string(SpellCheck::kMaxListBytes - 7, ' ') + "\nbeyond\n";
  ASSERT_EQ(past.find("beyond"), SpellCheck::kMaxListBytes);
  for (const std::string* l : {&far, &past}) {
    auto big = SpellCheck::init(*l);
    ASSERT_TRUE(big);
    const bool edge = l == &far;
    EXPECT_EQ(big->inDictionary("edgeword"), edge);
    EXPECT_EQ(big->inDictionary("early"), !edge);
    EXPECT_FALSE(big->inDictionary("beyond"));
    EXPECT_EQ(big->dictionarySize(), 1u);
    const std::vector<std::string_view> nearest = edge ? std::vector<std::string_view>{"edgeword"} : std::vector<std::string_view>{};
    EXPECT_EQ(big->suggest("edgewrod"), nearest);
  }
}

// Every byte string of the list is looked up, runs across lines, blanks and
// prefixes included: found exactly when it is one of the list's words. Small
// tables over few letters make the slots' hash bits meet often, so the
// comparison behind them is what decides.
TEST(SpellCheck, LookupsAgreeWithTheWordsOfSeededLists) {
  const std::string_view alphabet = "abc \t\r\n\n\n";
  std::mt19937_64 next(0x5DEECE66Dull);
  std::size_t found = 0;
  // A few long lists, then many short ones of a table of a few slots each,
  // the last of them one word with blanks after it.
  for (int round = 0; round < 24'020; ++round) {
    std::string list;
    if (round < 4020) {
      const std::size_t size = round < 20 ? 200 + next() % 600 : 5 + next() % 20;
      while (list.size() < size) list += alphabet[next() % alphabet.size()];
    } else {
      for (std::size_t n = 4 + next() % 3; n > 0; --n) list += alphabet[next() % 3];
      for (std::size_t n = 1 + next() % 3; n > 0; --n) list += alphabet[3 + next() % 3];
      list += '\n';
    }
    std::set<std::string, std::less<>> words;
    for (std::size_t pos = 0, nl; pos <= list.size(); pos = nl + 1) {
      nl = std::min(list.find('\n', pos), list.size());
      const auto w = config::spell_ignore::trimBlank(std::string_view(list).substr(pos, nl - pos));
      if (w.size() >= SpellCheck::kMinWordBytes) words.emplace(w);
    }
    auto sc = SpellCheck::init(list);
    ASSERT_TRUE(sc);
    ASSERT_EQ(sc->dictionarySize(), words.size()) << "round " << round;
    for (std::size_t from = 0; from < list.size(); ++from) {
      for (std::size_t n = 1; n <= 24 && from + n <= list.size(); ++n) {
        const std::string_view q = std::string_view(list).substr(from, n);
        ASSERT_EQ(sc->inDictionary(q), words.contains(q)) << "round " << round << ": \"" << q << "\"";
        found += words.contains(q) ? 1 : 0;
      }
    }
  }
  EXPECT_GT(found, 100u);  // the lists hold words
}

TEST(SpellCheck, WhatIsCheckedAndWhere) {
  SpellCheck sc = checker();
  sc.addIgnoreWord("ZORBLE");
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"speaker line", ":Mara: \"hello wrold there\"\n", {"wrold 0:14-19"}},
      {"choice text", "~ \"banana bnana\" { fin }\n", {"bnana 0:10-15"}},
      {"capitalised, short and contracted words",
       ":: \"Wrold abc xyz don't wrold's cannt\"\n",
       {"cannt 0:32-37"}},
      {"mixed case is checked lowercased, reported as written", ":: \"wORLD wROLD\"\n", {"wROLD 0:10-15"}},
      {"a colon inside brackets starts nothing", "var x = f(a: \"wrold\")\n", {}},
      {"a string on the next line is not checked", ":Mara:\n\"wrold\"\nvar s = \"wrold\"\n", {}},
      {"a line with its own colon is", ":Mara: \"hello\"\n:: \"wrold\"\n", {"wrold 1:4-9"}},
      {"an escape splits a word", ":: \"hello\\nwrold\"\n", {"wrold 0:11-16"}},
      {"interpolation parts", ":: \"hello {x} wrold {y} sowrd\"\n", {"wrold 0:14-19", "sowrd 0:24-29"}},
      {"ignore list in any case", ":: \"zorble Zorble zORBLE\"\n", {}},
      {"byte-order mark counts on the first line", "\xEF\xBB\xBF:: \"wrold\"\n:: \"wrold\"\n",
       {"wrold 0:7-12", "wrold 1:4-9"}},
      {"65 letters are never marked", ":: \"" + std::string(65, 'q') + "\"\n", {}},
      {"64 letters are", ":: \"" + std::string(64, 'q') + "\"\n", {std::string(64, 'q') + " 0:4-68"}},
  };
  for (const Case& c : cases) EXPECT_EQ(findings(sc, c.text), c.expected) << c.what;
}

TEST(SpellCheck, SuggestionsByDistanceThenBytes) {
  const SpellCheck sc = checker();
  // Four bytes: one edit at most ("wrod" -> word, wore, work, rode? two edits).
  EXPECT_EQ(sc.suggest("wrod"), (std::vector<std::string_view>{"word"}));
  EXPECT_EQ(sc.suggest("WORK"), (std::vector<std::string_view>{"work", "word", "wore"}));
  // Five bytes: two edits too; ties in byte order, a prefix first.
  EXPECT_EQ(sc.suggest("wordx"), (std::vector<std::string_view>{"word", "words", "sword", "wore", "work"}));
  EXPECT_TRUE(sc.suggest(std::string(65, 'a')).empty());
  EXPECT_TRUE(sc.suggest("").empty());
  EXPECT_TRUE(sc.suggest("zzzzzzzz").empty());
}

TEST(SpellCheck, IgnoreListFromTheProject) {
  TempDir dir;
  testsupport::writeAll(dir / ".mirvel/spell_ignore.txt", "  Zorble \r\n\nQUUX\nzorble\n");
  SpellCheck sc = checker();
  sc.addIgnoreWord("other");
  sc.loadIgnoreList(dir.path());
  EXPECT_TRUE(sc.isIgnored("zorble"));
  EXPECT_TRUE(sc.isIgnored("quux"));
  EXPECT_FALSE(sc.isIgnored("other"));  // replaced
  testsupport::writeAll(dir / ".mirvel/spell_ignore.txt", std::string(SpellCheck::kMaxIgnoreFileBytes + 1, 'a'));
  sc.loadIgnoreList(dir.path());
  EXPECT_FALSE(sc.isIgnored("zorble"));
}

TEST(SpellCheck, ChangesReplaceOnlySpellingDiagnostics) {
  TempDir dir;
  const std::string a = dir / "a.qorl";
  const std::string notes = dir / "notes.txt";
  testsupport::writeAll(a, ":: \"wrold\"\n");
  testsupport::writeAll(notes, ":: \"wrold\"\n");
  Diagnostics store;
  Diagnostics::Diagnostic compiler;
  compiler.message = "compile error";
  store.add(a, compiler);

  std::optional<SpellCheck> sc = checker();
  const std::vector<std::string> changed{a, notes};
  analysis::runSpellCheckOnChanges(sc, &store, dir.path(), true, changed, {});
  ASSERT_EQ(store.find(a)->size(), 2u);
  const auto& d = store.find(a)->back();
  EXPECT_EQ(d.message, "Possible spelling mistake: \"wrold\"");
  EXPECT_EQ(d.severity, frontend::error::Severity::info);
  EXPECT_EQ(d.source, Diagnostics::Source::spell_check);
  EXPECT_EQ(d.start_column, 4u);
  EXPECT_EQ(store.find(notes), nullptr);

  // Checking again replaces rather than adds.
  analysis::runSpellCheckOnChanges(sc, &store, dir.path(), true, changed, {});
  EXPECT_EQ(store.find(a)->size(), 2u);
  // The setting off clears spelling diagnostics only.
  analysis::runSpellCheckOnChanges(sc, &store, dir.path(), false, changed, {});
  ASSERT_EQ(store.find(a)->size(), 1u);
  EXPECT_EQ(store.find(a)->front().message, "compile error");
  // No store, no project: nothing happens.
  analysis::runSpellCheckOnChanges(sc, nullptr, std::nullopt, true, changed, {});
  // A removed file loses its spelling diagnostics; an unreadable one too.
  analysis::runSpellCheckOnChanges(sc, &store, dir.path(), true, changed, {});
  EXPECT_EQ(store.find(a)->size(), 2u);
  const std::vector<std::string> gone{a};
  analysis::runSpellCheckOnChanges(sc, &store, dir.path(), true, {}, gone);
  EXPECT_EQ(store.find(a)->size(), 1u);
  analysis::runSpellCheckOnChanges(sc, &store, dir.path(), true, changed, {});
  std::filesystem::remove(a);
  analysis::runSpellCheckOnChanges(sc, &store, dir.path(), true, changed, {});
  EXPECT_EQ(store.find(a)->size(), 1u);
}

TEST(SpellCheck, BuiltinListIsFilteredAndSorted) {
  const std::string_view list = SpellCheck::builtinWordList();
  ASSERT_GT(list.size(), 1'000'000u);
  auto sc = SpellCheck::init();
  ASSERT_TRUE(sc);
  EXPECT_GT(sc->dictionarySize(), 200'000u);
  EXPECT_TRUE(sc->inDictionary("spelling"));
  EXPECT_TRUE(sc->inDictionary("mistake"));
  // Every word of the list is found again.
  std::size_t missing = 0;
  for (std::size_t pos = 0, nl; pos < list.size(); pos = nl + 1) {
    nl = std::min(list.find('\n', pos), list.size());
    if (nl - pos >= SpellCheck::kMinWordBytes && !sc->inDictionary(list.substr(pos, nl - pos))) ++missing;
  }
  EXPECT_EQ(missing, 0u);
  EXPECT_EQ(sc->check(":Mara: \"the garden gate stands open tonight\"\n").size(), 0u);
  EXPECT_EQ(sc->suggest("gardne").front(), "garden");
}

}  // namespace
