#include "base/crash_handler_posix.h"
#include "base/crash_handler.h"
#include "base/file_checks.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#if __has_include(<execinfo.h>)
#include <execinfo.h>
#define KAVRO_HAVE_BACKTRACE 1
#endif

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>

// The part of crash capture every POSIX system shares: the fault file, the fatal-signal
// handlers, the alternate signal stacks and the crashing thread's own stack. How the other
// threads are reached, and what a thread is called, comes from the platform's file.

namespace kavro::base {

namespace crash_detail {

// Everything reachable from the signal handlers below must be async-signal-safe: raw
// write/open/read, syscall, nanosleep, signal/raise and lock-free atomics. backtrace() is
// used as well; it is warmed up at install time so it does not allocate in the handler.

namespace {

constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL};
constexpr int MAX_FRAMES = 128;
constexpr std::size_t ALT_STACK_SIZE = std::size_t{64} * 1024;

std::atomic<int> g_fault_fd{-1};
std::atomic<unsigned long> g_crashing_thread{0};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<unsigned long>::is_always_lock_free);

}  // namespace

void write_text(const char* text)
{
    const int fd = g_fault_fd.load();
    if (fd < 0) {
        return;
    }
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(fd, text, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Decimal digits of `value` into `out` (at least 21 bytes).
void to_decimal(unsigned long value, char* out)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    int i = 0;
    while (n > 0) {
        out[i++] = digits[--n];
    }
    out[i] = '\0';
}

void write_number(unsigned long value)
{
    char text[24];
    to_decimal(value, text);
    write_text(text);
}

namespace {

const char* signal_name(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGABRT:
        return "SIGABRT";
    case SIGFPE:
        return "SIGFPE";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    default:
        return "signal";
    }
}

}  // namespace

void write_thread_header(unsigned long thread, const char* suffix)
{
    char name[32];
    thread_name(thread, name, sizeof name);
    write_text("Thread ");
    write_number(thread);
    write_text(" \"");
    write_text(name);
    write_text("\"");
    write_text(suffix);
    write_text(":\n");
}

void write_own_stack()
{
#ifdef KAVRO_HAVE_BACKTRACE
    void* frames[MAX_FRAMES];
    const int count = ::backtrace(frames, MAX_FRAMES);
    const int fd = g_fault_fd.load();
    if (fd >= 0) {
        ::backtrace_symbols_fd(frames, count, fd);
    }
#else
    write_text("(this C library cannot list the frames of a stack)\n");
#endif
    write_text("\n");
}

void sleep_ms(long ms)
{
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

bool crash_dump_running() { return g_crashing_thread.load() != 0; }

namespace {

[[noreturn]] void die_of(int sig)
{
    ::signal(sig, SIG_DFL);
    // The signal is blocked while its handler runs; let it through so raise() kills now.
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(sig);
    // A signal blocked by the caller (or a handler reinstalled behind our back) must still
    // not let the process go on after a fatal fault.
    ::_exit(128 + sig);
}

void fatal_signal_handler(int sig, siginfo_t*, void*)
{
    const unsigned long self = current_thread_id();
    unsigned long expected = 0;
    if (!g_crashing_thread.compare_exchange_strong(expected, self)) {
        if (expected != self) {
            // Another thread is writing the dump; it ends the process when it is done.
            for (int i = 0; i < 60; ++i) {
                sleep_ms(1000);
            }
        }
        die_of(sig);
    }
    write_text("Fatal signal ");
    write_number(static_cast<unsigned long>(sig));
    write_text(" (");
    write_text(signal_name(sig));
    write_text(") in process ");
    write_number(static_cast<unsigned long>(::getpid()));
    write_text("\n\n");
    write_thread_header(self, " (crashed)");
    write_own_stack();
    write_other_threads(self);
    write_text("=== end of crash dump ===\n");
    die_of(sig);
}

}  // namespace

void install_handler(int sig, void (*handler)(int, siginfo_t*, void*), int extra_flags)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | extra_flags;
    if (::sigaction(sig, &action, nullptr) != 0) {
        throw std::runtime_error(std::string("cannot install the handler for ") + signal_name(sig) + ": " +
                                 std::strerror(errno));
    }
}

namespace {

// Frees the thread's alternate stack when the thread ends.
struct ThreadAltStack
{
    char* memory = nullptr;

    ~ThreadAltStack()
    {
        if (memory == nullptr) {
            return;
        }
        stack_t off;
        std::memset(&off, 0, sizeof off);
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        std::free(memory);
    }
};

}  // namespace

}  // namespace crash_detail

using namespace crash_detail;

void prepare_thread_for_crash_dumps()
{
    thread_local ThreadAltStack alt_stack;
    if (alt_stack.memory != nullptr) {
        return;
    }
    stack_t current;
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) {
        return;  // someone else already gave this thread one
    }
    auto* memory = static_cast<char*>(std::malloc(ALT_STACK_SIZE));
    if (memory == nullptr) {
        return;
    }
    stack_t stack;
    std::memset(&stack, 0, sizeof stack);
    stack.ss_sp = memory;
    stack.ss_size = ALT_STACK_SIZE;
    if (::sigaltstack(&stack, nullptr) != 0) {
        std::free(memory);
        return;
    }
    alt_stack.memory = memory;
}

void enable_crash_dumps(const std::filesystem::path& fault_file)
{
    if (is_unusable_file(fault_file)) {
        throw std::runtime_error(fault_file.string() + " is not a regular file");
    }
    const int fd = ::open(fault_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw std::runtime_error("cannot open " + fault_file.string() + ": " + std::strerror(errno));
    }
    const int previous = g_fault_fd.exchange(fd);
    if (previous >= 0) {
        ::close(previous);
    }
    write_text("\n");
    write_text(FAULT_SESSION_MARKER);
    write_text("\n");

#ifdef KAVRO_HAVE_BACKTRACE
    // The first backtrace() loads libgcc_s and allocates; do it now, not in a handler.
    void* warm_up[4];
    ::backtrace(warm_up, 4);
#endif

    prepare_thread_for_crash_dumps();
    install_platform_handlers();
    for (const int sig : FATAL_SIGNALS) {
        install_handler(sig, fatal_signal_handler, 0);
    }
}

}  // namespace kavro::base
