// The crash record: when the program panics or is hit by a fatal signal, a
// short record is appended to the open log file before the process dies:
//
//   "\n!!! CRASH (" kind "): " message "\n"
//   "  at 0x" address "\n"              (at most 32 return addresses)
//   "  (additional frames skipped)\n"   (only when the capture was cut)
//
// Everything here allocates nothing; what runs inside the signal handler
// uses only async-signal-safe calls.
#pragma once

#include <cstddef>
#include <string_view>

namespace logging::panic {

inline constexpr std::size_t kCrashBufferSize = 4096;
inline constexpr std::size_t kMaxCrashFrames = 32;
inline constexpr std::size_t kAlternateStackSize = 256 * 1024;

// Appends one crash record to the log (nothing when the log is not open).
// With `firstReturnAddress`, frames are skipped until it is met.
void writeCrashRecord(std::string_view kind, std::string_view message, void* firstReturnAddress) noexcept;

// "SIGSEGV", "SIGBUS", "SIGABRT", "SIGFPE", "SIGILL"; "SIG?" for any other.
std::string_view signalName(int sig) noexcept;

// The handler of the fatal signals: writes the record, then lets the signal
// end the process as it would have without the handler.
[[noreturn]] void posixSignalHandler(int sig);

// Gives the calling thread a 256 KiB alternate signal stack, so that the
// crash record is still written when the thread's own stack has overflowed.
// There is one such stack: start-up calls this once, on the main thread.
void installAlternateSignalStack() noexcept;

// Installs the signal handler for SIGSEGV, SIGBUS, SIGABRT, SIGFPE and SIGILL
// (each reset to the default action when it runs) and the panic handler that
// writes a "panic" record. Called once at start-up, right after the log has
// been opened, whether or not a log could be opened.
void installCrashHandlers() noexcept;

}  // namespace logging::panic
