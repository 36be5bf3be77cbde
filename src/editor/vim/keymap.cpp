/*
 * Finds the display label for an action target's tag and payload, and decides whether a physical
 * Ctrl chord counts as vim's Control, asking vim's own chords first and the loaded mappings
 * second.
 */
#include "editor/vim/keymap.h"

#include "input/key_dispatch.h"

namespace editor::vim {

namespace {

// Indexed by the ExTarget value, so the order must follow that enum: payload 4 is `redo` and gives
// "Redo".
constexpr std::string_view kExLabels[] = {"Save", "Quit", "Save and Quit", "Force Quit", "Redo",
                                           "Open .mirvelvimrc"};

template <std::size_t N>
std::string_view pick(const std::string_view (&labels)[N], std::uint8_t i) {
  return i < N ? labels[i] : std::string_view();
}

}  // namespace

// A payload past the end of its tag's table gives an empty label instead of reading out of bounds.
std::string_view Keymap::labelForActionTarget(ActionTarget target) {
  switch (target.tag) {
    case ActionTarget::Tag::motion:
      return target.payload < kMotions.size() ? kMotions[target.payload].label : std::string_view();
    case ActionTarget::Tag::op:
      return target.payload < kOperators.size() ? kOperators[target.payload].label : std::string_view();
    case ActionTarget::Tag::builtin:
      return target.payload < kBuiltinCount ? kBuiltins[target.payload].label : std::string_view();
    case ActionTarget::Tag::app_action:
      return target.payload < kAppActionCount ? labelForAppAction(static_cast<AppAction>(target.payload))
                                              : std::string_view();
    case ActionTarget::Tag::ex:
      return pick(kExLabels, target.payload);
  }
  return {};
}

bool bindsControlChord(const Keymap& keymap, Mode mode, std::span<const input::KeySpec> pending,
                       std::uint16_t scancode, input::Modifiers held) {
  // Tested before `held` and `loaded`, so Ctrl+R in NORMAL stays bound with no keymap loaded.
  if (bindsOwnControlChord(mode, scancode)) return true;
  if (held.ctrl || !keymap.loaded) return false;
  // Physical Ctrl arrives as `gui`, but mappings are matched as Control, so the flags are swapped
  // while Shift and Alt stay.
  input::Modifiers as_control = held;
  as_control.gui = false;
  as_control.ctrl = true;
  const auto spec = input::scancodeToKeySpec(scancode, as_control);
  return spec && keymap.takesControlChord(*spec, mode, pending);
}

}  // namespace editor::vim
