// Compile-time evaluation of class field defaults: literals, collections of
// literals, named constants, enum and class members reached through their
// names, and arithmetic on numbers.
#include <string>

#include "backend/compiler.h"
#include "backend/compiler_internal.h"

namespace backend::compiler {

using types::value::Value;
using namespace detail;

namespace {

// Words for the note in evaluateLiteral's refusal. The kinds spelled out here are the same ones
// that refusal lists, so a kind refused there should get its wording here as well.
std::string_view refusedWhat(ast::ExpressionKind kind) {
  using K = ast::ExpressionKind;
  switch (kind) {
    case K::function_call_expression: return "function call";
    case K::extern_expression: return "extern";
    case K::instance_expression: return "instance";
    case K::map_entry_expression: return "map entry";
    case K::range_expression: return "range";
    case K::ternary_expression: return "ternary expression";
    default: return ast::messageName(kind);
  }
}

}  // namespace

// Resolves a single step, a name followed by a member, without evaluating either side as an
// expression. In a.b.c the object is itself an indexer, not a plain name, so it is refused.
Result<Value> Compiler::evaluateIndexer(const ast::Expression& expr) {
  const auto& ix = expr.as<ast::IndexerExpression>();
  const auto* object = ix.object->getIf<ast::VariableExpression>();
  const auto* member = ix.index->getIf<ast::VariableExpression>();
  // An index in brackets can also hold a bare name, but there the name stands for a value to read.
  // Only after a dot is it the member's own name.
  const bool dot = expr.token.type == frontend::token::TokenType::dot;
  types::value::Obj* constant = nullptr;
  if (object != nullptr) {
    // The lookup gives an index into constants_. An unknown name and a constant that holds no
    // object, such as a number, both leave the pointer null and end in the errors below.
    if (auto k = findNamedConstant(object->name)) constant = objOf(constants_[*k]);
  }
  if (dot && constant != nullptr && member != nullptr) {
    if (isClass(*constant)) {
      if (auto v = classFieldDefault(*constant, member->name)) return *v;
    } else if (isEnum(*constant)) {
      // The member is the enum's value, as `Mood.Wary` is anywhere else: a
      // field defaulting to it compares, switches and prints as that value.
      const auto names = enumValueNames(*constant);
      // The position found becomes the value: with Calm and Wary declared in that order, Wary
      // matches at i = 1 and gives the enum value with ordinal 1.
      for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == member->name)
          return Value::makeEnumValue(constant, static_cast<std::uint8_t>(i));
    }
  }
  // Everything from here on is failure. With two plain names the message can quote them and offer
  // help; any other shape gets the bare message at the end.
  if (object != nullptr && member != nullptr) {
    std::optional<std::string> help;
    // Suggestions come from the same names the lookup above searched, so what is offered would
    // have resolved. For a class that means fields and not methods, which have no default to read.
    if (constant != nullptr && isEnum(*constant))
      help = suggestFromList(member->name, enumValueNames(*constant));
    else if (constant != nullptr && isClass(*constant))
      help = suggestFromList(member->name, classFieldNames(*constant));
    // An enum or class registered by the prepass but not compiled yet comes
    // below this class.
    else if (const Token* declared = declaration_tokens_.find(object->name);
             declared != nullptr && constant == nullptr &&
             (declared->type == frontend::token::TokenType::enum_ || declared->type == frontend::token::TokenType::enumseq ||
              declared->type == frontend::token::TokenType::class_) &&
             constants_[*findNamedConstant(object->name)].is(types::value::Tag::nil))
      help = "'" + std::string(object->name) + "' is declared later, at " + placeOf(*declared) +
             ": declare it above this class";
    return fail(Error::IllegalOperation, expr.token, nullptr, "Cannot resolve this indexer at compile time",
                "could not resolve '" + std::string(object->name) + "." + std::string(member->name) +
                    "' at compile time",
                std::move(help));
  }
  return fail(Error::IllegalOperation, expr.token, nullptr, "Cannot resolve this indexer at compile time");
}

// Walks the tree recursively and returns the value itself; no bytecode is written. The first part
// that fails ends the whole evaluation, and callers hand its error up unchanged because fail has
// already recorded the message. Objects made on the way belong to heap_, so the returned values
// must not be used after it is gone.
Result<Value> Compiler::evaluateLiteral(const ast::Expression& expr) {
  using K = ast::ExpressionKind;
  switch (expr.kind()) {
    case K::number_literal_expression:
      return Value::makeNumber(expr.as<ast::NumberLiteralExpression>().value);
    case K::boolean_literal_expression:
      return Value::makeBool(expr.as<ast::BooleanLiteralExpression>().value);
    case K::nil_expression:
      return Value::makeNil();
    case K::string_literal_expression: {
      const auto& s = expr.as<ast::StringLiteralExpression>();
      // The parts in braces are filled in when the story runs, so such a text has no fixed value
      // to store as a default.
      if (!s.interpolations.empty())
        return fail(Error::IllegalOperation, expr.token, nullptr,
                    "Interpolated strings are not allowed as static default values");
      auto text = decodeText(s, expr.token);
      if (!text) return std::unexpected(text.error());
      // The decoded text is moved into the object; do not read it after this line.
      auto& str = heap_.make<types::value::StringObj>(utils::uuid::UUID::nil(), std::move(*text));
      return Value::makeObj(&str);
    }
    case K::list_literal_expression: {
      const auto& items = expr.as<ast::ListLiteralExpression>().items;
      std::vector<Value> values;
      values.reserve(items.size());
      for (const auto& item : items) {
        auto v = evaluateLiteral(item);
        if (!v) return v;
        values.push_back(*v);
      }
      // Made only once all items have succeeded, so a failing item leaves no half-filled list
      // behind. Nested lists are built first: in [1, [2, 3]] the inner one exists before the
      // outer.
      auto& list = heap_.make<types::value::ListObj>(utils::uuid::UUID::make(), std::move(values));
      return Value::makeObj(&list);
    }
    case K::set_literal_expression: {
      const auto& items = expr.as<ast::SetLiteralExpression>().items;
      types::value::ValueSet members;
      for (const auto& item : items) {
        auto v = evaluateLiteral(item);
        if (!v) return v;
        members.insert(*v);
      }
      auto& set = heap_.make<types::value::SetObj>(utils::uuid::UUID::make());
      // As with lists, the members are gathered in a local and moved in at the end, after the last
      // item that could fail.
      set.entries = std::move(members);
      return Value::makeObj(&set);
    }
    case K::map_literal_expression: {
      const auto& entries = expr.as<ast::MapLiteralExpression>().entries;
      types::value::ValueMap pairs;
      for (const auto& entry : entries) {
        const auto* me = entry.getIf<ast::MapEntryExpression>();
        if (me == nullptr) return evaluateLiteral(entry);
        // Key before value: when the key fails, the value is not evaluated, so the entry yields
        // one error and not two.
        auto k = evaluateLiteral(*me->key);
        if (!k) return k;
        auto v = evaluateLiteral(*me->value);
        if (!v) return v;
        // A repeated key keeps its first position and takes the later value.
        pairs.put(*k, *v);
      }
      auto& map = heap_.make<types::value::MapObj>(utils::uuid::UUID::make());
      map.entries = std::move(pairs);
      return Value::makeObj(&map);
    }
    case K::variable_expression: {
      const auto& name = expr.as<ast::VariableExpression>().name;
      // Takes the constant's value as it stands now, so the result depends on what has been
      // compiled before this default is evaluated.
      if (auto k = findNamedConstant(name)) return constants_[*k];
      return fail(Error::CompilerError, expr.token, nullptr,
                  "Identifier '" + std::string(name) + "' cannot be resolved");
    }
    case K::indexer_expression:
      return evaluateIndexer(expr);
    case K::unary_expression: {
      const auto& u = expr.as<ast::UnaryExpression>();
      // The operand is reduced first, so -(2 + 3) evaluates to 5 here and then to -5.
      auto v = evaluateLiteral(*u.operand);
      if (!v) return v;
      // Operator and operand type must match. Nothing is converted: negating a boolean or applying
      // not to a number or nil falls through to the error.
      if (u.op == ast::UnaryOp::negate && isNumber(*v)) return Value::makeNumber(-numberOf(*v));
      if (u.op == ast::UnaryOp::not_ && isBool(*v)) return Value::makeBool(!boolOf(*v));
      return fail(Error::IllegalOperation, expr.token, nullptr, "Unary operator not supported in static expressions");
    }
    case K::binary_expression: {
      const auto& b = expr.as<ast::BinaryExpression>();
      // Both sides are reduced before their types are checked, left first. For (1 + 2) * 4 the
      // left call returns 3, the right 4, and the product 12 is returned.
      auto l = evaluateLiteral(*b.left);
      if (!l) return l;
      auto r = evaluateLiteral(*b.right);
      if (!r) return r;
      // This also refuses joining two strings with plus.
      if (!isNumber(*l) || !isNumber(*r))
        return fail(Error::IllegalOperation, expr.token, nullptr, "Static math only supported on numbers");
      // Arithmetic is in single precision: 1 / 2 gives 0.5, and whole numbers above 16777216 may
      // be rounded, so 16777216 + 1 stays 16777216.
      const float a = numberOf(*l);
      const float c = numberOf(*r);
      switch (b.op) {
        case ast::BinaryOp::plus: return Value::makeNumber(a + c);
        case ast::BinaryOp::minus: return Value::makeNumber(a - c);
        case ast::BinaryOp::star: return Value::makeNumber(a * c);
        case ast::BinaryOp::slash:
          // Negative zero compares equal to zero and is caught too. Without this test an infinity
          // or NaN would be stored as the default.
          if (c == 0.0f)
            return fail(Error::IllegalOperation, expr.token, nullptr, "Division by zero in static expression");
          return Value::makeNumber(a / c);
        // Only the four operators above are folded; another one is refused even between two
        // numbers.
        default:
          return fail(Error::IllegalOperation, expr.token, nullptr, "Operator not supported in static expressions");
      }
    }
    case K::function_call_expression:
    case K::extern_expression:
    case K::instance_expression:
    case K::map_entry_expression:
    case K::range_expression:
    case K::ternary_expression:
      // The note names the refused kind through refusedWhat, so a range reads "got a range;
      // constants must be ...".
      return fail(Error::IllegalOperation, expr.token, nullptr, "Only literal values are allowed here",
                  "got a " + std::string(refusedWhat(expr.kind())) +
                      "; constants must be numbers, strings, bools, nil, or lists/sets/maps of literals");
  }
  // Needed for a kind that has no case above: running off the end of a function that returns a
  // value is undefined behaviour.
  return std::unexpected(Error::IllegalOperation);
}

}  // namespace backend::compiler
