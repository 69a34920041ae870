#include "strategy/strategy_helpers.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include <QString>

#include "core/channel_insights_engine.h"
#include "base/number_format.h"

namespace kavro::strategy {

namespace {

using nlohmann::ordered_json;

const ordered_json& null_json()
{
    static const ordered_json value;
    return value;
}

const ordered_json& empty_record()
{
    static const ordered_json value = ordered_json::object();
    return value;
}

const ordered_json& empty_list()
{
    static const ordered_json value = ordered_json::array();
    return value;
}

struct PatternBucket
{
    const char* label;
    std::vector<const char*> keywords;
};

// Narrower than the content domain's table on purpose: the evidence's pattern stays comparable
// with what earlier versions of the lab notes showed.
const std::array<PatternBucket, 6>& pattern_buckets()
{
    static const std::array<PatternBucket, 6> buckets{{
        {"Tutorial", {"guide", "how to", "beginner", "tips", "tutorial", "basics"}},
        {"Update", {"update", "patch", "news", "changed", "buff", "nerf"}},
        {"Showcase", {"showcase", "review", "first look", "overview"}},
        {"List", {"top ", "best ", "worst ", "ways", "things", "activities"}},
        {"Lore", {"lore", "story", "history", "war", "retelling"}},
        {"Commentary", {"thoughts", "opinion", "why", "worth it", "should you"}},
    }};
    return buckets;
}

std::string classify_title_pattern(const std::string& title)
{
    const std::string lowered = lower_text(title);
    for (const auto& bucket : pattern_buckets()) {
        for (const char* keyword : bucket.keywords) {
            if (lowered.find(keyword) != std::string::npos) {
                return bucket.label;
            }
        }
    }
    return "Other";
}

std::optional<std::string> infer_top_content_pattern(const ordered_json& video_scores)
{
    if (!video_scores.is_array() || video_scores.empty()) {
        return std::nullopt;
    }
    std::vector<std::pair<std::string, int>> counts;
    const std::size_t limit = std::min<std::size_t>(5, video_scores.size());
    for (std::size_t i = 0; i < limit; ++i) {
        const std::string label = classify_title_pattern(json_text_or(video_scores[i], "title", ""));
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& entry) { return entry.first == label; });
        if (it == counts.end()) {
            counts.emplace_back(label, 1);
        } else {
            ++it->second;
        }
    }
    const auto* best = &counts.front();
    for (const auto& entry : counts) {
        if (entry.second > best->second) {
            best = &entry;
        }
    }
    return best->first;
}

std::optional<double> breakout_multiplier(const VideoContext& video_context)
{
    const auto& breakouts = json_list(video_context.outliers, "breakout_videos");
    const double median = json_number(video_context.summary, "median_score");
    if (breakouts.empty() || !(median > 0.0)) {
        return std::nullopt;
    }
    double top = json_number(breakouts[0], "score");
    for (const auto& entry : breakouts) {
        top = std::max(top, json_number(entry, "score"));
    }
    return core::round_to(top / median, 2);
}

}  // namespace

ordered_json to_json(const ChannelContext& context)
{
    ordered_json out = ordered_json::object();
    out["overview"] = context.overview;
    out["structural_insight"] = context.structural_insight;
    out["recent_signals"] = context.recent_signals;
    return out;
}

ordered_json to_json(const VideoContext& context)
{
    ordered_json out = ordered_json::object();
    out["snapshot"] = context.snapshot;
    out["summary"] = context.summary;
    out["video_scores"] = context.video_scores;
    out["outliers"] = context.outliers;
    out["subscriber_drivers"] = context.subscriber_drivers;
    out["timing_patterns"] = context.timing_patterns;
    out["insights"] = context.insights;
    return out;
}

VideoContext make_video_context(const ordered_json& snapshot)
{
    VideoContext context;
    context.snapshot = snapshot.is_object() ? snapshot : ordered_json::object();
    context.summary = json_record(snapshot, "summary");
    context.video_scores = json_list(snapshot, "video_scores");
    context.outliers = json_record(snapshot, "outliers");
    context.subscriber_drivers = json_record(snapshot, "subscriber_drivers");
    context.timing_patterns = json_record(snapshot, "timing_patterns");
    context.insights = json_list(snapshot, "insights");
    return context;
}

VideoContext make_video_context(ordered_json&& snapshot)
{
    if (!snapshot.is_object()) {
        return make_video_context(static_cast<const ordered_json&>(snapshot));
    }
    // The parts are copied out first; the whole snapshot is then kept without a copy.
    VideoContext context;
    context.summary = json_record(snapshot, "summary");
    context.video_scores = json_list(snapshot, "video_scores");
    context.outliers = json_record(snapshot, "outliers");
    context.subscriber_drivers = json_record(snapshot, "subscriber_drivers");
    context.timing_patterns = json_record(snapshot, "timing_patterns");
    context.insights = json_list(snapshot, "insights");
    context.snapshot = std::move(snapshot);
    return context;
}

VideoContext make_lab_video_context(const core::VideoIntelligenceSnapshot& snapshot)
{
    VideoContext context;
    context.summary = core::to_json(snapshot.summary);
    const std::size_t leading = std::min(LAB_LEADING_SCORES, snapshot.video_scores.size());
    for (std::size_t i = 0; i < leading; ++i) {
        context.video_scores.push_back(core::to_json(snapshot.video_scores[i]));
    }
    ordered_json breakouts = ordered_json::array();
    for (const auto& entry : snapshot.outliers.breakout_videos) {
        breakouts.push_back(core::to_json(entry));
    }
    context.outliers["breakout_videos"] = std::move(breakouts);
    context.outliers["distribution_note"] = snapshot.outliers.distribution_note;
    context.subscriber_drivers = core::to_json(snapshot.subscriber_drivers);
    context.timing_patterns = core::to_json(snapshot.timing_patterns);
    for (const auto& insight : snapshot.insights) {
        context.insights.push_back(core::to_json(insight));
    }
    return context;
}

VideoContext build_video_context(const ordered_json& recent_videos, const core::Now& now)
{
    const QDateTime now_utc = now ? now->toUTC() : QDateTime();
    return make_video_context(
        core::to_json(core::compute_video_intelligence_snapshot(recent_videos, core::LAG_DAYS, now_utc)));
}

StrategyEvidence build_strategy_evidence(const ChannelContext& channel_context, const VideoContext& video_context,
                                         const StrategyDomainMap& /*domains*/)
{
    const auto& timing = video_context.timing_patterns;
    const auto& overview = channel_context.overview;
    const auto& top_drivers = json_list(video_context.subscriber_drivers, "top_videos");

    StrategyEvidence evidence;
    evidence.best_upload_day = json_text(timing, "best_day");
    evidence.best_time_band = json_text(timing, "best_hour_band");
    if (evidence.best_time_band == "Unknown") {
        evidence.best_time_band.reset();
    }
    evidence.top_content_pattern = infer_top_content_pattern(video_context.video_scores);
    evidence.breakout_multiplier = breakout_multiplier(video_context);
    evidence.momentum_state = json_text(channel_context.structural_insight, "label");
    evidence.channel_shape = json_text(json_record(overview, "performance_shape"), "classification");
    evidence.subscriber_efficiency_per_1k = json_value(json_record(overview, "subscriber_efficiency"), "efficiency_per_1k");
    evidence.timing_confidence = json_text(timing, "confidence");
    evidence.breakout_count = static_cast<std::int64_t>(json_list(video_context.outliers, "breakout_videos").size());
    if (!top_drivers.empty()) {
        evidence.top_subscriber_driver = json_text(top_drivers[0], "title");
    }
    return evidence;
}

const ordered_json& json_value(const ordered_json& parent, const char* key)
{
    if (!parent.is_object()) {
        return null_json();
    }
    const auto it = parent.find(key);
    return it == parent.end() ? null_json() : *it;
}

const ordered_json& json_record(const ordered_json& parent, const char* key)
{
    const auto& value = json_value(parent, key);
    return value.is_object() ? value : empty_record();
}

const ordered_json& json_list(const ordered_json& parent, const char* key)
{
    const auto& value = json_value(parent, key);
    return value.is_array() ? value : empty_list();
}

double json_number(const ordered_json& parent, const char* key)
{
    const auto& value = json_value(parent, key);
    return value.is_number() ? value.get<double>() : 0.0;
}

std::optional<std::string> json_text(const ordered_json& parent, const char* key)
{
    const auto& value = json_value(parent, key);
    if (!value.is_string()) {
        return std::nullopt;
    }
    return value.get<std::string>();
}

std::string json_text_or(const ordered_json& parent, const char* key, const std::string& fallback)
{
    return json_text(parent, key).value_or(fallback);
}

bool json_falsy(const ordered_json& value)
{
    if (value.is_null()) {
        return true;
    }
    if (value.is_boolean()) {
        return !value.get<bool>();
    }
    if (value.is_number()) {
        return value.get<double>() == 0.0;
    }
    if (value.is_string()) {
        return value.get_ref<const std::string&>().empty();
    }
    return value.empty();
}

std::string lower_text(const std::string& text)
{
    return QString::fromStdString(text).toLower().toStdString();
}

std::string trimmed_text(const std::string& text)
{
    return QString::fromStdString(text).trimmed().toStdString();
}

std::string title_case(const std::string& text)
{
    QString out = QString::fromStdString(text);
    bool previous_cased = false;
    for (auto& ch : out) {
        if (ch.isLetter()) {
            ch = previous_cased ? ch.toLower() : ch.toUpper();
            previous_cased = true;
        } else {
            previous_cased = false;
        }
    }
    return out.toStdString();
}

ChannelContext build_channel_context(const core::DailySeries& channel_normalized)
{
    ChannelContext context;
    context.overview = core::to_json(core::compute_channel_overview_snapshot(channel_normalized));
    context.structural_insight = core::to_json(core::compute_structural_insight(channel_normalized));
    context.recent_signals = core::to_json(core::compute_recent_signals(channel_normalized));
    return context;
}

}  // namespace kavro::strategy
