/*
 * Exports the cached and stored figures as CSV, and the two histories also as JSON. There are two
 * routes: load_csv_inputs, build_csv_files and write_csv_files hold whole files in memory, while
 * the stream functions write a history snapshot by snapshot. Both take the history columns from
 * the same header and field functions, so their CSV output agrees. Text cells pass through
 * csv_text before csv_row joins them, since the join itself escapes nothing. Failures to write are
 * reported as ExportError.
 */
#include "report/csv_export.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/json_io.h"
#include "base/number_format.h"
#include "base/timestamps.h"
#include "engines/analytics_lag.h"
#include "engines/daily_series.h"
#include "engines/video_intelligence_engine.h"
#include "presenters/video_intelligence_view_model.h"
#include "presenters/watch_time_view_model.h"
#include "store/cache_payload.h"
#include "store/data_manager.h"
#include "store/history_database.h"

namespace kavro::report {

namespace {

// The UTF-8 byte order mark, by which spreadsheets such as Excel recognise the encoding; without
// it accented titles may be misread.
constexpr const char* BOM = "\xEF\xBB\xBF";
constexpr const char* CRLF = "\r\n";
constexpr int REAL_DECIMALS = 2;

std::string whole(std::int64_t value) { return std::to_string(value); }

// NaN and infinity become an empty cell, as an unknown value does, so that a column of numbers
// holds no words.
std::string real(double value)
{
    if (!std::isfinite(value)) {
        return {};
    }
    return base::format_fixed(value, REAL_DECIMALS);
}

std::string optional_whole(const std::optional<std::int64_t>& value) { return value ? whole(*value) : std::string(); }

std::string optional_real(const std::optional<double>& value) { return value ? real(*value) : std::string(); }

// gained - lost without wrapping: a hand-edited cache may hold counts near the 64-bit limit.
std::int64_t net_subscribers(std::int64_t gained, std::int64_t lost)
{
    // The limits are moved to the other side of the comparison so that the test itself cannot
    // overflow: max + lost is formed only for a negative lost, min + lost only for a positive one.
    // With gained at max and lost at -1, max > max - 1 holds and the result stays at max instead
    // of wrapping.
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    if (lost < 0 && gained > max + lost) {
        return max;
    }
    if (lost > 0 && gained < min + lost) {
        return min;
    }
    return gained - lost;
}

// The calendar day of a publication text in the offset it was written with, as the card's
// meta line shows it; empty when it reads as no moment.
std::string publication_date(const std::string& text)
{
    const auto moment = base::parse_iso_moment(text, base::NoOffset::Local);
    if (!moment || !moment->at.isValid()) {
        return {};
    }
    // The day is read from the parsed moment as it stands, with no conversion to another time zone
    // that could move it to a neighbouring date.
    return moment->at.date().toString(Qt::ISODate).toStdString();
}

std::string title_of(const model::VideoRecord& video) { return video.title.value_or(std::string()); }

CsvFile start_file(const char* name, const std::vector<std::string>& header)
{
    CsvFile file;
    file.name = name;
    // The mark has to be the very first bytes, ahead of the header row. The header is added
    // without add_row, so rows counts data rows alone and stays 0 for a file with nothing but a
    // header.
    file.content = BOM;
    file.content += csv_row(header);
    return file;
}

void add_row(CsvFile& file, const std::vector<std::string>& fields)
{
    // Fields are joined as given, so a caller passes text through csv_text first. Numbers go in
    // bare: csv_text would put an apostrophe before a negative one and turn it into text.
    file.content += csv_row(fields);
    ++file.rows;
}

CsvFile videos_file(const CsvInputs& inputs)
{
    CsvFile file = start_file(VIDEOS_CSV, {"video_id", "title", "published", "age_days", "views", "likes", "comments",
                                           "subscribers_gained", "views_per_day", "subs_per_1k_views",
                                           "engagement_per_1k_views", "score", "tier", "confidence", "freshness"});
    const auto& cache = inputs.recent_videos_cache;
    if (!cache || !cache->videos) {
        return file;
    }
    // The list view's snapshot: the same lag, the same "now", the same lookup by id.
    const engines::VideoIntelligenceSnapshot snapshot = engines::compute_video_intelligence_snapshot(
        *cache->videos, engines::LAG_DAYS, inputs.now);
    const presenters::VideoLookup lookup = presenters::build_video_lookup(snapshot);
    // Walks the cache and not the snapshot, so rows keep the cache's order and a video without a
    // score is not lost.
    for (const auto& video : *cache->videos) {
        const engines::ScoredVideo* scored = presenters::find_intelligence(lookup, video.video_id);
        if (scored == nullptr) {
            // A video the engine skipped still has its row, with what the cache says.
            add_row(file,
                    {csv_text(video.video_id), csv_text(title_of(video)),
                     publication_date(model::publication_text(video)), "", whole(video.views), whole(video.likes),
                     whole(video.comments), optional_whole(video.subscribers_gained), "", "", "", "", "", "", ""});
            continue;
        }
        add_row(file,
                {csv_text(video.video_id), csv_text(title_of(video)), publication_date(scored->published_at),
                 whole(scored->age_days), whole(scored->views), whole(scored->likes), whole(scored->comments),
                 optional_whole(scored->subscribers_gained), real(scored->views_per_day),
                 optional_real(scored->subs_per_1k_views), real(scored->engagement_per_1k_views), real(scored->score),
                 csv_text(scored->score_tier), csv_text(scored->score_confidence), csv_text(scored->freshness_label)});
    }
    return file;
}

CsvFile channel_days_file(const CsvInputs& inputs)
{
    CsvFile file = start_file(CHANNEL_DAYS_CSV,
                              {"date", "views", "subscribers_gained", "subscribers_lost", "net_subscribers",
                               "minutes_watched", "avg_view_duration_s", "avg_view_percentage"});
    if (!inputs.channel_cache) {
        return file;
    }
    // The dates, views and subscriber columns are read at the same index and have to be as long as
    // size(); the watch column may be shorter, and days past its end get an empty WatchTime.
    const engines::DailySeries& series = inputs.channel_cache->series;
    for (std::size_t i = 0; i < series.size(); ++i) {
        // Unknown watch time (a day saved before it was fetched) is an empty cell, never 0.
        const model::WatchTime watch = i < series.watch.size() ? series.watch[i] : model::WatchTime{};
        add_row(file, {series.dates[i].toString(Qt::ISODate).toStdString(), whole(series.views[i]),
                       whole(series.subs_gained[i]), whole(series.subs_lost[i]),
                       whole(net_subscribers(series.subs_gained[i], series.subs_lost[i])),
                       optional_whole(watch.minutes_watched), optional_whole(watch.avg_view_duration_s),
                       optional_real(watch.avg_view_percentage)});
    }
    return file;
}

std::string optional_date(const std::optional<QDate>& date)
{
    return date ? date->toString(Qt::ISODate).toStdString() : std::string();
}

std::string optional_flag(const std::optional<bool>& flag)
{
    return flag ? std::string(*flag ? "true" : "false") : std::string();
}

// The figures of the watch-time readings, one a row, as `kavro report --json` has them under
// channel.watch_time, channel.partner_program and channel.milestones.
CsvFile watch_time_file(const CsvInputs& inputs)
{
    CsvFile file = start_file(WATCH_TIME_CSV, {"figure", "value"});
    // Either cache is enough to go on: the year cache alone still gives the Partner Program rows
    // and the next milestones, and the figures that need the 28 days come out empty.
    if (!inputs.channel_cache && !inputs.channel_year_cache) {
        return file;
    }
    // The milestones are counted from the day of inputs.now, the same moment videos_file measures
    // its snapshot by.
    const presenters::WatchTimeReadings readings = presenters::compute_watch_time_readings(
        inputs.channel_cache, inputs.channel_year_cache, inputs.now.date(), inputs.channel_days);
    const auto& watch = readings.watch_time;
    const auto& partner = readings.partner_program;
    const auto rounded = [](const std::optional<double>& value, int decimals) {
        return value ? base::format_fixed(*value, decimals) : std::string();
    };
    // Rounds half to even like duration_text, so the exported seconds match the time on the card:
    // 2.5 gives 2 in both.
    const auto whole_seconds = [](const std::optional<double>& value) {
        return value ? whole(base::round_half_even(*value)) : std::string();
    };
    // The list of rows is fixed. An unknown figure keeps its row with an empty value, so a reader
    // can look figures up by name without expecting gaps.
    const std::pair<const char*, std::string> rows[] = {
        {"watch_hours_28d", rounded(watch.hours_28d, 1)},
        {"watch_hours_change_pct", rounded(watch.hours_change_pct, 1)},
        {"avg_view_duration_s", whole_seconds(watch.avg_view_duration_s)},
        {"avg_view_percentage", rounded(watch.avg_view_percentage, 1)},
        {"minutes_per_view", optional_real(watch.minutes_per_view)},
        {"minutes_per_view_change_pct", rounded(watch.minutes_per_view_change_pct, 1)},
        {"subscribers", optional_whole(partner.subscribers)},
        {"watch_hours_365d", rounded(partner.watch_hours_365d, 1)},
        {"watch_hours_leaving_30d", rounded(partner.watch_hours_leaving_30d, 1)},
        {"partner_program_reached", optional_flag(partner.reached)},
        {"next_subscriber_milestone", optional_whole(readings.milestones.subscribers.next)},
        {"subscriber_milestone_earliest", optional_date(readings.milestones.subscribers.earliest)},
        {"subscriber_milestone_latest", optional_date(readings.milestones.subscribers.latest)},
        {"next_views_milestone", optional_whole(readings.milestones.views.next)},
        {"views_milestone_earliest", optional_date(readings.milestones.views.earliest)},
        {"views_milestone_latest", optional_date(readings.milestones.views.latest)},
    };
    for (const auto& [figure, value] : rows) {
        add_row(file, {figure, value});
    }
    return file;
}

const std::vector<std::string>& channel_history_header()
{
    // Built once and shared by the in-memory and the streamed export. The order has to match
    // channel_history_fields, as nothing checks cells against the header.
    static const std::vector<std::string> header{"timestamp", "channel_name", "subscribers", "views", "videos"};
    return header;
}

std::vector<std::string> channel_history_fields(const model::ChannelSnapshot& snapshot)
{
    const model::ChannelTotals& channel = snapshot.channel;
    return {csv_text(snapshot.timestamp), csv_text(channel.channel_name), csv_field(channel.subscribers),
            csv_field(channel.views), csv_field(channel.videos)};
}

const std::vector<std::string>& video_history_header()
{
    // Has to stay in the same order as the cells of video_history_fields, for both ways of
    // exporting.
    static const std::vector<std::string> header{"timestamp", "video_id",           "title",       "views", "likes",
                                                 "comments",  "subscribers_gained", "publish_date"};
    return header;
}

std::vector<std::string> video_history_fields(const model::VideoSnapshot& snapshot)
{
    const model::VideoRecord& video = snapshot.video;
    // The publish date is written as it was stored, whereas videos_file reduces its dates to a
    // calendar day.
    return {csv_text(snapshot.timestamp),
            csv_text(video.video_id),
            csv_text(title_of(video)),
            whole(video.views),
            whole(video.likes),
            whole(video.comments),
            optional_whole(video.subscribers_gained),
            csv_text(video.publish_date)};
}

}  // namespace

// Stands between two unnamed namespaces so that it can be called from outside and still use the
// helpers above. It is not among the files of build_csv_files; the caller passes the days, which
// keep their order.
CsvFile channel_lifetime_days_file(const std::vector<model::ChannelLifetimeDay>& days)
{
    CsvFile file = start_file(CHANNEL_LIFETIME_DAYS_CSV,
                              {"date", "views", "subscribers_gained", "subscribers_lost", "net_subscribers",
                               "estimated_minutes_watched", "average_view_duration", "average_view_percentage"});
    for (const auto& day : days) {
        add_row(file,
                {csv_text(day.date), whole(day.views), whole(day.subs_gained), whole(day.subs_lost),
                 whole(net_subscribers(day.subs_gained, day.subs_lost)), optional_real(day.estimated_minutes_watched),
                 optional_real(day.average_view_duration), optional_real(day.average_view_percentage)});
    }
    return file;
}

namespace {

CsvFile channel_history_file(const CsvInputs& inputs)
{
    CsvFile file = start_file(CHANNEL_HISTORY_CSV, channel_history_header());
    for (const auto& snapshot : inputs.channel_history) {
        add_row(file, channel_history_fields(snapshot));
    }
    return file;
}

CsvFile video_history_file(const CsvInputs& inputs)
{
    CsvFile file = start_file(VIDEO_HISTORY_CSV, video_history_header());
    for (const auto& snapshot : inputs.video_history) {
        add_row(file, video_history_fields(snapshot));
    }
    return file;
}

// Writes one file of `dir` row by row as `visit_rows` hands them over; the rows never sit in
// memory together. Returns how many were written.
template <typename Snapshot>
std::size_t stream_file(const std::filesystem::path& dir, const char* name, const std::string& head,
                        const std::function<void(const std::function<void(const Snapshot&)>&)>& visit_rows,
                        const std::function<std::string(const Snapshot&, std::size_t)>& row_text,
                        const std::function<std::string(std::size_t)>& tail)
{
    // The error code form does not throw, so the message can name the directory. A directory that
    // already exists is no error.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        throw ExportError("Cannot create " + dir.string() + ": " + ec.message());
    }
    try {
        base::AtomicFileWriter writer(dir / name);
        writer.write(head);
        std::size_t rows = 0;
        // row_text gets the index before it is raised, so the first row sees 0, and tail gets the
        // final count. The JSON form needs both: the first to place commas, the second to
        // recognise an empty list.
        visit_rows([&](const Snapshot& snapshot) { writer.write(row_text(snapshot, rows++)); });
        writer.write(tail(rows));
        // Reached only when the head, the rows and the tail have been written; an exception from
        // the visitor or from a row's text leaves without committing.
        writer.commit();
        return rows;
    } catch (const ExportError&) {
        // An ExportError goes on unchanged; any other standard exception becomes one with the same
        // message, so callers have a single type to handle.
        throw;
    } catch (const std::exception& e) {
        throw ExportError(e.what());
    }
}

template <typename Snapshot>
std::size_t stream_csv(const std::filesystem::path& dir, const char* name, const std::vector<std::string>& header,
                       const std::function<void(const std::function<void(const Snapshot&)>&)>& visit_rows,
                       std::vector<std::string> (*fields)(const Snapshot&))
{
    // Snapshot is named explicitly because a lambda does not let the compiler deduce the
    // std::function parameters. The tail is empty, since csv_row already ends the last row.
    return stream_file<Snapshot>(
        dir, name, BOM + csv_row(header), visit_rows,
        [fields](const Snapshot& snapshot, std::size_t) { return csv_row(fields(snapshot)); },
        [](std::size_t) { return std::string(); });
}

// The history files' own JSON form (base::dump_json of the list), one entry at a time: each entry
// indented one step into the list, "[]" for none.
template <typename Snapshot>
std::size_t stream_json(const std::filesystem::path& dir, const char* name,
                        const std::function<void(const std::function<void(const Snapshot&)>&)>& visit_rows)
{
    const auto entry_text = [](const Snapshot& snapshot, std::size_t index) {
        const std::string entry = base::dump_json(store::to_json(snapshot));
        // The comma goes before an entry and not after it, because the visitor does not tell which
        // entry is the last. Two entries give the opening bracket, a line for the first, a comma,
        // a line for the second, and the closing bracket on its own line.
        std::string out = index == 0 ? "\n  " : ",\n  ";
        for (const char c : entry) {
            out += c;
            // A line break inside a JSON string is written as an escape, so a raw one here is
            // layout, and indenting after it cannot change a value.
            if (c == '\n') {
                out += "  ";
            }
        }
        return out;
    };
    return stream_file<Snapshot>(dir, name, "[", visit_rows, entry_text,
                                 [](std::size_t rows) { return std::string(rows == 0 ? "]" : "\n]"); });
}

}  // namespace

std::string csv_field(const std::string& raw)
{
    // A NUL ends the cell in some readers and hides what follows it.
    std::string value = raw;
    std::erase(value, '\0');
    // Checked after the NULs are gone, so a space they were hiding at either end is seen. Outer
    // spaces are quoted because some readers trim bare cells. The test for empty comes first, as
    // front() and back() need a character.
    const bool needs_quotes = value.find_first_of(",\"\r\n") != std::string::npos ||
                              (!value.empty() && (value.front() == ' ' || value.back() == ' '));
    if (!needs_quotes) {
        return value;
    }
    std::string out = "\"";
    for (const char c : value) {
        // A quote inside a quoted cell is written twice, or it would end the cell early: the three
        // characters a"b become "a""b".
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
    return out;
}

namespace {

// Spreadsheets skip these before they look for a formula's sign.
std::size_t skip_leading_blanks(std::string_view text)
{
    constexpr std::string_view BOM = "\xEF\xBB\xBF";
    std::size_t i = 0;
    // Blanks and marks may come in any mix, so the loop goes on until neither matches. The result
    // is a byte offset, and equals the size when the text holds nothing else.
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' || text[i] == '\0') {
            ++i;
        } else if (text.substr(i, BOM.size()) == BOM) {
            i += BOM.size();
        } else {
            break;
        }
    }
    return i;
}

// Expects the text after skip_leading_blanks, as it looks at the very beginning and nowhere else.
bool starts_a_formula(std::string_view text)
{
    if (text.empty()) {
        return false;
    }
    if (std::string_view("=+-@").find(text.front()) != std::string_view::npos) {
        return true;
    }
    // The full-width forms, which some spreadsheets read as their ASCII signs.
    for (const std::string_view wide : {"\xEF\xBC\x9D", "\xEF\xBC\x8B", "\xEF\xBC\x8D", "\xEF\xBC\xA0"}) {
        if (text.starts_with(wide)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// For text from outside, such as titles. A value that a spreadsheet would take for a formula gets
// an apostrophe in front, so =1+1 is written as '=1+1 and shown as text; leading blanks stay where
// they were.
std::string csv_text(const std::string& value)
{
    const std::string_view text(value);
    const std::size_t first = skip_leading_blanks(text);
    // Needs the raw value: csv_field drops NULs later, which would bring a sign hidden behind one
    // to the front. A leading tab or carriage return gets the apostrophe even with no sign after
    // it. Testing first > 0 before front() also keeps an empty string from being read.
    if (starts_a_formula(text.substr(first)) || (first > 0 && (text.front() == '\t' || text.front() == '\r'))) {
        // The apostrophe is added before quoting, so it ends up inside the quotes and is part of
        // the cell.
        return csv_field("'" + value);
    }
    return csv_field(value);
}

// Does no quoting, so each field has to be ready for the file. The line ending closes the last row
// too, which lets rows be appended one after another.
std::string csv_row(const std::vector<std::string>& fields)
{
    std::string row;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            row += ',';
        }
        row += fields[i];
    }
    row += CRLF;
    return row;
}

CsvInputs load_csv_inputs(const QDateTime& now)
{
    CsvInputs inputs;
    // One moment for the whole export, so that video ages and milestone dates do not drift apart
    // while files are built.
    inputs.now = now;
    inputs.channel_cache = store::load_channel_28d_cache();
    inputs.recent_videos_cache = store::load_recent_videos_cache();
    inputs.channel_history = store::load_channel_history();
    inputs.video_history = store::load_video_history();
    inputs.channel_year_cache = store::load_channel_year_cache();
    // Has to follow the loading of channel_cache, whose last day sets the period to read; without
    // a cached day the list stays empty.
    inputs.channel_days = presenters::stored_days_for_milestones(inputs.channel_cache);
    return inputs;
}

// Writes nothing to disk. The same files come back whatever the inputs hold; one without data has
// just its header row.
std::vector<CsvFile> build_csv_files(const CsvInputs& inputs)
{
    std::vector<CsvFile> files;
    files.push_back(videos_file(inputs));
    files.push_back(channel_days_file(inputs));
    files.push_back(channel_history_file(inputs));
    files.push_back(video_history_file(inputs));
    files.push_back(watch_time_file(inputs));
    return files;
}

// Reads through the store's visitor and not through CsvInputs, so load_csv_inputs is not needed
// first. Returns the number of snapshots written, the header not counted.
std::size_t stream_channel_history_csv(const std::filesystem::path& dir)
{
    return stream_csv<model::ChannelSnapshot>(dir, CHANNEL_HISTORY_CSV, channel_history_header(),
                                              store::for_each_channel_snapshot, channel_history_fields);
}

std::size_t stream_video_history_csv(const std::filesystem::path& dir)
{
    return stream_csv<model::VideoSnapshot>(dir, VIDEO_HISTORY_CSV, video_history_header(),
                                            store::for_each_video_snapshot, video_history_fields);
}

std::size_t stream_channel_history_json(const std::filesystem::path& dir)
{
    // Uses the store's own file name, so dir should not be the directory the store keeps its
    // history in, or the export would be written over the file it came from.
    return stream_json<model::ChannelSnapshot>(dir, store::CHANNEL_HISTORY_FILE, store::for_each_channel_snapshot);
}

std::size_t stream_video_history_json(const std::filesystem::path& dir)
{
    return stream_json<model::VideoSnapshot>(dir, store::VIDEO_HISTORY_FILE, store::for_each_video_snapshot);
}

void write_csv_files(const std::filesystem::path& dir, const std::vector<CsvFile>& files)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        throw ExportError("Cannot create " + dir.string() + ": " + ec.message());
    }
    // Files are written one by one and the first failure stops the loop, so those already written
    // stay in place. An empty list still creates the directory.
    for (const auto& file : files) {
        try {
            base::write_text_file_atomic(dir / file.name, file.content);
        } catch (const std::exception& e) {
            throw ExportError(e.what());
        }
    }
}

}  // namespace kavro::report
