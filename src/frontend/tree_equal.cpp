/*
 * Compares two syntax trees by structure and describes the first place where they part. Statement
 * lists, statements and expressions call one another recursively, each passing down a path that
 * grows on the way, such as "top/2.else/0". A mismatch is recorded once, and the false result then
 * unwinds the whole walk through the short-circuiting conditions. Comments and source positions
 * are left out of the comparison, so two layouts of the same script can match. The comparison is
 * not symmetric: line IDs are checked from the first tree's side.
 */
#include "frontend/tree_equal.h"

#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace frontend::ast {

namespace {

using utils::arena::Slice;

// Returns the statements in order as pointers into the list, so the tree has to outlive the
// result. Filtering each list before it is compared lets a comment be added or removed without
// shifting the statements after it.
std::vector<const Statement*> withoutComments(Slice<Statement> list) {
  std::vector<const Statement*> out;
  out.reserve(list.size());
  for (const auto& s : list) {
    if (s.kind() != StatementKind::comment_statement) out.push_back(&s);
  }
  return out;
}

// Walks both trees side by side and stops at the first difference, keeping
// the path to it for the message.
class Comparer {
 public:
  // Stays empty while the trees match; the caller reads that as equality.
  std::string difference;

  // Compares two lists pairwise after dropping comments. The index added to the path therefore
  // counts the remaining statements: in a list of a comment and two statements, the last one is
  // "/1", not "/2".
  bool statements(Slice<Statement> a, Slice<Statement> b, std::string_view where) {
    const auto x = withoutComments(a);
    const auto y = withoutComments(b);
    // Equal sizes are what make y[i] valid in the loop below. A length mismatch is reported for
    // the list as a whole, without looking for the statement that was added or lost.
    if (x.size() != y.size()) {
      return fail(std::string(where) + ": " + std::to_string(x.size()) + " statements vs " +
                  std::to_string(y.size()));
    }
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (!statement(*x[i], *y[i], std::string(where) + "/" + std::to_string(i))) return false;
    }
    return true;
  }

 private:
  // Returns false so that callers can report and stop in one expression. A message already stored
  // is kept, which leaves the earliest difference in place.
  bool fail(std::string text) {
    if (difference.empty()) difference = std::move(text);
    return false;
  }

  // The message is built only on a mismatch, giving text such as "top/0: bough name differs".
  bool check(bool same, const std::string& where, std::string_view what) {
    return same || fail(where + ": " + std::string(what) + " differs");
  }

  // Compares name lists by position, so the same names in another order count as different. The
  // count is tested first to keep b[i] in range.
  template <class T>
  bool texts(const T& a, const T& b, const std::string& where, std::string_view what) {
    if (a.size() != b.size()) return fail(where + ": " + std::string(what) + " count differs");
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i]) return fail(where + ": " + std::string(what) + " differs");
    }
    return true;
  }

  // One-sided on purpose of its argument order: when a has no ID token or a nil ID, whatever b
  // holds is accepted. When a does have an ID, b must hold the same one, and a nil ID in b is a
  // difference. Swapping the two trees can therefore change the result.
  bool lineIds(const std::optional<token::Token>& aToken, const UUID& a, const UUID& b, const std::string& where) {
    if (!aToken || a.isNil()) return true;
    return check(a == b, where, "line ID");
  }

  // Tags are compared by name and in order; nothing else a tag holds takes part.
  bool tags(Slice<Tag> a, Slice<Tag> b, const std::string& where) {
    if (a.size() != b.size()) return fail(where + ": tag count differs");
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i].name != b[i].name) return fail(where + ": tag differs");
    }
    return true;
  }

  // Adds the position with a dot, where statement lists use a slash, so "top/0.1" is the second
  // expression of the first statement.
  bool expressions(Slice<Expression> a, Slice<Expression> b, const std::string& where) {
    if (a.size() != b.size()) return fail(where + ": expression count differs");
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!expression(a[i], b[i], where + "." + std::to_string(i))) return false;
    }
    return true;
  }

  // Compares two statements of the same kind field by field. Within each case the conditions run
  // left to right, so names and flags are reported before differences deeper in the body, and
  // reordering them changes which difference is named.
  bool statement(const Statement& a, const Statement& b, const std::string& where) {
    // Has to come before the switch: the cases view both nodes as the type chosen from a's kind
    // alone.
    if (a.kind() != b.kind()) {
      return fail(where + ": " + std::string(kindName(a.kind())) + " vs " + std::string(kindName(b.kind())));
    }
    switch (a.kind()) {
      case StatementKind::block_statement:
        // The path is passed on unchanged, so the first statement in a block at "top/0" is
        // "top/0/0".
        return statements(a.as<BlockStatement>().statements, b.as<BlockStatement>().statements, where);
      case StatementKind::bough_statement: {
        const auto& x = a.as<BoughStatement>();
        const auto& y = b.as<BoughStatement>();
        return check(x.name == y.name, where, "bough name") && lineIds(x.id_token, x.line_id, y.line_id, where) &&
               statements(x.body, y.body, where);
      }
      case StatementKind::choice_statement: {
        const auto& x = a.as<ChoiceStatement>();
        const auto& y = b.as<ChoiceStatement>();
        // Content, tags and line ID come before the body, so a changed choice text is reported
        // ahead of changes in what follows the choice.
        return check(x.name == y.name, where, "choice name") && check(x.unique == y.unique, where, "unique flag") &&
               expression(x.content, y.content, where + ".content") && tags(x.tags, y.tags, where) &&
               lineIds(x.id_token, x.line_id, y.line_id, where) && statements(x.body, y.body, where);
      }
      case StatementKind::dialogue_statement: {
        const auto& x = a.as<DialogueStatement>();
        const auto& y = b.as<DialogueStatement>();
        // The content is dereferenced, so both dialogue nodes must have it set.
        return check(x.speaker == y.speaker, where, "speaker") &&
               expression(*x.content, *y.content, where + ".content") && tags(x.tags, y.tags, where) &&
               lineIds(x.id_token, x.line_id, y.line_id, where);
      }
      case StatementKind::enum_statement: {
        const auto& x = a.as<EnumStatement>();
        const auto& y = b.as<EnumStatement>();
        // The order of enum values matters, as does whether the enum was declared as a sequence.
        return check(x.name == y.name, where, "enum name") && check(x.sequence == y.sequence, where, "enumseq") &&
               texts(x.values, y.values, where, "enum value");
      }
      case StatementKind::expression_statement:
        return expression(a.as<ExpressionStatement>().expression, b.as<ExpressionStatement>().expression, where);
      case StatementKind::for_statement: {
        const auto& x = a.as<ForStatement>();
        const auto& y = b.as<ForStatement>();
        return expression(x.iterable, y.iterable, where + ".iterable") &&
               check(x.variable_name == y.variable_name, where, "loop variable") && statements(x.body, y.body, where);
      }
      case StatementKind::fork_statement: {
        const auto& x = a.as<ForkStatement>();
        const auto& y = b.as<ForkStatement>();
        return check(x.name == y.name, where, "fork name") && check(x.backup == y.backup, where, "fork caret") &&
               lineIds(x.id_token, x.line_id, y.line_id, where) && statements(x.body, y.body, where);
      }
      case StatementKind::function_statement: {
        const auto& x = a.as<FunctionStatement>();
        const auto& y = b.as<FunctionStatement>();
        // Flags are compared along with the name, so an extern function and an ordinary one differ
        // even when both bodies are empty.
        return check(x.name == y.name, where, "function name") && check(x.method == y.method, where, "method flag") &&
               check(x.is_extern == y.is_extern, where, "extern flag") &&
               texts(x.parameters, y.parameters, where, "parameter") && statements(x.body, y.body, where);
      }
      case StatementKind::if_statement: {
        const auto& x = a.as<IfStatement>();
        const auto& y = b.as<IfStatement>();
        // The condition and the then branch are settled first, so a missing else is reported only
        // when both of them match.
        if (!expression(*x.condition, *y.condition, where + ".condition") ||
            !statements(x.then_branch, y.then_branch, where + ".then")) {
          return false;
        }
        // Presence is compared before the contents, which lets the next line test x alone and
        // dereference both. An empty else part differs from no else part, and so does one that
        // holds nothing but comments.
        if (x.else_branch.has_value() != y.else_branch.has_value()) return fail(where + ": else part differs");
        return !x.else_branch || statements(*x.else_branch, *y.else_branch, where + ".else");
      }
      case StatementKind::include_statement:
        return check(a.as<IncludeStatement>().path == b.as<IncludeStatement>().path, where, "include path");
      case StatementKind::divert_statement: {
        const auto& x = a.as<DivertStatement>();
        const auto& y = b.as<DivertStatement>();
        // Path parts are compared one by one as written; the divert is not resolved to its target.
        return check(x.backup == y.backup, where, "divert caret") && texts(x.path_parts, y.path_parts, where, "path");
      }
      case StatementKind::return_value_statement:
        return expression(a.as<ReturnValueStatement>().value, b.as<ReturnValueStatement>().value, where);
      case StatementKind::class_statement: {
        const auto& x = a.as<ClassStatement>();
        const auto& y = b.as<ClassStatement>();
        // Names are checked before defaults, so a renamed field is reported by the name list and
        // not as a changed value. Methods go through the statement walk, which also skips comments
        // between them.
        return check(x.name == y.name, where, "class name") && texts(x.field_names, y.field_names, where, "field") &&
               expressions(x.field_defaults, y.field_defaults, where + ".fields") &&
               statements(x.methods, y.methods, where + ".methods");
      }
      case StatementKind::variable_statement: {
        const auto& x = a.as<VariableStatement>();
        const auto& y = b.as<VariableStatement>();
        return check(x.name == y.name, where, "variable name") &&
               check(x.is_mutable == y.is_mutable, where, "var/const") && expression(x.value, y.value, where);
      }
      case StatementKind::while_statement: {
        const auto& x = a.as<WhileStatement>();
        const auto& y = b.as<WhileStatement>();
        return expression(x.condition, y.condition, where + ".condition") && statements(x.body, y.body, where);
      }
      case StatementKind::switch_statement: {
        const auto& x = a.as<SwitchStatement>();
        const auto& y = b.as<SwitchStatement>();
        // Prongs are statements too, so comments between them are ignored and their order counts.
        return expression(x.subject, y.subject, where + ".subject") && statements(x.prongs, y.prongs, where);
      }
      case StatementKind::switch_prong_statement: {
        const auto& x = a.as<SwitchProngStatement>();
        const auto& y = b.as<SwitchProngStatement>();
        // The values of a prong are compared in order: the same values listed the other way round
        // are a difference.
        return expressions(x.values, y.values, where + ".values") && statements(x.body, y.body, where);
      }
      // For these kinds a matching kind is enough. Comments are filtered out before this method is
      // called, so their label serves to complete the switch.
      case StatementKind::comment_statement:
      case StatementKind::return_void_statement:
      case StatementKind::fin_statement:
      case StatementKind::break_statement:
      case StatementKind::continue_statement:
        return true;
    }
    // A kind without a case above ends here and counts as equal, so a new kind with contents needs
    // its own case or its changes go unnoticed.
    return true;
  }

  // The expression counterpart of the statement walk, with the same rule that kinds must match
  // before either node is viewed as its concrete type. Child paths use field names, as in
  // "top/0.content.interpolation.1".
  bool expression(const Expression& a, const Expression& b, const std::string& where) {
    if (a.kind() != b.kind()) {
      return fail(where + ": " + std::string(kindName(a.kind())) + " vs " + std::string(kindName(b.kind())));
    }
    switch (a.kind()) {
      case ExpressionKind::indexer_expression: {
        const auto& x = a.as<IndexerExpression>();
        const auto& y = b.as<IndexerExpression>();
        // A member access and an index by a variable build the same node
        // shape; the node's token tells them apart.
        return check((a.token.type == token::TokenType::dot) == (b.token.type == token::TokenType::dot), where,
                     "member access") &&
               expression(*x.object, *y.object, where + ".object") && expression(*x.index, *y.index, where + ".index");
      }
      case ExpressionKind::variable_expression:
        return check(a.as<VariableExpression>().name == b.as<VariableExpression>().name, where, "name");
      case ExpressionKind::function_call_expression: {
        const auto& x = a.as<FunctionCallExpression>();
        const auto& y = b.as<FunctionCallExpression>();
        // Arguments add their index directly to the call's path, while the callee has a named
        // step, so the two cannot be confused in a message.
        return expression(*x.callee, *y.callee, where + ".callee") && expressions(x.arguments, y.arguments, where);
      }
      case ExpressionKind::boolean_literal_expression:
        return check(a.as<BooleanLiteralExpression>().value == b.as<BooleanLiteralExpression>().value, where, "bool");
      case ExpressionKind::number_literal_expression: {
        const float x = a.as<NumberLiteralExpression>().value;
        const float y = b.as<NumberLiteralExpression>().value;
        // Compares the bits and not the values. 0.0 and -0.0 are different here although == calls
        // them equal, and a NaN matches a NaN with the same bits, which == would deny.
        return check(std::memcmp(&x, &y, sizeof x) == 0, where, "number");
      }
      case ExpressionKind::string_literal_expression: {
        const auto& x = a.as<StringLiteralExpression>();
        const auto& y = b.as<StringLiteralExpression>();
        // Both text forms must agree before the interpolated expressions are compared in order.
        return check(x.raw_text == y.raw_text, where, "string") &&
               check(x.template_text == y.template_text, where, "string template") &&
               expressions(x.interpolations, y.interpolations, where + ".interpolation");
      }
      case ExpressionKind::instance_expression: {
        const auto& x = a.as<InstanceExpression>();
        const auto& y = b.as<InstanceExpression>();
        // Fields are matched by position, so an instance that sets the same fields in another
        // order is different.
        return check(x.class_name == y.class_name, where, "class name") &&
               texts(x.field_names, y.field_names, where, "field") &&
               expressions(x.field_values, y.field_values, where + ".fields");
      }
      case ExpressionKind::list_literal_expression:
        return expressions(a.as<ListLiteralExpression>().items, b.as<ListLiteralExpression>().items, where);
      case ExpressionKind::set_literal_expression:
        // Items are compared in written order, not as a mathematical set: a literal holding 1, 2
        // differs from one holding 2, 1. Map entries below follow the same rule.
        return expressions(a.as<SetLiteralExpression>().items, b.as<SetLiteralExpression>().items, where);
      case ExpressionKind::map_literal_expression:
        return expressions(a.as<MapLiteralExpression>().entries, b.as<MapLiteralExpression>().entries, where);
      case ExpressionKind::map_entry_expression: {
        const auto& x = a.as<MapEntryExpression>();
        const auto& y = b.as<MapEntryExpression>();
        return expression(*x.key, *y.key, where + ".key") && expression(*x.value, *y.value, where + ".value");
      }
      case ExpressionKind::range_expression: {
        const auto& x = a.as<RangeExpression>();
        const auto& y = b.as<RangeExpression>();
        return expression(*x.low, *y.low, where + ".low") && expression(*x.high, *y.high, where + ".high");
      }
      case ExpressionKind::unary_expression: {
        const auto& x = a.as<UnaryExpression>();
        const auto& y = b.as<UnaryExpression>();
        // The operator is tested before the operand, so a changed operator is reported even when
        // the operand changed too.
        return check(x.op == y.op, where, "unary operator") && expression(*x.operand, *y.operand, where + ".operand");
      }
      case ExpressionKind::binary_expression: {
        const auto& x = a.as<BinaryExpression>();
        const auto& y = b.as<BinaryExpression>();
        // Operands are not treated as interchangeable: "a + b" and "b + a" differ at ".left".
        return check(x.op == y.op, where, "operator") && expression(*x.left, *y.left, where + ".left") &&
               expression(*x.right, *y.right, where + ".right");
      }
      case ExpressionKind::ternary_expression: {
        const auto& x = a.as<TernaryExpression>();
        const auto& y = b.as<TernaryExpression>();
        return expression(*x.condition, *y.condition, where + ".condition") &&
               expression(*x.then_value, *y.then_value, where + ".then") &&
               expression(*x.else_value, *y.else_value, where + ".else");
      }
      // Nothing beyond the kind is compared for these two.
      case ExpressionKind::extern_expression:
      case ExpressionKind::nil_expression:
        return true;
    }
    // As with statements, an expression kind that has no case is taken as equal.
    return true;
  }
};

}  // namespace

// Returns an empty string when the trees match, otherwise the path and reason of the first
// difference. Pass the tree whose line IDs must be kept as a, since IDs missing from it are not
// checked.
std::string firstDifference(Slice<Statement> a, Slice<Statement> b) {
  Comparer c;
  // The boolean result can be dropped because each failing path stores a nonempty message first.
  c.statements(a, b, "top");
  return c.difference;
}

}  // namespace frontend::ast
