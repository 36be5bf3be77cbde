// Values, arithmetic, variables, calls, runtime errors and traces.
#include <gtest/gtest.h>

#include <functional>

#include "runtime/vm.h"
#include "vm_fixture.h"

namespace vmtest {
namespace {

using types::class_::Class;
using types::class_::ClassObj;

// Holds what one bytecode test needs: the assembler the body writes to, the recorder that hosts
// the story, the machine, and the index of the global that carries the answer. The order is fixed:
// emit through `a`, call `run` once, then read `value()` or the machine's error fields. A test
// that needs a second program makes a second Program, so code, constants and globals do not carry
// over.
struct Program {
  Asm a;
  Recorder rec;
  // Null until `run` has been called, so neither `value()` nor `m->error_message` may be touched
  // before that.
  std::unique_ptr<runtime::vm::Vm> m;
  std::uint32_t result = 0;

  // Registers `result` before a test can add a global of its own, which is why a body may also
  // reach it as index 0.
  Program() { result = a.global("result"); }

  // Runs top-level code `body`, whose last value is stored in `result`.
  Result<void> run(const std::function<void(Asm&)>& body, bool store = true) {
    // The body only emits code here; nothing executes until `startAndDrive`. A failure inside the
    // story therefore comes back as this function's result, not from the body.
    body(a);
    // With `store` on, the body must leave its answer on top of the stack for this instruction to
    // take. Bodies that write the global themselves pass false, since they leave no value for it.
    if (store) a.op(OP_DECL_GLOBAL).u32(result);
    return startAndDrive(a, rec, m);
  }
  // Uses the value's debug form, where a number has five decimals ("3.00000"); string
  // interpolation prints the same number as "3".
  std::string value() const { return m->globals[result].toString(); }
};

// One row of the table: code that leaves a single value, and the exact text that value prints as.
struct ValueCase {
  const char* name;
  std::function<void(Asm&)> body;
  const char* printed;
};

// Checks operators, literals, indexing and prongs by the printed form of their result. Operands
// are pushed left to right, so `num(3).num(2)` before OP_GREATER_THAN asks whether 3 > 2.
TEST(VmValues, Table) {
  const ValueCase cases[] = {
      {"add numbers", [](Asm& a) { a.num(1).num(2).op(OP_ADD); }, "3.00000"},
      {"add strings", [](Asm& a) { a.str("ab").name("c").op(OP_ADD); }, "abc"},
      {"visit plus number", [](Asm& a) { a.op(OP_CONSTANT).u32(a.constant(Value::makeVisit(2))).num(1).op(OP_ADD); },
       "3.00000"},
      {"negative modulus", [](Asm& a) { a.num(-7).num(3).op(OP_MODULUS); }, "2.00000"},
      {"modulus keeps dividend sign rule", [](Asm& a) { a.num(7).num(-3).op(OP_MODULUS); }, "1.00000"},
      {"timestamp floored modulus", [](Asm& a) {
         // The timestamp remainder takes the divisor's sign: 7 / -3 floors to -3, and 7 - (-3 *
         // -3) = -2. The number row above has the same operands and gives 1, so the two types must
         // not share one modulus routine.
         a.op(OP_CONSTANT).u32(a.constant(Value::makeTimestamp(7)));
         a.op(OP_CONSTANT).u32(a.constant(Value::makeTimestamp(-3))).op(OP_MODULUS);
       }, "timestamp -2"},
      {"timestamp divide by zero", [](Asm& a) {
         // A timestamp divided by zero gives timestamp 0 and no error, while the number row below
         // gives inf.
         a.op(OP_CONSTANT).u32(a.constant(Value::makeTimestamp(7)));
         a.op(OP_CONSTANT).u32(a.constant(Value::makeTimestamp(0))).op(OP_DIVIDE);
       }, "timestamp 0"},
      {"divide by zero", [](Asm& a) { a.num(5).num(0).op(OP_DIVIDE); }, "inf"},
      {"not zero", [](Asm& a) { a.num(0).op(OP_NOT); }, "true"},
      {"not half", [](Asm& a) { a.num(0.5f).op(OP_NOT); }, "false"},
      {"not string", [](Asm& a) { a.str("x").op(OP_NOT); }, "false"},
      {"equal within tolerance", [](Asm& a) { a.num(0.1f).num(0.100001f).op(OP_EQUAL); }, "true"},
      {"string object equals literal", [](Asm& a) { a.str("a").name("b").op(OP_ADD).name("ab").op(OP_EQUAL); }, "true"},
      {"greater than", [](Asm& a) { a.num(3).num(2).op(OP_GREATER_THAN); }, "true"},
      {"interpolation", [](Asm& a) {
         // OP_STRING takes the template's string index, then how many values to use. Placeholders
         // count from the first value pushed, so {0} is "Ann", {1} is 3 and {2} is 2.5.
         a.str("Ann").num(3).num(2.5f).op(OP_STRING).u32(a.string("{0} has {1} and {2}")).u8(3);
       }, "Ann has 3 and 2.5"},
      {"interpolation between literal braces and plain runs", [](Asm& a) {
         // A doubled opening brace stands for one literal brace, and a lone closing brace is plain
         // text. So "{0}{{}c{1}" becomes "3", "{", "}c", "4".
         a.num(3).num(4).op(OP_STRING).u32(a.string("a{{b {0}{{}c{1}")).u8(2);
       }, "a{b 3{}c4"},
      {"interpolation at both ends", [](Asm& a) {
         // Placeholders may come in another order than the pushes: {1} is the second value, "x",
         // and is printed first.
         a.num(3).str("x").op(OP_STRING).u32(a.string("{1}--{0}")).u8(2);
       }, "x--3"},
      {"interpolated numbers: whole, negative, signed zero, large, fractions", [](Asm& a) {
         // The whole numbers lie on both sides of 2^24, where floats stop holding every integer,
         // and 1e10 does not fit in 32 bits. All must print in full, with no exponent and no
         // decimals.
         for (float f : {-7.0f, 0.0f, -0.0f, 16777215.0f, 16777216.0f, 1e10f, -2147483648.0f, 0.5f, -0.1f}) a.num(f);
         a.op(OP_STRING).u32(a.string("{0} {1} {2} {3} {4} {5} {6} {7} {8}")).u8(9);
       }, "-7 0 0 16777215 16777216 10000000000 -2147483648 0.5 -0.1"},  // negative zero prints as 0
      {"list literal", [](Asm& a) { a.num(1).num(2).num(3).op(OP_LIST).u16(3); }, "List{1.00000, 2.00000, 3.00000}"},
      {"map literal keeps first place, last value", [](Asm& a) {
         // The operand counts pairs, not stack values: 3 here stands for six pushes, key before
         // value. The second "a" overwrites 1 with 3 but keeps its place ahead of "b".
         a.name("a").num(1).name("b").num(2).name("a").num(3).op(OP_MAP).u16(3);
       }, "Map{a:3.00000, b:2.00000}"},
      {"map literal string object and literal keys merge", [](Asm& a) {
         // The two keys are the same text held in two ways, a string object and a literal. Key
         // comparison must go by content, or the map would end up with two entries.
         a.str("k").num(1).name("k").num(2).op(OP_MAP).u16(2);
       }, "Map{k:2.00000}"},
      {"set literal keeps first place", [](Asm& a) { a.name("a").name("b").name("a").op(OP_SET).u16(3); },
       "Set{a, b}"},
      {"range", [](Asm& a) { a.num(1).num(5).op(OP_RANGE); }, "5..1"},
      {"index list truncates", [](Asm& a) { a.num(7).num(8).num(9).op(OP_LIST).u16(3).num(1.9f).op(OP_INDEX); },
       "8.00000"},
      {"index list past end", [](Asm& a) { a.num(7).op(OP_LIST).u16(1).num(3).op(OP_INDEX); }, "nil"},
      {"index map missing number", [](Asm& a) { a.name("a").num(1).op(OP_MAP).u16(1).num(4).op(OP_INDEX); }, "nil"},
      {"index map stored name wins over method", [](Asm& a) {
         // The key has the same name as the map's `count` method. Stored keys are looked up first,
         // so the read gives 9 and not the method.
         a.name("count").num(9).op(OP_MAP).u16(1).name("count").op(OP_INDEX);
       }, "9.00000"},
      {"prong range matches truncated subject", [](Asm& a) {
         // A range is pushed end first, so 3 then 1 makes 1..3. The subject 2.9 counts as 2 and
         // falls inside; the second prong value, 7, plays no part in the match.
         a.num(2.9f).num(3).num(1).op(OP_RANGE).num(7);
         const auto hit = a.jump(OP_PRONG);
         // How many prong values to compare, written after the jump target. Here it is two: the
         // range and the 7.
         a.u8(2);
         // The subject is still on the stack whether or not a prong matched, so both branches pop
         // it before pushing their answer. Without the pop, the two paths would leave an extra
         // value behind.
         a.op(OP_POP).name("miss");
         const auto out = a.jump(OP_JUMP);
         a.patch(hit);
         a.op(OP_POP).name("hit");
         a.patch(out);
       }, "hit"},
      {"switch on built string matches literal prong", [](Asm& a) {
         // The subject is built at run time by joining "a" and "b", while the prong is the literal
         // "ab", so the match has to compare text and not identity.
         a.str("a").name("b").op(OP_ADD).name("ab");
         const auto hit = a.jump(OP_PRONG);
         a.u8(1);
         a.op(OP_POP).name("miss");
         const auto out = a.jump(OP_JUMP);
         a.patch(hit);
         a.op(OP_POP).name("hit");
         a.patch(out);
       }, "hit"},
      {"typeOf", [](Asm& a) { a.op(OP_CONSTANT).u32(9).num(1).op(OP_CALL).u8(1); }, "number"},
  };
  for (const auto& c : cases) {
    Program p;
    auto r = p.run(c.body);
    // A failed run ends the whole test here, because the printed value would mean nothing; a wrong
    // value below is only noted and the remaining cases still run.
    ASSERT_TRUE(r) << c.name << ": " << p.m->error_message;
    EXPECT_EQ(p.value(), c.printed) << c.name;
  }
}

// The final `true` makes this enum ordered. Storing B (index 1) over C (index 2) is ignored
// without an error: the run succeeds and the global stays at C.
TEST(VmValues, SequenceEnumNeverMovesBack) {
  Program p;
  auto& e = p.a.bc.objects.make<types::value::EnumObj>(utils::uuid::UUID::make(), "Stage",
                                                     std::vector<std::string>{"A", "B", "C"}, true);
  const auto c = p.a.constant(Value::makeEnumValue(&e, 2));
  const auto b = p.a.constant(Value::makeEnumValue(&e, 1));
  ASSERT_TRUE(p.run([&](Asm& a) {
    a.op(OP_CONSTANT).u32(c).op(OP_DECL_GLOBAL).u32(p.result);
    a.op(OP_CONSTANT).u32(b).op(OP_SET_GLOBAL).u32(p.result);
  }, false));
  EXPECT_EQ(p.value(), "Stage.C");
}

// Declaring a global that already has a value leaves it alone: the 2 is dropped and 1 stays. Both
// declarations use index 0, which is `result`.
TEST(VmValues, DeclarationKeepsAnExistingValue) {
  Program p;
  ASSERT_TRUE(p.run([](Asm& a) {
    a.num(1).op(OP_DECL_GLOBAL).u32(0);
    a.num(2).op(OP_DECL_GLOBAL).u32(0);
  }, false));
  EXPECT_EQ(p.value(), "1.00000");
}

// `message` is only the start of the expected error, while `help` must match in full; an empty
// `help` means that no hint may be given.
struct ErrorCase {
  const char* name;
  std::function<void(Asm&)> body;
  const char* message;
  const char* help;
};

// Each case must stop the story with a runtime error, the right wording and the right hint. The
// bare constant indices 0, 6 and 11 reach builtins that sit in the constant pool ahead of what a
// test adds, so reordering the builtins breaks these rows.
TEST(VmErrors, Messages) {
  const ErrorCase cases[] = {
      {"add string number", [](Asm& a) { a.name("a").num(1).op(OP_ADD); },
       "Cannot add types string and number: a 1.00000", ""},
      {"add string object number", [](Asm& a) { a.str("a").num(1).op(OP_ADD); },
       "Cannot add types string and number: a 1.00000", ""},
      {"subtract", [](Asm& a) { a.num(1).name("a").op(OP_SUBTRACT); },
       "Cannot perform binary operation on types of 'number' and 'string'", ""},
      {"subtract a builtin", [](Asm& a) { a.num(1).op(OP_CONSTANT).u32(0).op(OP_SUBTRACT); },
       "Cannot perform binary operation on types of 'number' and 'function'", ""},
      {"and", [](Asm& a) { a.op(OP_TRUE).num(1).op(OP_AND); },
       "Conditionals must be of type bool not types bool and number", ""},
      {"compare nil", [](Asm& a) { a.num(1).op(OP_NIL).op(OP_EQUAL); },
       "Cannot compare mismatched types 'number' and 'nil': 1.00000 nil", ""},
      {"condition", [](Asm& a) { a.name("x").op(OP_JUMP_IF_FALSE).u32(0); }, "Cannot evaluate condition of type 'string'", ""},
      {"interpolate nil", [](Asm& a) { a.op(OP_NIL).op(OP_STRING).u32(a.string("x {0}")).u8(1); },
       "Unsupported interpolated type 'nil' for 'x {0}'", ""},
      {"constant index", [](Asm& a) { a.op(OP_CONSTANT).u32(9999); }, "Constant index 9999 outside of bounds length ", ""},
      {"global index", [](Asm& a) { a.op(OP_GET_GLOBAL).u32(500); }, "Globals index 500 is out of bounds of current size ", ""},
      {"global max", [](Asm& a) { a.num(1).op(OP_DECL_GLOBAL).u32(70000); }, "Globals index 70000 is out of bounds of max size", ""},
      {"local slot", [](Asm& a) { a.op(OP_GET_LOCAL).u16(3); },
       "Internal error: local variable index 3 out of range (stack size 0, base 0)", ""},
      {"upvalue read", [](Asm& a) { a.op(OP_GET_UPVALUE).u8(1).u16(0); },
       "Cannot read captured variable: its frame has already returned", ""},
      {"upvalue write", [](Asm& a) { a.num(1).op(OP_SET_UPVALUE).u8(1).u16(0); },
       "Cannot write captured variable: its frame has already returned", ""},
      {"upvalue slot read", [](Asm& a) {
         // The same operand 1 fails in top-level code because no such frame is live. Inside a
         // called function that check passes, so the slot number, 60000, is what gets refused.
         const auto f = a.function("f", 0, 0, [&] { a.op(OP_GET_UPVALUE).u8(1).u16(60000).op(OP_RETURN_VALUE); });
         a.op(OP_CONSTANT).u32(f).op(OP_CALL).u8(0);
       }, "Internal error: captured variable index 60000 out of range (stack size ", ""},
      {"upvalue slot write", [](Asm& a) {
         const auto f = a.function("f", 0, 0, [&] { a.num(1).op(OP_SET_UPVALUE).u8(1).u16(60000).op(OP_RETURN_VOID); });
         a.op(OP_CONSTANT).u32(f).op(OP_CALL).u8(0);
       }, "Internal error: captured variable index 60000 out of range (stack size ", ""},
      {"pop empty", [](Asm& a) { a.op(OP_POP); }, "Trying to pop an empty stack", ""},
      {"range", [](Asm& a) { a.num(1).name("a").op(OP_RANGE); }, "Range must be two number, found 'string' and 'number'", ""},
      {"call nil", [](Asm& a) { a.op(OP_NIL).op(OP_CALL).u8(0); }, "Cannot call non-function type nil", ""},
      {"call list", [](Asm& a) { a.op(OP_LIST).u16(0).op(OP_CALL).u8(0); }, "Cannot call non-function type 'list'", ""},
      {"builtin arity", [](Asm& a) { a.op(OP_CONSTANT).u32(0).num(1).op(OP_CALL).u8(1); },
       "Builtin Function expected 2 arguments, but found 1", ""},
      {"set property on number", [](Asm& a) { a.num(1).num(2).name("x").op(OP_SET_PROPERTY); },
       "Property may only be set on object types, found 'number'", ""},
      {"set list out of range", [](Asm& a) { a.num(0).num(1).num(2).num(3).op(OP_LIST).u16(3).num(3).op(OP_SET_PROPERTY); },
       "Index 3 out of bounds for list of length 3", ""},
      {"index number", [](Asm& a) { a.num(1).num(2).op(OP_INDEX); }, "Invalid index 'number' on target type 'number'", ""},
      // A member of nil (a list read past its end) names the member.
      {"read member of nil", [](Asm& a) { a.op(OP_NIL).name("name").op(OP_INDEX); },
       "Cannot read 'name' of nil: the value before '.name' was nil",
       "a list read past its end, or a map without the key, gives nil"},
      {"call method on nil", [](Asm& a) { a.op(OP_NIL).name("upper").op(OP_INDEX_CALLEE); },
       "Cannot call 'upper' on nil: the value before '.upper()' was nil",
       "a list read past its end, or a map without the key, gives nil"},
      {"index nil by number", [](Asm& a) { a.op(OP_NIL).num(0).op(OP_INDEX); },
       "Invalid index 'number' on target type 'nil'", ""},
      {"index string by number", [](Asm& a) { a.name("abc").num(0).op(OP_INDEX); },
       "Can only query string methods by string name, found 'number'", ""},
      {"list method", [](Asm& a) { a.op(OP_LIST).u16(0).name("cont").op(OP_INDEX); },
       "Unknown method 'cont' on list. Valid methods are: count, add, remove, has, clear.", "did you mean 'count'?"},
      {"list __addmap", [](Asm& a) { a.op(OP_LIST).u16(0).name("__addmap").op(OP_INDEX); },
       "Unknown method '__addmap' on list. Valid methods are: count, add, remove, has, clear.", ""},
      {"string method", [](Asm& a) { a.name("abc").name("lenght").op(OP_INDEX); },
       "Unknown method 'lenght' on string. Valid methods are: length, has, upper, lower, replace, split, substr, trim.",
       "did you mean 'length'?"},
      {"set method", [](Asm& a) { a.op(OP_SET).u16(0).name("zzzzzz").op(OP_INDEX); },
       "Unknown method 'zzzzzz' on set. Valid methods are: count, add, remove, has, clear.", ""},
      {"set __addmap", [](Asm& a) { a.op(OP_SET).u16(0).name("__addmap").op(OP_INDEX); },
       "Unknown method '__addmap' on set. Valid methods are: count, add, remove, has, clear.", ""},
      {"set by number", [](Asm& a) { a.op(OP_SET).u16(0).num(1).op(OP_INDEX); },
       "Can only query set methods by string name, found 'number'", ""},
      // Read as a value, a name the map lacks is a missing key; called, an
      // unknown method.
      {"map missing key", [](Asm& a) { a.op(OP_MAP).u16(0).name("x").op(OP_INDEX); },
       "The map has no key 'x'", "test has(\"x\") on the map first, or add it with add(\"x\", 1)"},
      {"map missing method", [](Asm& a) { a.op(OP_MAP).u16(0).name("x").op(OP_INDEX_CALLEE); },
       "Unknown method 'x' on map. Valid methods are: count, add, remove, has, clear.", ""},
      {"map pair member", [](Asm& a) {
         // A number key the map lacks reads as nil and does not stop the story, unlike a missing
         // name. It is popped so that the second half starts from a clean stack.
         a.name("k").num(1).op(OP_MAP).u16(1).num(0).op(OP_INDEX);  // nil: number key missing
         a.op(OP_POP).name("k").num(1).op(OP_MAP).u16(1).op(OP_ITER_START).name("foo").op(OP_INDEX);
       }, "Unknown index key 'foo' on map key/value pair. Only \"key\" or \"value\" are allowed.", ""},
      {"assert", [](Asm& a) { a.op(OP_CONSTANT).u32(6).op(OP_FALSE).name("boom").op(OP_CALL).u8(2); },
       "Assertion Failed: boom", ""},
      {"weighted", [](Asm& a) {
         // Two items against three weights. The function goes on the stack first, then its
         // arguments, and the call operand counts the arguments alone.
         a.op(OP_CONSTANT).u32(11).name("a").name("b").op(OP_LIST).u16(2).num(1).num(2).num(3).op(OP_LIST).u16(3);
         a.op(OP_CALL).u8(2);
       }, "'weighted' expects items and weights to have the same length, but got 2 items and 3 weights", ""},
      {"iterate number", [](Asm& a) { a.num(3).op(OP_ITER_START); }, "Cannot iterate over a value of type 'number'", ""},
      {"iterator overflow", [](Asm& a) {
         // No OP_ITER_END follows, so each turn leaves one more iterator open and the 256th
         // exceeds the limit of 255. The pop keeps the operand stack from growing, so that it
         // cannot be the one to overflow.
         for (int i = 0; i < 256; ++i) a.op(OP_LIST).u16(0).op(OP_ITER_START).op(OP_POP);
       }, "Iterator overflow: too many nested iterators (max 255)", ""},
      {"stack full", [](Asm& a) {
         for (int i = 0; i < 4097; ++i) a.op(OP_NIL);
       }, "Stack is full", ""},
      {"instance of non-class", [](Asm& a) { a.num(1).op(OP_INSTANCE).u8(0); }, "Instance expected type class, but found 'number'", ""},
      {"iterator next without loop", [](Asm& a) { a.op(OP_ITER_NEXT); }, "No open iterator to advance", ""},
  };
  for (const auto& c : cases) {
    Program p;
    auto r = p.run(c.body);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), Error::RuntimeError) << c.name;
    // Only the start is compared because some messages go on with a size that depends on the
    // program, such as the length of the constant pool.
    EXPECT_TRUE(p.m->error_message.starts_with(c.message)) << c.name << ": " << p.m->error_message;
    EXPECT_EQ(p.m->error_help, c.help) << c.name;
    EXPECT_FALSE(p.m->canContinue()) << c.name;
    // Holds for the cases that fail inside a called function too: the error unwinds the calls and
    // leaves just the outermost frame.
    EXPECT_EQ(p.m->frames.count, 1u) << c.name;
  }
}

TEST(VmErrors, ClassAndEnumMembersSuggestNames) {
  Program p;
  Class cls;
  cls.name = "Hero";
  cls.fields = {{"hp", Value::makeNumber(3)}, {"mp", Value::makeNumber(1)}};
  auto& klass = p.a.bc.objects.make<ClassObj>(utils::uuid::UUID::make(), cls);
  const auto k = p.a.constant(Value::makeObj(&klass));
  // The hint picks the nearest field: "hq" differs from "hp" by one letter and from "mp" by two.
  auto r = p.run([&](Asm& a) { a.op(OP_CONSTANT).u32(k).op(OP_INSTANCE).u8(0).name("hq").op(OP_INDEX); });
  ASSERT_FALSE(r);
  EXPECT_EQ(p.m->error_message, "Unknown field 'hq' on instance of 'Hero'");
  EXPECT_EQ(p.m->error_help, "did you mean 'hp'?");

  Program q;
  auto& e = q.a.bc.objects.make<types::value::EnumObj>(utils::uuid::UUID::make(), "Mood",
                                                     std::vector<std::string>{"happy", "sad"});
  const auto ec = q.a.constant(Value::makeObj(&e));
  r = q.run([&](Asm& a) { a.op(OP_CONSTANT).u32(ec).name("hapy").op(OP_INDEX); });
  ASSERT_FALSE(r);
  EXPECT_EQ(q.m->error_message, "Unknown value 'hapy' on enum 'Mood'");
  EXPECT_EQ(q.m->error_help, "did you mean 'happy'?");
}

TEST(VmErrors, TraceNamesEveryFrame) {
  Program p;
  types::debug::DebugInfo fnInfo{"lib.qorl", {{0, 3, 7}, {3, 10, 8}}};
  const auto fn = p.a.function("boom", 0, 0, [&] { p.a.op(OP_NIL).op(OP_NIL).op(OP_ADD).op(OP_RETURN_VALUE); }, {fnInfo});
  auto r = p.run([&](Asm& a) {
    // This pair does nothing but fill offsets 0 and 1, which pushes the call into the second range
    // set up for the bough below.
    a.op(OP_NIL).op(OP_POP);
    a.op(OP_CONSTANT).u32(fn).op(OP_CALL).u8(0);
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(p.m->error_message, "Cannot add types nil and nil: nil nil");
  // The bough's code has no debug ranges: an empty file and line 0.
  p.m->trace.clear();
  // The first run had no ranges for the top-level code. They are added to the same bytecode and a
  // second machine is made to run it again, this time with a line for both frames.
  p.a.bc.debugInfo = {{"main.qorl", {{0, 2, 2}, {2, 15, 3}}}};
  auto made = runtime::vm::Vm::init(p.a.bc, p.rec.runner);
  ASSERT_TRUE(made);
  auto& m = **made;
  ASSERT_TRUE(m.start("start"));
  ASSERT_FALSE(drive(m));
  // The trace runs from the innermost frame outwards and still has both entries after the frames
  // themselves are unwound.
  ASSERT_EQ(m.trace.size(), 2u);
  EXPECT_EQ(m.trace[0].file, "lib.qorl");
  EXPECT_EQ(m.trace[0].function, "boom");
  EXPECT_EQ(m.trace[0].line, 7u);  // the failing add at offset 2
  EXPECT_EQ(m.trace[1].file, "main.qorl");
  EXPECT_EQ(m.trace[1].function, "");
  EXPECT_EQ(m.trace[1].line, 3u);
  EXPECT_EQ(m.frames.count, 1u);
}

TEST(VmCalls, RecursionAndStackOverflow) {
  // fib(n) = n < 2 ? n : fib(n-1) + fib(n-2), the callee found through a global.
  Program p;
  // The global's index has to exist before the body is assembled, since the body calls itself
  // through it. The function value is stored there only when the story runs.
  const auto g = p.a.global("fib");
  const auto fn = p.a.function("fib", 1, 1, [&] {
    // There is 2 on the left and n on the right, so 2 > n is the test n < 2.
    p.a.num(2).op(OP_GET_LOCAL).u16(0).op(OP_GREATER_THAN);
    const auto e = p.a.jump(OP_JUMP_IF_FALSE);
    p.a.op(OP_GET_LOCAL).u16(0).op(OP_RETURN_VALUE);
    p.a.patch(e);
    p.a.op(OP_GET_GLOBAL).u32(g).op(OP_GET_LOCAL).u16(0).num(1).op(OP_SUBTRACT).op(OP_CALL).u8(1);
    p.a.op(OP_GET_GLOBAL).u32(g).op(OP_GET_LOCAL).u16(0).num(2).op(OP_SUBTRACT).op(OP_CALL).u8(1);
    p.a.op(OP_ADD).op(OP_RETURN_VALUE);
  });
  ASSERT_TRUE(p.run([&](Asm& a) {
    a.op(OP_CONSTANT).u32(fn).op(OP_DECL_GLOBAL).u32(g);
    a.op(OP_GET_GLOBAL).u32(g).num(15).op(OP_CALL).u8(1);
  })) << p.m->error_message;
  EXPECT_EQ(p.value(), "610.00000");

  Program q;
  const auto g2 = q.a.global("down");
  // Calls itself with no way out, so the run can end only at the nesting limit.
  const auto deep = q.a.function("down", 0, 0, [&] {
    q.a.op(OP_GET_GLOBAL).u32(g2).op(OP_CALL).u8(0).op(OP_RETURN_VALUE);
  });
  auto r = q.run([&](Asm& a) {
    a.op(OP_CONSTANT).u32(deep).op(OP_DECL_GLOBAL).u32(g2);
    a.op(OP_GET_GLOBAL).u32(g2).op(OP_CALL).u8(0);
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(q.m->error_message, "Stack overflow: too many nested function calls (max 255)");
  // The trace is not cut short for deep recursion: it has as many entries as the limit named in
  // the message.
  EXPECT_EQ(q.m->trace.size(), 255u);

  Program w;
  // The body does not matter, as the argument count is checked before the function is entered: one
  // argument is passed where two are declared.
  const auto two = w.a.function("two", 2, 2, [&] { w.a.op(OP_RETURN_VOID); });
  r = w.run([&](Asm& a) { a.op(OP_CONSTANT).u32(two).num(1).op(OP_CALL).u8(1); });
  ASSERT_FALSE(r);
  EXPECT_EQ(w.m->error_message, "Function expected 2 arguments, but found 1");
}

// A return from inside a for loop leaves no iterator behind for the caller's loop.
TEST(VmCalls, ReturnInsideLoopRestoresIterators) {
  Program p;
  // Takes one argument but needs two slots: slot 0 for the list passed in, slot 1 for the loop
  // variable.
  const auto first = p.a.function("first", 1, 2, [&] {
    p.a.op(OP_GET_LOCAL).u16(0).op(OP_ITER_START);
    const auto head = p.a.here();
    p.a.op(OP_ITER_NEXT);
    const auto exit = p.a.jump(OP_JUMP_IF_FALSE);
    // Returns on the first item, so the OP_ITER_END on the exit path is not reached. The return
    // itself must close the iterator.
    p.a.op(OP_SET_LOCAL).u16(1).op(OP_GET_LOCAL).u16(1).op(OP_RETURN_VALUE);
    p.a.op(OP_JUMP).u32(head);
    p.a.patch(exit);
    // Runs only for an empty list, which gives nil. The caller below passes one-item lists, so its
    // calls all leave through the return above.
    p.a.op(OP_POP).op(OP_ITER_END).op(OP_POP).op(OP_NIL).op(OP_RETURN_VALUE);
  });
  p.a.locals(2);
  ASSERT_TRUE(p.run([&](Asm& a) {
    // total = 0; for x in [1, 2, 3] { total = total + first([x]) }
    a.num(0).op(OP_SET_LOCAL).u16(0);
    a.num(1).num(2).num(3).op(OP_LIST).u16(3).op(OP_ITER_START);
    const auto head = a.here();
    // OP_ITER_NEXT names no iterator; it advances the innermost open one. Had `first` left its own
    // open, this would step through the finished one-item list instead of [1, 2, 3].
    a.op(OP_ITER_NEXT);
    const auto exit = a.jump(OP_JUMP_IF_FALSE);
    a.op(OP_SET_LOCAL).u16(1);
    // The total is pushed before the call, so that the function's answer lands on top of it and
    // OP_ADD can join them: 0 + 1, 1 + 2, 3 + 3 = 6.
    a.op(OP_GET_LOCAL).u16(0).op(OP_CONSTANT).u32(first).op(OP_GET_LOCAL).u16(1).op(OP_LIST).u16(1);
    a.op(OP_CALL).u8(1).op(OP_ADD).op(OP_SET_LOCAL).u16(0);
    a.op(OP_JUMP).u32(head);
    a.patch(exit);
    a.op(OP_POP).op(OP_ITER_END).op(OP_POP);
    a.op(OP_GET_LOCAL).u16(0);
  })) << p.m->error_message;
  EXPECT_EQ(p.value(), "6.00000");
  EXPECT_EQ(p.m->iterators.count, 0u);
}

TEST(VmCalls, InstancesGetTheirOwnDefaultCollections) {
  Program p;
  // This one list is the default of the `items` field in the class. If instances shared it, an
  // item added through one would show up in the others.
  auto& defaultList = p.a.bc.objects.make<types::value::ListObj>(utils::uuid::UUID::make());
  Class cls;
  cls.name = "Bag";
  cls.fields = {{"items", Value::makeObj(&defaultList)}, {"size", Value::makeNumber(1)}};
  auto& klass = p.a.bc.objects.make<ClassObj>(utils::uuid::UUID::make(), cls);
  const auto k = p.a.constant(Value::makeObj(&klass));
  const auto g = p.a.global("first");
  ASSERT_TRUE(p.run([&](Asm& a) {
    // first = new Bag{size = 4}; second = new Bag{}; first.items.add(1); result = second.items
    a.num(4).name("size").op(OP_CONSTANT).u32(k).op(OP_INSTANCE).u8(1).op(OP_DECL_GLOBAL).u32(g);
    // OP_INDEX_CALLEE leaves the receiver on the stack along with the method, so `add(1)` is
    // called with two arguments: the list and the 1. The pop drops what `add` returns.
    a.op(OP_GET_GLOBAL).u32(g).name("items").op(OP_INDEX).name("add").op(OP_INDEX_CALLEE).num(1).op(OP_CALL).u8(2).op(OP_POP);
    a.op(OP_CONSTANT).u32(k).op(OP_INSTANCE).u8(0).name("items").op(OP_INDEX);
  })) << p.m->error_message;
  EXPECT_EQ(p.value(), "List{}");
  EXPECT_EQ(p.m->globals[g].toString(), "Bag.instance {\n    items: List{1.00000}\n    size: 4.00000\n}");
  // The class's own default has to stay empty as well, or instances made later would start with
  // the 1 in them.
  EXPECT_TRUE(defaultList.items.empty());
}

// Collections that change while a loop walks them give a defined result.
TEST(VmCalls, ChangingAListWhileIteratingIt) {
  Program p;
  p.a.locals(2);
  ASSERT_TRUE(p.run([&](Asm& a) {
    // l = [1]; n = 0; for x in l { if n < 3 { l.add(x) } n = n + 1 }; result = n
    a.num(1).op(OP_LIST).u16(1).op(OP_SET_LOCAL).u16(0);
    a.num(0).op(OP_DECL_GLOBAL).u32(p.result);
    a.op(OP_GET_LOCAL).u16(0).op(OP_ITER_START);
    const auto head = a.here();
    a.op(OP_ITER_NEXT);
    const auto exit = a.jump(OP_JUMP_IF_FALSE);
    a.op(OP_SET_LOCAL).u16(1);
    // 3 > n, that is n < 3. The bound is what ends the loop, because items added during the walk
    // are visited too.
    a.num(3).op(OP_GET_GLOBAL).u32(p.result).op(OP_GREATER_THAN);
    const auto skip = a.jump(OP_JUMP_IF_FALSE);
    a.op(OP_GET_LOCAL).u16(0).name("add").op(OP_INDEX_CALLEE).op(OP_GET_LOCAL).u16(1).op(OP_CALL).u8(2).op(OP_POP);
    a.patch(skip);
    a.op(OP_GET_GLOBAL).u32(p.result).num(1).op(OP_ADD).op(OP_SET_GLOBAL).u32(p.result);
    a.op(OP_JUMP).u32(head);
    a.patch(exit);
    a.op(OP_POP).op(OP_ITER_END).op(OP_POP);
  }, false)) << p.m->error_message;
  // The passes with n = 0, 1 and 2 each add an item, so the list grows from one to four. The
  // fourth pass adds nothing, the walk ends, and n is 4.
  EXPECT_EQ(p.value(), "4.00000");
}

}  // namespace
}  // namespace vmtest
