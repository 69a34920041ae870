// The Kavro Rating's tiers, the Stability card's shades and the video score's tiers, each
// driven onto its bound: a bound whose comparison loses its `=` moves one of these rows
// into the neighbouring band.
#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QDateTime>

#include "engines/insights_engine.h"
#include "engines/metrics.h"
#include "engines/scoring.h"
#include "engines/series_fixtures.h"
#include "engines/video_intelligence_engine.h"

namespace kavro::engines {
namespace {

// Metrics that score `kavro` (0-100) exactly: the consistency and the momentum at their
// maximum give 40 points, plenty of daily views another 15 from 55 up, and the trend the
// rest (it carries 0.45 of the weight).
ChannelMetrics metrics_scoring(std::int64_t kavro)
{
    const double fixed = kavro >= 55 ? 55.0 : 40.0;
    const double avg_views = kavro >= 55 ? 1e6 : 0.0;
    const double trend_part = (static_cast<double>(kavro) - fixed) / 0.45;  // 0-100 of the trend's scale
    const double trend_pct = trend_part * 1.5 - 50.0;
    return ChannelMetrics{0, avg_views, trend_pct, 0.0, 100.0, 0.0, 0, 0.0, 0.0};
}

struct TierCase
{
    std::int64_t kavro;
    const char* tier;
};

void PrintTo(const TierCase& c, std::ostream* os) { *os << c.kavro; }

class KavroTier : public ::testing::TestWithParam<TierCase>
{
};

TEST_P(KavroTier, ABoundScoreBelongsToTheTierAboveIt)
{
    const ScoreResult score = score_metrics(metrics_scoring(GetParam().kavro));
    ASSERT_EQ(score.kavro, GetParam().kavro);
    EXPECT_EQ(score.tier, GetParam().tier);
}

INSTANTIATE_TEST_SUITE_P(Bounds, KavroTier,
                         ::testing::Values(TierCase{54, "BRONZE"}, TierCase{55, "SILVER"}, TierCase{69, "SILVER"},
                                           TierCase{70, "GOLD"}, TierCase{79, "GOLD"}, TierCase{80, "PLATINUM"},
                                           TierCase{89, "PLATINUM"}, TierCase{90, "DIAMOND"}),
                         [](const auto& info) { return std::to_string(info.param.kavro); });

// The Stability card's purple follows the same bounds: (1.5 - cv) / 1.5 of 100, so a
// coefficient of variation of 0.45 scores 70 and 0.9 scores 40.
struct PurpleCase
{
    std::vector<std::int64_t> views;
    std::int64_t score;
    const char* color;
};

void PrintTo(const PurpleCase& c, std::ostream* os) { *os << c.score; }

class StabilityPurple : public ::testing::TestWithParam<PurpleCase>
{
};

TEST_P(StabilityPurple, BoundScoresTakeTheOuterShade)
{
    const BreakdownCard stability = compute_kavro_breakdown_snapshot(test::make_series(GetParam().views)).stability;
    ASSERT_EQ(stability.score, GetParam().score);
    EXPECT_EQ(stability.color, GetParam().color);
}

INSTANTIATE_TEST_SUITE_P(Bounds, StabilityPurple,
                         ::testing::Values(PurpleCase{{55, 145}, 70, "#9B6BFF"}, PurpleCase{{10, 190}, 40, "#5E2DB5"}),
                         [](const auto& info) { return std::to_string(info.param.score); });

// A video's score is 0.55, 0.3 and 0.15 of its views-per-day, subscriber and engagement
// components. Mature videos of 70,000·u views with 7·u² subscribers and likes make all three
// rates u/10 of the median's; among u = 10, 10, 10 and 20 each component is 50·u/10, so the
// video of `units` scores 5·units.
struct VideoTierCase
{
    int units;
    double score;
    const char* tier;
};

void PrintTo(const VideoTierCase& c, std::ostream* os) { *os << c.score; }

model::VideoRecord video_of(const std::string& id, int units)
{
    const std::int64_t gained = 7LL * units * units;
    model::VideoRecord video;
    video.title = "Video " + id;
    video.views = 70000LL * units;
    video.likes = gained;
    video.subscribers_gained = gained;
    video.publish_date = "2024-05-22";  // ten days before the snapshot: mature, 7 days of age
    video.video_id = id;
    return video;
}

class VideoScoreTier : public ::testing::TestWithParam<VideoTierCase>
{
};

TEST_P(VideoScoreTier, ABoundScoreBelongsToTheTierAboveIt)
{
    const std::vector<model::VideoRecord> videos{video_of("measured", GetParam().units), video_of("a", 10),
                                                 video_of("b", 10), video_of("c", 10), video_of("top", 20)};
    const auto snapshot = compute_video_intelligence_snapshot(
        videos, LAG_DAYS, QDateTime::fromString(QStringLiteral("2024-06-01T00:00:00Z"), Qt::ISODate));
    const auto measured = std::find_if(snapshot.video_scores.begin(), snapshot.video_scores.end(),
                                       [](const ScoredVideo& v) { return v.video_id == "measured"; });
    ASSERT_NE(measured, snapshot.video_scores.end());
    ASSERT_DOUBLE_EQ(measured->score, GetParam().score);
    EXPECT_EQ(measured->score_tier, GetParam().tier);
}

INSTANTIATE_TEST_SUITE_P(Bounds, VideoScoreTier,
                         ::testing::Values(VideoTierCase{8, 40.0, "Developing"}, VideoTierCase{11, 55.0, "Healthy"},
                                           VideoTierCase{14, 70.0, "Strong"}, VideoTierCase{17, 85.0, "Elite"}),
                         [](const auto& info) { return std::to_string(info.param.units); });

}  // namespace
}  // namespace kavro::engines
