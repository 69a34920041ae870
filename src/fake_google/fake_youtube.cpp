/*
 * Answers channel, playlist, video, analytics and thumbnail requests out of one in-memory channel,
 * which the handlers read and do not change. The four JSON handlers follow one pattern: refuse
 * unknown or repeated parameters, check the values, then build an ordered JSON document and return
 * it with status 200; the first failed check ends the request with an error response. A client's
 * usual path runs from channels, which gives the uploads playlist id, through the pages of
 * playlist_items to batches in videos, while reports serves the statistics by day. Paging keeps no
 * state here, as the page token itself carries the offset. The picture addresses written into the
 * JSON are the paths that thumbnail accepts, so the two sides have to change together.
 */
#include "fake_google/fake_youtube.h"

#include <array>
#include <optional>

#include <QRegularExpression>
#include <QSet>

#include <nlohmann/json.hpp>

#include "fake_google/google_errors.h"
#include "fake_google/thumbnail_image.h"

namespace kavro::fake_google {

namespace {

using json = nlohmann::ordered_json;

const char* const UNSUPPORTED_QUERY_MESSAGE =
    "The query is not supported. Check the documentation at "
    "https://developers.google.com/youtube/analytics/v2/available_reports for a list of supported queries.";

// The JSON library stores std::string and expects UTF-8, which is what toStdString produces from
// Qt's UTF-16 text.
std::string text(const QString& value) { return value.toStdString(); }

// The Data API sends its 64-bit counts as JSON strings, so 1234 views go out as "1234". The
// analytics rows in reports() carry plain numbers and don't pass through here.
std::string number_text(std::int64_t value) { return std::to_string(value); }

// The Z in the format is a literal letter, so it is true only because toUTC() converts first.
// Fractions of a second are dropped.
std::string timestamp(const QDateTime& time)
{
    return text(time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
}

// Every request may carry alt=json and prettyPrint; anything else not listed, or any
// parameter given twice, is refused.
std::optional<HttpResponse> check_parameters(const HttpRequest& request, const QStringList& allowed)
{
    // Names met so far. The repeat check comes before the exemptions below, so a second
    // prettyPrint or alt=json is refused as well.
    QSet<QString> seen;
    for (const auto& [name, value] : request.query) {
        if (seen.contains(name)) {
            return bad_parameter_error(QStringLiteral("invalidParameter"),
                                       QStringLiteral("Parameter '%1' was given more than once.").arg(name), name,
                                       QStringLiteral("global"));
        }
        seen.insert(name);
        // With another value, such as alt=media, alt falls through to the allow-list and is
        // refused there, since none of the callers lists it.
        if (name == QStringLiteral("alt") && value == QStringLiteral("json")) {
            continue;
        }
        if (name == QStringLiteral("prettyPrint")) {
            continue;
        }
        if (!allowed.contains(name)) {
            return bad_parameter_error(QStringLiteral("invalidParameter"),
                                       QStringLiteral("Invalid parameter: '%1'").arg(name), name,
                                       QStringLiteral("global"));
        }
    }
    return std::nullopt;
}

// The "part" parameter: present, and every entry one the resource has.
std::optional<HttpResponse> read_parts(const HttpRequest& request, const QStringList& known, QSet<QString>& parts)
{
    // Entries are added to parts as they pass, so after a failure parts may hold the ones before
    // the bad entry; callers return the error without using it.
    if (!request.has_query(QStringLiteral("part"))) {
        return bad_parameter_error(QStringLiteral("required"), QStringLiteral("Required parameter: part"),
                                   QStringLiteral("part"), QStringLiteral("global"));
    }
    // split keeps empty entries, so "snippet," yields "snippet" and "", and the empty one is
    // refused as an unknown part. Blanks around a name are trimmed away.
    for (const QString& raw : request.query_value(QStringLiteral("part")).split(QLatin1Char(','))) {
        const QString part = raw.trimmed();
        if (!known.contains(part)) {
            return bad_parameter_error(QStringLiteral("unknownPart"), QStringLiteral("'%1'").arg(part),
                                       QStringLiteral("part"));
        }
        parts.insert(part);
    }
    return std::nullopt;
}

// The tag depends on the seed text alone, and callers build that from ids and paging values, so a
// changed title or count does not change it. The hash is written in base 36 and padded on the left
// to at least eight characters: a hash of 35 is "z" and gives "xxxxxxxzfakeEtag".
QString etag_for(const QString& seed)
{
    return QString::number(qHash(seed), 36).rightJustified(8, QLatin1Char('x')) + QStringLiteral("fakeEtag");
}

json thumbnail_json(const QString& url, int width, int height)
{
    return {{"url", text(url)}, {"width", width}, {"height", height}};
}

// Names and sizes here mirror the SIZES table in thumbnail(), and both sides depend on has_maxres,
// so the two large pictures are offered exactly when they can also be fetched.
json video_thumbnails(const QString& base, const SyntheticVideo& video)
{
    const QString prefix = base + QStringLiteral("/vi/") + video.video_id + QLatin1Char('/');
    json thumbnails = {
        {"default", thumbnail_json(prefix + QStringLiteral("default.jpg"), 120, 90)},
        {"medium", thumbnail_json(prefix + QStringLiteral("mqdefault.jpg"), 320, 180)},
        {"high", thumbnail_json(prefix + QStringLiteral("hqdefault.jpg"), 480, 360)},
    };
    if (video.has_maxres) {
        thumbnails["standard"] = thumbnail_json(prefix + QStringLiteral("sddefault.jpg"), 640, 480);
        thumbnails["maxres"] = thumbnail_json(prefix + QStringLiteral("maxresdefault.jpg"), 1280, 720);
    }
    return thumbnails;
}

const char* broadcast_content(VideoKind kind)
{
    switch (kind) {
    case VideoKind::Live:
        return "live";
    case VideoKind::Upcoming:
        return "upcoming";
    default:
        return "none";
    }
}

// The signed-in owner sees every upload but a deleted one.
bool is_listed(VideoKind kind) { return kind != VideoKind::Deleted; }

// Private and scheduled videos are private whatever their unlisted flag says. A deleted video
// would come out as public or unlisted here, so playlist_items() handles that kind before calling.
const char* privacy_status(const SyntheticVideo& video)
{
    if (video.kind == VideoKind::Private || video.kind == VideoKind::Scheduled) {
        return "private";
    }
    return video.unlisted ? "unlisted" : "public";
}

// Drawn from a hash of the id, so a video keeps its length between requests. Titles with
// "#shorts", in lower case, get 15 to 59 seconds, others 4 to 23 minutes plus 0 to 59 seconds. A
// hash of 125 gives PT50S for a short (125 % 45 = 35) and PT9M5S otherwise (125 % 20 = 5, 125 % 60
// = 5).
QString duration_of(const SyntheticVideo& video)
{
    const uint hash = qHash(video.video_id);
    if (video.title.contains(QStringLiteral("#shorts"))) {
        return QStringLiteral("PT%1S").arg(15 + hash % 45);
    }
    return QStringLiteral("PT%1M%2S").arg(4 + hash % 20).arg(hash % 60);
}

json date_header(const char* name) { return {{"name", name}, {"columnType", "DIMENSION"}, {"dataType", "STRING"}}; }

// The type has to agree with the cells reports() writes: averageViewPercentage is pushed as a
// double, the other metrics as integers.
json metric_header(const QString& name)
{
    const bool real = name == QStringLiteral("averageViewPercentage");
    return {{"name", text(name)}, {"columnType", "METRIC"}, {"dataType", real ? "FLOAT" : "INTEGER"}};
}

// Two checks are needed: the pattern refuses loose forms such as 2024-1-5, and the conversion
// refuses days that don't exist, such as 2024-02-30. Either failure gives nullopt, which reports()
// turns into a 400.
std::optional<QDate> parse_day(const QString& value)
{
    static const QRegularExpression form(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    if (!form.match(value).hasMatch()) {
        return std::nullopt;
    }
    const QDate date = QDate::fromString(value, QStringLiteral("yyyy-MM-dd"));
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

}  // namespace

// Offset 5 becomes "PT:5", in Base64 "UFQ6NQ", and so the token "EAAaUFQ6NQ". The URL alphabet
// without trailing equals signs lets a client put the token into a query without escaping it.
QString page_token_for(int offset)
{
    const QByteArray payload = "PT:" + QByteArray::number(offset);
    return QStringLiteral("EAAa") +
           QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Undoes page_token_for() and gives nullopt for a wrong prefix, broken Base64, a missing "PT:", or
// a number that is negative or unreadable. It knows nothing of the playlist's length, so the
// caller has to check the upper bound.
std::optional<int> offset_from_page_token(const QString& token)
{
    if (!token.startsWith(QStringLiteral("EAAa"))) {
        return std::nullopt;
    }
    // Without the abort flag Qt skips characters outside the alphabet, and a damaged token could
    // still decode to some offset. The 4 is the length of the "EAAa" prefix, as the 3 below is
    // that of "PT:".
    const auto decoded = QByteArray::fromBase64Encoding(
        token.mid(4).toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || !decoded.decoded.startsWith("PT:")) {
        return std::nullopt;
    }
    bool ok = false;
    const int offset = decoded.decoded.mid(3).toInt(&ok);
    if (!ok || offset < 0) {
        return std::nullopt;
    }
    return offset;
}

// Supports the mine=true filter alone. maxResults is accepted but has no effect, and a known part
// without a branch below, such as topicDetails, is accepted and adds nothing to the item.
HttpResponse FakeYouTube::channels(const HttpRequest& request) const
{
    if (auto failure = check_parameters(
            request, {QStringLiteral("part"), QStringLiteral("mine"), QStringLiteral("maxResults")})) {
        return *failure;
    }
    QSet<QString> parts;
    static const QStringList known = {"auditDetails", "brandingSettings", "contentDetails", "contentOwnerDetails",
                                      "id",           "localizations",    "snippet",        "statistics",
                                      "status",       "topicDetails"};
    if (auto failure = read_parts(request, known, parts)) {
        return *failure;
    }
    if (request.query_value(QStringLiteral("mine")) != QStringLiteral("true")) {
        return bad_parameter_error(QStringLiteral("missingRequiredParameter"),
                                   QStringLiteral("No filter selected. Expected one of: forHandle, forUsername, id, "
                                                  "managedByMe, mine, mySubscribers, categoryId"),
                                   QStringLiteral("parameters"));
    }
    json body = {{"kind", "youtube#channelListResponse"},
                 {"etag", text(etag_for(channel.channel_id + QStringLiteral("list")))}};
    body["pageInfo"] = {{"totalResults", channel.exists ? 1 : 0}, {"resultsPerPage", 5}};
    // An account without a channel gets a success with totalResults 0 and no "items" key at all,
    // so a client must cope with the missing key and not just with an empty list.
    if (!channel.exists) {
        return json_response(200, body);
    }
    json item = {
        {"kind", "youtube#channel"}, {"etag", text(etag_for(channel.channel_id))}, {"id", text(channel.channel_id)}};
    if (parts.contains(QStringLiteral("snippet"))) {
        // thumbnail() takes the avatar address apart again: it compares the id after /ytc/ with
        // the channel's and reads the pixel size from the digits after "=s".
        const QString avatar = thumbnail_base + QStringLiteral("/ytc/") + channel.channel_id;
        item["snippet"] = {
            {"title", text(channel.title)},
            {"description", text(channel.description)},
            {"customUrl", text(channel.custom_url)},
            {"publishedAt", timestamp(channel.created_at)},
            {"thumbnails",
             {{"default", thumbnail_json(avatar + QStringLiteral("=s88"), 88, 88)},
              {"medium", thumbnail_json(avatar + QStringLiteral("=s240"), 240, 240)},
              {"high", thumbnail_json(avatar + QStringLiteral("=s800"), 800, 800)}}},
            {"localized", {{"title", text(channel.title)}, {"description", text(channel.description)}}},
            {"country", "US"},
        };
    }
    // The uploads id given here is the one playlistId that playlist_items() accepts.
    if (parts.contains(QStringLiteral("contentDetails"))) {
        item["contentDetails"] = {
            {"relatedPlaylists", {{"likes", ""}, {"uploads", text(channel.uploads_playlist_id)}}}};
    }
    if (parts.contains(QStringLiteral("statistics"))) {
        item["statistics"] = {
            {"viewCount", number_text(channel.view_count())},
            {"subscriberCount", number_text(channel.subscriber_count())},
            {"hiddenSubscriberCount", false},
            {"videoCount", number_text(channel.public_video_count())},
        };
    }
    // json::array makes the single channel a list of one; bare braces around one value can also be
    // read as a copy of that value.
    body["items"] = json::array({item});
    return json_response(200, body);
}

// Serves one page of the uploads in the order they are stored. A page is the half-open range from
// offset to end, so with 12 uploads and maxResults 5 the pages cover positions 0-4, 5-9 and 10-11.
HttpResponse FakeYouTube::playlist_items(const HttpRequest& request) const
{
    if (auto failure = check_parameters(request, {QStringLiteral("part"), QStringLiteral("playlistId"),
                                                  QStringLiteral("maxResults"), QStringLiteral("pageToken")})) {
        return *failure;
    }
    QSet<QString> parts;
    if (auto failure = read_parts(request, {"contentDetails", "id", "snippet", "status"}, parts)) {
        return *failure;
    }
    const QString playlist_id = request.query_value(QStringLiteral("playlistId"));
    if (playlist_id.isEmpty()) {
        return bad_parameter_error(QStringLiteral("missingRequiredParameter"),
                                   QStringLiteral("No filter selected. Expected one of: id, playlistId"),
                                   QStringLiteral("parameters"));
    }
    // An account without a channel is answered like an unknown playlist. This comes before
    // maxResults and pageToken are read, so the 404 wins over a bad value in either.
    if (!channel.exists || playlist_id != channel.uploads_playlist_id) {
        return api_error(
            404, {QStringLiteral("playlistNotFound"),
                  QStringLiteral("The playlist identified with the request's playlistId parameter cannot be found."),
                  QStringLiteral("youtube.playlistItem"), QStringLiteral("playlistId"), QStringLiteral("parameter")});
    }
    // The page size when maxResults is absent. An explicit 0 is in range and gives a page without
    // items that still reports the total.
    int max_results = 5;
    if (request.has_query(QStringLiteral("maxResults"))) {
        const QString value = request.query_value(QStringLiteral("maxResults"));
        bool ok = false;
        max_results = value.toInt(&ok);
        if (!ok || max_results < 0 || max_results > 50) {
            return bad_parameter_error(
                QStringLiteral("invalidParameter"),
                QStringLiteral("Invalid value '%1'. Values must be within the range: [0, 50]").arg(value),
                QStringLiteral("maxResults"), QStringLiteral("global"));
        }
    }
    int offset = 0;
    if (request.has_query(QStringLiteral("pageToken"))) {
        const auto decoded = offset_from_page_token(request.query_value(QStringLiteral("pageToken")));
        // An offset equal to the number of uploads is allowed and gives an empty page: with 12
        // uploads, 12 passes and 13 is refused. The limit is tested against the uploads as they
        // are now, so a token can become invalid if the channel shrinks between pages.
        if (!decoded || *decoded > static_cast<int>(channel.uploads.size())) {
            return bad_parameter_error(QStringLiteral("invalidPageToken"),
                                       QStringLiteral("The request specifies an invalid page token."),
                                       QStringLiteral("pageToken"));
        }
        offset = *decoded;
    }
    const int total = static_cast<int>(channel.uploads.size());
    const int end = std::min(total, offset + max_results);

    json body = {{"kind", "youtube#playlistItemListResponse"},
                 {"etag", text(etag_for(playlist_id + QString::number(offset) + QLatin1Char(':') +
                                        QString::number(max_results)))}};
    // No token on the last page, which is how a client knows to stop. With maxResults 0, end
    // equals offset, and a token would lead back to the same empty page for ever.
    if (max_results > 0 && end < total) {
        body["nextPageToken"] = text(page_token_for(end));
    }
    // Steps back one page but not below the start: offset 10 with size 5 leads to 5, offset 3 with
    // size 5 to 0. The inner max makes a size of 0 step back by one, so that the token doesn't
    // point at its own page.
    if (offset > 0) {
        body["prevPageToken"] = text(page_token_for(std::max(0, offset - std::max(max_results, 1))));
    }
    json items = json::array();
    for (int position = offset; position < end; ++position) {
        const SyntheticVideo& video = channel.uploads[static_cast<std::size_t>(position)];
        // Private and deleted uploads keep their place in the list but show placeholder texts and
        // an empty thumbnails object. A scheduled upload is not hidden: it shows its real title,
        // though its privacy status is private.
        const bool hidden = video.kind == VideoKind::Private || video.kind == VideoKind::Deleted;
        json item = {{"kind", "youtube#playlistItem"},
                     {"etag", text(etag_for(video.playlist_item_id))},
                     {"id", text(video.playlist_item_id)}};
        if (parts.contains(QStringLiteral("snippet"))) {
            // position counts from the start of the playlist, not of the page, so the first item
            // of a second page of five has position 5. publishedAt is present for hidden uploads
            // too.
            json snippet = {
                {"publishedAt", timestamp(video.published_at)},
                {"channelId", text(channel.channel_id)},
                {"title",
                 hidden ? (video.kind == VideoKind::Private ? "Private video" : "Deleted video") : text(video.title)},
                {"description",
                 hidden ? (video.kind == VideoKind::Private ? "This video is private." : "This video is unavailable.")
                        : text(video.description)},
                {"thumbnails", hidden ? json::object() : video_thumbnails(thumbnail_base, video)},
                {"channelTitle", text(channel.title)},
                {"playlistId", text(playlist_id)},
                {"position", position},
                {"resourceId", {{"kind", "youtube#video"}, {"videoId", text(video.video_id)}}},
            };
            if (!hidden) {
                snippet["videoOwnerChannelTitle"] = text(channel.title);
                snippet["videoOwnerChannelId"] = text(channel.channel_id);
            }
            item["snippet"] = snippet;
        }
        if (parts.contains(QStringLiteral("contentDetails"))) {
            item["contentDetails"] = {{"videoId", text(video.video_id)}};
            // For a hidden upload the key is left out, not sent empty, so its absence tells a
            // client that the video's details can't be had.
            if (!hidden) {
                item["contentDetails"]["videoPublishedAt"] = timestamp(video.published_at);
            }
        }
        if (parts.contains(QStringLiteral("status"))) {
            // Deleted is sorted out first because privacy_status() has no value for it.
            item["status"] = {{"privacyStatus",
                               video.kind == VideoKind::Deleted ? "privacyStatusUnspecified" : privacy_status(video)}};
        }
        items.push_back(item);
    }
    body["items"] = items;
    // totalResults counts all uploads, hidden ones included, and resultsPerPage repeats the size
    // asked for even when the last page is shorter.
    body["pageInfo"] = {{"totalResults", total}, {"resultsPerPage", max_results}};
    return json_response(200, body);
}

// Looks up a batch of ids and answers in the order asked. Ids that can't be shown are left out
// without an error, so the answer may be shorter than the request and a client has to match items
// by id, not by position.
HttpResponse FakeYouTube::videos(const HttpRequest& request) const
{
    if (auto failure = check_parameters(request,
                                        {QStringLiteral("part"), QStringLiteral("id"), QStringLiteral("maxResults")})) {
        return *failure;
    }
    QSet<QString> parts;
    if (auto failure = read_parts(
            request, {"contentDetails", "id", "liveStreamingDetails", "snippet", "statistics", "status"}, parts)) {
        return *failure;
    }
    if (!request.has_query(QStringLiteral("id"))) {
        return bad_parameter_error(QStringLiteral("missingRequiredParameter"),
                                   QStringLiteral("No filter selected. Expected one of: chart, id, myRating"),
                                   QStringLiteral("parameters"));
    }
    const QStringList ids = request.query_value(QStringLiteral("id")).split(QLatin1Char(','));
    // Counts the entries as sent, before repeats are dropped, so 51 copies of one id are refused.
    if (ids.size() > 50) {
        return bad_parameter_error(QStringLiteral("invalidParameter"),
                                   QStringLiteral("Too many ids: at most 50 may be given."), QStringLiteral("id"),
                                   QStringLiteral("global"));
    }
    json items = json::array();
    QSet<QString> done;
    for (const QString& raw : ids) {
        const QString id = raw.trimmed();
        // Without a channel nothing is looked up, so the result is a 200 with an empty items list,
        // unlike the 404 of playlist_items().
        const SyntheticVideo* video = channel.exists ? channel.find_video(id) : nullptr;
        // Unknown, deleted and repeated ids are skipped alike: "a,b,a" gives a and b once each.
        if (video == nullptr || !is_listed(video->kind) || done.contains(id)) {
            continue;
        }
        done.insert(id);
        json item = {
            {"kind", "youtube#video"}, {"etag", text(etag_for(id + QStringLiteral("video")))}, {"id", text(id)}};
        if (parts.contains(QStringLiteral("snippet"))) {
            item["snippet"] = {
                {"publishedAt", timestamp(video->published_at)},
                {"channelId", text(channel.channel_id)},
                {"title", text(video->title)},
                {"description", text(video->description)},
                {"thumbnails", video_thumbnails(thumbnail_base, *video)},
                {"channelTitle", text(channel.title)},
                {"tags", {"coffee", "home barista", "brewing"}},
                {"categoryId", "26"},
                {"liveBroadcastContent", broadcast_content(video->kind)},
                {"localized", {{"title", text(video->title)}, {"description", text(video->description)}}},
                {"defaultAudioLanguage", "en"},
            };
        }
        if (parts.contains(QStringLiteral("contentDetails"))) {
            // Live and upcoming broadcasts have no final length, so they report "P0D"; a client
            // that reads durations must accept this form besides PT9M5S.
            item["contentDetails"] = {
                {"duration",
                 text(video->kind == VideoKind::Live || video->kind == VideoKind::Upcoming ? QStringLiteral("P0D")
                                                                                           : duration_of(*video))},
                {"dimension", "2d"},
                {"definition", "hd"},
                {"caption", "false"},
                {"licensedContent", false},
                {"contentRating", json::object()},
                {"projection", "rectangular"}};
        }
        if (parts.contains(QStringLiteral("status"))) {
            // Live, upcoming and scheduled videos stay "uploaded"; normal and private ones count
            // as "processed". Deleted ones were skipped above.
            item["status"] = {{"uploadStatus", video->kind == VideoKind::Normal || video->kind == VideoKind::Private
                                                   ? "processed"
                                                   : "uploaded"},
                              {"privacyStatus", privacy_status(*video)},
                              {"license", "youtube"},
                              {"embeddable", true},
                              {"publicStatsViewable", true},
                              {"madeForKids", false}};
            if (video->kind == VideoKind::Scheduled) {
                item["status"]["publishAt"] = timestamp(video->publish_at);
            }
        }
        // Hidden likes and disabled comments leave their keys out, which a client must tell apart
        // from a count of "0".
        if (parts.contains(QStringLiteral("statistics"))) {
            json statistics = {{"viewCount", number_text(video->total_views())}};
            if (!video->likes_hidden) {
                statistics["likeCount"] = number_text(video->total_likes());
            }
            statistics["favoriteCount"] = "0";
            if (!video->comments_disabled) {
                statistics["commentCount"] = number_text(video->total_comments());
            }
            item["statistics"] = statistics;
        }
        // Asking for this part is valid for any video, but the key appears for live and upcoming
        // ones alone.
        if (parts.contains(QStringLiteral("liveStreamingDetails")) &&
            (video->kind == VideoKind::Live || video->kind == VideoKind::Upcoming)) {
            // Times are derived from published_at: the planned start is an hour later, and a live
            // stream really began 100 seconds after that. An upcoming one has neither an actual
            // start nor viewers.
            json details = {{"scheduledStartTime", timestamp(video->published_at.addSecs(3600))}};
            if (video->kind == VideoKind::Live) {
                details["actualStartTime"] = timestamp(video->published_at.addSecs(3700));
                details["concurrentViewers"] = "87";
            }
            item["liveStreamingDetails"] = details;
        }
        items.push_back(item);
    }
    json body = {{"kind", "youtube#videoListResponse"}, {"etag", text(etag_for(ids.join(QLatin1Char(','))))}};
    body["items"] = items;
    // Both numbers are the count of videos found, not of ids asked for: three ids with one unknown
    // give 2 and 2.
    body["pageInfo"] = {{"totalResults", items.size()}, {"resultsPerPage", items.size()}};
    return json_response(200, body);
}

// Accepts four fixed query shapes and answers with a table whose column headers and row cells
// follow the order of the metrics. The checks run in a set order: required names, ids, dates,
// query shape, then whether a channel exists.
HttpResponse FakeYouTube::reports(const HttpRequest& request) const
{
    if (auto failure = check_parameters(request, {QStringLiteral("ids"), QStringLiteral("startDate"),
                                                  QStringLiteral("endDate"), QStringLiteral("metrics"),
                                                  QStringLiteral("dimensions"), QStringLiteral("filters")})) {
        return *failure;
    }
    for (const char* name : {"ids", "startDate", "endDate", "metrics"}) {
        if (!request.has_query(QString::fromLatin1(name))) {
            return bad_parameter_error(QStringLiteral("required"),
                                       QStringLiteral("Required ") + QString::fromLatin1(name),
                                       QString::fromLatin1(name), QStringLiteral("global"));
        }
    }
    if (request.query_value(QStringLiteral("ids")) != QStringLiteral("channel==MINE")) {
        return bad_parameter_error(QStringLiteral("invalid"), QStringLiteral("Invalid value at 'ids'."),
                                   QStringLiteral("ids"), QStringLiteral("global"));
    }
    std::array<QDate, 2> range;
    const std::array<const char*, 2> date_names = {"startDate", "endDate"};
    // startDate is checked first, so when both dates are malformed the error names that one.
    for (std::size_t i = 0; i < 2; ++i) {
        const QString value = request.query_value(QString::fromLatin1(date_names[i]));
        const auto date = parse_day(value);
        if (!date) {
            return bad_parameter_error(
                QStringLiteral("invalidParameter"),
                QStringLiteral("Invalid value '%1'. Values must match the following regular expression: "
                               "'[0-9]{4}-[0-9]{2}-[0-9]{2}'")
                    .arg(value),
                QString::fromLatin1(date_names[i]), QStringLiteral("global"));
        }
        range[i] = *date;
    }
    const QDate start = range[0];
    const QDate end = range[1];
    // Equal dates pass and ask for a single day, since both ends of the range are inclusive.
    if (start > end) {
        return api_error(400, {QStringLiteral("badRequest"),
                               QStringLiteral("The query is invalid: startDate must not be after endDate.")});
    }

    const QString metrics = request.query_value(QStringLiteral("metrics"));
    const bool has_dimensions = request.has_query(QStringLiteral("dimensions"));
    const QString dimensions = request.query_value(QStringLiteral("dimensions"));
    const bool has_filters = request.has_query(QStringLiteral("filters"));
    const QString filters = request.query_value(QStringLiteral("filters"));
    // Matches one video id with nothing before or after it. A filter that doesn't match leaves
    // video_id empty, and the two video queries below then don't apply.
    static const QRegularExpression video_filter(QStringLiteral("^video==([A-Za-z0-9_-]+)$"));
    const auto filter_match = video_filter.match(filters);
    const QString video_id = filter_match.hasMatch() ? filter_match.captured(1) : QString();

    enum class Query { VideoSubscribers, ChannelDays, ChannelLifetime, VideoDays, Unsupported };
    Query query = Query::Unsupported;
    // The metrics are compared as whole strings, so "likes,views,comments" is unsupported though
    // it names known metrics. The rows below write their cells in a fixed order and rely on this.
    // Presence is tested apart from the value, so an empty "filters=" need not count as no filter.
    if (metrics == QStringLiteral("subscribersGained") && !has_dimensions && has_filters && !video_id.isEmpty()) {
        query = Query::VideoSubscribers;
    } else if (metrics == QStringLiteral("views,subscribersGained,subscribersLost") && has_dimensions &&
               dimensions == QStringLiteral("day") && !has_filters) {
        query = Query::ChannelDays;
    } else if (metrics == QStringLiteral("views,subscribersGained,subscribersLost,estimatedMinutesWatched,"
                                         "averageViewDuration,averageViewPercentage") &&
               has_dimensions && dimensions == QStringLiteral("day") && !has_filters) {
        query = Query::ChannelLifetime;
    } else if (metrics == QStringLiteral("views,likes,comments") && has_dimensions &&
               dimensions == QStringLiteral("day") && has_filters && !video_id.isEmpty()) {
        query = Query::VideoDays;
    }
    // Decided before the channel is looked at, so an unsupported query gets 400 even for an
    // account without a channel, which gets 403 for a supported one.
    if (query == Query::Unsupported) {
        return api_error(400, {QStringLiteral("badRequest"), QString::fromLatin1(UNSUPPORTED_QUERY_MESSAGE)});
    }
    if (!channel.exists) {
        return api_error(403, {QStringLiteral("forbidden"), QStringLiteral("Forbidden")});
    }

    // The data ends at the channel's last analytics day. If that is the 28th, a request up to the
    // 31st gets rows to the 28th and no error; a range starting later matches no day at all.
    const QDate last = std::min(end, channel.last_analytics_day());
    const auto in_range = [&](const QDate& date) { return date >= start && date <= last; };
    json headers = json::array();
    json rows = json::array();
    if (query == Query::ChannelDays || query == Query::ChannelLifetime) {
        headers.push_back(date_header("day"));
        for (const QString& name : metrics.split(QLatin1Char(','))) {
            headers.push_back(metric_header(name));
        }
        for (const ChannelDay& day : channel.days) {
            if (!in_range(day.date)) {
                continue;
            }
            // The cells have to stay in the order of the metrics string, as nothing else ties a
            // value to its header. Four mixed values in braces become a JSON array.
            json row = {text(day.date.toString(Qt::ISODate)), day.views, day.subscribers_gained, day.subscribers_lost};
            if (query == Query::ChannelLifetime) {
                // Made up from the views, steady enough to look like a channel's watch time.
                const std::int64_t duration = 150 + (day.views * 7) % 90;
                // For 100 views the duration is 150 + 700 % 90 = 220 seconds, the watch time 100 *
                // 220 / 60 = 366 minutes and the percentage 35.0 + 10.0 = 45.0. Multiplying before
                // dividing matters: 220 / 60 first would round to 3 and give 300. Durations stay
                // within 150 to 239 and percentages within 35.0 to 54.9.
                row.push_back(day.views * duration / 60);
                row.push_back(duration);
                row.push_back(35.0 + static_cast<double>(day.views % 200) / 10.0);
            }
            rows.push_back(std::move(row));
        }
    } else {
        // Takes the place of the days of a video the channel doesn't have, so an unknown id gives
        // a sum of 0 or no rows, not an error. Being static, it can be looped over by reference
        // like a real list.
        static const std::vector<VideoDay> NO_DAYS;
        const SyntheticVideo* video = channel.find_video(video_id);
        if (query == Query::VideoSubscribers) {
            headers.push_back(metric_header(metrics));
            std::int64_t sum = 0;
            for (const VideoDay& day : video != nullptr ? video->days : NO_DAYS) {
                if (in_range(day.date)) {
                    sum += day.subscribers_gained;
                }
            }
            // One row with one cell, so a sum of 12 gives [[12]]. It is added even when no day
            // matched, so this query has "rows" with a 0 where the daily ones leave the key out.
            rows.push_back({sum});
        } else {
            headers.push_back(date_header("day"));
            for (const QString& name : metrics.split(QLatin1Char(','))) {
                headers.push_back(metric_header(name));
            }
            for (const VideoDay& day : video != nullptr ? video->days : NO_DAYS) {
                if (in_range(day.date)) {
                    rows.push_back({text(day.date.toString(Qt::ISODate)), day.views, day.likes, day.comments});
                }
            }
        }
    }
    json body = {{"kind", "youtubeAnalytics#resultTable"}, {"columnHeaders", headers}};
    // Like the real service, a day-by-day table without data has no "rows" at all.
    if (!rows.empty()) {
        body["rows"] = rows;
    }
    return json_response(200, body);
}

// Draws the picture on request, with colours taken from the path alone: the same address gives the
// same image, and different sizes of one video usually differ in colour.
HttpResponse FakeYouTube::thumbnail(const HttpRequest& request) const
{
    static const QRegularExpression video_path(QStringLiteral("^/vi/([A-Za-z0-9_-]{11})/([a-z]+)\\.jpg$"));
    static const QRegularExpression avatar_path(QStringLiteral("^/ytc/([A-Za-z0-9_-]+)=s([0-9]{2,3})$"));
    const uint hash = qHash(request.path);
    // Adds 0 to 63 steps of 0x010203 to a base colour: one step gives 0x2B1D4D. The sum may carry
    // from one byte into the next but stays within 24 bits.
    const std::uint32_t from = 0x2A1B4AU + (hash % 0x40U) * 0x010203U;
    // Flips only the low six bits of each colour byte, so nothing carries and the top two bits of
    // each byte keep the base colour's value.
    const std::uint32_t to = 0x7E3FF2U ^ ((hash >> 8) & 0x3F3F3FU);
    if (const auto match = avatar_path.match(request.path);
        match.hasMatch() && match.captured(1) == channel.channel_id) {
        // The pattern admits at most three digits, so a request can't ask for more than 999 by 999
        // pixels. Other sizes than the three that channels() advertises are drawn too.
        const int size = match.captured(2).toInt();
        return text_response(200, "image/png", gradient_png(size, size, from, to));
    }
    const auto match = video_path.match(request.path);
    // The path pattern demands an id of exactly 11 characters, so a video with an id of another
    // length gets 404 here even though its JSON lists thumbnails.
    const SyntheticVideo* video = match.hasMatch() ? channel.find_video(match.captured(1)) : nullptr;
    if (video == nullptr || !channel.exists) {
        return text_response(404, "text/html; charset=UTF-8", "<html><body>404 Not Found</body></html>");
    }
    // maxres_only marks the sizes that exist just for videos with has_maxres.
    struct Size
    {
        const char* name;
        int width;
        int height;
        bool maxres_only;
    };
    static constexpr std::array<Size, 5> SIZES = {{{"default", 120, 90, false},
                                                   {"mqdefault", 320, 180, false},
                                                   {"hqdefault", 480, 360, false},
                                                   {"sddefault", 640, 480, true},
                                                   {"maxresdefault", 1280, 720, true}}};
    for (const Size& size : SIZES) {
        // A known video still ends in the 404 below when the size name is unknown, or when it is
        // one of the two large sizes and the video lacks them.
        if (match.captured(2) == QLatin1String(size.name) && (video->has_maxres || !size.maxres_only)) {
            // Real thumbnails are JPEG; image readers go by the content, which is PNG here.
            return text_response(200, "image/png", gradient_png(size.width, size.height, from, to));
        }
    }
    return text_response(404, "text/html; charset=UTF-8", "<html><body>404 Not Found</body></html>");
}

}  // namespace kavro::fake_google
