#pragma once

#include <signal.h>

// Between the POSIX crash handler (crash_handler_posix.cpp) and the platform file built with
// it (crash_handler_linux.cpp or crash_handler_portable.cpp). Everything here except
// install_handler and install_platform_handlers runs inside signal handlers and is
// async-signal-safe.
namespace kavro::base::crash_detail {

// From crash_handler_posix.cpp.
void write_text(const char* text);
void write_number(unsigned long value);
// Decimal digits of `value` into `out` (at least 21 bytes).
void to_decimal(unsigned long value, char* out);
// The calling thread's frames, then an empty line.
void write_own_stack();
void sleep_ms(long ms);
// True once a thread has begun writing a crash dump.
bool crash_dump_running();
// sigaction with SA_SIGINFO | SA_ONSTACK; throws std::runtime_error on failure.
void install_handler(int sig, void (*handler)(int, siginfo_t*, void*), int extra_flags);
// "Thread <id> "<name>"<suffix>:" and a line break, the name from thread_name.
void write_thread_header(unsigned long thread, const char* suffix);

// From the platform file.
// A number that tells the calling thread apart from every other live thread; never 0.
unsigned long current_thread_id();
// The thread's name into `out` (`size` bytes, NUL-terminated), empty when it cannot be read.
void thread_name(unsigned long thread, char* out, unsigned long size);
// Every thread other than `self` (the crashing one), as far as the platform can reach them.
void write_other_threads(unsigned long self);
// Called once per enable_crash_dumps, before the fatal-signal handlers are installed.
void install_platform_handlers();

}  // namespace kavro::base::crash_detail
