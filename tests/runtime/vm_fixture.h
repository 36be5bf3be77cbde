// Hand-built programs for machine tests: an assembler that writes the same
// instruction shapes the compiler emits for boughs, forks, choices, lines and
// diverts, and a runner that records what the host is told.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/bytecode.h"
#include "runtime/vm.h"
#include "types/class.h"
#include "types/value.h"

namespace vmtest {

using backend::bytecode::Bytecode;
using types::instructions::OpCode;
using types::value::Value;
using namespace backend::bytecode;
using namespace types::instructions;

class Asm {
 public:
  Bytecode bc;

  Asm() {
    for (const auto& b : types::builtins::builtinFunctions()) {
      auto& obj = bc.objects.make<types::value::BuiltinObj>(utils::uuid::UUID::nil(), b);
      bc.constants.push_back(Value::makeObj(&obj));
    }
  }

  std::vector<std::uint8_t>& code() { return bc.instructions; }
  std::uint32_t here() const { return static_cast<std::uint32_t>(bc.instructions.size()); }

  Asm& op(OpCode o) {
    bc.instructions.push_back(o);
    return *this;
  }
  Asm& u8(std::uint8_t v) {
    bc.instructions.push_back(v);
    return *this;
  }
  Asm& u16(std::uint16_t v) {
    writeU16(bc.instructions, v);
    return *this;
  }
  Asm& u32(std::uint32_t v) {
    writeU32(bc.instructions, v);
    return *this;
  }
  // Writes an instruction with a u32 placeholder; gives the operand's offset.
  std::size_t jump(OpCode o) {
    op(o);
    const std::size_t at = bc.instructions.size();
    u32(0xFFFFFFFCu);
    return at;
  }
  void patch(std::size_t at) { patchU32(bc.instructions, at, here()); }
  void patchTo(std::size_t at, std::uint32_t target) { patchU32(bc.instructions, at, target); }

  std::uint32_t constant(Value v) {
    bc.constants.push_back(v);
    return static_cast<std::uint32_t>(bc.constants.size() - 1);
  }
  std::uint32_t string(std::string text, utils::uuid::UUID id = utils::uuid::UUID::nil()) {
    auto& obj = bc.objects.make<types::value::StringObj>(id, std::move(text));
    return constant(Value::makeObj(&obj));
  }
  std::uint32_t global(std::string name, bool isMutable = true) {
    backend::bytecode::GlobalSymbol g;
    g.name = std::move(name);
    g.index = static_cast<std::uint32_t>(bc.globals.size());
    g.isMutable = isMutable;
    bc.globals.push_back(g);
    return g.index;
  }
  // An anchor (bough, fork or choice) with its visit-count global.
  std::uint32_t anchor(const std::string& qualified, std::optional<std::uint32_t> parent = std::nullopt) {
    const std::uint32_t g = global(qualified, false);
    const auto id = utils::uuid::UUID::make();
    bc.globals[g].id = id;
    auto& obj = bc.objects.make<types::value::AnchorObj>(id, qualified, g);
    obj.parent = parent;
    const std::uint32_t c = constant(Value::makeObj(&obj));
    anchors_.push_back(c);
    return c;
  }
  types::value::AnchorObj& anchorObj(std::uint32_t c) { return bc.constants[c].asObj()->as<types::value::AnchorObj>(); }

  // --- expressions ---
  Asm& num(float n) { return op(OP_CONSTANT).u32(constant(Value::makeNumber(n))); }
  Asm& str(std::string text) { return op(OP_CONSTANT).u32(string(std::move(text))); }
  // A constant string (as the compiler makes for names); the assembler keeps its text.
  Asm& name(std::string_view text) {
    return op(OP_CONSTANT).u32(constant(Value::makeConstString(keep(std::string(text)))));
  }

  // --- story shapes, as the compiler emits them ---
  // SKIP after · A: VISIT a · body · END · after:
  template <class Body>
  void bough(std::uint32_t a, Body body) {
    const std::size_t skip = jump(OP_SKIP);
    anchorObj(a).ip = here();
    op(OP_VISIT).u32(a);
    body();
    op(OP_END);
    patch(skip);
  }
  // A: VISIT f · choices · [BACKUP R 1] · FORK · [R:]
  template <class Body>
  void fork(std::uint32_t f, Body body, bool withReturn = false) {
    anchorObj(f).ip = here();
    op(OP_VISIT).u32(f);
    body();
    std::size_t r = 0;
    if (withReturn) {
      r = jump(OP_BACKUP);
      u8(1);
    }
    op(OP_FORK);
    if (withReturn) patch(r);
  }
  // tags · A: LOC text · CHOICE B unique anchor tags · SKIP after · B: VISIT · body · END · after:
  template <class Body>
  void choice(std::uint32_t c, const std::string& text, Body body, bool unique = false,
              std::vector<std::string> tags = {}) {
    for (auto& t : tags) name(keep(t));
    anchorObj(c).ip = here();
    op(OP_LOC).u32(string(text, utils::uuid::UUID::make())).u8(0);
    const std::size_t b = jump(OP_CHOICE);
    u8(unique ? 1 : 0).u32(c).u8(static_cast<std::uint8_t>(tags.size()));
    const std::size_t skip = jump(OP_SKIP);
    patch(b);
    op(OP_VISIT).u32(c);
    body();
    op(OP_END);
    patch(skip);
  }
  // tags · LOC text · [speaker] · DIALOGUE
  Asm& line(const std::string& text, std::optional<std::string> speaker = std::nullopt,
            std::vector<std::string> tags = {}) {
    for (auto& t : tags) name(keep(t));
    op(OP_LOC).u32(string(text, utils::uuid::UUID::make())).u8(0);
    if (speaker) name(keep(*speaker));
    return op(OP_DIALOGUE).u8(speaker ? 1 : 0).u8(static_cast<std::uint8_t>(tags.size()));
  }
  Asm& divert(std::uint32_t a) { return op(OP_DIVERT).u32(a); }
  // BACKUP R 0 · DIVERT a · R:
  Asm& divertBack(std::uint32_t a) {
    const std::size_t r = jump(OP_BACKUP);
    u8(0);
    divert(a);
    patch(r);
    return *this;
  }
  // Ends the program as the pipeline does.
  void finish() {
    if (!bc.instructions.empty()) op(OP_END);
    bc.localsCount = std::max<std::uint64_t>(bc.localsCount, locals_);
  }
  void locals(std::uint64_t n) { locals_ = n; }

  // A function constant; its body is written by `body` into a fresh array.
  template <class Body>
  std::uint32_t function(std::string fnName, std::uint8_t arity, std::uint64_t localsCount, Body body,
                         std::vector<types::debug::DebugInfo> debug = {}) {
    std::vector<std::uint8_t> saved;
    saved.swap(bc.instructions);
    body();
    auto& fn = bc.objects.make<types::value::FunctionObj>(utils::uuid::UUID::make());
    fn.name = std::move(fnName);
    fn.arity = arity;
    fn.localsCount = localsCount;
    fn.inst.swap(bc.instructions);
    fn.debug = std::move(debug);
    bc.instructions.swap(saved);
    return constant(Value::makeObj(&fn));
  }

 private:
  std::string_view keep(const std::string& s) {
    texts_.push_back(std::make_unique<std::string>(s));
    return *texts_.back();
  }
  std::vector<std::uint32_t> anchors_;
  std::vector<std::unique_ptr<std::string>> texts_;
  std::uint64_t locals_ = 0;
};

// Records lines and forks as the harness prints them and picks from a list.
struct Recorder {
  runtime::vm::Runner runner;
  std::vector<std::size_t> picks;
  std::size_t next = 0;
  std::vector<std::string> transcript;
  std::vector<std::pair<std::string, std::string>> changes;

  Recorder() {
    runner.onLine = [](runtime::vm::Runner& r, runtime::vm::Vm& m, const runtime::vm::StoryLine& line) {
      auto& self = reinterpret_cast<Recorder&>(r);
      std::string s = line.speaker ? std::string(*line.speaker) + ": " : "";
      s += line.content;
      for (auto t : line.tags) s += " #" + std::string(t);
      self.transcript.push_back(s);
      m.paused = false;
    };
    runner.onChoices = [](runtime::vm::Runner& r, runtime::vm::Vm& m, std::span<const runtime::vm::StoryChoice> cs) {
      auto& self = reinterpret_cast<Recorder&>(r);
      std::string s = "?";
      for (const auto& c : cs) {
        s += " [" + c.content;
        for (const auto& t : c.tags) s += " #" + t;
        s += "]";
      }
      self.transcript.push_back(s);
      if (self.next < self.picks.size()) {
        const std::size_t pick = self.picks[self.next++];
        self.transcript.push_back("> " + std::to_string(pick));
        EXPECT_TRUE(m.choose(pick - 1).has_value());
      }
    };
    runner.onValueChanged = [](runtime::vm::Runner& r, runtime::vm::Vm&, std::string_view n, const Value& v) {
      reinterpret_cast<Recorder&>(r).changes.emplace_back(std::string(n), v.toString());
    };
  }
};

// Runs until the story ends, stops at an unanswered fork, or fails.
inline Result<void> drive(runtime::vm::Vm& m) {
  while (m.canContinue() && !m.paused) {
    if (auto r = m.run(); !r) return r;
  }
  return {};
}

// Ends the code with a bough "start", builds a machine on it (collecting at
// every allocation when MIRVEL_GC_STRESS is set) and runs it from there.
inline Result<void> startAndDrive(Asm& a, Recorder& rec, std::unique_ptr<runtime::vm::Vm>& m) {
  const auto start = a.anchor("start");
  a.bough(start, [] {});
  a.finish();
  auto made = runtime::vm::Vm::init(a.bc, rec.runner);
  EXPECT_TRUE(made);
  if (!made) return std::unexpected(made.error());
  m = std::move(*made);
  if (std::getenv("MIRVEL_GC_STRESS") != nullptr) m->gc.stress = true;
  EXPECT_TRUE(m->start("start"));
  return drive(*m);
}

}  // namespace vmtest
