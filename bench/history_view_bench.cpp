#include <algorithm>
#include <chrono>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include "base/number_format.h"
#include "bench_support.h"
#include "config/app_logging.h"
#include "config/config.h"
#include "engines/growth_history.h"
#include "presenters/video_intelligence_view_model.h"
#include "report/history_section.h"
#include "store/cache_payload.h"
#include "store/data_manager.h"
#include "store/history_database.h"
#include "ui/components/growth_chart.h"
#include "ui/tabs/history.h"
#include "ui/tabs/video_intelligence.h"

// The History view and the report's history section over a long-lived channel: 10 years of
// channel days and 1,000,000 video snapshots (1,000 uploads, 1,000 hourly snapshots each) in the
// history database, against a small one (28 days, 1,000 snapshots), measured side by side in one
// process. The view's figure is its construction, reading the days, showing and painting them
// (and again with every day in the charts); the report's is reading the history in place,
// comparing every cached upload and writing the section's JSON. A video's detail is timed by
// the longest stretch the GUI thread is held from the opening until its Growth card is filled
// (the window is frozen that long), and by how long the filled card takes to come.
namespace {

constexpr int UPLOADS = 1000;

double elapsed_ms(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

void seed(int days, long long snapshots)
{
    std::vector<kavro::model::ChannelLifetimeDay> lifetime;
    const QDate first = QDate(2026, 12, 30).addDays(1 - days);
    for (int i = 0; i < days; ++i) {
        lifetime.push_back({first.addDays(i).toString(Qt::ISODate).toStdString(), 500 + (i * 37) % 900, 5 + i % 7,
                            i % 3, 1200.0, 190.0, 41.0});
    }
    kavro::store::save_channel_days(lifetime, std::nullopt);
    // Upload v published every third day from 2015; its k-th snapshot k hours after.
    kavro::bench::seed_history_rows(
        QStringLiteral(
            "INSERT INTO video_snapshots (timestamp, video_id, title, views, likes, comments, subscribers_gained, "
            "publish_date, thumbnail_url, thumbnail_url_maxres, published_at) "
            "SELECT strftime('%Y-%m-%dT%H:%M:%S', '2015-01-01 10:00:00', ((i % 1000) * 3) || ' days', "
            "(i / 1000) || ' hours'), 'vid' || (i % 1000), 'Upload number ' || (i % 1000), "
            "(i / 1000) * (1 + (i % 1000) % 37), 0, 0, NULL, date('2015-01-01', ((i % 1000) * 3) || ' days'), '', '', "
            "strftime('%Y-%m-%dT%H:%M:%SZ', '2015-01-01 10:00:00', ((i % 1000) * 3) || ' days') FROM n"),
        snapshots);
    // The newest 50 uploads in the cache, newest first, as a refresh leaves them.
    std::vector<kavro::model::VideoRecord> cached;
    for (int v = UPLOADS - 1; v >= UPLOADS - 50; --v) {
        kavro::model::VideoRecord video;
        video.video_id = "vid" + std::to_string(v);
        video.title = "Upload number " + std::to_string(v);
        video.publish_date = QDate(2015, 1, 1).addDays(v * 3).toString(Qt::ISODate).toStdString();
        cached.push_back(video);
    }
    kavro::store::save_recent_videos_cache(cached, std::nullopt);
    // Today's days for the newest upload, so that its detail fetches nothing.
    std::vector<kavro::model::VideoDayRow> rows;
    for (const QDate& day :
         kavro::presenters::detail_window(QDate::currentDate(), kavro::ui::VideoIntelligenceTab::LAG_DAYS)) {
        rows.push_back({day.toString(Qt::ISODate).toStdString(), 120, 9, 2});
    }
    kavro::store::save_video_28d_cache(cached.front().video_id, rows);
}

struct Figures
{
    double view_ms = 0;
    double all_days_ms = 0;
    double report_ms = 0;
    double detail_blocked_ms = 0;
    double detail_card_ms = 0;
    std::size_t compared = 0;
};

Figures measure(int days, long long snapshots)
{
    QTemporaryDir home;
    qputenv("PROJECT_KAVRO_HOME", home.path().toUtf8());
    kavro::config::override_settings(
        kavro::config::compute_settings(kavro::config::process_environment(), kavro::config::current_platform()));
    kavro::config::ensure_dirs();
    seed(days, snapshots);

    Figures figures;
    {
        const auto start = std::chrono::steady_clock::now();
        kavro::ui::HistoryTab tab;
        tab.resize(1400, 900);
        tab.refresh_from_store();
        tab.show();
        QApplication::processEvents();
        // Painted once whole, as a first showing paints it.
        (void)tab.grab();
        figures.view_ms = elapsed_ms(start);
        // The chooser's "All": every day in the charts.
        const auto all = std::chrono::steady_clock::now();
        tab.range_box->setCurrentIndex(tab.range_box->count() - 1);
        QApplication::processEvents();
        (void)tab.grab();
        figures.all_days_ms = elapsed_ms(all);
    }
    {
        kavro::ui::VideoIntelligenceTab tab(nullptr, {});
        tab.resize(1400, 900);
        tab.load_videos();
        tab.show();
        QApplication::processEvents();
        const auto start = std::chrono::steady_clock::now();
        tab.show_video_details("vid" + std::to_string(UPLOADS - 1));
        QApplication::processEvents();
        double longest = elapsed_ms(start);
        // The event loop's turns until the card is filled, each a stretch the window cannot answer.
        while (tab.detail_area()->findChildren<kavro::ui::GrowthCard*>().isEmpty()) {
            if (elapsed_ms(start) > 60'000) {
                throw std::runtime_error("the Growth card never came");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const auto turn = std::chrono::steady_clock::now();
            QApplication::processEvents();
            longest = std::max(longest, elapsed_ms(turn));
        }
        figures.detail_card_ms = elapsed_ms(start);
        const auto paint = std::chrono::steady_clock::now();
        (void)tab.grab();
        longest = std::max(longest, elapsed_ms(paint));
        figures.detail_blocked_ms = longest;
    }
    {
        const auto start = std::chrono::steady_clock::now();
        std::vector<kavro::model::ChannelLifetimeDay> lifetime;
        kavro::engines::GrowthCollector growth;
        kavro::store::read_growth_in_place(
            [&growth](const kavro::store::VideoGrowthRow& row) {
                growth.add(row.video_id, row.timestamp, row.views, row.title, row.publish_date, row.published_at);
            },
            &lifetime);
        const auto cache = kavro::store::load_recent_videos_cache();
        const auto section = kavro::report::history_section(lifetime, growth.finish(),
                                                            cache ? cache->videos : std::nullopt);
        const auto json = kavro::report::to_json(section).dump();
        figures.report_ms = elapsed_ms(start);
        figures.compared = section.videos.size() + (json.empty() ? 1 : 0);
    }
    return figures;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kavro::config::set_console_level(spdlog::level::critical);
    const Figures small = measure(28, 1000);
    const Figures large = measure(3650, 1'000'000);
    const auto line = [](const char* label, double a, double b, double limit) {
        std::cout << label << " small: " << kavro::base::format_fixed(a, 1)
                  << " ms   10 years + 1,000,000 snapshots: " << kavro::base::format_fixed(b, 1) << " ms ("
                  << kavro::base::format_fixed(a > 0 ? b / a : 0, 2) << "x)\n";
        std::cout << "goal " << label << " within " << kavro::base::format_fixed(limit, 0)
                  << " ms: " << (b <= limit ? "met" : "NOT met") << "\n";
    };
    line("history_view_ms", small.view_ms, large.view_ms, 300);
    line("history_all_days_ms", small.all_days_ms, large.all_days_ms, 300);
    line("report_history_ms", small.report_ms, large.report_ms, 1000);
    line("detail_open_blocked_ms", small.detail_blocked_ms, large.detail_blocked_ms, 50);
    std::cout << "detail's Growth card filled after, small: " << kavro::base::format_fixed(small.detail_card_ms, 1)
              << " ms   10 years + 1,000,000 snapshots: " << kavro::base::format_fixed(large.detail_card_ms, 1)
              << " ms\n";
    std::cout << "uploads compared in the large report: " << large.compared << "\n";
    return 0;
}
