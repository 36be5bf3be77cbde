// Fork snapshots: a complete copy of the machine's state taken at every fork,
// kept in a bounded history for rewind and redo. Collections are deep-copied
// through an identity map, so values that shared an object at the fork share
// one copy, and every restore copies again, so a snapshot can be restored any
// number of times.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "runtime/builtins.h"
#include "runtime/vm.h"
#include "utils/random.h"
#include "utils/result.h"

namespace runtime::snapshot {

using types::value::Obj;
using types::value::Value;

using IdentityMap = std::unordered_map<const Obj*, Obj*>;

struct Snapshot {
  std::vector<Value> stack;
  std::vector<vm::CallFrame> frames;
  std::vector<vm::Iterator> iterators;
  std::uint64_t ip = 0;
  std::vector<vm::Backup> backups;
  std::vector<std::uint32_t> pending_jumps;
  std::vector<std::uint32_t> bough_path;
  std::vector<Value> globals;
  builtins::VariationStates variation_states;
  std::vector<vm::StoryChoice> choices;  // owns its texts
  utils::random::Xoshiro256::State rng{};
  bool paused = false;
  bool can_continue = false;

  // Puts the state back into the machine; the snapshot is not changed. The
  // caller holds collection off around it (Gc::Pause).
  Result<void> restore(vm::Vm& machine) const;
};

// Deep copy of a value: lists, maps, sets and instances are copied (once per
// identity map) and keep their IDs; strings, enums, functions, classes,
// builtins and anchors are shared. Nesting depth costs heap, not stack.
Value cloneValue(vm::Vm& machine, const Value& value, IdentityMap& map);

// Host actions of the story view: step back to the previous fork or forward
// again (InvalidChoice when there is nothing to go to). On success the fork's
// choices have been handed to onChoices again.
Result<void> rewind(vm::Vm& machine);
Result<void> redo(vm::Vm& machine);

}  // namespace runtime::snapshot
