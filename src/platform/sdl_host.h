// The desktop host: the window through SDL, its frames through the renderer
// (a FrameSink), system cursors, text
// input, the clipboard, the browser, a folder chooser, programs, clocks and
// the window's events.
#pragma once

#include <SDL.h>
#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>

#include "platform/host.h"

struct SDL_Cursor;

namespace platform {

// Converts one SDL event into the application's record. `modState` is the
// keyboard's modifier state at the time (SDL_GetModState), used for events
// that carry none of their own (mouse events).
Event toAppEvent(const SDL_Event& event, std::uint16_t modState);

// A clock the owner moves by hand. While one is attached the host reads its
// times instead of the system's and a sleep only moves it forward, so whole
// frames can be stepped at chosen times.
struct ManualClock {
  std::int64_t wall_ns = 0;
  std::uint64_t ticks_ns = 0;
};

class SdlHost final : public Host {
 public:
  // Both must outlive the host: the window is the one the sink draws in.
  SdlHost(Window& window, FrameSink& frames) : window_(window), frames_(frames) {}
  ~SdlHost() override;
  SdlHost(const SdlHost&) = delete;
  SdlHost& operator=(const SdlHost&) = delete;

  Result<Size> windowSize() override;
  Result<void> beginFrame() override { return frames_.beginFrame(); }
  Result<void> endFrame() override { return frames_.endFrame(); }
  void setClearColor(utils::color::Color color) override { frames_.setClearColor(color); }

  void createCursors() override;
  void destroyCursors() override;
  Result<void> setCursor(CursorKind kind) override;

  Result<void> startTextInput() override;
  Result<void> stopTextInput() override;

  Clipboard& clipboard() override { return clipboard_; }
  Result<void> openUrl(std::string_view url) override;
  void pickFolder(FolderPicked done) override;
  Result<int> runProcess(std::span<const std::string> argv) override;
  void revealFolder(std::string_view folder, RevealDone done) override;

  std::int64_t wallClockNs() override;
  std::uint64_t ticksNs() override;
  void sleepNs(std::uint64_t ns) override;

  std::optional<Event> pollEvent() override;
  bool waitEvent(std::uint64_t timeoutNs) override;
  void wake() override;

  // Attaches a hand-moved clock (none: the system's clocks again). It must
  // outlive the attachment.
  void useManualClock(ManualClock* clock) noexcept { manual_clock_ = clock; }

 private:
  Window& window_;
  FrameSink& frames_;
  SdlClipboard clipboard_;
  std::array<SDL_Cursor*, 4> cursors_{};
  std::thread picker_;
  std::atomic<pid_t> picker_pid_{0};
  ManualClock* manual_clock_ = nullptr;
  // The event that ended the last wait, handed out by the next pollEvent.
  std::optional<SDL_Event> held_;
  // A wake-up event is queued and not yet taken: later calls add none.
  std::atomic<bool> wake_queued_{false};
};

}  // namespace platform
