/*
 * Prepares what the strategy domains share: it condenses engine results into channel and video
 * contexts, draws the evidence from those contexts, and offers small tools for JSON and text.
 * Contexts come first, since the evidence is read from them and not from the raw series or
 * uploads. The evidence also derives two values of its own, a title pattern and a breakout
 * multiplier. The JSON tools treat missing keys and wrong types as null or a fallback instead of
 * throwing. The only state is constant tables set up on first use.
 */
#include "strategy/strategy_helpers.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include <QString>
#include <nlohmann/json.hpp>

#include "base/number_format.h"
#include "engines/channel_insights_engine.h"

namespace kavro::strategy {

namespace {

using nlohmann::ordered_json;

// One shared null that lives for the whole run, so that json_value can return a reference even
// when it finds nothing.
const ordered_json& null_json()
{
    static const ordered_json value;
    return value;
}

// A pattern's name with the lowercase fragments that reveal it in a title.
struct PatternBucket
{
    const char* label;
    std::vector<const char*> keywords;
};

// Narrower than the content domain's table on purpose: the evidence's pattern stays comparable
// with what earlier versions of the lab notes showed.
const std::array<PatternBucket, 6>& pattern_buckets()
{
    // The order of buckets decides ties, as the first match wins: "Top 10 Tips" contains both
    // "tips" and "top ", and becomes "Tutorial" because that bucket is tried before "List". The
    // space after "top", "best" and "worst" matters as well, since it keeps a word like "topic"
    // from matching.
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

// Searches for plain substrings in the lowered title, so keywords must be written in lowercase to
// match at all.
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

// Takes the most frequent pattern among the first five scored videos, so the result depends on the
// order of the scores. "Other" competes like any pattern and can win; a video without a title
// counts towards it.
std::optional<std::string> infer_top_content_pattern(const std::vector<engines::ScoredVideo>& video_scores)
{
    if (video_scores.empty()) {
        return std::nullopt;
    }
    // A vector instead of a map keeps the labels in order of first appearance, which the choice
    // below needs for ties.
    std::vector<std::pair<std::string, int>> counts;
    const std::size_t limit = std::min<std::size_t>(5, video_scores.size());
    for (std::size_t i = 0; i < limit; ++i) {
        const std::string label = classify_title_pattern(video_scores[i].title.value_or(""));
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& entry) { return entry.first == label; });
        if (it == counts.end()) {
            counts.emplace_back(label, 1);
        } else {
            ++it->second;
        }
    }
    // There is at least one entry, because an empty list returned earlier. The strict comparison
    // lets the earlier label win a tie: Lore, List, List, Lore, Other gives two each for Lore and
    // List, and the answer is Lore.
    const auto* best = &counts.front();
    for (const auto& entry : counts) {
        if (entry.second > best->second) {
            best = &entry;
        }
    }
    return best->first;
}

// Compares the best breakout score with the median score: 84 against a median of 40 gives 2.1.
std::optional<double> breakout_multiplier(const VideoContext& video_context)
{
    const auto& breakouts = video_context.breakout_videos;
    const double median = video_context.summary.median_score;
    // Written as a negated comparison so that a NaN median is rejected together with zero and
    // negative ones, before it can be used as a divisor.
    if (breakouts.empty() || !(median > 0.0)) {
        return std::nullopt;
    }
    // Looks through all breakouts, so the result does not rely on their being sorted.
    double top = breakouts[0].score;
    for (const auto& entry : breakouts) {
        top = std::max(top, entry.score);
    }
    return base::round_to(top / median, 2);
}

}  // namespace

namespace {

// Copies the snapshot's parts into a context that owns its data. Only the score list is shortened;
// breakouts, drivers, timing and summary stay complete.
VideoContext video_context_of(const engines::VideoIntelligenceSnapshot& snapshot, std::size_t scores)
{
    VideoContext context;
    context.summary = snapshot.summary;
    // The count is clamped to the list's size, since an iterator moved past the end would be
    // undefined behaviour. Asking for 10 scores of 3 gives all 3.
    const auto leading = snapshot.video_scores.begin() +
                         static_cast<std::ptrdiff_t>(std::min(scores, snapshot.video_scores.size()));
    context.video_scores.assign(snapshot.video_scores.begin(), leading);
    context.breakout_videos = snapshot.outliers.breakout_videos;
    context.distribution_note = snapshot.outliers.distribution_note;
    context.subscriber_drivers = snapshot.subscriber_drivers;
    context.timing_patterns = snapshot.timing_patterns;
    context.insights = snapshot.insights;
    return context;
}

}  // namespace

VideoContext make_video_context(const engines::VideoIntelligenceSnapshot& snapshot)
{
    return video_context_of(snapshot, snapshot.video_scores.size());
}

VideoContext make_lab_video_context(const engines::VideoIntelligenceSnapshot& snapshot)
{
    return video_context_of(snapshot, LAB_LEADING_SCORES);
}

VideoContext build_video_context(const std::vector<model::VideoRecord>& recent_videos, const base::Now& now)
{
    const QDateTime now_utc = now ? now->toUTC() : QDateTime();
    return make_video_context(engines::compute_video_intelligence_snapshot(recent_videos, engines::LAG_DAYS, now_utc));
}

StrategyEvidence build_strategy_evidence(const ChannelContext& channel_context, const VideoContext& video_context,
                                         const StrategyDomainMap& /*domains*/)
{
    const auto& timing = video_context.timing_patterns;
    const auto& top_drivers = video_context.subscriber_drivers.top_videos;

    StrategyEvidence evidence;
    evidence.best_upload_day = timing.best_day;
    evidence.best_time_band = timing.best_hour_band;
    // An optional without a value compares unequal to the text, so no separate test is needed.
    // Clearing the placeholder makes it count as absent wherever the band is shown.
    if (evidence.best_time_band == "Unknown") {
        evidence.best_time_band.reset();
    }
    evidence.top_content_pattern = infer_top_content_pattern(video_context.video_scores);
    evidence.breakout_multiplier = breakout_multiplier(video_context);
    evidence.momentum_state = channel_context.structural_insight.label;
    evidence.channel_shape = channel_context.overview.performance_shape.classification;
    evidence.subscriber_efficiency_per_1k = channel_context.overview.subscriber_efficiency.efficiency_per_1k;
    evidence.timing_confidence = timing.confidence;
    evidence.breakout_count = static_cast<std::int64_t>(video_context.breakout_videos.size());
    if (!top_drivers.empty()) {
        evidence.top_subscriber_driver = top_drivers[0].title;
    }
    return evidence;
}

// Never throws and never inserts a key. A missing key or a parent that is not an object gives the
// shared null, so nested lookups can be chained without tests in between. The reference may point
// into the parent, which must therefore outlive it.
const ordered_json& json_value(const ordered_json& parent, const char* key)
{
    if (!parent.is_object()) {
        return null_json();
    }
    const auto it = parent.find(key);
    return it == parent.end() ? null_json() : *it;
}

// The fallback covers a missing key, null and every type other than string. An empty string is a
// valid value and is returned as it is.
std::string json_text_or(const ordered_json& parent, const char* key, const std::string& fallback)
{
    const auto& value = json_value(parent, key);
    return value.is_string() ? value.get<std::string>() : fallback;
}

// Counts null, false, zero and anything empty as falsy, while the string "0" is not. Scalars are
// settled first because the last line asks only whether an array or object has elements.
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

// Goes through QString so that letters outside ASCII are lowered too, which a conversion byte by
// byte would miss in UTF-8.
std::string lower_text(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

std::string trimmed_text(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

// Raises the first letter of each run of letters and lowers the rest, so "mid-WEEK" becomes
// "Mid-Week". Any character that is not a letter starts a new run, digits included: "6pm" becomes
// "6Pm".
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

// All three readings come from the same series, so the overview, the insight and the signals
// describe the same days.
ChannelContext build_channel_context(const engines::DailySeries& channel_normalized)
{
    ChannelContext context;
    context.overview = engines::compute_channel_overview_snapshot(channel_normalized);
    context.structural_insight = engines::compute_structural_insight(channel_normalized);
    context.recent_signals = engines::compute_recent_signals(channel_normalized);
    return context;
}

}  // namespace kavro::strategy
