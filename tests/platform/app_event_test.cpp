// SDL events into the application's own record.
#include <gtest/gtest.h>

#include <SDL.h>

#include "platform/sdl_host.h"

namespace {

using platform::EventType;

// Fills in just the fields the tests need; the rest of the event stays zero.
SDL_Event keyDown(SDL_Scancode code, Uint16 mod, bool repeat = false) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.scancode = code;
  e.key.keysym.mod = mod;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}

// keys reports the physical keys as held, while mods swaps two of them: Ctrl sets gui and the
// super key sets ctrl. Shift and Alt stay as they are, and left and right keys count alike.
TEST(AppEvent, KeysCarryScancodeAndCtrlIsTheCommandModifier) {
  const struct {
    Uint16 mod;
    platform::PhysicalKeys keys;
    input::Modifiers mods;
  } cases[] = {
      {KMOD_NONE, {}, {}},
      {KMOD_LCTRL, {.ctrl = true}, {.gui = true}},
      {KMOD_RCTRL | KMOD_LSHIFT, {.shift = true, .ctrl = true}, {.shift = true, .gui = true}},
      {KMOD_LGUI, {.super_ = true}, {.ctrl = true}},
      {KMOD_RALT, {.alt = true}, {.alt = true}},
  };
  for (const auto& c : cases) {
    // The second argument is 0, so the expected modifiers can only come from the key event itself.
    const platform::Event e = platform::toAppEvent(keyDown(SDL_SCANCODE_S, c.mod, true), 0);
    EXPECT_EQ(e.type, EventType::key_down);
    EXPECT_EQ(e.scancode, std::optional<std::uint16_t>(SDL_SCANCODE_S));
    EXPECT_EQ(e.keys, c.keys) << c.mod;
    EXPECT_EQ(e.mods, c.mods) << c.mod;
    EXPECT_TRUE(e.repeat);
  }
  // An unknown key gives no scancode at all, not a scancode of 0.
  EXPECT_FALSE(platform::toAppEvent(keyDown(SDL_SCANCODE_UNKNOWN, 0), 0).scancode);
}

// Both resize subtypes lead to the same event type, and a subtype without one of its own becomes
// other.
TEST(AppEvent, WindowSubtypes) {
  const struct {
    Uint8 sub;
    EventType type;
  } cases[] = {
      {SDL_WINDOWEVENT_RESIZED, EventType::window_resized},
      {SDL_WINDOWEVENT_SIZE_CHANGED, EventType::window_resized},
      {SDL_WINDOWEVENT_FOCUS_LOST, EventType::window_focus_lost},
      {SDL_WINDOWEVENT_MOVED, EventType::other},
  };
  for (const auto& c : cases) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = c.sub;
    EXPECT_EQ(platform::toAppEvent(e, 0).type, c.type) << int(c.sub);
  }
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  EXPECT_EQ(platform::toAppEvent(quit, 0).type, EventType::quit);
  quit.type = SDL_APP_TERMINATING;
  EXPECT_EQ(platform::toAppEvent(quit, 0).type, EventType::terminating);
}

TEST(AppEvent, PointerEventsTakeTheHeldModifiersFromTheKeyboardState) {
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.x = 120;
  e.button.y = 45;
  e.button.button = SDL_BUTTON_RIGHT;
  e.button.clicks = 2;
  // SDL's mouse button event has no modifier field, so the held keys are passed in beside it; left
  // Ctrl shows up as gui, as it does for keys.
  const platform::Event down = platform::toAppEvent(e, KMOD_LCTRL);
  EXPECT_EQ(down.type, EventType::mouse_down);
  EXPECT_EQ(down.x, 120);
  EXPECT_EQ(down.y, 45);
  EXPECT_EQ(down.button, platform::MouseButton::right);
  EXPECT_EQ(down.clicks, 2);
  EXPECT_TRUE(down.mods.gui);

  SDL_Event w{};
  w.type = SDL_MOUSEWHEEL;
  // The fractional amount is kept, and the flipped direction turns 1.5 into -1.5.
  w.wheel.preciseY = 1.5f;
  w.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  w.wheel.mouseX = 300;
  w.wheel.mouseY = 200;
  const platform::Event wheel = platform::toAppEvent(w, 0);
  EXPECT_EQ(wheel.type, EventType::mouse_wheel);
  EXPECT_EQ(wheel.wheel_y, -1.5f);  // a flipped wheel reads as the user meant it
  EXPECT_EQ(wheel.x, 300);
  EXPECT_EQ(wheel.y, 200);
}

TEST(AppEvent, TextAndDroppedFilesAreCopied) {
  SDL_Event t{};
  t.type = SDL_TEXTINPUT;
  // The text sits in an array inside the event; the last two bytes are one accented letter in
  // UTF-8 and must come through unchanged.
  std::strcpy(t.text.text, "h\xC3\xA9");
  EXPECT_EQ(platform::toAppEvent(t, 0).text, "h\xC3\xA9");
  char path[] = "/tmp/story.qorl";
  SDL_Event d{};
  d.type = SDL_DROPFILE;
  // The pointer refers to a local array, so the conversion must copy the path and must not free
  // it.
  d.drop.file = path;
  const platform::Event drop = platform::toAppEvent(d, 0);
  EXPECT_EQ(drop.type, EventType::drop_file);
  EXPECT_EQ(drop.text, "/tmp/story.qorl");
}

}  // namespace
