// The built-in syntax guide says only what the language does: every code
// example it shows is compiled and played here, set in a small story where
// it needs one, and what it shows must come out. An example line written
// `expression   // value` is played as a line showing the expression, which
// must show that value.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "backend/compile_support.h"
#include "runtime/transcript.h"
#include "support/test_support.h"

namespace {

// Section and ordinal together are the key by which an example finds its row in expectations(), so
// renaming a heading, or adding an example ahead of another under the same heading, means changing
// rows there too.
struct Block {
  std::string section;  // the heading above it
  int ordinal = 0;      // 1 for the section's first example
  std::string code;     // without the four spaces of indentation
};

// The examples of a Markdown page: runs of lines indented four spaces after
// a blank line, under the nearest heading.
std::vector<Block> examples(const std::string& page) {
  std::vector<std::string> lines;
  // The loop also runs when at equals the page's size, so text after the last newline counts as a
  // line and a page ending in a newline yields a final empty one: "a\n" gives "a" and "". On the
  // last line find returns npos, which min turns into the size; at then becomes size + 1 and the
  // loop ends.
  for (std::size_t at = 0; at <= page.size();) {
    const std::size_t end = std::min(page.find('\n', at), page.size());
    lines.push_back(page.substr(at, end - at));
    at = end + 1;
  }
  std::vector<Block> out;
  std::map<std::string, int> counts;
  std::string section;
  // True at the start, so that an example may be the very first thing on the page.
  bool blankBefore = true;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    // The heading's level is dropped with its marks, so "# A" and "### A" give the same section
    // and share one count. The line then goes on to the test below, where it counts as text, so an
    // indented line directly under a heading without a blank line between is not an example.
    if (l.starts_with("#")) section = l.substr(l.find_first_not_of("# "));
    if (!(blankBefore && l.starts_with("    "))) {
      // A line of nothing but spaces counts as blank here. Indented lines that follow text
      // directly are a continuation of that text and are skipped.
      blankBefore = l.find_first_not_of(' ') == std::string::npos;
      continue;
    }
    // A heading not met before starts at 0 in the map, so the increment numbers its first example
    // 1.
    Block b{section, ++counts[section], ""};
    std::size_t j = i;
    for (; j < lines.size(); ++j) {
      if (lines[j].starts_with("    ")) {
        // Exactly four spaces go; deeper indentation inside the example stays.
        b.code += lines[j].substr(4) + "\n";
      } else if (lines[j].empty() && j + 1 < lines.size() && lines[j + 1].starts_with("    ")) {
        // One empty line stays in the example if indented code follows it. Two empty lines in a
        // row end the example, and code after them becomes the section's next one with its own
        // ordinal.
        b.code += "\n";
      } else {
        break;
      }
    }
    out.push_back(std::move(b));
    // The loop's ++i lands on line j, the one that ended the block, so it is still looked at: it
    // may be a heading or the blank line before another example.
    i = j - 1;
    blankBefore = false;
  }
  return out;
}

// `expression   // "text"` (or a number, true, false) becomes a line that
// shows the expression between brackets; other lines stay as they are.
std::string showingValues(const std::string& code, std::string& shown) {
  // Group 1 is the indentation, 2 the expression, 3 the value. The comment must hold a value and
  // nothing more, except a note opened by a colon, which is dropped: "c   // 3" and "c   // 3: a
  // note" both match, "d // a list" does not. The pattern is built once, on the first call.
  static const std::regex valued(R"(^(\s*)(\S.*?)\s+//\s+("[^"]*"|-?[0-9.]+|true|false)(:.*)?$)");
  std::string out;
  std::size_t at = 0;
  while (at < code.size()) {
    // The code must end in a newline, as examples() leaves it: the step to the next line adds one
    // to the position that find returns.
    const std::size_t end = code.find('\n', at);
    const std::string line = code.substr(at, end - at);
    at = end + 1;
    std::smatch m;
    if (std::regex_match(line, m, valued)) {
      std::string value = m[3].str();
      // The page writes a text in quotes, but a text put into a line by braces shows without them.
      if (value.front() == '"') value = value.substr(1, value.size() - 2);
      // The brackets make spaces at either end of a value visible in the transcript. With the
      // indentation kept, the line a.b()   // "x y" becomes :: "[{a.b()}]" and adds "[x y]" to
      // shown. The caller passes shown in empty, since lines are appended to it.
      out += m[1].str() + ":: \"[{" + m[2].str() + "}]\"\n";
      shown += "[" + value + "]\n";
    } else {
      out += line + "\n";
    }
  }
  return out;
}

// One row for one example of the page: how to make a complete story of it, how to play that story
// and the exact transcript that must come out.
struct Expected {
  std::string section;
  int ordinal;
  // The story the example is set in; "@@" stands for the example. Empty:
  // the example is the story.
  std::string story;
  // The bough at which play starts, which need not be the first one in the story.
  std::string bough;
  // The numbers picked at successive forks, counted from 1 as the menu shows them. A play that
  // reaches a fork with no pick left ends in "-- stopped at fork --", as the Text Variation row
  // shows.
  std::vector<std::size_t> picks;
  std::string played;  // the lines the valued example lines show come first
  std::map<std::string, std::string> files = {};  // more files beside main.qorl
};

// The closing brace follows "@@" directly because an example's code already ends in a newline.
const std::string kInBough = "=== start {\n@@}\n";

const std::vector<Expected>& expectations() {
  // Lines that a story adds after "@@" print what the example alone would leave unseen. In the
  // Collections row the four valued lines give [rope], [7], [3] and [true], and the story's own
  // line then gives "0 3 2". The picks can show a fork's rules too: in the second Forks row the
  // choice already taken is gone, so "Leave" is number 2 at first and number 1 the next time.
  static const std::vector<Expected> all = {
      {"Boughs", 1, "", "harbour", {}, "The gulls are loud this morning.\n-- end --\n"},
      {"Boughs", 2, "", "quiet", {}, "Nothing happens.\n-- end --\n"},
      {"Lines", 1, kInBough, "start", {}, "Rain drums on the roof.\nAnn: Did you hear that?\nBo: Only the rain.\n-- end --\n"},
      {"Lines", 2, kInBough, "start", {}, "Ann: Get down! #whisper #scared\n-- end --\n"},
      {"Lines", 3, kInBough, "start", {}, "Ann: Get down!\n-- end --\n"},
      {"Jumps", 1, "@@=== harbour {\n    :: \"At the harbour.\"\n}\n", "start", {}, "You wake up.\nAt the harbour.\n-- end --\n"},
      // The inner boughs jump to each other for ever: started at the outer
      // one, which ends at once; the jumps must compile.
      {"Nesting", 1, "", "harbour", {}, "-- end --\n"},
      {"Forks", 1, kInBough + "=== hallway {\n    :: \"The hallway.\"\n}\n", "start", {2, 1},
       "?\n  1) Open the door\n  2) Wait\n> 2\nYou wait. Nothing changes.\n?\n  1) Open the door\n  2) Wait\n> 1\n"
       "The hallway.\n-- end --\n"},
      {"Forks", 2,
       kInBough + "=== letter {\n    :: \"A letter.\"\n    => start\n}\n=== outside {\n    :: \"Outside.\"\n}\n", "start",
       {1, 1}, "?\n  1) Ask about the letter\n  2) Leave\n> 1\nA letter.\n?\n  1) Leave\n> 1\nOutside.\n-- end --\n"},
      {"Visits", 1, "=== start {\n    => shop\n}\n@@", "start", {}, "Welcome, stranger.\n-- end --\n"},
      {"Fin", 1, "=== start {\n    fork {\n@@    }\n}\n", "start", {1},
       "?\n  1) Go to sleep\n> 1\nThe night passes.\n-- end --\n"},
      {"Jump Back Ups", 1, "@@=== describe_weather {\n    :: \"It rains.\"\n}\n", "tavern", {},
       "It rains.\nThe barkeep nods.\n-- end --\n"},
      {"Jump Back Ups", 2, kInBough, "start", {2},
       "?\n  1) Look left\n  2) Look right\n> 2\nAnother wall.\nEither way, you are stuck.\n-- end --\n"},
      {"Variables", 1, "=== start {\n@@    :: \"{gold} {name}\"\n}\n", "start", {}, "13 Mara\n-- end --\n"},
      {"Collections", 1, "=== start {\n@@    :: \"{bag.count()} {prices.count()} {seen.count()}\"\n}\n", "start", {},
       "[rope]\n[7]\n[3]\n[true]\n0 3 2\n-- end --\n"},
      {"String Methods", 1, "=== start {\n@@    :: \"{s.split(\",\").count()}\"\n}\n", "start", {},
       "[Hello, World]\n[  HELLO, WORLD  ]\n[  hello, world  ]\n[16]\n[true]\n[Hello]\n2\n-- end --\n"},
      {"While", 1, "=== start {\n@@    :: \"{tries}\"\n}\n", "start", {}, "3\n-- end --\n"},
      {"For", 1, "var bag = List{\"rope\", \"lamp\"}\n" + kInBough, "start", {},
       "Knock 1.\nKnock 2.\nKnock 3.\nYou carry rope.\nYou carry lamp.\n-- end --\n"},
      {"Control flow", 1, "var gold = 5\n" + kInBough, "start", {}, "You get by.\n-- end --\n"},
      {"Control flow", 2, "var mood = 2\n" + kInBough, "start", {}, "Restless.\n-- end --\n"},
      {"Strings and Inline Code", 1, "var gold = 5\nvar bag = List{\"rope\", \"lamp\"}\n" + kInBough, "start", {},
       "Ann: You have 5 gold and 2 things.\n-- end --\n"},
      {"Strings and Inline Code", 2, "var gold = 7\n" + kInBough, "start", {}, "You have 7 gold.\n-- end --\n"},
      {"Functions", 1, kInBough, "start", {}, "Hello, Bo\n-- end --\n"},
      {"Enums", 1, "=== start {\n@@    :: \"{mood}\"\n}\n", "start", {}, "Calm\n-- end --\n"},
      {"Classes", 1, "", "market", {}, "5 apples.\n-- end --\n"},
      {"Multiple Files", 1, "@@=== start {\n    :: \"{greeting}\"\n    => one\n}\n", "start", {},
       "Hello.\nChapter one.\n-- end --\n",
       {{"characters.qorl", "include \"chapters/one.qorl\"\nvar greeting = \"Hello.\"\n"},
        {"chapters/one.qorl", "=== one {\n    :: \"Chapter one.\"\n}\n"}}},
      {"Text Variation", 1, "=== start {\n@@    fork {\n        ~ \"Again\" => start\n    }\n}\n", "start", {1, 1, 1},
       "Bo: Morning.\n?\n  1) Again\n> 1\nBo: Hello again.\n?\n  1) Again\n> 1\nBo: You again?\n?\n  1) Again\n> 1\n"
       "Bo: Morning.\n?\n  1) Again\n-- stopped at fork --\n"},
  };
  return all;
}

TEST(HelpPage, EveryCodeExamplePlaysAsThePageSays) {
  const std::string page = testsupport::readAll(std::string(MIRVEL_SOURCE_DIR) + "/assets/docs/syntax.md");
  // Shown in the editor, which draws ASCII only.
  EXPECT_EQ(std::count_if(page.begin(), page.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; }), 0);
  const auto blocks = examples(page);
  // Stops here if the reader finds far too little, for instance because the page's layout changed,
  // instead of passing over a few examples.
  ASSERT_GE(blocks.size(), 20u);
  std::set<std::pair<std::string, int>> checked;
  for (const Block& b : blocks) {
    SCOPED_TRACE(b.section + " #" + std::to_string(b.ordinal) + ":\n" + b.code);
    // Points into the static table of expectations(), which outlives the loop.
    const Expected* e = nullptr;
    for (const auto& x : expectations()) {
      if (x.section == b.section && x.ordinal == b.ordinal) e = &x;
    }
    ASSERT_NE(e, nullptr) << "an example the test does not know: say here how it plays";
    checked.emplace(b.section, b.ordinal);
    std::string shown;
    const std::string code = showingValues(b.code, shown);
    // With an empty story the placeholder alone is the template, so the replacement below yields
    // the bare example.
    std::string story = e->story.empty() ? "@@" : e->story;
    // Replaces the first "@@" and no other. A row's story must contain one, because replace throws
    // std::out_of_range on the npos that find would return.
    story.replace(story.find("@@"), 2, code);
    // A copy, since the table is const and main.qorl is added for this example alone.
    auto files = e->files;
    files["main.qorl"] = story;
    auto compiled = compile_support::compileFiles(files);
    // Must stop the test on failure, because the bytecode is dereferenced next.
    ASSERT_TRUE(compiled.ok()) << story << "\n" << (compiled.firstError() ? compiled.firstError()->message : "");
    const auto played = runtime::transcript::play(*compiled.bytecode, e->bough, e->picks);
    EXPECT_EQ(played.out, e->played) << story;
    EXPECT_EQ(played.err, "") << story;
    // Checks the page's own values against the expected transcript: the EXPECT above proves the
    // story plays as the row says, this one that the row agrees with the page. An example without
    // valued lines leaves shown empty, which passes.
    EXPECT_TRUE(e->played.starts_with(shown)) << "the values the example shows: " << shown;
  }
  // The other direction: a row whose example has left the page, or whose heading was renamed,
  // fails here.
  for (const auto& x : expectations()) {
    EXPECT_TRUE(checked.contains({x.section, x.ordinal})) << "no example " << x.section << " #" << x.ordinal;
  }
}

// What the page says in its prose, each in a small story.
TEST(HelpPage, WhatThePageSaysInWords) {
  // The claim only labels a failure. A case must compile even if it ends in an error, because a
  // runtime error is part of the transcript, in a line starting with "-- error:".
  const struct {
    const char* claim;
    const char* source;
    const char* played;
  } cases[] = {
      {"collections take no operators", "=== start {\n    var t = List{1} + List{2}\n}\n",
       "-- error: Cannot add types list and list: List{1.00000} List{2.00000}\n"},
      {"nor '-'", "=== start {\n    var t = Set{1} - Set{1}\n}\n",
       "-- error: Cannot perform binary operation on types of 'set' and 'set'\n"},
      {"add, remove, clear; a copy by a for loop",
       "=== start {\n    var m = Map{\"a\": 1}\n    m.add(\"b\", 2)\n    m.remove(\"a\")\n"
       "    var bag = List{1, 2}\n    var copy = List{}\n    for bag |x| { copy.add(x) }\n"
       "    :: \"{m.count()} {m.has(\"a\")} {m[\"b\"]} {copy.count()}\"\n    copy.clear()\n"
       "    :: \"{copy.count()}\"\n}\n",
       "1 false 2 2\n0\n-- end --\n"},
      {"both sides of and/or are worked out",
       "var calls = 0\nfn count || {\n    calls += 1\n    return true\n}\n"
       "=== start {\n    var a = false and count()\n    var b = true or count()\n    :: \"{calls}\"\n}\n",
       "2\n-- end --\n"},
      {"an enumseq value only moves forward",
       "enumseq Stage { Start, Middle, End }\nvar stage = Stage.Middle\n"
       "=== start {\n    stage = Stage.Start\n    :: \"{stage}\"\n    stage = Stage.End\n    :: \"{stage}\"\n}\n",
       "Middle\nEnd\n-- end --\n"},
      {"a map read with a key it lacks stops the story, naming the key",
       "=== start {\n    var prices = Map{\"lamp\": 7}\n    :: \"{prices[\"lamp\"]}\"\n    :: \"{prices[\"tea\"]}\"\n}\n",
       "7\n-- error: The map 'prices' has no key 'tea'\n"},
      {"a text inside braces shows its own braces as written",
       "var gold = 7\n=== start {\n    :: \"{if gold > 5 \"You have {gold} gold.\" else \"broke\"}\"\n}\n",
       "You have {gold} gold.\n-- end --\n"},
      {"a line's text is a string: a bare call shows its name",
       "fn greet |who| { return \"Hello, \" + who }\n=== start {\n    :: greet\n}\n", "greet\n-- end --\n"},
      {"a named fork is a place to jump to",
       "=== start {\n    => outside.door\n}\n=== outside {\n    :: \"Outside.\"\n"
       "    fork door {\n        ~ knock \"Knock\" { :: \"{door} {door.knock}\"\n            fin }\n    }\n}\n",
       "?\n  1) Knock\n> 1\n1 1\n-- end --\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.claim);
    auto compiled = compile_support::compileSource(c.source);
    ASSERT_TRUE(compiled.ok()) << (compiled.firstError() ? compiled.firstError()->message : "");
    // The same pick goes to each case; it matters to the last one, whose story has a fork.
    const std::size_t pick[] = {1};
    EXPECT_EQ(runtime::transcript::play(*compiled.bytecode, "start", pick).out, c.played);
  }
  // nil is written only as a class field's default.
  auto refused = compile_support::compileSource("=== start {\n    var x = nil\n}\n");
  ASSERT_FALSE(refused.ok());
  ASSERT_NE(refused.firstError(), nullptr);
  EXPECT_EQ(refused.firstError()->help, "nil is only allowed as a class field's default value");
  // The same nil is accepted where the message says it belongs.
  EXPECT_TRUE(compile_support::compileSource("class A {\n    x = nil\n}\n=== start {\n    :: \"a\"\n}\n").ok());
}

// The reader of examples and values the test above relies on.
TEST(HelpPage, ExamplesAndShownValuesAreRead) {
  // Covers a blank line inside an example, a line indented by two spaces that ends it, and a
  // second heading, under which the ordinal starts at 1 again.
  const auto blocks = examples("# A\n\nText:\n\n    one\n\n    two\n  not code\n\n## B\n\n    three\n");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].section, "A");
  EXPECT_EQ(blocks[0].code, "one\n\ntwo\n");
  EXPECT_EQ(blocks[1].section, "B");
  EXPECT_EQ(blocks[1].ordinal, 1);
  std::string shown;
  // One line with a text, one with a number and one whose comment is no value and so must pass
  // through unchanged.
  EXPECT_EQ(showingValues("a.b()   // \"x y\"\nc   // 3\nd // a list\n", shown),
            ":: \"[{a.b()}]\"\n:: \"[{c}]\"\nd // a list\n");
  EXPECT_EQ(shown, "[x y]\n[3]\n");
}

}  // namespace
