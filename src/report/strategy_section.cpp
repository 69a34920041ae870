#include "report/strategy_section.h"

#include "strategy/strategy_engine.h"
#include "strategy/strategy_presenter.h"

namespace kavro::report {

nlohmann::ordered_json strategy_section(const std::optional<data::CachePayload>& channel_cache,
                                        const std::optional<data::CachePayload>& uploads_cache,
                                        const core::Now& as_of)
{
    std::optional<strategy::StrategyLabInputs> inputs;
    try {
        inputs = strategy::strategy_lab_inputs(channel_cache, uploads_cache);
    } catch (const core::WholeNumberError&) {
        // A hand-edited count that is no whole number: the view shows its no-data state.
    }
    if (!inputs) {
        return nullptr;
    }
    const strategy::StrategySnapshot snapshot =
        strategy::compute_strategy_lab_snapshot(inputs->series, inputs->uploads, as_of);
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["snapshot"] = strategy::to_json(snapshot);
    out["presenter"] = strategy::to_json(strategy::build_strategy_lab_presenter(snapshot));
    return out;
}

}  // namespace kavro::report
