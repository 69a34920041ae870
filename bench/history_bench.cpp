#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include "app/refresh_job.h"
#include "base/number_format.h"
#include "bench_support.h"
#include "config/app_logging.h"
#include "config/config.h"
#include "fake_google/fake_google_service.h"
#include "store/data_manager.h"
#include "support/fake_credentials.h"

// A data refresh of 50 videos against the fake Google service on 127.0.0.1 (no added latency,
// so the store's share shows) with `--stored N` video snapshots already in the history database.
// One size per process, because peak memory only grows within a process; bench/run_benchmarks.sh
// history runs the sizes side by side and prints the ratios. The snapshots are seeded in a child
// process straight into the database, so neither their making nor its memory is measured.
//
// Prints: first_refresh_ms (the first refresh of the process, which also checks the database
// once), refresh_ms (the median of the refreshes after it) and peak_rss_kib.
namespace {

constexpr int VIDEOS = 50;

// N snapshots of 50 videos, one refresh's worth per time stamp, inserted by SQLite itself.
void seed(long long snapshots)
{
    kavro::store::save_video_data({});  // the database and its schema, as the program makes them
    if (snapshots == 0) {
        return;
    }
    kavro::bench::seed_history_rows(
        QStringLiteral(
            "INSERT INTO video_snapshots (timestamp, video_id, title, views, likes, comments, subscribers_gained, "
            "publish_date, thumbnail_url, thumbnail_url_maxres, published_at) "
            "SELECT strftime('%Y-%m-%dT%H:%M:%S', '2015-01-01', (i / 50) || ' minutes'), 'vid' || (i % 50), "
            "'A video of a rather long title, number ' || (i % 50), i, i / 20, i / 200, i / 100, '2014-12-01', "
            "'https://i.ytimg.com/vi/vid' || (i % 50) || '/mqdefault.jpg', "
            "'https://i.ytimg.com/vi/vid' || (i % 50) || '/maxresdefault.jpg', '2014-12-01T10:00:00Z' FROM n"),
        snapshots);
}

double elapsed_ms(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv)
{
    long long stored = 0;
    int refreshes = 7;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--stored") {
            stored = std::atoll(argv[i + 1]);
        } else if (std::string(argv[i]) == "--refreshes") {
            refreshes = std::max(1, std::atoi(argv[i + 1]));
        }
    }
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    auto settings = kavro::config::settings();
    settings.USER_CONFIG_DIR = home.path().toStdString();
    settings.USER_DATA_DIR = settings.USER_CONFIG_DIR / "data";
    kavro::config::override_settings(settings);
    kavro::config::ensure_dirs();

    // Before any thread of the fake exists.
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            seed(stored);
        } catch (const std::exception& error) {
            std::cerr << "seeding failed: " << error.what() << "\n";
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return 1;
    }

    kavro::fake_google::ChannelOptions channel;
    channel.upload_count = 120;
    channel.special_items = false;
    kavro::fake_google::FakeGoogleService fake(channel);
    fake.start(0);
    settings.GOOGLE_BASE_URL = fake.base_url().toStdString();
    kavro::config::override_settings(settings);
    kavro::config::get_logger("kavro.api")->set_level(spdlog::level::warn);
    auto credentials = kavro::test::credentials_from(fake);

    const auto refresh = [&credentials] {
        const auto started = std::chrono::steady_clock::now();
        const auto result = kavro::app::run_refresh_job(credentials, VIDEOS, {});
        if (static_cast<int>(result.recent.size()) != VIDEOS) {
            throw std::runtime_error("the refresh did not give every video");
        }
        return elapsed_ms(started);
    };
    try {
        const double first = refresh();
        std::vector<double> times;
        for (int i = 0; i < refreshes; ++i) {
            times.push_back(refresh());
        }
        std::sort(times.begin(), times.end());
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        // Counted by SQLite, so that the check itself holds no snapshot in memory.
        const auto expected = stored + static_cast<long long>(VIDEOS) * (refreshes + 1);
        long long counted = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
            db.setDatabaseName(QString::fromStdString(kavro::config::history_database_path().string()));
            QSqlQuery count(db);
            if (db.open() && count.exec(QStringLiteral("SELECT count(*) FROM video_snapshots")) && count.next()) {
                counted = count.value(0).toLongLong();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
        if (counted != expected) {
            std::cerr << "the history holds " << counted << " snapshots, not " << expected << "\n";
            return 1;
        }
        using kavro::base::format_fixed;
        std::cout << "stored " << stored << "\n"
                  << "first_refresh_ms " << format_fixed(first, 1) << "\n"
                  << "refresh_ms " << format_fixed(times[times.size() / 2], 1) << "\n"
                  << "peak_rss_kib " << usage.ru_maxrss << "\n";
    } catch (const std::exception& error) {
        std::cerr << "refresh failed: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
