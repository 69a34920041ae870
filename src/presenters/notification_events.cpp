/*
 * Turns the outcome of a refresh into event records, with one builder for each kind of news. A
 * builder decides from its arguments whether there is news, writes the sentence, and forms a key
 * from the kind and whatever identifies the occurrence: a video id, a milestone or the start of a
 * failure streak. The same occurrence therefore gives the same key on a later run, and leaving out
 * what was already told is up to the caller. For breakouts, breakout_ids has to be taken from the
 * results before the refresh and passed to breakout_events with the new ones.
 */
#include "presenters/notification_events.h"

#include <cmath>

#include "base/number_format.h"
#include "base/text_escape.h"
#include "engines/watch_time.h"
#include "presenters/history_view_model.h"

namespace kavro::presenters {

namespace {

// The leading space matters: these are appended directly after the sentence's full stop.
constexpr const char* OPEN_VIDEOS = " Open Kavro \u2192 Video Intelligence";
constexpr const char* OPEN_DASHBOARD = " Open Kavro \u2192 Dashboard";

// A title is outside text: a line break in it would make two lines of one event.
std::string quoted_title(const std::optional<std::string>& title, const std::string& video_id)
{
    // A missing title and an empty one both fall back to the video id, so the quotes are not left
    // empty.
    const std::string shown = title && !title->empty() ? *title : video_id;
    return "\u201c" + base::escape_control_characters(shown) + "\u201d";
}

// Accepts a text only if the whole of it is a non-negative number. "1,234" stops after one
// character of five and is refused, as is "12K". Empty or too large input makes stoll throw, which
// also ends as nothing.
std::optional<std::int64_t> count_of(const std::string& text)
{
    std::size_t used = 0;
    try {
        const long long value = std::stoll(text, &used);
        if (used == text.size() && value >= 0) {
            return value;
        }
    } catch (...) {
    }
    return std::nullopt;
}

// The highest milestone of the ladder `next` above `before` and at most `after`.
template <typename Next>
std::optional<std::int64_t> highest_crossed(std::int64_t before, std::int64_t after, Next next)
{
    // Climbs one step at a time and remembers the last one reached. On a ladder of 100, 1,000 and
    // 10,000, going from 90 to 1,200 gives 1,000 and skips the 100. An unchanged or falling count
    // gives nothing. `next` must return a value above its argument, or nothing, or the loop would
    // not end.
    std::optional<std::int64_t> crossed;
    for (std::optional<std::int64_t> step = next(before); step && *step <= after; step = next(*step)) {
        crossed = step;
    }
    return crossed;
}

std::string day_of(const std::string& stamp) { return stamp.substr(0, 10); }

}  // namespace

std::string_view event_kind_key(EventKind kind)
{
    switch (kind) {
    case EventKind::AboveUsual:
        return "above_usual";
    case EventKind::Milestone:
        return "milestone";
    case EventKind::Breakout:
        return "breakout";
    case EventKind::RefreshFailed:
        break;
    }
    return "refresh_failed";
}

std::optional<EventKind> event_kind_of_key(std::string_view key)
{
    // The lookup goes through EVENT_KINDS, so a new kind has to be added to that array as well
    // before its key is recognised. The match is exact, including case.
    for (const EventKind kind : EVENT_KINDS) {
        if (event_kind_key(kind) == key) {
            return kind;
        }
    }
    return std::nullopt;
}

std::string event_kind_title(EventKind kind)
{
    switch (kind) {
    case EventKind::AboveUsual:
        return "A new upload above your usual";
    case EventKind::Milestone:
        return "A milestone crossed";
    case EventKind::Breakout:
        return "A new breakout";
    case EventKind::RefreshFailed:
        break;
    }
    return "A refresh without the window failed";
}

std::vector<NotificationEvent> above_usual_events(const std::vector<engines::VideoGrowth>& growth,
                                                  const std::string& at)
{
    std::vector<NotificationEvent> events;
    for (const auto& video : growth) {
        // The same age limit as the card badges, tested first to spare the comparison for older
        // uploads.
        if (video.points.empty() || video.points.back().age_hours >= BADGE_MAX_AGE_HOURS) {
            continue;
        }
        const engines::GrowthComparison comparison = engines::compare_growth(video, growth);
        if (comparison.verdict != engines::Verdict::Above || comparison.age_hours < 0.0) {
            continue;
        }
        // The age is rounded down to whole hours, so 30.9 reads as 30 h.
        std::string text = quoted_title(video.title, video.video_id) +
                           " is above your usual: " + base::format_int(comparison.views) + " views at " +
                           base::format_int(static_cast<std::int64_t>(std::floor(comparison.age_hours))) + " h";
        if (comparison.rank_of_10) {
            text += ", " + std::to_string(*comparison.rank_of_10) + " of 10 at that age";
        }
        events.push_back({EventKind::AboveUsual, "above_usual:" + video.video_id, at, text + "." + OPEN_VIDEOS});
    }
    return events;
}

std::vector<NotificationEvent> milestone_events(const std::optional<model::ChannelTotals>& before,
                                                const model::ChannelSnapshot& after)
{
    std::vector<NotificationEvent> events;
    if (!before) {
        return events;
    }
    const std::string day = day_of(after.timestamp);
    // An unreadable count ends only this call, so the other ladder is still checked. The key holds
    // the milestone and not the day: a channel that falls below 1,000 and passes it again gets the
    // same key.
    const auto add = [&](const std::string& what, const std::string& old_text, const std::string& new_text, auto next) {
        const auto old_count = count_of(old_text);
        const auto new_count = count_of(new_text);
        if (!old_count || !new_count) {
            return;
        }
        if (const auto crossed = highest_crossed(*old_count, *new_count, next)) {
            events.push_back({EventKind::Milestone, "milestone:" + what + ":" + std::to_string(*crossed),
                              after.timestamp,
                              "Your channel passed " + base::format_int(*crossed) + " " + what + " on " + day + "." +
                                  OPEN_DASHBOARD});
        }
    };
    // The explicit optional gives highest_crossed a step it can test, the form its loop expects
    // from a ladder.
    add("subscribers", before->subscribers, after.channel.subscribers,
        [](std::int64_t current) { return std::optional<std::int64_t>(engines::next_subscriber_milestone(current)); });
    add("views", before->views, after.channel.views,
        [](std::int64_t current) { return engines::next_views_milestone(current); });
    return events;
}

std::unordered_set<std::string> breakout_ids(const engines::VideoOutliers& outliers)
{
    std::unordered_set<std::string> ids;
    for (const auto& entry : outliers.breakout_videos) {
        if (entry.video_id) {
            ids.insert(*entry.video_id);
        }
    }
    return ids;
}

// With an empty `before`, every breakout that has an id counts as new.
std::vector<NotificationEvent> breakout_events(const engines::VideoOutliers& outliers,
                                               const std::unordered_set<std::string>& before, const std::string& at)
{
    std::vector<NotificationEvent> events;
    for (const auto& entry : outliers.breakout_videos) {
        if (!entry.video_id || entry.video_id->empty() || before.count(*entry.video_id) != 0) {
            continue;  // no id to keep it told by, or no news
        }
        events.push_back({EventKind::Breakout, "breakout:" + *entry.video_id, at,
                          quoted_title(entry.title, *entry.video_id) +
                              " is a breakout: among the top tenth of your recent uploads." + OPEN_VIDEOS});
    }
    return events;
}

std::optional<NotificationEvent> refresh_failure_event(FailureCause cause, const std::string& message,
                                                       int failed_in_row, const std::string& streak_started,
                                                       const std::string& at)
{
    constexpr int NO_NETWORK_RUNS = 3;
    std::string cause_key;
    switch (cause) {
    case FailureCause::SignInEnded:
        cause_key = "sign_in";
        break;
    case FailureCause::QuotaUsedUp:
        cause_key = "quota";
        break;
    case FailureCause::NoNetwork:
        // Runs 1 and 2 without network give nothing; run 3 gives an event ending in "(3 runs in a
        // row)".
        if (failed_in_row < NO_NETWORK_RUNS) {
            return std::nullopt;
        }
        cause_key = "no_network";
        break;
    case FailureCause::Other:
        cause_key = "other";
        break;
    }
    // The message may hold line breaks, which would split the event's single line, so it is
    // escaped like a title.
    std::string text = "Kavro's refresh failed: " + base::escape_control_characters(message);
    if (cause == FailureCause::NoNetwork) {
        text += " (" + std::to_string(failed_in_row) + " runs in a row)";
    }
    // The count is in the text but not in the key, so runs 3 and 4 of one streak share a key. A
    // different cause within the same streak makes a new one.
    return NotificationEvent{EventKind::RefreshFailed, "refresh_failed:" + cause_key + ":" + streak_started, at, text};
}

}  // namespace kavro::presenters
