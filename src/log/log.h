// The process-wide log: "mirvel.log" in the per-user configuration folder,
// with the previous run's log kept beside it as "mirvel.prev.log".
//
// Every part of the program writes one line at a time through a scoped
// logger:
//
//   logging::scoped(logging::Scope::project).warn("write ", path, " failed: ", errorName(e));
//
// The pieces of a message are strings, characters, integers, floating-point
// numbers, booleans or `Error` values, written one after another. A line is
// "[YYYY-MM-DD HH:MM:SS.mmm] [level] [scope] message\n" (UTC). Until the log is
// open, and after it is closed, every logging call does nothing.
#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

#include "utils/result.h"

namespace logging {

enum class Level : std::uint8_t { err, warn, info };

enum class Scope : std::uint8_t { app, settings, project, tabs, actions, updates, render, vim, qorl, default_ };

// "error", "warning", "info".
std::string_view levelText(Level level) noexcept;
// "app", "settings", ..., "default".
std::string_view scopeText(Scope scope) noexcept;

// A fixed-size text buffer that refuses to overflow: once a piece does not
// fit, the buffer is marked overflowed and stays so. Allocates nothing, so it
// is also used inside signal handlers (with string pieces and hex numbers only).
class LineBuffer {
 public:
  LineBuffer(char* data, std::size_t capacity) noexcept : data_(data), capacity_(capacity) {}

  bool append(std::string_view s) noexcept {
    if (overflow_ || s.size() > capacity_ - size_) {
      overflow_ = true;
      return false;
    }
    if (!s.empty()) std::memcpy(data_ + size_, s.data(), s.size());
    size_ += s.size();
    return true;
  }
  // Like append, but keeps whatever fits of `s` before marking the overflow.
  void appendCut(std::string_view s) noexcept {
    if (overflow_) return;
    const std::size_t n = s.size() < capacity_ - size_ ? s.size() : capacity_ - size_;
    if (n) std::memcpy(data_ + size_, s.data(), n);
    size_ += n;
    if (n < s.size()) overflow_ = true;
  }
  // Lower-case hexadecimal without leading zeros; `cut` keeps what fits.
  void appendHex(std::uintptr_t value, bool cut = false) noexcept;

  template <class T>
  void appendPiece(const T& piece) noexcept;

  std::string_view view() const noexcept { return {data_, size_}; }
  bool overflowed() const noexcept { return overflow_; }
  std::size_t size() const noexcept { return size_; }

 private:
  char* data_;
  std::size_t capacity_;
  std::size_t size_ = 0;
  bool overflow_ = false;
};

class Logger {
 public:
  static constexpr std::size_t kLineBufferSize = 4096;
  static constexpr std::size_t kBannerBufferSize = 2048;

  // Nanoseconds since the Unix epoch.
  using Clock = std::int64_t (*)() noexcept;
  static std::int64_t systemClock() noexcept;

  // The one process-wide instance.
  static Logger global_instance;

  // Opens the log: creates the configuration folder, rotates "mirvel.log" to
  // "mirvel.prev.log", creates a new "mirvel.log" and writes the two banner
  // lines. The open log is locked (flock) for the process's life: while
  // another instance holds "mirvel.log", nothing is rotated and this one
  // writes "mirvel.PID.log" instead; such side logs go once no process holds
  // them. Without a configuration folder, or when the file cannot be
  // created, the program runs unlogged. Does nothing when already open.
  // `clock` replaces the wall clock (tests use a fixed one).
  static void initGlobal(Clock clock = nullptr);
  // Writes "clean shutdown" and closes the log; every later call does nothing.
  static void deinitGlobal();

  bool initialised() const noexcept { return initialised_.load(std::memory_order_acquire); }
  int fileDescriptor() const noexcept { return fd_; }
  const std::string& logPath() const noexcept { return logPath_; }
  const std::string& previousLogPath() const noexcept { return prevLogPath_; }

  // Writes "[YYYY-MM-DD HH:MM:SS.mmm]" for the current time; nothing (and
  // success) when the log is not open. Returns false when it did not fit.
  bool writeTimestamp(LineBuffer& out) const noexcept;

  // Writes bytes to the log file's descriptor without formatting and without
  // the mutex. Safe inside signal handlers.
  void writeAllRaw(std::string_view bytes) const noexcept;

  // Formats and writes one line under the mutex; a line that does not fit
  // the 4096-byte buffer is dropped whole.
  template <class... Pieces>
  void line(Level level, Scope scope, const Pieces&... pieces) noexcept {
    if (!initialised()) return;
    std::lock_guard lock(mutex_);
    if (!initialised()) return;
    LineBuffer buf(lineBuffer_, kLineBufferSize);
    if (!beginLine(buf, level, scope)) return;
    (buf.appendPiece(pieces), ...);
    finishLine(buf);
  }

 private:
  bool beginLine(LineBuffer& buf, Level level, Scope scope) const noexcept;
  void finishLine(LineBuffer& buf) const noexcept;
  void reset() noexcept;

  Clock clock_ = nullptr;
  std::string logPath_;
  std::string prevLogPath_;
  int fd_ = -1;
  std::mutex mutex_;
  char lineBuffer_[kLineBufferSize] = {};
  std::atomic<bool> initialised_{false};
};

// Writes "[YYYY-MM-DD HH:MM:SS.mmm]" (UTC) for the given time.
bool formatTimestamp(std::int64_t nanosSinceEpoch, LineBuffer& out) noexcept;

// Writes all bytes to a descriptor, stopping at the first write that returns
// 0 or less. Async-signal-safe.
void writeAllToFd(int fd, std::string_view bytes) noexcept;

// A logger bound to one scope: scoped(Scope::vim).warn("...", ...).
struct ScopedLogger {
  Scope scope;

  template <class... Pieces>
  void err(const Pieces&... pieces) const noexcept {
    Logger::global_instance.line(Level::err, scope, pieces...);
  }
  template <class... Pieces>
  void warn(const Pieces&... pieces) const noexcept {
    Logger::global_instance.line(Level::warn, scope, pieces...);
  }
  template <class... Pieces>
  void info(const Pieces&... pieces) const noexcept {
    Logger::global_instance.line(Level::info, scope, pieces...);
  }
};

constexpr ScopedLogger scoped(Scope scope) noexcept { return ScopedLogger{scope}; }

// ---------------------------------------------------------------------------

template <class T>
void LineBuffer::appendPiece(const T& piece) noexcept {
  if constexpr (std::is_same_v<T, bool>) {
    append(piece ? std::string_view("true") : std::string_view("false"));
  } else if constexpr (std::is_same_v<T, char>) {
    append(std::string_view(&piece, 1));
  } else if constexpr (std::is_same_v<T, Error>) {
    append(errorName(piece));
  } else if constexpr (std::is_enum_v<T>) {
    appendPiece(static_cast<std::underlying_type_t<T>>(piece));
  } else if constexpr (std::is_same_v<T, unsigned char> || std::is_same_v<T, signed char>) {
    appendPiece(static_cast<int>(piece));
  } else if constexpr (std::is_arithmetic_v<T>) {
    char tmp[64];
    const auto res = std::to_chars(tmp, tmp + sizeof tmp, piece);
    append(std::string_view(tmp, static_cast<std::size_t>(res.ptr - tmp)));
  } else {
    static_assert(std::is_convertible_v<const T&, std::string_view>, "log pieces are texts, numbers or errors");
    append(std::string_view(piece));
  }
}

}  // namespace logging
