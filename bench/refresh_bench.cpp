#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include "api/refresh_bundle.h"
#include "app/refresh_job.h"
#include "bench_support.h"
#include "config/app_logging.h"
#include "config/config.h"
#include "fake_google/fake_google_service.h"
#include "net/http_client.h"

// A data refresh (channel totals, recent videos with their subscribers, the channel's 28 days
// and the rolling year's watch time, saved as the window saves them)
// against the fake Google service on 127.0.0.1 with 50 ms added to every answer, at fetch
// concurrency 1 (one request after another), 6 (the default) and 16, beside the per-video
// request shape of earlier versions (a videos.list for every upload) sent one at a time. Each
// run also counts its requests and the Data API quota units they cost (one per list call).
// No request leaves the machine.
namespace {

using namespace std::chrono_literals;

// The fake's delay and the limit below both come from this value: 4 x 50 = 200 ms. Keep it in
// milliseconds, since count() returns the bare number; 1s would give a limit of 4 ms.
constexpr auto LATENCY = 50ms;
// The longest chain of requests that must wait for each other: channels.list, then
// playlistItems.list, then the page's videos.list, then the page's subscribers query.
constexpr double CRITICAL_PATH_MS = 4.0 * static_cast<double>(LATENCY.count());

// Data API requests (each costs one quota unit) among those received.
std::size_t data_api_units(const std::vector<kavro::fake_google::RecordedRequest>& requests)
{
    // A request under another path still adds to the run's request count, but not to its units.
    return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [](const auto& r) {
        return r.path.startsWith(QStringLiteral("/youtube/v3/"));
    }));
}

struct Environment
{
    QTemporaryDir home;
    kavro::fake_google::FakeGoogleService fake;
    kavro::auth::Credentials credentials;

    explicit Environment(const kavro::fake_google::ChannelOptions& channel)
        : fake(channel)
    {
        fake.start(0);
        fake.set_latency(LATENCY);
        auto settings = kavro::config::settings();
        settings.USER_CONFIG_DIR = home.path().toStdString();
        settings.USER_DATA_DIR = settings.USER_CONFIG_DIR / "data";
        settings.GOOGLE_BASE_URL = fake.base_url().toStdString();
        kavro::config::override_settings(settings);
        kavro::config::get_logger("kavro.api")->set_level(spdlog::level::warn);
        credentials = kavro::test::credentials_from(fake);
    }
};

// Not owned: main's unique_ptr holds the object, and main sets this before any benchmark runs.
Environment* environment = nullptr;

void BM_Refresh(benchmark::State& state)
{
    const int videos = static_cast<int>(state.range(0));
    kavro::api::FetchOptions options;
    options.concurrency = static_cast<int>(state.range(1));
    std::size_t requests = 0;
    std::size_t units = 0;
    // The whole refresh as the window and `kavro refresh` run it, files included. The first one
    // also fills the channel's lifetime days, which later refreshes find stored: measured are
    // the daily ones.
    kavro::app::run_refresh_job(environment->credentials, videos, {}, options);
    for (auto _ : state) {
        environment->fake.clear_requests();
        auto bundle = kavro::app::run_refresh_job(environment->credentials, videos, {}, options);
        const auto received = environment->fake.requests();
        // A token renewal is not the refresh's own cost.
        requests = static_cast<std::size_t>(std::count_if(
            received.begin(), received.end(), [](const auto& r) { return r.path != QStringLiteral("/token"); }));
        units = data_api_units(received);
        if (static_cast<int>(bundle.recent.size()) != videos) {
            state.SkipWithError("the refresh did not give every video");
            break;
        }
        benchmark::DoNotOptimize(bundle);
    }
    state.counters["requests"] = static_cast<double>(requests);
    state.counters["data_units"] = static_cast<double>(units);
}

// The refresh as earlier versions sent it, one request at a time: channels.list twice (the
// totals and the uploads playlist), a playlist page of twice the count (at most 50), then for
// every upload its own videos.list and its subscribers query, then the channel's days.
void BM_PerVideoShape(benchmark::State& state)
{
    const int videos = static_cast<int>(state.range(0));
    using kavro::net::Fields;
    const auto get = [](const std::string& address, const Fields& query) {
        const Fields headers{{"Authorization", "Bearer " + environment->credentials.token}};
        const auto response = kavro::net::http_get(kavro::net::google_url(address), query, headers);
        if (response.status != 200) {
            throw std::runtime_error("status " + std::to_string(response.status));
        }
        return nlohmann::json::parse(response.body.toStdString());
    };
    const std::string data = kavro::api::DATA_API_URL;
    const auto window = kavro::api::analytics_window();
    const auto iso = [](const QDate& d) { return d.toString(Qt::ISODate).toStdString(); };
    std::size_t requests = 0;
    std::size_t units = 0;
    for (auto _ : state) {
        environment->fake.clear_requests();
        const Fields channel_query{{"part", "snippet,statistics,contentDetails"}, {"mine", "true"}};
        get(data + "channels", channel_query);
        const auto channel = get(data + "channels", channel_query);
        const std::string playlist = channel["items"][0]["contentDetails"]["relatedPlaylists"]["uploads"];
        const auto page = get(
            data + "playlistItems",
            {{"part", "snippet"}, {"playlistId", playlist}, {"maxResults", std::to_string(std::min(50, 2 * videos))}});
        for (int i = 0; i < videos; ++i) {
            const std::string id = page["items"][static_cast<std::size_t>(i)]["snippet"]["resourceId"]["videoId"];
            const auto video = get(data + "videos", {{"part", "snippet,statistics"}, {"id", id}});
            const std::string published = video["items"][0]["snippet"]["publishedAt"];
            if (published.substr(0, 10) > iso(window.end)) {
                continue;  // too new for the window: no query
            }
            get(kavro::api::ANALYTICS_REPORTS_URL, {{"ids", "channel==MINE"},
                                                    {"metrics", "subscribersGained"},
                                                    {"filters", "video==" + id},
                                                    {"startDate", published.substr(0, 10)},
                                                    {"endDate", iso(window.end)}});
        }
        get(kavro::api::ANALYTICS_REPORTS_URL, {{"ids", "channel==MINE"},
                                                {"startDate", iso(window.start)},
                                                {"endDate", iso(window.end)},
                                                {"metrics", "views,subscribersGained,subscribersLost"},
                                                {"dimensions", "day"}});
        const auto received = environment->fake.requests();
        requests = received.size();
        units = data_api_units(received);
    }
    state.counters["requests"] = static_cast<double>(requests);
    state.counters["data_units"] = static_cast<double>(units);
}

// Bounded: two refreshes per setting, about 30 s in all.
BENCHMARK(BM_Refresh)
    ->ArgNames({"videos", "concurrency"})
    ->ArgsProduct({{10, 50}, {1, 6, 16}})
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// With up to 104 waits of 50 ms in a row, a single iteration already lasts about 5 s.
BENCHMARK(BM_PerVideoShape)->ArgNames({"videos"})->Arg(50)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    kavro::fake_google::ChannelOptions channel;
    channel.upload_count = 120;
    channel.special_items = false;  // 50 usable uploads in the first 50
    auto env = std::make_unique<Environment>(channel);
    environment = env.get();
    kavro::bench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    using kavro::base::format_fixed;
    using kavro::bench::ratio_text;
    std::cout << "\nRefresh against the fake with " << LATENCY.count()
              << " ms per answer; critical path (4 x latency) = " << format_fixed(CRITICAL_PATH_MS, 0) << " ms\n";
    for (const int videos : {10, 50}) {
        const auto name = [&](int concurrency) {
            return "BM_Refresh/videos:" + std::to_string(videos) + "/concurrency:" + std::to_string(concurrency);
        };
        const double sequential = reporter.ms(name(1));
        std::cout << "  " << videos << " videos: concurrency 1 " << format_fixed(sequential, 0) << " ms ("
                  << ratio_text(sequential, CRITICAL_PATH_MS) << " the limit)";
        for (const int concurrency : {6, 16}) {
            const double t = reporter.ms(name(concurrency));
            std::cout << "; " << concurrency << ": " << format_fixed(t, 0) << " ms, " << ratio_text(sequential, t)
                      << " faster (" << ratio_text(t, CRITICAL_PATH_MS) << " the limit)";
        }
        std::cout << "\n";
    }
    for (const int videos : {10, 50}) {
        std::cout << "  " << videos << " videos, requests / Data API units per refresh:";
        for (const int concurrency : {1, 6, 16}) {
            const auto name = "BM_Refresh/videos:" + std::to_string(videos) +
                              "/concurrency:" + std::to_string(concurrency);
            std::cout << (concurrency == 1 ? " " : "; ") << format_fixed(reporter.counter(name, "requests"), 0) << " / "
                      << format_fixed(reporter.counter(name, "data_units"), 0) << " at " << concurrency;
        }
        std::cout << "\n";
    }
    const std::string per_video = "BM_PerVideoShape/videos:50";
    const double old_shape = reporter.ms(per_video);
    const double default_run = reporter.ms("BM_Refresh/videos:50/concurrency:6");
    std::cout << "  50 videos with one videos.list per upload, one request at a time: " << format_fixed(old_shape, 0)
              << " ms, " << format_fixed(reporter.counter(per_video, "requests"), 0) << " requests / "
              << format_fixed(reporter.counter(per_video, "data_units"), 0) << " Data API units\n";
    const double speedup = old_shape / default_run;
    const double of_limit = default_run / CRITICAL_PATH_MS;
    std::cout << "  goal, 50 videos at the default concurrency at least 8x faster than that: "
              << ratio_text(old_shape, default_run) << ", " << (speedup >= 8 ? "met" : "not met") << "\n";
    std::cout << "  goal, 50 videos at the default concurrency at most 3x the critical path: "
              << ratio_text(default_run, CRITICAL_PATH_MS) << ", " << (of_limit <= 3 ? "met" : "not met") << "\n";
    const std::string default_name = "BM_Refresh/videos:50/concurrency:6";
    const double requests = reporter.counter(default_name, "requests");
    const double units = reporter.counter(default_name, "data_units");
    std::cout << "  goal, 50 videos at most 6 requests and 3 Data API units per refresh: " << format_fixed(requests, 0)
              << " / " << format_fixed(units, 0) << ", " << (requests <= 6 && units <= 3 ? "met" : "not met") << "\n";
    std::cout << "  goal, 50 videos at the default concurrency at most 1.5x the critical path: "
              << ratio_text(default_run, CRITICAL_PATH_MS) << ", " << (of_limit <= 1.5 ? "met" : "not met") << "\n";
    env.reset();
    return 0;
}
