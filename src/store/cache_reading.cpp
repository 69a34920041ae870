/*
 * Converts parsed cache and history JSON into the model's records, replacing wrong or absent
 * fields with defaults. Fields are looked up through one helper that yields null when there is
 * nothing to find, and small converters then turn the value into a text or a count. Two count
 * rules coexist: loose_count for video records and optional counts, engines::to_whole_number for
 * channel snapshots and daily rows. Readers differ in whether they keep or drop a malformed entry,
 * and in whether a non-list gives nothing or an empty list.
 */
#include "store/cache_reading.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/count_math.h"

namespace kavro::store {

namespace {

using ordered_json = nlohmann::ordered_json;

// An absent key, a stored null and a non-object all give the same null, so a caller that must tell
// them apart has to check for itself. The result refers into `object` or to the shared static
// null, so `object` must outlive it.
const ordered_json& member(const ordered_json& object, const char* key)
{
    static const ordered_json null_value;
    if (!object.is_object()) {
        return null_value;
    }
    const auto it = object.find(key);
    return it == object.end() ? null_value : *it;
}

std::string json_text(const ordered_json& value)
{
    // Characters outside ASCII stay as they are, and invalid UTF-8 is replaced instead of
    // throwing.
    return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// A text as it is; nothing else is one.
std::string text_or_empty(const ordered_json& value)
{
    return value.is_string() ? value.get<std::string>() : std::string();
}

// A video's count as a whole number, or nothing. Unlike the channel's counts (to_whole_number),
// an empty text or an empty list is no count here: a video's subscriber count is then unknown
// rather than zero.
std::optional<std::int64_t> loose_count(const ordered_json& value)
{
    switch (value.type()) {
    case ordered_json::value_t::boolean:
        return value.get<bool>() ? 1 : 0;
    case ordered_json::value_t::number_integer:
        return value.get<std::int64_t>();
    // The parser stores non-negative integers as unsigned, so values above the int64 maximum can
    // arrive here; they are capped, as a plain cast would turn them negative.
    case ordered_json::value_t::number_unsigned: {
        const auto u = value.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(u);
    }
    case ordered_json::value_t::number_float: {
        const double d = value.get<double>();
        if (!std::isfinite(d)) {
            return std::nullopt;
        }
        // The fraction is dropped toward zero: 12.9 counts as 12 and -0.5 as 0.
        return base::saturating_from_real(std::trunc(d));
    }
    case ordered_json::value_t::string: {
        std::string_view text = value.get_ref<const std::string&>();
        constexpr std::string_view blanks = " \t\n\r\f\v";
        const auto first = text.find_first_not_of(blanks);
        if (first == std::string_view::npos) {
            return std::nullopt;
        }
        // At least one non-blank character exists here, so the trimmed text is never empty and
        // front() is valid. For " 42 " first is 1 and last is 2, which gives a length of 2.
        text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
        bool negative = false;
        if (text.front() == '+' || text.front() == '-') {
            negative = text.front() == '-';
            text.remove_prefix(1);
        }
        // A sign alone leaves an empty text and is no count. Only digits may follow the sign, so
        // "1,200", "3.5" and "- 5" are rejected whole rather than read up to the first odd
        // character.
        if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        std::uint64_t magnitude = 0;
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), magnitude);
        constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        // from_chars leaves magnitude at 0 when the digits overflow 64 bits, so the error code
        // must be checked as well as the size. "9223372036854775808" is one above the maximum and
        // is capped to it; with a minus sign it gives the minimum, which is its exact value.
        if (parsed.ec == std::errc::result_out_of_range || magnitude > max) {
            return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
        }
        const auto signed_magnitude = static_cast<std::int64_t>(magnitude);
        return negative ? -signed_magnitude : signed_magnitude;
    }
    default:
        return std::nullopt;
    }
}

// A channel count as the channel cache reads it, or "" when none can be read (the export's
// empty cell).
std::string channel_count_text(const ordered_json& value)
{
    // Null is settled before to_whole_number is asked, so an absent count gives an empty text
    // whatever that function makes of null.
    if (value.is_null()) {
        return {};
    }
    try {
        return std::to_string(engines::to_whole_number(value));
    } catch (const engines::WholeNumberError&) {
        return {};
    }
}

// Null is passed on to to_whole_number here, unlike in channel_count_text. A rejected count
// becomes 0, so one bad field does not cost the whole row.
std::int64_t count_or_zero(const ordered_json& value)
{
    try {
        return engines::to_whole_number(value);
    } catch (const engines::WholeNumberError&) {
        return 0;
    }
}

// Texts as they are; other values as their JSON text, null as "".
std::string stored_text(const ordered_json& value)
{
    if (value.is_string()) {
        return value.get<std::string>();
    }
    return value.is_null() ? std::string() : json_text(value);
}

// A history's entries in order, those that are not objects left out.
template <typename Snapshot, typename ReadEntry>
std::vector<Snapshot> read_snapshots(const ordered_json& history, const ReadEntry& read_entry)
{
    std::vector<Snapshot> snapshots;
    if (!history.is_array()) {
        return snapshots;
    }
    snapshots.reserve(history.size());
    for (const auto& entry : history) {
        // Skipped entries leave no gap, so positions in the result may not match those in the
        // history.
        if (entry.is_object()) {
            snapshots.push_back(read_entry(entry));
        }
    }
    return snapshots;
}

}  // namespace

model::VideoRecord read_video_record(const ordered_json& entry)
{
    model::VideoRecord video;
    const auto& title = member(entry, "title");
    // member() gives null both for a missing title and for a stored null, hence the contains()
    // test. A missing title becomes "Untitled", a stored null stays without a title, and an empty
    // text stays empty.
    if (!entry.is_object() || !entry.contains("title")) {
        video.title = std::string("Untitled");
    } else if (title.is_null()) {
        video.title = std::nullopt;
    } else {
        video.title = title.is_string() ? title.get<std::string>() : json_text(title);
    }
    video.views = loose_count(member(entry, "views")).value_or(0);
    video.likes = loose_count(member(entry, "likes")).value_or(0);
    video.comments = loose_count(member(entry, "comments")).value_or(0);
    // No value_or here: an unreadable count stays unknown, while the three counts above fall back
    // to 0.
    video.subscribers_gained = loose_count(member(entry, "subscribers_gained"));
    video.publish_date = text_or_empty(member(entry, "publish_date"));
    const auto& id = member(entry, "video_id");
    // An id stored as the number 123 becomes the text "123".
    video.video_id = id.is_null() ? std::string() : (id.is_string() ? id.get<std::string>() : json_text(id));
    video.thumbnail_url = text_or_empty(member(entry, "thumbnail_url"));
    video.thumbnail_url_maxres = text_or_empty(member(entry, "thumbnail_url_maxres"));
    video.published_at = text_or_empty(member(entry, "published_at"));
    return video;
}

// Each entry gives a record, even one that is not an object, so positions match the file. An empty
// list gives an empty vector, which callers can tell from the nothing returned for a non-list.
std::optional<std::vector<model::VideoRecord>> read_video_records(const ordered_json& data)
{
    if (!data.is_array()) {
        return std::nullopt;
    }
    std::vector<model::VideoRecord> videos;
    videos.reserve(data.size());
    for (const auto& entry : data) {
        videos.push_back(read_video_record(entry));
    }
    return videos;
}

engines::DailySeries read_channel_days(const ordered_json& data) { return engines::readable_channel_series(data); }

std::optional<std::vector<model::VideoDayRow>> read_video_days(const ordered_json& data)
{
    if (!data.is_array()) {
        return std::nullopt;
    }
    std::vector<model::VideoDayRow> rows;
    rows.reserve(data.size());
    for (const auto& row : data) {
        if (!row.is_object()) {
            continue;
        }
        // The date decides whether a row is kept; bad counts do not. The text stored below is
        // rebuilt from the parsed date rather than copied from the row.
        const auto date = engines::iso_to_date(member(row, "date"));
        if (!date) {
            continue;
        }
        rows.push_back({engines::date_text(*date), count_or_zero(member(row, "views")),
                        count_or_zero(member(row, "likes")), count_or_zero(member(row, "comments")),
                        engines::read_watch_time(row)});
    }
    return rows;
}

// A non-list gives an empty vector here, so callers cannot tell it from a list without readable
// rows, as they can with read_video_days.
std::vector<model::WatchMinutesDay> read_watch_minutes_days(const ordered_json& data)
{
    std::vector<model::WatchMinutesDay> days;
    if (!data.is_array()) {
        return days;
    }
    for (const auto& row : data) {
        const auto date = engines::iso_to_date(member(row, "date"));
        if (row.is_object() && date) {
            days.push_back({engines::date_text(*date), count_or_zero(member(row, "minutes_watched"))});
        }
    }
    return days;
}

// Follows the video rule, so a blank text is nothing rather than 0.
std::optional<std::int64_t> read_optional_count(const ordered_json& value) { return loose_count(value); }

// Counts are kept as texts so that an unreadable one stays "" and remains distinct from a real
// "0".
std::vector<model::ChannelSnapshot> read_channel_snapshots(const ordered_json& history)
{
    return read_snapshots<model::ChannelSnapshot>(history, [](const ordered_json& entry) {
        model::ChannelSnapshot snapshot;
        snapshot.timestamp = stored_text(member(entry, "timestamp"));
        snapshot.channel.channel_name = stored_text(member(entry, "channel_name"));
        snapshot.channel.subscribers = channel_count_text(member(entry, "subscribers"));
        snapshot.channel.views = channel_count_text(member(entry, "views"));
        snapshot.channel.videos = channel_count_text(member(entry, "videos"));
        return snapshot;
    });
}

std::vector<model::VideoSnapshot> read_video_snapshots(const ordered_json& history)
{
    return read_snapshots<model::VideoSnapshot>(history, [](const ordered_json& entry) {
        // The video's fields sit beside the timestamp in the same object, so the whole entry is
        // read as the video record.
        return model::VideoSnapshot{stored_text(member(entry, "timestamp")), read_video_record(entry)};
    });
}

}  // namespace kavro::store
