/*
 * Drives the history store through its save, load, claim and import calls, then checks what really
 * reached the disk by other routes: a separate SQLite connection, file bytes and modes, and log
 * text. Each test makes a ScopedHome before it touches the store, and builds records whose view
 * count names the save they came from, so that half a save or a lost one shows as a wrong count.
 * The first tests pin the schema, its upgrades and the import of JSON histories. The later ones
 * damage the file, fill the disk, kill the writing process or make the folder read-only, and
 * require that each save is there in full or not at all.
 */
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include "base/errors.h"
#include "base/json_io.h"
#include "config/app_logging.h"
#include "config/config.h"
#include "store/cache_reading.h"
#include "store/data_manager.h"
#include "store/history_database.h"
#include "support/store_faults.h"
#include "support/test_support.h"

namespace store = kavro::store;
namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using kavro::test::LogRecords;
using kavro::test::read_file;
using kavro::test::save_with_file_size_limit;
using kavro::test::ScopedHome;
using kavro::test::write_file;

namespace {

// Local time, because the stamps expected below are written as local ones: noon gives
// "2024-01-15T12:00:00" and the suffix "20240115-120000" in whatever time zone the tests run.
const QDateTime FIXED_NOW(QDate(2024, 1, 15), QTime(12, 0), Qt::LocalTime);

// Asked of the configuration on each call rather than kept, since some tests move the data folder
// to a tmpfs after their ScopedHome is made; a stored path would still point to the old folder.
fs::path database() { return kavro::config::history_database_path(); }

// Fields not set here keep the record's defaults. The view count is what tests use to tell one
// save from another, so keep it free of other meaning.
kavro::model::VideoRecord video_with(const std::string& id, std::int64_t views)
{
    kavro::model::VideoRecord video;
    video.video_id = id;
    video.views = views;
    video.title = "A video of a rather long title, number " + id;
    video.publish_date = "2024-01-01";
    video.thumbnail_url = "https://i.ytimg.com/vi/" + id + "/mqdefault.jpg";
    return video;
}

// One save's worth: `count` videos, every one with the generation as its view count.
std::vector<kavro::model::VideoRecord> generation_of(std::int64_t generation, int count)
{
    std::vector<kavro::model::VideoRecord> videos;
    for (int i = 0; i < count; ++i) {
        // The ids start at "id0" in every generation, so saves share their ids and only the view
        // count tells their rows apart.
        videos.push_back(video_with("id" + std::to_string(i), generation));
    }
    return videos;
}

// Channel figures are held as text, so the number is converted here; the kill test turns it back
// with stoll to find which channel saves survived.
kavro::model::ChannelTotals channel_with(std::int64_t subscribers)
{
    kavro::model::ChannelTotals channel;
    channel.channel_name = "Channel";
    channel.subscribers = std::to_string(subscribers);
    return channel;
}

// A snapshot in a form that compares every field, null and empty apart.
json form(const kavro::model::VideoSnapshot& snapshot)
{
    // The stamp belongs to the snapshot and not to the video, so it has to be added here.
    // published_at is set from the field itself, which makes the comparison cover it whatever
    // to_json does with it.
    json out = kavro::model::to_json(snapshot.video);
    out["timestamp"] = snapshot.timestamp;
    out["published_at"] = snapshot.video.published_at;
    return out;
}

// Compares the columns that channel_snapshots has. ChannelTotals holds more than these, and what
// the table does not store cannot come back from a load.
json form(const kavro::model::ChannelSnapshot& snapshot)
{
    return {{"timestamp", snapshot.timestamp},
            {"channel_name", snapshot.channel.channel_name},
            {"subscribers", snapshot.channel.subscribers},
            {"views", snapshot.channel.views},
            {"videos", snapshot.channel.videos}};
}

// The overload of form() follows from the snapshot type. The order of the list is kept, so
// comparing two results checks the order of the rows as well as their fields.
template <typename Snapshot>
std::vector<json> forms(const std::vector<Snapshot>& snapshots)
{
    std::vector<json> out;
    for (const auto& snapshot : snapshots) {
        out.push_back(form(snapshot));
    }
    return out;
}

// A connection of the test's own, as another program (the sqlite3 shell) would open the file.
class Probe
{
public:
    // A failed open is reported as a test failure but does not throw, so the statements run
    // afterwards fail in their turn.
    explicit Probe(const fs::path& path, bool read_only = true)
    {
        // Qt finds connections by name, and adding one under a name in use replaces the earlier
        // one. The counter lets several probes live side by side in a test.
        static int count = 0;
        m_name = QStringLiteral("probe-%1").arg(count++);
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(QString::fromStdString(path.string()));
        // SQLite does not create a missing file in this mode, so a probe that only looks cannot
        // leave an empty database behind and spoil a later check of the folder.
        if (read_only) {
            m_db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        }
        EXPECT_TRUE(m_db.open()) << m_db.lastError().text().toStdString();
    }
    ~Probe()
    {
        m_db.close();
        // The handle must be let go before removeDatabase, which otherwise warns that the
        // connection is still in use. The connection must really go, too: one test expects Qt's
        // list of connection names to be empty.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    // A copy would close and remove the same named connection a second time.
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    // Each row's columns joined by "|".
    std::vector<std::string> rows(const std::string& sql)
    {
        QSqlQuery query(m_db);
        // A statement that fails is recorded with its SQL and the driver's error; next() then
        // gives no row and the caller gets an empty list.
        EXPECT_TRUE(query.exec(QString::fromStdString(sql))) << sql << ": " << query.lastError().text().toStdString();
        std::vector<std::string> out;
        while (query.next()) {
            std::string row;
            for (int i = 0; i < query.record().count(); ++i) {
                // A NULL column turns into empty text here, so a probe cannot tell NULL from "".
                // Tests that need the difference compare form() results instead.
                row += (i > 0 ? "|" : "") + query.value(i).toString().toStdString();
            }
            out.push_back(row);
        }
        return out;
    }
    // Also used for statements that give no row, such as DROP TABLE or setting user_version. The
    // "(no row)" text keeps a missing row apart from a row whose value is empty.
    std::string one(const std::string& sql)
    {
        const auto all = rows(sql);
        return all.empty() ? std::string("(no row)") : all.front();
    }

private:
    QString m_name;
    QSqlDatabase m_db;
};

// SQLite answers with the single row "ok" when it finds nothing wrong, and otherwise with a list
// of problems, of which the first is returned and shows up in the failure message.
std::string integrity() { return Probe(database()).one("PRAGMA integrity_check"); }

// The mask leaves the nine permission bits, without the file type. The struct starts zeroed, so a
// failed stat gives mode 0 besides its own failure.
unsigned mode_of(const fs::path& path)
{
    struct stat info = {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// The files of the data folder and their bytes.
std::map<std::string, std::string> folder_contents(const fs::path& folder)
{
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // Names are the keys and bytes the values, so comparing two of these maps finds a file
        // that was added, removed, renamed or changed. Subfolders are only noted, not entered.
        out[entry.path().filename().string()] = entry.is_regular_file() ? read_file(entry.path()) : "(not a file)";
    }
    return out;
}

// The same bytes under the same name in a new file, as a copy put back by hand or another
// program leaves it.
void replace_with_new_file(const fs::path& path, const std::string& bytes)
{
    // The temporary file lies in the same folder, so the rename stays within one filesystem and
    // swaps the file in one step. Writing into the old file instead would keep its inode, and the
    // path would not lead to a new file.
    const auto temporary = fs::path(path.string() + ".new");
    write_file(temporary, bytes);
    fs::rename(temporary, path);
}

// The umask belongs to the whole process, threads included, so it has to be put back when the test
// ends or it would change the modes of files made by later tests.
class ScopedUmask
{
public:
    explicit ScopedUmask(mode_t mask)
        : m_previous(::umask(mask))
    {
    }
    ~ScopedUmask() { ::umask(m_previous); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_previous;
};

// ---------------------------------------------------------------------------------------
// The database's form.

TEST(HistoryDatabase, SchemaHoldsEveryFieldWithIndexesForOneVideoAndOneMoment)
{
    ScopedHome home;
    // Under this mask a file created with mode 0666 ends up as 0644, so the 0600 required at the
    // end does not come from the umask.
    const ScopedUmask umask(022);
    store::save_channel_data(channel_with(1), FIXED_NOW);
    store::save_video_data(generation_of(1, 3), FIXED_NOW);

    // Writable, and kept open until the test ends, because the last check needs the WAL files that
    // exist only while a connection is open.
    Probe db(database(), /*read_only=*/false);
    EXPECT_EQ(db.one("PRAGMA user_version"), "3");
    EXPECT_EQ(db.one("PRAGMA journal_mode"), "wal");
    // The names come in column order, so this pins the order of the columns as well as the set of
    // them. A new column has to be added here together with a new schema version above.
    EXPECT_EQ(db.rows("SELECT name FROM pragma_table_info('video_snapshots')"),
              (std::vector<std::string>{"id", "timestamp", "video_id", "title", "views", "likes", "comments",
                                        "subscribers_gained", "publish_date", "thumbnail_url", "thumbnail_url_maxres",
                                        "published_at"}));
    EXPECT_EQ(db.rows("SELECT name FROM pragma_table_info('channel_snapshots')"),
              (std::vector<std::string>{"id", "timestamp", "channel_name", "subscribers", "views", "videos"}));
    EXPECT_EQ(
        db.rows("SELECT name FROM pragma_table_info('channel_days')"),
        (std::vector<std::string>{"date", "views", "subscribers_gained", "subscribers_lost",
                                  "estimated_minutes_watched", "average_view_duration", "average_view_percentage"}));
    // Joins the rows of the plan so that a test can look for a piece of it; the other columns are
    // numbers that depend on the query planner.
    const auto plan = [&db](const std::string& query) {
        std::string details;
        for (const auto& row : db.rows("EXPLAIN QUERY PLAN " + query)) {
            details += row + "\n";
        }
        return details;
    };
    // The "(video_id=?)" part matters: SQLite adds it when it searches the index by that column,
    // and not when it merely walks through the whole index.
    EXPECT_NE(plan("SELECT timestamp, views FROM video_snapshots WHERE video_id = 'id1' ORDER BY timestamp")
                  .find("INDEX video_snapshots_by_video (video_id=?)"),
              std::string::npos);
    EXPECT_NE(plan("SELECT * FROM video_snapshots WHERE timestamp = '2024-01-15T12:00:00'")
                  .find("INDEX video_snapshots_by_time (timestamp=?)"),
              std::string::npos);
    EXPECT_NE(plan("SELECT * FROM channel_snapshots WHERE timestamp = '2024-01-15T12:00:00'")
                  .find("INDEX channel_snapshots_by_time (timestamp=?)"),
              std::string::npos);

    // Owner-only, like the login file, with its WAL and index beside it while a writer has it open.
    db.one("PRAGMA user_version = 1");
    // The probe has just written, so its change sits in the WAL and all three files exist. Once
    // the last connection closes, the two beside the database are gone, so this loop must run
    // while db is alive.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const fs::path file = database().string() + suffix;
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(mode_of(file), 0600U) << file;
    }
}

TEST(HistoryDatabase, EveryFieldComesBackAsSaved)
{
    ScopedHome home;
    // This id would end the statement and drop the table if it were pasted into the SQL text. With
    // likes at INT64_MIN, the two ends of the 64-bit range are stored as well.
    kavro::model::VideoRecord odd = video_with("x'); DROP TABLE video_snapshots; --", INT64_MAX);
    // Holds both kinds of placeholder, "?" and ":name", which must stay plain text once bound, and
    // a character outside the basic plane, which takes two units in a QString.
    odd.title = "\"Quoted\" \u00e9t\u00e9 \U0001F600 \\ ? :name %s\n\ttab";
    odd.likes = INT64_MIN;
    odd.comments = -1;
    odd.subscribers_gained = 42;
    odd.thumbnail_url_maxres = "https://i.ytimg.com/vi/x/maxresdefault.jpg";
    odd.published_at = "2024-01-01T18:30:00Z";
    kavro::model::VideoRecord empty;
    // Set to empty text on purpose: it must come back as empty text and not as null.
    empty.title = "";
    store::save_video_data({odd, empty, video_with("?", 0)}, FIXED_NOW);
    // The same record again, 1.5 seconds later, must become a further row and not replace the
    // first. The expected stamps go through local_timestamp too, so they agree on how the half
    // second is treated.
    store::save_video_data({odd}, FIXED_NOW.addMSecs(1500));

    std::vector<json> expected;
    for (const auto& [video, at] : {std::pair{odd, FIXED_NOW},
                                    {empty, FIXED_NOW},
                                    {video_with("?", 0), FIXED_NOW},
                                    {odd, FIXED_NOW.addMSecs(1500)}}) {
        expected.push_back(form(kavro::model::VideoSnapshot{kavro::base::local_timestamp(at), video}));
    }
    EXPECT_EQ(forms(store::load_video_history()), expected);
    // Counted in the table itself, past the loader: three rows of the first save and one of the
    // second, with nothing merged although one video appears twice.
    EXPECT_EQ(Probe(database()).one("SELECT count(*) FROM video_snapshots"), "4");

    // The figures are texts, so the largest 64-bit value, zero and a negative number must come
    // back character for character. The last two values given here have no column and are absent
    // from what is expected.
    kavro::model::ChannelTotals channel{"O'Brien \u00e9 \"; --", "9223372036854775807", "0", "-5", "UU1", ""};
    store::save_channel_data(channel, FIXED_NOW);
    EXPECT_EQ(forms(store::load_channel_history()), (std::vector<json>{{{"timestamp", "2024-01-15T12:00:00"},
                                                                        {"channel_name", "O'Brien \u00e9 \"; --"},
                                                                        {"subscribers", "9223372036854775807"},
                                                                        {"views", "0"},
                                                                        {"videos", "-5"}}}));
}

// Qt SQL connections belong to one thread: saves on workers and loads here each use their own,
// and none is left behind.
TEST(HistoryDatabase, WorkerSavesAndLoadsHereShareNoConnection)
{
    ScopedHome home;
    // Static because a Qt message handler is a plain function pointer, so its lambda can capture
    // nothing. They outlive the test, which is why the list is cleared before use.
    static std::mutex messages_mutex;
    static std::vector<std::string> messages;
    messages.clear();
    // Qt does not throw when a connection is used from a foreign thread or removed while in use;
    // it prints a warning. Catching the messages turns such a warning into a failure below.
    const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        // The workers and this thread can all cause messages at the same moment.
        std::lock_guard lock(messages_mutex);
        messages.push_back(text.toStdString());
    });
    constexpr int THREADS = 4;
    constexpr int SAVES = 25;
    constexpr int PER_SAVE = 2;
    std::vector<std::thread> workers;
    for (int t = 0; t < THREADS; ++t) {
        workers.emplace_back([t] {
            for (int i = 0; i < SAVES; ++i) {
                // Each save gets view counts of its own: thread 2 in its eighth round, with i at
                // 7, writes 2007. The rounds stay far below 1000, so the threads' ranges do not
                // meet.
                store::save_video_data(generation_of(t * 1000 + i, PER_SAVE));
            }
        });
    }
    std::size_t seen = 0;
    // These loads run while the workers are saving. Rows are only added, so the size may not
    // shrink, and as one save adds two rows, an odd size would mean that a load saw a save before
    // its commit.
    for (int i = 0; i < 50; ++i) {
        const auto size = store::load_video_history().size();
        EXPECT_GE(size, seen);
        EXPECT_EQ(size % PER_SAVE, 0U) << "half a save";
        seen = size;
    }
    for (auto& worker : workers) {
        worker.join();
    }
    // Put back only after the workers have ended, so that their last messages are still caught.
    qInstallMessageHandler(previous);
    // 4 threads with 25 saves of 2 videos each make 200 rows; fewer would mean that a save was
    // lost when two writers met.
    EXPECT_EQ(store::load_video_history().size(), std::size_t{THREADS * SAVES * PER_SAVE});
    EXPECT_EQ(messages, std::vector<std::string>());
    EXPECT_TRUE(QSqlDatabase::connectionNames().isEmpty()) << QSqlDatabase::connectionNames().join(' ').toStdString();
}

TEST(HistoryDatabase, ANewerSchemaIsReadButNeverChanged)
{
    ScopedHome home;
    store::save_video_data(generation_of(1, 2), FIXED_NOW);
    {
        // The inner block closes the probe before the file is read. Closing the last connection
        // moves the WAL into the main file, and without that the bytes read next could lack the
        // new version number.
        Probe db(database(), /*read_only=*/false);
        db.one("PRAGMA user_version = 4");
    }
    replace_with_new_file(database(), read_file(database()));
    // Taken before the load and the refused save, so the comparison at the end covers both of
    // them.
    const auto bytes = read_file(database());

    EXPECT_EQ(store::load_video_history().size(), 2U);
    try {
        store::save_video_data(generation_of(2, 2), FIXED_NOW);
        ADD_FAILURE() << "a newer database was written to";
    } catch (const kavro::base::FileWriteError& error) {
        // The message has to name the schema it found, which is how the user learns that the
        // program and not the file is out of date.
        EXPECT_NE(std::string(error.what()).find("made by a newer version of Kavro (schema 4)"), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(read_file(database()), bytes);
}

// A file left empty (a start killed right after making it) is a database of version 0.
TEST(HistoryDatabase, AnEmptyFileIsBroughtToTheSchema)
{
    ScopedHome home;
    kavro::config::ensure_dirs();
    // The folder has to exist before a file can be put into it, hence ensure_dirs first; no save
    // has run yet that could have made it.
    write_file(database(), "");
    store::save_video_data(generation_of(1, 2), FIXED_NOW);
    EXPECT_EQ(store::load_video_history().size(), 2U);
    EXPECT_EQ(Probe(database()).one("PRAGMA user_version"), "3");
}

// ---------------------------------------------------------------------------------------
// The channel's lifetime days.

kavro::model::ChannelLifetimeDay lifetime_day(const std::string& date, std::int64_t views,
                                              std::optional<double> minutes = std::nullopt)
{
    // Subscribers gained are a tenth of the views in whole numbers, so 25 views give 2. The
    // average view duration is left unknown and the percentage is fixed, which lets a test check a
    // missing value beside a present one.
    return kavro::model::ChannelLifetimeDay{date, views, views / 10, 1, minutes, std::nullopt, 41.5};
}

// Shortens each day to "date=views", enough to show which days are there, in which order and from
// which save.
std::vector<std::string> dates_and_views(const std::vector<kavro::model::ChannelLifetimeDay>& days)
{
    std::vector<std::string> out;
    for (const auto& day : days) {
        out.push_back(day.date + "=" + std::to_string(day.views));
    }
    return out;
}

TEST(ChannelDays, ALaterSaveReplacesItsDaysAndKeepsTheOthers)
{
    ScopedHome home;
    // Reading before any save must give an empty answer, not an error, so callers need no check of
    // their own for a database that does not exist yet.
    EXPECT_TRUE(store::stored_channel_days().empty());
    EXPECT_EQ(store::stored_channel_days_extent().days, 0);

    // Given out of order, the 3rd first, so the sorted result below must come from the store. The
    // 3rd carries 12.5 minutes here and none in the next save, and the later unknown has to win
    // over the earlier number.
    store::save_channel_days(
        {lifetime_day("2024-01-03", 30, 12.5), lifetime_day("2024-01-01", 10), lifetime_day("2024-01-02", 20)},
        FIXED_NOW);
    // Google revised the 2nd and 3rd; the 4th is new.
    store::save_channel_days(
        {lifetime_day("2024-01-02", 25), lifetime_day("2024-01-03", 35), lifetime_day("2024-01-04", 40)}, FIXED_NOW);

    const auto all = store::stored_channel_days();
    EXPECT_EQ(dates_and_views(all),
              (std::vector<std::string>{"2024-01-01=10", "2024-01-02=25", "2024-01-03=35", "2024-01-04=40"}));
    // Unknown watch time stays unknown, a revised day takes the revision's.
    EXPECT_FALSE(all[2].estimated_minutes_watched);
    // The 1st is only in the first save, so this shows that the second save left it alone.
    EXPECT_FALSE(all[0].average_view_duration);
    EXPECT_EQ(all[0].average_view_percentage, 41.5);
    // 25 views give 25 / 10 = 2 gained, where the replaced 20 views gave 2 as well; the revision
    // itself shows in the views above.
    EXPECT_EQ(all[1].subs_gained, 2);

    // Both ends of the range belong to it. Leaving out the end, or giving an empty start, leaves
    // that side open, as the next two calls show.
    EXPECT_EQ(dates_and_views(store::stored_channel_days("2024-01-02", "2024-01-03")),
              (std::vector<std::string>{"2024-01-02=25", "2024-01-03=35"}));
    EXPECT_EQ(dates_and_views(store::stored_channel_days("2024-01-04")), (std::vector<std::string>{"2024-01-04=40"}));
    EXPECT_EQ(dates_and_views(store::stored_channel_days("", "2024-01-01")),
              (std::vector<std::string>{"2024-01-01=10"}));
    // A range is bound, never spliced into the statement.
    EXPECT_TRUE(store::stored_channel_days("9' OR 1=1 --", "").empty());

    // The extent covers both saves together: three days from the first, of which two were
    // replaced, and one new day make four.
    const auto extent = store::stored_channel_days_extent();
    EXPECT_EQ(extent.days, 4);
    EXPECT_EQ(extent.first_day, "2024-01-01");
    EXPECT_EQ(extent.last_day, "2024-01-04");
}

TEST(ChannelDays, AFirstVersionDatabaseGainsTheTableAndKeepsItsSnapshots)
{
    ScopedHome home;
    store::save_video_data(generation_of(1, 2), FIXED_NOW);
    {
        // Turns a current database into one of version 1 by dropping the tables that later
        // versions brought and setting the number back. A table added to the schema in future has
        // to be dropped here as well.
        Probe db(database(), /*read_only=*/false);
        db.one("DROP TABLE channel_days");
        db.one("DROP TABLE told_events");
        db.one("DROP TABLE refresh_failures");
        db.one("PRAGMA user_version = 1");
    }
    // Puts the altered database back as a new file, so the store meets it as one that came from
    // outside and not as the file it wrote a moment ago.
    replace_with_new_file(database(), read_file(database()));

    // Saving days needs a table that was just dropped, so this succeeds only if the upgrade runs
    // before the rows are written.
    store::save_channel_days({lifetime_day("2024-01-01", 10)}, FIXED_NOW);
    EXPECT_EQ(store::stored_channel_days().size(), 1U);
    EXPECT_EQ(store::load_video_history().size(), 2U);
    EXPECT_EQ(Probe(database()).one("PRAGMA user_version"), "3");
}

// ---------------------------------------------------------------------------------------
// The JSON histories of earlier versions.

const std::string CHANNEL_JSON = R"([{"timestamp": "2023-01-01T10:00:00", "channel_name": "Old",
    "subscribers": 10, "views": "1,000", "videos": 2.7}, "not an entry", {"channel_name": null}])";
// Entries with wrong types, nulls and missing fields. Of the four, [1, 2] is not an object and is
// dropped, while the empty object counts, which gives the 3 snapshots expected after an import.
// The channel text loses its plain string in the same way and gives 2.
const std::string VIDEO_JSON = R"([{"timestamp": "2023-01-01T10:00:00", "video_id": "a", "title": null,
    "views": "12", "likes": true, "comments": 1.9, "subscribers_gained": null, "publish_date": 5},
    {"timestamp": "2023-01-01T10:00:00", "video_id": 7, "views": -3, "published_at": "2022-12-31T23:00:00Z"},
    [1, 2], {}])";

// The expectation comes from the store's own JSON reader, so the import tests check that the
// database gives back what reading the file directly gives, not how each odd value is converted.
std::vector<json> old_channel_reading(const std::string& text)
{
    return forms(store::read_channel_snapshots(json::parse(text)));
}

std::vector<json> old_video_reading(const std::string& text)
{
    return forms(store::read_video_snapshots(json::parse(text)));
}

// ---------------------------------------------------------------------------------------
// What was told to the creator.

TEST(ToldEvents, AnEventIsClaimedOnceAndReadBackNewestFirstFromASince)
{
    ScopedHome home;
    // The stamps lie on the 1st, 9th and 10th of January, so that a start on the 3rd leaves out
    // just this one.
    const store::ToldEvent old{"milestone:views:1000", "milestone", "2024-01-01T09:00:00", "old"};
    const store::ToldEvent quoted{"breakout:x'); DROP TABLE told_events; --", "breakout", "2024-01-09T10:00:00",
                                  "\u201cA\u201d \U0001F600 ? :name"};
    const store::ToldEvent later{"above_usual:v1", "above_usual", "2024-01-10T10:00:00", "later"};

    // One event stands twice in the same call and must be claimed once, so two come back, in the
    // order given. Whoever gets an event back from a claim is the one to tell it.
    const auto first = store::claim_untold_events({old, quoted, quoted}, FIXED_NOW);
    ASSERT_EQ(first.size(), 2U);
    EXPECT_EQ(first[1].key, quoted.key);
    // Two of these three were claimed by the call before, so only the new one is returned,
    // although it stands between them.
    const auto second = store::claim_untold_events({quoted, later, old}, FIXED_NOW);
    ASSERT_EQ(second.size(), 1U);
    EXPECT_EQ(second[0].key, later.key);

    // Newest first: the event of the 10th comes before the one of the 9th, whatever the order in
    // which they were claimed.
    const auto read = store::read_told_events_in_place("2024-01-03");
    ASSERT_EQ(read.size(), 2U);
    EXPECT_EQ(read[0].key, later.key);
    EXPECT_EQ(read[1].text, quoted.text);
    EXPECT_EQ(read[1].kind, "breakout");
}

TEST(ToldEvents, AFailureStreakCountsUntilASuccessAndKeepsItsFirstStamp)
{
    ScopedHome home;
    // The first argument says whether the refresh failed: true lengthens the streak and false ends
    // it.
    EXPECT_EQ(store::record_refresh_outcome(true, "2024-01-01T01:00:00", FIXED_NOW).runs, 1);
    // The comma operator runs both calls and keeps the result of the second, so this is the third
    // failure in a row. Its start must still be the stamp of the first.
    const auto third = (store::record_refresh_outcome(true, "2024-01-01T02:00:00", FIXED_NOW),
                        store::record_refresh_outcome(true, "2024-01-01T03:00:00", FIXED_NOW));
    EXPECT_EQ(third.runs, 3);
    EXPECT_EQ(third.started, "2024-01-01T01:00:00");
    EXPECT_EQ(store::record_refresh_outcome(false, "2024-01-01T04:00:00", FIXED_NOW).runs, 0);
    // After a success the count begins again at 1 and takes the new stamp; keeping the old start
    // would make a fresh failure look hours old.
    const auto again = store::record_refresh_outcome(true, "2024-01-01T05:00:00", FIXED_NOW);
    EXPECT_EQ(again.runs, 1);
    EXPECT_EQ(again.started, "2024-01-01T05:00:00");
}

// A database of the version before gains the tables on its next save.
TEST(ToldEvents, ASecondVersionDatabaseGainsTheTables)
{
    ScopedHome home;
    store::save_video_data(generation_of(1, 2), FIXED_NOW);
    {
        // Version 2 already had channel_days, so only the two later tables are dropped.
        Probe db(database(), /*read_only=*/false);
        db.one("DROP TABLE told_events");
        db.one("DROP TABLE refresh_failures");
        db.one("PRAGMA user_version = 2");
    }
    replace_with_new_file(database(), read_file(database()));
    // Must come before the claim, which creates the tables: reading events from a database without
    // them has to give nothing, not fail.
    EXPECT_TRUE(store::read_told_events_in_place("").empty());
    EXPECT_EQ(store::claim_untold_events({{"k", "milestone", "2024-01-01T00:00:00", "t"}}, FIXED_NOW).size(), 1U);
    EXPECT_EQ(store::load_video_history().size(), 2U);
    EXPECT_EQ(Probe(database()).one("PRAGMA user_version"), "3");
}

TEST(HistoryImport, BringsEveryEntryOverAsItReadAndKeepsTheFiles)
{
    ScopedHome home;
    // Has to exist before the first load, because that load is what runs the import and writes the
    // lines checked at the end.
    const LogRecords logs;
    const auto channel_json = kavro::config::channel_history_path();
    const auto video_json = kavro::config::video_history_path();
    write_file(channel_json, CHANNEL_JSON);
    write_file(video_json, VIDEO_JSON);

    // No save is needed to start the import; a load of the history does it.
    EXPECT_EQ(forms(store::load_video_history()), old_video_reading(VIDEO_JSON));
    EXPECT_EQ(forms(store::load_channel_history()), old_channel_reading(CHANNEL_JSON));
    EXPECT_EQ(store::load_video_history().size(), 3U);
    // A history that was imported is renamed, not deleted, and keeps its bytes. The kept copy must
    // be readable by its owner alone, like the database.
    for (const auto& [path, text] : {std::pair{channel_json, CHANNEL_JSON}, {video_json, VIDEO_JSON}}) {
        EXPECT_FALSE(fs::exists(path));
        const fs::path kept = path.string() + ".imported";
        EXPECT_EQ(read_file(kept), text);
        EXPECT_EQ(mode_of(kept), 0600U);
    }
    EXPECT_EQ(mode_of(database()), 0600U);
    const auto log = logs.text();
    EXPECT_NE(log.find("[info] Imported 3 video snapshots from video_history.json into history.sqlite3; kept the "
                       "file as video_history.json.imported"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[info] Imported 2 channel snapshots from channel_history.json"), std::string::npos) << log;
}

TEST(HistoryImport, AFileFoundAgainIsNeverImportedTwice)
{
    ScopedHome home;
    const auto video_json = kavro::config::video_history_path();
    write_file(video_json, VIDEO_JSON);
    // The import comes before the save's own row: three entries from the file and one new video
    // make four.
    store::save_video_data({video_with("new", 1)}, FIXED_NOW);
    ASSERT_EQ(store::load_video_history().size(), 4U);

    // As a start killed between the import's commit and the renaming of the files leaves them.
    write_file(video_json, VIDEO_JSON);
    EXPECT_EQ(store::load_video_history().size(), 4U);
    EXPECT_FALSE(fs::exists(video_json));
    // The plain ".imported" name was taken by the first import, so the second copy gets a number
    // and does not overwrite the first.
    EXPECT_EQ(read_file(video_json.string() + ".imported-2"), VIDEO_JSON);

    // A history of other content, as an earlier version run in between writes one, is added.
    const std::string other = R"([{"timestamp": "2024-02-01T10:00:00", "video_id": "b", "views": 1}])";
    write_file(video_json, other);
    // One entry on top of the four. Its stamp is in February, after FIXED_NOW, so it is last in
    // time as well as the last to be added.
    const auto history = store::load_video_history();
    ASSERT_EQ(history.size(), 5U);
    EXPECT_EQ(history.back().video.video_id, "b");
}

// A full disk anywhere in the import: the save fails, the JSON files stay as they were and no
// database (nor a part of one) is left; the next start imports them whole.
TEST(HistoryImport, AFullDiskLeavesTheJsonFilesAndNoDatabase)
{
    kavro::config::setup_logging();
    ScopedHome home;
    kavro::config::ensure_dirs();
    json entries = json::array();
    // Enough entries for the import to run into the highest limit below, 512 KiB, too. With fewer
    // the import could finish within it, and no write would fail.
    for (int i = 0; i < 3000; ++i) {
        entries.push_back(store::to_json(kavro::model::VideoSnapshot{"2023-01-01T10:00:00", video_with("v", i)}));
    }
    const std::string video_text = kavro::base::dump_json(entries);
    write_file(kavro::config::video_history_path(), video_text);
    write_file(kavro::config::channel_history_path(), CHANNEL_JSON);
    // Taken with both JSON files in place and no database, which is the state each failed import
    // has to leave.
    const auto before = folder_contents(kavro::config::data_dir());

    for (const rlim_t limit : {rlim_t{1}, rlim_t{64 * 1024}, rlim_t{512 * 1024}}) {
        SCOPED_TRACE("file size limit " + std::to_string(limit));
        std::string message;
        // The save itself is a single small video; it is the import it sets off first that meets
        // the limit.
        EXPECT_EQ(save_with_file_size_limit([] { store::save_video_data({video_with("new", 1)}); }, limit, &message),
                  kavro::test::WRITE_ERROR);
        EXPECT_TRUE(message.starts_with("Cannot write " + database().string() + ": ")) << message;
        // File names are part of the comparison, so a half-built database or a leftover journal
        // would fail it as surely as a changed JSON file.
        EXPECT_EQ(folder_contents(kavro::config::data_dir()), before);
    }
    // Without a limit the same files import in full, which shows that the failed tries left
    // nothing in the way.
    EXPECT_EQ(store::load_video_history().size(), 3000U);
    EXPECT_EQ(store::load_channel_history().size(), 2U);
}

// Killed anywhere in the import: the JSON files as they were and no database, or a database
// with every entry; never a part.
TEST(HistoryImport, AKilledImportLeavesTheJsonFilesOrEveryEntry)
{
    ScopedHome home;
    kavro::config::ensure_dirs();
    constexpr int ENTRIES = 5000;
    json entries = json::array();
    for (int i = 0; i < ENTRIES; ++i) {
        entries.push_back(store::to_json(kavro::model::VideoSnapshot{"2023-01-01T10:00:00", video_with("v", i)}));
    }
    const std::string video_text = kavro::base::dump_json(entries);
    const auto video_json = kavro::config::video_history_path();
    // Each round needs a folder with the JSON history and nothing else; a database or an
    // ".imported" file from the round before would let the child skip the work that is to be
    // interrupted.
    const auto start_over = [&] {
        for (const auto& entry : fs::directory_iterator(kavro::config::data_dir())) {
            fs::remove(entry.path());
        }
        write_file(video_json, video_text);
    };
    const auto import_in_child = [] {
        const pid_t child = ::fork();
        // The child leaves through _exit so that it runs no destructors or exit handlers;
        // otherwise its copy of the ScopedHome and of the test framework would clean up what the
        // parent still uses.
        if (child == 0) {
            ::_exit(store::load_video_history().size() == ENTRIES ? 0 : 1);
        }
        return child;
    };

    // The kills land while the database is being built, from the moment its file appears (the
    // JSON reading before it changes nothing) to a little after the import ends.
    const fs::path building = database().string() + ".importing";
    // Also stops when the finished database exists, since a quick import may have come and gone
    // between two looks. The deadline keeps a child that never starts from hanging the test.
    const auto building_starts = [&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(building) && !fs::exists(database()) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        return std::chrono::steady_clock::now();
    };
    start_over();
    // One undisturbed import is timed first, so the range of the kills fits the speed of the
    // machine instead of a guessed number.
    const pid_t timed = import_in_child();
    const auto started = building_starts();
    int status = 0;
    ASSERT_EQ(::waitpid(timed, &status, 0), timed);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto import_us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();

    // A new seed for each run, so that repeated runs reach different moments; the trace below
    // prints it with any failure.
    const auto seed = std::random_device{}();
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::int64_t> delay_us(0, import_us);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", an import takes " + std::to_string(import_us) + " us");
    int complete = 0;
    for (int kill = 0; kill < 20; ++kill) {
        start_over();
        const pid_t child = import_in_child();
        building_starts();
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
        ::kill(child, SIGKILL);
        // Until this call collects it, the child keeps its process id even if it has already
        // finished, so the kill above cannot reach some other process. Either ending is accepted
        // here.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The database carries its final name only when it is complete. If it exists it must hold
        // all 5000 entries, and if it does not, the kill came before the commit and the JSON file
        // is checked below.
        if (fs::exists(database())) {
            ++complete;
            EXPECT_EQ(Probe(database()).one("SELECT count(*) FROM video_snapshots"), std::to_string(ENTRIES));
            EXPECT_EQ(integrity(), "ok");
        }
        // A kill can fall between the commit and the renaming, so the text may be under either
        // name, but it must be whole.
        const bool renamed = fs::exists(video_json.string() + ".imported");
        EXPECT_EQ(read_file(renamed ? fs::path(video_json.string() + ".imported") : video_json), video_text);
        // The next start imports what is still to import, once.
        EXPECT_EQ(store::load_video_history().size(), std::size_t{ENTRIES});
        // EXPECT does not end the test, so this stops at the first bad round, before the next
        // start_over wipes the folder it left.
        if (::testing::Test::HasFailure()) {
            FAIL() << "after kill " << kill << (WIFSIGNALED(status) ? " (killed)" : " (finished)");
        }
    }
    // Only recorded and not checked, because chance decides how many of the 20 kills come late.
    RecordProperty("imports_killed_after_their_commit", complete);
}

// ---------------------------------------------------------------------------------------
// Damage, full disks, kills, read-only folders and readers beside a save.

struct DamageCase
{
    // Ends up in the name of the test, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    // Gets the bytes of a good database and returns those to put in its place. A plain function
    // pointer, so the lambdas given for it cannot capture anything.
    std::string (*damage)(const std::string& good);
};

// GoogleTest finds this by its name and argument; without it, it would print the struct as raw
// bytes.
void PrintTo(const DamageCase& damage, std::ostream* out) { *out << damage.name; }

class DamagedDatabase : public ::testing::TestWithParam<DamageCase>
{
};

TEST_P(DamagedDatabase, IsKeptAsideWithAWarningAndANewOneIsMade)
{
    ScopedHome home;
    // 1000 rows make a file of many pages, so that a third of it is still a real piece of a
    // database and cutting off 4096 bytes leaves something to overwrite.
    for (int generation = 0; generation < 20; ++generation) {
        store::save_video_data(generation_of(generation, 50), FIXED_NOW);
    }
    ASSERT_FALSE(fs::exists(database().string() + "-wal")) << "the last connection's close folds the WAL in";
    const std::string damaged = GetParam().damage(read_file(database()));
    replace_with_new_file(database(), damaged);

    const LogRecords logs;
    EXPECT_NO_THROW(store::save_video_data({video_with("new", 1)}, FIXED_NOW));
    // The name carries the time passed to the save, so noon on 15 January gives "20240115-120000".
    const fs::path aside = database().string() + ".damaged-20240115-120000";
    ASSERT_TRUE(fs::is_regular_file(aside));
    EXPECT_EQ(read_file(aside), damaged);
    EXPECT_EQ(mode_of(aside), 0600U);
    const auto log = logs.text();
    EXPECT_NE(log.find("[warning] history.sqlite3 is not a readable database ("), std::string::npos) << log;
    EXPECT_NE(log.find("); kept it as " + aside.string() + " and started a new one"), std::string::npos) << log;
    // Only the new video: the 1000 earlier rows stay in the file kept aside and are not carried
    // over.
    EXPECT_EQ(store::load_video_history().size(), 1U);
    EXPECT_EQ(integrity(), "ok");
}

// The cases differ in how far SQLite gets before it notices: a text without its header, a valid
// start with ruined pages, a file shorter than it claims, and just the 100 bytes of the header.
INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedDatabase,
    ::testing::Values(DamageCase{"NotADatabase", [](const std::string&) { return std::string("no database\n"); }},
                      DamageCase{"PagesOverwritten",
                                 [](const std::string& good) {
                                     // The length stays as it was and the first 4096 bytes keep
                                     // their header, so neither the size nor the start of the file
                                     // gives the damage away.
                                     return good.substr(0, 4096) + std::string(good.size() - 4096, 'Z');
                                 }},
                      DamageCase{"CutShort", [](const std::string& good) { return good.substr(0, good.size() / 3); }},
                      DamageCase{"HeaderOnly", [](const std::string& good) { return good.substr(0, 100); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HistoryFaults, AFullDiskFailsTheSaveAndKeepsEveryEarlierSnapshot)
{
    kavro::config::setup_logging();
    ScopedHome home;
    for (int generation = 0; generation < 5; ++generation) {
        store::save_video_data(generation_of(generation, 20), FIXED_NOW);
        store::save_channel_data(channel_with(generation), FIXED_NOW);
    }
    // Five saves of 20 videos, 100 rows, and five channel rows. Kept field by field, so a changed
    // value is found as well as a missing row.
    const auto videos = forms(store::load_video_history());
    const auto channels = forms(store::load_channel_history());

    // Before the index file, inside the WAL's first pages, and further on.
    for (const rlim_t limit : {rlim_t{1}, rlim_t{40 * 1024}, rlim_t{160 * 1024}}) {
        SCOPED_TRACE("file size limit " + std::to_string(limit));
        std::string message;
        // 1500 videos in one save write more than the largest limit allows, so it fails there too,
        // though later than with the others.
        EXPECT_EQ(save_with_file_size_limit([] { store::save_video_data(generation_of(99, 1500)); }, limit, &message),
                  kavro::test::WRITE_ERROR);
        EXPECT_TRUE(message.starts_with("Cannot write " + database().string() + ": ")) << message;
        EXPECT_EQ(forms(store::load_video_history()), videos);
        EXPECT_EQ(forms(store::load_channel_history()), channels);
        EXPECT_EQ(integrity(), "ok");
    }
    // The same save without a limit must work, which shows that the failures left neither a lock
    // nor a broken WAL behind: 100 rows become 1600.
    EXPECT_EQ(save_with_file_size_limit([] { store::save_video_data(generation_of(99, 1500)); }, RLIM_INFINITY),
              kavro::test::SAVED);
    EXPECT_EQ(store::load_video_history().size(), videos.size() + 1500);
}

TEST(HistoryFaults, OnAFullTmpfsTheSaveFailsAndEverySavedSnapshotStays)
{
    ScopedHome home;
    const auto tmpfs = kavro::test::SmallTmpfs::mount(home.dir() / "tmpfs", "256k");
    // Mounting needs rights that not every machine grants, so the test is skipped there rather
    // than failed.
    if (!tmpfs) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    // The new folder counts only after apply(); from then on database() leads into the small
    // filesystem.
    home.settings().USER_DATA_DIR = home.dir() / "tmpfs" / "data";
    home.apply();
    std::size_t saved = 0;
    std::string failure;
    // Ends at the first failure. The bound of 100 saves, 20000 rows, is far more than 256 KiB can
    // hold, so running through to the end leaves failure empty and fails the check below.
    for (int generation = 0; generation < 100 && failure.empty(); ++generation) {
        try {
            store::save_video_data(generation_of(generation, 200), FIXED_NOW);
            // Reached only when the save returned, so the number covers finished saves and not the
            // one that failed.
            saved += 200;
        } catch (const kavro::base::FileWriteError& error) {
            failure = error.what();
        }
    }
    EXPECT_TRUE(failure.starts_with("Cannot write " + database().string() + ": ")) << failure;
    // Without at least one finished save the comparison that follows would hold for an empty
    // history and show nothing.
    EXPECT_GT(saved, 0U);
    EXPECT_EQ(store::load_video_history().size(), saved);
    EXPECT_EQ(integrity(), "ok");
}

// SIGKILL at random moments during saves: every save the writer saw return is there in full,
// and no save is there in part.
TEST(HistoryFaults, KilledSavesAreWholeOrAbsent)
{
    ScopedHome home;
    constexpr int PER_SAVE = 50;
    // Made before the first fork, so the kills meet a database that already has its schema. It is
    // generation 0, the first entry of the list of reported saves.
    store::save_video_data(generation_of(0, PER_SAVE));
    const auto seed = std::random_device{}();
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> delay_us(0, 30000);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::vector<std::int64_t> reported{0};

    for (int kill = 1; kill <= 20; ++kill) {
        // Through this pipe the writer tells which saves returned. What was written to it stays
        // readable after the writer is killed.
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            // Each child counts from its own million, the third from 3000000, so that a view count
            // names one save in the whole test.
            for (std::int64_t generation = kill * 1000000LL;; ++generation) {
                try {
                    store::save_video_data(generation_of(generation, PER_SAVE));
                    store::save_channel_data(channel_with(generation));
                } catch (...) {
                    ::_exit(3);
                }
                // Sent only after both saves returned, so a number in the pipe is a promise that
                // must be kept. Eight bytes go into a pipe in one piece, and a kill cannot leave
                // half a number.
                if (::write(fds[1], &generation, sizeof generation) != sizeof generation) {
                    ::_exit(2);
                }
            }
        }
        ::close(fds[1]);
        std::int64_t generation = 0;
        // One save returned before the random wait, so every kill lands after real progress.
        ASSERT_EQ(::read(fds[0], &generation, sizeof generation), ssize_t{sizeof generation});
        reported.push_back(generation);
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The writer loops without end, so an exit of its own means a failed save, status 3, or a
        // failed report, status 2.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
        // Takes the reports still waiting in the pipe. The parent closed its writing end and the
        // child is dead, so read returns 0 once the pipe is empty and the loop ends.
        while (::read(fds[0], &generation, sizeof generation) == ssize_t{sizeof generation}) {
            reported.push_back(generation);
        }
        ::close(fds[0]);

        // Both maps are keyed by the view count, which names the save: one collects its stamps,
        // the other counts its rows.
        std::map<std::int64_t, std::set<std::string>> stamps;
        std::map<std::int64_t, int> videos;
        for (const auto& snapshot : store::load_video_history()) {
            ++videos[snapshot.video.views];
            stamps[snapshot.video.views].insert(snapshot.timestamp);
        }
        // Covers saves that were never reported as well: a kill between commit and report leaves a
        // save that is whole, and that is allowed. One save also has one stamp for all its rows.
        for (const auto& [saved, count] : videos) {
            EXPECT_EQ(count, PER_SAVE) << "save " << saved << " is there in part";
            EXPECT_EQ(stamps[saved].size(), 1U) << "save " << saved;
        }
        std::set<std::int64_t> channels;
        for (const auto& snapshot : store::load_channel_history()) {
            channels.insert(std::stoll(snapshot.channel.subscribers));
        }
        for (const auto saved : reported) {
            EXPECT_TRUE(videos.contains(saved)) << "save " << saved << " returned but is gone";
            // Generation 0 is excepted because the save before the loop stored videos only and no
            // channel row.
            EXPECT_TRUE(saved == 0 || channels.contains(saved)) << "channel save " << saved << " returned but is gone";
        }
        EXPECT_EQ(integrity(), "ok");
        if (::testing::Test::HasFailure()) {
            FAIL() << "after kill " << kill;
        }
    }
}

// A reader in another process (the GUI of a second window, the sqlite3 shell) beside a writer
// never fails and never sees half a save.
TEST(HistoryFaults, AReaderInAnotherProcessNeverFailsNorSeesHalfASave)
{
    ScopedHome home;
    constexpr int PER_SAVE = 40;
    constexpr int SAVES = 150;
    store::save_video_data(generation_of(0, PER_SAVE));
    // Used as exit codes, the one way the reader's verdict reaches the parent; a failed EXPECT in
    // the child would go unnoticed.
    enum ReaderOutcome { ALL_SEEN = 0, HALF_A_SAVE = 1, WENT_BACK = 2, TIMED_OUT = 3, LOGGED_AN_ERROR = 4 };
    const pid_t reader = ::fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        const LogRecords logs;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        std::size_t seen = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto size = store::load_video_history().size();
            // A load can go wrong without throwing and only write to the log, so the log is
            // searched after each one.
            if (logs.text().find("[error]") != std::string::npos) {
                ::_exit(LOGGED_AN_ERROR);
            }
            if (size % PER_SAVE != 0) {
                ::_exit(HALF_A_SAVE);
            }
            if (size < seen) {
                ::_exit(WENT_BACK);
            }
            seen = size;
            // The save made before the fork and the 150 that follow, 40 videos each, make 6040
            // rows; at that point the reader has seen all of them.
            if (size == std::size_t{PER_SAVE} * (SAVES + 1)) {
                ::_exit(ALL_SEEN);
            }
        }
        ::_exit(TIMED_OUT);
    }
    // No pauses between the saves, so that the reader's loads keep falling into the middle of one.
    for (int generation = 1; generation <= SAVES; ++generation) {
        store::save_video_data(generation_of(generation, PER_SAVE));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(reader, &status, 0), reader);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), ALL_SEEN);
}

// Nothing can change in a read-only folder, as root neither: the save says why, the loads go
// on, and no file is deleted, renamed or kept aside for it.
TEST(HistoryFaults, AReadOnlyFolderGivesAClearErrorAndDeletesNothing)
{
    ScopedHome home;
    const auto tmpfs = kavro::test::SmallTmpfs::mount(home.dir() / "tmpfs", "4m");
    if (!tmpfs) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    home.settings().USER_DATA_DIR = home.dir() / "tmpfs" / "data";
    home.apply();
    store::save_video_data(generation_of(1, 30), FIXED_NOW);
    store::save_channel_data(channel_with(1), FIXED_NOW);
    const auto videos = forms(store::load_video_history());
    // Taken while the folder can still be written and compared after the failed saves, byte for
    // byte.
    const auto before = folder_contents(kavro::config::data_dir());
    ASSERT_TRUE(tmpfs->set_read_only(true)) << std::strerror(errno);

    const LogRecords logs;
    try {
        store::save_video_data(generation_of(2, 30), FIXED_NOW);
        ADD_FAILURE() << "the save wrote into a read-only folder";
    } catch (const kavro::base::FileWriteError& error) {
        const std::string message = error.what();
        EXPECT_TRUE(message.starts_with("Cannot write " + database().string() + ": ")) << message;
        // At least six characters have to follow the prefix, so an empty reason does not pass for
        // a clear error.
        EXPECT_GT(message.size(), ("Cannot write " + database().string() + ": ").size() + 5) << message;
    }
    EXPECT_NO_THROW(store::load_video_history());
    EXPECT_THROW(store::save_channel_data(channel_with(2), FIXED_NOW), kavro::base::FileWriteError);
    EXPECT_EQ(folder_contents(kavro::config::data_dir()), before);
    // These are words from the warning about a damaged database. A folder that refuses writes must
    // not be mistaken for damage, or good data would be set aside.
    EXPECT_EQ(logs.text().find("kept it as"), std::string::npos) << logs.text();

    // Writable again, the store must hold the first saves only: 30 videos and one channel row,
    // with nothing from the refused ones.
    ASSERT_TRUE(tmpfs->set_read_only(false));
    EXPECT_EQ(forms(store::load_video_history()), videos);
    EXPECT_EQ(store::load_channel_history().size(), 1U);
}

// A read-only folder with only the JSON histories of an earlier version: they cannot be
// imported, so they are read as they are, and stay.
TEST(HistoryFaults, JsonHistoriesThatCannotBeImportedAreReadInPlace)
{
    ScopedHome home;
    const auto tmpfs = kavro::test::SmallTmpfs::mount(home.dir() / "tmpfs", "1m");
    if (!tmpfs) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    home.settings().USER_DATA_DIR = home.dir() / "tmpfs" / "data";
    home.apply();
    write_file(kavro::config::video_history_path(), VIDEO_JSON);
    write_file(kavro::config::channel_history_path(), CHANNEL_JSON);
    const auto before = folder_contents(kavro::config::data_dir());
    ASSERT_TRUE(tmpfs->set_read_only(true)) << std::strerror(errno);

    const LogRecords logs;
    // With no database to be had, the load falls back to the JSON file and must give what its
    // reader gives, entry for entry.
    EXPECT_EQ(forms(store::load_video_history()), old_video_reading(VIDEO_JSON));
    EXPECT_EQ(forms(store::load_channel_history()), old_channel_reading(CHANNEL_JSON));
    EXPECT_NE(logs.text().find("[error] Cannot import the JSON histories into " + database().string()),
              std::string::npos)
        << logs.text();
    // Reading can fall back to the old files but saving cannot: the new video has nowhere to go,
    // so the caller must get the error.
    EXPECT_THROW(store::save_video_data({video_with("new", 1)}), kavro::base::FileWriteError);
    EXPECT_EQ(folder_contents(kavro::config::data_dir()), before);
    ASSERT_TRUE(tmpfs->set_read_only(false));
}

}  // namespace
