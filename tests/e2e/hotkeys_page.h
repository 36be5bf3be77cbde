// The Hotkeys page of the settings dialog, used as the writer uses it: the
// dialog opened by its key (Ctrl+,), the page chosen and Reset All to
// Defaults pressed with the pointer, each chord pressed while its action's
// binding cell waits for one, and the dialog closed with Escape (which
// writes settings.json). Shared by the tests and their child processes, so
// that each instance of the program is driven alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/main_loop.h"
#include "headless.h"
#include "input/actions.h"
#include "input/keys.h"
#include "support/app_peer.h"
#include "ui/views/settings_dialog.h"

namespace e2e {

// A key press and its release, through the window's event path. `chord` is
// modifiers joined by "+" ("ctrl", "shift", "alt") before one small letter,
// "," or "escape".
inline bool pressChord(Headless& h, std::string_view chord) {
  platform::Event e;
  e.type = platform::EventType::key_down;
  for (std::size_t plus; (plus = chord.find('+', 1)) != std::string_view::npos; chord.remove_prefix(plus + 1)) {
    const std::string_view mod = chord.substr(0, plus);
    if (mod == "ctrl") e.keys.ctrl = true;
    else if (mod == "shift") e.keys.shift = true;
    else if (mod == "alt") e.keys.alt = true;
    else return false;
  }
  if (chord.size() == 1 && chord[0] >= 'a' && chord[0] <= 'z') {
    e.scancode = static_cast<std::uint16_t>(input::scancode::a + (chord[0] - 'a'));
  } else if (chord == ",") {
    e.scancode = input::scancode::comma;
  } else if (chord == "escape") {
    e.scancode = input::scancode::escape;
  } else {
    return false;
  }
  e.mods = platform::bindingModifiers(e.keys);
  platform::Event up = e;
  up.type = platform::EventType::key_up;
  h.host->events.push_back(std::move(e));
  h.host->events.push_back(std::move(up));
  app::main_loop::drainEvents(*h.app);
  return true;
}

inline void clickAt(Headless& h, float x, float y) {
  for (const auto type : {platform::EventType::mouse_motion, platform::EventType::mouse_down,
                          platform::EventType::mouse_up}) {
    platform::Event e;
    e.type = type;
    e.x = x;
    e.y = y;
    if (type != platform::EventType::mouse_motion) {
      e.button = platform::MouseButton::left;
      e.clicks = 1;
    }
    h.host->events.push_back(std::move(e));
  }
  app::main_loop::drainEvents(*h.app);
}

// Runs `steps` on the Hotkeys page: "ACTION=CHORD" binds the action
// (its snake_case name) to the chord, "reset-all" presses Reset All to
// Defaults. Then Escape closes the dialog and the writes land. False, with
// `why`, when a step could not be carried out.
inline bool useHotkeysPage(Headless& h, const std::vector<std::string>& steps, std::string& why) {
  auto& dialog = testsupport::peer(h.app).overlays.settings_dialog;
  if (!pressChord(h, "ctrl+,")) return why = "no chord", false;
  h.frame();  // the command runs in the next frame
  if (!dialog.isOpen()) return why = "Ctrl+, did not open the settings", false;
  const auto size = h.host->windowSize();
  if (!size) return why = "no window size", false;
  const ui::Rect window{0, 0, static_cast<float>(size->width), static_cast<float>(size->height)};
  const float dx = ui::SettingsDialog::left(window);
  const float dy = ui::SettingsDialog::top(window);
  // The category and the button where the dialog's own hit tests find them.
  const auto find = [&](auto hit) -> std::optional<std::pair<float, float>> {
    for (float y = dy; y < dy + ui::SettingsDialog::kHeight; y += 2.0f) {
      for (float x = dx; x < dx + ui::SettingsDialog::kWidth; x += 4.0f) {
        if (hit(x, y)) return std::pair{x + 1.0f, y + 1.0f};
      }
    }
    return std::nullopt;
  };
  const auto page = find([&](float x, float y) {
    return dialog.hitTestCategory(x, y, dx, dy) == ui::SettingsCategory::hotkeys &&
           dialog.hitTestCategory(x + 1.0f, y + 1.0f, dx, dy) == ui::SettingsCategory::hotkeys;
  });
  if (!page) return why = "no Hotkeys category", false;
  clickAt(h, page->first, page->second);
  h.frame();
  if (dialog.selected != ui::SettingsCategory::hotkeys) return why = "the Hotkeys page did not open", false;
  const rendering::Canvas& canvas = *testsupport::peer(h.app).canvas;
  for (const std::string& step : steps) {
    if (step == "reset-all") {
      const auto button = find([&](float x, float y) {
        return dialog.hitTestControl(canvas, x, y, dx, dy) == ui::SettingsControl::reset_all &&
               dialog.hitTestControl(canvas, x + 1.0f, y + 1.0f, dx, dy) == ui::SettingsControl::reset_all;
      });
      if (!button) return why = "no Reset All to Defaults button", false;
      clickAt(h, button->first, button->second);
      h.frame();
      continue;
    }
    const std::size_t eq = step.find('=');
    const auto action = input::appActionFromName(std::string_view(step).substr(0, eq));
    if (eq == std::string::npos || !action) return why = "bad step " + step, false;
    // As a click on the action's binding cell does: the table scrolls, the
    // cell's place depends on it.
    dialog.capture = *action;
    if (!pressChord(h, std::string_view(step).substr(eq + 1))) return why = "bad chord in " + step, false;
    if (dialog.capture || dialog.conflict) return why = "the chord of " + step + " was not taken", false;
    h.frame();
  }
  if (!pressChord(h, "escape")) return why = "no escape", false;
  h.frame();
  if (dialog.isOpen()) return why = "Escape did not close the settings", false;
  h.settle();
  return true;
}

}  // namespace e2e
