/*
 * Turns the syntax trees of script files into symbols, scoped names, divert targets, speakers,
 * identifier uses and semantic tokens, and answers lookups over them. collectFile walks a tree
 * twice into a Collector, first for declarations and then for uses, and store moves the
 * Collector's lists into maps keyed by path in place of that path's old entries. Many stored names
 * are views, so the pools and blocks that own their text must live as long as the lists.
 * `speakers` is a count derived from file_speakers and has to change together with it. The
 * semantic token functions replace a path's tokens alone, so unsaved text can be coloured without
 * indexing it.
 */
#include "analysis/symbol_index.h"

#include <algorithm>
#include <cstring>

#include "frontend/ast_children.h"
#include "log/log.h"
#include "module/module.h"
#include "utils/byte_text.h"

namespace analysis {

namespace {

using frontend::ast::Expression;
using frontend::ast::ExpressionKind;
using frontend::ast::Statement;
using frontend::ast::StatementKind;
using frontend::token::Token;
using utils::arena::Slice;
namespace ast = frontend::ast;

using Symbol = SymbolIndex::Symbol;
using SymbolKind = SymbolIndex::SymbolKind;
using ScopeSymbol = SymbolIndex::ScopeSymbol;
using TypeHint = SymbolIndex::TypeHint;
using TokenClass = SymbolIndex::TokenClass;
using DivertTarget = SymbolIndex::DivertTarget;
using Collector = SymbolIndex::Collector;

constexpr std::string_view kBom = utils::byte_text::kByteOrderMark;

// The line of a list's last statement, or `fallback` for an empty list.
std::uint64_t lastLine(Slice<Statement> list, std::uint64_t fallback) {
  return list.empty() ? fallback : list.back().token.line;
}

std::uint64_t columnOf(const Collector& out, std::uint64_t line, std::uint64_t column) {
  return line == 1 ? column + out.first_line_shift : column;
}

// Positions are stored in 32 bits (sources stay under 4 GiB).
std::uint32_t u32(std::uint64_t v) { return static_cast<std::uint32_t>(v); }

// A longer name is cut to kMaxTokenLength, so its token covers only the start of it.
std::uint32_t tokenLength(std::size_t bytes) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(bytes, SymbolIndex::kMaxTokenLength));
}

// Owned copies, so these names do not depend on the module they were parsed in, which
// collectSource destroys when it returns.
std::vector<std::string> copyNames(Slice<std::string_view> names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (std::string_view n : names) out.emplace_back(n);
  return out;
}

TypeHint typeHintOf(Collector& out, const Expression& init) {
  using Tag = TypeHint::Tag;
  // Goes by the kind of the initial value alone. A call, another variable or a computed value gets
  // the default hint.
  switch (init.kind()) {
    case ExpressionKind::instance_expression:
      return TypeHint{Tag::instance, out.name(init.as<ast::InstanceExpression>().class_name)};
    case ExpressionKind::list_literal_expression:
      return TypeHint{Tag::list, {}};
    case ExpressionKind::set_literal_expression:
      return TypeHint{Tag::set, {}};
    case ExpressionKind::map_literal_expression:
      return TypeHint{Tag::map, {}};
    case ExpressionKind::string_literal_expression:
      return TypeHint{Tag::string, {}};
    case ExpressionKind::number_literal_expression:
      return TypeHint{Tag::number, {}};
    case ExpressionKind::boolean_literal_expression:
      return TypeHint{Tag::bool_, {}};
    default:
      return TypeHint{};
  }
}

// A symbol at a token's position.
Symbol symbolAt(Collector& out, std::string_view name, SymbolKind kind, const Token& at) {
  Symbol s;
  s.name = out.name(name);
  s.line = u32(at.line);
  // Line and column keep the token's own base here, unlike the 0-based semantic tokens made in
  // record.
  s.column = u32(columnOf(out, at.line, at.column));
  s.kind = kind;
  return s;
}

// `namedById`: the name ends with the line ID (an unnamed fork or choice).
Symbol divertLocation(Collector& out, std::string_view qualified, const Token& at, const utils::uuid::UUID& id,
                      bool written, bool namedById = false) {
  // A name is made up only when the item has no name and its ID is not written in the source
  // either.
  const bool madeUp = namedById && !written;
  Symbol s = symbolAt(out, madeUp ? std::string_view() : qualified, SymbolKind::divert_location, at);
  if (madeUp) {
    s.name = out.madeUpName(qualified);
    // symbols.size() is the index this symbol is about to get, so the caller must push the result
    // before any other symbol. store follows these indices to move the names into the file's own
    // block.
    out.made_up_symbols.push_back(out.symbols.size());
  }
  std::memcpy(s.line_id.data(), id.bytes.data(), s.line_id.size());
  s.has_line_id = true;
  s.line_id_written = written;
  return s;
}

void attach(Collector& out, DivertTarget* parent, std::unique_ptr<DivertTarget> target) {
  if (parent != nullptr) {
    // The parent owns its children and the pointer back does not. Only the unique_ptr moves, so a
    // raw pointer to the target taken before this call stays valid.
    target->parent = parent;
    parent->children.push_back(std::move(target));
  } else {
    out.divert_targets.push_back(std::move(target));
  }
}

void addScopeSymbol(Collector& out, std::string_view name, std::uint64_t line, std::uint64_t start, std::uint64_t end,
                    SymbolKind kind, TypeHint hint = {}) {
  out.scope_symbols.push_back(ScopeSymbol{out.name(name), u32(line), u32(start), u32(end), kind, hint});
}

// Records a name as an identifier use and a semantic token of `cls`.
void record(Collector& out, std::string_view name, const Token& at, TokenClass cls) {
  SymbolIndex::collectIdentifierUse(out, name, at.line, at.column);
  const std::uint64_t line = at.line > 0 ? at.line - 1 : 0;
  const std::uint64_t column = (at.column > 0 ? at.column - 1 : 0) + (at.line == 1 ? out.first_line_shift : 0);
  out.semantic_tokens.push_back({static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(column),
                                 tokenLength(name.size()), cls});
}

bool isParam(std::string_view name, Slice<std::string_view> params) {
  return std::find(params.begin(), params.end(), name) != params.end();
}

}  // namespace

// --- Collector -----------------------------------------------------------------

void SymbolIndex::Collector::freeAll() {
  // clear() leaves the vectors their capacity, which semanticParseOf relies on to reuse one
  // Collector for statement after statement. The names in own_names are left alone.
  symbols.clear();
  made_up_symbols.clear();
  file_speakers.clear();
  divert_targets.clear();
  scope_symbols.clear();
  ident_uses.clear();
  semantic_tokens.clear();
}

// --- Small helpers -----------------------------------------------------------------

std::uint64_t SymbolIndex::bomShift(std::string_view source) noexcept {
  return source.starts_with(kBom) ? kBom.size() : 0;
}

std::string SymbolIndex::qualify(std::string_view prefix, std::string_view name) {
  // Without a prefix there is no leading dot: "b" stays "b", and under "a" it becomes "a.b".
  if (prefix.empty()) return std::string(name);
  std::string q;
  q.reserve(prefix.size() + 1 + name.size());
  q.append(prefix);
  q.push_back('.');
  q.append(name);
  return q;
}

std::unique_ptr<DivertTarget> SymbolIndex::createDivertTarget(Collector& out, bool isFork, std::string_view name,
                                                              std::string_view prefix, std::uint64_t startLine,
                                                              std::uint64_t endLine) {
  auto t = std::make_unique<DivertTarget>();
  // The joined name is a temporary that dies with this statement, so it goes through keptName and
  // not name.
  t->qualified_name = out.keptName(qualify(prefix, name));
  t->name = out.name(name);
  t->start_line = u32(startLine);
  t->end_line = u32(endLine);
  t->is_fork = isFork;
  return t;
}

void SymbolIndex::collectIdentifierUse(Collector& out, std::string_view name, std::uint64_t line,
                                       std::uint64_t column) {
  out.ident_uses.push_back(IdentUse{out.name(name), u32(line), u32(columnOf(out, line, column))});
}

// --- Declaration walk -------------------------------------------------------------

void SymbolIndex::collectFromStatements(Slice<Statement> statements, std::uint64_t scopeStart, std::uint64_t scopeEnd,
                                        DivertTarget* parent, std::string_view prefix, bool topLevel,
                                        Collector& out) {
  // scopeStart and scopeEnd are the lines given to names declared in this list, and parent and
  // prefix say where its divert targets hang. topLevel is true only for the list collectFile
  // passes; there declarations become symbols that other files can look up, elsewhere they become
  // scope symbols.
  for (const Statement& st : statements) {
    switch (st.kind()) {
      case StatementKind::block_statement:
        // A bare block keeps the surrounding range, but what it declares is no longer top level,
        // even in a block directly in the file.
        collectFromStatements(st.as<ast::BlockStatement>().statements, scopeStart, scopeEnd, parent, prefix, false,
                              out);
        break;

      case StatementKind::bough_statement: {
        const auto& b = st.as<ast::BoughStatement>();
        const std::uint64_t nameLine = b.name_token.line;
        // A top-level bough gets two symbols: this one under its plain name and the divert
        // location below under its qualified name. A nested one gets only the location.
        if (topLevel) out.symbols.push_back(symbolAt(out, b.name, SymbolKind::bough, b.name_token));
        const std::uint64_t end = lastLine(b.body, nameLine);
        auto target = createDivertTarget(out, false, b.name, prefix, nameLine, end);
        // Taken before attach moves the unique_ptr away; the body's targets need it as their
        // parent.
        DivertTarget* node = target.get();
        out.symbols.push_back(divertLocation(out, node->qualified_name, b.name_token, b.line_id, b.id_token.has_value()));
        attach(out, parent, std::move(target));
        collectFromStatements(b.body, nameLine, end, node, node->qualified_name, false, out);
        break;
      }

      case StatementKind::fork_statement: {
        const auto& f = st.as<ast::ForkStatement>();
        if (f.name) {
          const std::uint64_t end = f.header_token.line;
          auto target = createDivertTarget(out, true, *f.name, prefix, st.token.line, end);
          DivertTarget* node = target.get();
          out.symbols.push_back(divertLocation(out, node->qualified_name, st.token, f.line_id, f.id_token.has_value()));
          attach(out, parent, std::move(target));
          collectFromStatements(f.body, st.token.line, end, node, node->qualified_name, false, out);
        } else {
          // An unnamed fork makes no divert target. It is only a location under its line ID, and
          // targets in its body hang under the surrounding parent with the prefix unchanged.
          out.symbols.push_back(divertLocation(out, qualify(prefix, f.line_id.view()), st.token, f.line_id, f.id_token.has_value(), true));
          collectFromStatements(f.body, scopeStart, scopeEnd, parent, prefix, false, out);
        }
        break;
      }

      case StatementKind::choice_statement: {
        const auto& c = st.as<ast::ChoiceStatement>();
        // A choice, named or not, adds a location but no target, so its name does not become part
        // of the paths of what its body declares.
        const std::string_view own = c.name ? *c.name : c.line_id.view();
        out.symbols.push_back(divertLocation(out, qualify(prefix, own), st.token, c.line_id, c.id_token.has_value(), !c.name));
        collectFromStatements(c.body, scopeStart, lastLine(c.body, scopeStart), parent, prefix, false, out);
        break;
      }

      case StatementKind::dialogue_statement: {
        const auto& d = st.as<ast::DialogueStatement>();
        // Added once per dialogue line, repeats included: a speaker with three lines counts three
        // in `speakers`, and removeFile takes the same three away.
        if (d.speaker) out.file_speakers.push_back(out.name(*d.speaker));
        break;
      }

      case StatementKind::enum_statement: {
        const auto& e = st.as<ast::EnumStatement>();
        if (topLevel) {
          // Only a top-level enum keeps its values. A nested one is known by name and range, and
          // lookupEnumInfo does not find it.
          Symbol s = symbolAt(out, e.name, SymbolKind::enum_, e.name_token);
          s.enum_values = std::make_unique<std::vector<std::string>>(copyNames(e.values));
          out.symbols.push_back(std::move(s));
        } else {
          addScopeSymbol(out, e.name, e.name_token.line, scopeStart, scopeEnd, SymbolKind::enum_);
        }
        break;
      }

      case StatementKind::class_statement: {
        const auto& c = st.as<ast::ClassStatement>();
        if (topLevel) {
          Symbol s = symbolAt(out, c.name, SymbolKind::class_, c.name_token);
          auto info = std::make_unique<ClassInfo>();
          info->field_names = copyNames(c.field_names);
          // Only the names of the methods are taken. Their bodies are not walked here, so
          // parameters and variables inside methods get no scope symbols.
          for (const Statement& m : c.methods) {
            if (const auto* fn = m.getIf<ast::FunctionStatement>()) info->method_names.emplace_back(fn->name);
          }
          s.class_info = std::move(info);
          out.symbols.push_back(std::move(s));
        } else {
          addScopeSymbol(out, c.name, c.name_token.line, scopeStart, scopeEnd, SymbolKind::class_);
        }
        break;
      }

      case StatementKind::function_statement: {
        const auto& fn = st.as<ast::FunctionStatement>();
        const std::uint64_t nameLine = fn.name_token.line;
        if (topLevel) {
          Symbol s = symbolAt(out, fn.name, SymbolKind::function, fn.name_token);
          s.params = copyNames(fn.parameters);
          out.symbols.push_back(std::move(s));
        } else {
          addScopeSymbol(out, fn.name, nameLine, scopeStart, scopeEnd, SymbolKind::function);
        }
        // An extern function adds no scope symbols for its parameters. At top level their names
        // are still kept in the symbol's params.
        if (!fn.is_extern) {
          const std::uint64_t end = lastLine(fn.body, nameLine);
          for (std::string_view p : fn.parameters) addScopeSymbol(out, p, nameLine, nameLine, end, SymbolKind::variable);
          // A function is no divert target, so targets within its body keep the surrounding parent
          // and prefix.
          collectFromStatements(fn.body, nameLine, end, parent, prefix, false, out);
        }
        break;
      }

      case StatementKind::variable_statement: {
        const auto& v = st.as<ast::VariableStatement>();
        // Worked out for both cases: a nested variable carries its hint in the scope symbol.
        TypeHint hint = typeHintOf(out, v.value);
        if (topLevel) {
          Symbol s = symbolAt(out, v.name, SymbolKind::variable, v.name_token);
          s.value_type = hint;
          s.is_mutable = v.is_mutable;
          out.symbols.push_back(std::move(s));
        } else {
          addScopeSymbol(out, v.name, v.name_token.line, scopeStart, scopeEnd, SymbolKind::variable, hint);
        }
        break;
      }

      case StatementKind::for_statement: {
        const auto& f = st.as<ast::ForStatement>();
        const std::uint64_t end = lastLine(f.body, st.token.line);
        // The loop variable is known from the line of the loop to the last statement of its body,
        // or on that one line when the body is empty.
        addScopeSymbol(out, f.variable_name, f.variable_token.line, st.token.line, end, SymbolKind::variable);
        collectFromStatements(f.body, st.token.line, end, parent, prefix, false, out);
        break;
      }

      case StatementKind::if_statement: {
        const auto& i = st.as<ast::IfStatement>();
        const std::uint64_t line = st.token.line;
        collectFromStatements(i.then_branch, line, lastLine(i.then_branch, line), parent, prefix, false, out);
        if (i.else_branch) {
          collectFromStatements(*i.else_branch, line, lastLine(*i.else_branch, line), parent, prefix, false, out);
        }
        break;
      }

      case StatementKind::while_statement: {
        const auto& w = st.as<ast::WhileStatement>();
        collectFromStatements(w.body, st.token.line, lastLine(w.body, st.token.line), parent, prefix, false, out);
        break;
      }

      case StatementKind::switch_statement:
        collectFromStatements(st.as<ast::SwitchStatement>().prongs, scopeStart, scopeEnd, parent, prefix, false, out);
        break;

      case StatementKind::switch_prong_statement: {
        const auto& p = st.as<ast::SwitchProngStatement>();
        // A prong's names start at the surrounding scope's first line and end with the prong's
        // last statement.
        collectFromStatements(p.body, scopeStart, lastLine(p.body, scopeStart), parent, prefix, false, out);
        break;
      }

      // These declare nothing and hold no statement list to walk. There is no default label, so a
      // compiler that warns about unhandled enumerators points here when a kind is added.
      case StatementKind::expression_statement:
      case StatementKind::include_statement:
      case StatementKind::divert_statement:
      case StatementKind::return_value_statement:
      case StatementKind::return_void_statement:
      case StatementKind::fin_statement:
      case StatementKind::break_statement:
      case StatementKind::continue_statement:
      case StatementKind::comment_statement:
        break;
    }
  }
}

// --- Use walk ----------------------------------------------------------------------

void SymbolIndex::collectIdentifiersFromStatements(Slice<Statement> statements, Collector& out,
                                                   Slice<std::string_view> params) {
  for (const Statement& st : statements) collectIdentifiersFromStatement(st, out, params);
}

// `params` holds the parameters of the innermost function and is passed by value: a change made
// for one statement reaches its children but not the statements after it.
void SymbolIndex::collectIdentifiersFromStatement(const Statement& st, Collector& out,
                                                  Slice<std::string_view> params) {
  // What the statement itself names; its children follow in field order.
  switch (st.kind()) {
    case StatementKind::bough_statement: {
      const auto& b = st.as<ast::BoughStatement>();
      record(out, b.name, b.name_token, TokenClass::bough);
      // Within a bough the parameters of an enclosing function no longer count, so a use of such a
      // name is classed as a variable.
      params = {};
      break;
    }

    case StatementKind::dialogue_statement: {
      const auto& d = st.as<ast::DialogueStatement>();
      if (d.speaker) {
        // The name starts just after the leading ":"; no identifier use.
        const Token& colon = st.token;
        // Tokens are 0-based and columns 1-based, so the colon's own column is already that of the
        // byte after it: a colon in column 1 puts the name at 1.
        const std::uint64_t line = colon.line > 0 ? colon.line - 1 : 0;
        const std::uint64_t column =
            std::max<std::uint64_t>(colon.column, 1) + (colon.line == 1 ? out.first_line_shift : 0);
        out.semantic_tokens.push_back({static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(column),
                                       tokenLength(d.speaker->size()), TokenClass::speaker});
      }
      break;
    }

    case StatementKind::enum_statement: {
      const auto& e = st.as<ast::EnumStatement>();
      record(out, e.name, e.name_token, TokenClass::enum_name);
      break;
    }

    case StatementKind::class_statement: {
      // The field defaults see the enclosing parameters; each method, a
      // function statement, brings its own.
      const auto& c = st.as<ast::ClassStatement>();
      record(out, c.name, c.name_token, TokenClass::class_name);
      break;
    }

    case StatementKind::function_statement: {
      const auto& fn = st.as<ast::FunctionStatement>();
      record(out, fn.name, fn.name_token, TokenClass::function);
      // Replaces the outer parameters and does not add to them, so a nested function's body sees
      // only its own.
      params = fn.parameters;
      break;
    }

    case StatementKind::variable_statement: {
      const auto& v = st.as<ast::VariableStatement>();
      record(out, v.name, v.name_token, TokenClass::variable);
      break;
    }

    case StatementKind::divert_statement: {
      const auto& d = st.as<ast::DivertStatement>();
      // Each part of a path is a use of its own with its own token. The double bound leaves out
      // parts that have no token to place them.
      for (std::size_t i = 0; i < d.path_parts.size() && i < d.path_tokens.size(); ++i) {
        record(out, d.path_parts[i], d.path_tokens[i], TokenClass::divert_target);
      }
      break;
    }

    default:
      break;
  }
  ast::forEachChild(st, ast::Overloaded{
                            [&](const Statement& child) { collectIdentifiersFromStatement(child, out, params); },
                            [&](const Expression& child) { collectIdentifiersFromExpression(child, out, params); },
                        });
}

void SymbolIndex::collectIdentifiersFromExpression(const Expression& e, Collector& out,
                                                   Slice<std::string_view> params) {
  switch (e.kind()) {
    case ExpressionKind::variable_expression: {
      const std::string_view name = e.as<ast::VariableExpression>().name;
      // Decided by name alone: a local variable named like a parameter is classed as a parameter
      // too.
      record(out, name, e.token, isParam(name, params) ? TokenClass::parameter : TokenClass::variable);
      return;
    }
    case ExpressionKind::function_call_expression: {
      // A callee named directly is a function; the arguments follow.
      const auto& call = e.as<ast::FunctionCallExpression>();
      const auto* named = call.callee != nullptr ? call.callee->getIf<ast::VariableExpression>() : nullptr;
      // Any other callee is walked with the generic children below.
      if (named == nullptr) break;
      record(out, named->name, call.callee->token, TokenClass::function);
      for (const Expression& arg : call.arguments) collectIdentifiersFromExpression(arg, out, params);
      // Returning skips the generic walk, which would visit the callee again and record it a
      // second time, as a variable.
      return;
    }
    case ExpressionKind::instance_expression: {
      const auto& inst = e.as<ast::InstanceExpression>();
      record(out, inst.class_name, inst.class_name_token, TokenClass::class_name);
      break;
    }
    default:
      break;
  }
  ast::forEachChild(e, [&](const Expression& child) { collectIdentifiersFromExpression(child, out, params); });
}

void SymbolIndex::collectFile(Slice<Statement> statements, std::string_view source, Collector& out) {
  out.first_line_shift = bomShift(source);
  collectFromStatements(statements, 1, lastLine(statements, 1), nullptr, {}, true, out);
  collectIdentifiersFromStatements(statements, out, {});
}

// --- Storing and removing ------------------------------------------------------

namespace {

void sortTokens(std::vector<SymbolIndex::SemanticToken>& tokens) {
  // The walk follows the order of a node's fields, which need not be that of the text. Tokens at
  // the same position keep the order of the walk.
  std::stable_sort(tokens.begin(), tokens.end(), [](const auto& a, const auto& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
}

}  // namespace

void SymbolIndex::store(std::string_view path, Collector&& c) {
  // Must come first: it takes the file's old speakers out of the counts before the new ones are
  // added, and drops an old block of made-up names that the new version may not need.
  removeFile(path);
  sortTokens(c.semantic_tokens);
  // Names the walk interned in its own pool live on in the index's.
  names.absorb(std::move(c.own_names));
  for (std::string_view s : c.file_speakers) {
    auto it = speakers.find(s);
    if (it == speakers.end()) {
      speakers.emplace(std::string(s), 1);
    } else {
      ++it->second;
    }
  }
  // The lists are kept as long as the file is indexed: no room left from
  // growing them.
  c.symbols.shrink_to_fit();
  c.file_speakers.shrink_to_fit();
  c.divert_targets.shrink_to_fit();
  c.scope_symbols.shrink_to_fit();
  c.ident_uses.shrink_to_fit();
  c.semantic_tokens.shrink_to_fit();
  const std::string key(path);
  // The made-up names, moved into one block of the file's own.
  std::size_t madeUpBytes = 0;
  // Two passes, so that the block is allocated once at its full size. The names are views into it,
  // and growing it would leave the earlier ones dangling.
  for (std::size_t i : c.made_up_symbols) madeUpBytes += c.symbols[i].name.size();
  if (madeUpBytes > 0) {
    auto block = std::make_unique<char[]>(madeUpBytes);
    char* at = block.get();
    for (std::size_t i : c.made_up_symbols) {
      std::string_view& name = c.symbols[i].name;
      std::memcpy(at, name.data(), name.size());
      name = std::string_view(at, name.size());
      at += name.size();
    }
    // Only the pointer moves into the map, the bytes stay where they are, so the views set above
    // remain valid.
    made_up_names.insert_or_assign(key, std::move(block));
  }
  symbols.insert_or_assign(key, std::move(c.symbols));
  file_speakers.insert_or_assign(key, std::move(c.file_speakers));
  divert_targets.insert_or_assign(key, std::move(c.divert_targets));
  scope_symbols.insert_or_assign(key, std::move(c.scope_symbols));
  ident_uses.insert_or_assign(key, std::move(c.ident_uses));
  semantic_tokens.insert_or_assign(key, std::move(c.semantic_tokens));
  c.freeAll();
}

void SymbolIndex::removeFile(std::string_view path) {
  // Speakers are counted down while the file's list still exists, and one that reaches 0 is
  // dropped. `path` must not be a view of a key in these maps, because the first erase would
  // destroy it before the later searches. Interned names stay in the pool, since other files may
  // use them.
  if (auto it = file_speakers.find(path); it != file_speakers.end()) {
    for (std::string_view s : it->second) {
      auto sp = speakers.find(s);
      if (sp != speakers.end() && --sp->second == 0) speakers.erase(sp);
    }
    file_speakers.erase(it);
  }
  // Goes before the made-up names, because some symbols are views into that block.
  if (auto it = symbols.find(path); it != symbols.end()) symbols.erase(it);
  if (auto it = made_up_names.find(path); it != made_up_names.end()) made_up_names.erase(it);
  if (auto it = divert_targets.find(path); it != divert_targets.end()) divert_targets.erase(it);
  if (auto it = scope_symbols.find(path); it != scope_symbols.end()) scope_symbols.erase(it);
  if (auto it = ident_uses.find(path); it != ident_uses.end()) ident_uses.erase(it);
  if (auto it = semantic_tokens.find(path); it != semantic_tokens.end()) semantic_tokens.erase(it);
}

void SymbolIndex::rebuildSpeakers() {
  // Counts afresh from file_speakers. absorb needs this: where both indexes hold a path one list
  // replaces the other, so adding the two counts would count that file twice.
  speakers.clear();
  for (const auto& [path, list] : file_speakers) {
    for (std::string_view s : list) {
      if (auto it = speakers.find(s); it != speakers.end()) {
        ++it->second;
      } else {
        speakers.emplace(std::string(s), 1);
      }
    }
  }
}

void SymbolIndex::absorb(SymbolIndex&& other) {
  auto take = [](auto& into, auto& from) {
    while (!from.empty()) {
      // Taking the nodes out lets keys and lists move without a copy and leaves `from` empty at
      // the end. For a path in both indexes the other one's entry wins.
      auto node = from.extract(from.begin());
      into.insert_or_assign(std::move(node.key()), std::move(node.mapped()));
    }
  };
  take(symbols, other.symbols);
  take(made_up_names, other.made_up_names);
  take(file_speakers, other.file_speakers);
  take(divert_targets, other.divert_targets);
  take(scope_symbols, other.scope_symbols);
  take(ident_uses, other.ident_uses);
  take(semantic_tokens, other.semantic_tokens);
  // The lists just taken hold views into the other index's names, so the pool has to come along.
  names.absorb(std::move(other.names));
  other.speakers.clear();
  rebuildSpeakers();
}

namespace {

// Parses the file at `path` as indexing does, its text read from disk or,
// when `text` is given, that text (a tab's, unsaved edits and all), and runs
// both walks into `out`. Syntax errors are recorded on the module; whatever
// parsed is collected. Fails when the file cannot be loaded or the parse was
// cancelled (nothing collected then).
Result<void> collectSource(std::string_view path, const std::string_view* text, const std::atomic<bool>* cancel,
                           SymbolIndex::Collector& out) {
  auto m = module::Module::init(path);
  if (!m) {
    logging::scoped(logging::Scope::qorl).warn("SymbolIndex Module.init ", path, ": ", m.error());
    return std::unexpected(m.error());
  }
  (*m)->cancel = cancel;
  module::File& file = *(*m)->main_file;
  // With a text given the file's own content is not read. The path still serves to set up the
  // module.
  if (text != nullptr) {
    file.setSource(*text);
  } else if (auto r = file.loadSource(); !r) {
    logging::scoped(logging::Scope::qorl).warn("SymbolIndex loadSource ", path, ": ", r.error());
    return std::unexpected(r.error());
  }
  const auto built = file.buildTree();
  // A cancelled parse is told apart from a faulty one: its tree may be cut short anywhere, so it
  // must not be indexed.
  if (!built && built.error() == Error::Cancelled) return std::unexpected(Error::Cancelled);
  // An error with tree_built set is accepted, which keeps a file with a syntax error indexed as
  // far as it parsed. Without a tree there must be an error to return, hence ParserError when the
  // build reported none.
  if (!file.tree_built) return std::unexpected(built ? Error::ParserError : built.error());
  // The module with its source and tree is destroyed on return, so what `out` keeps must not point
  // into them.
  SymbolIndex::collectFile(file.statements, file.source.value_or(std::string_view()), out);
  return {};
}

}  // namespace

// The old entries go before the parse, so a file that cannot be read, or whose parse is cancelled,
// ends up absent from the index and not listed with outdated content.
void SymbolIndex::indexFile(std::string_view path, const std::atomic<bool>* cancel) {
  removeFile(path);
  Collector c(&names);
  if (!collectSource(path, nullptr, cancel, c)) return;
  store(path, std::move(c));
}

void SymbolIndex::replaceSemanticTokens(std::string_view path, Slice<Statement> statements, std::string_view source) {
  Collector c;
  c.keep_names = false;  // only the tokens are kept
  // Runs both walks, but everything except the tokens is dropped with `c`. The path's symbols,
  // uses and speakers stay as last indexed.
  collectFile(statements, source, c);
  sortTokens(c.semantic_tokens);
  c.semantic_tokens.shrink_to_fit();
  // Searching first spares building a string key when the path is already there.
  if (auto it = semantic_tokens.find(path); it != semantic_tokens.end()) {
    it->second = std::move(c.semantic_tokens);
  } else {
    semantic_tokens.emplace(std::string(path), std::move(c.semantic_tokens));
  }
}

namespace {

// The editor's text is parsed alone, in a module without a folder, so every
// include in it fails to resolve. Those errors say nothing about the text
// itself: a file that includes another must still get fresh colours.
bool onlyIncludeErrors(const frontend::error::CompilerErrors& errors) {
  // Compared with the start of the messages, so these must match the wording used where the errors
  // are raised. After a change there, a text with an include would yield no tokens.
  static constexpr std::string_view kIncludeErrors[] = {
      "Cannot include. Current file path not set", "Could not resolve include path '", "Include file '"};
  // Warnings and infos do not count, and a list without errors passes.
  return std::ranges::all_of(errors, [](const frontend::error::CompilerErr& e) {
    return e.severity != frontend::error::Severity::error ||
           std::ranges::any_of(kIncludeErrors, [&](std::string_view prefix) { return e.message.starts_with(prefix); });
  });
}

}  // namespace

std::optional<std::vector<SymbolIndex::SemanticToken>> SymbolIndex::semanticTokensOf(std::string_view text) {
  auto parsed = semanticParseOf(text);
  if (!parsed) return std::nullopt;
  return std::move(parsed->tokens);
}

std::optional<SymbolIndex::SemanticParse> SymbolIndex::semanticParseOf(std::string_view text,
                                                                     const std::atomic<bool>* cancel) {
  auto m = module::Module::initWithoutRoot();
  m->cancel = cancel;
  // The empty path gives the module no folder to resolve includes against.
  auto file = m->addFileAtPath("");
  if (!file) return std::nullopt;
  // The text is read where it lies, and each top-level statement is walked
  // as soon as it is parsed, then forgotten: the parse of a long story
  // fills the memory of one statement over and over (warm pages) rather
  // than a tree of the whole story in fresh ones. The tokens of one
  // statement are the same whether the walk sees it alone or among the
  // others, and a statement's tokens, once sorted, come after the ones
  // before it unless two statements share a line.
  (*file)->borrowSource(text);
  SemanticParse out;
  Collector c;
  c.keep_names = false;  // only the tokens are kept
  bool inOrder = true;
  const auto built = (*file)->streamTree([&](std::span<const Statement> group) {
    for (const Statement& st : group) {
      // Comments get no entry in `starts`, though they still pass through the walk below.
      if (st.kind() == StatementKind::comment_statement) continue;
      out.starts.push_back({st.token.start, u32(st.token.line > 0 ? st.token.line - 1 : 0)});
    }
    collectFile(Slice<Statement>{group.data(), group.size()}, text, c);
    if (c.semantic_tokens.empty()) return;
    sortTokens(c.semantic_tokens);
    if (!out.tokens.empty()) {
      const SemanticToken& last = out.tokens.back();
      const SemanticToken& first = c.semantic_tokens.front();
      // Both sides are sorted, so comparing the last token so far with the first new one is enough
      // to tell whether the joined list is still in order. Only a failed comparison costs the full
      // sort at the end.
      if (first.line < last.line || (first.line == last.line && first.column < last.column)) inOrder = false;
    }
    out.tokens.insert(out.tokens.end(), c.semantic_tokens.begin(), c.semantic_tokens.end());
    c.freeAll();  // the lists keep their room for the next statement
  });
  if (!(*file)->tree_built) return std::nullopt;
  // A failed build is accepted only if it is a parser error made up of include errors alone. A
  // cancelled parse or a real syntax error gives no result, so the caller can keep what it had.
  if (!built && (built.error() != Error::ParserError || !onlyIncludeErrors(m->errors))) return std::nullopt;
  if (!inOrder) sortTokens(out.tokens);
  return out;
}

// Returns the tokens the path had before, or an empty list if it had none, so the caller decides
// what becomes of them.
SymbolIndex::SemanticTokens SymbolIndex::setSemanticTokens(std::string_view path, SemanticTokens tokens) {
  if (auto it = semantic_tokens.find(path); it != semantic_tokens.end()) {
    std::swap(it->second, tokens);
    return tokens;
  }
  semantic_tokens.emplace(std::string(path), std::move(tokens));
  return {};
}

bool SymbolIndex::refreshSemanticTokens(std::string_view path, std::string_view text) {
  auto tokens = semanticTokensOf(text);
  // On a failed parse the old tokens stay, so text that is broken while being typed keeps its last
  // colours.
  if (!tokens) return false;
  (void)setSemanticTokens(path, std::move(*tokens));
  return true;
}

// --- Lookups ---------------------------------------------------------------------

const SymbolIndex::Symbol* SymbolIndex::findTopLevelSymbol(std::string_view name) const {
  // Compares with symbols of any kind, so the qualified name of a nested divert location matches
  // as well. If several files hold the name, the map's order decides. The pointer holds only until
  // that file is stored again or removed.
  for (const auto& [path, list] : symbols) {
    for (const Symbol& s : list) {
      if (s.name == name) return &s;
    }
  }
  return nullptr;
}

// Finds top-level classes only, since nested ones are stored as scope symbols without their fields
// and methods.
const SymbolIndex::ClassInfo* SymbolIndex::lookupClassInfo(std::string_view name) const {
  for (const auto& [path, list] : symbols) {
    for (const Symbol& s : list) {
      if (s.kind == SymbolKind::class_ && s.name == name) return s.class_info.get();
    }
  }
  return nullptr;
}

const std::vector<std::string>* SymbolIndex::lookupEnumInfo(std::string_view name) const {
  for (const auto& [path, list] : symbols) {
    for (const Symbol& s : list) {
      if (s.kind == SymbolKind::enum_ && s.name == name) return s.enum_values.get();
    }
  }
  return nullptr;
}

const SymbolIndex::DivertTarget* SymbolIndex::findDivertTargetRecursive(const DivertTarget& target,
                                                                       std::string_view name) {
  // Compares the plain name, not the qualified one, and goes depth first: a match deep under the
  // first child comes before one directly under the second.
  if (target.name == name) return &target;
  for (const auto& child : target.children) {
    if (const DivertTarget* found = findDivertTargetRecursive(*child, name)) return found;
  }
  return nullptr;
}

namespace {

Result<std::string> readThroughModule(const std::string& path) {
  auto m = module::Module::init(path);
  if (!m) return std::unexpected(m.error());
  module::File& file = *(*m)->main_file;
  if (auto r = file.loadSource(); !r) return std::unexpected(r.error());
  if (!file.source) return std::unexpected(Error::FileSourceNotLoaded);
  // Copied, because the module that owns the source ends with this function.
  return std::string(*file.source);
}

// The text of 1-based line `line` without surrounding spaces, tabs and
// carriage returns; empty for line 0 or past the end. `starts` caches the
// offsets of the lines found so far.
std::string contextLine(std::string_view source, std::uint64_t line, std::vector<std::size_t>& starts) {
  if (line == 0) return {};
  if (starts.empty()) starts.push_back(0);
  while (starts.size() < line) {
    const std::size_t from = starts.back();
    if (from > source.size()) return {};
    const auto lf = source.find('\n', from);
    // One past the end marks "no further line".
    starts.push_back(lf == std::string_view::npos ? source.size() + 1 : lf + 1);
  }
  const std::size_t begin = starts[line - 1];
  if (begin > source.size()) return {};
  std::size_t end = source.find('\n', begin);
  if (end == std::string_view::npos) end = source.size();
  std::string_view text = source.substr(begin, end - begin);
  constexpr std::string_view kBlank = " \t\r";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlank);
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::vector<SymbolIndex::Reference> SymbolIndex::findReferencesInternal(std::string_view name,
                                                                        std::size_t maxResults) const {
  std::vector<Reference> results;
  std::vector<std::size_t> starts;
  for (const auto& [path, uses] : ident_uses) {
    // 0 means no limit. The limit applies before the sort, so a limited result holds the first
    // matches in the map's order, not the lowest paths.
    if (maxResults != 0 && results.size() >= maxResults) break;
    // Tested before the text is read, so files without a match cost no read.
    const bool any = std::any_of(uses.begin(), uses.end(), [&](const IdentUse& u) { return u.name == name; });
    if (!any) continue;
    auto text = read_file ? read_file(path) : readThroughModule(path);
    // A file that cannot be read is left out, its matches included.
    if (!text) continue;
    // The cached line starts belong to the previous file's text.
    starts.clear();
    for (const IdentUse& u : uses) {
      if (maxResults != 0 && results.size() >= maxResults) break;
      if (u.name != name) continue;
      // The position comes from the last indexing, the context line from the text as read now.
      results.push_back(Reference{path, u.line, u.column, contextLine(*text, u.line, starts)});
    }
  }
  // Stable and without comparing columns: several uses on one line keep the order in which they
  // were collected.
  std::stable_sort(results.begin(), results.end(), [](const Reference& a, const Reference& b) {
    const int c = a.path.compare(b.path);
    return c != 0 ? c < 0 : a.line < b.line;
  });
  results.shrink_to_fit();
  return results;
}

Result<std::vector<SymbolIndex::Reference>> SymbolIndex::referencesInText(std::string_view path, std::string_view text,
                                                                         std::string_view name) {
  // A Collector of its own, so the search stores nothing in any index.
  Collector c;
  if (auto r = collectSource(path, &text, nullptr, c); !r) return std::unexpected(r.error());
  std::vector<Reference> out;
  std::vector<std::size_t> starts;
  for (const IdentUse& u : c.ident_uses) {
    if (u.name == name) out.push_back(Reference{std::string(path), u.line, u.column, contextLine(text, u.line, starts)});
  }
  c.freeAll();
  // Uses arrive in the order of the walk, so they are put in text order here.
  std::ranges::sort(out, [](const Reference& a, const Reference& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
  return out;
}

}  // namespace analysis
