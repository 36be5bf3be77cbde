/*
 * Exercises the symbol index end to end: small stories are written to a temporary directory,
 * indexed, and the resulting per-path tables are compared with expected text. The helpers at the
 * top flatten symbols, scopes, tokens, uses and divert targets into strings, so a failed
 * comparison shows readable lines. Later groups bypass the parser: they store hand-made
 * collectors, fill the use table directly behind a fake file reader, or pack and splice token
 * lists. The last tests compare two ways of parsing the same text and measure the memory that a
 * long parse leaves cached.
 */
#include "analysis/symbol_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "log/log.h"
#include "module/module.h"
#include "support/test_support.h"
#include "utils/arena_cache.h"

namespace {

using analysis::SymbolIndex;
using Kind = SymbolIndex::SymbolKind;
using Cls = SymbolIndex::TokenClass;
using Tag = SymbolIndex::TypeHint::Tag;
using testsupport::EnvVar;
using testsupport::TempDir;

// Turns a kind into the word used in expected strings. The switch has no default, so the fallback
// after it is reached just for a value outside the listed kinds.
std::string kindText(Kind k) {
  switch (k) {
    case Kind::variable: return "variable";
    case Kind::function: return "function";
    case Kind::class_: return "class";
    case Kind::enum_: return "enum";
    case Kind::bough: return "bough";
    case Kind::divert_location: return "divert_location";
  }
  return "?";
}

// Looks the word up by the numeric value of the class, so the table has to stay in the order of
// the enumerators. It has eight entries, which limits it to values 0 to 7; the packing test uses
// classes such as 15 and 255 and therefore compares tokens directly instead of coming through
// here.
std::string clsText(Cls c) {
  static const char* names[] = {"variable", "function", "parameter", "class_name",
                                "enum_name", "bough", "speaker", "divert_target"};
  return names[static_cast<int>(c)];
}

// Uses the tag's numeric value as an index, so the table must follow the enumerators' order. An
// instance also shows its class, as in "instance(Thing)"; for the other tags class_name is left
// unread.
std::string tagText(const SymbolIndex::TypeHint& h) {
  static const char* names[] = {"instance", "list", "set", "map", "string", "number", "bool", "unknown"};
  std::string s = names[static_cast<int>(h.tag)];
  if (h.tag == Tag::instance) s += "(" + std::string(h.class_name) + ")";
  return s;
}

// "kind name line:column [@id]" per symbol.
std::vector<std::string> symbolLines(const std::vector<SymbolIndex::Symbol>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) {
    std::string t = kindText(s.kind) + " " + std::string(s.name) + " " + std::to_string(s.line) + ":" + std::to_string(s.column);
    // The ID suffix depends on has_line_id, so a missing " @..." in an expected string asserts
    // that the symbol carries no ID. That is how the plain "bough HALL 1:5" is told from the
    // divert location at the same position.
    if (s.has_line_id) t += " @" + std::string(s.lineId());
    out.push_back(t);
  }
  return out;
}

// "name line start..end kind type" per scope symbol.
std::vector<std::string> scopeLines(const std::vector<SymbolIndex::ScopeSymbol>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) {
    out.push_back(std::string(s.name) + " " + std::to_string(s.line) + " " + std::to_string(s.scope_start) + ".." +
                  std::to_string(s.scope_end) + " " + kindText(s.kind) + " " + tagText(s.value_type));
  }
  return out;
}

// "line:column+length class" per semantic token (0-based).
std::vector<std::string> tokenLines(const std::vector<SymbolIndex::SemanticToken>& list) {
  std::vector<std::string> out;
  for (const auto& t : list) {
    out.push_back(std::to_string(t.line) + ":" + std::to_string(t.column) + "+" + std::to_string(t.length) + " " +
                  clsText(t.kind));
  }
  return out;
}
// Unpacks the stored form into a plain vector first, so that tests can print index entries and
// hand-made lists in the same format.
std::vector<std::string> tokenLines(const SymbolIndex::SemanticTokens& tokens) { return tokenLines(tokens.toVector()); }

// Gives "name line:column" with 1-based positions, unlike the token lines, which are 0-based. The
// same "a" is therefore "a 1:5" here and "0:4+1" there.
std::vector<std::string> useLines(const std::vector<SymbolIndex::IdentUse>& list) {
  std::vector<std::string> out;
  for (const auto& u : list) out.push_back(std::string(u.name) + " " + std::to_string(u.line) + ":" + std::to_string(u.column));
  return out;
}

// "qualified start..end [fork]" per target, children indented, parent checked.
void targetLines(const SymbolIndex::DivertTarget& t, const SymbolIndex::DivertTarget* parent, int depth,
                 std::vector<std::string>& out) {
  // Compares addresses, not names: each node has to point back at the very object that holds it in
  // its children. The name is streamed so that a failure tells which node is wrong.
  EXPECT_EQ(t.parent, parent) << t.qualified_name;
  out.push_back(std::string(depth * 2, ' ') + std::string(t.name) + "=" + std::string(t.qualified_name) + " " + std::to_string(t.start_line) +
                ".." + std::to_string(t.end_line) + (t.is_fork ? " fork" : ""));
  for (const auto& c : t.children) targetLines(*c, &t, depth + 1, out);
}

// Starts each root with a null parent, so a root that points anywhere else fails inside the walk.
// The order of the output is depth first, a parent before its children, siblings as stored.
std::vector<std::string> targetTree(const std::vector<std::unique_ptr<SymbolIndex::DivertTarget>>& roots) {
  std::vector<std::string> out;
  for (const auto& r : roots) targetLines(*r, nullptr, 0, out);
  return out;
}

// Gives each test its own directory and an empty index, since the test framework builds a new
// fixture object per test. write() just puts the text on disk, while index() also indexes it. Both
// return the full path, which is the key under which the index tables hold the file's records, so
// tests keep it for their lookups.
class SymbolIndexFiles : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& text) {
    const std::string p = dir_ / name;
    testsupport::writeAll(p, text);
    return p;
  }
  std::string index(const std::string& name, const std::string& text) {
    const std::string p = write(name, text);
    index_.indexFile(p);
    return p;
  }

  TempDir dir_;
  SymbolIndex index_;
};

// --- Declaration walk ------------------------------------------------------------

TEST_F(SymbolIndexFiles, NestedBoughsForksAndChoicesGiveTargetsAndLocations) {
  // The numbers beside the text are 1-based lines, which the expected strings refer to. The story
  // mixes named and unnamed forks and choices, at top level and inside boughs, because the names
  // of locations are built differently for each.
  const std::string p = index("hall.qorl",
                              "=== HALL @HALL0000-00000001 {\n"                // 1
                              "    === STAIRS @STAIRS00-00000002 {\n"          // 2
                              "        fork DOORS @DOORS000-00000003 {\n"      // 3
                              "            ~ \"Open\" @CHOICE00-00000004 {\n"  // 4
                              "                fin\n"                          // 5
                              "            }\n"                                // 6
                              "            ~ left \"Left\" @CHOICE00-00000005 fin\n"
                              "        }\n"
                              "    }\n"
                              "}\n"                                            // 10
                              "fork @TOPFORK0-00000006 {\n"                    // 11
                              "    ~ \"x\" @TOPCH000-00000007 fin\n"           // 12
                              "}\n"
                              "=== ESTATE @ESTATE00-00000008 {\n"              // 14
                              "    fork @INNER000-00000009 {\n"                // 15
                              "        ~ \"in\" @INCH0000-0000000A fin\n"      // 16
                              "    }\n"
                              "    === MAZE @MAZE0000-0000000B {\n"            // 18
                              "        fin\n"
                              "    }\n"
                              "}\n");
  EXPECT_EQ(symbolLines(index_.symbols.at(p)),
            (std::vector<std::string>{
                "bough HALL 1:5",
                "divert_location HALL 1:5 @HALL0000-00000001",
                "divert_location HALL.STAIRS 2:9 @STAIRS00-00000002",
                "divert_location HALL.STAIRS.DOORS 3:9 @DOORS000-00000003",
                "divert_location HALL.STAIRS.DOORS.CHOICE00-00000004 4:13 @CHOICE00-00000004",
                "divert_location HALL.STAIRS.DOORS.left 7:13 @CHOICE00-00000005",
                "divert_location TOPFORK0-00000006 11:1 @TOPFORK0-00000006",
                "divert_location TOPCH000-00000007 12:5 @TOPCH000-00000007",
                "bough ESTATE 14:5",
                "divert_location ESTATE 14:5 @ESTATE00-00000008",
                "divert_location ESTATE.INNER000-00000009 15:5 @INNER000-00000009",
                "divert_location ESTATE.INCH0000-0000000A 16:9 @INCH0000-0000000A",
                "divert_location ESTATE.MAZE 18:9 @MAZE0000-0000000B",
            }));
  // A bough ends on its last statement's line, a named fork on its header line.
  EXPECT_EQ(targetTree(index_.divert_targets.at(p)), (std::vector<std::string>{
                                                         "HALL=HALL 1..2",
                                                         "  STAIRS=HALL.STAIRS 2..3",
                                                         "    DOORS=HALL.STAIRS.DOORS 3..3 fork",
                                                         "ESTATE=ESTATE 14..18",
                                                         "  MAZE=ESTATE.MAZE 18..19",
                                                     }));

  // There are two roots, HALL and ESTATE. The unnamed fork between them makes no target, which is
  // why ESTATE is at index 1 and not 2.
  const auto& roots = index_.divert_targets.at(p);
  const auto* maze = SymbolIndex::findDivertTargetRecursive(*roots[1], "MAZE");
  ASSERT_NE(maze, nullptr);
  EXPECT_EQ(maze->qualified_name, "ESTATE.MAZE");
  EXPECT_EQ(SymbolIndex::findDivertTargetRecursive(*roots[0], "DOORS")->qualified_name, "HALL.STAIRS.DOORS");
  // The search tests the node it starts from as well as the nodes below it, so a root can be found
  // from itself.
  EXPECT_EQ(SymbolIndex::findDivertTargetRecursive(*roots[0], "HALL"), roots[0].get());
  // MAZE exists in the file, but under the other root. The search stays within the subtree it was
  // given.
  EXPECT_EQ(SymbolIndex::findDivertTargetRecursive(*roots[0], "MAZE"), nullptr);
  EXPECT_EQ(SymbolIndex::findDivertTargetRecursive(*roots[0], "HALL.STAIRS"), nullptr);  // short names only
}

// Saves key a visit count by the line ID only when the ID was written: one
// the parser made up is new on every parse.
// A raised cancel flag abandons the file's parse and leaves it without
// entries, never with the part that parsed before the flag went up.
TEST_F(SymbolIndexFiles, ARaisedCancelFlagLeavesTheFileWithoutEntries) {
  // The file has a speaker and two boughs, so both the symbol table and the speaker counts have
  // something to lose.
  const std::string p = write("a.qorl", "=== a {\n    :Mara: \"hi\"\n}\n=== b {\n}\n");
  // The pass with the flag down is the control: it shows that handing over a flag changes nothing
  // by itself, so the missing entries in the second pass come from its value.
  for (const bool raised : {false, true}) {
    SCOPED_TRACE(raised ? "raised" : "down");
    // Without this call the raised pass could succeed merely because nothing had been indexed.
    // Indexing first proves that an abandoned parse also removes the older entries, and that the
    // speaker count follows.
    index_.indexFile(p);  // entries from before, which the call replaces
    const std::atomic<bool> cancel{raised};
    index_.indexFile(p, &cancel);
    EXPECT_EQ(index_.symbols.contains(p), !raised);
    EXPECT_EQ(index_.speakers.contains("Mara"), !raised);
  }
}

// has_line_id holds for made-up IDs too, so line_id_written is the one field that separates the
// cases. The text yields five locations: cave, its fork, that fork's choice, hall and hall.door.
TEST_F(SymbolIndexFiles, DivertLocationsTellWrittenIdsFromMadeUpOnes) {
  const std::string text =
      "=== cave {\n"
      "    fork {\n"
      "        ~ \"x\" fin\n"
      "    }\n"
      "}\n"
      "=== hall @HALL0000-00000001 {\n"
      "    ~ door \"y\" @DOOR0000-00000002 fin\n"
      "}\n";
  const std::string p = index("ids.qorl", text);
  std::vector<std::string> first;
  for (const auto& s : index_.symbols.at(p)) {
    // The two top-level boughs also give plain bough symbols under the same names. Counting them
    // would make seven entries and shift the indices used below.
    if (s.kind != Kind::divert_location) continue;
    EXPECT_TRUE(s.has_line_id) << s.name;
    first.push_back(std::string(s.name) + (s.line_id_written ? " written" : " made up"));
  }
  ASSERT_EQ(first.size(), 5u);
  EXPECT_EQ(first[0], "cave made up");
  // The part after the dot is a made-up ID that differs from parse to parse, so just the prefix
  // and the suffix can be compared.
  EXPECT_TRUE(first[1].starts_with("cave.") && first[1].ends_with(" made up")) << first[1];
  EXPECT_EQ(first[3], "hall written");
  EXPECT_EQ(first[4], "hall.door written");
}

TEST_F(SymbolIndexFiles, ScopeRangesAndTheirFallbacks) {
  const std::string p = index("scopes.qorl",
                              "var top = 1\n"                    // 1
                              "fn f |a, b| {\n"                  // 2
                              "    var x = List{}\n"             // 3
                              "    for x |i| {\n"                // 4
                              "        var y = 2\n"              // 5
                              "    }\n"                          // 6
                              "    if a {\n"                     // 7
                              "        var z = \"s\"\n"          // 8
                              "    } else {\n"                   // 9
                              "        var w = true\n"           // 10
                              "    }\n"                          // 11
                              "    while b {\n"                  // 12
                              "        const q = new Thing{}\n"  // 13
                              "    }\n"                          // 14
                              "    switch a {\n"                 // 15
                              "        1: { var s1 = Map{} },\n"  // 16
                              "        else: { var s2 = Set{} }\n"  // 17
                              "    }\n"                          // 18
                              "    fn inner || {\n"              // 19
                              "    }\n"                          // 20
                              "    enum E { A }\n"               // 21
                              "    class K { }\n"                // 22
                              "}\n"                              // 23
                              "=== B {\n"                        // 24
                              "    ~ \"c\" {\n"                  // 25
                              "        var cv = f(1)\n"          // 26
                              "    }\n"                          // 27
                              "    ~ \"d\" {\n"                  // 28
                              "    }\n"                          // 29
                              "    fork N {\n"                   // 30
                              "        ~ \"e\" {\n"              // 31
                              "            var fv = 1\n"         // 32
                              "        }\n"                      // 33
                              "    }\n"                          // 34
                              "    if top {\n"                   // 35
                              "    }\n"                          // 36
                              "}\n"                              // 37
                              "extern fn ext |p| {\n"            // 38
                              "}\n");
  // A range runs from the line that opens the scope to the line of its last statement, not to the
  // closing brace: f opens on 2 and its last statement is on 22, giving 2..22. An else branch
  // counts from its if, so w gets 7..10. Switch cases and choices open no range of their own: s1
  // falls back to the function's start and ends at its own line, 2..16, and cv likewise starts at
  // bough B, 24..26. A fork does open one, hence 30..32 for fv. Top-level names are absent.
  EXPECT_EQ(scopeLines(index_.scope_symbols.at(p)), (std::vector<std::string>{
                                                        "a 2 2..22 variable unknown",
                                                        "b 2 2..22 variable unknown",
                                                        "x 3 2..22 variable list",
                                                        "i 4 4..5 variable unknown",
                                                        "y 5 4..5 variable number",
                                                        "z 8 7..8 variable string",
                                                        "w 10 7..10 variable bool",
                                                        "q 13 12..13 variable instance(Thing)",
                                                        "s1 16 2..16 variable map",
                                                        "s2 17 2..17 variable set",
                                                        "inner 19 2..22 function unknown",
                                                        "E 21 2..22 enum unknown",
                                                        "K 22 2..22 class unknown",
                                                        "cv 26 24..26 variable unknown",
                                                        "fv 32 30..32 variable number",
                                                    }));
  const auto& syms = index_.symbols.at(p);
  // Stops the test before syms[1] is read if the list is too short. Index 1 is f because symbols
  // come in source order, after top.
  ASSERT_GE(syms.size(), 2u);
  EXPECT_EQ(syms[1].name, "f");
  ASSERT_TRUE(syms[1].params.has_value());
  EXPECT_EQ(*syms[1].params, (std::vector<std::string>{"a", "b"}));
  // Looked up by name because the symbols of bough B and its locations lie before it in the list,
  // and their number is not the point here. The parameters of an extern function are kept on its
  // symbol even though they give no scope symbols.
  const SymbolIndex::Symbol* ext = index_.findTopLevelSymbol("ext");
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->kind, Kind::function);
  EXPECT_EQ(*ext->params, (std::vector<std::string>{"p"}));
}

// Covers what a top-level symbol stores besides its position: mutability, the type guessed from
// the initialiser, enum values and class members. The type comes from the form of the initialiser
// alone, so a call stays unknown.
TEST_F(SymbolIndexFiles, TopLevelDeclarationsCarryTheirInformation) {
  const std::string p = index("decls.qorl",
                              "const name = \"Mara\"\n"
                              "var count = 0\n"
                              "var made = start()\n"
                              "var basket = new Basket{ apples = 1 }\n"
                              "enum Weather { Sunny, Rainy }\n"
                              "class Basket {\n"
                              "    apples = 0\n"
                              "    pears = 1\n"
                              "    fn add |n| { self.apples += n }\n"
                              "    fn clear || { self.apples = 0 }\n"
                              "}\n"
                              "fn start || { return 1 }\n");
  const auto& syms = index_.symbols.at(p);
  // Seven declarations give seven symbols: fields and methods of Basket are not listed on their
  // own but sit in its class information. The fixed indices below rely on this count.
  ASSERT_EQ(syms.size(), 7u);
  EXPECT_FALSE(syms[0].is_mutable);
  EXPECT_EQ(tagText(*syms[0].value_type), "string");
  EXPECT_TRUE(syms[1].is_mutable);
  EXPECT_EQ(tagText(*syms[1].value_type), "number");
  // start() returns a number, yet the hint is unknown, as calls are not followed. By contrast,
  // "new Basket" names its class directly and gives instance(Basket), although that class is
  // declared further down.
  EXPECT_EQ(tagText(*syms[2].value_type), "unknown");
  EXPECT_EQ(tagText(*syms[3].value_type), "instance(Basket)");
  EXPECT_FALSE(syms[0].has_line_id);

  const auto* weather = index_.lookupEnumInfo("Weather");
  ASSERT_NE(weather, nullptr);
  EXPECT_EQ(*weather, (std::vector<std::string>{"Sunny", "Rainy"}));
  const auto* basket = index_.lookupClassInfo("Basket");
  ASSERT_NE(basket, nullptr);
  // Fields and methods are kept in two separate lists, each in the order of declaration.
  EXPECT_EQ(basket->field_names, (std::vector<std::string>{"apples", "pears"}));
  EXPECT_EQ(basket->method_names, (std::vector<std::string>{"add", "clear"}));
  EXPECT_EQ(index_.lookupClassInfo("Weather"), nullptr);  // kinds other than class are skipped
  EXPECT_EQ(index_.lookupEnumInfo("Basket"), nullptr);
  EXPECT_EQ(index_.findTopLevelSymbol("start")->kind, Kind::function);
  EXPECT_EQ(index_.findTopLevelSymbol("nothing"), nullptr);
}

// --- Use walk ------------------------------------------------------------------

TEST_F(SymbolIndexFiles, ParametersVariablesAndNestedFunctions) {
  const std::string p = index("params.qorl",
                              "var a = 1\n"                       // 0
                              "fn f |a, b| {\n"                   // 1
                              "    return a + b + c\n"            // 2
                              "    fn g |c| {\n"                  // 3
                              "        return a + c\n"            // 4
                              "    }\n"                           // 5
                              "}\n"                               // 6
                              ":Mara: \"{a} and {f(a)}\"\n"       // 7
                              "extern fn e |p|\n"                 // 8
                              "=== B {\n"                         // 9
                              "    => B.inner\n"                  // 10
                              "}\n");
  EXPECT_EQ(tokenLines(index_.semantic_tokens.at(p)), (std::vector<std::string>{
                                                          "0:4+1 variable",
                                                          "1:3+1 function",
                                                          "2:11+1 parameter",
                                                          "2:15+1 parameter",
                                                          "2:19+1 variable",
                                                          "3:7+1 function",
                                                          "4:15+1 variable",
                                                          "4:19+1 parameter",
                                                          "7:1+4 speaker",
                                                          "7:9+1 variable",
                                                          "7:17+1 function",
                                                          "7:19+1 variable",
                                                          "8:10+1 function",
                                                          "9:4+1 bough",
                                                          "10:7+1 divert_target",
                                                          "10:9+5 divert_target",
                                                      }));
  // Identifier uses are 1-based; the speaker has none, a callee only one.
  const auto uses = useLines(index_.ident_uses.at(p));
  // The same call appears as token 7:17 and, counted from 1, as use 8:18. Exactly one entry guards
  // against the callee being recorded both as a callee and as an ordinary identifier.
  EXPECT_EQ(std::count(uses.begin(), uses.end(), "f 8:18"), 1);
  EXPECT_EQ(std::count_if(uses.begin(), uses.end(), [](const std::string& u) { return u.starts_with("Mara"); }), 0);
  EXPECT_EQ(uses.front(), "a 1:5");
  // The file has no target called inner, and the use is recorded all the same: the walk collects
  // names and does not resolve them.
  EXPECT_EQ(uses.back(), "inner 11:10");
  // No scope symbols for an extern function's parameters.
  for (const auto& s : index_.scope_symbols.at(p)) EXPECT_NE(s.name, "p");
}

// Enum values, fields, parameters, loop variables, and the names of forks, choices and tags must
// stay out of the use table, because a search for references would otherwise report them. What
// remains is the names of the four top-level declarations.
TEST_F(SymbolIndexFiles, ExcludedNamesAreNotRecorded) {
  const std::string p = index("excluded.qorl",
                              "include \"other.qorl\"\n"
                              "enum E { Aa, Bb }\n"
                              "class K { field = 1 }\n"
                              "fn f |param| { for 1..3 |loopvar| { } }\n"
                              "=== B {\n"
                              "    fork named {\n"
                              "        ~ choicename \"c\" #tagname fin\n"
                              "    }\n"
                              "}\n");
  const auto uses = useLines(index_.ident_uses.at(p));
  for (const std::string& u : uses) {
    // The added space makes the test match a whole name, since a use is printed as the name, a
    // space and its position. The loop names the offending entry, and the comparison after it pins
    // the complete list.
    for (const char* excluded : {"Aa", "Bb", "field", "param", "loopvar", "named", "choicename", "tagname", "other"}) {
      EXPECT_FALSE(u.starts_with(std::string(excluded) + " ")) << u;
    }
  }
  EXPECT_EQ(uses, (std::vector<std::string>{"E 2:6", "K 3:7", "f 4:4", "B 5:5"}));
}

TEST_F(SymbolIndexFiles, ByteOrderMarkMovesFirstLineColumns) {
  // The mark is three bytes long and columns count bytes from the start of the line, so a moves
  // from column 5 to 8, and its token from 4 to 7. The second line is the same in both files. The
  // unmarked copy gives the baseline.
  const std::string bom = "\xEF\xBB\xBF";
  const std::string p = index("bom.qorl", bom + "var a = 1\n:Mara: \"{a}\"\n");
  const std::string q = index("plain.qorl", "var a = 1\n:Mara: \"{a}\"\n");
  EXPECT_EQ(symbolLines(index_.symbols.at(p)), (std::vector<std::string>{"variable a 1:8"}));
  EXPECT_EQ(symbolLines(index_.symbols.at(q)), (std::vector<std::string>{"variable a 1:5"}));
  EXPECT_EQ(tokenLines(index_.semantic_tokens.at(p)),
            (std::vector<std::string>{"0:7+1 variable", "1:1+4 speaker", "1:9+1 variable"}));
  EXPECT_EQ(useLines(index_.ident_uses.at(p)), (std::vector<std::string>{"a 1:8", "a 2:10"}));

  // A speaker line first in a marked file.
  const std::string s = index("bomspeaker.qorl", bom + ":Mara: \"hi\"\n");
  // Without the mark the speaker would be at column 1, right after its colon; three more bytes
  // make 4. The mark must also not keep the colon from being seen as the start of a speaker line.
  EXPECT_EQ(tokenLines(index_.semantic_tokens.at(s)), (std::vector<std::string>{"0:4+4 speaker"}));
}

// Feeds collectors straight into store(), so the order of tokens and speakers is fully under the
// test's control. Three tokens share position 1:5 and differ in length and class: they must come
// out as 2, 3, 4, the order they went in, which needs a stable sort.
TEST(SymbolIndexStore, EqualPositionsKeepTheirOrderAndSpeakersAreCounted) {
  SymbolIndex index;
  SymbolIndex::Collector c;
  c.semantic_tokens = {{1, 5, 2, Cls::variable}, {0, 0, 1, Cls::bough}, {1, 5, 3, Cls::function},
                       {1, 2, 1, Cls::speaker}, {1, 5, 4, Cls::parameter}};
  c.file_speakers = {"Mara", "Narrator", "Mara"};
  index.store("/a", std::move(c));
  EXPECT_EQ(tokenLines(index.semantic_tokens.at("/a")),
            (std::vector<std::string>{"0:0+1 bough", "1:2+1 speaker", "1:5+2 variable", "1:5+3 function",
                                      "1:5+4 parameter"}));
  SymbolIndex::Collector d;
  d.file_speakers = {"Mara"};
  index.store("/b", std::move(d));
  // Two lines in /a and one in /b add up to 3: counts are per line spoken, not per file.
  EXPECT_EQ(index.speakers.at("Mara"), 3u);
  EXPECT_EQ(index.speakers.at("Narrator"), 1u);

  index.removeFile("/a");
  // Narrator spoke just in /a, so the count falls to zero and the entry itself has to go. Mara
  // drops from 3 to 1.
  EXPECT_EQ(index.speakers.size(), 1u);
  EXPECT_EQ(index.speakers.at("Mara"), 1u);
  // Removing a path that was never stored has to be accepted without effect on the other files.
  index.removeFile("/unknown");
  auto before = index.speakers;
  // A rebuild has to arrive at the same counts that storing and removing left behind. If it
  // differed, the totals would depend on which route had been taken.
  index.rebuildSpeakers();
  EXPECT_EQ(index.speakers, before);
  EXPECT_FALSE(index.semantic_tokens.contains("/a"));
}

TEST_F(SymbolIndexFiles, NamesAreStoredOnceAndOutliveTheRecordsThatHeldThem) {
  const std::string a = index("a.qorl", "var gold = 1\n=== road {\n    gold += 1\n}\n");
  const std::string b = index("b.qorl", "=== hill {\n    gold = gold * 2\n    => road\n}\n");
  // One copy of "gold" for every record in either file that names it.
  const std::string_view gold = index_.symbols.at(a)[0].name;
  ASSERT_EQ(gold, "gold");
  std::size_t golds = 0;
  for (const std::string& p : {a, b}) {
    for (const auto& u : index_.ident_uses.at(p)) {
      if (u.name != "gold") continue;
      // Equal text is not enough here. Equal data pointers show that both files' records view one
      // stored copy.
      EXPECT_EQ(u.name.data(), gold.data()) << p;
      ++golds;
    }
  }
  // Two uses in a.qorl, the declaration and the +=, and two in b.qorl, both sides of the
  // assignment. The count keeps the loop above from passing because it compared nothing.
  EXPECT_EQ(golds, 4u);
  const std::string_view road = index_.divert_targets.at(a)[0]->qualified_name;

  // Removed and re-indexed files leave the views handed out valid; the same
  // text comes back as the same view.
  index_.removeFile(a);
  // With a.qorl removed and b.qorl indexed again, the records that held these names have been
  // dropped or replaced. The views taken earlier must still read the same, so the text has to
  // belong to the index and not to the records.
  index_.indexFile(b);
  EXPECT_EQ(gold, "gold");
  EXPECT_EQ(road, "road");
  // index() puts the directory in front of the name, so the path is cut back to "a.qorl" in order
  // to write and index the very same file. The text differs, but "gold" must come back at its old
  // address.
  index(a.substr(a.rfind('/') + 1), "const gold = 2\n");
  EXPECT_EQ(index_.symbols.at(a)[0].name.data(), gold.data());

  // Records absorbed from another index keep their names after it is gone,
  // and so do the records of a collector that interned into its own pool.
  {
    // The inner block ends the life of both the other index and the collector before any check
    // runs. A name still pointing into their storage would then dangle, so absorb() and store()
    // have to carry the text across.
    SymbolIndex other;
    other.indexFile(write("c.qorl", ":Mara: \"hi\"\nvar silver = new Coin{}\n"));
    index_.absorb(std::move(other));
    SymbolIndex::Collector c;
    c.symbols.push_back({});
    c.symbols.back().name = c.name("loose_name");
    c.file_speakers.push_back(c.name("Ada"));
    index_.store("/d", std::move(c));
  }
  const std::string c = dir_ / "c.qorl";
  EXPECT_EQ(symbolLines(index_.symbols.at(c)), (std::vector<std::string>{"variable silver 2:5"}));
  // The class name inside a type hint is a view as well, and has to survive the move just like the
  // symbol's own name.
  EXPECT_EQ(tagText(*index_.symbols.at(c)[0].value_type), "instance(Coin)");
  EXPECT_EQ(index_.file_speakers.at(c), (std::vector<std::string_view>{"Mara"}));
  EXPECT_EQ(index_.symbols.at("/d")[0].name, "loose_name");
  EXPECT_EQ(index_.speakers.at("Ada"), 1u);
  EXPECT_EQ(index_.speakers.at("Mara"), 1u);
}

// Names that contain a made-up ID change with each parse. Kept in the shared pool, they would pile
// up as a file is indexed again and again, so they are held per path and replaced or dropped along
// with the file's other records.
TEST_F(SymbolIndexFiles, MadeUpNamesLiveWithTheirFileAndDoNotPileUp) {
  const std::string text =
      "=== hall {\n"
      "    fork {\n"                             // unnamed, ID made up
      "        ~ \"a\" fin\n"                    // unnamed choice, ID made up
      "        ~ door \"b\" fin\n"               // named choice
      "        ~ \"c\" @CCCC0000-00000003 fin\n"  // unnamed, ID written
      "    }\n"
      "}\n";
  const std::string p = index("made.qorl", text);
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& s : index_.symbols.at(p)) out.push_back(std::string(s.name));
    return out;
  };
  const std::vector<std::string> first = names();
  ASSERT_EQ(first.size(), 6u);  // bough, its location, fork, three choices
  // A line ID is 17 characters, eight, a dash and eight, as in CCCC0000-00000003. With the five of
  // "hall." the name has 22. The unnamed fork around the choice adds no step of its own.
  EXPECT_EQ(first[3].size(), std::string("hall.").size() + 17) << first[3];  // a fork keeps the prefix
  EXPECT_EQ(first[4], "hall.door");
  EXPECT_EQ(first[5], "hall.CCCC0000-00000003");
  ASSERT_TRUE(index_.made_up_names.contains(p));

  // Every parse makes up new IDs: the shared pool does not grow with them.
  const std::size_t pooled = index_.names.size();
  for (int i = 0; i < 20; ++i) index_.indexFile(p);
  // Each pass makes new names for at least the fork and its first choice. Had they gone into the
  // shared pool, 20 passes would have added 40 or more entries; the size must not change at all.
  EXPECT_EQ(index_.names.size(), pooled);
  const std::vector<std::string> again = names();
  // Confirms that the IDs really differ between parses. If they repeated, the unchanged pool size
  // above would prove nothing.
  EXPECT_NE(again[2], first[2]);
  EXPECT_EQ(again[4], "hall.door");
  // Entries 2 and 3 are the fork and the first choice, the two whose names end in a made-up ID.
  // The name has to end with the ID of the same record, so the two cannot come from different
  // parses.
  for (std::size_t i : {2u, 3u}) {
    const auto& s = index_.symbols.at(p)[i];
    EXPECT_TRUE(s.name.starts_with("hall.") && s.name.ends_with(s.lineId())) << s.name;
    EXPECT_FALSE(s.line_id_written) << s.name;
  }

  // They move with the file into another index, and go with it.
  SymbolIndex merged;
  // After the move index_ is not used again in this test. The names read from merged must
  // therefore be backed by storage that moved with them.
  merged.absorb(std::move(index_));
  ASSERT_EQ(merged.symbols.at(p).size(), 6u);
  EXPECT_EQ(std::string(merged.symbols.at(p)[5].name), "hall.CCCC0000-00000003");
  EXPECT_TRUE(merged.symbols.at(p)[2].name.starts_with("hall."));
  merged.removeFile(p);
  // Removing the file has to release its made-up names too, otherwise entries would remain for a
  // path that has no records.
  EXPECT_TRUE(merged.made_up_names.empty());
}

// --- Lifecycle ---------------------------------------------------------------------

TEST_F(SymbolIndexFiles, FileThatNoLongerLoadsLosesEverything) {
  const std::string p = index("gone.qorl",
                              "var v = 1\n=== B {\n    :Ghost: \"boo\"\n    :Mara: \"hi\"\n}\n");
  // Mara speaks in both files and Ghost in one. Losing the first file must therefore lower one
  // count and remove the other altogether.
  index("stays.qorl", ":Mara: \"still here\"\n");
  EXPECT_TRUE(index_.speakers.contains("Ghost"));
  ASSERT_TRUE(index_.symbols.contains(p));

  std::filesystem::remove(p);
  std::filesystem::create_directory(p);  // loadSource now fails with IsDir
  index_.indexFile(p);
  for (const auto* table : {&index_.symbols}) EXPECT_FALSE(table->contains(p));
  EXPECT_FALSE(index_.file_speakers.contains(p));
  EXPECT_FALSE(index_.divert_targets.contains(p));
  EXPECT_FALSE(index_.scope_symbols.contains(p));
  EXPECT_FALSE(index_.ident_uses.contains(p));
  EXPECT_FALSE(index_.semantic_tokens.contains(p));
  EXPECT_FALSE(index_.speakers.contains("Ghost"));
  // The line in stays.qorl is still counted: a failed load takes away its own file's share and no
  // more.
  EXPECT_EQ(index_.speakers.at("Mara"), 1u);
}

TEST_F(SymbolIndexFiles, SyntaxErrorMidFileKeepsWhatParsed) {
  const std::string p = index("broken.qorl",
                              "var before = 1\n"
                              "var = = 3\n"
                              "var after = 2\n"
                              "=== B {\n    :Mara: \"hi\"\n}\n");
  const auto syms = symbolLines(index_.symbols.at(p));
  // Searches for single entries instead of comparing the whole list, which leaves open whether the
  // broken statement gives a symbol.
  EXPECT_NE(std::find(syms.begin(), syms.end(), "variable before 1:5"), syms.end());
  EXPECT_NE(std::find(syms.begin(), syms.end(), "variable after 3:5"), syms.end());
  EXPECT_NE(std::find(syms.begin(), syms.end(), "bough B 4:5"), syms.end());
  EXPECT_TRUE(index_.speakers.contains("Mara"));
}

// Sends the log into a temporary directory by pointing XDG_CONFIG_HOME at it. Members are built
// before SetUp() runs, so the variable is in place when the logger starts, and TearDown() closes
// the logger while the directory still exists. home_ must be declared before xdg_, whose
// initialiser reads its path.
class SymbolIndexLog : public SymbolIndexFiles {
 protected:
  void SetUp() override { logging::Logger::initGlobal(); }
  void TearDown() override { logging::Logger::deinitGlobal(); }
  std::string logText() const { return testsupport::readAll(home_ / "mirvel/mirvel.log"); }

  TempDir home_;
  EnvVar xdg_{"XDG_CONFIG_HOME", home_.path()};
};

// The two paths fail at different stages, and the log line names the stage: a missing directory
// already stops Module.init, while a missing file in an existing directory gets as far as
// loadSource. Neither may leave an entry.
TEST_F(SymbolIndexLog, LoadFailuresAreLoggedAndLeaveNoEntries) {
  const std::string missingDir = dir_ / "nowhere/x.qorl";
  const std::string missingFile = dir_ / "missing.qorl";
  index_.indexFile(missingDir);
  index_.indexFile(missingFile);
  EXPECT_TRUE(index_.symbols.empty());
  const std::string log = logText();
  EXPECT_NE(log.find("[warning] [qorl] SymbolIndex Module.init " + missingDir + ": FileNotFound"), std::string::npos)
      << log;
  EXPECT_NE(log.find("[warning] [qorl] SymbolIndex loadSource " + missingFile + ": FileNotFound"), std::string::npos)
      << log;
}

// --- Semantic-token refresh ---------------------------------------------------------

TEST_F(SymbolIndexFiles, RefreshFromTextReplacesOnlyTheTokens) {
  const std::string p = index("active.qorl", "var a = 1\n");
  // Kept as text, so it can be compared after the refresh without depending on the records
  // themselves.
  const auto symbolsBefore = symbolLines(index_.symbols.at(p));

  EXPECT_TRUE(index_.refreshSemanticTokens(p, "var a = 1\nvar b = a\n"));
  EXPECT_EQ(tokenLines(index_.semantic_tokens.at(p)),
            (std::vector<std::string>{"0:4+1 variable", "1:4+1 variable", "1:8+1 variable"}));
  EXPECT_EQ(symbolLines(index_.symbols.at(p)), symbolsBefore);
  // The new text names a and b three times in all, yet the single use from indexing remains. Until
  // the file is indexed again, tokens and the other tables may describe different texts.
  EXPECT_EQ(index_.ident_uses.at(p).size(), 1u);

  // A text with a syntax error keeps the tokens it had.
  EXPECT_FALSE(index_.refreshSemanticTokens(p, "var = =\n"));
  // Still the three tokens of the last text that parsed. The false result tells the caller that
  // nothing was replaced, so colours do not vanish while a line is half typed.
  EXPECT_EQ(index_.semantic_tokens.at(p).size(), 3u);

  // An include cannot resolve in a text parsed on its own; the rest still colours.
  EXPECT_TRUE(index_.refreshSemanticTokens(p, "include \"lib.qorl\"\nvar c = 2\n"));
  EXPECT_EQ(tokenLines(index_.semantic_tokens.at(p)), (std::vector<std::string>{"1:4+1 variable"}));
  // An include beside a real syntax error still keeps the tokens.
  EXPECT_FALSE(index_.refreshSemanticTokens(p, "include \"lib.qorl\"\nvar = =\n"));
  EXPECT_EQ(index_.semantic_tokens.at(p).size(), 1u);

  // A path with no entry yet gets one.
  EXPECT_TRUE(index_.refreshSemanticTokens("/unsaved.qorl", "=== B { fin }\n"));
  EXPECT_EQ(tokenLines(index_.semantic_tokens.at("/unsaved.qorl")), (std::vector<std::string>{"0:4+1 bough"}));
  // The refresh creates a token entry and nothing else: an unsaved text must not make the path
  // look indexed.
  EXPECT_FALSE(index_.symbols.contains("/unsaved.qorl"));
}

TEST(SymbolIndexTokens, LengthsUpToTheLimitAreKeptAndLongerOnesCut) {
  // A token's length has 24 bits: names of that length or less keep theirs.
  struct Case {
    std::size_t length;
    std::uint32_t kept;
  };
  constexpr std::uint32_t kMax = SymbolIndex::kMaxTokenLength;
  // The shortest name, one exactly at the limit and one a single character over it. The last must
  // come out at the limit, not wrap round or spill into the values stored beside the length.
  for (const Case c : {Case{1, 1}, Case{kMax, kMax}, Case{kMax + 1, kMax}}) {
    const std::string name(c.length, 'n');
    const auto tokens = SymbolIndex::semanticTokensOf("var " + name + " = 1\nx = 2\n");
    ASSERT_TRUE(tokens.has_value()) << c.length;
    ASSERT_EQ(tokens->size(), 2u) << c.length;
    EXPECT_EQ((*tokens)[0].length, c.kept) << c.length;
    EXPECT_EQ((*tokens)[0].column, 4u) << c.length;
    // The fields beside it are whole.
    EXPECT_EQ((*tokens)[0].kind, Cls::variable) << c.length;
    // The second token is on the line after the long name. Finding it at 1:0 with length 1 shows
    // that cutting the first one did not disturb its neighbour.
    EXPECT_EQ(tokenLines(std::vector<SymbolIndex::SemanticToken>{(*tokens)[1]}), (std::vector<std::string>{"1:0+1 variable"})) << c.length;
  }
}

TEST(SymbolIndexTokens, PackedListsReadBackAsTheyWentIn) {
  using T = SymbolIndex::SemanticToken;
  constexpr std::uint32_t kMax = SymbolIndex::kMaxTokenLength;
  // Fifteen below the largest 32-bit value. A jump from a small line to this one, and back again
  // in the unsorted case, makes the largest differences between neighbouring tokens that the
  // packing has to carry in either direction.
  constexpr std::uint32_t kFar = 0xFFFF'FFF0u;
  // Each case: tokens as a story gives them (sorted) and as a caller may hand
  // them (lines and columns going back), with the fields at their limits.
  const std::vector<std::vector<T>> cases = {
      {},
      {{0, 0, 1, Cls::variable}},
      {{0, 4, 5, Cls::bough}, {0, 12, 3, Cls::speaker}, {1, 0, 1, Cls::function}, {3, 200, 300, Cls::parameter},
       {3, 70000, kMax, Cls::divert_target}, {kFar, kFar, kMax, Cls::enum_name}},
      {{5, 9, 1, Cls::class_name}, {5, 2, 1, Cls::variable}, {2, 7, 4, Cls::function}, {0, 0, 0, Cls::bough},
       {kFar, 0, 1, Cls::speaker}, {0, kFar, 2, Cls::parameter}},
      {{1, 1, 1, static_cast<Cls>(15)}, {1, 2, 1, static_cast<Cls>(255)}, {2, 0, 1, static_cast<Cls>(14)}},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const SymbolIndex::SemanticTokens packed(cases[c]);
    ASSERT_EQ(packed.size(), cases[c].size()) << c;
    EXPECT_EQ(packed.toVector(), cases[c]) << c;
    // Reads the list a second way, by index. Unpacking from the front and jumping to one position
    // must agree.
    for (std::size_t i = 0; i < cases[c].size(); ++i) EXPECT_EQ(packed[i], cases[c][i]) << c << " " << i;
  }

  // Many blocks: every token found by index, by a walk backwards and by its line.
  std::vector<T> many;
  // Lines are multiples of 3 and hold 0 to 4 tokens in turn, so the 400 rounds give 800 tokens
  // with many empty lines between them. Lines rise, and columns rise within a line, as the lookup
  // by line needs.
  for (std::uint32_t line = 0; line < 400; ++line) {
    for (std::uint32_t k = 0; k < line % 5; ++k) many.push_back({line * 3, k * 7 + line % 11, k + 1, static_cast<Cls>(k % 8)});
  }
  const SymbolIndex::SemanticTokens packed(many);
  ASSERT_EQ(packed, many);
  auto it = packed.end();
  // The test i-- > 0 compares first and then decrements, so the body runs from the last index down
  // to 0 without the unsigned counter wrapping. The iterator starts at end() and steps back before
  // each read.
  for (std::size_t i = many.size(); i-- > 0;) EXPECT_EQ(*--it, many[i]) << i;
  EXPECT_EQ(packed.begin() + 100 - 37, packed.begin() + 63);
  EXPECT_EQ((packed.begin() + 70)[-5], many[65]);
  for (std::uint32_t line = 0; line < 1205; ++line) {
    // The plain vector is the reference: lo is the first token not before the line and hi the
    // first one after it. They are equal when the line has none.
    const auto lo = std::ranges::partition_point(many, [line](const T& t) { return t.line < line; });
    const auto hi = std::ranges::partition_point(many, [line](const T& t) { return t.line <= line; });
    const auto [first, last] = packed.onLine(line);
    EXPECT_EQ(first.index(), static_cast<std::size_t>(lo - many.begin())) << line;
    EXPECT_EQ(last.index(), static_cast<std::size_t>(hi - many.begin())) << line;
    EXPECT_EQ(packed.lineBegin(line).index(), first.index()) << line;
  }
  // Made in steps, as the colouring splices a slice into the list it had.
  SymbolIndex::SemanticTokens::Builder b;
  for (const T& t : many) b.push_back(t);
  EXPECT_EQ(b.finish(), packed);
  // finish() hands over the list and leaves the builder empty, so a second call returns nothing
  // instead of the same tokens again.
  EXPECT_TRUE(b.finish().empty());

  // Spliced as the colouring does: the list's tokens before a slice, the
  // slice's, then the rest with their lines moved, whatever block each cut
  // falls in; and spliced again from what that made.
  struct Cut {
    // The half-open range [lo, hi) of token indices is replaced by the slice, and the tokens after
    // it have their lines moved by shift. Equal values insert without removing anything.
    std::size_t lo, hi;
    std::int64_t shift;
  };
  constexpr std::size_t kEnd = 1'000'000;  // counts from the list's end
  std::vector<T> expected = many;
  SymbolIndex::SemanticTokens list = packed;
  for (Cut c : {Cut{0, 0, 0}, Cut{40, 45, 2}, Cut{64, 64, -1}, Cut{63, 97, 5}, Cut{100, 131, 0}, Cut{5, 5, 3},
                Cut{kEnd - 3, kEnd, 0}}) {
    if (c.hi >= kEnd) {
      // Resolved against the current size, which changes with each round. At the last cut the list
      // has 742 tokens, so kEnd - 3 becomes 739 and hi becomes 742, replacing the last three.
      c.lo = expected.size() - (kEnd - c.lo);
      c.hi = expected.size();
    }
    // The slice takes the line of the token it is put in front of, or 5000 when the cut is at the
    // end. With shift -1 the tokens after it then lie on an earlier line than the slice, so the
    // result is not sorted, and the packed list has to hold it exactly even so.
    const std::uint32_t at = c.lo < expected.size() ? expected[c.lo].line : 5000;
    const std::vector<T> slice = {{at, 1, 2, Cls::speaker}, {at, 9, 4, Cls::bough}};
    std::vector<T> next(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(c.lo));
    next.insert(next.end(), slice.begin(), slice.end());
    for (std::size_t i = c.hi; i < expected.size(); ++i) {
      T t = expected[i];
      // Widened to a signed type before adding, because the shift can be negative, and only then
      // narrowed back.
      t.line = static_cast<std::uint32_t>(static_cast<std::int64_t>(t.line) + c.shift);
      next.push_back(t);
    }
    SymbolIndex::SemanticTokens::Builder spliced;
    // The arguments are the source list, the range to take from it and the line shift. The part
    // before the cut is copied with shift 0, and the part after it with the shift of this cut.
    spliced.append(list, list.begin(), list.begin() + static_cast<std::ptrdiff_t>(c.lo), 0);
    for (const T& t : slice) spliced.push_back(t);
    spliced.append(list, list.begin() + static_cast<std::ptrdiff_t>(c.hi), list.end(), c.shift);
    list = spliced.finish();
    expected = std::move(next);
    // Ends the test at the first difference, since each round splices the result of the one before
    // and later failures would only repeat it.
    ASSERT_EQ(list, expected) << c.lo << ".." << c.hi;
    // A step of 7 lands on varying positions across the list without reading each index in every
    // round.
    for (std::size_t i = 0; i < expected.size(); i += 7) EXPECT_EQ(list[i], expected[i]) << i;
  }
}

// --- Lookups ------------------------------------------------------------------------

// The file whose symbols the lookups see first.
std::string firstPathWith(const SymbolIndex& index, std::string_view name) {
  // Walks the same table in the same order as the lookups are expected to, so the test can learn
  // which file comes first without assuming an order. The result is an empty string if no file has
  // the name.
  for (const auto& [path, list] : index.symbols) {
    for (const auto& s : list) {
      if (s.name == name) return path;
    }
  }
  return {};
}

TEST_F(SymbolIndexFiles, FirstMatchInTableOrderWins) {
  const std::string a = index("a.qorl", "var K = 1\nclass K { f = 1 }\nenum En { X }\nvar shared = 1\n");
  const std::string b = index("b.qorl", "class K { g = 2 }\nenum En { Y }\nfn shared || { }\n");
  const std::string first = firstPathWith(index_, "shared");
  const SymbolIndex::Symbol* found = index_.findTopLevelSymbol("shared");
  ASSERT_NE(found, nullptr);
  // Either file may come first in the table, so the expected kind is chosen from what was found:
  // a.qorl declares shared as a variable, b.qorl as a function.
  EXPECT_EQ(found->kind, first == a ? Kind::variable : Kind::function);

  // The class lookup skips the variable K and takes the first class K.
  const auto* info = index_.lookupClassInfo("K");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->field_names, (std::vector<std::string>{first == a ? "f" : "g"}));

  // When that first class has no information, the lookup gives none.
  for (auto& s : index_.symbols.at(first)) {
    // Strips the information from the first file's class and enum while the second file keeps its
    // own. The null results below show that the lookup settles on the first match of the right
    // kind and does not go on to a later file.
    if (s.kind == Kind::class_) s.class_info.reset();
    if (s.kind == Kind::enum_) s.enum_values.reset();
  }
  EXPECT_EQ(index_.lookupClassInfo("K"), nullptr);
  EXPECT_EQ(index_.lookupEnumInfo("En"), nullptr);
}

// Tests the reference search without parser or disk. read_file is replaced by a reader over
// files_, which also counts its calls. add() sets the text and the recorded uses separately, so a
// test can record positions that the text does not have, or uses in a file that cannot be read.
class References : public ::testing::Test {
 protected:
  void SetUp() override {
    index_.read_file = [this](const std::string& path) -> Result<std::string> {
      // Counted before the lookup, so a failed read is counted as well; the vanished file shows up
      // with 1.
      ++reads_[path];
      const auto it = files_.find(path);
      if (it == files_.end()) return std::unexpected(Error::FileNotFound);
      return it->second;
    };
  }
  void add(const std::string& path, std::string text, std::vector<SymbolIndex::IdentUse> uses) {
    files_[path] = std::move(text);
    index_.ident_uses[path] = std::move(uses);
  }
  static std::vector<std::string> lines(const std::vector<SymbolIndex::Reference>& refs) {
    std::vector<std::string> out;
    for (const auto& r : refs) {
      out.push_back(r.path + ":" + std::to_string(r.line) + ":" + std::to_string(r.column) + " [" + r.context + "]");
    }
    return out;
  }

  SymbolIndex index_;
  std::map<std::string, std::string> files_;
  std::map<std::string, int> reads_;
};

TEST_F(References, SortedByPathBytesThenLineWithTrimmedContext) {
  add("/p/x.qorl.old", "x = 1\n", {{"x", 1, 1}});
  // The second line is wrapped in a tab, spaces and a carriage return, and all of them have to go
  // from its context. The use of y shares the file but not the name, and must not be reported.
  add("/p/x.qorl", "  var x = 1\n\t x = x + 2 \r\n", {{"x", 2, 11}, {"x", 1, 7}, {"x", 2, 3}, {"y", 1, 1}});
  add("/p/B.qorl", "x\n", {{"x", 1, 1}, {"x", 9, 1}, {"x", 0, 1}});
  add("/p/none.qorl", "y\n", {{"y", 1, 1}});
  add("/p/vanished.qorl", "", {{"x", 1, 1}});
  files_.erase("/p/vanished.qorl");  // cannot be read: left out silently

  // Capital B sorts before lower-case x because paths are compared by bytes, regardless of the
  // order in which the files were added.
  const auto refs = index_.findReferencesInternal("x", SymbolIndex::kRenameCap);
  EXPECT_EQ(lines(refs), (std::vector<std::string>{
                             "/p/B.qorl:0:1 []",  // line 0: no context
                             "/p/B.qorl:1:1 [x]",
                             "/p/B.qorl:9:1 []",  // past the end of the file
                             "/p/x.qorl:1:7 [var x = 1]",
                             "/p/x.qorl:2:11 [x = x + 2]",  // same line: collection order, not column
                             "/p/x.qorl:2:3 [x = x + 2]",
                             "/p/x.qorl.old:1:1 [x = 1]",  // a prefix sorts first
                         }));
  // Each file with a match is read once; files without one never.
  EXPECT_EQ(reads_, (std::map<std::string, int>{
                        {"/p/B.qorl", 1}, {"/p/vanished.qorl", 1}, {"/p/x.qorl", 1}, {"/p/x.qorl.old", 1}}));
}

TEST_F(References, CapStopsCollectionBeforeTheSort) {
  for (const char* p : {"/p/a.qorl", "/p/b.qorl", "/p/c.qorl"}) add(p, "x\nx\n", {{"x", 2, 1}, {"x", 1, 1}});
  // The files in the order the search meets them.
  std::vector<std::string> order;
  // Taken from the table itself, since its iteration order is not something the test may assume.
  for (const auto& [path, uses] : index_.ident_uses) order.push_back(path);

  const auto one = index_.findReferencesInternal("x", 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].path, order[0]);
  EXPECT_EQ(one[0].line, 2u);  // the first use found, not the smallest
  // Once the cap is reached the remaining files are not even read.
  EXPECT_EQ(reads_.size(), 1u);

  const auto three = index_.findReferencesInternal("x", 3);
  ASSERT_EQ(three.size(), 3u);
  // Both uses of the first file, then the first use of the second; sorted.
  std::vector<std::string> expected = {order[0] + ":1:1 [x]", order[0] + ":2:1 [x]", order[1] + ":2:1 [x]"};
  // The first two files met may be in either order by path. Sorting the strings gives the same
  // order as sorting by path and line, as the paths differ in one letter and the line numbers have
  // one digit.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines(three), expected);

  // A cap of 0 means no limit: three files with two uses each give 6.
  EXPECT_EQ(index_.findReferencesInternal("x", 0).size(), 6u);
  EXPECT_TRUE(index_.findReferencesInternal("nothing", 0).empty());
}

TEST_F(SymbolIndexFiles, ReferencesFromIndexedFilesOnDisk) {
  const std::string a = index("a.qorl", "=== start {\n    => start.ask\n    fork ask {\n        ~ \"x\" => start\n    }\n}\n");
  const std::string b = index("b.qorl", "=== other {\n    => start\n}\n");
  const auto refs = index_.findReferencesInternal("start", SymbolIndex::kFindReferencesCap);
  std::vector<std::string> got;
  for (const auto& r : refs) got.push_back(r.path + ":" + std::to_string(r.line) + " " + r.context);
  EXPECT_EQ(got, (std::vector<std::string>{a + ":1 === start {", a + ":2 => start.ask", a + ":4 ~ \"x\" => start",
                                           b + ":2 => start"}));
}

}  // namespace

namespace {

// The tokens and statement starts of `text` from its whole tree, walked at
// once (as indexing walks a file).
std::pair<SymbolIndex::SemanticTokens, std::vector<SymbolIndex::StatementStart>> wholeTreeParse(const std::string& text) {
  // Builds the text as a file of a module with no root, under an empty path, so nothing is read
  // from disk. The file belongs to the module, so m has to live until the tokens have been copied
  // out in the return.
  auto m = module::Module::initWithoutRoot();
  module::File& file = **m->addFileAtPath("");
  file.setSource(text);
  (void)file.buildTree();
  std::vector<SymbolIndex::StatementStart> starts;
  for (const auto& st : file.statements) {
    // Comments are statements in the tree but do not count as starts, and the streamed parse is
    // expected to leave them out as well.
    if (st.kind() == frontend::ast::StatementKind::comment_statement) continue;
    // Token lines count from 1 and starts from 0, hence the subtraction. The check for 0 keeps it
    // from going below zero.
    starts.push_back({st.token.start, static_cast<std::uint32_t>(st.token.line > 0 ? st.token.line - 1 : 0)});
  }
  SymbolIndex index;
  index.replaceSemanticTokens("t", file.statements, *file.source);
  return {index.semantic_tokens.at("t"), starts};
}

// Makes a story whose size grows with the number of scenes while each statement stays small: one
// scene of 20 spoken lines and an assignment is about 660 bytes. That gap between statement and
// story is what the memory test depends on.
std::string storyOfScenes(int scenes) {
  std::string text = "// a long story\nvar seen = 0\n";
  for (int i = 0; i < scenes; ++i) {
    text += "=== scene_" + std::to_string(i) + " {\n";
    for (int j = 0; j < 20; ++j) text += "    :Mara: \"Line " + std::to_string(j) + " of {seen}.\"\n";
    text += "    seen += 1\n}\n";
  }
  return text;
}

}  // namespace

TEST(SymbolIndexTokens, StatementByStatementParseGivesTheWholeTreesTokens) {
  std::ifstream in(MIRVEL_SOURCE_DIR "/examples/garden.qorl", std::ios::binary);
  const std::string garden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that could not be opened would give an empty text, and most of the cases below would
  // then pass without testing much.
  ASSERT_FALSE(garden.empty());
  const std::vector<std::string> texts = {
      garden,
      "\xEF\xBB\xBF" + garden,  // a byte-order mark moves the first line's columns
      "include \"lib.qorl\"\n" + garden,
      // Statements sharing a line, comments between and after them.
      "var a = 1 var b = a\n// between\n=== s { :A: \"{a}\" } // after\nfn f |x| { return x }\n",
      storyOfScenes(40),
      "// only a comment\n",
      "",
  };
  // Checks tokens and starts for each text. The part of the text streamed on failure identifies
  // the case, shortened because some of them are long.
  for (const std::string& text : texts) {
    const auto streamed = SymbolIndex::semanticParseOf(text);
    ASSERT_TRUE(streamed.has_value()) << text.substr(0, 40);
    const auto [tokens, starts] = wholeTreeParse(text);
    EXPECT_EQ(tokens, streamed->tokens) << text.substr(0, 40);
    EXPECT_EQ(starts, streamed->starts) << text.substr(0, 40);
  }
  // Two empty results would also be equal, so this makes sure that the example story really
  // produces tokens.
  EXPECT_GT(SymbolIndex::semanticParseOf(garden)->tokens.size(), 20u);
}

TEST(SymbolIndexTokens, ParseOfALongStoryHoldsOneStatementsMemoryAndReusesIt) {
  // The arena blocks a parse leaves behind are those of its largest
  // statement, not of the story's whole tree, and a second parse on the
  // same thread takes the same blocks again rather than more.
  const std::string text = storyOfScenes(4000);  // about 2.6 MB
  std::size_t first = 0, second = 0;
  // The cache is counted per thread, so a new thread starts without blocks left by tests that ran
  // before on this one.
  std::thread worker([&] {
    // One GiB is far more than the parse can leave behind. With a low limit, blocks could be
    // dropped from the cache and a large tree would go unnoticed in the figures.
    utils::arena::setThreadCacheLimit(std::size_t{1} << 30);
    ASSERT_TRUE(SymbolIndex::semanticParseOf(text).has_value());
    first = utils::arena::threadCachedBytes();
    // A failed assertion in here leaves just the lambda, so the worker still ends normally and can
    // be joined; the failure is recorded all the same.
    ASSERT_TRUE(SymbolIndex::semanticParseOf(text).has_value());
    second = utils::arena::threadCachedBytes();
  });
  // Both figures are written by the worker, so they may be read only after the join.
  worker.join();
  EXPECT_GT(text.size(), std::size_t{2} << 20);
  // The text is over 2 MiB and the cached blocks must stay under 1 MiB, which a tree of the whole
  // story would not allow.
  EXPECT_LT(first, std::size_t{1} << 20);
  EXPECT_EQ(second, first);
}
