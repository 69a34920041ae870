#pragma once

#include <optional>

#include <nlohmann/json_fwd.hpp>

#include <QDateTime>

#include "engines/video_intelligence_engine.h"

// The report's "videos" key: the video snapshot exactly as the Video Intelligence view
// computes it, from the recent-videos cache.
namespace kavro::report {

// `cache_data` is the recent-videos cache's "data", or nothing when no cache could be
// loaded. Gives null when there is no cache or its data is not a list; otherwise the
// snapshot's JSON form, with video ages measured from `as_of`.
nlohmann::ordered_json videos_section(const std::optional<nlohmann::ordered_json>& cache_data, const QDateTime& as_of);

// The same from a snapshot already computed; null for none.
nlohmann::ordered_json videos_section(const engines::VideoIntelligenceSnapshot* snapshot);

}  // namespace kavro::report
