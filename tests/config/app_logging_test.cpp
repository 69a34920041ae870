/*
 * Checks logging by its effects: records are logged, then the log file and the captured standard
 * error are read back as text and compared with the expected layout. The logger "kavro" and its
 * sinks are built once per process, so tests in one process share them, and a test that must see
 * the first setup skips itself when spdlog already knows that name. The helpers therefore ask the
 * live sinks where the file is. Two tests fork, because their subject could hang or has to die.
 * The error report and rotation tests do without the shared logger.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <QMessageLogger>

#include "base/crash_handler.h"
#include "base/errors.h"
#include "base/rotating_file_sink.h"
#include "config/app_logging.h"
#include "config/config.h"
#include "support/test_support.h"

namespace kavro::config {
namespace {

// The file the configured loggers really write to (tests in one process may have moved
// the per-user directory since logging was set up).
std::filesystem::path active_log_file()
{
    for (const auto& sink : config::setup_logging()->sinks()) {
        // The cast yields null for the console sink, so only the rotating file sink answers.
        if (const auto file = std::dynamic_pointer_cast<base::RotatingFileSink>(sink)) {
            return file->path();
        }
    }
    // An empty path means that logging runs without a file sink.
    return {};
}

// The current file and its backups, oldest first: repeated runs may rotate the log.
std::string whole_log()
{
    std::string text;
    // Higher numbers are older, so counting down gives time order: with three backups the text is
    // .3, .2, .1 and then the current file.
    for (int n = static_cast<int>(config::LOG_BACKUP_COUNT); n >= 1; --n) {
        auto backup = active_log_file();
        // += joins the suffix to the file name itself, where /= would start a new path component.
        backup += "." + std::to_string(n);
        if (std::filesystem::exists(backup)) {
            text += test::read_file(backup);
        }
    }
    return text + test::read_file(active_log_file());
}

// Splits at newlines and drops them; a final newline adds no empty last line.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Sends everything written to standard error to a file while alive.
class StderrCapture
{
public:
    // Works on descriptor 2 rather than on the stream, so whatever writes to standard error is
    // caught, whichever library does it. The process id in the name keeps test processes running
    // side by side apart.
    StderrCapture()
        : m_path(std::filesystem::temp_directory_path() / ("kavro-stderr-" + std::to_string(::getpid())))
    {
        // Text still buffered from before would otherwise end up in the capture file.
        std::fflush(stderr);
        m_saved = ::dup(2);
        // Mode "w" empties the file, so a later capture in the same process starts afresh.
        std::FILE* f = std::fopen(m_path.c_str(), "w");
        ::dup2(::fileno(f), 2);
        // Only the extra descriptor closes here; descriptor 2 keeps the file open.
        std::fclose(f);
    }
    ~StderrCapture() { restore(); }

    std::string text()
    {
        // Ends the capture before reading: the flush in restore() brings buffered text into the
        // file, and later output goes to the real standard error again.
        restore();
        return test::read_file(m_path);
    }

private:
    void restore()
    {
        // m_saved is -1 once standard error is back, so the destructor does nothing after text()
        // has already restored it.
        if (m_saved >= 0) {
            // Must come before descriptor 2 is switched back, or buffered text would miss the
            // file.
            std::fflush(stderr);
            ::dup2(m_saved, 2);
            ::close(m_saved);
            m_saved = -1;
        }
    }

    std::filesystem::path m_path;
    // Copy of the original descriptor 2, owned by this object until restore() closes it.
    int m_saved = -1;
};

// The banner is four lines: a rule, the log path, the crash dump path and a rule. A second setup
// call must return the same logger and add no second banner.
TEST(SetupLogging, RunsOnceWithOneBannerAndTwoSinks)
{
    const auto first = config::setup_logging();
    const auto second = config::setup_logging();
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->name(), "kavro");
    EXPECT_EQ(first->sinks().size(), 2U);

    const auto lines = lines_of(whole_log());
    const std::string rule = " [INFO    ] kavro: " + std::string(64, '=');
    int banners = 0;
    // Written as i + 2 < size because size() - 2 would wrap around for a log of fewer than two
    // lines.
    for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
        if (lines[i].find("Kavro logging initialized -> ") == std::string::npos) {
            continue;
        }
        ++banners;
        // Stops the test if the banner is the first line, since i - 1 would wrap around.
        ASSERT_GE(i, 1U);
        EXPECT_TRUE(lines[i - 1].ends_with(rule));
        EXPECT_TRUE(lines[i].ends_with("kavro: Kavro logging initialized -> " + active_log_file().string()));
        EXPECT_NE(lines[i + 1].find("kavro: Native crash dumps -> "), std::string::npos);
        EXPECT_TRUE(lines[i + 1].ends_with(std::string("/") + config::FAULT_FILENAME));
        EXPECT_TRUE(lines[i + 2].ends_with(rule));
    }
    EXPECT_EQ(banners, 1);
}

TEST(GetLogger, SetsUpFirstAndSharesTheApplicationSinks)
{
    // Has to be read before get_logger, which creates the logger when it is absent.
    const bool was_set_up = spdlog::get("kavro") != nullptr;
    const auto api = config::get_logger("kavro.api");
    EXPECT_EQ(api->name(), "kavro.api");
    const auto root = spdlog::get("kavro");
    ASSERT_NE(root, nullptr) << "get_logger must set logging up";
    // Compares shared pointers, so the loggers must hold the very same sink objects, not merely
    // equal ones.
    EXPECT_EQ(api->sinks(), root->sinks());
    EXPECT_EQ(config::get_logger("kavro.api"), api);
    // The banner is looked for only if this test caused the setup; after an earlier one it may
    // have been rotated out of the current file.
    if (!was_set_up) {
        EXPECT_NE(test::read_file(active_log_file()).find("Kavro logging initialized"), std::string::npos);
    }
}

// One level with the tag that each sink writes for it. The file pads its tags to eight characters,
// as in "[INFO    ]", while the console does not, as in "[INFO]".
struct LevelCase
{
    const char* name;
    spdlog::level::level_enum level;
    const char* file_tag;
    const char* console_tag;  // empty: the console does not get it
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class LogLayout : public ::testing::TestWithParam<LevelCase>
{
};

TEST_P(LogLayout, FileAndConsoleLinesFollowTheLayouts)
{
    const auto& c = GetParam();
    // Comes before the capture, so that output from a first setup cannot spoil the exact
    // comparison of the console text.
    const auto logger = config::get_logger("kavro.dashboard");
    static int run = 0;  // unique across --gtest_repeat
    const std::string message = std::string("layout probe ") + c.name + " " + std::to_string(++run);
    StderrCapture capture;
    logger->log(c.level, "{}", message);
    logger->flush();
    const auto console = capture.text();

    // The inner replace puts a backslash before each bracket, turning "[DEBUG   ]" into "\[DEBUG
    // \]"; unescaped, the tag would be a character class that matches a single character. The
    // message needs no escaping, as it holds only letters, digits and spaces.
    const std::regex file_line(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} )" +
                               std::regex_replace(std::string(c.file_tag), std::regex(R"([\[\]])"), R"(\$&)") +
                               " kavro\\.dashboard: " + message);
    int matches = 0;
    for (const auto& line : lines_of(test::read_file(active_log_file()))) {
        // Picks out this run's record by its ending and leaves the layout to the regex, so a wrong
        // layout fails with the line shown instead of going unnoticed.
        if (line.ends_with(message)) {
            EXPECT_TRUE(std::regex_match(line, file_line)) << line;
            ++matches;
        }
    }
    EXPECT_EQ(matches, 1);
    if (std::string(c.console_tag).empty()) {
        EXPECT_EQ(console.find(message), std::string::npos) << console;
    } else {
        EXPECT_EQ(console, std::string(c.console_tag) + " " + message + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, LogLayout,
                         ::testing::Values(LevelCase{"Debug", spdlog::level::debug, "[DEBUG   ]", ""},
                                           LevelCase{"Info", spdlog::level::info, "[INFO    ]", "[INFO]"},
                                           LevelCase{"Warning", spdlog::level::warn, "[WARNING ]", "[WARNING]"},
                                           LevelCase{"Error", spdlog::level::err, "[ERROR   ]", "[ERROR]"},
                                           LevelCase{"Critical", spdlog::level::critical, "[CRITICAL]", "[CRITICAL]"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LogException, PutsTheReportOnTheFollowingLines)
{
    const auto logger = config::get_logger("kavro.worker");
    StderrCapture capture;
    try {
        throw base::Error("HttpError", "502 from the analytics endpoint");
    } catch (...) {
        config::log_exception(*logger, spdlog::level::err, "Refresh failed");
    }
    logger->flush();
    const auto console = capture.text();

    const auto text = test::read_file(active_log_file());
    // The last match is taken because earlier runs may have left the same record in the file.
    const auto at = text.rfind("[ERROR   ] kavro.worker: Refresh failed\n");
    ASSERT_NE(at, std::string::npos);
    const auto rest = text.substr(at);
    EXPECT_NE(rest.find("\nHttpError: 502 from the analytics endpoint\n"), std::string::npos) << rest;
    // With position 0, rfind can match only at the very start, which makes this a "starts with"
    // test.
    EXPECT_EQ(console.rfind("[ERROR] Refresh failed\n", 0), 0U) << console;
    EXPECT_TRUE(console.ends_with("\nHttpError: 502 from the analytics endpoint\n")) << console;
}

// Six threads write 300 records each through one logger. A torn or mixed line fails the regex, and
// a lost one leaves the set short of 1,800.
TEST(LogFromThreads, RecordsNeverInterleave)
{
    const auto logger = config::get_logger("kavro.worker");
    constexpr int THREADS = 6;
    constexpr int RECORDS = 300;
    // Long records give an unguarded write more chance to be split by another thread.
    const std::string padding(300, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < RECORDS; ++i) {
                // Debug records reach the file but not the console, so the probe does not flood
                // the test output.
                logger->debug("interleave-probe t{} i{} {}", t, i, padding);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const std::regex whole(
        R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \[DEBUG   \] kavro\.worker: interleave-probe t\d i\d+ x{300})");
    std::set<std::string> seen;
    for (const auto& line : lines_of(whole_log())) {
        if (line.find("interleave-probe") != std::string::npos) {
            ASSERT_TRUE(std::regex_match(line, whole)) << line;
            // Cutting off the time stamp lets records repeated by another run in the same process
            // collapse into one entry, so the count stays 1,800.
            seen.insert(line.substr(line.find("interleave-probe")));
        }
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(THREADS * RECORDS));
}

// One Qt message and the log line it must become. A null file stands for a message without a
// location, whose line must end right after the text.
struct QtCase
{
    const char* name;
    QtMsgType type;
    const char* file;
    int line;
    const char* expected;
};

void PrintTo(const QtCase& c, std::ostream* os) { *os << c.name; }

class QtMessages : public ::testing::TestWithParam<QtCase>
{
};

TEST_P(QtMessages, BecomeRecordsOnTheApplicationLogger)
{
    const auto& c = GetParam();
    config::setup_logging();
    const std::string message = std::string("qt probe ") + c.name;
    QMessageLogger logger(c.file, c.line, nullptr);
    if (c.type == QtWarningMsg) {
        logger.warning("%s", message.c_str());
    } else if (c.type == QtCriticalMsg) {
        logger.critical("%s", message.c_str());
    } else {
        logger.debug("%s", message.c_str());
    }
    // Nothing is flushed first, so the record must be in the file by the time Qt's call returns.
    const auto text = test::read_file(active_log_file());
    // The added newline pins the end of the line: a stray location after the text would fail the
    // case.
    EXPECT_NE(text.find(std::string(c.expected) + "\n"), std::string::npos) << c.expected;
}

INSTANTIATE_TEST_SUITE_P(
    Table, QtMessages,
    ::testing::Values(QtCase{"WarningWithLocation", QtWarningMsg, "src/ui/x.cpp", 42,
                             "[WARNING ] kavro: [Qt] qt probe WarningWithLocation (src/ui/x.cpp:42)"},
                      QtCase{"WarningWithoutLocation", QtWarningMsg, nullptr, 0,
                             "[WARNING ] kavro: [Qt] qt probe WarningWithoutLocation"},
                      QtCase{"CriticalIsError", QtCriticalMsg, "a.cpp", 7,
                             "[ERROR   ] kavro: [Qt] qt probe CriticalIsError (a.cpp:7)"},
                      QtCase{"DebugIsDebug", QtDebugMsg, nullptr, 0, "[DEBUG   ] kavro: [Qt] qt probe DebugIsDebug"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SetupLogging, LogsUnusableEnvironmentSettingsAsWarnings)
{
    // Setup happens once per process, so its startup warnings cannot be provoked a second time.
    if (spdlog::get("kavro") != nullptr) {
        GTEST_SKIP() << "logging was set up earlier in this process";
    }
    ::setenv("PROJECT_KAVRO_OAUTH_PORT", "abc", 1);
    // The bad port is read from the environment here, and the warning about it has to wait in the
    // settings until setup_logging can write it.
    config::override_settings(config::compute_settings(config::process_environment(), config::current_platform()));
    ::unsetenv("PROJECT_KAVRO_OAUTH_PORT");
    config::setup_logging();
    const auto text = test::read_file(config::log_path());
    const auto banner_end = text.find("Native crash dumps -> ");
    const auto warning = text.find("[WARNING ] kavro: PROJECT_KAVRO_OAUTH_PORT is not a whole number ('abc')");
    ASSERT_NE(warning, std::string::npos) << text;
    // Also fails when the banner is absent, since npos is larger than any position.
    EXPECT_LT(banner_end, warning);
}

TEST(SetupLogging, WarnsOfUnavailableCrashDumpsBeforeTheBanner)
{
    if (spdlog::get("kavro") != nullptr) {
        GTEST_SKIP() << "logging was set up earlier in this process";
    }
    // Must precede setup, so that the log and the crash dump file are looked for under the
    // temporary home.
    test::ScopedHome home;
    // A directory where the crash-dump file should be: it cannot be opened for writing.
    std::filesystem::create_directories(home.dir() / config::FAULT_FILENAME);
    config::setup_logging();
    const auto text = test::read_file(config::log_path());
    const auto warning = text.find("[WARNING ] kavro: Could not enable faulthandler: ");
    const auto banner = text.find("Kavro logging initialized -> ");
    ASSERT_NE(warning, std::string::npos) << text;
    ASSERT_NE(banner, std::string::npos) << text;
    EXPECT_LT(warning, banner) << text;
}

TEST(ErrorReport, NamesTheThrownTypeAsTheSourceDoes)
{
    try {
        throw std::out_of_range("index 7");
    } catch (const std::exception& e) {
        // The exception is caught by its base class, yet the report must name the type really
        // thrown. "raised as" carries the full C++ name, while the last line has the short name
        // and the message.
        const std::string report = base::error_report(e);
        EXPECT_NE(report.find("raised as std::out_of_range\n"), std::string::npos) << report;
        EXPECT_TRUE(report.ends_with("\nout_of_range: index 7")) << report;
    }
    try {
        throw base::Error("HttpError", "502");
    } catch (const std::exception& e) {
        // The C++ type is named here, not the "HttpError" label the error was built with.
        EXPECT_NE(base::error_report(e).find("raised as kavro::base::Error\n"), std::string::npos)
            << base::error_report(e);
    }
    try {
        throw 42;
    } catch (...) {
        // An int has no message and no std::exception base, so the report ends with the type
        // alone.
        const std::string report = base::current_exception_report();
        EXPECT_NE(report.find("raised as int\n"), std::string::npos) << report;
        EXPECT_TRUE(report.ends_with("\nint")) << report;
    }
}

// A FIFO has no reader: opening it to write would block the start before the first record.
TEST(SetupLogging, FifosNamedLikeTheLogAndFaultFilesAreSkippedWithAWarning)
{
    if (spdlog::get("kavro") != nullptr) {
        GTEST_SKIP() << "logging was set up earlier in this process";
    }
    test::ScopedHome home;
    ASSERT_EQ(::mkfifo(config::log_path().c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(config::fault_path().c_str(), 0600), 0);
    int err[2];
    ASSERT_EQ(::pipe(err), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child does the setup, with its standard error going into the pipe. The alarm kills it if
    // opening a FIFO blocks, and _exit leaves without running the parent's test machinery a second
    // time.
    if (child == 0) {
        ::close(err[0]);
        ::dup2(err[1], 2);
        ::alarm(30);
        const auto logger = config::setup_logging();
        logger->info("still here");
        ::_exit(logger->sinks().size() == 1 ? 0 : 4);
    }
    ::close(err[1]);
    std::string text;
    char buffer[4096];
    // Reads until end of file, which comes once the child is gone and the parent has closed its
    // own write end. Reading before waitpid keeps a full pipe from blocking the child.
    for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(err[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by the alarm did not exit normally, so a blocked start ends up here.
    ASSERT_TRUE(WIFEXITED(status)) << "the start blocked or crashed: " << status << "\n" << text;
    // Status 0 means that the child had one sink, the console; 4 means another number.
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_NE(
        text.find("[WARNING] " + config::log_path().string() + " is not a regular file; logging to the console only"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("[WARNING] Could not enable faulthandler: " + config::fault_path().string() +
                        " is not a regular file"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("still here"), std::string::npos);
    // Setup must leave the FIFO in place and not replace it with a regular file.
    EXPECT_EQ(std::filesystem::status(config::log_path()).type(), std::filesystem::file_type::fifo);
}

// The crash capture of base/ and the application's log together: an uncaught exception is
// logged before the dump is written.
TEST(UncaughtError, TerminateLogsItThenTheCrashDumpRuns)
{
    const auto logger = config::setup_logging();  // before ScopedHome, whose directory goes away
    test::ScopedHome home;
    std::filesystem::path log_file;
    for (const auto& sink : logger->sinks()) {
        if (const auto file = std::dynamic_pointer_cast<base::RotatingFileSink>(sink)) {
            log_file = file->path();
        }
    }
    const auto fault = home.dir() / "terminate-fault.log";

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(30);
        base::enable_crash_dumps(fault);
        // An exception that leaves a thread's function calls std::terminate, so the _exit(4) below
        // is reached only if the process survives it.
        std::thread job([] { throw base::Error("QuotaError", "daily quota used up"); });
        job.join();
        ::_exit(4);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    // Tells the abort after terminate from a death by the alarm, which would show SIGALRM.
    EXPECT_EQ(WTERMSIG(status), SIGABRT);

    const auto text = test::read_file(log_file);
    const auto at = text.rfind("[CRITICAL] kavro: Uncaught exception\n");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_NE(text.find("\nQuotaError: daily quota used up\n", at), std::string::npos) << text.substr(at);
    EXPECT_NE(test::read_file(fault).find(" (crashed):\n"), std::string::npos);
}

// The application's limits on base's rotating file, with bare messages so sizes are exact.
TEST(Rotation, KeepsThreeBackupsOfTwoMillionBytesNewestFirst)
{
    test::ScopedHome home;
    const auto log = home.dir() / "kavro.log";
    const auto backup = [&log](int n) { return std::filesystem::path(log.string() + "." + std::to_string(n)); };
    auto sink = std::make_shared<base::RotatingFileSink>(log, LOG_MAX_BYTES, LOG_BACKUP_COUNT);
    // The message alone is written, so a record is one digit, 998 letters and a newline: 1,000
    // bytes.
    sink->set_pattern("%v");
    spdlog::logger logger("kavro", sink);
    const std::string body(999, 'r');  // 1,000 bytes a record: 2,000 records fill a file
    for (int generation = 0; generation < 5; ++generation) {
        for (int i = 0; i < 2000; ++i) {
            logger.info("{}{}", generation, body.substr(1));
        }
    }
    // Generation g fills 1,999 records of its file; each later file starts with the 2,000th.
    EXPECT_LT(std::filesystem::file_size(log), LOG_MAX_BYTES);
    // The 10,000 records, counted from 0, fill five files of 1,999 and leave 5 in a sixth. Backup
    // 3 starts at record 3998 (generation 1), backup 1 at 7996 (generation 3) and the current file
    // at 9995 (generation 4). Each backup holds 1,999,000 bytes, inside the two bounds.
    for (int n = 1; n <= 3; ++n) {
        ASSERT_TRUE(std::filesystem::exists(backup(n))) << n;
        EXPECT_LT(std::filesystem::file_size(backup(n)), LOG_MAX_BYTES);
        EXPECT_GT(std::filesystem::file_size(backup(n)), LOG_MAX_BYTES - 2000);
    }
    // The first file, records 0 to 1998, was the fourth oldest and had to be dropped.
    EXPECT_FALSE(std::filesystem::exists(backup(4)));
    EXPECT_EQ(test::read_file(backup(3)).front(), '1');
    // A backup ends with a complete record: rotation happens between records, not inside one.
    EXPECT_EQ(test::read_file(backup(1)).back(), '\n');
    EXPECT_EQ(test::read_file(log).front(), '4');
    EXPECT_EQ(test::read_file(backup(1)).substr(0, 1), "3");
}

}  // namespace
}  // namespace kavro::config
