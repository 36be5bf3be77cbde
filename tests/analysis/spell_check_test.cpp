#include "analysis/spell_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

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
