/*
 * Calls videos_section directly on lists made in memory, with no home directory or cache files. A
 * missing list gives null, an empty one gives a full object with zero counts, and one upload gives
 * figures that can be worked out by hand.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDate>
#include <QDateTime>
#include <QTime>

#include "report/videos_section.h"

namespace kavro::report {
namespace {

// A fixed offset instead of local time keeps the ages the same on any machine.
const QDateTime AS_OF(QDate(2024, 5, 8), QTime(14, 0), Qt::OffsetFromUTC, 2 * 3600);

TEST(VideosSection, IsNullWithoutAListOfVideos) { EXPECT_TRUE(videos_section(std::nullopt, AS_OF).is_null()); }

TEST(VideosSection, EmptyListGivesTheEmptySnapshot)
{
    const auto j = videos_section(std::vector<model::VideoRecord>(), AS_OF);
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["summary"]["video_count"], 0);
    EXPECT_EQ(j["outliers"]["distribution_note"], "No recent videos available.");
}

TEST(VideosSection, MeasuresAgesFromTheReportMoment)
{
    // 14:00 at +02:00 is 12:00 UTC, so a video of 2024-05-01 is 7.5 days old.
    model::VideoRecord video;
    video.title = "One";
    video.views = 4500;
    video.likes = 10;
    video.comments = 2;
    video.subscribers_gained = 9;
    video.publish_date = "2024-05-01";
    video.video_id = "abc";
    const auto j = videos_section(std::vector<model::VideoRecord>{video}, AS_OF);
    ASSERT_TRUE(j.is_object());
    std::vector<std::string> keys;
    for (const auto& item : j.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"summary", "video_scores", "outliers", "subscriber_drivers",
                                              "timing_patterns", "insights"}));
    const auto& v = j["video_scores"][0];
    EXPECT_EQ(v["age_days_exact"], 7.5);
    // The effective age is three days less than the exact one: 7.5 - 3 = 4.5. That gives 4,500 /
    // 4.5 = 1,000 views a day, and 9 subscribers per 4,500 views is 2.0 per thousand.
    EXPECT_EQ(v["effective_age_days"], 4.5);
    EXPECT_EQ(v["views_per_day"], 1000.0);
    EXPECT_EQ(v["subs_per_1k_views"], 2.0);
    EXPECT_EQ(j["summary"]["best_video_title"], "One");
}

}  // namespace
}  // namespace kavro::report
