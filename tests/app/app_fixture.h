// A whole application without a desktop: a temporary configuration home and
// project folder, a recording canvas with the embedded fonts (measuring is
// exact without a display), a fake host with a clock the test moves, and
// helpers that feed events and read back what the frame drew.
//
//   startApp();                 // after writing settings.json, if any
//   frame();                    // update + draw, 16 ms later
//   key("ctrl+shift+s"); type("abc"); click(100, 50); drag(...); wheel(...);
//   EXPECT_TRUE(hasText("File"));
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "anim/animator.h"
#include "app/actions.h"
#include "app/app.h"
#include "log/log.h"
#include "app/main_loop.h"
#include "config/project.h"
#include "config/settings.h"
#include "config/theme.h"
#include "input/key_dispatch.h"
#include "input/key_bindings.h"
#include "input/keys.h"
#include "platform/fake_host.h"
#include "rendering/recording_canvas.h"
#include "support/app_peer.h"
#include "support/test_support.h"

namespace apptest {

// One run of glyphs drawn on one line in one font.
struct DrawnText {
  std::string text;
  float x = 0.0f;
  float y = 0.0f;
  rendering::FontSlot slot = rendering::FontSlot::ui;
  rendering::Color color;
};

// The scancode and physical keys of a chord such as "ctrl+shift+s", "alt+up",
// "f5", "escape", "home", "pagedown", "delete".
inline platform::Event keyEvent(std::string_view chord, platform::EventType type = platform::EventType::key_down) {
  platform::Event e;
  e.type = type;
  std::string_view rest = chord;
  std::string_view key;
  while (!rest.empty()) {
    const std::size_t plus = rest.find('+', 1);
    const std::string_view part = rest.substr(0, plus);
    rest = plus == std::string_view::npos ? std::string_view() : rest.substr(plus + 1);
    if (!rest.empty() || plus != std::string_view::npos) {
      if (part == "ctrl") e.keys.ctrl = true;
      else if (part == "shift") e.keys.shift = true;
      else if (part == "alt") e.keys.alt = true;
      else if (part == "super") e.keys.super_ = true;
      else ADD_FAILURE() << "unknown modifier " << part;
    } else {
      key = part;
    }
  }
  namespace sc = input::scancode;
  std::optional<std::uint16_t> code;
  if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') code = static_cast<std::uint16_t>(sc::a + (key[0] - 'a'));
  else if (key.size() == 1 && key[0] >= '1' && key[0] <= '9') code = static_cast<std::uint16_t>(sc::n1 + (key[0] - '1'));
  else if (key == "0") code = sc::n0;
  else if (key.size() >= 2 && key[0] == 'f' && key[1] >= '1' && key[1] <= '9') {
    code = static_cast<std::uint16_t>(sc::f1 + std::stoi(std::string(key.substr(1))) - 1);
  } else if (key == "escape") code = sc::escape;
  else if (key == "return") code = sc::return_;
  else if (key == "tab") code = sc::tab;
  else if (key == "space") code = sc::space;
  else if (key == "backspace") code = sc::backspace;
  else if (key == "up") code = sc::up;
  else if (key == "down") code = sc::down;
  else if (key == "left") code = sc::left;
  else if (key == "right") code = sc::right;
  else if (key == ",") code = sc::comma;
  else if (key == ".") code = sc::period;
  else if (key == "-") code = sc::minus;
  else if (key == "=") code = sc::equals;
  else if (key == ";") code = sc::semicolon;
  else if (key == "/") code = sc::slash;
  else if (key == "[") code = sc::left_bracket;
  else if (key == "]") code = sc::right_bracket;
  else if (key == "delete") code = sc::delete_;
  else if (key == "home") code = sc::home;
  else if (key == "end") code = sc::end;
  else if (key == "pageup") code = sc::page_up;
  else if (key == "pagedown") code = sc::page_down;
  else if (key == "ctrl" || key == "alt" || key == "shift") {
    // A modifier pressed alone: its own key (left Ctrl 224, left Shift 225, left Alt 226).
    code = key == "ctrl" ? 224 : key == "shift" ? 225 : 226;
    if (key == "ctrl") e.keys.ctrl = type == platform::EventType::key_down;
    if (key == "shift") e.keys.shift = type == platform::EventType::key_down;
    if (key == "alt") e.keys.alt = type == platform::EventType::key_down;
  } else {
    ADD_FAILURE() << "unknown key " << key;
  }
  e.scancode = code;
  e.mods = platform::bindingModifiers(e.keys);
  return e;
}

// The text input SDL sends on X11 right after a key press: the key's
// character on a US layout (shifted with Shift), none for a key without one.
// With Ctrl held the X11 lookup turns letters, space, "@[\\]^_~", "/" and the
// digits 2 to 8 into control characters, which SDL does not send; every other
// character (",", ".", "1", "9", "0" ...) still arrives. Alt and Super change
// nothing: Super+M types "m".
inline std::optional<std::string> sdlTextFor(const platform::Event& press) {
  if (!press.scancode) return std::nullopt;
  const auto spec =
      input::scancodeToKeySpec(*press.scancode, press.keys.shift, false, false, false);
  if (!spec || spec->ch < 0x20 || spec->ch > 0x7E) return std::nullopt;
  const char c = static_cast<char>(spec->ch);
  if (press.keys.ctrl && ((c >= '@' && c <= '~') || c == ' ' || c == '/' || (c >= '2' && c <= '8'))) {
    return std::nullopt;
  }
  return std::string(1, c);
}

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = std::make_unique<testsupport::EnvVar>("XDG_CONFIG_HOME", home.path());
    resetProgramState();
  }
  void TearDown() override {
    if (app) app->shutdown();
    app.reset();
    anim::Animator::global().deinit();
    resetProgramState();
  }

  static void resetProgramState() {
    config::Settings::program = {};
    input::KeyBindings::global.resetToDefaults();
    config::themeList().reset();
    config::makeThemeActive(0);
  }

  std::string settingsPath() const { return home.path() + "/mirvel/settings.json"; }
  void writeSettings(const std::string& json) { testsupport::writeAll(settingsPath(), json); }

  // Builds the application on a recording canvas and a fake host whose window
  // has the size settings.json asks for (or `size` when given).
  void startApp(std::optional<platform::Size> size = std::nullopt) {
    auto created = app::App::create([this, size](int w, int h) -> Result<app::Surface> {
      auto made = rendering::RecordingCanvas::create();
      if (!made) return std::unexpected(made.error());
      canvas = made->get();
      auto fake = std::make_unique<platform::FakeHost>(canvas, size.value_or(platform::Size{w, h}));
      host = fake.get();
      return app::Surface{std::move(*made), std::move(fake)};
    });
    ASSERT_TRUE(created) << errorName(created.error());
    app = std::move(*created);
    testsupport::peer(app).overlays.command_palette.setHost(&testsupport::peer(app).bridges.palette);
    testsupport::peer(app).workers.settle_writes_each_frame = settle_writes_each_frame;
  }

  // The application at 1280 x 800 with `settings`, a project "Garden" open in
  // the test's folder and its first frames drawn.
  void startWithProject(std::string_view settings) {
    writeSettings(std::string(settings));
    startApp(platform::Size{1280, 800});
    config::Project::createProject(project.path(), "Garden");
    testsupport::peer(app).projects.openPath(project.path());
    untilChecked();
    frames(100);
  }
  // Until the opened project's file cache has arrived from its thread and
  // started the first index and diagnostics.
  void untilFileCache() {
    ASSERT_TRUE(testsupport::waitFor([&] { return !testsupport::peer(app).project.refreshingFileCache(); },
                                     [&] { testsupport::peer(app).projects.handOverIndex(); }));
  }
  // Frames until the opened project's file cache and then its first
  // diagnostics and spelling have arrived from their threads.
  void untilChecked() {
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
          return !testsupport::peer(app).project.refreshingFileCache() &&
                 !testsupport::peer(app).project.projectCheck().running();
        },
        [&] { frame(); }));
  }
  // Writes `name` holding `text` into the project and opens it in a tab.
  void openWritten(const std::string& name, std::string_view text) {
    testsupport::writeAll(project / name, std::string(text));
    ASSERT_TRUE(testsupport::peer(app).documents.open(project / name));
    frame();
  }

  // The writes asked so far (saves, the writer's own files, the file
  // cache's hashes) have landed on the writer's thread and their results
  // are taken, as the next frame would take them.
  void settleWrites() {
    testsupport::peer(app).workers.file_writer.settle();
    testsupport::peer(app).documents.takeSaved();
    testsupport::peer(app).quitting.closeWhenSaved();
  }
  bool settle_writes_each_frame = true;
  // Update and draw one frame `ms` after the previous one.
  void frame(std::uint64_t ms = 16) {
    host->wall_ns += static_cast<std::int64_t>(ms) * 1'000'000;
    host->ticks_ns += ms * 1'000'000;
    app->update(static_cast<std::uint64_t>(host->wall_ns / 1'000'000));
    auto r = app->render();
    ASSERT_TRUE(r) << errorName(r.error());
    // What the frame asked to be written has landed when it ends (its
    // commands' writes within it): a test reads the files after a frame. A
    // test of the writes' order against the window's own steps turns it off
    // before the application starts.
    if (settle_writes_each_frame) settleWrites();
  }
  // Frames until `ms` have passed.
  void frames(std::uint64_t ms) {
    for (std::uint64_t t = 0; t < ms; t += 16) frame(16);
  }
  // Frames until the project's index and its first diagnostics have been
  // built and taken over.
  void untilIndexed() {
    (void)testsupport::waitFor(
        [&] { return !testsupport::peer(app).project.indexing() && !testsupport::peer(app).project.projectCheck().running(); },
        [&] { frame(); });
    frame();
  }

  void send(platform::Event e) {
    host->events.push_back(std::move(e));
    app::main_loop::drainEvents(*app);
  }
  void key(std::string_view chord) {
    send(keyEvent(chord, platform::EventType::key_down));
    send(keyEvent(chord, platform::EventType::key_up));
  }
  // A key press as SDL delivers it: the press, its text input (sdlTextFor),
  // the release.
  void pressAsTyped(const platform::Event& press) {
    send(press);
    if (auto text = sdlTextFor(press)) type(*text);
    platform::Event release = press;
    release.type = platform::EventType::key_up;
    send(std::move(release));
  }
  void pressAsTyped(std::string_view chord) { pressAsTyped(keyEvent(chord)); }
  void keyDown(std::string_view chord) { send(keyEvent(chord, platform::EventType::key_down)); }
  void keyUp(std::string_view chord) { send(keyEvent(chord, platform::EventType::key_up)); }
  void type(std::string_view text) {
    platform::Event e;
    e.type = platform::EventType::text_input;
    e.text = std::string(text);
    send(std::move(e));
  }
  // Each character as the desktop sends it: the key (letters; the fixture
  // knows no other keys of text), then its text; then a frame.
  void typeKeys(std::string_view text) {
    for (const char ch : text) {
      const bool letter = ch >= 'a' && ch <= 'z';
      if (letter) keyDown(std::string(1, ch));
      type(std::string(1, ch));
      if (letter) keyUp(std::string(1, ch));
    }
    frame();
  }
  // Renames `path` as a writer does: Rename from the tree's menu, the name
  // the dialog offers erased key by key, `name` typed, Return, a frame.
  void renameByTyping(const std::string& path, std::string_view name) {
    testsupport::peer(app).overlays.context_menu.context_path = path;
    app::actions::renameFile(*app);
    for (std::size_t i = testsupport::peer(app).overlays.dialog.input.text.size(); i > 0; --i) key("backspace");
    type(name);
    key("return");
    frame();
  }
  void move(float x, float y) {
    platform::Event e;
    e.type = platform::EventType::mouse_motion;
    e.x = x;
    e.y = y;
    send(std::move(e));
  }
  void press(float x, float y, platform::MouseButton button = platform::MouseButton::left, bool down = true) {
    platform::Event e;
    e.type = down ? platform::EventType::mouse_down : platform::EventType::mouse_up;
    e.x = x;
    e.y = y;
    e.button = button;
    e.clicks = 1;
    send(std::move(e));
  }
  void click(float x, float y, platform::MouseButton button = platform::MouseButton::left) {
    move(x, y);
    press(x, y, button, true);
    press(x, y, button, false);
  }
  // A left click with Alt held (the gutter's run marker tests its bough).
  void altClick(float x, float y) {
    move(x, y);
    platform::Event e;
    e.type = platform::EventType::mouse_down;
    e.x = x;
    e.y = y;
    e.keys.alt = true;
    e.clicks = 1;
    send(e);
    e.type = platform::EventType::mouse_up;
    send(e);
  }
  void drag(float x0, float y0, float x1, float y1) {
    move(x0, y0);
    press(x0, y0);
    move((x0 + x1) / 2, (y0 + y1) / 2);
    move(x1, y1);
    press(x1, y1, platform::MouseButton::left, false);
  }
  void wheel(float x, float y, float dy) {
    platform::Event e;
    e.type = platform::EventType::mouse_wheel;
    e.x = x;
    e.y = y;
    e.wheel_y = dy;
    send(std::move(e));
  }

  // --- what the last frame drew -------------------------------------------------
  std::vector<rendering::RecordedInstance> drawn() const { return canvas->instances(); }
  std::vector<rendering::SpriteData> shapes() const {
    std::vector<rendering::SpriteData> out;
    for (const auto& i : drawn()) {
      if (i.texture == canvas->whiteTexture()) out.push_back(i.sprite);
    }
    return out;
  }
  std::vector<rendering::SpriteData> icons() const {
    std::vector<rendering::SpriteData> out;
    for (const auto& i : drawn()) {
      if (i.texture == canvas->iconAtlas().texture) out.push_back(i.sprite);
    }
    return out;
  }

  // Every run of text, decoded from the glyph instances: a run ends where the
  // font, the line or the direction changes; a gap of half a space or more
  // becomes one space.
  std::vector<DrawnText> drawnTexts() const {
    std::vector<DrawnText> runs;
    float nextX = 0.0f;
    float spaceWidth = 0.0f;
    for (const auto& inst : drawn()) {
      const rendering::font::Atlas* atlas = nullptr;
      rendering::FontSlot slot = rendering::FontSlot::ui;
      for (std::uint8_t s = 0; s < rendering::kFontSlotCount; ++s) {
        const auto* a = canvas->fontAtlas(s);
        if (a && a->texture() == inst.texture) {
          atlas = a;
          slot = static_cast<rendering::FontSlot>(s);
          break;
        }
      }
      if (!atlas) continue;
      char ch = '?';
      float advance = 0.0f;
      for (int b = 32; b < 127; ++b) {
        const auto* g = atlas->cachedGlyph(static_cast<std::uint8_t>(b));
        if (g && g->u == inst.sprite.texU && g->v == inst.sprite.texV) {
          ch = static_cast<char>(b);
          advance = g->advance;
          break;
        }
      }
      const auto& s = inst.sprite;
      const bool continues = !runs.empty() && runs.back().slot == slot && runs.back().y == s.y &&
                             s.x >= nextX - 1.5f && s.x <= nextX + 3.0f * spaceWidth + 1.0f &&
                             runs.back().color.r == s.r && runs.back().color.a == s.a;
      if (!continues) {
        runs.push_back({std::string(1, ch), s.x, s.y, slot, {s.r, s.g, s.b, s.a}});
      } else {
        if (s.x - nextX >= 0.5f * spaceWidth) runs.back().text += ' ';
        runs.back().text += ch;
      }
      nextX = s.x + advance;
      spaceWidth = atlas->spaceAdvance();
    }
    return runs;
  }
  // The first run whose text equals `text`.
  std::optional<DrawnText> findText(std::string_view text) const {
    for (auto& run : drawnTexts()) {
      if (run.text == text) return run;
    }
    return std::nullopt;
  }
  bool hasText(std::string_view text) const { return findText(text).has_value(); }
  // The first run holding `text`.
  std::optional<DrawnText> findTextContaining(std::string_view text) const {
    for (auto& run : drawnTexts()) {
      if (run.text.find(text) != std::string::npos) return run;
    }
    return std::nullopt;
  }

  testsupport::TempDir home;
  testsupport::TempDir project;
  std::unique_ptr<app::App> app;
  rendering::RecordingCanvas* canvas = nullptr;
  platform::FakeHost* host = nullptr;

 private:
  std::unique_ptr<testsupport::EnvVar> env_;
};

// An application already started in a 1280x800 window, with the global
// logger on for the test's length.
class LoggedAppTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    logging::Logger::initGlobal();
    startApp(platform::Size{1280, 800});
  }
  void TearDown() override {
    AppTest::TearDown();
    logging::Logger::deinitGlobal();
  }
};

inline bool near(float a, float b, float tolerance = 0.01f) { return std::fabs(a - b) <= tolerance; }

}  // namespace apptest
