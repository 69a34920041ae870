/*
 * Adds the stacks of the process's other threads to a crash dump, driven by the thread that
 * crashed. That thread walks the task directory with raw system calls, and for each tid it
 * publishes a target, sends the signal and polls a counter until the stack is written or about a
 * second has passed. Two atomics carry this exchange, so the handler must be installed before a
 * dump starts and only one thread may run the loop.
 */
#include "base/crash_handler_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

// Linux reaches every thread of the process: it lists them in /proc/self/task and asks each,
// with tgkill, to write its own stack from a SIGUSR2 handler, one thread at a time.
namespace kavro::base::crash_detail {

namespace {

constexpr int DUMP_SIGNAL = SIGUSR2;
constexpr long THREAD_ANSWER_TIMEOUT_MS = 1000;

std::atomic<pid_t> g_dump_target{0};
std::atomic<int> g_dumps_done{0};

static_assert(std::atomic<pid_t>::is_always_lock_free);

pid_t current_tid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// The thread's name from /proc/self/task/<tid>/comm, without the trailing line break.
void read_thread_name(pid_t tid, char* out, std::size_t size)
{
    out[0] = '\0';
    // The prefix of 16 characters, at most 20 digits, "/comm" and the terminator need 42 bytes, so
    // 64 are enough.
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

void dump_signal_handler(int, siginfo_t*, void*)
{
    const int saved_errno = errno;
    const pid_t self = current_tid();
    // A SIGUSR2 that arrives outside a dump, or after the wait for this thread has ended, writes
    // nothing.
    if (crash_dump_running() && g_dump_target.load() == self) {
        write_thread_header(static_cast<unsigned long>(self), "");
        write_own_stack();
        // Counted only after the stack is written, since the waiting thread moves on once it sees
        // the change.
        g_dumps_done.fetch_add(1);
    }
    errno = saved_errno;
}

struct LinuxDirent64
{
    std::uint64_t d_ino;
    std::int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// Gives 0 for a name that is not all digits, so "." and ".." are skipped; "407" builds up as 4,
// 40, 407.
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
    // Read before the signal goes out; otherwise a fast answer could already be counted and the
    // wait would run to its end.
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
    write_thread_header(static_cast<unsigned long>(tid), " (did not answer)");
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
    // Aligned for the 64-bit fields that are read in place.
    alignas(8) char buffer[4096];
    for (;;) {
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

}  // namespace

unsigned long current_thread_id() { return static_cast<unsigned long>(current_tid()); }

void thread_name(unsigned long thread, char* out, unsigned long size)
{
    read_thread_name(static_cast<pid_t>(thread), out, size);
}

void write_other_threads(unsigned long self) { dump_other_threads(static_cast<pid_t>(self)); }

// SA_RESTART lets restartable system calls in the interrupted threads resume instead of failing
// with EINTR.
void install_platform_handlers() { install_handler(DUMP_SIGNAL, dump_signal_handler, SA_RESTART); }

}  // namespace kavro::base::crash_detail
