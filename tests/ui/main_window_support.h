#pragma once

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QCoreApplication>
#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <spdlog/logger.h>
#include <spdlog/sinks/ostream_sink.h>

#include "app/shared_credentials.h"
#include "app/workers.h"
#include "auth/credentials.h"
#include "config/app_logging.h"
#include "config/config.h"
#include "fake_google/fake_google_service.h"
#include "model/youtube_records.h"
#include "net/http_client.h"
#include "store/data_manager.h"
#include "support/fake_credentials.h"
#include "ui/main_window.h"
#include "ui/refresh_timings.h"

// Header-only helpers of the main-window and view tests: a scratch per-user directory with
// the fake Google service behind every API address, credentials it accepts, and stand-ins
// for the two views built in their own modules.
namespace kavro::test {

// The window's pauses cut short: the looks still outlast a poll of QTRY_* (50 ms) on a busy
// machine, so that a check between polls sees them; the finalizations need not.
inline constexpr ui::RefreshTimings QUICK_TIMINGS{.finalise = std::chrono::milliseconds(5),
                                                  .load_more_finalise = std::chrono::milliseconds(5),
                                                  .done_look = std::chrono::milliseconds(500),
                                                  .failure_look = std::chrono::milliseconds(250)};

// Must run before anything reads the settings (the log lands in the scratch directory).
// Shows the window and makes it the active one, as a click on it would; false when the
// platform never reports it active. The offscreen platform drops the activation after a
// popup closes, so tests that send keys call this again at such points.
inline bool activate(QWidget& window)
{
    window.show();
    QApplication::setActiveWindow(&window);
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

inline void use_scratch_home(const QTemporaryDir& dir) { qputenv("PROJECT_KAVRO_HOME", dir.path().toUtf8()); }

class FakeEnvironment
{
public:
    // `fetch_concurrency` pins the fetch width; tests that schedule faults by the order in
    // which requests arrive need 1, where that order is fixed.
    explicit FakeEnvironment(std::optional<int> fetch_concurrency = std::nullopt)
    {
        fake.start(0);
        // Google's hiccups are retried after waits of milliseconds here, not seconds.
        net::set_retry_policy({3, std::chrono::milliseconds(1), std::chrono::milliseconds(4)});
        m_previous = config::settings();
        config::Settings s = m_previous;
        s.USER_CONFIG_DIR = m_dir.path().toStdString();
        s.USER_DATA_DIR = (m_dir.path() + QStringLiteral("/data")).toStdString();
        s.GOOGLE_BASE_URL = fake.base_url().toStdString();
        s.OAUTH_LOCAL_PORT = 0;
        if (fetch_concurrency) {
            s.FETCH_CONCURRENCY = *fetch_concurrency;
        }
        config::override_settings(s);
        config::ensure_dirs();

        creds = std::make_shared<auth::Credentials>(credentials_from(fake));
    }

    ~FakeEnvironment()
    {
        // Jobs still running must not outlive the service and the scratch directory.
        QDeadlineTimer deadline(30000);
        while (app::Worker::alive_count() > 0 && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(5);
        }
        fake.stop();
        config::override_settings(m_previous);
        net::set_retry_policy({});
    }

    FakeEnvironment(const FakeEnvironment&) = delete;
    FakeEnvironment& operator=(const FakeEnvironment&) = delete;

    fake_google::FakeGoogleService fake;
    app::SharedCredentials creds;

private:
    QTemporaryDir m_dir;
    config::Settings m_previous;
};

// 28 days ending three days ago of 100 views, 1 subscriber gained and none lost.
inline std::vector<model::ChannelDayRow> flat_channel_rows()
{
    std::vector<model::ChannelDayRow> rows;
    const QDate first = QDate::currentDate().addDays(-30);
    for (int i = 0; i < 28; ++i) {
        rows.push_back({first.addDays(i).toString(Qt::ISODate).toStdString(), 100, 1, 0});
    }
    return rows;
}

inline model::VideoRecord sample_video(const std::string& id, const std::string& title, const QDate& published)
{
    model::VideoRecord video;
    video.title = title;
    video.views = 1000;
    video.likes = 10;
    video.comments = 1;
    video.subscribers_gained = 2;
    video.publish_date = published.toString(Qt::ISODate).toStdString();
    video.video_id = id;
    return video;
}

inline std::vector<model::VideoRecord> sample_videos(int count, const std::string& prefix = "cached")
{
    std::vector<model::VideoRecord> videos;
    for (int i = 0; i < count; ++i) {
        videos.push_back(sample_video(prefix + std::to_string(i), prefix + " video " + std::to_string(i),
                                      QDate::currentDate().addDays(-i)));
        videos.back().views += i;
    }
    return videos;
}

// Both caches saved now: the window opens without a refresh.
inline void write_fresh_caches(int video_count = 3)
{
    store::save_channel_28d_cache(flat_channel_rows());
    store::save_recent_videos_cache(sample_videos(video_count), std::string("CURSOR-AFTER-CACHED"));
}

// Counts the calls the main window makes on the two views it does not build itself.
struct ViewCalls
{
    int load_videos = 0;
    int load_more_loading = 0;
    int load_more_idle = 0;
    int strategy_refresh = 0;
};

inline ui::MainWindowViews counting_views(const std::shared_ptr<ViewCalls>& calls)
{
    ui::MainWindowViews views;
    views.video_intelligence = [calls](const app::SharedCredentials&, std::function<void()>) {
        ui::VideoIntelligenceView view;
        view.widget = new QWidget();
        view.load_videos = [calls] { ++calls->load_videos; };
        view.set_load_more_loading = [calls] { ++calls->load_more_loading; };
        view.set_load_more_idle = [calls] { ++calls->load_more_idle; };
        return view;
    };
    views.strategy_lab = [calls](const app::SharedCredentials&) {
        ui::StrategyLabView view;
        view.widget = new QWidget();
        view.refresh_from_cache = [calls] { ++calls->strategy_refresh; };
        return view;
    };
    return views;
}

// Copies every record of the named loggers while alive.
class LogLines
{
public:
    explicit LogLines(const std::vector<std::string>& names)
    {
        m_sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(m_stream);
        m_sink->set_pattern("%n: %v");
        for (const auto& name : names) {
            auto logger = config::get_logger(name);
            logger->sinks().push_back(m_sink);
            m_loggers.push_back(logger);
        }
    }
    ~LogLines()
    {
        for (auto& logger : m_loggers) {
            auto& sinks = logger->sinks();
            sinks.erase(std::remove(sinks.begin(), sinks.end(), m_sink), sinks.end());
        }
    }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    std::string text() const
    {
        m_sink->flush();
        return m_stream.str();
    }
    bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }
    int count(const std::string& part) const
    {
        const std::string all = text();
        int n = 0;
        for (auto at = all.find(part); at != std::string::npos; at = all.find(part, at + part.size())) {
            ++n;
        }
        return n;
    }

private:
    std::ostringstream m_stream;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> m_sink;
    std::vector<std::shared_ptr<spdlog::logger>> m_loggers;
};

}  // namespace kavro::test
