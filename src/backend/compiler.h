// The bytecode compiler: turns the syntax trees of a module into one
// instruction array with its constant pool, globals and line ranges.
//
// One Compiler lives for one compilation (backend::pipeline::generateBytecode
// builds it and drops it). Every code byte is written through writeOp /
// writeU8 / writeU16 / writeU32 / emitJump, each with the source position of
// the token that produced it, so line ranges can be cut afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "backend/bytecode.h"
#include "types/debug.h"
#include "frontend/error.h"
#include "backend/name_map.h"
#include "backend/scope.h"
#include "frontend/ast.h"
#include "frontend/token.h"
#include "types/value.h"
#include "utils/arena.h"
#include "utils/result.h"

namespace module {
class Module;
struct File;
}  // namespace module

namespace backend::compiler {

using frontend::token::Token;
using Op = types::instructions::OpCode;
namespace ast = frontend::ast;

using backend::bytecode::kJumpBreak;
using backend::bytecode::kJumpContinue;
using backend::bytecode::kJumpProngEnd;
using backend::bytecode::kJumpUnpatched;

// Operand widths: values past them cannot be encoded and are refused.
inline constexpr std::size_t kMaxU8Count = 255;
inline constexpr std::size_t kMaxU16Count = 65535;
// A collection literal puts all its values on the machine's operand stack
// (4,096 values) before building the collection: this many at most, leaving
// room for what is already there. A map entry takes two.
inline constexpr std::size_t kMaxLiteralValues = 3840;

// Whether `name` is one of the runtime's builtin functions (its table,
// types/builtins.h, is the only list of them): those are registered as the
// first named constants, and a variable may not take their names.
bool isBuiltinName(std::string_view name) noexcept;

// Joins two names with "." (bough paths are built the same way elsewhere).
std::string joinQualifiedName(std::string_view first, std::string_view second);

// Exact byte equality with any entry.
bool arrayContains(const std::vector<std::string_view>& names, std::string_view name);


// The compile phase of the pipeline: builtins, the prepass over the main
// file's statements, then the two emit passes (everything but boughs, then
// the boughs), each following includes in place. The module's trees must be
// built. Diagnostics go to the module's error list.
Result<backend::bytecode::Bytecode> compileModule(module::Module& module, std::size_t source_bytes);

// Names a global or a top-level anchor may not take: the save-state file's
// own keys, which share one object with the saved globals.
inline constexpr std::string_view kReservedGlobalNames[] = {"__version", "__variations", "__variation_state"};
bool isReservedGlobalName(std::string_view name) noexcept;
// The machine's globals table holds this many slots: globals and anchors
// together.
inline constexpr std::size_t kMaxGlobals = 65536;

class Compiler {
 public:
  // Code under construction, with one source position per byte. Positions
  // are kept as runs: a run starts at a code offset and holds for every byte
  // up to the next run's start (the same positions as one marker per byte,
  // in a fraction of the memory).
  struct Chunk {
    struct Marker {
      std::uint32_t file = 0;  // index in the module's file table
      std::uint32_t line = 0;  // 1-based
      friend bool operator==(const Marker&, const Marker&) = default;
    };
    struct Run {
      std::uint32_t start = 0;
      Marker marker;
    };
    std::vector<std::uint8_t> code;
    std::vector<Run> runs;
    std::vector<types::debug::CodeSpan> both_sides;  // right operands of `and` and `or`
    std::vector<types::debug::ReceiverText> receivers;  // what OP_INDEX instructions read from

    // Records the position of the bytes written next.
    void mark(const Marker& m) {
      if (runs.empty() || !(runs.back().marker == m))
        runs.push_back({static_cast<std::uint32_t>(code.size()), m});
    }
    // Cuts code and positions back to `length` bytes.
    void truncate(std::size_t length) {
      code.resize(length);
      while (!runs.empty() && runs.back().start >= length) runs.pop_back();
      while (!receivers.empty() && receivers.back().at >= length) receivers.pop_back();
    }
    std::unique_ptr<Chunk> parent;  // the enclosing chunk while a function body is written
    std::size_t last_op = 0;
    bool has_last_op = false;

    // Line ranges of the chunk's code, one record per file (by base name).
    std::vector<types::debug::DebugInfo> debugInfo(const module::Module& module) const;
  };

  explicit Compiler(module::Module& module);
  ~Compiler();
  Compiler(const Compiler&) = delete;
  Compiler& operator=(const Compiler&) = delete;

  // --- Emission -----------------------------------------------------------
  void writeOp(Op op, const Token& token);
  std::size_t writeU8(std::uint8_t value, const Token& token);
  std::size_t writeU16(std::uint16_t value, const Token& token);
  std::size_t writeU32(std::uint32_t value, const Token& token);
  // Writes op with an unpatched u32 target; gives the operand's offset.
  std::size_t emitJump(Op op, const Token& token);
  // Writes the current code length into the u32 operand at `offset`.
  void patchJump(std::size_t offset);
  void patchJumpTo(std::size_t offset, std::uint32_t target);
  std::size_t codeLength() const { return chunk_->code.size(); }
  // Takes back a just-written OP_INDEX.
  void removeLast();

  // --- Scopes -------------------------------------------------------------
  void enterScope(scope::ScopeKind kind);
  Result<void> exitScope();
  scope::Scope* currentScope() const { return current_scope_; }
  scope::Scope* rootScope() const { return root_scope_; }

  // --- Constants and names ------------------------------------------------
  Result<std::uint32_t> addConstant(types::value::Value value, const Token* token);
  Result<std::uint32_t> addNamedConstantTok(std::string_view name, types::value::Value value,
                                            const Token* token);
  Result<void> addIdentifierConstant(std::string_view name, const Token& token);
  Result<void> replaceConstant(std::string_view name, types::value::Value value, const Token& token);
  std::optional<std::uint32_t> resolveConstant(std::string_view name) const;
  std::optional<std::uint32_t> findNamedConstant(std::string_view exact) const;
  std::optional<std::uint32_t> resolveAnchor(const std::vector<std::string_view>& parts) const;
  std::string getQualifiedName(std::string_view name) const;

  // --- Variables ----------------------------------------------------------
  Result<void> loadSymbol(std::string_view name, const Token& token);
  Result<void> setSymbol(std::string_view name, scope::Symbol* symbol, const Token& token, bool declaration);
  Result<void> writeSymbolAccess(std::string_view name, const scope::Symbol& symbol, const Token& token, Op local_op,
                                 Op global_op, Op upvalue_op);

  // --- Suggestions --------------------------------------------------------
  std::optional<std::string> suggestFromList(std::string_view name, const std::vector<std::string_view>& candidates) const;
  std::optional<std::string> suggestForSymbol(std::string_view name) const;
  std::optional<std::string> suggestAnchor(std::string_view name) const;
  std::optional<std::string> suggestClassField(const types::value::Obj& cls, std::string_view name) const;

  // --- Prepass ------------------------------------------------------------
  Result<void> prepass(const ast::Statement& stmt);
  // `save_segment`: the last part of the anchor's save key when it is not
  // its name (an unnamed choice's text, bytecode::GlobalSymbol::saveKey).
  Result<std::uint32_t> registerAnchor(std::string qualified, utils::uuid::UUID id,
                                       const std::optional<Token>& idToken, const Token& token,
                                       std::optional<std::string> save_segment = std::nullopt);
  // Records a line ID written in the source. A second anchor with the same
  // ID is an error (visit counts are saved by ID); a dialogue line repeating
  // an ID gets a warning (its translations would collide). Both name the
  // earlier use.
  Result<void> claimLineId(const utils::uuid::UUID& id, const Token& idToken, bool anchor);
  // The name of an unnamed fork or choice. One without a written line ID is
  // named by its kind and its place among the forks or choices of its parent
  // ("fork-1", "choice-2"), so saves and the test results find it again at
  // the next compile; one with a written ID is named by that ID.
  std::string_view anchorName(const ast::Statement& stmt, std::optional<std::string_view> name,
                              const utils::uuid::UUID& line_id, bool id_written, std::string_view kind);
  std::optional<std::string> previousDeclNote(std::string_view name) const;
  // `where` names the body ("a switch prong"); a function's or method's body
  // (`callable`) leaves a function declared in it to the statement compiler.
  Result<void> refuseStoryFlow(utils::arena::Slice<ast::Statement> body, std::string_view where,
                               bool callable = false);

  // --- Compile-time evaluation -------------------------------------------
  Result<types::value::Value> evaluateLiteral(const ast::Expression& expr);

  // --- Expressions --------------------------------------------------------
  Result<void> compileExpression(const ast::Expression& expr);
  scope::ValueType inferExprType(const ast::Expression& expr) const;
  // The condition of an if, a while or an inline if.
  Result<void> compileCondition(const ast::Expression& condition);

  // --- Statements ---------------------------------------------------------
  Result<void> compileStatement(const ast::Statement& stmt);
  Result<void> compileBlock(utils::arena::Slice<ast::Statement> stmts);
  Result<void> compileLocalizedText(const utils::uuid::UUID& line_id, const ast::StringLiteralExpression& text,
                                    const Token& tok);
  Result<void> compileVisitedBlock(std::uint32_t constant, utils::arena::Slice<ast::Statement> body,
                                   const Token& tok);
  static bool statementExits(const ast::Statement& stmt);
  Result<types::value::Obj*> compileFunctionObj(const ast::Statement& stmt, const Token& token);
  // The included file's statements, or nullopt when it was already handled
  // in this pass.
  Result<std::optional<module::File*>> resolveInclude(std::string_view path, const Token& token,
                                                      const Token* end_token);

  // --- Pipeline passes ----------------------------------------------------
  Result<void> emitNonBough(const ast::Statement& stmt);
  Result<void> emitBough(const ast::Statement& stmt);
  void clearProcessedIncludes() { processed_includes_.clear(); }
  void registerBuiltins();

  // Ends a non-empty program with OP_END (same position as the last byte).
  void appendEnd();
  // Hands the finished program over; the compiler keeps nothing of it.
  Result<backend::bytecode::Bytecode> finish();

  // Reserves room in the top-level chunk for a story of `source_bytes`.
  void reserve(std::size_t source_bytes);

  // --- Diagnostics --------------------------------------------------------
  // Records an error; gives `code` so callers can `return fail(...)`.
  std::unexpected<Error> fail(Error code, const Token& token, const Token* end, std::string message,
                              std::optional<std::string> note = std::nullopt,
                              std::optional<std::string> help = std::nullopt);
  void warn(const Token& token, const Token* end, std::string message,
            std::optional<std::string> note = std::nullopt, std::optional<std::string> help = std::nullopt);

  module::Module& module() const { return module_; }
  module::File* currentFile() const { return current_file_; }
  const std::vector<types::value::Value>& constants() const { return constants_; }

 private:
  // Break/continue bookkeeping: each loop collects the jumps that leave it;
  // switches between a jump and its loop leave their subject on the stack,
  // which the jump pops first.
  struct FlowContext {
    enum class Kind { loop, prong } kind;
    std::vector<std::size_t> breaks;
    std::vector<std::size_t> continues;
  };

  std::string_view fileName() const;
  // Where a token stands, as "path:line" (the path within the module).
  std::string placeOf(const Token& token) const;

  Result<void> upvalueDepth(std::string_view name, std::uint8_t& depth, const Token& token);
  std::unexpected<Error> unknownName(std::string_view name, const Token& token);
  Result<void> failRedeclared(std::string_view kind_word, std::string_view shown, const Token& token,
                              const Token* end, std::string_view qualified);

  // Expressions
  Result<void> compileVariable(const ast::Expression& expr);
  // Warns where `name` reads the visit count of the anchor at
  // `anchor_constant` while a variable of that name is in scope.
  // `shown` is the name or dotted path as written.
  void warnAnchorHidesVariable(std::string_view name, std::string_view shown, std::uint32_t anchor_constant,
                               const Token& token);
  Result<void> compileBinary(const ast::Expression& expr);
  Result<void> compileAssignStore(const ast::Expression& left, const Token& token, bool compound,
                                  const ast::Expression& right_for_type);
  Result<void> compileCall(const ast::Expression& expr);
  // `callee`: the indexer is the callee of a call, which counts a receiver
  // among its arguments.
  Result<void> compileIndexer(const ast::Expression& expr, bool callee = false);
  // OP_INDEX (OP_INDEX_CALLEE for a callee) reading from `object`; a read
  // keeps the object's name, when it has one, for the machine's messages.
  void writeIndex(const ast::Expression& object, bool callee, const Token& token);
  Result<void> compileInstance(const ast::Expression& expr);
  Result<void> refuseMethodRead(const ast::Expression& expr);
  Result<void> compileString(const ast::Expression& expr);
  // The values of a text's "{...}" parts, in order.
  Result<void> compileInterpolations(const ast::StringLiteralExpression& text);
  // Warns where a text written inside another text's "{...}" holds a brace:
  // it is printed as written, not filled in.
  void warnBracesInNestedText(const ast::StringLiteralExpression& text, const Token& token);
  // A literal's, line's or choice's text as the machine keeps it.
  Result<std::string> decodeText(const ast::StringLiteralExpression& text, const Token& token);
  Result<void> validateDotAccess(const ast::Expression& object, const ast::Expression& member,
                                 bool dot_access, const Token& object_token, const Token& member_token);
  static bool flattenIndexer(const ast::Expression& expr, std::vector<std::string_view>& names);
  Result<void> countFits(std::size_t count, std::size_t limit, const Token& token, std::string_view what);

  // Evaluation helpers
  Result<types::value::Value> evaluateIndexer(const ast::Expression& expr);

  // Statements
  Result<void> compileVariableStatement(const ast::Statement& stmt);
  Result<void> compileFunctionStatement(const ast::Statement& stmt);
  Result<void> compileClass(const ast::Statement& stmt);
  Result<void> compileEnum(const ast::Statement& stmt);
  Result<void> compileInclude(const ast::Statement& stmt, bool prepass_mode, int pass);
  Result<void> compileBough(const ast::Statement& stmt);
  Result<void> compileDivert(const ast::Statement& stmt);
  Result<void> compileFork(const ast::Statement& stmt);
  Result<void> compileChoice(const ast::Statement& stmt);
  Result<void> compileDialogue(const ast::Statement& stmt);
  Result<void> compileIf(const ast::Statement& stmt);
  Result<void> compileWhile(const ast::Statement& stmt);
  Result<void> compileFor(const ast::Statement& stmt);
  Result<FlowContext> compileLoopBody(utils::arena::Slice<ast::Statement> body, std::uint32_t start, std::size_t exitJump,
                                      const Token& tok);
  Result<void> compileSwitch(const ast::Statement& stmt);
  Result<void> compileBreakContinue(const ast::Statement& stmt, bool is_break);
  Result<void> compileTags(utils::arena::Slice<ast::Tag> tags, const Token& token);
  Result<void> compileWithFile(module::File* file, int pass);
  bool endReachable(const Chunk& chunk) const;

  module::Module& module_;
  module::File* current_file_ = nullptr;

  types::value::Heap heap_;  // owns every object the compiler makes
  std::vector<types::value::Value> constants_;
  utils::arena::Arena names_;  // the keys of the tables below
  std::string_view keep(std::string_view name) { return names_.copyText(name); }
  NameMap<std::uint32_t> named_constants_;
  std::vector<std::string_view> named_order_;  // keys in insertion order
  // The last dotted segment of every named constant: a name whose last
  // segment is not here cannot be a named constant under any prefix.
  NameMap<bool> constant_leaves_;
  NameMap<std::uint32_t> identifier_constants_;
  std::unordered_multimap<std::uint32_t, std::uint32_t> number_constants_;  // hash bucket -> index
  NameMap<Token> declaration_tokens_;
  NameMap<Token> written_line_ids_;  // line ID -> its first "@" token
  NameMap<std::uint8_t> function_arities_;
  mutable std::string key_buffer_;  // scratch for qualified lookups

  std::vector<std::unique_ptr<scope::Scope>> scopes_;
  scope::Scope* current_scope_ = nullptr;
  scope::Scope* root_scope_ = nullptr;
  std::unique_ptr<Chunk> chunk_;
  std::uint64_t locals_high_water_ = 0;
  // The innermost story-code scope whose locals the function being compiled
  // captures, and the story-level functions waiting for their capturing
  // scope to close so its code range is known.
  scope::Scope* capture_owner_ = nullptr;
  std::vector<std::pair<scope::Scope*, types::value::FunctionObj*>> pending_captures_;
  // Inside the values of a text's "{...}": a text written there is read
  // whole, its own braces included.
  std::uint32_t interpolation_depth_ = 0;

  std::unordered_set<std::string> processed_includes_;
  std::vector<std::string_view> name_path_;
  // Made by the prepass, found again by statement when the code is written.
  std::unordered_map<const ast::Statement*, std::string_view> place_names_;
  std::unordered_map<std::string, std::uint32_t> place_counts_;  // parent path and kind -> forks or choices seen
  std::unordered_map<std::string, std::uint32_t> choice_texts_;  // fork path and choice text -> choices seen
  std::unordered_map<std::string, std::string> save_keys_;  // anchor path -> save key, where they differ
  std::vector<FlowContext> flow_;
  int function_depth_ = 0;
  bool in_fork_ = false;  // compiling the body of a fork (not of a choice in it)
  // The scope of the outermost loop inside the fork being compiled, or null:
  // the choices such a loop registers are taken after it has ended.
  scope::Scope* fork_loop_ = nullptr;
  // Sets in_fork_ for one body (with no loop around it yet) and restores both after.
  struct ForkContext {
    Compiler& c;
    bool saved;
    scope::Scope* saved_loop;
    ForkContext(Compiler& compiler, bool value) : c(compiler), saved(compiler.in_fork_), saved_loop(compiler.fork_loop_) {
      c.in_fork_ = value;
      c.fork_loop_ = nullptr;
    }
    ~ForkContext() {
      c.in_fork_ = saved;
      c.fork_loop_ = saved_loop;
    }
  };
  // Marks the loop opened in `scope` as the fork's loop when it is the first
  // inside the fork's body.
  struct LoopInFork {
    Compiler& c;
    scope::Scope* saved;
    LoopInFork(Compiler& compiler, scope::Scope* scope) : c(compiler), saved(compiler.fork_loop_) {
      if (c.in_fork_ && c.fork_loop_ == nullptr) c.fork_loop_ = scope;
    }
    ~LoopInFork() { c.fork_loop_ = saved; }
  };
  // A choice whose body is being compiled inside such a loop: its body must
  // not read what the loop declares (the scopes from `inner` out to `loop`),
  // which holds only the loop's last values when the choice is taken.
  struct LoopChoice {
    const ast::ChoiceStatement* choice;
    scope::Scope* inner;
    scope::Scope* loop;
  };
  std::vector<LoopChoice> loop_choices_;
  Result<void> checkLoopChoiceRead(std::string_view name, const scope::Symbol& symbol, const Token& token);
  std::string choiceShown(const ast::ChoiceStatement& choice) const;
};

}  // namespace backend::compiler
