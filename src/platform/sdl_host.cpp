/*
 * Runs the application's desktop services over SDL and POSIX processes. Input goes from waitEvent,
 * which may park one SDL event in held_, to pollEvent, which hands that one out before the queue,
 * and through toAppEvent. Programs go through spawn and then waitFor, on the calling thread for
 * runProcess and on a separate one for the folder chooser and the file manager. An attached manual
 * clock takes the place of system time in readings, sleeps and waits. createCursors has to run
 * before setCursor can succeed.
 */
#include "platform/sdl_host.h"

#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "log/log.h"

extern char** environ;

namespace platform {

namespace {

// Maps the sparse cursor numbers (0, 1, 7, 11) to indexes 0 to 3 of cursors_. The order must match
// `kinds` in createCursors, or setCursor shows the wrong shape.
std::size_t cursorSlot(CursorKind kind) noexcept {
  switch (kind) {
    case CursorKind::arrow:
      return 0;
    case CursorKind::text:
      return 1;
    case CursorKind::resize_ew:
      return 2;
    case CursorKind::hand:
      return 3;
  }
  return 0;
}

PhysicalKeys keysFrom(std::uint16_t mod) noexcept {
  return {.shift = (mod & KMOD_SHIFT) != 0,
          .ctrl = (mod & KMOD_CTRL) != 0,
          .alt = (mod & KMOD_ALT) != 0,
          .super_ = (mod & KMOD_GUI) != 0};
}

// Starts a program with its standard output on `outFd` (or inherited when
// -1); its process id.
Result<pid_t> spawn(std::span<const std::string> argv, int outFd) {
  if (argv.empty()) return std::unexpected(Error::ProcessFailed);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers refer to the caller's strings, so argv must stay alive until posix_spawnp
  // returns. The cast is there because the call takes non-const pointers.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate on standard output does not inherit close-on-exec, so it stays open in the child
  // while the pipe's own descriptors close there.
  if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (rc != 0) return std::unexpected(Error::ProcessFailed);
  return pid;
}

Result<int> waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(Error::ProcessFailed);
  }
  // A child ended by a signal gives -1 as a value, not an error; normal exits give 0 to 255.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

Event toAppEvent(const SDL_Event& event, std::uint16_t modState) {
  Event out;
  out.keys = keysFrom(modState);
  switch (event.type) {
    case SDL_QUIT:
      out.type = EventType::quit;
      break;
    case SDL_APP_TERMINATING:
      out.type = EventType::terminating;
      break;
    case SDL_WINDOWEVENT:
      // SDL can send both kinds for one resize, so the application may get window_resized twice.
      if (event.window.event == SDL_WINDOWEVENT_RESIZED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        out.type = EventType::window_resized;
      } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        out.type = EventType::window_focus_lost;
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      out.type = event.type == SDL_KEYDOWN ? EventType::key_down : EventType::key_up;
      if (event.key.keysym.scancode != SDL_SCANCODE_UNKNOWN) {
        out.scancode = static_cast<std::uint16_t>(event.key.keysym.scancode);
      }
      // A key event carries the modifiers of its own moment, which replace the state passed in.
      out.keys = keysFrom(event.key.keysym.mod);
      out.repeat = event.key.repeat != 0;
      break;
    case SDL_TEXTINPUT:
      out.type = EventType::text_input;
      out.text = event.text.text;
      break;
    case SDL_MOUSEMOTION:
      out.type = EventType::mouse_motion;
      out.x = static_cast<float>(event.motion.x);
      out.y = static_cast<float>(event.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      out.type = event.type == SDL_MOUSEBUTTONDOWN ? EventType::mouse_down : EventType::mouse_up;
      out.x = static_cast<float>(event.button.x);
      out.y = static_cast<float>(event.button.y);
      // The cast relies on MouseButton using SDL's numbers 1 to 3. Further buttons still arrive as
      // presses and releases, with the record's default button.
      if (event.button.button >= 1 && event.button.button <= 3) {
        out.button = static_cast<MouseButton>(event.button.button);
      }
      out.clicks = event.button.clicks;
      break;
    case SDL_MOUSEWHEEL: {
      out.type = EventType::mouse_wheel;
      // A flipped wheel reports the opposite sign, so preciseY -1.5 becomes 1.5.
      const float flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
      out.wheel_y = event.wheel.preciseY * flip;
      out.x = static_cast<float>(event.wheel.mouseX);
      out.y = static_cast<float>(event.wheel.mouseY);
      break;
    }
    case SDL_DROPFILE:
      out.type = EventType::drop_file;
      if (event.drop.file) out.text = event.drop.file;
      break;
    default:
      break;
  }
  // Derived last, because the key case above may have replaced out.keys.
  out.mods = bindingModifiers(out.keys);
  return out;
}

SdlHost::~SdlHost() {
  if (picker_.joinable()) {
    // Ending the chooser closes its end of the pipe, which lets the thread's read loop finish and
    // the join return. The pid > 0 test matters: kill with 0 would signal the whole process group.
    if (const pid_t pid = picker_pid_.load(); pid > 0) ::kill(pid, SIGTERM);
    picker_.join();
  }
  destroyCursors();
}

Result<Size> SdlHost::windowSize() {
  Size s;
  SDL_GetWindowSize(window_.handle(), &s.width, &s.height);
  // SDL_GetWindowSize returns no status, so a size that is not positive is taken as the failure.
  if (s.width <= 0 || s.height <= 0) {
    logPlatformError();
    return std::unexpected(Error::SdlError);
  }
  return s;
}

void SdlHost::createCursors() {
  constexpr std::array<SDL_SystemCursor, 4> kinds = {SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_IBEAM,
                                                     SDL_SYSTEM_CURSOR_SIZEWE, SDL_SYSTEM_CURSOR_HAND};
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    cursors_[i] = SDL_CreateSystemCursor(kinds[i]);
    if (!cursors_[i]) logPlatformError();
  }
}

void SdlHost::destroyCursors() {
  for (SDL_Cursor*& c : cursors_) {
    if (c) SDL_FreeCursor(c);
    // With the slot cleared, the destructor can run this again after an explicit shutdown, and
    // setCursor reports SdlError instead of using a freed cursor.
    c = nullptr;
  }
}

Result<void> SdlHost::setCursor(CursorKind kind) {
  SDL_Cursor* c = cursors_[cursorSlot(kind)];
  if (!c) return std::unexpected(Error::SdlError);
  SDL_SetCursor(c);
  return {};
}

// SDL2's text input cannot report a failure.
Result<void> SdlHost::startTextInput() {
  SDL_StartTextInput();
  return {};
}

Result<void> SdlHost::stopTextInput() {
  SDL_StopTextInput();
  return {};
}

Result<void> SdlHost::openUrl(std::string_view url) {
  // Only web addresses: anything else could name a local program or file.
  if (!url.starts_with("https://")) return std::unexpected(Error::InvalidUrl);
  // A string_view need not end in a null, which SDL_OpenURL needs.
  const std::string text(url);
  if (SDL_OpenURL(text.c_str()) != 0) {
    logPlatformError();
    return std::unexpected(Error::SdlError);
  }
  return {};
}

void SdlHost::pickFolder(FolderPicked done) {
  if (picker_.joinable()) {
    if (picker_pid_.load() > 0) return;  // one chooser at a time
    // A finished thread stays joinable until joined, and assigning over a joinable std::thread
    // terminates the program.
    picker_.join();
  }
  picker_ = std::thread([this, done = std::move(done)] {
    std::optional<std::string> chosen;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      const std::vector<std::string> argv = {"zenity", "--file-selection", "--directory", "--title=Open Folder"};
      if (auto pid = spawn(argv, fds[1])) {
        picker_pid_.store(*pid);
        ::close(fds[1]);
        std::string out;
        char buf[1024];
        // read gives 0 only when every write end is closed, which is why the parent closes its own
        // copy before this loop.
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
          if (n < 0) {
            if (errno == EINTR) continue;
            break;
          }
          out.append(buf, static_cast<std::size_t>(n));
        }
        auto status = waitFor(*pid);
        picker_pid_.store(0);
        while (!out.empty() && out.back() == '\n') out.pop_back();
        // A non-zero exit, a signal (-1) or empty output leaves `chosen` empty, the same answer as
        // a cancel.
        if (status && *status == 0 && !out.empty()) chosen = std::move(out);
      } else {
        ::close(fds[1]);
        logging::scoped(logging::Scope::app).warn("folder chooser could not be started");
      }
      ::close(fds[0]);
    }
    if (done) done(std::move(chosen));
  });
}

Result<int> SdlHost::runProcess(std::span<const std::string> argv) {
  auto pid = spawn(argv, -1);
  if (!pid) return std::unexpected(pid.error());
  return waitFor(*pid);
}

void SdlHost::revealFolder(std::string_view folder, RevealDone done) {
  const std::vector<std::string> argv = revealArgv(folder);
  auto pid = spawn(argv, -1);
  if (!pid) {
    logging::scoped(logging::Scope::actions).err("reveal: spawn xdg-open failed: ", errorName(pid.error()));
    // On this path the callback runs on the caller's thread, before revealFolder returns.
    if (done) done(std::unexpected(pid.error()));
    return;
  }
  // The file manager may take its time; the frame never waits for it.
  std::thread([child = *pid, done = std::move(done)] {
    auto r = waitFor(child);
    if (!r) logging::scoped(logging::Scope::actions).warn("reveal: xdg-open wait failed: ", errorName(r.error()));
    if (done) done(r);
  }).detach();
}

std::int64_t SdlHost::wallClockNs() {
  if (manual_clock_) return manual_clock_->wall_ns;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::uint64_t SdlHost::ticksNs() {
  if (manual_clock_) return manual_clock_->ticks_ns;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void SdlHost::sleepNs(std::uint64_t ns) {
  if (manual_clock_) {
    // Both clocks move by the same amount and no real time passes, so a loop pacing itself by
    // ticksNs sees its deadline reached at once.
    manual_clock_->wall_ns += static_cast<std::int64_t>(ns);
    manual_clock_->ticks_ns += ns;
    return;
  }
  std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}

std::optional<Event> SdlHost::pollEvent() {
  SDL_Event e;
  if (held_) {
    e = *held_;
    held_.reset();
  } else if (!SDL_PollEvent(&e)) {
    return std::nullopt;
  }
  // Cleared when the wake event is taken, including one parked in held_, so a later wake queues a
  // new one.
  if (e.type == SDL_USEREVENT) wake_queued_.store(false, std::memory_order_release);
  Event out = toAppEvent(e, static_cast<std::uint16_t>(SDL_GetModState()));
  // SDL leaves the dropped file's name to the receiver to free; this must come after toAppEvent
  // has read it.
  if (e.type == SDL_DROPFILE && e.drop.file) SDL_free(e.drop.file);
  return out;
}

bool SdlHost::waitEvent(std::uint64_t timeoutNs) {
  // A second wait before any poll must not overwrite the parked event, which would lose it.
  if (held_) return true;
  frames_.returnStartupMemory();
  if (manual_clock_) {
    // Stepped time: the wait is a sleep on the hand-moved clock.
    SDL_PumpEvents();
    if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) return true;
    // An endless wait leaves the manual clock alone and returns false straight away when nothing
    // is queued.
    if (timeoutNs != kWaitForever) sleepNs(timeoutNs);
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
  }
  // The event that ends the wait is taken here and handed out first by the
  // next pollEvent (a wait that only peeks can leave it behind the marker
  // that ends a poll cycle, so the drain would stop before it).
  SDL_Event e;
  int got = 0;
  if (timeoutNs == kWaitForever) {
    got = SDL_WaitEvent(&e);
  } else {
    // Whole milliseconds, rounded up so a deadline is never woken for early.
    const std::uint64_t ms = std::min<std::uint64_t>((timeoutNs + 999'999) / 1'000'000, INT32_MAX);
    got = SDL_WaitEventTimeout(&e, static_cast<int>(ms));
  }
  if (got != 1) return false;
  held_ = e;
  return true;
}

void SdlHost::wake() {
  // Only the call that turns the flag from false to true pushes an event, so a burst of wakes from
  // several threads takes one queue entry.
  if (wake_queued_.exchange(true, std::memory_order_acq_rel)) return;
  SDL_Event e{};
  e.type = SDL_USEREVENT;
  // SDL returns 0 for a filtered event and a negative number for a failure. Either way nothing was
  // queued, and a flag left set would silence later wakes.
  if (SDL_PushEvent(&e) <= 0) wake_queued_.store(false, std::memory_order_release);
}

}  // namespace platform
