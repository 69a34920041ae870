#include <cstdint>
#include <iostream>
#include <string>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "engines/video_intelligence_engine.h"
#include "strategy/strategy_engine.h"

// The engines a view runs on the GUI thread, from 100 to 100,000 cached videos: the video
// snapshot, the Strategy Lab snapshot on its own (which runs the video engine itself), and
// both as the Video Intelligence and Strategy Lab views compute them after a refresh: one
// video snapshot, and the Strategy Lab from it.
namespace {

using kavro::bench::bench_now;
using kavro::bench::synthetic_series;
using kavro::bench::synthetic_videos;

constexpr std::int64_t SIZES[] = {100, 1'000, 10'000, 100'000};

void BM_VideoSnapshot(benchmark::State& state)
{
    const auto videos = synthetic_videos(state.range(0));
    for (auto _ : state) {
        auto snapshot = kavro::engines::compute_video_intelligence_snapshot(videos, kavro::engines::LAG_DAYS,
                                                                            bench_now());
        benchmark::DoNotOptimize(snapshot);
    }
    state.SetComplexityN(state.range(0));
}

void BM_StrategySnapshot(benchmark::State& state)
{
    const auto videos = synthetic_videos(state.range(0));
    const auto series = synthetic_series();
    for (auto _ : state) {
        auto snapshot = kavro::strategy::compute_strategy_lab_snapshot(series, videos, bench_now());
        benchmark::DoNotOptimize(snapshot);
    }
    state.SetComplexityN(state.range(0));
}

void BM_VideoPlusStrategy(benchmark::State& state)
{
    const auto videos = synthetic_videos(state.range(0));
    const auto series = synthetic_series();
    for (auto _ : state) {
        auto video = kavro::engines::compute_video_intelligence_snapshot(videos, kavro::engines::LAG_DAYS, bench_now());
        auto strategy = kavro::strategy::compute_strategy_lab_snapshot(series, video);
        benchmark::DoNotOptimize(video);
        benchmark::DoNotOptimize(strategy);
    }
    state.SetComplexityN(state.range(0));
}

void sizes(benchmark::internal::Benchmark* b)
{
    for (const auto n : SIZES) {
        b->Arg(n);
    }
    // Bounded: about half a second of measuring per repetition, at least one iteration. The
    // engines allocate a lot, so a repetition's time depends on the heap the one before left;
    // the median of three is the figure kept.
    b->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3)->DisplayAggregatesOnly(true);
}

BENCHMARK(BM_VideoSnapshot)->Apply(sizes);
BENCHMARK(BM_StrategySnapshot)->Apply(sizes);
BENCHMARK(BM_VideoPlusStrategy)->Apply(sizes);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    kavro::bench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    using kavro::bench::ratio_text;
    std::cout << "\nEngine growth (time at 10x the videos / time at 1x; 10.00x is linear):\n";
    for (const std::string name : {"BM_VideoSnapshot", "BM_StrategySnapshot", "BM_VideoPlusStrategy"}) {
        std::cout << "  " << name;
        for (std::size_t i = 1; i < std::size(SIZES); ++i) {
            const auto from = std::to_string(SIZES[i - 1]);
            const auto to = std::to_string(SIZES[i]);
            std::cout << "  " << from << "->" << to << ": "
                      << ratio_text(reporter.ms(name + "/" + to), reporter.ms(name + "/" + from));
        }
        std::cout << "\n";
    }
    const double both = reporter.ms("BM_VideoPlusStrategy/10000");
    if (both >= 0) {
        std::cout << "  10,000 videos, video snapshot + strategy: " << kavro::base::format_fixed(both, 1)
                  << " ms (goal under 50 ms: " << (both < 50 ? "met" : "not met") << ", " << ratio_text(both, 50.0)
                  << " of it)\n";
    }
    return 0;
}
