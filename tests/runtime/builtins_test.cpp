// Builtin functions and the string and collection methods.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "runtime/vm.h"
#include "utils/random.h"
#include "vm_fixture.h"

namespace vmtest {
namespace {

// Positions in the builtin function table, which call() emits as the callee's constant. The order
// has to match that table.
enum BuiltinIndex : std::uint32_t {
  kRnd, kAbs, kRnd01, kPrint, kRound, kCycle, kAssert, kMstime, kRandom, kTypeOf, kShuffle, kWeighted, kSequence
};

using Emit = std::function<void(Asm&)>;

// One assembled program with the machine that runs it. m is built from a.bc and rec.runner, so it
// is declared after a and rec and destroyed before them. A Program serves a single run, since
// run() finishes the bytecode.
struct Program {
  Asm a;
  Recorder rec;
  std::unique_ptr<runtime::vm::Vm> m;
  std::vector<std::uint32_t> results;

  // Each emitter leaves one value; result i is stored in global "r<i>".
  // `before` sees the machine before it starts.
  Result<void> run(const std::vector<Emit>& values, const std::function<void(runtime::vm::Vm&)>& before = {}) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      results.push_back(a.global(names[i % 8]));
      values[i](a);
      a.op(OP_DECL_GLOBAL).u32(results.back());
    }
    // Without a hook the fixture does everything. With one, the steps are spelled out so that the
    // hook falls between init, which creates the machine, and start, which begins execution.
    if (!before) return startAndDrive(a, rec, m);
    const auto start = a.anchor("start");
    a.bough(start, [] {});
    a.finish();
    auto made = runtime::vm::Vm::init(a.bc, rec.runner);
    if (!made) return std::unexpected(made.error());
    m = std::move(*made);
    before(*m);
    if (auto r = m->start("start"); !r) return r;
    return drive(*m);
  }
  std::string at(std::size_t i) const { return m->globals[results[i]].toString(); }

  static constexpr const char* names[] = {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7"};
};

// Callee first, then the arguments in order, then the argument count in one byte: call(kRnd,
// {num(1), num(6)}) emits constant 0, the numbers 1 and 6, and a call with 2.
Emit call(std::uint32_t builtin, std::vector<Emit> args) {
  return [builtin, args](Asm& a) {
    a.op(OP_CONSTANT).u32(builtin);
    for (const auto& e : args) e(a);
    a.op(OP_CALL).u8(static_cast<std::uint8_t>(args.size()));
  };
}
// OP_INDEX_CALLEE looks the name up on the receiver, which counts as the first argument; hence the
// + 1. A method written without arguments is called with a count of 1.
Emit method(Emit receiver, std::string name, std::vector<Emit> args) {
  // The constant string points into this text, which lives as long as the emitter.
  auto keep = std::make_shared<std::string>(std::move(name));
  return [receiver, keep, args](Asm& a) {
    receiver(a);
    a.name(*keep).op(OP_INDEX_CALLEE);
    for (const auto& e : args) e(a);
    a.op(OP_CALL).u8(static_cast<std::uint8_t>(args.size() + 1));
  };
}
Emit num(float n) { return [n](Asm& a) { a.num(n); }; }
Emit str(std::string s) { return [s](Asm& a) { a.str(s); }; }
Emit lit(std::string s) {
  // Copying a std::function copies what it captured, so a plain string would have a new address in
  // each copy. The shared one keeps its address while any copy of the emitter lives.
  auto keep = std::make_shared<std::string>(std::move(s));
  return [keep](Asm& a) { a.name(*keep); };
}
Emit list(std::vector<Emit> items) {
  return [items](Asm& a) {
    for (const auto& e : items) e(a);
    a.op(OP_LIST).u16(static_cast<std::uint16_t>(items.size()));
  };
}
Emit map(std::vector<std::pair<Emit, Emit>> pairs) {
  return [pairs](Asm& a) {
    for (const auto& [k, v] : pairs) {
      k(a);
      v(a);
    }
    // Counts pairs, not stack values: {a: 1, b: 2} pushes four values and passes 2.
    a.op(OP_MAP).u16(static_cast<std::uint16_t>(pairs.size()));
  };
}
Emit set(std::vector<Emit> items) {
  return [items](Asm& a) {
    for (const auto& e : items) e(a);
    a.op(OP_SET).u16(static_cast<std::uint16_t>(items.size()));
  };
}
// Evaluates `body` on a collection kept in a local, then yields the collection.
Emit after(Emit collection, std::function<void(Asm&, const Emit&)> body) {
  // The collection sits in local 0, so the program must reserve a local first. body has to pop
  // what its calls leave; the closing read then yields the one value that run() stores.
  return [collection, body](Asm& a) {
    collection(a);
    a.op(OP_SET_LOCAL).u16(0);
    Emit local = [](Asm& x) { x.op(OP_GET_LOCAL).u16(0); };
    body(a, local);
    a.op(OP_GET_LOCAL).u16(0);
  };
}

struct Case {
  const char* name;
  Emit value;
  const char* printed;
};

TEST(Builtins, Table) {
  // round truncates, so -2.7 gives -2, and -0.5 gives 0 without a minus sign. The end index of
  // substr is included: (1, 3) on "hello" takes bytes 1, 2 and 3. Out-of-range indices are
  // clamped, so (-5, 0) gives "h" and (2, 99) gives "llo", while a start after the end or at the
  // length gives an empty string. replace scans from the left, so "aaa" with "aa" turned into "b"
  // is "ba", not "ab".
  const Case cases[] = {
      {"abs", call(kAbs, {num(-3)}), "3.00000"},
      {"round drops the fraction", call(kRound, {num(2.7f)}), "2.00000"},
      {"round toward zero", call(kRound, {num(-2.7f)}), "-2.00000"},
      {"round -0.5", call(kRound, {num(-0.5f)}), "0.00000"},
      {"rnd same bounds", call(kRnd, {num(5), num(5)}), "5.00000"},
      {"typeOf number", call(kTypeOf, {num(1)}), "number"},
      {"typeOf nil", call(kTypeOf, {[](Asm& a) { a.op(OP_NIL); }}), "nil"},
      {"typeOf string", call(kTypeOf, {str("x")}), "string"},
      {"typeOf list", call(kTypeOf, {list({})}), "list"},
      {"typeOf builtin", call(kTypeOf, {[](Asm& a) { a.op(OP_CONSTANT).u32(kAbs); }}), "function"},
      {"assert true", call(kAssert, {[](Asm& a) { a.op(OP_TRUE); }, lit("m")}), "void"},
      {"random empty", call(kRandom, {list({})}), "nil"},
      {"cycle empty", call(kCycle, {list({})}), "nil"},
      {"weighted empty", call(kWeighted, {list({}), list({})}), "nil"},
      {"weighted zero total", call(kWeighted, {list({lit("a"), lit("b")}), list({num(0), num(0)})}), "nil"},
      {"weighted sure", call(kWeighted, {list({lit("a"), lit("b")}), list({num(1), num(0)})}), "a"},
      {"weighted picks a length_mismatch item", call(kWeighted, {list({lit("length_mismatch")}), list({num(1)})}),
       "length_mismatch"},
      {"random of non-list", call(kRandom, {num(3)}), "nil"},
      // strings
      {"upper", method(str("hello"), "upper", {}), "HELLO"},
      {"lower keeps multibyte", method(str("\xC3\x84" "B"), "lower", {}), "\xC3\x84" "b"},
      {"trim", method(str("\tx \n"), "trim", {}), "x"},
      {"trim keeps form feed", method(str("\fx"), "trim", {}), "\fx"},
      {"substr", method(str("hello"), "substr", {num(1), num(3)}), "ell"},
      {"substr backwards", method(str("hello"), "substr", {num(3), num(1)}), ""},
      {"substr negative start", method(str("hello"), "substr", {num(-5), num(0)}), "h"},
      {"substr past end", method(str("hello"), "substr", {num(2), num(99)}), "llo"},
      {"substr start at end", method(str("hello"), "substr", {num(5), num(9)}), ""},
      {"split", method(str("a,b,,c"), "split", {lit(",")}), "List{a, b, , c}"},
      {"split by empty", method(str("abc"), "split", {lit("")}), "List{a, b, c}"},
      {"split empty text", method(str(""), "split", {lit(",")}), "List{}"},
      {"split no separator", method(str("abc"), "split", {lit("x")}), "List{abc}"},
      {"replace", method(str("aaa"), "replace", {lit("aa"), lit("b")}), "ba"},
      {"replace empty old", method(str("aaa"), "replace", {lit(""), lit("b")}), "aaa"},
      {"has", method(str("hello"), "has", {lit("ell")}), "true"},
      {"has empty", method(str("hello"), "has", {lit("")}), "false"},
      {"length counts bytes", method(str("\xC3\xA9"), "length", {}), "2.00000"},
      {"method on a literal", method(lit("abc"), "upper", {}), "ABC"},
      // collections
      {"list has within tolerance", method(list({num(1)}), "has", {num(1.000001f)}), "true"},
      {"list has built string", method(list({lit("ab")}), "has", {[](Asm& a) { a.str("a").name("b").op(OP_ADD); }}),
       "true"},
      {"list count", method(list({num(1), num(2)}), "count", {}), "2.00000"},
      {"map count", method(map({{lit("a"), num(1)}, {lit("b"), num(2)}, {lit("c"), num(3)}}), "count", {}), "3.00000"},
      {"map has key", method(map({{lit("a"), num(1)}}), "has", {str("a")}), "true"},
      {"set has", method(set({num(1)}), "has", {num(2)}), "false"},
      {"trim on a list", method(list({}), "trim", {}), ""},
      {"list remove first equal", after(list({num(1), num(2), num(3), num(2)}), [](Asm& a, const Emit& l) {
         method(l, "remove", {num(2)})(a);
         a.op(OP_POP);
       }), "List{1.00000, 3.00000, 2.00000}"},
      {"clear then add", after(list({num(1)}), [](Asm& a, const Emit& l) {
         method(l, "clear", {})(a);
         a.op(OP_POP);
         method(l, "add", {num(5)})(a);
         a.op(OP_POP);
       }), "List{5.00000}"},
      {"map add keeps place", after(map({{lit("a"), num(1)}, {lit("b"), num(2)}}), [](Asm& a, const Emit& l) {
         // Writing an existing key keeps its position, so a stays first with its new value, while
         // the new key c goes to the end.
         method(l, "add", {lit("a"), num(9)})(a);
         a.op(OP_POP);
         method(l, "add", {lit("c"), num(3)})(a);
         a.op(OP_POP);
       }), "Map{a:9.00000, b:2.00000, c:3.00000}"},
      {"map remove", after(map({{lit("a"), num(1)}, {lit("b"), num(2)}}), [](Asm& a, const Emit& l) {
         // The key here comes from a.str and the stored one from a.name; the entry is still found,
         // so keys are matched by their text.
         method(l, "remove", {str("a")})(a);
         a.op(OP_POP);
       }), "Map{b:2.00000}"},
      {"set add once", after(set({num(1)}), [](Asm& a, const Emit& l) {
         method(l, "add", {num(1)})(a);
         a.op(OP_POP);
         method(l, "add", {num(2)})(a);
         a.op(OP_POP);
       }), "Set{1.00000, 2.00000}"},
  };
  for (const auto& c : cases) {
    Program p;
    p.a.locals(1);
    auto r = p.run({c.value});
    ASSERT_TRUE(r) << c.name << ": " << p.m->error_message;
    EXPECT_EQ(p.at(0), c.printed) << c.name;
  }
}

TEST(Builtins, ArgumentCountErrors) {
  struct ErrorCase {
    const char* name;
    Emit value;
    const char* message;
  };
  // Functions and methods word the error differently. In the last row a map's add expects a key
  // and a value, while a list's add takes one argument: the message takes the receiver off the
  // table's arity of 3.
  const ErrorCase cases[] = {
      {"rnd", call(kRnd, {num(1)}), "Builtin Function expected 2 arguments, but found 1"},
      {"print", call(kPrint, {}), "Builtin Function expected 1 arguments, but found 0"},
      // Methods count the arguments as written, without the receiver.
      {"method", method(str("x"), "upper", {num(1)}), "Method 'upper' expects 0 argument(s), but found 1"},
      {"map add", method(map({}), "add", {num(1)}), "Method 'add' expects 2 argument(s), but found 1"},
  };
  for (const auto& c : cases) {
    Program p;
    auto r = p.run({c.value});
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(p.m->error_message, c.message) << c.name;
  }
}

TEST(Builtins, AssertionsCanBeTurnedOff) {
  Program p;
  p.a.finish();
  // With assertions on, the passing assert in Table yields void. With them off, the call yields
  // its second argument, here "x".
  const auto v = call(kAssert, {[](Asm& a) { a.num(1); }, str("x")});
  Program q;
  q.a.locals(0);
  v(q.a);
  q.a.op(OP_DECL_GLOBAL).u32(q.a.global("r"));
  const auto start = q.a.anchor("start");
  q.a.bough(start, [] {});
  q.a.finish();
  auto m = std::move(*runtime::vm::Vm::init(q.a.bc, q.rec.runner));
  // Set between init and start, before the assert call runs.
  m->assertions_enabled = false;
  ASSERT_TRUE(m->start("start"));
  ASSERT_TRUE(drive(*m));
  EXPECT_EQ(m->globals[0].toString(), "x");
}

// Variation states: cycle, sequence and shuffle remember their place per list
// content, across list objects with equal items.
TEST(Builtins, VariationStates) {
  Program p;
  std::vector<Emit> values;
  // Each call makes an emitter that builds a new list object at run time, so a remembered place
  // can be found only through the content of the items.
  auto abc = [] { return list({lit("a"), lit("b"), lit("c")}); };
  for (int i = 0; i < 5; ++i) values.push_back(call(kCycle, {abc()}));
  auto r = p.run(values);
  ASSERT_TRUE(r) << p.m->error_message;
  std::string got;
  for (int i = 0; i < 5; ++i) got += p.at(i);
  EXPECT_EQ(got, "abcab");

  Program s;
  values.clear();
  for (int i = 0; i < 5; ++i) values.push_back(call(kSequence, {abc()}));
  ASSERT_TRUE(s.run(values));
  got.clear();
  for (int i = 0; i < 5; ++i) got += s.at(i);
  // sequence stops at its last item and repeats it, where cycle wraps round to the first.
  EXPECT_EQ(got, "abccc");

  Program h;
  values.clear();
  for (int i = 0; i < 6; ++i) values.push_back(call(kShuffle, {abc()}));
  ASSERT_TRUE(h.run(values));
  // Order within a round is random, so the rounds are compared as multisets: an item drawn twice
  // before the others have had their turn would still show.
  std::multiset<std::string> firstRound, secondRound;
  for (int i = 0; i < 3; ++i) firstRound.insert(h.at(i));
  for (int i = 3; i < 6; ++i) secondRound.insert(h.at(i));
  EXPECT_EQ(firstRound, (std::multiset<std::string>{"a", "b", "c"}));
  EXPECT_EQ(secondRound, firstRound);
}

// A state that does not fit its list (a hand-edited save, equal hashes) is
// restarted, never read past the list.
TEST(Builtins, VariationStateThatDoesNotFitIsRestarted) {
  Program p;
  auto abc = list({lit("a"), lit("b"), lit("c")});
  p.a.locals(0);
  auto made = [&] {
    p.results.push_back(p.a.global("r0"));
    call(kCycle, {abc})(p.a);
    p.a.op(OP_DECL_GLOBAL).u32(p.results.back());
    p.results.push_back(p.a.global("r1"));
    call(kShuffle, {abc})(p.a);
    p.a.op(OP_DECL_GLOBAL).u32(p.results.back());
    const auto start = p.a.anchor("start");
    p.a.bough(start, [] {});
    p.a.finish();
  };
  made();
  p.m = std::move(*runtime::vm::Vm::init(p.a.bc, p.rec.runner));
  std::vector<Value> items = {Value::makeConstString("a"), Value::makeConstString("b"), Value::makeConstString("c")};
  using runtime::builtins::VariationState;
  // Hashing a list built here has to give the key the machine computes for the list from bytecode;
  // otherwise the planted records would never be looked up and the test would prove nothing.
  const auto hash = runtime::builtins::contentHashList(items);
  VariationState bad;
  bad.kind = VariationState::Kind::cycle;
  bad.index = 40;
  // Planted after init, so that the machine exists, and before start, so that both calls meet the
  // record.
  p.m->variation_states[{hash, VariationState::Kind::cycle}] = bad;
  // A record of another kind stored under the shuffle's key is not read as one.
  p.m->variation_states[{hash, VariationState::Kind::shuffle}] = bad;
  ASSERT_TRUE(p.m->start("start"));
  ASSERT_TRUE(drive(*p.m)) << p.m->error_message;
  EXPECT_EQ(p.at(0), "a");
  EXPECT_TRUE(p.at(1) == "a" || p.at(1) == "b" || p.at(1) == "c");
  EXPECT_EQ(p.m->variation_states.at({hash, VariationState::Kind::cycle}).index, 1U);
  // The shuffle replaced the planted cycle record with one of its own kind.
  EXPECT_EQ(p.m->variation_states.at({hash, VariationState::Kind::shuffle}).kind, VariationState::Kind::shuffle);
}

// A stored shuffle order that does not fit its list is not read: it is
// restarted when the list is next shuffled.
TEST(Builtins, ABadShuffleOrderIsRestartedAtUse) {
  using runtime::builtins::VariationState;
  struct Case {
    const char* name;
    // How many entries of order have been used, and so also the place of the next one. An index
    // equal to the list's length marks a finished round.
    std::uint32_t index;
    std::vector<std::uint32_t> order;
  };
  // For three items a usable order is a permutation of 0, 1 and 2 with an index of at most 3. Each
  // row breaks one of these conditions.
  const Case cases[] = {
      {"entry past the list", 0, {0, 7, 1}},
      {"short order", 0, {1, 0}},
      {"long order", 1, {0, 1, 2, 0}},
      {"index past the order", 9, {2, 1, 0}},
  };
  for (const auto& c : cases) {
    Program p;
    std::vector<Emit> values;
    for (int i = 0; i < 3; ++i) values.push_back(call(kShuffle, {list({lit("a"), lit("b"), lit("c")})}));
    std::vector<Value> items = {Value::makeConstString("a"), Value::makeConstString("b"), Value::makeConstString("c")};
    const runtime::builtins::VariationKey key{runtime::builtins::contentHashList(items), VariationState::Kind::shuffle};
    auto r = p.run(values, [&](runtime::vm::Vm& m) {
      m.variation_states[key] = VariationState{VariationState::Kind::shuffle, c.index, c.order};
    });
    ASSERT_TRUE(r) << c.name << ": " << p.m->error_message;
    std::multiset<std::string> round;
    for (int i = 0; i < 3; ++i) round.insert(p.at(i));
    EXPECT_EQ(round, (std::multiset<std::string>{"a", "b", "c"})) << c.name;
    const auto& s = p.m->variation_states.at(key);
    EXPECT_EQ(s.order.size(), 3U) << c.name;
    EXPECT_EQ(s.index, 3U) << c.name;
  }
}

TEST(Builtins, SeededRandomIsDeterministic) {
  auto draws = [] {
    // The generator belongs to the thread, not to the machine, so a new Program alone would
    // continue the old sequence. Seeding first makes both runs draw the same numbers.
    utils::random::seedThreadGenerator(utils::random::Stream::Builtins, 42);
    Program p;
    std::vector<Emit> values;
    for (int i = 0; i < 4; ++i) values.push_back(call(kRnd, {num(1), num(1000)}));
    values.push_back(call(kRnd01, {}));
    values.push_back(call(kRandom, {list({lit("x"), lit("y"), lit("z")})}));
    values.push_back(call(kWeighted, {list({lit("p"), lit("q")}), list({num(1), num(3)})}));
    EXPECT_TRUE(p.run(values));
    std::string all;
    for (std::size_t i = 0; i < values.size(); ++i) all += p.at(i) + " ";
    return all;
  };
  const std::string first = draws();
  EXPECT_EQ(first, draws());
  // rnd stays within its bounds; rnd01 within [0, 1).
  utils::random::seedThreadGenerator(utils::random::Stream::Builtins, 7);
  Program p;
  std::vector<Emit> values;
  // Bounds are truncated to 1 and 2, and both ends can be drawn.
  for (int i = 0; i < 8; ++i) values.push_back(call(kRnd, {num(1.9f), num(2.9f)}));
  ASSERT_TRUE(p.run(values));
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(p.at(i) == "1.00000" || p.at(i) == "2.00000") << p.at(i);
}

// Reversed bounds draw from the same range as the ordered pair, draw for
// draw under one seed; they used to wrap into numbers past two billion.
TEST(Builtins, RndWithReversedBoundsDrawsAsTheOrderedPair) {
  struct Bounds {
    float lo, hi;
  };
  // A float cannot hold 2147483647 and rounds it to 2147483648, one past the largest 32-bit int,
  // so the last pair tests the conversion of bounds at its limit.
  const Bounds cases[] = {{1, 6}, {-3, 2}, {1.9f, 2.9f}, {-2147483648.0f, 2147483647.0f}};
  auto draws = [](float a, float b) {
    utils::random::seedThreadGenerator(utils::random::Stream::Builtins, 11);
    Program p;
    std::vector<Emit> values;
    for (int i = 0; i < 16; ++i) values.push_back(call(kRnd, {num(a), num(b)}));
    EXPECT_TRUE(p.run(values));
    std::vector<std::string> out;
    for (std::size_t i = 0; i < values.size(); ++i) out.push_back(p.at(i));
    return out;
  };
  for (const auto& c : cases) {
    const auto ordered = draws(c.lo, c.hi);
    EXPECT_EQ(draws(c.hi, c.lo), ordered) << c.lo << ", " << c.hi;
    for (const auto& v : ordered) {
      const double d = std::stod(v);
      // The bounds lose their fraction before drawing: for 1.9 and 2.9 the results lie between 1
      // and 2, so comparing with the raw 1.9 would reject a correct 1.
      EXPECT_GE(d, std::trunc(c.lo)) << v;
      EXPECT_LE(d, std::trunc(c.hi)) << v;
    }
  }
}

TEST(Builtins, MapPairOfRemovedEntryIsAnError) {
  Program p;
  p.a.locals(1);
  auto r = p.run({[](Asm& a) {
    // m = {a: 1}; for e in m { m.remove("a"); e.key }
    a.name("a").num(1).op(OP_MAP).u16(1).op(OP_SET_LOCAL).u16(0);
    // OP_ITER_START leaves the first key/value pair on the stack, where it stays as e.
    a.op(OP_GET_LOCAL).u16(0).op(OP_ITER_START);
    // Removes the entry while e still refers to it. The count of 2 covers the receiver and the
    // key, and the pop uncovers e again.
    a.op(OP_GET_LOCAL).u16(0).name("remove").op(OP_INDEX_CALLEE).name("a").op(OP_CALL).u8(2).op(OP_POP);
    // Reading e.key goes back to the map's entry, which is gone, so the run ends with an error
    // instead of an old value.
    a.name("key").op(OP_INDEX);
  }});
  ASSERT_FALSE(r);
  EXPECT_EQ(p.m->error_message, "The map entry of this key/value pair no longer exists");
}

}  // namespace
}  // namespace vmtest
