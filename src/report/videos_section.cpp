#include "report/videos_section.h"

#include <nlohmann/json.hpp>

#include "engines/video_intelligence_engine.h"

namespace kavro::report {

namespace {

// The Video Intelligence view passes its own lag, which happens to equal the default.
constexpr int VIEW_LAG_DAYS = 3;

}  // namespace

nlohmann::ordered_json videos_section(const std::optional<std::vector<model::VideoRecord>>& videos,
                                      const QDateTime& as_of)
{
    if (!videos) {
        return nullptr;
    }
    return engines::to_json(engines::compute_video_intelligence_snapshot(*videos, VIEW_LAG_DAYS, as_of));
}

nlohmann::ordered_json videos_section(const engines::VideoIntelligenceSnapshot* snapshot)
{
    if (snapshot == nullptr) {
        return nullptr;
    }
    return engines::to_json(*snapshot);
}

}  // namespace kavro::report
