#include <iostream>
#include <string>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "bench_support.h"
#include "config/config.h"
#include "engines/daily_series.h"
#include "engines/insights_engine.h"
#include "engines/metrics.h"
#include "engines/scoring.h"
#include "engines/video_intelligence_engine.h"
#include "store/cache_payload.h"
#include "store/data_manager.h"
#include "strategy/strategy_engine.h"
#include "strategy/strategy_helpers.h"
#include "strategy/strategy_presenter.h"

// What opening the main window computes once the window exists, without the widgets: every
// view reads its caches from disk and runs its engines (Dashboard and Channel Insights: the
// channel engines; Video Intelligence: the video engine; Strategy Lab: the strategy snapshot
// and its presenter). Thumbnails and painting are excluded. The channel engines run through
// build_channel_context because engines/channel_insights_engine.h and
// engines/video_intelligence_engine.h both declare engines::LAG_DAYS, with different types.
namespace {

using kavro::bench::bench_now;

void save_caches(std::int64_t videos) { kavro::bench::save_synthetic_caches(videos, "CAUQAA"); }

void BM_OpenMainWithoutWidgets(benchmark::State& state)
{
    save_caches(state.range(0));
    for (auto _ : state) {
        // Dashboard and Channel Insights
        const auto channel = kavro::store::load_channel_28d_cache();
        const auto& series = channel->series;
        auto score = kavro::engines::score_metrics(kavro::engines::compute_channel_metrics(series));
        auto performance = kavro::engines::compute_performance_snapshot(series);
        auto breakdown = kavro::engines::compute_kavro_breakdown_snapshot(series);
        // The overview, structural insight and recent signals (see the note above).
        auto channel_context = kavro::strategy::build_channel_context(series);
        // Video Intelligence and Strategy Lab: one reading of the uploads, one video snapshot
        const auto uploads = kavro::store::load_recent_videos_cache();
        auto videos = kavro::engines::compute_video_intelligence_snapshot(*uploads->videos, kavro::engines::LAG_DAYS,
                                                                          bench_now());
        const auto lab_series = kavro::strategy::strategy_lab_series(kavro::store::load_channel_28d_cache(), uploads);
        auto lab = kavro::strategy::build_strategy_lab_presenter(
            kavro::strategy::compute_strategy_lab_snapshot(*lab_series, videos));
        benchmark::DoNotOptimize(&score);
        benchmark::DoNotOptimize(&performance);
        benchmark::DoNotOptimize(&breakdown);
        benchmark::DoNotOptimize(&channel_context);
        benchmark::DoNotOptimize(&videos);
        benchmark::DoNotOptimize(&lab);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_OpenMainWithoutWidgets)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir home;
    auto settings = kavro::config::settings();
    settings.USER_CONFIG_DIR = home.path().toStdString();
    settings.USER_DATA_DIR = settings.USER_CONFIG_DIR / "data";
    kavro::config::override_settings(settings);
    kavro::config::ensure_dirs();
    kavro::bench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::cout << "\nViews' data work at first open (caches read from disk, engines, presenter; no widgets):\n"
              << "  50 cached videos: " << kavro::base::format_fixed(reporter.ms("BM_OpenMainWithoutWidgets/50"), 2)
              << " ms; 500: " << kavro::base::format_fixed(reporter.ms("BM_OpenMainWithoutWidgets/500"), 2) << " ms ("
              << kavro::bench::ratio_text(reporter.ms("BM_OpenMainWithoutWidgets/500"),
                                          reporter.ms("BM_OpenMainWithoutWidgets/50"))
              << " for 10x the videos)\n";
    return 0;
}
