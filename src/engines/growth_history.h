#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/timestamps.h"
#include "model/youtube_records.h"

// How each upload grows in Kavro's own snapshots, and how it does against the creator's recent
// uploads at the same age: Google's Analytics numbers lag two to three days, the snapshots do not.
namespace kavro::engines {

inline constexpr std::size_t MAX_COMPARABLE_UPLOADS = 20;
inline constexpr std::size_t MIN_COMPARABLE_FOR_VERDICT = 8;
inline constexpr std::size_t MIN_COMPARABLE_FOR_RANK = 9;
inline constexpr double RETITLE_WINDOW_HOURS = 72.0;

// The moment of publication: `published_at` when it reads, else 00:00 UTC of `publish_date`
// (files written before the full moment was kept); nothing when neither reads.
std::optional<base::Moment> publication_moment(const model::VideoRecord& video);

// Hours from `from` to `to` (negative when `to` is earlier).
double hours_between(const base::Moment& from, const base::Moment& to);

// One snapshot of a video, placed by its age.
struct GrowthPoint
{
    double age_hours = 0.0;
    std::int64_t views = 0;
    // From the collector: only where the title changed (and at the first titled snapshot), with
    // the stamp; nothing elsewhere.
    std::optional<std::string> title;
    std::string taken_at;  // the snapshot's stamp, as stored
};

// A video's snapshots, by age (oldest first), with its publication.
struct VideoGrowth
{
    std::string video_id;
    std::optional<std::string> title;  // the newest snapshot's
    std::string published_at;          // the text publication was read from
    std::int64_t published_us = 0;     // microseconds since the epoch, to order uploads
    std::vector<GrowthPoint> points;
};

// Every video's growth from the stored snapshots, handed over one at a time in the order saved (a
// history of millions is never held whole): one entry per video whose publication reads, newest
// upload first. Snapshots whose stamp does not read are left out.
class GrowthCollector
{
public:
    void add(const model::VideoSnapshot& snapshot);
    // The same from a snapshot's fields alone (a reader that makes no record of each row).
    void add(std::string_view video_id, std::string_view timestamp, std::int64_t views,
             std::optional<std::string_view> title, std::string_view publish_date, std::string_view published_at);
    std::vector<VideoGrowth> finish();

private:
    std::optional<std::int64_t> stamp_microseconds(std::string_view timestamp);

    std::vector<VideoGrowth> m_videos;
    std::unordered_map<std::string, std::size_t> m_index;
    std::string m_last_stamp;  // a save stamps all its snapshots alike: read each stamp once
    std::optional<std::int64_t> m_last_us;
    // The local zone's offset from UTC by wall-clock day: converting local time is the costly part.
    std::unordered_map<std::int64_t, std::optional<std::int64_t>> m_offsets;
};

std::vector<VideoGrowth> build_video_growth(const std::vector<model::VideoSnapshot>& snapshots);

// The views at `age_hours`, linear between the two snapshots around it (a snapshot exactly at it
// gives its value); nothing when the snapshots do not reach on both sides.
std::optional<double> views_at_age(const std::vector<GrowthPoint>& points, double age_hours);

// numpy.percentile's default: linear between the closest ranks. `percent` in 0-100; 0.0 for none.
double linear_percentile(std::vector<double> values, double percent);

struct TypicalBand
{
    double p25 = 0.0;
    double median = 0.0;
    double p75 = 0.0;
    std::size_t comparable = 0;
};

enum class Verdict { Above, Within, Below, TooEarly };

// "above", "within", "below", "too_early".
std::string_view verdict_key(Verdict verdict);

struct Retitle
{
    std::string at;  // the later snapshot's stamp
    double age_hours = 0.0;
    std::string from;
    std::string to;
    // Views per hour over up to 72 hours before and after it; nothing without a snapshot there.
    std::optional<double> views_per_hour_before;
    std::optional<double> views_per_hour_after;
};

// Title changes between consecutive snapshots (a snapshot without a title is skipped).
std::vector<Retitle> find_retitles(const std::vector<GrowthPoint>& points);

// Views per hour between the last two snapshots; nothing with fewer than two or none between.
std::optional<double> recent_views_per_hour(const std::vector<GrowthPoint>& points);

struct GrowthComparison
{
    double age_hours = 0.0;  // of the latest snapshot
    std::int64_t views = 0;  // of the latest snapshot
    std::optional<double> recent_views_per_hour;
    std::optional<TypicalBand> typical;  // nothing with fewer than 8 comparable uploads
    Verdict verdict = Verdict::TooEarly;
    std::optional<int> rank_of_10;  // nothing with fewer than 9 comparable uploads
    std::size_t comparable = 0;
    std::vector<Retitle> retitles;
};

// The uploads published before `video` that reach `age_hours` on both sides, newest first, at
// most 20, with their views at that age.
struct ComparableViews
{
    const VideoGrowth* upload = nullptr;
    double views = 0.0;
};
std::vector<ComparableViews> comparable_uploads(const VideoGrowth& video, const std::vector<VideoGrowth>& all,
                                                double age_hours);

// The band of the comparable uploads at `age_hours`; nothing with fewer than 8 of them.
std::optional<TypicalBand> typical_band_at(const VideoGrowth& video, const std::vector<VideoGrowth>& all,
                                           double age_hours);

// `video` against the others of `all` at its latest snapshot's age. `video` needs at least one point.
GrowthComparison compare_growth(const VideoGrowth& video, const std::vector<VideoGrowth>& all);

// The verdict for `views` against `band` (too early without one).
Verdict verdict_for(double views, const std::optional<TypicalBand>& band);

// 1 + how many of `others` have more views than `views`: ties share the better rank.
int rank_among(double views, const std::vector<double>& others);

}  // namespace kavro::engines
