// The subscriber domain's confidence steps and its driver multiple, each with a row on its
// bound and one just below: a `>=` that loses its `=` moves the first row down a step, a
// bound set too low lifts the second.
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "strategy/subscriber_strategy_engine.h"
#include "strategy_fixtures.h"

namespace kavro::strategy {
namespace {

// Top videos with no conversion rate and a zero median, over a channel with `positive` of its
// days gaining subscribers, so the confidence is 0.45 plus the count's step and the positive
// days' step alone.
StrategyDomain subscriber_domain(int driver_count, double positive, double top_rate = 0.0, double median = 0.0)
{
    ChannelContext channel;
    channel.overview.subscriber_efficiency.positive_day_ratio = engines::Figure::real(positive);
    VideoContext video = make_video_context(test::empty_video_snapshot());
    for (int i = 0; i < driver_count; ++i) {
        engines::SubscriberDriverEntry entry;
        entry.title = "Video " + std::to_string(i);
        entry.subs_per_1k_views = i == 0 ? top_rate : 0.0;
        video.subscriber_drivers.top_videos.push_back(entry);
    }
    video.subscriber_drivers.median_subs_per_1k = median;
    return compute_subscriber_strategy_domain(channel, video);
}

struct StepCase
{
    const char* name;
    double input;  // a driver count or a positive-day ratio
    double confidence;
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class DriverCountStep : public ::testing::TestWithParam<StepCase>
{
};

TEST_P(DriverCountStep, ABoundCountTakesTheStepAboveIt)
{
    EXPECT_DOUBLE_EQ(subscriber_domain(static_cast<int>(GetParam().input), 0.0).confidence, GetParam().confidence);
}

INSTANTIATE_TEST_SUITE_P(Bounds, DriverCountStep,
                         ::testing::Values(StepCase{"Five", 5, 0.65}, StepCase{"Four", 4, 0.57},
                                           StepCase{"Three", 3, 0.57}, StepCase{"Two", 2, 0.51},
                                           StepCase{"One", 1, 0.51}, StepCase{"None", 0, 0.45}),
                         [](const auto& info) { return std::string(info.param.name); });

class PositiveDayStep : public ::testing::TestWithParam<StepCase>
{
};

TEST_P(PositiveDayStep, ABoundRatioTakesTheStepAboveIt)
{
    EXPECT_DOUBLE_EQ(subscriber_domain(0, GetParam().input).confidence, GetParam().confidence);
}

INSTANTIATE_TEST_SUITE_P(Bounds, PositiveDayStep,
                         ::testing::Values(StepCase{"SixtyFive", 0.65, 0.55}, StepCase{"SixtyFour", 0.64, 0.5},
                                           StepCase{"Forty", 0.4, 0.5}, StepCase{"ThirtyNine", 0.39, 0.45}),
                         [](const auto& info) { return std::string(info.param.name); });

// 5.00 against a 4.00 median is exactly 1.25 times it; 4.99 is just below.
struct MultipleCase
{
    const char* name;
    double top_rate;
    std::string headline;
};

void PrintTo(const MultipleCase& c, std::ostream* os) { *os << c.name; }

class DriverMultiple : public ::testing::TestWithParam<MultipleCase>
{
};

TEST_P(DriverMultiple, ABoundMultipleNamesTheClearDriver)
{
    EXPECT_EQ(subscriber_domain(1, 0.0, GetParam().top_rate, 4.0).headline, GetParam().headline);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, DriverMultiple,
    ::testing::Values(
        MultipleCase{"OnBound", 5.0,
                     "Some recent uploads are clearly converting viewers into subscribers better than your baseline."},
        MultipleCase{"JustBelow", 4.99,
                     "Subscriber growth signals are present, but conversion strength still looks uneven across recent "
                     "uploads."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavro::strategy
