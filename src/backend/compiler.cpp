/*
 * Compiles a module's statements into bytecode. compileModule drives the work: the builtins are
 * entered, three passes run over the main file's statements, an end instruction is added, and
 * finish moves the result out. Code bytes go into one chunk along with runs that tell which file
 * and line they came from. A name being read is looked for in the scope chain first, then among
 * the named constants, from the innermost enclosing name outwards. Errors are recorded with the
 * module and also returned as codes, and the first one ends the compile.
 */
#include "backend/compiler.h"

#include <algorithm>
#include <cstring>

#include "backend/compiler_internal.h"
#include "module/suggest.h"
#include "module/module.h"
#include "types/builtins.h"

namespace backend::compiler {

using types::value::Value;
using namespace detail;

std::string joinQualifiedName(std::string_view first, std::string_view second) {
  std::string out;
  out.reserve(first.size() + 1 + second.size());
  out.append(first);
  out.push_back('.');
  out.append(second);
  return out;
}

bool arrayContains(const std::vector<std::string_view>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// ---------------------------------------------------------------------------
// Record

Compiler::Compiler(module::Module& module) : module_(module) {
  current_file_ = mainFile(module);
  // The root is the scope without a parent, which is how exitScope and finish recognise it.
  scopes_.push_back(std::make_unique<scope::Scope>(nullptr, scope::ScopeKind::root));
  root_scope_ = current_scope_ = scopes_.back().get();
  chunk_ = std::make_unique<Chunk>();
}

Compiler::~Compiler() = default;

// Makes room ahead so the buffers seldom grow while code is written; the figure is a guess and
// limits nothing. For 8000 source bytes it reserves 2000 + 1000 + 128 = 3128 code bytes and 8000 /
// 32 = 250 runs.
void Compiler::reserve(std::size_t n) {
  if (n < 4) return;
  // About three eighths of a code byte per source byte.
  const std::size_t bytes = (n >> 2) + (n >> 3) + 128;
  chunk_->code.reserve(bytes);
  chunk_->runs.reserve(n >> 5);
}

std::string_view Compiler::fileName() const { return filePath(current_file_); }

namespace {

// Builds the record that fail and warn share; a null `end` leaves end_token at its default.
frontend::error::CompilerErr diagnostic(std::string_view file, frontend::error::Severity severity, const Token& token, const Token* end,
                              std::string message, std::optional<std::string> note,
                              std::optional<std::string> help) {
  frontend::error::CompilerErr e;
  e.file_path = file;
  e.message = std::move(message);
  e.token = token;
  if (end != nullptr) e.end_token = *end;
  e.note = std::move(note);
  e.help = std::move(help);
  e.severity = severity;
  return e;
}

}  // namespace

// Records the message and wraps the code, so that a caller can report and leave with one `return
// fail(...)`. The code is returned whatever push answers.
std::unexpected<Error> Compiler::fail(Error code, const Token& token, const Token* end, std::string message,
                                      std::optional<std::string> note, std::optional<std::string> help) {
  (void)errorsOf(module_).push(diagnostic(fileName(), frontend::error::Severity::error, token, end, std::move(message),
                                          std::move(note), std::move(help)));
  return std::unexpected(code);
}

// Unlike fail it returns nothing, so the caller goes on compiling.
void Compiler::warn(const Token& token, const Token* end, std::string message, std::optional<std::string> note,
                    std::optional<std::string> help) {
  (void)errorsOf(module_).push(diagnostic(fileName(), frontend::error::Severity::warning, token, end, std::move(message),
                                          std::move(note), std::move(help)));
}

// The limit itself is allowed: with a limit of 255, a count of 255 passes and 256 is reported.
Result<void> Compiler::countFits(std::size_t count, std::size_t limit, const Token& token, std::string_view what) {
  if (count <= limit) return {};
  return fail(Error::CompilerError, token, nullptr,
              "Too many " + std::string(what) + ": " + std::to_string(count) + " (at most " +
                  std::to_string(limit) + ")");
}

// ---------------------------------------------------------------------------
// Emission

namespace {
Compiler::Chunk::Marker markerOf(const Token& token) {
  return {static_cast<std::uint32_t>(token.file), static_cast<std::uint32_t>(token.line)};
}
}  // namespace

// Notes where the instruction starts so that removeLast can take it back. The operand writers
// leave last_op alone, so it keeps pointing at the opcode. The mark comes before the push, while
// the code's size is still the opcode's own offset.
void Compiler::writeOp(Op op, const Token& token) {
  Chunk& c = *chunk_;
  c.last_op = c.code.size();
  c.has_last_op = true;
  c.mark(markerOf(token));
  c.code.push_back(static_cast<std::uint8_t>(op));
}

std::size_t Compiler::writeU8(std::uint8_t value, const Token& token) {
  Chunk& c = *chunk_;
  const std::size_t at = c.code.size();
  c.mark(markerOf(token));
  c.code.push_back(value);
  return at;
}

// Low byte first: 0x1234 is written as 0x34, 0x12.
std::size_t Compiler::writeU16(std::uint16_t value, const Token& token) {
  Chunk& c = *chunk_;
  const std::size_t at = c.code.size();
  c.mark(markerOf(token));
  c.code.push_back(static_cast<std::uint8_t>(value & 0xFF));
  c.code.push_back(static_cast<std::uint8_t>(value >> 8));
  return at;
}

// Low byte first, the order patchJumpTo must keep to. Returns the offset of the first byte, by
// which the operand can be overwritten later.
std::size_t Compiler::writeU32(std::uint32_t value, const Token& token) {
  Chunk& c = *chunk_;
  const std::size_t at = c.code.size();
  c.mark(markerOf(token));
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                 static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  c.code.insert(c.code.end(), bytes, bytes + 4);
  return at;
}

// Returns the offset of the operand, one byte past the opcode. The caller keeps it and hands it to
// patchJump once the target is known; until then the operand holds the placeholder.
std::size_t Compiler::emitJump(Op op, const Token& token) {
  writeOp(op, token);
  return writeU32(kJumpUnpatched, token);
}

// Overwrites four bytes that must already be there, so `offset` has to be one returned by emitJump
// or writeU32. The target is an offset from the start of the code, not a distance from the jump.
void Compiler::patchJumpTo(std::size_t offset, std::uint32_t target) {
  auto& code = chunk_->code;
  for (int i = 0; i < 4; ++i) code[offset + i] = static_cast<std::uint8_t>(target >> (8 * i));
}

// Aims the jump at the next instruction to be written: with 40 bytes of code so far, the operand
// becomes 40.
void Compiler::patchJump(std::size_t offset) { patchJumpTo(offset, static_cast<std::uint32_t>(codeLength())); }

// Takes back the last instruction, operands included, but only if it is an OP_INDEX. Clearing
// has_last_op makes a second call do nothing until writeOp has noted another instruction, since
// the start of the one before is not kept.
void Compiler::removeLast() {
  Chunk& c = *chunk_;
  if (!c.has_last_op || c.code[c.last_op] != static_cast<std::uint8_t>(Op::OP_INDEX)) return;
  c.truncate(c.last_op);
  c.has_last_op = false;
}

std::vector<types::debug::DebugInfo> Compiler::Chunk::debugInfo(const module::Module& module) const {
  // The ranges come out as if every byte carried its own marker: a new range
  // starts where the file (a valid one) or the line changes.
  std::vector<types::debug::DebugInfo> out;
  if (code.empty() || runs.empty()) return out;
  const std::size_t file_count = fileCount(module);
  // Answers with an index, not a reference, because adding a record may move the others. Code that
  // comes back to an earlier file, as after an include, finds that file's record again instead of
  // starting a second one.
  auto recordFor = [&](std::uint32_t file) -> std::size_t {
    // Paths from the story's folder: a/x.qorl and b/x.qorl stay apart.
    const std::string_view name = file < file_count ? filePathAt(module, file) : std::string_view("?");
    for (std::size_t i = 0; i < out.size(); ++i)
      if (out[i].fileName == name) return i;
    out.push_back(types::debug::DebugInfo{std::string(name), {}});
    return out.size() - 1;
  };
  std::size_t record = recordFor(runs[0].marker.file);
  // Most stories are one file: its record gets room for a range per run at
  // once instead of copying itself larger as it grows.
  out[record].ranges.reserve(runs.size());
  // These three describe the range still open. It is written out when a later run changes the file
  // or the line, or after the loop.
  std::uint32_t start = 0;
  std::uint32_t cur_file = runs[0].marker.file;
  std::uint32_t cur_line = runs[0].marker.line;
  for (const Run& run : runs) {
    const Marker& m = run.marker;
    const std::uint32_t i = run.start;
    // A file number outside the module's files does not switch records: such a run falls through
    // to the line test and is counted to the file before it.
    if (m.file != cur_file && m.file < file_count) {
      if (i > start) out[record].ranges.push_back({start, i, cur_line});
      record = recordFor(m.file);
      start = i;
      cur_file = m.file;
      cur_line = m.line;
    } else if (m.line != cur_line) {
      // Two markers at the same offset would leave an empty range, so nothing is written and the
      // later marker takes over.
      if (i > start) out[record].ranges.push_back({start, i, cur_line});
      start = i;
      cur_line = m.line;
    }
  }
  // No run follows the last range, so the end of the code closes it.
  out[record].ranges.push_back({start, static_cast<std::uint32_t>(code.size()), cur_line});
  return out;
}

// ---------------------------------------------------------------------------
// Scopes

void Compiler::enterScope(scope::ScopeKind kind) {
  // Each scope is allocated on its own, so the raw pointers to parents and to the current scope
  // stay valid when scopes_ grows.
  scopes_.push_back(std::make_unique<scope::Scope>(current_scope_, kind));
  current_scope_ = scopes_.back().get();
  current_scope_->code_start = chunk_ ? chunk_->code.size() : 0;
}

Result<void> Compiler::exitScope() {
  // The root scope cannot be closed; a call without a matching enterScope ends here, with no
  // message recorded.
  if (current_scope_->parent == nullptr) return std::unexpected(Error::OutOfScope);
  scope::Scope* closed = current_scope_;
  scope::Scope* parent = closed->parent;
  // A function's count is added to its parent's, while another scope's count is taken as it
  // stands. With 3 in the parent and 5 in the closed scope, a function reaches 8 and a block 5.
  // The highest value becomes the program's localsCount.
  const std::uint64_t reached =
      closed->kind == scope::ScopeKind::function ? parent->next_index + closed->next_index : closed->next_index;
  locals_high_water_ = std::max(locals_high_water_, reached);
  current_scope_ = parent;
  // A function capturing this scope's locals may read them only while the
  // story runs inside the scope's code.
  std::erase_if(pending_captures_, [&](const auto& entry) {
    if (entry.first != closed) return false;
    // The predicate does work besides choosing: each entry it removes first gets the current code
    // length as the end of its capture.
    entry.second->captureEnd = codeLength();
    return true;
  });
  // Scopes are strictly nested, so the closed scope is the last one.
  if (!scopes_.empty() && scopes_.back().get() == closed) scopes_.pop_back();
  return {};
}

// ---------------------------------------------------------------------------
// Constants and names

Result<std::uint32_t> Compiler::addConstant(Value value, const Token* token) {
  // An index has to fit a 32-bit operand, which bounds the pool. Without a token, as for the
  // builtins, there is no place to report, so only the code is returned. Entries are appended, so
  // indexes given out earlier stay valid.
  if (constants_.size() >= 0xFFFFFFFFull) {
    if (token != nullptr)
      return fail(Error::CompilerError, *token, nullptr, "Too many constants: the constant pool is full");
    return std::unexpected(Error::CompilerError);
  }
  constants_.push_back(value);
  return static_cast<std::uint32_t>(constants_.size() - 1);
}

// Adds the value and enters its name in the tables the lookups use. A name already taken is
// refused before anything is added, and without a message, so reporting it is up to the caller.
Result<std::uint32_t> Compiler::addNamedConstantTok(std::string_view name, Value value, const Token* token) {
  if (named_constants_.contains(name)) return std::unexpected(Error::SymbolAlreadyDeclared);
  auto index = addConstant(value, token);
  if (!index) return index;
  // The tables hold views, so they take the one keep returns: `name` may view a string that does
  // not outlive the call.
  const std::string_view key = keep(name);
  named_constants_.insert(key, *index);
  named_order_.push_back(key);
  const auto dot = key.rfind('.');
  // Records the last part of the name, "ask" for "pier.fork.ask". resolveConstant refuses any name
  // whose last part is not here, so a constant entered without it would not be found.
  constant_leaves_.insert(dot == std::string_view::npos ? key : key.substr(dot + 1), true);
  if (token != nullptr) declaration_tokens_.insertOrAssign(key, *token);
  return *index;
}

// Loads a name as a string. The table remembers the index, so a name used many times takes one
// slot in the pool.
Result<void> Compiler::addIdentifierConstant(std::string_view name, const Token& token) {
  std::uint32_t index;
  if (const auto* found = identifier_constants_.find(name)) {
    index = *found;
  } else {
    // The string constant is made from `name` itself, not from the kept copy, so `name` must view
    // text that lives as long as the module.
    auto added = addConstant(Value::makeConstString(name), &token);
    if (!added) return std::unexpected(added.error());
    index = *added;
    identifier_constants_.insert(keep(name), index);
  }
  writeOp(Op::OP_CONSTANT, token);
  writeU32(index, token);
  return {};
}

// Changes the value in its slot, so code already written with that index reads the new one. The
// name must be the full one: no enclosing names are tried.
Result<void> Compiler::replaceConstant(std::string_view name, Value value, const Token& token) {
  const auto* found = named_constants_.find(name);
  if (found == nullptr) {
    return fail(Error::CompilerError, token, nullptr, "Constant " + std::string(name) + " not found");
  }
  constants_[*found] = value;
  return {};
}

std::optional<std::uint32_t> Compiler::findNamedConstant(std::string_view exact) const {
  const auto* found = named_constants_.find(exact);
  if (found == nullptr) return std::nullopt;
  return *found;
}

// The nearest meaning wins. Inside "pier.fork" the name "ask" is tried as "pier.fork.ask", then
// "pier.ask", then "ask".
std::optional<std::uint32_t> Compiler::resolveConstant(std::string_view name) const {
  const auto dot = name.rfind('.');
  // A quick refusal that spares building the keys below. It proves absence only: a known last part
  // still needs the full lookup.
  if (!constant_leaves_.contains(dot == std::string_view::npos ? name : name.substr(dot + 1))) return std::nullopt;
  if (!name_path_.empty()) {
    // One buffer serves all lookups to save allocations; its content lasts until the next call.
    std::string& key = key_buffer_;
    for (std::size_t n = name_path_.size(); n > 0; --n) {
      key.clear();
      for (std::size_t i = 0; i < n; ++i) {
        if (i != 0) key.push_back('.');
        key.append(name_path_[i]);
      }
      key.push_back('.');
      key.append(name);
      if (auto found = findNamedConstant(key)) return found;
    }
  }
  return findNamedConstant(name);
}

std::optional<std::uint32_t> Compiler::resolveAnchor(const std::vector<std::string_view>& parts) const {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) joined.push_back('.');
    joined.append(parts[i]);
  }
  // The first constant found decides: if it is not an anchor the answer is none, even when an
  // anchor of that name lies further out.
  auto index = resolveConstant(joined);
  if (!index || anchorOf(constants_[*index]) == nullptr) return std::nullopt;
  return index;
}

// Inside "pier.fork", "ask" becomes "pier.fork.ask"; outside every name it stays "ask", with no
// leading dot.
std::string Compiler::getQualifiedName(std::string_view name) const {
  if (name_path_.empty()) return std::string(name);
  std::string path;
  for (std::size_t i = 0; i < name_path_.size(); ++i) {
    if (i != 0) path.push_back('.');
    path.append(name_path_[i]);
  }
  return joinQualifiedName(path, name);
}

// ---------------------------------------------------------------------------
// Variables

std::string Compiler::placeOf(const Token& token) const {
  // A token whose file number matches no file of the module gives "?" for the path, as in "?:12".
  const std::string_view path = token.file < fileCount(module_) ? filePathAt(module_, static_cast<std::uint32_t>(token.file)) : "?";
  return std::string(path) + ":" + std::to_string(token.line);
}

std::unexpected<Error> Compiler::unknownName(std::string_view name, const Token& token) {
  // A global of the story that the code reaches before its declaration (in a
  // file included above it, or a function above it): say where it is.
  for (const module::File* f : module_.files) {
    // Looks through each file's own statements only, so a variable declared inside a block or
    // function is not named as declared later.
    for (const auto& st : f->statements) {
      const auto* v = st.getIf<ast::VariableStatement>();
      if (v == nullptr || v->name != name) continue;
      return fail(Error::SymbolNotFound, token, nullptr,
                  "Unknown name '" + std::string(name) + "' here: it is declared later, at " + placeOf(v->name_token),
                  std::nullopt,
                  token.file == v->name_token.file ? "declare it before its first use"
                                                   : "declare it before the include");
    }
  }
  return fail(Error::SymbolNotFound, token, nullptr, "Unknown name '" + std::string(name) + "'", std::nullopt,
              suggestForSymbol(name));
}

// Counts the function scopes from the current one out to the first scope with its own entry for
// the name, that scope included. From a block inside a function that holds the entry, the depth is
// 1. Along the way it updates capture_owner_.
Result<void> Compiler::upvalueDepth(std::string_view name, std::uint8_t& depth, const Token& token) {
  std::size_t count = 0;
  for (scope::Scope* s = current_scope_; s != nullptr; s = s->parent) {
    if (s->kind == scope::ScopeKind::function) ++count;
    if (s->findOwn(name) != nullptr) break;
  }
  // The scope that owns the local itself (function scopes hold upvalue
  // records of it); keep the innermost such owner, every other one encloses it.
  scope::Scope* owner = nullptr;
  for (scope::Scope* s = current_scope_; s != nullptr && owner == nullptr; s = s->parent) {
    const scope::Symbol* sym = s->findOwn(name);
    if (sym != nullptr && sym->storage != scope::Storage::upvalue) owner = s;
  }
  if (owner != nullptr) {
    bool inner = capture_owner_ == nullptr;
    // Walks outwards from the new owner: meeting the present capture_owner_ shows that the new one
    // lies inside it and should replace it.
    for (scope::Scope* s = owner; !inner && s != nullptr; s = s->parent) inner = s == capture_owner_;
    if (inner) capture_owner_ = owner;
  }
  // The depth is written as one byte. Without this test the cast would turn 256 into 0.
  if (count > 255)
    return fail(Error::CompilerError, token, nullptr, "Variable '" + std::string(name) + "' is nested too deeply");
  depth = static_cast<std::uint8_t>(count);
  return {};
}

// Indexes start at 0, so 65535 is the last that fits, which makes the 65536 variables named in the
// messages.
static bool fitsU16(std::uint32_t v) { return v <= 0xFFFF; }

// Writes the instruction that reads or writes a resolved variable, picking the form for where it is stored.
Result<void> Compiler::writeSymbolAccess(std::string_view name, const scope::Symbol& sym, const Token& token,
                                         Op local_op, Op global_op, Op upvalue_op) {
  // Runs before anything is written, so a refusal leaves no code behind.
  if (!loop_choices_.empty() && sym.storage == scope::Storage::block) {
    if (auto r = checkLoopChoiceRead(name, sym, token); !r) return r;
  }
  // With its opcode, a local takes 3 bytes (16-bit index), a global 5 (32-bit index) and an
  // upvalue 4 (depth byte, then 16-bit index).
  switch (sym.storage) {
    case scope::Storage::block:
    case scope::Storage::function:
      if (!fitsU16(sym.index))
        return fail(Error::CompilerError, token, nullptr, "Too many local variables (at most 65536)");
      writeOp(local_op, token);
      writeU16(static_cast<std::uint16_t>(sym.index), token);
      return {};
    case scope::Storage::global:
      writeOp(global_op, token);
      writeU32(sym.index, token);
      return {};
    case scope::Storage::upvalue: {
      // Depth and index are both checked before writeOp, so an error never leaves an opcode
      // without its operands.
      std::uint8_t depth = 0;
      if (auto r = upvalueDepth(name, depth, token); !r) return r;
      if (!fitsU16(sym.index))
        return fail(Error::CompilerError, token, nullptr, "Too many local variables (at most 65536)");
      writeOp(upvalue_op, token);
      writeU8(depth, token);
      writeU16(static_cast<std::uint16_t>(sym.index), token);
      return {};
    }
  }
  return {};
}

// Variables come before constants, so a variable hides a constant of the same name.
Result<void> Compiler::loadSymbol(std::string_view name, const Token& token) {
  scope::Symbol* sym = current_scope_->resolve(name);
  if (sym == nullptr) {
    if (auto k = resolveConstant(name)) {
      writeOp(Op::OP_CONSTANT, token);
      writeU32(*k, token);
      return {};
    }
    return unknownName(name, token);
  }
  return writeSymbolAccess(name, *sym, token, Op::OP_GET_LOCAL, Op::OP_GET_GLOBAL, Op::OP_GET_UPVALUE);
}

// `declaration` marks the first write, which is allowed for an immutable variable too; for a
// global it also selects OP_DECL_GLOBAL. The constant test comes first, so a name that resolves to
// a constant is refused even when `sym` is given.
Result<void> Compiler::setSymbol(std::string_view name, scope::Symbol* sym, const Token& token, bool declaration) {
  if (resolveConstant(name))
    return fail(Error::CompilerError, token, nullptr, "Cannot assign to constant '" + std::string(name) + "'");
  if (sym == nullptr) return unknownName(name, token);
  if (!declaration && !sym->is_mutable)
    return fail(Error::CompilerError, token, nullptr,
                "Cannot assign to constant variable '" + std::string(name) + "'");
  return writeSymbolAccess(name, *sym, token, Op::OP_SET_LOCAL,
                           declaration ? Op::OP_DECL_GLOBAL : Op::OP_SET_GLOBAL, Op::OP_SET_UPVALUE);
}

// ---------------------------------------------------------------------------
// Suggestions

std::optional<std::string> Compiler::suggestFromList(std::string_view name,
                                                     const std::vector<std::string_view>& candidates) const {
  auto best = module::suggest::closest(name, std::span<const std::string_view>(candidates.data(), candidates.size()));
  if (!best) return std::nullopt;
  return module::suggest::formatDidYouMean(*best);
}

// Offers the names in the current scope and those around it, then the constants without a dot.
// Dotted names are left to suggestAnchor.
std::optional<std::string> Compiler::suggestForSymbol(std::string_view name) const {
  std::vector<std::string_view> candidates;
  for (scope::Scope* s = current_scope_; s != nullptr; s = s->parent)
    for (const auto& sym : s->symbols) candidates.push_back(sym.name);
  for (std::string_view key : named_order_)
    if (key.find('.') == std::string_view::npos) candidates.push_back(key);
  return suggestFromList(name, candidates);
}

std::optional<std::string> Compiler::suggestAnchor(std::string_view name) const {
  std::vector<std::string_view> candidates;
  for (std::string_view key : named_order_) {
    // The lookup is used without a null test because addNamedConstantTok enters a key in
    // named_order_ and named_constants_ together.
    if (anchorOf(constants_[*named_constants_.find(key)]) != nullptr) candidates.push_back(key);
  }
  if (auto help = suggestFromList(name, candidates)) return help;
  // A bough nested in another is reached from outside it by its full path:
  // a target that is the end of such a path names the first one.
  if (name.empty()) return std::nullopt;
  for (std::string_view key : candidates) {
    // The character before the match must be a dot: "ask" fits "pier.fork.ask" (position 13 - 3 -
    // 1 = 9 is the dot) but not "pier.task". The size test keeps that position from dropping below
    // 0.
    if (key.size() > name.size() && key.ends_with(name) && key[key.size() - name.size() - 1] == '.') {
      return module::suggest::formatDidYouMean(key);
    }
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Builtins and the finished program

bool isBuiltinName(std::string_view name) noexcept {
  // Searches the same table registerBuiltins enters, so the two agree on what a builtin is.
  return std::ranges::any_of(types::builtins::builtinFunctions(),
                             [&](const types::builtins::Builtin& record) { return record.name == name; });
}

// Must run before the script's own names are entered: the builtins then take the first slots, and
// a later constant of the same name is refused as already declared.
void Compiler::registerBuiltins() {
  for (const auto& record : types::builtins::builtinFunctions()) {
    // heap_ owns the object and the constant only points to it, so finish has to hand out both.
    auto& obj = heap_.make<types::value::BuiltinObj>(utils::uuid::UUID::nil(), record);
    (void)addNamedConstantTok(record.name, Value::makeObj(&obj), nullptr);
  }
}

// There is no token for the end, so it is written without writeOp and takes the file and line of
// the last run. Each writer marks before it pushes, so code that is not empty has a run to take
// them from. An empty program stays empty.
void Compiler::appendEnd() {
  Chunk& c = *chunk_;
  if (c.code.empty()) return;
  const Chunk::Marker m = c.runs.back().marker;
  c.last_op = c.code.size();
  c.has_last_op = true;
  c.mark(m);
  c.code.push_back(static_cast<std::uint8_t>(Op::OP_END));
}

// Moves the code, constants and objects out, so it is the last call on a compiler. A scope still
// open is an error.
Result<bytecode::Bytecode> Compiler::finish() {
  if (current_scope_->parent != nullptr) return std::unexpected(Error::OutOfScope);
  bytecode::Bytecode out;
  out.globals.reserve(root_scope_->symbols.size());
  // Copied in the order of the root's symbols, since a global's index has to equal its position in
  // the table.
  for (const auto& sym : root_scope_->symbols)
    out.globals.push_back({sym.name, sym.index, sym.id, sym.is_mutable, sym.id_written, sym.save_key});
  // Reads both the code and the runs, so it has to come before the code is moved out below.
  out.debugInfo = chunk_->debugInfo(module_);
  out.bothSides = std::move(chunk_->both_sides);
  out.receivers = std::move(chunk_->receivers);
  // The code and constants keep their spare room: shrinking them would copy
  // both into fresh memory, and room never written costs no memory.
  out.instructions = std::move(chunk_->code);
  chunk_->runs.clear();
  out.constants = std::move(constants_);
  // A moved-from vector is only promised to be valid, not empty, hence the clear.
  constants_.clear();
  out.objects = std::move(heap_);
  out.localsCount = locals_high_water_;
  return out;
}

// `source_bytes` only sizes the buffers; a wrong figure costs memory or time, not correctness. On
// an error the compiler and its objects are freed on return, while the messages stay with the
// module.
Result<bytecode::Bytecode> compileModule(module::Module& module, std::size_t source_bytes) {
  Compiler compiler(module);
  compiler.reserve(source_bytes);
  compiler.registerBuiltins();
  const auto statements = module.main_file->statements;
  for (const auto& stmt : statements)
    if (auto r = compiler.prepass(stmt); !r) return std::unexpected(r.error());
  // Each later pass starts with no include marked as processed.
  compiler.clearProcessedIncludes();
  for (const auto& stmt : statements)
    if (auto r = compiler.emitNonBough(stmt); !r) return std::unexpected(r.error());
  compiler.clearProcessedIncludes();
  for (const auto& stmt : statements)
    if (auto r = compiler.emitBough(stmt); !r) return std::unexpected(r.error());
  // Comes after the last pass so that OP_END closes all the code, and before finish, which moves
  // the code away.
  compiler.appendEnd();
  return compiler.finish();
}

}  // namespace backend::compiler
