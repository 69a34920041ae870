#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include <spdlog/formatter.h>
#include <spdlog/logger.h>

// One rotating log file for every named logger, a console copy from INFO up, the Qt
// message handler, uncaught-error logging and native crash dumps.
namespace kavro::config {

inline constexpr const char* LOG_FILENAME = "kavro.log";
inline constexpr const char* FAULT_FILENAME = "kavro-fault.log";
inline constexpr std::size_t LOG_MAX_BYTES = 2'000'000;
inline constexpr std::size_t LOG_BACKUP_COUNT = 3;

std::filesystem::path log_path();
std::filesystem::path fault_path();

// Sets everything up once and returns the "kavro" logger; later calls change nothing.
// Throws when the per-user directory or the log file cannot be created.
std::shared_ptr<spdlog::logger> setup_logging();

// The lowest level the console copy shows, INFO unless changed; in force from the set-up on
// when called before it, at once when called after.
void set_console_level(spdlog::level::level_enum level);

// Sets up logging first if needed, then returns the named logger ("kavro.api", …), whose
// records land in the same file and console as "kavro"'s.
std::shared_ptr<spdlog::logger> get_logger(const std::string& name = "kavro");

// "2024-05-01 13:45:12 [WARNING ] kavro.api: message" and "[WARNING] message".
std::unique_ptr<spdlog::formatter> make_file_formatter();
std::unique_ptr<spdlog::formatter> make_console_formatter();

// A yes or no in a log text: "True" or "False", the words the log has always used and its
// readers look for.
inline const char* py_bool(bool value) { return value ? "True" : "False"; }

// Logs `message` with the report of the exception being handled on the following lines.
// Call it inside a catch block.
void log_exception(spdlog::logger& logger, spdlog::level::level_enum level, const std::string& message);

// Logs `message` with an error report already in text form (a job's error signal) on the
// following lines.
void log_with_report(spdlog::logger& logger, spdlog::level::level_enum level, const std::string& message,
                     const std::string& report);

// The one way an error nothing else caught is recorded: CRITICAL "Uncaught exception" with
// the report of the exception being handled. Call it inside a catch block.
void log_uncaught_exception();

}  // namespace kavro::config
