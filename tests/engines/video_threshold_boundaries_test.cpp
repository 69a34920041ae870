// The video engine's subscriber-driver insight and timing confidence, each with a row on its
// bound and one just below: a `>=` that loses its `=` moves the first row down a step, a
// bound set too low lifts the second.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QDateTime>

#include "engines/video_intelligence_engine.h"

namespace kavro::engines {
namespace {

// 2024-05-22 is a Wednesday, ten days before the snapshot: every upload is mature.
const QDateTime NOW = QDateTime::fromString(QStringLiteral("2024-06-01T00:00:00Z"), Qt::ISODate);

model::VideoRecord upload(const std::string& id, std::int64_t views, std::int64_t subscribers_gained)
{
    model::VideoRecord video;
    video.title = "Video " + id;
    video.views = views;
    video.subscribers_gained = subscribers_gained;
    video.published_at = "2024-05-22T19:00:00Z";
    video.video_id = id;
    return video;
}

// Rates of 100,000-view uploads are subs / 100 per 1k views: 4.00 and 3.00 put the median at
// 4.00, so a top of 500 subscribers is exactly 1.25 times it and 499 just below.
struct InsightCase
{
    const char* name;
    std::int64_t top_subscribers;
    const char* insight;
};

void PrintTo(const InsightCase& c, std::ostream* os) { *os << c.name; }

class DriverInsight : public ::testing::TestWithParam<InsightCase>
{
};

TEST_P(DriverInsight, ABoundMultipleIsOutperforming)
{
    const std::vector<model::VideoRecord> videos{upload("top", 100000, GetParam().top_subscribers),
                                                 upload("mid", 100000, 400), upload("low", 100000, 300)};
    const SubscriberDrivers drivers = compute_video_intelligence_snapshot(videos, LAG_DAYS, NOW).subscriber_drivers;
    ASSERT_DOUBLE_EQ(drivers.median_subs_per_1k, 4.0);
    EXPECT_EQ(drivers.insight, GetParam().insight);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, DriverInsight,
    ::testing::Values(InsightCase{"OnBound", 500,
                                  "'Video top' is outperforming your recent subscriber conversion baseline."},
                      InsightCase{"JustBelow", 499,
                                  "Subscriber conversion is currently fairly evenly distributed across recent "
                                  "uploads."}),
    [](const auto& info) { return std::string(info.param.name); });

// Every upload shares Wednesday evening, so the best day and the best band both hold them all.
struct TimingCase
{
    int uploads;
    const char* confidence;
};

void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.uploads; }

class TimingConfidence : public ::testing::TestWithParam<TimingCase>
{
};

TEST_P(TimingConfidence, ABoundSampleTakesTheStepAboveIt)
{
    std::vector<model::VideoRecord> videos;
    for (int i = 1; i <= GetParam().uploads; ++i) {
        videos.push_back(upload(std::to_string(i), 1000 * i, 0));
    }
    EXPECT_EQ(compute_video_intelligence_snapshot(videos, LAG_DAYS, NOW).timing_patterns.confidence,
              GetParam().confidence);
}

INSTANTIATE_TEST_SUITE_P(Bounds, TimingConfidence,
                         ::testing::Values(TimingCase{4, "high"}, TimingCase{3, "medium"}, TimingCase{2, "medium"},
                                           TimingCase{1, "low"}),
                         [](const auto& info) { return std::to_string(info.param.uploads); });

}  // namespace
}  // namespace kavro::engines
