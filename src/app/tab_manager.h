// The tab set: the open files in strip order, which one is active, each tab's
// text buffer and the tab the tab menu was opened on, with the tab menu's
// group closes. Opening, switching and closing one tab with their effects on
// the editor and the panels are the application's (app/tab_manager.cpp); the
// set reaches them through the one call it is built with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "core/text_buffer.h"
#include "ui/tab_bar.h"
#include "utils/result.h"

namespace app {

class TabManager {
 public:
  // `close` closes the tab at an index, asking first about a modified one
  // (which then stays open until the question is answered).
  using CloseTab = std::function<void(std::size_t index)>;
  TabManager() = default;
  explicit TabManager(CloseTab close) : close_(std::move(close)) {}

  // The strip: the tab records in order, the active index and what the strip
  // widget draws with. A tab's `data` is the serial number its buffer is
  // held under.
  ui::TabBar& bar() noexcept { return bar_; }
  const ui::TabBar& bar() const noexcept { return bar_; }

  bool hasActive() const noexcept { return bar_.active.has_value() && *bar_.active < bar_.tabs.size(); }
  const ui::TabBar::Tab* active() const noexcept { return hasActive() ? &bar_.tabs[*bar_.active] : nullptr; }
  // Whether the active tab holds a story source (its id ends in ".qorl").
  bool activeIsQorlFile() const noexcept { return hasActive() && bar_.tabs[*bar_.active].id.ends_with(".qorl"); }
  // The tab's buffer; none for an index past the strip.
  core::TextBuffer* buffer(std::size_t index) noexcept;
  // The buffer of the tab open on `path`; none when no tab has it.
  core::TextBuffer* bufferOf(std::string_view path) noexcept;
  std::optional<std::size_t> indexOfSerial(std::uint64_t serial) const noexcept;

  // The serial number the next opened tab's buffer is held under.
  std::uint64_t nextSerial() const noexcept { return next_serial_; }
  // Opens a tab on `buffer` as the strip opens tabs (the new tab becomes the
  // active one), remembering `scroll` for the tab it leaves; its index.
  // Errors: OutOfMemory and the strip's; nothing is kept then.
  Result<std::size_t> open(std::string_view id, std::string_view title, std::unique_ptr<core::TextBuffer> buffer,
                           float scroll);
  // Frees the buffer held under `serial` (its tab has left the strip).
  void dropBuffer(std::uint64_t serial) noexcept {
    buffers_.erase(serial);
    mark_spans_.erase(serial);
    disk_hashes_.erase(serial);
  }
  // The lines each change of the buffer held under `serial` touched since
  // they were last taken, for the error and spelling marks of its file to
  // follow; none for an unknown serial.
  core::SpanTracker* markSpans(std::uint64_t serial) noexcept;

  // What the file of the tab at `index` held when the tab last read or wrote
  // it, as the hash of its bytes (`hashOfFileBytes`); none while that is not
  // known (a tab still loading, a built-in document). A save compares the
  // file with it, so a change made by another program meanwhile is never
  // written over unasked; the change poll, so the program's own writes never
  // look like changes from outside.
  std::optional<std::uint64_t> diskHash(std::size_t index) const noexcept;
  // Notes what the tab's file holds now (just read into it or written from it).
  void noteDiskBytes(std::size_t index, std::string_view bytes);
  void noteDiskHash(std::size_t index, std::uint64_t hash);
  // The hash both sides of that comparison take: the file cache's, so a
  // cached hash compares without reading the file again.
  static std::uint64_t hashOfFileBytes(std::string_view bytes) noexcept;
  // Closes every tab and frees every buffer.
  void clear() noexcept;
  std::size_t bufferCount() const noexcept { return buffers_.size(); }

  // The tab the tab menu was opened on.
  std::optional<std::size_t> context_tab;

  // The tab menu's rows, on `context_tab` (each does nothing without one).
  // Close; Close Others and Close to Right, from the right end down, asking
  // about each modified tab in turn (the question left open is the last
  // one asked); Close to Left from the first tab, stopping at the first
  // modified one, which is asked about; the menu's tab is then the first.
  void closeContextTab();
  void closeOtherTabs();
  void closeTabsToLeft();
  void closeTabsToRight();

 private:
  void close(std::size_t index) {
    if (close_) close_(index);
  }

  ui::TabBar bar_;
  std::unordered_map<std::uint64_t, std::unique_ptr<core::TextBuffer>> buffers_;
  // Attached to the buffer under the same serial, and dropped with it.
  std::unordered_map<std::uint64_t, std::unique_ptr<core::SpanTracker>> mark_spans_;
  std::unordered_map<std::uint64_t, std::uint64_t> disk_hashes_;  // by serial
  std::uint64_t next_serial_ = 1;
  CloseTab close_;
};

}  // namespace app
