#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engines/channel_history.h"
#include "engines/growth_history.h"
#include "model/youtube_records.h"

// The texts and numbers of the History view, of a video's Growth chart and of the badges on
// the cards of new uploads; the widgets only apply them, and `kavro report` prints the same.
namespace kavro::presenters {

// Uploads younger than this carry the verdict as a badge on their card.
inline constexpr double BADGE_MAX_AGE_HOURS = 7.0 * 24.0;
inline constexpr std::size_t AVERAGE_DAYS = 7;

// "Above your usual", "Within your usual", "Below your usual", "Too early to compare".
std::string verdict_text(engines::Verdict verdict);

// The card badge of an upload younger than 7 days at its latest snapshot; nothing otherwise.
std::optional<std::string> card_badge_text(const engines::GrowthComparison& comparison);

// The badge of every upload of `growth` younger than 7 days at its latest snapshot, by video id.
std::unordered_map<std::string, std::string> growth_badges(const std::vector<engines::VideoGrowth>& growth);

// Snapshots further from publication than this cannot bear on a badge: the badges read only these.
inline constexpr double BADGE_SNAPSHOT_DAYS = 14.0;

enum class HistoryRange { Days28, Days90, Year, All };

struct HistoryRangeChoice
{
    HistoryRange range;
    std::string label;
};
// The chooser's entries in order: "28 days", "90 days", "1 year", "All".
std::vector<HistoryRangeChoice> history_range_choices();

struct HistoryChart
{
    std::vector<std::string> dates;  // oldest first
    std::vector<double> views;
    std::vector<double> views_average;  // 7-day average
    std::vector<double> net;
    std::vector<double> net_average;
};

struct HistoryDayText
{
    std::string date;
    std::string views;
    std::string gained;
    std::string lost;
    std::string net;
    std::string running;
};

struct HistoryMonthText
{
    std::string month;
    std::string views;
    std::string gained;
    std::string lost;
    std::string net;
};

struct HistoryView
{
    bool empty_state = true;
    std::string empty_text;
    std::string summary;                   // "856 days from 2022-01-01 to 2024-05-05: 1,234 views, +56 net subscribers"
    std::string best_day;                  // "Best day: 2023-03-03, 12,345 views"
    std::string best_month;                // "Best month: 2023-03, 98,765 views"
    HistoryChart chart;                    // the range chosen
    std::vector<HistoryDayText> days;      // newest first, every stored day
    std::vector<HistoryMonthText> months;  // newest first
    std::string views_help;
    std::string subscribers_help;
    std::string table_help;
};

// `days` oldest first, as the store gives them.
HistoryView build_history_view(const std::vector<model::ChannelLifetimeDay>& days, HistoryRange range);

// "Sat 2024-05-04: 1,234" as the other charts' hover note, for a value of the History charts.
std::string history_hover_text(const std::string& date, double value);

struct RetitleMark
{
    double age_hours = 0.0;
    double views = 0.0;
    std::string note;
};

struct GrowthView
{
    bool empty_state = true;
    std::string empty_text;
    std::vector<double> ages;  // hours since publication, of each snapshot
    std::vector<double> views;
    // The typical band at each age where at least 8 uploads compare.
    std::vector<double> band_ages;
    std::vector<double> band_p25;
    std::vector<double> band_median;
    std::vector<double> band_p75;
    std::string verdict;  // verdict_text
    std::string rank;     // "3 of 10", or "-" below 9 comparable uploads
    std::string pace;     // "12.5 views/hour", or "-" with one snapshot
    std::string typical;  // what the band is at the latest age, or why there is none
    std::vector<RetitleMark> retitles;
    std::string help;
};

// The Growth chart of `video_id` among `all` (build_video_growth's); the empty state without
// snapshots of it.
GrowthView build_growth_view(const std::string& video_id, const std::vector<engines::VideoGrowth>& all);

// "Retitled at 30.0 h: “Old” → “New”; 12.0 views/hour in the 72 h before, 20.5 after".
std::string retitle_note(const engines::Retitle& retitle);

}  // namespace kavro::presenters
