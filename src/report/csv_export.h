#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QDateTime>

#include "base/errors.h"
#include "model/youtube_records.h"
#include "store/cache_payload.h"

// The caches and histories as five spreadsheet files, computed with the engines the views
// use: RFC 4180 with CRLF line ends, a header row and a UTF-8 byte order mark, ISO dates,
// and numbers without grouping and with a dot.
namespace kavro::report {

inline constexpr const char* VIDEOS_CSV = "videos.csv";
inline constexpr const char* CHANNEL_DAYS_CSV = "channel_days.csv";
inline constexpr const char* CHANNEL_HISTORY_CSV = "channel_history.csv";
inline constexpr const char* VIDEO_HISTORY_CSV = "video_history.csv";
inline constexpr const char* WATCH_TIME_CSV = "watch_time.csv";
inline constexpr const char* CHANNEL_LIFETIME_DAYS_CSV = "channel_lifetime_days.csv";

// The folder cannot be created or a file in it cannot be written; the message is one line.
class ExportError : public base::Error
{
public:
    explicit ExportError(const std::string& message)
        : base::Error("ExportError", message)
    {
    }
};

// One field as RFC 4180 wants it: quoted, with its quotes doubled, when it holds a comma,
// a quote, a line break or a blank at either end; NUL characters dropped.
std::string csv_field(const std::string& value);
// A text from outside (a title, a name): as csv_field, and a text a spreadsheet would run as
// a formula starts with an apostrophe instead: its first character after blanks, line breaks
// and byte order marks is = + - @ or their full-width forms, or it starts with a tab or a
// carriage return.
std::string csv_text(const std::string& value);
// The fields joined by commas, ended by CRLF. The fields are already encoded.
std::string csv_row(const std::vector<std::string>& fields);

struct CsvInputs
{
    QDateTime now;  // ages of the videos are measured from here
    std::optional<store::ChannelDaysCache> channel_cache;
    std::optional<store::RecentVideosCache> recent_videos_cache;
    std::vector<model::ChannelSnapshot> channel_history;
    std::vector<model::VideoSnapshot> video_history;
    std::optional<store::ChannelYearCache> channel_year_cache;
    // The channel's stored days over the milestones' longer period (any range will do).
    std::vector<model::ChannelLifetimeDay> channel_days;
};

// Reads the caches and histories of the per-user directory; never writes.
CsvInputs load_csv_inputs(const QDateTime& now);

struct CsvFile
{
    std::string name;
    std::string content;   // byte order mark, header row, one row per record
    std::size_t rows = 0;  // without the header
};

// videos.csv, channel_days.csv, channel_history.csv, video_history.csv, watch_time.csv (the
// watch-time figures, one a row, empty where unknown; no rows without either channel cache), in
// that order.
std::vector<CsvFile> build_csv_files(const CsvInputs& inputs);

// channel_lifetime_days.csv: every stored day of the channel's life, oldest first; a watch-time
// figure Google gave none for is an empty field.
CsvFile channel_lifetime_days_file(const std::vector<model::ChannelLifetimeDay>& days);

// Creates `dir` when needed and writes the files into it, each replaced whole. Throws
// ExportError.
void write_csv_files(const std::filesystem::path& dir, const std::vector<CsvFile>& files);

// The histories straight from the store into `dir`, each row written as its snapshot is read, so
// that a history of millions of snapshots is never held whole: channel_history.csv and
// video_history.csv as build_csv_files writes them, and channel_history.json and
// video_history.json in the form the history files had (for tools that read those). Each returns
// the rows written. Throw ExportError.
std::size_t stream_channel_history_csv(const std::filesystem::path& dir);
std::size_t stream_video_history_csv(const std::filesystem::path& dir);
std::size_t stream_channel_history_json(const std::filesystem::path& dir);
std::size_t stream_video_history_json(const std::filesystem::path& dir);

}  // namespace kavro::report
