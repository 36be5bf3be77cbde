/*
 * Starts the application in a real window and drives it one loop pass at a time, on a clock that
 * is moved by frames and not by real time. Input functions such as key and click put SDL events
 * into the queue, where they wait until frame() runs the loop. Each frame() empties the text log
 * and draws again, so find, findContaining and dump answer for the latest frame. Trouble inside
 * the driver is gathered in failures_ instead of being thrown, and the test has to collect it.
 * open() must have succeeded before anything else is called.
 */
#include "window_driver.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "app/main_loop.h"
#include "rendering/image_codec.h"
#include "support/app_peer.h"
#include "support/test_support.h"

namespace e2e {
using testsupport::peer;

std::unique_ptr<WindowDriver> WindowDriver::open(std::string& error) {
  // make_unique cannot reach the private constructor. The driver sits on the heap from the start
  // because the host and the canvas are given addresses of its members, which must not change when
  // the pointer is returned.
  std::unique_ptr<WindowDriver> driver(new WindowDriver());
  WindowDriver* d = driver.get();
  // A fixed start time, so every run sees the same clock.
  d->clock_.wall_ns = 1'780'000'000'000'000'000;
  d->clock_.ticks_ns = 1'000'000'000;
  auto created = app::App::create([d](int w, int h) -> Result<app::Surface> {
    auto renderer = rendering::Renderer::init(w, h);
    if (!renderer) return std::unexpected(renderer.error());
    // The host is built while *renderer still owns the renderer; after the move into the surface
    // below, that pointer would be empty.
    auto host = std::make_unique<platform::SdlHost>((*renderer)->window(), **renderer);
    host->useManualClock(&d->clock_);
    d->host_ = host.get();
    app::Surface surface;
    surface.host = std::move(host);
    surface.canvas = std::move(*renderer);
    return surface;
  });
  // On failure the half-built driver is destroyed by the return; its destructor stops at once
  // while app_ is empty.
  if (!created) {
    error = std::string("the application did not start: ") + std::string(errorName(created.error()));
    return nullptr;
  }
  d->app_ = std::move(*created);
  // Each frame waits for the writes its commands asked (still made on the
  // program's writer thread), so a step reads the files after its frame.
  peer(d->app_).workers.settle_writes_each_frame = true;
  peer(d->app_).overlays.command_palette.setHost(&peer(d->app_).bridges.palette);
  peer(d->app_).canvas->setTextLog(&d->log_);
  d->window_id_ = SDL_GetWindowID(d->renderer().window().handle());
  return driver;
}

// Members are destroyed in reverse order of declaration, so log_ and clock_ would go before app_,
// which was given pointers to both. The canvas is therefore detached from the log, and the
// application destroyed here by hand.
WindowDriver::~WindowDriver() {
  if (!app_) return;
  peer(app_).canvas->setTextLog(nullptr);
  app_->shutdown();
  app_.reset();
}

void WindowDriver::frame() {
  // Emptied before the loop runs, so a frame that fails leaves no text of the one before it.
  log_.clear();
  const auto start = std::chrono::steady_clock::now();
  // Each step draws: the checks read what the frame drew.
  app_->requestFrame();
  if (auto r = app::main_loop::runFrame(*app_, frame_clock_); !r) {
    fail(std::string("frame failed: ") + std::string(errorName(r.error())));
  }
  longest_frame_ = std::max(longest_frame_, std::chrono::steady_clock::now() - start);
}

// Runs whole frames, so the clock may end a little beyond the request: at 16,666,667 ns a frame,
// 50 ms takes three frames and ends 1 ns late. Zero runs no frame.
void WindowDriver::advance(std::uint64_t ms) {
  const std::int64_t until = clock_.wall_ns + static_cast<std::int64_t>(ms) * 1'000'000;
  while (clock_.wall_ns < until) frame();
}

bool WindowDriver::waitUntil(const std::function<bool()>& done, int maxFrames) {
  // A frame in which the program's threads still have work in flight does
  // not count: a loaded machine may give them little time (and a file they
  // save may wait seconds for the disk) while frames go by quickly. The clock
  // bounds the wait all the same.
  const auto deadline = std::chrono::steady_clock::now() + testsupport::kThreadWorkLimit;
  // The counter moves only when the threads are idle: with maxFrames 5 and three busy frames, up
  // to eight frames run. The condition is tested after each of them, so a busy frame can also end
  // the wait with success.
  for (int counted = 0; counted < maxFrames;) {
    frame();
    if (done()) return true;
    if (!threadsBusy()) {
      ++counted;
    } else if (std::chrono::steady_clock::now() > deadline) {
      return false;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return false;
}

bool WindowDriver::threadsBusy() const {
  return peer(app_).project.indexing() || peer(app_).project.projectCheck().running() ||
         peer(app_).workers.analysisPending();
}


void WindowDriver::push(SDL_Event& e) {
  // SDL copies the event, so callers may pass a local one. A negative result is an error; zero
  // means that an event filter dropped it, which is not recorded as a failure.
  if (SDL_PushEvent(&e) < 0) fail(std::string("SDL_PushEvent: ") + SDL_GetError());
}

void WindowDriver::fail(std::string what) {
  if (!failures_.empty()) failures_ += '\n';
  failures_ += what;
}

void WindowDriver::key(std::string_view chord) { key(chord, {}); }

void WindowDriver::key(std::string_view chord, std::string_view typed) {
  std::uint16_t mod = KMOD_NONE;
  std::string_view rest = chord;
  std::string name;
  while (!rest.empty()) {
    // The search starts at the second character so that a plus left alone is taken as the key's
    // name: "ctrl++" is split into ctrl and +.
    const std::size_t plus = rest.find('+', 1);
    const std::string_view part = rest.substr(0, plus);
    rest = plus == std::string_view::npos ? std::string_view() : rest.substr(plus + 1);
    if (plus == std::string_view::npos) {
      name = std::string(part);
    } else if (part == "ctrl") {
      mod |= KMOD_LCTRL;
    } else if (part == "shift") {
      mod |= KMOD_LSHIFT;
    } else if (part == "alt") {
      mod |= KMOD_LALT;
    } else if (part == "super") {
      mod |= KMOD_LGUI;
    } else {
      // The failure is noted and parsing goes on, so the key is still sent, without this modifier.
      fail("unknown modifier in " + std::string(chord));
    }
  }
  // SDL compares key names without regard to case, which lets chords be written as "return" or
  // "f5".
  const SDL_Scancode code = SDL_GetScancodeFromName(name.c_str());
  if (code == SDL_SCANCODE_UNKNOWN) {
    fail("unknown key in " + std::string(chord));
    return;
  }
  for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = window_id_;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = SDL_GetKeyFromScancode(code);
    // The modifiers travel in the key's own event; no press or release is sent for Ctrl or Shift
    // themselves.
    e.key.keysym.mod = mod;
    push(e);
    if (type == SDL_KEYDOWN && !typed.empty()) text(typed);
  }
}

void WindowDriver::text(std::string_view utf8) {
  // One event holds at most 31 bytes; the text is cut between characters.
  while (!utf8.empty()) {
    // One byte of the event's buffer is kept for the closing zero. If the cut would fall inside a
    // UTF-8 character, the loop steps back to its first byte: 30 ASCII letters and a three-byte
    // character go out as 30 bytes, then 3.
    std::size_t n = std::min<std::size_t>(utf8.size(), SDL_TEXTINPUTEVENT_TEXT_SIZE - 1);
    while (n < utf8.size() && n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = window_id_;
    utf8.copy(e.text.text, n);
    push(e);
    utf8.remove_prefix(n);
  }
}

void WindowDriver::move(float x, float y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = window_id_;
  e.motion.x = static_cast<Sint32>(x);
  e.motion.y = static_cast<Sint32>(y);
  push(e);
}

void WindowDriver::button(bool down, float x, float y, int clicks) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.windowID = window_id_;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = static_cast<Uint8>(clicks);
  e.button.x = static_cast<Sint32>(x);
  e.button.y = static_cast<Sint32>(y);
  push(e);
}

void WindowDriver::click(float x, float y, int clicks) {
  move(x, y);
  button(true, x, y, clicks);
  button(false, x, y, clicks);
}

void WindowDriver::drag(float fromX, float fromY, float toX, float toY) {
  move(fromX, fromY);
  button(true, fromX, fromY, 1);
  // The press gets a frame of its own, so it is handled before the pointer leaves the starting
  // point.
  frame();
  constexpr int kSteps = 4;
  for (int i = 1; i <= kSteps; ++i) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window_id_;
    e.motion.state = SDL_BUTTON_LMASK;
    // Counting up to kSteps itself puts the last motion exactly on the target: a drag of 80 points
    // goes through 20, 40, 60 and 80.
    e.motion.x = static_cast<Sint32>(fromX + (toX - fromX) * i / kSteps);
    e.motion.y = static_cast<Sint32>(fromY + (toY - fromY) * i / kSteps);
    push(e);
    frame();
  }
  button(false, toX, toY, 1);
  frame();
}

std::optional<Seen> WindowDriver::find(std::string_view text, float minX, float minY, float maxY) const {
  for (const auto& t : log_) {
    if (t.text != text || t.x < minX || t.y < minY || t.y > maxY) continue;
    return Seen{t.text, t.x, t.y, peer(app_).canvas->measureText(t.slot, t.text)};
  }
  return std::nullopt;
}

std::optional<Seen> WindowDriver::findContaining(std::string_view text, float minX, float minY, float maxY) const {
  for (const auto& t : log_) {
    if (t.x < minX || t.y < minY || t.y > maxY || t.text.find(text) == std::string::npos) continue;
    // Position and width are those of the whole drawn run, not of the matching part, so a click on
    // the result lands in the middle of the run.
    return Seen{t.text, t.x, t.y, peer(app_).canvas->measureText(t.slot, t.text)};
  }
  return std::nullopt;
}

int WindowDriver::shapesColored(rendering::Color color, float minY, float maxY) const {
  const auto& frame = peer(app_).canvas->frame();
  // Neighbouring 8-bit colour steps are 1/255, about 0.0039, apart, so a tolerance of 0.002 takes
  // up rounding and still tells them apart.
  auto same = [](float a, float b) { return a > b - 0.002f && a < b + 0.002f; };
  int n = 0;
  for (std::size_t b = 0; b < frame.batchesInUse(); ++b) {
    if (frame.batches()[b].texture != peer(app_).canvas->whiteTexture()) continue;
    for (const auto& s : frame.batches()[b].view()) {
      if (same(s.r, color.r) && same(s.g, color.g) && same(s.b, color.b) && s.y >= minY && s.y <= maxY) ++n;
    }
  }
  return n;
}

std::string WindowDriver::dump() const {
  std::ostringstream out;
  for (const auto& t : log_) out << "  (" << t.x << ", " << t.y << ") " << t.text << "\n";
  return out.str();
}

bool WindowDriver::screenshot(const std::string& path) {
  rendering::image::Image shot;
  // The capture has to be asked for before the frame is drawn.
  renderer().captureNextFrame(shot);
  // After a quit the loop draws no more frames; the last state is drawn here.
  if (peer(app_).running) {
    frame();
  } else if (auto r = app_->render(); !r) {
    fail(std::string("frame failed: ") + std::string(errorName(r.error())));
  }
  // A width of zero means that no frame was captured; then no file is written.
  return shot.width > 0 && rendering::image::writePng(path, shot).has_value();
}

}  // namespace e2e
