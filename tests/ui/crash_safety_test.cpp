#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "app/refresh_job.h"
#include "app/workers.h"
#include "config/config.h"
#include "fake_google/fake_google_service.h"
#include "report/report.h"
#include "store/cache_payload.h"
#include "store/data_manager.h"
#include "support/fake_credentials.h"
#include "ui/components/kpi_card.h"
#include "ui/main_window.h"
#include "ui/main_window_views.h"
#include "ui/tabs/dashboard.h"
#include "ui/tabs/video_intelligence.h"

namespace app = kavro::app;

// A child process refreshes in a loop against its own fake Google service: a refresh, a
// load-more saved as the window saves it, a video's detail. The test kills it with SIGKILL,
// half the time at a random moment and half the time just as the saves begin, over a long
// video history, and after every kill reads each data file strictly: a cache file that exists
// is one whole JSON document of its expected shape, the history database passes its integrity
// check, and the histories never lose entries.
// The last step opens the data the way the next start does. The kills are shared among
// lineages, each with its own folders and child, which ctest runs side by side.
//
// KAVRO_CRASH_SEED=<n> repeats a lineage's kill moments (as fractions of its first cycle).

using ordered_json = nlohmann::ordered_json;

namespace {

constexpr const char* CHILD_MODE_ENV = "KAVRO_REFRESH_LOOP_CHILD";
constexpr const char* READY_LINE = "refresh loop running";
// Printed just before the saves of a refresh (its "Saving…" step) and of a load-more.
constexpr const char* SAVING_LINE = "saving";
constexpr int LINEAGES = 3;
constexpr int KILLS_PER_LINEAGE = 7;
// Kills at a random moment fall within this many of the first child's cycle (refresh,
// load-more, a video's analytics) over the seeded history, timed on this machine: every
// step of a cycle is in reach however fast or slow the build, with no wait spent past it.
constexpr double KILL_WINDOW_CYCLES = 1.25;
// Kills aimed at the saves land this soon after the child announces them.
constexpr int MAX_SAVE_KILL_DELAY_MS = 250;
// Kills on a seen change wait for the first to this many changes of the data directory.
constexpr int MAX_CHANGES_BEFORE_KILL = 6;
// A history as long as years of use make it.
constexpr int SEEDED_HISTORY_ENTRIES = 20000;

// The child: runs until killed. Any failure ends it with status 3, which the test reports.
int run_refresh_loop()
{
    try {
        kavro::fake_google::FakeGoogleService fake;
        fake.start(0);
        kavro::config::Settings settings = kavro::config::settings();
        settings.GOOGLE_BASE_URL = fake.base_url().toStdString();
        kavro::config::override_settings(settings);
        kavro::config::ensure_dirs();

        kavro::auth::Credentials creds = kavro::test::credentials_from(fake);

        std::cout << READY_LINE << std::endl;
        const int page_size = kavro::config::video_page_size();
        for (std::size_t cycle = 0;; ++cycle) {
            const auto count = kavro::app::refresh_target_count(kavro::store::load_recent_videos_cache(), page_size);
            kavro::app::run_refresh_job(creds, count.target, [](const kavro::app::ProgressPayload& payload) {
                if (kavro::app::interpret_progress(payload).percent == kavro::app::SAVING_PERCENT) {
                    std::cout << SAVING_LINE << std::endl;
                }
            });

            const auto cache = kavro::store::load_recent_videos_cache();
            if (!cache || !cache->videos || cache->videos->empty()) {
                throw std::runtime_error("the refresh left no recent-videos cache");
            }
            if (cache->next_page_token) {
                const auto page = kavro::app::run_load_more_job(creds, page_size, *cache->next_page_token, {});
                std::cout << SAVING_LINE << std::endl;
                kavro::app::save_loaded_page(page);
            }
            const auto& video = (*cache->videos)[cycle % cache->videos->size()];
            kavro::ui::fetch_video_analytics(creds, video.video_id);
            std::cout << "cycle " << cycle << std::endl;
        }
    } catch (const std::exception& error) {
        std::cerr << "refresh loop failed: " << error.what() << std::endl;
        return 3;
    }
}

bool has_keys(const ordered_json& object, std::initializer_list<const char*> keys)
{
    if (!object.is_object()) {
        return false;
    }
    for (const char* key : keys) {
        if (!object.contains(key)) {
            return false;
        }
    }
    return true;
}

bool is_text(const ordered_json& object, const char* key) { return object.at(key).is_string(); }

bool is_count(const ordered_json& object, const char* key) { return object.at(key).is_number_integer(); }

bool is_video_record(const ordered_json& video)
{
    return has_keys(video, {"title", "views", "likes", "comments", "subscribers_gained", "publish_date", "video_id",
                            "thumbnail_url", "thumbnail_url_maxres"}) &&
           is_text(video, "video_id") && !video.at("video_id").get<std::string>().empty() && is_count(video, "views");
}

bool is_day_rows(const ordered_json& rows, std::initializer_list<const char*> keys)
{
    if (!rows.is_array() || rows.size() != 28) {
        return false;
    }
    for (const auto& row : rows) {
        if (!has_keys(row, keys) || !is_text(row, "date")) {
            return false;
        }
        for (const char* key : keys) {
            if (std::string(key) != "date" && !is_count(row, key)) {
                return false;
            }
        }
    }
    return true;
}

bool is_cache_envelope(const ordered_json& doc)
{
    return has_keys(doc, {"updated_at", "data"}) && is_text(doc, "updated_at") &&
           kavro::store::parse_iso_datetime(doc.at("updated_at")).has_value();
}

// Empty when the document has the shape its file promises; else what is wrong.
QString shape_problem(const std::string& name, const ordered_json& doc)
{
    if (name == kavro::store::CHANNEL_HISTORY_FILE) {
        if (!doc.is_array() || doc.empty()) {
            return QStringLiteral("not a non-empty array");
        }
        for (const auto& entry : doc) {
            if (!has_keys(entry, {"timestamp", "channel_name", "subscribers", "views", "videos"}) ||
                !is_text(entry, "timestamp") || !is_count(entry, "views")) {
                return QStringLiteral("an entry is not a channel snapshot");
            }
        }
        return {};
    }
    if (name == kavro::store::VIDEO_HISTORY_FILE) {
        if (!doc.is_array() || doc.empty()) {
            return QStringLiteral("not a non-empty array");
        }
        for (const auto& entry : doc) {
            if (!has_keys(entry, {"timestamp"}) || !is_video_record(entry)) {
                return QStringLiteral("an entry is not a video snapshot");
            }
        }
        return {};
    }
    if (name == kavro::store::CHANNEL_28D_CACHE_FILE) {
        if (!is_cache_envelope(doc) || !is_day_rows(doc.at("data"), {"date", "views", "subs_gained", "subs_lost"})) {
            return QStringLiteral("not a dated cache of 28 channel days");
        }
        return {};
    }
    if (name == kavro::store::RECENT_VIDEOS_CACHE_FILE) {
        if (!is_cache_envelope(doc) || !doc.contains("next_page_token") ||
            !(doc.at("next_page_token").is_string() || doc.at("next_page_token").is_null()) ||
            !doc.at("data").is_array() || doc.at("data").empty()) {
            return QStringLiteral("not a dated cache of videos with a cursor");
        }
        for (const auto& video : doc.at("data")) {
            if (!is_video_record(video)) {
                return QStringLiteral("an entry is not a video record");
            }
        }
        return {};
    }
    if (name == kavro::store::VIDEO_28D_CACHE_FILE) {
        if (!doc.is_object() || doc.empty()) {
            return QStringLiteral("not a non-empty map");
        }
        for (const auto& [video_id, entry] : doc.items()) {
            if (!is_cache_envelope(entry) || !is_day_rows(entry.at("data"), {"date", "views", "likes", "comments"})) {
                return QString::fromStdString("the entry of " + video_id + " is not a dated cache of 28 video days");
            }
        }
        return {};
    }
    return QStringLiteral("unexpected file");
}

const std::string DATA_FILES[] = {kavro::store::CHANNEL_28D_CACHE_FILE, kavro::store::RECENT_VIDEOS_CACHE_FILE,
                                  kavro::store::VIDEO_28D_CACHE_FILE};

// A statement's first value through a connection of the test's own, as the sqlite3 shell reads.
QString database_says(const char* sql)
{
    const QString name = QStringLiteral("crash-safety-probe");
    QString answer;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QString::fromStdString(kavro::config::history_database_path().string()));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QSqlQuery query(db);
        if (!db.open() || !query.exec(QString::fromLatin1(sql)) || !query.next()) {
            answer = QStringLiteral("no answer: ") + query.lastError().text() + db.lastError().text();
        } else {
            answer = query.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return answer;
}

// What a poll can tell of each directory entry: name, inode, size and modification time.
using DirectoryStamps = std::vector<std::tuple<std::string, ino_t, off_t, std::int64_t>>;

DirectoryStamps stamps_of(const std::filesystem::path& dir)
{
    DirectoryStamps stamps;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        struct stat info
        {
        };
        if (::stat(entry.path().c_str(), &info) == 0) {
            stamps.emplace_back(entry.path().filename().string(), info.st_ino, info.st_size,
                                static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec);
        }
    }
    std::sort(stamps.begin(), stamps.end());
    return stamps;
}

// The strict reading of a data file: none when absent; throws when it is not one JSON document.
std::optional<ordered_json> read_strictly(const std::filesystem::path& path)
{
    QFile file(QString::fromStdString(path.string()));
    if (!file.exists()) {
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot open " + path.string());
    }
    return ordered_json::parse(file.readAll().toStdString());
}

// A history as the typed load reads it from the database, in its entry form.
template <typename Snapshot>
ordered_json history_json(const std::vector<Snapshot>& history)
{
    ordered_json entries = ordered_json::array();
    for (const auto& snapshot : history) {
        entries.push_back(kavro::store::to_json(snapshot));
    }
    return entries;
}

}  // namespace

class CrashSafetyTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_logs.isValid());
        qputenv("PROJECT_KAVRO_HOME", m_logs.path().toUtf8());
    }

    void sigkill_during_refreshes_leaves_every_file_whole_data()
    {
        QTest::addColumn<int>("lineage");
        for (int lineage = 1; lineage <= LINEAGES; ++lineage) {
            QTest::addRow("lineage-%d", lineage) << lineage;
        }
    }

    void sigkill_during_refreshes_leaves_every_file_whole()
    {
        QFETCH(const int, lineage);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const kavro::config::Settings previous = kavro::config::settings();
        kavro::config::Settings settings = previous;
        settings.USER_CONFIG_DIR = home.path().toStdString();
        settings.USER_DATA_DIR = settings.USER_CONFIG_DIR / "data";
        kavro::config::override_settings(settings);
        const std::filesystem::path data_dir = kavro::config::data_dir();

        bool seeded = false;
        quint32 seed = static_cast<quint32>(qEnvironmentVariableIntValue("KAVRO_CRASH_SEED", &seeded));
        if (!seeded) {
            seed = QRandomGenerator::global()->generate();
        }
        QRandomGenerator random(seed);
        qInfo("kill moments from KAVRO_CRASH_SEED=%u", seed);
        // The child logs to standard error too; a pipe nobody reads would stall it.
        const QString child_errors = m_logs.filePath(QStringLiteral("refresh-loop-%1-stderr.txt").arg(lineage));
        const auto errors_of_child = [&child_errors] {
            QFile file(child_errors);
            return file.open(QIODevice::ReadOnly) ? file.readAll().right(2000) : QByteArray();
        };

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(CHILD_MODE_ENV), QStringLiteral("1"));
        environment.insert(QStringLiteral("PROJECT_KAVRO_HOME"), home.path());
        environment.remove(QString::fromLatin1(kavro::config::GOOGLE_BASE_URL_ENV));

        std::vector<kavro::model::VideoRecord> seeded_history(SEEDED_HISTORY_ENTRIES);
        for (int i = 0; i < SEEDED_HISTORY_ENTRIES; ++i) {
            auto& video = seeded_history[static_cast<std::size_t>(i)];
            video.title = "Earlier upload " + std::to_string(i);
            video.views = 1000 + i;
            video.likes = 10;
            video.comments = 1;
            video.subscribers_gained = 2;
            video.publish_date = "2023-01-01";
            video.video_id = "earlier" + std::to_string(i);
        }
        kavro::store::save_video_data(seeded_history);

        std::map<std::string, std::size_t> history_sizes;
        std::map<std::string, bool> existed;
        int cycles = 0;
        int kill_window_ms = 1;
        for (int kill = 0; kill < KILLS_PER_LINEAGE; ++kill) {
            QProcess child;
            child.setProcessEnvironment(environment);
            child.setProgram(QCoreApplication::applicationFilePath());
            child.setStandardErrorFile(child_errors);
            child.start();
            QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));
            QDeadlineTimer ready(20000);
            while (!child.canReadLine() && child.state() == QProcess::Running && !ready.hasExpired()) {
                child.waitForReadyRead(100);
            }
            QVERIFY2(child.canReadLine(), errors_of_child().constData());
            QCOMPARE(child.readLine().trimmed(), QByteArray(READY_LINE));

            // A third of the kills fall anywhere, a third soon after the child announces its
            // saves, and a third the moment a data file is seen changing, mid-write if a
            // write were not atomic.
            if (kill == 0) {
                // The first child finishes one whole cycle before its kill, however slow the
                // build (a sanitizer's is several times slower): every file then exists and
                // the later kills show what each does to a file already there.
                QDeadlineTimer first_cycle(120000);
                QElapsedTimer cycle_time;
                cycle_time.start();
                bool cycled = false;
                while (!cycled && child.state() == QProcess::Running && !first_cycle.hasExpired()) {
                    if (!child.canReadLine()) {
                        child.waitForReadyRead(50);
                        continue;
                    }
                    const QByteArray line = child.readLine().trimmed();
                    cycled = line.startsWith("cycle ");
                    cycles += cycled ? 1 : 0;
                }
                QVERIFY2(cycled, errors_of_child().constData());
                kill_window_ms = std::max(
                    1, static_cast<int>(static_cast<double>(cycle_time.elapsed()) * KILL_WINDOW_CYCLES));
                qInfo("a cycle takes %lld ms; random kills within %d ms of the start", cycle_time.elapsed(),
                      kill_window_ms);
                QThread::msleep(random.bounded(kill_window_ms));
            } else if (kill % 3 == 0) {
                QThread::msleep(random.bounded(kill_window_ms));
            } else if (kill % 3 == 1) {
                QDeadlineTimer saving(20000);
                bool announced = false;
                while (!announced && child.state() == QProcess::Running && !saving.hasExpired()) {
                    if (!child.canReadLine()) {
                        child.waitForReadyRead(50);
                        continue;
                    }
                    const QByteArray line = child.readLine().trimmed();
                    announced = line == SAVING_LINE;
                    cycles += line.startsWith("cycle ") ? 1 : 0;
                }
                QVERIFY2(announced, errors_of_child().constData());
                QThread::msleep(random.bounded(MAX_SAVE_KILL_DELAY_MS));
            } else {
                const int wanted = 1 + static_cast<int>(random.bounded(MAX_CHANGES_BEFORE_KILL));
                int seen = 0;
                auto last = stamps_of(data_dir);
                QDeadlineTimer changing(20000);
                while (seen < wanted && child.state() == QProcess::Running && !changing.hasExpired()) {
                    auto now = stamps_of(data_dir);
                    if (now != last) {
                        ++seen;
                        last = std::move(now);
                    }
                }
                QVERIFY2(seen == wanted, errors_of_child().constData());
            }
            QVERIFY2(child.state() == QProcess::Running, errors_of_child().constData());
            child.kill();
            QVERIFY(child.waitForFinished(10000));
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
            cycles += static_cast<int>(child.readAllStandardOutput().count("cycle "));

            for (const auto& name : DATA_FILES) {
                std::optional<ordered_json> doc;
                try {
                    doc = read_strictly(data_dir / name);
                } catch (const std::exception& error) {
                    QFAIL(qPrintable(
                        QString::fromStdString(name + " after kill " + std::to_string(kill) + ": " + error.what())));
                }
                if (!doc) {
                    QVERIFY2(!existed[name], (name + " disappeared").c_str());
                    continue;
                }
                existed[name] = true;
                const QString problem = shape_problem(name, *doc);
                QVERIFY2(problem.isEmpty(), qPrintable(QString::fromStdString(name + ": ") + problem));
            }
            const bool database_exists = std::filesystem::exists(kavro::config::history_database_path());
            QVERIFY2(database_exists || !existed[kavro::store::HISTORY_DATABASE_FILE], "the database disappeared");
            existed[kavro::store::HISTORY_DATABASE_FILE] = database_exists;
            for (const auto& [name, doc] : {std::pair{std::string(kavro::store::CHANNEL_HISTORY_FILE),
                                                      history_json(kavro::store::load_channel_history())},
                                            std::pair{std::string(kavro::store::VIDEO_HISTORY_FILE),
                                                      history_json(kavro::store::load_video_history())}}) {
                if (doc.empty() && history_sizes[name] == 0) {
                    continue;  // not saved yet
                }
                const QString problem = shape_problem(name, doc);
                QVERIFY2(problem.isEmpty(), qPrintable(QString::fromStdString(name + ": ") + problem));
                QVERIFY2(doc.size() >= history_sizes[name], (name + " lost entries").c_str());
                history_sizes[name] = doc.size();
            }
            QCOMPARE(database_says("PRAGMA integrity_check"), QStringLiteral("ok"));
        }
        qInfo("%d cycles completed between %d kills", cycles, KILLS_PER_LINEAGE);
        // A kill between QSaveFile's link and rename can leave a complete copy beside the file.
        for (const auto& entry : std::filesystem::directory_iterator(data_dir)) {
            const std::string name = entry.path().filename().string();
            if (std::find(std::begin(DATA_FILES), std::end(DATA_FILES), name) == std::end(DATA_FILES)) {
                qInfo("left in the data directory: %s", name.c_str());
            }
        }
        for (const auto& name : DATA_FILES) {
            QVERIFY2(existed[name], (name + " was never written; the kills came too early").c_str());
        }
        QVERIFY2(history_sizes[kavro::store::CHANNEL_HISTORY_FILE] > 0, "no refresh saved; the kills came too early");

        // The next start: the loads see exactly what is on disk, and everything built from it works.
        QCOMPARE(QString::number(kavro::store::load_channel_history().size()),
                 database_says("SELECT count(*) FROM channel_snapshots"));
        QCOMPARE(QString::number(kavro::store::load_video_history().size()),
                 database_says("SELECT count(*) FROM video_snapshots"));
        const auto channel_cache = kavro::store::load_channel_28d_cache();
        QVERIFY(channel_cache);
        QVERIFY(*read_strictly(kavro::config::channel_28d_cache_path()) == kavro::store::to_json(*channel_cache));
        QCOMPARE(channel_cache->series.size(), std::size_t{28});
        const auto recent = kavro::store::load_recent_videos_cache();
        QVERIFY(recent);
        QVERIFY(*read_strictly(kavro::config::recent_videos_cache_path()) == kavro::store::to_json(*recent));
        const ordered_json video_map = *read_strictly(kavro::config::video_28d_cache_path());
        for (const auto& [video_id, entry] : video_map.items()) {
            const auto loaded = kavro::store::load_video_28d_cache(video_id);
            QVERIFY(loaded);
            QVERIFY(kavro::store::to_json(*loaded) == entry);
        }

        const QDateTime now = QDateTime::currentDateTime();
        const auto report = kavro::report::compute_report(kavro::report::load_report_inputs(now));
        QVERIFY(report.channel && report.videos);
        QVERIFY(!kavro::report::render_report_text(report).empty());

        {
            kavro::ui::MainWindow window(nullptr, kavro::ui::default_main_window_views());
            QTRY_VERIFY(qobject_cast<kavro::ui::VideoIntelligenceTab*>(window.video_intelligence_tab)->card_count() >
                        0);
            QVERIFY(window.dashboard_tab->views_card->value_label->text() != QStringLiteral("-"));
        }
        QTRY_COMPARE(kavro::app::Worker::alive_count(), std::size_t{0});
        kavro::config::override_settings(previous);
    }

private:
    QTemporaryDir m_logs;
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(CHILD_MODE_ENV)) {
        QCoreApplication app(argc, argv);
        return run_refresh_loop();
    }
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    CrashSafetyTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "crash_safety_test.moc"
