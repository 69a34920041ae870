/*
 * Builds the process's spdlog loggers around one shared file sink and one stderr sink. The first
 * call to setup_logging() or get_logger() creates the root logger and reports configuration
 * warnings through it; further named loggers reuse the root's sinks. One mutex guards both the
 * setup and the registry lookups made here.
 */
#include "core/app_logging.h"

#include <mutex>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "config/config.h"

namespace kavro::core {

namespace {

std::mutex& setup_mutex()
{
    // Created on first use, so a logger requested during static initialization still finds it.
    static std::mutex m;
    return m;
}

std::shared_ptr<spdlog::logger>& setup_marker()
{
    static std::shared_ptr<spdlog::logger> marker;
    return marker;
}

}  // namespace

std::filesystem::path log_path() { return config::settings().USER_CONFIG_DIR / LOG_FILENAME; }
std::filesystem::path fault_path() { return config::settings().USER_CONFIG_DIR / FAULT_FILENAME; }

std::shared_ptr<spdlog::logger> setup_logging()
{
    std::lock_guard lock(setup_mutex());
    if (setup_marker()) {
        return setup_marker();
    }
    config::ensure_dirs();
    auto file = std::make_shared<spdlog::sinks::basic_file_sink_mt>(log_path().string());
    file->set_level(spdlog::level::debug);
    file->set_pattern("%Y-%m-%d %H:%M:%S [%-8l] %n: %v");
    auto console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    console->set_level(spdlog::level::info);
    console->set_pattern("[%l] %v");
    auto logger = std::make_shared<spdlog::logger>("kavro", spdlog::sinks_init_list{file, console});
    logger->set_level(spdlog::level::debug);
    // Flushing at each accepted record leaves little in the buffer if the process dies.
    logger->flush_on(spdlog::level::debug);
    spdlog::register_logger(logger);
    setup_marker() = logger;
    for (const auto& warning : config::settings().warnings) {
        logger->warn("{}", warning);
    }
    return logger;
}

std::shared_ptr<spdlog::logger> get_logger(const std::string& name)
{
    // Must run before the lock below: setup_logging() takes the same non-recursive mutex and would
    // deadlock.
    auto root = setup_logging();
    if (name == "kavro") {
        return root;
    }
    std::lock_guard lock(setup_mutex());
    // spdlog throws when a name is registered twice, hence lookup and registration under one lock.
    if (auto existing = spdlog::get(name)) {
        return existing;
    }
    auto child = std::make_shared<spdlog::logger>(name, root->sinks().begin(), root->sinks().end());
    child->set_level(spdlog::level::debug);
    child->flush_on(spdlog::level::debug);
    spdlog::register_logger(child);
    return child;
}

}  // namespace kavro::core
