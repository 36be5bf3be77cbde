// A host without a desktop, for tests and benchmarks: the window size and the
// clocks are set by the caller, events are queued by it, frames go to any
// frame sink (a recording canvas in tests), and every other request is
// recorded.
#pragma once

#include <atomic>
#include <deque>
#include <string>
#include <vector>

#include "platform/host.h"

namespace platform {

class FakeHost final : public Host {
 public:
  explicit FakeHost(FrameSink* frames = nullptr, Size size = {1280, 800}) : size(size), frames_(frames) {}

  void attach(FrameSink* frames) noexcept { frames_ = frames; }

  Result<Size> windowSize() override {
    ++size_queries;
    if (size_fails) return std::unexpected(Error::SdlError);
    return size;
  }
  Result<void> beginFrame() override {
    ++frames_begun;
    return frames_ ? frames_->beginFrame() : Result<void>{};
  }
  Result<void> endFrame() override {
    ++frames_ended;
    return frames_ ? frames_->endFrame() : Result<void>{};
  }
  void setClearColor(utils::color::Color color) override { clear_color = color; }

  void createCursors() override { cursors_created = true; }
  void destroyCursors() override { cursors_created = false; }
  Result<void> setCursor(CursorKind kind) override {
    cursor_calls.push_back(kind);
    cursor = kind;
    return {};
  }

  Result<void> startTextInput() override {
    text_input = true;
    return {};
  }
  Result<void> stopTextInput() override {
    text_input = false;
    return {};
  }

  Clipboard& clipboard() override { return memory_clipboard; }
  Result<void> openUrl(std::string_view url) override {
    opened_urls.emplace_back(url);
    return {};
  }
  void pickFolder(FolderPicked done) override {
    ++folder_requests;
    if (done) done(picked_folder);
  }
  Result<int> runProcess(std::span<const std::string> argv) override {
    processes.emplace_back(argv.begin(), argv.end());
    return process_status;
  }

  void revealFolder(std::string_view folder, RevealDone done) override {
    revealed.push_back(revealArgv(folder));
    if (reveal_later) {
      reveal_waiting = std::move(done);
      return;
    }
    if (done) done(reveal_status);
  }

  std::int64_t wallClockNs() override { return wall_ns; }
  std::uint64_t ticksNs() override { return ticks_ns; }
  void sleepNs(std::uint64_t ns) override {
    sleeps.push_back(ns);
    ticks_ns += ns;
  }

  // Time passes up to the timeout unless an event is already queued.
  bool waitEvent(std::uint64_t timeoutNs) override {
    waits.push_back(timeoutNs);
    if (!events.empty()) return true;
    if (timeoutNs != kWaitForever) {
      ticks_ns += timeoutNs;
      wall_ns += static_cast<std::int64_t>(timeoutNs);
    }
    return false;
  }
  void wake() override { wakes.fetch_add(1, std::memory_order_relaxed); }

  std::optional<Event> pollEvent() override {
    if (events.empty()) return std::nullopt;
    Event e = std::move(events.front());
    events.pop_front();
    return e;
  }

  // --- set by the caller, read back by tests --------------------------------
  Size size;
  bool size_fails = false;
  std::int64_t wall_ns = 1'700'000'000'000'000'000;
  std::uint64_t ticks_ns = 1'000'000'000;
  std::deque<Event> events;
  std::optional<std::string> picked_folder;
  Result<int> process_status = 0;
  Result<int> reveal_status = 0;  // what the opener of revealFolder ends with
  // The opener's end is told by the caller, from a thread of its own as the
  // real host's waiting thread would: revealFolder keeps `done` here.
  bool reveal_later = false;
  RevealDone reveal_waiting;
  MemoryClipboard memory_clipboard;

  int size_queries = 0;
  int frames_begun = 0;
  int frames_ended = 0;
  bool cursors_created = false;
  std::optional<CursorKind> cursor;
  std::vector<CursorKind> cursor_calls;
  bool text_input = false;
  std::vector<std::string> opened_urls;
  int folder_requests = 0;
  std::vector<std::vector<std::string>> processes;
  std::vector<std::vector<std::string>> revealed;  // the argument list of each reveal
  std::vector<std::uint64_t> sleeps;
  std::vector<std::uint64_t> waits;  // each waitEvent's timeout
  std::atomic<int> wakes{0};
  std::optional<utils::color::Color> clear_color;

 private:
  FrameSink* frames_ = nullptr;
};

}  // namespace platform
