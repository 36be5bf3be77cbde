/*
 * Runs one update check at a time on a worker thread and hands the result to the main thread.
 * checkAsync() marks the state as checking and starts threadMain(), which has runCheck() fetch,
 * parse and compare, then files the result through store() and calls on_done; takeOutcome()
 * collects it. mutex_ guards outcome_ and state_, which both threads use. worker_ and
 * worker_valid_ have no lock, so they belong to the thread that starts, collects and shuts down.
 */
#include "updates/checker.h"

#include <cerrno>
#include <new>
#include <utility>

#include "log/log.h"
#include "updates/manifest.h"

namespace updates {

namespace {

constexpr std::size_t thread_stack_bytes = 16u << 20;
constexpr std::size_t thread_guard_bytes = 16u << 10;
constexpr std::int64_t seconds_per_day = 86400;

#ifndef MIRVEL_UPDATE_HOST
#define MIRVEL_UPDATE_HOST ""
#endif
#ifndef MIRVEL_UPDATE_BUCKET
#define MIRVEL_UPDATE_BUCKET ""
#endif
#ifndef MIRVEL_UPDATE_TOKEN
#define MIRVEL_UPDATE_TOKEN ""
#endif

constexpr auto updates_log = logging::scoped(logging::Scope::updates);

// Percent-encodes everything but unreserved characters.
std::string escapeComponent(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // Unsigned, so that a byte above 127 gives a table index from 0 to 15 below: "é" in UTF-8 (C3
    // A9) becomes "%C3%A9".
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '_' ||
        b == '.' || b == '~') {
      out += c;
    } else {
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 15];
    }
  }
  return out;
}

}  // namespace

// The bucket and token are escaped so that a "/" or "&" in them cannot end the path segment or the
// query value; the host goes in as it stands.
Endpoint endpointFor(std::string_view host, std::string_view bucket, std::string_view token) {
  Endpoint endpoint;
  if (host.empty() || bucket.empty() || token.empty()) return endpoint;
  // The object "releases/latest.json" of the bucket, its folder separator
  // written %2F, with the bucket's access token in the query.
  endpoint.request.url = "https://" + std::string(host) + "/v0/b/" + escapeComponent(bucket) +
                         "/o/releases%2Flatest.json?alt=media&token=" + escapeComponent(token);
  return endpoint;
}

Endpoint defaultEndpoint() { return endpointFor(MIRVEL_UPDATE_HOST, MIRVEL_UPDATE_BUCKET, MIRVEL_UPDATE_TOKEN); }

bool automaticCheckDue(bool enabled, std::int64_t last_check_unix, std::int64_t now_unix) noexcept {
  if (!enabled) return false;
  if (last_check_unix == 0) return true;
  // With a last check at 1000, the next is due from 87400 on. A last check later than now gives a
  // negative difference and is not due.
  return now_unix - last_check_unix >= seconds_per_day;
}

UpdateOutcome runCheck(const Endpoint& endpoint) {
  auto fail = [](Error e) -> UpdateOutcome {
    updates_log.warn("update check failed: ", e);
    return CheckFailed{e};
  };
  try {
    auto response = https::get(endpoint.request);
    if (!response) return fail(response.error());
    if (response->status != 200) {
      updates_log.warn("latest.json returned HTTP ", response->status);
      return fail(Error::HttpStatus);
    }
    auto manifest = parseManifest(response->body);
    if (!manifest) return fail(manifest.error());

    // An equal or older manifest version counts as up to date, so a build ahead of the published
    // release is offered nothing.
    if (!isNewerVersion(manifest->version, running_version)) {
      updates_log.info("up to date: running ", running_version, ", latest ", manifest->version);
      return UpToDate{};
    }
    const PlatformRelease& release = manifest->forThisPlatform();
    // Only an https address is ever offered for download.
    if (!isHttpsUrl(release.url)) return fail(Error::InvalidUrl);
    updates_log.info("update available: running ", running_version, ", latest ", manifest->version);
    // `release` refers into the manifest, so its two texts are copied while the manifest's own are
    // moved. The log line above must come first, as it still reads the version.
    return UpdateAvailable{std::move(manifest->version), std::move(manifest->released_at), release.url,
                           release.sha256};
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory);
  }
}

Checker::Checker(Endpoint endpoint) : endpoint_(std::move(endpoint)) {}

Checker::~Checker() { shutdown(); }

void Checker::checkAsync() {
  const bool configured = !endpoint_.request.url.empty();
  {
    std::lock_guard lock(mutex_);
    if (state_ == UpdateCheckState::checking) return;
    outcome_.reset();
    state_ = configured ? UpdateCheckState::checking : UpdateCheckState::idle;
  }
  if (!configured) {
    updates_log.info("update check skipped: no update service configured");
    return;
  }
  // An earlier check whose outcome was never taken still has a thread to join, and pthread_create
  // would overwrite its handle. That thread is past store(), so the wait covers at most its
  // on_done.
  joinWorker();
  // libcurl is loaded by the check's own thread, after the window is up.

  Error error = Error::Unexpected;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    error = Error::SystemResources;
  } else {
    if (pthread_attr_setstacksize(&attr, thread_stack_bytes) != 0 ||
        pthread_attr_setguardsize(&attr, thread_guard_bytes) != 0) {
      error = Error::SystemResources;
    } else {
      const int rc = pthread_create(&worker_, &attr, &Checker::threadMain, this);
      if (rc == 0) {
        // Set only on success: after a failed pthread_create the handle is undefined and must not
        // be joined.
        worker_valid_ = true;
        pthread_attr_destroy(&attr);
        return;
      }
      error = rc == EAGAIN ? Error::SystemResources : Error::Unexpected;
    }
    pthread_attr_destroy(&attr);
  }
  updates_log.warn("spawn update thread failed: ", error);
  // A failed start is filed like a failed check; otherwise the state would stay at checking and
  // block later calls.
  store(CheckFailed{error});
}

void* Checker::threadMain(void* arg) noexcept {
  auto* checker = static_cast<Checker*>(arg);
  // Preset for an exception that gets out of runCheck(), whose own handler may run out of memory
  // again. Nothing may leave this noexcept function, or the process ends.
  UpdateOutcome outcome = CheckFailed{Error::OutOfMemory};
  try {
    outcome = runCheck(checker->endpoint_);
  } catch (...) {
    updates_log.warn("update check failed: ", Error::OutOfMemory);
  }
  // Stored before on_done runs, so that the shell it wakes finds the state done.
  checker->store(std::move(outcome));
  if (checker->on_done) checker->on_done();
  return nullptr;
}

void Checker::store(UpdateOutcome outcome) {
  std::lock_guard lock(mutex_);
  outcome_ = std::move(outcome);
  state_ = UpdateCheckState::done;
}

std::optional<UpdateOutcome> Checker::takeOutcome() {
  std::optional<UpdateOutcome> taken;
  {
    std::lock_guard lock(mutex_);
    if (state_ != UpdateCheckState::done) return std::nullopt;
    taken = std::move(outcome_);
    outcome_.reset();
    state_ = UpdateCheckState::idle;
  }
  // Joined after the lock is released, because on_done may still be running and could call
  // state(), which takes the same mutex.
  joinWorker();
  return taken;
}

void Checker::shutdown() {
  // Joining comes before locking: a running check needs the mutex in store(), so the other order
  // would deadlock. Nothing cancels the request, so the wait can last until its total timeout, 30
  // seconds by default.
  joinWorker();
  std::lock_guard lock(mutex_);
  outcome_.reset();
  if (state_ == UpdateCheckState::done) state_ = UpdateCheckState::idle;
}

UpdateCheckState Checker::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void Checker::joinWorker() noexcept {
  if (!worker_valid_) return;
  pthread_join(worker_, nullptr);
  worker_valid_ = false;
}

}  // namespace updates
