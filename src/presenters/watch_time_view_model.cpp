/*
 * Turns the watch-time figures worked out by the engines into the short texts and bar values that
 * the cards show. Data runs one way: compute_watch_time_readings hands the caches and stored days
 * to the engines, growth_cards sends the result through a formatter per card, and to_json lays the
 * cards out as JSON. An unknown figure travels as an empty optional and ends as a placeholder
 * text, not as a zero. Callers that want the longer milestone period fetch its rows first with
 * stored_days_for_milestones, because compute_watch_time_readings does not load them itself.
 */
#include "presenters/watch_time_view_model.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/count_math.h"
#include "base/number_format.h"
#include "store/cache_payload.h"
#include "store/history_database.h"

namespace kavro::presenters {

namespace {

// The milestones' longer period, ending with the analytics window.
constexpr int LONGER_PERIOD_DAYS = 90;

using ordered_json = nlohmann::ordered_json;

// Rounding down keeps 100 for a goal that is really met: 999 of 1,000 gives 99.9 and so 99, while
// 1,500 of 1,000 gives 150 and is capped at 100.
std::int64_t bar_of(double value, double threshold)
{
    // Written as a negation so that NaN, which is not greater than anything, also ends here as 0.
    // The threshold test keeps the division below from dividing by zero.
    if (!(value > 0.0) || threshold <= 0.0) {
        return 0;
    }
    return std::min<std::int64_t>(100, static_cast<std::int64_t>(std::floor(value / threshold * 100.0)));
}

ordered_json to_json(const ProgressLine& line)
{
    ordered_json out = ordered_json::object();
    out["text"] = line.text;
    out["bar"] = line.bar;
    return out;
}

ordered_json to_json(const MilestoneLine& line)
{
    ordered_json out = ordered_json::object();
    out["title"] = line.title;
    out["dates"] = line.dates;
    return out;
}

}  // namespace

const char* partner_program_help_text()
{
    // The goals are spelled out as plain text here, while partner_program_card formats them from
    // the engine's constants, so a change to those constants needs this text edited too.
    return "Progress toward the YouTube Partner Program on its standard path: 1,000 subscribers and "
           "4,000 watch hours over the last 365 days.\n"
           "\n"
           "This is an estimate. YouTube counts only public, non-Shorts watch time for the program, "
           "and the Analytics totals shown here do not separate it, so your count in YouTube Studio "
           "may be lower.\n"
           "\n"
           "The watch hours of the year's first 30 days leave the 365-day window over the next 30 days.";
}

std::string duration_text(double seconds)
{
    // Rounding comes before the split so that a carry reaches the minutes: 59.6 becomes 60 and
    // reads 1:00, not 0:60. Negative input is clamped and reads 0:00. For 3723 the parts are 1
    // hour, 123 / 60 = 2 minutes and 3 seconds, hence 1:02:03.
    const std::int64_t whole = std::max<std::int64_t>(0, base::round_half_even(seconds));
    const std::int64_t hours = whole / 3600;
    const std::int64_t minutes = (whole % 3600) / 60;
    const std::int64_t secs = whole % 60;
    if (hours > 0) {
        return fmt::format("{}:{:02d}:{:02d}", hours, minutes, secs);
    }
    return fmt::format("{}:{:02d}", minutes, secs);
}

// A figure the summary lacks is passed over, which leaves the dash its field starts with.
WatchHoursCard watch_hours_card(const engines::WatchTimeSummary& summary)
{
    WatchHoursCard card;
    if (summary.hours_28d) {
        card.hours = base::format_grouped_fixed(*summary.hours_28d, 1);
    }
    if (summary.hours_change_pct) {
        card.change = base::format_signed(*summary.hours_change_pct, 1) + "%";
    }
    if (summary.avg_view_duration_s) {
        card.avg_view = duration_text(*summary.avg_view_duration_s) + " avg. view";
    }
    return card;
}

PartnerProgramCard partner_program_card(const engines::PartnerProgramProgress& progress)
{
    PartnerProgramCard card;
    // The goals come from the engine's constants. When a figure is unknown the card keeps its
    // default line, which repeats the goals as literals in the header, so the two have to be kept
    // in step.
    const std::string subscriber_goal = " / " + base::format_int(engines::PARTNER_PROGRAM_SUBSCRIBERS) + " subscribers";
    const std::string hours_goal = " / " + base::format_grouped(engines::PARTNER_PROGRAM_WATCH_HOURS) + " watch hours";
    if (progress.subscribers) {
        card.subscribers = {base::format_int(*progress.subscribers) + subscriber_goal,
                            bar_of(static_cast<double>(*progress.subscribers),
                                   static_cast<double>(engines::PARTNER_PROGRAM_SUBSCRIBERS))};
    }
    // The text is rounded to one decimal but the bar is taken from the unrounded hours: with a
    // goal of 4,000, a total of 3,999.96 reads 4,000.0 while the bar stays at 99.
    if (progress.watch_hours_365d) {
        card.watch_hours = {base::format_grouped_fixed(*progress.watch_hours_365d, 1) + hours_goal,
                            bar_of(*progress.watch_hours_365d, engines::PARTNER_PROGRAM_WATCH_HOURS)};
    }
    if (progress.watch_hours_leaving_30d) {
        card.leaving = base::format_grouped_fixed(*progress.watch_hours_leaving_30d, 1) +
                       " watch hours leave the 365-day window in the next 30 days";
    }
    // An unset flag means not known; it counts as not reached and the status stays empty.
    if (progress.reached.value_or(false)) {
        card.status = PARTNER_PROGRAM_REACHED;
    }
    return card;
}

MilestoneLine milestone_line(const engines::MilestoneEstimate& estimate, const std::string& unit)
{
    MilestoneLine line;
    line.title = "Next: " + (estimate.next ? base::format_int(*estimate.next) : std::string(UNKNOWN_FIGURE)) + " " +
                 unit;
    // The order decides the text. Not growing wins over any dates, two dates make a range, and an
    // earliest date alone is left open-ended. A known milestone without an earliest date is too
    // far off to name one, and with no milestone either, the default dash stays.
    if (estimate.not_growing) {
        line.dates = NOT_GROWING;
    } else if (estimate.earliest && estimate.latest) {
        line.dates = *estimate.earliest == *estimate.latest ? "Est. " + engines::date_text(*estimate.earliest)
                                                            : "Est. " + engines::date_text(*estimate.earliest) +
                                                                  " to " + engines::date_text(*estimate.latest);
    } else if (estimate.earliest) {
        line.dates = "Est. from " + engines::date_text(*estimate.earliest);
    } else if (estimate.next) {
        line.dates = "More than a century away";
    }
    return line;
}

std::optional<std::pair<QDate, QDate>> longer_growth_period(const std::optional<store::ChannelDaysCache>& channel_cache)
{
    if (!channel_cache || channel_cache->series.empty()) {
        return std::nullopt;
    }
    const auto& dates = channel_cache->series.dates;
    // Searched for rather than taken from the back, so the result does not depend on the order of
    // the cached dates.
    const QDate last = *std::max_element(dates.begin(), dates.end());
    // Both ends belong to the period, hence 89 days back and not 90: a last day of 31 March in a
    // non-leap year gives 1 January, and 31 + 28 + 31 = 90 days.
    return std::pair{last.addDays(1 - LONGER_PERIOD_DAYS), last};
}

std::vector<model::ChannelLifetimeDay>
stored_days_for_milestones(const std::optional<store::ChannelDaysCache>& channel_cache)
{
    const auto period = longer_growth_period(channel_cache);
    if (!period) {
        return {};
    }
    // The bounds go to the store as ISO text, the same form compute_watch_time_readings parses the
    // rows' dates from.
    return store::stored_channel_days(period->first.toString(Qt::ISODate).toStdString(),
                                      period->second.toString(Qt::ISODate).toStdString());
}

WatchTimeReadings compute_watch_time_readings(const std::optional<store::ChannelDaysCache>& channel_cache,
                                              const std::optional<store::ChannelYearCache>& year_cache,
                                              const QDate& today,
                                              const std::vector<model::ChannelLifetimeDay>& stored_days)
{
    WatchTimeReadings readings;
    const std::optional<std::int64_t> subscribers = year_cache ? year_cache->subscribers : std::nullopt;
    const std::optional<std::int64_t> views = year_cache ? year_cache->views : std::nullopt;
    // Needs the year cache alone, so it is worked out before the early return below; without that
    // cache the engine gets no subscriber count and an empty list of days.
    readings.partner_program = engines::compute_partner_program(
        subscribers, year_cache ? year_cache->days : std::vector<model::WatchMinutesDay>{});
    if (!channel_cache || channel_cache->series.empty()) {
        // Without the window there is no rate to estimate by; the next milestones still show.
        readings.milestones = engines::compute_milestones(subscribers, views, {}, {}, {}, {}, today);
        return readings;
    }
    const engines::DailySeries& series = channel_cache->series;
    readings.watch_time = engines::compute_watch_time(series);
    // The analytics window: 28 days ending with its last day, whatever days the file holds.
    const auto [longer_first, last] = *longer_growth_period(channel_cache);
    const QDate first = last.addDays(-27);
    const auto recent_subscribers = engines::subscriber_growth(series, first, last);
    const auto recent_views = engines::view_growth(series, first, last);
    engines::GrowthPeriod longer_subscribers{longer_first, last, {}};
    engines::GrowthPeriod longer_views{longer_first, last, {}};
    for (const auto& day : stored_days) {
        const QDate date = QDate::fromString(QString::fromStdString(day.date), Qt::ISODate);
        // Callers may pass any range of days, so rows outside the 90 days, or with a date that
        // does not parse, are dropped here.
        if (date.isValid() && date >= longer_first && date <= last) {
            longer_subscribers.daily.emplace_back(date, base::saturating_sub(day.subs_gained, day.subs_lost));
            longer_views.daily.emplace_back(date, day.views);
        }
    }
    // One test covers both periods, since the loop adds to the two lists together. Falling back
    // replaces the dates as well as the days, so the longer period then spans 28 days, not 90
    // mostly empty ones.
    if (longer_views.daily.empty()) {
        longer_subscribers = recent_subscribers;
        longer_views = recent_views;
    }
    readings.milestones = engines::compute_milestones(subscribers, views, recent_subscribers, longer_subscribers,
                                                      recent_views, longer_views, today);
    return readings;
}

GrowthCards growth_cards(const WatchTimeReadings& readings)
{
    // Filled by position, so the order has to follow the fields of GrowthCards; the two milestone
    // lines have the same type and would swap without a compile error.
    return GrowthCards{watch_hours_card(readings.watch_time), partner_program_card(readings.partner_program),
                       milestone_line(readings.milestones.subscribers, "subscribers"),
                       milestone_line(readings.milestones.views, "views")};
}

nlohmann::ordered_json to_json(const GrowthCards& cards)
{
    // ordered_json keeps keys in the order they are added, so the order of these assignments is
    // the order in the output.
    ordered_json out = ordered_json::object();
    ordered_json hours = ordered_json::object();
    hours["hours"] = cards.watch_hours.hours;
    hours["change"] = cards.watch_hours.change;
    hours["avg_view"] = cards.watch_hours.avg_view;
    out["watch_hours"] = hours;
    ordered_json partner = ordered_json::object();
    partner["subscribers"] = to_json(cards.partner_program.subscribers);
    partner["watch_hours"] = to_json(cards.partner_program.watch_hours);
    partner["leaving"] = cards.partner_program.leaving;
    partner["status"] = cards.partner_program.status;
    out["partner_program"] = partner;
    ordered_json milestones = ordered_json::object();
    milestones["subscribers"] = to_json(cards.subscriber_milestone);
    milestones["views"] = to_json(cards.views_milestone);
    out["milestones"] = milestones;
    return out;
}

std::string watch_per_view_lines(const engines::WatchTimeSummary& summary)
{
    // duration_text takes seconds, hence the factor: 3.5 minutes per view becomes 210 and reads
    // 3:30.
    const std::string per_view = summary.minutes_per_view ? duration_text(*summary.minutes_per_view * 60.0)
                                                          : std::string(UNKNOWN_FIGURE);
    const std::string trend = summary.minutes_per_view_change_pct
                                  ? base::format_signed(*summary.minutes_per_view_change_pct, 1) + "%"
                                  : std::string(UNKNOWN_FIGURE);
    return per_view + " watched per view\n" + trend + " watch time per view, last 14 vs first 14 days";
}

}  // namespace kavro::presenters
