// The machine runs common instruction sequences (a number constant with the
// arithmetic or comparison it feeds, a comparison with the jump after it, a
// store read back and dropped) in one step, and the common instructions on
// copies of its state. These tests hold those paths to what the instructions
// do one by one: results, errors, error positions and the end of the code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "runtime/vm.h"
#include "vm_fixture.h"

namespace vmtest {
namespace {

struct Program {
  Asm a;
  Recorder rec;
  std::unique_ptr<runtime::vm::Vm> m;
  std::uint32_t result = 0;
  std::uint32_t x = 0;  // globals the bodies read and write
  std::uint32_t y = 0;

  Program() {
    result = a.global("result");
    x = a.global("x");
    y = a.global("y");
  }

  // Runs top-level code `body`, whose last value is stored in `result`.
  Result<void> run(const std::function<void(Asm&, Program&)>& body) {
    body(a, *this);
    a.op(OP_DECL_GLOBAL).u32(result);
    return startAndDrive(a, rec, m);
  }
  std::string value() const { return m->globals[result].toString(); }
};

using Body = std::function<void(Asm&, Program&)>;

// if cond { 1 } else { 2 }, with the condition left by `cond`.
void choose(Asm& a, const std::function<void()>& cond) {
  cond();
  const auto otherwise = a.jump(OP_JUMP_IF_FALSE);
  a.num(1);
  const auto done = a.jump(OP_JUMP);
  a.patch(otherwise);
  a.num(2);
  a.patch(done);
}

// 4, then `if a > b { 5 }` as the compiler writes an if without else: the
// body replaces the 4 and jumps past the nil the other way leaves and drops.
void ifWithoutElse(Asm& a, float lhs, float rhs) {
  a.num(4);
  a.num(lhs).num(rhs).op(OP_GREATER_THAN);
  const auto otherwise = a.jump(OP_JUMP_IF_FALSE);
  a.op(OP_POP).num(5);
  const auto done = a.jump(OP_JUMP);
  a.patch(otherwise);
  a.op(OP_NIL).op(OP_POP);
  a.patch(done);
}

TEST(VmFastPaths, ResultsMatchTheSeparateInstructions) {
  struct Case {
    const char* name;
    Body body;
    const char* printed;
  };
  const Case cases[] = {
      {"constant added", [](Asm& a, Program&) { a.num(10).num(3).op(OP_ADD); }, "13.00000"},
      {"constant subtracted", [](Asm& a, Program&) { a.num(10).num(3).op(OP_SUBTRACT); }, "7.00000"},
      {"constant multiplied", [](Asm& a, Program&) { a.num(10).num(3).op(OP_MULTIPLY); }, "30.00000"},
      {"constant divisor", [](Asm& a, Program&) { a.num(9).num(3).op(OP_DIVIDE); }, "3.00000"},
      {"constant zero divisor", [](Asm& a, Program&) { a.num(9).num(0).op(OP_DIVIDE); }, "inf"},
      {"constant modulus of a negative", [](Asm& a, Program&) { a.num(-7).num(3).op(OP_MODULUS); }, "2.00000"},
      {"constant negative modulus", [](Asm& a, Program&) { a.num(7).num(-3).op(OP_MODULUS); }, "1.00000"},
      {"fractional modulus", [](Asm& a, Program&) { a.num(-5.5f).num(2).op(OP_MODULUS); }, "0.50000"},
      {"visit count plus constant", [](Asm& a, Program&) {
         a.op(OP_CONSTANT).u32(a.constant(Value::makeVisit(2))).num(1).op(OP_ADD);
       }, "3.00000"},
      {"string plus string constant", [](Asm& a, Program&) { a.str("a").str("b").op(OP_ADD); }, "ab"},
      {"constant below a global", [](Asm& a, Program& p) {
         a.num(1).op(OP_DECL_GLOBAL).u32(p.x);
         a.num(2).op(OP_GET_GLOBAL).u32(p.x).op(OP_GREATER_THAN);
       }, "true"},
      {"constant not below a global", [](Asm& a, Program& p) {
         a.num(2).op(OP_DECL_GLOBAL).u32(p.x);
         a.num(2).op(OP_GET_GLOBAL).u32(p.x).op(OP_GREATER_THAN);
       }, "false"},
      {"constant at least a global", [](Asm& a, Program& p) {
         a.num(2).op(OP_DECL_GLOBAL).u32(p.x);
         a.num(2).op(OP_GET_GLOBAL).u32(p.x).op(OP_GREATER_THAN_EQUAL);
       }, "true"},
      {"constant compared with a global and jumped on", [](Asm& a, Program& p) {
         a.num(5).op(OP_DECL_GLOBAL).u32(p.x);
         choose(a, [&] { a.num(2).op(OP_GET_GLOBAL).u32(p.x).op(OP_GREATER_THAN); });
       }, "2.00000"},
      {"constant compared with a visit count", [](Asm& a, Program& p) {
         a.op(OP_CONSTANT).u32(a.constant(Value::makeVisit(1))).op(OP_DECL_GLOBAL).u32(p.x);
         choose(a, [&] { a.num(2).op(OP_GET_GLOBAL).u32(p.x).op(OP_GREATER_THAN); });
       }, "1.00000"},
      {"comparison jumped on", [](Asm& a, Program&) { choose(a, [&] { a.num(3).num(2).op(OP_GREATER_THAN); }); },
       "1.00000"},
      {"visit counts compared", [](Asm& a, Program&) {
         a.op(OP_CONSTANT).u32(a.constant(Value::makeVisit(3)));
         a.op(OP_CONSTANT).u32(a.constant(Value::makeVisit(2))).op(OP_GREATER_THAN_EQUAL);
       }, "true"},
      {"visit count equal to a number", [](Asm& a, Program&) {
         choose(a, [&] { a.op(OP_CONSTANT).u32(a.constant(Value::makeVisit(2))).num(2).op(OP_EQUAL); });
       }, "1.00000"},
      {"number not equal to a visit count", [](Asm& a, Program&) {
         a.num(2.5f).op(OP_CONSTANT).u32(a.constant(Value::makeVisit(2))).op(OP_NOT_EQUAL);
       }, "true"},
      {"equality jumped on", [](Asm& a, Program&) { choose(a, [&] { a.num(0.1f).num(0.100001f).op(OP_EQUAL); }); },
       "1.00000"},
      {"inequality jumped on", [](Asm& a, Program&) { choose(a, [&] { a.num(1).num(1).op(OP_NOT_EQUAL); }); },
       "2.00000"},
      {"string comparison jumped on", [](Asm& a, Program&) { choose(a, [&] { a.str("b").str("a").op(OP_GREATER_THAN); }); },
       "1.00000"},
      {"nil dropped", [](Asm& a, Program&) { a.num(4).op(OP_NIL).op(OP_POP); }, "4.00000"},
      {"if without else, not entered", [](Asm& a, Program&) { ifWithoutElse(a, 2, 3); }, "4.00000"},
      {"if without else, entered", [](Asm& a, Program&) { ifWithoutElse(a, 3, 2); }, "5.00000"},
      {"global stored, read back and dropped", [](Asm& a, Program& p) {
         a.num(1).op(OP_DECL_GLOBAL).u32(p.x);
         a.num(7).op(OP_SET_GLOBAL).u32(p.x).op(OP_GET_GLOBAL).u32(p.x).op(OP_POP);
         a.op(OP_GET_GLOBAL).u32(p.x);
       }, "7.00000"},
      {"global stored and another read back", [](Asm& a, Program& p) {
         a.num(1).op(OP_DECL_GLOBAL).u32(p.x);
         a.num(3).op(OP_DECL_GLOBAL).u32(p.y);
         a.num(7).op(OP_SET_GLOBAL).u32(p.x).op(OP_GET_GLOBAL).u32(p.y).op(OP_POP);
         a.op(OP_GET_GLOBAL).u32(p.x).op(OP_GET_GLOBAL).u32(p.y).op(OP_ADD);
       }, "10.00000"},
  };
  for (const auto& c : cases) {
    Program p;
    ASSERT_TRUE(p.run(c.body)) << c.name << ": " << p.m->error_message;
    EXPECT_EQ(p.value(), c.printed) << c.name;
  }
}

TEST(VmFastPaths, TextsAndTranslations) {
  // Without a locale table a text is pushed as written; with one, OP_LOC
  // translates a text with a line ID, and OP_STRING and nil-ID texts stay.
  const auto id = utils::uuid::UUID::make();
  runtime::vm::LocaleTable table;
  table.texts[std::string(id.view())] = "Bonjour";
  struct Case {
    const char* name;
    OpCode op;
    bool withId;
    bool withLocale;
    const char* printed;
  };
  const Case cases[] = {
      {"no locale", OP_LOC, true, false, "Hello"},
      {"translated", OP_LOC, true, true, "Bonjour"},
      {"nil ID", OP_LOC, false, true, "Hello"},
      {"plain string", OP_STRING, true, true, "Hello"},
  };
  for (const auto& c : cases) {
    Program p;
    p.a.op(c.op).u32(p.a.string("Hello", c.withId ? id : utils::uuid::UUID::nil())).u8(0);
    p.a.op(OP_DECL_GLOBAL).u32(p.result);
    const auto start = p.a.anchor("start");
    p.a.bough(start, [] {});
    p.a.finish();
    auto made = runtime::vm::Vm::init(p.a.bc, p.rec.runner);
    ASSERT_TRUE(made);
    auto& m = **made;
    if (c.withLocale) m.locale = &table;
    ASSERT_TRUE(m.start("start"));
    ASSERT_TRUE(drive(m)) << c.name << ": " << m.error_message;
    EXPECT_EQ(m.globals[p.result].toString(), c.printed) << c.name;
    EXPECT_TRUE(m.globals[p.result].is(types::value::Tag::const_string)) << c.name;
  }
}

TEST(VmFastPaths, LocalsInAFunction) {
  // f(n) = n < 2 ? n * 10 : { t = n - 1; t = t % 4; t }
  Program p;
  const auto f = p.a.function("f", 1, 2, [&] {
    p.a.num(2).op(OP_GET_LOCAL).u16(0).op(OP_GREATER_THAN);
    const auto big = p.a.jump(OP_JUMP_IF_FALSE);
    p.a.op(OP_GET_LOCAL).u16(0).num(10).op(OP_MULTIPLY).op(OP_RETURN_VALUE);
    p.a.patch(big);
    p.a.op(OP_GET_LOCAL).u16(0).num(1).op(OP_SUBTRACT).op(OP_SET_LOCAL).u16(1).op(OP_GET_LOCAL).u16(1).op(OP_POP);
    p.a.op(OP_GET_LOCAL).u16(1).num(4).op(OP_MODULUS).op(OP_SET_LOCAL).u16(1).op(OP_GET_LOCAL).u16(1).op(OP_POP);
    p.a.op(OP_GET_LOCAL).u16(1).op(OP_RETURN_VALUE);
  });
  ASSERT_TRUE(p.run([&](Asm& a, Program&) {
    a.op(OP_CONSTANT).u32(f).num(1).op(OP_CALL).u8(1);   // 10
    a.op(OP_CONSTANT).u32(f).num(7).op(OP_CALL).u8(1);   // (7 - 1) % 4 = 2
    a.op(OP_ADD);
    a.op(OP_CONSTANT).u32(f).num(-3).op(OP_CALL).u8(1);  // -30
    a.op(OP_ADD);
  })) << p.m->error_message;
  EXPECT_EQ(p.value(), "-18.00000");
}

TEST(VmFastPaths, AnArithmeticStatementStoredToASlotPastTheStackFails) {
  // `x = n + 1` and `x = 4 % 3` as statements, x a slot the frame does not
  // have: stored directly only where OP_SET_LOCAL would store.
  const std::function<void(Asm&)> bodies[] = {
      [](Asm& a) { a.op(OP_GET_LOCAL).u16(0).num(1).op(OP_ADD); },
      [](Asm& a) { a.num(4).num(3).op(OP_MODULUS); },
  };
  for (const auto& body : bodies) {
    Program p;
    const auto f = p.a.function("f", 1, 1, [&] {
      body(p.a);
      p.a.op(OP_SET_LOCAL).u16(5).op(OP_GET_LOCAL).u16(5).op(OP_POP).op(OP_GET_LOCAL).u16(0).op(OP_RETURN_VALUE);
    });
    auto r = p.run([&](Asm& a, Program&) { a.op(OP_CONSTANT).u32(f).num(2).op(OP_CALL).u8(1); });
    ASSERT_FALSE(r);
    EXPECT_TRUE(p.m->error_message.starts_with("Internal error: local variable index 5 out of range"))
        << p.m->error_message;
  }
}

TEST(VmFastPaths, LocalsAndReturnsKeepTheirErrors) {
  struct Case {
    const char* name;
    std::function<void(Asm&)> fn;  // body of f(v), called with a string
    const char* message;           // empty: no error, `result` is `printed`
    const char* printed;
  };
  const Case cases[] = {
      {"string local minus constant", [](Asm& a) { a.op(OP_GET_LOCAL).u16(0).num(1).op(OP_SUBTRACT).op(OP_RETURN_VALUE); },
       "Cannot perform binary operation on types of 'string' and 'number'", ""},
      {"string local plus constant", [](Asm& a) { a.op(OP_GET_LOCAL).u16(0).num(1).op(OP_ADD).op(OP_RETURN_VALUE); },
       "Cannot add types string and number: s 1.00000", ""},
      {"strings added and returned", [](Asm& a) {
         a.op(OP_GET_LOCAL).u16(0).op(OP_GET_LOCAL).u16(0).op(OP_ADD).op(OP_RETURN_VALUE);
       }, "", "ss"},
      {"local returned", [](Asm& a) { a.op(OP_GET_LOCAL).u16(0).op(OP_RETURN_VALUE); }, "", "s"},
      {"local read past the stack", [](Asm& a) { a.op(OP_GET_LOCAL).u16(7).num(1).op(OP_ADD).op(OP_RETURN_VALUE); },
       "Internal error: local variable index 7 out of range", ""},
  };
  for (const auto& c : cases) {
    Program p;
    const auto f = p.a.function("f", 1, 1, [&] { c.fn(p.a); });
    auto r = p.run([&](Asm& a, Program&) { a.op(OP_CONSTANT).u32(f).str("s").op(OP_CALL).u8(1); });
    if (*c.message == '\0') {
      ASSERT_TRUE(r) << c.name << ": " << p.m->error_message;
      EXPECT_EQ(p.value(), c.printed) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_TRUE(p.m->error_message.starts_with(c.message)) << c.name << ": " << p.m->error_message;
      EXPECT_EQ(p.m->trace.size(), 2u) << c.name;
    }
  }

  // A return in the top-level code is refused however it is reached.
  for (bool sum : {false, true}) {
    Program p;
    p.a.locals(1);
    auto r = p.run([&](Asm& a, Program&) {
      if (sum) a.num(1).num(2).op(OP_ADD).op(OP_RETURN_VALUE);
      else a.op(OP_GET_LOCAL).u16(0).op(OP_RETURN_VALUE);
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(p.m->error_message, "Cannot return from the top-level code");
  }

  // The local and the constant need two free places even though the sum
  // needs one.
  Program p;
  const auto f = p.a.function("f", 1, 1, [&] { p.a.op(OP_GET_LOCAL).u16(0).num(1).op(OP_ADD).op(OP_RETURN_VALUE); });
  auto r = p.run([&](Asm& a, Program&) {
    for (int i = 0; i < 4093; ++i) a.num(0);
    a.op(OP_CONSTANT).u32(f).num(1).op(OP_CALL).u8(1);
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(p.m->error_message, "Stack is full");
  EXPECT_EQ(p.m->trace.size(), 2u);
}

// Statements of number arithmetic on locals, as the compiler emits them
// (`t = (a + b % 7) % 1000`: the locals, the constants, the arithmetic, then
// the store read back and dropped), and whole-number remainders on both sides
// of the integer shortcut. Called as f(a, b) with locals a, b, t.
TEST(VmFastPaths, ArithmeticOnTwoLocalsMatchesTheSeparateInstructions) {
  using Emit = std::function<void(Asm&)>;
  const Emit storeT = [](Asm& a) { a.op(OP_SET_LOCAL).u16(2).op(OP_GET_LOCAL).u16(2).op(OP_POP).op(OP_GET_LOCAL).u16(2); };
  const auto twoLocals = [](OpCode inner, float k, OpCode outer) {
    return [=](Asm& a) { a.op(OP_GET_LOCAL).u16(0).op(OP_GET_LOCAL).u16(1).num(k).op(inner).op(outer); };
  };
  struct Case {
    const char* name;
    float a, b;
    Emit body;      // leaves its value on the stack (stored in t or not)
    const char* printed;
  };
  const Case cases[] = {
      {"a + b % 7, stored", 5, 10, [&](Asm& a) { twoLocals(OP_MODULUS, 7, OP_ADD)(a); storeT(a); }, "8.00000"},
      {"(a + b % 7) % 1000, stored", 998, 6, [&](Asm& a) {
         twoLocals(OP_MODULUS, 7, OP_ADD)(a);
         a.num(1000).op(OP_MODULUS);
         storeT(a);
       }, "4.00000"},
      {"a - b * 3, left on the stack", 1, 2, twoLocals(OP_MULTIPLY, 3, OP_SUBTRACT), "-5.00000"},
      {"a / (b - 2)", 1, 2, twoLocals(OP_SUBTRACT, 2, OP_DIVIDE), "inf"},
      {"a % (b + 2), a negative", -7, 1, twoLocals(OP_ADD, 2, OP_MODULUS), "2.00000"},
      {"a % (b + 2), a fractional", 5.5f, 0, twoLocals(OP_ADD, 2, OP_MODULUS), "1.50000"},
      {"(a + b) * 2 - 1, stored", 2, 3, [&](Asm& a) {
         a.op(OP_GET_LOCAL).u16(0).op(OP_GET_LOCAL).u16(1).op(OP_ADD).num(2).op(OP_MULTIPLY).num(1).op(OP_SUBTRACT);
         storeT(a);
       }, "9.00000"},
      {"(a * b) / 4, stored", 3, 2, [&](Asm& a) {
         a.op(OP_GET_LOCAL).u16(0).op(OP_GET_LOCAL).u16(1).op(OP_MULTIPLY).num(4).op(OP_DIVIDE);
         storeT(a);
       }, "1.50000"},
      {"2^24 % (b + 10)", 16777216.0f, 0, twoLocals(OP_ADD, 10, OP_MODULUS), "6.00000"},
      {"2^31 % (b + 10)", 2147483648.0f, 0, twoLocals(OP_ADD, 10, OP_MODULUS), "8.00000"},
      {"3e9 % (b + 7)", 3e9f, 0, twoLocals(OP_ADD, 7, OP_MODULUS), "4.00000"},
      {"7 % (b + 2^24 + 2)", 7, 0, twoLocals(OP_ADD, 16777218.0f, OP_MODULUS), "7.00000"},
      {"7 % (b + 0)", 7, 0, twoLocals(OP_ADD, 0, OP_MODULUS), "nan"},
      {"0 % (b + 5)", 0, 0, twoLocals(OP_ADD, 5, OP_MODULUS), "0.00000"},
      {"12 % (b + 0.5)", 12, 0, twoLocals(OP_ADD, 0.5f, OP_MODULUS), "0.00000"},
      {"5 % (b - 3)", 5, 0, twoLocals(OP_SUBTRACT, 3, OP_MODULUS), "2.00000"},
  };
  for (const auto& c : cases) {
    Program p;
    const auto f = p.a.function("f", 2, 3, [&] {
      c.body(p.a);
      p.a.op(OP_RETURN_VALUE);
    });
    auto r = p.run([&](Asm& a, Program&) { a.op(OP_CONSTANT).u32(f).num(c.a).num(c.b).op(OP_CALL).u8(2); });
    ASSERT_TRUE(r) << c.name << ": " << p.m->error_message;
    EXPECT_EQ(p.value(), c.printed) << c.name;
  }
}

TEST(VmFastPaths, ArithmeticOnTwoLocalsKeepsTheErrorsOfTheSeparateInstructions) {
  struct Case {
    const char* name;
    bool stringFirst;    // which argument is a string; the other is 6
    bool stringSecond;
    std::uint16_t second;  // slot of the second local read
    int filler;            // values pushed before the call
    const char* message;   // the start of the message
  };
  const Case cases[] = {
      {"string plus a remainder", true, false, 1, 0, "Cannot add types string and number: s 6.00000"},
      {"remainder of a string", false, true, 1, 0, "Cannot perform binary operation on types of 'string' and 'number'"},
      {"second local past the stack", false, false, 9, 0, "Internal error: local variable index 9 out of range"},
      // f's frame takes 3 places and the callee 1: 4090 values leave two
      // free places, and the statement needs three.
      {"three free places needed", false, false, 1, 4090, "Stack is full"},
  };
  for (const auto& c : cases) {
    Program p;
    const auto f = p.a.function("f", 2, 3, [&] {
      p.a.op(OP_GET_LOCAL).u16(0).op(OP_GET_LOCAL).u16(c.second).num(7).op(OP_MODULUS).op(OP_ADD);
      p.a.op(OP_RETURN_VALUE);
    });
    auto r = p.run([&](Asm& a, Program&) {
      for (int i = 0; i < c.filler; ++i) a.num(0);
      a.op(OP_CONSTANT).u32(f);
      if (c.stringFirst) a.str("s"); else a.num(6);
      if (c.stringSecond) a.str("s"); else a.num(6);
      a.op(OP_CALL).u8(2);
    });
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(p.m->error_message.starts_with(c.message)) << c.name << ": " << p.m->error_message;
    EXPECT_EQ(p.m->trace.size(), 2u) << c.name;
  }
}

// A function constant followed by a bound extern function stands for that
// extern function; unbound, the function is called.
TEST(VmFastPaths, AFunctionConstantGivesWayToABoundExternFunctionAfterIt) {
  for (bool bound : {false, true}) {
    Program p;
    const auto f = p.a.function("f", 0, 0, [&] { p.a.num(1).op(OP_RETURN_VALUE); });
    auto& ext = p.a.bc.objects.make<types::value::ExternFunctionObj>(utils::uuid::UUID::make(), "f", 0);
    static int token = 0;
    if (bound) {
      ext.context = &token;
      ext.call = [](void*, const Value*, std::size_t) { return Value::makeNumber(42); };
    }
    ASSERT_EQ(p.a.constant(Value::makeObj(&ext)), f + 1);
    ASSERT_TRUE(p.run([&](Asm& a, Program&) { a.op(OP_CONSTANT).u32(f).op(OP_CALL).u8(0); })) << p.m->error_message;
    EXPECT_EQ(p.value(), bound ? "42.00000" : "1.00000");
  }
}

// `g(n - 1)` and the like in f(n): the function constant, the local with a
// number constant and the arithmetic between them, and the call with that
// one argument run as one step. Each case runs so, and again with a nil
// pushed and dropped after the function constant, which makes the machine
// take the instructions one by one: both must end alike.
TEST(VmFastPaths, ACallWithAnArgumentWorkedOutFromALocalMatchesTheSeparateInstructions) {
  struct Case {
    const char* name;
    const char* ends;  // f's value, or the start of the error message
    Value arg;         // f's argument (nil for a string)
    OpCode op;  // the arithmetic on it, with the constant 3
    std::uint8_t arity = 1;  // g's
    bool method = false;     // g is a method
    bool endless = false;    // g calls itself so, without end
    int filler = 0;          // values pushed before f is called
  };
  const Case cases[] = {
      {"n - 3", "70.00000", Value::makeNumber(10), OP_SUBTRACT},
      {"n % 3 of a negative", "20.00000", Value::makeNumber(-7), OP_MODULUS},
      {"n / 3", "3.33333", Value::makeNumber(1), OP_DIVIDE},
      {"a string plus 3", "Cannot add types string and number", Value::makeNil(), OP_ADD},
      {"a function of two parameters", "Function expected 2 arguments, but found 1", Value::makeNumber(1), OP_ADD, 2},
      {"a method called without an instance", "Method 'g' needs an instance", Value::makeNumber(1), OP_ADD, 1,
       true},
      {"endless recursion", "Stack overflow", Value::makeNumber(1), OP_SUBTRACT, 1, false, true},
      // f's frame takes 2 places: 4092 values leave two free, and the
      // function, the local and the constant need three.
      {"two free places", "Stack is full", Value::makeNumber(1), OP_ADD, 1, false, false, 4092},
  };
  for (const auto& c : cases) {
    struct Ended {
      bool ok;
      std::string message;
      std::size_t trace;
      std::string value;
    };
    const auto play = [&](bool apart) {
      Program p;
      // g(x) = x * 10, or g(x - 3) for the endless one (its own constant is
      // written in once it has one).
      const auto g = p.a.function("g", c.arity, c.arity, [&] {
        if (c.endless) p.a.op(OP_CONSTANT).u32(0).op(OP_GET_LOCAL).u16(0).num(3).op(OP_SUBTRACT).op(OP_CALL).u8(1);
        else p.a.op(OP_GET_LOCAL).u16(0).num(10).op(OP_MULTIPLY);
        p.a.op(OP_RETURN_VALUE);
      });
      auto& gFn = p.a.bc.constants[g].asObj()->as<types::value::FunctionObj>();
      gFn.isMethod = c.method;
      if (c.endless) std::memcpy(gFn.inst.data() + 1, &g, sizeof g);
      const auto f = p.a.function("f", 1, 1, [&] {
        p.a.op(OP_CONSTANT).u32(g);
        if (apart) p.a.op(OP_NIL).op(OP_POP);
        p.a.op(OP_GET_LOCAL).u16(0).num(3).op(c.op).op(OP_CALL).u8(1).op(OP_RETURN_VALUE);
      });
      auto r = p.run([&](Asm& a, Program&) {
        for (int i = 0; i < c.filler; ++i) a.num(0);
        a.op(OP_CONSTANT).u32(f);
        if (c.arg.is(types::value::Tag::number)) a.num(c.arg.asNumber()); else a.str("s");
        a.op(OP_CALL).u8(1);
      });
      return Ended{bool(r), p.m->error_message, p.m->trace.size(), r ? p.value() : ""};
    };
    const Ended together = play(false);
    const Ended apart = play(true);
    EXPECT_EQ(together.ok, apart.ok) << c.name << ": " << together.message << " / " << apart.message;
    EXPECT_EQ(together.message, apart.message) << c.name;
    EXPECT_EQ(together.trace, apart.trace) << c.name;
    EXPECT_EQ(together.value, apart.value) << c.name;
    EXPECT_TRUE((together.ok ? together.value : together.message).starts_with(c.ends))
        << c.name << ": " << together.value << together.message;
  }
}

TEST(VmFastPaths, ErrorsMatchTheSeparateInstructions) {
  struct Case {
    const char* name;
    Body body;
    const char* message;
  };
  const Case cases[] = {
      {"string minus constant", [](Asm& a, Program&) { a.str("a").num(1).op(OP_SUBTRACT); },
       "Cannot perform binary operation on types of 'string' and 'number'"},
      {"nil plus constant", [](Asm& a, Program&) { a.op(OP_NIL).num(1).op(OP_ADD); },
       "Cannot add types nil and number: nil 1.00000"},
      {"constant above a nil global", [](Asm& a, Program& p) {
         a.op(OP_NIL).op(OP_DECL_GLOBAL).u32(p.x);
         choose(a, [&] { a.num(2).op(OP_GET_GLOBAL).u32(p.x).op(OP_GREATER_THAN); });
       }, "Cannot compare mismatched types 'number' and 'nil': 2.00000 nil"},
      {"constant above a string global", [](Asm& a, Program& p) {
         a.name("s").op(OP_DECL_GLOBAL).u32(p.x);
         a.num(2).op(OP_GET_GLOBAL).u32(p.x).op(OP_GREATER_THAN_EQUAL);
       }, "Cannot compare mismatched types 'number' and 'string': 2.00000 s"},
      {"constant compared with a local past the stack", [](Asm& a, Program&) {
         a.num(2).op(OP_GET_LOCAL).u16(4096).op(OP_GREATER_THAN);
       }, "Internal error: local variable index 4096 out of range (stack size 1, base 0)"},
      {"comparison of a bool and a number jumped on", [](Asm& a, Program&) {
         choose(a, [&] { a.op(OP_TRUE).num(1).op(OP_GREATER_THAN); });
       }, "Cannot compare mismatched types 'bool' and 'number': true 1.00000"},
      {"constant pushed onto a full stack before its addition", [](Asm& a, Program&) {
         for (int i = 0; i < 4096; ++i) a.num(1);
         a.num(2).op(OP_ADD);
       }, "Stack is full"},
      {"constant pushed onto a full stack before a comparison", [](Asm& a, Program& p) {
         for (int i = 0; i < 4095; ++i) a.num(1);
         a.num(2).op(OP_GET_GLOBAL).u32(p.x).op(OP_GREATER_THAN);
       }, "Stack is full"},
      {"nil pushed onto a full stack before its pop", [](Asm& a, Program&) {
         for (int i = 0; i < 4096; ++i) a.num(1);
         a.op(OP_NIL).op(OP_POP);
       }, "Stack is full"},
      {"global stored from an empty stack", [](Asm& a, Program& p) {
         a.op(OP_SET_GLOBAL).u32(p.x).op(OP_GET_GLOBAL).u32(p.x).op(OP_POP);
       }, "Trying to pop an empty stack"},
  };
  for (const auto& c : cases) {
    Program p;
    auto r = p.run(c.body);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), Error::RuntimeError) << c.name;
    EXPECT_EQ(p.m->error_message, c.message) << c.name;
    EXPECT_FALSE(p.m->canContinue()) << c.name;
    EXPECT_EQ(p.m->frames.count, 1u) << c.name;
  }
}

TEST(VmFastPaths, JumpsPastTheEndEndTheStory) {
  for (OpCode jumpOp : {OP_JUMP, OP_JUMP_IF_FALSE}) {
    Program p;
    ASSERT_TRUE(p.run([&](Asm& a, Program&) {
      if (jumpOp == OP_JUMP_IF_FALSE) a.num(3).num(4).op(OP_GREATER_THAN);  // false: jumps
      a.op(jumpOp).u32(1u << 20);
      a.name("not reached");
    }));
    EXPECT_FALSE(p.m->canContinue());
    EXPECT_TRUE(p.m->globals[p.result].isVoid()) << "the declaration after the jump never ran";
  }

  // A skip inside a bough, once the walk to it is over.
  Program p;
  const auto start = p.a.anchor("start");
  p.a.bough(start, [&] {
    p.a.op(OP_SKIP).u32(1u << 20);
    p.a.num(1).op(OP_DECL_GLOBAL).u32(p.result);
  });
  p.a.finish();
  auto made = runtime::vm::Vm::init(p.a.bc, p.rec.runner);
  ASSERT_TRUE(made);
  ASSERT_TRUE((*made)->start("start"));
  ASSERT_TRUE(drive(**made));
  EXPECT_FALSE((*made)->canContinue());
  EXPECT_TRUE((*made)->globals[p.result].isVoid());
}

TEST(VmFastPaths, ErrorInsideACombinedSequenceIsReportedAtItsInstruction) {
  // The comparison at offset 8 fails; the constant and the read before it sit
  // on line 4, the comparison on line 5.
  Program p;
  types::debug::DebugInfo info{"lib.qorl", {{0, 7, 4}, {8, 30, 5}}};
  const auto f = p.a.function("below", 1, 1, [&] {
    p.a.num(2).op(OP_GET_LOCAL).u16(0).op(OP_GREATER_THAN);
    const auto e = p.a.jump(OP_JUMP_IF_FALSE);
    p.a.op(OP_TRUE).op(OP_RETURN_VALUE);
    p.a.patch(e);
    p.a.op(OP_FALSE).op(OP_RETURN_VALUE);
  }, {info});
  auto r = p.run([&](Asm& a, Program&) { a.op(OP_CONSTANT).u32(f).name("x").op(OP_CALL).u8(1); });
  ASSERT_FALSE(r);
  EXPECT_EQ(p.m->error_message, "Cannot compare mismatched types 'number' and 'string': 2.00000 x");
  ASSERT_EQ(p.m->trace.size(), 2u);
  EXPECT_EQ(p.m->trace[0].function, "below");
  EXPECT_EQ(p.m->trace[0].line, 5u);
  EXPECT_EQ(p.m->ip, 8u);
}

TEST(VmFastPaths, WatchedAndSequenceGlobalsKeepTheirRules) {
  // A watched global is reported even when its store is read back and dropped.
  Program p;
  auto made = [&] {
    p.a.num(1).op(OP_DECL_GLOBAL).u32(p.x);
    p.a.num(2).op(OP_SET_GLOBAL).u32(p.x).op(OP_GET_GLOBAL).u32(p.x).op(OP_POP);
    p.a.op(OP_GET_GLOBAL).u32(p.x).op(OP_DECL_GLOBAL).u32(p.result);
    const auto start = p.a.anchor("start");
    p.a.bough(start, [] {});
    p.a.finish();
    return runtime::vm::Vm::init(p.a.bc, p.rec.runner);
  }();
  ASSERT_TRUE(made);
  auto& m = **made;
  m.subscriptions = {"x"};
  ASSERT_TRUE(m.start("start"));
  ASSERT_TRUE(drive(m));
  ASSERT_EQ(p.rec.changes.size(), 1u);
  EXPECT_EQ(p.rec.changes[0], (std::pair<std::string, std::string>{"x", "2.00000"}));

  // A sequence enum never moves back, in a global or a local.
  Program q;
  auto& e = q.a.bc.objects.make<types::value::EnumObj>(utils::uuid::UUID::make(), "Step",
                                                     std::vector<std::string>{"a", "b", "c"});
  e.isSeq = true;
  const auto c = q.a.constant(Value::makeEnumValue(&e, 2));
  const auto b = q.a.constant(Value::makeEnumValue(&e, 1));
  q.a.locals(1);
  ASSERT_TRUE(q.run([&](Asm& a, Program& self) {
    a.op(OP_CONSTANT).u32(c).op(OP_DECL_GLOBAL).u32(self.x);
    a.op(OP_CONSTANT).u32(b).op(OP_SET_GLOBAL).u32(self.x).op(OP_GET_GLOBAL).u32(self.x).op(OP_POP);
    a.op(OP_CONSTANT).u32(c).op(OP_SET_LOCAL).u16(0).op(OP_GET_LOCAL).u16(0).op(OP_POP);
    a.op(OP_CONSTANT).u32(b).op(OP_SET_LOCAL).u16(0).op(OP_GET_LOCAL).u16(0).op(OP_POP);
    a.op(OP_GET_GLOBAL).u32(self.x).op(OP_GET_LOCAL).u16(0).op(OP_EQUAL);
  })) << q.m->error_message;
  EXPECT_EQ(q.value(), "true");
  EXPECT_EQ(q.m->globals[q.x].asEnumValue().index, 2);
}

TEST(VmFastPaths, TheEndOfTheCode) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> tail;  // appended after `result` is declared
    const char* message;             // empty: the story ends without error
  };
  const Case cases[] = {
      {"end byte", {0xAA, OP_NIL, OP_NIL}, ""},
      {"end byte before more code", {0xAA, OP_NIL, OP_NIL, OP_NIL, OP_NIL, OP_NIL, OP_NIL, OP_NIL, OP_NIL, OP_NIL,
                                     OP_NIL, OP_NIL, OP_NIL, OP_NIL}, ""},
      {"unknown opcode", {0xF0}, "Unknown instruction 240 at "},
      {"unknown opcode before more code", {0xF0, OP_NIL, OP_NIL, OP_NIL, OP_NIL, OP_NIL, OP_NIL, OP_NIL, OP_NIL,
                                           OP_NIL, OP_NIL, OP_NIL, OP_NIL, OP_NIL}, "Unknown instruction 240 at "},
      {"instruction cut off", {OP_GET_GLOBAL, 0, 0}, "Instruction at "},
  };
  for (const auto& c : cases) {
    Program p;
    p.a.num(1).op(OP_DECL_GLOBAL).u32(p.result);
    for (auto byte : c.tail) p.a.u8(byte);
    auto made = runtime::vm::Vm::init(p.a.bc, p.rec.runner);
    ASSERT_TRUE(made);
    auto& m = **made;
    // No bough: run the top-level code from its start.
    m.can_continue = true;
    auto r = drive(m);
    EXPECT_EQ(m.globals[p.result].toString(), "1.00000") << c.name;
    EXPECT_FALSE(m.canContinue()) << c.name;
    if (*c.message == '\0') {
      EXPECT_TRUE(r) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_TRUE(m.error_message.starts_with(c.message)) << c.name << ": " << m.error_message;
    }
  }
}

}  // namespace
}  // namespace vmtest

namespace vmtest {
namespace {

// A translator may leave out a line's values ("You have {0} coins" becomes
// "Bienvenue"): the line still takes them off the stack, so its tags and
// everything below them stay where they were.
TEST(VmTexts, ATranslationWithoutPlaceholdersStillTakesTheLinesValues) {
  const auto id = utils::uuid::UUID::make();
  runtime::vm::LocaleTable table;
  table.texts[std::string(id.view())] = "Bienvenue";
  struct Case {
    const char* name;
    bool translated;
    const char* line;
  };
  for (const Case c : {Case{"as written", false, "You have 3 coins #a"}, Case{"translated", true, "Bienvenue #a"}}) {
    Asm a;
    Recorder rec;
    const auto start = a.anchor("start");
    a.bough(start, [&] {
      a.name("a");
      a.num(3).op(OP_LOC).u32(a.string("You have {0} coins", id)).u8(1);
      a.op(OP_DIALOGUE).u8(0).u8(1);
    });
    a.finish();
    auto made = runtime::vm::Vm::init(a.bc, rec.runner);
    ASSERT_TRUE(made);
    auto& m = **made;
    if (c.translated) m.locale = &table;
    ASSERT_TRUE(m.start("start"));
    ASSERT_TRUE(drive(m)) << c.name << ": " << m.error_message;
    EXPECT_EQ(rec.transcript, std::vector<std::string>{c.line}) << c.name;
    EXPECT_EQ(m.stack.count, m.localsBase()) << c.name;
  }
}

}  // namespace
}  // namespace vmtest

namespace vmtest {
namespace {

// The dispatch table is made from the opcode list: every opcode reaches a
// handler of its own (whatever it then makes of operands of all ones and an
// empty stack), every other byte is refused, and 0xAA ends the story.
TEST(VmDispatch, EveryOpcodeHasAHandlerAndOtherBytesAreRefused) {
  for (unsigned byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    Asm a;
    Recorder rec;
    a.u8(static_cast<std::uint8_t>(byte));
    if (const auto* info = types::instructions::opInfo(static_cast<std::uint8_t>(byte))) {
      for (std::size_t i = 1; i < info->length; ++i) a.u8(0xFF);
    }
    auto made = runtime::vm::Vm::init(a.bc, rec.runner);
    ASSERT_TRUE(made);
    auto& m = **made;
    m.can_continue = true;
    m.armStepLimit(1000);
    const auto r = drive(m);
    if (byte < types::instructions::kOpCount) {
      EXPECT_FALSE(m.error_message.starts_with("Unknown instruction")) << m.error_message;
      EXPECT_FALSE(m.error_message.starts_with("Instruction at")) << m.error_message;
    } else if (byte == 0xAA) {
      EXPECT_TRUE(r);
      EXPECT_FALSE(m.canContinue());
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(m.error_message, "Unknown instruction " + std::to_string(byte) + " at 0");
    }
  }
}

}  // namespace
}  // namespace vmtest
