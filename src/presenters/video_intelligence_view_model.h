#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <QDate>
#include <QDateTime>

#include "engines/video_intelligence_engine.h"
#include "model/youtube_records.h"
#include "store/data_manager.h"

// Every text the Video Intelligence view and its video detail show, as plain functions of
// the cached videos and the video snapshot. The widgets only apply these; `kavro report`
// prints the same texts.
namespace kavro::presenters {

using ordered_json = nlohmann::ordered_json;

inline constexpr const char* NO_VALUE = "\xE2\x80\x94";  // em dash
inline constexpr const char* LOAD_MORE_INITIAL_TEXT = "Load more videos";
inline constexpr const char* LOAD_MORE_LOADING_TEXT = "\xE2\x8F\xB3 Loading more\xE2\x80\xA6";
// A failed load-more, before the last line of its error report.
inline constexpr const char* LOAD_MORE_FAILED_PREFIX = "\xE2\x9A\xA0\xEF\xB8\x8F Could not load more videos: ";
inline constexpr const char* LIST_LOADING_TEXT = "Loading videos\xE2\x80\xA6";
inline constexpr const char* EMPTY_STATE_TEXT = "No cached videos yet. Click Refresh on the Dashboard.";
inline constexpr const char* DETAIL_LOADING_TEXT = "Loading analytics\xE2\x80\xA6";
inline constexpr const char* DETAIL_ERROR_PREFIX = "Error loading video analytics: ";
// In the Growth card's place while a job reads the snapshot history behind it.
inline constexpr const char* GROWTH_READING_TEXT = "Reading the snapshots\xE2\x80\xA6";
inline constexpr const char* GROWTH_READ_FAILED_TEXT = "The snapshots could not be read.";
inline constexpr int DETAIL_WINDOW_DAYS = 28;

// null gives an em dash; integers are grouped (12,345); reals of 100 or more are rounded
// half to even and grouped (1,234), smaller ones fixed with `decimals` places (72.3);
// texts as they are, anything else its JSON text.
std::string fmt_value(const ordered_json& value, int decimals = 1);
// A real, or null when empty.
ordered_json real_or_null(const std::optional<double>& value);

// "very_fresh" -> "Very Fresh".
std::string title_case_label(const std::string& label);

// Everything a card or the detail reads from a video's ScoredVideo; `nullptr` is the
// empty record of a video the engine skipped.
using Intelligence = const engines::ScoredVideo*;

// "2024-05-01 • 7d old" from the cached record's publication text and the video's age.
std::string build_meta_line(const model::VideoRecord& video, Intelligence intelligence);
// "Score 72.3 • Strong • Mature".
std::string build_score_badge_text(Intelligence intelligence);

struct BadgeColors
{
    std::string border;
    std::string background;
};

// The badge's border and background by score band; null has the middle band's colours.
BadgeColors score_badge_colors(const std::optional<double>& score);
std::string score_badge_stylesheet(const std::optional<double>& score);
// "Views/day: 45.7 • Subs/1k: 3.46", or "Limited intelligence available".
std::string build_metric_summary(Intelligence intelligence);
std::string subscriber_strength_label(const std::optional<double>& subs_per_1k, Intelligence intelligence);
std::string build_detail_explainer(Intelligence intelligence);
// The left border of an insight card: "positive" green, "negative" red, else the accent.
std::string insight_accent_color(const std::string& tone);

struct CardText
{
    std::string title;
    std::string value;
    std::string subtitle;
};

struct InsightCardText
{
    std::string title;
    std::string body;
    std::string tone;
};

struct FooterText
{
    std::string count_text;
    std::string button_text;
    bool button_enabled = false;
};

struct VideoDetailText
{
    std::vector<CardText> kpis;  // four
    std::string explainer;
};

struct VideoCardText
{
    std::optional<std::string> video_id;  // nothing for a cached video without one
    std::string title;
    std::string meta;
    std::string badge;
    std::string badge_stylesheet;
    BadgeColors badge_colors;  // the style sheet's colours, for a card that is painted
    std::string rates;
    std::string thumbnail_url;  // the large thumbnail, else the medium one; may be empty
    VideoDetailText detail;
};

struct VideoIntelligenceView
{
    bool empty_state = true;
    std::vector<CardText> summary_cards;
    std::vector<InsightCardText> insight_cards;
    std::vector<VideoCardText> cards;  // cache order, one per cached entry
    std::optional<FooterText> footer;  // none with the empty state
};

ordered_json to_json(const CardText& card);
ordered_json to_json(const InsightCardText& card);
ordered_json to_json(const FooterText& footer);
ordered_json to_json(const VideoDetailText& detail);
// Without the style sheet and the thumbnail address, which only the widget needs.
ordered_json to_json(const VideoCardText& card);
// The report's "views.video_intelligence" object.
ordered_json to_json(const VideoIntelligenceView& view);

// The four summary KPI cards and up to two insight cards of a snapshot.
std::vector<CardText> build_summary_cards(const engines::VideoSummary& summary);
std::vector<InsightCardText> build_insight_cards(const std::vector<engines::VideoInsight>& insights);

FooterText build_footer(std::int64_t loaded_count, bool has_more, int page_size);
// The footer of a cache as it is now: its video count and whether its cursor is non-empty.
FooterText build_footer_from_cache(const std::optional<store::RecentVideosCache>& cache, int page_size);

// Video identifier -> its ScoredVideo, for every score with a non-empty identifier; a later
// duplicate replaces an earlier one.
using VideoLookup = std::map<std::string, const engines::ScoredVideo*>;
VideoLookup build_video_lookup(const engines::VideoIntelligenceSnapshot& snapshot);
Intelligence find_intelligence(const VideoLookup& lookup, const std::string& video_id);

VideoCardText build_video_card(const model::VideoRecord& video, Intelligence intelligence);
// The cards of the cached videos from `first` on, in cache order.
std::vector<VideoCardText> build_video_cards(const std::vector<model::VideoRecord>& cached_videos,
                                             const VideoLookup& lookup, std::size_t first = 0);
VideoDetailText build_video_detail(Intelligence intelligence);

// Whether the cache holds a non-empty list of videos (else the view shows its empty state).
bool has_cached_videos(const std::optional<store::RecentVideosCache>& cache);

// The whole list view of a cache. `snapshot` must be the one computed from that cache's
// videos (the widget keeps it for the detail view).
VideoIntelligenceView build_video_intelligence_view(const std::optional<store::RecentVideosCache>& cache,
                                                    const engines::VideoIntelligenceSnapshot& snapshot, int page_size);
// As above, computing the snapshot with the view's lag and ages measured from `now`.
VideoIntelligenceView build_video_intelligence_view(const std::optional<store::RecentVideosCache>& cache, int page_size,
                                                    const QDateTime& now);

// The detail's heading: the title of the first cached video with this identifier, else the
// identifier itself (also when that video's title is null or empty).
std::string detail_title(const std::vector<model::VideoRecord>& cached_videos, const std::string& video_id);

// The chart window: 28 days ending `lag_days` days before `today`, oldest first.
std::vector<QDate> detail_window(const QDate& today, int lag_days = engines::LAG_DAYS);

struct DetailSeries
{
    std::vector<QDate> dates;
    std::vector<std::int64_t> views;
    std::vector<std::int64_t> likes;
    std::vector<std::int64_t> comments;
    // The minutes watched a day; nothing when a stored row says nothing of its watch time (the
    // chart then shows UNKNOWN_FIGURE rather than zeros).
    std::optional<std::vector<std::int64_t>> minutes_watched;
};

inline constexpr const char* WATCH_CHART_TITLE = "Watch Time (28 Days)";
inline constexpr const char* WATCH_CHART_UNKNOWN =
    "Watch time: \u2013 (these days were saved before Kavro fetched watch time; refresh to fetch it)";

// The detail's watch-time KPI cards from the video's stored days: "Avg. View Duration" ("3:41")
// and "Avg. % Viewed" ("45.2%"), "–" where unknown.
std::vector<CardText> build_video_watch_kpis(const std::vector<model::VideoDayRow>& rows);

// The calendar day the first cached video with this identifier was published, as its card's
// meta line shows it; none when it is not cached or its publication reads as no moment.
std::optional<QDate> publication_day(const std::vector<model::VideoRecord>& cached_videos, const std::string& video_id);

// The stored rows laid on the window: a row per date (a later duplicate wins), zeros for
// missing days. The days before `published_on` are left out: the video did not exist yet, and
// its zeros there would read as days without views.
DetailSeries build_detail_series(const std::vector<model::VideoDayRow>& rows, const std::vector<QDate>& window,
                                 const std::optional<QDate>& published_on = std::nullopt);

// The hover annotation of a chart: the point nearest to `position`, clamped to the series;
// and its text "MM-DD: value" with the value grouped ("12-17: 1,234").
int hover_point_index(double position, int point_count);
std::string hover_annotation_text(const QDate& date, std::int64_t value);

}  // namespace kavro::presenters
