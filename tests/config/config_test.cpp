#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "config/config.h"
#include "support/test_support.h"

namespace kavro::config {
namespace {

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

Platform linux_platform() { return Platform{"Linux", "/home/ana", "/opt/kavro"}; }

TEST(UserConfigDir, FollowsThePlatformRules)
{
    EXPECT_EQ(compute_settings(env_of({{"PROJECT_KAVRO_HOME", "~/kv"}}), linux_platform()).USER_CONFIG_DIR,
              "/home/ana/kv");
    EXPECT_EQ(compute_settings(env_of({{"PROJECT_KAVRO_HOME", ""}}), linux_platform()).USER_CONFIG_DIR,
              "/home/ana/.config/ProjectKavro");
    EXPECT_EQ(compute_settings(env_of({{"XDG_CONFIG_HOME", ""}}), linux_platform()).USER_CONFIG_DIR,
              "/home/ana/.config/ProjectKavro");
    EXPECT_EQ(compute_settings(env_of({{"XDG_CONFIG_HOME", "/x"}}), linux_platform()).USER_CONFIG_DIR,
              "/x/ProjectKavro");
    EXPECT_EQ(compute_settings(env_of({}), Platform{"Windows", "/home/ana", "/opt"}).USER_CONFIG_DIR,
              "/home/ana/AppData/Roaming/ProjectKavro");
    EXPECT_EQ(
        compute_settings(env_of({{"APPDATA", "/roam"}}), Platform{"Windows", "/home/ana", "/opt"}).USER_CONFIG_DIR,
        "/roam/ProjectKavro");
    EXPECT_EQ(compute_settings(env_of({}), Platform{"Darwin", "/Users/ana", "/opt"}).USER_CONFIG_DIR,
              "/Users/ana/Library/Application Support/ProjectKavro");
    const auto s = compute_settings(env_of({{"PROJECT_KAVRO_HOME", "/k"}}), linux_platform());
    EXPECT_EQ(s.USER_DATA_DIR, "/k/data");
}

TEST(EnvironmentSettings, ParseClampAndFallBackWithAWarning)
{
    const auto s = compute_settings(env_of({{"PROJECT_KAVRO_VIDEO_PAGE_SIZE", "0"},
                                            {"PROJECT_KAVRO_CACHE_DAYS", " -3 "},
                                            {"PROJECT_KAVRO_OAUTH_PORT", "abc"},
                                            {"PROJECT_KAVRO_AUTH_DAYS", ""}}),
                                    linux_platform());
    EXPECT_EQ(s.VIDEO_PAGE_SIZE_DEFAULT, 1);
    EXPECT_EQ(s.CACHE_RETENTION_DAYS, -3);
    EXPECT_EQ(s.OAUTH_LOCAL_PORT, 8080);
    EXPECT_EQ(s.AUTH_MAX_AGE_DAYS, 7);
    ASSERT_EQ(s.warnings.size(), 2U);
    EXPECT_NE(s.warnings[0].find("PROJECT_KAVRO_AUTH_DAYS"), std::string::npos);
    EXPECT_NE(s.warnings[1].find("PROJECT_KAVRO_OAUTH_PORT"), std::string::npos);
    EXPECT_NE(s.warnings[1].find("'abc'"), std::string::npos);
    EXPECT_EQ(
        compute_settings(env_of({{"PROJECT_KAVRO_VIDEO_PAGE_SIZE", "500"}}), linux_platform()).VIDEO_PAGE_SIZE_DEFAULT,
        50);
}

TEST(EnvironmentSettings, PageSizeBeyondEveryIntegerClampsToo)
{
    for (const char* huge : {"99999999999999999999", "9223372036854775808", "1e20", "3000000000"}) {
        const auto s = compute_settings(env_of({{"PROJECT_KAVRO_VIDEO_PAGE_SIZE", huge}}), linux_platform());
        EXPECT_EQ(s.VIDEO_PAGE_SIZE_DEFAULT, 50) << huge;
        EXPECT_TRUE(s.warnings.empty()) << huge;
    }
    EXPECT_EQ(compute_settings(env_of({{"PROJECT_KAVRO_VIDEO_PAGE_SIZE", "-99999999999999999999"}}), linux_platform())
                  .VIDEO_PAGE_SIZE_DEFAULT,
              1);
    for (const char* not_whole : {"12.5", "inf", "0x20", "ten"}) {
        const auto s = compute_settings(env_of({{"PROJECT_KAVRO_VIDEO_PAGE_SIZE", not_whole}}), linux_platform());
        EXPECT_EQ(s.VIDEO_PAGE_SIZE_DEFAULT, 10) << not_whole;
        EXPECT_EQ(s.warnings.size(), 1U) << not_whole;
    }
}

TEST(EnvironmentSettings, FetchConcurrencyIsClampedAndFallsBackWithAWarning)
{
    struct Case
    {
        std::optional<std::string> raw;
        int expected;
        bool warns;
    };
    const Case cases[] = {{std::nullopt, 6, false}, {"1", 1, false},   {" 16 ", 16, false}, {"0", 1, false},
                          {"-4", 1, false},         {"99", 16, false}, {"six", 6, true},    {"2.5", 6, true}};
    for (const auto& c : cases) {
        std::map<std::string, std::string> env;
        if (c.raw) {
            env["PROJECT_KAVRO_FETCH_CONCURRENCY"] = *c.raw;
        }
        const auto s = compute_settings(env_of(env), linux_platform());
        EXPECT_EQ(s.FETCH_CONCURRENCY, c.expected) << c.raw.value_or("<unset>");
        ASSERT_EQ(s.warnings.size(), c.warns ? 1U : 0U) << c.raw.value_or("<unset>");
        if (c.warns) {
            EXPECT_NE(s.warnings[0].find("PROJECT_KAVRO_FETCH_CONCURRENCY"), std::string::npos);
            EXPECT_NE(s.warnings[0].find("using the default 6"), std::string::npos);
        }
    }
}

TEST(EnvironmentSettings, SignInTimeoutInSecondsWithDefaultAndWarnings)
{
    struct Case
    {
        std::optional<std::string> raw;
        int expected;
        bool warns;
    };
    const Case cases[] = {{std::nullopt, 300, false}, {"30", 30, false}, {" 1 ", 1, false},
                          {"0", 300, true},           {"-5", 300, true}, {"soon", 300, true}};
    for (const auto& c : cases) {
        std::map<std::string, std::string> env;
        if (c.raw) {
            env["PROJECT_KAVRO_SIGNIN_TIMEOUT"] = *c.raw;
        }
        const auto s = compute_settings(env_of(env), linux_platform());
        EXPECT_EQ(s.SIGNIN_TIMEOUT_SECONDS, c.expected) << c.raw.value_or("<unset>");
        ASSERT_EQ(s.warnings.size(), c.warns ? 1U : 0U) << c.raw.value_or("<unset>");
        if (c.warns) {
            EXPECT_NE(s.warnings[0].find("PROJECT_KAVRO_SIGNIN_TIMEOUT"), std::string::npos);
        }
    }
}

struct PrefCase
{
    const char* name;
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
    home.settings().VIDEO_PAGE_SIZE_DEFAULT = 10;
    home.apply();
    if (GetParam().file != nullptr) {
        test::write_file(preferences_path(), GetParam().file);
    }
    EXPECT_EQ(video_page_size(), GetParam().expected);
}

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
    test::write_file(preferences_path(), "[1, 2]");
    set_video_page_size(5);
    EXPECT_EQ(test::read_file(preferences_path()), "{\n  \"video_page_size\": 5\n}");
    test::write_file(preferences_path(), R"({"theme": "dark", "video_page_size": 3})");
    set_video_page_size(99);
    EXPECT_EQ(test::read_file(preferences_path()), "{\n  \"theme\": \"dark\",\n  \"video_page_size\": 50\n}");
    set_video_page_size(0);
    EXPECT_EQ(video_page_size(), 1);
}

}  // namespace
}  // namespace kavro::config
