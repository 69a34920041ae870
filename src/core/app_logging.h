#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <spdlog/logger.h>

// One rotating log file for every named logger, a console copy from INFO up, the Qt
// message handler, uncaught-error logging and native crash dumps.
namespace kavro::core {

inline constexpr const char* LOG_FILENAME = "kavro.log";
inline constexpr const char* FAULT_FILENAME = "kavro-fault.log";

std::filesystem::path log_path();
std::filesystem::path fault_path();

// Sets everything up once and returns the "kavro" logger; later calls change nothing.
std::shared_ptr<spdlog::logger> setup_logging();

// Sets up logging first if needed, then returns the named logger ("kavro.api", …), whose
// records land in the same file and console as "kavro"'s.
std::shared_ptr<spdlog::logger> get_logger(const std::string& name = "kavro");

}  // namespace kavro::core
