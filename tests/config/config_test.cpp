/*
 * Checks how settings are worked out from environment variables and the platform, and how the
 * preferences file is read and written. The settings tests hand compute_settings() a fake lookup
 * and a Platform, so the rules of Linux, Windows and macOS run on one machine without changing its
 * environment; the result carries both the values and the warnings. The preferences tests work on
 * a real file in a scratch home, which has to be set up before preferences_path() is used.
 */
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "config/config.h"
#include "support/test_support.h"

namespace kavro::config {
namespace {

// The map is captured by value because the returned lookup outlives the argument. A name that is
// not in the map gives nullopt, while a name mapped to "" gives an empty string; the tests depend
// on that difference between unset and empty.
EnvLookup env_of(std::map<std::string, std::string> values)
{
    return [values](const std::string& name) -> std::optional<std::string> {
        const auto it = values.find(name);
        if (it == values.end()) {
            return std::nullopt;
        }
        return it->second;
    };
}

// A fixed home and program folder let the expected paths be written as literals: "~/kv" has to
// become "/home/ana/kv".
Platform linux_platform() { return Platform{"Linux", "/home/ana", "/opt/kavro"}; }

TEST(SystemConfigDirs, FollowXdgConfigDirsOrEtcXdgAndNotWindowsOrMacos)
{
    EXPECT_EQ(compute_settings(env_of({}), linux_platform()).SYSTEM_CONFIG_DIRS,
              (std::vector<std::filesystem::path>{"/etc/xdg/ProjectKavro"}));
    // Four pieces go in and two come out: "relative" is not absolute and the piece between the two
    // colons is empty, so both are dropped. The slash at the end of "/b/" leaves no trace in the
    // result.
    EXPECT_EQ(compute_settings(env_of({{"XDG_CONFIG_DIRS", "/a:relative::/b/"}}), linux_platform()).SYSTEM_CONFIG_DIRS,
              (std::vector<std::filesystem::path>{"/a/ProjectKavro", "/b/ProjectKavro"}));
    EXPECT_TRUE(compute_settings(env_of({}), Platform{"Windows", "/h", "/opt"}).SYSTEM_CONFIG_DIRS.empty());
    EXPECT_TRUE(compute_settings(env_of({}), Platform{"Darwin", "/h", "/opt"}).SYSTEM_CONFIG_DIRS.empty());
    // The program's own folder is searched unless it is a shared system one.
    // "/home/ana/.local/bin" also ends in "bin" but belongs to the user, so a rule that looked at
    // the last component alone would fail here.
    for (const auto& [dir, searched] :
         std::vector<std::pair<std::string, bool>>{{"/usr/bin", false},
                                                   {"/usr/local/bin", false},
                                                   {"/bin", false},
                                                   {"/opt/kavro", true},
                                                   {"/home/ana/.local/bin", true},
                                                   {"/home/ana/src/kavro/build/src", true}}) {
        EXPECT_EQ(compute_settings(env_of({}), Platform{"Linux", "/home/ana", dir}).SEARCH_APPLICATION_DIR, searched)
            << dir;
    }
}

TEST(UserConfigDir, FollowsThePlatformRules)
{
    // An empty variable counts as unset; taken literally it would give a path without the home
    // folder.
    EXPECT_EQ(compute_settings(env_of({{"XDG_CONFIG_HOME", ""}}), linux_platform()).USER_CONFIG_DIR,
              "/home/ana/.config/ProjectKavro");
    EXPECT_EQ(compute_settings(env_of({{"XDG_CONFIG_HOME", "/x"}}), linux_platform()).USER_CONFIG_DIR,
              "/x/ProjectKavro");
    // Without APPDATA the roaming folder is built from the home folder.
    EXPECT_EQ(compute_settings(env_of({}), Platform{"Windows", "/home/ana", "/opt"}).USER_CONFIG_DIR,
              "/home/ana/AppData/Roaming/ProjectKavro");
    EXPECT_EQ(
        compute_settings(env_of({{"APPDATA", "/roam"}}), Platform{"Windows", "/home/ana", "/opt"}).USER_CONFIG_DIR,
        "/roam/ProjectKavro");
    EXPECT_EQ(compute_settings(env_of({}), Platform{"Darwin", "/Users/ana", "/opt"}).USER_CONFIG_DIR,
              "/Users/ana/Library/Application Support/ProjectKavro");
    // The override moves the data folder along with the configuration, so one variable relocates
    // both.
    const auto s = compute_settings(env_of({{"PROJECT_KAVRO_HOME", "/k"}}), linux_platform());
    EXPECT_EQ(s.USER_DATA_DIR, "/k/data");
}

// One variable set to one raw text, with the outcome expected when nothing else is set.
struct EnvCase
{
    const char* name;
    std::string raw;
    // What the settings read, as text; the default when the value cannot be used.
    std::string expected;
    // True stands for exactly one warning, false for none.
    bool warns;
};

void PrintTo(const EnvCase& c, std::ostream* os) { *os << c.name << "='" << c.raw << "'"; }

// Turns the setting fed by a variable into text, so that paths, optional values, numbers and a
// switch fit in one table. An unknown name gives "<not a setting>", which no row expects, so a
// misspelt row fails instead of passing unnoticed.
std::string setting_text(const Settings& s, const std::string& name)
{
    if (name == "PROJECT_KAVRO_HOME") {
        return s.USER_CONFIG_DIR.string();
    }
    if (name == "PROJECT_KAVRO_CLIENT_SECRET") {
        return s.CLIENT_SECRET_OVERRIDE ? s.CLIENT_SECRET_OVERRIDE->string() : "<none>";
    }
    if (name == "PROJECT_KAVRO_GOOGLE_BASE_URL") {
        return s.GOOGLE_BASE_URL.value_or("<none>");
    }
    const std::map<std::string, int> numbers = {
        {"PROJECT_KAVRO_CACHE_DAYS", s.CACHE_RETENTION_DAYS},
        {"PROJECT_KAVRO_AUTH_DAYS", s.AUTH_MAX_AGE_DAYS},
        {"PROJECT_KAVRO_OAUTH_PORT", s.OAUTH_LOCAL_PORT},
        {"PROJECT_KAVRO_SIGNIN_TIMEOUT", s.SIGNIN_TIMEOUT_SECONDS},
        {"PROJECT_KAVRO_VIDEO_PAGE_SIZE", s.VIDEO_PAGE_SIZE_DEFAULT},
        {"PROJECT_KAVRO_FETCH_CONCURRENCY", s.FETCH_CONCURRENCY},
        {"PROJECT_KAVRO_NOTIFY", s.NOTIFY ? 1 : 0},
    };
    const auto it = numbers.find(name);
    return it == numbers.end() ? "<not a setting>" : std::to_string(it->second);
}

// Every PROJECT_KAVRO_* setting: a usable value is taken, anything else is ignored with one
// warning that names the setting and the value, and the default applies.
TEST(EnvironmentSettings, UnusableValuesAreIgnoredWithAWarningForEverySetting)
{
    const EnvCase cases[] = {
        {"PROJECT_KAVRO_HOME", "~/kv", "/home/ana/kv", false},
        {"PROJECT_KAVRO_HOME", "/k", "/k", false},
        {"PROJECT_KAVRO_HOME", "", "/home/ana/.config/ProjectKavro", false},
        {"PROJECT_KAVRO_HOME", "kv", "/home/ana/.config/ProjectKavro", true},
        {"PROJECT_KAVRO_CLIENT_SECRET", "~/c.json", "/home/ana/c.json", false},
        {"PROJECT_KAVRO_CLIENT_SECRET", "", "<none>", false},
        {"PROJECT_KAVRO_CLIENT_SECRET", "c.json", "<none>", true},
        {"PROJECT_KAVRO_CACHE_DAYS", "30", "30", false},
        {"PROJECT_KAVRO_CACHE_DAYS", " -3 ", "7", true},
        {"PROJECT_KAVRO_CACHE_DAYS", "0", "7", true},
        {"PROJECT_KAVRO_AUTH_DAYS", " 14 ", "14", false},
        {"PROJECT_KAVRO_AUTH_DAYS", "0", "7", true},
        {"PROJECT_KAVRO_AUTH_DAYS", "-1", "7", true},
        {"PROJECT_KAVRO_AUTH_DAYS", "", "7", true},
        {"PROJECT_KAVRO_AUTH_DAYS", "99999999999999999999", "7", true},
        {"PROJECT_KAVRO_OAUTH_PORT", "8765", "8765", false},
        {"PROJECT_KAVRO_OAUTH_PORT", "0", "0", false},
        {"PROJECT_KAVRO_OAUTH_PORT", "abc", "8080", true},
        {"PROJECT_KAVRO_OAUTH_PORT", "70000", "8080", true},
        {"PROJECT_KAVRO_OAUTH_PORT", "-1", "8080", true},
        {"PROJECT_KAVRO_SIGNIN_TIMEOUT", " 1 ", "1", false},
        {"PROJECT_KAVRO_SIGNIN_TIMEOUT", "0", "300", true},
        {"PROJECT_KAVRO_SIGNIN_TIMEOUT", "soon", "300", true},
        {"PROJECT_KAVRO_VIDEO_PAGE_SIZE", "50", "50", false},
        {"PROJECT_KAVRO_VIDEO_PAGE_SIZE", "0", "10", true},
        {"PROJECT_KAVRO_VIDEO_PAGE_SIZE", "500", "10", true},
        {"PROJECT_KAVRO_VIDEO_PAGE_SIZE", "1e20", "10", true},
        {"PROJECT_KAVRO_VIDEO_PAGE_SIZE", "12.5", "10", true},
        {"PROJECT_KAVRO_VIDEO_PAGE_SIZE", "0x20", "10", true},
        {"PROJECT_KAVRO_FETCH_CONCURRENCY", " 16 ", "16", false},
        {"PROJECT_KAVRO_FETCH_CONCURRENCY", "0", "6", true},
        {"PROJECT_KAVRO_FETCH_CONCURRENCY", "99", "6", true},
        {"PROJECT_KAVRO_FETCH_CONCURRENCY", "2.5", "6", true},
        {"PROJECT_KAVRO_NOTIFY", "0", "0", false},
        {"PROJECT_KAVRO_NOTIFY", "1", "1", false},
        {"PROJECT_KAVRO_NOTIFY", "off", "1", true},
        {"PROJECT_KAVRO_GOOGLE_BASE_URL", "http://127.0.0.1:8765/x", "http://127.0.0.1:8765", false},
        {"PROJECT_KAVRO_GOOGLE_BASE_URL", "https://example.com", "<none>", true},
    };
    for (const auto& c : cases) {
        // Adds the variable and its value to a failure, which would otherwise point at the same
        // line for every row.
        SCOPED_TRACE(::testing::PrintToString(c));
        const auto s = compute_settings(env_of({{c.name, c.raw}}), linux_platform());
        EXPECT_EQ(setting_text(s, c.name), c.expected);
        // Has to be fatal because warnings[0] is read next.
        ASSERT_EQ(s.warnings.size(), c.warns ? 1U : 0U);
        if (c.warns) {
            EXPECT_NE(s.warnings[0].find(c.name), std::string::npos) << s.warnings[0];
            // The value is quoted as it was given, spaces included, so " -3 " has to appear as '
            // -3 '.
            EXPECT_NE(s.warnings[0].find("'" + c.raw + "'"), std::string::npos) << s.warnings[0];
        }
    }
    // With nothing set there is nothing to complain about, so an unset variable must not be
    // treated like an unusable one.
    EXPECT_EQ(compute_settings(env_of({}), linux_platform()).warnings.size(), 0U);
}

TEST(NotificationPreferences, OnUnlessTurnedOffAndKeptBesideTheOtherPreferences)
{
    test::ScopedHome home;
    EXPECT_TRUE(notification_enabled("breakout"));
    // Saved between the reads of the switch so that the file already holds another key; the check
    // for 25 below fails if saving the switch rewrites the file without it.
    set_video_page_size(25);
    set_notification_enabled("breakout", false);
    EXPECT_FALSE(notification_enabled("breakout"));
    // Turning one kind off must not touch another that has no entry.
    EXPECT_TRUE(notification_enabled("milestone"));
    EXPECT_EQ(video_page_size(), 25);
    set_notification_enabled("breakout", true);
    EXPECT_TRUE(notification_enabled("breakout"));
    // A hand-edited file that is not what Kavro writes leaves the switches on.
    test::write_file(preferences_path(), R"({"notifications": {"milestone": "no"}})");
    EXPECT_TRUE(notification_enabled("milestone"));
    // Here the container itself has the wrong type, where the text before had just a wrong value
    // inside it.
    test::write_file(preferences_path(), R"({"notifications": []})");
    EXPECT_TRUE(notification_enabled("milestone"));
}

struct PrefCase
{
    const char* name;
    // Null means that no file is written at all, which is a different case from a file with
    // useless text.
    const char* file;
    int expected;
};

void PrintTo(const PrefCase& c, std::ostream* os) { *os << c.name; }

class VideoPageSize : public ::testing::TestWithParam<PrefCase>
{
};

TEST_P(VideoPageSize, ReadsTheFileOrFallsBack)
{
    test::ScopedHome home;
    // Pinned so that the three outcomes can be told apart: 10 is the fallback, while 1 and 50 are
    // the limits.
    home.settings().VIDEO_PAGE_SIZE_DEFAULT = 10;
    home.apply();
    if (GetParam().file != nullptr) {
        // Must follow the setup of the scratch home, because the path is derived from the current
        // settings.
        test::write_file(preferences_path(), GetParam().file);
    }
    EXPECT_EQ(video_page_size(), GetParam().expected);
}

// A value that reads as a number is brought into 1 to 50, so 80 gives 50; anything else gives the
// default of 10. A JSON fraction is cut, 12.9 to 12, but the text "12.5" is refused.
// 9223372036854775808 fits an unsigned 64-bit integer and turns negative when forced into a signed
// one, which would give 1 in place of 50.
INSTANTIATE_TEST_SUITE_P(
    Table, VideoPageSize,
    ::testing::Values(PrefCase{"NoFile", nullptr, 10}, PrefCase{"AboveRange", R"({"video_page_size": 80})", 50},
                      PrefCase{"Text", R"({"video_page_size": "25"})", 25},
                      PrefCase{"FractionText", R"({"video_page_size": "12.5"})", 10},
                      PrefCase{"Fraction", R"({"video_page_size": 12.9})", 12},
                      PrefCase{"True", R"({"video_page_size": true})", 1}, PrefCase{"Array", "[1, 2]", 10},
                      PrefCase{"Invalid", "{oops", 10}, PrefCase{"KeyMissing", R"({"other": 3})", 10},
                      // Beyond every integer type is still above the range.
                      PrefCase{"HugeReal", R"({"video_page_size": 1e20})", 50},
                      PrefCase{"TwoToThe63", R"({"video_page_size": 9223372036854775808})", 50},
                      PrefCase{"TwoToThe64", R"({"video_page_size": 18446744073709551616})", 50},
                      PrefCase{"HugeText", R"({"video_page_size": "99999999999999999999"})", 50},
                      PrefCase{"HugeNegative", R"({"video_page_size": -1e20})", 1},
                      PrefCase{"HugeNegativeText", R"({"video_page_size": "-99999999999999999999"})", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SetVideoPageSize, KeepsOtherKeysAndReplacesNonObjects)
{
    test::ScopedHome home;
    // Valid JSON, but an array has no place for a key, so the save has to replace it with an
    // object.
    test::write_file(preferences_path(), "[1, 2]");
    set_video_page_size(5);
    // The exact text is pinned: two spaces of indent and no newline at the end.
    EXPECT_EQ(test::read_file(preferences_path()), "{\n  \"video_page_size\": 5\n}");
    test::write_file(preferences_path(), R"({"theme": "dark", "video_page_size": 3})");
    // The limit is applied on saving as well, so 99 reaches the file as 50. The other key keeps
    // its value and its place before the page size.
    set_video_page_size(99);
    EXPECT_EQ(test::read_file(preferences_path()), "{\n  \"theme\": \"dark\",\n  \"video_page_size\": 50\n}");
    set_video_page_size(0);
    EXPECT_EQ(video_page_size(), 1);
}

}  // namespace
}  // namespace kavro::config
