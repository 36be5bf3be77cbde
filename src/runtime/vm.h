// The story virtual machine: runs compiled bytecode on an operand stack, hands
// dialogue lines and forks to its host through a Runner, and keeps the story
// state (globals with visit counts, the path of boughs entered, return points,
// fork snapshots).
//
// Host protocol: init, optionally load a save, start at a bough, then call run
// while canContinue() and !paused. onLine clears `paused` to let the story go
// on; onChoices leaves it set until the host picks with choose().
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "backend/bytecode.h"
#include "runtime/builtins.h"
#include "runtime/error.h"
#include "runtime/gc.h"
#include "types/class.h"
#include "types/value.h"
#include "utils/random.h"
#include "utils/result.h"

namespace runtime::snapshot {
struct Snapshot;
}

namespace runtime::vm {

using types::value::Obj;
using types::value::ObjKind;
using types::value::Value;

class Vm;

// A dialogue line as the host sees it. Texts are lent for the duration of
// onLine only.
struct StoryLine {
  std::optional<std::string_view> speaker;
  std::string_view content;
  std::span<const std::string_view> tags;
};

// One choice of a fork. The machine copies its texts, so they stay valid for
// as long as the host keeps the choice list (until it chooses).
struct StoryChoice {
  std::string content;
  std::vector<std::string> tags;
  std::uint32_t visits = 0;
  std::uint32_t ip = 0;  // where the choice's body starts
  friend bool operator==(const StoryChoice&, const StoryChoice&) = default;
};

// The host's callbacks. Each gets the Runner it was registered with, so a host
// that embeds the record recovers its own object from the reference.
struct Runner {
  void (*onLine)(Runner& runner, Vm& machine, const StoryLine& line) = nullptr;
  void (*onChoices)(Runner& runner, Vm& machine, std::span<const StoryChoice> choices) = nullptr;
  void (*onValueChanged)(Runner& runner, Vm& machine, std::string_view name, const Value& value) = nullptr;
};

struct CallFrame {
  types::value::FunctionObj* function = nullptr;
  std::uint64_t ip = 0;    // next byte to read in function->inst
  std::uint64_t base = 0;  // stack position of the first local slot
  // Open iterators when the frame was called; a return cuts back to it, so a
  // return from inside a for loop leaves no iterator behind.
  std::uint64_t iterBase = 0;
  friend bool operator==(const CallFrame&, const CallFrame&) = default;
};

struct Iterator {
  Value iterable;
  std::uint64_t index = 0;
};

// A return point of a jump-back divert (flag clear) or of a fork with return
// (flag set). It also remembers how many operand values and open iterators the
// story code had when it was recorded: a plain divert never cuts below them,
// so a loop that a jump-back returns into finds its values again.
struct Backup {
  std::uint64_t depth = 0;  // bough_path length when recorded
  std::uint32_t ip = 0;
  bool flag = false;
  std::uint64_t stackCount = 0;
  std::uint64_t iterCount = 0;
  friend bool operator==(const Backup&, const Backup&) = default;
};

// Translations used by OP_LOC: line ID -> translated text as a compiled
// locale file holds it, written like a line in the source (\" a quote, \t a
// tab, \{ a brace, {N} the line's values). The machine resolves
// those escapes as the compiler resolves a line's text, once per line it
// plays, so a table made from the source's own texts plays exactly as the
// source does. A table is not changed while a machine has it: installing
// another one (another object in `Vm::locale`) makes the machine start over.
struct LocaleTable {
  std::unordered_map<std::string, std::string> texts;
};

// Fixed-capacity stack: the buffer is allocated once; nothing writes past it.
template <class T>
struct FixedStack {
  std::vector<T> buf;
  std::size_t count = 0;

  void reserve(std::size_t capacity) { buf.assign(capacity, T{}); }
  std::size_t capacity() const noexcept { return buf.size(); }
  bool full() const noexcept { return count >= buf.size(); }
  std::span<T> live() noexcept { return {buf.data(), count}; }
  std::span<const T> live() const noexcept { return {buf.data(), count}; }
  T& top() noexcept { return buf[count - 1]; }
};

class Vm {
 public:
  static constexpr std::size_t kStackSize = 4096;
  static constexpr std::size_t kFramesMax = 255;
  static constexpr std::size_t kIteratorsMax = 255;
  // Jump-backs and forks with return waiting for their target to end.
  static constexpr std::size_t kBackupsMax = 255;

  // The bytecode and the runner must outlive the machine.
  static Result<std::unique_ptr<Vm>> init(const backend::bytecode::Bytecode& bytecode, Runner& runner);
  ~Vm();
  Vm(const Vm&) = delete;
  Vm& operator=(const Vm&) = delete;

  // Starts at the bough with this dotted path (BoughNotFound when none).
  Result<void> start(std::string_view path);
  // Runs until the next line, fork, end or error.
  Result<void> run();
  // Host protocol step 4: resumes at the chosen choice (InvalidChoice when
  // the index is out of range; nothing changes then).
  Result<void> choose(std::size_t index);

  Result<void> push(const Value& value);
  Result<Value> pop();

  // Queues the walk to an anchor's code (see the comment in vm.cpp).
  void prepareDivert(std::uint32_t anchorIndex);
  Value builtinValue(const types::builtins::Builtin& entry);
  std::optional<std::string> suggestClassMember(const types::class_::Class& cls, std::string_view name) const;
  // Copies a list, map, set or instance (deeply); other values are returned as they are.
  Result<Value> clone(const Value& value);

  // Takes a fork snapshot (does nothing when snapshot_limit is 0).
  Result<void> captureFork();

  // Runtime errors: record the message (and help), build the trace, cut the
  // call stack and stop the story. Always give RuntimeError.
  Error fail(std::string message);
  Error failWithHelp(std::string help, std::string message);
  // A visit count used as an object, with a help line that says how a
  // bough's name comes to stand where a variable was meant.
  Error failOnVisitCount(std::string message);
  bool inBothSides() const;
  Error failUnknownMethod(std::string_view name, std::string_view family);
  Error failMemberOfNil(std::string_view name, bool called);
  // A map read (not called) with a name it holds no key for.
  Error failMissingKey(std::string_view key);

  // Creates a collected object (may run a collection first).
  template <class T, class... Args>
  T* make(Args&&... args) {
    return gc.make<T>(*this, std::forward<Args>(args)...);
  }
  Value makeString(std::string text);

  // Change notice for a collection held by a watched global.
  void notifyCollectionChanged(const Value& receiver);

  // Instruction budget: a host that must not hang on a story that loops
  // without reaching a fork or its end arms it before run; it counts down
  // across run calls, and when it is spent run fails with a runtime error.
  // Straight code is charged where it can repeat: a backward jump pays the
  // length in bytes of the code it repeats (at least its instruction count),
  // calls and diverts one step each, and so does every instruction the loop
  // does not finish by itself (story flow, collections, values of other
  // types, failures). 0 means none.
  void armStepLimit(std::uint64_t steps) noexcept {
    step_limit = steps;
    steps_left = steps;
    slice_yields = false;
  }
  // The same budget as a time slice: when it is spent, run returns success
  // before the next instruction, with `yielded` set and the machine ready to
  // go on at the next run (re-armed by the host). A host that runs a story a
  // little every frame uses it so that a story that never stops for a fork
  // neither fails nor holds the thread.
  void armStepSlice(std::uint64_t steps) noexcept {
    step_limit = steps;
    steps_left = steps;
    slice_yields = true;
  }

  bool canContinue() const noexcept { return can_continue; }
  const backend::bytecode::Bytecode& program() const noexcept { return *bytecode; }

  // --- state (public: hosts, snapshots and save states read and change it) ---
  std::vector<std::uint32_t> bough_path;
  std::vector<StoryChoice> choices;
  FixedStack<CallFrame> frames;
  std::string error_message;
  std::string error_help;
  std::vector<error::Trace> trace;
  gc::Gc gc;
  std::vector<Value> globals;
  std::unordered_set<std::string> subscriptions;
  std::unordered_map<std::string, std::uint64_t> object_globals;  // object ID -> global index
  builtins::VariationStates variation_states;
  std::unordered_map<types::builtins::Function, Value> builtin_values;
  FixedStack<Value> stack;
  FixedStack<Iterator> iterators;
  std::vector<Backup> backups;
  std::vector<std::uint32_t> pending_jumps;
  std::uint64_t ip = 0;
  Runner* runner = nullptr;
  std::vector<StoryChoice> building_choices;
  const backend::bytecode::Bytecode* bytecode = nullptr;
  std::uint64_t step_limit = 0;  // as armed; 0: no budget
  std::uint64_t steps_left = 0;
  bool slice_yields = false;  // armed as a slice: a spent budget yields instead of failing
  bool yielded = false;       // the last run stopped because its slice was spent
  std::uint64_t snapshot_limit = 0;
  std::uint64_t snapshot_cursor = 0;
  std::vector<snapshot::Snapshot> snapshots;
  const LocaleTable* locale = nullptr;
  bool can_continue = false;
  bool paused = false;
  bool choices_released = true;
  bool resend_choices = false;
  bool assertions_enabled = true;
  // Objects kept alive while something is being built outside the operand
  // stack (save-state loads, long splits); a root of the collector.
  std::vector<Value> extra_roots;

  // Base of the story code's operand values: the top-level locals.
  std::size_t localsBase() const noexcept { return top_function_->localsCount; }
  types::value::FunctionObj* topFunction() const noexcept { return top_function_.get(); }

 private:
  Vm() = default;

  // The loop that runs every instruction (see vm.cpp).
  Result<void> execute();

  // Instructions, or the uncommon cases of instructions, that the loop does
  // out of line: each runs on the machine's fields with its operands read.
  enum class Flow { next, stop };  // stop: run returns
  Result<void> opArithmetic(std::uint8_t op);
  Result<void> opNegate();
  Result<void> opLogical(std::uint8_t op);
  Result<void> opCompare(std::uint8_t op);
  Result<Flow> opProng(std::uint32_t target, std::uint8_t n);
  Result<void> opDeclareGlobal(std::uint32_t index);
  Result<void> opStoreGlobal(std::uint32_t index);
  Result<void> opUpvalue(std::uint8_t op, std::uint8_t depth, std::uint16_t slot);
  // What OP_LOC makes of the template at constant `index` under `locale`.
  struct Localized {
    enum class State : std::uint8_t { unknown, untranslated, translated, unreadable };
    State state = State::unknown;
    bool placeholders = false;  // translated: the text holds a "{" to fill in
    std::uint32_t bad_at = 0;   // unreadable: offset of the brace in `text`
    // translated: escapes resolved, literal braces doubled (in
    // `localized_texts_`); unreadable: as the table holds it.
    std::string_view text;
  };
  const Localized& localized(std::uint32_t index);
  Result<void> opInterpolate(std::string_view text, std::uint8_t n);
  Result<void> opList(std::uint16_t n);
  Result<void> opMap(std::uint16_t n);
  Result<void> opSet(std::uint16_t n);
  Result<void> opInstance(std::uint8_t n);
  Result<void> opRange();
  Result<void> opIterStart();
  Result<void> opIterNext();
  Result<void> opIterEnd();
  Result<void> opIndex(bool callee = false);
  Result<void> opIndexCallee();
  Result<void> opSetProperty();
  Result<void> opCallValue(std::uint8_t argc);
  Result<Flow> opDialogue(std::uint8_t hasSpeaker, std::uint8_t tagCount);
  Result<void> opChoice(std::uint32_t body, std::uint8_t unique, std::uint32_t anchor, std::uint8_t tagCount);
  Result<Flow> opFork();
  Result<void> opDivert(std::uint32_t anchor);
  Result<void> opBackup(std::uint32_t target, std::uint8_t flag);
  Result<Flow> opEnd();
  Flow jumpTo(std::uint64_t target);
  void continueWalk();

  void buildTrace();
  void storyEnded();
  void cutForPlainDivert();
  void walkCompleted();
  void dropPassedWaypoints(std::uint64_t position);

  std::unique_ptr<types::value::FunctionObj> top_function_;
  bool extern_constants_ = false;  // the constant pool holds an extern function
  std::vector<std::unique_ptr<Obj>> builtin_objects_;
  std::vector<std::string_view> line_tags_;  // reused for every line
  std::string line_text_;  // an interpolated line's text, lent to the line at once
  // OP_LOC's texts by constant index, resolved from `localized_for_` as
  // they are first played. The resolved texts are kept for the machine's
  // life: a line's text is lent as a constant string and may be held in a
  // variable after another table is installed.
  std::vector<Localized> localized_;
  std::deque<std::string> localized_texts_;
  const LocaleTable* localized_for_ = nullptr;
};

// Names listed by the unknown-method errors.
inline constexpr std::string_view collection_method_names[] = {"count", "add", "remove", "has", "clear"};
inline constexpr std::string_view string_method_names[] = {"length", "has",   "upper", "lower",
                                                           "replace", "split", "substr", "trim"};

}  // namespace runtime::vm
