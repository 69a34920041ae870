/*
 * Sends log records to stderr and, where the log file is usable, to a rotating file, through sinks
 * that all loggers made here share. The first call to setup_logging, directly or through
 * get_logger, builds the sinks, hooks in Qt's messages, std::terminate and crash dumps, and sets
 * the marker; later calls find the marker and return the same logger. Loggers pass on everything
 * from debug up and each sink filters by its own level, so the console can be made quieter without
 * losing records in the file.
 */
#include "config/app_logging.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string_view>
#include <vector>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <QString>
#include <QtGlobal>

#include "base/crash_handler.h"
#include "base/errors.h"
#include "base/file_checks.h"
#include "base/rotating_file_sink.h"
#include "config/config.h"

namespace kavro::config {

namespace {

constexpr std::string_view level_word(spdlog::level::level_enum level)
{
    switch (level) {
    case spdlog::level::trace:
        return "TRACE";
    case spdlog::level::debug:
        return "DEBUG";
    case spdlog::level::info:
        return "INFO";
    case spdlog::level::warn:
        return "WARNING";
    case spdlog::level::err:
        return "ERROR";
    case spdlog::level::critical:
        return "CRITICAL";
    default:
        return "";
    }
}

// spdlog's compiled library cannot rename its levels, and it does not pad custom flags,
// so this flag writes the upper-case word and honours "%-8*"-style padding itself.
class LevelWordFlag final : public spdlog::custom_flag_formatter
{
public:
    // Pads but never cuts: with "%-8*", INFO gets four spaces after it and CRITICAL fits exactly.
    // Without a width, as in "%*", nothing is added.
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override
    {
        const auto word = level_word(msg.level);
        const std::size_t width = padinfo_.enabled() ? padinfo_.width_ : 0;
        const std::size_t fill = width > word.size() ? width - word.size() : 0;
        using Side = spdlog::details::padding_info::pad_side;
        const std::size_t before = padinfo_.side_ == Side::left ? fill : padinfo_.side_ == Side::center ? fill / 2 : 0;
        dest.append(std::string(before, ' '));
        dest.append(word.data(), word.data() + word.size());
        dest.append(std::string(fill - before, ' '));
    }

    // The padding need not be copied: the pattern formatter sets it on the clones it makes while
    // compiling a pattern.
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelWordFlag>(); }
};

std::unique_ptr<spdlog::formatter> make_formatter(const std::string& pattern)
{
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, "\n");
    // The flag has to be added before the pattern is set, since set_pattern compiles the pattern
    // with the flags known by then.
    formatter->add_flag<LevelWordFlag>('*').set_pattern(pattern);
    return formatter;
}

// Being a function-local static, it is constructed on first use, so a logger requested while other
// globals are still being initialised finds it ready.
std::mutex& setup_mutex()
{
    static std::mutex m;
    return m;
}

// Kept apart from the sink so that a level chosen before set-up is remembered and applied when the
// console sink is created.
std::atomic<spdlog::level::level_enum>& console_level()
{
    static std::atomic<spdlog::level::level_enum> level{spdlog::level::info};
    return level;
}

// The set-up marker: empty until the first set-up, then the "kavro" logger for good.
std::shared_ptr<spdlog::logger>& setup_marker()
{
    static std::shared_ptr<spdlog::logger> marker;
    return marker;
}

spdlog::level::level_enum qt_level(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return spdlog::level::debug;
    case QtInfoMsg:
        return spdlog::level::info;
    case QtWarningMsg:
        return spdlog::level::warn;
    case QtCriticalMsg:
        return spdlog::level::err;
    case QtFatalMsg:
        return spdlog::level::critical;
    }
    return spdlog::level::info;
}

void qt_message_handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Messages that come before the marker is set are dropped. Starting the set-up from here
    // instead could deadlock, because setup_logging installs this handler while holding the mutex.
    const auto logger = setup_marker();
    if (!logger) {
        return;
    }
    std::string text = "[Qt] " + message.toStdString();
    if (context.file != nullptr && context.file[0] != '\0') {
        text += " (" + std::string(context.file) + ":" + std::to_string(context.line) + ")";
    }
    // The text is passed as an argument, not as the format, so braces in a Qt message are printed
    // as they are.
    logger->log(qt_level(type), "{}", text);
    // Qt ends the program once the handler returns from a fatal message.
    if (type == QtFatalMsg) {
        logger->flush();
    }
}

[[noreturn]] void terminate_handler()
{
    static std::atomic<bool> entered{false};
    // Only the first entry logs. Another thread that terminates meanwhile, or a second failure
    // while logging, goes straight to abort.
    if (!entered.exchange(true)) {
        try {
            // std::terminate can also be called with no exception in flight, for example when a
            // joinable std::thread is destroyed.
            if (std::current_exception()) {
                log_uncaught_exception();
            } else if (const auto logger = setup_marker()) {
                logger->critical("std::terminate called without an active exception");
            }
            if (const auto logger = setup_marker()) {
                logger->flush();
            }
        } catch (...) {
            // Nothing more can be done on the way out.
        }
    }
    // SIGABRT hands over to the crash dump, which ends the process.
    std::abort();
}

}  // namespace

std::filesystem::path log_path() { return config::settings().USER_CONFIG_DIR / LOG_FILENAME; }
std::filesystem::path fault_path() { return config::settings().USER_CONFIG_DIR / FAULT_FILENAME; }

// The file pads the level to eight characters, the length of CRITICAL, so the columns line up:
// "[WARNING ]" here, "[WARNING]" on the console.
std::unique_ptr<spdlog::formatter> make_file_formatter() { return make_formatter("%Y-%m-%d %H:%M:%S [%-8*] %n: %v"); }
std::unique_ptr<spdlog::formatter> make_console_formatter() { return make_formatter("[%*] %v"); }

// The lock is held throughout, so threads that arrive together wait and then get the finished
// logger. Problems met on the way are collected and logged at the end, once there is a logger to
// take them.
std::shared_ptr<spdlog::logger> setup_logging()
{
    std::lock_guard lock(setup_mutex());
    if (setup_marker()) {
        return setup_marker();
    }
    config::ensure_dirs();

    // A link in place of the log or the fault file would have them written wherever it leads.
    std::vector<std::filesystem::path> links_replaced;
    // This must come before the file sink and the crash dumps open these paths.
    for (const auto& path : {log_path(), fault_path()}) {
        if (base::remove_symlink(path)) {
            links_replaced.push_back(path);
        }
    }

    std::vector<spdlog::sink_ptr> sinks;
    // A FIFO or a directory under the log's name would block the start or throw; the console
    // still gets every record.
    const bool log_file_usable = !base::is_unusable_file(log_path());
    if (log_file_usable) {
        auto file = std::make_shared<base::RotatingFileSink>(log_path(), LOG_MAX_BYTES, LOG_BACKUP_COUNT);
        file->set_level(spdlog::level::debug);
        file->set_formatter(make_file_formatter());
        sinks.push_back(std::move(file));
    }
    auto console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    console->set_level(console_level().load());
    console->set_formatter(make_console_formatter());
    sinks.push_back(std::move(console));

    auto logger = std::make_shared<spdlog::logger>("kavro", sinks.begin(), sinks.end());
    logger->set_level(spdlog::level::debug);
    // Every record from debug up is flushed at once, so a crash does not lose the latest lines in
    // a buffer.
    logger->flush_on(spdlog::level::debug);
    spdlog::register_logger(logger);

    std::set_terminate(terminate_handler);
    qInstallMessageHandler(qt_message_handler);

    std::string fault_problem;
    try {
        base::enable_crash_dumps(fault_path());
    } catch (const std::exception& e) {
        // Crash dumps are optional: a failure becomes a warning below and the start goes on.
        fault_problem = e.what();
    }

    // From here on the Qt and terminate handlers and set_console_level can see the logger.
    setup_marker() = logger;

    // Before the banner, whose lines would otherwise promise files that are not kept.
    for (const auto& path : links_replaced) {
        logger->warn("{} was a symbolic link; it is replaced by a regular file and its target left untouched",
                     path.string());
    }
    if (!log_file_usable) {
        logger->warn("{} is not a regular file; logging to the console only", log_path().string());
    }
    if (!fault_problem.empty()) {
        logger->warn("Could not enable faulthandler: {}", fault_problem);
    }
    const std::string rule(64, '=');
    logger->info("{}", rule);
    logger->info("Kavro logging initialized -> {}", log_path().string());
    logger->info("Native crash dumps -> {}", fault_path().string());
    logger->info("{}", rule);
    for (const auto& warning : config::settings().warnings) {
        logger->warn("{}", warning);
    }
    return logger;
}

// Child loggers use the root's sink objects rather than their own, so the log file has one writer
// that tracks its size and rotates it, and a console level change reaches every child.
std::shared_ptr<spdlog::logger> get_logger(const std::string& name)
{
    auto root = setup_logging();
    if (name == "kavro") {
        return root;
    }
    // setup_logging has released the mutex by now; it is not recursive, so it could not be held
    // across that call. Lookup and registration share one lock because spdlog throws when a name
    // is registered twice.
    std::lock_guard lock(setup_mutex());
    if (auto existing = spdlog::get(name)) {
        return existing;
    }
    auto child = std::make_shared<spdlog::logger>(name, root->sinks().begin(), root->sinks().end());
    child->set_level(spdlog::level::debug);
    child->flush_on(spdlog::level::debug);
    spdlog::register_logger(child);
    return child;
}

void set_console_level(spdlog::level::level_enum level)
{
    // Stored before locking: a set-up running in another thread either reads the new level or has
    // its finished sink updated below.
    console_level().store(level);
    std::lock_guard lock(setup_mutex());
    if (const auto logger = setup_marker()) {
        for (const auto& sink : logger->sinks()) {
            // The sink's type singles out the console; the file sink stays at debug.
            if (std::dynamic_pointer_cast<spdlog::sinks::stderr_sink_mt>(sink)) {
                sink->set_level(level);
            }
        }
    }
}

void log_exception(spdlog::logger& logger, spdlog::level::level_enum level, const std::string& message)
{
    log_with_report(logger, level, message, base::current_exception_report());
}

void log_with_report(spdlog::logger& logger, spdlog::level::level_enum level, const std::string& message,
                     const std::string& report)
{
    // Message and report form a single record, so lines from other threads cannot come between
    // them.
    logger.log(level, "{}\n{}", message, report);
}

void log_uncaught_exception() { log_exception(*get_logger(), spdlog::level::critical, "Uncaught exception"); }

}  // namespace kavro::config
