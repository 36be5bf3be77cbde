// The machine's mark-and-sweep collector. Every object made while a story runs
// goes through make(), which collects first when the bytes counted since the
// last collection passed the threshold. Objects the collector did not make
// (constants, the top-level function, cached builtin values) are traversed but
// never freed.
#pragma once

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "types/value.h"
#include "utils/uuid.h"

namespace runtime::vm {
class Vm;
}

namespace runtime::gc {

using types::value::Obj;
using types::value::Value;

class Gc {
 public:
  static constexpr std::uint64_t kMinThreshold = 1048576;
  static constexpr std::uint64_t kNodeOverhead = 120;

  Gc() = default;
  ~Gc();
  Gc(const Gc&) = delete;
  Gc& operator=(const Gc&) = delete;

  template <class T, class... Args>
  T* make(vm::Vm& machine, Args&&... args) {
    if (stress || bytes_allocated > next_gc) collect(machine);
    auto* obj = new T(utils::uuid::UUID::make(), std::forward<Args>(args)...);
    adopt(obj);
    return obj;
  }

  // Marks from the machine's roots and frees every unreachable object.
  void collect(vm::Vm& machine);

  // Collection off while something copies (snapshots, restores, loads).
  struct Pause {
    explicit Pause(Gc& gc) : gc_(gc), saved_(gc.next_gc), savedStress_(gc.stress) {
      gc.next_gc = std::numeric_limits<std::uint64_t>::max();
      gc.stress = false;
    }
    ~Pause() {
      gc_.next_gc = saved_;
      gc_.stress = savedStress_;
    }
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;

   private:
    Gc& gc_;
    std::uint64_t saved_;
    bool savedStress_;
  };

  static std::uint64_t sizeEstimate(const Obj& obj) noexcept;

  // Takes over an object made elsewhere (a save-state load): from now on the
  // collector owns and may free it. Its ID is kept.
  void adopt(Obj* obj) noexcept;

  std::uint64_t bytes_allocated = 0;
  std::uint64_t next_gc = kMinThreshold;
  Obj* objects = nullptr;  // newest first, linked through Obj::gcNext
  std::uint64_t object_count = 0;
  std::uint64_t collections = 0;
  // Collect before every allocation (tests run the story corpus this way).
  bool stress = false;

 private:
  void markValue(const Value& v);
  void markObj(Obj* obj);
  void drain();

  std::vector<Obj*> gray_;
  std::vector<Obj*> marked_;
};

}  // namespace runtime::gc
