#include "runtime/vm.h"

#include <algorithm>
#include <array>
#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "frontend/text_template.h"
#include "module/suggest.h"
#include "log/panic.h"
#include "runtime/builtin_functions.h"
#include "runtime/snapshot.h"

namespace runtime::vm {

using types::instructions::OpCode;
using types::class_::ClassObj;
using types::class_::InstanceObj;
using types::value::AnchorObj;
using types::value::BuiltinObj;
using types::value::EnumObj;
using types::value::ExternFunctionObj;
using types::value::FunctionObj;
using types::value::ListObj;
using types::value::MapObj;
using types::value::SetObj;
using types::value::StringObj;
using types::value::Tag;

namespace {

// Byte that ends the story like the end of the code.
constexpr std::uint8_t kEndByte = 0xAA;

// The callee mark of OP_INDEX_CALLEE: a builtin that no story can name. It
// only stands on the stack between that instruction and its call.
Value calleeMarkFunction(Vm&, std::span<const Value>) { return Value(); }
constexpr types::builtins::Builtin kCalleeMark{calleeMarkFunction, "callee", 0, 0};

bool isCalleeMark(const Value& v) noexcept {
  return v.isObj(ObjKind::builtin) && v.asObj()->as<BuiltinObj>().builtin.function == calleeMarkFunction;
}

template <class... Parts>
std::string cat(const Parts&... parts) {
  std::string out;
  auto add = [&out](const auto& p) {
    using P = std::decay_t<decltype(p)>;
    if constexpr (std::is_integral_v<P>) {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, p);
      out.append(buf, r.ptr);
    } else {
      out.append(std::string_view(p));
    }
  };
  (add(parts), ...);
  return out;
}

std::string printed(const Value& v) { return v.toString(); }

// Numbers and bools made in the hot paths are assembled as whole machine
// words, so the stores that write them are as wide as the loads that copy them
// on (a value built field by field stalls the next copy). Vm::init checks once
// that the result is byte for byte what Value::makeNumber/makeBool give.
struct RawValue {
  std::uint64_t words[sizeof(Value) / 8];
};
static_assert(sizeof(Value) == sizeof(RawValue) && std::is_trivially_copyable_v<Value>);

inline Value numberValue(float f) noexcept {
  RawValue r{};
  r.words[0] = static_cast<std::uint64_t>(Tag::number);
  r.words[1] = std::bit_cast<std::uint32_t>(f);
  return std::bit_cast<Value>(r);
}

inline Value boolValue(bool b) noexcept {
  RawValue r{};
  r.words[0] = static_cast<std::uint64_t>(Tag::bool_);
  r.words[1] = b ? 1 : 0;
  return std::bit_cast<Value>(r);
}

// Writes a number or bool straight into a stack slot as two 16-byte stores.
inline void storeNumber(Value* dst, float f) noexcept {
#if defined(__SSE2__)
  const auto bits = static_cast<long long>(std::bit_cast<std::uint32_t>(f));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_set_epi64x(bits, static_cast<long long>(Tag::number)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst) + 1, _mm_setzero_si128());
#else
  *dst = numberValue(f);
#endif
}

inline void storeBool(Value* dst, bool b) noexcept {
#if defined(__SSE2__)
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_set_epi64x(b ? 1 : 0, static_cast<long long>(Tag::bool_)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst) + 1, _mm_setzero_si128());
#else
  *dst = boolValue(b);
#endif
}

// Numbers and visit counts, which arithmetic and comparison take as numbers.
inline bool isNumeric(const Value& v) noexcept { return v.is(Tag::number) || v.is(Tag::visit); }
inline float numericValue(const Value& v) noexcept {
  return v.is(Tag::number) ? v.asNumber() : static_cast<float>(v.asVisit());
}

// Copies a whole value as two 16-byte moves.
inline void copyValue(Value* dst, const Value* src) noexcept { std::memcpy(static_cast<void*>(dst), src, sizeof(Value)); }

bool fastValuesMatch() noexcept {
  // Compared through the accessors: the padding after the tag is unspecified.
  auto sameNumber = [](const Value& a, float f) {
    return a.tag() == Tag::number && std::bit_cast<std::uint32_t>(a.asNumber()) == std::bit_cast<std::uint32_t>(f);
  };
  auto sameBool = [](const Value& a, bool b) { return a.tag() == Tag::bool_ && a.asBool() == b; };
  for (float f : {0.0f, -1.5f, 3e9f}) {
    Value a;
    storeNumber(&a, f);
    if (!sameNumber(a, f) || !sameNumber(numberValue(f), f)) return false;
  }
  for (bool v : {false, true}) {
    Value c;
    storeBool(&c, v);
    if (!sameBool(c, v) || !sameBool(boolValue(v), v)) return false;
  }
  return true;
}

// Strings compare by their text whichever form (object or constant) they take.
bool sameValue(const Value& a, const Value& b) noexcept {
  if (a.isString() && b.isString()) return a.text() == b.text();
  return Value::Adapter::eql(a, b);
}

// Visit counts take part in arithmetic and comparison as numbers.
Value asNumeric(const Value& v) noexcept {
  return v.is(Tag::visit) ? Value::makeNumber(static_cast<float>(v.asVisit())) : v;
}

bool isNumber(const Value& v) noexcept { return v.is(Tag::number); }

// Float to a signed 32-bit integer, toward zero and saturating (NaN is 0).
std::int32_t toI32(float f) noexcept {
  if (std::isnan(f)) return 0;
  if (f >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  if (f <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(f);
}

// A non-negative index from a number: toward zero, negatives and NaN are 0.
std::uint64_t toIndex(float f) noexcept {
  if (!(f > 0.0f)) return 0;
  if (f >= 1.8e19f) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(f);
}

// Little-endian operands read with one load each.
inline std::uint16_t loadU16(const std::uint8_t* at) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint16_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
  } else {
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
  }
}
inline std::uint32_t loadU32(const std::uint8_t* at) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
  } else {
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
  }
}

// Float to int by truncation; out of range (and NaN) gives INT32_MIN, as the
// processor's conversion does, without the undefined behaviour of a plain cast.
[[gnu::always_inline]] inline std::int32_t truncateToInt(float f) noexcept {
#if defined(__SSE2__)
  return _mm_cvttss_si32(_mm_set_ss(f));
#else
  if (!(f > -2147483648.0f && f < 2147483648.0f)) return INT32_MIN;
  return static_cast<std::int32_t>(f);
#endif
}

// Remainder of two numbers: fmod, moved into the divisor's range when the
// dividend is negative. Whole numbers small enough to be exact take an integer
// path; it gives what fmod gives for them.
[[gnu::always_inline]] inline float numberModulus(float a, float b) noexcept {
  // Positive whole numbers only: the others are rare, and fmod is exact on
  // every whole number a float holds, so both paths agree. The tests are on
  // the converted integers: a conversion out of range (or of a NaN) gives the
  // most negative int, and a whole number converts back to the same bits. A
  // divisor below 2^24 keeps the remainder exact as a float.
  const std::int32_t ia = truncateToInt(a);
  const std::int32_t ib = truncateToInt(b);
  if (ia > 0 && static_cast<std::uint32_t>(ib - 1) < (1u << 24) - 1 &&
      std::bit_cast<std::uint32_t>(static_cast<float>(ia)) == std::bit_cast<std::uint32_t>(a) &&
      std::bit_cast<std::uint32_t>(static_cast<float>(ib)) == std::bit_cast<std::uint32_t>(b)) {
    return static_cast<float>(static_cast<std::uint32_t>(ia) % static_cast<std::uint32_t>(ib));
  }
  float r = std::fmod(a, b);
  if (a < 0) r = std::fmod(r + b, b);
  return r;
}

// The number comparisons of OP_EQUAL to OP_GREATER_THAN_EQUAL (`op` is one
// of them); numbers are equal within 0.00001, as values compare.
[[gnu::always_inline]] inline bool compareNumbers(std::uint8_t op, float a, float b) noexcept {
  switch (op) {
    case OpCode::OP_EQUAL: return std::fabs(a - b) < 0.00001f;
    case OpCode::OP_NOT_EQUAL: return !(std::fabs(a - b) < 0.00001f);
    case OpCode::OP_GREATER_THAN: return a > b;
    default: return a >= b;
  }
}

// The length of an instruction, opcode byte and operands, as a constant.
template <std::uint8_t op>
inline constexpr std::uint64_t kLength = types::instructions::kOpInfo[op].length;

bool isArithmetic(std::uint8_t op) noexcept { return op >= OpCode::OP_ADD && op <= OpCode::OP_MODULUS; }

// The number arithmetic of OP_ADD to OP_MODULUS (`op` is one of them).
[[gnu::always_inline]] inline float applyArithmetic(std::uint8_t op, float a, float b) noexcept {
  switch (op) {
    case OpCode::OP_ADD: return a + b;
    case OpCode::OP_SUBTRACT: return a - b;
    case OpCode::OP_MULTIPLY: return a * b;
    case OpCode::OP_DIVIDE: return a / b;
    default: return numberModulus(a, b);
  }
}

// Whether the code from `at` is only tag constants and then the dialogue
// line: a string built just before is then used once, at once, and dropped.
bool dialogueTakesAtOnce(const std::uint8_t* code, std::size_t len, std::size_t at) noexcept {
  while (at < len && code[at] == OpCode::OP_CONSTANT) at += 5;
  return at < len && code[at] == OpCode::OP_DIALOGUE;
}

void appendShortest(std::string& out, float f) {
  if (std::isnan(f)) {
    out.append("nan");  // whatever its sign bit
    return;
  }
  // Whole numbers below 2^24 are exact in a float and print as an integer:
  // written digit by digit, without the general conversion. Negative zero
  // (-x with x at 0, 0 * -1) is among them and prints as 0.
  if (f > -16777216.0f && f < 16777216.0f && f == static_cast<float>(static_cast<std::int32_t>(f))) {
    std::int32_t v = static_cast<std::int32_t>(f);
    char digits[12];
    char* end = digits + sizeof digits;
    char* p = end;
    const bool negative = v < 0;
    std::uint32_t u = negative ? static_cast<std::uint32_t>(-v) : static_cast<std::uint32_t>(v);
    do {
      *--p = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    if (negative) *--p = '-';
    out.append(p, end);
    return;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
  if (r.ec != std::errc()) r = std::to_chars(buf, buf + sizeof buf, f);
  out.append(buf, r.ptr);
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and release

Result<std::unique_ptr<Vm>> Vm::init(const backend::bytecode::Bytecode& bytecode, Runner& runner) {
  static const bool fastValues = fastValuesMatch();
  if (!fastValues) logging::panic::panicFn("value layout differs from what the machine assumes");
  std::unique_ptr<Vm> m(new Vm());
  m->bytecode = &bytecode;
  m->runner = &runner;
  m->globals.assign(bytecode.globals.size(), Value());
  for (const auto& c : bytecode.constants) {
    if (c.isObj(ObjKind::extern_function)) m->extern_constants_ = true;
    if (!c.isObj(ObjKind::anchor)) continue;
    const auto& a = c.asObj()->as<AnchorObj>();
    if (a.globalIndex < m->globals.size()) m->globals[a.globalIndex] = Value::makeVisit(0);
  }
  auto top = std::make_unique<FunctionObj>(utils::uuid::UUID::make());
  top->inst = bytecode.instructions;
  top->localsCount = bytecode.localsCount;
  top->debug = bytecode.debugInfo;
  top->bothSides = bytecode.bothSides;
  m->top_function_ = std::move(top);
  m->frames.reserve(kFramesMax);
  // The story's locals sit below the operand values, so the buffer holds both:
  // a story with thousands of locals still has the full operand stack.
  m->stack.reserve(kStackSize + bytecode.localsCount);
  m->iterators.reserve(kIteratorsMax);
  m->frames.buf[0] = CallFrame{m->top_function_.get(), 0, 0, 0};
  m->frames.count = 1;
  m->stack.count = bytecode.localsCount;
  m->line_tags_.reserve(16);
  return m;
}

Vm::~Vm() = default;

// ---------------------------------------------------------------------------
// Stack primitives

Result<void> Vm::push(const Value& value) {
  if (stack.full()) return std::unexpected(fail("Stack is full"));
  stack.buf[stack.count++] = value;
  return {};
}

Result<Value> Vm::pop() {
  if (stack.count == 0) return std::unexpected(fail("Trying to pop an empty stack"));
  return stack.buf[--stack.count];
}

Value Vm::makeString(std::string text) { return Value::makeObj(make<StringObj>(std::move(text))); }

// ---------------------------------------------------------------------------
// Errors

void Vm::buildTrace() {
  for (std::size_t i = frames.count; i-- > 0;) {
    const CallFrame& f = frames.buf[i];
    // The failing frame is at its instruction; a calling frame's position
    // is its return address, just past the call.
    std::uint64_t pos = (i + 1 == frames.count) ? ip : f.ip;
    if (i + 1 != frames.count && pos > 0) --pos;
    error::Trace entry;
    if (f.function->name) entry.function = *f.function->name;
    bool found = false;
    for (const auto& info : f.function->debug) {
      for (const auto& r : info.ranges) {
        // Ranges are half-open: an instruction that starts a line belongs
        // to that line, not to the one before.
        if (r.start <= pos && pos < r.end) {
          entry.file = info.fileName;
          entry.line = r.line;
          found = true;
          break;
        }
      }
      if (found) break;
    }
    trace.push_back(entry);
  }
}

// Whether the failing instruction, or a call on the way to it, lies in the
// right operand of an `and` or `or`.
bool Vm::inBothSides() const {
  for (std::size_t i = frames.count; i-- > 0;) {
    const CallFrame& f = frames.buf[i];
    std::uint64_t pos = (i + 1 == frames.count) ? ip : f.ip;
    if (i + 1 != frames.count && pos > 0) --pos;
    if (f.function != nullptr && types::debug::spansHold(f.function->bothSides, pos)) return true;
  }
  return false;
}

Error Vm::fail(std::string message) {
  error_message = std::move(message);
  if (inBothSides()) {
    // `xs.count() > 0 and xs[0] == "x"` reads xs[0] even when xs is empty.
    constexpr std::string_view kBothSides =
        "both sides of 'and' and 'or' are evaluated, even when the left side decides the result: test the left "
        "side in an 'if' of its own around this one";
    if (!error_help.empty()) error_help += '\n';
    error_help += kBothSides;
  }
  buildTrace();
  frames.count = 1;
  can_continue = false;
  return Error::RuntimeError;
}

Error Vm::failWithHelp(std::string help, std::string message) {
  error_help = std::move(help);
  return fail(std::move(message));
}

Error Vm::failOnVisitCount(std::string message) {
  return failWithHelp(
      "inside a bough, the name of a bough, fork or choice it can see means that one's visit count, even where a "
      "variable has that name; rename one of the two",
      std::move(message));
}

Error Vm::failUnknownMethod(std::string_view name, std::string_view family) {
  std::span<const std::string_view> names = family == "string" ? std::span<const std::string_view>(string_method_names)
                                                                : std::span<const std::string_view>(collection_method_names);
  std::string help;
  if (auto best = module::suggest::closest(name, names)) help = module::suggest::formatDidYouMean(*best);
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += ", ";
    list += names[i];
  }
  return failWithHelp(std::move(help), cat("Unknown method '", name, "' on ", family, ". Valid methods are: ", list, "."));
}

std::optional<std::string> Vm::suggestClassMember(const types::class_::Class& cls, std::string_view name) const {
  std::vector<std::string_view> names;
  for (const auto& f : cls.fields) names.push_back(f.name);
  for (const auto& m : cls.methods) names.push_back(m.name);
  if (auto best = module::suggest::closest(name, names)) return module::suggest::formatDidYouMean(*best);
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Builtins, clones, change notices

Value Vm::builtinValue(const types::builtins::Builtin& entry) {
  auto it = builtin_values.find(entry.function);
  if (it != builtin_values.end()) return it->second;
  auto obj = std::make_unique<BuiltinObj>(utils::uuid::UUID::nil(), entry);
  Value v = Value::makeObj(obj.get());
  builtin_objects_.push_back(std::move(obj));
  builtin_values.emplace(entry.function, v);
  return v;
}

Result<Value> Vm::clone(const Value& value) {
  if (!value.isObj()) return value;
  Obj* o = value.asObj();
  const std::size_t mark = stack.count;
  auto keep = [&](const Value& v) -> Result<void> {
    if (v.isObj()) return push(v);
    return {};
  };
  Value result;
  switch (o->kind) {
    case ObjKind::list: {
      std::vector<Value> items;
      for (const auto& item : o->as<ListObj>().items) {
        auto c = clone(item);
        if (!c) return c;
        items.push_back(*c);
        if (auto k = keep(*c); !k) return std::unexpected(k.error());
      }
      result = Value::makeObj(make<ListObj>(std::move(items)));
      break;
    }
    case ObjKind::map: {
      auto* copy = make<MapObj>();
      result = Value::makeObj(copy);
      if (auto k = push(result); !k) return std::unexpected(k.error());
      // Entries are read by position: the source map cannot change meanwhile.
      for (std::size_t i = 0; i < o->as<MapObj>().entries.size(); ++i) {
        const auto e = o->as<MapObj>().entries.at(i);
        auto key = clone(e.key);
        if (!key) return key;
        if (auto k = keep(*key); !k) return std::unexpected(k.error());
        auto val = clone(e.value);
        if (!val) return val;
        copy->entries.put(*key, *val);
      }
      break;
    }
    case ObjKind::set: {
      auto* copy = make<SetObj>();
      result = Value::makeObj(copy);
      if (auto k = push(result); !k) return std::unexpected(k.error());
      for (std::size_t i = 0; i < o->as<SetObj>().entries.size(); ++i) {
        auto key = clone(o->as<SetObj>().entries.at(i).key);
        if (!key) return key;
        copy->entries.insert(*key);
      }
      break;
    }
    case ObjKind::instance: {
      const auto src = o->as<InstanceObj>().instance;
      types::class_::Instance inst{src.klass, {}};
      auto* copy = make<InstanceObj>(inst);
      result = Value::makeObj(copy);
      if (auto k = push(result); !k) return std::unexpected(k.error());
      for (const auto& f : src.fields) {
        auto c = clone(f);
        if (!c) return c;
        copy->instance.fields.push_back(*c);
      }
      break;
    }
    default:
      return value;
  }
  stack.count = mark;
  return result;
}

void Vm::notifyCollectionChanged(const Value& receiver) {
  if (!receiver.isObj() || runner == nullptr || runner->onValueChanged == nullptr) return;
  if (subscriptions.empty()) return;
  auto it = object_globals.find(std::string(receiver.asObj()->id.view()));
  if (it == object_globals.end() || it->second >= bytecode->globals.size()) return;
  const std::string& name = bytecode->globals[it->second].name;
  if (!subscriptions.contains(name)) return;
  runner->onValueChanged(*runner, *this, name, receiver);
}

// ---------------------------------------------------------------------------
// Starting and choosing

Result<void> Vm::start(std::string_view path) {
  can_continue = true;
  stack.count = localsBase();
  frames.count = 1;
  frames.buf[0].ip = 0;
  frames.buf[0].iterBase = 0;
  // A restart leaves nothing of an earlier run behind.
  iterators.count = 0;
  backups.clear();
  pending_jumps.clear();
  bough_path.clear();
  building_choices.clear();
  for (std::size_t i = 0; i < bytecode->constants.size(); ++i) {
    const Value& c = bytecode->constants[i];
    if (c.isObj(ObjKind::anchor) && c.asObj()->as<AnchorObj>().name == path) {
      prepareDivert(static_cast<std::uint32_t>(i));
      return {};
    }
  }
  error_message = cat("Could not find starting path ", path);
  return std::unexpected(Error::BoughNotFound);
}

Result<void> Vm::choose(std::size_t index) {
  if (index >= choices.size()) return std::unexpected(Error::InvalidChoice);
  frames.top().ip = choices[index].ip;
  paused = false;
  choices.clear();
  choices_released = true;
  return {};
}

// ---------------------------------------------------------------------------
// Diverts and the walk to their target
//
// A divert queues the start of its target and of every ancestor that is not on
// the bough path, outermost last. The code is then walked from the outermost
// queued start (for `start`, from the top of the program) towards the target,
// which is always pending_jumps.front():
//  - OP_SKIP is the jump the compiler emits over a bough's body and over a
//    choice's body. While a walk is in progress it enters the body it would
//    skip when the target lies inside it, and skips it otherwise. No other jump
//    is ever steered: ifs, loops and ternaries in the code being walked, and
//    everything inside called functions, run as written.
//  - Queued starts the walk has reached are dropped (OP_SKIP entering a body,
//    OP_VISIT); when the target itself is reached the walk is over.
//  - Lines are silent, backups are not recorded, and a fork is passed over
//    (its collected choices dropped) unless the target lies within it; then
//    the walk is over and the fork is presented.
//  - A divert or a bough's end met during a walk continues at the next queued
//    start.
// The walk only moves forward through the code, so nothing is visited twice
// and no fork is left half built.

void Vm::prepareDivert(std::uint32_t target) {
  std::uint32_t current = target;
  bool first = true;
  const auto& constants = bytecode->constants;
  auto pathIndex = [this](std::uint32_t anchor) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < bough_path.size(); ++i) {
      if (bough_path[i] == anchor) return i;
    }
    return std::nullopt;
  };
  auto dropFlaggedDeeper = [this](std::size_t depth) {
    while (!backups.empty() && backups.back().flag && backups.back().depth > depth) backups.pop_back();
  };
  for (;;) {
    if (current >= constants.size() || !constants[current].isObj(ObjKind::anchor)) return;
    const auto& anchor = constants[current].asObj()->as<AnchorObj>();
    if (!first) {
      if (auto i = pathIndex(current)) {
        dropFlaggedDeeper(*i);
        return;
      }
    }
    pending_jumps.push_back(anchor.ip);
    if (first) {
      if (auto i = pathIndex(current)) {
        bough_path.resize(*i);
        dropFlaggedDeeper(*i);
      }
    }
    first = false;
    if (!anchor.parent) return;
    current = *anchor.parent;
  }
}

void Vm::walkCompleted() {
  // Choices collected on the way belong to forks that were passed over.
  building_choices.clear();
}

void Vm::dropPassedWaypoints(std::uint64_t position) {
  while (!pending_jumps.empty() && pending_jumps.back() <= position) pending_jumps.pop_back();
  if (pending_jumps.empty()) walkCompleted();
}

// A plain divert leaves the story code it was in: operand values and open
// iterators above the newest return point (or above the story's locals when
// there is none) are dropped, so a hub that loops and diverts out does not pile
// them up. A jump-back divert keeps them: its bough returns into that code.
void Vm::cutForPlainDivert() {
  std::size_t stackLevel = localsBase();
  std::size_t iterLevel = 0;
  if (!backups.empty()) {
    stackLevel = backups.back().stackCount;
    iterLevel = backups.back().iterCount;
  }
  if (stack.count > stackLevel) stack.count = stackLevel;
  if (iterators.count > iterLevel) iterators.count = iterLevel;
}

void Vm::storyEnded() {
  can_continue = false;
  // Whatever the story was in the middle of is over.
  stack.count = std::min<std::size_t>(stack.count, localsBase());
  iterators.count = 0;
  pending_jumps.clear();
}

// ---------------------------------------------------------------------------
// Snapshots

Result<void> Vm::captureFork() {
  if (snapshot_limit == 0) return {};
  while (snapshots.size() > snapshot_cursor) snapshots.pop_back();
  if (snapshots.size() >= snapshot_limit) {
    snapshots.erase(snapshots.begin());
    if (snapshot_cursor > 0) --snapshot_cursor;
  }
  gc::Gc::Pause pause(gc);
  snapshot::IdentityMap map;
  snapshot::Snapshot s;
  for (const auto& v : stack.live()) s.stack.push_back(snapshot::cloneValue(*this, v, map));
  s.frames.assign(frames.live().begin(), frames.live().end());
  for (const auto& it : iterators.live()) s.iterators.push_back({snapshot::cloneValue(*this, it.iterable, map), it.index});
  s.backups = backups;
  s.pending_jumps = pending_jumps;
  s.bough_path = bough_path;
  for (const auto& g : globals) s.globals.push_back(snapshot::cloneValue(*this, g, map));
  s.variation_states = variation_states;
  if (!choices_released) s.choices = choices;
  s.ip = ip;
  s.paused = paused;
  s.can_continue = can_continue;
  s.rng = utils::random::threadGenerator(utils::random::Stream::Builtins).state();
  snapshots.push_back(std::move(s));
  snapshot_cursor = snapshots.size();
  return {};
}

// ---------------------------------------------------------------------------
// Instructions done out of line
//
// The loop in `execute` runs every instruction. Those that are rare, build
// objects or talk to the host, and the uncommon cases of the common ones
// (other value types, watched globals, translations), are the functions
// below. Each is the only place that does what it does. The loop calls them
// with the operands it has read and the machine's fields up to date: the
// operand values in `stack`, `ip` at the opcode, the top frame's `ip` just
// past the instruction. They work on those fields; a jump sets the top frame's
// `ip`. `Flow::stop` makes `run` return (a line or fork was handed over, or
// the story ended).

namespace {

// Failures formed out of the way of the loop's code. The parts are taken by
// value: a reference to one of the loop's locals would keep it out of a
// register everywhere.
template <class... Parts>
[[gnu::cold, gnu::noinline]] Error failCat(Vm& m, Parts... parts) {
  return m.fail(cat(parts...));
}

// The sequence-enum rule of a store: a value of a sequence enum never moves
// back to an earlier value of the same enum.
Value sequenceKept(const Value& old, const Value& v) noexcept {
  if (old.is(Tag::enum_value) && v.is(Tag::enum_value) && old.asEnumValue().base == v.asEnumValue().base &&
      old.asEnumValue().base->as<EnumObj>().isSeq && v.asEnumValue().index < old.asEnumValue().index) {
    return old;
  }
  return v;
}

// Wrap-around arithmetic of two timestamps (OP_SUBTRACT to OP_MODULUS).
std::int64_t timestampArithmetic(std::uint8_t op, std::int64_t x, std::int64_t y) noexcept {
  const auto ux = static_cast<std::uint64_t>(x);
  const auto uy = static_cast<std::uint64_t>(y);
  switch (op) {
    case OpCode::OP_SUBTRACT: return static_cast<std::int64_t>(ux - uy);
    case OpCode::OP_MULTIPLY: return static_cast<std::int64_t>(ux * uy);
    case OpCode::OP_DIVIDE:
      if (y == 0) return 0;
      if (x == std::numeric_limits<std::int64_t>::min() && y == -1) return x;
      return x / y;
    default: {
      if (y == 0) return x;
      if (y == -1) return 0;
      std::int64_t m = x % y;
      if (m != 0 && ((m < 0) != (y < 0))) m += y;
      return m;
    }
  }
}

// Elements an iterable yields (0 for values that cannot be iterated).
std::uint64_t iterableLength(const Value& it) noexcept {
  if (it.is(Tag::range)) {
    const auto rg = it.asRange();
    return static_cast<std::uint64_t>(std::llabs(static_cast<long long>(rg.end) - rg.start)) + 1;
  }
  if (it.is(Tag::const_string)) return it.asConstString().size();
  if (!it.isObj()) return 0;
  switch (it.asObj()->kind) {
    case ObjKind::list: return it.asObj()->as<ListObj>().items.size();
    case ObjKind::map: return it.asObj()->as<MapObj>().entries.size();
    case ObjKind::set: return it.asObj()->as<SetObj>().entries.size();
    case ObjKind::string: return it.asObj()->as<StringObj>().bytes.size();
    default: return 0;
  }
}

}  // namespace

// Shared by the functions below: operand checks and failures on the fields.
#define NEED(n)                                                     \
  do {                                                              \
    if (stack.count < static_cast<std::size_t>(n)) {                \
      stack.count = 0;                                              \
      return std::unexpected(fail("Trying to pop an empty stack")); \
    }                                                               \
  } while (0)
#define PUSH(v)                                                     \
  do {                                                              \
    if (stack.full()) return std::unexpected(fail("Stack is full")); \
    stack.buf[stack.count++] = (v);                                 \
  } while (0)
#define POP() (stack.buf[--stack.count])
#define FAIL(...) return std::unexpected(failCat(*this, __VA_ARGS__))

// OP_ADD to OP_MODULUS on any operands (the loop does two numbers itself).
Result<void> Vm::opArithmetic(std::uint8_t op) {
  NEED(2);
  const Value r = asNumeric(POP());
  const Value l = asNumeric(POP());
  if (isNumber(l) && isNumber(r)) {
    storeNumber(&stack.buf[stack.count++], applyArithmetic(op, l.asNumber(), r.asNumber()));
    return {};
  }
  if (op == OpCode::OP_ADD) {
    if (l.isString() && r.isString()) {
      std::string s(l.text());
      s.append(r.is(Tag::const_string) ? r.asConstString() : r.text());
      stack.buf[stack.count++] = makeString(std::move(s));
      return {};
    }
    FAIL("Cannot add types ", l.languageTypeName(), " and ", r.languageTypeName(), ": ", printed(l), " ", printed(r));
  }
  if (l.is(Tag::timestamp) && r.is(Tag::timestamp)) {
    stack.buf[stack.count++] = Value::makeTimestamp(timestampArithmetic(op, l.asTimestamp(), r.asTimestamp()));
    return {};
  }
  FAIL("Cannot perform binary operation on types of '", l.languageTypeName(), "' and '", r.languageTypeName(), "'");
}

Result<void> Vm::opNegate() {
  NEED(1);
  Value& v = stack.buf[stack.count - 1];
  if (v.is(Tag::number)) {
    v = numberValue(-v.asNumber());
  } else if (v.is(Tag::visit)) {
    v = numberValue(-static_cast<float>(v.asVisit()));
  } else if (v.is(Tag::timestamp)) {
    v = Value::makeTimestamp(static_cast<std::int64_t>(0ull - static_cast<std::uint64_t>(v.asTimestamp())));
  } else {
    FAIL("Cannot negate a value of type '", v.languageTypeName(), "'");
  }
  return {};
}

// OP_OR and OP_AND: both operands have been worked out; no short cut.
Result<void> Vm::opLogical(std::uint8_t op) {
  NEED(2);
  const Value r = POP();
  const Value l = POP();
  if (!l.is(Tag::bool_) || !r.is(Tag::bool_)) {
    FAIL("Conditionals must be of type bool not types ", l.languageTypeName(), " and ", r.languageTypeName());
  }
  const bool res = op == OpCode::OP_OR ? (l.asBool() || r.asBool()) : (l.asBool() && r.asBool());
  storeBool(&stack.buf[stack.count++], res);
  return {};
}

// OP_EQUAL to OP_GREATER_THAN_EQUAL on any operands (the loop compares
// numbers and visit counts itself).
Result<void> Vm::opCompare(std::uint8_t op) {
  NEED(2);
  const bool visit = stack.buf[stack.count - 1].is(Tag::visit) || stack.buf[stack.count - 2].is(Tag::visit);
  Value r = asNumeric(POP());
  Value l = asNumeric(POP());
  if (l.tag() != r.tag() && !(l.isString() && r.isString())) {
    if (visit)
      return std::unexpected(failOnVisitCount(cat("Cannot compare mismatched types '", l.languageTypeName(), "' and '",
                                                  r.languageTypeName(), "': ", printed(l), " ", printed(r),
                                                  " (the number is a visit count)")));
    FAIL("Cannot compare mismatched types '", l.languageTypeName(), "' and '", r.languageTypeName(), "': ", printed(l), " ",
         printed(r));
  }
  if (l.is(Tag::enum_value)) {
    l = numberValue(static_cast<float>(l.asEnumValue().index));
    r = numberValue(static_cast<float>(r.asEnumValue().index));
  }
  bool res = false;
  if (l.is(Tag::number)) {
    res = compareNumbers(op, l.asNumber(), r.asNumber());
  } else if (op == OpCode::OP_EQUAL || op == OpCode::OP_NOT_EQUAL) {
    res = sameValue(l, r) == (op == OpCode::OP_EQUAL);
  } else {
    const bool gte = op == OpCode::OP_GREATER_THAN_EQUAL;
    if (l.isString()) {
      const int c = l.text().compare(r.text());
      res = gte ? c >= 0 : c > 0;
    } else if (l.is(Tag::timestamp)) {
      res = gte ? l.asTimestamp() >= r.asTimestamp() : l.asTimestamp() > r.asTimestamp();
    } else {
      res = gte && sameValue(l, r);
    }
  }
  storeBool(&stack.buf[stack.count++], res);
  return {};
}

// A switch prong: the subject stays below the n prong values.
Result<Vm::Flow> Vm::opProng(std::uint32_t target, std::uint8_t n) {
  NEED(static_cast<std::size_t>(n) + 1);
  bool matched = n == 0;
  const Value subject = stack.buf[stack.count - 1 - n];
  for (std::size_t i = 0; i < n && !matched; ++i) {
    const Value& candidate = stack.buf[stack.count - 1 - i];
    if (candidate.is(Tag::range)) {
      const Value s = asNumeric(subject);
      if (s.is(Tag::number)) {
        const std::int32_t x = toI32(s.asNumber());
        const auto rg = candidate.asRange();
        matched = x >= rg.start && x <= rg.end;
      }
    } else {
      matched = sameValue(subject, candidate);
    }
  }
  stack.count -= n;
  if (matched) return jumpTo(target);
  return Flow::next;
}

Result<void> Vm::opDeclareGlobal(std::uint32_t idx) {
  if (idx >= 65536) FAIL("Globals index ", idx, " is out of bounds of max size");
  if (idx >= globals.size()) FAIL("Globals index ", idx, " is out of bounds of current size ", globals.size());
  NEED(1);
  const Value v = POP();
  Value& g = globals[idx];
  if (g.isObj()) {
    object_globals[std::string(g.asObj()->id.view())] = idx;
  } else if (g.isVoid()) {
    g = v;
    if (v.isObj()) object_globals[std::string(v.asObj()->id.view())] = idx;
  }
  return {};
}

// OP_SET_GLOBAL of an enum value or while globals are watched (the loop
// checks the index and stores everything else itself).
Result<void> Vm::opStoreGlobal(std::uint32_t idx) {
  NEED(1);
  const Value old = globals[idx];
  const Value v = sequenceKept(old, POP());
  globals[idx] = v;
  if (!subscriptions.empty() && runner->onValueChanged != nullptr && !sameValue(old, v)) {
    const std::string& name = bytecode->globals[idx].name;
    if (subscriptions.contains(name)) runner->onValueChanged(*runner, *this, name, v);
  }
  return {};
}

// OP_GET_UPVALUE and OP_SET_UPVALUE.
Result<void> Vm::opUpvalue(std::uint8_t op, std::uint8_t depth, std::uint16_t slot) {
  const bool get = op == OpCode::OP_GET_UPVALUE;
  if (static_cast<std::size_t>(depth) + 1 > frames.count) {
    if (get) FAIL("Cannot read captured variable: its frame has already returned");
    FAIL("Cannot write captured variable: its frame has already returned");
  }
  // A function declared in story code (a bough, the top level) captures
  // the story's own locals, whichever function happens to call it: its
  // owner is the story's frame, not the one `depth` calls below.
  const FunctionObj* const capturer = frames.top().function;
  const bool storyLevel = depth == 1 && capturer->storyLevel;
  const CallFrame& owner = storyLevel ? frames.buf[0] : frames.buf[frames.count - 1 - depth];
  // Its locals are there only while the story runs inside the scope that
  // declares them; elsewhere their slots hold other variables.
  if (storyLevel && (owner.ip < capturer->captureStart || owner.ip >= capturer->captureEnd)) {
    const std::string fname = capturer->name.value_or("function");
    return std::unexpected(failWithHelp(
        "call '" + fname + "' only while the story runs inside the bough or block that declares its variables",
        cat("Cannot ", get ? "read" : "write", " captured variable: '", fname,
            "' was called after the story left the scope that declares it")));
  }
  const std::uint64_t pos = owner.base + slot;
  if (get) {
    if (pos >= stack.count) {
      FAIL("Internal error: captured variable index ", slot, " out of range (stack size ", stack.count, ", base ",
           owner.base, ")");
    }
    PUSH(stack.buf[pos]);
    return {};
  }
  NEED(1);
  const Value v = POP();
  if (pos >= stack.count) {
    FAIL("Internal error: captured variable index ", slot, " out of range (stack size ", stack.count, ", base ",
         owner.base, ")");
  }
  stack.buf[pos] = v;
  return {};
}

// The translation of an OP_LOC template, resolved the first time the line
// is played under the installed table.
const Vm::Localized& Vm::localized(std::uint32_t index) {
  if (localized_for_ != locale) {
    localized_.clear();
    localized_for_ = locale;
  }
  if (index >= localized_.size()) localized_.resize(std::max<std::size_t>(index + 1, bytecode->constants.size()));
  Localized& out = localized_[index];
  if (out.state != Localized::State::unknown) return out;
  out.state = Localized::State::untranslated;
  const Value& tmpl = bytecode->constants[index];
  if (locale == nullptr || !tmpl.isObj() || tmpl.asObj()->id.isNil()) return out;
  const auto it = locale->texts.find(std::string(tmpl.asObj()->id.view()));
  if (it == locale->texts.end()) return out;
  namespace tt = frontend::text_template;
  std::size_t badAt = 0;
  auto text = tt::decode(it->second, tt::Placeholders::numbered, &badAt);
  if (!text) {
    out.state = Localized::State::unreadable;
    out.bad_at = static_cast<std::uint32_t>(badAt);
    out.text = it->second;
    return out;
  }
  out.state = Localized::State::translated;
  out.placeholders = text->find('{') != std::string::npos;
  out.text = localized_texts_.emplace_back(std::move(*text));
  return out;
}

// OP_STRING and OP_LOC with values: `text` (the template, or its
// translation) with its placeholders filled from the n values on the stack.
Result<void> Vm::opInterpolate(std::string_view text, std::uint8_t n) {
  NEED(n);
  Value* const sbuf = stack.buf.data();
  const std::size_t first = stack.count - n;
  // A line's text that the dialogue instruction right after takes is built
  // in a buffer of the machine's, reused line after line, and lent as a
  // constant string; any other result becomes a string object.
  const FunctionObj& fn = *frames.top().function;
  const bool atOnce = dialogueTakesAtOnce(fn.inst.data(), fn.inst.size(), frames.top().ip);
  std::string built;
  std::string& out = atOnce ? line_text_ : built;
  out.clear();
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '{') {
      // The bytes up to the next brace in one piece.
      std::size_t brace = text.find('{', i);
      if (brace == std::string_view::npos) brace = text.size();
      out.append(text.substr(i, brace - i));
      i = brace - 1;
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '{') {  // a literal brace
      out.push_back('{');
      ++i;
      continue;
    }
    const std::size_t close = text.find('}', i + 1);
    const std::string_view digits =
        close == std::string_view::npos ? std::string_view() : text.substr(i + 1, close - i - 1);
    unsigned number = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (ec != std::errc() || p != digits.data() + digits.size() || digits.empty() || number > 255) {
      stack.count = first;
      FAIL("Cannot read the interpolation placeholder at byte ", i + 1, " of '", text, "'");
    }
    if (number >= n) {
      stack.count = first;
      FAIL("Interpolation placeholder {", number, "} has no value in '", text, "'");
    }
    const Value& v = sbuf[first + number];
    switch (v.tag()) {
      case Tag::bool_: out.append(v.asBool() ? "true" : "false"); break;
      case Tag::number: appendShortest(out, v.asNumber()); break;
      case Tag::visit: out.append(cat(v.asVisit())); break;
      case Tag::timestamp: out.append(cat(v.asTimestamp())); break;
      case Tag::const_string: out.append(v.text()); break;
      case Tag::enum_value: {
        const auto ev = v.asEnumValue();
        const auto& e = ev.base->as<EnumObj>();
        if (ev.index >= e.values.size()) {
          stack.count = first;
          FAIL("Enum index ", static_cast<unsigned>(ev.index), " is out of bounds for '", e.name, "'");
        }
        out.append(e.values[ev.index]);
        break;
      }
      default:
        if (v.isObj(ObjKind::string)) {
          out.append(v.text());
          break;
        }
        {
          const std::string_view tn = v.languageTypeName();
          stack.count = first;
          FAIL("Unsupported interpolated type '", tn, "' for '", text, "'");
        }
    }
    i = close;
  }
  // (A text ending in NUL bytes would lose them as a constant string.)
  if (atOnce && (out.empty() || out.back() != '\0')) {
    stack.count = first;
    sbuf[stack.count++] = Value::makeConstString(line_text_);
    return {};
  }
  // The values stay on the stack while the result is allocated.
  const Value result = makeString(std::move(out));
  stack.count = first;
  sbuf[stack.count++] = result;
  return {};
}

Result<void> Vm::opList(std::uint16_t n) {
  NEED(n);
  const std::size_t first = stack.count - n;
  std::vector<Value> items(stack.buf.data() + first, stack.buf.data() + stack.count);
  auto* list = make<ListObj>(std::move(items));
  stack.count = first;
  stack.buf[stack.count++] = Value::makeObj(list);
  return {};
}

Result<void> Vm::opMap(std::uint16_t n) {
  NEED(2 * static_cast<std::size_t>(n));
  const std::size_t first = stack.count - 2 * static_cast<std::size_t>(n);
  auto* map = make<MapObj>();
  // A repeated key keeps its first position and takes the later value,
  // as compile-time evaluation does.
  for (std::size_t i = 0; i < n; ++i) map->entries.put(stack.buf[first + 2 * i], stack.buf[first + 2 * i + 1]);
  stack.count = first;
  stack.buf[stack.count++] = Value::makeObj(map);
  return {};
}

Result<void> Vm::opSet(std::uint16_t n) {
  NEED(n);
  const std::size_t first = stack.count - n;
  auto* set = make<SetObj>();
  for (std::size_t i = 0; i < n; ++i) set->entries.insert(stack.buf[first + i]);
  stack.count = first;
  stack.buf[stack.count++] = Value::makeObj(set);
  return {};
}

Result<void> Vm::opInstance(std::uint8_t n) {
  NEED(1);
  const Value klass = stack.buf[stack.count - 1];
  if (!klass.isObj(ObjKind::class_)) {
    --stack.count;
    FAIL("Instance expected type class, but found '", klass.languageTypeName(), "'");
  }
  NEED(2 * static_cast<std::size_t>(n) + 1);
  // The class and the pairs stay on the stack while the copies are made.
  const std::size_t pairs = stack.count - 1 - 2 * static_cast<std::size_t>(n);
  const auto& cls = klass.asObj()->as<ClassObj>().cls;
  std::vector<Value> fields;
  fields.reserve(cls.fields.size());
  for (const auto& f : cls.fields) {
    auto c = clone(f.defaultValue);
    if (!c) return std::unexpected(c.error());
    fields.push_back(*c);
    if (c->isObj()) MIRVEL_TRY(push(*c));
  }
  for (std::size_t i = 0; i < n; ++i) {
    const Value& value = stack.buf[pairs + 2 * i];
    const Value& name = stack.buf[pairs + 2 * i + 1];
    const std::string_view key = name.isString() ? name.text() : std::string_view();
    if (auto fi = cls.getFieldIndex(key)) fields[*fi] = value;
  }
  auto* inst = make<InstanceObj>(types::class_::Instance{klass.asObj(), std::move(fields)});
  stack.count = pairs;
  stack.buf[stack.count++] = Value::makeObj(inst);
  return {};
}

Result<void> Vm::opRange() {
  NEED(2);
  const Value s = asNumeric(POP());
  const Value e = asNumeric(POP());
  if (!s.is(Tag::number) || !e.is(Tag::number)) {
    FAIL("Range must be two number, found '", s.languageTypeName(), "' and '", e.languageTypeName(), "'");
  }
  stack.buf[stack.count++] = Value::makeRange(toI32(s.asNumber()), toI32(e.asNumber()));
  return {};
}

Result<void> Vm::opIterStart() {
  NEED(1);
  const Value it = POP();
  if (iterators.count >= kIteratorsMax) FAIL("Iterator overflow: too many nested iterators (max 255)");
  const bool iterable = it.is(Tag::range) || it.is(Tag::const_string) || it.isObj(ObjKind::list) ||
                        it.isObj(ObjKind::map) || it.isObj(ObjKind::set) || it.isObj(ObjKind::string);
  if (it.is(Tag::visit)) return std::unexpected(failOnVisitCount(cat("Cannot iterate over a visit count (", it.asVisit(), ")")));
  if (!iterable) FAIL("Cannot iterate over a value of type '", it.languageTypeName(), "'");
  iterators.buf[iterators.count++] = Iterator{it, 0};
  PUSH((it.is(Tag::range) || iterableLength(it) != 0) ? it.getAtIndex(0) : Value::makeNil());
  return {};
}

Result<void> Vm::opIterNext() {
  if (iterators.count <= frames.top().iterBase) FAIL("No open iterator to advance");
  Iterator& rec = iterators.top();
  const Value& it = rec.iterable;
  const std::uint64_t length = iterableLength(it);
  if (stack.count + 2 > stack.capacity()) FAIL("Stack is full");
  if (rec.index < length) {
    stack.buf[stack.count++] = it.getAtIndex(rec.index);
    storeBool(&stack.buf[stack.count++], true);
  } else {
    stack.buf[stack.count++] = Value::makeNil();
    storeBool(&stack.buf[stack.count++], false);
  }
  ++rec.index;
  return {};
}

Result<void> Vm::opIterEnd() {
  if (iterators.count <= frames.top().iterBase) FAIL("No open iterator to close");
  --iterators.count;
  return {};
}

Result<void> Vm::opSetProperty() {
  NEED(3);
  const Value key = POP();
  const Value target = POP();
  const Value value = POP();
  if (target.is(Tag::visit))
    return std::unexpected(failOnVisitCount(cat("Cannot set '", key.isString() ? key.text() : key.languageTypeName(),
                                                "' on a visit count (", target.asVisit(), ")")));
  if (!target.isObj()) FAIL("Property may only be set on object types, found '", target.languageTypeName(), "'");
  Obj* o = target.asObj();
  switch (o->kind) {
    case ObjKind::instance: {
      if (!key.isString()) FAIL("Instance field name must be of type string but found '", key.languageTypeName(), "'");
      auto& inst = o->as<InstanceObj>().instance;
      auto fi = inst.cls().getFieldIndex(key.text());
      if (!fi || *fi >= inst.fields.size()) {
        FAIL("Instance of '", inst.cls().name, "' does not contain field '", key.text(), "'");
      }
      inst.fields[*fi] = value;
      return {};
    }
    case ObjKind::map:
      o->as<MapObj>().entries.put(key, value);
      return {};
    case ObjKind::list: {
      const Value k = asNumeric(key);
      if (!k.is(Tag::number)) FAIL("Cannot index '", key.languageTypeName(), "' into type list");
      auto& items = o->as<ListObj>().items;
      const std::uint64_t i = toIndex(k.asNumber());
      if (i >= items.size()) FAIL("Index ", i, " out of bounds for list of length ", items.size());
      items[i] = value;
      return {};
    }
    default:
      FAIL("Cannot index '", key.languageTypeName(), "' into type ", target.languageTypeName());
  }
}

// OP_CALL of anything but a function object (the loop calls functions).
Result<void> Vm::opCallValue(std::uint8_t argc) {
  NEED(static_cast<std::size_t>(argc) + 1);
  Value* const sbuf = stack.buf.data();
  const std::size_t calleePos = stack.count - 1 - argc;
  const Value callee = sbuf[calleePos];
  if (callee.is(Tag::visit)) return std::unexpected(failOnVisitCount(cat("Cannot call a visit count (", callee.asVisit(), ")")));
  if (!callee.isObj()) FAIL("Cannot call non-function type ", callee.languageTypeName());
  Obj* o = callee.asObj();
  switch (o->kind) {
    case ObjKind::builtin: {
      const auto& b = o->as<BuiltinObj>().builtin;
      if (b.arity != argc) {
        if (b.isMethod != 0 && b.arity > 0 && argc > 0) {
          FAIL("Method '", b.name, "' expects ", static_cast<unsigned>(b.arity - 1), " argument(s), but found ",
               static_cast<unsigned>(argc - 1));
        }
        FAIL("Builtin Function expected ", static_cast<unsigned>(b.arity), " arguments, but found ",
             static_cast<unsigned>(argc));
      }
      // The arguments stay on the stack during the call (they are roots).
      const Value result = b.function(*this, std::span<const Value>(sbuf + calleePos + 1, argc));
      if (!can_continue) return std::unexpected(Error::RuntimeError);
      if (assertions_enabled && b.function == builtins::builtinAssert && !result.isVoid()) {
        FAIL("Assertion Failed: ", result.isString() ? result.text() : std::string_view());
      }
      if (b.function == builtins::builtinWeighted && builtins::isWeightedMismatch(result)) {
        auto count = [](const Value& v) -> std::size_t {
          return v.isObj(ObjKind::list) ? v.asObj()->as<ListObj>().items.size() : 0;
        };
        FAIL("'weighted' expects items and weights to have the same length, but got ", count(sbuf[calleePos + 1]),
             " items and ", count(sbuf[calleePos + 2]), " weights");
      }
      stack.count = calleePos;
      sbuf[stack.count++] = result;
      return {};
    }
    case ObjKind::extern_function: {
      const auto& ext = o->as<ExternFunctionObj>();
      if (ext.context == nullptr || ext.call == nullptr) FAIL("Extern function ", ext.name, " not set");
      const Value result = ext.call(ext.context, sbuf + calleePos + 1, argc);
      stack.count = calleePos;
      sbuf[stack.count++] = result;
      return {};
    }
    default:
      FAIL("Cannot call non-function type '", callee.languageTypeName(), "'");
  }
}

// Continues at `target` in the current code; a target past its end ends
// the story.
Vm::Flow Vm::jumpTo(std::uint64_t target) {
  if (target > frames.top().function->inst.size()) {
    storyEnded();
    return Flow::stop;
  }
  frames.top().ip = target;
  return Flow::next;
}

Result<Vm::Flow> Vm::opDialogue(std::uint8_t hasSpeaker, std::uint8_t tagCount) {
  NEED(static_cast<std::size_t>(tagCount) + 1 + (hasSpeaker == 1 ? 1 : 0));
  std::optional<std::string_view> speaker;
  if (hasSpeaker == 1) {
    const Value s = POP();
    if (!s.isString()) FAIL("Speaker id must be of type string, but found '", s.languageTypeName(), "'");
    speaker = s.text();
  }
  const Value content = POP();
  if (!content.isString()) FAIL("Dialogue must be of type string, but found '", content.languageTypeName(), "'");
  stack.count -= tagCount;
  line_tags_.clear();
  for (std::size_t i = 0; i < tagCount; ++i) {
    const Value& t = stack.buf[stack.count + i];
    if (!t.isString()) FAIL("Tag must be of type string, but found '", t.languageTypeName(), "'");
    line_tags_.push_back(t.text());
  }
  // A line on the walk to a divert's target is silent.
  if (!pending_jumps.empty()) return Flow::next;
  paused = true;
  // The popped values stay in the buffer above the count until the next
  // push, so the texts lent to onLine stay valid during the call.
  if (runner->onLine != nullptr) runner->onLine(*runner, *this, StoryLine{speaker, content.text(), line_tags_});
  return Flow::stop;
}

Result<void> Vm::opChoice(std::uint32_t body, std::uint8_t unique, std::uint32_t anchorIdx, std::uint8_t tagCount) {
  NEED(static_cast<std::size_t>(tagCount) + 1);
  const auto& constants = bytecode->constants;
  std::uint32_t visits = 0;
  if (anchorIdx < constants.size() && constants[anchorIdx].isObj(ObjKind::anchor)) {
    const auto gi = constants[anchorIdx].asObj()->as<AnchorObj>().globalIndex;
    if (gi < globals.size() && globals[gi].is(Tag::visit)) visits = globals[gi].asVisit();
  }
  const Value content = POP();
  if (!content.isString()) FAIL("Choice content must be of type string, but found '", content.languageTypeName(), "'");
  stack.count -= tagCount;
  StoryChoice choice;
  for (std::size_t i = 0; i < tagCount; ++i) {
    const Value& t = stack.buf[stack.count + i];
    if (!t.isString()) FAIL("Tag must be of type string, but found '", t.languageTypeName(), "'");
    choice.tags.emplace_back(t.text());
  }
  if (unique == 1 && visits != 0) return {};
  choice.content = std::string(content.text());
  choice.visits = visits;
  choice.ip = body;
  building_choices.push_back(std::move(choice));
  return {};
}

Result<Vm::Flow> Vm::opFork() {
  choices = std::move(building_choices);
  building_choices.clear();
  choices_released = false;
  if (!pending_jumps.empty()) {
    // Passed over unless the walk's target lies within this fork.
    if (pending_jumps.front() > ip) return Flow::next;
    pending_jumps.clear();
  }
  paused = true;
  MIRVEL_TRY(captureFork());
  if (runner->onChoices != nullptr) runner->onChoices(*runner, *this, choices);
  return Flow::stop;
}

// The walk goes on at the next queued start.
void Vm::continueWalk() {
  frames.top().ip = pending_jumps.back();
  pending_jumps.pop_back();
  if (pending_jumps.empty()) walkCompleted();
}

Result<void> Vm::opDivert(std::uint32_t anchorIdx) {
  if (!pending_jumps.empty()) {
    continueWalk();
    return {};
  }
  const auto& constants = bytecode->constants;
  if (anchorIdx >= constants.size() || !constants[anchorIdx].isObj(ObjKind::anchor)) {
    FAIL("Constant ", anchorIdx, " is not an anchor");
  }
  // A jump-back divert comes right after the backup that returns to it.
  const std::uint64_t after = frames.top().ip;
  const bool jumpBack = !backups.empty() && !backups.back().flag && backups.back().ip == after && ip >= 6 &&
                        frames.top().function->inst[ip - 6] == OpCode::OP_BACKUP;
  if (frames.count > 1) {
    // Diverts leave any function they are in: the story's code is the bottom frame's.
    stack.count = frames.buf[1].base - 1;
    iterators.count = frames.buf[1].iterBase;
    frames.count = 1;
  }
  prepareDivert(anchorIdx);
  if (!jumpBack) cutForPlainDivert();
  building_choices.clear();
  if (pending_jumps.empty()) FAIL("Divert target has no code position");
  const std::uint32_t t = pending_jumps.back();
  pending_jumps.pop_back();
  const std::size_t len = frames.top().function->inst.size();
  if (t > len) FAIL("Divert ", t, " is out of range ", len);
  frames.top().ip = t;
  return {};
}

Result<void> Vm::opBackup(std::uint32_t target, std::uint8_t flag) {
  if (!pending_jumps.empty()) return {};
  // Every jump-back waits for its target to end; one that never does
  // (a bough jumping back to itself) would grow without bound.
  if (backups.size() >= kBackupsMax) {
    return std::unexpected(
        failWithHelp("a jump-back '=>^' returns once its target ends; to go on for ever, use a plain divert '=>'",
                     cat("Stack overflow: too many nested jump-backs (max ", kBackupsMax, ")")));
  }
  backups.push_back(Backup{bough_path.size(), target, flag == 1, stack.count, iterators.count});
  return {};
}

Result<Vm::Flow> Vm::opEnd() {
  if (!bough_path.empty()) bough_path.pop_back();
  if (!pending_jumps.empty()) {
    continueWalk();
    return Flow::next;
  }
  if (backups.empty()) {
    storyEnded();
    return Flow::stop;
  }
  const Backup b = backups.back();
  backups.pop_back();
  if (stack.count > b.stackCount) stack.count = b.stackCount;
  if (iterators.count > b.iterCount) iterators.count = b.iterCount;
  frames.top().ip = b.ip;
  return Flow::next;
}

#undef NEED
#undef PUSH
#undef POP
#undef FAIL

// ---------------------------------------------------------------------------
// The main loop

Result<void> Vm::run() {
  if (resend_choices) {
    resend_choices = false;
    if (runner->onChoices) runner->onChoices(*runner, *this, choices);
    return {};
  }
  yielded = false;
  if (!can_continue || paused) return {};
  return execute();
}

// The one loop that runs every instruction. It keeps copies of the machine's
// state in locals: `pc` at the opcode of the instruction being run, `sp` one
// past the top operand, `slots` the current frame's first local slot. Each
// opcode has one handler below, reached through a table made from the opcode
// list. A handler does the common case itself and hands the rest to its
// function above (`opArithmetic`, `opDialogue`, ...) or fails; the locals are
// written back to the machine before and read again after.
//
// A few common sequences (a number constant with the arithmetic or comparison
// it feeds, a comparison with the jump after it, a store read back and
// dropped, a sum returned at once) run in one step, through the same number
// helpers as the instructions alone; whenever the values are not what such a
// step takes, the first instruction runs by itself.
Result<void> Vm::execute() {
  Value* const sbuf = stack.buf.data();
  Value* const slimit = sbuf + stack.capacity();
  const Value* const kbuf = bytecode->constants.data();
  const std::size_t kcount = bytecode->constants.size();
  // Whether a function constant may stand for the extern function after it.
  const bool externs = extern_constants_;

  CallFrame* frame;
  const std::uint8_t* code;
  std::size_t len;
  std::uint64_t pc;  // the opcode of the instruction being run
  Value* sp;
  Value* slots;
  Value* gbuf;
  std::size_t gcount;
  float tail_r;  // see number_tail
  std::uint64_t tail_at;
  FunctionObj* call_fn;  // see call_function
  std::uint8_t call_argc;

  // One indirect jump per instruction, through an entry for every byte: the
  // opcodes in list order, then bytes that are no opcode (0xAA among them).
  // The end of the code is tested before the jump.
#define MIRVEL_OPCODE_LABEL(name, form) &&L_##name,
#define U1 &&L_no_opcode,
#define U4 U1 U1 U1 U1
#define U16 U4 U4 U4 U4
#define U64 U16 U16 U16 U16
  static const void* const kLabels[] = {MIRVEL_OPCODES(MIRVEL_OPCODE_LABEL) U64 U64 U64 U4 U4 U1 U1};
#undef U64
#undef U16
#undef U4
#undef U1
#undef MIRVEL_OPCODE_LABEL
  static_assert(types::instructions::kOpCount == 54 && std::size(kLabels) == 256,
                "one label per byte: adjust the entries for bytes that are no opcode to the opcode count");
#define DISPATCH()                                  \
  do {                                              \
    if (pc >= len) [[unlikely]] goto L_end_of_code; \
    goto* kLabels[code[pc]];                        \
  } while (0)
#define NEXT(n)  \
  do {           \
    pc += (n);   \
    DISPATCH();  \
  } while (0)
  // Writes the locals back for the instruction at `pc`: the top frame goes on
  // after it, and an error names it.
#define WRITE_BACK()                                                        \
  do {                                                                      \
    stack.count = static_cast<std::size_t>(sp - sbuf);                      \
    frame->ip = pc + types::instructions::kOpInfo[code[pc]].length;           \
    ip = pc;                                                                \
  } while (0)
  // An armed budget charges one step for every instruction that leaves this
  // loop's own code (a function above, a failure, the end of the story),
  // before it has done anything; a spent budget stops at that instruction.
#define SLOW_STEP()                                         \
  do {                                                      \
    if (step_limit != 0) [[unlikely]] {                     \
      if (steps_left == 0) goto L_budget_spent;             \
      --steps_left;                                         \
    }                                                       \
  } while (0)
  // Charges `n` steps where code can repeat (backward jumps, calls). A
  // slice with steps left pays what it has and lets the instruction run (so
  // every slice moves the story on, however short); the next charge stops.
#define CHARGE(n)                                           \
  do {                                                      \
    if (step_limit != 0) [[unlikely]] {                     \
      const std::uint64_t n_ = (n);                         \
      if (steps_left < n_) {                                \
        const bool pays_ = slice_yields && steps_left != 0; \
        steps_left = 0;                                     \
        if (!pays_) goto L_budget_spent;                    \
      } else {                                              \
        steps_left -= n_;                                   \
      }                                                     \
    }                                                       \
  } while (0)
  // A backward jump repeats the code between its target and itself: it is
  // charged that code's length in bytes, which is at least the number of
  // instructions it holds, so a loop pays for every instruction it runs.
#define BACKWARD_CHARGE(target) CHARGE(pc - (target) + 1)
  // The instruction's own function, on the machine's fields.
#define OUT_OF_LINE(call)                                                \
  do {                                                                   \
    SLOW_STEP();                                                         \
    WRITE_BACK();                                                        \
    if (auto r_ = (call); !r_) return std::unexpected(r_.error());       \
    goto L_load;                                                         \
  } while (0)
#define OUT_OF_LINE_FLOW(call)                                           \
  do {                                                                   \
    SLOW_STEP();                                                         \
    WRITE_BACK();                                                        \
    auto r_ = (call);                                                    \
    if (!r_) return std::unexpected(r_.error());                         \
    if (*r_ == Flow::stop) return {};                                    \
    goto L_load;                                                         \
  } while (0)
  // A runtime error of the instruction at `pc`, once it has taken `popped`
  // operands off the stack.
#define FAIL_POPPED(popped, ...)                               \
  do {                                                         \
    SLOW_STEP();                                               \
    sp -= (popped);                                            \
    WRITE_BACK();                                              \
    return std::unexpected(failCat(*this, __VA_ARGS__));       \
  } while (0)
#define FAIL(...) FAIL_POPPED(0, __VA_ARGS__)
#define STACK_EMPTY()                                                  \
  do {                                                                 \
    SLOW_STEP();                                                       \
    sp = sbuf;                                                         \
    WRITE_BACK();                                                      \
    return std::unexpected(fail("Trying to pop an empty stack"));      \
  } while (0)
#define STACK_FULL() FAIL("Stack is full")
#define END_STORY()   \
  do {                \
    WRITE_BACK();     \
    storyEnded();     \
    return {};        \
  } while (0)
  // The instruction's operands must lie inside the code.
#define OPERANDS(op) \
  if (pc + kLength<OpCode::op> > len) [[unlikely]] goto L_cut_off
#define ENTER_CODE()                                           \
  do {                                                         \
    code = frame->function->inst.data();                       \
    len = frame->function->inst.size();                        \
    slots = sbuf + frame->base;                                \
  } while (0)
  // A comparison followed by OP_JUMP_IF_FALSE runs both at once: the bool is
  // never stored, and the jump goes where OP_JUMP_IF_FALSE would send it.
  // `at` is where the instruction after the comparison starts and `drop` the
  // number of operands the comparison takes off the stack.
#define COMPARED(res, at, drop)                                                \
  do {                                                                         \
    const bool compared_ = (res);                                              \
    const std::uint64_t after_ = (at);                                         \
    sp -= (drop);                                                              \
    if (after_ + 5 <= len && code[after_] == OpCode::OP_JUMP_IF_FALSE) {       \
      const std::uint32_t target_ = loadU32(code + after_ + 1);                \
      if (target_ <= len) {                                                    \
        pc = compared_ ? after_ + 5 : target_;                                 \
        /* The nil of an if without else, dropped at once, is skipped (the */ \
        /* comparison's operands had the place it would take). */              \
        if (!compared_ && pc + 2 <= len && code[pc] == OpCode::OP_NIL &&       \
            code[pc + 1] == OpCode::OP_POP) {                                  \
          pc += 2;                                                             \
        }                                                                      \
        DISPATCH();                                                            \
      }                                                                        \
    }                                                                          \
    storeBool(sp++, compared_);                                                \
    pc = after_;                                                               \
    DISPATCH();                                                                \
  } while (0)
#define NUMBERS2() (sp - sbuf >= 2 && sp[-2].is(Tag::number) && sp[-1].is(Tag::number))
  // `x = <arithmetic>` as a statement: when the number `num` would be stored
  // by OP_SET_LOCAL s, read back by OP_GET_LOCAL s and dropped by OP_POP right
  // at `at`, it goes straight to the slot. `below` is where the stack top
  // stands once the number is popped again (and where it is left); the slot
  // must lie under it, as OP_SET_LOCAL demands.
#define STORE_STATEMENT(num, at, below)                                                    \
  do {                                                                                     \
    const std::uint64_t at_ = (at);                                                        \
    if (at_ + 7 <= len && code[at_] == OpCode::OP_SET_LOCAL &&                             \
        code[at_ + 3] == OpCode::OP_GET_LOCAL && code[at_ + 6] == OpCode::OP_POP &&         \
        loadU16(code + at_ + 1) == loadU16(code + at_ + 4)) {                              \
      Value* const q_ = slots + loadU16(code + at_ + 1);                                   \
      if (q_ < (below)) {                                                                  \
        storeNumber(q_, (num));                                                            \
        sp = (below);                                                                      \
        pc = at_ + 7;                                                                      \
        DISPATCH();                                                                        \
      }                                                                                    \
    }                                                                                      \
  } while (0)
  // A return puts its value where the callee was and resumes the caller,
  // whose frame lies just below (`frame` is always the top one).
#define RETURN_WITH(store)                                                \
  do {                                                                    \
    const CallFrame& done = *frame;                                       \
    --frames.count;                                                       \
    Value* const dst = sbuf + done.base - 1;                              \
    store;                                                                \
    sp = dst + 1;                                                         \
    if (iterators.count > done.iterBase) iterators.count = done.iterBase; \
    --frame;                                                              \
    ENTER_CODE();                                                         \
    pc = frame->ip;                                                       \
    DISPATCH();                                                           \
  } while (0)

L_load:
  frame = &frames.top();
  pc = frame->ip;
  sp = sbuf + stack.count;
  gbuf = globals.data();
  gcount = globals.size();
  ENTER_CODE();
  DISPATCH();

  // Leaving the loop other than through an instruction.
L_budget_spent:
  // Nothing of the instruction at `pc` has run: a slice goes on with it.
  stack.count = static_cast<std::size_t>(sp - sbuf);
  frame->ip = pc;
  ip = pc;
  if (slice_yields) {
    yielded = true;
    return {};
  }
  return std::unexpected(failCat(*this, "Step limit reached: the story ran ", step_limit,
                                 " instructions without stopping at a fork or its end"));
L_end_of_code:
  SLOW_STEP();
  stack.count = static_cast<std::size_t>(sp - sbuf);
  frame->ip = pc;
  ip = pc;
  storyEnded();
  return {};
L_no_opcode:
  SLOW_STEP();
  stack.count = static_cast<std::size_t>(sp - sbuf);
  frame->ip = pc + 1;
  ip = pc;
  if (code[pc] == kEndByte) {
    storyEnded();
    return {};
  }
  return std::unexpected(failCat(*this, "Unknown instruction ", static_cast<unsigned>(code[pc]), " at ", pc));
L_cut_off:
  SLOW_STEP();
  stack.count = static_cast<std::size_t>(sp - sbuf);
  frame->ip = pc + 1;
  ip = pc;
  return std::unexpected(failCat(*this, "Instruction at ", pc, " is cut off by the end of the code"));

  // Constants and the stack.
L_OP_CONSTANT: {
  OPERANDS(OP_CONSTANT);
  const std::uint32_t idx = loadU32(code + pc + 1);
  if (idx >= kcount) FAIL("Constant index ", idx, " outside of bounds length ", kcount);
  if (sp >= slimit) STACK_FULL();
  const Value* c = &kbuf[idx];
  if (c->is(Tag::number) && pc + 6 <= len) {
    // A number constant and the arithmetic or comparison it feeds run as one
    // (`x - 1`, `i * 2`, `n < 2`): what they leave is what the separate
    // instructions would leave.
    const float k = c->asNumber();
    const Value* x = nullptr;  // the value a comparison reads
    std::uint64_t cmp = 0;     // where that comparison is
    switch (code[pc + 5]) {
#define CONSTANT_OPERATION(name)                                   \
  case OpCode::name: {                                             \
    if (sp == sbuf || !sp[-1].is(Tag::number)) break;              \
    const float r_ = applyArithmetic(OpCode::name, sp[-1].asNumber(), k); \
    STORE_STATEMENT(r_, pc + 6, sp - 1);                           \
    storeNumber(sp - 1, r_);                                       \
    NEXT(6);                                                       \
  }
      CONSTANT_OPERATION(OP_ADD)
      CONSTANT_OPERATION(OP_SUBTRACT)
      CONSTANT_OPERATION(OP_MULTIPLY)
      CONSTANT_OPERATION(OP_DIVIDE)
      CONSTANT_OPERATION(OP_MODULUS)
#undef CONSTANT_OPERATION
      case OpCode::OP_GET_LOCAL: {
        if (pc + 9 > len) break;
        const Value* const local = slots + loadU16(code + pc + 6);
        if (local >= sp) break;
        x = local;
        cmp = pc + 8;
        break;
      }
      case OpCode::OP_GET_GLOBAL: {
        if (pc + 11 > len) break;
        const std::uint32_t g = loadU32(code + pc + 6);
        if (g >= gcount) break;
        x = gbuf + g;
        cmp = pc + 10;
        break;
      }
      default:
        break;
    }
    if (x != nullptr && x->is(Tag::number) && sp + 1 < slimit) {
      const float b = x->asNumber();
      if (code[cmp] == OpCode::OP_GREATER_THAN) COMPARED(compareNumbers(OpCode::OP_GREATER_THAN, k, b), cmp + 1, 0);
      if (code[cmp] == OpCode::OP_GREATER_THAN_EQUAL) {
        COMPARED(compareNumbers(OpCode::OP_GREATER_THAN_EQUAL, k, b), cmp + 1, 0);
      }
    }
  } else if (c->isObj(ObjKind::function)) {
    if (externs && idx + 1 < kcount && c[1].isObj(ObjKind::extern_function) &&
        c[1].asObj()->as<ExternFunctionObj>().context != nullptr) {
      // A function is replaced by the extern function after it when that one is bound.
      ++c;
    } else if (pc + 16 <= len && code[pc + 5] == OpCode::OP_GET_LOCAL && code[pc + 8] == OpCode::OP_CONSTANT &&
               isArithmetic(code[pc + 13]) && code[pc + 14] == OpCode::OP_CALL && code[pc + 15] == 1) {
      // `f(n - 1)` and the like: the function, its one argument worked out
      // from a local and a number constant, then the call. The separate
      // instructions need three free places (the function, the local, the
      // constant).
      const Value* const local = slots + loadU16(code + pc + 6);
      const std::uint32_t k = loadU32(code + pc + 9);
      if (local < sp && local->is(Tag::number) && k < kcount && kbuf[k].is(Tag::number) && sp + 2 < slimit) {
        copyValue(sp, c);
        storeNumber(sp + 1, applyArithmetic(code[pc + 13], local->asNumber(), kbuf[k].asNumber()));
        sp += 2;
        pc += 14;
        call_fn = &c->asObj()->as<FunctionObj>();
        call_argc = 1;
        goto call_function;
      }
    }
  }
  copyValue(sp++, c);
  NEXT(5);
}
L_OP_POP:
  if (sp == sbuf) STACK_EMPTY();
  --sp;
  NEXT(1);
L_OP_DUP:
  if (sp == sbuf) STACK_EMPTY();
  if (sp >= slimit) STACK_FULL();
  copyValue(sp, sp - 1);
  ++sp;
  NEXT(1);
L_OP_TRUE:
  if (sp >= slimit) STACK_FULL();
  storeBool(sp++, true);
  NEXT(1);
L_OP_FALSE:
  if (sp >= slimit) STACK_FULL();
  storeBool(sp++, false);
  NEXT(1);
L_OP_NIL:
  if (sp >= slimit) STACK_FULL();
  // The nil an if without else leaves is dropped right away.
  if (pc + 1 < len && code[pc + 1] == OpCode::OP_POP) NEXT(2);
  *sp++ = Value::makeNil();
  NEXT(1);

  // Arithmetic: two numbers here, everything else in opArithmetic.
L_OP_ADD:
  if (!NUMBERS2()) OUT_OF_LINE(opArithmetic(OpCode::OP_ADD));
  // A sum returned at once (`return f(n - 1) + f(n - 2)`) goes straight to the caller.
  if (pc + 1 < len && code[pc + 1] == OpCode::OP_RETURN_VALUE && frames.count > 1) {
    const float sum = applyArithmetic(OpCode::OP_ADD, sp[-2].asNumber(), sp[-1].asNumber());
    RETURN_WITH(storeNumber(dst, sum));
  }
  tail_r = applyArithmetic(OpCode::OP_ADD, sp[-2].asNumber(), sp[-1].asNumber());
  --sp;
  tail_at = pc + 1;
  goto number_tail;
#define ARITHMETIC(name)                                                       \
  L_##name:                                                                    \
  if (!NUMBERS2()) OUT_OF_LINE(opArithmetic(OpCode::name));                    \
  tail_r = applyArithmetic(OpCode::name, sp[-2].asNumber(), sp[-1].asNumber()); \
  --sp;                                                                        \
  tail_at = pc + 1;                                                            \
  goto number_tail;
  ARITHMETIC(OP_SUBTRACT)
  ARITHMETIC(OP_MULTIPLY)
  ARITHMETIC(OP_DIVIDE)
  ARITHMETIC(OP_MODULUS)
#undef ARITHMETIC
  // A number just worked out, whose place is the top of the stack and whose
  // next instruction is at `tail_at`: a number constant with the arithmetic
  // it feeds (`(a + b) % 1000`) goes on from it, and a store statement takes
  // the result straight to its local.
number_tail: {
  float r = tail_r;
  std::uint64_t at = tail_at;
  if (at + 6 <= len && code[at] == OpCode::OP_CONSTANT && isArithmetic(code[at + 5]) && sp < slimit) {
    const std::uint32_t idx = loadU32(code + at + 1);
    if (idx < kcount && kbuf[idx].is(Tag::number)) {
      r = applyArithmetic(code[at + 5], r, kbuf[idx].asNumber());
      at += 6;
    }
  }
  STORE_STATEMENT(r, at, sp - 1);
  storeNumber(sp - 1, r);
  pc = at;
  DISPATCH();
}
L_OP_NEGATE:
  OUT_OF_LINE(opNegate());
L_OP_NOT: {
  if (sp == sbuf) STACK_EMPTY();
  const Value& v = sp[-1];
  bool res = false;
  if (v.isNil()) res = true;
  else if (v.is(Tag::bool_)) res = !v.asBool();
  else if (v.is(Tag::number)) res = std::fabs(v.asNumber()) < 0.00001f;
  storeBool(sp - 1, res);
  NEXT(1);
}
L_OP_OR:
L_OP_AND:
  OUT_OF_LINE(opLogical(code[pc]));

  // Comparisons: numbers and visit counts (which compare as numbers) here,
  // everything else in opCompare.
#define COMPARISON(name)                                                                 \
  L_##name:                                                                              \
  if (sp - sbuf < 2 || !isNumeric(sp[-2]) || !isNumeric(sp[-1])) {                       \
    OUT_OF_LINE(opCompare(OpCode::name));                                                \
  }                                                                                      \
  COMPARED(compareNumbers(OpCode::name, numericValue(sp[-2]), numericValue(sp[-1])), pc + 1, 2);
  COMPARISON(OP_EQUAL)
  COMPARISON(OP_NOT_EQUAL)
  COMPARISON(OP_GREATER_THAN)
  COMPARISON(OP_GREATER_THAN_EQUAL)
#undef COMPARISON

  // Jumps. Plain jumps (ifs, loops, ternaries, breaks) are never steered by a divert.
L_OP_JUMP: {
  OPERANDS(OP_JUMP);
  const std::uint32_t target = loadU32(code + pc + 1);
  if (target > len) {
    SLOW_STEP();
    END_STORY();
  }
  if (target <= pc) BACKWARD_CHARGE(target);
  pc = target;
  DISPATCH();
}
L_OP_JUMP_IF_FALSE: {
  OPERANDS(OP_JUMP_IF_FALSE);
  const std::uint32_t target = loadU32(code + pc + 1);
  if (sp == sbuf) STACK_EMPTY();
  const Value& c = sp[-1];
  bool truth = false;
  switch (c.tag()) {
    case Tag::nil: truth = false; break;
    case Tag::bool_: truth = c.asBool(); break;
    case Tag::number: truth = std::fabs(c.asNumber()) > 0.00001f; break;
    case Tag::visit: truth = c.asVisit() != 0; break;
    default: FAIL_POPPED(1, "Cannot evaluate condition of type '", c.languageTypeName(), "'");
  }
  if (!truth) {
    if (target > len) {
      SLOW_STEP();
      --sp;
      END_STORY();
    }
    if (target <= pc) BACKWARD_CHARGE(target);
  }
  --sp;
  pc = truth ? pc + 5 : target;
  DISPATCH();
}
L_OP_SKIP: {
  // Steered only while a divert walks to its target.
  OPERANDS(OP_SKIP);
  const std::uint32_t target = loadU32(code + pc + 1);
  const bool walking = !pending_jumps.empty();
  if (walking || target > len) SLOW_STEP();
  if (walking && frames.count == 1) {
    const std::uint32_t goal = pending_jumps.front();
    if (goal > pc && goal < target) {
      // The target lies inside the body this would skip: enter it.
      dropPassedWaypoints(pc + 5);
      NEXT(5);
    }
  }
  if (target > len) END_STORY();
  pc = target;
  DISPATCH();
}
L_OP_PRONG:
  OPERANDS(OP_PRONG);
  OUT_OF_LINE_FLOW(opProng(loadU32(code + pc + 1), code[pc + 5]));

  // Variables.
L_OP_DECL_GLOBAL:
  OPERANDS(OP_DECL_GLOBAL);
  OUT_OF_LINE(opDeclareGlobal(loadU32(code + pc + 1)));
L_OP_GET_GLOBAL: {
  OPERANDS(OP_GET_GLOBAL);
  const std::uint32_t idx = loadU32(code + pc + 1);
  if (idx >= gcount) FAIL("Globals index ", idx, " is out of bounds of current size ", gcount);
  if (sp >= slimit) STACK_FULL();
  copyValue(sp++, gbuf + idx);
  NEXT(5);
}
L_OP_SET_GLOBAL: {
  OPERANDS(OP_SET_GLOBAL);
  const std::uint32_t idx = loadU32(code + pc + 1);
  if (idx >= 65536) FAIL("Globals index ", idx, " is out of bounds of max size");
  if (idx >= gcount) FAIL("Globals index ", idx, " is out of bounds of current size ", gcount);
  if (sp == sbuf) STACK_EMPTY();
  // Enum values (the sequence rule) and watched globals are stored by opStoreGlobal.
  if (sp[-1].is(Tag::enum_value) || !subscriptions.empty()) OUT_OF_LINE(opStoreGlobal(idx));
  copyValue(gbuf + idx, --sp);
  // `x = v` as a statement reads the global back and drops it: nothing to do.
  if (pc + 11 <= len && code[pc + 5] == OpCode::OP_GET_GLOBAL && loadU32(code + pc + 6) == idx &&
      code[pc + 10] == OpCode::OP_POP) {
    NEXT(11);
  }
  NEXT(5);
}
L_OP_GET_LOCAL: {
  OPERANDS(OP_GET_LOCAL);
  const std::uint16_t slot = loadU16(code + pc + 1);
  Value* const p = slots + slot;
  if (p >= sp) {
    FAIL("Internal error: local variable index ", slot, " out of range (stack size ", sp - sbuf, ", base ",
         frame->base, ")");
  }
  if (sp >= slimit) STACK_FULL();
  if (pc + 4 <= len) {
    switch (code[pc + 3]) {
      case OpCode::OP_RETURN_VALUE:
        // `return n`
        if (frames.count > 1) RETURN_WITH(copyValue(dst, p));
        break;
      case OpCode::OP_CONSTANT: {
        // `n - 1` and the like: the local, a number constant and the arithmetic
        // between them in one step.
        // The separate instructions need two free places (the local, then
        // the constant), so the combined step asks for them too.
        if (pc + 9 > len || !p->is(Tag::number) || sp + 1 >= slimit) break;
        const std::uint32_t idx = loadU32(code + pc + 4);
        if (idx >= kcount || !kbuf[idx].is(Tag::number)) break;
        const float a = p->asNumber();
        const float k = kbuf[idx].asNumber();
        float r;
        switch (code[pc + 8]) {
#define LOCAL_OPERATION(name) \
  case OpCode::name: r = applyArithmetic(OpCode::name, a, k); break;
          LOCAL_OPERATION(OP_ADD)
          LOCAL_OPERATION(OP_SUBTRACT)
          LOCAL_OPERATION(OP_MULTIPLY)
          LOCAL_OPERATION(OP_DIVIDE)
          LOCAL_OPERATION(OP_MODULUS)
#undef LOCAL_OPERATION
          default: goto get_local_plain;
        }
        // `i = i + 1` and the like.
        STORE_STATEMENT(r, pc + 9, sp);
        storeNumber(sp++, r);
        NEXT(9);
      }
      case OpCode::OP_GET_LOCAL: {
        // `s + i % 7` and the like: a local, then another local with a number
        // constant and the arithmetic between them, then the arithmetic
        // between the first local and that. The separate instructions need
        // three free places.
        if (pc + 13 > len || code[pc + 6] != OpCode::OP_CONSTANT || !isArithmetic(code[pc + 11]) ||
            !isArithmetic(code[pc + 12]) || !p->is(Tag::number) || sp + 2 >= slimit) {
          break;
        }
        const Value* const b = slots + loadU16(code + pc + 4);
        const std::uint32_t idx = loadU32(code + pc + 7);
        if (b >= sp || !b->is(Tag::number) || idx >= kcount || !kbuf[idx].is(Tag::number)) break;
        const float t = applyArithmetic(code[pc + 11], b->asNumber(), kbuf[idx].asNumber());
        tail_r = applyArithmetic(code[pc + 12], p->asNumber(), t);
        ++sp;
        tail_at = pc + 13;
        goto number_tail;
      }
      default:
        break;
    }
  }
get_local_plain:
  copyValue(sp++, p);
  NEXT(3);
}
L_OP_SET_LOCAL: {
  OPERANDS(OP_SET_LOCAL);
  const std::uint16_t slot = loadU16(code + pc + 1);
  if (sp == sbuf) STACK_EMPTY();
  Value* const p = slots + slot;
  if (p >= sp - 1) {
    FAIL_POPPED(1, "Internal error: local variable index ", slot, " out of range (stack size ", sp - sbuf,
                ", base ", frame->base, ")");
  }
  if (sp[-1].is(Tag::enum_value)) {
    SLOW_STEP();
    sp[-1] = sequenceKept(*p, sp[-1]);
  }
  copyValue(p, --sp);
  // The same for a local read back and dropped.
  if (pc + 7 <= len && code[pc + 3] == OpCode::OP_GET_LOCAL && loadU16(code + pc + 4) == slot &&
      code[pc + 6] == OpCode::OP_POP) {
    NEXT(7);
  }
  NEXT(3);
}
L_OP_GET_UPVALUE:
L_OP_SET_UPVALUE:
  OPERANDS(OP_GET_UPVALUE);
  OUT_OF_LINE(opUpvalue(code[pc], code[pc + 1], loadU16(code + pc + 2)));

  // Texts. One without values is pushed as it is (a line's or a choice's
  // text, or its translation); opInterpolate fills in the values.
L_OP_STRING:
L_OP_LOC: {
  OPERANDS(OP_STRING);
  const std::uint32_t idx = loadU32(code + pc + 1);
  const std::uint8_t n = code[pc + 5];
  if (idx >= kcount) FAIL("Constant index ", idx, " outside of bounds length ", kcount);
  std::string_view text = kbuf[idx].text();
  // A compiled text without values holds no placeholders; a translation is
  // kept with them (and with literal braces doubled) whatever its line.
  bool placeholders = n > 0;
  if (code[pc] == OpCode::OP_LOC && locale != nullptr) {
    SLOW_STEP();
    const Localized& t = localized(idx);
    if (t.state == Localized::State::unreadable) {
      WRITE_BACK();
      return std::unexpected(failCat(*this, "Cannot read the interpolation placeholder at byte ", t.bad_at + 1,
                                     " of the translation '", t.text, "'"));
    }
    if (t.state == Localized::State::translated) {
      text = t.text;
      placeholders = t.placeholders;
    }
    if (placeholders) {
      WRITE_BACK();
      MIRVEL_TRY(opInterpolate(text, n));
      goto L_load;
    }
    // A translation may leave out the line's values: they are dropped all
    // the same.
    if (sp - sbuf < n) STACK_EMPTY();
    sp -= n;
  } else if (placeholders) {
    OUT_OF_LINE(opInterpolate(text, n));
  }
  if (sp >= slimit) STACK_FULL();
  *sp++ = Value::makeConstString(text);
  NEXT(6);
}

  // Collections, instances and iteration.
L_OP_LIST:
  OPERANDS(OP_LIST);
  OUT_OF_LINE(opList(loadU16(code + pc + 1)));
L_OP_MAP:
  OPERANDS(OP_MAP);
  OUT_OF_LINE(opMap(loadU16(code + pc + 1)));
L_OP_SET:
  OPERANDS(OP_SET);
  OUT_OF_LINE(opSet(loadU16(code + pc + 1)));
L_OP_INSTANCE:
  OPERANDS(OP_INSTANCE);
  OUT_OF_LINE(opInstance(code[pc + 1]));
L_OP_RANGE:
  OUT_OF_LINE(opRange());
L_OP_ITER_START:
  OUT_OF_LINE(opIterStart());
L_OP_ITER_NEXT:
  OUT_OF_LINE(opIterNext());
L_OP_ITER_END:
  OUT_OF_LINE(opIterEnd());
L_OP_INDEX:
  OUT_OF_LINE(opIndex());
L_OP_INDEX_CALLEE:
  OUT_OF_LINE(opIndexCallee());
L_OP_SET_PROPERTY:
  OUT_OF_LINE(opSetProperty());

  // Calls and returns. Functions are called here; builtins, extern
  // functions and values that cannot be called in opCallValue.
L_OP_CALL: {
  OPERANDS(OP_CALL);
  std::uint8_t argc = code[pc + 1];
  if (sp - sbuf < static_cast<std::ptrdiff_t>(argc) + 1) STACK_EMPTY();
  Value* const callee = sp - 1 - argc;
  if (!callee->isObj(ObjKind::function)) [[unlikely]] {
    if (argc > 0 && isCalleeMark(*callee)) {
      // A value read by OP_INDEX_CALLEE that takes no receiver: the mark
      // leaves, and the arguments as written move down behind the value.
      std::copy(callee + 1, sp, callee);
      --sp;
      --argc;
    }
    if (!callee->isObj(ObjKind::function)) OUT_OF_LINE(opCallValue(argc));
  }
  call_fn = &callee->asObj()->as<FunctionObj>();
  call_argc = argc;
  goto call_function;
}
  // The call of function `call_fn` by the OP_CALL at `pc`, whose `call_argc`
  // arguments are on the stack with the function below them.
call_function: {
  FunctionObj* const fn = call_fn;
  const std::uint8_t argc = call_argc;
  Value* const callee = sp - 1 - argc;
  if (fn->arity != argc || fn->isMethod) [[unlikely]] {
    if (fn->arity != argc) {
      // A method's receiver is passed first but is not written among the
      // arguments: count as written.
      if (fn->isMethod && fn->arity > 0 && argc > 0) {
        FAIL("Method '", fn->name ? std::string_view(*fn->name) : std::string_view("?"), "' expects ",
             static_cast<unsigned>(fn->arity - 1), " argument(s), but found ", static_cast<unsigned>(argc - 1));
      }
      FAIL("Function expected ", static_cast<unsigned>(fn->arity), " arguments, but found ",
           static_cast<unsigned>(argc));
    }
    if (argc == 0 || !callee[1].isObj(ObjKind::instance)) {
      FAIL("Method '", fn->name ? std::string_view(*fn->name) : std::string_view("?"),
           "' needs an instance: call it on one made with 'new', not on the class");
    }
  }
  if (frames.count >= kFramesMax) FAIL("Stack overflow: too many nested function calls (max 255)");
  Value* const base = callee + 1;
  const std::uint64_t need = std::max<std::uint64_t>(fn->localsCount, argc);
  if (need > static_cast<std::uint64_t>(slimit - base)) STACK_FULL();
  CHARGE(1);
  Value* const top = base + need;
  for (Value* p = sp; p < top; ++p) *p = Value();
  sp = top;
  frame->ip = pc + 2;
  ++frame;
  ++frames.count;
  *frame = CallFrame{fn, 0, static_cast<std::uint64_t>(base - sbuf), iterators.count};
  ENTER_CODE();
  pc = 0;
  DISPATCH();
}
L_OP_RETURN_VALUE:
  if (frames.count <= 1) FAIL("Cannot return from the top-level code");
  if (sp == sbuf) STACK_EMPTY();
  RETURN_WITH(copyValue(dst, sp - 1));
L_OP_RETURN_VOID:
  if (frames.count <= 1) FAIL("Cannot return from the top-level code");
  RETURN_WITH(*dst = Value());

  // Story flow.
L_OP_VISIT: {
  // Entering a bough, fork or choice: count the visit and put the anchor on
  // the path; on the walk to a divert's target, a queued start is reached.
  OPERANDS(OP_VISIT);
  const std::uint32_t idx = loadU32(code + pc + 1);
  if (idx >= kcount || !kbuf[idx].isObj(ObjKind::anchor)) FAIL("Constant ", idx, " is not an anchor");
  const std::uint64_t gi = kbuf[idx].asObj()->as<AnchorObj>().globalIndex;
  if (gi >= gcount) FAIL("Globals index ", gi, " is out of bounds of current size ", gcount);
  const bool walking = !pending_jumps.empty();
  if (walking) SLOW_STEP();
  const std::uint32_t count = gbuf[gi].is(Tag::visit) ? gbuf[gi].asVisit() : 0;
  gbuf[gi] = Value::makeVisit(count + 1);
  bough_path.push_back(idx);
  if (walking && frames.count == 1) dropPassedWaypoints(pc);
  NEXT(5);
}
L_OP_DIALOGUE:
  OPERANDS(OP_DIALOGUE);
  OUT_OF_LINE_FLOW(opDialogue(code[pc + 1], code[pc + 2]));
L_OP_CHOICE:
  OPERANDS(OP_CHOICE);
  OUT_OF_LINE(opChoice(loadU32(code + pc + 1), code[pc + 5], loadU32(code + pc + 6), code[pc + 10]));
L_OP_FORK:
  OUT_OF_LINE_FLOW(opFork());
L_OP_DIVERT:
  OPERANDS(OP_DIVERT);
  OUT_OF_LINE(opDivert(loadU32(code + pc + 1)));
L_OP_BACKUP:
  OPERANDS(OP_BACKUP);
  OUT_OF_LINE(opBackup(loadU32(code + pc + 1), code[pc + 5]));
L_OP_END:
  OUT_OF_LINE_FLOW(opEnd());
L_OP_FIN:
  SLOW_STEP();
  END_STORY();
#undef RETURN_WITH
#undef STORE_STATEMENT
#undef NUMBERS2
#undef COMPARED
#undef ENTER_CODE
#undef OPERANDS
#undef END_STORY
#undef STACK_FULL
#undef STACK_EMPTY
#undef FAIL
#undef FAIL_POPPED
#undef OUT_OF_LINE_FLOW
#undef OUT_OF_LINE
#undef BACKWARD_CHARGE
#undef CHARGE
#undef SLOW_STEP
#undef WRITE_BACK
#undef NEXT
#undef DISPATCH
}

}  // namespace runtime::vm

namespace runtime::vm {

// OP_INDEX_CALLEE: OP_INDEX for the callee of a call, which counts a
// receiver among its arguments. A method stays with its receiver; any other
// value is put behind the callee mark, which OP_CALL drops.
Result<void> Vm::opIndexCallee() {
  const std::size_t before = stack.count;
  if (before >= 2 && stack.buf[before - 2].is(Tag::nil) && stack.buf[before - 1].isString())
    return std::unexpected(failMemberOfNil(stack.buf[before - 1].text(), true));
  if (auto r = opIndex(true); !r) return r;
  if (stack.count + 1 != before) return {};
  const Value value = stack.buf[stack.count - 1];
  stack.buf[stack.count - 1] = builtinValue(kCalleeMark);
  return push(value);
}

// A member read from nil: names the member and says the value was nil (a
// list read past its end and a missing map key give nil).
Error Vm::failMemberOfNil(std::string_view name, bool called) {
  return failWithHelp("a list read past its end, or a map without the key, gives nil",
                      called ? cat("Cannot call '", name, "' on nil: the value before '.", name, "()' was nil")
                             : cat("Cannot read '", name, "' of nil: the value before '.", name, "' was nil"));
}

// A string key a map lacks, read as a value (`inv["rope"]`, `inv["rope"] += 1`):
// names are looked up as methods too, but the story wanted the stored
// value. The help names the map as the story wrote it, where it did.
Error Vm::failMissingKey(std::string_view key) {
  // The top-level code's names stay with the program: a machine is made per
  // run, and they are needed only here.
  const FunctionObj* fn = frames.top().function;
  const std::string* written = nullptr;
  if (fn != nullptr)
    written = types::debug::receiverAt(fn == top_function_.get() ? bytecode->receivers : fn->receivers, ip);
  std::string literal = "\"";
  for (const char c : key) {
    if (c == '"' || c == '\\' || c == '{') literal += '\\';
    literal += c;
  }
  literal += '"';
  std::string help = written != nullptr
                         ? cat("test ", *written, ".has(", literal, ") first, or add it with ", *written, ".add(", literal, ", 1)")
                         : cat("test has(", literal, ") on the map first, or add it with add(", literal, ", 1)");
  return failWithHelp(std::move(help), written != nullptr ? cat("The map '", *written, "' has no key '", key, "'")
                                                          : cat("The map has no key '", key, "'"));
}

// OP_INDEX: target and key are the two top values; both stay on the stack
// until the result is known (a string receiver may need an object). Read as
// a value it leaves one value; a method read so, without its call, is an
// error. Read as a callee, a method leaves itself and its receiver.
Result<void> Vm::opIndex(bool callee) {
  if (stack.count < 2) {
    stack.count = 0;
    return std::unexpected(fail("Trying to pop an empty stack"));
  }
  Value* sbuf = stack.buf.data();
  const Value key = sbuf[stack.count - 1];
  Value target = sbuf[stack.count - 2];
  auto finish = [&](const Value& result) {
    stack.count -= 2;
    sbuf[stack.count++] = result;
  };
  // The receiver's source text is not known here (the compiler names it
  // where it can tell: a variable of known type).
  auto notCalled = [&](std::string_view owner, bool onClass = false) {
    const std::string_view name = key.text();
    return std::unexpected(fail(cat("'", name, "' is a method of ", owner, ": call it as a method",
                                    onClass ? cat(" on an instance of ", owner) : std::string())));
  };
  auto finishMethod = [&](const types::builtins::Builtin& entry, const Value& receiver) -> Result<void> {
    if (!callee) return notCalled(receiver.typeName());
    const Value method = builtinValue(entry);
    stack.count -= 2;
    sbuf[stack.count++] = method;
    return push(receiver);
  };

  if (target.is(Tag::map_pair)) {
    const std::string_view k = key.text();
    if (key.isString() && (k == "key" || k == "value")) {
      auto v = k == "key" ? target.mapPairKey() : target.mapPairValue();
      if (!v) return std::unexpected(fail("The map entry of this key/value pair no longer exists"));
      finish(*v);
      return {};
    }
    return std::unexpected(fail(cat("Unknown index key '", key.isString() ? k : key.languageTypeName(),
                                    "' on map key/value pair. Only \"key\" or \"value\" are allowed.")));
  }
  if (target.is(Tag::const_string)) {
    if (!key.isString()) {
      return std::unexpected(fail(cat("Can only query string methods by string name, found '", key.languageTypeName(), "'")));
    }
    auto entry = types::builtins::lookupStringMethod(key.text());
    if (!entry) return std::unexpected(failUnknownMethod(key.text(), "string"));
    // The receiver becomes a string object (the constant's text without NULs).
    const Value receiver = makeString(std::string(target.text()));
    return finishMethod(*entry, receiver);
  }
  if (target.is(Tag::visit)) {
    const std::string count = std::to_string(target.asVisit());
    if (!key.isString())
      return std::unexpected(failOnVisitCount(cat("Cannot index a visit count (", count, ") with a '", key.languageTypeName(), "'")));
    return std::unexpected(failOnVisitCount(
        callee ? cat("Cannot call '", key.text(), "' on a visit count (", count, "): the value before '.", key.text(), "()' is a visit count")
               : cat("Cannot read '", key.text(), "' of a visit count (", count, "): the value before '.", key.text(), "' is a visit count")));
  }
  if (!target.isObj()) {
    if (target.is(Tag::nil) && key.isString()) return std::unexpected(failMemberOfNil(key.text(), false));
    return std::unexpected(fail(cat("Invalid index '", key.languageTypeName(), "' on target type '", target.languageTypeName(), "'")));
  }
  Obj* o = target.asObj();
  switch (o->kind) {
    case ObjKind::list: {
      const Value k = asNumeric(key);
      if (k.is(Tag::number)) {
        const auto& items = o->as<ListObj>().items;
        const std::uint64_t i = toIndex(k.asNumber());
        finish(i < items.size() ? items[i] : Value::makeNil());
        return {};
      }
      if (key.isString()) {
        const std::string_view name = key.text();
        auto entry = name == "__addmap" ? std::nullopt : types::builtins::lookupCollectionMethod(name);
        if (!entry) return std::unexpected(failUnknownMethod(name, "list"));
        return finishMethod(*entry, target);
      }
      finish(Value::makeNil());
      return {};
    }
    case ObjKind::map: {
      if (const Value* v = o->as<MapObj>().entries.get(key)) {
        finish(*v);
        return {};
      }
      if (!key.isString()) {
        finish(Value::makeNil());
        return {};
      }
      const std::string_view name = key.text();
      auto entry = types::builtins::lookupCollectionMethod(name == "add" ? std::string_view("__addmap") : name);
      // Read, not called: the story wanted the value stored under the name.
      if (!callee && (!entry || name == "__addmap")) return std::unexpected(failMissingKey(name));
      if (!entry || name == "__addmap") return std::unexpected(failUnknownMethod(name, "map"));
      return finishMethod(*entry, target);
    }
    case ObjKind::set: {
      if (!key.isString()) {
        return std::unexpected(fail(cat("Can only query set methods by string name, found '", key.languageTypeName(), "'")));
      }
      const std::string_view name = key.text();
      auto entry = name == "__addmap" ? std::nullopt : types::builtins::lookupCollectionMethod(name);
      if (!entry) return std::unexpected(failUnknownMethod(name, "set"));
      return finishMethod(*entry, target);
    }
    case ObjKind::string: {
      if (!key.isString()) {
        return std::unexpected(fail(cat("Can only query string methods by string name, found '", key.languageTypeName(), "'")));
      }
      auto entry = types::builtins::lookupStringMethod(key.text());
      if (!entry) return std::unexpected(failUnknownMethod(key.text(), "string"));
      return finishMethod(*entry, target);
    }
    case ObjKind::class_: {
      if (!key.isString()) {
        return std::unexpected(fail(cat("Can only query class fields by string name, found '", key.languageTypeName(), "'")));
      }
      const auto& cls = o->as<ClassObj>().cls;
      std::optional<Value> found;
      if (auto fi = cls.getFieldIndex(key.text())) found = cls.fields[*fi].defaultValue;
      else if (auto mi = cls.getMethodIndex(key.text())) found = cls.methods[*mi].value;
      if (!found) {
        return std::unexpected(failWithHelp(suggestClassMember(cls, key.text()).value_or(""),
                                            cat("Unknown value '", key.text(), "' on Class '", cls.name, "'")));
      }
      if (!callee && found->isObj(ObjKind::function) && !cls.getFieldIndex(key.text())) return notCalled(cls.name, true);
      finish(*found);
      if (callee && found->isObj(ObjKind::function)) return push(Value::makeNil());
      return {};
    }
    case ObjKind::enum_: {
      if (!key.isString()) {
        return std::unexpected(fail(cat("Can only query enum values by string name, found '", key.languageTypeName(), "'")));
      }
      const auto& e = o->as<EnumObj>();
      const std::string_view name = key.text();
      for (std::size_t i = 0; i < e.values.size() && i < 256; ++i) {
        if (e.values[i] == name) {
          finish(Value::makeEnumValue(o, static_cast<std::uint8_t>(i)));
          return {};
        }
      }
      std::string help;
      if (auto best = module::suggest::closest(name, std::span<const std::string>(e.values))) {
        help = module::suggest::formatDidYouMean(*best);
      }
      return std::unexpected(failWithHelp(std::move(help), cat("Unknown value '", name, "' on enum '", e.name, "'")));
    }
    case ObjKind::instance: {
      if (!key.isString()) {
        return std::unexpected(fail(cat("Can only query instance fields by string name, found '", key.languageTypeName(), "'")));
      }
      const auto& inst = o->as<InstanceObj>().instance;
      auto found = inst.getProperty(key.text());
      if (!found) {
        return std::unexpected(failWithHelp(suggestClassMember(inst.cls(), key.text()).value_or(""),
                                            cat("Unknown field '", key.text(), "' on instance of '", inst.cls().name, "'")));
      }
      // A field holding a function is that function, called without a
      // receiver as one kept in a list or map is; a method comes with its own.
      const bool method = found->isObj(ObjKind::function) && !inst.cls().getFieldIndex(key.text());
      if (method && !callee) return notCalled(inst.cls().name);
      finish(*found);
      if (method) return push(target);
      return {};
    }
    default:
      return std::unexpected(fail(cat("Unknown target type '", target.languageTypeName(),
                                      "' to index. Only lists, maps, sets, or instances can be indexed.")));
  }
}

}  // namespace runtime::vm
