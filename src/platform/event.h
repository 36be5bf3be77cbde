// One window event in the application's own terms. The platform layer turns
// each event of the windowing library into this record once
// (platform::toAppEvent in sdl_host.h); nothing after that sees the library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "input/keys.h"

namespace platform {

enum class EventType : std::uint8_t {
  other = 0,             // every event the application ignores
  quit,                  // the user asked to end the program
  terminating,           // the system is ending the program
  window_resized,        // size or pixel size changed
  window_focus_lost,
  key_down,
  key_up,
  text_input,
  mouse_motion,
  mouse_down,
  mouse_up,
  mouse_wheel,
  drop_file,
};

// The physical modifier keys held during a key or mouse event (left or right).
struct PhysicalKeys {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool super_ = false;
  bool operator==(const PhysicalKeys&) const = default;
};

enum class MouseButton : std::uint8_t { none = 0, left = 1, middle = 2, right = 3 };

struct Event {
  EventType type = EventType::other;
  // Keys: the scancode (USB usage number; none for a key without one), the
  // physical modifiers, the binding modifiers made from them
  // (input::modifiersFromKeys: Ctrl is the command modifier) and the
  // repeat flag.
  std::optional<std::uint16_t> scancode;
  PhysicalKeys keys;
  input::Modifiers mods;
  bool repeat = false;
  // Pointer position in logical points (mouse events and the wheel).
  float x = 0.0f;
  float y = 0.0f;
  MouseButton button = MouseButton::none;
  std::uint8_t clicks = 0;
  // Wheel: positive away from the user.
  float wheel_y = 0.0f;
  // Text input (UTF-8) or the dropped file's path.
  std::string text;
};

// The binding modifiers for physical keys.
constexpr input::Modifiers bindingModifiers(const PhysicalKeys& keys) {
  return input::modifiersFromKeys(keys.shift, keys.ctrl, keys.alt, keys.super_);
}

}  // namespace platform
