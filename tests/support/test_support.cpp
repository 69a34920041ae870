/*
 * Gives tests a throwaway settings directory and a temporary time zone, each undone by its
 * object's destructor, plus small file helpers. Settings and TZ belong to the whole process, so
 * nested objects must end in reverse order for each to restore what it found.
 */
#include "support/test_support.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

namespace kavro::test {

namespace {

std::filesystem::path make_unique_dir()
{
    static std::atomic<int> counter{0};
    // The process id keeps parallel test programs apart and the counter keeps objects within one
    // program apart. Process ids are reused, so leftovers under the same name are removed first.
    auto base = std::filesystem::temp_directory_path() /
                ("kavro-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    return base;
}

}  // namespace

ScopedHome::ScopedHome()
    : ScopedHome(config::settings())
{
}

// The settings in force are copied before apply() replaces them, so the destructor restores those
// and not `base`.
ScopedHome::ScopedHome(const config::Settings& base)
    : m_dir(make_unique_dir())
    , m_previous(config::settings())
    , m_settings(base)
{
    m_settings.USER_CONFIG_DIR = m_dir;
    m_settings.USER_DATA_DIR = m_dir / "data";
    // The machine's own /etc/xdg stays out of the tests.
    m_settings.SYSTEM_CONFIG_DIRS.clear();
    apply();
}

ScopedHome::~ScopedHome()
{
    config::override_settings(m_previous);
    // With an error code a failed removal does not throw, which in a destructor would end the
    // program.
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
}

void ScopedHome::apply() { config::override_settings(m_settings); }

ScopedTimeZone::ScopedTimeZone(const char* tz)
{
    if (const char* previous = std::getenv("TZ")) {
        m_previous = previous;
    }
    setenv("TZ", tz, 1);
    tzset();
}

ScopedTimeZone::~ScopedTimeZone()
{
    // An unset TZ is put back by unsetting it, since an empty value is not the same as none.
    if (m_previous) {
        setenv("TZ", m_previous->c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::filesystem::path fixture(const std::string& name) { return std::filesystem::path(KAVRO_FIXTURES_DIR) / name; }

}  // namespace kavro::test
