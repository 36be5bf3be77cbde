// Statement compilation: declarations, functions, classes, enums, includes,
// story flow (boughs, diverts, forks, choices, dialogue) and control flow
// (if, while, for, switch, break, continue).
//
// Jumps over bough and choice bodies are written as OP_SKIP, not OP_JUMP.
// OP_SKIP behaves like OP_JUMP, but it is the only jump a divert in progress
// (the machine's pending jumps) may steer: ifs, loops, ternaries and switches
// in code walked on the way to a divert target keep their own targets.
#include <algorithm>
#include <string>

#include "backend/compiler.h"
#include "backend/compiler_internal.h"
#include "module/module.h"
#include "utils/wyhash.h"

namespace backend::compiler {

using types::value::Value;
using namespace detail;

namespace {

constexpr std::string_view kLoopChoiceHelp = "write the choices out, or keep the value in a variable before the fork";

// Restores the current file on every way out of an included file.
struct FileGuard {
  // `slot` refers to the member that is changed, `saved` is a copy of its value. compileWithFile
  // sets up both from current_file_ before it switches files.
  module::File*& slot;
  module::File* saved;
  ~FileGuard() { slot = saved; }
};

// Gives the word for the unreachable-code warning. It has to cover the kinds that statementExits
// can accept; a kind added there and not here would print an empty pair of quotes.
std::string_view exitWord(const ast::Statement& s) {
  using K = ast::StatementKind;
  switch (s.kind()) {
    case K::return_value_statement:
    case K::return_void_statement: return "return";
    case K::fin_statement: return "fin";
    case K::divert_statement: return "divert";
    case K::fork_statement: return "fork";
    case K::if_statement: return "if";
    case K::switch_statement: return "switch";
    default: return "";
  }
}

// An exit anywhere in the list counts, not just at its end, because what follows it is not
// reached. An empty list does not exit.
bool anyExits(utils::arena::Slice<ast::Statement> stmts) {
  return std::any_of(stmts.begin(), stmts.end(), [](const ast::Statement& s) { return Compiler::statementExits(s); });
}

}  // namespace

// ---------------------------------------------------------------------------
// Lists and exits

bool Compiler::statementExits(const ast::Statement& stmt) {
  using K = ast::StatementKind;
  // Tells whether control cannot go on to the next statement. The answer serves warnings alone:
  // code is emitted for what follows an exit as well.
  switch (stmt.kind()) {
    case K::return_value_statement:
    case K::return_void_statement:
    case K::fin_statement: return true;
    // A divert with `backup` comes back to the code after it (see OP_BACKUP in compileDivert), so
    // it does not end the list; the same goes for a fork with `backup`.
    case K::divert_statement: return !stmt.as<ast::DivertStatement>().backup;
    case K::fork_statement: return !stmt.as<ast::ForkStatement>().backup;
    case K::if_statement: {
      const auto& i = stmt.as<ast::IfStatement>();
      // Without an else branch a false condition falls through, so such an `if` does not exit
      // whatever its then branch holds.
      return i.else_branch && anyExits(i.then_branch) && anyExits(*i.else_branch);
    }
    case K::switch_statement: {
      const auto& sw = stmt.as<ast::SwitchStatement>();
      bool has_else = false;
      // A switch exits when it has an else prong and no prong can fall out of its body. Two prongs
      // that both return are not enough without an else: a subject that matches neither goes on
      // after the switch.
      for (const auto& p : sw.prongs) {
        const auto* prong = p.getIf<ast::SwitchProngStatement>();
        if (prong == nullptr) continue;
        if (prong->values.empty()) has_else = true;
        if (prong->body.empty() || !anyExits(prong->body)) return false;
      }
      return has_else;
    }
    default: return false;
  }
}

// Compiles a statement list in the scope that is current; opening and closing scopes is left to
// the caller. Statements after an exit are still compiled, so errors in them are reported, and one
// warning marks the first that cannot be reached.
Result<void> Compiler::compileBlock(utils::arena::Slice<ast::Statement> stmts) {
  const ast::Statement* exiting = nullptr;
  std::size_t exit_at = 0;
  for (std::size_t i = 0; i < stmts.size(); ++i) {
    if (exiting == nullptr && statementExits(stmts[i])) {
      exiting = &stmts[i];
      exit_at = i;
    }
    if (auto r = compileStatement(stmts[i]); !r) return r;
  }
  if (exiting == nullptr) return {};
  for (std::size_t i = exit_at + 1; i < stmts.size(); ++i) {
    const auto kind = stmts[i].kind();
    // A bough after an exit is entered by a divert to its name, not by falling into it, and a
    // comment emits no code, so neither counts as unreachable.
    if (kind == ast::StatementKind::bough_statement || kind == ast::StatementKind::comment_statement) continue;
    std::optional<std::string> note;
    if (exiting->kind() == ast::StatementKind::if_statement) note = "all branches of this 'if' exit";
    if (exiting->kind() == ast::StatementKind::switch_statement) note = "all prongs of this 'switch' exit";
    warn(stmts[i].token, nullptr, "Unreachable code after '" + std::string(exitWord(*exiting)) + "'",
         std::move(note));
    break;
  }
  return {};
}

// ---------------------------------------------------------------------------
// Dispatcher

Result<void> Compiler::compileStatement(const ast::Statement& stmt) {
  using K = ast::StatementKind;
  const Token& tok = stmt.token;
  switch (stmt.kind()) {
    case K::block_statement:
      return compileBlock(stmt.as<ast::BlockStatement>().statements);
    case K::bough_statement: return compileBough(stmt);
    case K::divert_statement: return compileDivert(stmt);
    case K::fork_statement: return compileFork(stmt);
    case K::choice_statement: return compileChoice(stmt);
    case K::dialogue_statement: return compileDialogue(stmt);
    case K::if_statement: return compileIf(stmt);
    case K::while_statement: return compileWhile(stmt);
    case K::for_statement: return compileFor(stmt);
    case K::switch_statement: return compileSwitch(stmt);
    case K::break_statement: return compileBreakContinue(stmt, true);
    case K::continue_statement: return compileBreakContinue(stmt, false);
    case K::expression_statement:
      if (auto r = compileExpression(stmt.as<ast::ExpressionStatement>().expression); !r) return r;
      // The expression leaves its value on the stack. Dropping it keeps a statement that runs many
      // times, in a loop for instance, from piling values up.
      writeOp(Op::OP_POP, tok);
      return {};
    case K::return_value_statement:
      // Depth 0 is story code, which has no call to return from.
      if (function_depth_ == 0)
        return fail(Error::CompilerError, tok, nullptr, "'return' can only be used inside a function");
      if (auto r = compileExpression(stmt.as<ast::ReturnValueStatement>().value); !r) return r;
      writeOp(Op::OP_RETURN_VALUE, tok);
      return {};
    case K::return_void_statement:
      if (function_depth_ == 0)
        return fail(Error::CompilerError, tok, nullptr, "'return' can only be used inside a function");
      writeOp(Op::OP_RETURN_VOID, tok);
      return {};
    case K::fin_statement:
      writeOp(Op::OP_FIN, tok);
      return {};
    case K::variable_statement: return compileVariableStatement(stmt);
    case K::function_statement: return compileFunctionStatement(stmt);
    case K::class_statement: return compileClass(stmt);
    case K::enum_statement: return compileEnum(stmt);
    // Pass 3 compiles the included file whole, boughs among the rest, at this point in the list.
    // Includes at the top level of a file come through emitNonBough and emitBough instead.
    case K::include_statement: return compileInclude(stmt, false, 3);
    case K::comment_statement:
    // A prong has no code of its own here; compileSwitch emits it together with its siblings.
    case K::switch_prong_statement: return {};
  }
  return {};
}

// ---------------------------------------------------------------------------
// Declarations

Result<void> Compiler::compileVariableStatement(const ast::Statement& stmt) {
  // The checks on the name come first, then the symbol is defined, the value compiled and stored,
  // and the type noted. The symbol is therefore already in the scope while its value is compiled.
  const auto& v = stmt.as<ast::VariableStatement>();
  const std::string name(v.name);
  if (isBuiltinName(v.name))
    return fail(Error::IllegalOperation, stmt.token, &v.name_token,
                "'" + name + "' is a builtin function and cannot be used as a variable name");
  // Reserved names matter for globals alone, so a local may use one.
  if (current_scope_ == root_scope_ && isReservedGlobalName(v.name))
    return fail(Error::CompilerError, stmt.token, &v.name_token,
                "'" + name + "' is reserved: save files use it for their own data", std::nullopt,
                "choose another name");
  // resolveOuter just reads the enclosing scopes. resolve would write an upvalue record into a
  // function scope, and define would then take the name for a duplicate.
  if (current_scope_ != root_scope_ && current_scope_->resolveOuter(v.name) != nullptr)
    warn(stmt.token, &v.name_token, "'" + name + "' hides a variable from an outer scope");
  auto sym = current_scope_->define(v.name, v.is_mutable);
  if (!sym) {
    if (sym.error() == Error::SymbolAlreadyDeclared)
      return fail(Error::CompilerError, stmt.token, &v.name_token, "'" + name + "' is already declared in this scope");
    return std::unexpected(sym.error());
  }
  (*sym)->declared = v.name_token;
  // Anchors registered in the prepass hold root slots already, so they count towards this limit.
  // Locals are numbered separately and are not checked here.
  if (current_scope_ == root_scope_ && (*sym)->index >= kMaxGlobals)
    return fail(Error::CompilerError, stmt.token, &v.name_token,
                "Too many globals and anchors: this is number " + std::to_string((*sym)->index + 1) + " (at most " +
                    std::to_string(kMaxGlobals) + ")");
  if (auto r = compileExpression(v.value); !r) return r;
  if (auto r = setSymbol(v.name, *sym, stmt.token, true); !r) return r;
  (*sym)->value_type = inferExprType(v.value);
  return {};
}

// Decides whether compileFunctionObj must add a closing OP_RETURN_VOID. In doubt the answer is
// true: a return that is not reached does no harm, while a missing one would let execution run off
// the end of the code.
bool Compiler::endReachable(const Chunk& chunk) const {
  if (!chunk.has_last_op) return true;
  const std::uint8_t last = chunk.code[chunk.last_op];
  if (last != Op::OP_RETURN_VOID && last != Op::OP_RETURN_VALUE) return true;
  // The body ends with a return; the end is still reached when some jump
  // lands on it (an if whose then branch falls through, say).
  const auto end = static_cast<std::uint32_t>(chunk.code.size());
  std::span<const std::uint8_t> code(chunk.code);
  // Steps from instruction to instruction by their lengths. A search byte by byte could take an
  // operand for a jump.
  for (std::size_t at = 0; at < code.size();) {
    const auto* info = types::instructions::opInfo(code[at]);
    // The length of an unknown opcode is unknown too, so the walk cannot go on and the end is
    // taken as reachable.
    if (info == nullptr) return true;
    switch (code[at]) {
      case Op::OP_JUMP:
      case Op::OP_JUMP_IF_FALSE:
      case Op::OP_PRONG:
      case Op::OP_CHOICE:
      case Op::OP_BACKUP:
      case Op::OP_SKIP:
        // These instructions hold a four-byte target right after the opcode, five bytes together.
        // In a body of 40 bytes whose last instruction is a return, a target of 40 points just
        // past that return, so the end is reached.
        if (at + 5 <= code.size() && types::instructions::readU32(code, at + 1) >= end) return true;
        break;
      default: break;
    }
    at += info->length;
  }
  return false;
}

// Compiles a body into a chunk of its own and makes a FunctionObj of it. The state of the
// surrounding code (chunk, scope, flow contexts, local count, capture owner, depth) is set aside
// first and put back after the body. compileFunctionStatement and compileClass both use it.
Result<types::value::Obj*> Compiler::compileFunctionObj(const ast::Statement& stmt, const Token& token) {
  const auto& f = stmt.as<ast::FunctionStatement>();
  // `self` counts as a parameter: a method written with two has arity 3. The check is needed
  // before the cast to one byte further down.
  const std::size_t arity = f.parameters.size() + (f.method ? 1 : 0);
  if (auto r = countFits(arity, kMaxU8Count, f.name_token, "parameters"); !r) return std::unexpected(r.error());

  const std::uint64_t saved_high_water = locals_high_water_;
  // A function numbers its locals from 0, so the count of the surrounding code must not flow into
  // it.
  locals_high_water_ = 0;
  scope::Scope* const saved_owner = capture_owner_;
  capture_owner_ = nullptr;
  struct RestoreOwner {
    scope::Scope*& owner;
    scope::Scope* saved;
    ~RestoreOwner() { owner = saved; }
  } restore_owner{capture_owner_, saved_owner};
  std::vector<FlowContext> saved_flow;
  // With an empty flow list, a `break` in the body cannot find a loop that stands outside the
  // function.
  saved_flow.swap(flow_);
  enterScope(scope::ScopeKind::function);
  auto fresh = std::make_unique<Chunk>();
  // The new chunk owns the surrounding one while the body is compiled. Ownership goes back to
  // chunk_ through `done->parent` below.
  fresh->parent = std::move(chunk_);
  chunk_ = std::move(fresh);
  ++function_depth_;

  // The body is a lambda so that its early returns still pass through the lines after it, which
  // restore the depth and the flow list.
  auto body = [&]() -> Result<void> {
    if (f.method) {
      // `self` is defined before the parameters and so gets slot 0. For a method with `a` and `b`,
      // the slots are self 0, a 1 and b 2.
      if (auto s = current_scope_->define("self", false); !s) return std::unexpected(s.error());
    }
    for (const auto& p : f.parameters) {
      auto s = current_scope_->define(p, true);
      if (!s) {
        if (s.error() == Error::SymbolAlreadyDeclared)
          return fail(Error::CompilerError, f.name_token, nullptr,
                      std::string("'").append(p) + "' is already declared in this scope");
        return std::unexpected(s.error());
      }
      (*s)->declared = f.name_token;
    }
    ForkContext outside{*this, false};
    if (auto r = compileBlock(f.body); !r) return r;
    // Every path that reaches the end of the body returns void.
    if (endReachable(*chunk_)) writeOp(Op::OP_RETURN_VOID, token);
    return {};
  }();

  --function_depth_;
  flow_.swap(saved_flow);
  if (!body) return std::unexpected(body.error());

  std::unique_ptr<Chunk> done = std::move(chunk_);
  if (!done->parent) return std::unexpected(Error::OutOfScope);
  chunk_ = std::move(done->parent);

  // Read before exitScope, which closes the scope that next_index belongs to. The larger of the
  // two counts is taken because blocks inside the body continue its numbering and may have gone
  // higher than the function scope itself.
  const std::uint64_t locals = std::max<std::uint64_t>(current_scope_->next_index, locals_high_water_);
  if (auto r = exitScope(); !r) return std::unexpected(r.error());
  // Restored after exitScope, so nothing counted for this function stays in the surrounding code's
  // count.
  locals_high_water_ = saved_high_water;

  auto& fn = heap_.make<types::value::FunctionObj>(utils::uuid::UUID::make());
  fn.name = std::string(f.name);
  // Taken while the chunk is still whole; the lines below move its contents out.
  fn.debug = done->debugInfo(module_);
  fn.bothSides = std::move(done->both_sides);
  fn.receivers = std::move(done->receivers);
  fn.inst = std::move(done->code);
  fn.localsCount = locals;
  fn.arity = static_cast<std::uint8_t>(arity);
  fn.isMethod = f.method;
  // function_depth_ has been lowered again by now, so 0 means that the function stands in story
  // code and not within another function.
  fn.storyLevel = function_depth_ == 0;
  // capture_owner_ still holds what compiling this body set, as RestoreOwner puts the old value
  // back on return. The pair is queued because the rest of the owner scope is not compiled yet.
  if (fn.storyLevel && capture_owner_ != nullptr) {
    fn.captureStart = capture_owner_->code_start;
    pending_captures_.emplace_back(capture_owner_, &fn);
  }
  return &fn;
}

Result<void> Compiler::compileFunctionStatement(const ast::Statement& stmt) {
  const auto& f = stmt.as<ast::FunctionStatement>();
  // In the root scope alone may a function be extern; one declared in a bough's block is refused.
  if (current_scope_ != root_scope_ && f.is_extern)
    return fail(Error::IllegalOperation, stmt.token, nullptr, "Only global functions can be extern.");
  // Methods do not pass through here: compileClass calls compileFunctionObj directly.
  if (function_depth_ > 0)
    return fail(Error::CompilerError, stmt.token, &f.name_token,
                "A function cannot be declared inside another function", std::nullopt,
                "declare '" + std::string(f.name) + "' at the top level or in a bough");
  auto fn = compileFunctionObj(stmt, stmt.token);
  if (!fn) return std::unexpected(fn.error());
  // Takes the place of the nil that the prepass stored under the same qualified name, so both
  // passes must build that name from the same path.
  return replaceConstant(getQualifiedName(f.name), Value::makeObj(*fn), stmt.token);
}

// Builds the record in three steps: fields with their default values, method names with nil, then
// the compiled methods. Repeated members draw a warning and the class is still built.
Result<void> Compiler::compileClass(const ast::Statement& stmt) {
  const auto& c = stmt.as<ast::ClassStatement>();
  types::class_::Class record;
  record.name = std::string(c.name);
  // Lookups take the first field of a name, and fields before methods: a
  // member written again under a name already taken is never reached.
  const std::string cls(c.name);
  for (std::size_t i = 0; i < c.field_names.size(); ++i) {
    // Defaults are worked out at compile time, so one that evaluateLiteral cannot handle ends the
    // compile here.
    auto v = evaluateLiteral(c.field_defaults[i]);
    if (!v) return std::unexpected(v.error());
    const std::string name(c.field_names[i]);
    if (record.getFieldIndex(name)) {
      warn(c.field_tokens[i], nullptr,
           "'" + name + "' is already a field of class '" + cls + "'; this one is never used", std::nullopt,
           "remove one of the two, or give this one another name");
    }
    // A repeated field is added all the same; lookups by name stop at the first.
    record.fields.push_back({name, *v});
  }
  for (const auto& m : c.methods) {
    const auto& f = m.as<ast::FunctionStatement>();
    const std::string name(f.name);
    if (record.getFieldIndex(name) || record.getMethodIndex(name)) {
      warn(f.name_token, nullptr,
           "'" + name + "' is already a " + (record.getFieldIndex(name) ? "field" : "method") + " of class '" + cls +
               "'; this method is never called",
           std::nullopt, "remove one of the two, or give this one another name");
    }
    // Added even when the name is taken, so that methods[i] in the record stays in step with
    // c.methods[i] in the tree. The loop that fills in the compiled methods relies on it.
    record.methods.push_back({name, Value::makeNil()});
  }
  // The class is in place, with every member named, before its methods are
  // compiled: a method may make an instance of its own class.
  auto& obj = heap_.make<types::class_::ClassObj>(utils::uuid::UUID::make(), std::move(record));
  if (auto r = replaceConstant(getQualifiedName(c.name), Value::makeObj(&obj), stmt.token); !r) return r;
  for (std::size_t i = 0; i < c.methods.size(); ++i) {
    auto fn = compileFunctionObj(c.methods[i], c.methods[i].token);
    if (!fn) return std::unexpected(fn.error());
    // Written through `obj`, not `record`, whose contents were moved into the heap object.
    obj.cls.methods[i].value = Value::makeObj(*fn);
  }
  return {};
}

// Positions run from 0, so 256 values use 0 to 255 and just fit the byte; a 257th would not.
Result<void> Compiler::compileEnum(const ast::Statement& stmt) {
  const auto& e = stmt.as<ast::EnumStatement>();
  // An enum value carries its position in one byte.
  if (auto r = countFits(e.values.size(), 256, e.name_token, "enum values"); !r) return r;
  std::vector<std::string> values;
  values.reserve(e.values.size());
  for (const auto& v : e.values) {
    // Names find the first value of a name; a second one is never reached.
    if (std::find(values.begin(), values.end(), v) != values.end()) {
      std::string message = "'";
      message.append(v).append("' is already a value of enum '").append(e.name).append("'; the second one is never used");
      warn(e.name_token, nullptr, std::move(message), std::nullopt, "remove one of the two, or give it another name");
    }
    // A repeated name keeps its position. For the values a, b, a, c the last one is at position 3,
    // not 2.
    values.emplace_back(v);
  }
  // The same name gives the same ID on every compile.
  const auto id = utils::uuid::UUID::create(utils::wyhash::hash(0, e.name));
  auto& obj = heap_.make<types::value::EnumObj>(id, std::string(e.name), std::move(values), e.sequence);
  return replaceConstant(getQualifiedName(e.name), Value::makeObj(&obj), stmt.token);
}

// ---------------------------------------------------------------------------
// Includes

Result<std::optional<module::File*>> Compiler::resolveInclude(std::string_view path, const Token& token,
                                                              const Token* end_token) {
  // Three results are possible: a file to compile, an empty optional for a file already taken,
  // which is no error, and an error. The path is resolved against current_file_, so
  // compileWithFile must have switched that to the file holding the include.
  auto resolved = module_.resolveIncludePath(*current_file_, path);
  if (!resolved) {
    // Running out of memory is passed on as it is; other failures become a message at the include
    // line.
    if (resolved.error() == Error::OutOfMemory) return std::unexpected(resolved.error());
    return fail(Error::CompilerError, token, end_token, module::formatUnresolvedInclude(path));
  }
  module::File* file = module_.files.find(*resolved);
  if (file == nullptr)
    return fail(Error::CompilerError, token, end_token, "Unknown include file " + std::string(path));
  // The set keeps a file included from two places from being compiled twice. It must be emptied
  // between passes: entries left from the prepass would make an emit pass skip those files.
  if (processed_includes_.contains(std::string(*resolved))) return std::optional<module::File*>();
  // Entered before the file is compiled, so that files including each other do not recurse without
  // end.
  processed_includes_.emplace(*resolved);
  if (!file->tree_built) return std::unexpected(Error::NotInitialized);
  return std::optional<module::File*>(file);
}

// pass: 0 prepass, 1 first emit pass, 2 second emit pass, 3 inside a statement list.
Result<void> Compiler::compileInclude(const ast::Statement& stmt, bool, int pass) {
  const auto& inc = stmt.as<ast::IncludeStatement>();
  auto file = resolveInclude(inc.path, stmt.token, &inc.path_token);
  if (!file) return std::unexpected(file.error());
  // An empty optional means the file was handled earlier in this pass.
  if (!*file) return {};
  return compileWithFile(**file, pass);
}

Result<void> Compiler::compileWithFile(module::File* file, int pass) {
  // Binds to current_file_ and copies its value before the next line changes it, so an error in
  // the middle of the file restores it as well.
  FileGuard guard{current_file_, current_file_};
  current_file_ = file;
  for (const auto& s : file->statements) {
    Result<void> r;
    // An include found within the file comes back through compileInclude with the same pass
    // number, so nested files follow the same order of work.
    switch (pass) {
      case 0: r = prepass(s); break;
      case 1: r = emitNonBough(s); break;
      case 2: r = emitBough(s); break;
      default: r = compileStatement(s); break;
    }
    if (!r) return r;
  }
  return {};
}

// The first emit pass takes top-level statements other than boughs, and emitBough takes the boughs
// in the second. Top-level code and declarations of the included files thus come before the code
// of the boughs.
Result<void> Compiler::emitNonBough(const ast::Statement& stmt) {
  switch (stmt.kind()) {
    case ast::StatementKind::include_statement: return compileInclude(stmt, false, 1);
    case ast::StatementKind::bough_statement: return {};
    case ast::StatementKind::dialogue_statement:
      warn(stmt.token, nullptr, "dialogue outside a bough is never shown", std::nullopt,
           "a story starts at a bough: move the line into one");
      // The warning does not leave the line out: it is compiled, and errors in it are still found.
      return compileStatement(stmt);
    default: return compileStatement(stmt);
  }
}

Result<void> Compiler::emitBough(const ast::Statement& stmt) {
  switch (stmt.kind()) {
    case ast::StatementKind::include_statement: return compileInclude(stmt, false, 2);
    case ast::StatementKind::bough_statement: return compileStatement(stmt);
    default: return {};
  }
}

// ---------------------------------------------------------------------------
// Story flow

Result<void> Compiler::compileTags(utils::arena::Slice<ast::Tag> tags, const Token& token) {
  // Callers write the number of tags as one byte, so the limit has to be checked before they do.
  if (auto r = countFits(tags.size(), kMaxU8Count, token, "tags"); !r) return r;
  for (const auto& tag : tags)
    if (auto r = addIdentifierConstant(tag.name, token); !r) return r;
  return {};
}

// Emits a jump over the body, then the body itself. Code that runs into the bough from above
// passes over it; a divert enters through the anchor's position.
Result<void> Compiler::compileBough(const ast::Statement& stmt) {
  const auto& b = stmt.as<ast::BoughStatement>();
  const Token& tok = stmt.token;
  // The qualified name is built before the bough's own name joins the path. The other way round,
  // `camp` would be looked up as "camp.camp".
  const std::string q = getQualifiedName(b.name);
  name_path_.push_back(b.name);
  PathGuard guard{name_path_};
  const std::size_t skip = emitJump(Op::OP_SKIP, tok);
  enterScope(scope::ScopeKind::block);
  auto k = resolveConstant(q);
  auto* anchor = k ? anchorOf(constants_[*k]) : nullptr;
  if (anchor == nullptr) {
    (void)exitScope();
    return fail(Error::CompilerError, tok, &b.name_token, "Could not find anchor '" + q + "'", std::nullopt,
                suggestAnchor(q));
  }
  // The position lies behind the OP_SKIP. With the skip at 100 and its four-byte target after it,
  // `ip` is 105, where OP_VISIT stands.
  anchor->ip = static_cast<std::uint32_t>(codeLength());
  ForkContext outside{*this, false};
  // The block opened above is closed in there, so there is no exitScope here.
  if (auto r = compileVisitedBlock(*k, b.body, tok); !r) return r;
  patchJump(skip);
  return {};
}

// Marks the named block as visited, runs its body and ends there, closing the block's scope.
Result<void> Compiler::compileVisitedBlock(std::uint32_t constant, utils::arena::Slice<ast::Statement> body,
                                           const Token& tok) {
  writeOp(Op::OP_VISIT, tok);
  writeU32(constant, tok);
  if (auto r = compileBlock(body); !r) return r;
  // Stops a body that runs to its end from going on into the code that happens to follow it.
  writeOp(Op::OP_END, tok);
  return exitScope();
}

Result<void> Compiler::compileDivert(const ast::Statement& stmt) {
  const auto& d = stmt.as<ast::DivertStatement>();
  const Token& tok = stmt.token;
  // Joins the parts for the messages, while resolveAnchor gets them separately. The path is
  // resolved at compile time, so a wrong one is an error here and not in the running story.
  std::vector<std::string_view> parts(d.path_parts.begin(), d.path_parts.end());
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) joined.push_back('.');
    joined.append(parts[i]);
  }
  // Anchor positions are offsets in the top-level code; a function's code is
  // an array of its own, so a divert there would land in the wrong bytes.
  if (function_depth_ > 0)
    return fail(Error::CompilerError, tok, &d.last_token, "Cannot divert from inside a function", std::nullopt,
                std::string("return a value and divert after the call instead"));
  auto k = resolveAnchor(parts);
  if (!k)
    return fail(Error::CompilerError, tok, &d.last_token, "Could not find path '" + joined + "'", std::nullopt,
                suggestAnchor(joined));
  if (!d.backup) {
    writeOp(Op::OP_DIVERT, tok);
    writeU32(*k, tok);
    return {};
  }
  // The backup records where to go on afterwards. Its target comes first, then a byte, 0 for a
  // divert and 1 for a fork. Six bytes of backup and five of divert make 11: with OP_BACKUP at
  // 200, the patched target is 211, just behind the divert.
  const std::size_t back = emitJump(Op::OP_BACKUP, tok);
  writeU8(0, tok);
  writeOp(Op::OP_DIVERT, tok);
  writeU32(*k, tok);
  patchJump(back);
  return {};
}

Result<void> Compiler::compileFork(const ast::Statement& stmt) {
  const auto& f = stmt.as<ast::ForkStatement>();
  const Token& tok = stmt.token;
  // Finds the name that anchorName chose in the prepass. Calling anchorName again would raise its
  // counters and give another number. A fork with neither a name nor an entry here had a written
  // ID and goes by that.
  const auto place = place_names_.find(&stmt);
  const std::string_view name = f.name            ? *f.name
                                : place != place_names_.end() ? place->second
                                                              : f.line_id.view();
  if (!f.name && name_path_.empty())
    return fail(Error::CompilerError, tok, &f.header_token, "fork must be inside a bough");
  const std::string q = getQualifiedName(name);
  name_path_.push_back(name);
  PathGuard guard{name_path_};
  auto k = resolveConstant(q);
  auto* anchor = k ? anchorOf(constants_[*k]) : nullptr;
  if (anchor == nullptr)
    return fail(Error::CompilerError, tok, &f.header_token, "Could not find anchor '" + q + "'", std::nullopt,
                suggestAnchor(q));
  // Unlike a bough, a fork has no jump around it: code arriving from above runs it, and a divert
  // to its name enters at the same OP_VISIT.
  anchor->ip = static_cast<std::uint32_t>(codeLength());
  writeOp(Op::OP_VISIT, tok);
  writeU32(*k, tok);
  enterScope(scope::ScopeKind::block);
  // Lets compileChoice see that it stands in a fork. compileChoice turns this off again for its
  // own body, so a choice placed directly inside another one is warned about.
  ForkContext inside{*this, true};
  if (auto r = compileBlock(f.body); !r) return r;
  if (auto r = exitScope(); !r) return r;
  // With `backup`, the return point is recorded after the choices and before OP_FORK, and patched
  // to the place behind OP_FORK, where the story goes on once a choice is done.
  std::optional<std::size_t> back;
  if (f.backup) {
    back = emitJump(Op::OP_BACKUP, tok);
    writeU8(1, tok);
  } else {
    // Looks at the choices that stand directly in the fork. Choices inside an `if` or a loop there
    // are not looked at.
    for (const auto& s : f.body) {
      const auto* choice = s.getIf<ast::ChoiceStatement>();
      if (choice == nullptr || anyExits(choice->body)) continue;
      warn(s.token, nullptr, "choice has no divert or 'fin' -- execution will end silently after this choice",
           std::nullopt, std::string("use 'fork^' to continue after the choice, or add a divert '=>' inside the choice body"));
    }
  }
  writeOp(Op::OP_FORK, tok);
  if (back) patchJump(*back);
  return {};
}

// Emits the tags and the text, then OP_CHOICE, a jump around the body and the body. Offering the
// choice runs into that jump and on to the next choice; taking it starts at the body.
Result<void> Compiler::compileChoice(const ast::Statement& stmt) {
  const auto& c = stmt.as<ast::ChoiceStatement>();
  const Token& tok = stmt.token;
  const auto* text = c.content.getIf<ast::StringLiteralExpression>();
  if (text == nullptr) return std::unexpected(Error::CompilerError);
  if (!in_fork_) {
    warn(tok, nullptr, "choice outside a fork", std::nullopt,
         "put the choice inside a 'fork { ... }' block; here it is never offered");
  }
  if (auto r = compileTags(c.tags, tok); !r) return r;
  const auto place = place_names_.find(&stmt);
  const std::string_view name = c.name            ? *c.name
                                : place != place_names_.end() ? place->second
                                                              : c.line_id.view();
  const std::string q = getQualifiedName(name);
  name_path_.push_back(name);
  PathGuard guard{name_path_};
  auto k = resolveConstant(q);
  auto* anchor = k ? anchorOf(constants_[*k]) : nullptr;
  if (anchor == nullptr)
    return fail(Error::CompilerError, tok, nullptr, "Could not find anchor '" + q + "'", std::nullopt,
                suggestAnchor(q));
  // fork_loop_ is set while a loop within a fork is compiled. The loop has one anchor for this
  // choice, so its passes cannot be told apart once it is taken.
  if (fork_loop_ != nullptr && c.unique)
    return fail(Error::CompilerError, tok, nullptr,
                "Choice " + choiceShown(c) +
                    " is a '~*' choice inside a loop: every pass offers the same choice, so taking one removes them all",
                std::nullopt, std::string(kLoopChoiceHelp));
  anchor->ip = static_cast<std::uint32_t>(codeLength());
  if (auto r = compileLocalizedText(c.line_id, *text, tok); !r) return r;
  // OP_CHOICE takes 11 bytes: the opcode, a four-byte body position, the unique flag, the
  // four-byte anchor constant and the tag count. At 300 it ends at 311, the OP_SKIP fills 311 to
  // 315, and the body position is patched to 316.
  const std::size_t body = emitJump(Op::OP_CHOICE, tok);
  writeU8(c.unique ? 1 : 0, tok);
  writeU32(*k, tok);
  writeU8(static_cast<std::uint8_t>(c.tags.size()), tok);
  const std::size_t after = emitJump(Op::OP_SKIP, tok);
  patchJump(body);
  // Noted before the choice opens its own scope. checkLoopChoiceRead starts from here, so
  // variables declared in the choice's body are not mistaken for the loop's.
  scope::Scope* const around = current_scope_;
  enterScope(scope::ScopeKind::block);
  // Read before the ForkContext below changes the fork state for the body.
  scope::Scope* const loop = fork_loop_;
  ForkContext outside{*this, false};
  if (loop != nullptr) loop_choices_.push_back({&c, around, loop});
  auto body_done = compileVisitedBlock(*k, c.body, tok);
  // Taken off before the result is looked at, so a failed body does not leave its entry behind.
  if (loop != nullptr) loop_choices_.pop_back();
  if (!body_done) return body_done;
  patchJump(after);
  return {};
}

// How a message names a choice: its name, or its text as written.
std::string Compiler::choiceShown(const ast::ChoiceStatement& choice) const {
  const auto* text = choice.content.getIf<ast::StringLiteralExpression>();
  // The quote tells the two apart: a named choice shows as 'leave', an unnamed one by its text as
  // "Leave".
  const char quote = choice.name ? '\'' : '"';
  std::string out(1, quote);
  out.append(choice.name ? *choice.name : text != nullptr ? text->raw_text : std::string_view());
  out.push_back(quote);
  return out;
}

Result<void> Compiler::checkLoopChoiceRead(std::string_view name, const scope::Symbol& symbol, const Token& token) {
  // For each loop choice being compiled, checks the scopes from just around the choice out to the
  // loop. Variables declared further out may be read, since the loop does not own them.
  for (const LoopChoice& lc : loop_choices_) {
    for (scope::Scope* s = lc.inner; s != nullptr; s = s->parent) {
      // Compares the symbol itself and not just the name. If the choice's body declares its own
      // `x`, reading it passes, though the loop has an `x` too.
      if (s->findOwn(name) == &symbol)
        return fail(Error::CompilerError, token, nullptr,
                    "Choice " + choiceShown(*lc.choice) + " reads '" + std::string(name) +
                        "' of the loop around it: the choice is taken after the loop has ended, when '" +
                        std::string(name) + "' holds its last value",
                    std::nullopt, std::string(kLoopChoiceHelp));
      // The test comes after the search, so the loop's own scope, which holds the loop variable,
      // is still covered.
      if (s == lc.loop) break;
    }
  }
  return {};
}

// Pushes the interpolated values, then the instruction that looks the line up by its ID and fills them in.
Result<void> Compiler::compileLocalizedText(const utils::uuid::UUID& line_id, const ast::StringLiteralExpression& text,
                                            const Token& tok) {
  // Must pass before the count is written as one byte at the end.
  if (auto r = countFits(text.interpolations.size(), kMaxU8Count, tok, "interpolated values"); !r) return r;
  if (auto r = compileInterpolations(text); !r) return r;
  auto decoded = decodeText(text, tok);
  if (!decoded) return std::unexpected(decoded.error());
  // The text becomes a constant that carries the line's ID, so the instruction needs just the
  // constant's index and the number of values waiting on the stack.
  auto& str = heap_.make<types::value::StringObj>(line_id, std::move(*decoded));
  auto index = addConstant(Value::makeObj(&str), &tok);
  if (!index) return std::unexpected(index.error());
  writeOp(Op::OP_LOC, tok);
  writeU32(*index, tok);
  writeU8(static_cast<std::uint8_t>(text.interpolations.size()), tok);
  return {};
}

Result<void> Compiler::compileDialogue(const ast::Statement& stmt) {
  const auto& d = stmt.as<ast::DialogueStatement>();
  const Token& tok = stmt.token;
  const auto* text = d.content != nullptr ? d.content->getIf<ast::StringLiteralExpression>() : nullptr;
  if (text == nullptr) return std::unexpected(Error::CompilerError);
  // Localisation walks boughs, forks and the statements within them, never
  // a function's body: a line spoken there keeps no ID and no translation.
  if (function_depth_ > 0) {
    // A warning and no more: the line is compiled and can still be spoken, in the text as written.
    warn(tok, &d.content->token, "this line is inside a function, so it is never localised", std::nullopt,
         "move the line into a bough, or return the text and speak it there");
  }
  // Lines without a marker are not claimed. A repeated one yields a warning here, since `anchor`
  // is false.
  if (d.id_token) {
    if (auto r = claimLineId(d.line_id, *d.id_token, false); !r) return r;
  }
  // Tags, text and speaker are emitted in this order, and OP_DIALOGUE ends the line with a speaker
  // flag and the tag count. The machine needs both to know what was put there, so order and counts
  // must change together.
  if (auto r = compileTags(d.tags, tok); !r) return r;
  if (auto r = compileLocalizedText(d.line_id, *text, tok); !r) return r;
  if (d.speaker) {
    if (auto r = addIdentifierConstant(*d.speaker, tok); !r) return r;
  }
  // The instruction is tied to the token of the text, which may differ from the token the
  // statement starts with.
  const Token& line = d.content->token;
  writeOp(Op::OP_DIALOGUE, line);
  writeU8(d.speaker ? 1 : 0, line);
  writeU8(static_cast<std::uint8_t>(d.tags.size()), line);
  return {};
}

// ---------------------------------------------------------------------------
// Control flow

Result<void> Compiler::compileIf(const ast::Statement& stmt) {
  const auto& i = stmt.as<ast::IfStatement>();
  const Token& tok = stmt.token;
  // The layout is condition, jump to the else part, then branch, jump to the end, else part. Both
  // forward targets are unknown when written and are patched once the code reaches them.
  if (auto r = compileCondition(*i.condition); !r) return r;
  const std::size_t else_jump = emitJump(Op::OP_JUMP_IF_FALSE, tok);
  if (auto r = compileBlock(i.then_branch); !r) return r;
  const std::size_t end_jump = emitJump(Op::OP_JUMP, tok);
  patchJump(else_jump);
  if (i.else_branch) {
    if (auto r = compileBlock(*i.else_branch); !r) return r;
  } else {
    // Pushes nil and drops it again, so the stack is the same on both ways through an `if` without
    // an else.
    writeOp(Op::OP_NIL, tok);
    writeOp(Op::OP_POP, tok);
  }
  patchJump(end_jump);
  return {};
}

// The body of a while or for loop, the jump back to `start` and the patched
// exit; returns the loop's flow context with its breaks and continues, which
// each loop kind patches to its own targets.
Result<Compiler::FlowContext> Compiler::compileLoopBody(utils::arena::Slice<ast::Statement> body, std::uint32_t start,
                                                        std::size_t exitJump, const Token& tok) {
  // The context collects the operands of `break` and `continue` found in the body, whose targets
  // are not known yet.
  flow_.push_back({FlowContext::Kind::loop, {}, {}});
  if (auto r = compileBlock(body); !r) return std::unexpected(r.error());
  writeOp(Op::OP_JUMP, tok);
  // The jump back goes to a place already passed, so its target is written at once and needs no
  // patch.
  writeU32(start, tok);
  // Patched after the jump back, so the exit lands behind the whole loop.
  patchJump(exitJump);
  // Moved out before pop_back destroys it.
  FlowContext loop = std::move(flow_.back());
  flow_.pop_back();
  return loop;
}

Result<void> Compiler::compileWhile(const ast::Statement& stmt) {
  const auto& w = stmt.as<ast::WhileStatement>();
  const Token& tok = stmt.token;
  enterScope(scope::ScopeKind::block);
  LoopInFork mark{*this, current_scope_};
  // Taken before the condition is compiled, so both the jump back and `continue` test it again.
  const auto start = static_cast<std::uint32_t>(codeLength());
  if (auto r = compileCondition(w.condition); !r) return r;
  const std::size_t exit_jump = emitJump(Op::OP_JUMP_IF_FALSE, tok);
  auto body = compileLoopBody(w.body, start, exit_jump, tok);
  if (!body) return std::unexpected(body.error());
  FlowContext& loop = *body;
  // patchJump aims at the current end of the code, the same place the loop's exit goes to, so
  // nothing may be written between the body and this line.
  for (std::size_t at : loop.breaks) patchJump(at);
  for (std::size_t at : loop.continues) patchJumpTo(at, start);
  return exitScope();
}

Result<void> Compiler::compileFor(const ast::Statement& stmt) {
  const auto& f = stmt.as<ast::ForStatement>();
  const Token& tok = stmt.token;
  // The iterable is evaluated once, before `start`; passes of the loop go back to OP_ITER_NEXT and
  // not to it.
  if (auto r = compileExpression(f.iterable); !r) return r;
  writeOp(Op::OP_ITER_START, tok);
  const auto start = static_cast<std::uint32_t>(codeLength());
  writeOp(Op::OP_ITER_NEXT, tok);
  const std::size_t exit_jump = emitJump(Op::OP_JUMP_IF_FALSE, tok);
  enterScope(scope::ScopeKind::block);
  // Marked after the loop's scope is opened, so that the loop variable defined next belongs to the
  // scope checkLoopChoiceRead stops at.
  LoopInFork mark{*this, current_scope_};
  auto var = current_scope_->define(f.variable_name, false);
  if (!var) return std::unexpected(var.error());
  (*var)->declared = f.variable_token;
  // OP_SET_LOCAL has a two-byte slot, so 65535 is the highest that fits and the cast below is
  // exact.
  if ((*var)->index > 0xFFFF)
    return fail(Error::CompilerError, f.variable_token, nullptr, "Too many local variables (at most 65536)");
  writeOp(Op::OP_SET_LOCAL, tok);
  writeU16(static_cast<std::uint16_t>((*var)->index), tok);
  auto body = compileLoopBody(f.body, start, exit_jump, tok);
  if (!body) return std::unexpected(body.error());
  FlowContext& loop = *body;
  // A break arrives at OP_ITER_END, past the OP_POP of the normal end.
  const auto break_target = static_cast<std::uint32_t>(codeLength() + 1);
  // If the code ends at 240 here, the OP_POP goes to 240 and OP_ITER_END to 241, so breaks are
  // aimed at 241. This holds as long as exitScope writes no code before that OP_POP.
  for (std::size_t at : loop.breaks) patchJumpTo(at, break_target);
  for (std::size_t at : loop.continues) patchJumpTo(at, start);
  if (auto r = exitScope(); !r) return r;
  writeOp(Op::OP_POP, tok);
  writeOp(Op::OP_ITER_END, tok);
  writeOp(Op::OP_POP, tok);
  return {};
}

// Emits the tests of all prongs first and their bodies afterwards. The subject stays on the stack
// throughout and is dropped by the single OP_POP at the end.
Result<void> Compiler::compileSwitch(const ast::Statement& stmt) {
  const auto& sw = stmt.as<ast::SwitchStatement>();
  const Token& tok = stmt.token;
  if (auto r = compileExpression(sw.subject); !r) return r;
  struct Pending {
    std::size_t operand;
    const ast::Statement* prong;  // null for the implicit default
  };
  std::vector<Pending> prongs;
  bool has_else = false;
  for (const auto& p : sw.prongs) {
    const auto* prong = p.getIf<ast::SwitchProngStatement>();
    if (prong == nullptr) continue;
    // A prong without values is the else prong.
    if (prong->values.empty()) has_else = true;
    if (auto r = countFits(prong->values.size(), kMaxU8Count, p.token, "prong values"); !r) return r;
    for (const auto& v : prong->values)
      if (auto r = compileExpression(v); !r) return r;
    // The body's position is not known yet, so the operand is kept in `prongs` and patched when
    // the body is emitted. The values were pushed just before, and the count tells how many to
    // compare.
    const std::size_t at = emitJump(Op::OP_PRONG, p.token);
    writeU8(static_cast<std::uint8_t>(prong->values.size()), p.token);
    prongs.push_back({at, &p});
  }
  // Without an else, a prong of no values is added. It catches a subject that matches nothing,
  // which would otherwise run on into the first body.
  if (!has_else) {
    const std::size_t at = emitJump(Op::OP_PRONG, tok);
    writeU8(0, tok);
    prongs.push_back({at, nullptr});
  }
  std::vector<std::size_t> ends;
  for (const auto& pending : prongs) {
    patchJump(pending.operand);
    enterScope(scope::ScopeKind::block);
    const Token& line = pending.prong != nullptr ? pending.prong->token : tok;
    if (pending.prong != nullptr) {
      // Marks that a subject is on the stack here, which compileBreakContinue needs when it leaves
      // the switch.
      flow_.push_back({FlowContext::Kind::prong, {}, {}});
      auto r = compileBlock(pending.prong->as<ast::SwitchProngStatement>().body);
      flow_.pop_back();
      if (!r) return r;
    }
    writeOp(Op::OP_JUMP, line);
    // kJumpProngEnd holds the place of the target until the end of the switch is known. The
    // operand's position is kept in `ends` and patched below.
    ends.push_back(writeU32(kJumpProngEnd, line));
    if (auto r = exitScope(); !r) return r;
  }
  for (std::size_t at : ends) patchJump(at);
  // Placed behind the patched ends, so prongs that run to their end, and the implicit default, all
  // drop the subject here.
  writeOp(Op::OP_POP, tok);
  return {};
}

Result<void> Compiler::compileBreakContinue(const ast::Statement& stmt, bool is_break) {
  const Token& tok = stmt.token;
  // The switches between here and the loop keep their subjects on the stack:
  // leaving them pops one value each.
  std::size_t prongs = 0;
  FlowContext* loop = nullptr;
  // Goes from the innermost context outward and stops at the first loop. A `break` inside two
  // nested switches in a loop counts 2 and so emits two OP_POPs before its jump.
  for (auto it = flow_.rbegin(); it != flow_.rend(); ++it) {
    if (it->kind == FlowContext::Kind::loop) {
      loop = &*it;
      break;
    }
    ++prongs;
  }
  if (loop == nullptr)
    return fail(Error::CompilerError, tok, nullptr,
                is_break ? "'break' can only be used inside a loop" : "'continue' can only be used inside a loop");
  for (std::size_t i = 0; i < prongs; ++i) writeOp(Op::OP_POP, tok);
  writeOp(Op::OP_JUMP, tok);
  // The operand is a placeholder. compileWhile and compileFor patch it after the body, each to its
  // own targets.
  const std::size_t at = writeU32(is_break ? kJumpBreak : kJumpContinue, tok);
  (is_break ? loop->breaks : loop->continues).push_back(at);
  return {};
}

}  // namespace backend::compiler
