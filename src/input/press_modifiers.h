// What the physical Ctrl key means in one key press. On Linux Ctrl is the
// command modifier (`gui`) everywhere but in one place: while vim mode is on
// and the editor has focus, a Ctrl chord that vim binds in its current mode
// reaches vim as Control (`ctrl`). Any other Ctrl chord stays the command
// modifier. The shell asks once per key press and hands the answer to its
// own bindings and to the focused panel alike.
#pragma once

#include <concepts>
#include <cstdint>

#include "input/keys.h"

namespace input {

// The physical keys of one press: the scancode and the modifier keys held.
struct PhysicalPress {
  std::uint16_t scancode = 0;
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool super_ = false;
};

// The binding flags of a press that vim does not see (vim mode off, or the
// focus elsewhere than the editor).
constexpr Modifiers pressModifiers(const PhysicalPress& press) noexcept {
  return modifiersFromKeys(press.shift, press.ctrl, press.alt, press.super_);
}

// The same with vim mode on and the editor focused: `vim_binds(scancode,
// held)` says whether vim, in its current mode, binds the Ctrl chord with the
// flags `held` (as modifiersFromKeys gives them) as its Control. It is asked
// only when Ctrl is held.
template <typename VimBinds>
  requires std::predicate<const VimBinds&, std::uint16_t, Modifiers>
constexpr Modifiers pressModifiers(const PhysicalPress& press, const VimBinds& vim_binds) {
  Modifiers mods = pressModifiers(press);
  if (!press.ctrl || !vim_binds(press.scancode, mods)) return mods;
  mods.gui = false;
  mods.ctrl = true;
  return mods;
}

}  // namespace input
