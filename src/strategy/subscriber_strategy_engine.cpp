/*
 * Builds the subscriber growth domain from the channel's subscriber efficiency and the recent
 * videos' subscriber drivers. The entry point unpacks the two contexts into plain values. The
 * message builder picks one of four wordings, first by the leading video's rate against the median
 * and then by the channel's own rate, while a separate estimate rates how much evidence there is.
 * priority_score is left at zero, because score_strategy_domains computes it from the finished
 * domain.
 */
#include "strategy/subscriber_strategy_engine.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/number_format.h"

namespace kavro::strategy {

namespace {

using nlohmann::ordered_json;

// Everything the domain needs except its key and title, which the caller adds.
struct SubscriberMessage
{
    std::string headline;
    double confidence = 0.0;
    std::vector<std::string> supporting_points;
    std::string action;
    ordered_json metrics = ordered_json::object();
};

// Starts at 0.45 and adds a step for each kind of evidence. Four videos, a median of 2.0 and a
// ratio of 0.5 give 0.45 + 0.12 + 0.12 + 0.05 = 0.74. Within a chain the highest threshold has to
// come first, since the first match ends it.
double estimate_confidence(std::size_t top_video_count, double median_subs_per_1k, double positive_day_ratio)
{
    double confidence = 0.45;
    const std::size_t count = std::min<std::size_t>(top_video_count, 5);
    if (count >= 5) {
        confidence += 0.2;
    } else if (count >= 3) {
        confidence += 0.12;
    } else if (count >= 1) {
        confidence += 0.06;
    }
    if (median_subs_per_1k > 0.0) {
        confidence += 0.12;
    }
    if (positive_day_ratio >= 0.65) {
        confidence += 0.1;
    } else if (positive_day_ratio >= 0.4) {
        confidence += 0.05;
    }
    // The steps reach 0.87 at most, so the 0.92 cap matters only if one of them is raised.
    return base::round_to(std::clamp(confidence, 0.0, 0.92), 2);
}

SubscriberMessage build_subscriber_message(const std::vector<engines::SubscriberDriverEntry>& top_videos,
                                           double median_subs_per_1k, const std::string& driver_insight,
                                           double channel_eff_per_1k, const std::string& channel_eff_class,
                                           double positive_day_ratio)
{
    // Entry 0 is taken as the top driver without sorting, so the caller's order decides. An empty
    // list gives no title, a rate of 0 and "Unknown".
    const std::optional<std::string> title = top_videos.empty() ? std::nullopt : top_videos[0].title;
    const double rate = top_videos.empty() ? 0.0 : top_videos[0].subs_per_1k_views;
    const std::string label = top_videos.empty() ? std::string("Unknown") : top_videos[0].label;
    // Needs both rates above zero, which also avoids dividing by zero. A multiple of 0 fails both
    // thresholds below, so a channel-wide wording applies. A rate of 6.0 against a median of 3.0
    // gives 2.0 and the first wording; 4.5 gives 1.5 and the second.
    const double multiple = rate > 0.0 && median_subs_per_1k > 0.0 ? rate / median_subs_per_1k : 0.0;
    // The first two wordings quote the title, so a video without one never leads, however high its
    // multiple.
    const bool has_title = title && !title->empty();

    const std::string r = base::format_fixed(rate, 2);
    const std::string m = base::format_fixed(median_subs_per_1k, 2);
    const std::string k = base::format_fixed(multiple, 1);
    const std::string e = base::format_fixed(channel_eff_per_1k, 2);
    const std::string& c = channel_eff_class;
    const std::string pp = base::format_fixed(positive_day_ratio * 100.0, 0);

    SubscriberMessage message;
    message.confidence = estimate_confidence(top_videos.size(), median_subs_per_1k, positive_day_ratio);
    auto& points = message.supporting_points;
    if (has_title && multiple >= 1.8) {
        message.headline = "Subscriber growth is being led by a small set of standout conversion-heavy uploads.";
        points = {
            "'" + *title + "' is converting at " + r + " subs per 1k views.",
            "That is roughly " + k + "× your recent video-level conversion median.",
            "Channel-wide subscriber efficiency is currently " + e + "/1k (" + c + ").",
        };
        message.action = "Create follow-up videos around the topics or format patterns behind your strongest "
                         "subscriber-driving uploads.";
    } else if (has_title && multiple >= 1.25) {
        message.headline =
            "Some recent uploads are clearly converting viewers into subscribers better than your baseline.";
        points = {
            "'" + *title + "' is your clearest recent subscriber driver.",
            "It is converting at " + r + " subs per 1k views versus a " + m + " recent median.",
            "Channel-wide efficiency currently sits at " + e + "/1k (" + c + ").",
        };
        message.action = "Lean toward formats that already show stronger conversion instead of treating all "
                         "high-view videos as equal.";
    } else if (channel_eff_per_1k >= 1.5) {
        // Reached when no titled video stands out, so the channel's own rate decides; the video's
        // figures still go into the metrics.
        message.headline = "Subscriber conversion is healthy overall, with multiple recent uploads contributing rather "
                           "than just one standout winner.";
        points = {
            "Channel-wide subscriber efficiency is " + e + "/1k.",
            "Positive subscriber growth occurred on " + pp + "% of recent days.",
        };
        // Without an insight only two points remain, which earn two thirds of the support bonus in
        // the scoring.
        if (!driver_insight.empty()) {
            points.push_back(driver_insight);
        }
        message.action = "Keep reinforcing the formats that combine solid reach with reliable audience commitment.";
    } else {
        message.headline = "Subscriber growth signals are present, but conversion strength still looks uneven across "
                           "recent uploads.";
        points = {
            "Channel-wide subscriber efficiency is " + e + "/1k (" + c + ").",
            "Positive subscriber growth occurred on " + pp + "% of recent days.",
        };
        if (!driver_insight.empty()) {
            points.push_back(driver_insight);
        }
        message.action = "Prioritize topics that attract committed viewers, not just broad clicks, to lift subscriber "
                         "efficiency.";
    }
    // No branch builds more than three points; the limit matches the count that the scoring
    // rewards in full.
    if (points.size() > 3) {
        points.resize(3);
    }

    auto& metrics = message.metrics;
    // A missing title is null, while an empty one is kept as empty text.
    metrics["top_driver_title"] = title ? ordered_json(*title) : ordered_json(nullptr);
    metrics["top_driver_rate"] = rate != 0.0 ? base::round_to(rate, 2) : 0.0;
    metrics["top_driver_label"] = label;
    metrics["median_subs_per_1k"] = base::round_to(median_subs_per_1k, 2);
    // The branches above compare the unrounded multiple: 1.796 is stored as 1.8 yet takes the
    // second wording.
    metrics["driver_multiple"] = multiple != 0.0 ? base::round_to(multiple, 2) : 0.0;
    metrics["channel_efficiency_per_1k"] = base::round_to(channel_eff_per_1k, 2);
    metrics["channel_efficiency_class"] = channel_eff_class;
    metrics["positive_day_ratio"] = base::round_to(positive_day_ratio, 2);
    return message;
}

}  // namespace

StrategyDomain compute_subscriber_strategy_domain(const ChannelContext& channel_context,
                                                  const VideoContext& video_context)
{
    const engines::SubscriberEfficiency& efficiency = channel_context.overview.subscriber_efficiency;
    const engines::SubscriberDrivers& drivers = video_context.subscriber_drivers;

    const SubscriberMessage message = build_subscriber_message(
        drivers.top_videos, drivers.median_subs_per_1k, drivers.insight, efficiency.efficiency_per_1k,
        efficiency.classification, efficiency.positive_day_ratio);

    StrategyDomain domain;
    domain.key = SUBSCRIBER_GROWTH;
    domain.title = "Subscriber Growth";
    domain.headline = message.headline;
    domain.confidence = message.confidence;
    domain.supporting_points = message.supporting_points;
    domain.action = message.action;
    domain.metrics = message.metrics;
    return domain;
}

}  // namespace kavro::strategy
