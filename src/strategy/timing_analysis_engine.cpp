/*
 * Turns the timing patterns already worked out for a channel's uploads into one strategy domain: a
 * headline, supporting points, an action, a confidence and a block of metrics. The entry point
 * first reduces empty or unusable winners to "absent", and which of the two winners remain then
 * selects the wording. The confidence label picks the tone only when both a day and a band are
 * present, but it sets the numeric confidence whenever at least one is. Raw scores and breakdowns
 * go into the metrics beside the text, so both come from the same input.
 */
#include "strategy/timing_analysis_engine.h"

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/number_format.h"

namespace kavro::strategy {

namespace {

using nlohmann::ordered_json;

// Carries the worded half of the result from build_timing_message to
// compute_timing_strategy_domain, which copies it field by field into the domain.
struct TimingMessage
{
    std::string headline;
    double confidence = 0.0;
    std::vector<std::string> supporting_points;
    std::string action;
};

// Maps the label to a number by exact, case-sensitive match. Whatever is neither "medium" nor
// "high", an empty label included, gets the lowest value, 0.48.
double label_confidence(const std::string& label)
{
    if (label == "medium") {
        return 0.66;
    }
    if (label == "high") {
        return 0.82;
    }
    return 0.48;
}

// Makes an empty string count as no value, so later code needs to test only the optional. The
// argument is taken by value, so the caller's context stays unchanged.
std::optional<std::string> non_empty(std::optional<std::string> text)
{
    if (text && text->empty()) {
        return std::nullopt;
    }
    return text;
}

// Picks one of four cases: neither winner, both, day only, band only. With both present the label
// chooses among three tones, from firm to cautious. Each optional is dereferenced only in a branch
// that has established it holds a value, so a new case must keep that order of tests.
TimingMessage build_timing_message(const std::optional<std::string>& best_day,
                                   const std::optional<std::string>& best_band, const std::string& confidence_label,
                                   double best_day_score, double best_band_score, const std::string& spacing_signal)
{
    TimingMessage message;
    message.confidence = label_confidence(confidence_label);
    // The scores are put into text with one decimal, so 71.26 reads "71.3"; the metrics are
    // rounded to the same precision.
    const std::string d = base::format_fixed(best_day_score, 1);
    const std::string b = base::format_fixed(best_band_score, 1);
    // A spacing signal supplied by the analysis replaces the last supporting point of a branch;
    // the fallback sentence appears only when that signal is empty.
    const auto spacing_or = [&](const char* fallback) {
        return spacing_signal.empty() ? std::string(fallback) : spacing_signal;
    };

    if (!best_day && !best_band) {
        // Overrides the value taken from the label: with no day and no band even a "high" label
        // ends at 0.35, below the 0.48 that label_confidence gives at least.
        message.confidence = 0.35;
        message.headline = "Recent upload timing data is still too thin to suggest a reliable publishing window.";
        message.supporting_points = {"Strategy Lab needs more repeat upload timing data before making a stronger "
                                     "timing recommendation."};
        message.action = "Keep your upload timing reasonably consistent so a clearer pattern can emerge.";
    } else if (best_day && best_band) {
        const std::string& day = *best_day;
        const std::string& band = *best_band;
        const std::string band_lower = strategy::lower_text(band);
        if (confidence_label == "high") {
            message.headline = day + " " + band_lower + " uploads currently appear to be your strongest timing window.";
            message.supporting_points = {
                "Best recent day signal: " + day + " (median score " + d + ").",
                "Best recent time-band signal: " + band + " (median score " + b + ").",
                spacing_or("Timing patterns look fairly consistent across multiple uploads."),
            };
            message.action =
                "Protect this upload window for the next few videos and test whether the advantage persists.";
        } else if (confidence_label == "medium") {
            message.headline = "There is a developing signal around " + day + " " + band_lower + " uploads.";
            message.supporting_points = {
                "Best recent day signal: " + day + " (median score " + d + ").",
                "Best recent time-band signal: " + band + " (median score " + b + ").",
                spacing_or("The sample is modest, so treat this as directional rather than final."),
            };
            message.action = "Keep your next upload close to this window to see whether the timing edge repeats.";
        } else {
            message.headline = "An early timing signal points toward " + day + " " + band_lower +
                               " uploads, but confidence is still limited.";
            // At this level the points name the day and band but leave out their median scores,
            // unlike the two stronger levels.
            message.supporting_points = {
                "Current best day signal: " + day + ".",
                "Current best time band: " + band + ".",
                spacing_or("Timing patterns are still early and should be treated carefully."),
            };
            message.action = "Avoid overcommitting to a timing strategy yet, but keep this window in mind as more "
                             "uploads come in.";
        }
    } else if (best_day) {
        message.headline = *best_day + " is currently the clearest day-level timing signal in your recent uploads.";
        message.supporting_points = {
            "Best recent day median score: " + d + ".",
            spacing_or("Time-band evidence is still weaker than day-level evidence."),
        };
        message.action =
            "Try to preserve this day consistently for a few uploads before making larger scheduling changes.";
    } else {
        message.headline = *best_band + " uploads currently show the clearest time-band signal in your recent uploads.";
        message.supporting_points = {
            "Best recent time-band median score: " + b + ".",
            spacing_or("Day-level evidence is still weaker than time-band evidence."),
        };
        message.action =
            "Use this time band again soon so Strategy Lab can validate whether the pattern is repeatable.";
    }
    return message;
}

}  // namespace

// Normalises the two winners, has the message built from them, then fills the domain. The
// references taken from the context are used only during this call; the domain keeps its own
// strings.
strategy::StrategyDomain compute_timing_strategy_domain(const strategy::VideoContext& video_context)
{
    const engines::TimingPatterns& timing = video_context.timing_patterns;
    const auto best_day = non_empty(timing.best_day);
    auto best_band = non_empty(timing.best_hour_band);
    // Uploads cached with a bare publish date carry no time of day.
    if (best_band == "Unknown") {
        // Dropping the band here changes both wording and metrics: "Friday" with "Unknown" takes
        // the day-only branch, and best_band becomes null. The band's score and the hour-band
        // breakdown are still reported.
        best_band.reset();
    }
    const std::string& confidence_label = timing.confidence;
    const double best_day_score = timing.best_day_score;
    const double best_band_score = timing.best_hour_band_score;
    const std::string& spacing_signal = timing.upload_spacing_signal;

    const TimingMessage message = build_timing_message(best_day, best_band, confidence_label, best_day_score,
                                                       best_band_score, spacing_signal);

    strategy::StrategyDomain domain;
    domain.key = strategy::UPLOAD_TIMING;
    domain.title = "Upload Timing";
    domain.headline = message.headline;
    domain.confidence = message.confidence;
    domain.supporting_points = message.supporting_points;
    domain.action = message.action;
    ordered_json metrics = ordered_json::object();
    // An absent winner is written as an explicit null, so the key is present in either case.
    metrics["best_day"] = best_day ? ordered_json(*best_day) : ordered_json(nullptr);
    metrics["best_band"] = best_band ? ordered_json(*best_band) : ordered_json(nullptr);
    metrics["confidence_label"] = confidence_label;
    metrics["best_day_score"] = base::round_to(best_day_score, 1);
    metrics["best_band_score"] = base::round_to(best_band_score, 1);
    // Starting from an array rather than a default value makes an empty breakdown come out as []
    // and not as null.
    ordered_json days = ordered_json::array();
    for (const auto& entry : timing.day_breakdown) {
        days.push_back(to_json(entry));
    }
    ordered_json bands = ordered_json::array();
    for (const auto& entry : timing.hour_band_breakdown) {
        bands.push_back(to_json(entry));
    }
    metrics["day_breakdown"] = std::move(days);
    metrics["hour_band_breakdown"] = std::move(bands);
    domain.metrics = std::move(metrics);
    return domain;
}

}  // namespace kavro::strategy
