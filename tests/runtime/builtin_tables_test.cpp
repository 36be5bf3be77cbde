/*
 * Pins down the builtin function table and the two method tables as plain data, without running a
 * machine. Functions are compared by position, methods by key through the lookup calls. The arity
 * in a method entry counts the receiver, so "upper" has 1 and "substr" 3, while a plain function
 * counts only its arguments.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "runtime/builtins.h"

namespace {

using namespace runtime::builtins;
using namespace types::builtins;

TEST(BuiltinTables, FunctionsInFixedOrder) {
  struct Row {
    std::string_view name;
    int arity;
  };
  // Positions matter: BuiltinIndex in builtins_test.cpp lists the same order and puts these
  // numbers into bytecode, so moving a row changes which function a program calls.
  const Row rows[] = {{"rnd", 2},    {"abs", 1},    {"rnd01", 0},  {"print", 1},   {"round", 1},
                      {"cycle", 1},  {"assert", 2}, {"mstime", 0}, {"random", 1},  {"typeOf", 1},
                      {"shuffle", 1}, {"weighted", 2}, {"sequence", 1}};
  auto fns = builtinFunctions();
  ASSERT_EQ(fns.size(), std::size(rows));
  for (std::size_t i = 0; i < fns.size(); ++i) {
    EXPECT_EQ(fns[i].name, rows[i].name) << i;
    EXPECT_EQ(fns[i].arity, rows[i].arity) << rows[i].name;
    EXPECT_EQ(fns[i].isMethod, 0) << rows[i].name;
    EXPECT_NE(fns[i].function, nullptr) << rows[i].name;
  }
}

TEST(BuiltinTables, MethodLookup) {
  struct Case {
    bool stringTable;
    std::string_view key;
    bool found;
    std::string_view name;
    int arity;
  };
  // A map's add is found under "__addmap" with arity 3 for receiver, key and value, but reports
  // the name "add".
  const Case cases[] = {
      {true, "upper", true, "upper", 1},
      {true, "Upper", false, "", 0},
      {true, "length", true, "length", 1},
      {true, "count", false, "", 0},
      {true, "add", false, "", 0},
      {true, "substr", true, "substr", 3},
      {true, "has", true, "has", 2},
      {false, "length", false, "", 0},
      {false, "__addmap", true, "add", 3},
      {false, "add", true, "add", 2},
      {false, "remove", true, "remove", 2},
      {false, "replace", true, "replace", 3},
      {false, "", false, "", 0},
  };
  for (const auto& c : cases) {
    auto b = c.stringTable ? lookupStringMethod(c.key) : lookupCollectionMethod(c.key);
    ASSERT_EQ(b.has_value(), c.found) << c.key;
    if (!b) continue;
    EXPECT_EQ(b->name, c.name) << c.key;
    EXPECT_EQ(b->arity, c.arity) << c.key;
    EXPECT_EQ(b->isMethod, 1) << c.key;
  }
  EXPECT_EQ(stringMethods().size(), 8u);
  EXPECT_EQ(collectionMethods().size(), 12u);
  // The two tables share the code of the common methods.
  EXPECT_EQ(lookupStringMethod("trim")->function, lookupCollectionMethod("trim")->function);
}

}  // namespace
