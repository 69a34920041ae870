/*
 * Runs the channel, video and 28-day fetches either one after another or on three threads, and
 * reports both ways as the same sequence of steps on the calling thread. In the threaded path the
 * video thread waits for the channel answer through a shared future and sends its progress through
 * a queue, which the caller drains until it closes. Two atomic flags link the threads: one tells
 * the video fetch to stop, the other that the 28-day query has been answered. Results are
 * collected in step order, so the first failing step decides which error is thrown.
 */
#include "api/refresh_bundle.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <utility>

#include "api/progress_report.h"
#include "base/crash_handler.h"

namespace kavro::api {

namespace {

// Calling an empty std::function throws std::bad_function_call, so steps that were not set are
// skipped here.
template <typename Step, typename... Args>
void take_step(const Step& step, Args&&... args)
{
    if (step) {
        step(std::forward<Args>(args)...);
    }
}

// Progress of the video fetch, handed from its thread to the calling thread in order.
class ProgressQueue
{
public:
    void push(int done, int maximum)
    {
        {
            std::lock_guard lock(m_mutex);
            m_events.emplace_back(done, maximum);
        }
        m_changed.notify_one();
    }

    void close()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_changed.notify_one();
    }

    // The next event; nothing once the queue is closed and drained.
    std::optional<std::pair<int, int>> pop()
    {
        std::unique_lock lock(m_mutex);
        // The condition is checked under the lock, so an event pushed or a close made before the
        // wait is not missed. Events come before m_closed: with two queued at the close, the next
        // two pops return them and the third returns nothing.
        m_changed.wait(lock, [this] { return !m_events.empty() || m_closed; });
        if (m_events.empty()) {
            return std::nullopt;
        }
        auto event = m_events.front();
        m_events.pop_front();
        return event;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::pair<int, int>> m_events;
    bool m_closed = false;
};

RefreshBundle fetch_in_order(auth::Credentials& credentials, int video_count, const RefreshSteps& steps,
                             const FetchOptions& options)
{
    RefreshBundle bundle;
    take_step(steps.fetching_channel);
    bundle.channel_data = get_channel_data(credentials);
    if (!bundle.channel_data) {
        throw NoChannelError();
    }
    take_step(steps.channel_fetched, bundle.channel_data);
    take_step(steps.fetching_videos);
    FetchOptions video_options = options;
    video_options.cancelled = nullptr;
    bundle.recent = get_recent_videos(
        credentials, bundle.channel_data, video_count, std::nullopt,
        [&steps](int done, int maximum) { report_progress(steps.video_progress, done, maximum); }, video_options);
    take_step(steps.videos_fetched, bundle.recent);
    take_step(steps.fetching_analytics);
    bundle.channel_28d = get_channel_28day_history(credentials);
    take_step(steps.analytics_fetched, bundle.channel_28d);
    return bundle;
}

}  // namespace

RefreshBundle fetch_refresh_bundle(auth::Credentials& credentials, int video_count, const RefreshSteps& steps,
                                   const FetchOptions& options)
{
    if (options.concurrency <= 1) {
        return fetch_in_order(credentials, video_count, steps, options);
    }
    // Declared before the futures, because locals are destroyed in reverse: the threads use the
    // flags, the queue and the options by reference, and an async future's destructor waits for
    // its thread while these are still alive.
    std::atomic<bool> stop_videos{false};
    std::atomic<bool> analytics_answered{false};
    ProgressQueue progress;
    FetchOptions video_options = options;
    video_options.cancelled = &stop_videos;
    video_options.analytics_answered = &analytics_answered;

    // Shared, because both the video thread and the caller call get() on it; each sees the same
    // answer or the same exception.
    std::shared_future<std::optional<model::ChannelTotals>> totals = std::async(std::launch::async, [&credentials] {
                                                                         base::prepare_thread_for_crash_dumps();
                                                                         return get_channel_data(credentials);
                                                                     }).share();
    auto days = std::async(std::launch::async, [&credentials, &analytics_answered] {
        base::prepare_thread_for_crash_dumps();
        auto rows = get_channel_28day_history(credentials);
        analytics_answered = true;
        return rows;
    });
    auto videos = std::async(std::launch::async, [&] {
        base::prepare_thread_for_crash_dumps();
        // Closes the queue when the lambda is left by return or by exception; without it the
        // caller's pop loop would wait for ever.
        struct CloseOnExit
        {
            ProgressQueue& queue;
            ~CloseOnExit() { queue.close(); }
        } closer{progress};
        // The video fetch reads the uploads playlist from the channel step's answer; when that
        // failed, the error is the channel step's, reported before anything of the videos.
        return get_recent_videos(
            credentials, totals.get(), video_count, std::nullopt,
            [&progress](int done, int maximum) { progress.push(done, maximum); }, video_options);
    });
    // Leaving early (an error) stops the video fetch; the futures then wait for what is in flight.
    struct StopOnExit
    {
        std::atomic<bool>& flag;
        ~StopOnExit() { flag = true; }
    } stopper{stop_videos};

    RefreshBundle bundle;
    take_step(steps.fetching_channel);
    bundle.channel_data = totals.get();
    // Said before the Analytics API's 403, which is all it says of an account without a channel.
    if (!bundle.channel_data) {
        throw NoChannelError();
    }
    take_step(steps.channel_fetched, bundle.channel_data);
    take_step(steps.fetching_videos);
    while (const auto event = progress.pop()) {
        report_progress(steps.video_progress, event->first, event->second);
    }
    // The queue is closed by now, so this waits only for the thread to finish and rethrows the
    // video fetch's error, if it had one.
    bundle.recent = videos.get();
    take_step(steps.videos_fetched, bundle.recent);
    take_step(steps.fetching_analytics);
    bundle.channel_28d = days.get();
    take_step(steps.analytics_fetched, bundle.channel_28d);
    return bundle;
}

}  // namespace kavro::api
