// Everything the application asks of the desktop besides drawing: the window's
// size, the mouse cursor, text input, the clipboard, opening addresses and
// folders, running programs, clocks and the window's events. The program uses
// SdlHost; tests use FakeHost (platform/fake_host.h), which records the calls
// and lets them set the size and the clock. The frames themselves go to a
// FrameSink: the renderer in the program, a recording canvas in tests. The
// platform includes no header of rendering's: the renderer builds on the
// platform's window, not the other way round.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event.h"
#include "platform/clipboard.h"
#include "platform/window.h"
#include "utils/color.h"
#include "utils/result.h"

namespace platform {

// The four system cursors, numbered as the windowing library numbers them.
enum class CursorKind : std::uint8_t { arrow = 0, text = 1, resize_ew = 7, hand = 11 };

// The argument list that shows `folder` in the file manager. A folder that
// begins with "-" gets "./" in front, so it can never read as an option.
std::vector<std::string> revealArgv(std::string_view folder);

// What a host opens, closes and shows frames through.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Opens a frame. Error: FrameAlreadyStarted.
  virtual Result<void> beginFrame() = 0;
  // Closes the frame and shows it. Errors: NotInFrame, and the sink's own.
  virtual Result<void> endFrame() = 0;
  virtual void setClearColor(utils::color::Color color) = 0;
  // The program is about to wait for input: memory held for start-up may go
  // back to the system now. Nothing by default.
  virtual void returnStartupMemory() noexcept {}
};

class Host {
 public:
  virtual ~Host() = default;

  // The window's size in logical points. Error: SdlError (reported to the
  // platform's log).
  virtual Result<Size> windowSize() = 0;

  // Frames: the canvas the application draws on is opened and closed through
  // the host, which shows a finished frame. Errors as the canvas's.
  virtual Result<void> beginFrame() = 0;
  virtual Result<void> endFrame() = 0;
  virtual void setClearColor(utils::color::Color color) = 0;

  // Mouse cursors: created once at start-up (a cursor that cannot be made
  // stays unavailable), destroyed at shutdown.
  virtual void createCursors() = 0;
  virtual void destroyCursors() = 0;
  virtual Result<void> setCursor(CursorKind kind) = 0;

  virtual Result<void> startTextInput() = 0;
  virtual Result<void> stopTextInput() = 0;

  virtual Clipboard& clipboard() = 0;
  // Opens an https address in the user's browser.
  virtual Result<void> openUrl(std::string_view url) = 0;
  // Asks the user for a folder; `done` runs later, possibly on another thread,
  // with the chosen folder or none when the user cancelled.
  using FolderPicked = std::function<void(std::optional<std::string>)>;
  virtual void pickFolder(FolderPicked done) = 0;
  // Runs a program (argv[0] looked up in PATH, no shell) and waits for it;
  // its exit status. Error: ProcessFailed when it cannot be started.
  virtual Result<int> runProcess(std::span<const std::string> argv) = 0;
  // Shows a folder in the desktop's file manager ("xdg-open" with the folder as
  // its one argument, no shell) without waiting: the child is reaped on a
  // thread of its own. A failed start or wait is logged in scope actions.
  // `done` runs once, possibly on another thread, with the opener's exit
  // status, or the error when it could not be started or waited for.
  using RevealDone = std::function<void(Result<int>)>;
  virtual void revealFolder(std::string_view folder, RevealDone done) = 0;

  // Nanoseconds since the Unix epoch.
  virtual std::int64_t wallClockNs() = 0;
  // A monotonic clock in nanoseconds, for the frame cap.
  virtual std::uint64_t ticksNs() = 0;
  virtual void sleepNs(std::uint64_t ns) = 0;

  // The next pending window event, or none.
  virtual std::optional<Event> pollEvent() = 0;

  // Blocks until a window event is pending (it stays queued for pollEvent) or
  // `timeoutNs` has passed; kWaitForever waits for an event alone. True when
  // an event is pending.
  static constexpr std::uint64_t kWaitForever = UINT64_MAX;
  virtual bool waitEvent(std::uint64_t timeoutNs) = 0;
  // Ends a waitEvent at once by queueing an event that carries nothing. Any
  // thread may call it: background work calls it when its result is ready.
  virtual void wake() = 0;
};

}  // namespace platform
