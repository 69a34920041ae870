#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>

#include "auth/credentials.h"
#include "base/number_format.h"
#include "config/config.h"
#include "engines/daily_series.h"
#include "fake_google/fake_google_service.h"
#include "model/youtube_records.h"
#include "store/data_manager.h"
#include "support/fake_credentials.h"

// Inputs shaped like the caches the views read, and a reporter that keeps every result so a
// benchmark program can print ratios of runs measured side by side in one process.
namespace kavro::bench {

// Fills the history database the program made with `rows` rows of one INSERT … SELECT over a
// recursive count `n(i)` (the statement's only bound value is the count), and leaves no WAL
// behind, as the program's own saves do.
inline void seed_history_rows(const QString& insert_select, long long rows)
{
    const QString name = QStringLiteral("seed");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QString::fromStdString(config::history_database_path().string()));
        if (!db.open()) {
            throw std::runtime_error(db.lastError().text().toStdString());
        }
        QSqlQuery insert(db);
        insert.prepare(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) ") +
            insert_select);
        insert.addBindValue(static_cast<qlonglong>(rows));
        if (!insert.exec()) {
            throw std::runtime_error(insert.lastError().text().toStdString());
        }
        QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    QSqlDatabase::removeDatabase(name);
}

// The clock every engine run is given, three days after the newest synthetic upload.
inline QDateTime bench_now() { return QDateTime(QDate(2024, 6, 4), QTime(9, 0), QTimeZone::utc()); }

// A recent-videos cache's videos as "load more" leaves them: one upload a day going back in
// time, a few subscriber counts unknown, and a few stamps with a time.
inline std::vector<model::VideoRecord> synthetic_videos(std::int64_t count)
{
    std::mt19937_64 rng(20240601);
    std::lognormal_distribution<double> views(8.0, 1.5);
    std::uniform_real_distribution<double> share(0.0, 1.0);
    const QDate newest(2024, 6, 1);
    std::vector<model::VideoRecord> list;
    list.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        const auto v = static_cast<std::int64_t>(views(rng));
        const QDate date = newest.addDays(-(i % 3650));
        model::VideoRecord entry;
        entry.title = "Video " + std::to_string(i) + (i % 3 == 0 ? " tutorial" : i % 3 == 1 ? " | review" : "?");
        entry.views = v;
        entry.likes = static_cast<std::int64_t>(static_cast<double>(v) * 0.04 * share(rng));
        entry.comments = static_cast<std::int64_t>(static_cast<double>(v) * 0.005 * share(rng));
        entry.subscribers_gained = i % 7 == 0 ? std::nullopt
                                              : std::optional<std::int64_t>(static_cast<std::int64_t>(
                                                    static_cast<double>(v) * 0.01 * share(rng)));
        std::string stamp = date.toString(Qt::ISODate).toStdString();
        if (i % 5 == 0) {
            stamp += "T" + std::to_string(10 + i % 10) + ":15:00Z";
        }
        entry.publish_date = stamp;
        entry.video_id = "vid" + std::to_string(i);
        list.push_back(std::move(entry));
    }
    return list;
}

// The channel's 28 days ending three days before bench_now(), as the views normalize them.
inline engines::DailySeries synthetic_series()
{
    std::mt19937_64 rng(28);
    std::uniform_int_distribution<std::int64_t> views(800, 2400);
    std::uniform_int_distribution<std::int64_t> gained(2, 30);
    std::uniform_int_distribution<std::int64_t> lost(0, 6);
    engines::DailySeries series;
    const QDate end = bench_now().date().addDays(-3);
    for (int i = 27; i >= 0; --i) {
        series.dates.push_back(end.addDays(-i));
        series.views.push_back(views(rng) + (27 - i) * 15);
        series.subs_gained.push_back(gained(rng));
        series.subs_lost.push_back(lost(rng));
    }
    return series;
}

// The synthetic channel days and `videos` synthetic uploads saved as the caches a start
// reads, the uploads with `next_page_token` as their cursor.
inline void save_synthetic_caches(std::int64_t videos, const std::string& next_page_token)
{
    std::vector<model::ChannelDayRow> rows;
    const auto series = synthetic_series();
    for (std::size_t i = 0; i < series.size(); ++i) {
        rows.push_back({series.dates[i].toString(Qt::ISODate).toStdString(), series.views[i], series.subs_gained[i],
                        series.subs_lost[i]});
    }
    store::save_channel_28d_cache(rows);
    store::save_recent_videos_cache(synthetic_videos(videos), next_page_token);
}

// Prints as the console reporter does and keeps each run's real time per iteration (ms); of a
// benchmark repeated, the median repetition's, since one repetition can land on a cold heap.
class CollectingReporter : public ::benchmark::ConsoleReporter
{
public:
    CollectingReporter()
        : ::benchmark::ConsoleReporter(OO_Tabular)
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ::benchmark::ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if ((run.run_type == Run::RT_Iteration || median) && !run.error_occurred && run.iterations > 0) {
                const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
                // "function/args", whatever the run's time settings were.
                const auto key = run.run_name.function_name + "/" + run.run_name.args;
                m_ms[key] = seconds * 1000.0;
                for (const auto& [counter, value] : run.counters) {
                    m_counters[key + "#" + counter] = value.value;
                }
            }
        }
    }

    // Milliseconds per iteration of the named run; negative when it did not run.
    double ms(const std::string& name) const
    {
        const auto it = m_ms.find(name);
        return it == m_ms.end() ? -1.0 : it->second;
    }

    // A counter the named run set; negative when absent.
    double counter(const std::string& name, const std::string& counter) const
    {
        const auto it = m_counters.find(name + "#" + counter);
        return it == m_counters.end() ? -1.0 : it->second;
    }

private:
    std::map<std::string, double> m_ms;
    std::map<std::string, double> m_counters;
};

inline std::string ratio_text(double numerator, double denominator)
{
    if (numerator < 0 || denominator <= 0) {
        return "n/a";
    }
    return base::format_fixed(numerator / denominator, 2) + "x";
}

}  // namespace kavro::bench
