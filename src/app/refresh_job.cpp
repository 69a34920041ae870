#include "app/refresh_job.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include <QRegularExpression>
#include <QStringList>

#include "api/refresh_bundle.h"
#include "api/youtube_api.h"
#include "app/lifetime_days.h"
#include "app/load_more_merge.h"
#include "auth/auth_cache.h"
#include "base/number_format.h"
#include "config/app_logging.h"
#include "store/cache_payload.h"

namespace kavro::app {

namespace {

constexpr int ERROR_MESSAGE_LIMIT = 220;

// Declared ahead because the public functions below use them; the definitions are in the second
// anonymous namespace at the end, which is the same namespace within one source file.
QString last_report_line(const QString& report);
QString cut_error_line(const QString& last);

QString fetching_video_text(int done, int total)
{
    return QString::fromStdString("Fetching video " + base::format_int(std::min(done, total)) + "/" +
                                  base::format_int(total) + "\u2026");
}

// Maps done/total onto one stage of the bar. With base 10, span 65 and 7 of 20 done, 455 / 20
// floors to 22 and the result is 32. The product is widened to long long before multiplying so
// that it cannot overflow int, and a total of 0 divides by 1.
int staged_percent(int base, int span, int done, int total)
{
    const long long scaled = static_cast<long long>(span) * done;
    const long long divisor = std::max(1, total);
    // Floor division: `done` is never negative in practice, but a floor keeps the stage monotone.
    long long quotient = scaled / divisor;
    // C++ division truncates toward zero, so a negative quotient with a remainder is moved down by
    // one: -65 / 20 gives -3 and becomes -4.
    if (scaled % divisor != 0 && scaled < 0) {
        --quotient;
    }
    return base + static_cast<int>(quotient);
}

}  // namespace

TargetCount refresh_target_count(const std::optional<store::RecentVideosCache>& recent_cache, int page_size)
{
    TargetCount count;
    count.page_size = page_size;
    if (recent_cache && recent_cache->videos) {
        count.existing = static_cast<int>(recent_cache->videos->size());
    }
    count.target = std::max(count.page_size, count.existing);
    return count;
}

ProgressPayload refresh_video_progress(int done, int total)
{
    // The stage ends at 10 + 65 = 75, below the 80 at which the analytics stage starts, so the bar
    // does not step back.
    return ProgressPayload(staged_percent(10, 65, done, total), fetching_video_text(done, total));
}

ProgressPayload load_more_video_progress(int done, int total)
{
    // Ends at 95, which leaves the last step to the closing "Done!".
    return ProgressPayload(staged_percent(5, 90, done, total), fetching_video_text(done, total));
}

RefreshResult run_refresh_job(auth::Credentials& credentials, int target_count, const ProgressSink& progress)
{
    return run_refresh_job(credentials, target_count, progress, api::default_fetch_options());
}

RefreshResult run_refresh_job(auth::Credentials& credentials, int target_count, const ProgressSink& progress,
                              const api::FetchOptions& options)
{
    const auto report = [&progress](const ProgressPayload& payload) {
        if (progress) {
            progress(payload);
        }
    };

    // The three fetches overlap; these steps still run here, one after another, so the
    // progress stages keep their order. What they fetch is saved after the last of them, as a
    // step of its own, so that "Saving…" shows while the files are written.
    struct Fetched
    {
        std::optional<model::ChannelTotals> channel;
        std::optional<model::RecentVideosPage> page;
        std::vector<model::ChannelDayRow> days;
    } fetched;
    api::RefreshSteps steps;
    steps.fetching_channel = [&report] { report(ProgressPayload(5, QStringLiteral("Fetching channel totals\u2026"))); };
    steps.channel_fetched = [&fetched](const std::optional<model::ChannelTotals>& channel_data) {
        fetched.channel = channel_data;
    };
    steps.fetching_videos = [&report, target_count] {
        report(ProgressPayload(
            10, QString::fromStdString("Fetching " + base::format_count(target_count, "recent video", "recent videos") +
                                       "\u2026")));
    };
    steps.video_progress = [&report](int done, int total) { report(refresh_video_progress(done, total)); };
    steps.videos_fetched = [&fetched](const model::RecentVideosPage& page) { fetched.page = page; };
    steps.fetching_analytics = [&report] {
        report(ProgressPayload(80, QStringLiteral("Fetching 28-day analytics\u2026")));
    };
    steps.analytics_fetched = [&fetched](const std::vector<model::ChannelDayRow>& rows) { fetched.days = rows; };

    // In the order of the steps: the channel history, the recent videos and their history, the
    // channel's days.
    const auto save = [&fetched] {
        if (fetched.channel) {
            store::save_channel_data(*fetched.channel);
        }
        if (fetched.page && !fetched.page->videos.empty()) {
            store::save_recent_videos_cache(fetched.page->videos, fetched.page->next_page_token);
            store::save_video_data(fetched.page->videos);
        }
        if (!fetched.days.empty()) {
            store::save_channel_28d_cache(fetched.days);
        }
    };

    api::RefreshBundle bundle;
    try {
        bundle = api::fetch_refresh_bundle(credentials, target_count, steps, options);
    } catch (...) {
        // What came before the failing fetch is kept, as when each step saved its own; the
        // refresh still ends with the fetch's error (or a save's, which comes first).
        save();
        throw;
    }
    // The Partner Program's year is one more query beside the others. Without it the refresh
    // still brings everything else: the card keeps the year of the last refresh that had one.
    std::optional<std::vector<model::WatchMinutesDay>> year;
    if (bundle.channel_data) {
        try {
            year = api::get_channel_year_watch_minutes(credentials);
        } catch (const std::exception& error) {
            config::get_logger("kavro")->warn("The year's watch time was not fetched: {}", error.what());
        }
    }
    // The channel's lifetime days come after the bundle, which brought the channel's creation.
    // They are not what the refresh is for: when Google refuses them, the refresh still saves
    // the rest and the next one asks again.
    std::vector<model::ChannelLifetimeDay> lifetime;
    if (fetched.channel) {
        if (const auto query = lifetime_query_for(fetched.channel->created_at, api::analytics_window().end,
                                                  store::stored_channel_days_extent(), whole_lifetime_requested())) {
            if (auto from_window = lifetime_days_from_window(*query, bundle.channel_28d)) {
                lifetime = std::move(*from_window);
            } else {
                report(ProgressPayload(LIFETIME_PERCENT, QStringLiteral("Fetching the channel's daily history\u2026")));
                try {
                    lifetime = api::get_channel_lifetime_days(credentials, query->start, query->end);
                } catch (...) {
                    config::get_logger("kavro")->warn("The channel's daily history was not fetched: {}",
                                                      base::current_exception_report());
                }
            }
        }
    }
    report(ProgressPayload(SAVING_PERCENT, QStringLiteral("Saving\u2026")));
    save();
    if (year) {
        store::save_channel_year_cache(*year, bundle.channel_data);
    }
    if (!lifetime.empty()) {
        const bool whole = whole_lifetime_requested();
        store::save_channel_days(lifetime, std::nullopt);
        if (whole) {
            whole_lifetime_stored();
        }
    }
    RefreshResult result;
    result.channel_data = std::move(bundle.channel_data);
    result.recent = std::move(bundle.recent.videos);
    result.channel_28d = std::move(bundle.channel_28d);

    report(ProgressPayload(100, QStringLiteral("Done!")));
    return result;
}

model::RecentVideosPage run_load_more_job(auth::Credentials& credentials, int page_size, const std::string& cursor,
                                          const ProgressSink& progress)
{
    const auto report = [&progress](const ProgressPayload& payload) {
        if (progress) {
            progress(payload);
        }
    };
    model::RecentVideosPage page = api::get_recent_videos(
        credentials, page_size, cursor,
        [&report](int done, int total) { report(load_more_video_progress(done, total)); });
    report(ProgressPayload(100, QStringLiteral("Done!")));
    return page;
}

LoadMoreMerge merge_loaded_page(const std::vector<model::VideoRecord>& cached_videos,
                                const model::RecentVideosPage& page)
{
    LoadMoreMerge merge;
    merge.combined = cached_videos;
    std::set<std::string> known;
    for (const auto& video : cached_videos) {
        if (!video.video_id.empty()) {
            known.insert(video.video_id);
        }
    }
    for (const auto& video : page.videos) {
        // A page can repeat an id within itself too (uploads shifting between two pages).
        if (known.insert(video.video_id).second) {
            merge.kept.push_back(video);
            merge.combined.push_back(video);
        }
    }
    merge.next_page_token = page.next_page_token;
    return merge;
}

LoadMoreSaved save_loaded_page(const model::RecentVideosPage& page)
{
    const auto cache = store::load_recent_videos_cache();
    // The page continues the uploads before its cursor; with those gone (the local data
    // cleared while it was fetched), it would become the whole list and hide the newest
    // uploads until the next refresh.
    if (!cache || !cache->videos) {
        LoadMoreSaved dropped;
        dropped.dropped = true;
        return dropped;
    }
    const LoadMoreMerge merge = merge_loaded_page(*cache->videos, page);
    store::save_recent_videos_cache(merge.combined, merge.next_page_token);
    store::save_video_data(merge.kept);
    return {merge.kept.size(), merge.combined.size(), merge.next_page_token.has_value()};
}

LoadMoreSaved load_and_save_next_page(auth::Credentials& credentials, int page_size, const ProgressSink& progress)
{
    const auto cache = store::load_recent_videos_cache();
    const std::string cursor = cache && cache->videos ? cache->next_page_token.value_or(std::string()) : std::string();
    if (cursor.empty()) {
        LoadMoreSaved dropped;
        dropped.dropped = true;
        dropped.total = cache && cache->videos ? cache->videos->size() : 0;
        return dropped;
    }
    return save_loaded_page(run_load_more_job(credentials, page_size, cursor, progress));
}

QString refresh_error_message(const QString& report)
{
    // Supplies the clock and the local zone; the overload takes both as arguments, so its wording
    // can be checked at a fixed time.
    return refresh_error_message(report, QDateTime::currentDateTime(), QTimeZone::systemTimeZone());
}

bool ends_sign_in(const QString& report)
{
    // The code must be followed by a colon or the end of the line. "RefreshError: 400
    // invalid_grant: text" matches; a 503, or a longer word that merely begins with invalid_grant,
    // does not.
    static const QRegularExpression refusal(
        QStringLiteral("^RefreshError: 4\\d\\d (invalid_grant|invalid_client|unauthorized_client)(:|$)"));
    return refusal.match(last_report_line(report)).hasMatch();
}

void forget_ended_login(const QString& report)
{
    if (ends_sign_in(report)) {
        config::get_logger("kavro")->info(
            "Google ended the sign-in; the saved login is deleted and the next start signs in");
        auth::delete_creds();
    }
}

QString quota_used_up_message(const QDateTime& now, const QTimeZone& local_zone)
{
    QString text = QStringLiteral(
        "The Cloud project's daily YouTube quota is used up. It renews at midnight Pacific time");
    const QTimeZone pacific(QByteArrayLiteral("America/Los_Angeles"));
    // If the system has no data for either zone, the sentence ends without a time.
    if (!pacific.isValid() || !local_zone.isValid()) {
        return text + QLatin1Char('.');
    }
    // Steps to the next calendar date in Pacific time instead of adding 24 hours, so days on which
    // the clocks change come out right.
    const QDateTime renewal(now.toTimeZone(pacific).date().addDays(1), QTime(0, 0), pacific);
    const QDateTime local_now = now.toTimeZone(local_zone);
    const QDateTime local_renewal = renewal.toTimeZone(local_zone);
    // Rounded up, so that a quota about to renew never reads "in 0 h 0 min".
    const qint64 minutes = (now.secsTo(renewal) + 59) / 60;
    // The dates are compared in the local zone. For a user nine hours ahead of Pacific time, 20:00
    // gives "tomorrow at 09:00" with 13 h left, and 03:00 gives "today at 09:00" with 6 h left.
    const QString day = local_renewal.date() == local_now.date() ? QStringLiteral("today") : QStringLiteral("tomorrow");
    // The first arg() fills %1 and %2 together; the next two fill %3 and %4 in turn, so 150
    // minutes read "2 h 30 min".
    return text + QStringLiteral(": %1 at %2 your time, in %3 h %4 min.")
                      .arg(day, local_renewal.toString(QStringLiteral("HH:mm")))
                      .arg(minutes / 60)
                      .arg(minutes % 60);
}

QString refresh_error_message(const QString& report, const QDateTime& now, const QTimeZone& local_zone)
{
    const QString last = last_report_line(report);
    if (ends_sign_in(report)) {
        return QStringLiteral("Your Google sign-in has ended: Google ends it after 7 days while the app's consent "
                              "screen is in \"Testing\", and when its access is revoked. Close Kavro and start it "
                              "again to sign in with your browser.");
    }
    static const QRegularExpression unreachable(
        QStringLiteral("^(?:TransportError: Cannot reach Google: (.*)|RefreshError: (5\\d\\d.*))$"));
    if (const auto match = unreachable.match(last); match.hasMatch()) {
        const QString detail = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
        return QStringLiteral("Cannot reach Google to renew the sign-in (%1). Check the internet connection and try "
                              "again; the views show the saved data meanwhile.")
            .arg(detail);
    }
    // The Data API says dailyLimitExceeded for the same used-up quota.
    if (last.startsWith(QStringLiteral("HttpError: 403 quotaExceeded")) ||
        last.startsWith(QStringLiteral("HttpError: 403 dailyLimitExceeded"))) {
        return quota_used_up_message(now, local_zone);
    }
    static const QString no_channel = QString::fromLatin1(api::NoChannelError::KIND) + QStringLiteral(": ");
    if (last.startsWith(no_channel)) {
        return last.mid(no_channel.size());
    }
    // The sign-in's token is good but no request gets through: offline.
    static const QString api_unreachable = QStringLiteral("TransportError: ");
    if (last.startsWith(api_unreachable)) {
        return QStringLiteral("Cannot reach Google (%1). Kavro shows what it has stored; try again when you are "
                              "online.")
            .arg(last.mid(api_unreachable.size()));
    }
    return cut_error_line(last);
}

namespace {

// Gives an empty string for a blank report. Each line is trimmed, which also drops the carriage
// return of a Windows line ending.
QString last_report_line(const QString& report)
{
    QString last;
    const QStringList lines = report.trimmed().split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty()) {
            last = trimmed;
        }
    }
    return last;
}

QString cut_error_line(const QString& last)
{
    if (last.isEmpty()) {
        return QStringLiteral("Unknown error");
    }
    // Counted in characters, not UTF-16 units, so an emoji is never split in half.
    const std::u32string characters = last.toStdU32String();
    // Exactly 220 characters pass unchanged; 221 become the first 220 and the ellipsis.
    if (characters.size() > ERROR_MESSAGE_LIMIT) {
        return QString::fromStdU32String(characters.substr(0, ERROR_MESSAGE_LIMIT)) + QString::fromUtf8("\u2026");
    }
    return last;
}

}  // namespace

}  // namespace kavro::app
