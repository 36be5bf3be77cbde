// The whole program in a real window, stepped by the test: the application
// built as the program builds it (OpenGL renderer, desktop host), a clock the
// test moves, input pushed into the window system's queue as the desktop
// would deliver it, what each frame wrote read back from the canvas's text
// log, and one screenshot per step kept for eyes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/main_loop.h"
#include "platform/sdl_host.h"
#include "rendering/canvas.h"
#include "rendering/renderer.h"
#include "support/app_peer.h"

union SDL_Event;

namespace e2e {

// A text one frame drew, with the centre of its run (where a click lands).
struct Seen {
  std::string text;
  float x = 0.0f;  // left edge in points
  float y = 0.0f;  // top edge in points
  float width = 0.0f;
  float centerX() const noexcept { return x + width / 2.0f; }
  float centerY() const noexcept { return y + 8.0f; }
};

class WindowDriver {
 public:
  static constexpr std::uint64_t kFrameNs = 16'666'667;

  // Opens the window (the size settings.json asks for) with the application.
  // The configuration home must be set up before. Empty on failure (the
  // reason is in `error`).
  static std::unique_ptr<WindowDriver> open(std::string& error);
  ~WindowDriver();
  WindowDriver(const WindowDriver&) = delete;
  WindowDriver& operator=(const WindowDriver&) = delete;

  app::App& app() noexcept { return *app_; }
  rendering::Renderer& renderer() noexcept { return static_cast<rendering::Renderer&>(*testsupport::peer(app_).canvas); }

  // One frame of the program's loop (update, draw, take the pending
  // events); the clock moves by the loop's own frame budget.
  void frame();
  // Frames until `ms` of clock have passed.
  void advance(std::uint64_t ms);
  // Frames until `done` holds after a frame; false when `maxFrames` frames
  // went by without it, not counting those in which the program's threads
  // were still at work (for at most a minute of the clock).
  bool waitUntil(const std::function<bool()>& done, int maxFrames);
  // Whether the index (and the file cache before it), the diagnostics, a file
  // being opened or a story's colours are still being worked out on a thread.
  bool threadsBusy() const;
  std::uint64_t nowMs() const noexcept { return static_cast<std::uint64_t>(clock_.wall_ns / 1'000'000); }
  // The longest real time one frame took since the last call (or since the
  // window opened); taking starts the next measure.
  std::chrono::steady_clock::duration takeLongestFrame() { return std::exchange(longest_frame_, {}); }

  // --- input, through the window system's queue ------------------------------
  // A chord such as "ctrl+s", "alt+up", "f5", "return", "down".
  void key(std::string_view chord);
  // A press with the character the desktop sends between press and release.
  void key(std::string_view chord, std::string_view typed);
  void text(std::string_view utf8);
  void move(float x, float y);
  void click(float x, float y, int clicks = 1);
  void click(const Seen& seen) { click(seen.centerX(), seen.centerY()); }
  // Press at one point, move in a few steps with the button held, release
  // at the other; a frame after each.
  void drag(float fromX, float fromY, float toX, float toY);
  // Two clicks as the desktop reports them (the second with a count of 2).
  void doubleClick(const Seen& seen) {
    click(seen.centerX(), seen.centerY(), 1);
    click(seen.centerX(), seen.centerY(), 2);
  }

  // --- what the last frame drew ---------------------------------------------
  const std::vector<rendering::TextLogEntry>& texts() const noexcept { return log_; }
  // The first text equal to `text` (at or right of `minX` and inside the
  // vertical band), or none.
  std::optional<Seen> find(std::string_view text, float minX = 0.0f, float minY = 0.0f, float maxY = 1e9f) const;
  std::optional<Seen> findContaining(std::string_view text, float minX = 0.0f, float minY = 0.0f,
                                     float maxY = 1e9f) const;
  bool drew(std::string_view text) const { return find(text).has_value(); }
  bool drewContaining(std::string_view text) const { return findContaining(text).has_value(); }
  // Flat shapes of the last frame in the colour (alpha ignored) whose top
  // lies within [minY, maxY].
  int shapesColored(rendering::Color color, float minY, float maxY) const;
  // Every text of the last frame, one a line (for failure messages).
  std::string dump() const;

  // Writes the next frame to `path` as PNG (the frame is drawn for it).
  bool screenshot(const std::string& path);

  // What went wrong in the driver itself (a failed frame, an unknown key, a
  // full event queue), one a line; empty while all is well. Taking clears it.
  std::string takeFailures() { return std::exchange(failures_, {}); }

 private:
  void push(SDL_Event& e);
  void button(bool down, float x, float y, int clicks);
  void fail(std::string what);
  std::string failures_;
  WindowDriver() = default;
  std::unique_ptr<app::App> app_;
  platform::SdlHost* host_ = nullptr;
  platform::ManualClock clock_;
  app::main_loop::FrameClock frame_clock_;
  std::vector<rendering::TextLogEntry> log_;
  std::uint32_t window_id_ = 0;
  std::chrono::steady_clock::duration longest_frame_{};
};

}  // namespace e2e
