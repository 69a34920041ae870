/*
 * Scores recent uploads against one another and derives outliers, subscriber drivers, timing
 * patterns, a summary and short insight texts, all of which can be written as ordered JSON.
 * Records are normalized first, baselines are taken from the normalized list, each upload is
 * scored against them, and the list is sorted best first. The later steps read that sorted list,
 * and the summary relies on its first entry being the best. Scores are relative to the uploads
 * passed in, so the same upload can score differently in another sample. No state is kept between
 * calls.
 */
#include "engines/video_intelligence_engine.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/count_math.h"
#include "base/json_fields.h"
#include "base/number_format.h"
#include "base/timestamps.h"

namespace kavro::engines {

using ordered_json = nlohmann::ordered_json;

namespace {

constexpr std::int64_t SECONDS_PER_DAY = 86'400;
// Factors that hold back the score of young uploads: a raw 80 becomes 57.6 when very fresh and
// 68.8 when early.
constexpr double VERY_FRESH_DAMPING = 0.72;
constexpr double EARLY_DAMPING = 0.86;
constexpr std::size_t MAX_SUBSCRIBER_DRIVERS = 5;
constexpr std::size_t MAX_INSIGHTS = 4;

constexpr const char* NO_VIDEOS_TEXT = "No recent videos available.";
constexpr const char* LIMITED_CONVERSION_TEXT = "Subscriber conversion data is limited in the current sample.";

// Monday comes first to match Qt, whose dayOfWeek runs from 1 for Monday to 7 for Sunday; users
// subtract 1.
constexpr std::array<const char*, 7> WEEKDAY_NAMES = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                      "Friday", "Saturday", "Sunday"};

// Appends `value` as at least `width` decimal digits (negative values with a leading '-').
void append_digits(std::string& out, long long value, int width)
{
    if (value < 0) {
        out.push_back('-');
        value = -value;
    }
    char buf[24];
    int n = 0;
    // Digits are taken lowest first and read back in reverse below. The loop runs at least once so
    // that 0 still yields a digit; 7 at width 2 gets one leading zero and becomes "07".
    do {
        buf[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = n; i < width; ++i) {
        out.push_back('0');
    }
    while (n > 0) {
        out.push_back(buf[--n]);
    }
}

// "YYYY-MM-DDTHH:MM:SS[.ffffff]+HH:MM[:SS]", as fmt's "{:04d}" and "{:02d}" would write it;
// written by hand because it runs once per video.
std::string format_moment(const base::Moment& m)
{
    const QDate date = m.at.date();
    const QTime time = m.at.time();
    // QTime stops at milliseconds, and the moment carries the rest separately: 123 ms with 456
    // extra gives 123456.
    const int microsecond = time.msec() * 1000 + m.extra_microseconds;
    const int offset_seconds = m.at.offsetFromUtc();
    std::string out;
    out.reserve(32);
    append_digits(out, date.year(), 4);
    out.push_back('-');
    append_digits(out, date.month(), 2);
    out.push_back('-');
    append_digits(out, date.day(), 2);
    out.push_back('T');
    append_digits(out, time.hour(), 2);
    out.push_back(':');
    append_digits(out, time.minute(), 2);
    out.push_back(':');
    append_digits(out, time.second(), 2);
    // A whole second is written without a fraction, so the length of the text varies.
    if (microsecond != 0) {
        out.push_back('.');
        append_digits(out, microsecond, 6);
    }
    // The sign is split off first so that the divisions work on a positive number: -12600 seconds
    // becomes "-03:30".
    const int offset = offset_seconds < 0 ? -offset_seconds : offset_seconds;
    out.push_back(offset_seconds < 0 ? '-' : '+');
    append_digits(out, offset / 3600, 2);
    out.push_back(':');
    append_digits(out, (offset % 3600) / 60, 2);
    if (offset % 60 != 0) {
        out.push_back(':');
        append_digits(out, offset % 60, 2);
    }
    return out;
}

// The weekday in the offset the moment was written with.
const char* weekday_name(const base::Moment& m)
{
    // The date must be valid: Qt gives 0 as the weekday of an invalid date, which would index
    // outside the array.
    return WEEKDAY_NAMES[static_cast<std::size_t>(m.at.date().dayOfWeek() - 1)];
}

// Publication times are calendar dates, with "T", "t" or a blank before a time of day; the
// stamps reader also takes week dates and any separator, which these have never been read as.
bool calendar_date_time(std::string_view text)
{
    // A dash after the year means "YYYY-MM-DD", ten characters; otherwise the compact "YYYYMMDD"
    // with eight is assumed.
    const std::size_t date_length = text.size() > 4 && text[4] == '-' ? 10 : 8;
    // A 'W' inside the date part marks an ISO week date such as 2024-W05-1.
    if (text.substr(0, date_length).find('W') != std::string_view::npos) {
        return false;
    }
    // A date with nothing after it is accepted; the time of day is optional.
    if (text.size() <= date_length) {
        return true;
    }
    const char separator = text[date_length];
    return separator == 'T' || separator == 't' || separator == ' ';
}

// Gives nothing for text that is empty, not a calendar date or not readable, and the caller then
// drops the video. Text without an offset is read as UTC.
std::optional<base::Moment> _parse_datetime(const std::string& value)
{
    if (value.empty()) {
        return std::nullopt;
    }
    std::string text = value;
    // The stamp is handed on with a numeric offset: "2024-05-01T10:00:00Z" becomes
    // "2024-05-01T10:00:00+00:00". The rewrite starts only when the text ends in 'Z'.
    if (text.back() == 'Z') {
        std::string replaced;
        replaced.reserve(text.size() + 8);
        for (const char c : text) {
            if (c == 'Z') {
                replaced += "+00:00";
            } else {
                replaced.push_back(c);
            }
        }
        text = std::move(replaced);
    }
    if (!calendar_date_time(text)) {
        return std::nullopt;
    }
    return base::parse_iso_moment(text, base::NoOffset::Utc);
}

// A missing value is written as null, so the key is present in the output either way. The two
// overloads below do the same for numbers.
ordered_json nullable(const std::optional<std::string>& value)
{
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

ordered_json nullable(const std::optional<double>& value)
{
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

ordered_json nullable(const std::optional<std::int64_t>& value)
{
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

// Only a missing title is replaced; an empty one stays empty.
std::string display_title(const std::optional<std::string>& title) { return title ? *title : std::string("Untitled"); }

// ---------------------------------------------------------------------------------------
// Normalization, baselines and score.

double _safe_median(std::vector<double> values)
{
    if (values.empty()) {
        return 0.0;
    }
    // The vector is taken by value, so sorting leaves the caller's order alone.
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    if (values.size() % 2 == 1) {
        return values[mid];
    }
    // An even count averages the two middle values: 1, 3, 5, 9 gives 4.
    return (values[mid - 1] + values[mid]) / 2;
}

// An empty list gives 0.0, which _component_score takes as having no scale to measure by.
double safe_max(const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

std::string _hour_band(std::optional<int> hour)
{
    // No hour is known when the publication text held only a date; such uploads form a band of
    // their own.
    if (!hour) {
        return "Unknown";
    }
    if (*hour >= 5 && *hour <= 11) {
        return "Morning";
    }
    if (*hour >= 12 && *hour <= 16) {
        return "Afternoon";
    }
    if (*hour >= 17 && *hour <= 21) {
        return "Evening";
    }
    // Hours 22, 23 and 0 to 4 end up here, so this band runs across midnight.
    return "Late Night";
}

// Compares the exact age, not whole days. With a lag of 3, 2.9 days is "very_fresh", 3 up to just
// under 7 is "early", and 7 is "mature".
std::string _freshness_label(double age_days_exact, int lag_days)
{
    if (age_days_exact < lag_days) {
        return "very_fresh";
    }
    if (age_days_exact < lag_days + 4) {
        return "early";
    }
    return "mature";
}

// Works on the label's text, and a label not named here counts as "high", so a new freshness label
// needs a case of its own.
std::string _score_confidence(const std::string& freshness_label)
{
    if (freshness_label == "very_fresh") {
        return "low";
    }
    if (freshness_label == "early") {
        return "medium";
    }
    return "high";
}

// Receives the score already rounded to one decimal, so the tier agrees with the number shown:
// 69.96 is stored as 70.0 and is "Strong". The bounds are inclusive.
std::string _score_tier(double score)
{
    if (score >= 85) {
        return "Elite";
    }
    if (score >= 70) {
        return "Strong";
    }
    if (score >= 55) {
        return "Healthy";
    }
    if (score >= 40) {
        return "Developing";
    }
    return "Weak";
}

std::vector<ScoredVideo> _normalize_videos(const std::vector<model::VideoRecord>& recent_videos, int lag_days,
                                           const QDateTime& now, const QTimeZone& local_zone)
{
    // Uploads whose publication does not read are left out, so the result can be shorter than the
    // input or empty; the rest keep the input order.
    std::vector<ScoredVideo> videos;
    // An invalid `now` means the current time. The clock is read once, before the loop, so the
    // ages of all uploads refer to the same instant.
    const QDateTime clock = now.isValid() ? now : QDateTime::currentDateTimeUtc();
    const std::int64_t now_micros = clock.toMSecsSinceEpoch() * 1000;
    videos.reserve(recent_videos.size());

    for (const auto& record : recent_videos) {
        const std::string& publication = model::publication_text(record);
        const auto published = _parse_datetime(publication);
        if (!published) {
            continue;
        }

        ScoredVideo v;
        // An empty id is left unset and later goes out as null.
        if (!record.video_id.empty()) {
            v.video_id = record.video_id;
        }
        v.title = record.title;
        v.published_at = format_moment(*published);

        const double elapsed_seconds = static_cast<double>(now_micros - published->microseconds_since_epoch()) / 1e6;
        // A publication time after `now` counts as age 0 instead of a negative age.
        const double age = std::max(0.0, elapsed_seconds / static_cast<double>(SECONDS_PER_DAY));
        // The view counts lag behind by `lag_days`, so only the days they can cover are used: with
        // a lag of 3, a 10-day-old upload has 7 effective days.
        const double effective_age = std::max(0.0, age - lag_days);
        // The rounded values are for output; the tests and rates below use the unrounded `age` and
        // `effective_age`.
        v.age_days_exact = base::round_to(age, 2);
        v.age_days = base::saturating_from_real(age);
        v.effective_age_days = base::round_to(effective_age, 2);
        // Decides who shapes the baselines. It is a separate test from the freshness label, which
        // sets damping and confidence.
        v.is_mature = age >= MIN_MATURE_DAYS + lag_days;
        v.freshness_label = _freshness_label(age, lag_days);

        v.views = record.views;
        v.likes = record.likes;
        v.comments = record.comments;
        v.subscribers_gained = record.subscribers_gained;

        const auto views = static_cast<double>(v.views);
        // 1400 views over 7 effective days give 200 a day. Inside the lag there are no effective
        // days to divide by, and the rate is 0.
        v.views_per_day = effective_age > 0 ? base::round_to(views / effective_age, 2) : 0.0;
        // With few views a single subscriber would swing the rate widely, so below the minimum it
        // stays unset, as it does when the gain is unknown. Unset is not zero: such uploads are
        // left out of the conversion median.
        const bool reliable = v.views >= MIN_SUB_CONVERSION_VIEWS;
        v.subscriber_sample_label = reliable ? "Reliable" : "Low Sample";
        if (reliable && v.subscribers_gained) {
            v.subs_per_1k_views = base::round_to(static_cast<double>(*v.subscribers_gained) / views * 1000, 2);
        }
        // Each count is turned into a double before adding, so large integers cannot overflow. 40
        // likes and 10 comments on 2000 views give 25.
        v.engagement_per_1k_views =
            v.views > 0
                ? base::round_to((static_cast<double>(v.likes) + static_cast<double>(v.comments)) / views * 1000, 2)
                : 0.0;

        // Conversion needs a full moment: a bare date is read as midnight UTC, and moving that to
        // a zone west of Greenwich would name the day before.
        if (!record.published_at.empty() && local_zone.isValid()) {
            // Google's moment (UTC) read on the creator's clock: an evening upload west of
            // Greenwich is that evening, not the next day's small hours.
            const QDateTime local = published->at.toTimeZone(local_zone);
            v.publish_day_name = WEEKDAY_NAMES[static_cast<std::size_t>(local.date().dayOfWeek() - 1)];
            // An hour is taken only when the text holds an upper-case 'T'. Without one the weekday
            // is still set, but the hour stays unset and the band becomes "Unknown".
            if (publication.find('T') != std::string::npos) {
                v.publish_hour = local.time().hour();
            }
        } else {
            v.publish_day_name = weekday_name(*published);
            if (publication.find('T') != std::string::npos) {
                v.publish_hour = published->at.time().hour();
            }
        }
        // Has to follow both branches above, since either may set the hour.
        v.publish_hour_band = _hour_band(v.publish_hour);
        videos.push_back(std::move(v));
    }
    return videos;
}

// The typical and the best value of each measure in the sample. They are built once, before
// scoring, and are the same for every upload, so the order of scoring does not matter.
struct VideoBaselines
{
    std::int64_t sample_size = 0;
    double views_velocity_median = 0.0;
    double views_velocity_max = 0.0;
    double sub_efficiency_median = 0.0;
    double sub_efficiency_max = 0.0;
    double engagement_median = 0.0;
    double engagement_max = 0.0;
};

VideoBaselines _build_baselines(const std::vector<ScoredVideo>& videos)
{
    // As soon as one upload is mature, only mature ones set the baselines, which keeps unsettled
    // numbers out. If none is, all of them are used, so a young sample still gets a scale.
    const bool any_mature = std::any_of(videos.begin(), videos.end(), [](const auto& v) { return v.is_mature; });
    std::vector<double> velocity;
    std::vector<double> efficiency;
    std::vector<double> engagement;
    std::int64_t sample_size = 0;
    for (const auto& v : videos) {
        if (any_mature && !v.is_mature) {
            continue;
        }
        ++sample_size;
        velocity.push_back(v.views_per_day);
        // Unset rates are skipped, so this list can be shorter than `sample_size`; when it is
        // empty, its median and maximum are 0.
        if (v.subs_per_1k_views) {
            efficiency.push_back(*v.subs_per_1k_views);
        }
        engagement.push_back(v.engagement_per_1k_views);
    }
    VideoBaselines b;
    b.sample_size = sample_size;
    b.views_velocity_median = _safe_median(velocity);
    b.views_velocity_max = safe_max(velocity);
    b.sub_efficiency_median = _safe_median(efficiency);
    b.sub_efficiency_max = safe_max(efficiency);
    b.engagement_median = _safe_median(engagement);
    b.engagement_max = safe_max(engagement);
    return b;
}

// Two straight lines that meet at the median: 0 up to the median maps to 0-50, the median up to
// the maximum to 50-100. With a median of 200 and a maximum of 600, a value of 100 gives 25, 200
// gives 50 and 400 gives 75.
double _component_score(double value, double median_value, double max_value)
{
    // A maximum of 0 means that no upload in the baseline had anything to measure, so the part
    // adds nothing to the score.
    if (max_value <= 0) {
        return 0.0;
    }
    if (median_value > 0 && value <= median_value) {
        return std::min(50.0, value / median_value * 50);
    }
    if (max_value > median_value) {
        // Not capped at 100: an upload outside the baseline can beat its maximum, and 800 in the
        // example above gives 125. The cap is applied to the finished score.
        return 50 + (value - median_value) / (max_value - median_value) * 50;
    }
    // Reached when the median and the maximum are equal, as with a single upload in the baseline,
    // and the value lies above both. There is no upper range to scale by.
    return 50.0;
}

void _compute_video_score(ScoredVideo& video, const VideoBaselines& baselines)
{
    const double views_component = _component_score(video.views_per_day, baselines.views_velocity_median,
                                                    baselines.views_velocity_max);
    // A missing conversion rate enters as 0.0, and the weights of the other two parts are not
    // raised to make up for it.
    const double subscriber_component = _component_score(video.subs_per_1k_views.value_or(0.0),
                                                         baselines.sub_efficiency_median, baselines.sub_efficiency_max);
    const double engagement_component = _component_score(video.engagement_per_1k_views, baselines.engagement_median,
                                                         baselines.engagement_max);

    double score = views_component * WEIGHT_VIEWS_VELOCITY;
    score += subscriber_component * WEIGHT_SUB_EFFICIENCY;
    score += engagement_component * WEIGHT_ENGAGEMENT;
    // Damping is applied to the weighted sum, before the cap, so a very fresh upload can pass 72
    // only if its raw sum exceeds 100.
    if (video.freshness_label == "very_fresh") {
        score *= VERY_FRESH_DAMPING;
    } else if (video.freshness_label == "early") {
        score *= EARLY_DAMPING;
    }
    // Written so that NaN also becomes 0: any comparison with NaN is false.
    score = score > 0.0 ? std::min(score, 100.0) : 0.0;

    video.score = base::round_to(score, 1);
    video.score_confidence = _score_confidence(video.freshness_label);
    video.score_tier = _score_tier(video.score);
    // The parts are stored without damping, so for a young upload they do not add up to its score
    // by the weights.
    video.views_component = base::round_to(views_component, 1);
    video.subscriber_component = base::round_to(subscriber_component, 1);
    video.engagement_component = base::round_to(engagement_component, 1);
}

// Only the texts that would otherwise be blank are set; the remaining fields keep their defaults.
VideoIntelligenceSnapshot _empty_snapshot()
{
    VideoIntelligenceSnapshot s;
    s.outliers.distribution_note = NO_VIDEOS_TEXT;
    s.subscriber_drivers.insight = NO_VIDEOS_TEXT;
    s.timing_patterns.upload_spacing_signal = NO_VIDEOS_TEXT;
    return s;
}

// ---------------------------------------------------------------------------------------
// Outliers, subscriber drivers, timing, summary and insights.

// Share of `sorted_values` (ascending) at or below `value`, in percent.
double _percentile_rank(double value, const std::vector<double>& sorted_values)
{
    if (sorted_values.empty()) {
        return 0.0;
    }
    // upper_bound steps past equal values, so ties share the higher rank: in 10, 20, 20, 40 the
    // value 20 ranks at 75. The highest value ranks at 100.
    const auto at_or_below = std::upper_bound(sorted_values.begin(), sorted_values.end(), value) -
                             sorted_values.begin();
    return static_cast<double>(at_or_below) / static_cast<double>(sorted_values.size()) * 100;
}

std::string _build_distribution_note(std::size_t breakout_count, std::size_t under_count, std::size_t total)
{
    if (total == 0) {
        return NO_VIDEOS_TEXT;
    }
    // A quarter of the uploads, rounded down but at least one: for 10 uploads the bar is 2.
    // Breakouts are tested first, so their note wins when both groups reach it.
    const std::size_t bar = std::max<std::size_t>(1, total / 4);
    if (breakout_count >= bar) {
        return "Recent performance is showing a strong upper tail, with multiple uploads landing above the usual "
               "range.";
    }
    if (under_count >= bar) {
        return "A noticeable share of recent uploads is landing below your normal performance range.";
    }
    return "Most recent uploads are clustering around your typical performance zone.";
}

VideoOutliers _detect_outliers(const std::vector<ScoredVideo>& scored_videos)
{
    std::vector<double> sorted_scores;
    sorted_scores.reserve(scored_videos.size());
    for (const auto& v : scored_videos) {
        sorted_scores.push_back(v.score);
    }
    // _percentile_rank searches by halves and needs ascending order; the videos themselves stay
    // best first.
    std::sort(sorted_scores.begin(), sorted_scores.end());

    VideoOutliers outliers;
    for (const auto& v : scored_videos) {
        OutlierEntry entry{v.video_id, v.title, v.score, _percentile_rank(v.score, sorted_scores), {}};
        std::vector<OutlierEntry>* target = nullptr;
        // Tested from the top down, so each upload lands in exactly one group. Eight different
        // scores rank at 12.5, 25 and so on to 100: one breakout, two high performers, three
        // typical, one soft underperformer and one underperformer. The best score ranks at 100, so
        // a sample with uploads has at least one breakout.
        if (entry.percentile >= 90) {
            entry.label = "Breakout";
            target = &outliers.breakout_videos;
        } else if (entry.percentile >= 75) {
            entry.label = "High Performer";
            target = &outliers.high_performers;
        } else if (entry.percentile >= 35) {
            entry.label = "Typical";
            target = &outliers.typical_videos;
        } else if (entry.percentile >= 15) {
            entry.label = "Soft Underperformer";
            target = &outliers.soft_underperformers;
        } else {
            entry.label = "Underperformer";
            target = &outliers.underperformers;
        }
        target->push_back(std::move(entry));
    }
    // Of the low groups, only "Underperformer" counts towards the note; the soft ones do not.
    outliers.distribution_note = _build_distribution_note(outliers.breakout_videos.size(),
                                                          outliers.underperformers.size(), scored_videos.size());
    return outliers;
}

std::string _build_subscriber_driver_insight(const std::vector<SubscriberDriverEntry>& ranked,
                                             double median_subs_per_1k)
{
    if (ranked.empty()) {
        return LIMITED_CONVERSION_TEXT;
    }
    // Relies on `ranked` being sorted with the highest rate first.
    const auto& top = ranked.front();
    const std::string quoted = "'" + display_title(top.title) + "'";
    // With a median of 0 there is no multiple to state, so the sentence names the upload without
    // one.
    if (median_subs_per_1k <= 0) {
        return quoted + " is currently the clearest subscriber driver in the recent sample.";
    }
    // A top rate of 6.0 against a median of 2.4 gives 2.5 and is put in words as a multiple; from
    // 1.25 up to just under 2 the text names no figure.
    const double multiple = top.subs_per_1k_views / median_subs_per_1k;
    if (multiple >= 2.0) {
        return quoted + " is converting viewers into subscribers at roughly " + base::format_fixed(multiple, 1) +
               "\u00d7 your recent median.";
    }
    if (multiple >= 1.25) {
        return quoted + " is outperforming your recent subscriber conversion baseline.";
    }
    return "Subscriber conversion is currently fairly evenly distributed across recent uploads.";
}

SubscriberDrivers _detect_subscriber_drivers(const std::vector<ScoredVideo>& scored_videos)
{
    // Pointers into `scored_videos`, valid because that list is not changed here; they do not
    // outlive the call.
    std::vector<const ScoredVideo*> candidates;
    std::vector<double> rates;
    for (const auto& v : scored_videos) {
        if (v.subs_per_1k_views && v.views > 0) {
            candidates.push_back(&v);
            rates.push_back(*v.subs_per_1k_views);
        }
    }
    SubscriberDrivers drivers;
    if (candidates.empty()) {
        drivers.insight = LIMITED_CONVERSION_TEXT;
        return drivers;
    }
    // Taken over all candidates, not just the few that are kept, so the labels compare with the
    // whole sample.
    const double median = _safe_median(rates);

    // Only the leading few are kept, so the ranking moves pointers and the records are made
    // for those alone; the stable sort keeps the upload order among equal rates.
    std::stable_sort(candidates.begin(), candidates.end(), [](const ScoredVideo* a, const ScoredVideo* b) {
        return *a->subs_per_1k_views > *b->subs_per_1k_views;
    });
    // Fewer candidates than the limit are all kept.
    const std::size_t kept = std::min<std::size_t>(candidates.size(), MAX_SUBSCRIBER_DRIVERS);
    std::vector<SubscriberDriverEntry> ranked;
    ranked.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) {
        const ScoredVideo* v = candidates[i];
        const double rate = *v->subs_per_1k_views;
        // With no median to compare with, the ratio is set to 1.0, which leads to "Average
        // Converter".
        const double ratio = median > 0 ? rate / median : 1.0;
        std::string label;
        // With a median of 2.0, a rate of 4.0 is a "Subscriber Magnet", 2.5 a "Strong Converter",
        // 2.0 an "Average Converter" and 1.5 a "Weak Converter".
        if (ratio >= 1.8) {
            label = "Subscriber Magnet";
        } else if (ratio >= 1.25) {
            label = "Strong Converter";
        } else if (ratio >= 0.8) {
            label = "Average Converter";
        } else {
            label = "Weak Converter";
        }
        ranked.push_back({v->video_id, v->title, rate, v->subscribers_gained, v->views, std::move(label)});
    }

    // Has to come before `ranked` is moved from below. It gets the unrounded median; the rounding
    // is for output only.
    drivers.insight = _build_subscriber_driver_insight(ranked, median);
    drivers.median_subs_per_1k = base::round_to(median, 2);
    drivers.top_videos = std::move(ranked);
    return drivers;
}

std::string _timing_confidence(std::int64_t best_day_n, std::int64_t best_band_n)
{
    // The weaker of the two counts decides: six uploads on the best day but one in the best band
    // still give "low".
    const auto smaller = std::min(best_day_n, best_band_n);
    if (smaller >= 4) {
        return "high";
    }
    if (smaller >= 2) {
        return "medium";
    }
    return "low";
}

// One weekday or one hour band with the scores of its uploads. The median is filled in only after
// all scores have been added.
struct ScoreGroup
{
    std::string name;
    std::vector<double> scores;
    double median = 0.0;
};

// Groups in order of first appearance, then best median first; the stable sort keeps
// first appearance among equal medians. There are at most seven days and five bands, so
// the linear lookup stays cheap.
std::vector<ScoreGroup> group_scores(const std::vector<ScoredVideo>& videos, std::string ScoredVideo::*key)
{
    std::vector<ScoreGroup> groups;
    for (const auto& v : videos) {
        // The key is a pointer to a member, so the same code groups by weekday or by hour band.
        const std::string& name = v.*key;
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.name == name; });
        if (it == groups.end()) {
            groups.push_back({name, {}, 0.0});
            // push_back may have moved the vector's storage, so the iterator is fetched again
            // instead of reused.
            it = std::prev(groups.end());
        }
        it->scores.push_back(v.score);
    }
    for (auto& g : groups) {
        g.median = _safe_median(g.scores);
    }
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.median > b.median; });
    return groups;
}

TimingPatterns _analyze_timing_patterns(const std::vector<ScoredVideo>& scored_videos)
{
    // Day and band are judged separately, so the best day and the best band need not come from the
    // same uploads.
    const auto days = group_scores(scored_videos, &ScoredVideo::publish_day_name);
    const auto bands = group_scores(scored_videos, &ScoredVideo::publish_hour_band);

    TimingPatterns t;
    std::int64_t best_day_n = 0;
    std::int64_t best_band_n = 0;
    if (!days.empty()) {
        t.best_day = days.front().name;
        t.best_day_score = base::round_to(days.front().median, 1);
        // The number of uploads behind the winning group, not the whole sample. It stays 0 when
        // there are no groups, which ends in "low".
        best_day_n = static_cast<std::int64_t>(days.front().scores.size());
    }
    if (!bands.empty()) {
        t.best_hour_band = bands.front().name;
        t.best_hour_band_score = base::round_to(bands.front().median, 1);
        best_band_n = static_cast<std::int64_t>(bands.front().scores.size());
    }
    t.confidence = _timing_confidence(best_day_n, best_band_n);
    if (t.confidence == "high") {
        t.upload_spacing_signal = "Timing patterns are starting to look consistent across multiple uploads.";
    } else if (t.confidence == "medium") {
        t.upload_spacing_signal = "A light timing signal is present, but the sample is still modest.";
    } else {
        t.upload_spacing_signal = "Timing patterns are still early and should be treated as directional only.";
    }
    // Lists each group, including those with a single upload, in the order group_scores left them:
    // best median first.
    for (const auto& g : days) {
        t.day_breakdown.push_back({g.name, base::round_to(g.median, 1), static_cast<std::int64_t>(g.scores.size())});
    }
    for (const auto& g : bands) {
        t.hour_band_breakdown.push_back(
            {g.name, base::round_to(g.median, 1), static_cast<std::int64_t>(g.scores.size())});
    }
    return t;
}

VideoSummary _build_summary(const std::vector<ScoredVideo>& scored_videos, const VideoOutliers& outliers,
                            const SubscriberDrivers& subscriber_drivers, const TimingPatterns& timing_patterns)
{
    VideoSummary s;
    s.video_count = static_cast<std::int64_t>(scored_videos.size());
    std::vector<double> scores;
    scores.reserve(scored_videos.size());
    for (const auto& v : scored_videos) {
        scores.push_back(v.score);
    }
    s.median_score = base::round_to(_safe_median(std::move(scores)), 1);
    // The first upload is taken as the best, so the list has to arrive sorted by score, highest
    // first.
    if (!scored_videos.empty()) {
        s.best_video_title = scored_videos.front().title;
        s.best_video_score = scored_videos.front().score;
    }
    s.breakout_count = static_cast<std::int64_t>(outliers.breakout_videos.size());
    s.underperformer_count = static_cast<std::int64_t>(outliers.underperformers.size());
    // The first driver has the highest conversion rate, which need not be the upload with the
    // highest score. Without drivers both fields stay unset and are written as null.
    if (!subscriber_drivers.top_videos.empty()) {
        s.top_subscriber_driver_title = subscriber_drivers.top_videos.front().title;
        s.top_subscriber_driver_rate = subscriber_drivers.top_videos.front().subs_per_1k_views;
    }
    s.best_timing_day = timing_patterns.best_day;
    s.best_timing_band = timing_patterns.best_hour_band;
    s.timing_confidence = timing_patterns.confidence;
    return s;
}

// Lets a band name stand inside a sentence: "Late Night" becomes "late night". Bytes outside A to
// Z are left as they are.
std::string lower_ascii(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

std::vector<VideoInsight> _build_insights(const VideoSummary& summary, const VideoOutliers& outliers,
                                          const SubscriberDrivers& /*subscriber_drivers*/,
                                          const TimingPatterns& timing_patterns)
{
    // Insights are added in order of importance, because the cut at the end keeps the first ones.
    std::vector<VideoInsight> insights;
    if (summary.breakout_count >= 2) {
        insights.push_back({"Multiple breakouts detected",
                            base::format_fixed(static_cast<double>(summary.breakout_count), 0) +
                                " recent uploads are performing well above your normal range.",
                            "positive"});
    } else if (summary.breakout_count == 1) {
        insights.push_back(
            {"Breakout detected", "One recent upload is clearly separating from the rest of the pack.", "positive"});
    }

    // The title is quoted in the sentence, so a missing or empty one drops the whole insight.
    if (summary.top_subscriber_driver_title && !summary.top_subscriber_driver_title->empty() &&
        summary.top_subscriber_driver_rate) {
        insights.push_back({"Top subscriber driver",
                            "'" + *summary.top_subscriber_driver_title +
                                "' is currently leading subscriber conversion at " +
                                base::format_fixed(*summary.top_subscriber_driver_rate, 2) + " subs per 1k views.",
                            "neutral"});
    }

    // "Unknown" can win as a band when uploads carry no hour; it names no time of day, so no
    // timing advice is built from it.
    if (timing_patterns.best_day && !timing_patterns.best_day->empty() && timing_patterns.best_hour_band &&
        !timing_patterns.best_hour_band->empty() && *timing_patterns.best_hour_band != "Unknown") {
        const std::string& day = *timing_patterns.best_day;
        const std::string band = lower_ascii(*timing_patterns.best_hour_band);
        std::string body;
        // The wording grows more careful as confidence falls, but even "low" produces a text.
        if (timing_patterns.confidence == "high") {
            body = "Your strongest recent upload window appears to be " + day + " in the " + band + ".";
        } else if (timing_patterns.confidence == "medium") {
            body = "There is a light signal around " + day + " " + band +
                   " uploads, though the sample is still developing.";
        } else {
            body = "An early timing signal points toward " + day + " " + band +
                   " uploads, but confidence is still limited.";
        }
        insights.push_back({"Timing pattern", std::move(body), "neutral"});
    }

    if (!outliers.distribution_note.empty()) {
        insights.push_back({"Performance spread", outliers.distribution_note, "neutral"});
    }

    // The steps above add at most one insight each, four in all, so this takes effect only once
    // another step is added or the limit is lowered.
    if (insights.size() > MAX_INSIGHTS) {
        insights.resize(MAX_INSIGHTS);
    }
    return insights;
}

// Builds a JSON object whose keys are known to be distinct, appending each member without
// the duplicate search that operator[] makes; the result is the same object.
class RecordBuilder
{
public:
    explicit RecordBuilder(std::size_t size)
        : m_json(ordered_json::object())
    {
        // A reservation, not a limit: adding more members works but may move the storage.
        members().reserve(size);
    }

    // Nothing checks for a repeated key; adding one twice would leave two members with the same
    // name in the object.
    void add(const char* key, ordered_json value) { members().emplace_back(key, std::move(value)); }

    // Moves the object out, so it is to be called once, after the last add.
    ordered_json done() { return std::move(m_json); }

private:
    // In ordered_json an object is a vector of key and value pairs, which is what makes reserve
    // and emplace_back possible here.
    ordered_json::object_t::Container& members() { return m_json.get_ref<ordered_json::object_t&>(); }

    ordered_json m_json;
};

template <typename T>
ordered_json json_list(const std::vector<T>& items)
{
    // Starting from an array makes an empty list come out as [] and not as null.
    auto list = ordered_json::array();
    list.get_ref<ordered_json::array_t&>().reserve(items.size());
    for (const auto& item : items) {
        // The overload for T is found through its namespace when the template is used, so it may
        // be defined further down.
        list.push_back(to_json(item));
    }
    return list;
}

}  // namespace

// ---------------------------------------------------------------------------------------

ordered_json to_json(const ScoredVideo& v)
{
    // Matches the number of members added below, so the storage is allocated once. Members are
    // written in the order they are added.
    RecordBuilder j(25);
    j.add("video_id", nullable(v.video_id));
    j.add("title", nullable(v.title));
    j.add("published_at", v.published_at);
    j.add("age_days_exact", v.age_days_exact);
    j.add("age_days", v.age_days);
    j.add("effective_age_days", v.effective_age_days);
    j.add("is_mature", v.is_mature);
    j.add("freshness_label", v.freshness_label);
    j.add("views", v.views);
    j.add("likes", v.likes);
    j.add("comments", v.comments);
    j.add("subscribers_gained", nullable(v.subscribers_gained));
    j.add("views_per_day", v.views_per_day);
    j.add("subs_per_1k_views", nullable(v.subs_per_1k_views));
    j.add("subscriber_sample_label", v.subscriber_sample_label);
    j.add("engagement_per_1k_views", v.engagement_per_1k_views);
    j.add("publish_day_name", v.publish_day_name);
    // A missing hour is written as null, which keeps it apart from 0, the hour after midnight.
    j.add("publish_hour", v.publish_hour ? ordered_json(*v.publish_hour) : ordered_json(nullptr));
    j.add("publish_hour_band", v.publish_hour_band);
    j.add("score", v.score);
    j.add("score_confidence", v.score_confidence);
    j.add("score_tier", v.score_tier);
    j.add("views_component", v.views_component);
    j.add("subscriber_component", v.subscriber_component);
    j.add("engagement_component", v.engagement_component);
    return j.done();
}

ordered_json to_json(const VideoSummary& s)
{
    // ordered_json keeps members in the order they are first assigned, so moving these lines
    // changes the order in the output.
    ordered_json j;
    j["video_count"] = s.video_count;
    j["median_score"] = s.median_score;
    j["best_video_title"] = nullable(s.best_video_title);
    j["best_video_score"] = s.best_video_score;
    j["breakout_count"] = s.breakout_count;
    j["underperformer_count"] = s.underperformer_count;
    j["top_subscriber_driver_title"] = nullable(s.top_subscriber_driver_title);
    j["top_subscriber_driver_rate"] = nullable(s.top_subscriber_driver_rate);
    j["best_timing_day"] = nullable(s.best_timing_day);
    j["best_timing_band"] = nullable(s.best_timing_band);
    j["timing_confidence"] = s.timing_confidence;
    return j;
}

ordered_json to_json(const OutlierEntry& e)
{
    RecordBuilder j(5);
    j.add("video_id", nullable(e.video_id));
    j.add("title", nullable(e.title));
    j.add("score", e.score);
    j.add("percentile", e.percentile);
    j.add("label", e.label);
    return j.done();
}

ordered_json to_json(const VideoOutliers& o)
{
    ordered_json j;
    // Each group is written even when it has no entries, as an empty list.
    j["breakout_videos"] = json_list(o.breakout_videos);
    j["high_performers"] = json_list(o.high_performers);
    j["typical_videos"] = json_list(o.typical_videos);
    j["soft_underperformers"] = json_list(o.soft_underperformers);
    j["underperformers"] = json_list(o.underperformers);
    j["distribution_note"] = o.distribution_note;
    return j;
}

ordered_json to_json(const SubscriberDriverEntry& e)
{
    ordered_json j;
    j["video_id"] = nullable(e.video_id);
    j["title"] = nullable(e.title);
    j["subs_per_1k_views"] = e.subs_per_1k_views;
    j["subscribers_gained"] = nullable(e.subscribers_gained);
    j["views"] = e.views;
    j["label"] = e.label;
    return j;
}

ordered_json to_json(const SubscriberDrivers& d)
{
    ordered_json j;
    j["top_videos"] = json_list(d.top_videos);
    j["median_subs_per_1k"] = d.median_subs_per_1k;
    j["insight"] = d.insight;
    return j;
}

KAVRO_ORDERED_JSON_FIELDS(TimingDayEntry, day, median_score, sample_size)

KAVRO_ORDERED_JSON_FIELDS(TimingHourBandEntry, hour_band, median_score, sample_size)

ordered_json to_json(const TimingPatterns& t)
{
    ordered_json j;
    j["best_day"] = nullable(t.best_day);
    j["best_hour_band"] = nullable(t.best_hour_band);
    j["best_day_score"] = t.best_day_score;
    j["best_hour_band_score"] = t.best_hour_band_score;
    j["confidence"] = t.confidence;
    j["upload_spacing_signal"] = t.upload_spacing_signal;
    j["day_breakdown"] = json_list(t.day_breakdown);
    j["hour_band_breakdown"] = json_list(t.hour_band_breakdown);
    return j;
}

KAVRO_ORDERED_JSON_FIELDS(VideoInsight, title, body, tone)

ordered_json to_json(const VideoIntelligenceSnapshot& s)
{
    ordered_json j;
    j["summary"] = to_json(s.summary);
    j["video_scores"] = json_list(s.video_scores);
    j["outliers"] = to_json(s.outliers);
    j["subscriber_drivers"] = to_json(s.subscriber_drivers);
    j["timing_patterns"] = to_json(s.timing_patterns);
    j["insights"] = json_list(s.insights);
    return j;
}

VideoIntelligenceSnapshot compute_video_intelligence_snapshot(const std::vector<model::VideoRecord>& recent_videos,
                                                              int lag_days, const QDateTime& now)
{
    // Takes the machine's own time zone as the creator's; callers that need a repeatable result
    // pass a zone to the overload below.
    return compute_video_intelligence_snapshot(recent_videos, lag_days, now, QTimeZone::systemTimeZone());
}

VideoIntelligenceSnapshot compute_video_intelligence_snapshot(const std::vector<model::VideoRecord>& recent_videos,
                                                              int lag_days, const QDateTime& now,
                                                              const QTimeZone& local_zone)
{
    auto normalized = _normalize_videos(recent_videos, lag_days, now, local_zone);
    // Also reached when there were videos but no publication time could be read. Past this point
    // the list has at least one entry.
    if (normalized.empty()) {
        return _empty_snapshot();
    }
    // Needs the whole normalized list, so it cannot be merged into the scoring loop below.
    const auto baselines = _build_baselines(normalized);

    // Scored where they stand: the records are large, and every extra copy of the list costs.
    for (auto& video : normalized) {
        _compute_video_score(video, baselines);
    }
    std::vector<ScoredVideo>& scored = normalized;
    // Sorting positions keeps the large records from being shuffled around.
    std::vector<std::size_t> order(scored.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // The stable sort leaves uploads with equal scores in the order they were passed in.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return scored[a].score > scored[b].score; });

    VideoIntelligenceSnapshot snapshot;
    snapshot.video_scores.reserve(scored.size());
    for (const auto i : order) {
        // The records are moved, so `scored` and `normalized` hold emptied entries from here on;
        // the later steps read `snapshot.video_scores` instead.
        snapshot.video_scores.push_back(std::move(scored[i]));
    }

    snapshot.outliers = _detect_outliers(snapshot.video_scores);
    snapshot.subscriber_drivers = _detect_subscriber_drivers(snapshot.video_scores);
    snapshot.timing_patterns = _analyze_timing_patterns(snapshot.video_scores);
    // The three results above do not depend on one another, but the summary reads all of them, and
    // the insights read the summary, so these two come last and in this order.
    snapshot.summary = _build_summary(snapshot.video_scores, snapshot.outliers, snapshot.subscriber_drivers,
                                      snapshot.timing_patterns);
    snapshot.insights = _build_insights(snapshot.summary, snapshot.outliers, snapshot.subscriber_drivers,
                                        snapshot.timing_patterns);
    return snapshot;
}

}  // namespace kavro::engines
