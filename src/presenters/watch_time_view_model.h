#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <QDate>

#include "engines/watch_time.h"
#include "store/cache_payload.h"
#include "store/data_manager.h"

// The texts of the watch-time readings the Dashboard, Channel Insights and the video detail
// show beside their other cards, and `kavro report` prints: the watch hours, the Partner
// Program's progress and the next milestones.
namespace kavro::presenters {

// What an unknown figure shows (a file of an earlier version had no watch time): never 0.
inline constexpr const char* UNKNOWN_FIGURE = "\u2013";

inline constexpr const char* WATCH_HOURS_TITLE = "Watch hours (28D)";
inline constexpr const char* PARTNER_PROGRAM_TITLE = "Partner Program";
inline constexpr const char* PARTNER_PROGRAM_REACHED = "Partner Program thresholds reached";
inline constexpr const char* NOT_GROWING = "Not growing over the last 28 days";

// The Partner Program card's "?".
const char* partner_program_help_text();

// "3:41" (minutes and seconds), "1:02:03" from an hour; the seconds rounded half to even.
std::string duration_text(double seconds);

struct WatchHoursCard
{
    std::string hours = UNKNOWN_FIGURE;     // "1,234.5"
    std::string change = UNKNOWN_FIGURE;    // "+12.3%", the last 14 days against the first 14
    std::string avg_view = UNKNOWN_FIGURE;  // "3:41 avg. view"
};

WatchHoursCard watch_hours_card(const engines::WatchTimeSummary& summary);

struct ProgressLine
{
    std::string text;      // "640 / 1,000 subscribers"
    std::int64_t bar = 0;  // 0-100
};

struct PartnerProgramCard
{
    ProgressLine subscribers{std::string(UNKNOWN_FIGURE) + " / 1,000 subscribers", 0};
    ProgressLine watch_hours{std::string(UNKNOWN_FIGURE) + " / 4,000 watch hours", 0};
    std::string leaving;  // "N watch hours leave the 365-day window in the next 30 days", or ""
    std::string status;   // PARTNER_PROGRAM_REACHED once both are reached, else ""
};

PartnerProgramCard partner_program_card(const engines::PartnerProgramProgress& progress);

struct MilestoneLine
{
    std::string title;                   // "Next: 5,000 subscribers", "Next: – subscribers"
    std::string dates = UNKNOWN_FIGURE;  // "Est. 2027-02-03 to 2027-03-11", NOT_GROWING or "–"
};

// `unit` is "subscribers" or "views".
MilestoneLine milestone_line(const engines::MilestoneEstimate& estimate, const std::string& unit);

// Everything these readings need from the store, and the day they are counted from.
struct WatchTimeReadings
{
    engines::WatchTimeSummary watch_time;
    engines::PartnerProgramProgress partner_program;
    engines::Milestones milestones;
};

// The milestones' two periods: the analytics window's 28 days and the 90 days that end with
// it, from the channel's stored days (`stored_days`, any range of them; a day without a row
// counts zero). Without a stored day in those 90, the window's 28 stand for both.
WatchTimeReadings compute_watch_time_readings(const std::optional<store::ChannelDaysCache>& channel_cache,
                                              const std::optional<store::ChannelYearCache>& year_cache,
                                              const QDate& today,
                                              const std::vector<model::ChannelLifetimeDay>& stored_days = {});

// The 90 days the milestones' longer period covers, ending with the window's last day of the
// cache; none without a cached day.
std::optional<std::pair<QDate, QDate>>
longer_growth_period(const std::optional<store::ChannelDaysCache>& channel_cache);

// The channel's stored days over that period, read from the history database in place.
std::vector<model::ChannelLifetimeDay>
stored_days_for_milestones(const std::optional<store::ChannelDaysCache>& channel_cache);

struct GrowthCards
{
    WatchHoursCard watch_hours;
    PartnerProgramCard partner_program;
    MilestoneLine subscriber_milestone{std::string("Next: ") + UNKNOWN_FIGURE + " subscribers", UNKNOWN_FIGURE};
    MilestoneLine views_milestone{std::string("Next: ") + UNKNOWN_FIGURE + " views", UNKNOWN_FIGURE};
};

GrowthCards growth_cards(const WatchTimeReadings& readings);

// {"watch_hours": {"hours", "change", "avg_view"}, "partner_program": {"subscribers": {"text",
// "bar"}, "watch_hours": {…}, "leaving", "status"}, "milestones": {"subscribers": {"title",
// "dates"}, "views": {…}}}
nlohmann::ordered_json to_json(const GrowthCards& cards);

// The efficiency card's lines: "3:41 watched per view" and "+4.2% watch time per view, last 14
// vs first 14 days", "–" where unknown.
std::string watch_per_view_lines(const engines::WatchTimeSummary& summary);

}  // namespace kavro::presenters
