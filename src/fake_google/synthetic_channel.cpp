/*
 * Builds a made-up channel from a seed: uploads with titles, publish times and daily counts, then
 * the channel's own daily rows summed from them. make_synthetic_channel draws channel-wide values
 * first, gives each upload random streams derived from the seed and its playlist position, and
 * ends with rebuild_channel_days. The streams are order-sensitive: an added, removed or moved draw
 * changes what later draws from the same stream return. The query methods compute their answers
 * from the stored rows on each call, so channel totals follow edited videos only after
 * rebuild_channel_days has run again.
 */
#include "fake_google/synthetic_channel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <set>

namespace kavro::fake_google {

namespace {

// SplitMix64: tiny, and the same sequence on every compiler and platform (the standard
// library's distributions are not).
class Random
{
public:
    explicit Random(std::uint64_t seed)
        : m_state(seed)
    {
    }

    std::uint64_t next()
    {
        // The addition and the multiplications rely on unsigned 64-bit wraparound.
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    // Keeps the top 53 bits, as many as a double's mantissa holds, and scales them by 2^-53, so
    // the result is at least 0 and below 1.
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double between(double low, double high) { return low + (high - low) * unit(); }
    // Gives 0 through bound - 1. The bound must be positive: 0 would divide by zero.
    int below(int bound) { return static_cast<int>(next() % static_cast<std::uint64_t>(bound)); }
    bool chance(double probability) { return unit() < probability; }

    // Rounds to a whole number with the fraction as the chance of rounding up, so small
    // rates still add up to the right totals.
    std::int64_t whole(double value)
    {
        // Returns without drawing, so a zero rate leaves the stream one step behind a positive
        // one.
        if (value <= 0) {
            return 0;
        }
        // 2.3 becomes 3 with a chance of 0.3 and 2 otherwise, which averages 2.3 over many days.
        const double floor = std::floor(value);
        return static_cast<std::int64_t>(floor) + (chance(value - floor) ? 1 : 0);
    }

    QString id_text(int length)
    {
        static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
        QString text;
        for (int i = 0; i < length; ++i) {
            // The alphabet has exactly 64 characters, so the remainder picks each equally often
            // and never reaches the terminating null.
            text += QLatin1Char(ALPHABET[next() % 64]);
        }
        return text;
    }

private:
    std::uint64_t m_state;
};

// Derives an independent seed per purpose from one user seed: callers pass a different salt for
// the channel, for each video and for each video's watch time.
std::uint64_t mix(std::uint64_t seed, std::uint64_t salt)
{
    return Random(seed ^ (salt * 0xD1B54A32D192ED03ULL)).next();
}

constexpr std::array<const char*, 18> TOPICS = {
    "Espresso",      "Pour-Over",     "Cold Brew",      "Latte Art",           "French Press",  "AeroPress",
    "Hand Grinders", "Moka Pot",      "Milk Steaming",  "Single-Origin Beans", "Decaf",         "Home Roasting",
    "Café Crème",    "Water Recipes", "Turkish Coffee", "Iced Lattes",         "Burr Grinders", "Espresso Machines",
};

// {T} is a topic, {N} a number. Questions, numbers, tutorials, shorts, reviews, vlogs and
// titles with quotes, ampersands and non-ASCII text.
constexpr std::array<const char*, 24> TEMPLATES = {
    "Why Does My {T} Taste Bitter?",
    "Is {T} Worth It in 2024?",
    "What Nobody Tells You About {T}",
    "{N} Mistakes Everyone Makes With {T}",
    "{N} {T} Tips I Wish I Knew Sooner",
    "Top {N} {T} Setups Under $100",
    "How to Master {T} in {N} Minutes (Step by Step)",
    "{T} for Beginners: The Complete Guide",
    "Dial In {T} Like a Barista — Full Tutorial",
    "#shorts {T} in 30 seconds",
    "Quick {T} hack ☕ #shorts",
    "This {T} trick changed everything 🔥 #shorts",
    "I Tried {T} Every Day for {N} Days",
    "{T} vs. {T2}: Which Is Better?",
    "Honest Review: The \"Best\" {T} Gear",
    "Testing Cheap vs Expensive {T}",
    "A Slow Morning Vlog: {T} & Rain",
    "Behind the Bar: Our {T} Workflow",
    "Can You Make {T} Without a Scale?",
    "The Science of {T}, Explained",
    "{T} Q&A — Your Questions Answered",
    "Ranking {N} {T} Recipes From Worst to Best",
    "Live Replay: {T} Night",
    "Crème de la Crème: {T} Deep Dive",
};

// Takes four draws whatever the template holds, even when it has no {N} or {T2}, so a template's
// placeholders don't affect the draws that follow.
QString make_title(Random& random)
{
    QString title = QString::fromUtf8(TEMPLATES[static_cast<std::size_t>(random.below(TEMPLATES.size()))]);
    const int topic = random.below(TOPICS.size());
    // Steps 1 to 17 places on from the topic and wraps around, so the second topic always differs
    // from the first. With topic 17 and a draw of 0, 18 % 18 gives topic 0.
    const int other = (topic + 1 + random.below(TOPICS.size() - 1)) % static_cast<int>(TOPICS.size());
    title.replace(QStringLiteral("{T2}"), QString::fromUtf8(TOPICS[static_cast<std::size_t>(other)]));
    title.replace(QStringLiteral("{T}"), QString::fromUtf8(TOPICS[static_cast<std::size_t>(topic)]));
    static constexpr std::array<int, 8> NUMBERS = {3, 5, 7, 10, 12, 15, 21, 30};
    title.replace(QStringLiteral("{N}"),
                  QString::fromLatin1(std::to_string(NUMBERS[static_cast<std::size_t>(random.below(NUMBERS.size()))])));
    return title;
}

// Monday first: weekends watch more.
constexpr std::array<double, 7> WEEKLY = {0.90, 0.88, 0.92, 0.96, 1.05, 1.17, 1.12};

// Qt numbers Monday 1 through Sunday 7, hence the minus one. The date must be valid, since Qt
// returns 0 for an invalid one.
double weekly_factor(const QDate& date) { return WEEKLY[static_cast<std::size_t>(date.dayOfWeek() - 1)]; }

// Unlisted positions are not handled here: those uploads stay Normal and make_synthetic_channel
// sets their flag separately.
VideoKind kind_at(int position, const ChannelOptions& options)
{
    if (!options.special_items) {
        return VideoKind::Normal;
    }
    if (position == UPCOMING_POSITION) {
        return VideoKind::Upcoming;
    }
    if (position == LIVE_POSITION) {
        return VideoKind::Live;
    }
    if (position == SCHEDULED_POSITION) {
        return VideoKind::Scheduled;
    }
    for (int p : PRIVATE_POSITIONS) {
        if (position == p) {
            return VideoKind::Private;
        }
    }
    for (int p : DELETED_POSITIONS) {
        if (position == p) {
            return VideoKind::Deleted;
        }
    }
    return VideoKind::Normal;
}

// Appends one row per day from the publish date through today, both included. The title and
// published_at must be set beforehand, because the title decides whether the rates of a short
// apply.
void fill_days(SyntheticVideo& video, Random& random, double launch_views, bool breakout, const QDate& today)
{
    const bool shorts = video.title.contains(QStringLiteral("#shorts"));
    const double subscriber_rate = random.between(0.003, 0.012) * (shorts ? 0.4 : 1.0);
    const double like_rate = random.between(0.025, 0.06);
    const double comment_rate = random.between(0.001, 0.005);
    const double decay_days = shorts ? random.between(1.0, 2.5) : random.between(2.0, 5.0);
    const double tail = random.between(0.02, 0.06);
    // The spike begins 4 to 43 days after publishing. A spike start later than the video's age
    // simply never shows.
    const int spike_start = breakout ? 4 + random.below(40) : -1;
    const double spike_height = breakout ? random.between(8.0, 25.0) : 0.0;

    const QDate first = video.published_at.date();
    for (QDate date = first; date <= today; date = date.addDays(1)) {
        const auto age = static_cast<double>(first.daysTo(date));
        // Three parts add up: a launch burst that fades within days, a small tail fading over
        // months, and a constant floor of 0.008 that keeps old videos from reaching zero.
        double level = std::exp(-age / decay_days) + tail * std::exp(-age / 150.0) + 0.008;
        if (breakout && age >= spike_start) {
            // Picked up by recommendations weeks after the launch, for about ten days.
            const double since = age - spike_start - 4.0;
            level += spike_height * 0.3 * std::exp(-since * since / 10.0);
        }
        const double views = launch_views * level * weekly_factor(date) * random.between(0.85, 1.15);
        VideoDay day;
        day.date = date;
        // Views are rounded first and the other counts are drawn from the rounded number, so a day
        // with no views has no likes, comments or new subscribers.
        day.views = random.whole(views);
        day.likes = random.whole(static_cast<double>(day.views) * like_rate);
        day.comments = random.whole(static_cast<double>(day.views) * comment_rate);
        day.subscribers_gained = random.whole(static_cast<double>(day.views) * subscriber_rate);
        video.days.push_back(day);
    }
}

// From a stream of its own, so that the counts of every other draw stay as they were.
void set_view_duration(SyntheticVideo& video, Random& random)
{
    const bool shorts = video.title.contains(QStringLiteral("#shorts"));
    const double length_s = shorts ? random.between(20.0, 58.0) : random.between(240.0, 1080.0);
    // The percentage is rounded to two decimals before the duration is derived from it, so both
    // stored values agree. A 600 s video at 45.5 % gives 273 s. Shorts may exceed 100 %, as
    // replays do.
    video.average_view_percentage = std::round((shorts ? random.between(70.0, 110.0) : random.between(28.0, 62.0)) *
                                               100.0) /
                                    100.0;
    video.average_view_duration_s = std::llround(length_s * video.average_view_percentage / 100.0);
}

}  // namespace

std::int64_t SyntheticVideo::minutes_watched(const VideoDay& day) const
{
    return std::llround(static_cast<double>(day.views) * static_cast<double>(average_view_duration_s) / 60.0);
}

std::int64_t ChannelDay::average_view_duration_s() const
{
    // Works back from whole minutes, so small days are coarse: one view of 273 s is stored as 5
    // minutes and comes back as 300 s, while 100 views give 455 minutes and exactly 273 s.
    return views > 0 ? std::llround(static_cast<double>(minutes_watched) * 60.0 / static_cast<double>(views)) : 0;
}

double ChannelDay::average_view_percentage() const
{
    // Weighted by views: 300 views at 40 % and 100 at 60 % sum to 18000, and 18000 / 400 gives 45
    // %.
    return views > 0 ? std::round(percentage_view_sum / static_cast<double>(views) * 100.0) / 100.0 : 0.0;
}

std::int64_t SyntheticVideo::total_views() const
{
    std::int64_t sum = 0;
    for (const auto& day : days) {
        sum += day.views;
    }
    return sum;
}

std::int64_t SyntheticVideo::total_likes() const
{
    std::int64_t sum = 0;
    for (const auto& day : days) {
        sum += day.likes;
    }
    return sum;
}

std::int64_t SyntheticVideo::total_comments() const
{
    std::int64_t sum = 0;
    for (const auto& day : days) {
        sum += day.comments;
    }
    return sum;
}

QDate SyntheticChannel::last_analytics_day() const { return today.addDays(-analytics_lag_days); }

// Looks at every kind, Deleted and Private included, so callers must check the kind themselves.
// The pointer goes into uploads and is invalid once that vector reallocates or the channel is
// destroyed.
const SyntheticVideo* SyntheticChannel::find_video(const QString& video_id) const
{
    for (const auto& video : uploads) {
        if (video.video_id == video_id) {
            return &video;
        }
    }
    return nullptr;
}

std::int64_t SyntheticChannel::subscriber_count() const
{
    std::int64_t count = base_subscribers;
    for (const auto& day : days) {
        count += day.subscribers_gained - day.subscribers_lost;
    }
    // Clamped only after the whole sum, so a dip below zero midway does not distort the result.
    return std::max<std::int64_t>(count, 0);
}

// Sums the channel's rows rather than the videos', so it includes views of private and deleted
// uploads and any early history that belongs to no listed upload.
std::int64_t SyntheticChannel::view_count() const
{
    std::int64_t sum = 0;
    for (const auto& day : days) {
        sum += day.views;
    }
    return sum;
}

std::int64_t SyntheticChannel::public_video_count() const
{
    return std::count_if(uploads.begin(), uploads.end(), [](const SyntheticVideo& video) {
        return (video.kind == VideoKind::Normal && !video.unlisted) || video.kind == VideoKind::Live;
    });
}

// Replaces every row, including the early history that make_synthetic_channel writes after calling
// this. Needs valid created_at and today.
void rebuild_channel_days(SyntheticChannel& channel)
{
    // Seeded from the day and the number of uploads only, so editing a video's counts restarts the
    // same random sequence.
    Random random(mix(static_cast<std::uint64_t>(channel.today.toJulianDay()), channel.uploads.size()));
    channel.days.clear();
    for (QDate date = channel.created_at.date(); date <= channel.today; date = date.addDays(1)) {
        ChannelDay day;
        day.date = date;
        channel.days.push_back(day);
    }
    const QDate first = channel.created_at.date();
    for (const auto& video : channel.uploads) {
        for (const auto& video_day : video.days) {
            // Rows are consecutive days from the creation date, so the distance in days is the
            // index: three days after creation is row 3. Video days outside the range are skipped.
            const auto index = first.daysTo(video_day.date);
            if (index < 0 || index >= static_cast<qint64>(channel.days.size())) {
                continue;
            }
            auto& day = channel.days[static_cast<std::size_t>(index)];
            day.views += video_day.views;
            day.subscribers_gained += video_day.subscribers_gained;
            day.minutes_watched += video.minutes_watched(video_day);
            day.percentage_view_sum += video.average_view_percentage * static_cast<double>(video_day.views);
        }
    }
    for (auto& day : channel.days) {
        // Browse features and the channel page bring a few subscribers of their own.
        day.subscribers_gained += random.whole(random.between(0.0, 3.0));
        // Uses the gain after the extra subscribers were added. A gain of 50 loses about 4 to 16,
        // and a day without gains can still lose up to 2.
        day.subscribers_lost = random.whole(static_cast<double>(day.subscribers_gained) * random.between(0.08, 0.28) +
                                            random.between(0.0, 2.0));
    }
}

SyntheticChannel make_synthetic_channel(const ChannelOptions& options)
{
    Random random(mix(options.seed, 1));
    SyntheticChannel channel;
    channel.exists = options.has_channel;
    // Without a fixed date the result depends on the day it is made.
    channel.today = options.today.isValid() ? options.today : QDate::currentDate();
    channel.analytics_lag_days = options.analytics_lag_days;
    // The channel and its uploads playlist share this key and differ only in the prefix, as on
    // YouTube.
    const QString channel_key = random.id_text(22);
    channel.channel_id = QStringLiteral("UC") + channel_key;
    channel.uploads_playlist_id = QStringLiteral("UU") + channel_key;
    channel.title = QStringLiteral("Northwind Coffee Lab");
    channel.custom_url = QStringLiteral("@northwindcoffeelab");
    channel.description = QStringLiteral("Home coffee, brewed slowly. New videos every few days.");
    channel.base_subscribers = 1200 + random.below(800);

    const int count = std::max(options.upload_count, 0);
    // One to 364 days old, a few days apart with some jitter; mostly afternoon uploads
    // (UTC), one in ten late at night so the UTC date can differ from the local one.
    std::vector<QDateTime> publish_times;
    for (int position = 0; position < count; ++position) {
        // Spreads positions evenly over 363 days: 120 uploads lie about 3.05 days apart. A single
        // upload would divide by zero, so it gets 0.
        const double spread = count > 1 ? 363.0 * position / (count - 1) : 0.0;
        const int age = std::clamp(1 + static_cast<int>(std::lround(spread + random.between(-1.0, 1.0))), 1, 364);
        const int hour = random.chance(0.1) ? 23 : 13 + random.below(6);
        publish_times.emplace_back(channel.today.addDays(-age), QTime(hour, random.below(60), random.below(60)),
                                   Qt::UTC);
    }
    // Jitter can swap neighbours. Sorting restores newest first, which the playlist positions and
    // the later use of uploads.back() as the oldest depend on.
    std::sort(publish_times.begin(), publish_times.end(), std::greater<>());

    std::set<int> breakouts;
    // Picks four distinct Normal positions from 10 on. The threshold guarantees the loop can end:
    // 21 uploads leave positions 10 through 20, of which only 17 is special.
    while (count > 20 && breakouts.size() < 4) {
        const int position = 10 + random.below(count - 10);
        if (kind_at(position, options) == VideoKind::Normal) {
            breakouts.insert(position);
        }
    }

    std::set<QString> titles;
    std::set<QString> ids;
    for (int position = 0; position < count; ++position) {
        // A stream per position keeps one video's retries and day count from shifting the next
        // video's values.
        Random video_random(mix(options.seed, 1000 + static_cast<std::uint64_t>(position)));
        SyntheticVideo video;
        do {
            video.video_id = video_random.id_text(11);
        } while (!ids.insert(video.video_id).second);
        video.playlist_item_id = QStringLiteral("VVU") + channel_key.left(20) + video_random.id_text(24);
        video.kind = kind_at(position, options);
        video.unlisted = options.special_items && video.kind == VideoKind::Normal &&
                         std::find(std::begin(UNLISTED_POSITIONS), std::end(UNLISTED_POSITIONS), position) !=
                             std::end(UNLISTED_POSITIONS);
        QString title = make_title(video_random);
        // Redraws a repeated title up to eight times, so the loop ends even when many titles are
        // taken.
        for (int attempt = 0; titles.count(title) > 0 && attempt < 8; ++attempt) {
            title = make_title(video_random);
        }
        if (titles.count(title) > 0) {
            title += QStringLiteral(" (Part 2)");
        }
        titles.insert(title);
        video.title = title;
        video.description = QStringLiteral("Brewing notes and gear from this video.\nRecipe: 18 g in, 36 g out.");

        // A broadcast's publish time is when it was scheduled.
        video.published_at = publish_times[static_cast<std::size_t>(position)];
        const auto age = static_cast<double>(video.published_at.date().daysTo(channel.today));
        video.has_maxres = !video_random.chance(0.2);
        video.likes_hidden = video_random.chance(0.05);
        video.comments_disabled = video_random.chance(0.04);
        Random watch_random(mix(options.seed, 5000 + static_cast<std::uint64_t>(position)));
        set_view_duration(video, watch_random);

        if (video.kind == VideoKind::Scheduled) {
            video.publish_at = QDateTime(channel.today.addDays(4), QTime(15, 0, 0), Qt::UTC);
        }
        // These kinds keep an empty days list and so total zero. Private and Deleted uploads do
        // get rows, which count towards the channel.
        if (video.kind != VideoKind::Live && video.kind != VideoKind::Upcoming && video.kind != VideoKind::Scheduled) {
            // Newer uploads launch higher: growth is about 1.4 at one day old and 0.6 at 364. The
            // random factor then ranges from about 0.5 to 2.46.
            const double growth = 0.6 + 0.8 * (1.0 - age / 365.0);
            const double launch = 180.0 * growth * std::exp(video_random.between(-0.7, 0.9));
            fill_days(video, video_random, launch, breakouts.count(position) > 0, channel.today);
        }
        channel.uploads.push_back(std::move(video));
    }

    const QDate oldest = channel.uploads.empty() ? channel.today.addDays(-365)
                                                 : channel.uploads.back().published_at.date();
    channel.created_at = QDateTime(oldest.addDays(-21), QTime(9, 30, 0), Qt::UTC);
    // A lifetime only moves the creation date back. With the oldest upload 364 days old, the
    // default is 385 days ago: 730 replaces it, 100 does not.
    if (options.lifetime_days > 0 && channel.today.addDays(-options.lifetime_days) < channel.created_at.date()) {
        channel.created_at = QDateTime(channel.today.addDays(-options.lifetime_days), QTime(9, 30, 0), Qt::UTC);
    }
    // Needs the final created_at, and must precede the early history below, which it would clear.
    rebuild_channel_days(channel);
    if (options.lifetime_days > 0) {
        // A slow start that grows towards the listed uploads' level, with a weekly rhythm.
        const auto early = std::max<qint64>(1, channel.created_at.date().daysTo(oldest));
        for (auto& day : channel.days) {
            const auto index = channel.created_at.date().daysTo(day.date);
            // Rows are oldest first, so the first day of the listed uploads ends the work and
            // their sums stay untouched.
            if (day.date >= oldest) {
                break;
            }
            // Rises linearly from 8 to just under 158 views a day: with 366 early days, day 183
            // gives 83.
            const double level = 8.0 + 150.0 * static_cast<double>(index) / static_cast<double>(early);
            const double weekly = day.date.dayOfWeek() >= 6 ? 1.25 : 1.0;
            day.views = random.whole(level * weekly * random.between(0.75, 1.3));
            day.subscribers_gained = random.whole(static_cast<double>(day.views) / 55.0 + random.between(0.0, 1.5));
            day.subscribers_lost = random.whole(static_cast<double>(day.subscribers_gained) * random.between(0.1, 0.3));
        }
    }
    return channel;
}

}  // namespace kavro::fake_google
