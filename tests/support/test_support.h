#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "config/config.h"

namespace kavro::test {

// Points every path of the program at a fresh directory for the lifetime of the object,
// restoring the previous settings afterwards.
class ScopedHome
{
public:
    ScopedHome();
    explicit ScopedHome(const config::Settings& base);
    ~ScopedHome();
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

    const std::filesystem::path& dir() const { return m_dir; }
    config::Settings& settings() { return m_settings; }
    // Re-applies settings() after a test changed it.
    void apply();

private:
    std::filesystem::path m_dir;
    config::Settings m_previous;
    config::Settings m_settings;
};

// Local time in the zone `tz` (an Olson name) for the lifetime of the object, so that a test
// tells local time from UTC whatever zone the machine is in.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char* tz);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> m_previous;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& text);
std::filesystem::path fixture(const std::string& name);

}  // namespace kavro::test
