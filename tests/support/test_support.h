// Shared test helpers: a scratch folder that is removed afterwards, whole-file
// reads and writes, environment variables set for one test, waits for work
// done on other threads, and the seeds of a random check.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

// Whether this build runs under the address sanitizer, where every start of
// the program is several times slower: loops whose rounds each start one
// run fewer rounds there. g++ names the sanitizer with a macro, clang only
// through a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define MIRVEL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIRVEL_TEST_ASAN 1
#endif
#endif

namespace testsupport {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "mirvel-test-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
  // Entries directly in the folder (temporary files left behind show here).
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(path_), {}));
  }

 private:
  std::string path_;
};

// Sets (or, with nullopt, unsets) an environment variable until destroyed.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvVar() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

inline std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void writeAll(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline bool exists(const std::string& path) { return std::filesystem::exists(path); }

// How long a test waits for work on the program's threads before it fails.
// A loaded machine may give those threads little time, and a file they save
// may wait seconds for the disk, so the bound is the clock, never a count of
// turns, and far above what the work takes on a quiet machine.
inline constexpr std::chrono::seconds kThreadWorkLimit{60};

// Calls `turn` (a frame, a hand-over) until `done` holds, pausing a
// millisecond between turns; false when `limit` of the clock went by first.
template <class Done, class Turn>
bool waitFor(Done&& done, Turn&& turn, std::chrono::milliseconds limit = kThreadWorkLimit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    turn();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
template <class Done>
bool waitFor(Done&& done, std::chrono::milliseconds limit = kThreadWorkLimit) {
  return waitFor(done, [] {}, limit);
}

// Runs `run(seed)` for the seeds 1 to `count` of a random check, stopping at
// the first that fails, or for the one seed MIRVEL_SEED names (to replay a
// failure); true in that case.
template <class Run>
bool forEachSeed(std::uint32_t count, Run&& run) {
  if (const char* seed = std::getenv("MIRVEL_SEED")) {
    run(static_cast<std::uint32_t>(std::strtoul(seed, nullptr, 10)));
    return true;
  }
  for (std::uint32_t seed = 1; seed <= count && !::testing::Test::HasFailure(); ++seed) run(seed);
  return false;
}

// Holds a background thread at one point until the test lets it go on.
class Gate {
 public:
  void pass() {
    std::unique_lock lock(mutex_);
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void waitUntilHeld() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return held_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool open_ = false;
};

}  // namespace testsupport
