#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <QDate>
#include <QDateTime>

#include "base/errors.h"
#include "model/youtube_records.h"

// The 28-day channel series as parallel arrays (the counts, then each day's watch time), and the date helpers the
// engines, the views and the report share.
namespace kavro::engines {

struct DailySeries
{
    std::vector<QDate> dates;
    std::vector<std::int64_t> views;
    std::vector<std::int64_t> subs_gained;
    std::vector<std::int64_t> subs_lost;
    // Always as long as `dates`; a day whose file says nothing of watch time holds nothing.
    std::vector<model::WatchTime> watch;

    std::size_t size() const { return dates.size(); }
    bool empty() const { return dates.empty(); }
};

// A count in a cache or a record that is not a whole number (only a hand-edited file has one).
class WholeNumberError : public base::Error
{
public:
    explicit WholeNumberError(const std::string& message);
};

// "YYYY-MM-DD", the year zero-padded to four digits.
std::string date_text(const QDate& date);

// {"dates": ["YYYY-MM-DD", …], "views": […], "subs_gained": […], "subs_lost": […],
//  "minutes_watched": […], "avg_view_duration_s": […], "avg_view_percentage": […]}, the watch
// time only when some day's is known (null for a day's that is not).
nlohmann::ordered_json to_json(const DailySeries& series);

// The count as a whole number: null, false, 0, "" and empty containers give 0, true gives 1,
// integers stay, fractions are truncated toward zero, base-10 texts (sign and surrounding
// blanks allowed) are parsed. Throws WholeNumberError for anything else.
std::int64_t to_whole_number(const nlohmann::ordered_json& value);

// The channel cache's "data" (rows, or the older columnar object) as a series in input
// order; rows without a readable date are left out. Throws WholeNumberError for a bad count.
DailySeries normalize_channel_28d_data(const nlohmann::ordered_json& raw);

// What the views and the report read: a hand-edited cache whose counts are no whole numbers
// has no series to show rather than stopping the view that reads it.
DailySeries readable_channel_series(const nlohmann::ordered_json& raw);

// A row's watch time as a file holds it: numbers are read (whole ones truncated), anything
// else, a missing key included, is unknown. Never throws: watch time came later than the
// counts, and an odd value there must not cost the day its counts.
model::WatchTime read_watch_time(const nlohmann::ordered_json& row);

// A text's date-time (a date alone gives midnight); nothing for other values or bad text.
std::optional<QDateTime> iso_to_dt(const nlohmann::ordered_json& value);
// A text's date; a text that does not parse but starts "YYYY-MM-DD" gives that day.
std::optional<QDate> iso_to_date(const nlohmann::ordered_json& value);
// "MM-DD" of a day. A text shaped "????-??-??…" gives its 6th to 10th characters unchecked,
// other texts their date's "MM-DD" or themselves; other values their JSON text.
std::string mmdd_label(const nlohmann::ordered_json& value);
std::string mmdd_label(const QDate& date);
std::string mmdd_label(const QDateTime& date_time);

}  // namespace kavro::engines
