#include <chrono>
#include <iostream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include "api/refresh_bundle.h"
#include "bench_support.h"
#include "config/config.h"
#include "core/app_logging.h"
#include "fake_google/fake_google_service.h"

// A data refresh (channel totals, recent videos with their subscribers, the channel's 28 days)
// against the fake Google service on 127.0.0.1 with 50 ms added to every answer, at fetch
// concurrency 1 (one request after another), 6 (the default) and 16. No request leaves the
// machine.
namespace {

using namespace std::chrono_literals;

constexpr auto LATENCY = 50ms;
// The longest chain of requests that must wait for each other: channels.list, then
// playlistItems.list, then a video's videos.list, then its subscribers query.
constexpr double CRITICAL_PATH_MS = 4.0 * static_cast<double>(LATENCY.count());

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
        kavro::core::get_logger("kavro.api")->set_level(spdlog::level::warn);
        const auto grant = fake.issue_tokens();
        credentials.token = grant.access_token.toStdString();
        credentials.refresh_token = grant.refresh_token.toStdString();
        credentials.token_uri = "https://oauth2.googleapis.com/token";
        credentials.client_id = kavro::fake_google::DEFAULT_CLIENT_ID;
        credentials.client_secret = kavro::fake_google::DEFAULT_CLIENT_SECRET;
        for (const auto& scope : grant.scopes) {
            credentials.scopes.push_back(scope.toStdString());
        }
        credentials.expiry = QDateTime::currentDateTimeUtc().addSecs(grant.expires_in);
    }
};

Environment* environment = nullptr;

void BM_Refresh(benchmark::State& state)
{
    const int videos = static_cast<int>(state.range(0));
    kavro::api::FetchOptions options;
    options.concurrency = static_cast<int>(state.range(1));
    std::size_t requests = 0;
    for (auto _ : state) {
        environment->fake.clear_requests();
        auto bundle = kavro::api::fetch_refresh_bundle(environment->credentials, videos, {}, options);
        requests = environment->fake.requests().size();
        if (static_cast<int>(bundle.recent.videos.size()) != videos) {
            state.SkipWithError("the refresh did not give every video");
            break;
        }
        benchmark::DoNotOptimize(bundle);
    }
    state.counters["requests"] = static_cast<double>(requests);
}

// Bounded: two refreshes per setting, about 30 s in all.
BENCHMARK(BM_Refresh)
    ->ArgNames({"videos", "concurrency"})
    ->ArgsProduct({{10, 50}, {1, 6, 16}})
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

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

    using kavro::bench::ratio_text;
    using kavro::core::format_fixed;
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
    const double goal = reporter.ms("BM_Refresh/videos:50/concurrency:1") / reporter.ms("BM_Refresh/videos:50/concurrency:6");
    std::cout << "  goal, 50 videos at the default concurrency at least 5x faster: " << (goal >= 5 ? "met" : "not met")
              << "\n";
    env.reset();
    return 0;
}
