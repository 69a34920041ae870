/*
 * Turns environment variables and platform facts into one Settings object, and reads and writes
 * the user's preferences file. compute_settings takes its whole input through an EnvLookup and a
 * Platform, so it can run on made-up values; a value it refuses leaves a line in warnings and
 * gives way to a default. settings() runs it once on the real process and keeps the result in a
 * slot guarded by a mutex, which override_settings can refill. The path functions build on that
 * object. Preferences are read from disk on each call, and a setter rewrites the whole document
 * with one value changed.
 */
#include "config/config.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

#include <nlohmann/json.hpp>

#include "base/json_io.h"

namespace kavro::config {

namespace {

// A function-local static is built on first use, so settings() also works when called while other
// static objects are still being initialised.
std::mutex& settings_mutex()
{
    static std::mutex m;
    return m;
}

// Empty until the first settings() or override_settings(). Hold settings_mutex() while touching
// it.
std::unique_ptr<Settings>& settings_slot()
{
    static std::unique_ptr<Settings> slot;
    return slot;
}

// Treats a variable set to an empty text as unset, which whole_setting deliberately does not do:
// there an empty text is not a number and earns a warning.
std::optional<std::string> non_empty(const EnvLookup& env, const std::string& name)
{
    auto value = env(name);
    if (!value || value->empty()) {
        return std::nullopt;
    }
    return value;
}

// A whole-number setting and the values it can use: anything else, a fraction or a text
// among them, is ignored with a warning, since a value out of range does harm (0 days of a
// kept login deletes it at every start).
struct WholeSetting
{
    const char* name;
    int fallback;
    int min;
    int max;
};

constexpr WholeSetting CACHE_DAYS{"PROJECT_KAVRO_CACHE_DAYS", 7, 1, 3650};
constexpr WholeSetting AUTH_DAYS{"PROJECT_KAVRO_AUTH_DAYS", 7, 1, 3650};
// 0: any free port.
constexpr WholeSetting OAUTH_PORT{"PROJECT_KAVRO_OAUTH_PORT", 8080, 0, 65535};
// In seconds, so the upper limit of 86400 is one day.
constexpr WholeSetting SIGNIN_TIMEOUT{"PROJECT_KAVRO_SIGNIN_TIMEOUT", 300, 1, 86400};
// The range matches clamp_page_size; change both together. Here a value outside it is refused in
// favour of the default, while one in the preferences is clamped.
constexpr WholeSetting VIDEO_PAGE_SIZE{"PROJECT_KAVRO_VIDEO_PAGE_SIZE", 10, 1, 50};
constexpr WholeSetting FETCH_CONCURRENCY{"PROJECT_KAVRO_FETCH_CONCURRENCY", 6, 1, 16};
// 0: no desktop notification in this run, whatever the preferences say.
constexpr WholeSetting NOTIFY{"PROJECT_KAVRO_NOTIFY", 1, 0, 1};

// Gives the fallback silently when the variable is unset, and with a warning when it is unusable.
// For AUTH_DAYS, " 12 " gives 12, while "0" is below the minimum of 1 and gives 7 plus a warning.
int whole_setting(const EnvLookup& env, const WholeSetting& setting, std::vector<std::string>& warnings)
{
    const std::string name = setting.name;
    const auto raw = env(name);
    if (!raw) {
        return setting.fallback;
    }
    const auto parsed = parse_whole_number(*raw);
    if (!parsed) {
        warnings.push_back(name + " is not a whole number ('" + *raw + "'); using the default " +
                           std::to_string(setting.fallback));
        return setting.fallback;
    }
    // Compared as long long, before the narrowing below: 4294967297 is refused here, where a cast
    // to a 32-bit int made first could have turned it into 1.
    if (*parsed < setting.min || *parsed > setting.max) {
        warnings.push_back(name + " must be from " + std::to_string(setting.min) + " to " +
                           std::to_string(setting.max) + " ('" + *raw + "'); using the default " +
                           std::to_string(setting.fallback));
        return setting.fallback;
    }
    return static_cast<int>(*parsed);
}

// A path setting: "~" expanded, and absolute, since a timer or cron runs Kavro from another
// folder than the shell that set it. Nothing (with a warning) otherwise; unset or empty is
// nothing without one.
std::optional<std::filesystem::path> path_setting(const EnvLookup& env, const std::string& name,
                                                  const std::filesystem::path& home, const std::string& fallback,
                                                  std::vector<std::string>& warnings)
{
    const auto raw = non_empty(env, name);
    if (!raw) {
        return std::nullopt;
    }
    auto path = expand_user(*raw, home);
    // A NUL character would end the path early in system calls that take C strings, so the folder
    // used would differ from the one given. getenv cannot deliver one, but another EnvLookup can.
    if (!path.is_absolute() || raw->find('\0') != std::string::npos) {
        warnings.push_back(name + " is not an absolute path ('" + *raw + "'); " + fallback);
        return std::nullopt;
    }
    return path;
}

// Clamps while the value is still a long long, so the narrowing to int cannot overflow.
int clamp_page_size(long long value) { return static_cast<int>(std::clamp<long long>(value, 1, 50)); }

// Clamping must come before the cast, since converting a double beyond int's range is undefined.
// NaN would pass through the clamp, so a caller has to rule it out first.
int clamp_page_size(double value) { return static_cast<int>(std::clamp(std::trunc(value), 1.0, 50.0)); }

// A page size written as a whole number in any notation ("25", "1e20",
// "99999999999999999999"): beyond what an integer holds is still above the range, and
// clamps like every other value above it. Fractions and other texts give nothing.
std::optional<int> page_size_of_text(const std::string& text)
{
    // Plain integers end here. "99999999999999999999" overflows long long, gives nothing, and goes
    // on to strtod, which reads it as 1e20 and so yields 50.
    if (const auto whole = parse_whole_number(text)) {
        return clamp_page_size(*whole);
    }
    const auto first = text.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string::npos ||
        !(std::isdigit(static_cast<unsigned char>(text[first])) || text[first] == '+' || text[first] == '-')) {
        return std::nullopt;  // strtod would also take "inf", "nan" and hexadecimal
    }
    // Trailing blanks have to go, because the check after strtod expects the number to reach the
    // very end of the text.
    const std::string trimmed = text.substr(first, text.find_last_not_of(" \t\n\r\f\v") - first + 1);
    if (trimmed.find_first_of("xX") != std::string::npos) {
        return std::nullopt;
    }
    char* stop = nullptr;
    const double value = std::strtod(trimmed.c_str(), &stop);
    // Refuses leftovers ("25abc" stops at the "a") and fractions ("2.5"). "1e400" becomes
    // infinity, which equals its own truncation, and clamps to 50.
    if (stop != trimmed.c_str() + trimmed.size() || std::isnan(value) || value != std::trunc(value)) {
        return std::nullopt;
    }
    return clamp_page_size(value);
}

// Numbers are treated more leniently than texts: the number 12.9 gives 12, while the text "12.9"
// gives nothing.
std::optional<int> page_size_of_json(const nlohmann::ordered_json& value)
{
    // Tested as unsigned first, since a value above long long's maximum could turn negative when
    // converted and then clamp to 1 instead of 50.
    if (value.is_number_unsigned()) {
        return clamp_page_size(value.get<unsigned long long>() > 50ULL ? 50LL : value.get<long long>());
    }
    if (value.is_number_float()) {
        return clamp_page_size(value.get<double>());
    }
    if (value.is_string()) {
        return page_size_of_text(value.get<std::string>());
    }
    // Left over here are negative integers, which clamp to 1, booleans, which count as 1 or 0 and
    // so both give 1, and null, arrays and objects, which give nothing.
    const auto whole = json_to_whole_number(value);
    return whole ? std::optional<int>(clamp_page_size(*whole)) : std::nullopt;
}

// The first source that answers wins. PROJECT_KAVRO_HOME names the folder itself, whereas the
// platform's folders get APP_NAME appended.
std::filesystem::path user_config_dir(const EnvLookup& env, const Platform& platform,
                                      std::vector<std::string>& warnings)
{
    if (auto home = path_setting(env, "PROJECT_KAVRO_HOME", platform.home, "using the usual folder", warnings)) {
        return *home;
    }
    if (platform.os_name == "Windows") {
        if (auto appdata = non_empty(env, "APPDATA")) {
            return std::filesystem::path(*appdata) / APP_NAME;
        }
        return platform.home / "AppData" / "Roaming" / APP_NAME;
    }
    if (platform.os_name == "Darwin") {
        return platform.home / "Library" / "Application Support" / APP_NAME;
    }
    if (auto xdg = non_empty(env, "XDG_CONFIG_HOME")) {
        return std::filesystem::path(*xdg) / APP_NAME;
    }
    return platform.home / ".config" / APP_NAME;
}

std::vector<std::filesystem::path> system_config_dirs(const EnvLookup& env, const Platform& platform)
{
    std::vector<std::filesystem::path> dirs;
    if (platform.os_name == "Windows" || platform.os_name == "Darwin") {
        return dirs;
    }
    const std::string list = non_empty(env, "XDG_CONFIG_DIRS").value_or("/etc/xdg");
    std::size_t start = 0;
    // Splits at colons. In "/etc/xdg:/opt/xdg" (17 characters) the first entry ends at 8 and the
    // second starts at 9; the missing next colon is cut back to 17, start becomes 18 and the loop
    // ends. Empty entries come out as empty paths, which are not absolute and drop out.
    while (start <= list.size()) {
        const auto end = std::min(list.find(':', start), list.size());
        const std::filesystem::path dir = list.substr(start, end - start);
        // The XDG rules: a relative entry is invalid and ignored.
        if (dir.is_absolute()) {
            dirs.push_back(dir / APP_NAME);
        }
        start = end + 1;
    }
    return dirs;
}

// Works on the text of the path and does not resolve symbolic links. Normalising first makes
// "/usr/../opt/kavro" count as "/opt/kavro". The slash in "/usr/" keeps a sibling such as
// "/usrlocal" out, while "/usr/local/bin" does count.
bool is_system_folder(const std::filesystem::path& dir)
{
    const std::string text = dir.lexically_normal().generic_string();
    return text == "/bin" || text == "/sbin" || text == "/usr" || text.rfind("/usr/", 0) == 0;
}

// Decides from the text alone, with no name lookup. All four parts must be numbers before the
// leading 127 counts; otherwise a DNS name such as "127.a.b.c" would pass as loopback.
bool is_loopback_host(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || host == QLatin1String("::1")) {
        return true;
    }
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4) {
        return false;
    }
    for (const auto& part : parts) {
        bool ok = false;
        const int octet = part.toInt(&ok, 10);
        if (!ok || part.isEmpty() || part.size() > 3 || octet < 0 || octet > 255) {
            return false;
        }
    }
    return parts.front() == QLatin1String("127");
}

}  // namespace

std::optional<std::string> loopback_base_url(const std::string& text)
{
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) ||
        !url.userInfo().isEmpty() || !is_loopback_host(url.host())) {
        return std::nullopt;
    }
    QUrl base;
    base.setScheme(url.scheme());
    base.setHost(url.host());
    base.setPort(url.port());
    return base.toString(QUrl::FullyEncoded).toStdString();
}

// Checks the form by hand before converting, because strtoll alone would accept trailing text and
// read "12abc" as 12. " +7 " gives 7.
std::optional<long long> parse_whole_number(const std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    // The cast to unsigned char is needed here and below: the ctype functions are undefined for
    // negative values, which bytes of non-ASCII text can be where char is signed.
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) {
        ++begin;
    }
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    std::size_t i = begin;
    if (i < end && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    // Reached for an empty text, for blanks alone and for a sign with no digits.
    if (i == end) {
        return std::nullopt;
    }
    for (std::size_t k = i; k < end; ++k) {
        if (!std::isdigit(static_cast<unsigned char>(text[k]))) {
            return std::nullopt;
        }
    }
    // strtoll sets errno on overflow but does not clear it on success, so an older ERANGE would
    // otherwise make a good number look too large.
    errno = 0;
    const std::string part = text.substr(begin, end - begin);
    char* stop = nullptr;
    const long long value = std::strtoll(part.c_str(), &stop, 10);
    if (errno == ERANGE) {
        return std::nullopt;
    }
    return value;
}

std::optional<long long> json_to_whole_number(const nlohmann::ordered_json& value)
{
    if (value.is_boolean()) {
        return value.get<bool>() ? 1 : 0;
    }
    // is_number_integer() is also true for unsigned values, so these are singled out inside and
    // checked against long long's maximum before the cast.
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto u = value.get<unsigned long long>();
            if (u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) {
                return std::nullopt;
            }
            return static_cast<long long>(u);
        }
        return value.get<long long>();
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // The limit lies just under 2^63 (about 9.223e18), beyond which the cast to long long is
        // undefined. Infinity and NaN are refused for the same reason.
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) {
            return std::nullopt;
        }
        return static_cast<long long>(std::trunc(d));
    }
    if (value.is_string()) {
        return parse_whole_number(value.get<std::string>());
    }
    return std::nullopt;
}

// Expands "~" alone or before a slash or backslash. "~name/x" is returned unchanged.
std::filesystem::path expand_user(const std::string& path, const std::filesystem::path& home)
{
    if (path == "~") {
        return home;
    }
    if (path.size() >= 2 && path[0] == '~' && (path[1] == '/' || path[1] == '\\')) {
        // Dropping two characters removes the separator as well; with it, the rest would be an
        // absolute path on POSIX systems and would replace home instead of extending it.
        return home / path.substr(2);
    }
    return path;
}

EnvLookup process_environment()
{
    return [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) {
            return std::nullopt;
        }
        // Copied into a string, since the pointer from getenv may stop being valid once the
        // environment is changed.
        return std::string(value);
    };
}

Platform current_platform()
{
    Platform p;
#if defined(Q_OS_WIN)
    p.os_name = "Windows";
#elif defined(Q_OS_MACOS)
    p.os_name = "Darwin";
#else
    p.os_name = "Linux";
#endif
    p.home = QDir::homePath().toStdString();
    // Qt knows the application folder once a QCoreApplication exists. Before that, the link
    // /proc/self/exe is read, and where it cannot be, the current folder stands in, so an early
    // first call to settings() may fix a different folder.
    if (QCoreApplication::instance() != nullptr) {
        p.application_dir = QCoreApplication::applicationDirPath().toStdString();
    } else {
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        p.application_dir = ec ? std::filesystem::current_path(ec) : exe.parent_path();
    }
    return p;
}

// Refused values add to s.warnings in the order of the calls below, and no value is logged here,
// since logging needs these settings to find its folder.
Settings compute_settings(const EnvLookup& env, const Platform& platform)
{
    Settings s;
    s.PROJECT_ROOT = platform.application_dir;
    s.USER_CONFIG_DIR = user_config_dir(env, platform, s.warnings);
    s.USER_DATA_DIR = s.USER_CONFIG_DIR / "data";
    s.CLIENT_SECRET_OVERRIDE = path_setting(env, CLIENT_SECRET_ENV, platform.home, "ignored", s.warnings);
    s.SYSTEM_CONFIG_DIRS = system_config_dirs(env, platform);
    s.SEARCH_APPLICATION_DIR = !is_system_folder(platform.application_dir);
    s.CACHE_RETENTION_DAYS = whole_setting(env, CACHE_DAYS, s.warnings);
    s.AUTH_MAX_AGE_DAYS = whole_setting(env, AUTH_DAYS, s.warnings);
    s.OAUTH_LOCAL_PORT = whole_setting(env, OAUTH_PORT, s.warnings);
    s.SIGNIN_TIMEOUT_SECONDS = whole_setting(env, SIGNIN_TIMEOUT, s.warnings);
    s.VIDEO_PAGE_SIZE_DEFAULT = whole_setting(env, VIDEO_PAGE_SIZE, s.warnings);
    s.FETCH_CONCURRENCY = whole_setting(env, FETCH_CONCURRENCY, s.warnings);
    s.NOTIFY = whole_setting(env, NOTIFY, s.warnings) == 1;
    // An empty variable counts as unset and gives no warning. A refused address leaves
    // GOOGLE_BASE_URL without a value.
    if (auto base = non_empty(env, GOOGLE_BASE_URL_ENV)) {
        s.GOOGLE_BASE_URL = loopback_base_url(*base);
        if (!s.GOOGLE_BASE_URL) {
            s.warnings.push_back(std::string(GOOGLE_BASE_URL_ENV) + " is not a loopback http(s) address ('" + *base +
                                 "'); ignored, Google's own addresses are used");
        }
    }
    return s;
}

// The lock is held during the computation, so threads that arrive together get one shared result.
// Nothing called from compute_settings may call settings(): the mutex is not recursive. The
// reference outlives the lock and holds until override_settings replaces the object.
const Settings& settings()
{
    std::lock_guard lock(settings_mutex());
    auto& slot = settings_slot();
    if (!slot) {
        slot = std::make_unique<Settings>(compute_settings(process_environment(), current_platform()));
    }
    return *slot;
}

// Destroys the previous object, so references obtained earlier from settings() dangle; that is why
// it has to run before anything reads them.
void override_settings(const Settings& replacement)
{
    std::lock_guard lock(settings_mutex());
    settings_slot() = std::make_unique<Settings>(replacement);
}

// Folders that already exist are fine; a failure throws filesystem_error. Both are created by name
// because overridden settings need not place the data folder inside the configuration folder.
void ensure_dirs()
{
    std::filesystem::create_directories(settings().USER_CONFIG_DIR);
    std::filesystem::create_directories(settings().USER_DATA_DIR);
}

// These functions just build paths and create nothing; a writer calls ensure_dirs() first.
std::filesystem::path preferences_path() { return settings().USER_CONFIG_DIR / "preferences.json"; }
std::filesystem::path auth_cache_path() { return settings().USER_CONFIG_DIR / "auth_cache.json"; }
std::filesystem::path data_dir() { return settings().USER_DATA_DIR; }
std::filesystem::path channel_history_path() { return settings().USER_DATA_DIR / "channel_history.json"; }
std::filesystem::path video_history_path() { return settings().USER_DATA_DIR / "video_history.json"; }
std::filesystem::path history_database_path() { return settings().USER_DATA_DIR / "history.sqlite3"; }
std::filesystem::path channel_28d_cache_path() { return settings().USER_DATA_DIR / "channel_28d_cache.json"; }
std::filesystem::path recent_videos_cache_path() { return settings().USER_DATA_DIR / "recent_videos_cache.json"; }
std::filesystem::path video_28d_cache_path() { return settings().USER_DATA_DIR / "video_28d_cache.json"; }

// Reads the file on each call, so a changed preference takes effect without a restart. A missing
// document, one that is no object, a missing key and an unusable value all lead to the
// environment's default.
int video_page_size()
{
    const int fallback = settings().VIDEO_PAGE_SIZE_DEFAULT;
    const auto doc = base::read_json_file(preferences_path());
    if (!doc || !doc->is_object()) {
        return fallback;
    }
    const auto it = doc->find("video_page_size");
    if (it == doc->end()) {
        return fallback;
    }
    return page_size_of_json(*it).value_or(fallback);
}

void set_video_page_size(long long value)
{
    ensure_dirs();
    const int clamped = clamp_page_size(value);
    auto doc = base::read_json_file(preferences_path());
    // Starts from the document as read, so the other preferences survive the rewrite. When there
    // is none, or it is no object, a fresh object takes its place.
    base::ordered_json out = (doc && doc->is_object()) ? *doc : base::ordered_json::object();
    out["video_page_size"] = clamped;
    base::write_json_file_atomic(preferences_path(), out);
}

// On by default at every level: no document, no "notifications" object or no entry for the kind
// gives true. Settings::NOTIFY is not consulted here.
bool notification_enabled(const std::string& kind)
{
    const auto doc = base::read_json_file(preferences_path());
    if (!doc || !doc->is_object()) {
        return true;
    }
    const auto section = doc->find("notifications");
    if (section == doc->end() || !section->is_object()) {
        return true;
    }
    const auto it = section->find(kind);
    // Only a switch turned off counts: a hand-edited value that is no boolean leaves it on.
    return it == section->end() || !it->is_boolean() || it->get<bool>();
}

void set_notification_enabled(const std::string& kind, bool enabled)
{
    ensure_dirs();
    auto doc = base::read_json_file(preferences_path());
    base::ordered_json out = (doc && doc->is_object()) ? *doc : base::ordered_json::object();
    // A section of another type, such as a text or an array, has to be replaced first, because
    // indexing it by a string key throws. An existing object is kept, and with it the switches of
    // other kinds.
    if (!out.contains("notifications") || !out["notifications"].is_object()) {
        out["notifications"] = base::ordered_json::object();
    }
    out["notifications"][kind] = enabled;
    base::write_json_file_atomic(preferences_path(), out);
}

}  // namespace kavro::config
