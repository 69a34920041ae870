#include <gtest/gtest.h>

#include "report/strategy_section.h"
#include "strategy/strategy_engine.h"
#include "strategy/strategy_presenter.h"

namespace kavro::report {
namespace {

using nlohmann::ordered_json;

std::optional<data::CachePayload> cache(ordered_json data)
{
    return data::CachePayload{"2024-05-20T10:00:00", std::move(data), std::nullopt};
}

const ordered_json CHANNEL_ROWS = ordered_json::parse(R"([
  {"date": "2024-05-01", "views": 120, "subs_gained": 2, "subs_lost": 0},
  {"date": "2024-05-02", "views": 80, "subs_gained": 1, "subs_lost": 1}
])");

TEST(StrategySection, NullExactlyWhenTheViewHasNoData)
{
    EXPECT_TRUE(strategy_section(std::nullopt, cache(ordered_json::array())).is_null());
    EXPECT_TRUE(strategy_section(cache(CHANNEL_ROWS), std::nullopt).is_null());
    EXPECT_TRUE(strategy_section(cache(ordered_json::array()), cache(ordered_json::array())).is_null());
}

TEST(StrategySection, HoldsTheSnapshotAndItsPresenter)
{
    const core::Now as_of = QDateTime(QDate(2024, 5, 20), QTime(12, 0));
    const ordered_json section = strategy_section(cache(CHANNEL_ROWS), cache(ordered_json::array()), as_of);
    ASSERT_TRUE(section.is_object());
    ASSERT_EQ(section.size(), 2U);
    EXPECT_EQ(section.begin().key(), "snapshot");

    const auto inputs = strategy::strategy_lab_inputs(cache(CHANNEL_ROWS), cache(ordered_json::array()));
    const auto snapshot = strategy::compute_strategy_lab_snapshot(inputs->series, inputs->uploads, as_of);
    EXPECT_EQ(section.at("snapshot").dump(), strategy::to_json(snapshot).dump());
    EXPECT_EQ(section.at("presenter").dump(), strategy::to_json(strategy::build_strategy_lab_presenter(snapshot)).dump());
    EXPECT_EQ(section.at("presenter").at("timing").at("lines"),
              (ordered_json{"Day: No clear signal yet", "Time: No reliable hour-level signal", "Confidence: Low"}));
    EXPECT_EQ(section.at("snapshot").at("hero").at("theme"), "content_strategy");
}

}  // namespace
}  // namespace kavro::report
