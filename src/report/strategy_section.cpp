#include "report/strategy_section.h"

#include "data/cache_payload.h"
#include "strategy/strategy_engine.h"
#include "strategy/strategy_presenter.h"

namespace kavro::report {

namespace {

std::optional<strategy::StrategyLabInputs> read_inputs(const std::optional<data::CachePayload>& channel_cache,
                                                       const std::optional<data::CachePayload>& uploads_cache)
{
    try {
        return strategy::strategy_lab_inputs(channel_cache, uploads_cache);
    } catch (const core::WholeNumberError&) {
        // A hand-edited count that is no whole number: the view shows its no-data state.
        return std::nullopt;
    }
}

nlohmann::ordered_json section_of(const strategy::StrategySnapshot& snapshot)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["snapshot"] = strategy::to_json(snapshot);
    out["presenter"] = strategy::to_json(strategy::build_strategy_lab_presenter(snapshot));
    return out;
}

}  // namespace

nlohmann::ordered_json strategy_section(const std::optional<data::CachePayload>& channel_cache,
                                        const std::optional<data::CachePayload>& uploads_cache,
                                        const core::VideoIntelligenceSnapshot* video_snapshot)
{
    const auto inputs = read_inputs(channel_cache, uploads_cache);
    if (!inputs) {
        return nullptr;
    }
    if (video_snapshot == nullptr) {
        // Uploads that are no list count as none, as the engine reads them.
        return section_of(strategy::compute_strategy_lab_snapshot(inputs->series, core::compute_video_intelligence_snapshot(
                                                                                      nlohmann::ordered_json::array())));
    }
    return section_of(strategy::compute_strategy_lab_snapshot(inputs->series, *video_snapshot));
}

nlohmann::ordered_json strategy_section(const std::optional<data::CachePayload>& channel_cache,
                                        const std::optional<data::CachePayload>& uploads_cache,
                                        const core::Now& as_of)
{
    const auto inputs = read_inputs(channel_cache, uploads_cache);
    if (!inputs) {
        return nullptr;
    }
    return section_of(strategy::compute_strategy_lab_snapshot(inputs->series, inputs->uploads, as_of));
}

}  // namespace kavro::report
