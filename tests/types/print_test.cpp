/*
 * Pins the exact text that toString gives for numbers, other scalars, heap objects and function
 * listings, so a change of spacing, digits or wording fails here. Objects are built on the
 * fixture's Heap and wrapped in Values that point at them, and printing follows those pointers
 * through lists, maps and instances. The walk remembers the containers it has met and stops at a
 * depth limit; the later tests drive both with looped, repeated and very deep values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "backend/bytecode.h"
#include "runtime/builtins.h"
#include "types/class.h"
#include "types/value.h"

namespace {

using namespace types::value;
using types::class_::Class;
using types::class_::ClassObj;
using types::class_::Instance;
using types::class_::InstanceObj;

TEST(PrintNumber, FiveDigitsNoExponent) {
  struct Case {
    float n;
    const char* text;
  };
  // Digits come from the shortest decimal that names the float, not from its exact binary value.
  // 0.000005f is stored slightly below 0.000005, so rounding the exact value would give 0.00000,
  // and 1e20f is really 100000002004087734272. The 99999.99999f row tests no rounding in the
  // printer: floats near 100000 are 1/128 apart, so the literal is already 100000.
  const Case cases[] = {
      {1.0f, "1.00000"},
      {-2.5f, "-2.50000"},
      {0.1f, "0.10000"},
      {0.0f, "0.00000"},
      {-0.0f, "0.00000"},        // negative zero (0 * -1) has no sign
      {-0.000001f, "0.00000"},   // nor has a value that rounds to zero
      {3.14159274f, "3.14159"},
      {123456.0f, "123456.00000"},
      {1e20f, "100000000000000000000.00000"},
      {1e-10f, "0.00000"},
      {0.000005f, "0.00001"},    // half rounds up on the shortest decimal
      {0.999996f, "1.00000"},    // rounding carries into the integer part
      {99999.99999f, "100000.00000"},
      {-0.25f, "-0.25000"},
      {16777216.0f, "16777216.00000"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
      {NAN, "nan"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Value::makeNumber(c.n).toString(), c.text) << c.n;
  }
}

// Values made here hold plain pointers into heap, so they must not be used after the fixture is
// gone. Strings can share the nil UUID because they compare by their bytes; lists compare by ID
// and so get a new one each.
struct PrintFixture : ::testing::Test {
  Heap heap;
  Value str(std::string s) { return Value::makeObj(&heap.make<StringObj>(UUID::nil(), std::move(s))); }
  ListObj& list(std::vector<Value> items) { return heap.make<ListObj>(UUID::make(), std::move(items)); }
};

TEST_F(PrintFixture, ScalarsAndObjects) {
  auto& mood = heap.make<EnumObj>(UUID::create(7), "Mood", std::vector<std::string>{"calm", "angry"});
  auto& map = heap.make<MapObj>(UUID::make());
  map.entries.put(str("a"), Value::makeBool(true));
  // Key "b" goes in before 1, and the set below takes "b" before "a", so a printer that sorted its
  // entries would fail the two entry order rows.
  auto& twoMap = heap.make<MapObj>(UUID::make());
  twoMap.entries.put(str("b"), Value::makeNumber(2));
  twoMap.entries.put(Value::makeNumber(1), str("x"));
  auto& set = heap.make<SetObj>(UUID::make());
  set.entries.insert(str("b"));
  set.entries.insert(str("a"));
  auto& emptyMap = heap.make<MapObj>(UUID::make());
  auto& ext = heap.make<ExternFunctionObj>(UUID::nil(), "hostFn", 2);
  // The builtin row expects the name print, so this index is tied to the order of the builtin
  // table and must follow if the table is rearranged.
  auto& builtin = heap.make<BuiltinObj>(UUID::nil(), types::builtins::builtinFunctions()[3]);
  auto& anchor = heap.make<AnchorObj>(UUID::create(3), "intro.fork", 4);
  // The anchor row shows this ip first and the last constructor argument in brackets: "intro.fork
  // 120 (4)".
  anchor.ip = 120;
  auto& cls = heap.make<ClassObj>(UUID::make(), Class{"Hero", {}, {}, false});

  struct Case {
    const char* name;
    Value v;
    const char* text;
  };
  const Case cases[] = {
      {"void", Value::makeVoid(), "void"},
      {"nil", Value::makeNil(), "nil"},
      {"true", Value::makeBool(true), "true"},
      {"false", Value::makeBool(false), "false"},
      {"range", Value::makeRange(-2, 2), "-2..2"},
      {"range negative", Value::makeRange(-3, -1), "-3..-1"},
      {"visit", Value::makeVisit(0), "visit 0"},
      {"timestamp", Value::makeTimestamp(-1700000000000), "timestamp -1700000000000"},
      {"enum value", Value::makeEnumValue(&mood, 1), "Mood.angry"},
      {"const string unquoted", Value::makeConstString("he said \"hi\""), "he said \"hi\""},
      {"map pair", Value::makeMapPair(&map, 0, 0), "map_pair"},
      {"reference", Value::makeReference(UUID::make()), "ref"},
      {"string object", str("plain"), "plain"},
      {"list", Value::makeObj(&list({Value::makeNumber(1), Value::makeNil(), str("x")})), "List{1.00000, nil, x}"},
      {"empty list", Value::makeObj(&list({})), "List{}"},
      {"nested list", Value::makeObj(&list({Value::makeObj(&list({str("a"), str("b")})), Value::makeObj(&list({}))})),
       "List{List{a, b}, List{}}"},
      {"map", Value::makeObj(&map), "Map{a:true}"},
      {"map in entry order", Value::makeObj(&twoMap), "Map{b:2.00000, 1.00000:x}"},
      {"empty map", Value::makeObj(&emptyMap), "Map{}"},
      {"set in entry order", Value::makeObj(&set), "Set{b, a}"},
      {"enum", Value::makeObj(&mood), "Mood{calm, angry}"},
      {"class", Value::makeObj(&cls), "Hero"},
      {"extern function", Value::makeObj(&ext), "[extern fn] hostFn"},
      {"builtin", Value::makeObj(&builtin), "[builtin] print"},
      {"anchor", Value::makeObj(&anchor), "[anchor] intro.fork 120 (4)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.v.toString(), c.text) << c.name;
}

TEST_F(PrintFixture, Instances) {
  Class hero;
  hero.name = "Hero";
  // The class supplies the names and their order, the instance a value for each position. These
  // defaults never show up in the expected text: hp is 0 here but prints as 3.00000 from the
  // instance.
  hero.fields = {{"hp", Value::makeNumber(0)}, {"name", Value::makeNil()}, {"pet", Value::makeNil()}};
  auto& klass = heap.make<ClassObj>(UUID::make(), std::move(hero));
  Class empty;
  empty.name = "Empty";
  auto& emptyClass = heap.make<ClassObj>(UUID::make(), std::move(empty));
  auto& pet = heap.make<InstanceObj>(UUID::make(), Instance{&emptyClass, {}});
  auto& inst = heap.make<InstanceObj>(
      UUID::make(), Instance{&klass, {Value::makeNumber(3), str("Bo"), Value::makeObj(&pet)}});
  EXPECT_EQ(Value::makeObj(&pet).toString(), "Empty.instance {\n}");
  // Nested instances are not indented further.
  EXPECT_EQ(Value::makeObj(&inst).toString(),
            "Hero.instance {\n    hp: 3.00000\n    name: Bo\n    pet: Empty.instance {\n}\n}");
}

TEST_F(PrintFixture, CyclesAndRepeats) {
  // The list has to exist before it can hold itself, so it starts empty and gets its own address
  // afterwards.
  auto& self = list({});
  self.items.push_back(Value::makeObj(&self));
  EXPECT_EQ(Value::makeObj(&self).toString(), "List{CIRCULAR}");

  // A repeat that is no cycle still prints once.
  auto& inner = list({Value::makeNumber(1)});
  // Tracking covers the whole print, not just the chain of open containers: the first inner list
  // is already closed when the second is reached, and still it comes out as CIRCULAR.
  auto& twice = list({Value::makeObj(&inner), Value::makeObj(&inner)});
  EXPECT_EQ(Value::makeObj(&twice).toString(), "List{List{1.00000}, CIRCULAR}");

  auto& map = heap.make<MapObj>(UUID::make());
  map.entries.put(str("me"), Value::makeObj(&map));
  EXPECT_EQ(Value::makeObj(&map).toString(), "Map{me:CIRCULAR}");

  Class node;
  node.name = "Node";
  node.fields = {{"next", Value::makeNil()}};
  auto& klass = heap.make<ClassObj>(UUID::make(), std::move(node));
  // Neither node can point at the other until both exist, so a starts with nil and is patched once
  // b is made. Printing goes from a to b and meets a again, which gives one nested instance before
  // CIRCULAR.
  auto& a = heap.make<InstanceObj>(UUID::make(), Instance{&klass, {Value::makeNil()}});
  auto& b = heap.make<InstanceObj>(UUID::make(), Instance{&klass, {Value::makeObj(&a)}});
  a.instance.fields[0] = Value::makeObj(&b);
  EXPECT_EQ(Value::makeObj(&a).toString(),
            "Node.instance {\n    next: Node.instance {\n    next: CIRCULAR\n}\n}");

  // Strings, enums and other untracked kinds repeat freely.
  auto& s = heap.make<StringObj>(UUID::make(), "s");
  EXPECT_EQ(Value::makeObj(&list({Value::makeObj(&s), Value::makeObj(&s)})).toString(), "List{s, s}");

  // A seen set shared across calls remembers earlier printings.
  SeenSet seen;
  // print appends to out, so both results end up in one string. The first is shown in full
  // although inner was printed by toString above, so that call left nothing behind in this set.
  std::string out;
  Value::makeObj(&inner).print(out, seen);
  Value::makeObj(&inner).print(out, seen);
  EXPECT_EQ(out, "List{1.00000}CIRCULAR");
}

// A value nested far deeper than anyone reads is cut with "..." instead of
// recursing once per level (5,000 levels overflowed the stack).
TEST_F(PrintFixture, DeepValuesAreCut) {
  ListObj* outer = &list({Value::makeNumber(1)});
  // Together with the innermost list this nests 5,001 lists. The expected text opens
  // kMaxPrintDepth of them, puts "..." where the next would start, and still closes each one it
  // opened.
  for (int i = 0; i < 5000; ++i) outer = &list({Value::makeObj(outer)});
  const std::string text = Value::makeObj(outer).toString();
  std::string expected;
  for (int i = 0; i < kMaxPrintDepth; ++i) expected += "List{";
  expected += "...";
  for (int i = 0; i < kMaxPrintDepth; ++i) expected += "}";
  EXPECT_EQ(text, expected);
  // Just within the limit everything shows.
  ListObj* shallow = &list({Value::makeNumber(1)});
  // Starting at 1 counts the innermost list, so exactly kMaxPrintDepth lists are nested and the
  // number in the last one must still print.
  for (int i = 1; i < kMaxPrintDepth; ++i) shallow = &list({Value::makeObj(shallow)});
  EXPECT_EQ(Value::makeObj(shallow).toString().find("..."), std::string::npos);
}

TEST_F(PrintFixture, FunctionShowsItsListing) {
  auto& fn = heap.make<FunctionObj>(UUID::make());
  fn.name.emplace("f");
  // The operand takes two bytes, low byte first: 1, 0 reads as 1, where the other order would give
  // 256. With the opcode that makes three bytes, so the next instruction is listed at offset 0003.
  // The function's name is not part of the expected text.
  fn.inst = {types::instructions::OP_GET_LOCAL, 1, 0, types::instructions::OP_RETURN_VALUE};
  EXPECT_EQ(Value::makeObj(&fn).toString(),
            "[fn]\n0000 OP_GET_LOCAL            1\n0003 OP_RETURN_VALUE  \n");
}

}  // namespace
