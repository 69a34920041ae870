/*
 * Checks which days of a channel's daily figures a refresh asks for, and that the stored rows
 * match. LifetimePlan gives lifetime_query_for a creation time, a fixed end and the extent already
 * stored, and compares the range it returns. LifetimeRefresh runs the whole job against the fake
 * Google and compares the recorded requests with the rows in the store. Within its longer test the
 * steps build on each other: each refresh sees what the one before has stored.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/youtube_api.h"
#include "app/lifetime_days.h"
#include "app/refresh_job.h"
#include "store/cache_payload.h"
#include "store/history_database.h"
#include "support/fake_google_fixture.h"

namespace kavro::app {
namespace {

const QDate END(2024, 6, 30);

struct PlanCase
{
    const char* name;
    const char* created_at;
    // Day count, first day and last day. The count is needed beside the ends to see a gap:
    // 2014-03-02 to 2024-06-30 is 3774 days, so 3000 rows between the same ends mean some are
    // missing.
    store::ChannelDaysExtent stored;
    std::optional<std::pair<QDate, QDate>> expected;
    // When set, the plan asks for the whole life again although all 3774 days are stored.
    bool after_sign_in = false;
};

class LifetimePlan : public ::testing::TestWithParam<PlanCase>
{
};

TEST_P(LifetimePlan, AsksForTheMissingDaysAndTheLast28)
{
    const auto query = lifetime_query_for(GetParam().created_at, END, GetParam().stored, GetParam().after_sign_in);
    ASSERT_EQ(query.has_value(), GetParam().expected.has_value());
    if (query) {
        EXPECT_EQ(query->start, GetParam().expected->first);
        EXPECT_EQ(query->end, GetParam().expected->second);
    }
}

// With all days stored the range is the last 28, 3 to 30 June. MonthsBehind starts the day after
// its last stored one, 1 March, since that is earlier than 3 June; YoungChannel starts at its
// creation on 20 June, since 3 June is before it. A gap, or a first stored day later than the
// creation, brings back the whole life. A creation after the end gives no query, not a reversed
// range. The names become test names, so they must be unique and without spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, LifetimePlan,
    ::testing::Values(
        PlanCase{"NothingStored", "2014-03-02T23:30:00Z", {}, std::pair{QDate(2014, 3, 2), END}},
        PlanCase{
            "UpToDate", "2014-03-02T10:00:00Z", {3774, "2014-03-02", "2024-06-30"}, std::pair{QDate(2024, 6, 3), END}},
        PlanCase{"MonthsBehind",
                 "2014-03-02T10:00:00Z",
                 {3652, "2014-03-02", "2024-02-29"},
                 std::pair{QDate(2024, 3, 1), END}},
        PlanCase{"AGap", "2014-03-02T10:00:00Z", {3000, "2014-03-02", "2024-06-30"}, std::pair{QDate(2014, 3, 2), END}},
        PlanCase{
            "StartsLate", "2014-03-02T10:00:00Z", {10, "2024-06-21", "2024-06-30"}, std::pair{QDate(2014, 3, 2), END}},
        PlanCase{"YoungChannel",
                 "2024-06-20T10:00:00Z",
                 {11, "2024-06-20", "2024-06-30"},
                 std::pair{QDate(2024, 6, 20), END}},
        PlanCase{"UpToDateButAfterASignIn",
                 "2014-03-02T10:00:00Z",
                 {3774, "2014-03-02", "2024-06-30"},
                 std::pair{QDate(2014, 3, 2), END},
                 true},
        PlanCase{"MadeAfterTheWindow", "2024-07-01T00:00:00Z", {}, std::nullopt},
        PlanCase{"CreationUnknown", "", {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

class LifetimeRefresh : public test::FakeGoogleTest
{
protected:
    std::vector<fake_google::RecordedRequest> lifetime_queries() const
    {
        std::vector<fake_google::RecordedRequest> out;
        for (const auto& request : fake.requests_to(QStringLiteral("/v2/reports"))) {
            // The window's own query asks for the same metrics, always from the window's start.
            const QDate start = QDate::fromString(request.query_value(QStringLiteral("startDate")), Qt::ISODate);
            // Only a start before the window counts here, so a query that starts on the window's
            // first day is left out whoever sent it.
            if (request.query_value(QStringLiteral("metrics")) == QString::fromLatin1(api::LIFETIME_METRICS) &&
                start < api::analytics_window().start) {
                out.push_back(request);
            }
        }
        return out;
    }

    auth::Credentials credentials = issued_credentials();
};

TEST_F(LifetimeRefresh, TheFirstRefreshAsksForTheWholeLifeAndTheNextOnlyForTheLast28Days)
{
    ASSERT_NO_THROW(run_refresh_job(credentials, 3, {}));
    const auto window = api::analytics_window();
    const QDate created = fake.channel().created_at.date();
    auto queries = lifetime_queries();
    ASSERT_EQ(queries.size(), 1U);
    EXPECT_EQ(queries[0].query_value(QStringLiteral("startDate")), created.toString(Qt::ISODate));
    EXPECT_EQ(queries[0].query_value(QStringLiteral("endDate")), window.end.toString(Qt::ISODate));
    EXPECT_EQ(queries[0].query_value(QStringLiteral("dimensions")), QStringLiteral("day"));

    const auto extent = store::stored_channel_days_extent();
    // daysTo leaves out the first day, hence the + 1: from the 1st to the 3rd it gives 2 for three
    // days.
    EXPECT_EQ(extent.days, created.daysTo(window.end) + 1);
    EXPECT_EQ(extent.first_day, created.toString(Qt::ISODate).toStdString());
    const auto stored = store::stored_channel_days();
    std::int64_t views = 0;
    for (const auto& day : fake.channel().days) {
        if (day.date <= fake.channel().last_analytics_day() && day.date <= window.end) {
            views += day.views;
        }
    }
    std::int64_t stored_views = 0;
    for (const auto& day : stored) {
        stored_views += day.views;
    }
    EXPECT_EQ(stored_views, views);
    EXPECT_TRUE(stored.back().average_view_percentage || stored.back().views == 0);

    // The next refresh: the last 28 days again, from the window's own query, which asks for the
    // same metrics; no query of its own.
    fake.clear_requests();
    ASSERT_NO_THROW(run_refresh_job(credentials, 3, {}));
    EXPECT_TRUE(lifetime_queries().empty());
    EXPECT_EQ(store::stored_channel_days_extent().days, extent.days);
    const auto window_rows = store::load_channel_28d_cache();
    ASSERT_TRUE(window_rows);
    const auto tail = store::stored_channel_days(window.start.toString(Qt::ISODate).toStdString(),
                                                 window.end.toString(Qt::ISODate).toStdString());
    ASSERT_EQ(tail.size(), window_rows->series.size());
    for (std::size_t i = 0; i < tail.size(); ++i) {
        EXPECT_EQ(tail[i].date, window_rows->series.dates[i].toString(Qt::ISODate).toStdString());
        EXPECT_EQ(tail[i].views, window_rows->series.views[i]);
    }

    // A sign-in since: the whole life again, once.
    request_whole_lifetime();
    fake.clear_requests();
    ASSERT_NO_THROW(run_refresh_job(credentials, 3, {}));
    queries = lifetime_queries();
    ASSERT_EQ(queries.size(), 1U);
    EXPECT_EQ(queries[0].query_value(QStringLiteral("startDate")), created.toString(Qt::ISODate));
    fake.clear_requests();
    ASSERT_NO_THROW(run_refresh_job(credentials, 3, {}));
    EXPECT_TRUE(lifetime_queries().empty());
}

TEST_F(LifetimeRefresh, ARefusedLifetimeQueryLeavesTheRefreshWhole)
{
    // The fault is tied to the creation day as startDate, so the lifetime query is refused while
    // the window's report from the same path still goes through.
    fake.add_fault(QStringLiteral("/v2/reports"), fake_google::Fault::quota_exceeded(), fake_google::ALWAYS, 0,
                   QStringLiteral("startDate=") + fake.channel().created_at.date().toString(Qt::ISODate));
    RefreshResult result;
    ASSERT_NO_THROW(result = run_refresh_job(credentials, 3, {}));
    EXPECT_EQ(result.recent.size(), 3U);
    EXPECT_EQ(store::stored_channel_days_extent().days, 0);
    // One recorded request although the fault stays in place: the refused query is not tried again
    // within the job.
    EXPECT_EQ(lifetime_queries().size(), 1U);
}

}  // namespace
}  // namespace kavro::app
