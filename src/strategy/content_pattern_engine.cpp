/*
 * Derives one piece of content advice from recurring title formats. The first five titles of three
 * groups (scored videos, subscriber drivers, breakouts) are sorted into keyword buckets and
 * counted, and each group's most frequent label is picked. The message builder then tries drivers
 * first, scored videos next and breakouts last, and falls back to a general message when none has
 * a usable label. The resulting domain carries that message along with the raw counts as metrics.
 * Nothing is kept between calls except the constant bucket table.
 */
#include "strategy/content_pattern_engine.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/number_format.h"

namespace kavro::strategy {

namespace {

using nlohmann::ordered_json;

// Keywords must be lower case, since they are searched for in a lowered title. The order of the
// buckets is their priority, because the first one with a match wins.
struct PatternBucket
{
    const char* label;
    // Matched as plain substrings, not whole words: "war" is also found in "reward". The trailing
    // space in "top " makes "top 5" match but not "top5".
    std::vector<const char*> keywords;
};

// Wider than the evidence record's table; the two are kept apart deliberately.
const std::array<PatternBucket, 6>& pattern_buckets()
{
    static const std::array<PatternBucket, 6> buckets{{
        {"Tutorial", {"guide", "how to", "beginner", "tips", "tutorial", "basics"}},
        {"Update", {"update", "patch", "news", "changed", "buff", "nerf", "colonization"}},
        {"Showcase", {"showcase", "review", "first look", "overview", "spotlight"}},
        {"List", {"top ", "best ", "worst ", "ways", "things", "activities", "reasons"}},
        {"Lore", {"lore", "story", "history", "war", "retelling"}},
        {"Commentary", {"thoughts", "opinion", "why", "worth it", "should you", "problem with"}},
    }};
    return buckets;
}

// Gives each title exactly one label. "Why the new patch matters" contains both "patch" and "why",
// and becomes "Update" because that bucket is checked before "Commentary". An empty title matches
// no keyword and ends as "Other".
std::string classify_title_pattern(const std::string& title)
{
    const std::string lowered = strategy::lower_text(title);
    for (const auto& bucket : pattern_buckets()) {
        for (const char* keyword : bucket.keywords) {
            if (lowered.find(keyword) != std::string::npos) {
                return bucket.label;
            }
        }
    }
    return "Other";
}

// label -> count, labels in order of first occurrence.
ordered_json count_patterns(const std::vector<std::string>& titles)
{
    // Starting from an object makes an empty group appear as {} in the metrics, where a
    // default-constructed value would be null.
    ordered_json counts = ordered_json::object();
    for (const auto& title : titles) {
        const std::string label = classify_title_pattern(title);
        // The check has to come before the read: indexing a missing key inserts null, and
        // converting null to an integer throws.
        if (counts.contains(label)) {
            counts[label] = counts[label].get<std::int64_t>() + 1;
        } else {
            counts[label] = 1;
        }
    }
    return counts;
}

struct TopPattern
{
    // Empty only when the group had no titles; "Other" is a possible value.
    std::optional<std::string> label;
    std::int64_t count = 0;
};

TopPattern top_pattern(const ordered_json& pattern_counts)
{
    TopPattern top;
    for (const auto& [label, count] : pattern_counts.items()) {
        const auto n = count.get<std::int64_t>();
        // The strict comparison settles ties in favour of the label seen first: with {"List": 2,
        // "Lore": 2} the result is "List". This relies on the ordered JSON keeping insertion
        // order; a sorted object would settle ties alphabetically.
        if (!top.label || n > top.count) {
            top.label = label;
            top.count = n;
        }
    }
    return top;
}

// The titles of the group's first five entries; an untitled entry counts as "".
template <typename Entry>
std::vector<std::string> group_titles(const std::vector<Entry>& entries)
{
    std::vector<std::string> titles;
    // Takes the entries in the order given, without sorting, so the caller's order decides which
    // five are considered.
    const std::size_t limit = std::min<std::size_t>(5, entries.size());
    for (std::size_t i = 0; i < limit; ++i) {
        titles.push_back(entries[i].title.value_or(""));
    }
    return titles;
}

// "Other" names no format to recommend, so a group it leads is passed over even if a named label
// also reached the threshold: {"Other": 3, "Update": 2} is not usable.
bool usable(const TopPattern& top, std::int64_t at_least)
{
    return top.label && *top.label != "Other" && top.count >= at_least;
}

struct ContentMessage
{
    std::string headline;
    double confidence = 0.0;
    std::vector<std::string> supporting_points;
    std::string action;
};

// The label arguments run driver, scored, breakout, but the sizes run driver, breakout, scored.
// All three sizes have the same type, so the compiler will not notice a swap. Each size is the
// number of titles considered, at most five, not the count of the winning label.
ContentMessage build_content_message(const TopPattern& driver, const TopPattern& scored, const TopPattern& breakout,
                                     std::size_t driver_count, std::size_t breakout_count, std::size_t scored_count)
{
    ContentMessage message;
    if (usable(driver, 2)) {
        const std::string& p_upper = *driver.label;
        const std::string p = strategy::lower_text(p_upper);
        // Confidence depends on how many titles were examined, not on how many agree: two
        // "Tutorial" titles among four drivers give 0.8, two among three give 0.72.
        message.confidence = driver_count >= 4 ? 0.8 : 0.72;
        message.headline = p_upper + "-style uploads appear to be your strongest recent subscriber converters.";
        message.supporting_points.push_back(std::to_string(driver.count) +
                                            " of your top recent subscriber-driving uploads cluster around " + p +
                                            "-style titles.");
        // An empty label compares unequal to any string, so a group without titles cannot match
        // here. Breakout agreement takes precedence, and agreement with the scores is mentioned
        // only without it.
        if (breakout.label == p_upper && breakout.count > 0) {
            message.supporting_points.push_back(
                "The same pattern also appears in breakout content, suggesting upside beyond conversion alone.");
        } else if (scored.label == p_upper && scored.count > 0) {
            message.supporting_points.push_back("This pattern also shows up among your strongest recent video scores.");
        }
        message.action = "Consider building a follow-up around your strongest recent " + p + " topic or format.";
    } else if (usable(scored, 2)) {
        const std::string& p_upper = *scored.label;
        const std::string p = strategy::lower_text(p_upper);
        message.confidence = scored_count >= 4 ? 0.7 : 0.62;
        message.headline = p_upper + "-style uploads are currently showing the strongest overall performance pattern.";
        message.supporting_points.push_back(std::to_string(scored.count) +
                                            " of your strongest recent uploads fall into this format bucket.");
        if (breakout.label == p_upper && breakout_count > 0) {
            message.supporting_points.push_back(
                "This pattern also appears in breakout content, which may point to scalable upside.");
        }
        // Here a matching driver label has a count of exactly 1, since two or more would have
        // taken the first branch. Both this point and the breakout one may be added.
        if (driver.label == p_upper && driver_count > 0) {
            message.supporting_points.push_back("It also aligns with your stronger subscriber-driving uploads.");
        }
        message.action = "Keep exploring " + p +
                         "-style uploads while refining the topic selection inside that format.";
    } else if (usable(breakout, 1)) {
        const std::string p = strategy::lower_text(*breakout.label);
        message.confidence = 0.58;
        message.headline = "Recent breakout behavior may be forming around " + p + "-style uploads.";
        message.supporting_points.push_back("Your standout recent breakout signal appears most often in the " + p +
                                            " bucket.");
        message.supporting_points.push_back(
            "The sample is still early, so this should be treated as a directional pattern rather than a locked rule.");
        message.action = "Test another " + p + "-style upload soon to see whether the breakout pattern repeats.";
    } else {
        // The lowest confidence of the four outcomes, also reached when all three groups are
        // empty.
        message.confidence = 0.48;
        message.headline = "Recent winners do not yet point to one dominant content format, so topic selection may "
                           "matter more than format alone.";
        message.supporting_points.push_back(
            "Top-performing uploads are currently spread across multiple title-pattern buckets.");
        // Breakouts that get this far are led by "Other", as any named leading label would have
        // satisfied the previous branch.
        if (breakout_count > 0) {
            message.supporting_points.push_back(
                breakout_count == 1
                    ? std::string("You do have 1 breakout signal, but one upload is not yet a repeatable format.")
                    : "You do have " +
                          base::format_count(static_cast<std::int64_t>(breakout_count), "breakout signal",
                                             "breakout signals") +
                          ", but they do not cluster tightly enough into one repeatable format yet.");
        }
        message.supporting_points.push_back("This usually means Strategy Lab should watch for another few uploads "
                                            "before locking onto one content lane.");
        message.action = "Keep testing adjacent ideas, but look closely at which topics also drive subscribers rather "
                         "than only views.";
    }
    // Points are dropped from the end, so the order in which a branch adds them is also their
    // priority.
    if (message.supporting_points.size() > 3) {
        message.supporting_points.resize(3);
    }
    return message;
}

// Keeps the metric's key present for an empty group, with null as its value and a count of 0
// beside it.
ordered_json label_or_null(const TopPattern& top)
{
    return top.label ? ordered_json(*top.label) : ordered_json(nullptr);
}

}  // namespace

strategy::StrategyDomain compute_content_strategy_domain(const strategy::VideoContext& video_context)
{
    // The title lists stay in variables because their sizes are needed later for the confidence
    // values and the breakout wording.
    const auto scored_titles = group_titles(video_context.video_scores);
    const auto driver_titles = group_titles(video_context.subscriber_drivers.top_videos);
    const auto breakout_titles = group_titles(video_context.breakout_videos);

    const ordered_json scored_patterns = count_patterns(scored_titles);
    const ordered_json driver_patterns = count_patterns(driver_titles);
    const ordered_json breakout_patterns = count_patterns(breakout_titles);
    const TopPattern scored = top_pattern(scored_patterns);
    const TopPattern driver = top_pattern(driver_patterns);
    const TopPattern breakout = top_pattern(breakout_patterns);

    const ContentMessage message = build_content_message(driver, scored, breakout, driver_titles.size(),
                                                         breakout_titles.size(), scored_titles.size());

    strategy::StrategyDomain domain;
    domain.key = strategy::CONTENT_STRATEGY;
    domain.title = "Content Strategy";
    domain.headline = message.headline;
    domain.confidence = message.confidence;
    domain.supporting_points = message.supporting_points;
    domain.action = message.action;
    ordered_json metrics = ordered_json::object();
    // The metrics report the leading labels unfiltered, so "Other" can stand here while the
    // headline was built from a different group.
    metrics["top_driver_pattern"] = label_or_null(driver);
    metrics["top_driver_pattern_count"] = driver.count;
    metrics["top_scored_pattern"] = label_or_null(scored);
    metrics["top_scored_pattern_count"] = scored.count;
    metrics["top_breakout_pattern"] = label_or_null(breakout);
    metrics["top_breakout_pattern_count"] = breakout.count;
    metrics["driver_patterns"] = driver_patterns;
    metrics["scored_patterns"] = scored_patterns;
    metrics["breakout_patterns"] = breakout_patterns;
    domain.metrics = std::move(metrics);
    return domain;
}

}  // namespace kavro::strategy
