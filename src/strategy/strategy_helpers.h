#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/daily_series.h"
#include "base/timestamps.h"
#include "core/video_intelligence_engine.h"
#include "strategy/strategy_models.h"

// The two contexts the domain builders read, the evidence record, and the tolerant readers
// they share: every key is read with a default so thin or missing data never fails.
namespace kavro::strategy {

// The three channel engines' results on one normalized series, as keyed records.
struct ChannelContext
{
    nlohmann::ordered_json overview = nlohmann::ordered_json::object();
    nlohmann::ordered_json structural_insight = nlohmann::ordered_json::object();
    nlohmann::ordered_json recent_signals = nlohmann::ordered_json::object();
};

// The VideoIntelligenceSnapshot, whole and unpacked into its six parts.
struct VideoContext
{
    nlohmann::ordered_json snapshot = nlohmann::ordered_json::object();
    nlohmann::ordered_json summary = nlohmann::ordered_json::object();
    nlohmann::ordered_json video_scores = nlohmann::ordered_json::array();
    nlohmann::ordered_json outliers = nlohmann::ordered_json::object();
    nlohmann::ordered_json subscriber_drivers = nlohmann::ordered_json::object();
    nlohmann::ordered_json timing_patterns = nlohmann::ordered_json::object();
    nlohmann::ordered_json insights = nlohmann::ordered_json::array();
};

nlohmann::ordered_json to_json(const ChannelContext& context);
nlohmann::ordered_json to_json(const VideoContext& context);

// Runs the overview, structural-insight and recent-signal engines, in that order, on the series.
ChannelContext build_channel_context(const core::DailySeries& channel_normalized);

// Unpacks a video snapshot; a part the snapshot lacks becomes an empty record or list.
VideoContext make_video_context(const nlohmann::ordered_json& snapshot);
VideoContext make_video_context(nlohmann::ordered_json&& snapshot);

// What the domains and the evidence read of a video snapshot, made from its records without
// the rest: the summary, subscriber drivers, timing patterns and insights whole, the outliers'
// breakout band and note (the other bands, which nothing reads, absent), and only the leading
// LAB_LEADING_SCORES video scores, the ones every reader looks at. `snapshot` stays empty.
// The domains give with it what they give with the whole snapshot, at a fraction of the cost.
inline constexpr std::size_t LAB_LEADING_SCORES = 5;
VideoContext make_lab_video_context(const core::VideoIntelligenceSnapshot& snapshot);

// Runs the video engine once, with its default lag, on the cached uploads (null counts as an
// empty list). `now` fixes the clock the engine reads; without it the wall clock is used.
VideoContext build_video_context(const nlohmann::ordered_json& recent_videos, const core::Now& now = std::nullopt);

// Every value comes from the two contexts; the domains are received but not read.
StrategyEvidence build_strategy_evidence(const ChannelContext& channel_context, const VideoContext& video_context,
                                         const StrategyDomainMap& domains);

// Tolerant readers over keyed records.
// The value under `key`, or null when `parent` is not a record or lacks the key.
const nlohmann::ordered_json& json_value(const nlohmann::ordered_json& parent, const char* key);
// The record under `key`, or an empty record when it is absent or not a record.
const nlohmann::ordered_json& json_record(const nlohmann::ordered_json& parent, const char* key);
// The list under `key`, or an empty list when it is absent or not a list.
const nlohmann::ordered_json& json_list(const nlohmann::ordered_json& parent, const char* key);
// The number under `key`; absent, null or not a number gives 0.0.
double json_number(const nlohmann::ordered_json& parent, const char* key);
// The text under `key`, or nothing when it is absent or not text.
std::optional<std::string> json_text(const nlohmann::ordered_json& parent, const char* key);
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
