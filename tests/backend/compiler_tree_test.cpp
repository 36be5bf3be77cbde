// Compiler tests on syntax trees built by hand: slots, upvalues, constants,
// jumps, scopes and the compile-time evaluator, without going through the
// parser.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "backend/bytecode.h"
#include "backend/compiler.h"
#include "module/module.h"
#include "types/class.h"
#include "types/value.h"
#include "utils/uuid.h"
#include "utils/wyhash.h"

namespace {

namespace ast = frontend::ast;
using ast::BinaryOp;
using ast::Expression;
using ast::Statement;
using frontend::token::Token;
using frontend::token::TokenType;
using types::value::Value;
using utils::arena::Slice;

// Builds trees in an arena, one source line per statement unless told.
class Tree {
 public:
  // Owns every node the helpers box or slice, and the statements handed to the compiler point into
  // it. A Tree therefore has to outlive the compile call that reads its nodes, which is why each
  // test declares it before the result.
  utils::arena::Arena arena;
  // Stamped into each token by tok() and advanced by next(). Tests may set it by hand to place a
  // statement on a chosen line.
  std::uint64_t line = 1;

  // Sets only the line and the type; the remaining token fields keep their defaults, so the trees
  // carry line positions but no real source offsets.
  Token tok(TokenType type = TokenType::identifier) {
    Token t;
    t.line = line;
    t.type = type;
    return t;
  }
  // Copies the node into the arena, so callers can pass temporaries and still get a pointer that
  // lasts as long as the Tree.
  const Expression* box(const Expression& e) { return arena.make<Expression>(e); }
  // The array behind an initializer_list dies with the full expression that made it, so the
  // elements are copied into the arena instead of being viewed in place. stmts() and slice() copy
  // for the same reason.
  Slice<Expression> exprs(std::initializer_list<Expression> l) {
    return arena.copySlice<Expression>(std::span<const Expression>(l.begin(), l.size()));
  }
  Slice<Statement> stmts(std::initializer_list<Statement> l) {
    return arena.copySlice<Statement>(std::span<const Statement>(l.begin(), l.size()));
  }
  template <class T>
  Slice<T> slice(std::initializer_list<T> l) {
    return arena.copySlice<T>(std::span<const T>(l.begin(), l.size()));
  }

  Expression num(float v) { return {tok(TokenType::number), ast::NumberLiteralExpression{v}}; }
  Expression var(std::string_view n) { return {tok(), ast::VariableExpression{n}}; }
  Expression boolean(bool b) { return {tok(TokenType::true_), ast::BooleanLiteralExpression{b}}; }
  Expression nil() { return {tok(TokenType::nil), ast::NilExpression{}}; }
  // The node holds views of the text, not a copy, so the characters must outlive the tree. String
  // literals in the tests satisfy this.
  Expression str(std::string_view text) {
    return {tok(TokenType::string), ast::Boxed<ast::StringLiteralExpression>{
                                        arena.make<ast::StringLiteralExpression>(ast::StringLiteralExpression{text, text, {}})}};
  }
  // The token type is plus for every operator, so only the op field tells the operators apart.
  // Assignment is built here too, with BinaryOp::equal.
  Expression bin(BinaryOp op, const Expression& l, const Expression& r) {
    return {tok(TokenType::plus), ast::BinaryExpression{box(l), box(r), op}};
  }
  // Reuses the callee's token, which puts the call on the line of the name being called.
  Expression call(const Expression& callee, std::initializer_list<Expression> args) {
    return {callee.token, ast::FunctionCallExpression{box(callee), exprs(args)}};
  }
  // The member name is wrapped as a variable expression in the index position, so Mood.Angry
  // becomes an indexer with Mood as object and the name Angry as index.
  Expression dot(const Expression& object, std::string_view member) {
    return {tok(TokenType::dot), ast::IndexerExpression{box(object), box(var(member))}};
  }
  Expression list(std::initializer_list<Expression> items) {
    return {tok(TokenType::list), ast::ListLiteralExpression{exprs(items)}};
  }
  // Entries keep their order and repeated keys are not merged here, which lets a test hand
  // duplicates to the compiler.
  Expression map(std::initializer_list<std::pair<Expression, Expression>> entries) {
    std::vector<Expression> out;
    for (const auto& [k, v] : entries) out.push_back({k.token, ast::MapEntryExpression{box(k), box(v)}});
    return {tok(TokenType::map), ast::MapLiteralExpression{arena.copySlice<Expression>(out)}};
  }
  Expression neg(const Expression& e) { return {tok(TokenType::minus), ast::UnaryExpression{box(e), ast::UnaryOp::negate}}; }

  // The statement has already been stamped when it arrives, so the increment only affects what is
  // built next. Nested bodies are evaluated as arguments before the enclosing helper runs, so a
  // loop or function gets a later line than the statements inside it. Elements of a braced list
  // are evaluated left to right, so siblings get rising lines.
  Statement next(Statement s) {
    ++line;
    return s;
  }
  Statement exprStmt(const Expression& e) { return next({e.token, ast::ExpressionStatement{e}}); }
  Statement decl(std::string_view name, const Expression& e, bool is_mutable = true) {
    return next({tok(TokenType::var), ast::VariableStatement{name, tok(), e, is_mutable}});
  }
  // Takes a fresh UUID on each call, so two boughs with the same name still differ in id.
  Statement bough(std::string_view name, Slice<Statement> body) {
    return next({tok(TokenType::bough), ast::Boxed<ast::BoughStatement>{arena.make<ast::BoughStatement>(ast::BoughStatement{
                                            std::nullopt, name, tok(), body, utils::uuid::UUID::make()})}});
  }
  Statement say(std::optional<std::string_view> speaker, std::string_view text) {
    return next({tok(TokenType::colon), ast::DialogueStatement{std::nullopt, speaker, box(str(text)), {}, utils::uuid::UUID::make()}});
  }
  Statement divert(std::initializer_list<std::string_view> parts, bool backup = false) {
    return next({tok(TokenType::divert), ast::DivertStatement{slice(parts), {}, tok(), backup}});
  }
  Statement fn(std::string_view name, std::initializer_list<std::string_view> params, Slice<Statement> body,
               bool method = false) {
    return next({tok(TokenType::fn), ast::FunctionStatement{name, tok(), slice(params), body, method, false}});
  }
  Statement ret(const Expression& e) { return next({tok(TokenType::return_), ast::ReturnValueStatement{e}}); }
  Statement retVoid() { return next({tok(TokenType::return_), ast::ReturnVoidStatement{}}); }
  Statement fin() { return next({tok(TokenType::fin), ast::FinStatement{}}); }
  Statement brk() { return next({tok(TokenType::break_), ast::BreakStatement{}}); }
  Statement cont() { return next({tok(TokenType::continue_), ast::ContinueStatement{}}); }
  // Leaving out otherwise means there is no else branch at all, which is a different tree from an
  // else branch with an empty body.
  Statement ifs(const Expression& c, Slice<Statement> then, std::optional<Slice<Statement>> otherwise = std::nullopt) {
    return next({tok(TokenType::if_), ast::IfStatement{box(c), then, otherwise}});
  }
  Statement whiles(const Expression& c, Slice<Statement> body) {
    return next({tok(TokenType::while_), ast::WhileStatement{c, body}});
  }
  Statement fors(const Expression& it, std::string_view name, Slice<Statement> body) {
    return next({tok(TokenType::for_),
                 ast::Boxed<ast::ForStatement>{arena.make<ast::ForStatement>(ast::ForStatement{it, name, tok(), body})}});
  }
  // An empty values list makes the else prong, which the compiler emits with a value count of 0.
  Statement prong(std::initializer_list<Expression> values, Slice<Statement> body) {
    return next({tok(), ast::SwitchProngStatement{exprs(values), body}});
  }
  Statement sw(const Expression& subject, Slice<Statement> prongs) {
    return next({tok(TokenType::switch_), ast::SwitchStatement{subject, prongs}});
  }
  Statement enums(std::string_view name, std::initializer_list<std::string_view> values) {
    return next({tok(TokenType::enum_), ast::EnumStatement{name, tok(), slice(values), false}});
  }
  // Defaults are matched to fields by position, so both lists must be in the same order. All field
  // name tokens share the current line.
  Statement cls(std::string_view name, std::initializer_list<std::string_view> fields,
                std::initializer_list<Expression> defaults, Slice<Statement> methods = {}) {
    std::vector<Token> toks(fields.size(), tok());
    return next({tok(TokenType::class_),
                 ast::ClassStatement{name, tok(), slice(fields), arena.copySlice<Token>(toks), exprs(defaults), methods}});
  }
};

// Result of one compilation. Errors stay in the module and remain readable when bytecode holds an
// error, while listing() and function() dereference bytecode and may only be called after a test
// has asserted success.
struct Compiled {
  std::unique_ptr<module::Module> mod;
  Result<backend::bytecode::Bytecode> bytecode = std::unexpected(Error::Unexpected);

  std::string listing() const { return types::instructions::listing(bytecode->instructions); }
  // Passes over entries of other severities and returns an empty string when no error was
  // recorded, so it can be streamed into any assertion message.
  std::string firstError() const {
    for (const auto& e : mod->errors)
      if (e.severity == frontend::error::Severity::error) return e.message;
    return "";
  }
  // Compares the whole message and ignores severity, so callers that care check the severity
  // themselves. The pointer refers into the module's error list and is valid only while this
  // Compiled lives.
  const frontend::error::CompilerErr* find(std::string_view message) const {
    for (const auto& e : mod->errors)
      if (e.message == message) return &e;
    return nullptr;
  }
  // Compiled functions sit in the constant table with their own instructions, apart from the main
  // listing, so they are found there by name. Returns null when there is none, and the pointer is
  // borrowed from the constant.
  const types::value::FunctionObj* function(std::string_view name) const {
    for (const auto& c : bytecode->constants)
      if (c.isObj(types::value::ObjKind::function) && c.asObj()->as<types::value::FunctionObj>().name == name)
        return &c.asObj()->as<types::value::FunctionObj>();
    return nullptr;
  }
};

// Wraps the statements as the single file main.qorl of a rootless module and compiles it. Setting
// tree_built together with the statements presents the file as already parsed, so the hand-built
// tree is what gets compiled.
Compiled compile(Slice<Statement> top) {
  Compiled out;
  out.mod = module::Module::initWithoutRoot();
  auto file = out.mod->addFileAtPath("main.qorl");
  (*file)->statements = top;
  (*file)->tree_built = true;
  out.bytecode = backend::compiler::compileModule(*out.mod, 0);
  return out;
}

// Globals a, b and c take slots 0 to 2, and d, a local of the loop body, goes on with slot 3
// instead of starting again at 0. The loop's exit jump at 31 targets 49, just past the back jump
// at 44, which returns to the condition at 30.
TEST(CompilerTree, GlobalsThenBlockLocalsContinueNumbering) {
  Tree t;
  auto c = compile(t.stmts({t.decl("a", t.num(1)), t.decl("b", t.num(2)), t.decl("c", t.num(3)),
                            t.whiles(t.boolean(false), t.stmts({t.decl("d", t.num(4))}))}));
  ASSERT_TRUE(c.bytecode) << c.firstError();
  // Constants 0..12 are the builtins; the literals follow.
  EXPECT_EQ(c.listing(),
            "0000 OP_CONSTANT            13 \n"
            "0005 OP_DECL_GLOBAL          0\n"
            "0010 OP_CONSTANT            14 \n"
            "0015 OP_DECL_GLOBAL          1\n"
            "0020 OP_CONSTANT            15 \n"
            "0025 OP_DECL_GLOBAL          2\n"
            "0030 OP_FALSE         \n"
            "0031 OP_JUMP_IF_FALSE       49\n"
            "0036 OP_CONSTANT            16 \n"
            "0041 OP_SET_LOCAL            3\n"
            "0044 OP_JUMP                30\n"
            "0049 OP_END           \n");
  // The count covers the three globals as well as d, since they share one numbering.
  EXPECT_EQ(c.bytecode->localsCount, 4u);
  ASSERT_EQ(c.bytecode->globals.size(), 3u);
  EXPECT_EQ(c.bytecode->globals[2].name, "c");
  EXPECT_TRUE(c.bytecode->globals[2].isMutable);
}

// Numbers are pooled but strings are not: the two uses of 2 share constant 13, while each "x" gets
// a constant of its own at 14 and 15, which leaves 16 for 2.000001.
TEST(CompilerTree, BuiltinsComeFirstAndNumbersArePooled) {
  Tree t;
  // The same number shares one constant; a number that only compares equal
  // to it (2.000001) has its own.
  auto c = compile(t.stmts({t.decl("a", t.num(2)), t.decl("b", t.num(2)), t.decl("s", t.str("x")),
                            t.decl("u", t.str("x")), t.decl("n", t.num(2.000001f))}));
  ASSERT_TRUE(c.bytecode) << c.firstError();
  const auto& k = c.bytecode->constants;
  // 13 builtins, then two distinct numbers and two separate strings.
  ASSERT_EQ(k.size(), 13u + 2 + 2);
  EXPECT_EQ(k.back().asNumber(), 2.000001f);
  for (std::size_t i = 0; i < 13; ++i) ASSERT_TRUE(k[i].isObj(types::value::ObjKind::builtin));
  EXPECT_EQ(k[3].asObj()->as<types::value::BuiltinObj>().builtin.name, "print");
  // The trailing 0015 ties the match to the instruction at offset 10, the initializer of b. The
  // one at offset 0 for a is followed by 0005, so it could not satisfy this search by itself.
  EXPECT_NE(c.listing().find("OP_CONSTANT            13 \n0015"), std::string::npos);
}

// x belongs to the bough and get is a function nested in it, so the read must compile to an
// upvalue access, not to a local or global one. As the body ends in a return, no OP_RETURN_VOID
// follows.
TEST(CompilerTree, UpvalueFromBoughLocalInFunction) {
  Tree t;
  auto body = t.stmts({t.decl("x", t.num(1)), t.fn("get", {}, t.stmts({t.ret(t.var("x"))})),
                       t.exprStmt(t.call(t.var("get"), {}))});
  auto c = compile(t.stmts({t.bough("Start", body)}));
  ASSERT_TRUE(c.bytecode) << c.firstError();
  const auto* fn = c.function("get");
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(types::instructions::listing(fn->inst),
            "0000 OP_GET_UPVALUE          1 1\n"
            "0004 OP_RETURN_VALUE  \n");
}

// The then branch jumps from 8 to 19, the first offset after the else branch. The last instruction
// emitted is a return, yet 19 is still reachable, so an OP_RETURN_VOID has to stand there or the
// jump would run off the end of the function.
TEST(CompilerTree, FunctionEndReachedThroughJumpStillReturns) {
  Tree t;
  // fn f |c| { if c { } else { return 1 } }: the then branch falls through.
  auto c = compile(t.stmts({t.fn("f", {"c"}, t.stmts({t.ifs(t.var("c"), t.stmts({}), t.stmts({t.ret(t.num(1))}))}))}));
  ASSERT_TRUE(c.bytecode) << c.firstError();
  EXPECT_EQ(types::instructions::listing(c.function("f")->inst),
            "0000 OP_GET_LOCAL            0\n"
            "0003 OP_JUMP_IF_FALSE       13\n"
            "0008 OP_JUMP                19\n"
            "0013 OP_CONSTANT            14 \n"
            "0018 OP_RETURN_VALUE  \n"
            "0019 OP_RETURN_VOID   \n");
  // A body that ends in a return on every path gets nothing more.
  Tree u;
  // The functions themselves take constants 13 and 14 before their bodies are compiled, so g's
  // literal is 15; in the program above, with one function, it was 14. The empty body of h needs
  // the implicit return.
  auto d = compile(u.stmts({u.fn("g", {}, u.stmts({u.ret(u.num(1))})), u.fn("h", {}, u.stmts({}))}));
  ASSERT_TRUE(d.bytecode);
  EXPECT_EQ(types::instructions::listing(d.function("g")->inst),
            "0000 OP_CONSTANT            15 \n"
            "0005 OP_RETURN_VALUE  \n");
  EXPECT_EQ(types::instructions::listing(d.function("h")->inst), "0000 OP_RETURN_VOID   \n");
}

// The subject stays on the stack while a prong runs, so every way out has to drop it once. Break
// pops at 28 before jumping to 56, continue pops at 39 before jumping to 0, and a prong that runs
// to its end jumps to the shared pop at 50. Without the pops at 28 and 39, each early exit would
// leave a value behind.
TEST(CompilerTree, BreakInsideSwitchPopsTheSubjectAndLeavesTheLoop) {
  Tree t;
  // The first prong matches 1 and the second is the else prong, so break and continue are both
  // tried from inside a switch.
  auto prongs = t.stmts({t.prong({t.num(1)}, t.stmts({t.brk()})), t.prong({}, t.stmts({t.cont()}))});
  auto c = compile(t.stmts({t.whiles(t.boolean(true), t.stmts({t.sw(t.num(1), prongs)}))}));
  ASSERT_TRUE(c.bytecode) << c.firstError();
  EXPECT_EQ(c.listing(),
            "0000 OP_TRUE          \n"
            "0001 OP_JUMP_IF_FALSE       56\n"
            "0006 OP_CONSTANT            13 \n"
            "0011 OP_CONSTANT            13 \n"
            "0016 OP_PRONG               28   = 1\n"
            "0022 OP_PRONG               39   = 0\n"
            "0028 OP_POP           \n"
            "0029 OP_JUMP                56\n"
            "0034 OP_JUMP                50\n"
            "0039 OP_POP           \n"
            "0040 OP_JUMP                 0\n"
            "0045 OP_JUMP                50\n"
            "0050 OP_POP           \n"
            "0051 OP_JUMP                 0\n"
            "0056 OP_END           \n");
}

// When the iterator runs out, control goes to 33, where a pop drops the value left by
// OP_ITER_NEXT. Break jumps to 34 instead, because OP_SET_LOCAL has already consumed the item;
// going through 33 would pop one value too many. Both routes then share OP_ITER_END and the pop of
// the list.
TEST(CompilerTree, ForLoopBreakGoesToIterEnd) {
  Tree t;
  // The continue after the break can't be reached but is still emitted, as the jump at 23 back to
  // OP_ITER_NEXT. The jump at 28 is the loop's own.
  auto c = compile(t.stmts({t.fors(t.list({t.num(1)}), "i", t.stmts({t.brk(), t.cont()}))}));
  ASSERT_TRUE(c.bytecode) << c.firstError();
  EXPECT_EQ(c.listing(),
            "0000 OP_CONSTANT            13 \n"
            "0005 OP_LIST                 1\n"
            "0008 OP_ITER_START    \n"
            "0009 OP_ITER_NEXT     \n"
            "0010 OP_JUMP_IF_FALSE       33\n"
            "0015 OP_SET_LOCAL            0\n"
            "0018 OP_JUMP                34\n"
            "0023 OP_JUMP                 9\n"
            "0028 OP_JUMP                 9\n"
            "0033 OP_POP           \n"
            "0034 OP_ITER_END      \n"
            "0035 OP_POP           \n"
            "0036 OP_END           \n");
}

// Each case must fail to compile and record an error with exactly this message and help text. Only
// the expected message is looked up, so further errors from the same program do not fail a case.
TEST(CompilerTree, CompileErrors) {
  struct Case {
    const char* name;
    // Receives the Tree because the nodes have to live in the arena of the case being run.
    std::function<Slice<Statement>(Tree&)> build;
    std::string message;
    // nullopt requires that the error has no help at all; it does not mean the help goes
    // unchecked.
    std::optional<std::string> help;
  };
  const Case cases[] = {
      {"unknown name with help",
       [](Tree& t) { return t.stmts({t.decl("count", t.num(1)), t.exprStmt(t.var("coun"))}); },
       "Unknown name 'coun'", "did you mean 'count'?"},
      {"unknown name without help", [](Tree& t) { return t.stmts({t.exprStmt(t.var("zzz"))}); },
       "Unknown name 'zzz'", std::nullopt},
      {"builtin as variable", [](Tree& t) { return t.stmts({t.decl("print", t.num(1))}); },
       "'print' is a builtin function and cannot be used as a variable name", std::nullopt},
      {"assign to constant variable",
       [](Tree& t) {
         // The false makes k constant, and BinaryOp::equal is the assignment.
         return t.stmts({t.decl("k", t.num(1), false), t.exprStmt(t.bin(BinaryOp::equal, t.var("k"), t.num(2)))});
       },
       "Cannot assign to constant variable 'k'", std::nullopt},
      {"assign to a function",
       [](Tree& t) {
         // Functions are constants without being variables, so the message says constant where the
         // previous case says constant variable.
         return t.stmts({t.fn("f", {}, t.stmts({})), t.exprStmt(t.bin(BinaryOp::equal, t.var("f"), t.num(2)))});
       },
       "Cannot assign to constant 'f'", std::nullopt},
      {"declared twice",
       [](Tree& t) { return t.stmts({t.decl("x", t.num(1)), t.decl("x", t.num(2))}); },
       "'x' is already declared in this scope", std::nullopt},
      {"break outside a loop", [](Tree& t) { return t.stmts({t.brk()}); }, "'break' can only be used inside a loop",
       std::nullopt},
      {"continue in a function inside a loop",
       [](Tree& t) {
         // The loop is a finished sibling that comes before f, so this also checks that no loop
         // context is left over when the body of f is compiled.
         return t.stmts({t.whiles(t.boolean(true), t.stmts({})), t.fn("f", {}, t.stmts({t.cont()}))});
       },
       "'continue' can only be used inside a loop", std::nullopt},
      {"top-level return", [](Tree& t) { return t.stmts({t.retVoid()}); },
       "'return' can only be used inside a function", std::nullopt},
      {"divert inside a function",
       [](Tree& t) {
         // Bough A exists, so the divert can only be refused for standing inside a function, not
         // for an unknown target.
         return t.stmts({t.bough("A", t.stmts({})), t.fn("f", {}, t.stmts({t.divert({"A"})}))});
       },
       "Cannot divert from inside a function", std::string("return a value and divert after the call instead")},
      {"unknown divert target",
       [](Tree& t) { return t.stmts({t.bough("Intro", t.stmts({t.divert({"Intr"})}))}); },
       "Could not find path 'Intr'", "did you mean 'Intro'?"},
      {"nil in an expression", [](Tree& t) { return t.stmts({t.decl("x", t.nil())}); },
       "'nil' cannot be used in an expression here", std::string("nil is only allowed as a class field's default value")},
      {"wrong argument count",
       [](Tree& t) {
         return t.stmts({t.fn("f", {"a", "b"}, t.stmts({})), t.exprStmt(t.call(t.var("f"), {t.num(1)}))});
       },
       "'f' expects 2 argument(s), but got 1", std::nullopt},
      {"unknown list method",
       [](Tree& t) {
         // The method name can be checked at compile time because xs is initialized with a list
         // literal.
         return t.stmts({t.decl("xs", t.list({})), t.exprStmt(t.call(t.dot(t.var("xs"), "ad"), {t.num(1)}))});
       },
       "Unknown method 'ad' on list", "did you mean 'add'?"},
      {"enum value", [](Tree& t) {
         return t.stmts({t.enums("Color", {"Red", "Blue"}), t.exprStmt(t.dot(t.var("Color"), "Blu"))});
       },
       "Enum 'Color' does not contain a value 'Blu'", "did you mean 'Blue'?"},
  };
  for (const auto& c : cases) {
    Tree t;
    auto top = c.build(t);
    auto r = compile(top);
    EXPECT_FALSE(r.bytecode) << c.name;
    const auto* e = r.find(c.message);
    // An ASSERT, because e is dereferenced below. It ends the whole test, so later cases do not
    // run; the streamed name shows which one stopped it.
    ASSERT_NE(e, nullptr) << c.name << ": got '" << r.firstError() << "'";
    EXPECT_EQ(e->severity, frontend::error::Severity::error) << c.name;
    EXPECT_EQ(e->help, c.help) << c.name;
    EXPECT_EQ(e->file_path, "main.qorl") << c.name;
  }
}

// A clash with an earlier declaration in the source carries a note with its position, while a
// clash with a builtin has no position to give and so no note.
TEST(CompilerTree, RedeclarationsCarryTheEarlierPosition) {
  Tree t;
  auto a = t.bough("Intro", t.stmts({}));
  t.line = 7;
  auto b = t.bough("Intro", t.stmts({}));
  auto c = compile(t.stmts({a, b}));
  ASSERT_FALSE(c.bytecode);
  const auto* e = c.find("Bough 'Intro' is already declared");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->note, std::optional<std::string>("previous declaration at main.qorl:1"));

  Tree u;
  auto d = compile(u.stmts({u.fn("print", {}, u.stmts({}))}));
  const auto* f = d.find("Function 'print' is already declared");
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(f->note.has_value());
}

// Boughs get their global slots before any variable does: Start is 0 and End is 1, and gold lands
// in 2 although it is declared first. Each OP_SKIP lands just past its own bough's OP_END, 10 to
// 35 and 35 to 47, so top-level execution passes over the bodies.
TEST(CompilerTree, AnchorsTakeTheFirstGlobalSlotsAndSkipsAreDistinct) {
  Tree t;
  auto c = compile(t.stmts({t.decl("gold", t.num(5)), t.bough("Start", t.stmts({t.say("Ann", "Hi")})),
                            t.bough("End", t.stmts({t.fin()}))}));
  ASSERT_TRUE(c.bytecode) << c.firstError();
  const auto& g = c.bytecode->globals;
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0].name, "Start");
  EXPECT_FALSE(g[0].isMutable);
  EXPECT_FALSE(g[0].id.isNil());
  EXPECT_EQ(g[2].name, "gold");
  const std::string listing = c.listing();
  EXPECT_EQ(listing,
            "0000 OP_CONSTANT            15 \n"
            "0005 OP_DECL_GLOBAL          2\n"
            "0010 OP_SKIP                35\n"
            "0015 OP_VISIT               13\n"
            "0020 OP_LOC                 16\n"
            "0026 OP_CONSTANT            17 \n"
            "0031 OP_DIALOGUE          true\n"
            "0034 OP_END           \n"
            "0035 OP_SKIP                47\n"
            "0040 OP_VISIT               14\n"
            "0045 OP_FIN           \n"
            "0046 OP_END           \n"
            "0047 OP_END           \n");
}

// The enum's id depends on its name alone, so compiling the same name again yields the same id.
// Class defaults are evaluated during compilation and stored as finished values: 2 + 3 * 4 becomes
// 14.
TEST(CompilerTree, EnumIdComesFromTheNameAndClassDefaultsFold) {
  Tree t;
  auto c = compile(t.stmts({t.enums("Mood", {"Calm", "Angry"}),
                            t.cls("Hero", {"hp", "mood", "bag", "tags"},
                                  {t.bin(BinaryOp::plus, t.num(2), t.bin(BinaryOp::star, t.num(3), t.num(4))),
                                   t.dot(t.var("Mood"), "Angry"), t.list({t.num(1), t.str("a")}),
                                   t.map({{t.str("k"), t.num(1)}, {t.str("k"), t.num(2)}})})}));
  ASSERT_TRUE(c.bytecode) << c.firstError();
  const auto& k = c.bytecode->constants;
  // The enum and the class take the first two places after the 13 builtins, in declaration order.
  const auto& en = k[13].asObj()->as<types::value::EnumObj>();
  EXPECT_EQ(en.id, utils::uuid::UUID::create(utils::wyhash::hash(0, std::string_view("Mood"))));
  const auto& hero = k[14].asObj()->as<types::class_::ClassObj>().cls;
  ASSERT_EQ(hero.fields.size(), 4u);
  EXPECT_FLOAT_EQ(hero.fields[0].defaultValue.asNumber(), 14.0f);
  // An enum member is that enum's value, as it is anywhere else.
  ASSERT_TRUE(hero.fields[1].defaultValue.is(types::value::Tag::enum_value));
  // Compares object identity: the default must refer to the very enum object in the constant
  // table, not to an equal copy.
  EXPECT_EQ(hero.fields[1].defaultValue.asEnumValue().base, k[13].asObj());
  EXPECT_EQ(hero.fields[1].defaultValue.asEnumValue().index, 1u);
  EXPECT_EQ(hero.fields[2].defaultValue.toString(), "List{1.00000, a}");
  // A repeated key keeps its place and takes the later value.
  EXPECT_EQ(hero.fields[3].defaultValue.toString(), "Map{k:2.00000}");
}

// Every expression is used as the default of a class field, which sends it through the
// compile-time evaluator. The two percent cases fix the order of checks: a string operand is
// reported before the unsupported operator. The last case shows that list items are evaluated too,
// since the call sits inside a list.
TEST(CompilerTree, StaticEvaluationRefusals) {
  struct Case {
    std::function<Expression(Tree&)> build;
    std::string message;
    std::optional<std::string> note;
  };
  const Case cases[] = {
      {[](Tree& t) { return t.bin(BinaryOp::slash, t.num(1), t.num(0)); }, "Division by zero in static expression",
       std::nullopt},
      {[](Tree& t) { return t.bin(BinaryOp::percent, t.num(7), t.num(2)); },
       "Operator not supported in static expressions", std::nullopt},
      {[](Tree& t) { return t.bin(BinaryOp::percent, t.str("a"), t.num(2)); }, "Static math only supported on numbers",
       std::nullopt},
      {[](Tree& t) { return t.neg(t.boolean(true)); }, "Unary operator not supported in static expressions",
       std::nullopt},
      {[](Tree& t) { return t.var("nope"); }, "Identifier 'nope' cannot be resolved", std::nullopt},
      {[](Tree& t) { return t.list({t.num(1), t.call(t.var("rnd"), {})}); }, "Only literal values are allowed here",
       std::string("got a function call; constants must be numbers, strings, bools, nil, or lists/sets/maps of literals")},
  };
  for (const auto& c : cases) {
    Tree t;
    auto r = compile(t.stmts({t.cls("C", {"f"}, {c.build(t)})}));
    EXPECT_FALSE(r.bytecode);
    const auto* e = r.find(c.message);
    ASSERT_NE(e, nullptr) << c.message << " / got " << r.firstError();
    EXPECT_EQ(e->note, c.note);
  }
}

// The two limits differ by one because the first is a count and the second a range of indexes: 255
// is the largest count that fits in eight bits, while 256 values have indexes 0 to 255.
TEST(CompilerTree, OperandWidthsAreChecked) {
  Tree t;
  std::vector<Expression> args(256, t.num(1));
  // Built by hand because call() takes an initializer_list, which can't be filled from a vector.
  Expression call{t.tok(), ast::FunctionCallExpression{t.box(t.var("print")), t.arena.copySlice<Expression>(args)}};
  auto c = compile(t.stmts({t.exprStmt(call)}));
  EXPECT_FALSE(c.bytecode);
  EXPECT_EQ(c.firstError(), "Too many arguments: 256 (at most 255)");

  Tree u;
  std::vector<std::string_view> names;
  // Sized once and never grown, because names keeps views into these strings. A reallocation would
  // move them and leave the views dangling.
  std::vector<std::string> storage(257);
  for (std::size_t i = 0; i < storage.size(); ++i) {
    storage[i] = std::string("v").append(std::to_string(i));
    names.push_back(storage[i]);
  }
  Statement big{u.tok(), ast::EnumStatement{"Big", u.tok(), u.arena.copySlice<std::string_view>(names), false}};
  auto d = compile(u.stmts({big}));
  EXPECT_FALSE(d.bytecode);
  EXPECT_EQ(d.firstError(), "Too many enum values: 257 (at most 256)");
}

TEST(CompilerTree, DebugRangesFollowLineRuns) {
  Tree t;
  auto a = t.decl("a", t.num(1));  // line 1
  auto b = t.decl("b", t.num(2));  // line 2
  t.line = 1;
  auto c = t.decl("c", t.num(3));  // line 1 again
  auto r = compile(t.stmts({a, b, c}));
  ASSERT_TRUE(r.bytecode);
  ASSERT_EQ(r.bytecode->debugInfo.size(), 1u);
  const auto& d = r.bytecode->debugInfo[0];
  EXPECT_EQ(d.fileName, "main.qorl");
  using R = types::debug::DebugInfo::Range;
  // Each declaration takes 10 bytes, a constant load and a global store of 5 each. The last range
  // ends at 31 because it also takes in the closing OP_END at 30.
  EXPECT_EQ(d.ranges, (std::vector<R>{{0, 10, 1}, {10, 20, 2}, {20, 31, 1}}));
}

// With no statements not even OP_END is emitted, and there is no debug info, but the builtins
// still fill the constant table.
TEST(CompilerTree, EmptyProgram) {
  Tree t;
  auto c = compile(t.stmts({}));
  ASSERT_TRUE(c.bytecode);
  EXPECT_TRUE(c.bytecode->instructions.empty());
  EXPECT_TRUE(c.bytecode->globals.empty());
  EXPECT_EQ(c.bytecode->constants.size(), 13u);
  EXPECT_TRUE(c.bytecode->debugInfo.empty());
}

}  // namespace
