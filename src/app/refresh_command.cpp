#include "app/refresh_command.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <utility>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QThreadPool>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "app/demo_mode.h"
#include "app/desktop_notifications.h"
#include "app/progress_payload.h"
#include "app/refresh_job.h"
#include "app/shared_credentials.h"
#include "app/snapshot_job.h"
#include "app/workers.h"
#include "auth/auth_cache.h"
#include "base/errors.h"
#include "base/number_format.h"
#include "base/text_escape.h"
#include "config/app_logging.h"
#include "config/config.h"
#include "config/folder_lock.h"
#include "store/cache_payload.h"
#include "store/data_manager.h"

namespace kavro::app {

namespace {

constexpr const char* COMMAND = "kavro refresh";
constexpr const char* USAGE = "usage: kavro refresh [--load-more | --snapshot]";

auto& logger()
{
    static const auto l = config::get_logger("kavro");
    return *l;
}

using config::py_bool;

bool is_terminal(std::FILE* stream)
{
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return ::isatty(::fileno(stream)) == 1;
#endif
}

std::string counted(std::size_t count, const char* one, const char* many)
{
    return base::format_int(static_cast<std::int64_t>(count)) + " " + (count == 1 ? one : many);
}

// "  5% Fetching channel totals…"; a payload without a percentage shows its text alone.
void print_progress(std::ostream& err, const ProgressPayload& payload)
{
    const ProgressUpdate update = interpret_progress(payload);
    // An empty payload prints nothing, not even a blank line.
    if (!update.percent && !update.status) {
        return;
    }
    std::string line;
    if (update.percent) {
        const std::string percent = std::to_string(*update.percent);
        // Pads the number to three columns so that the texts line up: 5 gets two spaces, 40 one,
        // 100 none. The min keeps the unsigned subtraction from wrapping round if the number were
        // ever longer than three characters.
        line = std::string(3 - std::min<std::size_t>(3, percent.size()), ' ') + percent + "% ";
    }
    if (update.status) {
        line += update.status->toStdString();
    }
    err << line << "\n";
    err.flush();
}

// Runs `job` on the thread pool as the window's jobs run, with its progress printed, and
// waits here for its signals. Gives the error report when it failed.
template <typename Job, typename OnResult>
std::optional<QString> run_worker(Job job, OnResult on_result, std::ostream& err, bool show_progress)
{
    QObject context;
    QEventLoop loop;
    std::optional<QString> failure;
    auto* worker = Worker::create(std::move(job));
    worker->on_progress(&context, [&err, show_progress](const ProgressPayload& payload) {
        if (show_progress) {
            print_progress(err, payload);
        }
    });
    worker->on_result(&context, std::move(on_result));
    worker->on_error(&context, [&failure](const QString& report) { failure = report; });
    worker->on_finished(&context, [&loop] { loop.quit(); });
    worker->start();
    loop.exec();
    // The worker releases itself from a queued call behind `finished`.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return failure;
}

int fail(const QString& report, std::ostream& err)
{
    config::log_with_report(logger(), spdlog::level::err, "Refresh failed:", report.toStdString());
    // Nobody reads a timer's log: the failure is told once per streak.
    tell_after_failure(report);
    err << COMMAND << ": Refresh failed: " << refresh_error_message(report).toStdString() << "\n";
    return REFRESH_EXIT_FAILED;
}

int refresh_all(const SharedCredentials& creds, const RefreshCommandOptions& options, std::ostream& out,
                std::ostream& err)
{
    const TargetCount count = refresh_target_count(store::load_recent_videos_cache(), config::video_page_size());
    logger().info("refresh: target_video_count={} (existing={}, page_size={})", count.target, count.existing,
                  count.page_size);
    const auto breakouts_before = cached_breakouts();
    std::optional<RefreshResult> result;
    const auto failure = run_worker(
        [creds, target = count.target](const ProgressReporter& progress) {
            return run_refresh_job(*creds, target, [&progress](const ProgressPayload& payload) { progress(payload); });
        },
        [&result](const RefreshResult& value) { result = value; }, err, options.show_progress);
    if (failure) {
        return fail(*failure, err);
    }
    tell_after_refresh(/*timer=*/true, breakouts_before);
    std::string summary = "Refresh done: ";
    if (result && result->channel_data) {
        // Outside text: a line break in the name would forge a record in kavro.log.
        summary += "\"" + base::escape_control_characters(result->channel_data->channel_name) + "\", ";
    }
    summary += counted(result ? result->recent.size() : 0, "video", "videos") + ", " +
               counted(result ? result->channel_28d.size() : 0, "day", "days") + " of channel analytics";
    logger().info("kavro refresh: {}", summary);
    if (options.show_summary) {
        out << summary << "\n";
    }
    return REFRESH_EXIT_OK;
}

// Logs as the window's load-more does, "load_more_videos", so kavro.log reads the same for both.
int load_more(const SharedCredentials& creds, const RefreshCommandOptions& options, std::ostream& out,
              std::ostream& err)
{
    const int page_size = config::video_page_size();
    const auto cache = store::load_recent_videos_cache();
    if (!cache || !cache->videos) {
        logger().info("load_more_videos: no existing cache, ignoring (Refresh first)");
        err << COMMAND << ": no videos cached yet; run kavro refresh first\n";
        return REFRESH_EXIT_FAILED;
    }
    const std::string cursor = cache->next_page_token.value_or(std::string());
    if (cursor.empty()) {
        logger().info("load_more_videos: no next_page_token (uploads exhausted), ignoring");
        if (options.show_summary) {
            out << "All videos loaded: " << counted(cache->videos->size(), "video", "videos")
                << ", nothing more to fetch\n";
        }
        return REFRESH_EXIT_OK;
    }
    logger().info("load_more_videos: fetching {} more (page_token={}\u2026)", page_size,
                  base::escape_control_characters(QString::fromStdString(cursor).left(12).toStdString()));

    std::optional<QString> save_failure;
    std::optional<LoadMoreSaved> saved;
    auto failure = run_worker(
        [creds, page_size, cursor](const ProgressReporter& progress) {
            return run_load_more_job(*creds, page_size, cursor,
                                     [&progress](const ProgressPayload& payload) { progress(payload); });
        },
        [&](const model::RecentVideosPage& page) {
            try {
                // As the window does: rewritten even when nothing new came, so the cursor moves on.
                saved = save_loaded_page(page);
            } catch (...) {
                save_failure = QString::fromStdString(base::current_exception_report());
                return;
            }
            logger().info("load_more_videos: appended {} videos (total now {}, more available={})", saved->appended,
                          saved->total, py_bool(saved->more));
        },
        err, options.show_progress);
    if (!failure) {
        failure = save_failure;
    }
    if (failure) {
        return fail(*failure, err);
    }
    const std::string summary = "Loaded " + counted(saved->appended, "more video", "more videos") + " (" +
                                base::format_int(static_cast<std::int64_t>(saved->total)) + " in all, " +
                                (saved->more ? "more available" : "all videos loaded") + ")";
    logger().info("kavro refresh: {}", summary);
    if (options.show_summary) {
        out << summary << "\n";
    }
    return REFRESH_EXIT_OK;
}

int snapshot_only(const SharedCredentials& creds, const RefreshCommandOptions& options, std::ostream& out,
                  std::ostream& err)
{
    std::optional<SnapshotResult> result;
    const auto failure = run_worker(
        [creds](const ProgressReporter& progress) {
            return run_snapshot_job(*creds, [&progress](const ProgressPayload& payload) { progress(payload); });
        },
        [&result](const SnapshotResult& value) { result = value; }, err, options.show_progress);
    if (failure) {
        return fail(*failure, err);
    }
    // A snapshot leaves the cached uploads, and so the breakouts, as they were.
    tell_after_refresh(/*timer=*/true, cached_breakouts());
    std::string summary = "Snapshot done: ";
    if (result && result->channel) {
        // Outside text: a line break in the name would forge a record in kavro.log.
        summary += "\"" + base::escape_control_characters(result->channel->channel_name) + "\", ";
    }
    summary += counted(result ? result->videos.size() : 0, "video", "videos");
    logger().info("kavro refresh --snapshot: {}", summary);
    if (options.show_summary) {
        out << summary << "\n";
    }
    return REFRESH_EXIT_OK;
}

}  // namespace

RefreshCommandOptions parse_refresh_options(const std::vector<std::string>& args)
{
    RefreshCommandOptions options;
    for (const auto& arg : args) {
        if (arg == "--load-more") {
            options.load_more = true;
        } else if (arg == "--snapshot") {
            options.snapshot = true;
        } else {
            throw RefreshUsageError(std::string(COMMAND) + ": unknown option '" + arg + "' (" + USAGE + ")");
        }
    }
    if (options.load_more && options.snapshot) {
        throw RefreshUsageError(std::string(COMMAND) + ": --load-more and --snapshot exclude each other (" + USAGE +
                                ")");
    }
    return options;
}

int run_refresh(const RefreshCommandOptions& options, std::ostream& out, std::ostream& err)
{
    logger().info("kavro refresh starting (load_more={}, snapshot={})", py_bool(options.load_more),
                  py_bool(options.snapshot));
    // A kept demo folder holds a login issued by a fake service that ended with the demo:
    // sending it to Google would only be refused, and it is nobody's real channel.
    std::error_code ec;
    if (std::filesystem::exists(config::settings().USER_CONFIG_DIR / DEMO_MARKER_FILENAME, ec)) {
        logger().warn("kavro refresh: the folder belongs to a demo");
        err << COMMAND << ": this folder belongs to a Kavro demo, whose made-up sign-in ended with it; "
            << "run kavro --demo to see it refresh\n";
        return REFRESH_EXIT_NO_LOGIN;
    }
    // The saved login only, refreshed when its access token expired: a timer has nobody at
    // a browser.
    std::optional<auth::Credentials> saved = auth::load_creds();
    if (!saved) {
        logger().warn("kavro refresh: no usable saved Google login");
        err << COMMAND << ": no saved Google login, or it has ended; open Kavro and sign in, then run " << COMMAND
            << " again\n";
        return REFRESH_EXIT_NO_LOGIN;
    }
    logger().info("Using cached Google login.");
    const SharedCredentials creds = std::make_shared<auth::Credentials>(std::move(*saved));
    if (options.snapshot) {
        return snapshot_only(creds, options, out, err);
    }
    return options.load_more ? load_more(creds, options, out, err) : refresh_all(creds, options, out, err);
}

int refresh_main(int argc, char** argv)
{
    RefreshCommandOptions options;
    try {
        options = parse_refresh_options(std::vector<std::string>(argv + 2, argv + argc));
        // Cron mails whatever a job prints: only a terminal gets the progress and the summary.
        options.show_progress = is_terminal(stderr);
        options.show_summary = is_terminal(stdout);
    } catch (const RefreshUsageError& error) {
        std::cerr << error.what() << "\n";
        return REFRESH_EXIT_USAGE;
    }
    // Before the log is opened: a running window owns its rotation too.
    config::FolderLock lock;
    switch (lock.acquire()) {
    case config::FolderLock::Outcome::Acquired:
        break;
    case config::FolderLock::Outcome::HeldElsewhere:
        std::cerr << COMMAND << ": " << config::already_running_message(lock)
                  << "; close that window, or let it refresh, and try again\n";
        return REFRESH_EXIT_LOCKED;
    case config::FolderLock::Outcome::Failed:
        std::cerr << COMMAND << ": " << lock.failure() << "\n";
        return REFRESH_EXIT_FAILED;
    }
    // The terminal copy of the log keeps to the worst: standard error carries the progress
    // lines and the one line of a failure, and kavro.log every record.
    config::set_console_level(spdlog::level::critical);
    try {
        config::setup_logging();
    } catch (const std::exception& e) {
        std::cerr << COMMAND << ": logging could not be set up: " << e.what() << "\n";
        return REFRESH_EXIT_FAILED;
    }
    // No display is needed: the job and its signals need only an event loop.
    QCoreApplication app(argc, argv);
    const int status = run_refresh(options, std::cout, std::cerr);
    std::cout.flush();
    return status;
}

}  // namespace kavro::app
