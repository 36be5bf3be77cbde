/*
 * Checks the rules that let a Value act as a key and as a handle to heap objects: equality,
 * hashing, ordered sets and maps, indexing, type names, class lookup and release of memory.
 * Equality and hashing come first because the containers rest on both: a key is found only if its
 * hash and its value match, which matters for numbers, where equality has a tolerance and the hash
 * has fixed buckets. Most tests build objects on a local Fixture's Heap, while the ownership tests
 * make objects outside it and free them by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "types/class.h"
#include "types/value.h"
#include "utils/wyhash.h"

namespace {

using namespace types::value;
using types::class_::Class;
using types::class_::ClassObj;
using types::class_::InstanceObj;

// Containers compare by ID, so two that should count as different need an ID each.
UUID fresh() { return UUID::make(); }

// A plain struct rather than a gtest fixture: a test creates one as a local, and the values it
// hands out point into heap, so they are good only while that local exists.
struct Fixture {
  Heap heap;
  Value str(std::string s) { return Value::makeObj(&heap.make<StringObj>(UUID::nil(), std::move(s))); }
  Value list(std::vector<Value> items) { return Value::makeObj(&heap.make<ListObj>(fresh(), std::move(items))); }
};

// Expected hashes are computed from raw bytes with seed 0, independently of the Value code, so a
// change of seed or byte layout in the hash shows up as a mismatch.
std::uint64_t wy(const void* p, std::size_t n) { return utils::wyhash::hash(0, p, n); }
// Writes the low byte first whatever the host's byte order. The bucket 25000 is 0x61A8, so the
// bytes hashed are A8 61 00 00.
std::uint64_t wyU32(std::uint32_t v) {
  unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                        static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  return wy(b, 4);
}

TEST(ValueEquality, Table) {
  Fixture f;
  auto& e1 = f.heap.make<EnumObj>(UUID::create(1), "Mood", std::vector<std::string>{"calm", "angry"});
  auto& e2 = f.heap.make<EnumObj>(UUID::create(2), "Other", std::vector<std::string>{"calm"});
  auto& l1 = f.heap.make<ListObj>(fresh());
  auto& l2 = f.heap.make<ListObj>(fresh());
  auto& l3 = f.heap.make<ListObj>(l1.id);  // a different record with the same ID
  auto& m = f.heap.make<MapObj>(fresh());
  // Two entries, so that the map pair rows can compare slot 0 with slot 1 of the same map.
  m.entries.put(Value::makeNumber(1), Value::makeNil());
  m.entries.put(Value::makeNumber(2), Value::makeNil());
  // There is no terminator beyond the NUL listed, so the length 3 has to be passed along with it.
  // A plain const char* would stop at the NUL and never test the trimming.
  const char withNul[] = {'a', 'b', '\0'};

  struct Case {
    const char* name;
    Value a, b;
    bool equal;
  };
  // Tags are compared before contents, with one exception: a string object and a const string with
  // the same text are equal. Numbers match within 0.00001, so 2.5 and 2.500005 are equal, while
  // NaN does not even equal itself. Lists go by ID alone, which is why l1 equals l3, a separate
  // record, but not l2, which is just as empty.
  const Case cases[] = {
      {"void void", Value::makeVoid(), Value::makeVoid(), true},
      {"nil nil", Value::makeNil(), Value::makeNil(), true},
      {"void nil differ by tag", Value::makeVoid(), Value::makeNil(), false},
      {"true true", Value::makeBool(true), Value::makeBool(true), true},
      {"true false", Value::makeBool(true), Value::makeBool(false), false},
      {"0.1 0.100001", Value::makeNumber(0.1f), Value::makeNumber(0.100001f), true},
      {"0.1 0.10002", Value::makeNumber(0.1f), Value::makeNumber(0.10002f), false},
      {"2.5 2.500005", Value::makeNumber(2.5f), Value::makeNumber(2.500005f), true},
      // As 32-bit floats these differ by 1.0014e-5, just over the tolerance.
      {"2.5 2.50001", Value::makeNumber(2.5f), Value::makeNumber(2.50001f), false},
      {"3 2.9999998", Value::makeNumber(3.0f), Value::makeNumber(2.9999998f), true},
      {"nan nan", Value::makeNumber(NAN), Value::makeNumber(NAN), false},
      {"number bool", Value::makeNumber(1), Value::makeBool(true), false},
      {"range same", Value::makeRange(1, 5), Value::makeRange(1, 5), true},
      {"range other end", Value::makeRange(1, 5), Value::makeRange(1, 6), false},
      {"strings same bytes", f.str("hi"), f.str("hi"), true},
      {"strings other bytes", f.str("hi"), f.str("ho"), false},
      {"string object vs const string", f.str("hi"), Value::makeConstString("hi"), true},
      {"string object vs other const string", f.str("hi"), Value::makeConstString("ho"), false},
      {"const strings", Value::makeConstString("hi"), Value::makeConstString(std::string_view("hi")), true},
      {"const string trailing nul dropped", Value::makeConstString(std::string_view(withNul, 3)),
       Value::makeConstString("ab"), true},
      {"same list", Value::makeObj(&l1), Value::makeObj(&l1), true},
      {"lists with equal items but other ids", Value::makeObj(&l1), Value::makeObj(&l2), false},
      {"lists with the same id", Value::makeObj(&l1), Value::makeObj(&l3), true},
      {"list vs map", Value::makeObj(&l1), Value::makeObj(&m), false},
      {"enum values same", Value::makeEnumValue(&e1, 1), Value::makeEnumValue(&e1, 1), true},
      {"enum values other index", Value::makeEnumValue(&e1, 0), Value::makeEnumValue(&e1, 1), false},
      {"enum values other enum", Value::makeEnumValue(&e1, 0), Value::makeEnumValue(&e2, 0), false},
      {"visits", Value::makeVisit(3), Value::makeVisit(3), true},
      {"visits differ", Value::makeVisit(3), Value::makeVisit(4), false},
      {"timestamps", Value::makeTimestamp(-7), Value::makeTimestamp(-7), true},
      {"timestamps differ", Value::makeTimestamp(1), Value::makeTimestamp(2), false},
      {"map pairs same slot", Value::makeObj(&m).getAtIndex(1), Value::makeObj(&m).getAtIndex(1), true},
      {"map pairs other slot", Value::makeObj(&m).getAtIndex(0), Value::makeObj(&m).getAtIndex(1), false},
      {"references", Value::makeReference(UUID::create(5)), Value::makeReference(UUID::create(5)), true},
      {"references differ", Value::makeReference(UUID::create(5)), Value::makeReference(UUID::create(6)), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Value::Adapter::eql(c.a, c.b), c.equal) << c.name;
    EXPECT_EQ(Value::Adapter::eql(c.b, c.a), c.equal) << c.name << " (swapped)";
    // Equal values must hash alike or a lookup would miss them. Numbers are left out because the
    // tolerance can reach across a bucket edge: 3 and 2.9999998 are equal, yet they fall into
    // buckets 30000 and 29999.
    if (c.equal && !c.a.is(Tag::number)) {
      EXPECT_EQ(Value::Adapter::hash(c.a), Value::Adapter::hash(c.b)) << c.name;
    }
  }
}

TEST(ValueHash, KeyBytes) {
  Fixture f;
  auto& l = f.heap.make<ListObj>(UUID::create(9));
  const std::uint64_t zero8 = 0;
  const unsigned char one = 1;
  // Two 32-bit integers side by side have no padding, so hashing 8 bytes covers the start, then
  // the end, and nothing else.
  const std::int32_t range[2] = {-3, 7};
  const std::int64_t ms = 1234567890123;
  struct Case {
    const char* name;
    Value v;
    std::uint64_t expected;
  };
  // The number rows fit a multiply by 10000 with the fraction cut off: 2.50001 gives 25000.1 and
  // so 25000, 2.9999998 gives 29999.998 and so 29999. Results outside the unsigned 32-bit range
  // are clamped, and NaN goes to 0. Nil and void share a hash although they are not equal, so a
  // matching hash alone never proves a matching key.
  const Case cases[] = {
      {"nil: eight zero bytes", Value::makeNil(), wy(&zero8, 8)},
      {"void: eight zero bytes", Value::makeVoid(), wy(&zero8, 8)},
      {"true: one byte", Value::makeBool(true), wy(&one, 1)},
      {"2.5 buckets at 25000", Value::makeNumber(2.5f), wyU32(25000)},
      {"2.50001 buckets at 25000", Value::makeNumber(2.50001f), wyU32(25000)},
      {"3.000001 buckets at 30000", Value::makeNumber(3.000001f), wyU32(30000)},
      {"2.9999998 buckets at 29999", Value::makeNumber(2.9999998f), wyU32(29999)},
      {"negative numbers bucket at 0", Value::makeNumber(-4.0f), wyU32(0)},
      {"NaN buckets at 0", Value::makeNumber(NAN), wyU32(0)},
      {"huge numbers saturate", Value::makeNumber(1e30f), wyU32(0xFFFFFFFFu)},
      {"range: start then end", Value::makeRange(-3, 7), wy(range, 8)},
      {"string object: its bytes", f.str("abc"), wy("abc", 3)},
      {"const string: its bytes", Value::makeConstString("abc"), wy("abc", 3)},
      {"other object: its id", Value::makeObj(&l), wy(l.id.bytes.data(), 17)},
      {"visit: the count", Value::makeVisit(42), wyU32(42)},
      {"timestamp: eight bytes", Value::makeTimestamp(ms), wy(&ms, 8)},
  };
  for (const auto& c : cases) EXPECT_EQ(Value::Adapter::hash(c.v), c.expected) << c.name;
}

// The set holds only one or two numbers here, so the hash has to be compared even at small sizes.
// A scan by equality alone would take 2.9999998 for 3 and refuse to add it.
TEST(OrderedSet, NumberBucketEdge) {
  ValueSet set;
  EXPECT_TRUE(set.insert(Value::makeNumber(3.0f)));
  // Equal within 0.00001 and in the same bucket: found, not added.
  EXPECT_TRUE(set.contains(Value::makeNumber(3.000001f)));
  // insert returns false when the key is already there and leaves the size alone, hence the final
  // count of 2 after three inserts.
  EXPECT_FALSE(set.insert(Value::makeNumber(3.000001f)));
  // Equal but in the neighbouring bucket: a different key.
  EXPECT_FALSE(set.contains(Value::makeNumber(2.9999998f)));
  EXPECT_TRUE(set.insert(Value::makeNumber(2.9999998f)));
  EXPECT_EQ(set.size(), 2u);
}

// Runs the same checks below and above the size where the index kicks in.
class OrderedMapSizes : public ::testing::TestWithParam<int> {};

TEST_P(OrderedMapSizes, KeepsInsertionOrderThroughPutRemoveReverse) {
  const int n = GetParam();
  ValueMap map;
  // Keys run down from n while values run up from 0, so for n = 3 the keys are 3, 2, 1. Position i
  // holds key n - i, and a map that sorted its keys would fail.
  for (int i = 0; i < n; ++i) map.put(Value::makeNumber(static_cast<float>(n - i)), Value::makeNumber(static_cast<float>(i)));
  ASSERT_EQ(map.size(), static_cast<std::size_t>(n));
  // Overwriting keeps the entry's place.
  map.put(Value::makeNumber(static_cast<float>(n)), Value::makeBool(true));
  EXPECT_EQ(map.size(), static_cast<std::size_t>(n));
  EXPECT_TRUE(Value::Adapter::eql(map.at(0).value, Value::makeBool(true)));
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(map.at(static_cast<std::size_t>(i)).key.asNumber(), static_cast<float>(n - i));
    ASSERT_NE(map.get(Value::makeNumber(static_cast<float>(n - i))), nullptr);
  }
  // Removing keeps the others in order and findable.
  EXPECT_TRUE(map.remove(Value::makeNumber(static_cast<float>(n))));
  // The second removal of the same key finds nothing and must report that.
  EXPECT_FALSE(map.remove(Value::makeNumber(static_cast<float>(n))));
  // With the first entry gone, each later one moves down a slot. Both at and find are checked,
  // since the stored positions behind find have to shift together with the entries.
  for (int i = 1; i < n; ++i) {
    EXPECT_EQ(map.at(static_cast<std::size_t>(i - 1)).key.asNumber(), static_cast<float>(n - i));
    auto found = map.find(Value::makeNumber(static_cast<float>(n - i)));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, static_cast<std::size_t>(i - 1));
  }
  map.reverse();
  // n - 1 entries are left, now with keys 1 to n - 1 in rising order. find must return the new
  // positions, so reversing has to renew any stored index as well.
  for (int i = 0; i + 1 < n; ++i) {
    EXPECT_EQ(map.at(static_cast<std::size_t>(i)).key.asNumber(), static_cast<float>(i + 1));
    EXPECT_EQ(map.find(Value::makeNumber(static_cast<float>(i + 1))), static_cast<std::size_t>(i));
  }
  // Clearing must drop the lookup data along with the entries. A leftover position for key 1 would
  // make contains succeed or turn the put that follows into an overwrite.
  map.clear();
  EXPECT_TRUE(map.empty());
  EXPECT_FALSE(map.contains(Value::makeNumber(1)));
  map.put(Value::makeNumber(1), Value::makeNil());
  EXPECT_EQ(map.size(), 1u);
}

// Each size runs as a test of its own with a new map. At size 1 the removal empties the map, so
// the loops after it do nothing and reverse and clear work on an empty map.
INSTANTIATE_TEST_SUITE_P(Sizes, OrderedMapSizes, ::testing::Values(1, 3, 8, 9, 40, 300));

TEST(OrderedMap, StringKeysByText) {
  Fixture f;
  ValueMap map;
  map.put(f.str("a"), Value::makeNumber(1));
  map.put(Value::makeConstString("a"), Value::makeNumber(2));  // same text: same key
  map.put(f.str("b"), Value::makeNumber(3));
  // Three puts leave two entries, because the const string "a" replaced the value stored under the
  // string object "a". That depends on both kinds hashing the same bytes, which the last check
  // confirms.
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.get(f.str("a"))->asNumber(), 2.0f);
  EXPECT_EQ(map.get(Value::makeConstString("b"))->asNumber(), 3.0f);
  EXPECT_EQ(Value::Adapter::hash(f.str("a")), Value::Adapter::hash(Value::makeConstString("a")));
}

TEST(GetAtIndex, Elements) {
  Fixture f;
  // The element is the start plus the index: 3 + 2 = 5. The end is not used as a bound, so keeping
  // the index in range is up to the caller.
  EXPECT_EQ(Value::makeRange(3, 7).getAtIndex(2).asNumber(), 5.0f);
  // A range counts upward from its start whatever its end.
  EXPECT_EQ(Value::makeRange(5, 1).getAtIndex(4).asNumber(), 9.0f);
  auto& m = f.heap.make<MapObj>(fresh());
  m.entries.put(f.str("b"), Value::makeNumber(2));
  m.entries.put(f.str("a"), Value::makeNumber(1));
  // A map yields a pair that refers back to its entry, not a copy of key and value. Slot 0 is "b"
  // because it was put in first.
  Value pair = Value::makeObj(&m).getAtIndex(0);
  ASSERT_TRUE(pair.is(Tag::map_pair));
  EXPECT_EQ(pair.mapPairKey()->text(), "b");
  EXPECT_EQ(pair.mapPairValue()->asNumber(), 2.0f);
  auto& s = f.heap.make<SetObj>(fresh());
  s.entries.insert(Value::makeNumber(4));
  EXPECT_EQ(Value::makeObj(&s).getAtIndex(0).asNumber(), 4.0f);
  EXPECT_EQ(f.list({Value::makeBool(true)}).getAtIndex(0).asBool(), true);
  // Values without elements give nil instead of failing, and strings count among them: index 0 of
  // "abc" is not "a".
  EXPECT_TRUE(Value::makeNumber(1).getAtIndex(0).isNil());
  EXPECT_TRUE(f.str("abc").getAtIndex(0).isNil());
}

TEST(MapPair, SurvivesGrowthAndNoticesLostEntry) {
  Fixture f;
  auto& m = f.heap.make<MapObj>(fresh());
  m.entries.put(f.str("first"), Value::makeNumber(1));
  m.entries.put(f.str("second"), Value::makeNumber(2));
  // Taken while "second" sits in slot 1. The steps below change the map under this pair and check
  // what it still reports.
  Value second = Value::makeObj(&m).getAtIndex(1);
  // Growing the map moves its entry storage; the pair still reads its entry.
  for (int i = 0; i < 100; ++i) m.entries.put(Value::makeNumber(static_cast<float>(i + 10)), Value::makeNil());
  ASSERT_TRUE(second.mapPairKey().has_value());
  EXPECT_EQ(second.mapPairKey()->text(), "second");
  // Removing an earlier entry shifts the pair's slot to another entry.
  m.entries.remove(f.str("first"));
  // "second" itself is still in the map, but now in slot 0, and slot 1 holds the number 10. The
  // pair does not search for its old key; it reports no key and no value rather than those of the
  // wrong entry.
  EXPECT_FALSE(second.mapPairKey().has_value());
  EXPECT_FALSE(second.mapPairValue().has_value());
  m.entries.clear();
  // Asking an empty map for slot 0 still gives a value that can be queried, and its key is simply
  // absent.
  EXPECT_FALSE(Value::makeObj(&m).getAtIndex(0).mapPairKey().has_value());
  EXPECT_FALSE(second.mapPairKey().has_value());
}

TEST(ReferencedObj, WhatAValueKeepsAlive) {
  Fixture f;
  auto& m = f.heap.make<MapObj>(fresh());
  m.entries.put(Value::makeNumber(1), Value::makeNil());
  auto& e = f.heap.make<EnumObj>(UUID::create(3), "E", std::vector<std::string>{"a"});
  // A map pair and an enum value lead to the map or enum they were taken from, so holding one must
  // keep that whole object. A const string has no object to keep.
  EXPECT_EQ(Value::makeObj(&m).referencedObj(), &m);
  EXPECT_EQ(Value::makeObj(&m).getAtIndex(0).referencedObj(), &m);
  EXPECT_EQ(Value::makeEnumValue(&e, 0).referencedObj(), &e);
  EXPECT_EQ(Value::makeConstString("x").referencedObj(), nullptr);
  // The ID belongs to an enum that exists, yet the result is null: a reference carries an ID only
  // and does not keep its target alive.
  EXPECT_EQ(Value::makeReference(e.id).referencedObj(), nullptr);
}

TEST(ValueText, StringsAndOthers) {
  Fixture f;
  const char withNul[] = {'h', 'i', '\0', '\0'};
  EXPECT_EQ(Value::makeConstString(std::string_view(withNul, 4)).text(), "hi");
  // Only makeConstString drops trailing NULs. A string object keeps its bytes as given, so the
  // lengths are spelled out here to carry the NUL into both sides.
  EXPECT_EQ(f.str(std::string("a\0", 2)).text(), std::string_view("a\0", 2));
  EXPECT_EQ(Value::makeNumber(1).text(), "");
  EXPECT_TRUE(f.str("x").isString());
  EXPECT_TRUE(Value::makeConstString("x").isString());
  EXPECT_FALSE(f.list({}).isString());
}

TEST(TypeName, TagsAndKinds) {
  Fixture f;
  auto& ext = f.heap.make<ExternFunctionObj>(UUID::nil(), "host", 1);
  EXPECT_EQ(Value::makeObj(&ext).typeName(), "extern_function");
  EXPECT_EQ(Value::makeConstString("x").typeName(), "const_string");
  EXPECT_EQ(Value::makeVoid().typeName(), "void");
  // The type name depends on the tag alone, so a pair without a map is fine here; reading its key
  // is not tried.
  EXPECT_EQ(Value::makeMapPair(nullptr, 0, 0).typeName(), "map_pair");
  EXPECT_EQ(Value::makeReference(UUID::nil()).typeName(), "reference");
  EXPECT_EQ(f.str("x").typeName(), "string");
  auto& c = f.heap.make<ClassObj>(fresh(), Class{"C", {}, {}, false});
  EXPECT_EQ(Value::makeObj(&c).typeName(), "class");
  // Listed in the order of the ObjKind values, since the loop casts 0 to 10 to that type. A new or
  // moved kind needs a change here and in the loop bound.
  const char* kinds[] = {"string", "enum",    "list",     "map",     "set",   "function",
                         "extern_function", "builtin", "class", "instance", "anchor"};
  for (int k = 0; k < 11; ++k) EXPECT_EQ(kindName(static_cast<ObjKind>(k)), kinds[k]);
}

TEST(ClassLookup, NamesAndProperties) {
  Fixture f;
  auto& method = f.heap.make<FunctionObj>(fresh());
  method.isMethod = true;
  Class cls;
  cls.name = "Hero";
  // "same" is both a field and a method, to test which one wins. The last name is built with
  // length 4 so that its NUL is stored.
  cls.fields = {{"hp", Value::makeNumber(10)}, {"same", Value::makeNumber(1)}, {std::string("nul\0", 4), Value::makeNil()}};
  cls.methods = {{"same", Value::makeObj(&method)}, {"heal", Value::makeObj(&method)}};
  auto& klass = f.heap.make<ClassObj>(fresh(), std::move(cls));
  const Class& c = klass.cls;

  // The requested name is trimmed of NULs at both ends before it is compared, so "hp" with NULs
  // before or after it still finds field 0. Stored names are compared as they are, and case
  // counts.
  EXPECT_EQ(c.getFieldIndex("hp"), 0u);
  EXPECT_EQ(c.getFieldIndex(std::string_view("hp\0\0", 4)), 0u);
  EXPECT_EQ(c.getFieldIndex(std::string_view("\0hp", 3)), 0u);
  EXPECT_EQ(c.getFieldIndex("nul"), std::nullopt);  // a stored trailing NUL is not trimmed
  EXPECT_EQ(c.getFieldIndex("Hp"), std::nullopt);
  EXPECT_EQ(c.getMethodIndex("heal"), 1u);
  EXPECT_EQ(c.getMethodIndex("hp"), std::nullopt);

  // Values match the class fields by position and differ from the defaults: "same" is 2 here and 1
  // in the class, so the lookup below also proves that the instance's own value is read.
  auto& inst = f.heap.make<InstanceObj>(fresh(), types::class_::Instance{&klass, {Value::makeNumber(7), Value::makeNumber(2), Value::makeNil()}});
  auto same = inst.instance.getProperty("same");
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(same->asNumber(), 2.0f);  // the field wins over the method
  auto heal = inst.instance.getProperty("heal");
  ASSERT_TRUE(heal.has_value());
  EXPECT_EQ(heal->asObj(), &method);
  EXPECT_FALSE(inst.instance.getProperty("mana").has_value());
}

TEST(Ownership, DestroyStaticReleasesNestedObjects) {
  // Under AddressSanitizer a leak or a double release fails this test.
  auto inner = makeObj<MapObj>(fresh());
  inner->entries.put(Value::makeObj(makeObj<StringObj>(UUID::nil(), "k").release()),
                     Value::makeObj(makeObj<StringObj>(UUID::nil(), "v").release()));
  auto outer = makeObj<ListObj>(fresh());
  // release gives up the owning pointer, so from here only the Value inside the list leads to the
  // map. destroyStatic must then free four objects: the list, the map, its key and its value.
  outer->items.push_back(Value::makeObj(inner.release()));
  Value::makeObj(outer.release()).destroyStatic();

  auto shallow = makeObj<ListObj>(fresh());
  auto item = makeObj<StringObj>(UUID::nil(), "kept");
  // get, not release: item keeps ownership of the string while the list merely points at it. If
  // destroy also freed the contents, the last check would read freed memory and item would free it
  // a second time.
  shallow->items.push_back(Value::makeObj(item.get()));
  Value::makeObj(shallow.release()).destroy();  // only the list goes
  EXPECT_EQ(item->bytes, "kept");
}

TEST(Ownership, ExternFunctionReleasesBoundContext) {
  static int released = 0;
  // A static keeps its value when the test is repeated in one process, so the count is reset on
  // each run.
  released = 0;
  {
    // The destructor runs at the end of this block. With no context bound it must not call a
    // release function, so the count stays 0.
    ExternFunctionObj unbound(UUID::nil(), "f", 0);
  }
  EXPECT_EQ(released, 0);
  {
    ExternFunctionObj bound(UUID::nil(), "f", 0);
    // The context pointer is passed back to the release function, which adds one to the counter it
    // points at. A count of exactly 1 shows that the destructor called it once and with this
    // pointer.
    bound.context = &released;
    bound.release = [](void* ctx) { ++*static_cast<int*>(ctx); };
  }
  EXPECT_EQ(released, 1);
}

}  // namespace
