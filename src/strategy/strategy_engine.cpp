/*
 * Runs the whole strategy computation, from a channel series and a video snapshot to the hero,
 * actions, evidence and domains. Both inputs are first condensed into contexts, each of the four
 * domains is computed from those, and one scoring pass then works on all domains together before
 * anything is built from them. A second group of functions decides whether the cached data is
 * enough to start at all, with one function holding the tests that the others rely on. Nothing is
 * kept between calls.
 */
#include "strategy/strategy_engine.h"

#include "engines/video_intelligence_engine.h"
#include "store/cache_payload.h"
#include "strategy/content_pattern_engine.h"
#include "strategy/momentum_strategy_engine.h"
#include "strategy/strategy_helpers.h"
#include "strategy/strategy_scoring.h"
#include "strategy/strategy_writer.h"
#include "strategy/subscriber_strategy_engine.h"
#include "strategy/timing_analysis_engine.h"

namespace kavro::strategy {

StrategySnapshot compute_strategy_lab_snapshot(const engines::DailySeries& channel_normalized,
                                               const std::vector<model::VideoRecord>& recent_videos,
                                               const base::Now& now)
{
    // A given time is converted to UTC. Without one, an invalid QDateTime is passed on, which
    // tells the video engine that no clock was fixed.
    const QDateTime now_utc = now ? now->toUTC() : QDateTime();
    return compute_strategy_lab_snapshot(
        channel_normalized, engines::compute_video_intelligence_snapshot(recent_videos, engines::LAG_DAYS, now_utc));
}

// The overload above ends here too, so both give the same result for the same video snapshot.
StrategySnapshot compute_strategy_lab_snapshot(const engines::DailySeries& channel_normalized,
                                               const engines::VideoIntelligenceSnapshot& video_snapshot)
{
    const ChannelContext channel_context = build_channel_context(channel_normalized);
    const VideoContext video_context = make_lab_video_context(video_snapshot);

    StrategyDomainMap domains;
    domains.push_back(strategy::compute_content_strategy_domain(video_context));
    domains.push_back(strategy::compute_timing_strategy_domain(video_context));
    domains.push_back(compute_momentum_strategy_domain(channel_context, video_context));
    domains.push_back(compute_subscriber_strategy_domain(channel_context, video_context));
    // Scoring must follow the last push_back and precede the builders below, because the domain
    // functions leave their priority unset and the hero and actions are built from the scored
    // list.
    score_strategy_domains(domains);

    StrategySnapshot snapshot;
    snapshot.hero = build_strategy_hero(domains);
    snapshot.tactical_actions = build_tactical_actions(domains);
    snapshot.evidence = build_strategy_evidence(channel_context, video_context, domains);
    // Moved only now, since the three builders above still read the domains.
    snapshot.domains = std::move(domains);
    return snapshot;
}

// The single place for the no-data tests. An uploads cache without a list still passes, because
// only its presence is checked here.
std::optional<engines::DailySeries> strategy_lab_series(const std::optional<store::ChannelDaysCache>& channel_cache,
                                                        const std::optional<store::RecentVideosCache>& uploads_cache)
{
    if (!channel_cache || !uploads_cache) {
        return std::nullopt;
    }
    if (channel_cache->series.empty() || channel_cache->series.views.empty()) {
        return std::nullopt;
    }
    return channel_cache->series;
}

std::optional<StrategyLabInputs> strategy_lab_inputs(const std::optional<store::ChannelDaysCache>& channel_cache,
                                                     const std::optional<store::RecentVideosCache>& uploads_cache)
{
    auto series = strategy_lab_series(channel_cache, uploads_cache);
    if (!series) {
        return std::nullopt;
    }
    // A series was returned, so both caches are known to exist and uploads_cache can be
    // dereferenced without another test.
    StrategyLabInputs inputs;
    inputs.series = std::move(*series);
    if (uploads_cache->videos) {
        inputs.uploads = *uploads_cache->videos;
    }
    return inputs;
}

// Asks the same function that supplies the data, so this answer cannot disagree with
// strategy_lab_inputs.
bool strategy_lab_has_data(const std::optional<store::ChannelDaysCache>& channel_cache,
                           const std::optional<store::RecentVideosCache>& uploads_cache)
{
    return strategy_lab_series(channel_cache, uploads_cache).has_value();
}

}  // namespace kavro::strategy
