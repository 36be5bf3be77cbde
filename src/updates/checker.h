// The background check for a newer release: fetches the release manifest
// over HTTPS on a thread of its own and leaves one outcome for the shell,
// which polls it once a frame.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "updates/https.h"
#include "utils/result.h"

namespace updates {

struct UpToDate {
  friend bool operator==(const UpToDate&, const UpToDate&) = default;
};

struct UpdateAvailable {
  std::string version;
  std::string released_at;
  std::string url;  // always an https address
  std::string sha256;
  friend bool operator==(const UpdateAvailable&, const UpdateAvailable&) = default;
};

struct CheckFailed {
  Error error;
  friend bool operator==(const CheckFailed&, const CheckFailed&) = default;
};

using UpdateOutcome = std::variant<UpToDate, UpdateAvailable, CheckFailed>;

enum class UpdateCheckState { idle, checking, done };

// Where the manifest is fetched from, and how.
struct Endpoint {
  https::Request request;  // an empty url means no update service is configured
};

// The manifest's address at an update service; an empty url when any of the
// three is empty.
Endpoint endpointFor(std::string_view host, std::string_view bucket, std::string_view token);

// The endpoint of this build: the update service's host, bucket and access
// token are build settings; when any of them is empty the url stays empty.
Endpoint defaultEndpoint();

// True when the automatic start-up check is due: enabled, and never run
// (0) or at least a day since the last check.
bool automaticCheckDue(bool enabled, std::int64_t last_check_unix, std::int64_t now_unix) noexcept;

// One whole check, synchronously: fetch, parse, compare, log.
UpdateOutcome runCheck(const Endpoint& endpoint);

class Checker {
 public:
  explicit Checker(Endpoint endpoint = defaultEndpoint());
  ~Checker();
  Checker(const Checker&) = delete;
  Checker& operator=(const Checker&) = delete;

  // Starts a check on its own thread unless one is running; an outcome not
  // yet taken is discarded. Without a configured update service the check is
  // skipped with an info line. Main thread only.
  void checkAsync();

  // The finished check's outcome, once; joins its thread. Main thread only.
  std::optional<UpdateOutcome> takeOutcome();

  // Waits for a running check (shutdown) and discards any outcome.
  void shutdown();

  UpdateCheckState state() const;

  // Called on the check's thread once its outcome is ready (the shell wakes
  // its frame loop with it). Set before the first check.
  std::function<void()> on_done;

 private:
  static void* threadMain(void* arg) noexcept;
  void store(UpdateOutcome outcome);
  void joinWorker() noexcept;

  Endpoint endpoint_;
  mutable std::mutex mutex_;
  std::optional<UpdateOutcome> outcome_;
  UpdateCheckState state_ = UpdateCheckState::idle;
  pthread_t worker_{};
  bool worker_valid_ = false;
};

}  // namespace updates
