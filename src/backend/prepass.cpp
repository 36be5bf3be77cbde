// The prepass: boughs, forks and choices become anchors, and functions, enums
// and classes become named constants, before any code is written, so that
// code may refer to declarations further down or in other files.
#include <algorithm>
#include <string>

#include "backend/compiler.h"
#include "backend/compiler_internal.h"
#include "module/module.h"

namespace backend::compiler {

using types::value::Value;
using namespace detail;

// The lookup key is the qualified name. A name with no recorded token gives no note, and since the
// result is already optional, failRedeclared can hand it straight to fail.
std::optional<std::string> Compiler::previousDeclNote(std::string_view name) const {
  const Token* found = declaration_tokens_.find(name);
  if (found == nullptr) return std::nullopt;
  const Token& tok = *found;
  std::string file = "?";
  // The bounds check keeps a file number outside the module's table from being looked up; the note
  // then shows '?' as the file, with the line number still given.
  if (tok.file < fileCount(module_)) file = std::string(baseName(filePathAt(module_, static_cast<std::uint32_t>(tok.file))));
  return "previous declaration at " + file + ":" + std::to_string(tok.line);
}

// `shown` is the name as the message prints it, `qualified` the key under which the first
// declaration was recorded. For a bough `b` inside `a`, the message says 'b' while the lookup uses
// "a.b".
Result<void> Compiler::failRedeclared(std::string_view kind_word, std::string_view shown, const Token& token,
                                      const Token* end, std::string_view qualified) {
  auto note = previousDeclNote(qualified);
  return fail(Error::CompilerError, token, end,
              std::string(kind_word) + " '" + std::string(shown) + "' is already declared", std::move(note));
}

// Remembers the first token that carries an ID and reports a later one. registerAnchor passes
// `anchor` as true and gets an error; compileDialogue passes false and gets a warning. Both share
// one table, so a dialogue line is also checked against the anchors claimed in the prepass.
Result<void> Compiler::claimLineId(const utils::uuid::UUID& id, const Token& idToken, bool anchor) {
  // A marker that holds no valid ID (the writer's typo, kept as typed and
  // marked in the editor) names nothing, so it collides with nothing.
  if (id.isNil()) return {};
  // The table holds a view of its key, so the ID's text is put through keep first. An insert for a
  // key already there changes nothing and hands back the earlier token, which the note below
  // points to.
  const auto [first, added] = written_line_ids_.insert(keep(id.view()), idToken);
  // Meeting the same token again is not a second use: the marker is compared with itself, so
  // compiling one statement twice raises nothing.
  if (added || *first == idToken) return {};
  std::string where = "?";
  if (first->file < fileCount(module_)) where = std::string(baseName(filePathAt(module_, static_cast<std::uint32_t>(first->file))));
  std::string note = "first used at " + where + ":" + std::to_string(first->line);
  std::string message = "Line ID @" + std::string(id.view()) + " is used twice";
  if (anchor) {
    return fail(Error::CompilerError, idToken, nullptr, std::move(message), std::move(note),
                "give one of them a fresh ID");
  }
  // Compilation goes on after this, unlike the anchor case, because a dialogue line is not a place
  // that code is looked up by.
  warn(idToken, nullptr, std::move(message) + "; the translations of these lines collide", std::move(note));
  return {};
}

// Compares the whole name. When registerAnchor passes a dotted path such as "a.b", the last part
// alone does not match.
bool isReservedGlobalName(std::string_view name) noexcept {
  return std::find(std::begin(kReservedGlobalNames), std::end(kReservedGlobalNames), name) !=
         std::end(kReservedGlobalNames);
}

// Makes one anchor: a global symbol in the root scope, an AnchorObj on the heap and a named
// constant that holds it. The steps that can refuse the name or the ID come first, before a slot
// is taken. `qualified` must be the full path, and name_path_ must still be the path of the
// parent, so callers push the new name after this returns.
Result<std::uint32_t> Compiler::registerAnchor(std::string qualified, utils::uuid::UUID id,
                                               const std::optional<Token>& idToken, const Token& token,
                                               std::optional<std::string> save_segment) {
  // The bare error code is deliberate input for the callers: they know whether to say Bough, Fork
  // or Choice and turn it into a message through failRedeclared.
  if (findNamedConstant(qualified)) return std::unexpected(Error::SymbolAlreadyDeclared);
  if (isReservedGlobalName(qualified)) {
    return fail(Error::CompilerError, token, nullptr,
                "'" + qualified + "' is reserved: save files use it for their own data", std::nullopt,
                "choose another name");
  }
  // The ID as written is claimed before a missing one is replaced, so generated IDs do not enter
  // the table of written ones.
  if (idToken) {
    if (auto r = claimLineId(id, *idToken, true); !r) return std::unexpected(r.error());
  }
  // A marker that holds no valid ID counts as none: the anchor gets an ID
  // of its own, as an anchor without a marker does.
  const bool idWritten = idToken.has_value() && !id.isNil();
  // idWritten has to be settled before this line, since afterwards the ID is no longer nil whether
  // or not the source held one.
  if (id.isNil()) id = utils::uuid::UUID::make();
  // Anchors take their slot from the root scope at whatever depth they are nested, so they share
  // one numbering, and one limit, with the global variables.
  auto sym = root_scope_->define(qualified, false);
  if (!sym) return std::unexpected(sym.error());
  // Slots count from 0, so the index equal to kMaxGlobals already belongs to one name too many;
  // the message adds 1 to give its place in the count.
  if ((*sym)->index >= kMaxGlobals) {
    return fail(Error::CompilerError, token, nullptr,
                "Too many globals and anchors: this is number " + std::to_string((*sym)->index + 1) + " (at most " +
                    std::to_string(kMaxGlobals) + ")");
  }
  (*sym)->id = id;
  (*sym)->id_written = idWritten;
  std::optional<std::uint32_t> parent;
  if (!name_path_.empty()) {
    std::string path;
    for (std::size_t i = 0; i < name_path_.size(); ++i) {
      if (i != 0) path.push_back('.');
      path.append(name_path_[i]);
    }
    // The parent was registered before its body was walked, so its constant exists by now.
    parent = findNamedConstant(path);
    // Below an unnamed choice, or an unnamed choice itself: the save key
    // follows the choices' texts instead of their places.
    const auto parentKey = save_keys_.find(path);
    // An example: in bough `camp`, an unnamed fork is "camp.fork-1" and has no save key. Its
    // unnamed choice "Go" brings a segment and gets camp.fork-1."Go". A fork named `f` inside that
    // choice has no segment, but finds its parent's key and gets camp.fork-1."Go".f, although its
    // qualified name is camp.fork-1.choice-1.f.
    if (save_segment || parentKey != save_keys_.end()) {
      std::string key = parentKey != save_keys_.end() ? parentKey->second : path;
      key.push_back('.');
      key += save_segment ? *save_segment : qualified.substr(path.size() + 1);
      (*sym)->save_key = key;
      // Stored under the qualified name so that anchors nested below find it as their parentKey.
      // The symbol got its copy first, because the string is moved away here.
      save_keys_.insert_or_assign(qualified, std::move(key));
    }
  }
  const std::uint32_t slot = (*sym)->index;
  // The anchor has no code position yet. compileBough, compileFork and compileChoice fill in `ip`
  // when they emit the code it stands for.
  auto& anchor = heap_.make<types::value::AnchorObj>(id, qualified, slot);
  anchor.parent = parent;
  return addNamedConstantTok(qualified, Value::makeObj(&anchor), &token);
}

// Picks the last part of an anchor's name: the written name, else the written ID, else a name made
// from its place, such as "fork-2". compileFork and compileChoice must arrive at the same answer,
// or they do not find the anchor.
std::string_view Compiler::anchorName(const ast::Statement& stmt, std::optional<std::string_view> name,
                                      const utils::uuid::UUID& line_id, bool id_written, std::string_view kind) {
  std::string parent;
  for (std::string_view part : name_path_) parent.append(part).push_back('.');
  parent.append(kind);
  // The count goes up for named siblings too. With a fork named `a` followed by an unnamed one,
  // the second is "fork-2", so giving an earlier fork a name does not renumber the later ones. The
  // key holds the path and the kind, which keeps forks and choices apart.
  const std::uint32_t place = ++place_counts_[parent];
  if (name) return *name;
  if (id_written) return line_id.view();
  const std::string_view kept = keep(std::string(kind) + "-" + std::to_string(place));
  // Keyed by the statement's address, so the emit passes must be given the very same tree nodes,
  // neither copied nor moved.
  place_names_[&stmt] = kept;
  return kept;
}

// Walks the declarations from the outside in. An anchor is registered first, then its name joins
// name_path_, then its body is walked, so nested names are built on a parent that exists.
// Statement kinds not listed here declare nothing and are passed over.
Result<void> Compiler::prepass(const ast::Statement& stmt) {
  using K = ast::StatementKind;
  switch (stmt.kind()) {
    case K::bough_statement: {
      const auto& b = stmt.as<ast::BoughStatement>();
      std::string q = getQualifiedName(b.name);
      auto r = registerAnchor(q, b.line_id, b.id_token, stmt.token);
      if (!r) {
        if (r.error() != Error::SymbolAlreadyDeclared) return std::unexpected(r.error());
        return failRedeclared("Bough", b.name, stmt.token, &b.name_token, q);
      }
      name_path_.push_back(b.name);
      PathGuard guard{name_path_};
      for (const auto& s : b.body)
        if (auto e = prepass(s); !e) return e;
      return {};
    }
    case K::fork_statement: {
      const auto& f = stmt.as<ast::ForkStatement>();
      std::string_view name = anchorName(stmt, f.name, f.line_id, f.id_token.has_value() && !f.line_id.isNil(), "fork");
      // An unnamed fork is refused here when no path surrounds it, even if it carries an ID; a
      // named one goes on and registers under its name.
      if (!f.name && name_path_.empty())
        return fail(Error::CompilerError, stmt.token, &f.header_token, "fork must be inside a bough");
      std::string q = getQualifiedName(name);
      auto r = registerAnchor(q, f.line_id, f.id_token, stmt.token);
      if (!r) {
        if (r.error() != Error::SymbolAlreadyDeclared) return std::unexpected(r.error());
        return failRedeclared("Fork", name, stmt.token, &f.header_token, q);
      }
      name_path_.push_back(name);
      PathGuard guard{name_path_};
      for (const auto& s : f.body)
        if (auto e = prepass(s); !e) return e;
      return {};
    }
    case K::choice_statement: {
      const auto& c = stmt.as<ast::ChoiceStatement>();
      std::string_view name = anchorName(stmt, c.name, c.line_id, c.id_token.has_value() && !c.line_id.isNil(), "choice");
      std::string q = getQualifiedName(name);
      // An unnamed choice is saved under its text, quoted as written (a
      // name never holds a quote); a second choice of the same text in the
      // same fork adds its count.
      std::optional<std::string> segment;
      if (const auto* text = c.content.getIf<ast::StringLiteralExpression>(); text != nullptr && !c.name) {
        segment.emplace(1, '"');
        segment->append(text->raw_text).push_back('"');
        // Counted under the qualified path, so equal texts in different forks stay apart. Two
        // choices "Leave" in one fork give the segments "Leave" and "Leave".2, quotes included.
        const std::uint32_t seen = ++choice_texts_[getQualifiedName(*segment)];
        if (seen > 1) segment->append(".").append(std::to_string(seen));
      }
      // The anchor itself is registered under the name from anchorName; the segment affects the
      // save key alone. For a named choice it is empty, and the name is used.
      auto r = registerAnchor(q, c.line_id, c.id_token, stmt.token, std::move(segment));
      if (!r) {
        if (r.error() != Error::SymbolAlreadyDeclared) return std::unexpected(r.error());
        return failRedeclared("Choice", name, stmt.token, nullptr, q);
      }
      name_path_.push_back(name);
      PathGuard guard{name_path_};
      for (const auto& s : c.body)
        if (auto e = prepass(s); !e) return e;
      return {};
    }
    case K::function_statement: {
      const auto& f = stmt.as<ast::FunctionStatement>();
      std::string q = getQualifiedName(f.name);
      // Nil holds the place until compileFunctionStatement puts the function object there, which
      // lets code emitted earlier refer to the name.
      auto r = addNamedConstantTok(q, Value::makeNil(), &stmt.token);
      if (!r) {
        if (r.error() != Error::SymbolAlreadyDeclared) return std::unexpected(r.error());
        return failRedeclared("Function", q, stmt.token, &f.name_token, q);
      }
      // Must come before the casts to one byte below, which would otherwise cut a larger count
      // short.
      if (auto fits = countFits(f.parameters.size(), kMaxU8Count, f.name_token, "parameters"); !fits) return fits;
      function_arities_.insertOrAssign(keep(q), static_cast<std::uint8_t>(f.parameters.size()));
      if (auto e = refuseStoryFlow(f.body, "a function", true); !e) return e;
      // The ExternFunctionObj is a constant of its own beside the named one, added under no
      // qualified name.
      if (f.is_extern) {
        auto& obj = heap_.make<types::value::ExternFunctionObj>(utils::uuid::UUID::nil(), f.name,
                                                               static_cast<std::uint8_t>(f.parameters.size()));
        auto ext = addConstant(Value::makeObj(&obj), &stmt.token);
        if (!ext) return std::unexpected(ext.error());
      }
      return {};
    }
    case K::enum_statement: {
      const auto& e = stmt.as<ast::EnumStatement>();
      std::string q = getQualifiedName(e.name);
      auto r = addNamedConstantTok(q, Value::makeNil(), &stmt.token);
      if (!r) {
        if (r.error() != Error::SymbolAlreadyDeclared) return std::unexpected(r.error());
        return failRedeclared("Enum", q, stmt.token, &e.name_token, q);
      }
      return {};
    }
    case K::class_statement: {
      const auto& c = stmt.as<ast::ClassStatement>();
      std::string q = getQualifiedName(c.name);
      auto r = addNamedConstantTok(q, Value::makeNil(), &stmt.token);
      if (!r) {
        if (r.error() != Error::SymbolAlreadyDeclared) return std::unexpected(r.error());
        return failRedeclared("Class", q, stmt.token, &c.name_token, q);
      }
      // Methods get no named constant. Their bodies are checked here and compiled by compileClass.
      for (const auto& m : c.methods) {
        const auto* method = m.getIf<ast::FunctionStatement>();
        if (method == nullptr) continue;
        if (auto e = refuseStoryFlow(method->body, "a method", true); !e) return e;
      }
      return {};
    }
    case K::if_statement: {
      const auto& i = stmt.as<ast::IfStatement>();
      // An `if` adds nothing to the path, so both branches register under the surrounding anchor:
      // the same bough name in each branch is a redeclaration, and place numbers run on from one
      // branch into the other.
      for (const auto& s : i.then_branch)
        if (auto e = prepass(s); !e) return e;
      if (i.else_branch)
        for (const auto& s : *i.else_branch)
          if (auto e = prepass(s); !e) return e;
      return {};
    }
    case K::for_statement:
      // The body is walked once, so a choice in a loop has one anchor however many passes the loop
      // makes.
      for (const auto& s : stmt.as<ast::ForStatement>().body)
        if (auto e = prepass(s); !e) return e;
      return {};
    case K::while_statement:
      for (const auto& s : stmt.as<ast::WhileStatement>().body)
        if (auto e = prepass(s); !e) return e;
      return {};
    case K::include_statement:
      return compileInclude(stmt, true, 0);
    case K::switch_statement:
      // Nothing in a prong is registered. Story flow there is refused, since the emit pass would
      // look for anchors that do not exist; function declarations are refused too, as `callable`
      // stays false.
      for (const auto& prong : stmt.as<ast::SwitchStatement>().prongs) {
        if (prong.kind() != K::switch_prong_statement) continue;
        if (auto e = refuseStoryFlow(prong.as<ast::SwitchProngStatement>().body, "a switch prong"); !e) return e;
      }
      return {};
    case K::block_statement:
      return refuseStoryFlow(stmt.as<ast::BlockStatement>().statements, "a bare block '{ ... }'");
    default:
      return {};
  }
}

// Boughs, forks and choices are anchors, found by the prepass in bough, fork,
// choice, if and loop bodies only: inside a switch prong or a bare block they
// would have no anchor to run from, and a function's code is an array of its
// own that no anchor position can point into.
Result<void> Compiler::refuseStoryFlow(utils::arena::Slice<ast::Statement> body, std::string_view where,
                                       bool callable) {
  using K = ast::StatementKind;
  // For each statement, `what` names a forbidden kind, while `inner` and `more` collect nested
  // bodies to search. `where` is passed down unchanged, so the message names the outer construct
  // the search began with.
  for (const auto& s : body) {
    std::string_view what;
    utils::arena::Slice<ast::Statement> inner;
    std::optional<utils::arena::Slice<ast::Statement>> more;
    switch (s.kind()) {
      case K::fork_statement: what = "A fork"; break;
      case K::choice_statement: what = "A choice"; break;
      case K::bough_statement: what = "A bough"; break;
      case K::function_statement:
        // Inside a callable a nested function is let through here, because
        // compileFunctionStatement refuses it with a message of its own.
        if (!callable) what = "A function declaration";
        break;
      case K::if_statement:
        inner = s.as<ast::IfStatement>().then_branch;
        more = s.as<ast::IfStatement>().else_branch;
        break;
      case K::for_statement: inner = s.as<ast::ForStatement>().body; break;
      case K::while_statement: inner = s.as<ast::WhileStatement>().body; break;
      case K::block_statement: inner = s.as<ast::BlockStatement>().statements; break;
      case K::switch_statement:
        for (const auto& prong : s.as<ast::SwitchStatement>().prongs) {
          if (prong.kind() != K::switch_prong_statement) continue;
          if (auto e = refuseStoryFlow(prong.as<ast::SwitchProngStatement>().body, where, callable); !e) return e;
        }
        break;
      default: break;
    }
    if (!what.empty()) {
      // substr(2) drops the leading "a " of "a function" or "a method", so a caller that sets
      // `callable` must pass a `where` of that form.
      std::string help = s.kind() == K::function_statement ? "declare it at the top level or in a bough"
                         : callable ? "put it in the bough that calls the " + std::string(where.substr(2)) +
                                          ", after the call; the call can return a value to choose by"
                                    : "put it in the bough, or in an 'if' there, and divert to it from here";
      return fail(Error::CompilerError, s.token, nullptr,
                  std::string(what) + " is not allowed inside " + std::string(where), std::nullopt, std::move(help));
    }
    // For a statement without a nested body `inner` is an empty slice, and the call returns at
    // once.
    if (auto e = refuseStoryFlow(inner, where, callable); !e) return e;
    if (more) {
      if (auto e = refuseStoryFlow(*more, where, callable); !e) return e;
    }
  }
  return {};
}

}  // namespace backend::compiler
