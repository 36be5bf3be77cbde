// How keys are shown to the user: the display text of a key and of a chord,
// with the modifier names a Linux user presses.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "input/keys.h"

namespace input {

// The modifier names used wherever a key is shown.
inline constexpr std::string_view kGuiName = "Ctrl";
inline constexpr std::string_view kCtrlName = "Super";
inline constexpr std::string_view kAltName = "Alt";
inline constexpr std::string_view kShiftName = "Shift";

// The key's name in shortcut lists ("Bs", "F5", "S", ","); none for keys
// without one. Written into `buf`, which must hold at least 5 bytes.
std::optional<std::string_view> displayChar(std::uint8_t ch, std::span<char> buf);

// How a key chord is shown to the user: the names of the modifiers held,
// each followed by "+", then the key's display text; "Shift" is also
// written for an upper-case letter. The command modifier (`gui`) shows as
// "Ctrl", `ctrl` as "Super" and `alt` as "Alt", the keys a Linux user
// presses. None when the key has no display text.
std::optional<std::string> chordText(const KeySpec& key);

}  // namespace input
