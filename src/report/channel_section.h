#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "data/data_manager.h"

// The report's "channel" key: the channel engines exactly as the Dashboard and Channel
// Insights views run them, from the channel's 28-day cache.
namespace kavro::report {

// Null when there is no cache; otherwise {updated_at, series, metrics, score, performance,
// breakdown, overview, structural_insight, recent_signals}.
nlohmann::ordered_json channel_section(const std::optional<data::CachePayload>& cache);

}  // namespace kavro::report
