#include "log/log.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "utils/config_home.h"
#include "utils/folder_lock.h"

namespace logging {

// g++ proves the logger constant-initialised; clang 16 cannot see through
// libstdc++ 12's std::string there, so the fuzz build skips the check.
#if defined(__clang__)
Logger Logger::global_instance;
#else
constinit Logger Logger::global_instance;
#endif

std::string_view levelText(Level level) noexcept {
  switch (level) {
    case Level::err:
      return "error";
    case Level::warn:
      return "warning";
    case Level::info:
      return "info";
  }
  return "info";
}

std::string_view scopeText(Scope scope) noexcept {
  switch (scope) {
    case Scope::app:
      return "app";
    case Scope::settings:
      return "settings";
    case Scope::project:
      return "project";
    case Scope::tabs:
      return "tabs";
    case Scope::actions:
      return "actions";
    case Scope::updates:
      return "updates";
    case Scope::render:
      return "render";
    case Scope::vim:
      return "vim";
    case Scope::qorl:
      return "qorl";
    case Scope::default_:
      return "default";
  }
  return "default";
}

void LineBuffer::appendHex(std::uintptr_t value, bool cut) noexcept {
  char tmp[2 * sizeof(std::uintptr_t)];
  std::size_t n = 0;
  do {
    tmp[sizeof tmp - 1 - n] = "0123456789abcdef"[value & 0xf];
    value >>= 4;
    ++n;
  } while (value != 0);
  const std::string_view digits(tmp + sizeof tmp - n, n);
  if (cut) {
    appendCut(digits);
  } else {
    append(digits);
  }
}

namespace {

bool isLeapYear(std::int64_t y) noexcept { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

void appendPadded(LineBuffer& out, std::int64_t value, int width) noexcept {
  char tmp[24];
  int n = 0;
  do {
    tmp[sizeof tmp - 1 - n] = static_cast<char>('0' + value % 10);
    value /= 10;
    ++n;
  } while (value != 0 && n < 20);
  while (n < width) {
    tmp[sizeof tmp - 1 - n] = '0';
    ++n;
  }
  out.append(std::string_view(tmp + sizeof tmp - n, static_cast<std::size_t>(n)));
}

}  // namespace

bool formatTimestamp(std::int64_t nanos, LineBuffer& out) noexcept {
  if (nanos < 0) nanos = 0;
  const std::int64_t secs = nanos / 1'000'000'000;
  const std::int64_t millis = (nanos / 1'000'000) % 1000;
  std::int64_t days = secs / 86400;
  const std::int64_t daySecs = secs % 86400;

  std::int64_t year = 1970;
  for (;;) {
    const std::int64_t len = isLeapYear(year) ? 366 : 365;
    if (days < len) break;
    days -= len;
    ++year;
  }
  static constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int month = 0;
  for (; month < 11; ++month) {
    const int len = kMonthDays[month] + (month == 1 && isLeapYear(year) ? 1 : 0);
    if (days < len) break;
    days -= len;
  }

  out.append("[");
  appendPadded(out, year, 4);
  out.append("-");
  appendPadded(out, month + 1, 2);
  out.append("-");
  appendPadded(out, days + 1, 2);
  out.append(" ");
  appendPadded(out, daySecs / 3600, 2);
  out.append(":");
  appendPadded(out, daySecs / 60 % 60, 2);
  out.append(":");
  appendPadded(out, daySecs % 60, 2);
  out.append(".");
  appendPadded(out, millis, 3);
  out.append("]");
  return !out.overflowed();
}

void writeAllToFd(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::int64_t Logger::systemClock() noexcept {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

bool Logger::writeTimestamp(LineBuffer& out) const noexcept {
  if (!initialised()) return true;
  return formatTimestamp(clock_ ? clock_() : systemClock(), out);
}

void Logger::writeAllRaw(std::string_view bytes) const noexcept {
  if (!initialised() || bytes.empty()) return;
  writeAllToFd(fd_, bytes);
}

bool Logger::beginLine(LineBuffer& buf, Level level, Scope scope) const noexcept {
  writeTimestamp(buf);
  buf.append(" [");
  buf.append(levelText(level));
  buf.append("] [");
  buf.append(scopeText(scope));
  buf.append("] ");
  return !buf.overflowed();
}

void Logger::finishLine(LineBuffer& buf) const noexcept {
  buf.append("\n");
  if (buf.overflowed()) return;  // too long: the whole line is dropped
  writeAllToFd(fd_, buf.view());
}

void Logger::reset() noexcept {
  clock_ = nullptr;
  logPath_.clear();
  logPath_.shrink_to_fit();
  prevLogPath_.clear();
  prevLogPath_.shrink_to_fit();
  fd_ = -1;
}

namespace {

#ifdef NDEBUG
constexpr std::string_view kDefaultBuildName = "release";
#else
constexpr std::string_view kDefaultBuildName = "debug";
#endif
// The build configuration as CMake named it ("Release", "RelWithDebInfo").
#if defined(MIRVEL_BUILD_TYPE)
constexpr std::string_view kBuildName =
    std::string_view(MIRVEL_BUILD_TYPE).empty() ? kDefaultBuildName : std::string_view(MIRVEL_BUILD_TYPE);
#else
constexpr std::string_view kBuildName = kDefaultBuildName;
#endif

#if defined(__x86_64__)
constexpr std::string_view kArchName = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kArchName = "aarch64";
#else
constexpr std::string_view kArchName = "unknown";
#endif

#if defined(__clang__)
constexpr std::string_view kToolchain = "clang " __clang_version__;
#elif defined(__GNUC__)
constexpr std::string_view kToolchain = "gcc " __VERSION__;
#else
constexpr std::string_view kToolchain = "c++";
#endif

// Takes the lock that marks a log file as a live process's log: held (by
// the open file) for the process's life, let go by the system however the
// process ends. False only when another process holds it (a file system
// without such locks counts every log as let go, as before there were any).
bool lockLog(int fd) noexcept {
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  return r == 0 || errno != EWOULDBLOCK;
}

// Whether the log file at `path` belongs to a process that still runs.
bool logIsLive(const std::string& path) noexcept {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool live = !lockLog(fd);
  ::close(fd);  // lets our lock go at once
  return live;
}

// "mirvel.PID.log": the log of an instance started while another held
// "mirvel.log".
bool isSideLogName(std::string_view name) noexcept {
  constexpr std::string_view kStart = "mirvel.", kEnd = ".log";
  if (name.size() <= kStart.size() + kEnd.size() || !name.starts_with(kStart) || !name.ends_with(kEnd)) return false;
  const std::string_view digits = name.substr(kStart.size(), name.size() - kStart.size() - kEnd.size());
  return digits.find_first_not_of("0123456789") == std::string_view::npos;
}

// Opens and locks this process's log in `dir`; -1 without one. "mirvel.log"
// when no live process holds it (the run before it then becomes
// "mirvel.prev.log"); otherwise another instance is writing it, and this one
// writes "mirvel.PID.log" beside it and leaves both earlier logs alone.
// Side logs that no live process holds any more are removed. The folder's
// lock makes instances started together take turns.
int openOwnLog(const std::string& dir, std::string& logPath, const std::string& prevPath) noexcept {
  const utils::FolderLock turn(dir);
  if (!logIsLive(logPath)) {
    ::unlink(prevPath.c_str());
    ::rename(logPath.c_str(), prevPath.c_str());
  } else {
    logPath = utils::joinPath({dir, "mirvel." + std::to_string(::getpid()) + ".log"});
  }
  const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  (void)lockLog(fd);
  if (DIR* folder = ::opendir(dir.c_str())) {
    while (const dirent* entry = ::readdir(folder)) {
      const std::string name = entry->d_name;
      if (!isSideLogName(name)) continue;
      const std::string path = utils::joinPath({dir, name});
      if (path != logPath && !logIsLive(path)) ::unlink(path.c_str());
    }
    ::closedir(folder);
  }
  return fd;
}

}  // namespace

void Logger::initGlobal(Clock clock) {
  Logger& self = global_instance;
  if (self.initialised()) return;

  const auto dir = utils::mirvelConfigDir();
  if (!dir) return;
  std::string logPath = utils::joinPath({*dir, "mirvel.log"});
  std::string prevPath = utils::joinPath({*dir, "mirvel.prev.log"});

  // A failure shows when the file cannot be created below.
  (void)utils::createDirectories(*dir);

  const int fd = openOwnLog(*dir, logPath, prevPath);
  if (fd < 0) return;

  self.clock_ = clock;
  self.logPath_ = std::move(logPath);
  self.prevLogPath_ = std::move(prevPath);
  self.fd_ = fd;
  self.initialised_.store(true, std::memory_order_release);

  char banner[kBannerBufferSize];
  LineBuffer buf(banner, sizeof banner);
  self.writeTimestamp(buf);
  buf.append(" [info] [app] Quorlin Mirvel (");
  buf.append(kBuildName);
  buf.append(", linux-");
  buf.append(kArchName);
  buf.append(") ");
  buf.append(kToolchain);
  buf.append(" pid=");
  buf.appendPiece(static_cast<long>(::getpid()));
  buf.append("\n");
  self.writeTimestamp(buf);
  buf.append(" [info] [app] cwd=");
  char cwd[1024];
  if (::getcwd(cwd, sizeof cwd) != nullptr) {
    buf.append(cwd);
  } else {
    buf.append("?");
  }
  buf.append(" log=");
  buf.append(self.logPath_);
  buf.append("\n");
  if (!buf.overflowed()) self.writeAllRaw(buf.view());
}

void Logger::deinitGlobal() {
  Logger& self = global_instance;
  if (!self.initialised()) return;
  char tmp[256];
  LineBuffer buf(tmp, sizeof tmp);
  self.writeTimestamp(buf);
  buf.append(" [info] [app] clean shutdown\n");
  if (!buf.overflowed()) writeAllToFd(self.fd_, buf.view());
  // A line that another thread is writing right now finishes first.
  std::lock_guard lock(self.mutex_);
  self.initialised_.store(false, std::memory_order_release);
  ::close(self.fd_);
  self.reset();
}

}  // namespace logging
