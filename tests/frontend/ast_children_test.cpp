// forEachChild reaches every child of every node kind, each once: the
// fixture below uses every kind and puts a distinct name (e1, e2, ...) into
// every slot that holds a child, so a child the visitor skips leaves its
// name unreached and one it visits twice reaches it twice.
#include "frontend/ast_children.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <regex>
#include <string>

#include "module/module.h"

namespace {

using namespace frontend::ast;

constexpr std::string_view kEveryKind = R"(// a comment
include "other.qorl"
enum E {A, B}
var v = e1
const w = -e2 + !e3
e4
e5(e6, e7).e8[e9]
e10..e11
const t = if e12 e13 else e14
List{e15}
Set{e16}
Map{e17: e18}
new C{a = e19}
"text {e20} and {e21}"
nil
true
1.5
{ e22 }
=== B {
  e23
  :Bob: "hi {e24}"
  ~ "go {e25}" { e26 }
  fork k { e27 => B }
  fin
}
fn f |p| {
  if e28 { e29 } else { e30 }
  for e31 |i| { e32 break }
  while e33 { e34 continue }
  switch e35 { e36: e37, else: e38 }
  return e39
}
fn g || return void
class C { a = e40 fn m || { e41 } }
)";

struct Reached {
  std::map<std::string, int> names;
  std::array<int, std::variant_size_v<Statement::Payload>> statements{};
  std::array<int, std::variant_size_v<Expression::Payload>> expressions{};

  void operator()(const Statement& s) {
    ++statements[static_cast<std::size_t>(s.kind())];
    forEachChild(s, *this);
  }
  void operator()(const Expression& e) {
    ++expressions[static_cast<std::size_t>(e.kind())];
    if (const auto* v = e.getIf<VariableExpression>()) ++names[std::string(v->name)];
    forEachChild(e, *this);
  }
};

TEST(AstChildren, EveryChildOfEveryKindIsReachedOnce) {
  auto module = module::Module::initWithoutRoot();
  module::File* file = *module->addFileAtPath("main.qorl");
  file->setSource(kEveryKind);
  const Result<void> built = file->buildTree(false);
  ASSERT_TRUE(built && module->errors.empty())
      << (module->errors.empty() ? std::string("no tree")
                                 : std::to_string(module->errors[0].token.line) + ": " + module->errors[0].message);

  Reached reached;
  for (const Statement& s : file->statements) reached(s);

  for (std::size_t k = 0; k < reached.statements.size(); ++k) {
    EXPECT_GT(reached.statements[k], 0) << "the fixture has no " << kindName(static_cast<StatementKind>(k));
  }
  for (std::size_t k = 0; k < reached.expressions.size(); ++k) {
    const auto kind = static_cast<ExpressionKind>(k);
    if (kind == ExpressionKind::extern_expression) continue;  // the parser makes none
    EXPECT_GT(reached.expressions[k], 0) << "the fixture has no " << kindName(kind);
  }

  std::map<std::string, int> written;
  const std::string source(kEveryKind);
  const std::regex marker(R"(\be[0-9]+\b)");
  for (auto it = std::sregex_iterator(source.begin(), source.end(), marker); it != std::sregex_iterator(); ++it) {
    ++written[it->str()];
  }
  ASSERT_EQ(written.size(), 41u);
  for (const auto& [name, times] : written) {
    ASSERT_EQ(times, 1) << name << " is written twice in the fixture";
    EXPECT_EQ(reached.names[name], 1) << name;
  }
  // Nothing but the fixture's names: the loop variable and the member
  // names are no children of their own.
  for (const auto& [name, times] : reached.names) {
    EXPECT_TRUE(written.contains(name)) << name << " reached " << times << " times";
  }
}

}  // namespace
