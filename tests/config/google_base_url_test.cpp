/*
 * Checks that the Google base URL can only be redirected to the local machine. The table drives
 * loopback_base_url directly, and the later tests follow the same rule through compute_settings,
 * where a refused value leaves the setting empty and adds a warning.
 */
#include <gtest/gtest.h>

#include "config/config.h"

namespace kavro::config {
namespace {

struct BaseUrlCase
{
    const char* name;
    std::string text;
    // Holds nullopt when the text must be refused.
    std::optional<std::string> base;
};

void PrintTo(const BaseUrlCase& c, std::ostream* os) { *os << c.name; }

class LoopbackBaseUrl : public ::testing::TestWithParam<BaseUrlCase>
{
};

TEST_P(LoopbackBaseUrl, KeepsOnlyLoopbackSchemeHostAndPort)
{
    EXPECT_EQ(loopback_base_url(GetParam().text), GetParam().base);
}

// Accepted values are rebuilt rather than copied: the path is dropped, LocalHost becomes lower
// case and 127.1 becomes 127.0.0.1. The host is judged after parsing, not by how the text begins:
// in UserInfoTrick the part before the @ is user info and the host is example.com.
INSTANTIATE_TEST_SUITE_P(
    Values, LoopbackBaseUrl,
    ::testing::Values(BaseUrlCase{"Ipv4Loopback", "http://127.0.0.1:5799", "http://127.0.0.1:5799"},
                      BaseUrlCase{"WholeLoopbackNet", "http://127.200.3.4:80/ignored/path", "http://127.200.3.4:80"},
                      BaseUrlCase{"Localhost", "https://LocalHost:9", "https://localhost:9"},
                      BaseUrlCase{"Ipv6Loopback", "http://[::1]:5799", "http://[::1]:5799"},
                      BaseUrlCase{"NoPort", "http://127.0.0.1", "http://127.0.0.1"},
                      BaseUrlCase{"OtherHost", "http://example.com:5799", std::nullopt},
                      BaseUrlCase{"PrivateAddress", "http://192.168.1.10:5799", std::nullopt},
                      BaseUrlCase{"LoopbackLookalike", "http://127.0.0.1.example.com", std::nullopt},
                      BaseUrlCase{"LocalhostSubdomain", "http://localhost.example.com", std::nullopt},
                      BaseUrlCase{"UserInfoTrick", "http://127.0.0.1@example.com", std::nullopt},
                      BaseUrlCase{"ShortIpv4IsNormalised", "http://127.1", "http://127.0.0.1"},
                      BaseUrlCase{"OtherScheme", "ftp://127.0.0.1", std::nullopt},
                      BaseUrlCase{"NoScheme", "127.0.0.1:5799", std::nullopt}, BaseUrlCase{"Empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

Platform test_platform() { return Platform{"Linux", "/home/u", "/opt/kavro"}; }

// Answers for one variable and reports the others as unset, so the warning counts below can come
// only from the base URL.
EnvLookup env_with(const std::string& value)
{
    return [value](const std::string& name) -> std::optional<std::string> {
        if (name == GOOGLE_BASE_URL_ENV) {
            return value;
        }
        return std::nullopt;
    };
}

TEST(GoogleBaseUrlSetting, LoopbackValueIsHonoured)
{
    const auto s = compute_settings(env_with("http://127.0.0.1:5799"), test_platform());
    EXPECT_EQ(s.GOOGLE_BASE_URL, "http://127.0.0.1:5799");
    EXPECT_TRUE(s.warnings.empty());
}

TEST(GoogleBaseUrlSetting, OtherHostIsIgnoredWithAWarningNamingTheVariable)
{
    const auto s = compute_settings(env_with("https://evil.example.com"), test_platform());
    EXPECT_FALSE(s.GOOGLE_BASE_URL.has_value());
    ASSERT_EQ(s.warnings.size(), 1u);
    EXPECT_NE(s.warnings[0].find("PROJECT_KAVRO_GOOGLE_BASE_URL"), std::string::npos);
}

TEST(GoogleBaseUrlSetting, UnsetMeansGoogle)
{
    // With nothing set, the value stays empty instead of holding Google's own address.
    const auto s = compute_settings([](const std::string&) { return std::optional<std::string>(); }, test_platform());
    EXPECT_FALSE(s.GOOGLE_BASE_URL.has_value());
}

}  // namespace
}  // namespace kavro::config
