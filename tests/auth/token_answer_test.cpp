/*
 * Feeds token endpoint answers with different expires_in values to apply_token_response and
 * measures how far the resulting expiry lies from a fixed answer time. A table of cases drives one
 * parameterised test, so a further kind of answer needs only another row.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "auth/credentials.h"

namespace kavro::auth {
namespace {

struct LifetimeCase
{
    const char* name;
    const char* answer;
    qint64 seconds;  // the expiry's distance from the answer's time
};

class TokenLifetime : public ::testing::TestWithParam<LifetimeCase>
{
};

TEST_P(TokenLifetime, AnythingButAWholeNumberWithinADayExpiresAtOnce)
{
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-05-01T12:00:00Z"), Qt::ISODate);
    Credentials creds;
    // The old expiry lies 2,592,000 seconds ahead, so a row expecting 0 fails if the answer leaves
    // that value in place.
    creds.expiry = now.addDays(30);
    apply_token_response(creds, nlohmann::json::parse(GetParam().answer), now);
    ASSERT_TRUE(creds.expiry.has_value());
    EXPECT_EQ(now.secsTo(*creds.expiry), GetParam().seconds);
}

// The one-day bound is inclusive: 86400 is kept while 86401 gives 0. A fraction is refused, not
// cut down to 3599. The names become part of the test names, so they stay alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    ExpiresIn, TokenLifetime,
    ::testing::Values(LifetimeCase{"AnHour", R"({"access_token": "a", "expires_in": 3599})", 3599},
                      LifetimeCase{"WholeNumberAsText", R"({"access_token": "a", "expires_in": "3599"})", 3599},
                      LifetimeCase{"ADay", R"({"access_token": "a", "expires_in": 86400})", 86400},
                      LifetimeCase{"Missing", R"({"access_token": "a"})", 0},
                      LifetimeCase{"Null", R"({"access_token": "a", "expires_in": null})", 0},
                      LifetimeCase{"Negative", R"({"access_token": "a", "expires_in": -30})", 0},
                      LifetimeCase{"Fraction", R"({"access_token": "a", "expires_in": 3599.5})", 0},
                      LifetimeCase{"Text", R"({"access_token": "a", "expires_in": "soon"})", 0},
                      LifetimeCase{"BeyondADay", R"({"access_token": "a", "expires_in": 86401})", 0},
                      LifetimeCase{"Absurd", R"({"access_token": "a", "expires_in": 1e300})", 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavro::auth
