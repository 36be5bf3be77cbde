// Stories a writer gets wrong: what the compiler refuses or warns about, and
// where it points.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/compile_support.h"

namespace {

using compile_support::compileSource;

// A line ID saved for two anchors would make the save unreadable: an error
// naming the first use. Dialogue lines repeating an ID only collide in
// translations: a warning.
TEST(CompilerHostile, DuplicateLineIds) {
  struct Case {
    const char* source;
    bool error;
    std::uint64_t line;
    int first;  // line of the first use
  };
  const Case cases[] = {
      {"=== a @AB12CD34-EF56GH78 {\n}\n=== b @AB12CD34-EF56GH78 {\n}", true, 3, 1},
      {"=== a {\n  fork @AB12CD34-EF56GH78 {\n    ~ \"x\" @AB12CD34-EF56GH78 { fin }\n  }\n}", true, 3, 2},
      {"=== a @AB12CD34-EF56GH78 {\n  fork {\n    ~ \"x\" { fin }\n    ~ \"y\" @AB12CD34-EF56GH78 { fin }\n  }\n}",
       true, 4, 1},
      {"=== a {\n  :: \"x\" @AB12CD34-EF56GH78\n  :: \"y\" @AB12CD34-EF56GH78\n}", false, 3, 2},
      {"=== a @AB12CD34-EF56GH78 {\n  :: \"x\" @AB12CD34-EF56GH78\n}", false, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto r = compileSource(c.source);
    const frontend::error::CompilerErr* e = nullptr;
    if (c.error) {
      ASSERT_FALSE(r.ok());
      e = r.firstError();
    } else {
      ASSERT_TRUE(r.ok());
      ASSERT_EQ(r.warnings().size(), 1u);
      e = r.warnings()[0];
    }
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->message.starts_with("Line ID @AB12CD34-EF56GH78 is used twice")) << e->message;
    EXPECT_EQ(e->token.line, c.line);
    EXPECT_EQ(r.textOf(e->token), "@AB12CD34-EF56GH78");
    EXPECT_EQ(e->note, "first used at main.qorl:" + std::to_string(c.first));
  }
  // Distinct IDs are fine.
  auto ok = compileSource("=== a @AB12CD34-EF56GH78 {\n  :: \"x\" @AB12CD34-EF56GH79\n}");
  ASSERT_TRUE(ok.ok());
  EXPECT_TRUE(ok.warnings().empty());
}

// Markers that hold no valid ID (typos a save keeps as typed) name nothing:
// however many a story has, they collide with nothing, and unnamed forks and
// choices carrying them are told apart by place as those without a marker.
TEST(CompilerHostile, MarkersThatAreNoIdsNeverCollide) {
  const std::string sources[] = {
      "=== a @bad {\n}\n=== b @bad {\n}",
      "=== a @00000000-00000000 {\n  :: \"x\" @\n  :: \"y\" @AB12CD34-EF56GH7\n}",
      std::string("=== a {\n  fork @x {\n    ~ \"x\" @AB12CD34-EF56GH78! { fin }\n    ~ \"y\" @AB12CD34-EF56GH78! { fin }\n  }\n") +
          "}\n=== b {\n  fork @x { ~ \"z\" @ { fin } }\n}",
  };
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    auto r = compileSource(source);
    ASSERT_TRUE(r.ok()) << (r.firstError() ? r.firstError()->message : "");
    EXPECT_TRUE(r.warnings().empty()) << r.warnings()[0]->message;
  }
}

// Code that would never run says so.
TEST(CompilerHostile, ChoicesOutsideForksAndTopLevelDialogueWarn) {
  struct Case {
    const char* source;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"=== a {\n  ~ \"lost\" { fin }\n}", {"choice outside a fork"}},
      {"=== a {\n  fork {\n    ~ \"x\" {\n      ~ \"inner\" { fin }\n      fin\n    }\n  }\n}", {"choice outside a fork"}},
      {"=== a {\n  fork {\n    if true {\n      ~ \"x\" { fin }\n    }\n  }\n}", {}},
      {":: \"top\"\n=== a {\n}", {"dialogue outside a bough is never shown"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto r = compileSource(c.source);
    ASSERT_TRUE(r.ok()) << (r.firstError() ? r.firstError()->message : "");
    EXPECT_EQ(r.warningMessages(), c.warnings);
  }
}

// A line spoken inside a function plays, but no stamping walks into a
// function, so it never gets an ID or a translation: each such line is
// named, with what to do instead; lines in boughs are not.
TEST(CompilerHostile, DialogueInsideAFunctionIsNotLocalised) {
  struct Case {
    const char* source;
    std::vector<std::uint64_t> lines;  // of the warnings
  };
  const Case cases[] = {
      {"fn f || {\n  :Bob: \"inside\"\n}\n=== a {\n  f()\n}", {2}},
      {"fn f |x| {\n  if x {\n    :: \"deeper\" @AB12CD34-EF56GH78\n  }\n}\n=== a {\n  f(true)\n}", {3}},
      {"class C {\n  fn m || {\n    :: \"method\"\n  }\n}\n=== a {\n  :: \"bough\"\n}", {3}},
      {"=== a {\n  :: \"bough\"\n  if true {\n    :: \"nested\"\n  }\n}", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto r = compileSource(c.source);
    ASSERT_TRUE(r.ok()) << (r.firstError() ? r.firstError()->message : "");
    std::vector<std::uint64_t> lines;
    for (const auto* w : r.warnings()) {
      EXPECT_EQ(w->message, "this line is inside a function, so it is never localised");
      EXPECT_EQ(w->help.value_or(""), "move the line into a bough, or return the text and speak it there");
      lines.push_back(w->token.line);
    }
    EXPECT_EQ(lines, c.lines);
  }
}

// Names the save file keeps for itself, and the size of the globals table,
// are refused when compiling instead of failing later.
TEST(CompilerHostile, ReservedNamesAndTheGlobalsLimit) {
  for (const char* source : {"var __version = 1", "var __variation_state = 1", "var __variations = 1", "=== __version {\n}"}) {
    SCOPED_TRACE(source);
    auto r = compileSource(source);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.firstError()->message.ends_with("is reserved: save files use it for their own data"))
        << r.firstError()->message;
  }
  EXPECT_TRUE(compileSource("=== a {\n  === __version {\n  }\n}").ok());  // saved as a.__version

  std::string many;
  for (std::size_t i = 0; i <= backend::compiler::kMaxGlobals; ++i) many += "var g" + std::to_string(i) + " = 0\n";
  auto r = compileSource(many);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.firstError()->message, "Too many globals and anchors: this is number 65537 (at most 65536)");
  EXPECT_EQ(r.firstError()->token.line, 65537u);
}

// Declarations where nothing can reach them say what is not allowed where.
TEST(CompilerHostile, DeclarationsWhereTheyCannotRun) {
  struct Case {
    const char* source;
    const char* message;
    std::uint64_t line;
  };
  const Case cases[] = {
      {"=== a {\n  switch 1 {\n    1: fork {\n      ~ \"x\" { fin }\n    }\n  }\n}",
       "A fork is not allowed inside a switch prong", 3},
      {"=== a {\n  switch 1 {\n    else: if true {\n      ~ \"x\" { fin }\n    }\n  }\n}",
       "A choice is not allowed inside a switch prong", 4},
      {"=== a {\n  {\n    fork { ~ \"y\" { fin } }\n  }\n}", "A fork is not allowed inside a bare block '{ ... }'", 3},
      {"=== a {\n  {\n    fn g || { return 1 }\n  }\n}",
       "A function declaration is not allowed inside a bare block '{ ... }'", 3},
      {"fn f || {\n  fn g || { return 1 }\n  return g()\n}", "A function cannot be declared inside another function",
       2},
      // A fork, choice or bough in a function or method: the anchor the
      // writer declared is named by what refuses it.
      {"fn ask || {\n  fork question {\n    ~ \"Yes\" { fin }\n  }\n}", "A fork is not allowed inside a function", 2},
      {"=== a {\n  fn ask || {\n    if true {\n      fork { ~ \"y\" { fin } }\n    }\n  }\n}",
       "A fork is not allowed inside a function", 4},
      {"fn ask || {\n  while true {\n    ~ Yes \"Yes\" { fin }\n  }\n}", "A choice is not allowed inside a function", 3},
      {"fn ask || {\n  === Inner {\n    fin\n  }\n}", "A bough is not allowed inside a function", 2},
      {"class Host {\n  fn ask || {\n    fork question { ~ \"y\" { fin } }\n  }\n}",
       "A fork is not allowed inside a method", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto r = compileSource(c.source);
    ASSERT_FALSE(r.ok());
    ASSERT_NE(r.firstError(), nullptr);
    EXPECT_EQ(r.firstError()->message, c.message);
    EXPECT_EQ(r.firstError()->token.line, c.line);
  }
  // In an if or a loop of a bough a fork is fine.
  EXPECT_TRUE(compileSource("=== a {\n  if true {\n    fork { ~ \"y\" { fin } }\n  }\n}").ok());
}

}  // namespace
