#include "store/history_database.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QUrl>
#include <QVariant>

#include "base/file_checks.h"
#include "base/json_io.h"
#include "config/app_logging.h"
#include "config/config.h"
#include "store/cache_reading.h"

namespace kavro::store {

namespace {

namespace fs = std::filesystem;

constexpr const char* DAMAGED_SUFFIX = ".damaged-";
constexpr std::size_t MAX_DAMAGED_COPIES = 3;
constexpr const char* IMPORTED_SUFFIX = ".imported";
// The database an import builds, renamed into place only once it holds every entry.
constexpr const char* BUILDING_SUFFIX = ".importing";
// A save waits this long for another process's save (or the sqlite3 shell's) to end.
constexpr int BUSY_TIMEOUT_MS = 10000;
constexpr int SQLITE_CORRUPT_CODE = 11;
constexpr int SQLITE_NOTADB_CODE = 26;
// The first schema with the channel's lifetime days.
constexpr int CHANNEL_DAYS_SCHEMA_VERSION = 2;
constexpr int TOLD_EVENTS_SCHEMA_VERSION = 3;

std::shared_ptr<spdlog::logger> logger() { return config::get_logger("kavro"); }

// An SQLite failure, or one of the files around the database; `damaged` when SQLite says the
// file is no database or a damaged one, which is what decides between keeping it aside and
// reporting the error with every file left as it is.
class DatabaseError : public std::runtime_error
{
public:
    explicit DatabaseError(const std::string& message, int code = 0)
        : std::runtime_error(message)
        , m_code(code)
    {
    }
    bool damaged() const { return m_code == SQLITE_CORRUPT_CODE || m_code == SQLITE_NOTADB_CODE; }

private:
    int m_code;
};

DatabaseError error_of(const QSqlError& error)
{
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric);
    std::string text = error.databaseText().toStdString();
    if (text.empty()) {
        text = error.text().trimmed().toStdString();
    }
    return DatabaseError(text.empty() ? std::string("the database cannot be opened") : text, numeric ? code : 0);
}

bool exists_beside(const fs::path& path, const char* suffix)
{
    std::error_code ec;
    auto beside = path;
    beside += suffix;
    return fs::exists(beside, ec);
}

std::string thread_key()
{
    std::ostringstream out;
    out << std::this_thread::get_id();
    return out.str();
}

// One Qt SQL connection, used on the thread that made it and removed with it.
class Connection
{
public:
    enum class Mode { ReadWrite, ReadOnlyInPlace };

    explicit Connection(const fs::path& path, Mode mode = Mode::ReadWrite)
    {
        static std::atomic<std::uint64_t> sequence{0};
        m_name = QString::fromStdString("kavro.history/" + thread_key() + "/" + std::to_string(sequence++) + "/" +
                                        path.string());
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        if (!m_db.isValid()) {
            release();
            throw DatabaseError("Qt SQL has no SQLite driver (the package libqt6sql6-sqlite is missing)");
        }
        if (mode == Mode::ReadOnlyInPlace) {
            // A read-only connection makes the WAL and its index beside a database that has none;
            // "immutable" makes nothing, and is sound while no save is under way, which a WAL file
            // left there would tell: then the WAL is read as it is, its files being there already.
            const bool wal = exists_beside(path, "-wal") && exists_beside(path, "-shm");
            const QString uri = QUrl::fromLocalFile(QString::fromStdString(path.string())).toString(QUrl::FullyEncoded);
            m_db.setDatabaseName(uri + (wal ? QStringLiteral("?mode=ro") : QStringLiteral("?immutable=1")));
            m_db.setConnectOptions(
                QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1").arg(BUSY_TIMEOUT_MS));
        } else {
            m_db.setDatabaseName(QString::fromStdString(path.string()));
            m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BUSY_TIMEOUT_MS));
        }
        if (!m_db.open()) {
            const auto error = error_of(m_db.lastError());
            release();
            throw error;
        }
        if (mode == Mode::ReadWrite) {
            // A commit is on the disk before the save returns, power cut or not.
            run("PRAGMA synchronous = FULL");
        }
    }
    ~Connection() { release(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    QSqlDatabase& db() { return m_db; }

    // A statement that takes no values.
    void run(const std::string& sql)
    {
        QSqlQuery query(m_db);
        if (!query.exec(QString::fromStdString(sql))) {
            throw error_of(query.lastError());
        }
    }

    // The first column of the first row.
    QVariant value(const std::string& sql)
    {
        QSqlQuery query(m_db);
        if (!query.exec(QString::fromStdString(sql))) {
            throw error_of(query.lastError());
        }
        if (!query.next()) {
            if (query.lastError().isValid()) {
                throw error_of(query.lastError());
            }
            return {};
        }
        return query.value(0);
    }

private:
    void release()
    {
        if (m_db.isValid()) {
            m_db.close();
        }
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }

    QString m_name;
    QSqlDatabase m_db;
};

// BEGIN IMMEDIATE: a save takes the write lock before it reads anything, so two writers wait
// for each other (busy timeout) instead of one failing on a lock it cannot upgrade.
class Transaction
{
public:
    explicit Transaction(Connection& connection)
        : m_connection(connection)
    {
        m_connection.run("BEGIN IMMEDIATE");
    }
    ~Transaction()
    {
        if (m_open) {
            QSqlQuery rollback(m_connection.db());
            rollback.exec(QStringLiteral("ROLLBACK"));
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit()
    {
        m_connection.run("COMMIT");
        m_open = false;
    }

private:
    Connection& m_connection;
    bool m_open = true;
};

// ---------------------------------------------------------------------------------------
// The schema: one function per version, each taking the database from the version before.

void create_snapshot_tables(Connection& db)
{
    // Texts that the records hold as "" when unknown are NOT NULL; NULL stands for what a
    // record has no value for at all (a title or subscriber count an older file wrote as null,
    // a channel count it had none of).
    db.run("CREATE TABLE channel_snapshots ("
           " id INTEGER PRIMARY KEY,"
           " timestamp TEXT NOT NULL,"
           " channel_name TEXT NOT NULL,"
           " subscribers INTEGER,"
           " views INTEGER,"
           " videos INTEGER)");
    db.run("CREATE TABLE video_snapshots ("
           " id INTEGER PRIMARY KEY,"
           " timestamp TEXT NOT NULL,"
           " video_id TEXT NOT NULL,"
           " title TEXT,"
           " views INTEGER NOT NULL,"
           " likes INTEGER NOT NULL,"
           " comments INTEGER NOT NULL,"
           " subscribers_gained INTEGER,"
           " publish_date TEXT NOT NULL,"
           " thumbnail_url TEXT NOT NULL,"
           " thumbnail_url_maxres TEXT NOT NULL,"
           " published_at TEXT NOT NULL)");
    db.run("CREATE INDEX video_snapshots_by_video ON video_snapshots (video_id, timestamp)");
    db.run("CREATE INDEX video_snapshots_by_time ON video_snapshots (timestamp)");
    db.run("CREATE INDEX channel_snapshots_by_time ON channel_snapshots (timestamp)");
    // Which JSON files were imported, by content, so that a start interrupted between the
    // import and the renaming of the files never imports them twice.
    db.run("CREATE TABLE imported_files ("
           " name TEXT NOT NULL,"
           " sha256 TEXT NOT NULL,"
           " entries INTEGER NOT NULL,"
           " imported_at TEXT NOT NULL,"
           " PRIMARY KEY (name, sha256))");
}

// The channel's every day, as the lifetime Analytics query gives them; a later query replaces a
// day (Google revises the latest ones). The watch-time columns are NULL where Google gave none.
void create_channel_days_table(Connection& db)
{
    db.run("CREATE TABLE channel_days ("
           " date TEXT PRIMARY KEY,"
           " views INTEGER NOT NULL,"
           " subscribers_gained INTEGER NOT NULL,"
           " subscribers_lost INTEGER NOT NULL,"
           " estimated_minutes_watched REAL,"
           " average_view_duration REAL,"
           " average_view_percentage REAL)");
}

// What was told to the creator, by a key that names each event for good: a second refresh, a
// restart, or the window and the timer in turn read it and never tell an event again.
void create_told_events_tables(Connection& db)
{
    db.run("CREATE TABLE told_events ("
           " key TEXT PRIMARY KEY,"
           " kind TEXT NOT NULL,"
           " at TEXT NOT NULL,"
           " text TEXT NOT NULL)");
    db.run("CREATE INDEX told_events_by_time ON told_events (at)");
    // One row at most: the failed runs in a row of the refresh without a window.
    db.run("CREATE TABLE refresh_failures ("
           " id INTEGER PRIMARY KEY CHECK (id = 1),"
           " runs INTEGER NOT NULL,"
           " started TEXT NOT NULL)");
}

using Migration = void (*)(Connection&);
constexpr std::array<Migration, HISTORY_SCHEMA_VERSION> MIGRATIONS{create_snapshot_tables, create_channel_days_table,
                                                                   create_told_events_tables};

int schema_version(Connection& db) { return db.value("PRAGMA user_version").toInt(); }

void migrate(Connection& db)
{
    Transaction transaction(db);
    // Read under the write lock: another process may have migrated since the caller looked.
    for (int version = schema_version(db); version < HISTORY_SCHEMA_VERSION; ++version) {
        MIGRATIONS.at(static_cast<std::size_t>(version))(db);
    }
    db.run("PRAGMA user_version = " + std::to_string(HISTORY_SCHEMA_VERSION));
    transaction.commit();
}

// ---------------------------------------------------------------------------------------
// Rows.

QString text_value(const std::string& text) { return QString::fromStdString(text); }

QVariant optional_text(const std::optional<std::string>& text)
{
    return text ? QVariant(text_value(*text)) : QVariant();
}

QVariant optional_count(const std::optional<std::int64_t>& count)
{
    return count ? QVariant(static_cast<qlonglong>(*count)) : QVariant();
}

// A channel count as the record holds it: a whole number, or "" for none.
QVariant channel_count(const std::string& text)
{
    if (text.empty()) {
        return {};
    }
    std::int64_t number = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), number);
    if (parsed.ec == std::errc() && parsed.ptr == text.data() + text.size()) {
        return static_cast<qlonglong>(number);
    }
    return text_value(text);
}

std::string stored_text(const QVariant& value)
{
    return value.isNull() ? std::string() : value.toString().toStdString();
}

void insert_channel_snapshots(Connection& db, const std::vector<model::ChannelSnapshot>& snapshots)
{
    QSqlQuery insert(db.db());
    if (!insert.prepare(QStringLiteral("INSERT INTO channel_snapshots (timestamp, channel_name, subscribers, views, "
                                       "videos) VALUES (?, ?, ?, ?, ?)"))) {
        throw error_of(insert.lastError());
    }
    for (const auto& snapshot : snapshots) {
        insert.bindValue(0, text_value(snapshot.timestamp));
        insert.bindValue(1, text_value(snapshot.channel.channel_name));
        insert.bindValue(2, channel_count(snapshot.channel.subscribers));
        insert.bindValue(3, channel_count(snapshot.channel.views));
        insert.bindValue(4, channel_count(snapshot.channel.videos));
        if (!insert.exec()) {
            throw error_of(insert.lastError());
        }
    }
    insert.finish();
}

void insert_video_snapshots(Connection& db, const std::vector<model::VideoSnapshot>& snapshots)
{
    QSqlQuery insert(db.db());
    if (!insert.prepare(QStringLiteral(
            "INSERT INTO video_snapshots (timestamp, video_id, title, views, likes, comments, subscribers_gained, "
            "publish_date, thumbnail_url, thumbnail_url_maxres, published_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))) {
        throw error_of(insert.lastError());
    }
    for (const auto& snapshot : snapshots) {
        const model::VideoRecord& video = snapshot.video;
        insert.bindValue(0, text_value(snapshot.timestamp));
        insert.bindValue(1, text_value(video.video_id));
        insert.bindValue(2, optional_text(video.title));
        insert.bindValue(3, static_cast<qlonglong>(video.views));
        insert.bindValue(4, static_cast<qlonglong>(video.likes));
        insert.bindValue(5, static_cast<qlonglong>(video.comments));
        insert.bindValue(6, optional_count(video.subscribers_gained));
        insert.bindValue(7, text_value(video.publish_date));
        insert.bindValue(8, text_value(video.thumbnail_url));
        insert.bindValue(9, text_value(video.thumbnail_url_maxres));
        insert.bindValue(10, text_value(video.published_at));
        if (!insert.exec()) {
            throw error_of(insert.lastError());
        }
    }
    insert.finish();
}

void visit_channel_snapshots(Connection& db, const std::function<void(const model::ChannelSnapshot&)>& visit)
{
    QSqlQuery select(db.db());
    select.setForwardOnly(true);
    if (!select.exec(QStringLiteral(
            "SELECT timestamp, channel_name, subscribers, views, videos FROM channel_snapshots ORDER BY id"))) {
        throw error_of(select.lastError());
    }
    while (select.next()) {
        model::ChannelSnapshot snapshot;
        snapshot.timestamp = stored_text(select.value(0));
        snapshot.channel.channel_name = stored_text(select.value(1));
        snapshot.channel.subscribers = stored_text(select.value(2));
        snapshot.channel.views = stored_text(select.value(3));
        snapshot.channel.videos = stored_text(select.value(4));
        visit(snapshot);
    }
    if (select.lastError().isValid()) {
        throw error_of(select.lastError());
    }
}

void visit_video_snapshots(Connection& db, const std::function<void(const model::VideoSnapshot&)>& visit,
                           std::optional<double> max_age_days = std::nullopt)
{
    QSqlQuery select(db.db());
    select.setForwardOnly(true);
    const QString columns = QStringLiteral(
        "SELECT timestamp, video_id, title, views, likes, comments, subscribers_gained, publish_date, thumbnail_url, "
        "thumbnail_url_maxres, published_at FROM video_snapshots ");
    bool ran = false;
    if (max_age_days) {
        // SQLite reads the local stamp as UTC: off by the zone's offset, which the caller's margin covers.
        ran = select.prepare(columns +
                             QStringLiteral("WHERE julianday(timestamp) - julianday(CASE WHEN published_at "
                                            "<> '' THEN published_at ELSE publish_date END) <= ? ORDER BY id"));
        if (ran) {
            select.bindValue(0, *max_age_days);
            ran = select.exec();
        }
    } else {
        ran = select.exec(columns + QStringLiteral("ORDER BY id"));
    }
    if (!ran) {
        throw error_of(select.lastError());
    }
    while (select.next()) {
        model::VideoSnapshot snapshot;
        snapshot.timestamp = stored_text(select.value(0));
        model::VideoRecord& video = snapshot.video;
        video.video_id = stored_text(select.value(1));
        const QVariant title = select.value(2);
        video.title = title.isNull() ? std::nullopt : std::optional<std::string>(title.toString().toStdString());
        video.views = select.value(3).toLongLong();
        video.likes = select.value(4).toLongLong();
        video.comments = select.value(5).toLongLong();
        const QVariant gained = select.value(6);
        video.subscribers_gained = gained.isNull() ? std::nullopt : std::optional<std::int64_t>(gained.toLongLong());
        video.publish_date = stored_text(select.value(7));
        video.thumbnail_url = stored_text(select.value(8));
        video.thumbnail_url_maxres = stored_text(select.value(9));
        video.published_at = stored_text(select.value(10));
        visit(snapshot);
    }
    if (select.lastError().isValid()) {
        throw error_of(select.lastError());
    }
}

QVariant optional_real(const std::optional<double>& value) { return value ? QVariant(*value) : QVariant(); }

std::optional<double> stored_real(const QVariant& value)
{
    return value.isNull() ? std::nullopt : std::optional<double>(value.toDouble());
}

void upsert_channel_days(Connection& db, const std::vector<model::ChannelLifetimeDay>& days)
{
    QSqlQuery insert(db.db());
    if (!insert.prepare(QStringLiteral(
            "INSERT OR REPLACE INTO channel_days (date, views, subscribers_gained, subscribers_lost, "
            "estimated_minutes_watched, average_view_duration, average_view_percentage) VALUES (?, ?, ?, ?, ?, ?, ?)"))) {
        throw error_of(insert.lastError());
    }
    for (const auto& day : days) {
        insert.bindValue(0, text_value(day.date));
        insert.bindValue(1, static_cast<qlonglong>(day.views));
        insert.bindValue(2, static_cast<qlonglong>(day.subs_gained));
        insert.bindValue(3, static_cast<qlonglong>(day.subs_lost));
        insert.bindValue(4, optional_real(day.estimated_minutes_watched));
        insert.bindValue(5, optional_real(day.average_view_duration));
        insert.bindValue(6, optional_real(day.average_view_percentage));
        if (!insert.exec()) {
            throw error_of(insert.lastError());
        }
    }
    insert.finish();
}

std::vector<model::ChannelLifetimeDay> select_channel_days(Connection& db, const std::string& first,
                                                           const std::string& last)
{
    QSqlQuery select(db.db());
    select.setForwardOnly(true);
    if (!select.prepare(
            QStringLiteral("SELECT date, views, subscribers_gained, subscribers_lost, estimated_minutes_watched, "
                           "average_view_duration, average_view_percentage FROM channel_days "
                           "WHERE (? = '' OR date >= ?) AND (? = '' OR date <= ?) ORDER BY date"))) {
        throw error_of(select.lastError());
    }
    select.bindValue(0, text_value(first));
    select.bindValue(1, text_value(first));
    select.bindValue(2, text_value(last));
    select.bindValue(3, text_value(last));
    if (!select.exec()) {
        throw error_of(select.lastError());
    }
    std::vector<model::ChannelLifetimeDay> days;
    while (select.next()) {
        model::ChannelLifetimeDay day;
        day.date = stored_text(select.value(0));
        day.views = select.value(1).toLongLong();
        day.subs_gained = select.value(2).toLongLong();
        day.subs_lost = select.value(3).toLongLong();
        day.estimated_minutes_watched = stored_real(select.value(4));
        day.average_view_duration = stored_real(select.value(5));
        day.average_view_percentage = stored_real(select.value(6));
        days.push_back(std::move(day));
    }
    if (select.lastError().isValid()) {
        throw error_of(select.lastError());
    }
    return days;
}

ChannelDaysExtent select_channel_days_extent(Connection& db)
{
    QSqlQuery select(db.db());
    if (!select.exec(QStringLiteral("SELECT count(*), min(date), max(date) FROM channel_days")) || !select.next()) {
        throw error_of(select.lastError());
    }
    return ChannelDaysExtent{select.value(0).toLongLong(), stored_text(select.value(1)), stored_text(select.value(2))};
}

std::vector<ToldEvent> insert_untold_events(Connection& db, const std::vector<ToldEvent>& events)
{
    QSqlQuery insert(db.db());
    if (!insert.prepare(
            QStringLiteral("INSERT OR IGNORE INTO told_events (key, kind, at, text) VALUES (?, ?, ?, ?)"))) {
        throw error_of(insert.lastError());
    }
    std::vector<ToldEvent> claimed;
    for (const auto& event : events) {
        insert.bindValue(0, text_value(event.key));
        insert.bindValue(1, text_value(event.kind));
        insert.bindValue(2, text_value(event.at));
        insert.bindValue(3, text_value(event.text));
        if (!insert.exec()) {
            throw error_of(insert.lastError());
        }
        if (insert.numRowsAffected() == 1) {
            claimed.push_back(event);
        }
    }
    insert.finish();
    return claimed;
}

std::vector<ToldEvent> select_told_events(Connection& db, const std::string& since)
{
    QSqlQuery select(db.db());
    select.setForwardOnly(true);
    if (!select.prepare(
            QStringLiteral("SELECT key, kind, at, text FROM told_events WHERE at >= ? ORDER BY at DESC, rowid DESC"))) {
        throw error_of(select.lastError());
    }
    select.bindValue(0, text_value(since));
    if (!select.exec()) {
        throw error_of(select.lastError());
    }
    std::vector<ToldEvent> events;
    while (select.next()) {
        events.push_back({stored_text(select.value(0)), stored_text(select.value(1)), stored_text(select.value(2)),
                          stored_text(select.value(3))});
    }
    if (select.lastError().isValid()) {
        throw error_of(select.lastError());
    }
    return events;
}

FailureStreak update_refresh_failures(Connection& db, bool failed, const std::string& at)
{
    if (!failed) {
        db.run("DELETE FROM refresh_failures");
        return {};
    }
    QSqlQuery upsert(db.db());
    if (!upsert.prepare(QStringLiteral("INSERT INTO refresh_failures (id, runs, started) VALUES (1, 1, ?) "
                                       "ON CONFLICT (id) DO UPDATE SET runs = runs + 1"))) {
        throw error_of(upsert.lastError());
    }
    upsert.bindValue(0, text_value(at));
    if (!upsert.exec()) {
        throw error_of(upsert.lastError());
    }
    QSqlQuery select(db.db());
    if (!select.exec(QStringLiteral("SELECT runs, started FROM refresh_failures WHERE id = 1")) || !select.next()) {
        throw error_of(select.lastError());
    }
    return {select.value(0).toInt(), stored_text(select.value(1))};
}

std::int64_t row_count(Connection& db, const char* table)
{
    return db.value(std::string("SELECT count(*) FROM ") + table).toLongLong();
}

// ---------------------------------------------------------------------------------------
// Files around the database.

fs::path with_suffix(const fs::path& path, const std::string& suffix)
{
    auto out = path;
    out += suffix;
    return out;
}

bool exists_here(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

void make_owner_only(const fs::path& path)
{
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec || !fs::is_regular_file(status)) {
        return;
    }
    constexpr auto wider = fs::perms::group_all | fs::perms::others_all;
    if ((status.permissions() & wider) != fs::perms::none) {
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    }
}

// So that a rename is on the disk before what depends on it (the JSON files' renaming after
// the database's).
void sync_directory(const fs::path& directory)
{
#ifndef _WIN32
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    (void)directory;
#endif
}

// A new empty file, owner-only from its first moment: SQLite gives its journal and WAL files
// the database's mode.
void create_owner_only_file(const fs::path& path)
{
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) {
        throw DatabaseError(ec.message());
    }
#ifndef _WIN32
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) {
            return;
        }
        throw DatabaseError(std::strerror(errno));
    }
    ::close(fd);
#else
    // The per-user folder's own access rules keep the file to its owner there.
    if (!exists_here(path) && !std::ofstream(path, std::ios::binary)) {
        throw DatabaseError("cannot create the file");
    }
#endif
}

void remove_database_files(const fs::path& path)
{
    std::error_code ec;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        fs::remove(with_suffix(path, suffix), ec);
    }
}

// Removes the oldest kept-aside copies of `path` beyond MAX_DAMAGED_COPIES, each with the WAL
// kept beside it. The names end in a local time stamp that sorts as text.
void prune_damaged_copies(const fs::path& path)
{
    const std::string prefix = path.filename().string() + DAMAGED_SUFFIX;
    std::vector<fs::path> copies;
    std::error_code ec;
    for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        if (name.starts_with(prefix) && !name.ends_with("-wal")) {
            copies.push_back(it->path());
        }
    }
    std::sort(copies.begin(), copies.end());
    for (std::size_t i = 0; i + MAX_DAMAGED_COPIES < copies.size(); ++i) {
        fs::remove(copies[i], ec);
        fs::remove(with_suffix(copies[i], "-wal"), ec);
    }
}

// Renames a file that cannot be read as what it should be to <name>.damaged-<stamp>,
// owner-only. The histories cannot be fetched again, so such a file is never deleted.
fs::path keep_aside(const fs::path& path, const base::Now& now)
{
    const auto stamp = base::current_moment(now).at.toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
    auto aside = with_suffix(path, DAMAGED_SUFFIX + stamp);
    for (int n = 2; exists_here(aside); ++n) {
        aside = with_suffix(path, DAMAGED_SUFFIX + stamp + "-" + std::to_string(n));
    }
    std::error_code ec;
    fs::rename(path, aside, ec);
    if (ec) {
        throw DatabaseError("cannot keep the damaged " + path.string() + " aside: " + ec.message());
    }
    if (fs::is_regular_file(fs::symlink_status(aside, ec))) {
        fs::permissions(aside, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    }
    return aside;
}

void keep_database_aside(const fs::path& path, const std::string& reason, const base::Now& now)
{
    const auto aside = keep_aside(path, now);
    // Under the name SQLite looks for, so that the copy opens with whatever its WAL holds.
    std::error_code ec;
    if (exists_here(with_suffix(path, "-wal"))) {
        fs::rename(with_suffix(path, "-wal"), with_suffix(aside, "-wal"), ec);
    }
    fs::remove(with_suffix(path, "-shm"), ec);
    logger()->warn("{} is not a readable database ({}); kept it as {} and started a new one", path.filename().string(),
                   reason, aside.string());
    prune_damaged_copies(path);
}

// ---------------------------------------------------------------------------------------
// The gate every operation passes: the check of a database file the process has not opened
// yet, the import of the JSON histories, the making of a new database.

// A file as the system knows it. The birth time tells a new file from a deleted one whose inode
// number it reuses (a folder emptied and filled again), where the system keeps one.
struct FileIdentity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t born_seconds = 0;
    std::uint32_t born_nanoseconds = 0;
    auto operator<=>(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identity_of(const fs::path& path)
{
#if defined(STATX_BTIME)
    struct statx info = {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_INO | STATX_BTIME, &info) != 0) {
        return std::nullopt;
    }
    FileIdentity identity{(static_cast<std::uint64_t>(info.stx_dev_major) << 32) | info.stx_dev_minor, info.stx_ino};
    if ((info.stx_mask & STATX_BTIME) != 0) {
        identity.born_seconds = info.stx_btime.tv_sec;
        identity.born_nanoseconds = info.stx_btime.tv_nsec;
    }
    return identity;
#elif !defined(_WIN32)
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
#else
    // No inode to tell files apart: the file at the path is checked once per process.
    return exists_here(path) ? std::optional<FileIdentity>(FileIdentity{}) : std::nullopt;
#endif
}

struct Gate
{
    std::mutex mutex;
    // The files checked and brought to the schema, with the version each has.
    std::map<FileIdentity, int> ready;
};

Gate& gate()
{
    static Gate instance;
    return instance;
}

// One writer at a time inside the process; other processes are kept out by SQLite's lock.
std::mutex& write_mutex()
{
    static std::mutex mutex;
    return mutex;
}

// Brings a database that opens to the current schema in WAL mode; its schema version (a newer
// one stays as it is).
int prepare(const fs::path& path)
{
    Connection db(path);
    int version = schema_version(db);
    if (version < HISTORY_SCHEMA_VERSION) {
        migrate(db);
        version = HISTORY_SCHEMA_VERSION;
    }
    // WAL lets readers (the GUI thread, the sqlite3 shell) read beside a save and never see
    // half of one; the mode is kept in the file.
    if (db.value("PRAGMA journal_mode").toString() != QStringLiteral("wal")) {
        db.value("PRAGMA journal_mode = WAL");
    }
    make_owner_only(path);
    return version;
}

// Opens the file once, checks it and prepares it; a damaged one is kept aside. Errors that say
// nothing about the file (no such folder, read-only, locked, full) leave it where it is.
void check_once(const fs::path& path, const base::Now& now)
{
    auto& ready = gate().ready;
    const auto identity = identity_of(path);
    if (identity && ready.contains(*identity)) {
        return;
    }
    if (base::is_unusable_file(path)) {
        keep_database_aside(path, "not a regular file", now);
        return;
    }
    std::string damage;
    try {
        Connection db(path);
        const QString verdict = db.value("PRAGMA quick_check").toString();
        if (verdict != QStringLiteral("ok")) {
            // Its first finding (after the name of the schema it is in); the copy kept aside tells
            // the rest.
            const auto findings = verdict.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            const auto first = std::find_if(findings.begin(), findings.end(), [](const QString& line) {
                return !line.startsWith(QStringLiteral("***"));
            });
            damage = "quick_check: " + (first == findings.end() ? verdict : *first).trimmed().toStdString();
        }
    } catch (const DatabaseError& error) {
        if (!error.damaged()) {
            throw;
        }
        damage = error.what();
    }
    if (!damage.empty()) {
        keep_database_aside(path, damage, now);
        return;
    }
    const int version = prepare(path);
    if (identity) {
        ready[*identity] = version;
    }
}

void create_database(const fs::path& path)
{
    create_owner_only_file(path);
    const int version = prepare(path);
    if (const auto identity = identity_of(path)) {
        gate().ready[*identity] = version;
    }
}

// A JSON history of an earlier version, read whole.
struct LegacyFile
{
    fs::path path;
    bool channel = false;
    std::string sha256;
    std::vector<model::ChannelSnapshot> channel_snapshots;
    std::vector<model::VideoSnapshot> video_snapshots;
    bool already_imported = false;

    std::size_t entries() const { return channel ? channel_snapshots.size() : video_snapshots.size(); }
};

// The file's snapshots; nothing when it does not read as a history (not a regular file, not
// JSON, too deep, not a list). Throws when it cannot be read at all.
std::optional<LegacyFile> read_legacy_file(const fs::path& path, bool channel)
{
    if (base::is_unusable_file(path)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw DatabaseError("cannot read " + path.string() + ": " + std::strerror(errno));
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw DatabaseError("cannot read " + path.string());
    }
    auto parsed = base::parse_outside_json(bytes);
    if (parsed.is_discarded() || !parsed.is_array()) {
        return std::nullopt;
    }
    LegacyFile file;
    file.path = path;
    file.channel = channel;
    file.sha256 = QCryptographicHash::hash(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                           QCryptographicHash::Sha256)
                      .toHex()
                      .toStdString();
    bytes = std::string();
    if (channel) {
        file.channel_snapshots = read_channel_snapshots(parsed);
    } else {
        file.video_snapshots = read_video_snapshots(parsed);
    }
    return file;
}

bool was_imported(Connection& db, const LegacyFile& file)
{
    QSqlQuery query(db.db());
    query.prepare(QStringLiteral("SELECT count(*) FROM imported_files WHERE name = ? AND sha256 = ?"));
    query.bindValue(0, text_value(file.path.filename().string()));
    query.bindValue(1, text_value(file.sha256));
    if (!query.exec() || !query.next()) {
        throw error_of(query.lastError());
    }
    return query.value(0).toLongLong() > 0;
}

// Every entry of every file in one transaction, each file's count checked, and a record of
// each file; the files already recorded are only marked.
void import_into(Connection& db, std::vector<LegacyFile>& files, const base::Now& now)
{
    Transaction transaction(db);
    for (auto& file : files) {
        file.already_imported = was_imported(db, file);
        if (file.already_imported) {
            continue;
        }
        const char* table = file.channel ? "channel_snapshots" : "video_snapshots";
        const auto before = row_count(db, table);
        if (file.channel) {
            insert_channel_snapshots(db, file.channel_snapshots);
        } else {
            insert_video_snapshots(db, file.video_snapshots);
        }
        const auto added = row_count(db, table) - before;
        if (added != static_cast<std::int64_t>(file.entries())) {
            throw DatabaseError("importing " + file.path.filename().string() + " stored " + std::to_string(added) +
                                " of its " + std::to_string(file.entries()) + " snapshots");
        }
        QSqlQuery record(db.db());
        record.prepare(
            QStringLiteral("INSERT INTO imported_files (name, sha256, entries, imported_at) VALUES (?, ?, ?, ?)"));
        record.bindValue(0, text_value(file.path.filename().string()));
        record.bindValue(1, text_value(file.sha256));
        record.bindValue(2, static_cast<qlonglong>(file.entries()));
        record.bindValue(3, text_value(base::local_timestamp(now)));
        if (!record.exec()) {
            throw error_of(record.lastError());
        }
    }
    transaction.commit();
}

// The database made from the files under a temporary name and renamed into place after the
// commit: a crash or a full disk before that leaves no database, and the next start imports
// again.
void build_from(const fs::path& path, std::vector<LegacyFile>& files, const base::Now& now)
{
    const auto building = with_suffix(path, BUILDING_SUFFIX);
    remove_database_files(building);
    try {
        create_owner_only_file(building);
        {
            Connection db(building);
            migrate(db);
            import_into(db, files, now);
            // In WAL mode before it is in place, so that nothing is written to it there before
            // its first save: a reader that may not write (the sqlite3 shell with -readonly) could
            // not roll back what a start killed meanwhile left half done.
            if (db.value("PRAGMA journal_mode = WAL").toString() != QStringLiteral("wal")) {
                throw DatabaseError("cannot turn WAL on");
            }
        }
        if (exists_here(with_suffix(building, "-journal"))) {
            throw DatabaseError("the import's journal was left behind");
        }
        std::error_code ec;
        fs::rename(building, path, ec);
        if (ec) {
            throw DatabaseError(ec.message());
        }
        remove_database_files(building);  // an empty WAL or index its close may have left
    } catch (...) {
        remove_database_files(building);
        throw;
    }
    sync_directory(path.parent_path());
}

void rename_imported(const LegacyFile& file)
{
    auto target = with_suffix(file.path, IMPORTED_SUFFIX);
    for (int n = 2; exists_here(target); ++n) {
        target = with_suffix(file.path, std::string(IMPORTED_SUFFIX) + "-" + std::to_string(n));
    }
    std::error_code ec;
    fs::rename(file.path, target, ec);
    if (ec) {
        // The database records the file as imported: the next start renames it.
        logger()->warn("Cannot rename the imported {}: {}", file.path.string(), ec.message());
        return;
    }
    make_owner_only(target);
    if (file.already_imported) {
        logger()->info("{} was imported before; kept it as {}", file.path.filename().string(),
                       target.filename().string());
    } else {
        logger()->info("Imported {} {} snapshots from {} into {}; kept the file as {}", file.entries(),
                       file.channel ? "channel" : "video", file.path.filename().string(),
                       config::history_database_path().filename().string(), target.filename().string());
    }
}

// The JSON histories of earlier versions into the database (a new one when there is none).
// Throws when they cannot be imported; the files are then as they were.
void import_legacy_files(const fs::path& path, const base::Now& now)
{
    std::vector<LegacyFile> files;
    for (const bool channel : {true, false}) {
        const auto legacy = channel ? config::channel_history_path() : config::video_history_path();
        if (!exists_here(legacy)) {
            continue;
        }
        auto file = read_legacy_file(legacy, channel);
        if (!file) {
            const auto aside = keep_aside(legacy, now);
            logger()->warn("{} does not read as a history; kept it as {} and did not import it",
                           legacy.filename().string(), aside.string());
            prune_damaged_copies(legacy);
            continue;
        }
        files.push_back(std::move(*file));
    }
    if (files.empty()) {
        return;
    }
    if (exists_here(path)) {
        Connection db(path);
        import_into(db, files, now);
    } else {
        build_from(path, files, now);
        create_database(path);  // checks in the built file and turns WAL on
    }
    sync_directory(path.parent_path());
    for (const auto& file : files) {
        rename_imported(file);
    }
    sync_directory(path.parent_path());
}

enum class Purpose { Read, Write };

struct Opened
{
    std::unique_ptr<Connection> connection;  // none: no database (yet)
    bool read_json_files = false;            // the JSON histories could not be imported
};

Opened open_history(Purpose purpose, const base::Now& now)
{
    const auto path = config::history_database_path();
    std::lock_guard lock(gate().mutex);
    // SQLite writes through a link to wherever it leads; before a save the link goes and a
    // database of its own is made in its place.
    for (const auto& file : {path, fs::path(path.string() + "-wal"), fs::path(path.string() + "-shm")}) {
        if (purpose == Purpose::Write && base::remove_symlink(file)) {
            logger()->warn("{} was a symbolic link; it is replaced by a regular file and its target left untouched",
                           file.string());
        }
    }
    if (exists_here(path)) {
        check_once(path, now);
    }
    Opened opened;
    try {
        import_legacy_files(path, now);
    } catch (const std::exception& error) {
        if (purpose == Purpose::Write) {
            throw DatabaseError(std::string("cannot import the JSON histories: ") + error.what());
        }
        logger()->error("Cannot import the JSON histories into {}: {}", path.string(), error.what());
        opened.read_json_files = !exists_here(path);
        if (opened.read_json_files) {
            return opened;
        }
    }
    if (!exists_here(path)) {
        if (purpose == Purpose::Read) {
            return opened;
        }
        create_database(path);
    }
    const auto identity = identity_of(path);
    const auto known = identity ? gate().ready.find(*identity) : gate().ready.end();
    if (purpose == Purpose::Write && known != gate().ready.end() && known->second > HISTORY_SCHEMA_VERSION) {
        throw DatabaseError("it was made by a newer version of Kavro (schema " + std::to_string(known->second) +
                            "), which this version reads but does not change");
    }
    opened.connection = std::make_unique<Connection>(path);
    return opened;
}

template <typename Insert>
void append(const Insert& insert, const base::Now& now)
{
    const auto path = config::history_database_path();
    try {
        std::lock_guard lock(write_mutex());
        auto opened = open_history(Purpose::Write, now);
        Transaction transaction(*opened.connection);
        insert(*opened.connection);
        transaction.commit();
    } catch (const DatabaseError& error) {
        throw base::FileWriteError("Cannot write " + path.string() + ": " + error.what());
    } catch (const fs::filesystem_error& error) {
        throw base::FileWriteError("Cannot write " + path.string() + ": " + error.code().message());
    }
}

// Ends a visit whose visitor failed; no std::exception, so the store's own handler lets it by.
struct VisitStopped
{
};

// Hands every stored snapshot to `visit` in the order saved, one row at a time; from the JSON file
// while it cannot be imported yet. A failure to read is logged and ends the visit; a failure of
// `visit` itself reaches the caller.
template <typename Snapshot, typename Visit, typename ReadJson>
void visit_stored(const Visit& visit_rows, const ReadJson& read_json, const fs::path& json_path,
                  const std::function<void(const Snapshot&)>& visit)
{
    std::exception_ptr visitor_failure;
    const std::function<void(const Snapshot&)> guarded = [&](const Snapshot& snapshot) {
        try {
            visit(snapshot);
        } catch (...) {
            visitor_failure = std::current_exception();
            throw VisitStopped{};
        }
    };
    const auto path = config::history_database_path();
    try {
        auto opened = open_history(Purpose::Read, std::nullopt);
        if (opened.read_json_files) {
            for (const auto& snapshot :
                 read_json(base::read_json_file(json_path).value_or(nlohmann::ordered_json::array()))) {
                guarded(snapshot);
            }
        } else if (opened.connection) {
            visit_rows(*opened.connection, guarded);
        }
    } catch (const VisitStopped&) {
        // The visitor's own failure is rethrown below.
    } catch (const std::exception& error) {
        logger()->error("Cannot read {}: {}", path.string(), error.what());
    }
    if (visitor_failure) {
        std::rethrow_exception(visitor_failure);
    }
}

}  // namespace

void append_channel_snapshot(const model::ChannelSnapshot& snapshot, const base::Now& now)
{
    append([&snapshot](Connection& db) { insert_channel_snapshots(db, {snapshot}); }, now);
}

void append_video_snapshots(const std::vector<model::VideoSnapshot>& snapshots, const base::Now& now)
{
    append([&snapshots](Connection& db) { insert_video_snapshots(db, snapshots); }, now);
}

void for_each_channel_snapshot(const std::function<void(const model::ChannelSnapshot&)>& visit)
{
    visit_stored<model::ChannelSnapshot>(
        visit_channel_snapshots, [](const nlohmann::ordered_json& json) { return read_channel_snapshots(json); },
        config::channel_history_path(), visit);
}

void for_each_video_snapshot(const std::function<void(const model::VideoSnapshot&)>& visit)
{
    visit_stored<model::VideoSnapshot>(
        [](Connection& db, const std::function<void(const model::VideoSnapshot&)>& rows) {
            visit_video_snapshots(db, rows);
        },
        [](const nlohmann::ordered_json& json) { return read_video_snapshots(json); }, config::video_history_path(),
        visit);
}

void save_channel_days(const std::vector<model::ChannelLifetimeDay>& days, const base::Now& now)
{
    append([&days](Connection& db) { upsert_channel_days(db, days); }, now);
}

namespace {

// What `read` returns from the database, or `fallback` when there is none or it cannot be read
// (logged). Read in place, as the report reads: the channel's days are asked for on the GUI
// thread (the Dashboard, the History view), where the first open's check, import and migration
// would cost a pass over every snapshot; those are a save's work, and a database too old for the
// days has none to give.
template <typename Result, typename Read>
Result read_stored(const Read& read, Result fallback)
{
    const auto path = config::history_database_path();
    try {
        if (!exists_here(path)) {
            return fallback;
        }
        Connection db(path, Connection::Mode::ReadOnlyInPlace);
        if (schema_version(db) >= CHANNEL_DAYS_SCHEMA_VERSION) {
            return read(db);
        }
    } catch (const std::exception& error) {
        logger()->error("Cannot read {}: {}", path.string(), error.what());
    }
    return fallback;
}

}  // namespace

std::vector<model::ChannelLifetimeDay> stored_channel_days(const std::string& first, const std::string& last)
{
    return read_stored<std::vector<model::ChannelLifetimeDay>>(
        [&](Connection& db) { return select_channel_days(db, first, last); }, {});
}

ChannelDaysExtent stored_channel_days_extent()
{
    return read_stored<ChannelDaysExtent>(select_channel_days_extent, {});
}

std::vector<ToldEvent> claim_untold_events(const std::vector<ToldEvent>& events, const base::Now& now)
{
    std::vector<ToldEvent> claimed;
    append([&](Connection& db) { claimed = insert_untold_events(db, events); }, now);
    return claimed;
}

FailureStreak record_refresh_outcome(bool failed, const std::string& at, const base::Now& now)
{
    FailureStreak streak;
    append([&](Connection& db) { streak = update_refresh_failures(db, failed, at); }, now);
    return streak;
}

std::vector<ToldEvent> read_told_events_in_place(const std::string& since)
{
    const auto path = config::history_database_path();
    try {
        if (!exists_here(path)) {
            return {};
        }
        Connection db(path, Connection::Mode::ReadOnlyInPlace);
        if (schema_version(db) < TOLD_EVENTS_SCHEMA_VERSION) {
            return {};
        }
        return select_told_events(db, since);
    } catch (const std::exception& error) {
        logger()->error("Cannot read {}: {}", path.string(), error.what());
    }
    return {};
}

void read_history_in_place(const std::function<void(const model::VideoSnapshot&)>& visit_video,
                           std::vector<model::ChannelLifetimeDay>* channel_days)
{
    const auto path = config::history_database_path();
    try {
        if (!exists_here(path)) {
            if (visit_video && exists_here(config::video_history_path())) {
                const auto json = base::read_json_file(config::video_history_path());
                for (const auto& snapshot : read_video_snapshots(json.value_or(nlohmann::ordered_json::array()))) {
                    visit_video(snapshot);
                }
            }
            return;
        }
        Connection db(path, Connection::Mode::ReadOnlyInPlace);
        const int version = schema_version(db);
        if (version < 1) {
            return;
        }
        if (visit_video) {
            visit_video_snapshots(db, visit_video);
        }
        if (channel_days != nullptr && version >= CHANNEL_DAYS_SCHEMA_VERSION) {
            *channel_days = select_channel_days(db, {}, {});
        }
    } catch (const std::exception& error) {
        logger()->error("Cannot read {}: {}", path.string(), error.what());
    }
}

void for_each_young_video_snapshot(double max_age_days, const std::function<void(const model::VideoSnapshot&)>& visit)
{
    visit_stored<model::VideoSnapshot>(
        [max_age_days](Connection& db, const std::function<void(const model::VideoSnapshot&)>& rows) {
            visit_video_snapshots(db, rows, max_age_days);
        },
        [](const nlohmann::ordered_json& json) { return read_video_snapshots(json); }, config::video_history_path(),
        visit);
}

namespace {

std::string_view column_text(sqlite3_stmt* statement, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text == nullptr ? std::string_view()
                           : std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

// The rows through the connection's own SQLite handle.
void visit_growth_rows(Connection& db, const std::function<void(const VideoGrowthRow&)>& visit)
{
    const QVariant handle = db.db().driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        throw DatabaseError("Qt SQL gave no SQLite handle");
    }
    sqlite3* sqlite = *static_cast<sqlite3* const*>(handle.constData());
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(sqlite,
                           "SELECT video_id, timestamp, views, title, publish_date, published_at FROM video_snapshots "
                           "ORDER BY id",
                           -1, &statement, nullptr) != SQLITE_OK) {
        throw DatabaseError(sqlite3_errmsg(sqlite), sqlite3_errcode(sqlite));
    }
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalize(statement, sqlite3_finalize);
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        VideoGrowthRow row;
        row.video_id = column_text(statement, 0);
        row.timestamp = column_text(statement, 1);
        row.views = sqlite3_column_int64(statement, 2);
        if (sqlite3_column_type(statement, 3) != SQLITE_NULL) {
            row.title = column_text(statement, 3);
        }
        row.publish_date = column_text(statement, 4);
        row.published_at = column_text(statement, 5);
        visit(row);
    }
    if (step != SQLITE_DONE) {
        throw DatabaseError(sqlite3_errmsg(sqlite), sqlite3_errcode(sqlite));
    }
}

}  // namespace

void read_growth_in_place(const std::function<void(const VideoGrowthRow&)>& visit_video,
                          std::vector<model::ChannelLifetimeDay>* channel_days)
{
    const auto path = config::history_database_path();
    if (!exists_here(path)) {
        read_history_in_place(
            [&visit_video](const model::VideoSnapshot& snapshot) {
                const model::VideoRecord& video = snapshot.video;
                visit_video(VideoGrowthRow{video.video_id, snapshot.timestamp, video.views,
                                           video.title ? std::optional<std::string_view>(*video.title) : std::nullopt,
                                           video.publish_date, video.published_at});
            },
            channel_days);
        return;
    }
    try {
        Connection db(path, Connection::Mode::ReadOnlyInPlace);
        const int version = schema_version(db);
        if (version < 1) {
            return;
        }
        visit_growth_rows(db, visit_video);
        if (channel_days != nullptr && version >= CHANNEL_DAYS_SCHEMA_VERSION) {
            *channel_days = select_channel_days(db, {}, {});
        }
    } catch (const std::exception& error) {
        logger()->error("Cannot read {}: {}", path.string(), error.what());
    }
}

std::vector<model::ChannelSnapshot> stored_channel_snapshots()
{
    std::vector<model::ChannelSnapshot> snapshots;
    for_each_channel_snapshot([&snapshots](const model::ChannelSnapshot& snapshot) { snapshots.push_back(snapshot); });
    return snapshots;
}

std::vector<model::VideoSnapshot> stored_video_snapshots()
{
    std::vector<model::VideoSnapshot> snapshots;
    for_each_video_snapshot([&snapshots](const model::VideoSnapshot& snapshot) { snapshots.push_back(snapshot); });
    return snapshots;
}

}  // namespace kavro::store
