#include <string>

#include <gtest/gtest.h>

#include "core/timing_analysis_engine.h"
#include "strategy/strategy_helpers.h"
#include "strategy_fixtures.h"

namespace kavro::strategy {
namespace {

using nlohmann::ordered_json;

const QDateTime AS_OF = QDateTime(QDate(2024, 5, 20), QTime(12, 0), Qt::UTC);

ordered_json upload(const char* id, const char* title, const char* date, int views, int subs)
{
    return {{"title", title},      {"views", std::to_string(views)}, {"likes", "10"},          {"comments", "2"},
            {"subscribers_gained", subs}, {"publish_date", date},    {"video_id", id},         {"thumbnail_url", ""},
            {"thumbnail_url_maxres", ""}};
}

ordered_json uploads()
{
    return ordered_json::array({upload("a", "Beginner guide to farming", "2024-05-07", 9000, 90),
                                upload("b", "Top 5 bosses", "2024-05-01", 4000, 12),
                                upload("c", "Patch notes", "2024-04-30", 2500, 5),
                                upload("d", "Farming tips", "2024-04-23", 8000, 60)});
}

TEST(VideoContextFromUploads, NullUploadsGiveTheEmptySnapshot)
{
    const VideoContext context = build_video_context(nullptr, AS_OF);
    EXPECT_EQ(to_json(context).at("snapshot").dump(), test::empty_video_snapshot().dump());
    EXPECT_EQ(context.subscriber_drivers.at("insight"), "No recent videos available.");
}

TEST(VideoContextFromUploads, BareDatesNeverGiveATimeBand)
{
    const VideoContext context = build_video_context(uploads(), AS_OF);
    ASSERT_EQ(context.video_scores.size(), 4U);
    EXPECT_EQ(context.timing_patterns.at("best_hour_band"), "Unknown");

    const StrategyEvidence evidence = build_strategy_evidence({}, context, {});
    EXPECT_TRUE(evidence.best_upload_day.has_value());
    EXPECT_FALSE(evidence.best_time_band.has_value());
    EXPECT_EQ(evidence.top_content_pattern, "Tutorial");
    EXPECT_EQ(evidence.breakout_count, 1);
    EXPECT_EQ(evidence.top_subscriber_driver, "Beginner guide to farming");

    const StrategyDomain timing = core::compute_timing_strategy_domain(context);
    EXPECT_TRUE(timing.metrics.at("best_band").is_null());
    EXPECT_EQ(timing.headline.substr(timing.headline.find(' ')),
              " is currently the clearest day-level timing signal in your recent uploads.");
}

}  // namespace
}  // namespace kavro::strategy
