#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "engines/metrics.h"

namespace kavro::engines {

// The channel's 0-100 Kavro score with its tier, trend label and consistency grade.
struct ScoreResult
{
    std::int64_t kavro = 0;
    std::string tier;
    std::string trend_label;
    std::string consistency_grade;
};

ScoreResult score_metrics(const ChannelMetrics& metrics);

nlohmann::ordered_json to_json(const ScoreResult& score);

}  // namespace kavro::engines
