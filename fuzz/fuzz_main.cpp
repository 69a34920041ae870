// The libFuzzer entry points of one target; KAVRO_FUZZ_TARGET names its harness function.
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <QCoreApplication>

#include <spdlog/sinks/sink.h>

#include "config/app_logging.h"
#include "harness.h"

namespace {

std::filesystem::path& home()
{
    static std::filesystem::path path;
    return path;
}

void remove_home()
{
    std::error_code ec;
    std::filesystem::remove_all(home(), ec);
}

// Logging installs the program's own crash dumps; libFuzzer and the sanitizers must keep
// theirs, or a crash would leave no report and no crash input.
void set_up_logging_quietly()
{
    const std::array<int, 5> fatal_signals{SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL};
    std::array<struct sigaction, 5> saved{};
    for (std::size_t i = 0; i < fatal_signals.size(); ++i) {
        sigaction(fatal_signals[i], nullptr, &saved[i]);
    }
    const auto logger = kavro::config::setup_logging();
    for (std::size_t i = 0; i < fatal_signals.size(); ++i) {
        sigaction(fatal_signals[i], &saved[i], nullptr);
    }
    std::set_terminate([] { std::abort(); });
    for (const auto& sink : logger->sinks()) {
        sink->set_level(spdlog::level::off);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    // The sign-in prints its prompt on every run; keep libFuzzer's own output readable.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::fprintf(stderr, "cannot silence stdout\n");
    }
    // tmpfs when there is one: every input is written to disk and replaced atomically.
    const std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    home() = base / ("kavro-fuzz-" + std::to_string(::getpid()));
    std::atexit(remove_home);
    kavro::fuzz::prepare(home());
    set_up_logging_quietly();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return kavro::fuzz::KAVRO_FUZZ_TARGET(data, size);
}
