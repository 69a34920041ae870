#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/timestamps.h"
#include "engines/channel_insights_engine.h"
#include "engines/daily_series.h"
#include "engines/video_intelligence_engine.h"
#include "model/youtube_records.h"
#include "strategy/strategy_models.h"

// The two contexts the domain builders read and the evidence record.
namespace kavro::strategy {

// The three channel engines' results on one normalized series.
struct ChannelContext
{
    engines::ChannelOverviewSnapshot overview;
    engines::StructuralInsight structural_insight;
    engines::RecentSignals recent_signals;
};

// What the domains and the evidence read of a video snapshot.
struct VideoContext
{
    engines::VideoSummary summary;
    std::vector<engines::ScoredVideo> video_scores;  // highest score first
    std::vector<engines::OutlierEntry> breakout_videos;
    std::string distribution_note;
    engines::SubscriberDrivers subscriber_drivers;
    engines::TimingPatterns timing_patterns;
    std::vector<engines::VideoInsight> insights;
};

// Runs the overview, structural-insight and recent-signal engines, in that order, on the series.
ChannelContext build_channel_context(const engines::DailySeries& channel_normalized);

// The whole of a video snapshot: every video score and the breakout band.
VideoContext make_video_context(const engines::VideoIntelligenceSnapshot& snapshot);

// The same without the tail: only the leading LAB_LEADING_SCORES video scores, the ones every
// reader looks at. The domains give with it what they give with the whole snapshot, at a
// fraction of the cost.
inline constexpr std::size_t LAB_LEADING_SCORES = 5;
VideoContext make_lab_video_context(const engines::VideoIntelligenceSnapshot& snapshot);

// Runs the video engine once, with its default lag, on the cached uploads. `now` fixes the
// clock the engine reads; without it the wall clock is used.
VideoContext build_video_context(const std::vector<model::VideoRecord>& recent_videos,
                                 const base::Now& now = std::nullopt);

// Every value comes from the two contexts; the domains are received but not read.
StrategyEvidence build_strategy_evidence(const ChannelContext& channel_context, const VideoContext& video_context,
                                         const StrategyDomainMap& domains);

// Tolerant readers over the domains' loosely typed metrics.
// The value under `key`, or null when `parent` is not a record or lacks the key.
const nlohmann::ordered_json& json_value(const nlohmann::ordered_json& parent, const char* key);
// The text under `key`, or `fallback` when it is absent or not text.
std::string json_text_or(const nlohmann::ordered_json& parent, const char* key, const std::string& fallback);
// Null, false, zero, empty text and empty containers.
bool json_falsy(const nlohmann::ordered_json& value);

// Text helpers of the Strategy Lab's wording.
std::string lower_text(const std::string& text);
std::string trimmed_text(const std::string& text);
// "late night" -> "Late Night".
std::string title_case(const std::string& text);

}  // namespace kavro::strategy
