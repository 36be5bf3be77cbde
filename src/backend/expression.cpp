// Expression compilation: every expression leaves exactly one value on the
// operand stack (a map entry leaves its key and its value), with the static
// checks the language makes at compile time.
#include <bit>
#include <string>

#include "backend/compiler.h"
#include "backend/compiler_internal.h"
#include "frontend/text_template.h"

namespace backend::compiler {

using types::value::Value;
using namespace detail;
using frontend::token::TokenType;

namespace {

// Names accepted after a dot on a variable known to hold a string. validateDotAccess refuses a
// name that is not listed and offers the closest one; refuseMethodRead uses the same list the
// other way round, to catch a method read without a call.
const std::vector<std::string_view>& stringMethodNames() {
  static const std::vector<std::string_view> names = {"length", "has",   "upper", "lower",
                                                      "replace", "split", "substr", "trim"};
  return names;
}
// One list serves lists, sets and maps alike, so a name added here is accepted on all three kinds
// by validateDotAccess.
const std::vector<std::string_view>& collectionMethodNames() {
  static const std::vector<std::string_view> names = {"count", "add", "remove", "has", "clear"};
  return names;
}

}  // namespace

// Looks at the outermost node alone and compiles nothing. A literal or an instance expression
// gives a kind; other expressions, even `1 + 2`, give the default-constructed type.
// compileAssignStore keeps the result on the symbol, where the dot checks read it later.
scope::ValueType Compiler::inferExprType(const ast::Expression& expr) const {
  using K = ast::ExpressionKind;
  using T = scope::TypeKind;
  switch (expr.kind()) {
    case K::boolean_literal_expression: return {{}, T::boolean};
    case K::number_literal_expression: return {{}, T::number};
    case K::string_literal_expression: return {{}, T::string};
    // The class name travels with the kind, because the dot checks look the class up again by that
    // name.
    case K::instance_expression: return {expr.as<ast::InstanceExpression>().class_name, T::instance};
    case K::list_literal_expression: return {{}, T::list};
    case K::set_literal_expression: return {{}, T::set};
    case K::map_literal_expression: return {{}, T::map};
    case K::nil_expression: return {{}, T::nil};
    default: return {};
  }
}

std::optional<std::string> Compiler::suggestClassField(const types::value::Obj& cls, std::string_view name) const {
  return suggestFromList(name, classMemberNames(cls));
}

// Turns a chain such as `a.b.c` into the names a, b, c appended to `names`. The tree has the last
// member outermost, so the walk collects c, b, a and turns them round at the end. On false,
// `names` may already hold part of the chain, so the caller must not use it.
bool Compiler::flattenIndexer(const ast::Expression& expr, std::vector<std::string_view>& names) {
  const ast::Expression* node = &expr;
  const std::size_t first = names.size();
  while (const auto* ix = node->getIf<ast::IndexerExpression>()) {
    const auto* member = ix->index->getIf<ast::VariableExpression>();
    // An index that is not a plain name, such as a number or a call, means the chain cannot be a
    // path of names.
    if (member == nullptr) return false;
    names.push_back(member->name);
    node = ix->object;
  }
  const auto* var = node->getIf<ast::VariableExpression>();
  if (var == nullptr) return false;
  names.push_back(var->name);
  // Only the entries added by this call are reversed; whatever the caller had in `names` before
  // keeps its order.
  std::reverse(names.begin() + static_cast<std::ptrdiff_t>(first), names.end());
  return true;
}

// Checks `variable.member` against the kind last recorded for the variable. It emits no code and
// succeeds whenever too little is known to be sure: brackets, a longer object expression, a name
// that does not resolve, or an unknown kind.
Result<void> Compiler::validateDotAccess(const ast::Expression& object, const ast::Expression& member,
                                         bool dot_access, const Token& object_token, const Token& member_token) {
  const auto* obj = object.getIf<ast::VariableExpression>();
  const auto* mem = member.getIf<ast::VariableExpression>();
  if (!dot_access || obj == nullptr || mem == nullptr) return {};
  // Names of constants are skipped here because the callers examine enums and classes themselves,
  // with messages of their own.
  if (findNamedConstant(obj->name)) return {};
  scope::Symbol* sym = current_scope_->resolve(obj->name);
  if (sym == nullptr) return {};
  const std::string m(mem->name);
  using T = scope::TypeKind;
  switch (sym->value_type.kind) {
    case T::unknown: return {};
    case T::number:
      return fail(Error::CompilerError, object_token, &member_token, "Cannot access field '" + m + "' on a number");
    case T::boolean:
      return fail(Error::CompilerError, object_token, &member_token, "Cannot access field '" + m + "' on a boolean");
    case T::nil:
      return fail(Error::CompilerError, object_token, &member_token, "Cannot access field '" + m + "' on a nil");
    case T::string:
      if (arrayContains(stringMethodNames(), mem->name)) return {};
      return fail(Error::CompilerError, object_token, &member_token, "Unknown method '" + m + "' on string",
                  std::nullopt, suggestFromList(mem->name, stringMethodNames()));
    case T::list:
    case T::set:
    case T::map: {
      if (arrayContains(collectionMethodNames(), mem->name)) return {};
      const char* what = sym->value_type.kind == T::list ? "list" : sym->value_type.kind == T::set ? "set" : "map";
      return fail(Error::CompilerError, object_token, &member_token, "Unknown method '" + m + "' on " + what,
                  std::nullopt, suggestFromList(mem->name, collectionMethodNames()));
    }
    case T::instance: {
      // The symbol stores just the class name, so the class object is fetched from the constants.
      // If the name is not a constant, or the constant is not a class object, there is nothing to
      // compare with and the access passes.
      auto k = findNamedConstant(sym->value_type.class_name);
      if (!k) return {};
      const auto* cls = objOf(constants_[*k]);
      if (cls == nullptr || !isClass(*cls)) return {};
      if (classHasMember(*cls, mem->name)) return {};
      return fail(Error::CompilerError, object_token, &member_token,
                  "Class '" + std::string(classOf(*cls).name) + "' does not contain a field '" + m + "'",
                  std::nullopt, suggestClassField(*cls, mem->name));
    }
  }
  return {};
}

// A method read without a call (`h.greet`, `xs.count`) where the receiver's
// kind is known here: the story means the call.
Result<void> Compiler::refuseMethodRead(const ast::Expression& expr) {
  const auto& ix = expr.as<ast::IndexerExpression>();
  const auto* obj = ix.object->getIf<ast::VariableExpression>();
  const auto* mem = ix.index->getIf<ast::VariableExpression>();
  // Only a read of the form `name.member` is judged. `xs["count"]` or `f().count` passes, since
  // the receiver's kind is not known from a symbol.
  if (expr.token.type != TokenType::dot || obj == nullptr || mem == nullptr) return {};
  std::string owner;
  const Obj* cls = nullptr;
  bool on_class = false;
  // The name may be the class itself rather than a variable holding an instance. That case is
  // remembered in `on_class`, because calling the method on the class name would be the wrong
  // advice.
  if (auto k = findNamedConstant(obj->name)) {
    const auto* o = objOf(constants_[*k]);
    if (o == nullptr || !isClass(*o)) return {};
    cls = o;
    on_class = true;
  } else if (scope::Symbol* sym = current_scope_->resolve(obj->name)) {
    using T = scope::TypeKind;
    switch (sym->value_type.kind) {
      case T::list: owner = "list"; break;
      case T::set: owner = "set"; break;
      case T::string: owner = "string"; break;
      case T::instance: {
        // A field may hold a function; only a method is refused.
        auto k = findNamedConstant(sym->value_type.class_name);
        const auto* o = k ? objOf(constants_[*k]) : nullptr;
        if (o == nullptr || !isClass(*o)) return {};
        cls = o;
        break;
      }
      default: return {};  // a map's key may be named like a method
    }
    // `owner` is still empty for a class or an instance, so these two tests concern the built-in
    // kinds only; a member that is not one of their methods is not this function's business.
    if (owner == "string" && !arrayContains(stringMethodNames(), mem->name)) return {};
    if ((owner == "list" || owner == "set") && !arrayContains(collectionMethodNames(), mem->name)) return {};
  } else {
    return {};
  }
  if (cls != nullptr) {
    // A field wins over a method of the same name, as reading a field is legitimate whatever it
    // holds.
    if (classHasField(*cls, mem->name) || !classOf(*cls).getMethodIndex(mem->name)) return {};
    owner = classOf(*cls).name;
  }
  const std::string m(mem->name);
  // For a list `xs` the message ends "call it, xs.count()"; for a class Hero read as `Hero.greet`
  // it ends "call it on an instance of Hero".
  const std::string how = on_class ? " on an instance of " + owner : ", " + std::string(obj->name) + "." + m + "()";
  return fail(Error::CompilerError, ix.object->token, &ix.index->token,
              "'" + m + "' is a method of " + owner + ": call it" + how);
}

Result<void> Compiler::compileCondition(const ast::Expression& condition) {
  // `if coins = 3` stores 3 and always holds: almost always a typo for ==.
  if (const auto* b = condition.getIf<ast::BinaryExpression>(); b != nullptr && b->op == ast::BinaryOp::equal)
    warn(condition.token, nullptr, "assignment used as a condition; did you mean '=='?");
  // The warning does not stop compilation: the assignment is compiled like any other expression
  // and the value it leaves is what gets tested. Only the outermost operator is looked at, so an
  // assignment nested inside `and` gives no warning.
  return compileExpression(condition);
}

// Compiles recursively: operands first, then the instruction that consumes them. The first failure
// is returned at once and the code already written is not taken back here, so after an error the
// chunk must not be treated as complete.
Result<void> Compiler::compileExpression(const ast::Expression& expr) {
  using K = ast::ExpressionKind;
  const Token& tok = expr.token;
  switch (expr.kind()) {
    case K::map_entry_expression: {
      const auto& e = expr.as<ast::MapEntryExpression>();
      // Key first, then value. The entry writes no instruction of its own; the enclosing map
      // literal's OP_MAP gathers the pairs.
      if (auto r = compileExpression(*e.key); !r) return r;
      return compileExpression(*e.value);
    }
    case K::variable_expression:
      return compileVariable(expr);
    case K::boolean_literal_expression:
      writeOp(expr.as<ast::BooleanLiteralExpression>().value ? Op::OP_TRUE : Op::OP_FALSE, tok);
      return {};
    case K::number_literal_expression: {
      const Value v = Value::makeNumber(expr.as<ast::NumberLiteralExpression>().value);
      const std::uint64_t h = Value::Adapter::hash(v);
      std::optional<std::uint32_t> index;
      // The hash only narrows the search: different numbers can share one, so several candidates
      // may come back and each is compared before its constant is reused.
      auto [lo, hi] = number_constants_.equal_range(h);
      // Only the same number shares a constant: numbers that merely compare
      // equal (0 and 0.0000001) are different values to compute with.
      for (auto it = lo; it != hi; ++it) {
        const Value& known = constants_[it->second];
        // The comparison is on the 32 bits of the number, not with ==. Thus 0 and -0 get separate
        // constants, as they differ in the sign bit, while a second literal 3 reuses the first
        // one's index.
        if (known.is(types::value::Tag::number) &&
            std::bit_cast<std::uint32_t>(known.asNumber()) == std::bit_cast<std::uint32_t>(v.asNumber())) {
          index = it->second;
          break;
        }
      }
      // The lookup table is filled only after addConstant has succeeded, so it never points at a
      // constant that was not added.
      if (!index) {
        auto added = addConstant(v, &tok);
        if (!added) return std::unexpected(added.error());
        index = *added;
        number_constants_.emplace(h, *index);
      }
      writeOp(Op::OP_CONSTANT, tok);
      writeU32(*index, tok);
      return {};
    }
    case K::string_literal_expression:
      return compileString(expr);
    case K::list_literal_expression:
    case K::set_literal_expression: {
      const bool is_list = expr.kind() == K::list_literal_expression;
      const auto& items = is_list ? expr.as<ast::ListLiteralExpression>().items : expr.as<ast::SetLiteralExpression>().items;
      // The size is checked before an item is compiled; the u16 cast further down relies on it, as
      // a larger count would be cut off silently.
      if (auto r = countFits(items.size(), kMaxLiteralValues, tok, is_list ? "list items" : "set items"); !r) return r;
      for (const auto& item : items)
        if (auto r = compileExpression(item); !r) return r;
      writeOp(is_list ? Op::OP_LIST : Op::OP_SET, tok);
      writeU16(static_cast<std::uint16_t>(items.size()), tok);
      return {};
    }
    case K::map_literal_expression: {
      const auto& entries = expr.as<ast::MapLiteralExpression>().entries;
      // The limit is half that of a list because an entry leaves two values: 3 entries put 6
      // values on the stack. The operand written below is still the number of entries, 3.
      if (auto r = countFits(entries.size(), kMaxLiteralValues / 2, tok, "map entries"); !r) return r;
      for (const auto& entry : entries)
        if (auto r = compileExpression(entry); !r) return r;
      writeOp(Op::OP_MAP, tok);
      writeU16(static_cast<std::uint16_t>(entries.size()), tok);
      return {};
    }
    case K::range_expression: {
      const auto& r = expr.as<ast::RangeExpression>();
      // The high bound is compiled first, so the low bound ends up on top of the stack. Swapping
      // these lines would hand OP_RANGE its bounds reversed.
      if (auto e = compileExpression(*r.high); !e) return e;
      if (auto e = compileExpression(*r.low); !e) return e;
      writeOp(Op::OP_RANGE, tok);
      return {};
    }
    case K::unary_expression: {
      const auto& u = expr.as<ast::UnaryExpression>();
      if (auto e = compileExpression(*u.operand); !e) return e;
      // Whatever is not a negation becomes OP_NOT, so a new unary operator needs its own case
      // here.
      writeOp(u.op == ast::UnaryOp::negate ? Op::OP_NEGATE : Op::OP_NOT, tok);
      return {};
    }
    case K::binary_expression:
      return compileBinary(expr);
    case K::ternary_expression: {
      const auto& t = expr.as<ast::TernaryExpression>();
      if (auto e = compileCondition(*t.condition); !e) return e;
      // No pop is written for the condition, so the jump itself has to consume it. `f` and `end`
      // mark jumps whose targets are not known yet and are patched once the code they skip has
      // been written.
      const std::size_t f = emitJump(Op::OP_JUMP_IF_FALSE, tok);
      if (auto e = compileExpression(*t.then_value); !e) return e;
      const std::size_t end = emitJump(Op::OP_JUMP, tok);
      // Patched after the unconditional jump is in place, so a false condition lands on the first
      // instruction of the else value. Just one of the two branches runs, which keeps the result
      // at a single value.
      patchJump(f);
      if (auto e = compileExpression(*t.else_value); !e) return e;
      patchJump(end);
      return {};
    }
    case K::function_call_expression:
      return compileCall(expr);
    case K::indexer_expression:
      // The refusal belongs to plain reads only. compileCall goes to compileIndexer directly, so
      // `h.greet()` does not pass through here and is not refused.
      if (auto r = refuseMethodRead(expr); !r) return r;
      return compileIndexer(expr);
    case K::instance_expression:
      return compileInstance(expr);
    case K::nil_expression:
      // There is no instruction that pushes nil as a value of an expression;
      // say so rather than failing without a word.
      (void)fail(Error::NotYetImplemented, tok, nullptr, "'nil' cannot be used in an expression here",
                 std::nullopt, std::string("nil is only allowed as a class field's default value"));
      return std::unexpected(Error::NotYetImplemented);
    case K::extern_expression:
      return std::unexpected(Error::NotYetImplemented);
  }
  return {};
}

// Decodes the literal's template into the text that is stored as a constant. Only a malformed
// placeholder is reported from here, with its place; other errors are handed on unchanged.
Result<std::string> Compiler::decodeText(const ast::StringLiteralExpression& text, const Token& token) {
  namespace tt = frontend::text_template;
  // Numbered placeholders are expected only when the literal has interpolated values to fill them.
  const auto mode = text.interpolations.empty() ? tt::Placeholders::none : tt::Placeholders::numbered;
  std::size_t badAt = 0;
  auto decoded = tt::decode(text.template_text, mode, &badAt);
  if (decoded) return decoded;
  if (decoded.error() != Error::InvalidFormat) return std::unexpected(decoded.error());
  // `badAt` counts from zero and the message from one: an offset of 4 is reported as byte 5.
  return fail(Error::CompilerError, token, nullptr,
              "Cannot read the placeholder at byte " + std::to_string(badAt + 1) + " of the text \"" +
                  std::string(text.template_text) + "\"",
              std::nullopt, std::string("write \\{ for a brace that is part of the text"));
}

// Compiles the interpolated values from left to right, leaving one value each. While it runs, the
// depth is above zero, which tells compileString that a literal it meets sits inside another text.
Result<void> Compiler::compileInterpolations(const ast::StringLiteralExpression& text) {
  ++interpolation_depth_;
  Result<void> result;
  for (const auto& part : text.interpolations) {
    result = compileExpression(part);
    // Leaves the loop instead of returning, so that the depth is lowered on failure too; otherwise
    // later texts would be taken for nested ones.
    if (!result) break;
  }
  --interpolation_depth_;
  return result;
}

void Compiler::warnBracesInNestedText(const ast::StringLiteralExpression& text, const Token& token) {
  // The lexer reads a text inside "{...}" as one string, braces and all; an
  // escaped brace is the writer's own.
  const std::string_view raw = text.raw_text;
  bool brace = false;
  for (std::size_t i = 0; i < raw.size() && !brace; ++i) {
    // A backslash hides the character after it. In `\{` the brace is skipped and gives no warning;
    // in `\\{` the second backslash is skipped and the brace counts.
    if (raw[i] == '\\') ++i;
    else brace = raw[i] == '{';
  }
  if (!brace) return;
  warn(token, nullptr,
       "The braces in \"" + std::string(raw) +
           "\" are printed as written, not filled in: a text inside the '{...}' of another text takes no values",
       std::nullopt,
       std::string("keep the text in a variable first, or build it in a function; write \\{ for a brace that is part "
                   "of the text"));
}

// The interpolated values go on the stack first, then OP_STRING names the text constant and how
// many values belong to it. A text without interpolations takes the same route with a count of 0.
Result<void> Compiler::compileString(const ast::Expression& expr) {
  const auto& s = expr.as<ast::StringLiteralExpression>();
  // The count is written as a single byte at the end, so too many values must be refused before
  // code is emitted.
  if (auto r = countFits(s.interpolations.size(), kMaxU8Count, expr.token, "interpolated values"); !r) return r;
  // Tested before compileInterpolations raises the depth for this literal's own parts, so a depth
  // above zero can only come from an enclosing text.
  if (interpolation_depth_ > 0 && s.interpolations.empty()) warnBracesInNestedText(s, expr.token);
  if (auto r = compileInterpolations(s); !r) return r;
  auto text = decodeText(s, expr.token);
  if (!text) return std::unexpected(text.error());
  auto& str = heap_.make<types::value::StringObj>(utils::uuid::UUID::nil(), std::move(*text));
  auto index = addConstant(Value::makeObj(&str), &expr.token);
  if (!index) return std::unexpected(index.error());
  writeOp(Op::OP_STRING, expr.token);
  writeU32(*index, expr.token);
  writeU8(static_cast<std::uint8_t>(s.interpolations.size()), expr.token);
  return {};
}

void Compiler::warnAnchorHidesVariable(std::string_view name, std::string_view shown, std::uint32_t anchor_constant,
                                       const Token& token) {
  // Looked up without resolve(), which would give function scopes upvalue
  // records of a variable that is not read.
  const scope::Symbol* variable = nullptr;
  // Goes from the innermost scope outwards and stops at the first match, so the variable named in
  // the warning is the nearest one.
  for (scope::Scope* s = current_scope_; s != nullptr && variable == nullptr; s = s->parent) variable = s->findOwn(name);
  // Anchors and `self` carry no declaration place: only variables count.
  if (variable == nullptr || !variable->declared) return;
  // `anchor_constant` must be the index of an anchor, since the result is used without a null
  // test. Both callers find that out before calling.
  const auto* anchor = anchorOf(constants_[anchor_constant]);
  const Token* anchor_token = declaration_tokens_.find(anchor->name);
  // "bough" is the fallback: it also stands when no declaration token is found, in which case the
  // message leaves out the place as well.
  std::string_view kind = "bough";
  if (anchor_token != nullptr && anchor_token->type == TokenType::fork) kind = "fork";
  if (anchor_token != nullptr && anchor_token->type == TokenType::tilde) kind = "choice";
  // `shown` is the whole text as written and `name` its first part. For `shop.door` the message
  // speaks of the count 'shop.door' and of the hidden variable 'shop'.
  std::string message = "'" + std::string(shown) + "' here is the visit count of " + std::string(kind) + " '" + anchor->name +
                        "'";
  if (anchor_token != nullptr) message += " (" + placeOf(*anchor_token) + ")";
  message += ", not the variable '" + std::string(name) + "' (" + placeOf(*variable->declared) + ")";
  warn(token, nullptr, std::move(message), std::nullopt,
       "inside a bough, the name of a bough, fork or choice it can see means that one's visit count; rename the " +
           std::string(kind) + " or the variable");
}

// An anchor takes precedence over a variable of the same name, and the reader is warned when it
// hides one. Constants that are not anchors, and names that are no constants, go on to loadSymbol.
Result<void> Compiler::compileVariable(const ast::Expression& expr) {
  const auto& name = expr.as<ast::VariableExpression>().name;
  if (auto k = resolveConstant(name)) {
    if (const auto* anchor = anchorOf(constants_[*k])) {
      warnAnchorHidesVariable(name, name, *k, expr.token);
      // An anchor used as a value means its visit count, which is read from the global slot
      // recorded in the anchor.
      writeOp(Op::OP_GET_GLOBAL, expr.token);
      writeU32(anchor->globalIndex, expr.token);
      return {};
    }
  }
  return loadSymbol(name, expr.token);
}

// Most operators compile left, then right, then one instruction. The comparisons `<` and `<=`, the
// logical operators and the assignments depart from that, each for a reason of its own.
Result<void> Compiler::compileBinary(const ast::Expression& expr) {
  const auto& b = expr.as<ast::BinaryExpression>();
  const Token& tok = expr.token;
  using B = ast::BinaryOp;
  auto both = [&]() -> Result<void> {
    if (auto r = compileExpression(*b.left); !r) return r;
    return compileExpression(*b.right);
  };
  auto simple = [&](Op op) -> Result<void> {
    if (auto r = both(); !r) return r;
    writeOp(op, tok);
    return {};
  };
  switch (b.op) {
    case B::plus: return simple(Op::OP_ADD);
    case B::minus: return simple(Op::OP_SUBTRACT);
    case B::star: return simple(Op::OP_MULTIPLY);
    case B::slash: return simple(Op::OP_DIVIDE);
    case B::percent: return simple(Op::OP_MODULUS);
    case B::greater: return simple(Op::OP_GREATER_THAN);
    case B::greater_equal: return simple(Op::OP_GREATER_THAN_EQUAL);
    case B::less:
    case B::less_equal:
      // There is no less-than instruction: `2 < 5` is compiled as `5 > 2` by pushing 5 and then 2.
      // As a consequence the right operand is evaluated before the left, which shows when both are
      // calls with effects.
      if (auto r = compileExpression(*b.right); !r) return r;
      if (auto r = compileExpression(*b.left); !r) return r;
      writeOp(b.op == B::less ? Op::OP_GREATER_THAN : Op::OP_GREATER_THAN_EQUAL, tok);
      return {};
    case B::equal_equal: return simple(Op::OP_EQUAL);
    case B::bang_equal: return simple(Op::OP_NOT_EQUAL);
    case B::and_:
    case B::or_: {
      if (auto r = compileExpression(*b.left); !r) return r;
      // No jump is written, so the right operand runs whatever the left one gave: `a() and b()`
      // calls b even if a() is false. The range noted in `both_sides` begins at the right
      // operand's code and ends just past the operator.
      const auto start = static_cast<std::uint32_t>(codeLength());
      if (auto r = compileExpression(*b.right); !r) return r;
      writeOp(b.op == B::and_ ? Op::OP_AND : Op::OP_OR, tok);
      chunk_->both_sides.push_back({start, static_cast<std::uint32_t>(codeLength())});
      return {};
    }
    case B::equal:
      // The target is passed on uncompiled, because a plain assignment must not read its old value
      // first.
      return compileAssignStore(*b.left, tok, false, *b.right);
    case B::plus_equal:
    case B::minus_equal:
    case B::star_equal:
    case B::slash_equal:
    case B::percent_equal: {
      const Op op = b.op == B::plus_equal    ? Op::OP_ADD
                    : b.op == B::minus_equal ? Op::OP_SUBTRACT
                    : b.op == B::star_equal  ? Op::OP_MULTIPLY
                    : b.op == B::slash_equal ? Op::OP_DIVIDE
                                             : Op::OP_MODULUS;
      // `x += 2` first compiles `x + 2`, leaving the sum on the stack. The flag `true` then tells
      // compileAssignStore that the value is already there and the right side must not be compiled
      // again.
      if (auto r = simple(op); !r) return r;
      return compileAssignStore(*b.left, tok, true, *b.right);
    }
  }
  return {};
}

// Stores a value in a variable or a property and leaves that value as the result of the
// expression. With `compound` set, the value must already be on top of the stack; otherwise it is
// compiled here from `right`.
Result<void> Compiler::compileAssignStore(const ast::Expression& left, const Token& tok, bool compound,
                                          const ast::Expression& right) {
  if (const auto* var = left.getIf<ast::VariableExpression>()) {
    if (!compound) {
      // Compiled before the symbol's type changes, so that in `s = s.upper()` the right side is
      // still checked against the old kind of `s`.
      if (auto r = compileExpression(right); !r) return r;
    }
    scope::Symbol* sym = current_scope_->resolve(var->name);
    // Later dot checks depend on this: after `x = 5`, reading `x.name` is refused as a field on a
    // number. A compound assignment leaves the recorded kind alone.
    if (!compound && sym != nullptr) sym->value_type = inferExprType(right);
    if (auto r = setSymbol(var->name, sym, tok, false); !r) return r;
    // The variable is read back after the store so that the assignment itself has a value, as in
    // `y = x = 3`.
    return loadSymbol(var->name, tok);
  }
  const auto* ix = left.getIf<ast::IndexerExpression>();
  // Only a variable or an indexer can be stored to; another left side fails here.
  if (ix == nullptr) return std::unexpected(Error::CompilerError);
  const bool dot = left.token.type == TokenType::dot;
  if (const auto* obj = ix->object->getIf<ast::VariableExpression>()) {
    if (auto k = findNamedConstant(obj->name)) {
      if (const auto* o = objOf(constants_[*k])) {
        if (!compound)
          return fail(Error::CompilerError, ix->object->token, &ix->index->token,
                      "Cannot reassign field on a " + std::string(kindWord(o->kind)));
        if (o->kind == types::value::ObjKind::enum_ || o->kind == types::value::ObjKind::function ||
            o->kind == types::value::ObjKind::class_)
          return fail(Error::CompilerError, ix->object->token, &ix->index->token,
                      "Cannot assign to a " + std::string(kindWord(o->kind)) + " member");
      }
    } else if (auto r = validateDotAccess(*ix->object, *ix->index, dot, ix->object->token, ix->index->token); !r) {
      return r;
    }
  }
  if (!compound) {
    if (auto r = compileExpression(right); !r) return r;
  }
  // One copy is for the store, the other stays behind as the value of the assignment. For `h.hp =
  // 5` the stack grows to 5, 5, h, "hp" before OP_SET_PROPERTY.
  writeOp(Op::OP_DUP, tok);
  if (auto r = compileIndexer(left); !r) return r;
  // compileIndexer has pushed object and key and ended with the instruction that reads the
  // property. That last instruction is taken back and replaced by the store, so compileIndexer
  // must not write anything after its index instruction.
  removeLast();
  writeOp(Op::OP_SET_PROPERTY, tok);
  return {};
}

// Pushes the callee, then the arguments in written order, then OP_CALL with their count. When the
// callee is a declared function whose arity is known, the number of arguments is checked first,
// before any code is written.
Result<void> Compiler::compileCall(const ast::Expression& expr) {
  const auto& call = expr.as<ast::FunctionCallExpression>();
  const bool member_call = call.callee->kind() == ast::ExpressionKind::indexer_expression;
  // A member call passes its receiver as one more argument: `h.greet(1, 2)` counts 3. The limit
  // applies to this sum, as it is written in one byte.
  const std::size_t count = call.arguments.size() + (member_call ? 1 : 0);
  if (auto r = countFits(count, kMaxU8Count, expr.token, "arguments"); !r) return r;
  if (const auto* var = call.callee->getIf<ast::VariableExpression>()) {
    std::optional<std::uint8_t> arity;
    std::string& key = key_buffer_;
    // A quick test that spares building the qualified keys when no declared constant ends in this
    // name.
    const bool may_be_declared = constant_leaves_.contains(var->name);
    // Searches from the innermost name path outwards, so the nearest declaration decides. Inside
    // path a, b a call to f tries "a.b.f" and then "a.f"; the bare "f" comes last, after the loop.
    for (std::size_t n = may_be_declared ? name_path_.size() : 0; n > 0 && !arity; --n) {
      key.clear();
      for (std::size_t i = 0; i < n; ++i) {
        if (i != 0) key.push_back('.');
        key.append(name_path_[i]);
      }
      key.push_back('.');
      key.append(var->name);
      if (const auto* found = function_arities_.find(key)) arity = *found;
    }
    if (!arity && may_be_declared) {
      if (const auto* found = function_arities_.find(var->name)) arity = *found;
    }
    // Compares with the arguments as written, without a receiver. If no arity was found, the call
    // compiles without this check.
    if (arity && *arity != call.arguments.size())
      return fail(Error::CompilerError, expr.token, nullptr,
                  std::string("'").append(var->name) + "' expects " + std::to_string(*arity) + " argument(s), but got " +
                      std::to_string(call.arguments.size()),
                  previousDeclNote(var->name));
  }
  if (member_call) {
    // The callee flag selects OP_INDEX_CALLEE, so that the receiver counted above is provided for.
    // Going through compileExpression instead would reach refuseMethodRead and reject the method.
    if (auto r = compileIndexer(*call.callee, true); !r) return r;
  } else if (auto r = compileExpression(*call.callee); !r) {
    return r;
  }
  for (const auto& arg : call.arguments)
    if (auto r = compileExpression(arg); !r) return r;
  writeOp(Op::OP_CALL, expr.token);
  writeU8(static_cast<std::uint8_t>(count), expr.token);
  return {};
}

namespace {
// The text of a name or a path of names read with dots (`inv`,
// `self.items`); nothing for any other expression.
bool pathText(const ast::Expression& expr, std::string& out) {
  if (const auto* var = expr.getIf<ast::VariableExpression>()) {
    out.append(var->name);
    return true;
  }
  const auto* ix = expr.getIf<ast::IndexerExpression>();
  // Bracketed access has no path text, so `a[i].b` gives nothing, not a shortened path.
  if (ix == nullptr || expr.token.type != TokenType::dot) return false;
  const auto* member = ix->index->getIf<ast::VariableExpression>();
  // The object's text is appended by the recursive call before this member's, which yields
  // `self.items` in reading order. When the answer is false nothing has been appended to `out`.
  if (member == nullptr || !pathText(*ix->object, out)) return false;
  out.append(".").append(member->name);
  return true;
}
}  // namespace

// Chooses between a read and a callee lookup. For a read whose object is a path of names, the text
// of that path is also stored beside the instruction's `last_op` position; it has to be noted
// right after writeOp, before another instruction is written.
void Compiler::writeIndex(const ast::Expression& object, bool callee, const Token& token) {
  writeOp(callee ? Op::OP_INDEX_CALLEE : Op::OP_INDEX, token);
  if (callee) return;
  std::string text;
  if (pathText(object, text))
    chunk_->receivers.push_back({static_cast<std::uint32_t>(chunk_->last_op), std::move(text)});
}

// Tries the whole expression as a path to an anchor first. Failing that, it pushes the object and
// then the key, and finishes with writeIndex. compileCall, compileAssignStore and
// compileExpression all rely on this order.
Result<void> Compiler::compileIndexer(const ast::Expression& expr, bool callee) {
  const auto& ix = expr.as<ast::IndexerExpression>();
  {
    std::vector<std::string_view> names;
    // This has to come before the object is compiled: if the path names an anchor, its parts are
    // not variables to be read, and a single global read replaces the whole chain.
    if (flattenIndexer(expr, names)) {
      if (auto k = resolveAnchor(names)) {
        const ast::Expression* first = &expr;
        while (const auto* inner = first->getIf<ast::IndexerExpression>()) first = inner->object;
        std::string shown(names.front());
        for (std::size_t i = 1; i < names.size(); ++i) shown.append(".").append(names[i]);
        warnAnchorHidesVariable(names.front(), shown, *k, first->token);
        writeOp(Op::OP_GET_GLOBAL, expr.token);
        writeU32(anchorOf(constants_[*k])->globalIndex, expr.token);
        // The call counts a receiver: a visit count has none.
        if (callee) writeOp(Op::OP_NIL, expr.token);
        return {};
      }
    }
  }
  if (auto r = compileExpression(*ix.object); !r) return r;
  // In brackets the index is an ordinary expression: `m[k]` reads the variable k, while `m.k` uses
  // the name "k" itself as the key.
  if (expr.token.type != TokenType::dot) {
    if (auto r = compileExpression(*ix.index); !r) return r;
    writeIndex(*ix.object, callee, expr.token);
    return {};
  }
  const auto* member = ix.index->getIf<ast::VariableExpression>();
  if (member == nullptr) {
    if (auto r = compileExpression(*ix.index); !r) return r;
    writeIndex(*ix.object, callee, expr.token);
    return {};
  }
  const std::string_view m = member->name;
  // Static checks need a plain name as the object. In `a.b.c` the step `a.b` has been checked
  // while the object was compiled, but `c` is left to run time.
  if (const auto* obj = ix.object->getIf<ast::VariableExpression>()) {
    if (auto k = findNamedConstant(obj->name)) {
      if (const auto* o = objOf(constants_[*k])) {
        // Members of an enum or a class named directly are known now, so a misspelt one is refused
        // with a suggestion. Other object constants pass without this check.
        if (isEnum(*o)) {
          const auto names = enumValueNames(*o);
          if (!arrayContains(names, m))
            return fail(Error::CompilerError, ix.object->token, &ix.index->token,
                        "Enum '" + std::string(obj->name) + "' does not contain a value '" + std::string(m) + "'",
                        std::nullopt, suggestFromList(m, names));
        } else if (isClass(*o)) {
          if (!classHasMember(*o, m))
            return fail(Error::CompilerError, ix.object->token, &ix.index->token,
                        "Class '" + std::string(obj->name) + "' does not contain a field '" + std::string(m) + "'",
                        std::nullopt, suggestClassField(*o, m));
        }
      }
    } else if (auto r = validateDotAccess(*ix.object, *ix.index, true, ix.object->token, ix.index->token); !r) {
      return r;
    }
  }
  // The member is added as a constant holding its name, not compiled as an expression, which would
  // try to read a variable called that.
  if (auto r = addIdentifierConstant(m, ix.index->token); !r) return r;
  // A callee may also be a plain function kept in a map or list
  // (`handlers.greet(x)`), which is called without a receiver.
  writeIndex(*ix.object, callee, expr.token);
  return {};
}

// Leaves a value and a name for each initialised field, then the class, then writes OP_INSTANCE
// with the number of fields. With one field hp set to 5 the order is 5, "hp", class, and a count
// of 1.
Result<void> Compiler::compileInstance(const ast::Expression& expr) {
  const auto& in = expr.as<ast::InstanceExpression>();
  auto k = findNamedConstant(in.class_name);
  if (!k)
    return fail(Error::CompilerError, expr.token, &in.class_name_token,
                "Unknown class '" + std::string(in.class_name) + "'");
  const auto* cls = objOf(constants_[*k]);
  if (cls == nullptr && constants_[*k].is(types::value::Tag::nil)) {
    // Registered by the prepass but not compiled yet: the class comes later.
    const Token* declared = declaration_tokens_.find(in.class_name);
    // Only a name declared by a class token gets the "declared later" message; another constant
    // that is still nil falls through to "is not a class".
    if (declared != nullptr && declared->type == TokenType::class_)
      return fail(Error::CompilerError, expr.token, &in.class_name_token,
                  std::string("Unknown class '").append(in.class_name) + "' here: it is declared later, at " +
                      placeOf(*declared),
                  std::nullopt,
                  std::string(declared->file == in.class_name_token.file
                                  ? "declare the class before its first use"
                                  : "move the class, or the include that brings it, above its first use"));
  }
  // The loop below dereferences `cls`, so a missing object and an object of another kind both have
  // to be turned away here.
  if (cls == nullptr || !isClass(*cls))
    return fail(Error::CompilerError, expr.token, &in.class_name_token,
                std::string("'").append(in.class_name) + "' is not a class");
  if (auto r = countFits(in.field_names.size(), kMaxU8Count, expr.token, "field initialisers"); !r) return r;
  for (std::size_t i = 0; i < in.field_names.size(); ++i) {
    const std::string_view field = in.field_names[i];
    // Asks for a field, not for a member: a method's name is refused, although a dot access on the
    // class would accept it.
    if (!classHasField(*cls, field))
      return fail(Error::CompilerError, in.field_tokens[i], nullptr,
                  "Class '" + std::string(in.class_name) + "' has no field '" + std::string(field) + "'",
                  std::nullopt, suggestClassField(*cls, field));
    // The value comes before its name, the reverse of a map entry, which puts the key first.
    if (auto r = compileExpression(in.field_values[i]); !r) return r;
    if (auto r = addIdentifierConstant(field, in.field_tokens[i]); !r) return r;
  }
  // The class is pushed last, above the field pairs, and the single byte after OP_INSTANCE counts
  // pairs, not stack values.
  writeOp(Op::OP_CONSTANT, expr.token);
  writeU32(*k, expr.token);
  writeOp(Op::OP_INSTANCE, expr.token);
  writeU8(static_cast<std::uint8_t>(in.field_names.size()), expr.token);
  return {};
}

}  // namespace backend::compiler
