/*
 * Writes the stacks of a crashing process to an already open file and then ends the process by the
 * signal that hit it. The crashing thread claims the dump through an atomic, writes its own stack,
 * then lists the process's threads and signals the others one at a time; a signalled thread writes
 * its own stack in its handler and raises a counter that the crashing thread polls.
 * enable_crash_dumps opens the file, warms up backtrace and installs the handlers. Alternate
 * signal stacks belong to single threads, so a thread gets one only by calling
 * prepare_thread_for_crash_dumps itself.
 */
#include "core/crash_handler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>

#include "core/file_checks.h"

namespace kavro::core {

namespace {

// Everything reachable from the signal handlers below must be async-signal-safe: raw
// write/open/read, syscall, nanosleep, signal/raise and lock-free atomics. backtrace() is
// used as well; it is warmed up at install time so it does not allocate in the handler.

constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL};
constexpr int DUMP_SIGNAL = SIGUSR2;
constexpr int MAX_FRAMES = 128;
// Limits the number of one-millisecond sleeps in dump_other_thread, so the real wait can be
// somewhat longer.
constexpr long THREAD_ANSWER_TIMEOUT_MS = 1000;
constexpr std::size_t ALT_STACK_SIZE = 64 * 1024;

// Stays -1 until enable_crash_dumps has run; write_text drops its text while this is negative.
std::atomic<int> g_fault_fd{-1};
// The id of the thread that owns the dump, or 0 before a crash. It is not reset, because the owner
// ends the process.
std::atomic<pid_t> g_crashing_tid{0};
// The thread now being asked for its stack, or 0. The handler compares it with its own id, so a
// signal that arrives after its request was given up does not put a stack into another thread's
// section.
std::atomic<pid_t> g_dump_target{0};
std::atomic<int> g_dumps_done{0};

// An atomic built on a lock could deadlock a handler that interrupted the lock's holder, so such a
// platform must fail to compile.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free);

pid_t current_tid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

void write_text(const char* text)
{
    const int fd = g_fault_fd.load();
    if (fd < 0) {
        return;
    }
    std::size_t left = std::strlen(text);
    while (left > 0) {
        // write may take only part of the text or be interrupted before the first byte, so the
        // loop resumes where it stopped. Other errors drop the rest, since a handler has nobody to
        // report them to.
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
        // Digits come out lowest first and are copied back in reverse: 120 is stored as 0, 2, 1
        // and written as 120. The do loop makes 0 give one digit.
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

// The thread's name from /proc/self/task/<tid>/comm, without the trailing line break.
void thread_name(pid_t tid, char* out, std::size_t size)
{
    out[0] = '\0';
    char path[64] = "/proc/self/task/";
    to_decimal(static_cast<unsigned long>(tid), path + std::strlen(path));
    std::strcat(path, "/comm");
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    const ssize_t n = ::read(fd, out, size - 1);
    ::close(fd);
    if (n <= 0) {
        out[0] = '\0';
        return;
    }
    out[n] = '\0';
    if (out[n - 1] == '\n') {
        out[n - 1] = '\0';
    }
}

void write_thread_header(pid_t tid, const char* suffix)
{
    char name[32];
    thread_name(tid, name, sizeof name);
    write_text("Thread ");
    write_number(static_cast<unsigned long>(tid));
    write_text(" \"");
    write_text(name);
    write_text("\"");
    write_text(suffix);
    write_text(":\n");
}

void write_own_stack()
{
    void* frames[MAX_FRAMES];
    const int count = ::backtrace(frames, MAX_FRAMES);
    const int fd = g_fault_fd.load();
    if (fd >= 0) {
        ::backtrace_symbols_fd(frames, count, fd);
    }
    write_text("\n");
}

void sleep_ms(long ms)
{
    // 1500 ms become 1 s and 500000000 ns, as tv_nsec must stay below one second. nanosleep puts
    // the remaining time back into ts, so an interrupted sleep goes on instead of starting over.
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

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

void dump_signal_handler(int, siginfo_t*, void*)
{
    // The handler can interrupt code that is about to read errno, so the value is put back before
    // returning.
    const int saved_errno = errno;
    const pid_t self = current_tid();
    if (g_crashing_tid.load() != 0 && g_dump_target.load() == self) {
        write_thread_header(self, "");
        write_own_stack();
        // Counted after the stack is written, so the waiting thread does not start the next dump
        // in the middle of this one unless its wait runs out.
        g_dumps_done.fetch_add(1);
    }
    errno = saved_errno;
}

// The record layout that getdents64 fills in. Records vary in length: d_name runs on past its one
// declared byte to a terminating zero, and d_reclen is the distance to the next record.
struct LinuxDirent64
{
    std::uint64_t d_ino;
    std::int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// Gives 0 for anything but plain digits, which lets the caller skip the directory entries "." and
// "..", while "4711" gives 4711.
unsigned long parse_tid(const char* text)
{
    unsigned long value = 0;
    if (*text == '\0') {
        return 0;
    }
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') {
            return 0;
        }
        value = value * 10 + static_cast<unsigned long>(*text - '0');
    }
    return value;
}

// Asks one other thread to write its own stack, and waits a bounded time for it.
void dump_other_thread(pid_t pid, pid_t tid)
{
    // Read before the signal goes out. Read afterwards, it could already include a quick answer,
    // and the loop would then wait in vain for another change.
    const int before = g_dumps_done.load();
    g_dump_target.store(tid);
    if (::syscall(SYS_tgkill, pid, tid, DUMP_SIGNAL) != 0) {
        g_dump_target.store(0);
        return;  // the thread ended meanwhile
    }
    for (long waited = 0; waited < THREAD_ANSWER_TIMEOUT_MS; ++waited) {
        if (g_dumps_done.load() != before) {
            g_dump_target.store(0);
            return;
        }
        sleep_ms(1);
    }
    g_dump_target.store(0);
    write_thread_header(tid, " (did not answer)");
    write_text("\n");
}

void dump_other_threads(pid_t self)
{
    const int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        write_text("(could not list the other threads)\n");
        return;
    }
    const pid_t pid = ::getpid();
    alignas(8) char buffer[4096];
    for (;;) {
        // The raw call stands in for readdir, which is not async-signal-safe. One call can return
        // several records; 0 marks the end of the directory.
        const long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        for (long offset = 0; offset < n;) {
            const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + offset);
            offset += entry->d_reclen;
            const auto tid = static_cast<pid_t>(parse_tid(entry->d_name));
            if (tid > 0 && tid != self) {
                dump_other_thread(pid, tid);
            }
        }
    }
    ::close(dir);
}

void fatal_signal_handler(int sig, siginfo_t*, void*)
{
    const pid_t self = current_tid();
    pid_t expected = 0;
    // The first thread to swap 0 for its id writes the dump. On failure, expected holds the
    // owner's id. If that is this thread, a new fault came up during the dump and the process ends
    // at once; otherwise this thread waits about a minute for the owner and then ends the process
    // itself.
    if (!g_crashing_tid.compare_exchange_strong(expected, self)) {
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
    dump_other_threads(self);
    write_text("=== end of crash dump ===\n");
    die_of(sig);
}

void install_handler(int sig, void (*handler)(int, siginfo_t*, void*), int extra_flags)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = handler;
    // An empty mask keeps DUMP_SIGNAL deliverable inside the fatal handler, so a second crashing
    // thread that is waiting there can still write its stack.
    sigemptyset(&action.sa_mask);
    // SA_ONSTACK moves the handler to the alternate stack if the thread has one. After a stack
    // overflow the normal stack has no room left to run it.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | extra_flags;
    if (::sigaction(sig, &action, nullptr) != 0) {
        throw std::runtime_error(std::string("cannot install the handler for ") + signal_name(sig) + ": " +
                                 std::strerror(errno));
    }
}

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
        // The stack is switched off before its memory is freed, or a signal in between would run
        // on freed memory.
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        std::free(memory);
    }
};

}  // namespace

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
    // Stored only once sigaltstack has accepted the memory, so the destructor frees just what was
    // registered and a failed call can be repeated.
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
    // The new descriptor is in place before the old one is closed, so a crash between the two
    // steps finds an open file.
    const int previous = g_fault_fd.exchange(fd);
    if (previous >= 0) {
        ::close(previous);
    }
    write_text("\n");
    write_text(FAULT_SESSION_MARKER);
    write_text("\n");

    // The first backtrace() loads libgcc_s and allocates; do it now, not in a handler.
    void* warm_up[4];
    ::backtrace(warm_up, 4);

    prepare_thread_for_crash_dumps();
    // Handlers come last, when the file, the warm-up and this thread's stack are ready. SA_RESTART
    // lets many interrupted system calls resume, as a dumped thread runs on after its handler.
    install_handler(DUMP_SIGNAL, dump_signal_handler, SA_RESTART);
    for (const int sig : FATAL_SIGNALS) {
        install_handler(sig, fatal_signal_handler, 0);
    }
}

}  // namespace kavro::core
