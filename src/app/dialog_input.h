// What the modal dialog does with keys, text and the pointer while it is open,
// and the answer it leaves for the next frame's update to act on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dialogs/active_dialog.h"
#include "platform/event.h"
#include "platform/host.h"
#include "rendering/canvas.h"
#include "ui/dialog.h"

namespace app {

// The window's events, as the platform layer delivers them.
using platform::bindingModifiers;
using platform::Event;
using platform::EventType;
using platform::MouseButton;
using platform::PhysicalKeys;

// The answer of the modal dialog, held until the next update takes it, and
// what carrying it out did (dialogs/active_dialog.h).
using dialogs::AnswerOutcome;
using dialogs::DialogResult;

namespace dialog_input {

// Hit tests on the geometry the frame paints the dialog with.
// The index of the link line under the point (message lines), if any.
std::optional<std::size_t> linkAt(const ui::Dialog& dialog, const ui::Rect& window, const rendering::Canvas& canvas,
                                  float x, float y);
// The text field's box in the prompt layout.
ui::Rect fieldRect(const ui::Dialog& dialog, const ui::Rect& window, const rendering::Canvas& canvas);
// The byte offset under x in the field: the midpoint rule over whole UTF-8
// sequences.
std::size_t fieldOffsetAt(const ui::Dialog& dialog, const rendering::Canvas& canvas, float x, float fieldX);
// The list row (list layout) or visible location row (counted from the first
// visible row) under the point.
std::optional<std::size_t> listRowAt(const ui::Dialog& dialog, const ui::Rect& window,
                                     const rendering::Canvas& canvas, float x, float y);
std::optional<std::size_t> locationRowAt(const ui::Dialog& dialog, const ui::Rect& window,
                                         const rendering::Canvas& canvas, float x, float y);

// What the open dialog works with: its record, the slot its answer goes to,
// the canvas it was painted on (none: events do nothing), the window it sits
// in, and the host with the mouse cursor last set on it (the host may be
// absent in tests).
struct Context {
  ui::Dialog& dialog;
  DialogResult& dialog_result;
  const rendering::Canvas* canvas = nullptr;
  ui::Rect window;
  platform::Host* host = nullptr;
  platform::CursorKind& current_cursor;
};

// One event while the dialog is open; it takes every event.
void handle(const Context& ctx, const Event& event);

}  // namespace dialog_input
}  // namespace app
