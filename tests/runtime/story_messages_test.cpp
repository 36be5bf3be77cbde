// Small stories played from source: what the host sees, and the message,
// help and trace of a runtime error, for values and errors a writer met in a
// real story (enum defaults of class fields, a bough read where a variable of
// its name was meant, `and`/`or` whose right side fails, a method read
// without its call), and cycle, sequence and shuffle over lists a writer met
// in a real story.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "backend/compile_support.h"
#include "runtime/transcript.h"
#include "utils/byte_text.h"

namespace {

using compile_support::compileSource;

struct StoryCase {
  const char* name;
  std::string source;
  std::string out;  // the whole transcript
  std::string err;  // help lines and trace of a runtime error
};

void playAll(const std::vector<StoryCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto compiled = compileSource(c.source);
    ASSERT_TRUE(compiled.ok()) << (compiled.firstError() ? compiled.firstError()->message : "");
    const auto outcome = runtime::transcript::play(*compiled.bytecode, "start", {});
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
  }
}

const std::string kSuspect =
    "enum Mood { Calm, Wary }\n"
    "class Suspect {\n"
    "  name = \"Ann\"\n"
    "  mood = Mood.Wary\n"
    "  moods = List{Mood.Calm, Mood.Wary}\n"
    "}\n";

// A field default that names an enum member is that enum's value, as the
// same member is anywhere else: it prints by name, matches its switch prong
// and compares with the member.
TEST(StoryMessages, EnumMembersAsFieldDefaultsAreEnumValues) {
  playAll({
      {"printed", kSuspect + "var s = new Suspect{}\n=== start {\n  :: \"{s.mood} {s.moods[0]}\"\n}\n",
       "Wary Calm\n-- end --\n", ""},
      {"switch",
       kSuspect + "var s = new Suspect{}\n=== start {\n  switch s.mood {\n    Mood.Calm: :: \"calm\",\n"
                  "    Mood.Wary: :: \"wary\",\n    else: :: \"afraid\"\n  }\n}\n",
       "wary\n-- end --\n", ""},
      {"compared", kSuspect + "var s = new Suspect{}\n=== start {\n  if s.mood == Mood.Wary and s.mood != Mood.Calm {\n"
                              "    :: \"wary\"\n  }\n}\n",
       "wary\n-- end --\n", ""},
      {"set and read back",
       kSuspect + "var s = new Suspect{}\n=== start {\n  s.mood = Mood.Calm\n  :: \"{s.mood == Mood.Calm}\"\n}\n",
       "true\n-- end --\n", ""},
      {"default of a second class taken from the first",
       kSuspect + "class Witness {\n  mood = Suspect.mood\n}\nvar w = new Witness{}\n=== start {\n  :: \"{w.mood}\"\n}\n",
       "Wary\n-- end --\n", ""},
  });
}

const std::string kVisitHelp =
    "help: inside a bough, the name of a bough, fork or choice it can see means that one's visit count, even where a "
    "variable has that name; rename one of the two\n";

// Inside bough town, `mara` is the nested bough's visit count (the compiler
// warns); whatever the story then does with it, the error says that the
// value is a visit count.
TEST(StoryMessages, AVisitCountUsedAsAnObjectSaysSo) {
  const std::string head = "class Person {\n  name = \"Mara\"\n  fn greet || { return \"hi\" }\n}\nvar mara = new Person{}\n";
  const std::string tail = "  === mara {\n    :: \"Mara waves.\"\n  }\n}\n";
  playAll({
      {"field read", head + "=== start {\n  :: \"You meet {mara.name}.\"\n" + tail,
       "-- error: Cannot read 'name' of a visit count (0): the value before '.name' is a visit count\n",
       kVisitHelp + "  at <story> (main.qorl:7)\n"},
      {"method call", head + "=== start {\n  :: \"{mara.greet()}\"\n" + tail,
       "-- error: Cannot call 'greet' on a visit count (0): the value before '.greet()' is a visit count\n",
       kVisitHelp + "  at <story> (main.qorl:7)\n"},
      {"field set", head + "=== start {\n  mara.name = \"Ann\"\n" + tail,
       "-- error: Cannot set 'name' on a visit count (0)\n", kVisitHelp + "  at <story> (main.qorl:7)\n"},
      {"compared with a text", head + "=== start {\n  if mara == \"Mara\" { fin }\n" + tail,
       "-- error: Cannot compare mismatched types 'number' and 'string': 0.00000 Mara (the number is a visit count)\n",
       kVisitHelp + "  at <story> (main.qorl:7)\n"},
      {"called", head + "=== start {\n  mara()\n" + tail, "-- error: Cannot call a visit count (0)\n",
       kVisitHelp + "  at <story> (main.qorl:7)\n"},
      {"indexed", head + "=== start {\n  :: \"{mara[0]}\"\n" + tail,
       "-- error: Cannot index a visit count (0) with a 'number'\n", kVisitHelp + "  at <story> (main.qorl:7)\n"},
      {"iterated", head + "=== start {\n  for mara |m| { :: \"x\" }\n" + tail,
       "-- error: Cannot iterate over a visit count (0)\n", kVisitHelp + "  at <story> (main.qorl:7)\n"},
  });
}

const std::string kBothSidesHelp =
    "help: both sides of 'and' and 'or' are evaluated, even when the left side decides the result: test the left "
    "side in an 'if' of its own around this one\n";

// `and` and `or` evaluate both sides; an error raised by the right side (or
// by a call made there) says so. One in the left side, which runs however
// the operators work, does not.
TEST(StoryMessages, AnErrorInTheRightSideOfAndOrSaysBothSidesRun) {
  playAll({
      {"and on an empty list",
       "var xs = List{}\n=== start {\n  if xs.count() > 0 and xs[0] == \"ledger\" {\n    :: \"found\"\n  }\n"
       "  :: \"not found\"\n}\n",
       "-- error: Cannot compare mismatched types 'nil' and 'string': nil ledger\n",
       kBothSidesHelp + "  at <story> (main.qorl:3)\n"},
      {"or in a variable",
       "var xs = List{}\n=== start {\n  var none = xs.count() == 0 or xs[0] > 3\n  :: \"{none}\"\n}\n",
       "-- error: Cannot compare mismatched types 'nil' and 'number': nil 3.00000\n",
       kBothSidesHelp + "  at <story> (main.qorl:3)\n"},
      {"in a function the right side calls",
       "fn first |xs| {\n  return xs[0].upper()\n}\nvar xs = List{}\n=== start {\n"
       "  if xs.count() > 0 and first(xs) == \"A\" { fin }\n}\n",
       "-- error: Cannot call 'upper' on nil: the value before '.upper()' was nil\n",
       "help: a list read past its end, or a map without the key, gives nil\n" + kBothSidesHelp +
           "  at first (main.qorl:2)\n  at <story> (main.qorl:6)\n"},
      {"in the left side",
       "var xs = List{}\n=== start {\n  if xs[0] == \"ledger\" and xs.count() > 0 { fin }\n}\n",
       "-- error: Cannot compare mismatched types 'nil' and 'string': nil ledger\n", "  at <story> (main.qorl:3)\n"},
      {"no and or or", "var xs = List{}\n=== start {\n  if xs[0] == \"ledger\" { fin }\n}\n",
       "-- error: Cannot compare mismatched types 'nil' and 'string': nil ledger\n", "  at <story> (main.qorl:3)\n"},
      {"both sides fine", "var xs = List{\"ledger\"}\n=== start {\n  if xs.count() > 0 and xs[0] == \"ledger\" {\n"
                          "    :: \"found\"\n  }\n}\n",
       "found\n-- end --\n", ""},
  });
}

// A method may make an instance of its own class.
TEST(StoryMessages, AMethodMakesAnInstanceOfItsOwnClass) {
  playAll({
      {"copy", "class Node {\n  v = 1\n  fn next || {\n    return new Node{ v = self.v + 1 }\n  }\n}\n"
               "var n = new Node{}\n=== start {\n  :: \"{n.next().next().v}\"\n}\n",
       "3\n-- end --\n", ""},
  });
}

// A map read with a name it holds no key for stops the story (a name is
// also looked up as a method), saying which key is missing and how to
// test or add it, with the map named as the story writes it. A call of a
// method the map lacks keeps its own message; a missing number key is nil.
TEST(StoryMessages, AMapReadWithAKeyItLacksNamesTheKey) {
  const std::string inv = "var inv = Map{\"lamp\": 1}\n";
  const std::string invHelp = "help: test inv.has(\"rope\") first, or add it with inv.add(\"rope\", 1)\n";
  playAll({
      {"read", inv + "=== start {\n  var rope = inv[\"rope\"]\n  :: \"{rope}\"\n}\n",
       "-- error: The map 'inv' has no key 'rope'\n", invHelp + "  at <story> (main.qorl:3)\n"},
      {"compound assignment", inv + "=== start {\n  inv[\"lamp\"] += 1\n  inv[\"rope\"] += 1\n}\n",
       "-- error: The map 'inv' has no key 'rope'\n", invHelp + "  at <story> (main.qorl:4)\n"},
      {"a field of self in a method",
       "class Pack {\n  items = Map{}\n  fn ropes || { return self.items[\"rope\"] }\n}\nvar p = new Pack{}\n"
       "=== start {\n  :: \"{p.ropes()}\"\n}\n",
       "-- error: The map 'self.items' has no key 'rope'\n",
       "help: test self.items.has(\"rope\") first, or add it with self.items.add(\"rope\", 1)\n"
       "  at ropes (main.qorl:3)\n  at <story> (main.qorl:7)\n"},
      {"a map without a name", "fn stock || { return Map{} }\n=== start {\n  :: \"{stock()[\"rope\"]}\"\n}\n",
       "-- error: The map has no key 'rope'\n",
       "help: test has(\"rope\") on the map first, or add it with add(\"rope\", 1)\n  at <story> (main.qorl:3)\n"},
      {"a method the map lacks, called", "fn f |m| { return m.rope() }\n=== start {\n  :: \"{f(Map{})}\"\n}\n",
       "-- error: Unknown method 'rope' on map. Valid methods are: count, add, remove, has, clear.\n",
       "  at f (main.qorl:1)\n  at <story> (main.qorl:3)\n"},
      {"keys held, a missing number key",
       inv + "=== start {\n  inv[\"lamp\"] += 1\n  var m = Map{1: \"one\"}\n  :: \"{inv[\"lamp\"]} {m[1]} {typeOf(m[2])}\"\n}\n",
       "2 one nil\n-- end --\n", ""},
  });
}

// Negative zero (a zero negated or multiplied by a negative number) shows
// as 0.
TEST(StoryMessages, NegativeZeroShowsAsZero) {
  playAll({
      {"negated and multiplied", "var lost = 0\n=== start {\n  :: \"You lost {-lost} skins, {lost * -1} hides.\"\n}\n",
       "You lost 0 skins, 0 hides.\n-- end --\n", ""},
  });
}

// Cases whose transcript alone is compared.
struct OutCase {
  const char* name;
  const char* source;  // starts at the bough "start"
  const char* played;
};

void playOut(std::span<const OutCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto compiled = compileSource(c.source);
    ASSERT_TRUE(compiled.ok()) << (compiled.firstError() ? compiled.firstError()->message : "");
    EXPECT_EQ(runtime::transcript::play(*compiled.bytecode, "start", {}).out, c.played);
  }
}

// A method read without its call, where the compiler cannot tell the
// receiver's type: the message names the method and its owner and says how
// to call it; it shows no call without a receiver.
TEST(StoryMessages, AMethodReadAsAValue) {
  const OutCase cases[] = {
      {"an instance's method",
       "class Host {\n  fn greet || { return \"hi\" }\n}\nfn greetOf |x| { return x.greet }\n"
       "=== start {\n  var h = new Host{}\n  :: \"{greetOf(h)}\"\n}\n",
       "-- error: 'greet' is a method of Host: call it as a method\n"},
      {"a method on the class itself",
       "class Coin {\n  fn flip || { return 1 }\n}\nfn flipOf |c| { return c.flip }\n"
       "=== start {\n  :: \"{flipOf(Coin)}\"\n}\n",
       "-- error: 'flip' is a method of Coin: call it as a method on an instance of Coin\n"},
      {"a list's method", "=== start {\n  var xs = List{List{1}}\n  var n = xs[0].count\n  :: \"x\"\n}\n",
       "-- error: 'count' is a method of list: call it as a method\n"},
      {"a string's method", "fn up |s| { return s.upper }\n=== start {\n  :: \"{up(\"a\")}\"\n}\n",
       "-- error: 'upper' is a method of string: call it as a method\n"},
  };
  playOut(cases);
}

// substr counts bytes but never cuts a character: a character comes whole
// in the range that holds its first byte.
TEST(StoryMessages, SubstrNeverCutsACharacter) {
  struct SubstrCase {
    const char* name;
    std::string text;
    int start;
    int end;
    std::string result;
  };
  const std::string e = "\xC3\xA9";              // two bytes
  const std::string euro = "\xE2\x82\xAC";       // three bytes
  const std::string smile = "\xF0\x9F\x98\x80";  // four bytes
  const SubstrCase cases[] = {
      {"ends in the first byte", e + "lodie", 0, 0, e},
      {"starts in the last byte", e + "lodie", 1, 1, ""},
      {"starts inside", e + "lodie", 1, 3, "lo"},
      {"whole first character", e + "lodie", 0, 2, e + "l"},
      {"ends inside three bytes", "a" + euro + "b", 0, 1, "a" + euro},
      {"ends in the middle byte", "a" + euro + "b", 0, 2, "a" + euro},
      {"starts in the middle byte", "a" + euro + "b", 2, 4, "b"},
      {"ends inside four bytes", "x" + smile + "y", 0, 2, "x" + smile},
      {"ASCII as before", "hello", 1, 3, "ell"},
      {"a byte of no character counts alone", "\xA9x", 0, 0, "\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = "var t = \"" + c.text + "\"\n=== start {\n  :: \"[{t.substr(" + std::to_string(c.start) +
                               ", " + std::to_string(c.end) + ")}]\"\n}\n";
    auto compiled = compileSource(source);
    ASSERT_TRUE(compiled.ok()) << (compiled.firstError() ? compiled.firstError()->message : "");
    EXPECT_EQ(runtime::transcript::play(*compiled.bytecode, "start", {}).out, "[" + c.result + "]\n-- end --\n");
  }

  // Cut at any byte, both pieces are whole characters, and put back
  // together they are the text.
  const std::string text = e + euro + smile + "a";
  auto compiled = compileSource("var t = \"" + text + "\"\n=== start {\n  for 0..10 |k| {\n" +
                                "    :: \"{t.substr(0, k)}|{t.substr(k + 1, 99)}\"\n  }\n}\n");
  ASSERT_TRUE(compiled.ok()) << (compiled.firstError() ? compiled.firstError()->message : "");
  const std::string out = runtime::transcript::play(*compiled.bytecode, "start", {}).out;
  std::size_t lines = 0;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    at = end + 1;
    if (line == "-- end --") break;
    ++lines;
    const std::size_t bar = line.find('|');
    ASSERT_NE(bar, std::string::npos) << line;
    EXPECT_TRUE(utils::byte_text::validUtf8(line)) << line;
    EXPECT_EQ(line.substr(0, bar) + line.substr(bar + 1), text) << line;
  }
  EXPECT_GE(lines, 10U) << out;
}

// Three rounds of the lines given, each line once a round.
std::string rounds(const std::vector<std::string>& lines) {
  std::string body = "=== start {\n  var i = 0\n  while i < 3 {\n";
  for (const auto& l : lines) body += "    " + l + "\n";
  return body + "    i += 1\n  }\n}\n";
}

const std::string kHi = "List{\"Hi.\", \"Hi again.\", \"You again?\"}";

// A sequence and a cycle (or a shuffle) over the same texts, each on its own
// line: each goes on from where it was, whatever the other did in between.
TEST(StoryVariations, EachKindKeepsItsOwnPlace) {
  playAll({
      {"sequence beside cycle",
       rounds({":: \"{sequence(" + kHi + ")}\"", ":: \"{cycle(" + kHi + ")}\""}),
       "Hi.\nHi.\nHi again.\nHi again.\nYou again?\nYou again?\n-- end --\n", ""},
      {"cycle beside sequence, twice a round",
       rounds({":: \"{cycle(" + kHi + ")}\"", ":: \"{sequence(" + kHi + ")} {sequence(" + kHi + ")}\""}),
       "Hi.\nHi. Hi again.\nHi again.\nYou again? You again?\nYou again?\nYou again? You again?\n-- end --\n", ""},
      {"cycle beside shuffle", rounds({"var drawn = shuffle(" + kHi + ")", ":: \"{cycle(" + kHi + ")}\""}),
       "Hi.\nHi again.\nYou again?\n-- end --\n", ""},
      {"one list held in a variable",
       "var hi = " + kHi + "\n" + rounds({":: \"{sequence(hi)} {cycle(hi)} {typeOf(shuffle(hi))}\""}),
       "Hi. Hi. string\nHi again. Hi again. string\nYou again? You again? string\n-- end --\n", ""},
  });
}

// Lists whose texts give the same bytes when run together are different
// lists, each with its own cycle.
TEST(StoryVariations, ListsWhoseTextsRunTogetherAreApart) {
  playAll({
      {"good night",
       rounds({":Ann: \"{cycle(List{\"Good\", \"night\"})}\"", ":Bob: \"[{cycle(List{\"Goodnight\", \"\"})}]\"",
               ":Cat: \"{cycle(List{\"Go\", \"odnight\"})}\""}),
       "Ann: Good\nBob: [Goodnight]\nCat: Go\nAnn: night\nBob: []\nCat: odnight\n"
       "Ann: Good\nBob: [Goodnight]\nCat: Go\n-- end --\n", ""},
      {"sequence", rounds({":: \"{sequence(List{\"ab\", \"c\", \"d\"})}\"", ":: \"{sequence(List{\"a\", \"bc\", \"d\"})}\""}),
       "ab\na\nc\nbc\nd\nd\n-- end --\n", ""},
      {"an empty text moved", rounds({":: \"[{cycle(List{\"\", \"x\", \"y\"})}]\"", ":: \"[{cycle(List{\"x\", \"\", \"y\"})}]\""}),
       "[]\n[x]\n[x]\n[]\n[y]\n[y]\n-- end --\n", ""},
  });
}

}  // namespace
