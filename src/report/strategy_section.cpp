/*
 * Builds the strategy section by two routes that share the same inputs and the same final step.
 * Both first ask strategy_lab_inputs for the channel series and uploads, and return nothing when
 * it does. One route then takes a video snapshot computed beforehand, the other lets the strategy
 * engine work from the uploads and a clock.
 */
#include "report/strategy_section.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "store/cache_payload.h"
#include "strategy/strategy_engine.h"

namespace kavro::report {

namespace {

StrategySection section_of(strategy::StrategySnapshot snapshot)
{
    StrategySection section{std::move(snapshot), {}};
    // Reads the section's own snapshot, since the parameter has been moved from by now.
    section.presenter = strategy::build_strategy_lab_presenter(section.snapshot);
    return section;
}

}  // namespace

std::optional<StrategySection> strategy_section(const std::optional<store::ChannelDaysCache>& channel_cache,
                                                const std::optional<store::RecentVideosCache>& uploads_cache,
                                                const engines::VideoIntelligenceSnapshot* video_snapshot)
{
    // The uploads only help decide whether there is a section here; the numbers come from
    // `video_snapshot`. The two are not compared, so the caller must pass a snapshot of these same
    // uploads.
    const auto inputs = strategy::strategy_lab_inputs(channel_cache, uploads_cache);
    if (!inputs) {
        return std::nullopt;
    }
    if (video_snapshot == nullptr) {
        // Uploads that are no list count as none.
        return section_of(
            strategy::compute_strategy_lab_snapshot(inputs->series, engines::compute_video_intelligence_snapshot({})));
    }
    return section_of(strategy::compute_strategy_lab_snapshot(inputs->series, *video_snapshot));
}

std::optional<StrategySection> strategy_section(const std::optional<store::ChannelDaysCache>& channel_cache,
                                                const std::optional<store::RecentVideosCache>& uploads_cache,
                                                const base::Now& as_of)
{
    const auto inputs = strategy::strategy_lab_inputs(channel_cache, uploads_cache);
    if (!inputs) {
        return std::nullopt;
    }
    return section_of(strategy::compute_strategy_lab_snapshot(inputs->series, inputs->uploads, as_of));
}

nlohmann::ordered_json to_json(const StrategySection& section)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["snapshot"] = strategy::to_json(section.snapshot);
    out["presenter"] = strategy::to_json(section.presenter);
    return out;
}

}  // namespace kavro::report
