/*
 * Turns view-count snapshots into one curve per video, views against hours since publication, and
 * judges a video against earlier uploads at the same age. GrowthCollector takes snapshots through
 * add; finish then sorts each curve by age and the videos newest first, and hands them over. The
 * functions after it work on those curves and rely on the age order, both for searching and for
 * taking the last point as the latest. compare_growth joins them: the latest point sets the age,
 * comparable_uploads reads the other curves at that age, and the band, verdict and rank follow
 * from those readings.
 */
#include "engines/growth_history.h"

#include <algorithm>
#include <cmath>

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

namespace kavro::engines {

namespace {

constexpr double MICROSECONDS_PER_HOUR = 3600.0 * 1'000'000.0;

// Views per hour from `from` to `to`; nothing when no time lies between them.
std::optional<double> pace(const GrowthPoint& from, const GrowthPoint& to)
{
    const double hours = to.age_hours - from.age_hours;
    // Two snapshots of the same age would divide by zero. Written as a negated test so that a NaN
    // is turned away too.
    if (!(hours > 0.0)) {
        return std::nullopt;
    }
    // From 1000 views at 10 hours to 1300 at 12 hours gives 150 per hour; a falling count gives a
    // negative pace.
    return static_cast<double>(to.views - from.views) / hours;
}

}  // namespace

std::optional<base::Moment> publication_moment(const model::VideoRecord& video)
{
    // The exact moment wins. When it is empty or does not parse, the publication day is used from
    // midnight UTC, so ages may then be off by some hours.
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
    // Subtracts as integers and converts afterwards, which keeps the full microsecond precision.
    // The result is negative when `to` lies before `from`.
    return static_cast<double>(to.microseconds_since_epoch() - from.microseconds_since_epoch()) / MICROSECONDS_PER_HOUR;
}

void GrowthCollector::add(const model::VideoSnapshot& snapshot)
{
    const model::VideoRecord& video = snapshot.video;
    add(video.video_id, snapshot.timestamp, video.views,
        video.title ? std::optional<std::string_view>(*video.title) : std::nullopt, video.publish_date,
        video.published_at);
}

namespace {

// Days from 1970-01-01 to the civil date (Howard Hinnant's days_from_civil).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d)
{
    // January and February count as months 10 and 11 of the year before, which puts the leap day
    // at the very end of a year.
    y -= m <= 2 ? 1 : 0;
    // Subtracting 399 first makes the division round down for negative years, where C++ would
    // round toward zero.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 1970-01-01 the year becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 +
    // 135080 - 719468 gives 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Accepts digits alone, no sign or blank, and checks the length itself. After a failure `out`
// holds a partial number and must not be used.
bool digits(std::string_view text, std::size_t from, std::size_t count, int& out)
{
    out = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') {
            return false;
        }
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

std::optional<std::int64_t> GrowthCollector::stamp_microseconds(std::string_view timestamp)
{
    // Kavro's own form, "YYYY-MM-DDTHH:MM:SS" and an optional fraction, read here; any other
    // text goes to the full reader.
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    // The length test stands first because the separators are then indexed directly.
    const bool plain = timestamp.size() >= 19 && digits(timestamp, 0, 4, year) && timestamp[4] == '-' &&
                       digits(timestamp, 5, 2, month) && timestamp[7] == '-' && digits(timestamp, 8, 2, day) &&
                       timestamp[10] == 'T' && digits(timestamp, 11, 2, hour) && timestamp[13] == ':' &&
                       digits(timestamp, 14, 2, minute) && timestamp[16] == ':' && digits(timestamp, 17, 2, second) &&
                       month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour < 24 && minute < 60 && second < 60;
    std::int64_t fraction_us = 0;
    // Exactly 19 characters means no fraction. A longer text must continue with a dot and at least
    // one digit; one ending in "Z" or an offset goes to the full reader.
    bool fraction_ok = timestamp.size() == 19;
    if (plain && timestamp.size() > 20 && timestamp[19] == '.') {
        fraction_ok = true;
        // The first digit is worth 100000 microseconds, so ".25" adds 200000 and 50000. After six
        // digits the scale has reached 0 and further digits add nothing.
        std::int64_t scale = 100000;
        for (std::size_t i = 20; i < timestamp.size(); ++i) {
            if (timestamp[i] < '0' || timestamp[i] > '9') {
                fraction_ok = false;
                break;
            }
            fraction_us += (timestamp[i] - '0') * scale;
            scale /= 10;
        }
    }
    if (!plain || !fraction_ok) {
        const auto moment = base::parse_iso_moment(timestamp, base::NoOffset::Local);
        return moment ? std::optional<std::int64_t>(moment->microseconds_since_epoch()) : std::nullopt;
    }
    const std::int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // Seconds since the epoch as if the local clock showed UTC; the offset is taken off at the
    // end.
    const std::int64_t wall = (days * 24 + hour) * 3600 + std::int64_t{minute} * 60 + second;
    // One offset for a whole day the clocks do not change on; such a day is read in full.
    const std::int64_t wall_day = wall / 86400;
    // Looking up a day's local offset is kept to once per day. An empty entry is remembered as
    // well and marks a day to be read in full.
    auto found = m_offsets.find(wall_day);
    if (found == m_offsets.end()) {
        const QDate date(year, month, day);
        const QDateTime start(date, QTime(0, 0), Qt::LocalTime);
        const QDateTime end(date, QTime(23, 59, 59), Qt::LocalTime);
        // From 00:00:00 to 23:59:59 a normal day has 86399 elapsed seconds. A clock change alters
        // the offset or that span, and one offset could not serve the whole day.
        const bool clear = start.isValid() && end.isValid() && start.offsetFromUtc() == end.offsetFromUtc() &&
                           start.secsTo(end) == 86399;
        found = m_offsets.emplace(wall_day, clear ? std::optional<std::int64_t>(start.offsetFromUtc()) : std::nullopt)
                    .first;
    }
    if (!found->second) {
        const auto moment = base::parse_iso_moment(timestamp, base::NoOffset::Local);
        return moment ? std::optional<std::int64_t>(moment->microseconds_since_epoch()) : std::nullopt;
    }
    // Local time minus its offset is UTC: 1970-01-02T01:00:00 at +3600 is 90000 - 3600 = 86400
    // seconds.
    return (wall - *found->second) * 1'000'000 + fraction_us;
}

void GrowthCollector::add(std::string_view video_id, std::string_view timestamp, std::int64_t views,
                          std::optional<std::string_view> title, std::string_view publish_date,
                          std::string_view published_at)
{
    // Neighbouring snapshots that share a timestamp are parsed once. An empty m_last_us forces
    // another attempt, which also covers the very first call.
    if (timestamp != m_last_stamp || !m_last_us) {
        m_last_stamp.assign(timestamp);
        m_last_us = stamp_microseconds(timestamp);
    }
    // Without a time there is no age, so the snapshot is dropped silently.
    if (!m_last_us) {
        return;
    }
    const std::string id(video_id);
    auto found = m_index.find(id);
    if (found == m_index.end()) {
        model::VideoRecord record;
        record.publish_date = std::string(publish_date);
        record.published_at = std::string(published_at);
        const auto published = publication_moment(record);
        // Nothing is stored for the video here, so a later snapshot of it with a readable
        // publication can still start the curve. Once started, the curve keeps its first
        // publication moment.
        if (!published) {
            return;
        }
        VideoGrowth growth;
        growth.video_id = id;
        growth.published_at = model::publication_text(record);
        growth.published_us = published->microseconds_since_epoch();
        // Stores a position and not a pointer, since m_videos may move its elements as it grows.
        // The size is read before the push_back below and so names the new element.
        found = m_index.emplace(id, m_videos.size()).first;
        m_videos.push_back(std::move(growth));
    }
    VideoGrowth& growth = m_videos[found->second];
    // Negative when the snapshot was taken before the publication moment.
    const double age = static_cast<double>(*m_last_us - growth.published_us) / MICROSECONDS_PER_HOUR;
    GrowthPoint point{age, views, std::nullopt, {}};
    // Only a title that differs from the one before is kept, with its stamp: that is all a
    // retitle needs, and a million copies of the same title are not.
    if (title && (!growth.title || *growth.title != *title)) {
        // The comparison is with the title of the previous call for this video, so snapshots need
        // to be added oldest first for the recorded changes to follow time.
        point.title = std::string(*title);
        point.taken_at = std::string(timestamp);
        growth.title = point.title;
    }
    growth.points.push_back(std::move(point));
}

std::vector<VideoGrowth> GrowthCollector::finish()
{
    for (auto& growth : m_videos) {
        // Stable, so points of equal age keep the order in which they were added.
        std::stable_sort(growth.points.begin(), growth.points.end(),
                         [](const GrowthPoint& a, const GrowthPoint& b) { return a.age_hours < b.age_hours; });
        // Walks back from the oldest age to the last point that carries a title and makes that the
        // video's current title.
        for (auto point = growth.points.rbegin(); point != growth.points.rend(); ++point) {
            if (point->title) {
                growth.title = point->title;
                break;
            }
        }
    }
    std::stable_sort(m_videos.begin(), m_videos.end(),
                     [](const VideoGrowth& a, const VideoGrowth& b) { return a.published_us > b.published_us; });
    // The sort has changed the positions, so the index no longer fits.
    m_index.clear();
    // A member is not moved implicitly on return, and a copy of all curves would be costly. The
    // collector is spent afterwards.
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
    // The curve ends before this age; no value is guessed beyond the last snapshot.
    if (after == points.end()) {
        return std::nullopt;
    }
    // Stands before the test for the first point, so that an age equal to the first snapshot's
    // still gets an answer.
    if (after->age_hours == age_hours) {
        return static_cast<double>(after->views);
    }
    if (after == points.begin()) {
        return std::nullopt;
    }
    const auto before = std::prev(after);
    // Greater than zero, because `before` is younger than the age and `after` is older.
    const double span = after->age_hours - before->age_hours;
    const double share = (age_hours - before->age_hours) / span;
    // With 100 views at 10 hours and 200 at 20 hours, age 15 has a share of 0.5 and gives 150.
    return static_cast<double>(before->views) + share * static_cast<double>(after->views - before->views);
}

// Takes the values by copy because it sorts them; the caller's order stays as it was.
double linear_percentile(std::vector<double> values, double percent)
{
    // Needed before size() - 1, which would wrap around for an empty list.
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const double rank = std::clamp(percent, 0.0, 100.0) / 100.0 * static_cast<double>(values.size() - 1);
    const auto lower = static_cast<std::size_t>(std::floor(rank));
    // At the 100th percentile `lower` is already the last index, and this keeps `upper` inside.
    // For 10, 20, 30, 40 the 25th percentile has rank 0.75 and gives 10 + 0.75 * 10 = 17.5.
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
    // Leaves the switch for the return below. With no default label a compiler can warn when a new
    // verdict is not handled here.
    case Verdict::TooEarly:
        break;
    }
    return "too_early";
}

// Compares each titled point with the titled one before it; points without a title are skipped,
// and the first title is no retitle.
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
                // Ages ascend, so the first point found inside the window is also the farthest
                // back.
                if (points[j].age_hours >= points[i].age_hours - RETITLE_WINDOW_HOURS) {
                    retitle.views_per_hour_before = pace(points[j], points[i]);
                    break;
                }
            }
            // Counts down from the last point to i + 1 without the unsigned index dropping below
            // zero: with 5 points and i = 2, k is 4 and then 3.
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
    // Uses the last two snapshots alone, so the pace covers whatever time lies between them, and
    // is empty if they share an age.
    return pace(points[points.size() - 2], points.back());
}

// The result points into `all`, which must outlive it and stay unchanged.
std::vector<ComparableViews> comparable_uploads(const VideoGrowth& video, const std::vector<VideoGrowth>& all,
                                                double age_hours)
{
    std::vector<const VideoGrowth*> earlier;
    for (const auto& other : all) {
        // The address rules out the video itself, the id a copy of it. Equal publication moments
        // do not count as earlier.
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
        // An upload whose snapshots do not reach around this age is passed over and takes up none
        // of the limited places.
        if (const auto views = views_at_age(other->points, age_hours)) {
            comparable.push_back(ComparableViews{other, *views});
        }
    }
    return comparable;
}

namespace {

std::optional<TypicalBand> band_of(const std::vector<ComparableViews>& comparable)
{
    // Too few uploads give no band, which verdict_for then reports as TooEarly.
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
    // The edges belong to the band: with p25 = 200 and p75 = 400, exactly 400 is Within and 401 is
    // Above.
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
    // Only strictly larger values push the rank down, so ties share the better place: 500 among
    // 900, 500 and 300 ranks 2.
    return 1 + static_cast<int>(std::count_if(others.begin(), others.end(), [views](double v) { return v > views; }));
}

GrowthComparison compare_growth(const VideoGrowth& video, const std::vector<VideoGrowth>& all)
{
    GrowthComparison result;
    // Without snapshots there is no latest age to compare at, so the result keeps its defaults.
    if (video.points.empty()) {
        return result;
    }
    const GrowthPoint& latest = video.points.back();
    result.age_hours = latest.age_hours;
    result.views = latest.views;
    result.recent_views_per_hour = recent_views_per_hour(video.points);
    result.retitles = find_retitles(video.points);
    // Collected once so that the count, the band and the rank rest on the same uploads.
    const auto comparable = comparable_uploads(video, all, latest.age_hours);
    result.comparable = comparable.size();
    result.typical = band_of(comparable);
    const auto own = static_cast<double>(latest.views);
    result.verdict = verdict_for(own, result.typical);
    // The list is newest first, so its first entries are the uploads published closest before this
    // one. Taking a fixed number keeps ranks alike between videos. MAX_COMPARABLE_UPLOADS must not
    // be smaller than this minimum, or no rank would ever be given.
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
