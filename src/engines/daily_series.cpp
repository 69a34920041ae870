/*
 * Reads a channel's daily counts from JSON, either columns or rows, into the parallel arrays of a
 * DailySeries, and writes such a series back. Dates go through iso_to_date, counts through
 * to_whole_number and watch time through more lenient readers. A day without a readable date is
 * left out of all arrays together, which keeps one index pointing at one day. A bad count throws,
 * while a bad watch time just becomes unknown; readable_channel_series turns the throw into an
 * empty series.
 */
#include "engines/daily_series.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include <QString>
#include <nlohmann/json.hpp>

#include "base/count_math.h"
#include "base/timestamps.h"
#include "config/config.h"

namespace kavro::engines {

namespace {

using ordered_json = nlohmann::ordered_json;

// Follows Python's idea of an empty value. The text "0" is not falsy, since it has a character,
// and goes on to be parsed as a number.
bool is_falsy(const ordered_json& value)
{
    if (value.is_null()) {
        return true;
    }
    if (value.is_boolean()) {
        return !value.get<bool>();
    }
    if (value.is_number_integer()) {
        // is_number_integer also holds for unsigned values, so each kind is read in its own type.
        return value.is_number_unsigned() ? value.get<std::uint64_t>() == 0 : value.get<std::int64_t>() == 0;
    }
    if (value.is_number_float()) {
        return value.get<double>() == 0.0;
    }
    if (value.is_string()) {
        return value.get_ref<const std::string&>().empty();
    }
    return value.empty();  // arrays and objects
}

// Python-style character positions: the shape test counts characters, not bytes.
std::u32string characters(const std::string& text)
{
    const auto ucs4 = QString::fromStdString(text).toUcs4();
    return std::u32string(ucs4.begin(), ucs4.end());
}

// The length test comes first, so positions 4 and 7 exist, as do the ten characters callers cut
// out afterwards. Only the dashes are checked, not the digits.
bool has_date_shape(const std::u32string& chars) { return chars.size() >= 10 && chars[4] == U'-' && chars[7] == U'-'; }

std::string to_utf8(const std::u32string& chars)
{
    return QString::fromUcs4(chars.data(), static_cast<qsizetype>(chars.size())).toStdString();
}

// A column that is missing or no array comes back empty, and at_or_zero then reads it as zeros.
// One bad element throws and ends the whole read.
std::vector<std::int64_t> whole_numbers(const ordered_json& column)
{
    std::vector<std::int64_t> out;
    if (!column.is_array()) {
        return out;
    }
    out.reserve(column.size());
    for (const auto& element : column) {
        out.push_back(to_whole_number(element));
    }
    return out;
}

std::int64_t at_or_zero(const std::vector<std::int64_t>& values, std::size_t i)
{
    return i < values.size() ? values[i] : 0;
}

const ordered_json& member_or_null(const ordered_json& object, const char* key)
{
    // Static because a reference is returned: a local null would be gone by the time the caller
    // reads it.
    static const ordered_json null_value;
    const auto it = object.find(key);
    return it == object.end() ? null_value : *it;
}

std::optional<double> finite_number(const ordered_json& value)
{
    if (!value.is_number()) {
        return std::nullopt;
    }
    const double x = value.get<double>();
    return std::isfinite(x) ? std::optional<double>(x) : std::nullopt;
}

// Truncates toward zero, so 12.9 gives 12 and -12.9 gives -12. Booleans and texts are not numbers
// here and give nothing, unlike in to_whole_number.
std::optional<std::int64_t> whole_or_unknown(const ordered_json& value)
{
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        // A plain cast of a larger unsigned value would come out negative, so it is capped at the
        // signed maximum.
        return u > max ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    const auto x = finite_number(value);
    return x ? std::optional<std::int64_t>(base::saturating_from_real(std::trunc(*x))) : std::nullopt;
}

const ordered_json& element_or_null(const ordered_json& column, std::size_t i)
{
    static const ordered_json null_value;
    return column.is_array() && i < column.size() ? column[i] : null_value;
}

DailySeries normalize_columns(const ordered_json& raw)
{
    std::vector<std::optional<QDate>> dates;
    if (const auto& column = member_or_null(raw, "dates"); column.is_array()) {
        for (const auto& element : column) {
            // An unreadable date still takes its place as an empty entry, so position i keeps
            // matching position i of the other columns.
            dates.push_back(iso_to_date(element));
        }
    }
    // The count columns are converted in full before any day is dropped, so a bad count throws
    // even when its own date is unreadable.
    const auto views = whole_numbers(member_or_null(raw, "views"));
    const auto gained = whole_numbers(member_or_null(raw, "subs_gained"));
    const auto lost = whole_numbers(member_or_null(raw, "subs_lost"));

    const auto& minutes = member_or_null(raw, "minutes_watched");
    const auto& duration = member_or_null(raw, "avg_view_duration_s");
    const auto& percentage = member_or_null(raw, "avg_view_percentage");

    DailySeries series;
    // The dates set the length: surplus counts are ignored and missing ones read as 0. With dates
    // 2024-01-01, "bad", 2024-01-03 and views 5, 6, 7 the series holds two days with 5 and 7.
    for (std::size_t i = 0; i < dates.size(); ++i) {
        if (!dates[i]) {
            continue;
        }
        series.dates.push_back(*dates[i]);
        series.views.push_back(at_or_zero(views, i));
        series.subs_gained.push_back(at_or_zero(gained, i));
        series.subs_lost.push_back(at_or_zero(lost, i));
        series.watch.push_back({whole_or_unknown(element_or_null(minutes, i)),
                                whole_or_unknown(element_or_null(duration, i)),
                                finite_number(element_or_null(percentage, i))});
    }
    return series;
}

DailySeries normalize_rows(const ordered_json& raw)
{
    DailySeries series;
    for (const auto& row : raw) {
        if (!row.is_object()) {
            continue;
        }
        const auto date = iso_to_date(member_or_null(row, "date"));
        // The date is tested before the counts are read, so a bad count in a row without a date
        // does not throw, unlike in the columnar form.
        if (!date) {
            continue;
        }
        series.dates.push_back(*date);
        series.views.push_back(to_whole_number(member_or_null(row, "views")));
        series.subs_gained.push_back(to_whole_number(member_or_null(row, "subs_gained")));
        series.subs_lost.push_back(to_whole_number(member_or_null(row, "subs_lost")));
        series.watch.push_back(read_watch_time(row));
    }
    return series;
}

}  // namespace

WholeNumberError::WholeNumberError(const std::string& message)
    : base::Error("WholeNumberError", message)
{
}

std::string date_text(const QDate& date)
{
    return fmt::format("{:04d}-{:02d}-{:02d}", date.year(), date.month(), date.day());
}

nlohmann::ordered_json to_json(const DailySeries& series)
{
    ordered_json dates = ordered_json::array();
    for (const auto& date : series.dates) {
        dates.push_back(date_text(date));
    }
    ordered_json out = ordered_json::object();
    out["dates"] = std::move(dates);
    out["views"] = series.views;
    out["subs_gained"] = series.subs_gained;
    out["subs_lost"] = series.subs_lost;
    const bool any_watch_time = std::any_of(series.watch.begin(), series.watch.end(), [](const model::WatchTime& w) {
        // Tests whether a value is present, not its size: a known 0 is enough to have the three
        // columns written.
        return w.minutes_watched || w.avg_view_duration_s || w.avg_view_percentage;
    });
    if (!any_watch_time) {
        return out;
    }
    ordered_json minutes = ordered_json::array();
    ordered_json duration = ordered_json::array();
    ordered_json percentage = ordered_json::array();
    const auto or_null = [](const auto& value) { return value ? ordered_json(*value) : ordered_json(nullptr); };
    for (std::size_t i = 0; i < series.size(); ++i) {
        // A series built by hand may have fewer watch entries than dates; the missing ones are
        // written as null instead of being read past the end.
        const model::WatchTime watch = i < series.watch.size() ? series.watch[i] : model::WatchTime{};
        minutes.push_back(or_null(watch.minutes_watched));
        duration.push_back(or_null(watch.avg_view_duration_s));
        percentage.push_back(or_null(watch.avg_view_percentage));
    }
    out["minutes_watched"] = std::move(minutes);
    out["avg_view_duration_s"] = std::move(duration);
    out["avg_view_percentage"] = std::move(percentage);
    return out;
}

model::WatchTime read_watch_time(const nlohmann::ordered_json& row)
{
    if (!row.is_object()) {
        return {};
    }
    return {whole_or_unknown(member_or_null(row, "minutes_watched")),
            whole_or_unknown(member_or_null(row, "avg_view_duration_s")),
            finite_number(member_or_null(row, "avg_view_percentage"))};
}

std::int64_t to_whole_number(const nlohmann::ordered_json& value)
{
    // Comes before the parser so that empty texts and empty containers count as 0; a container
    // with content falls through to the throw.
    if (is_falsy(value)) {
        return 0;
    }
    if (!value.is_array() && !value.is_object()) {
        if (const auto number = config::json_to_whole_number(value)) {
            return *number;
        }
    }
    // Escapes non-ASCII characters and replaces invalid UTF-8, so that building the message cannot
    // itself throw a JSON error in place of WholeNumberError.
    throw WholeNumberError("cannot read " + value.dump(-1, ' ', true, ordered_json::error_handler_t::replace) +
                           " as a whole number");
}

DailySeries normalize_channel_28d_data(const nlohmann::ordered_json& raw)
{
    if (raw.is_object()) {
        return normalize_columns(raw);
    }
    if (raw.is_array()) {
        return normalize_rows(raw);
    }
    // Null, a text or a number is no error here and gives an empty series.
    return {};
}

std::optional<QDateTime> iso_to_dt(const nlohmann::ordered_json& value)
{
    if (!value.is_string()) {
        return std::nullopt;
    }
    const auto moment = base::parse_iso_moment(value.get_ref<const std::string&>(), base::NoOffset::Local);
    if (!moment) {
        return std::nullopt;
    }
    return moment->at;
}

std::optional<QDate> iso_to_date(const nlohmann::ordered_json& value)
{
    if (!value.is_string()) {
        return std::nullopt;
    }
    const auto& text = value.get_ref<const std::string&>();
    // The whole text is tried first; its first ten characters are a fallback for a good date with
    // an unreadable tail.
    if (const auto moment = base::parse_iso_moment(text, base::NoOffset::Local)) {
        return moment->at.date();
    }
    const auto chars = characters(text);
    if (has_date_shape(chars)) {
        // The shape proves only the dashes, so the prefix still has to parse as a day.
        if (const auto moment = base::parse_iso_moment(to_utf8(chars.substr(0, 10)), base::NoOffset::Local)) {
            return moment->at.date();
        }
    }
    return std::nullopt;
}

std::string mmdd_label(const nlohmann::ordered_json& value)
{
    if (!value.is_string()) {
        return value.dump(-1, ' ', true, ordered_json::error_handler_t::replace);
    }
    const auto& text = value.get_ref<const std::string&>();
    const auto chars = characters(text);
    // The shape is tested before any parsing: "2024-03-05T10:00" gives "03-05" straight from the
    // text, and "2024-99-99" gives "99-99".
    if (has_date_shape(chars)) {
        return to_utf8(chars.substr(5, 5));
    }
    if (const auto date = iso_to_date(value)) {
        return mmdd_label(*date);
    }
    return text;
}

std::string mmdd_label(const QDate& date) { return fmt::format("{:02d}-{:02d}", date.month(), date.day()); }

std::string mmdd_label(const QDateTime& date_time) { return mmdd_label(date_time.date()); }

DailySeries readable_channel_series(const nlohmann::ordered_json& raw)
{
    try {
        return normalize_channel_28d_data(raw);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace kavro::engines
