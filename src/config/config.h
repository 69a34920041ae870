#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// Where Kavro keeps its files and which settings it honours. The settings are read from
// the environment once, on first use, and never change for the rest of the process.
namespace kavro::config {

inline constexpr const char* APP_NAME = "ProjectKavro";
inline constexpr const char* APP_VERSION = "1.0.0";
inline constexpr const char* CLIENT_SECRET_ENV = "PROJECT_KAVRO_CLIENT_SECRET";
inline constexpr const char* CLIENT_SECRET_FILENAME = "client_secret.json";

struct Settings
{
    std::filesystem::path PROJECT_ROOT;
    std::filesystem::path USER_CONFIG_DIR;
    std::filesystem::path USER_DATA_DIR;
    std::optional<std::filesystem::path> CLIENT_SECRET_OVERRIDE;  // PROJECT_KAVRO_CLIENT_SECRET, "~" expanded
    // <dir>/ProjectKavro for each dir of $XDG_CONFIG_DIRS (else /etc/xdg), outside Windows and
    // macOS: where an administrator installs a client file for every user.
    std::vector<std::filesystem::path> SYSTEM_CONFIG_DIRS;
    // Whether a client file next to the binary counts: not when the binary is in a system
    // folder (/usr/bin), where the file would be a package's business, not a user's.
    bool SEARCH_APPLICATION_DIR = true;
    int CACHE_RETENTION_DAYS = 7;
    int AUTH_MAX_AGE_DAYS = 7;
    int OAUTH_LOCAL_PORT = 8080;
    // PROJECT_KAVRO_SIGNIN_TIMEOUT: seconds the browser sign-in waits for the browser's answer.
    int SIGNIN_TIMEOUT_SECONDS = 300;
    int VIDEO_PAGE_SIZE_DEFAULT = 10;
    // PROJECT_KAVRO_FETCH_CONCURRENCY: how many API requests a video fetch keeps in flight
    // (1-16; 1 sends them one after another).
    int FETCH_CONCURRENCY = 6;
    // PROJECT_KAVRO_GOOGLE_BASE_URL: scheme, host and port that replace Google's in every OAuth
    // and API address (tests and the demo). Only ever a loopback address, so that the user's
    // tokens cannot be sent to another machine.
    std::optional<std::string> GOOGLE_BASE_URL;
    // PROJECT_KAVRO_NOTIFY=0: no desktop notification in this run, whatever the preferences say.
    bool NOTIFY = true;
    // Settings that could not be used as given, one line each; logged once logging is up.
    std::vector<std::string> warnings;
};

// Reads an environment variable; empty optional when unset.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

struct Platform
{
    std::string os_name;  // "Windows", "Darwin" or anything else
    std::filesystem::path home;
    std::filesystem::path application_dir;
};

EnvLookup process_environment();
Platform current_platform();

// Pure: the settings that `env` and `platform` give.
Settings compute_settings(const EnvLookup& env, const Platform& platform);

// The process-wide settings, computed from the real environment on first call.
const Settings& settings();

// Replaces the process-wide settings; for tests and for the demo, before anything reads them.
void override_settings(const Settings& replacement);

inline constexpr const char* GOOGLE_BASE_URL_ENV = "PROJECT_KAVRO_GOOGLE_BASE_URL";

// "scheme://host[:port]" of an http(s) address whose host is 127.0.0.0/8, ::1 or localhost;
// nothing for any other text.
std::optional<std::string> loopback_base_url(const std::string& text);

// Base-10 whole number with optional sign and surrounding blanks; nothing otherwise.
std::optional<long long> parse_whole_number(const std::string& text);

// The whole-number conversion of preferences: integers as they are, fractions truncated,
// booleans as 1/0, base-10 texts parsed; nothing for anything else.
std::optional<long long> json_to_whole_number(const nlohmann::ordered_json& value);

std::filesystem::path expand_user(const std::string& path, const std::filesystem::path& home);

void ensure_dirs();

std::filesystem::path preferences_path();
std::filesystem::path auth_cache_path();
std::filesystem::path data_dir();
// The histories' JSON files of earlier versions, imported into the database on its first open.
std::filesystem::path channel_history_path();
std::filesystem::path video_history_path();
// The snapshot histories, one SQLite database.
std::filesystem::path history_database_path();
std::filesystem::path channel_28d_cache_path();
std::filesystem::path recent_videos_cache_path();
std::filesystem::path video_28d_cache_path();

int video_page_size();
void set_video_page_size(long long value);

// Whether the desktop notifications of `kind` ("above_usual", "milestone", …) are on, from the
// preferences' "notifications" object: on unless it holds false for the kind.
bool notification_enabled(const std::string& kind);
void set_notification_enabled(const std::string& kind, bool enabled);

}  // namespace kavro::config
