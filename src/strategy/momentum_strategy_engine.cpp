/*
 * Turns the channel's structural label and its momentum readings into one strategy domain: a
 * headline, supporting points, an action and a metrics object. The entry point reads the insight
 * and overview from the channel context and the number of breakouts from the video context, then
 * hands plain values to a helper that picks the wording. Text and metrics come from the same
 * unrounded readings, each rounded for its own use. Nothing is stored between calls, so the result
 * depends on the two contexts alone.
 */
#include "strategy/momentum_strategy_engine.h"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/number_format.h"

namespace kavro::strategy {

namespace {

using nlohmann::ordered_json;

// The wording of one domain before it is copied into a StrategyDomain, so that the choice of text
// stays apart from the metrics.
struct MomentumMessage
{
    std::string headline;
    std::vector<std::string> supporting_points;
    std::string action;
};

// Picks the wording by exact, case-sensitive comparison with the structural label. An unknown or
// empty label lands in the final branch and reads as a stable channel, so a label renamed in the
// engine must be renamed here too. The delta and the concentration arrive as fractions, the
// intensity as a plain factor.
MomentumMessage build_momentum_message(const std::string& structural_label, const std::string& structural_explanation,
                                       double momentum_delta, double momentum_intensity, double concentration_ratio,
                                       const std::string& channel_shape, std::size_t breakout_count)
{
    // Fractions become percentages before formatting: a delta of 0.1234 is formatted as 12.34 with
    // one decimal, a concentration of 0.47 as 47 with none. The intensity is not scaled, because
    // the text shows it as a multiplier.
    const std::string dp = base::format_signed(momentum_delta * 100.0, 1);
    const std::string i = base::format_fixed(momentum_intensity, 2);
    const std::string cp = base::format_fixed(concentration_ratio * 100.0, 0);
    // Lowered because the shape's name is used in the middle of a sentence.
    const std::string s = lower_text(channel_shape);
    const std::string& x = structural_explanation;

    MomentumMessage message;
    auto& points = message.supporting_points;
    if (structural_label == "Acceleration Phase") {
        message.headline = "Your channel is currently accelerating, so recent winners are worth reinforcing.";
        points.push_back("Momentum is " + dp + "% versus the previous 7-day window.");
        points.push_back("Structural intensity is elevated at " + i +
                         "×, indicating a meaningful shift rather than random drift.");
        // The breakout line appears only when there is something to count. The verb is chosen here
        // to agree with the noun: one upload "suggests", two "suggest".
        if (breakout_count > 0) {
            points.push_back(base::format_count(static_cast<std::int64_t>(breakout_count), "recent breakout upload",
                                                "recent breakout uploads") +
                             (breakout_count == 1 ? " suggests" : " suggest") +
                             " this momentum may have identifiable content drivers.");
        }
        message.action = "Follow up on recent winning topics while preserving your current publishing cadence.";
    } else if (structural_label == "Momentum Decay") {
        message.headline = "Channel momentum is cooling, so proven formats matter more than experimentation right now.";
        points.push_back("Momentum is " + dp + "% versus the previous 7-day window.");
        points.push_back("Recent performance is no longer sustaining the earlier pace.");
        // A concentration of zero would make the sentence about standout days meaningless, so the
        // line is left out.
        if (concentration_ratio * 100.0 > 0.0) {
            points.push_back("Top-day concentration is still " + cp +
                             "%, so a few standout days may be carrying too much of the load.");
        }
        message.action = "Use your most reliable content format over the next few uploads to stabilize the baseline.";
    } else if (structural_label == "High Burst Dependency") {
        message.headline =
            "Your channel is leaning heavily on spikes, which makes growth less stable between standout days.";
        points.push_back("Top 3 days account for " + cp + "% of recent views.");
        points.push_back("Performance shape is classified as " + s +
                         ", suggesting uneven distribution across the month.");
        // Without breakouts this branch ends with the two points on concentration and shape.
        if (breakout_count > 0) {
            points.push_back(
                base::format_count(static_cast<std::int64_t>(breakout_count), "breakout upload", "breakout uploads") +
                (breakout_count == 1 ? " is" : " are") +
                " helping, but broader baseline support still looks important.");
        }
        message.action = "Pair breakout-oriented uploads with steadier baseline content so performance is less "
                         "spike-dependent.";
    } else if (structural_label == "Conversion Weakness") {
        message.headline = "View activity is present, but channel-wide conversion strength still looks soft.";
        // The insight's own explanation is preferred as the first point, and the fixed sentence
        // stands in only when it is empty. The stable branch below does the same, while the other
        // three labels never show the explanation.
        points.push_back(x.empty() ? "Subscriber conversion is not keeping pace with recent view activity." : x);
        points.push_back("Momentum currently sits at " + dp + "% versus the previous 7-day window.");
        // An empty shape would leave a gap in the sentence, so the point is skipped.
        if (!channel_shape.empty()) {
            points.push_back("Current channel shape is " + s +
                             ", which can influence how efficiently views turn into subscribers.");
        }
        message.action = "Prioritize uploads with stronger conversion potential rather than chasing raw reach alone.";
    } else {
        // Also the wording for every label not named above, so it must stay true of a channel
        // about which little is known.
        message.headline = "Your channel is currently in a relatively stable state, which is a good base for "
                           "controlled iteration.";
        points.push_back(x.empty() ? "Recent channel signals are not showing a major structural warning." : x);
        points.push_back("Momentum is " + dp + "% versus the previous 7-day window.");
        if (concentration_ratio * 100.0 > 0.0) {
            points.push_back("Top 3 days currently account for " + cp + "% of recent views.");
        }
        message.action = "Keep your publishing cadence steady and test one focused content improvement at a time.";
    }
    // Keeps the domain to three points whatever a branch adds. Points are dropped from the end, so
    // a branch should push its strongest ones first.
    if (points.size() > 3) {
        points.resize(3);
    }
    return message;
}

}  // namespace

StrategyDomain compute_momentum_strategy_domain(const ChannelContext& channel_context,
                                                const VideoContext& video_context)
{
    const engines::StructuralInsight& insight = channel_context.structural_insight;
    const engines::PerformanceShape& shape = channel_context.overview.performance_shape;
    const engines::MomentumIntensity& intensity_reading = channel_context.overview.momentum_intensity;

    // These references point into the channel context, which outlives the call, so the texts are
    // copied only when they enter the domain.
    const std::string& label = insight.label;
    const std::string& explanation = insight.explanation;
    const double structural_confidence = insight.confidence;
    const double delta = intensity_reading.delta_7v7;
    const double intensity = intensity_reading.intensity;
    const double concentration = shape.concentration_ratio;
    const std::string& channel_shape = shape.classification;
    const std::size_t breakout_count = video_context.breakout_videos.size();

    const MomentumMessage message = build_momentum_message(label, explanation, delta, intensity, concentration,
                                                           channel_shape, breakout_count);

    StrategyDomain domain;
    domain.key = MOMENTUM_OUTLOOK;
    domain.title = "Momentum Outlook";
    domain.headline = message.headline;
    // Rounded for output only; the wording does not depend on the confidence.
    domain.confidence = base::round_to(structural_confidence, 2);
    domain.supporting_points = message.supporting_points;
    domain.action = message.action;
    // An ordered object keeps its keys in the order they are inserted, so moving these lines
    // changes the serialized output.
    ordered_json metrics = ordered_json::object();
    metrics["structural_label"] = label;
    // Stays a fraction here, unlike in the text: a delta of 0.1234 is stored as 0.123 while the
    // sentence speaks of about 12 percent. The concentration below follows the same rule.
    metrics["momentum_delta_7v7"] = base::round_to(delta, 3);
    metrics["momentum_intensity"] = base::round_to(intensity, 2);
    metrics["concentration_ratio"] = base::round_to(concentration, 3);
    metrics["channel_shape"] = channel_shape;
    metrics["breakout_count"] = breakout_count;
    metrics["recent_signals"] = engines::to_json(channel_context.recent_signals);
    domain.metrics = std::move(metrics);
    return domain;
}

}  // namespace kavro::strategy
