#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/timestamps.h"
#include "model/youtube_records.h"

// The snapshot histories in one SQLite database, config::history_database_path(), read and
// written through Qt SQL's SQLite driver. A save appends in one transaction and never rewrites
// what is stored; readers in other threads or processes see each save whole or not at all (WAL).
//
// Every operation opens its own connection, named for its thread and the database, and removes
// it when done: Qt SQL connections belong to the thread that made them, saves run on worker
// threads and loads on the GUI thread, and a folder emptied by "Clear local data" must not
// leave a connection writing into a deleted file.
//
// Before the first operation on a database file the process checks it (quick_check); one that
// is not a database or fails the check is kept aside as history.sqlite3.damaged-<stamp> with a
// warning, and a new one is made. The histories' JSON files of earlier versions, when present,
// are imported on the first open, in one transaction, and kept as <name>.imported.
namespace kavro::store {

inline constexpr int HISTORY_SCHEMA_VERSION = 3;

// Saves throw base::FileWriteError "Cannot write <database>: <reason>"; nothing of a failed
// save is stored. `now` stamps a damaged file kept aside and the import's record.
void append_channel_snapshot(const model::ChannelSnapshot& snapshot, const base::Now& now);
void append_video_snapshots(const std::vector<model::VideoSnapshot>& snapshots, const base::Now& now);

// Every snapshot in the order saved; empty when there is no database or it cannot be read (the
// reason is logged). While the JSON histories cannot be imported and no database exists yet,
// they are read from the JSON files.
// The same, one snapshot at a time, for readers that must not hold a history of millions whole
// (the export). A failure to read is logged and ends the visit.
void for_each_channel_snapshot(const std::function<void(const model::ChannelSnapshot&)>& visit);
void for_each_video_snapshot(const std::function<void(const model::VideoSnapshot&)>& visit);
std::vector<model::ChannelSnapshot> stored_channel_snapshots();
// The video snapshots taken within about `max_age_days` of their video's publication (to within
// the local zone's offset), in the order saved: what the badges of new uploads compare. The JSON
// histories read in place are handed over whole.
void for_each_young_video_snapshot(double max_age_days, const std::function<void(const model::VideoSnapshot&)>& visit);

// The channel's lifetime days: a save replaces the days it holds (Google revises the latest
// ones) and keeps the others. Throws as the snapshot saves do.
void save_channel_days(const std::vector<model::ChannelLifetimeDay>& days, const base::Now& now);

// The stored days from `first` to `last` ("YYYY-MM-DD", both included; "" leaves that end
// open), oldest first; empty when there is no database or it cannot be read (logged).
std::vector<model::ChannelLifetimeDay> stored_channel_days(const std::string& first = {}, const std::string& last = {});

struct ChannelDaysExtent
{
    std::int64_t days = 0;
    std::string first_day;  // "" without days
    std::string last_day;
};
ChannelDaysExtent stored_channel_days_extent();

// For readers that must write nothing (kavro report): the database read as it is, never
// checked, migrated or imported into, and the JSON video history of an earlier version read in
// place while there is no database. Every video snapshot in the order saved goes to
// `visit_video` (when given), and the lifetime days into `channel_days` (when given). A failure
// to read is logged and reads nothing more.
void read_history_in_place(const std::function<void(const model::VideoSnapshot&)>& visit_video,
                           std::vector<model::ChannelLifetimeDay>* channel_days);

// What the growth of the uploads needs of one video snapshot; the texts live during the call.
struct VideoGrowthRow
{
    std::string_view video_id;
    std::string_view timestamp;
    std::int64_t views = 0;
    std::optional<std::string_view> title;
    std::string_view publish_date;
    std::string_view published_at;
};

// As read_history_in_place, with each video snapshot's growth fields alone, read straight from
// SQLite: a million rows made into records and Qt texts cost seconds, these a fraction of one.
void read_growth_in_place(const std::function<void(const VideoGrowthRow&)>& visit_video,
                          std::vector<model::ChannelLifetimeDay>* channel_days);
std::vector<model::VideoSnapshot> stored_video_snapshots();

// An event told to the creator (a desktop notification), kept so that it is told once.
struct ToldEvent
{
    std::string key;  // names the event for good
    std::string kind;
    std::string at;  // a local stamp
    std::string text;
};

// Keeps the events whose key was never told and returns those, in the order given: the one
// transaction decides, so two processes that claim the same event never both tell it. Throws
// as the saves do.
std::vector<ToldEvent> claim_untold_events(const std::vector<ToldEvent>& events, const base::Now& now);

// The events told at or after `since` (a local stamp), newest first, read in place as
// read_history_in_place reads; empty without a database or its table (a failure is logged).
std::vector<ToldEvent> read_told_events_in_place(const std::string& since);

// The refreshes without a window that failed in a row, and the stamp of the first of them.
struct FailureStreak
{
    int runs = 0;
    std::string started;
};

// Counts one more failed run (from `at` when it starts a streak), or ends the streak after one
// that succeeded; returns the streak as it now stands. Throws as the saves do.
FailureStreak record_refresh_outcome(bool failed, const std::string& at, const base::Now& now);

}  // namespace kavro::store
