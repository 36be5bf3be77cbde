#include "analysis/diagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "log/log.h"
#include "module/module.h"
#include "support/test_support.h"

namespace {

using frontend::error::CompilerErr;
using frontend::error::Severity;
using analysis::Diagnostics;
using Diagnostic = Diagnostics::Diagnostic;
using Source = Diagnostics::Source;
using frontend::token::Token;
using testsupport::EnvVar;
using testsupport::TempDir;

Token tok(std::uint32_t line, std::uint32_t column, std::uint32_t length) {
  Token t;
  t.line = line;
  t.column = column;
  t.start = 100;
  t.end = 100 + length;
  return t;
}

Diagnostic spelling(std::string word, std::size_t line = 0) {
  Diagnostic d;
  d.line = line;
  d.start_column = 0;
  d.end_column = word.size();
  d.message = "Possible spelling mistake: \"" + word + "\"";
  d.severity = Severity::info;
  d.source = Source::spell_check;
  return d;
}

// "message line:start-end" per diagnostic.
std::vector<std::string> texts(const Diagnostics& store, const std::string& path) {
  std::vector<std::string> out;
  if (const auto* list = store.find(path)) {
    for (const auto& d : *list) {
      out.push_back(d.message + " " + std::to_string(d.line) + ":" + std::to_string(d.start_column) + "-" +
                    std::to_string(d.end_column));
    }
  }
  return out;
}

// --- Conversion --------------------------------------------------------------------

TEST(DiagnosticsConvert, PositionsAndSpans) {
  auto m = module::Module::initWithoutRoot();
  auto plain = m->addFileAtPath("plain.qorl");
  auto marked = m->addFileAtPath("marked.qorl");
  ASSERT_TRUE(plain && marked);
  (*plain)->setSource("x\n");
  (*marked)->setSource("\xEF\xBB\xBFvar x = 1\nvar y = 2\n");

  struct Case {
    const char* what;
    const char* file;
    Token token;
    std::optional<Token> end;
    std::size_t line, start, endColumn;
  };
  const Case cases[] = {
      {"line 1, column 1, length 0", "plain.qorl", tok(1, 1, 0), {}, 0, 0, 1},
      {"one token", "plain.qorl", tok(3, 5, 4), {}, 2, 4, 8},
      {"end token on the same line", "plain.qorl", tok(3, 5, 2), tok(3, 10, 3), 2, 4, 12},
      {"end token of length 0", "plain.qorl", tok(3, 5, 2), tok(3, 10, 0), 2, 4, 10},
      {"end token on a later line", "plain.qorl", tok(3, 5, 2), tok(4, 1, 3), 2, 4, 6},
      {"unknown position", "plain.qorl", tok(0, 0, 2), {}, 0, 0, 2},
      {"byte-order mark, first line", "marked.qorl", tok(1, 5, 1), tok(1, 9, 1), 0, 7, 12},
      {"byte-order mark, second line", "marked.qorl", tok(2, 5, 1), {}, 1, 4, 5},
  };
  for (const Case& c : cases) {
    CompilerErr e;
    e.file_path = c.file;
    e.message = "msg";
    e.token = c.token;
    e.end_token = c.end;
    e.note = "a note";
    e.severity = Severity::warning;
    const auto [key, d] = Diagnostics::convert(*m, e);
    EXPECT_EQ(key, c.file) << c.what;  // no directory: the path unchanged
    EXPECT_EQ(d.line, c.line) << c.what;
    EXPECT_EQ(d.start_column, c.start) << c.what;
    EXPECT_EQ(d.end_column, c.endColumn) << c.what;
    EXPECT_EQ(d.note, std::optional<std::string>("a note"));
    EXPECT_EQ(d.help, std::nullopt);
    EXPECT_EQ(d.severity, Severity::warning);
    EXPECT_EQ(d.source, Source::compiler);
  }
}

TEST(DiagnosticsStore, ClearingOneSourceMovesTheLastIntoFreedPlaces) {
  Diagnostics store;
  auto compiler = [](std::string m) {
    Diagnostic d;
    d.message = std::move(m);
    return d;
  };
  store.add("/f", compiler("c1"));
  store.add("/f", spelling("s1"));
  store.add("/f", compiler("c2"));
  store.add("/f", spelling("s2"));
  store.add("/f", compiler("c3"));
  store.clearFileBySource("/f", Source::compiler);
  std::vector<std::string> left;
  for (const auto& d : *store.find("/f")) left.push_back(d.message);
  EXPECT_EQ(left, (std::vector<std::string>{"Possible spelling mistake: \"s2\"", "Possible spelling mistake: \"s1\""}));

  store.clearFileBySource("/f", Source::spell_check);
  EXPECT_EQ(store.find("/f"), nullptr);  // an emptied entry goes
  EXPECT_TRUE(store.files.empty());
  store.clearFileBySource("/unknown", Source::compiler);
  EXPECT_TRUE(store.files.empty());
}

// --- Rebuilding from changes -------------------------------------------------------

class DiagnosticsProject : public ::testing::Test {
 protected:
  void SetUp() override { logging::Logger::initGlobal(); }
  void TearDown() override { logging::Logger::deinitGlobal(); }

  std::string write(const std::string& rel, const std::string& text) {
    const std::string p = dir_ / rel;
    testsupport::writeAll(p, text);
    return p;
  }
  void rebuild(std::vector<std::string> changed, std::vector<std::string> removed = {}) {
    store_.rebuildFromChanges(changed, removed);
  }
  std::size_t count(const std::string& path) const {
    const auto* list = store_.find(path);
    return list ? list->size() : 0;
  }
  std::string logText() const { return testsupport::readAll(home_ / "mirvel/mirvel.log"); }

  TempDir home_;
  EnvVar xdg_{"XDG_CONFIG_HOME", home_.path()};
  TempDir dir_;
  Diagnostics store_;
};

TEST_F(DiagnosticsProject, RecompileReplacesCompilerDiagnosticsOnly) {
  const std::string p = write("a.qorl", "var = 1\nvar = 2\n");
  rebuild({p});
  ASSERT_EQ(count(p), 2u);
  EXPECT_EQ((*store_.find(p))[0].line, 0u);
  EXPECT_EQ((*store_.find(p))[1].line, 1u);
  EXPECT_EQ((*store_.find(p))[0].severity, Severity::error);
  store_.add(p, spelling("teh"));

  write("a.qorl", "var a = 1\n");
  rebuild({p});
  EXPECT_EQ(texts(store_, p), (std::vector<std::string>{"Possible spelling mistake: \"teh\" 0:0-3"}));

  // A removed file loses its spelling diagnostics too.
  rebuild({}, {p});
  EXPECT_EQ(store_.find(p), nullptr);
}

// A marker that holds no valid line ID compiles, and a save keeps it as it
// was typed: it is marked as a warning on its own span, in the file that holds
// it (an included one too), saying what an ID looks like. Valid IDs are not.
TEST_F(DiagnosticsProject, MarkersThatAreNoLineIdsAreMarked) {
  const std::string main = write("main.qorl", "include \"part.qorl\"\n=== start @ABCDEFGH-00000001 {\n"
                                              "    :Ann: \"The end.\" @ABCDEFGH-0000000!\"\n"
                                              "    fork @ABCDEFGH-00000002 { ~ \"Go\" @ABCDEFGH-00000003 fin }\n}\n");
  const std::string part = write("part.qorl", "=== part @bad {\n    :: \"x\" @\n}\n");
  rebuild({main});
  const std::string shape =
      " is not a line ID: a line ID is \"@\" and 17 characters: eight, a dash and eight more, each from 0-9 and A-Z";
  ASSERT_EQ(count(main), 1u) << ::testing::PrintToString(texts(store_, main));
  const Diagnostics::Diagnostic& d = (*store_.find(main))[0];
  EXPECT_EQ(d.severity, Severity::warning);
  EXPECT_EQ(d.message, "@ABCDEFGH-0000000!\"" + shape);
  EXPECT_EQ(d.line, 2u);
  EXPECT_EQ(d.start_column, 21u);
  EXPECT_EQ(d.end_column, 21u + 19u);
  std::vector<std::string> inPart;
  for (const auto& x : *store_.find(part)) inPart.push_back(std::to_string(x.line) + " " + x.message);
  EXPECT_EQ(inPart, (std::vector<std::string>{"0 @bad" + shape, "1 @" + shape}));

  // Mended, the marks go.
  write("main.qorl", "include \"part.qorl\"\n=== start @ABCDEFGH-00000001 {\n    :Ann: \"The end.\" @ABCDEFGH-00000004\n}\n");
  write("part.qorl", "=== part {\n    :: \"x\"\n}\n");
  rebuild({main, part});
  EXPECT_EQ(count(main), 0u);
  EXPECT_EQ(count(part), 0u);
}

// The editor's marks come from the compiler: its warnings about likely
// mistakes (an assignment as a condition, a bough read where a variable of
// its name was meant, a tag that took a prong's comma, braces in a text
// written inside another text's braces) are among them.
TEST_F(DiagnosticsProject, CompilerWarningsAboutLikelyMistakesAreMarked) {
  const std::string p = write("a.qorl",
                              "var coins = 1\nvar mara = 2\n=== town {\n  if coins = 3 { fin }\n  :: \"{mara}\"\n"
                              "  switch coins {\n    1: :: \"One.\",\n    else: :: \"Many.\" #sad,\n  }\n"
                              "  === mara {\n    fin\n  }\n"
                              "  :: \"{if coins > 5 \"You have {coins}.\" else \"none\"}\"\n}\n");
  rebuild({p});
  std::vector<std::string> got = texts(store_, p);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{
                     "'mara' here is the visit count of bough 'town.mara' (a.qorl:10), not the variable 'mara' "
                     "(a.qorl:2) 4:7-11",
                     "The braces in \"You have {coins}.\" are printed as written, not filled in: a text inside the "
                     "'{...}' of another text takes no values 12:21-38",
                     "The tag '#sad,' took the ',' that ends this prong; the tag keeps it 7:22-26",
                     "assignment used as a condition; did you mean '=='? 3:11-12",
                 }));
  for (const auto& d : *store_.find(p)) EXPECT_EQ(d.severity, Severity::warning) << d.message;
}

TEST_F(DiagnosticsProject, IncludedFileErrorsGoUnderTheirOwnFoldedPath) {
  const std::string main = write("story/main.qorl", "include \"../common/lib.qorl\"\n=== start { fin }\n");
  const std::string lib = write("common/lib.qorl", "\n\nvar = 3\n");
  rebuild({main});
  EXPECT_EQ(store_.find(main), nullptr);
  ASSERT_EQ(count(lib), 1u) << [&] {
    std::string keys;
    for (const auto& [k, v] : store_.files) keys += k + " ";
    return keys;
  }();
  EXPECT_EQ((*store_.find(lib))[0].line, 2u);
}

TEST_F(DiagnosticsProject, SharedIncludeErrorShowsOnceAndGoesWithItsLastReporter) {
  const std::string main = write("main.qorl", "include \"lib.qorl\"\n=== start { fin }\n");
  const std::string side = write("side.qorl", "include \"lib.qorl\"\n=== other { fin }\n");
  const std::string lib = write("lib.qorl", "var = 3\n");

  rebuild({main, side, lib});
  EXPECT_EQ(count(lib), 1u);
  for (int i = 0; i < 3; ++i) rebuild({main});
  EXPECT_EQ(count(lib), 1u);
  EXPECT_EQ(count(main), 0u);

  write("lib.qorl", "var fixed = 3\n");
  rebuild({lib});
  EXPECT_EQ(count(lib), 0u);

  write("lib.qorl", "var = 3\n");
  rebuild({main});
  EXPECT_EQ(count(lib), 1u);

  // Each reporter that goes leaves the others: side still includes lib, and
  // with both gone lib is a story of its own that still has the error.
  rebuild({}, {main});
  EXPECT_EQ(count(lib), 1u);
  rebuild({}, {side});
  EXPECT_EQ(count(lib), 1u);
  write("lib.qorl", "var fixed = 3\n");
  rebuild({lib});
  EXPECT_TRUE(store_.files.empty());
}

// A story in two files: the chapter diverts into the main file, which
// includes it. Compiled alone the chapter could not find "ending".
class IncludedChapter : public DiagnosticsProject {
 protected:
  void SetUp() override {
    DiagnosticsProject::SetUp();
    main_ = write("main.qorl", "include \"parts/chapter.qorl\"\n=== start {\n    => chapter\n}\n=== ending {\n    fin\n}\n");
    std::filesystem::create_directories(dir_ / "parts");
    chapter_ = write("parts/chapter.qorl", "=== chapter {\n    :: \"A cave.\"\n    => ending\n}\n");
  }
  std::vector<std::string> messages(const std::string& path) const {
    std::vector<std::string> out;
    if (const auto* list = store_.find(path)) {
      for (const auto& d : *list) out.push_back(std::to_string(d.line) + " " + d.message);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string main_, chapter_;
};

TEST_F(IncludedChapter, IsCompiledOnlyThroughTheFilesThatIncludeIt) {
  // Whatever order the files come in, and also when only the chapter changed.
  for (const auto& changed : std::vector<std::vector<std::string>>{{chapter_, main_}, {main_, chapter_}, {chapter_}}) {
    rebuild(changed);
    EXPECT_EQ(messages(chapter_), std::vector<std::string>{});
    EXPECT_EQ(messages(main_), std::vector<std::string>{});
  }
  // A real error in the chapter is reported once, under the chapter.
  write("parts/chapter.qorl", "=== chapter {\n    => cellar\n}\n");
  rebuild({chapter_});
  ASSERT_EQ(messages(chapter_).size(), 1u);
  EXPECT_NE(messages(chapter_)[0].find("cellar"), std::string::npos) << messages(chapter_)[0];
  EXPECT_EQ(messages(main_), std::vector<std::string>{});
}

TEST_F(IncludedChapter, RenamingMovingOrDeletingItRecompilesTheIncluder) {
  rebuild({main_, chapter_});
  ASSERT_TRUE(store_.files.empty());
  // Renamed: the new name is a story of its own, the includer misses the old one.
  const std::string renamed = dir_ / "parts/cave.qorl";
  std::filesystem::rename(chapter_, renamed);
  rebuild({renamed}, {chapter_});
  ASSERT_EQ(messages(main_).size(), 1u);
  EXPECT_NE(messages(main_)[0].find("chapter.qorl"), std::string::npos) << messages(main_)[0];
  EXPECT_EQ(messages(renamed).size(), 1u) << "compiled alone, it cannot reach ending";
  // Moved back: both clean again.
  std::filesystem::rename(renamed, chapter_);
  rebuild({chapter_}, {renamed});
  EXPECT_TRUE(store_.files.empty()) << messages(main_).size();
  // Deleted.
  std::filesystem::remove(chapter_);
  rebuild({}, {chapter_});
  EXPECT_EQ(messages(main_).size(), 1u);
  // The include taken out of the main file: the chapter, back, stands alone.
  write("parts/chapter.qorl", "=== chapter {\n    => ending\n}\n");
  rebuild({chapter_});
  EXPECT_TRUE(messages(chapter_).empty());
  write("main.qorl", "=== start {\n    fin\n}\n");
  rebuild({main_});
  EXPECT_TRUE(messages(main_).empty());
  EXPECT_EQ(messages(chapter_).size(), 1u) << "nothing includes it now";
}

TEST(IncludeGraph, CompileRootsClimbToTheFilesNothingIncludes) {
  analysis::IncludeGraph g;
  g.set("/p/main.qorl", {"/p/a.qorl", "/p/b.qorl"});
  g.set("/p/side.qorl", {"/p/b.qorl"});
  g.set("/p/a.qorl", {"/p/common.qorl"});
  g.set("/p/b.qorl", {"/p/common.qorl"});
  g.set("/p/common.qorl", {});
  g.set("/p/x.qorl", {"/p/y.qorl"});
  g.set("/p/y.qorl", {"/p/x.qorl", "/p/z.qorl"});
  g.set("/p/z.qorl", {});
  g.set("/p/self.qorl", {"/p/self.qorl"});
  using V = std::vector<std::string>;
  EXPECT_EQ(g.compileRoots("/p/main.qorl"), V{"/p/main.qorl"});
  EXPECT_EQ(g.compileRoots("/p/b.qorl"), (V{"/p/main.qorl", "/p/side.qorl"}));
  const V common = g.compileRoots("/p/common.qorl");
  EXPECT_EQ(std::set<std::string>(common.begin(), common.end()), (std::set<std::string>{"/p/main.qorl", "/p/side.qorl"}));
  EXPECT_EQ(common.size(), 2u);
  EXPECT_EQ(g.compileRoots("/p/z.qorl"), V{"/p/y.qorl"});  // only a cycle above
  EXPECT_EQ(g.compileRoots("/p/self.qorl"), V{"/p/self.qorl"});
  EXPECT_EQ(g.compileRoots("/p/missing.qorl"), V{});
  g.set("/p/main.qorl", {"/p/gone.qorl"});
  EXPECT_EQ(g.compileRoots("/p/gone.qorl"), V{"/p/main.qorl"});
  EXPECT_EQ(g.compileRoots("/p/a.qorl"), V{"/p/a.qorl"});
  // A removed node's edges go; a node named twice in one list is one edge.
  g.remove("/p/side.qorl");
  EXPECT_EQ(g.compileRoots("/p/b.qorl"), V{"/p/b.qorl"});
  g.set("/p/main.qorl", {"/p/b.qorl", "/p/b.qorl"});
  EXPECT_EQ(g.compileRoots("/p/common.qorl"), (V{"/p/a.qorl", "/p/main.qorl"}));
  g.set("/p/main.qorl", {});
  EXPECT_EQ(g.compileRoots("/p/b.qorl"), V{"/p/b.qorl"});
  g.clear();
  EXPECT_EQ(g.compileRoots("/p/common.qorl"), V{});
}

TEST_F(DiagnosticsProject, IncludeScanResolvesAgainstTheFilesFolder) {
  std::filesystem::create_directories(dir_ / "story");
  const std::string main = write("story/main.qorl",
                                 "// include \"not/this.qorl\"\ninclude \"../common/lib.qorl\"\ninclude \"./near.qorl\"\n"
                                 "include \"../common/lib.qorl\"\n=== s { :: \"include\" }\n");
  EXPECT_EQ(analysis::IncludeGraph::scan(main),
            (std::vector<std::string>{dir_ / "common/lib.qorl", dir_ / "story/near.qorl"}));
  EXPECT_EQ(analysis::IncludeGraph::scan(dir_ / "none.qorl"), std::vector<std::string>{});
}

TEST_F(DiagnosticsProject, OtherOriginsKeepASharedDiagnostic) {
  const std::string main = write("main.qorl", "include \"lib.qorl\"\n");
  const std::string side = write("side.qorl", "include \"lib.qorl\"\n");
  const std::string lib = write("lib.qorl", "var = 3\n");
  rebuild({main, side});
  store_.add(lib, spelling("wrod"));
  write("main.qorl", "var x = 1\n");  // main no longer includes lib
  rebuild({main});
  ASSERT_EQ(count(lib), 2u);  // side still reports it; spelling untouched
  rebuild({}, {side});
  EXPECT_EQ(texts(store_, lib), (std::vector<std::string>{"Possible spelling mistake: \"wrod\" 0:0-4"}));
}

// A recompile forgets what its file reported last time wherever that went,
// also after the store lost or regained those files in between: a file
// removed and reported again, its compiler diagnostics cleared by hand and
// spelling ones added.
TEST_F(DiagnosticsProject, RecompileForgetsItsOldReportsAfterTheStoreChangedBetween) {
  const std::string main = write("main.qorl", "include \"lib.qorl\"\n=== start {\n    fin\n}\n");
  const std::string side = write("side.qorl", "var x = 1\n");
  const std::string lib = write("lib.qorl", "var = 3\n");
  rebuild({main});
  ASSERT_EQ(count(lib), 1u);

  // lib's entry goes with its file; then it is back, and side includes it too.
  std::filesystem::remove(lib);
  rebuild({}, {lib});
  EXPECT_EQ(count(lib), 0u);
  write("lib.qorl", "var = 3\n");
  write("side.qorl", "include \"lib.qorl\"\nvar x = 1\n");
  rebuild({lib, side});
  ASSERT_EQ(count(lib), 1u);
  store_.clearFileBySource(lib, Source::compiler);
  store_.add(lib, spelling("wrod"));
  ASSERT_EQ(count(lib), 1u);

  // main drops the include: side reports lib's error again beside the spelling.
  write("main.qorl", "=== start {\n    fin\n}\n");
  rebuild({main});
  EXPECT_EQ(count(lib), 2u);
  // side drops it too: lib, nobody's include now, reports it alone.
  write("side.qorl", "var x = 1\n");
  rebuild({side});
  EXPECT_EQ(count(lib), 2u);
  write("lib.qorl", "var fixed = 3\n");
  rebuild({lib});
  EXPECT_EQ(texts(store_, lib), (std::vector<std::string>{"Possible spelling mistake: \"wrod\" 0:0-4"}));
  EXPECT_EQ(count(main), 0u);
  EXPECT_EQ(count(side), 0u);
}

TEST_F(DiagnosticsProject, UnloadableModuleIsLoggedAndSkipped) {
  const std::string missing = dir_ / "nowhere/x.qorl";
  const std::string good = write("bad.qorl", "var = 1\n");
  rebuild({missing, good});
  EXPECT_EQ(store_.find(missing), nullptr);
  EXPECT_EQ(count(good), 1u);
  const std::string log = logText();
  EXPECT_NE(log.find("[warning] [qorl] Diagnostics Module.init " + missing + ": FileNotFound"), std::string::npos)
      << log;
}

}  // namespace
