#pragma once

#include <filesystem>

// Native crash dumps: on SIGSEGV, SIGABRT, SIGFPE, SIGBUS or SIGILL the stack of every thread
// of the process is written to the fault file, then the process dies of the same signal.
namespace kavro::base {

inline constexpr const char* FAULT_SESSION_MARKER = "=== faulthandler enabled at session start ===";

// Opens `fault_file` for appending (kept open for the rest of the process), writes a line
// break and the session marker line, and installs the handlers. Throws std::runtime_error
// when the file cannot be opened or a handler cannot be installed. A second call only
// writes the marker to the new file.
void enable_crash_dumps(const std::filesystem::path& fault_file);

// Gives the calling thread its own alternate signal stack, so that a stack overflow in it
// still produces a dump. Idempotent and cheap; every thread the program starts should call
// it once (the thread that enables crash dumps gets one automatically).
void prepare_thread_for_crash_dumps();

}  // namespace kavro::base
