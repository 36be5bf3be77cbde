// What the event routing remembers from one event to the next: where the
// pointer is, which modifier keys are held (the activity bars' shortcut
// digits and the shortcut helper), the hovered activity-bar item, a press held
// on the file tree, and the key press whose typed text may still come
// (app/event_handler.cpp).
#pragma once

#include <cstdint>
#include <optional>

#include "ui/activity_bar.h"
#include "ui/modal_stack.h"
#include "ui/panel.h"

namespace app {

struct InputState {
  std::optional<ui::ActivityBar::Item> hovered_activity_item;
  float mouse_x = -1.0f;  // the pointer's last position in points
  float mouse_y = -1.0f;
  bool command_held = false;      // the Ctrl key (the command modifier)
  bool option_held = false;       // the Alt key
  bool tree_button_held = false;  // a press on the file tree until its release

  // Where typed text goes: the top modal layer itself, or with none open
  // the panel that has the focus.
  struct TextRoute {
    const ui::ModalLayer* layer = nullptr;
    const ui::Panel* panel = nullptr;
    bool operator==(const TextRoute&) const = default;
  };

  // The key press whose text input may still come: the windowing library
  // sends a press's character as an event of its own between the press and
  // its release. The text reaches only the layer or panel the press went to,
  // and nothing when the press was taken as a command.
  struct KeyPressText {
    std::optional<std::uint16_t> scancode;
    TextRoute route;  // where typed text went when the key was pressed
    bool dropped = false;
  };
  std::optional<KeyPressText> key_press_text;
};

}  // namespace app
