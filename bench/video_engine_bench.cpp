/*
 * Measures how the video snapshot's time grows from 100 to 100,000 videos. The list is built once
 * per run, outside the timed loop, from a fixed seed and a fixed clock, so repeated runs of one
 * build get the same input.
 */
#include <cstdint>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include "core/video_intelligence_engine.h"

namespace {

using ordered_json = nlohmann::ordered_json;

// A cache as "load more" leaves it: one upload a day going back in time, with counts in
// the same loosely typed shapes the fetch writes, and a few stamps with a time of day.
ordered_json synthetic_videos(std::int64_t count)
{
    std::mt19937_64 rng(20240601);
    // Skewed like real view counts: the median is e^8, about 2,980, with a long tail of far larger
    // values.
    std::lognormal_distribution<double> views(8.0, 1.5);
    std::uniform_real_distribution<double> share(0.0, 1.0);
    const QDate newest(2024, 6, 1);
    auto list = ordered_json::array();
    for (std::int64_t i = 0; i < count; ++i) {
        const auto v = static_cast<std::int64_t>(views(rng));
        // Dates wrap after 3,650 days, so video 3650 shares the newest date with video 0; larger
        // lists repeat dates instead of reaching further back.
        const QDate date = newest.addDays(-(i % 3650));
        ordered_json entry;
        entry["title"] = "Video " + std::to_string(i);
        entry["views"] = std::to_string(v);
        entry["likes"] = static_cast<std::int64_t>(static_cast<double>(v) * 0.04 * share(rng));
        entry["comments"] = static_cast<std::int64_t>(static_cast<double>(v) * 0.005 * share(rng));
        entry["subscribers_gained"] =
            i % 7 == 0 ? ordered_json(nullptr) : ordered_json(static_cast<std::int64_t>(static_cast<double>(v) * 0.01 * share(rng)));
        std::string stamp = date.toString(Qt::ISODate).toStdString();
        // Since i is a multiple of 5 here, i % 10 is 0 or 5 and the hour 10 or 15; video 5 gets
        // "2024-05-27T15:15:00Z".
        if (i % 5 == 0) {
            stamp += "T" + std::to_string(10 + i % 10) + ":15:00Z";
        }
        entry["publish_date"] = stamp;
        entry["video_id"] = "vid" + std::to_string(i);
        entry["thumbnail_url"] = nullptr;
        entry["thumbnail_url_maxres"] = nullptr;
        list.push_back(std::move(entry));
    }
    return list;
}

void BM_VideoIntelligenceSnapshot(benchmark::State& state)
{
    const auto videos = synthetic_videos(state.range(0));
    const QDateTime now(QDate(2024, 6, 4), QTime(9, 0), QTimeZone::utc());
    for (auto _ : state) {
        auto snapshot = kavro::core::compute_video_intelligence_snapshot(videos, kavro::core::LAG_DAYS, now);
        benchmark::DoNotOptimize(snapshot);
    }
    // Gives the N that the Complexity(oNLogN) fit below needs for each size.
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_VideoIntelligenceSnapshot)
    ->Arg(100)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

}  // namespace

BENCHMARK_MAIN();
