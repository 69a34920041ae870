/*
 * Kills a forked child with a chosen signal and reads what the crash handler left in the fault
 * log. crash_child sets up the dump file and three threads in the child, trigger raises the fault
 * on one of them, and the wait status goes back to the parent. The parameterised test then checks
 * that the child died from that same signal and that the dump lists the threads after the session
 * marker.
 */
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/crash_handler.h"
#include "base/errors.h"
#include "base/rotating_file_sink.h"
#include "support/crash_triggers.h"
#include "support/test_support.h"

namespace kavro::base {
namespace {

namespace fs = std::filesystem;

// Volatile keeps the compiler from working out the division at build time, so it happens at run
// time and raises SIGFPE on x86.
volatile int g_zero = 0;

// The faults are meant: under UndefinedBehaviorSanitizer they must still reach the signal
// handler instead of being reported and stopped as undefined behaviour.
__attribute__((no_sanitize("undefined"))) void trigger(int sig, const fs::path& scratch)
{
    switch (sig) {
    case SIGSEGV: {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
        break;
    }
    case SIGFPE: {
        volatile int seven = 7;
        volatile int result = seven / g_zero;
        (void)result;
        break;
    }
    case SIGILL:
        __builtin_trap();
    case SIGBUS: {
        // Touching a shared mapping past the end of its (empty) file.
        const int fd = ::open(scratch.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        // Mapping 4096 bytes of an empty file succeeds; the fault comes only with the store below,
        // which has no file page behind it.
        auto* page = static_cast<volatile char*>(::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        page[0] = 1;
        break;
    }
    case SIGABRT:
        std::abort();
    default:
        break;
    }
}

// Forks a child that enables crash dumps into `fault`, starts a sleeping thread and a
// crashing thread (three threads with the main one, which waits in join) and dies from
// `sig`. Returns the child's wait status.
int crash_child(const fs::path& fault, int sig, bool overflow = false)
{
    // The child has to end by a signal or _exit, since returning from here would run the remaining
    // tests a second time in the copy.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(30);
        try {
            base::enable_crash_dumps(fault);
        } catch (...) {
            ::_exit(3);
        }
        std::atomic<bool> sleeper_up{false};
        std::thread sleeper([&] {
            ::pthread_setname_np(::pthread_self(), "sleeper");
            sleeper_up = true;
            for (;;) {
                ::pause();
            }
        });
        // The sleeper sets its name before the flag, so once this loop ends the dump can find it
        // under "sleeper".
        while (!sleeper_up) {
            std::this_thread::yield();
        }
        std::thread crasher([&] {
            ::pthread_setname_np(::pthread_self(), "crasher");
            // Runs on the crashing thread itself and before the fault: an alternate signal stack
            // belongs to one thread, and a handler cannot run on a stack that is already used up.
            base::prepare_thread_for_crash_dumps();
            if (overflow) {
                test::overflow_stack(0);
            }
            trigger(sig, fault.parent_path() / "scratch");
        });
        crasher.join();
        // The sleeper never returns, so if the trigger comes back without a fault this join blocks
        // until the 30-second alarm ends the child, and the test sees SIGALRM instead of the
        // expected signal.
        sleeper.join();
        ::_exit(4);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

int count_lines_starting(const std::string& text, const std::string& prefix)
{
    int count = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return count;
}

struct SignalCase
{
    const char* name;
    int sig;
    bool overflow;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name << " (signal " << c.sig << ")"; }

class CrashDump : public ::testing::TestWithParam<SignalCase>
{
};

TEST_P(CrashDump, WritesEveryThreadAfterTheMarkerAndKeepsTheSignal)
{
    const auto& c = GetParam();
    test::ScopedHome home;
    const auto fault = home.dir() / "fault.log";
    test::write_file(fault, "previous session\n");

    const int status = crash_child(fault, c.sig, c.overflow);
    // A plain exit fails here: a child that could not enable the dumps leaves with code 3, printed
    // as raw status 768.
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.sig);

    const auto text = test::read_file(fault);
    // Earlier log content must survive, with one blank line between it and the marker.
    const auto marker = text.find(std::string("previous session\n\n") + base::FAULT_SESSION_MARKER + "\n");
    ASSERT_NE(marker, std::string::npos) << text;
    const auto dump = text.substr(marker);
    EXPECT_EQ(count_lines_starting(dump, "Thread "), 3) << dump;
    EXPECT_NE(dump.find("\"crasher\" (crashed):\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"sleeper\":\n"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("did not answer"), std::string::npos) << dump;
    EXPECT_NE(dump.find(std::string("Fatal signal ") + std::to_string(c.sig) + " ("), std::string::npos);
    EXPECT_NE(dump.find("=== end of crash dump ==="), std::string::npos);
    EXPECT_NE(dump.find("kavro_tests_base("), std::string::npos) << "stack frames expected";
}

INSTANTIATE_TEST_SUITE_P(Signals, CrashDump,
                         ::testing::Values(SignalCase{"Segv", SIGSEGV, false}, SignalCase{"Abort", SIGABRT, false},
                                           SignalCase{"Fpe", SIGFPE, false}, SignalCase{"Bus", SIGBUS, false},
                                           SignalCase{"Ill", SIGILL, false},
                                           SignalCase{"StackOverflow", SIGSEGV, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavro::base
