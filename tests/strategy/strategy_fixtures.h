#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "strategy/strategy_helpers.h"

// Small hand-built engine results, shaped as the channel and video engines return them.
namespace kavro::strategy::test {

using nlohmann::ordered_json;

// The video engine's result for no usable uploads.
inline ordered_json empty_video_snapshot()
{
    return ordered_json::parse(R"({
      "summary": {"video_count": 0, "median_score": 0.0, "best_video_title": null, "best_video_score": 0.0,
                  "breakout_count": 0, "underperformer_count": 0, "top_subscriber_driver_title": null,
                  "top_subscriber_driver_rate": null, "best_timing_day": null, "best_timing_band": null,
                  "timing_confidence": "low"},
      "video_scores": [],
      "outliers": {"breakout_videos": [], "high_performers": [], "typical_videos": [], "soft_underperformers": [],
                   "underperformers": [], "distribution_note": "No recent videos available."},
      "subscriber_drivers": {"top_videos": [], "median_subs_per_1k": 0.0, "insight": "No recent videos available."},
      "timing_patterns": {"best_day": null, "best_hour_band": null, "best_day_score": 0.0,
                          "best_hour_band_score": 0.0, "confidence": "low",
                          "upload_spacing_signal": "No recent videos available.",
                          "day_breakdown": [], "hour_band_breakdown": []},
      "insights": []
    })");
}

// The channel engines' results for a series too short to read.
inline ChannelContext thin_channel_context()
{
    ChannelContext context;
    context.overview = ordered_json::parse(R"({
      "performance_shape": {"classification": "Insufficient Data", "concentration_ratio": 0,
                            "mean_median_ratio": 0, "longest_below_median_streak": 0},
      "subscriber_efficiency": {"classification": "Insufficient Data", "efficiency_per_1k": 0,
                                "positive_day_ratio": 0, "churn_spike_days": 0},
      "momentum_intensity": {"classification": "Insufficient Data", "delta_7v7": 0, "intensity": 0}
    })");
    context.structural_insight = ordered_json::parse(R"({
      "label": "Insufficient Data", "severity": "neutral", "confidence": 0.0,
      "explanation": "Not enough complete days yet (Analytics lags ~3 days)."
    })");
    const ordered_json empty_signal = {{"value", "Insufficient Data"}, {"subtitle", ""}, {"score", 0.0}};
    context.recent_signals = {{"momentum", empty_signal},
                              {"volatility", empty_signal},
                              {"conversion", empty_signal},
                              {"concentration", empty_signal}};
    return context;
}

inline ordered_json titled(const std::vector<std::string>& titles, double score = 50.0)
{
    ordered_json list = ordered_json::array();
    for (const auto& title : titles) {
        list.push_back({{"title", title}, {"score", score}});
    }
    return list;
}

// A video context whose best-scored, subscriber-driver and breakout groups hold these titles.
inline VideoContext titles_context(const std::vector<std::string>& scored, const std::vector<std::string>& drivers,
                                   const std::vector<std::string>& breakouts)
{
    ordered_json snapshot = empty_video_snapshot();
    snapshot["video_scores"] = titled(scored);
    snapshot["subscriber_drivers"]["top_videos"] = titled(drivers);
    snapshot["outliers"]["breakout_videos"] = titled(breakouts);
    return make_video_context(snapshot);
}

}  // namespace kavro::strategy::test
