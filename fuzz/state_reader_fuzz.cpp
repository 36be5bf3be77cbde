// Reads arbitrary bytes as a save state against a small fixed program. A
// document that is accepted must save again, and that save must load back
// and save to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backend/bytecode.h"
#include "runtime/state.h"
#include "types/class.h"
#include "types/value.h"

namespace {

using backend::bytecode::Bytecode;
using backend::bytecode::GlobalSymbol;
using runtime::state::Loaded;
using runtime::state::MachineView;
using runtime::state::State;
using runtime::state::VariationStates;
using types::class_::Class;
using types::class_::ClassObj;
using types::value::EnumObj;
using types::value::ListObj;
using types::value::Obj;
using types::value::UUID;
using types::value::Value;

// Built once and then only read: both the reader and the writer take this program's bytecode,
// while loaded values go into a Machine. The objects made here live in bc.objects, and constants
// only point at them.
struct Program {
  Bytecode bc;
  Program() {
    auto add = [&](const char* name, bool isMutable, UUID id, bool written) {
      GlobalSymbol g;
      g.name = name;
      // The index equals the position in bc.globals, and Machine::load uses such indices to place
      // values, so globals may only be appended.
      g.index = static_cast<std::uint32_t>(bc.globals.size());
      g.id = id;
      g.isMutable = isMutable;
      g.idWritten = written;
      bc.globals.push_back(g);
    };
    add("score", true, UUID::nil(), false);
    add("name", true, UUID::nil(), false);
    add("intro", false, UUID::fromString("INTRO000-00000001"), true);
    add("intro.choice", false, UUID::fromString("CHOICE00-00000001"), false);
    add("inventory", true, UUID::nil(), false);
    add("doors", true, UUID::nil(), false);
    // Unnamed choices, saved under their texts.
    add("intro.fork-1.choice-1", false, UUID::create(10), false);
    // Sets the key on the global added last, so it must directly follow that add call.
    bc.globals.back().saveKey = "intro.fork-1.\"Wait\"";
    add("intro.fork-1.choice-2", false, UUID::create(11), false);
    // Both choices have the text "Wait"; the ".2" keeps their keys apart.
    bc.globals.back().saveKey = "intro.fork-1.\"Wait\".2";
    auto& mood = bc.objects.make<EnumObj>(UUID::create(7), "Mood", std::vector<std::string>{"calm", "angry"});
    auto& keys = bc.objects.make<ListObj>(UUID::create(8));
    keys.items.push_back(Value::makeNumber(1));
    Class c;
    c.name = "Door";
    c.fields.push_back({"open", Value::makeBool(false)});
    // The list is not a constant itself and is reached only through this field's value.
    c.fields.push_back({"keys", Value::makeObj(&keys)});
    auto& door = bc.objects.make<ClassObj>(UUID::create(9), std::move(c));
    bc.constants.push_back(Value::makeObj(&mood));
    bc.constants.push_back(Value::makeObj(&door));
  }
};

// One machine's state as loaded from a save. The heap owns the loaded objects, so it must live as
// long as the values that point at them.
struct Machine {
  std::vector<Value> globals;
  VariationStates states;
  std::vector<std::unique_ptr<Obj>> heap;

  // One slot per global of the program, so an index the reader gives for this program fits.
  explicit Machine(const Program& p) : globals(p.bc.globals.size()) {}

  // A refused document returns false before anything is stored. Globals the document leaves out
  // keep their default value.
  bool load(const Program& p, std::string_view doc) {
    auto loaded = State::read(p.bc, doc);
    if (!loaded) return false;
    // Moving the owning pointer leaves the object at its address, so values pointing at it stay
    // good.
    for (auto& o : loaded->objects) heap.push_back(std::move(o));
    for (auto& [i, v] : loaded->globals) globals[i] = v;
    // s.kind is read for the key before the assignment moves s; a second entry with the same key
    // and kind would replace the first.
    for (auto& [k, s] : loaded->variationStates) states[{k, s.kind}] = std::move(s);
    return true;
  }
  // Anything load accepted must be writable, so a failed write aborts.
  std::string save(const Program& p) const {
    std::string out;
    if (!State::write(MachineView{p.bc, globals, states}, out)) std::abort();
    return out;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Program program;
  const std::string_view doc(reinterpret_cast<const char*>(data), size);
  Machine first(program);
  if (!first.load(program, doc)) return 0;
  // Numbers settle on five decimals after one save, so compare from there.
  const std::string saved = first.save(program);
  Machine second(program);
  if (!second.load(program, saved)) std::abort();
  const std::string again = second.save(program);
  // Each round starts from an empty machine, so a value the text fails to carry can't survive from
  // the round before.
  Machine third(program);
  if (!third.load(program, again)) std::abort();
  if (third.save(program) != again) std::abort();
  return 0;
}
