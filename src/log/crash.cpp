#include "log/crash.h"

#include <signal.h>
#include <unistd.h>
#include <unwind.h>

#include <cstdint>
#include <cstdlib>

#include "log/log.h"
#include "log/panic.h"

namespace logging::panic {

namespace {

constexpr std::size_t kMaxWalkedFrames = 10'001;

struct Capture {
  std::uintptr_t first = 0;  // 0: record from the first frame walked
  bool started = false;
  bool cut = false;
  std::size_t walked = 0;
  std::size_t count = 0;
  std::uintptr_t addresses[kMaxCrashFrames] = {};
};

_Unwind_Reason_Code onFrame(struct _Unwind_Context* ctx, void* arg) {
  auto* cap = static_cast<Capture*>(arg);
  if (cap->walked >= kMaxWalkedFrames) {
    cap->cut = true;
    return _URC_END_OF_STACK;
  }
  ++cap->walked;
  const std::uintptr_t ip = _Unwind_GetIP(ctx);
  if (ip == 0) return _URC_END_OF_STACK;
  if (!cap->started) {
    if (cap->first != 0 && ip != cap->first) return _URC_NO_REASON;
    cap->started = true;
  }
  cap->addresses[cap->count++] = ip;
  if (cap->count == kMaxCrashFrames) {
    cap->cut = true;
    return _URC_END_OF_STACK;
  }
  return _URC_NO_REASON;
}

void capture(Capture& cap, void* first) noexcept {
  cap = Capture{};
  cap.first = reinterpret_cast<std::uintptr_t>(first);
  _Unwind_Backtrace(onFrame, &cap);
  if (!cap.started && cap.first != 0) {
    // The given address was never met (an inlined or foreign frame): keep
    // the whole stack rather than none of it.
    cap = Capture{};
    _Unwind_Backtrace(onFrame, &cap);
  }
}

void panicHandler(std::string_view message, void* returnAddress) {
  writeCrashRecord("panic", message, returnAddress);
  // panicFn goes on with the standard handling: message on stderr, abort.
}

alignas(16) char gAlternateStack[kAlternateStackSize];

}  // namespace

void writeCrashRecord(std::string_view kind, std::string_view message, void* firstReturnAddress) noexcept {
  const Logger& log = Logger::global_instance;
  if (!log.initialised()) return;

  char storage[kCrashBufferSize];
  LineBuffer buf(storage, sizeof storage);
  buf.appendCut("\n!!! CRASH (");
  buf.appendCut(kind);
  buf.appendCut("): ");
  buf.appendCut(message);
  buf.appendCut("\n");

  Capture cap;
  capture(cap, firstReturnAddress);
  for (std::size_t i = 0; i < cap.count; ++i) {
    buf.appendCut("  at 0x");
    buf.appendHex(cap.addresses[i], /*cut=*/true);
    buf.appendCut("\n");
  }
  if (cap.cut) buf.appendCut("  (additional frames skipped)\n");

  if (!log.initialised()) return;
  writeAllToFd(log.fileDescriptor(), buf.view());
  if (log.initialised()) ::fsync(log.fileDescriptor());
}

std::string_view signalName(int sig) noexcept {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGABRT:
      return "SIGABRT";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    default:
      return "SIG?";
  }
}

void posixSignalHandler(int sig) {
  writeCrashRecord("signal", signalName(sig), nullptr);
  // The action is the default one by now; the signal is blocked while its
  // handler runs, so unblock it to let it take effect.
  ::raise(sig);
  sigset_t set;
  ::sigemptyset(&set);
  ::sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::abort();
}

void installAlternateSignalStack() noexcept {
  stack_t ss{};
  ss.ss_sp = gAlternateStack;
  ss.ss_size = sizeof gAlternateStack;
  ss.ss_flags = 0;
  ::sigaltstack(&ss, nullptr);
}

void installCrashHandlers() noexcept {
  // Walk the stack once now, so that the unwinder has everything it needs
  // loaded before a signal handler ever uses it.
  Capture warmUp;
  capture(warmUp, nullptr);

  for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) {
    struct sigaction sa {};
    sa.sa_handler = [](int s) { posixSignalHandler(s); };
    ::sigemptyset(&sa.sa_mask);
    // On the alternate stack (when the thread has one), so that a stack
    // overflow still gets its record.
    sa.sa_flags = SA_RESETHAND | SA_ONSTACK;
    ::sigaction(sig, &sa, nullptr);
  }
  setHandler(panicHandler);
}

}  // namespace logging::panic
