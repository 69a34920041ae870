#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <QDateTime>
#include <QTimeZone>

#include "engines/analytics_lag.h"
#include "model/youtube_records.h"

// Scores every recent upload against the channel's other recent uploads and derives the
// outlier bands, the best subscriber converters, upload-timing patterns and insight cards.
// Scores are relative to the sample, and young videos are damped because the last days of
// YouTube's statistics are not final yet.
namespace kavro::engines {

inline constexpr int MIN_MATURE_DAYS = 3;
inline constexpr double WEIGHT_VIEWS_VELOCITY = 0.55;
inline constexpr double WEIGHT_SUB_EFFICIENCY = 0.3;
inline constexpr double WEIGHT_ENGAGEMENT = 0.15;
inline constexpr std::int64_t MIN_SUB_CONVERSION_VIEWS = 1000;

struct ScoredVideo
{
    // Filled by normalization.
    std::optional<std::string> video_id;
    std::optional<std::string> title;
    std::string published_at;  // ISO 8601 with the offset it was written with
    double age_days_exact = 0.0;
    std::int64_t age_days = 0;
    double effective_age_days = 0.0;
    bool is_mature = false;
    std::string freshness_label;  // "very_fresh", "early", "mature"
    std::int64_t views = 0;
    std::int64_t likes = 0;
    std::int64_t comments = 0;
    std::optional<std::int64_t> subscribers_gained;
    double views_per_day = 0.0;
    std::optional<double> subs_per_1k_views;
    std::string subscriber_sample_label;  // "Reliable", "Low Sample"
    double engagement_per_1k_views = 0.0;
    std::string publish_day_name;
    std::optional<int> publish_hour;
    std::string publish_hour_band;  // "Morning", "Afternoon", "Evening", "Late Night", "Unknown"

    // Filled by scoring.
    double score = 0.0;
    std::string score_confidence;  // "low", "medium", "high"
    std::string score_tier;        // "Elite", "Strong", "Healthy", "Developing", "Weak"
    double views_component = 0.0;  // components are not capped at 100
    double subscriber_component = 0.0;
    double engagement_component = 0.0;
};

struct VideoSummary
{
    std::int64_t video_count = 0;
    double median_score = 0.0;
    std::optional<std::string> best_video_title;
    double best_video_score = 0.0;
    std::int64_t breakout_count = 0;
    std::int64_t underperformer_count = 0;
    std::optional<std::string> top_subscriber_driver_title;
    std::optional<double> top_subscriber_driver_rate;
    std::optional<std::string> best_timing_day;
    std::optional<std::string> best_timing_band;
    std::string timing_confidence = "low";
};

struct OutlierEntry
{
    std::optional<std::string> video_id;
    std::optional<std::string> title;
    double score = 0.0;
    double percentile = 0.0;  // 0-100, not rounded
    std::string label;        // "Breakout", "High Performer", "Typical", "Soft Underperformer", "Underperformer"
};

struct VideoOutliers
{
    std::vector<OutlierEntry> breakout_videos;
    std::vector<OutlierEntry> high_performers;
    std::vector<OutlierEntry> typical_videos;
    std::vector<OutlierEntry> soft_underperformers;
    std::vector<OutlierEntry> underperformers;
    std::string distribution_note;
};

struct SubscriberDriverEntry
{
    std::optional<std::string> video_id;
    std::optional<std::string> title;
    double subs_per_1k_views = 0.0;
    std::optional<std::int64_t> subscribers_gained;
    std::int64_t views = 0;
    std::string label;  // "Subscriber Magnet", "Strong Converter", "Average Converter", "Weak Converter"
};

struct SubscriberDrivers
{
    std::vector<SubscriberDriverEntry> top_videos;  // at most five, highest conversion first
    double median_subs_per_1k = 0.0;
    std::string insight;
};

struct TimingDayEntry
{
    std::string day;
    double median_score = 0.0;
    std::int64_t sample_size = 0;
};

struct TimingHourBandEntry
{
    std::string hour_band;
    double median_score = 0.0;
    std::int64_t sample_size = 0;
};

struct TimingPatterns
{
    std::optional<std::string> best_day;
    std::optional<std::string> best_hour_band;  // can be "Unknown"
    double best_day_score = 0.0;
    double best_hour_band_score = 0.0;
    std::string confidence = "low";
    std::string upload_spacing_signal;
    std::vector<TimingDayEntry> day_breakdown;             // best median first
    std::vector<TimingHourBandEntry> hour_band_breakdown;  // best median first
};

struct VideoInsight
{
    std::string title;
    std::string body;
    std::string tone;  // "positive" or "neutral"
};

struct VideoIntelligenceSnapshot
{
    VideoSummary summary;
    std::vector<ScoredVideo> video_scores;  // highest score first, ties in input order
    VideoOutliers outliers;
    SubscriberDrivers subscriber_drivers;
    TimingPatterns timing_patterns;
    std::vector<VideoInsight> insights;  // at most four
};

nlohmann::ordered_json to_json(const ScoredVideo& video);
nlohmann::ordered_json to_json(const VideoSummary& summary);
nlohmann::ordered_json to_json(const OutlierEntry& entry);
nlohmann::ordered_json to_json(const VideoOutliers& outliers);
nlohmann::ordered_json to_json(const SubscriberDriverEntry& entry);
nlohmann::ordered_json to_json(const SubscriberDrivers& drivers);
nlohmann::ordered_json to_json(const TimingDayEntry& entry);
nlohmann::ordered_json to_json(const TimingHourBandEntry& entry);
nlohmann::ordered_json to_json(const TimingPatterns& patterns);
nlohmann::ordered_json to_json(const VideoInsight& insight);
nlohmann::ordered_json to_json(const VideoIntelligenceSnapshot& snapshot);

// `recent_videos` are the cached uploads, newest first. A video whose publication text
// (model::publication_text) reads as no moment is skipped; one without an id is scored with
// none. Ages are measured from `now`, read as a UTC moment; an invalid `now` means the
// current time. The weekday and hour band of an upload come from its `published_at` on the
// clock of `local_zone` (the system's when not given); a record with only a publish date is
// read in the offset its text was written with. Never throws.
VideoIntelligenceSnapshot compute_video_intelligence_snapshot(const std::vector<model::VideoRecord>& recent_videos,
                                                              int lag_days = LAG_DAYS,
                                                              const QDateTime& now = QDateTime::currentDateTimeUtc());
VideoIntelligenceSnapshot compute_video_intelligence_snapshot(const std::vector<model::VideoRecord>& recent_videos,
                                                              int lag_days, const QDateTime& now,
                                                              const QTimeZone& local_zone);

}  // namespace kavro::engines
