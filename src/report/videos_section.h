#pragma once

#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <QDateTime>

#include "engines/video_intelligence_engine.h"
#include "model/youtube_records.h"

// The report's "videos" key: the video snapshot exactly as the Video Intelligence view
// computes it, from the recent-videos cache.
namespace kavro::report {

// `videos` are the recent-videos cache's videos, nothing when there is no cache or it holds no
// list of them (null then); otherwise the snapshot's JSON form, with video ages measured from
// `as_of`.
nlohmann::ordered_json videos_section(const std::optional<std::vector<model::VideoRecord>>& videos,
                                      const QDateTime& as_of);

// The same from a snapshot already computed; null for none.
nlohmann::ordered_json videos_section(const engines::VideoIntelligenceSnapshot* snapshot);

}  // namespace kavro::report
