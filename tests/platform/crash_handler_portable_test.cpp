/*
 * Forks a child that turns on crash dumps and crashes on a named thread, then checks from the
 * parent how the child died and what it left in the fault file. Each parameter pairs a way to
 * crash with the signal expected from it. The parent must wait for the child before it reads the
 * file, and reads it before deleting the folder.
 */
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/crash_handler.h"
#include "support/crash_triggers.h"

// The crash capture built for POSIX systems other than Linux, run here in a child process.
namespace kavro::base {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened yields an empty string, so a missing dump shows up as a failed
// marker check.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct PortableCase
{
    const char* name;
    int sig;
    bool overflow;
};

void PrintTo(const PortableCase& c, std::ostream* os) { *os << c.name << " (signal " << c.sig << ")"; }

class PortableCrashDump : public ::testing::TestWithParam<PortableCase>
{
};

TEST_P(PortableCrashDump, WritesTheSignalAndTheCrashingThreadsStack)
{
    const auto& c = GetParam();
    // The process id keeps parallel runs apart.
    const fs::path dir = fs::temp_directory_path() / ("kavro-portable-crash-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path fault = dir / "kavro-fault.log";

    const pid_t pid = ::fork();
    // The child leaves only by a signal or _exit, never returning into gtest. Exit status 3 means
    // the dumps could not be enabled, 4 that the crash did not happen; the alarm ends a child that
    // hangs.
    if (pid == 0) {
        ::alarm(30);
        try {
            base::enable_crash_dumps(fault);
        } catch (...) {
            ::_exit(3);
        }
        std::thread crasher([&] {
            ::pthread_setname_np(::pthread_self(), "crasher");
            base::prepare_thread_for_crash_dumps();
            // Tested first because an overflow expects SIGSEGV too, just like the null write.
            if (c.overflow) {
                test::overflow_stack(0);
            }
            if (c.sig == SIGABRT) {
                std::abort();
            }
            test::write_through_null();
        });
        crasher.join();
        ::_exit(4);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const std::string text = read_file(fault);
    // Done before the assertions, since a failing ASSERT returns at once and would leave the
    // folder behind.
    fs::remove_all(dir);

    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.sig);
    const auto marker = text.find(base::FAULT_SESSION_MARKER);
    ASSERT_NE(marker, std::string::npos) << text;
    EXPECT_NE(text.find(std::string("Fatal signal ") + std::to_string(c.sig) + " (", marker), std::string::npos)
        << text;
    // Each search starts at an earlier match, so the order of the sections is checked as well.
    const auto crashed = text.find("\"crasher\" (crashed):\n", marker);
    ASSERT_NE(crashed, std::string::npos) << text;
    EXPECT_NE(text.find("kavro_tests_crash_portable(", crashed), std::string::npos) << "stack frames expected\n"
                                                                                    << text;
    EXPECT_NE(text.find("not captured on this platform", crashed), std::string::npos) << text;
    EXPECT_NE(text.find("=== end of crash dump ===", crashed), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Signals, PortableCrashDump,
                         ::testing::Values(PortableCase{"Segv", SIGSEGV, false}, PortableCase{"Abort", SIGABRT, false},
                                           PortableCase{"StackOverflow", SIGSEGV, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavro::base
