/*
 * Runs the strategy code from upload records and daily series up to the finished lab snapshot.
 * Uploads pass through the video engine into a VideoContext, daily figures into a ChannelContext,
 * and both feed the domains, the evidence, the hero and the tactical actions. The tests check the
 * two ends of that path, the slimmed context the lab uses in between, and the step that turns
 * cached data into inputs or reports that there are none. A fixed AS_OF is passed in throughout,
 * so results do not depend on the day the tests run.
 */
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engines/series_fixtures.h"
#include "engines/video_intelligence_engine.h"
#include "store/cache_payload.h"
#include "strategy/content_pattern_engine.h"
#include "strategy/momentum_strategy_engine.h"
#include "strategy/strategy_engine.h"
#include "strategy/strategy_helpers.h"
#include "strategy/subscriber_strategy_engine.h"
#include "strategy/timing_analysis_engine.h"
#include "strategy_fixtures.h"

namespace kavro::strategy {
namespace {

// Later than the upload dates used here, so no upload lies in the future. It is passed explicitly
// to the builders; changing it can alter upload ages and with them the pinned scores.
const QDateTime AS_OF = QDateTime(QDate(2024, 5, 20), QTime(12, 0), Qt::UTC);

// Likes and comments are constant, so uploads differ only by title, date, views and subscribers.
// published_at is left alone, which means such a record has a day but no time of day.
model::VideoRecord upload(const char* id, const char* title, const char* date, int views, int subs)
{
    model::VideoRecord video;
    video.title = title;
    video.views = views;
    video.likes = 10;
    video.comments = 2;
    video.subscribers_gained = subs;
    video.publish_date = date;
    video.video_id = id;
    return video;
}

// The first upload leads on subscribers per 1,000 views: 90 / 9000 is 10, against 7.5 for "Farming
// tips", 3 for "Top 5 bosses" and 2 for "Patch notes". Two titles, the guide and the tips, are
// tutorials. Three of the dates are Tuesdays and one is a Wednesday.
std::vector<model::VideoRecord> uploads()
{
    return {upload("a", "Beginner guide to farming", "2024-05-07", 9000, 90),
            upload("b", "Top 5 bosses", "2024-05-01", 4000, 12), upload("c", "Patch notes", "2024-04-30", 2500, 5),
            upload("d", "Farming tips", "2024-04-23", 8000, 60)};
}

TEST(VideoContextFromUploads, NoUploadsGiveTheEmptySnapshot)
{
    const VideoContext context = build_video_context({}, AS_OF);
    EXPECT_TRUE(context.video_scores.empty());
    EXPECT_TRUE(context.breakout_videos.empty());
    EXPECT_EQ(context.subscriber_drivers.insight, "No recent videos available.");
}

TEST(VideoContextFromUploads, BareDatesNeverGiveATimeBand)
{
    const VideoContext context = build_video_context(uploads(), AS_OF);
    ASSERT_EQ(context.video_scores.size(), 4U);
    // The engine says "Unknown" as text. Further on this must turn into an absent value, an empty
    // optional in the evidence and a null in the metrics, so that the word never reaches a
    // headline as if it were a band.
    EXPECT_EQ(context.timing_patterns.best_hour_band, "Unknown");

    const StrategyEvidence evidence = build_strategy_evidence({}, context, {});
    EXPECT_TRUE(evidence.best_upload_day.has_value());
    EXPECT_FALSE(evidence.best_time_band.has_value());
    EXPECT_EQ(evidence.top_content_pattern, "Tutorial");
    EXPECT_EQ(evidence.breakout_count, 1);
    EXPECT_EQ(evidence.top_subscriber_driver, "Beginner guide to farming");

    const StrategyDomain timing = strategy::compute_timing_strategy_domain(context);
    EXPECT_TRUE(timing.metrics.at("best_band").is_null());
    // Cuts off the first word, the weekday, so the test fixes the day-only sentence but not which
    // day wins. A headline without a space would make substr throw.
    EXPECT_EQ(timing.headline.substr(timing.headline.find(' ')),
              " is currently the clearest day-level timing signal in your recent uploads.");
}

std::vector<double> scores(const StrategySnapshot& snapshot)
{
    std::vector<double> out;
    for (const auto& domain : snapshot.domains) {
        out.push_back(domain.priority_score);
    }
    return out;
}

// The lab reads a slimmed context; every domain and the evidence must come out as they do
// from the whole snapshot, with more uploads, breakouts and drivers than any reader keeps.
TEST(LabVideoContext, GivesWhatTheWholeSnapshotGives)
{
    const char* titles[] = {"Beginner guide to farming", "Top 5 bosses",  "Patch notes", "Lore of the war",
                            "Why it is worth it",        "Boss showcase", "Farming tips"};
    std::vector<model::VideoRecord> many;
    for (int i = 0; i < 60; ++i) {
        // Spreads the values without random numbers. Upload 1 gets 500 + 7919 = 8419 views and 31
        // subscribers; upload 3 gets 500 + 23757 % 20000 = 4257 views and 93. The remainders keep
        // views below 20500 and subscribers below 97.
        const std::string id = "v" + std::to_string(i);
        model::VideoRecord video = upload(id.c_str(), titles[i % 7], "2024-01-01", 500 + (i * 7919) % 20000,
                                          (i * 31) % 97);
        // One upload per day going back from 15 May. Hours run from 10 to 21, always two digits,
        // so the timestamp needs no padding.
        video.published_at = QDate(2024, 5, 15).addDays(-i).toString(Qt::ISODate).toStdString() + "T" +
                             std::to_string(10 + i % 12) + ":00:00Z";
        many.push_back(video);
    }
    const auto snapshot = engines::compute_video_intelligence_snapshot(many, engines::LAG_DAYS, AS_OF);
    // Proves that there is something to trim. With fewer breakouts than the limit, the slim and
    // the whole context could be the same and the comparisons below would pass without testing
    // anything.
    ASSERT_GT(snapshot.outliers.breakout_videos.size(), LAB_LEADING_SCORES);
    ASSERT_EQ(snapshot.subscriber_drivers.top_videos.size(), 5U);

    const ChannelContext channel = build_channel_context(engines::test::weekly_series());
    const VideoContext whole = make_video_context(snapshot);
    const VideoContext lab = make_lab_video_context(snapshot);
    EXPECT_EQ(to_json(strategy::compute_content_strategy_domain(lab)).dump(),
              to_json(strategy::compute_content_strategy_domain(whole)).dump());
    EXPECT_EQ(to_json(strategy::compute_timing_strategy_domain(lab)).dump(),
              to_json(strategy::compute_timing_strategy_domain(whole)).dump());
    EXPECT_EQ(to_json(compute_momentum_strategy_domain(channel, lab)).dump(),
              to_json(compute_momentum_strategy_domain(channel, whole)).dump());
    EXPECT_EQ(to_json(compute_subscriber_strategy_domain(channel, lab)).dump(),
              to_json(compute_subscriber_strategy_domain(channel, whole)).dump());
    EXPECT_EQ(to_json(build_strategy_evidence(channel, lab, {})).dump(),
              to_json(build_strategy_evidence(channel, whole, {})).dump());
}

TEST(StrategyLabSnapshot, EmptyInputExample)
{
    // Two days are too few for the channel engines.
    const StrategySnapshot snapshot = compute_strategy_lab_snapshot(engines::test::make_series({100, 100}), {}, AS_OF);
    std::vector<std::string> keys;
    for (const auto& domain : snapshot.domains) {
        keys.push_back(domain.key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{CONTENT_STRATEGY, UPLOAD_TIMING, MOMENTUM_OUTLOOK, SUBSCRIBER_GROWTH}));
    // Domains stay in their fixed order and are not sorted by score: the subscriber domain is last
    // with 0.653, the second highest. The hero therefore has to search for the maximum, here 0.664
    // for content. Momentum scores 0.325 with a confidence of 0.0, so priority is more than
    // confidence.
    EXPECT_EQ(scores(snapshot), (std::vector<double>{0.664, 0.433, 0.325, 0.653}));
    EXPECT_EQ(snapshot.hero.theme, CONTENT_STRATEGY);
    EXPECT_EQ(snapshot.hero.subheadline, "Top-performing uploads are currently spread across multiple title-pattern "
                                         "buckets.");
    ASSERT_EQ(snapshot.tactical_actions.size(), 4U);
    EXPECT_EQ(snapshot.domains[2].confidence, 0.0);
    EXPECT_EQ(snapshot.domains[2].supporting_points.front(), "Not enough complete days yet (Analytics lags ~3 days).");
    EXPECT_EQ(snapshot.domains[3].supporting_points.back(), "No recent videos available.");
    // Efficiency prints as 0 here but as 10.0 for the flat series below, so the figure keeps its
    // integer or real kind on the way to JSON.
    EXPECT_EQ(to_json(snapshot.evidence).dump(),
              R"({"best_upload_day":null,"best_time_band":null,"top_content_pattern":null,)"
              R"("breakout_multiplier":null,"momentum_state":"Insufficient Data","channel_shape":"Insufficient Data",)"
              R"("subscriber_efficiency_per_1k":0,"timing_confidence":"low","breakout_count":0,)"
              R"("top_subscriber_driver":null})");
}

TEST(StrategyLabSnapshot, StableChannelWithUploads)
{
    const StrategySnapshot snapshot = compute_strategy_lab_snapshot(engines::test::flat_series(), uploads(), AS_OF);
    const StrategyDomain& momentum = snapshot.domains[2];
    EXPECT_EQ(momentum.confidence, 0.6);
    EXPECT_EQ(momentum.supporting_points,
              (std::vector<std::string>{
                  "Performance is holding steady: top-3 share 12%, conversion 10.00/1k, momentum 0% (7v7).",
                  "Momentum is 0.0% versus the previous 7-day window.",
                  "Top 3 days currently account for 12% of recent views."}));
    EXPECT_EQ(momentum.metrics.at("recent_signals").at("conversion").at("value"), "10.00/1k");
    EXPECT_EQ(snapshot.evidence.momentum_state, "Structural Stability");
    ASSERT_TRUE(snapshot.evidence.subscriber_efficiency_per_1k);
    EXPECT_EQ(engines::to_json(*snapshot.evidence.subscriber_efficiency_per_1k).dump(), "10.0");

    double best = 0.0;
    for (const auto& domain : snapshot.domains) {
        best = std::max(best, domain.priority_score);
    }
    EXPECT_EQ(snapshot.hero.priority_score, best);
    EXPECT_EQ(snapshot.tactical_actions.front().source_domain, snapshot.hero.theme);
    // Same inputs, same snapshot; also from a video snapshot the caller computed.
    EXPECT_EQ(compute_strategy_lab_snapshot(engines::test::flat_series(), uploads(), AS_OF), snapshot);
    // This overload takes no date, because the lag and AS_OF were already applied when the video
    // snapshot was computed.
    EXPECT_EQ(compute_strategy_lab_snapshot(engines::test::flat_series(), engines::compute_video_intelligence_snapshot(
                                                                              uploads(), engines::LAG_DAYS, AS_OF)),
              snapshot);
}

// Builds a cache of consecutive days from 1 April with parallel lists of equal length. Zero days
// gives a cache that exists but holds an empty series, which is not the same as nullopt.
std::optional<store::ChannelDaysCache> channel_days(int days)
{
    store::ChannelDaysCache cache;
    cache.updated_at = "2024-05-20T10:00:00";
    for (int i = 0; i < days; ++i) {
        cache.series.dates.push_back(QDate(2024, 4, 1).addDays(i));
        cache.series.views.push_back(100);
        cache.series.subs_gained.push_back(1);
        cache.series.subs_lost.push_back(0);
    }
    return cache;
}

std::optional<store::RecentVideosCache> uploads_cache(std::optional<std::vector<model::VideoRecord>> videos)
{
    store::RecentVideosCache cache;
    cache.updated_at = "2024-05-20T10:00:00";
    cache.videos = std::move(videos);
    return cache;
}

// A typed empty list. Passing {} to uploads_cache would create an empty optional, meaning no list
// at all, and the EmptyUploadList row would lose its point.
const std::vector<model::VideoRecord> NO_VIDEOS;

struct InputsCase
{
    const char* name;
    std::optional<store::ChannelDaysCache> channel;
    std::optional<store::RecentVideosCache> uploads;
    bool has_data;
};

void PrintTo(const InputsCase& c, std::ostream* os) { *os << c.name; }

class StrategyLabInputsTest : public ::testing::TestWithParam<InputsCase>
{
};

// Checks both functions against one flag, so the quick test for data and the real loading cannot
// drift apart.
TEST_P(StrategyLabInputsTest, MatchesTheViewsNoDataState)
{
    EXPECT_EQ(strategy_lab_has_data(GetParam().channel, GetParam().uploads), GetParam().has_data);
    EXPECT_EQ(strategy_lab_inputs(GetParam().channel, GetParam().uploads).has_value(), GetParam().has_data);
}

// Both caches must exist and the channel needs at least one day. What the uploads cache holds does
// not matter: an empty list and no list both count as data.
INSTANTIATE_TEST_SUITE_P(
    Table, StrategyLabInputsTest,
    ::testing::Values(InputsCase{"NoCaches", std::nullopt, std::nullopt, false},
                      InputsCase{"NoUploadsCache", channel_days(28), std::nullopt, false},
                      InputsCase{"NoChannelCache", std::nullopt, uploads_cache(NO_VIDEOS), false},
                      InputsCase{"ChannelWithoutDays", channel_days(0), uploads_cache(NO_VIDEOS), false},
                      InputsCase{"EmptyUploadList", channel_days(28), uploads_cache(NO_VIDEOS), true},
                      InputsCase{"OneDayIsEnough", channel_days(1), uploads_cache(std::nullopt), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StrategyLabInputsTest, UploadsThatAreNoListBecomeNone)
{
    const auto inputs = strategy_lab_inputs(channel_days(2), uploads_cache(std::nullopt));
    ASSERT_TRUE(inputs);
    EXPECT_TRUE(inputs->uploads.empty());
    EXPECT_EQ(inputs->series.views, (std::vector<std::int64_t>{100, 100}));
    EXPECT_EQ(strategy_lab_inputs(channel_days(2), uploads_cache(uploads()))->uploads.size(), 4U);
}

}  // namespace
}  // namespace kavro::strategy
