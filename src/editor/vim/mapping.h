// The keymap file's mappings at work: matching key presses against them
// (sequences of up to three keys typed one after another, without a time
// limit) and carrying out an action target. The editor's vim key handling asks
// tryCustomKeymap first in NORMAL, the visual modes and INSERT; the shell's
// single-key look-up before its binding table asks Keymap::shellTarget, which
// gives a target only where this matcher would run the same one, so no
// target runs twice.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/text_buffer.h"
#include "editor/vim/context.h"
#include "editor/vim/keymap.h"
#include "editor/vim/vim_state.h"
#include "utils/result.h"

namespace editor::vim {

struct KeymapVerdict {
  enum class Kind : std::uint8_t {
    consumed,     // a target ran, or the key joined a sequence
    not_matched,  // the caller handles the key itself
    replay        // a sequence that matched nothing: handle `keys` in order
  };
  Kind kind = Kind::not_matched;
  std::array<PendingKey, Keymap::kMaxKeys> keys{};
  std::uint8_t count = 0;
};

namespace handler {
// Matches one key press against the keymap's mappings for the current mode.
// Errors are those of the target it ran (the key is consumed all the same).
Result<KeymapVerdict> tryCustomKeymap(const Context& cx,
                                      std::uint32_t scancode, bool shift, bool control, bool option, bool command);
}  // namespace handler

namespace action_dispatch {
// Carries out a mapping's target: a motion or operator as if typed, an
// application action or ex command as the pending command, or a builtin.
// visual, visual_line and escape act on the primary cursor only.
Result<void> executeActionTarget(const Context& cx, ActionTarget target);
// The command an application-action or ex target stands for, which the
// editor posts through its outbox and the shell on its command queue; none
// for the other targets and for a payload out of range.
std::optional<input::Command> targetCommand(ActionTarget target) noexcept;
}  // namespace action_dispatch

}  // namespace editor::vim
