#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWindow>

#include "auth/credentials.h"
#include "bench_support.h"
#include "config/config.h"
#include "data/data_manager.h"
#include "fake_google/fake_google_service.h"
#include "ui/app_controller.h"
#include "ui/app_style.h"
#include "ui/main_window_views.h"
#include "ui/startup_window.h"

// The windows themselves, which the engine benchmarks leave out: process start to the
// launcher on screen, open_main to the main window on screen with fresh caches, and the
// peak memory once every view is filled. One run per process, because peak memory only
// grows; run_benchmarks.sh runs it for 50 and for 500 cached videos and prints the ratios.
namespace {

// Seconds since this process started, from the kernel's own record of the start.
double seconds_since_process_start()
{
    std::ifstream stat("/proc/self/stat");
    std::string field;
    std::string line;
    std::getline(stat, line);
    // Field 22 (starttime) counts after the command name, which may hold blanks.
    const auto close = line.rfind(')');
    std::istringstream rest(line.substr(close + 2));
    for (int i = 3; i < 22 && rest >> field; ++i) {
    }
    rest >> field;
    const double start_ticks = std::stod(field);
    std::ifstream uptime_file("/proc/uptime");
    double uptime = 0.0;
    uptime_file >> uptime;
    return uptime - start_ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void wait_exposed(QWidget& widget)
{
    while (widget.windowHandle() == nullptr || !widget.windowHandle()->isExposed()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

void save_fresh_caches(std::int64_t videos)
{
    auto rows = kavro::bench::ordered_json::array();
    const auto series = kavro::bench::synthetic_series();
    for (std::size_t i = 0; i < series.size(); ++i) {
        rows.push_back({{"date", series.dates[i].toString(Qt::ISODate).toStdString()},
                        {"views", series.views[i]},
                        {"subs_gained", series.subs_gained[i]},
                        {"subs_lost", series.subs_lost[i]}});
    }
    kavro::data::save_channel_28d_cache(rows);
    kavro::data::save_recent_videos_cache(kavro::bench::synthetic_videos(videos), std::string("CAUQAA"));
}

}  // namespace

int main(int argc, char** argv)
{
    std::int64_t videos = 50;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--videos") {
            videos = std::atoll(argv[i + 1]);
        }
    }
    QTemporaryDir home;
    ::setenv("PROJECT_KAVRO_HOME", home.path().toStdString().c_str(), 1);
    QApplication app(argc, argv);
    kavro::ui::apply_app_look(app);

    // The Dashboard's channel-name fetch goes to a stand-in on loopback, never to Google.
    kavro::fake_google::FakeGoogleService fake;
    fake.start(0);
    auto settings = kavro::config::settings();
    settings.GOOGLE_BASE_URL = fake.base_url().toStdString();
    kavro::config::override_settings(settings);

    auto creds = std::make_shared<kavro::auth::Credentials>();
    kavro::ui::AppController controller(creds, kavro::ui::default_main_window_views());
    kavro::ui::StartupWindow launcher([&controller](const QString& tab, kavro::ui::StartupWindow::OnShown on_shown,
                                                    kavro::ui::LoadingDialog* dialog) {
        controller.open_main(tab, std::move(on_shown), dialog);
    });
    launcher.show();
    wait_exposed(launcher);
    const double launcher_ms = seconds_since_process_start() * 1000.0;

    save_fresh_caches(videos);
    bool shown = false;
    QElapsedTimer open_timer;
    open_timer.start();
    controller.open_main(QStringLiteral("Dashboard"), [&shown] { shown = true; }, nullptr);
    while (!shown) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    wait_exposed(*controller.main_window());
    const double open_ms = static_cast<double>(open_timer.nsecsElapsed()) / 1e6;
    // The Video Intelligence grid fills from the event loop right after the window shows.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);

    std::cout << "videos " << videos << "\n"
              << "launcher_shown_ms " << launcher_ms << "\n"
              << "open_main_shown_ms " << open_ms << "\n"
              << "peak_rss_kib " << usage.ru_maxrss << "\n";
    return 0;
}
