/*
 * Turns the channel's stored days and the uploads' snapshot histories into finished texts and
 * number series for display. The engines do the counting, comparing and averaging; the functions
 * here choose the range, format the figures and decide what stands in when a figure is missing.
 * The two larger builders fill in their fixed texts first and return early when there is nothing
 * to show, so an empty view still carries its help. Day lists come in oldest first, which the
 * slicing for the chart depends on, while the tables are written newest first. Nothing is kept
 * between calls.
 */
#include "presenters/history_view_model.h"

#include <algorithm>

#include <QDate>
#include <QLocale>

#include "base/number_format.h"

namespace kavro::presenters {

namespace {

constexpr const char* NO_DAYS_TEXT = "No channel history yet. Refresh to fetch every day since your channel began.";
constexpr const char* NO_GROWTH_TEXT = "Refresh a few times over the first days of an upload to see how it compares";

// Zero means no limit, not an empty range: build_history_view reads it as every stored day. The
// switch has no default label, so a compiler can warn when a new range is not handled here.
std::size_t days_of(HistoryRange range)
{
    switch (range) {
    case HistoryRange::Days28:
        return 28;
    case HistoryRange::Days90:
        return 90;
    case HistoryRange::Year:
        return 365;
    case HistoryRange::All:
        break;
    }
    return 0;
}

std::string hours_text(double hours) { return base::format_grouped_fixed(hours, 1) + " h"; }

std::string pace_text(double views_per_hour) { return base::format_grouped_fixed(views_per_hour, 1) + " views/hour"; }

}  // namespace

std::string verdict_text(engines::Verdict verdict)
{
    switch (verdict) {
    case engines::Verdict::Above:
        return "Above your usual";
    case engines::Verdict::Within:
        return "Within your usual";
    case engines::Verdict::Below:
        return "Below your usual";
    case engines::Verdict::TooEarly:
        break;
    }
    return "Too early to compare";
}

// The upper limit is exclusive: 167.9 hours gives a badge and exactly 168 gives none. A negative
// age, a snapshot stamped before publication, gives none either.
std::optional<std::string> card_badge_text(const engines::GrowthComparison& comparison)
{
    if (comparison.age_hours >= BADGE_MAX_AGE_HOURS || comparison.age_hours < 0.0) {
        return std::nullopt;
    }
    return verdict_text(comparison.verdict);
}

std::unordered_map<std::string, std::string> growth_badges(const std::vector<engines::VideoGrowth>& growth)
{
    std::unordered_map<std::string, std::string> badges;
    // Emptiness has to be tested before back(), which is undefined on an empty vector. The
    // negative-age case is left to card_badge_text, which is why its result can still be empty
    // here. If an id occurs twice, emplace keeps the first badge.
    for (const auto& video : growth) {
        // The age alone decides first: comparing costs a pass over the others.
        if (video.points.empty() || video.points.back().age_hours >= BADGE_MAX_AGE_HOURS) {
            continue;
        }
        if (auto badge = card_badge_text(engines::compare_growth(video, growth))) {
            badges.emplace(video.video_id, std::move(*badge));
        }
    }
    return badges;
}

std::vector<HistoryRangeChoice> history_range_choices()
{
    return {{HistoryRange::Days28, "28 days"},
            {HistoryRange::Days90, "90 days"},
            {HistoryRange::Year, "1 year"},
            {HistoryRange::All, "All"}};
}

// The range cuts the chart alone; the summary, the best day and month and both tables cover
// everything in `days`, whatever range is chosen.
HistoryView build_history_view(const std::vector<model::ChannelLifetimeDay>& days, HistoryRange range)
{
    HistoryView view;
    view.empty_text = NO_DAYS_TEXT;
    view.views_help = "Your channel's views on each day, from YouTube Analytics, with the average of the 7 days up to "
                      "each day. Kavro asks once for every day since the channel began and then only for the new days "
                      "and the last 28 again, which Google revises. Days lag 2-3 days behind today.";
    view.subscribers_help = "Subscribers gained minus subscribers lost on each day, with the average of the 7 days up "
                            "to each day.";
    view.table_help = "Every stored day, newest first: views, subscribers gained, lost, net, and the running total of "
                      "net subscribers since the first stored day. The best day and month are those with the most "
                      "views; months are calendar months.";
    // No summary is the sign of no history. Leaving here keeps empty_state at its initial true,
    // with the empty text and the help already set.
    const auto summary = engines::summarize_channel_days(days);
    if (!summary) {
        return view;
    }
    view.empty_state = false;
    view.summary = base::format_count(summary->days, "day", "days") + " from " + summary->first_day + " to " +
                   summary->last_day + ": " + base::format_int(summary->views) + " views, " +
                   base::format_signed_int(summary->net_subscribers) + " net subscribers";
    view.best_day = "Best day: " + summary->best_day.date + ", " + base::format_int(summary->best_day.views) + " views";
    const auto months = engines::history_month_rows(days);
    // On a tie max_element returns the first of the equal months. The result is dereferenced
    // directly, so history_month_rows has to give at least one row whenever there is a summary.
    const auto best_month = std::max_element(months.begin(), months.end(),
                                             [](const auto& a, const auto& b) { return a.views < b.views; });
    view.best_month = "Best month: " + best_month->month + ", " + base::format_int(best_month->views) + " views";

    const auto rows = engines::history_day_rows(days);
    view.days.reserve(rows.size());
    // The running total builds up from the first stored day, so the rows are computed oldest first
    // and reversed only on output.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        view.days.push_back(HistoryDayText{row->date, base::format_int(row->views), base::format_int(row->subs_gained),
                                           base::format_int(row->subs_lost), base::format_signed_int(row->net),
                                           base::format_signed_int(row->running_net)});
    }
    for (auto month = months.rbegin(); month != months.rend(); ++month) {
        view.months.push_back(HistoryMonthText{month->month, base::format_int(month->views),
                                               base::format_int(month->subs_gained), base::format_int(month->subs_lost),
                                               base::format_signed_int(month->net)});
    }

    // The averages run over the days before the range too, so its first days are not short ones.
    const std::size_t shown = days_of(range) == 0 ? days.size() : std::min(days.size(), days_of(range));
    // `from` is the index of the first day drawn and `lead` the number of earlier days that feed
    // its average, at most 6 for a 7-day window. With 100 stored days and the 28-day range, `from`
    // is 72 and `lead` is 6, so the input starts at day 66 and holds 34 values. With 30 stored
    // days `from` is 2 and `lead` is 2. Since `lead` never exceeds `from`, the unsigned
    // subtraction below cannot wrap.
    const std::size_t from = days.size() - shown;
    const std::size_t lead = std::min(from, AVERAGE_DAYS - 1);
    std::vector<double> views;
    std::vector<double> net;
    for (std::size_t i = from - lead; i < days.size(); ++i) {
        views.push_back(static_cast<double>(days[i].views));
        net.push_back(static_cast<double>(days[i].subs_gained - days[i].subs_lost));
    }
    // The averages are read below at the same index as their inputs, so trailing_average has to
    // return one value per input, in the same order.
    const auto views_average = engines::trailing_average(views, AVERAGE_DAYS);
    const auto net_average = engines::trailing_average(net, AVERAGE_DAYS);
    // Starting at `lead` drops the warm-up days from the chart. In the 100-day example the first
    // point is i = 6, which maps back to days[72]. The five chart vectors grow together and stay
    // equally long.
    for (std::size_t i = lead; i < views.size(); ++i) {
        view.chart.dates.push_back(days[from - lead + i].date);
        view.chart.views.push_back(views[i]);
        view.chart.views_average.push_back(views_average[i]);
        view.chart.net.push_back(net[i]);
        view.chart.net_average.push_back(net_average[i]);
    }
    return view;
}

// The C locale keeps the weekday in English whatever the system language is. A date that does not
// parse as ISO is shown as it stands, without a weekday.
std::string history_hover_text(const std::string& date, double value)
{
    const QDate day = QDate::fromString(QString::fromStdString(date), Qt::ISODate);
    const std::string weekday = day.isValid()
                                    ? QLocale::c().dayName(day.dayOfWeek(), QLocale::ShortFormat).toStdString() + " "
                                    : "";
    return weekday + date + ": " + base::format_grouped(value);
}

std::string retitle_note(const engines::Retitle& retitle)
{
    std::string note = "Retitled at " + hours_text(retitle.age_hours) + ": \u201c" + retitle.from +
                       "\u201d \u2192 \u201c" + retitle.to + "\u201d";
    note += "; " +
            (retitle.views_per_hour_before ? pace_text(*retitle.views_per_hour_before) : std::string("no snapshot")) +
            " in the 72 h before, " +
            (retitle.views_per_hour_after ? pace_text(*retitle.views_per_hour_after) : std::string("no snapshot")) +
            " after";
    return note;
}

GrowthView build_growth_view(const std::string& video_id, const std::vector<engines::VideoGrowth>& all)
{
    GrowthView view;
    view.empty_text = NO_GROWTH_TEXT;
    view.help = "Views against hours since publication, from Kavro's own snapshots (each refresh, and each "
                "`kavro refresh --snapshot`), which are there hours after an upload while YouTube Analytics lags 2-3 "
                "days. The band behind is your usual at the same age: the 25th to 75th percentile of your up to 20 "
                "most recent earlier uploads with snapshots on both sides of that age, each read linearly between "
                "them. Above or below your usual is outside that band; it takes 8 uploads to compare, and the rank "
                "\"N of 10\" takes 9. The pace is the views per hour between the last two snapshots.";
    // These three stand unless the comparison below replaces them, so an upload without snapshots,
    // or without a rank or a pace, still has something to show.
    view.verdict = verdict_text(engines::Verdict::TooEarly);
    view.rank = "-";
    view.pace = "-";
    const auto found = std::find_if(all.begin(), all.end(), [&video_id](const engines::VideoGrowth& growth) {
        return growth.video_id == video_id;
    });
    if (found == all.end() || found->points.empty()) {
        view.typical = "No snapshots of this upload yet.";
        return view;
    }
    view.empty_state = false;
    const auto comparison = engines::compare_growth(*found, all);
    for (const auto& point : found->points) {
        view.ages.push_back(point.age_hours);
        view.views.push_back(static_cast<double>(point.views));
        // The band is looked up at the age of each snapshot and may be missing at some of them.
        // The four band vectors are filled together and can be shorter than `ages`, so they must
        // be drawn against band_ages and not against `ages`.
        if (const auto band = engines::typical_band_at(*found, all, point.age_hours)) {
            view.band_ages.push_back(point.age_hours);
            view.band_p25.push_back(band->p25);
            view.band_median.push_back(band->median);
            view.band_p75.push_back(band->p75);
        }
    }
    view.verdict = verdict_text(comparison.verdict);
    if (comparison.rank_of_10) {
        view.rank = std::to_string(*comparison.rank_of_10) + " of 10";
    }
    if (comparison.recent_views_per_hour) {
        view.pace = pace_text(*comparison.recent_views_per_hour);
    }
    // This describes the band at the comparison's own age. Without a band, the text says how many
    // earlier uploads do reach that age, so the reader sees how far off a comparison is.
    if (comparison.typical) {
        view.typical = "Usual at " + hours_text(comparison.age_hours) + ": " +
                       base::format_grouped(comparison.typical->p25) + " to " +
                       base::format_grouped(comparison.typical->p75) + " views (median " +
                       base::format_grouped(comparison.typical->median) + ", " +
                       base::format_count(static_cast<std::int64_t>(comparison.typical->comparable), "upload",
                                          "uploads") +
                       ")";
    } else {
        view.typical = base::format_count(static_cast<std::int64_t>(comparison.comparable), "earlier upload",
                                          "earlier uploads") +
                       " reach " + hours_text(comparison.age_hours) + " in the snapshots; 8 are needed to compare.";
    }
    for (const auto& retitle : comparison.retitles) {
        // The mark takes its height from the views at the moment of the retitle. Where none can be
        // given for that age, it sits at zero and the note is still shown.
        const auto views = engines::views_at_age(found->points, retitle.age_hours);
        view.retitles.push_back(RetitleMark{retitle.age_hours, views.value_or(0.0), retitle_note(retitle)});
    }
    return view;
}

}  // namespace kavro::presenters
