/*
 * Turns cached video records, and the scores an engine computed from them, into display text for a
 * list of videos and for one video's detail. The list path checks the cache, builds the summary
 * and insight cards, indexes the scores by video identifier and joins each cached record to its
 * score through that index. A record without a score still gets a card, because the per-video
 * builders accept a null pointer and fall back to fixed wording. The index holds raw pointers into
 * the snapshot, so the snapshot must outlive its use. Separate functions lay stored daily rows on
 * a date window for the charts.
 */
#include "presenters/video_intelligence_view_model.h"

#include "engines/watch_time.h"
#include "presenters/watch_time_view_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "base/number_format.h"
#include "base/timestamps.h"
#include "engines/daily_series.h"
#include "store/cache_payload.h"

namespace kavro::presenters {

namespace {

constexpr const char* BULLET = " \xE2\x80\xA2 ";  // " • "

// An empty string counts as missing here, so a present but blank title gets the fallback too.
std::string text_or(const std::optional<std::string>& value, const std::string& fallback)
{
    return value && !value->empty() ? *value : fallback;
}

std::string non_empty_or(const std::string& value, const std::string& fallback)
{
    return value.empty() ? fallback : value;
}

// Puts a comma wherever the digits still to come are a multiple of three: "12345" breaks at index
// 2, with three left, and gives "12,345". The input must be digits only, since a sign would be
// counted as one of them.
std::string group_digits(const std::string& digits)
{
    std::string out;
    const std::size_t n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) {
            out += ',';
        }
        out += digits[i];
    }
    return out;
}

std::string lower_ascii(std::string text)
{
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which bytes above 127 can be in a plain char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string spaced_label(const std::string& label)
{
    std::string out = label;
    std::replace(out.begin(), out.end(), '_', ' ');
    return out;
}

std::string _fmt_rate(double rate) { return base::format_fixed(rate, 2); }

std::optional<QDate> _publication_date(const model::VideoRecord& video)
{
    const std::string& text = model::publication_text(video);
    std::string replaced;
    // Spells a trailing "Z" as a numeric offset before parsing: "2024-05-01T10:00:00Z" becomes
    // "2024-05-01T10:00:00+00:00". A text that carries no offset is read as local time through the
    // NoOffset::Local argument below.
    for (char c : text) {
        if (c == 'Z') {
            replaced += "+00:00";
        } else {
            replaced += c;
        }
    }
    const auto moment = base::parse_iso_moment(replaced, base::NoOffset::Local);
    if (!moment || !moment->at.date().isValid()) {
        return std::nullopt;
    }
    // The day is taken from the moment as parsed, with no conversion to another zone here, so a
    // change of zone could move a video published near midnight to a neighbouring date.
    return moment->at.date();
}

std::string _publication_date_text(const model::VideoRecord& video)
{
    const auto date = _publication_date(video);
    if (!date) {
        return "Unknown date";
    }
    return date->toString(QStringLiteral("yyyy-MM-dd")).toStdString();
}

}  // namespace

std::string fmt_value(const ordered_json& value, int decimals)
{
    if (value.is_null()) {
        return NO_VALUE;
    }
    // Unsigned must be tested first: is_number_integer() is also true for unsigned values, and
    // reading one above the signed 64-bit maximum as std::int64_t would not keep its value.
    if (value.is_number_unsigned()) {
        return group_digits(std::to_string(value.get<std::uint64_t>()));
    }
    if (value.is_number_integer()) {
        return base::format_int(value.get<std::int64_t>());
    }
    if (value.is_number_float()) {
        const double x = value.get<double>();
        // The limit is tested before rounding, so 99.96 with one decimal prints as "100.0", while
        // 100.0 itself takes the grouped form. Negative reals of any size fail the test and are
        // printed with fixed decimals.
        if (x >= 100) {
            return base::format_grouped(x);
        }
        return base::format_fixed(x, decimals);
    }
    if (value.is_string()) {
        return value.get<std::string>();
    }
    // Booleans, arrays and objects end up here, so true prints as "true".
    return value.dump();
}

ordered_json real_or_null(const std::optional<double>& value)
{
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

// Underscores become spaces first, then each letter is raised or lowered by whether it starts a
// word, so "VERY_fresh" also gives "Very Fresh".
std::string title_case_label(const std::string& label)
{
    std::string out = spaced_label(label);
    bool start = true;
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalpha(u)) {
            c = static_cast<char>(start ? std::toupper(u) : std::tolower(u));
            start = false;
        } else {
            // Any character that is not a letter ends the word, digits included: "3day" becomes
            // "3Day".
            start = true;
        }
    }
    return out;
}

std::string build_meta_line(const model::VideoRecord& video, Intelligence intelligence)
{
    std::string date = _publication_date_text(video);
    if (intelligence == nullptr) {
        return date;
    }
    return date + BULLET + base::format_int(intelligence->age_days) + "d old";
}

std::string build_score_badge_text(Intelligence intelligence)
{
    // A missing record becomes a JSON null so that fmt_value can supply the dash; the whole badge
    // then reads "Score — • Unknown • Mature".
    const ordered_json score = intelligence ? ordered_json(intelligence->score) : ordered_json(nullptr);
    const std::string tier = intelligence ? non_empty_or(intelligence->score_tier, "Unknown") : "Unknown";
    const std::string freshness = intelligence ? non_empty_or(intelligence->freshness_label, "mature") : "mature";
    return "Score " + fmt_value(score) + BULLET + tier + BULLET + title_case_label(freshness);
}

BadgeColors score_badge_colors(const std::optional<double>& score)
{
    if (!score) {
        return {"rgba(126, 63, 242, 0.45)", "rgba(126, 63, 242, 0.10)"};
    }
    // The bands are tested from the top down and each lower limit is inclusive: 85 takes the
    // strongest colours, 84.9 falls to the 70 band, and anything under 40 takes the faintest.
    // Reordering the tests would let a lower band catch higher scores.
    if (*score >= 85) {
        return {"rgba(126, 63, 242, 0.65)", "rgba(126, 63, 242, 0.18)"};
    }
    if (*score >= 70) {
        return {"rgba(126, 63, 242, 0.55)", "rgba(126, 63, 242, 0.14)"};
    }
    if (*score >= 55) {
        return {"rgba(126, 63, 242, 0.45)", "rgba(126, 63, 242, 0.10)"};
    }
    if (*score >= 40) {
        return {"rgba(126, 63, 242, 0.32)", "rgba(126, 63, 242, 0.08)"};
    }
    return {"rgba(126, 63, 242, 0.22)", "rgba(126, 63, 242, 0.05)"};
}

std::string score_badge_stylesheet(const std::optional<double>& score)
{
    // The colours come from score_badge_colors, so a card painted from badge_colors matches a
    // label styled with this sheet.
    const BadgeColors colors = score_badge_colors(score);
    return "QLabel { color: rgba(255,255,255,0.92); border: 1px solid " + colors.border +
           "; background: " + colors.background +
           "; border-radius: 10px; padding: 5px 8px; font-size: 10px; font-weight: 700; margin: 0px; }";
}

std::string build_metric_summary(Intelligence intelligence)
{
    if (intelligence == nullptr) {
        return "Limited intelligence available";
    }
    std::string line = "Views/day: " + fmt_value(intelligence->views_per_day);
    // The rate is left out entirely when it is unknown, so the line never shows a dash for it;
    // when present it has two decimals whatever its size.
    if (intelligence->subs_per_1k_views) {
        line += BULLET;
        line += "Subs/1k: " + _fmt_rate(*intelligence->subs_per_1k_views);
    }
    return line;
}

std::string subscriber_strength_label(const std::optional<double>& subs_per_1k, Intelligence intelligence)
{
    if (!subs_per_1k) {
        // Without a rate the view count picks the explanation: 999 views gives "Below 1k views"
        // and 1000 gives "Limited conversion data". A missing record counts as zero views and so
        // takes the first wording.
        const std::int64_t views = intelligence ? intelligence->views : 0;
        return views < 1000 ? "Below 1k views" : "Limited conversion data";
    }
    // Limits are inclusive and checked from the highest: 4.0 is "Healthy conversion", 3.99 is
    // "Moderate conversion", and anything below 2 is light.
    if (*subs_per_1k >= 8) {
        return "Very strong conversion";
    }
    if (*subs_per_1k >= 4) {
        return "Healthy conversion";
    }
    if (*subs_per_1k >= 2) {
        return "Moderate conversion";
    }
    return "Light conversion";
}

// Collects whole sentences and joins them at the end. A scored video gets three, on score, pace
// and conversion, and a fourth on timing when its publish day and hour band are both known.
std::string build_detail_explainer(Intelligence intelligence)
{
    if (intelligence == nullptr) {
        return "This video does not yet have enough normalized intelligence data for a detailed breakdown.";
    }
    const auto& v = *intelligence;
    std::vector<std::string> sentences;
    sentences.push_back("This upload currently holds a Video Score of " + fmt_value(v.score) + " and sits in the " +
                        v.score_tier + " tier with " + v.score_confidence + " confidence.");
    sentences.push_back("Its current normalized pace is about " + fmt_value(v.views_per_day) +
                        " views per day after applying Kavro's 3-day analytics lag rule.");
    if (v.subs_per_1k_views) {
        sentences.push_back("Subscriber conversion is running at " + _fmt_rate(*v.subs_per_1k_views) +
                            " subscribers per 1k views, which helps identify whether this video is acting as a real "
                            "subscriber driver.");
    } else {
        sentences.push_back(
            "Subscriber conversion data is limited for this upload, so its subscriber-driver read is still soft.");
    }
    // The band can be missing in two ways, empty or the word "Unknown", and either one drops the
    // sentence. The day is tested only for being empty.
    if (!v.publish_day_name.empty() && !v.publish_hour_band.empty() && v.publish_hour_band != "Unknown") {
        sentences.push_back("It was published on " + v.publish_day_name + " in the " +
                            lower_ascii(v.publish_hour_band) + ", and is currently treated as a " +
                            spaced_label(non_empty_or(v.freshness_label, "mature")) +
                            " video in V1.4 timing analysis.");
    }
    std::string text;
    for (const auto& sentence : sentences) {
        if (!text.empty()) {
            text += ' ';
        }
        text += sentence;
    }
    return text;
}

std::string insight_accent_color(const std::string& tone)
{
    if (tone == "positive") {
        return "#39C07F";
    }
    if (tone == "negative") {
        return "#E26D6D";
    }
    return "#7E3FF2";
}

// ordered_json keeps keys in the order they are first assigned, so in all these overloads the
// order of the assignments is the order of the printed keys.
ordered_json to_json(const CardText& card)
{
    ordered_json j;
    j["title"] = card.title;
    j["value"] = card.value;
    j["subtitle"] = card.subtitle;
    return j;
}

ordered_json to_json(const InsightCardText& card)
{
    ordered_json j;
    j["title"] = card.title;
    j["body"] = card.body;
    j["tone"] = card.tone;
    return j;
}

ordered_json to_json(const FooterText& footer)
{
    ordered_json j;
    j["count_text"] = footer.count_text;
    j["button_text"] = footer.button_text;
    j["button_enabled"] = footer.button_enabled;
    return j;
}

ordered_json to_json(const VideoDetailText& detail)
{
    ordered_json j;
    // Creating the array before the loop makes an empty list print as [] instead of leaving the
    // key out.
    j["kpis"] = ordered_json::array();
    for (const auto& kpi : detail.kpis) {
        j["kpis"].push_back(to_json(kpi));
    }
    j["explainer"] = detail.explainer;
    return j;
}

ordered_json to_json(const VideoCardText& card)
{
    ordered_json j;
    // The key is written even without an identifier, as null, so each card object has the same
    // keys.
    j["video_id"] = card.video_id ? ordered_json(*card.video_id) : ordered_json(nullptr);
    j["title"] = card.title;
    j["meta"] = card.meta;
    j["badge"] = card.badge;
    j["rates"] = card.rates;
    j["detail"] = to_json(card.detail);
    return j;
}

ordered_json to_json(const VideoIntelligenceView& view)
{
    ordered_json j;
    j["empty_state"] = view.empty_state;
    j["summary_cards"] = ordered_json::array();
    for (const auto& card : view.summary_cards) {
        j["summary_cards"].push_back(to_json(card));
    }
    j["insight_cards"] = ordered_json::array();
    for (const auto& card : view.insight_cards) {
        j["insight_cards"].push_back(to_json(card));
    }
    j["cards"] = ordered_json::array();
    for (const auto& card : view.cards) {
        j["cards"].push_back(to_json(card));
    }
    j["footer"] = view.footer ? to_json(*view.footer) : ordered_json(nullptr);
    return j;
}

std::vector<CardText> build_summary_cards(const engines::VideoSummary& summary)
{
    std::vector<CardText> cards;
    cards.push_back(
        {"Best Video Score", fmt_value(summary.best_video_score), text_or(summary.best_video_title, "No data")});
    cards.push_back({"Breakout Videos", base::format_int(summary.breakout_count), "Recent standout uploads"});
    cards.push_back({"Top Subscriber Driver",
                     summary.top_subscriber_driver_rate ? _fmt_rate(*summary.top_subscriber_driver_rate) + " subs / 1k"
                                                        : std::string("No signal yet"),
                     text_or(summary.top_subscriber_driver_title, "No data")});

    const std::string band = summary.best_timing_band.value_or("");
    const std::string day = summary.best_timing_day.value_or("");
    // A usable hour band takes the value and pushes the day into the subtitle. With band "Unknown"
    // and day "Friday" the second branch shows "Friday" as a day-level signal, and with neither
    // the card says so; each branch adds one card, which keeps the total at four.
    if (!band.empty() && band != "Unknown") {
        cards.push_back({"Best Timing Window", band, non_empty_or(day, "Sample developing")});
    } else if (!day.empty()) {
        cards.push_back({"Best Timing Window", day, "Day-level signal only"});
    } else {
        cards.push_back({"Best Timing Window", "No signal", "Sample too small"});
    }
    return cards;
}

std::vector<InsightCardText> build_insight_cards(const std::vector<engines::VideoInsight>& insights)
{
    std::vector<InsightCardText> cards;
    for (const auto& insight : insights) {
        // The limit counts cards kept, not insights looked at. If the first of four insights has
        // no body and the others are complete, the second and third are shown.
        if (cards.size() == 2) {
            break;
        }
        if (!insight.title.empty() && !insight.body.empty()) {
            cards.push_back({insight.title, insight.body, insight.tone});
        }
    }
    return cards;
}

FooterText build_footer(std::int64_t loaded_count, bool has_more, int page_size)
{
    // Tested before the count, so a single loaded video with more to come is not called "the only
    // video". This is also the one case that enables the button.
    if (has_more) {
        return {"Showing " + base::format_count(loaded_count, "video", "videos") + " \xE2\x80\x94 more available.",
                "Load " + base::format_count(page_size, "more video", "more videos"), true};
    }
    if (loaded_count == 1) {
        return {"Showing the only video.", "All videos loaded", false};
    }
    return {"Showing all " + base::format_count(loaded_count, "video", "videos") + ".", "All videos loaded", false};
}

FooterText build_footer_from_cache(const std::optional<store::RecentVideosCache>& cache, int page_size)
{
    std::int64_t count = 0;
    bool more = false;
    if (cache) {
        if (cache->videos) {
            count = static_cast<std::int64_t>(cache->videos->size());
        }
        // A token that is present but empty means there is no next page, the same as no token at
        // all. This is read even when the cache has no video list, in which case the count stays
        // zero.
        more = cache->next_page_token && !cache->next_page_token->empty();
    }
    return build_footer(count, more, page_size);
}

VideoLookup build_video_lookup(const engines::VideoIntelligenceSnapshot& snapshot)
{
    VideoLookup lookup;
    // The loop variable must stay a reference: the map stores the address of the snapshot's own
    // element, and a copy would be gone after each pass. Changing snapshot.video_scores later can
    // invalidate these pointers.
    for (const auto& video : snapshot.video_scores) {
        if (video.video_id && !video.video_id->empty()) {
            lookup[*video.video_id] = &video;
        }
    }
    return lookup;
}

Intelligence find_intelligence(const VideoLookup& lookup, const std::string& video_id)
{
    // Empty identifiers are not indexed, so a cached video without one gets nullptr here and is
    // shown as unscored.
    const auto it = lookup.find(video_id);
    return it == lookup.end() ? nullptr : it->second;
}

VideoDetailText build_video_detail(Intelligence intelligence)
{
    const auto* v = intelligence;
    VideoDetailText detail;
    detail.kpis.push_back(
        {"Video Score", v ? fmt_value(v->score) : NO_VALUE, v ? non_empty_or(v->score_tier, "No tier") : "No tier"});
    detail.kpis.push_back({"Views / Day", v ? fmt_value(v->views_per_day) : NO_VALUE,
                           title_case_label(v ? non_empty_or(v->freshness_label, "No freshness") : "No freshness")});
    // One optional feeds both the value and the label below, so they cannot disagree: no rate
    // gives a dash with the wording for missing data. The value goes through fmt_value, so 3.456
    // shows as "3.46" but a rate of 100 or more is rounded and grouped.
    const std::optional<double> subs = v ? v->subs_per_1k_views : std::nullopt;
    detail.kpis.push_back({"Subs / 1k Views", fmt_value(real_or_null(subs), 2), subscriber_strength_label(subs, v)});
    const std::string day = v ? non_empty_or(v->publish_day_name, "Unknown") : "Unknown";
    const std::string band = v ? non_empty_or(v->publish_hour_band, "Unknown") : "Unknown";
    // An unknown band is dropped so that the subtitle shows the day alone, and a video with
    // neither shows a single "Unknown".
    detail.kpis.push_back({"Engagement / 1k", v ? fmt_value(v->engagement_per_1k_views, 2) : NO_VALUE,
                           band == "Unknown" ? day : day + BULLET + band});
    detail.explainer = build_detail_explainer(v);
    return detail;
}

VideoCardText build_video_card(const model::VideoRecord& video, Intelligence intelligence)
{
    VideoCardText card;
    if (!video.video_id.empty()) {
        card.video_id = video.video_id;
    }
    card.title = text_or(video.title, "Untitled");
    card.meta = build_meta_line(video, intelligence);
    card.badge = build_score_badge_text(intelligence);
    // Kept as an optional so that a missing record gets the null colours of score_badge_colors and
    // not those of a score of zero.
    const auto score = intelligence ? std::optional<double>(intelligence->score) : std::nullopt;
    card.badge_stylesheet = score_badge_stylesheet(score);
    card.badge_colors = score_badge_colors(score);
    card.rates = build_metric_summary(intelligence);
    card.thumbnail_url = non_empty_or(video.thumbnail_url_maxres, video.thumbnail_url);
    card.detail = build_video_detail(intelligence);
    return card;
}

std::vector<VideoCardText> build_video_cards(const std::vector<model::VideoRecord>& cached_videos,
                                             const VideoLookup& lookup, std::size_t first)
{
    std::vector<VideoCardText> cards;
    // This check must come before the subtraction below: the sizes are unsigned, so a `first`
    // beyond the end would wrap to a huge number and be passed to reserve(). With 10 cached videos
    // and `first` 8, two cards are built.
    if (first >= cached_videos.size()) {
        return cards;
    }
    cards.reserve(cached_videos.size() - first);
    for (std::size_t i = first; i < cached_videos.size(); ++i) {
        const auto& video = cached_videos[i];
        cards.push_back(build_video_card(video, find_intelligence(lookup, video.video_id)));
    }
    return cards;
}

bool has_cached_videos(const std::optional<store::RecentVideosCache>& cache)
{
    // The order matters, as each test guards the dereference after it. Both view builders rely on
    // this result before they use *cache->videos.
    return cache && cache->videos && !cache->videos->empty();
}

VideoIntelligenceView build_video_intelligence_view(const std::optional<store::RecentVideosCache>& cache,
                                                    const engines::VideoIntelligenceSnapshot& snapshot, int page_size)
{
    VideoIntelligenceView view;
    if (!has_cached_videos(cache)) {
        // The untouched view already describes the empty state: its flag defaults to true, its
        // lists are empty and it has no footer.
        return view;
    }
    view.empty_state = false;
    view.summary_cards = build_summary_cards(snapshot.summary);
    view.insight_cards = build_insight_cards(snapshot.insights);
    // The lookup is a temporary that lasts until this statement ends. That is enough, because the
    // cards copy their texts and keep no pointer into the snapshot.
    view.cards = build_video_cards(*cache->videos, build_video_lookup(snapshot));
    view.footer = build_footer_from_cache(cache, page_size);
    return view;
}

VideoIntelligenceView build_video_intelligence_view(const std::optional<store::RecentVideosCache>& cache, int page_size,
                                                    const QDateTime& now)
{
    // Checked before the engine runs, so an empty cache costs no computation and the dereference
    // below is valid.
    if (!has_cached_videos(cache)) {
        return {};
    }
    const auto snapshot = engines::compute_video_intelligence_snapshot(*cache->videos, engines::LAG_DAYS, now);
    return build_video_intelligence_view(cache, snapshot, page_size);
}

std::string detail_title(const std::vector<model::VideoRecord>& cached_videos, const std::string& video_id)
{
    for (const auto& video : cached_videos) {
        if (video.video_id == video_id) {
            // The search ends at the first match even if its title is blank; a later duplicate
            // with a title is not consulted.
            return text_or(video.title, video_id);
        }
    }
    return video_id;
}

std::vector<QDate> detail_window(const QDate& today, int lag_days)
{
    const QDate end = today.addDays(-lag_days);
    // One less than the window length because both ends are included. With today 2024-05-31 and a
    // lag of 3, the end is 05-28 and the start 27 days earlier, 05-01, which makes 28 dates.
    const QDate start = end.addDays(-(DETAIL_WINDOW_DAYS - 1));
    std::vector<QDate> window;
    window.reserve(DETAIL_WINDOW_DAYS);
    for (int i = 0; i < DETAIL_WINDOW_DAYS; ++i) {
        window.push_back(start.addDays(i));
    }
    return window;
}

std::optional<QDate> publication_day(const std::vector<model::VideoRecord>& cached_videos, const std::string& video_id)
{
    const auto it = std::find_if(cached_videos.begin(), cached_videos.end(),
                                 [&video_id](const model::VideoRecord& video) { return video.video_id == video_id; });
    return it == cached_videos.end() ? std::nullopt : _publication_date(*it);
}

DetailSeries build_detail_series(const std::vector<model::VideoDayRow>& rows, const std::vector<QDate>& window,
                                 const std::optional<QDate>& published_on)
{
    // Indexes the rows by parsed date so that each window day is a direct lookup. Rows whose date
    // does not parse are dropped, and the pointers refer to `rows`, which must stay unchanged
    // during the call.
    std::map<QDate, const model::VideoDayRow*> by_date;
    for (const auto& row : rows) {
        const QDate date = QDate::fromString(QString::fromStdString(row.date), Qt::ISODate);
        if (date.isValid()) {
            by_date[date] = &row;
        }
    }
    DetailSeries series;
    std::vector<std::int64_t> minutes;
    bool known = true;
    for (const QDate& date : window) {
        // Skipping happens before anything is appended, which keeps the dates and the count lists
        // the same length. For a window of 05-01 to 05-28 and a video published on 05-20, nine
        // points remain; a publication after the window leaves the series empty.
        if (published_on && date < *published_on) {
            continue;
        }
        series.dates.push_back(date);
        const auto it = by_date.find(date);
        const model::VideoDayRow* row = it == by_date.end() ? nullptr : it->second;
        series.views.push_back(row ? row->views : 0);
        series.likes.push_back(row ? row->likes : 0);
        series.comments.push_back(row ? row->comments : 0);
        if (row == nullptr) {
            minutes.push_back(0);
        } else if (row->watch.minutes_watched) {
            minutes.push_back(*row->watch.minutes_watched);
        } else {
            // A missing row means zero minutes, but a stored row without watch time means the
            // figure is unknown. One such row withholds the whole minutes list, which is now
            // shorter than the dates, while views, likes and comments are still returned.
            known = false;
        }
    }
    if (known) {
        series.minutes_watched = std::move(minutes);
    }
    return series;
}

std::vector<CardText> build_video_watch_kpis(const std::vector<model::VideoDayRow>& rows)
{
    // The rows are summarised as given, without filtering by date, so the "last 28 days" caption
    // depends on the caller passing rows for that period.
    const engines::WatchTimeSummary summary = engines::compute_watch_time(rows);
    const std::string unknown = UNKNOWN_FIGURE;
    return {{"Avg. View Duration", summary.avg_view_duration_s ? duration_text(*summary.avg_view_duration_s) : unknown,
             "Per view, last 28 days"},
            {"Avg. % Viewed",
             summary.avg_view_percentage ? base::format_fixed(*summary.avg_view_percentage, 1) + "%" : unknown,
             "Of the video, per view"}};
}

int hover_point_index(double position, int point_count)
{
    if (point_count <= 0) {
        // Zero is returned for an empty series as well, so a caller has to check that there is a
        // point before using the index.
        return 0;
    }
    // NaN would pass through the comparisons and make the integer cast undefined, so it is caught
    // here. Positive infinity also gives the first point, not the last.
    if (!std::isfinite(position) || position <= 0) {
        return 0;
    }
    // Clamping first keeps the cast below within range. With 28 points, 30 gives index 27, 2.5
    // gives 3 and 2.4 gives 2.
    if (position >= point_count - 1) {
        return point_count - 1;
    }
    // The nearest point: the pointer half-way or more towards the next one names that one.
    return static_cast<int>(std::floor(position + 0.5));
}

std::string hover_annotation_text(const QDate& date, std::int64_t value)
{
    return engines::mmdd_label(date) + ": " + base::format_int(value);
}

}  // namespace kavro::presenters
