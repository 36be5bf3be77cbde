// Save states: the save-state file is written and read here, and nowhere else.
//
// A save state is the variable state of a running story as one JSON object
// without whitespace: "__version" 2, the saved globals (each under its name; a
// visit count under its anchor's line ID when that ID was written in the
// source, else under its save key when it has one: an unnamed choice by its
// fork's path and its text, GlobalSymbol::saveKey), every object they reach
// under its 17-character ID, and
// "__variations" with the positions of cycle, sequence and shuffle (each
// list's content hash to one member per kind). Saves of older builds hold
// "__variation_state" instead, one state a list under an older content hash
// that names no list now: it is checked and left out, and those lists start
// again. The story's position is not saved: a loaded state is started at a
// bough the host chooses.
//
// Numbers are written with five digits after the point; NaN and the
// infinities, which have no JSON number form, are written as the strings
// "nan", "inf" and "-inf" in the number's place and read back as such.
//
// Reading checks the whole document before anything is applied: on any error
// the machine's globals, variation states and collector are as they were.
//
// Two layers: write/read work on a plain record of the machine's state and
// never touch a machine; the Vm-facing functions below them gather that record
// from a machine and apply what was read to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backend/bytecode.h"
#include "runtime/builtins.h"
#include "types/value.h"
#include "utils/result.h"

namespace runtime::vm {
class Vm;
}

namespace runtime::state {

using types::value::Obj;
using types::value::Value;

using builtins::VariationStates;

// What a save reads from a machine. Nothing in it is changed.
struct MachineView {
  const backend::bytecode::Bytecode& program;  // global records and constants
  std::span<const Value> globals;  // one slot per global record, by index
  const VariationStates& variationStates;
};

// A saved enum value that the story's enum no longer has (deleted or
// renamed since the save). The read goes on: the story keeps what it has in
// that place, and the writer is told (describe).
struct LostEnumValue {
  enum class Place : std::uint8_t {
    global,  // the global itself held it: the global keeps its declared value
    field,   // a field of an instance: the field keeps the class's default
    item,    // an item, key or value of a collection: loads as void
  };
  std::string global;  // the global through which the save reached it
  std::string value;   // as saved: Enum.Value
  std::string enumName;
  Place place = Place::global;
  std::string field;  // for a field: its name
};

// One line for the writer: the global, the saved value and what the story
// keeps instead.
std::string describe(const LostEnumValue& lost);

// What a successful read gives, to be applied to a machine in one step.
struct Loaded {
  // Every object the document made, not yet owned by any collector. Applying
  // hands them to the machine's collector.
  std::vector<std::unique_ptr<Obj>> objects;
  // Global slot index and its new value, in global-record order.
  std::vector<std::pair<std::uint32_t, Value>> globals;
  // Variation states to set under their list's content hash and their own
  // kind (creating or replacing the entry of each).
  std::vector<std::pair<std::uint32_t, builtins::VariationState>> variationStates;
  // Saved enum values the program's enums no longer have, in reading order.
  std::vector<LostEnumValue> lostEnumValues;
};

struct State {
  // --- record layer -------------------------------------------------------

  // Appends the document for `machine` to `out`. NotImplemented for a value
  // with no saved form (a range, map pair or timestamp; an extern function,
  // builtin or anchor object reached from a saved value); `out` then holds an
  // incomplete document and `message`, when given, names the global and the
  // type of the value.
  static Result<void> write(const MachineView& machine, std::string& out, std::string* message = nullptr);

  // Parses and checks a whole document against the current program. Nothing
  // outside the returned record is made or changed. On failure `message`,
  // when given, receives a one-line description of what was wrong. Errors:
  // InvalidJson (not JSON, a token over 4 MiB, trailing content, nested too
  // deeply), UnsupportedStateVersion, DuplicateField (a key twice in one
  // object), MissingField, UnexpectedToken (a member of the wrong JSON
  // type), InvalidFormat (an unknown key or kind, an ID that refers to
  // nothing or is malformed, an enum index out of range, a bad variation
  // state), InvalidNumber (an integer out of its range).
  static Result<Loaded> read(const backend::bytecode::Bytecode& program, std::string_view json,
                             std::string* message = nullptr);

  // The first constant that is a class object named `name` (byte for byte).
  static std::optional<Value> resolveClassByName(std::span<const Value> constants, std::string_view name);

  // Writes `bytes` to a temporary file in the folder of `path`, flushes it to
  // disk and renames it over `path`; on failure the temporary file is removed
  // and an existing file at `path` is left as it was.
  static Result<void> writeFileAtomic(const std::string& path, std::string_view bytes);

  // --- machine layer ------------------------------------------------------

  // The document of a machine's state; the machine is not changed.
  static Result<void> serialize(const vm::Vm& machine, std::string& out, std::string* message = nullptr);
  // serialize, then writeFileAtomic: a failed save never damages an
  // existing save file.
  static Result<void> saveToFile(const vm::Vm& machine, const std::string& path, std::string* message = nullptr);

  // Reads a document into a machine that has been built on the current
  // program and not started. All or nothing: on failure the machine is
  // unchanged and `message`, when given, says why. On success `notes`, when
  // given, receives a line (describe) for each saved enum value the story
  // no longer has.
  static Result<void> deserialize(vm::Vm& machine, std::string_view json, std::string* message = nullptr,
                                  std::vector<std::string>* notes = nullptr);
  // Reads the file at `path`, then as deserialize.
  static Result<void> loadFromFile(vm::Vm& machine, const std::string& path, std::string* message = nullptr,
                                   std::vector<std::string>* notes = nullptr);

  // Applies a successful read: hands its objects to the machine's collector,
  // stores the globals and sets the variation states. Cannot fail.
  static void apply(vm::Vm& machine, Loaded&& loaded);
};

}  // namespace runtime::state
