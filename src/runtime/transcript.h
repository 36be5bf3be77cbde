// Plays a compiled story with a list of picks and writes what happens as the
// developer harness prints it (`qorl run`), one item per line:
//   a dialogue line   SPEAKER: CONTENT #TAG...   (CONTENT #TAG... without speaker)
//   a fork            ?  then "  N) CONTENT #TAG..." per choice, then "> N"
//   out of picks      -- stopped at fork --      (status 0)
//   a fork with none  ?  then -- empty fork --   (status 0)
//   the end           -- end --                  (status 0)
//   a runtime error   -- error: MESSAGE          (help and trace on `err`, status 3)
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "backend/bytecode.h"
#include "runtime/vm.h"
#include "utils/result.h"

namespace runtime::transcript {

struct Outcome {
  // What was played; empty when it was written to a live stream instead.
  std::string out;
  std::string err;
  int status = 0;
};

struct Hooks {
  // Called on the new machine before it starts (load a save, subscribe).
  std::function<Result<void>(vm::Vm&)> beforeStart;
  // Called once the story has stopped, whatever the reason.
  std::function<void(vm::Vm&, Outcome&)> afterStop;
};

// Picks count from 1. `gcStress` collects before every allocation. With
// `live`, each item is written to that stream as it happens (its own
// buffering applies) and the stream is flushed at every fork and when the
// story stops, so an endless story shows its lines and holds no transcript.
Outcome play(const backend::bytecode::Bytecode& program, std::string_view bough, std::span<const std::size_t> picks,
             const Hooks& hooks = {}, bool gcStress = false, std::FILE* live = nullptr);

}  // namespace runtime::transcript
