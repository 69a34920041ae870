#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include "auth/credentials.h"
#include "bench_support.h"
#include "config/config.h"
#include "fake_google/fake_google_service.h"
#include "fake_google/fake_youtube.h"
#include "store/data_manager.h"
#include "ui/app_style.h"
#include "ui/main_window.h"
#include "ui/main_window_views.h"
#include "ui/shell/app_controller.h"
#include "ui/shell/startup_window.h"
#include "ui/tabs/video_intelligence.h"

// The windows themselves, which the engine benchmarks leave out: process start to the
// launcher on screen, open_main to the main window on screen with fresh caches, the peak
// memory once every view is filled, and how long one load-more of a page of 50 uploads from
// the fake service holds up the GUI thread. One run per process, because peak memory only
// grows; run_benchmarks.sh runs it for 50, 500 and 5,000 cached videos and prints the ratios.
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

// Time the GUI thread spends in events of 2 ms or more, measured as the gaps between the
// ticks of a timer that fires on every pass of the event loop: an idle loop ticks every few
// microseconds, so a long gap is an event that held the thread.
class BlockedTime
{
public:
    static constexpr double THRESHOLD_MS = 2.0;

    BlockedTime()
    {
        m_ticker.setInterval(0);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_clock.start();
        m_last_ns = 0;
        m_ticker.start();
    }
    void stop()
    {
        tick();
        m_ticker.stop();
    }
    double blocked_ms() const { return m_blocked_ms; }
    double longest_ms() const { return m_longest_ms; }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        const double gap = static_cast<double>(now - m_last_ns) / 1e6;
        m_last_ns = now;
        if (gap >= THRESHOLD_MS) {
            m_blocked_ms += gap;
        }
        m_longest_ms = std::max(m_longest_ms, gap);
    }

    QTimer m_ticker;
    QElapsedTimer m_clock;
    qint64 m_last_ns = 0;
    double m_blocked_ms = 0.0;
    double m_longest_ms = 0.0;
};

void save_fresh_caches(std::int64_t videos)
{
    // The cursor is the fake's first page, whose uploads are none of the synthetic ones.
    kavro::bench::save_synthetic_caches(videos, kavro::fake_google::page_token_for(0).toStdString());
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
    ::setenv("PROJECT_KAVRO_VIDEO_PAGE_SIZE", "50", 1);
    QApplication app(argc, argv);
    kavro::ui::apply_app_look(app);

    // The Dashboard's channel-name fetch goes to a stand-in on loopback, never to Google.
    kavro::fake_google::FakeGoogleService fake;
    fake.start(0);
    auto settings = kavro::config::settings();
    settings.GOOGLE_BASE_URL = fake.base_url().toStdString();
    kavro::config::override_settings(settings);

    // Signed in at the fake, for the load-more.
    auto creds = std::make_shared<kavro::auth::Credentials>(kavro::test::credentials_from(fake));
    kavro::ui::AppController controller(creds, kavro::ui::default_main_window_views());
    kavro::ui::StartupWindow launcher(
        [&controller](const QString& tab, kavro::ui::StartupWindow::OnShown on_shown,
                      kavro::ui::LoadingDialog* dialog) { controller.open_main(tab, std::move(on_shown), dialog); });
    launcher.show();
    wait_exposed(launcher);
    const double launcher_ms = seconds_since_process_start() * 1000.0;

    save_fresh_caches(videos);
    bool shown = false;
    QElapsedTimer open_timer;
    open_timer.start();
    controller.open_main(
        QStringLiteral("Dashboard"), [&shown] { shown = true; }, nullptr);
    while (!shown) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    wait_exposed(*controller.main_window());
    const double open_ms = static_cast<double>(open_timer.nsecsElapsed()) / 1e6;
    // The Video Intelligence grid fills from the event loop right after the window shows,
    // at once or from its reading job.
    auto* videos_view = qobject_cast<kavro::ui::VideoIntelligenceTab*>(
        controller.main_window()->video_intelligence_tab);
    const auto until = [](const std::function<bool()>& done) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return done();
    };
    until([&] { return videos_view->card_count() == videos && !videos_view->is_loading(); });
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);

    // One load-more as a user clicks it, until its cards are in and the button is back.
    controller.main_window()->tabs->setCurrentWidget(videos_view);
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    BlockedTime blocked;
    blocked.start();
    videos_view->load_more_button()->click();
    const bool appended = until([&] {
        return videos_view->card_count() > videos && !videos_view->is_loading() &&
               videos_view->load_more_button()->isEnabled();
    });
    blocked.stop();
    if (!appended) {
        std::cerr << "the load-more did not finish\n";
        return 1;
    }

    std::cout << "videos " << videos << "\n"
              << "launcher_shown_ms " << launcher_ms << "\n"
              << "open_main_shown_ms " << open_ms << "\n"
              << "peak_rss_kib " << usage.ru_maxrss << "\n"
              << "load_more_appended " << (videos_view->card_count() - videos) << "\n"
              << "load_more_blocked_ms " << blocked.blocked_ms() << "\n"
              << "load_more_longest_block_ms " << blocked.longest_ms() << "\n";
    return 0;
}
