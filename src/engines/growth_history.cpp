#include "engines/growth_history.h"

#include <algorithm>
#include <cmath>

#include <QDate>
#include <QTime>
#include <QTimeZone>

namespace kavro::engines {

namespace {

constexpr double MICROSECONDS_PER_HOUR = 3600.0 * 1'000'000.0;

// Views per hour from `from` to `to`; nothing when no time lies between them.
std::optional<double> pace(const GrowthPoint& from, const GrowthPoint& to)
{
    const double hours = to.age_hours - from.age_hours;
    if (!(hours > 0.0)) {
        return std::nullopt;
    }
    return static_cast<double>(to.views - from.views) / hours;
}

}  // namespace

std::optional<base::Moment> publication_moment(const model::VideoRecord& video)
{
    if (!video.published_at.empty()) {
        if (auto moment = base::parse_iso_moment(video.published_at, base::NoOffset::Utc)) {
            return moment;
        }
    }
    const QDate date = QDate::fromString(QString::fromStdString(video.publish_date), Qt::ISODate);
    if (!date.isValid()) {
        return std::nullopt;
    }
    return base::Moment{QDateTime(date, QTime(0, 0), QTimeZone::utc()), 0};
}

double hours_between(const base::Moment& from, const base::Moment& to)
{
    return static_cast<double>(to.microseconds_since_epoch() - from.microseconds_since_epoch()) / MICROSECONDS_PER_HOUR;
}

void GrowthCollector::add(const model::VideoSnapshot& snapshot)
{
    if (snapshot.timestamp != m_last_stamp || !m_last_moment) {
        m_last_stamp = snapshot.timestamp;
        m_last_moment = base::parse_iso_moment(snapshot.timestamp, base::NoOffset::Local);
    }
    if (!m_last_moment) {
        return;
    }
    const model::VideoRecord& video = snapshot.video;
    auto found = m_index.find(video.video_id);
    if (found == m_index.end()) {
        const auto published = publication_moment(video);
        if (!published) {
            return;
        }
        VideoGrowth growth;
        growth.video_id = video.video_id;
        growth.published_at = model::publication_text(video);
        growth.published_us = published->microseconds_since_epoch();
        found = m_index.emplace(video.video_id, m_videos.size()).first;
        m_videos.push_back(std::move(growth));
    }
    VideoGrowth& growth = m_videos[found->second];
    const double age = static_cast<double>(m_last_moment->microseconds_since_epoch() - growth.published_us) /
                       MICROSECONDS_PER_HOUR;
    growth.points.push_back(GrowthPoint{age, video.views, video.title, snapshot.timestamp});
}

std::vector<VideoGrowth> GrowthCollector::finish()
{
    for (auto& growth : m_videos) {
        std::stable_sort(growth.points.begin(), growth.points.end(),
                         [](const GrowthPoint& a, const GrowthPoint& b) { return a.age_hours < b.age_hours; });
        for (auto point = growth.points.rbegin(); point != growth.points.rend(); ++point) {
            if (point->title) {
                growth.title = point->title;
                break;
            }
        }
    }
    std::stable_sort(m_videos.begin(), m_videos.end(),
                     [](const VideoGrowth& a, const VideoGrowth& b) { return a.published_us > b.published_us; });
    m_index.clear();
    return std::move(m_videos);
}

std::vector<VideoGrowth> build_video_growth(const std::vector<model::VideoSnapshot>& snapshots)
{
    GrowthCollector collector;
    for (const auto& snapshot : snapshots) {
        collector.add(snapshot);
    }
    return collector.finish();
}

std::optional<double> views_at_age(const std::vector<GrowthPoint>& points, double age_hours)
{
    // The first snapshot at or after the age.
    const auto after = std::lower_bound(points.begin(), points.end(), age_hours,
                                        [](const GrowthPoint& point, double age) { return point.age_hours < age; });
    if (after == points.end()) {
        return std::nullopt;
    }
    if (after->age_hours == age_hours) {
        return static_cast<double>(after->views);
    }
    if (after == points.begin()) {
        return std::nullopt;
    }
    const auto before = std::prev(after);
    const double span = after->age_hours - before->age_hours;
    const double share = (age_hours - before->age_hours) / span;
    return static_cast<double>(before->views) + share * static_cast<double>(after->views - before->views);
}

double linear_percentile(std::vector<double> values, double percent)
{
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const double rank = std::clamp(percent, 0.0, 100.0) / 100.0 * static_cast<double>(values.size() - 1);
    const auto lower = static_cast<std::size_t>(std::floor(rank));
    const auto upper = std::min(lower + 1, values.size() - 1);
    const double share = rank - static_cast<double>(lower);
    return values[lower] + share * (values[upper] - values[lower]);
}

std::string_view verdict_key(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Above:
        return "above";
    case Verdict::Within:
        return "within";
    case Verdict::Below:
        return "below";
    case Verdict::TooEarly:
        break;
    }
    return "too_early";
}

std::vector<Retitle> find_retitles(const std::vector<GrowthPoint>& points)
{
    std::vector<Retitle> retitles;
    std::optional<std::size_t> previous;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!points[i].title) {
            continue;
        }
        if (previous && *points[*previous].title != *points[i].title) {
            Retitle retitle{points[i].taken_at, points[i].age_hours, *points[*previous].title,
                            *points[i].title,   std::nullopt,        std::nullopt};
            // The farthest snapshot within the window on each side.
            for (std::size_t j = 0; j < i; ++j) {
                if (points[j].age_hours >= points[i].age_hours - RETITLE_WINDOW_HOURS) {
                    retitle.views_per_hour_before = pace(points[j], points[i]);
                    break;
                }
            }
            for (std::size_t k = points.size(); k-- > i + 1;) {
                if (points[k].age_hours <= points[i].age_hours + RETITLE_WINDOW_HOURS) {
                    retitle.views_per_hour_after = pace(points[i], points[k]);
                    break;
                }
            }
            retitles.push_back(std::move(retitle));
        }
        previous = i;
    }
    return retitles;
}

std::optional<double> recent_views_per_hour(const std::vector<GrowthPoint>& points)
{
    if (points.size() < 2) {
        return std::nullopt;
    }
    return pace(points[points.size() - 2], points.back());
}

std::vector<ComparableViews> comparable_uploads(const VideoGrowth& video, const std::vector<VideoGrowth>& all,
                                                double age_hours)
{
    std::vector<const VideoGrowth*> earlier;
    for (const auto& other : all) {
        if (&other != &video && other.video_id != video.video_id && other.published_us < video.published_us) {
            earlier.push_back(&other);
        }
    }
    std::stable_sort(earlier.begin(), earlier.end(),
                     [](const VideoGrowth* a, const VideoGrowth* b) { return a->published_us > b->published_us; });
    std::vector<ComparableViews> comparable;
    for (const VideoGrowth* other : earlier) {
        if (comparable.size() == MAX_COMPARABLE_UPLOADS) {
            break;
        }
        if (const auto views = views_at_age(other->points, age_hours)) {
            comparable.push_back(ComparableViews{other, *views});
        }
    }
    return comparable;
}

namespace {

std::optional<TypicalBand> band_of(const std::vector<ComparableViews>& comparable)
{
    if (comparable.size() < MIN_COMPARABLE_FOR_VERDICT) {
        return std::nullopt;
    }
    std::vector<double> views;
    views.reserve(comparable.size());
    for (const auto& entry : comparable) {
        views.push_back(entry.views);
    }
    return TypicalBand{linear_percentile(views, 25.0), linear_percentile(views, 50.0), linear_percentile(views, 75.0),
                       comparable.size()};
}

}  // namespace

std::optional<TypicalBand> typical_band_at(const VideoGrowth& video, const std::vector<VideoGrowth>& all,
                                           double age_hours)
{
    return band_of(comparable_uploads(video, all, age_hours));
}

Verdict verdict_for(double views, const std::optional<TypicalBand>& band)
{
    if (!band) {
        return Verdict::TooEarly;
    }
    if (views > band->p75) {
        return Verdict::Above;
    }
    if (views < band->p25) {
        return Verdict::Below;
    }
    return Verdict::Within;
}

int rank_among(double views, const std::vector<double>& others)
{
    return 1 + static_cast<int>(std::count_if(others.begin(), others.end(), [views](double v) { return v > views; }));
}

GrowthComparison compare_growth(const VideoGrowth& video, const std::vector<VideoGrowth>& all)
{
    GrowthComparison result;
    if (video.points.empty()) {
        return result;
    }
    const GrowthPoint& latest = video.points.back();
    result.age_hours = latest.age_hours;
    result.views = latest.views;
    result.recent_views_per_hour = recent_views_per_hour(video.points);
    result.retitles = find_retitles(video.points);
    const auto comparable = comparable_uploads(video, all, latest.age_hours);
    result.comparable = comparable.size();
    result.typical = band_of(comparable);
    const auto own = static_cast<double>(latest.views);
    result.verdict = verdict_for(own, result.typical);
    if (comparable.size() >= MIN_COMPARABLE_FOR_RANK) {
        std::vector<double> nearest;
        for (std::size_t i = 0; i < MIN_COMPARABLE_FOR_RANK; ++i) {
            nearest.push_back(comparable[i].views);
        }
        result.rank_of_10 = rank_among(own, nearest);
    }
    return result;
}

}  // namespace kavro::engines
