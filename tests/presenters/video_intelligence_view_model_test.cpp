/*
 * Checks how scored videos and cached records become the texts, colours, cards and chart series of
 * the video screen. Helpers build small records, a cache and one baseline scored video, and many
 * tests change single fields of these to reach an edge case. The first tests take the formatters
 * one at a time, later ones run a whole cache through the view builder, and the last follow stored
 * day rows into the detail charts. The current time is passed in as NOW or a fixed QDate, so
 * results do not depend on the day of the run. A null ScoredVideo pointer means a video without a
 * score.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDate>
#include <QDateTime>

#include "presenters/video_intelligence_view_model.h"
#include "store/cache_payload.h"
#include "store/cache_reading.h"

namespace kavro::presenters {
namespace {

// The UTF-8 bytes of a bullet with a space on either side, and below it those of an em dash. They
// are std::string objects so that expected texts can be joined with +.
const std::string BULLET = " \xE2\x80\xA2 ";
const std::string DASH = "\xE2\x80\x94";

// 2024-05-01 is a Wednesday; seen at 2024-05-08 12:00 UTC it is 7.5 days old and mature.
const QDateTime NOW = QDateTime::fromString(QStringLiteral("2024-05-08T12:00:00Z"), Qt::ISODate);

// Likes and comments follow from the views by integer division: 1,000 views give 50 likes and 10
// comments, while 50 views give 2 and 0. The larger thumbnail stays unset, so a test that needs it
// must add it.
model::VideoRecord video(const std::string& id, const std::string& publish_date, int views,
                         std::optional<std::int64_t> subs = std::nullopt)
{
    model::VideoRecord v;
    v.title = "Video " + id;
    v.views = views;
    v.likes = views / 20;
    v.comments = views / 100;
    v.subscribers_gained = subs;
    v.publish_date = publish_date;
    v.video_id = id;
    v.thumbnail_url = "http://127.0.0.1/" + id + "/mq.jpg";
    return v;
}

// Holds nothing but the two date fields, so the meta line cannot draw on anything else. An empty
// published_at counts as not given.
model::VideoRecord published(const std::string& publish_date, const std::string& published_at = "")
{
    model::VideoRecord v;
    v.publish_date = publish_date;
    v.published_at = published_at;
    return v;
}

// The returned optional is always filled. Passing nullopt for the videos gives a cache that exists
// but has no list, which is a different case from having no cache at all.
std::optional<store::RecentVideosCache> recent_cache(std::optional<std::vector<model::VideoRecord>> videos,
                                                     std::optional<std::string> next_page_token = std::nullopt)
{
    store::RecentVideosCache cache;
    cache.updated_at = "2024-05-08T12:00:00";
    cache.videos = std::move(videos);
    cache.next_page_token = std::move(next_page_token);
    return cache;
}

// The baseline that many tests copy and then alter. Its hour band is "Unknown", as for a video
// known only by its publication date, so timing texts fall back to the weekday until a test sets a
// band.
engines::ScoredVideo mature_video()
{
    engines::ScoredVideo v;
    v.video_id = "abc";
    v.title = "A video";
    v.age_days = 7;
    v.freshness_label = "mature";
    v.views = 5000;
    v.views_per_day = 45.67;
    v.subs_per_1k_views = 3.46;
    v.engagement_per_1k_views = 61.2;
    v.publish_day_name = "Wednesday";
    v.publish_hour_band = "Unknown";
    v.score = 72.3;
    v.score_confidence = "high";
    v.score_tier = "Strong";
    return v;
}

// One input and its expected text. The value is JSON because the formatter chooses its rule by
// JSON type: null, integer, real or text.
struct FmtCase
{
    // Becomes the suffix of the generated test name, so it must be unique within the list and made
    // of letters, digits or underscores.
    const char* name;
    ordered_json value;
    int decimals;
    std::string expected;
};

// GoogleTest finds this overload through the argument's namespace and uses it in failure messages;
// without it the struct would be printed as raw bytes. It has to stay in the same namespace as
// FmtCase.
void PrintTo(const FmtCase& c, std::ostream* os)
{
    *os << c.name << " (" << c.value.dump() << ", " << c.decimals << " decimals)";
}

class FmtValue : public ::testing::TestWithParam<FmtCase>
{
};

TEST_P(FmtValue, FormatsLikeTheView)
{
    EXPECT_EQ(fmt_value(GetParam().value, GetParam().decimals), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, FmtValue,
    ::testing::Values(FmtCase{"Null", nullptr, 1, DASH}, FmtCase{"Integer", 12345, 1, "12,345"},
                      FmtCase{"SmallInteger", 42, 2, "42"}, FmtCase{"LargeReal", 1234.56, 1, "1,235"},
                      FmtCase{"LargeRealTieToEven", 1234.5, 1, "1,234"}, FmtCase{"Hundred", 100.0, 2, "100"},
                      FmtCase{"JustBelowHundred", 99.95, 1, "100.0"}, FmtCase{"TieToEven", 72.25, 1, "72.2"},
                      FmtCase{"ZeroReal", 0.0, 1, "0.0"}, FmtCase{"NegativeReal", -150.0, 1, "-150.0"},
                      FmtCase{"TwoDecimals", 3.456, 2, "3.46"}, FmtCase{"Text", "Strong", 1, "Strong"}),
    [](const auto& info) { return std::string(info.param.name); });

struct MetaCase
{
    const char* name;
    model::VideoRecord record;
    bool with_intelligence;
    std::string expected;
};

void PrintTo(const MetaCase& c, std::ostream* os) { *os << c.name; }

class MetaLine : public ::testing::TestWithParam<MetaCase>
{
};

TEST_P(MetaLine, ShowsDateAndAge)
{
    // Lives in the test body because the builder receives a pointer to it; cases without
    // intelligence pass null, which drops the age part.
    const engines::ScoredVideo intelligence = mature_video();
    EXPECT_EQ(build_meta_line(GetParam().record, GetParam().with_intelligence ? &intelligence : nullptr),
              GetParam().expected);
}

// A usable published_at wins over publish_date, and its date is taken as written, without
// conversion to another zone: 01:00 at +05:00 is still the previous day in UTC, but 2024-05-01 is
// shown. If no date can be read, the age from the intelligence is appended all the same.
INSTANTIATE_TEST_SUITE_P(
    Records, MetaLine,
    ::testing::Values(
        MetaCase{"DateWithAge", published("2024-05-01"), true, "2024-05-01" + BULLET + "7d old"},
        MetaCase{"DateWithoutIntelligence", published("2024-05-01"), false, "2024-05-01"},
        MetaCase{"PublishedAtPreferred", published("2024-05-01", "2024-04-30T23:30:00Z"), false, "2024-04-30"},
        MetaCase{"OffsetKeepsItsOwnDate", published("", "2024-05-01T01:00:00+05:00"), false, "2024-05-01"},
        MetaCase{"EmptyPublishedAtFallsBack", published("2024-05-02", ""), false, "2024-05-02"},
        MetaCase{"Unparsable", published("soon"), true, "Unknown date" + BULLET + "7d old"},
        MetaCase{"Unknown", published(""), false, "Unknown date"}),
    [](const auto& info) { return std::string(info.param.name); });

// Border and background are kept as full rgba texts, since the stylesheet is searched for exactly
// these strings.
struct BadgeCase
{
    const char* name;
    std::optional<double> score;
    std::string border;
    std::string background;
};

void PrintTo(const BadgeCase& c, std::ostream* os) { *os << c.name; }

class BadgeBands : public ::testing::TestWithParam<BadgeCase>
{
};

TEST_P(BadgeBands, PicksColoursByScore)
{
    const BadgeColors colors = score_badge_colors(GetParam().score);
    EXPECT_EQ(colors.border, GetParam().border);
    EXPECT_EQ(colors.background, GetParam().background);
    // The stylesheet must carry the same colours as the struct, so a change to one path alone is
    // caught here.
    const std::string style = score_badge_stylesheet(GetParam().score);
    EXPECT_NE(style.find("border: 1px solid " + GetParam().border), std::string::npos) << style;
    EXPECT_NE(style.find("background: " + GetParam().background), std::string::npos) << style;
}

// Lower limits are inclusive at 85, 70, 55 and 40; 84.99 already falls into the band below. A
// missing score takes the colours of the 55 band and not those of the weakest, so "no score" does
// not look like a bad score.
INSTANTIATE_TEST_SUITE_P(
    Scores, BadgeBands,
    ::testing::Values(BadgeCase{"Elite", 85.0, "rgba(126, 63, 242, 0.65)", "rgba(126, 63, 242, 0.18)"},
                      BadgeCase{"JustBelowElite", 84.99, "rgba(126, 63, 242, 0.55)", "rgba(126, 63, 242, 0.14)"},
                      BadgeCase{"Strong", 70.0, "rgba(126, 63, 242, 0.55)", "rgba(126, 63, 242, 0.14)"},
                      BadgeCase{"Healthy", 55.0, "rgba(126, 63, 242, 0.45)", "rgba(126, 63, 242, 0.10)"},
                      BadgeCase{"Developing", 40.0, "rgba(126, 63, 242, 0.32)", "rgba(126, 63, 242, 0.08)"},
                      BadgeCase{"Weak", 39.9, "rgba(126, 63, 242, 0.22)", "rgba(126, 63, 242, 0.05)"},
                      BadgeCase{"NoScore", std::nullopt, "rgba(126, 63, 242, 0.45)", "rgba(126, 63, 242, 0.10)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CardTexts, BadgeAndRatesWithAndWithoutIntelligence)
{
    engines::ScoredVideo v = mature_video();
    v.freshness_label = "very_fresh";
    EXPECT_EQ(build_score_badge_text(&v), "Score 72.3" + BULLET + "Strong" + BULLET + "Very Fresh");
    EXPECT_EQ(build_metric_summary(&v), "Views/day: 45.7" + BULLET + "Subs/1k: 3.46");
    // A missing subscriber rate removes its whole part, bullet included, instead of showing a
    // dash. The pace of 1234.5 then follows the rule for reals from 100 up and loses its decimal.
    v.subs_per_1k_views.reset();
    v.views_per_day = 1234.5;
    EXPECT_EQ(build_metric_summary(&v), "Views/day: 1,234");

    // Without intelligence the badge keeps its three parts and fills them with defaults, whereas
    // the rates line is replaced by one sentence.
    EXPECT_EQ(build_score_badge_text(nullptr), "Score " + DASH + BULLET + "Unknown" + BULLET + "Mature");
    EXPECT_EQ(build_metric_summary(nullptr), "Limited intelligence available");
}

// The rate is given apart from the video, because the label function takes it as an argument of
// its own.
struct StrengthCase
{
    const char* name;
    std::optional<double> rate;
    std::int64_t views;
    std::string expected;
};

void PrintTo(const StrengthCase& c, std::ostream* os) { *os << c.name; }

class SubscriberStrength : public ::testing::TestWithParam<StrengthCase>
{
};

TEST_P(SubscriberStrength, NamesTheBand)
{
    // The baseline's own rate of 3.46 stays in place, so these cases also show that the label
    // follows the argument and not the field.
    engines::ScoredVideo v = mature_video();
    v.views = GetParam().views;
    EXPECT_EQ(subscriber_strength_label(GetParam().rate, &v), GetParam().expected);
}

// With a rate, the limits 8, 4 and 2 are inclusive and the views play no part in these cases.
// Without one, the views tell the reason: below 1,000 there were too few, from exactly 1,000 on
// the conversion data is what is limited.
INSTANTIATE_TEST_SUITE_P(Rates, SubscriberStrength,
                         ::testing::Values(StrengthCase{"NullFewViews", std::nullopt, 800, "Below 1k views"},
                                           StrengthCase{"NullManyViews", std::nullopt, 5000, "Limited conversion data"},
                                           StrengthCase{"NullExactlyOneThousand", std::nullopt, 1000,
                                                        "Limited conversion data"},
                                           StrengthCase{"Eight", 8.0, 5000, "Very strong conversion"},
                                           StrengthCase{"Four", 4.0, 5000, "Healthy conversion"},
                                           StrengthCase{"Two", 2.0, 5000, "Moderate conversion"},
                                           StrengthCase{"JustBelowTwo", 1.99, 5000, "Light conversion"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The weekday is known here, but the hour band is "Unknown", and that alone leaves out the
// publication sentence.
TEST(DetailExplainer, MatureVideoWithDateOnlyPublicationHasThreeSentences)
{
    const engines::ScoredVideo v = mature_video();
    EXPECT_EQ(build_detail_explainer(&v),
              "This upload currently holds a Video Score of 72.3 and sits in the Strong tier with high confidence. "
              "Its current normalized pace is about 45.7 views per day after applying Kavro's 3-day analytics lag "
              "rule. Subscriber conversion is running at 3.46 subscribers per 1k views, which helps identify whether "
              "this video is acting as a real subscriber driver.");
}

TEST(DetailExplainer, KnownHourAddsThePublicationSentence)
{
    engines::ScoredVideo v = mature_video();
    // Labels are adapted to running text: the band is put in lower case and the underscore of
    // "very_fresh" becomes a space. Resetting the rate swaps the subscriber sentence for another
    // one, so the explainer still speaks about conversion.
    v.publish_hour_band = "Late Night";
    v.freshness_label = "very_fresh";
    v.subs_per_1k_views.reset();
    EXPECT_EQ(build_detail_explainer(&v),
              "This upload currently holds a Video Score of 72.3 and sits in the Strong tier with high confidence. "
              "Its current normalized pace is about 45.7 views per day after applying Kavro's 3-day analytics lag "
              "rule. Subscriber conversion data is limited for this upload, so its subscriber-driver read is still "
              "soft. It was published on Wednesday in the late night, and is currently treated as a very fresh "
              "video in V1.4 timing analysis.");
}

TEST(DetailExplainer, EmptyRecordSaysSo)
{
    EXPECT_EQ(build_detail_explainer(nullptr),
              "This video does not yet have enough normalized intelligence data for a detailed breakdown.");
}

// Goes through to_json so that one comparison covers titles, values and subtitles. The result is a
// copy, which outlives the temporary JSON it is taken from.
ordered_json kpis_json(const VideoDetailText& detail) { return to_json(detail)["kpis"]; }

TEST(DetailKpis, ScoredVideo)
{
    engines::ScoredVideo v = mature_video();
    v.publish_hour_band = "Evening";
    // The rates per 1k views have two decimals (61.2 becomes "61.20"), score and pace have one.
    // The rate 3.46 lies between the limits 2 and 4, hence "Moderate conversion".
    EXPECT_EQ(kpis_json(build_video_detail(&v)), ordered_json::parse(R"([
        {"title": "Video Score", "value": "72.3", "subtitle": "Strong"},
        {"title": "Views / Day", "value": "45.7", "subtitle": "Mature"},
        {"title": "Subs / 1k Views", "value": "3.46", "subtitle": "Moderate conversion"},
        {"title": "Engagement / 1k", "value": "61.20", "subtitle": "Wednesday \u2022 Evening"}])"));
    v.publish_hour_band = "Unknown";
    EXPECT_EQ(build_video_detail(&v).kpis[3].subtitle, "Wednesday");
}

TEST(DetailKpis, SkippedVideoShowsDashesAndDefaults)
{
    // The defaults differ from those on the card: a missing video reads "No Freshness" here, while
    // its card badge says "Mature". With neither a rate nor a view count, the conversion label is
    // the one for few views.
    EXPECT_EQ(kpis_json(build_video_detail(nullptr)), ordered_json::parse(R"([
        {"title": "Video Score", "value": "\u2014", "subtitle": "No tier"},
        {"title": "Views / Day", "value": "\u2014", "subtitle": "No Freshness"},
        {"title": "Subs / 1k Views", "value": "\u2014", "subtitle": "Below 1k views"},
        {"title": "Engagement / 1k", "value": "\u2014", "subtitle": "Unknown"}])"));
}

// Both inputs are optional, since the summary may lack a band, a day or both.
struct TimingCase
{
    const char* name;
    std::optional<std::string> band;
    std::optional<std::string> day;
    std::string value;
    std::string subtitle;
};

void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class BestTimingWindow : public ::testing::TestWithParam<TimingCase>
{
};

TEST_P(BestTimingWindow, PrefersBandThenDay)
{
    engines::VideoSummary summary;
    summary.best_timing_band = GetParam().band;
    summary.best_timing_day = GetParam().day;
    const auto cards = build_summary_cards(summary);
    // Stops the test before cards[3] is read from a shorter list.
    ASSERT_EQ(cards.size(), 4U);
    EXPECT_EQ(cards[3].title, "Best Timing Window");
    EXPECT_EQ(cards[3].value, GetParam().value);
    EXPECT_EQ(cards[3].subtitle, GetParam().subtitle);
}

// The band is preferred, with the day as its subtitle. The text "Unknown" counts as no band, so
// the day moves up into the value; only when the day is missing too does the card report no
// signal.
INSTANTIATE_TEST_SUITE_P(
    Signals, BestTimingWindow,
    ::testing::Values(TimingCase{"BandAndDay", "Evening", "Friday", "Evening", "Friday"},
                      TimingCase{"BandOnly", "Evening", std::nullopt, "Evening", "Sample developing"},
                      TimingCase{"UnknownBandUsesDay", "Unknown", "Friday", "Friday", "Day-level signal only"},
                      TimingCase{"DayOnly", std::nullopt, "Friday", "Friday", "Day-level signal only"},
                      TimingCase{"Nothing", "Unknown", std::nullopt, "No signal", "Sample too small"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SummaryCards, FirstThreeCards)
{
    engines::VideoSummary summary;
    summary.best_video_title = "Best";
    summary.best_video_score = 100.0;
    summary.breakout_count = 2;
    summary.top_subscriber_driver_title = "Magnet";
    summary.top_subscriber_driver_rate = 12.345;
    auto cards = build_summary_cards(summary);
    // Comparing ordered_json objects also checks the order of the keys. The score 100.0 appears as
    // "100" because reals from 100 up lose their decimals.
    EXPECT_EQ(to_json(cards[0]), ordered_json({{"title", "Best Video Score"}, {"value", "100"}, {"subtitle", "Best"}}));
    EXPECT_EQ(to_json(cards[1]),
              ordered_json({{"title", "Breakout Videos"}, {"value", "2"}, {"subtitle", "Recent standout uploads"}}));
    EXPECT_EQ(to_json(cards[2]),
              ordered_json({{"title", "Top Subscriber Driver"}, {"value", "12.35 subs / 1k"}, {"subtitle", "Magnet"}}));

    // A default summary still yields readable cards: the score starts at zero and shows as "0.0",
    // while the missing subscriber rate shows as words.
    cards = build_summary_cards(engines::VideoSummary{});
    EXPECT_EQ(cards[0].value, "0.0");
    EXPECT_EQ(cards[0].subtitle, "No data");
    EXPECT_EQ(cards[2].value, "No signal yet");
    EXPECT_EQ(cards[2].subtitle, "No data");
}

TEST(InsightCards, KeepsTheFirstTwoComplete)
{
    // Entries without a title or without a text are passed over before the limit of two is
    // applied. So A and C are kept, and D is complete but comes too late.
    const std::vector<engines::VideoInsight> insights{{"", "no title", "neutral"},
                                                      {"A", "first", "positive"},
                                                      {"B", "", "neutral"},
                                                      {"C", "second", "neutral"},
                                                      {"D", "third", "neutral"}};
    const auto cards = build_insight_cards(insights);
    ASSERT_EQ(cards.size(), 2U);
    EXPECT_EQ(cards[0].title, "A");
    EXPECT_EQ(cards[1].title, "C");
    EXPECT_EQ(insight_accent_color("positive"), "#39C07F");
    EXPECT_EQ(insight_accent_color("negative"), "#E26D6D");
    // A tone that is neither positive nor negative gets the default accent, the same purple as in
    // the badges: 7E 3F F2 is 126, 63, 242.
    EXPECT_EQ(insight_accent_color(""), "#7E3FF2");
}

// Runs as a plain test beside the parameterised suite of the same name, whose instances carry the
// prefix "Records/". A filter of "MetaLine.*" therefore selects this one alone.
TEST(MetaLine, GroupsALongAge)
{
    engines::ScoredVideo old = mature_video();
    old.age_days = 1109;
    EXPECT_EQ(build_meta_line(published("2023-12-01"), &old), "2023-12-01" + BULLET + "1,109d old");
}

// The arguments are the videos shown, whether more exist, and how many the next load fetches. The
// first decides the wording of the count and the last that of the button, each with its own
// singular.
TEST(Footer, OneVideoIsSingular)
{
    EXPECT_EQ(build_footer(1, true, 1).count_text, "Showing 1 video \xE2\x80\x94 more available.");
    EXPECT_EQ(build_footer(1, true, 1).button_text, "Load 1 more video");
    EXPECT_EQ(build_footer(1, false, 10).count_text, "Showing the only video.");
    EXPECT_EQ(build_footer(1234, false, 10).count_text, "Showing all 1,234 videos.");
}

TEST(Footer, TextsWithAndWithoutCursor)
{
    const FooterText more = build_footer(10, true, 10);
    EXPECT_EQ(more.count_text, "Showing 10 videos \xE2\x80\x94 more available.");
    EXPECT_EQ(more.button_text, "Load 10 more videos");
    EXPECT_TRUE(more.button_enabled);
    // With nothing more to load the page size, 25 here, has no effect on the button.
    const FooterText all = build_footer(10, false, 25);
    EXPECT_EQ(all.count_text, "Showing all 10 videos.");
    EXPECT_EQ(all.button_text, "All videos loaded");
    EXPECT_FALSE(all.button_enabled);
}

TEST(Footer, FollowsTheCache)
{
    // Only the length of the list and the token matter to the footer, so three default records are
    // enough.
    auto cache = recent_cache(std::vector<model::VideoRecord>(3), "CURSOR");
    EXPECT_EQ(build_footer_from_cache(cache, 5).count_text, "Showing 3 videos \xE2\x80\x94 more available.");
    // An empty token means the same as a missing one: no further page. A filled token is what
    // offers more videos.
    cache->next_page_token = "";
    EXPECT_EQ(build_footer_from_cache(cache, 5).count_text, "Showing all 3 videos.");
    cache->next_page_token.reset();
    EXPECT_EQ(build_footer_from_cache(cache, 5).count_text, "Showing all 3 videos.");
    // A cache without a list, like no cache at all, counts as zero videos.
    cache->videos.reset();
    EXPECT_EQ(build_footer_from_cache(cache, 5).count_text, "Showing all 0 videos.");
    EXPECT_EQ(build_footer_from_cache(std::nullopt, 5).count_text, "Showing all 0 videos.");
}

TEST(View, EmptyStates)
{
    const ordered_json expected = ordered_json::parse(
        R"({"empty_state": true, "summary_cards": [], "insight_cards": [], "cards": [], "footer": null})");
    // No cache, a cache without a list, and an empty list all lead to the same empty view. The
    // cursor in the third shows that a further page alone does not bring up a footer.
    for (const auto& cache : {std::optional<store::RecentVideosCache>(), recent_cache(std::nullopt),
                              recent_cache(std::vector<model::VideoRecord>(), "CURSOR")}) {
        // Compares the dumped text, so key order and the explicit null footer are part of the
        // check.
        EXPECT_EQ(to_json(build_video_intelligence_view(cache, 10, NOW)).dump(), expected.dump());
    }
}

TEST(View, OneCardPerCachedEntryInCacheOrder)
{
    // The middle entry has an unreadable date and therefore gets no score, but it must keep its
    // card and its place. The best video stands last, so sorting by score would show up as a
    // changed order.
    std::vector<model::VideoRecord> videos{video("low", "2024-05-01", 1000, 5), video("skipped", "not a date", 50),
                                           video("high", "2024-05-01", 9000, 90)};
    videos[2].thumbnail_url_maxres = "http://127.0.0.1/high/max.jpg";
    const auto cache = recent_cache(videos, "NEXT");
    const VideoIntelligenceView view = build_video_intelligence_view(cache, 10, NOW);

    ASSERT_FALSE(view.empty_state);
    ASSERT_EQ(view.cards.size(), 3U);
    EXPECT_EQ(view.cards[0].video_id, "low");
    EXPECT_EQ(view.cards[1].video_id, "skipped");
    EXPECT_EQ(view.cards[2].video_id, "high");
    EXPECT_EQ(view.cards[0].meta, "2024-05-01" + BULLET + "7d old");
    EXPECT_EQ(view.cards[1].meta, "Unknown date");
    EXPECT_EQ(view.cards[1].badge, "Score " + DASH + BULLET + "Unknown" + BULLET + "Mature");
    EXPECT_EQ(view.cards[1].rates, "Limited intelligence available");
    EXPECT_EQ(view.cards[1].detail.kpis[0].value, DASH);
    EXPECT_EQ(view.cards[0].thumbnail_url, "http://127.0.0.1/low/mq.jpg");
    // The larger thumbnail is used where the record has one; the first card falls back to the
    // ordinary address.
    EXPECT_EQ(view.cards[2].thumbnail_url, "http://127.0.0.1/high/max.jpg");
    EXPECT_EQ(view.summary_cards[0].subtitle, "Video high");
    // Date-only publication: the timing KPI names the weekday alone.
    EXPECT_EQ(view.summary_cards[3].value, "Wednesday");
    EXPECT_EQ(view.summary_cards[3].subtitle, "Day-level signal only");
    ASSERT_TRUE(view.footer);
    EXPECT_EQ(view.footer->button_text, "Load 10 more videos");

    // ordered_json keeps the order of insertion, so these lists check the order of the keys as
    // well as their names. The card's JSON has no thumbnail_url, although the card itself carries
    // one.
    const ordered_json j = to_json(view);
    std::vector<std::string> keys;
    for (const auto& item : j.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"empty_state", "summary_cards", "insight_cards", "cards", "footer"}));
    keys.clear();
    for (const auto& item : j["cards"][0].items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"video_id", "title", "meta", "badge", "rates", "detail"}));
}

// A hand-edited cache is read once, by the store: the cards, their scores and the detail's
// heading all show that one reading of an odd entry.
TEST(View, HandEditedEntriesShowTheOneReading)
{
    // Each entry is odd in its own way: no title, a number as id and title with views as text, a
    // number as published_at, no id, and one that is no object at all. None of them may be
    // dropped, since the cards follow the cached entries one for one.
    const auto videos = store::read_video_records(ordered_json::parse(R"([
        {"video_id": "untitled", "publish_date": "2024-05-01", "views": 2000},
        {"video_id": 123, "title": 4.5, "publish_date": "2024-05-01", "views": "1500"},
        {"video_id": "late", "title": "Late", "published_at": 17, "publish_date": "2024-05-02", "views": 100},
        {"title": "No id", "publish_date": "2024-05-01", "views": 100},
        "not an entry"])"));
    ASSERT_TRUE(videos);
    const VideoIntelligenceView view = build_video_intelligence_view(recent_cache(videos), 10, NOW);
    ASSERT_EQ(view.cards.size(), 5U);
    EXPECT_EQ(view.cards[0].title, "Untitled");
    EXPECT_EQ(detail_title(*videos, "untitled"), "Untitled");
    // A numeric id is its JSON text for the card, the lookup and the heading alike.
    EXPECT_EQ(view.cards[1].video_id, "123");
    EXPECT_EQ(view.cards[1].title, "4.5");
    // rfind with position 0 looks for the prefix at the very start. Not finding it there means
    // that this entry has a real score, despite its numeric id and its views stored as text.
    EXPECT_EQ(view.cards[1].badge.rfind("Score " + DASH, 0), std::string::npos) << view.cards[1].badge;
    EXPECT_EQ(detail_title(*videos, "123"), "4.5");
    // The numeric published_at is ignored in favour of publish_date. From the start of 2024-05-02
    // to NOW is 6.5 days, shown as 6.
    EXPECT_EQ(view.cards[2].meta, "2024-05-02" + BULLET + "6d old");
    EXPECT_EQ(view.cards[3].video_id, std::nullopt);
    EXPECT_TRUE(to_json(view.cards[3])["video_id"].is_null());
    // Its date is readable, but without an id there is nothing to look a score up by, so the card
    // shows the unscored defaults.
    EXPECT_EQ(view.cards[3].badge, "Score " + DASH + BULLET + "Unknown" + BULLET + "Mature");
    EXPECT_EQ(view.cards[4].title, "Untitled");
    EXPECT_EQ(view.cards[4].meta, "Unknown date");
}

TEST(View, LaterDuplicateScoreWinsTheLookup)
{
    engines::VideoIntelligenceSnapshot snapshot;
    snapshot.video_scores.push_back(mature_video());
    // Same id as the first entry; only the score is changed below, which tells the two apart.
    snapshot.video_scores.push_back(mature_video());
    snapshot.video_scores.back().score = 10.0;
    snapshot.video_scores.push_back(engines::ScoredVideo{});  // no identifier: not looked up
    const VideoLookup lookup = build_video_lookup(snapshot);
    ASSERT_EQ(lookup.size(), 1U);
    EXPECT_EQ(find_intelligence(lookup, "abc")->score, 10.0);
    EXPECT_EQ(find_intelligence(lookup, "other"), nullptr);
    // An empty id gives null, even though the snapshot holds an entry without an identifier.
    EXPECT_EQ(find_intelligence(lookup, ""), nullptr);
}

// Here the first of two equal ids wins, the opposite of the score lookup above. A missing or empty
// title and an unknown id all fall back to the id, so the heading is not blank.
TEST(Detail, TitleFromTheFirstMatchingCachedVideo)
{
    std::vector<model::VideoRecord> cached{video("a", "2024-05-01", 1), video("a", "2024-05-01", 1),
                                           video("b", "2024-05-01", 1), video("c", "2024-05-01", 1)};
    cached[0].title = "First";
    cached[1].title = "Second";
    cached[2].title = std::nullopt;
    cached[3].title = "";
    EXPECT_EQ(detail_title(cached, "a"), "First");
    EXPECT_EQ(detail_title(cached, "b"), "b");
    EXPECT_EQ(detail_title(cached, "c"), "c");
    EXPECT_EQ(detail_title(cached, "zzz"), "zzz");
    EXPECT_EQ(detail_title({}, "a"), "a");
}

TEST(Detail, WindowEndsThreeDaysBeforeToday)
{
    // Counts both ends: the last day is June 10 - 3 = June 7, and 28 days ending there begin on
    // May 11.
    const auto window = detail_window(QDate(2024, 6, 10));
    ASSERT_EQ(window.size(), 28U);
    EXPECT_EQ(window.front(), QDate(2024, 5, 11));
    EXPECT_EQ(window.back(), QDate(2024, 6, 7));
}

TEST(Detail, SeriesFromStoredRows)
{
    const auto window = detail_window(QDate(2024, 6, 10));
    // The fields are date, views, likes and comments. May 12 occurs twice and the later row
    // replaces the earlier, giving 9 views and not 16. The unreadable date and the day before the
    // window are left out; their 100 views would stand out in the series.
    const std::vector<model::VideoDayRow> rows{{"2024-05-11", 5, 1, 0}, {"2024-05-12", 7, 2, 1},
                                               {"2024-05-12", 9, 3, 0}, {"2024-05-13", 0, 4, 2},
                                               {"someday", 100, 0, 0},  {"2024-05-10", 100, 0, 0}};
    const DetailSeries series = build_detail_series(rows, window);
    ASSERT_EQ(series.dates.size(), 28U);
    EXPECT_EQ(series.views[0], 5);
    EXPECT_EQ(series.views[1], 9);
    EXPECT_EQ(series.likes[1], 3);
    EXPECT_EQ(series.comments[1], 0);
    // Zero views do not make a day empty: its likes and comments are kept.
    EXPECT_EQ(series.views[2], 0);
    EXPECT_EQ(series.likes[2], 4);
    EXPECT_EQ(series.comments[2], 2);
    // A cache fetched on an earlier day: the newest days of the window are zeros.
    EXPECT_EQ(series.views[27], 0);
    EXPECT_EQ(build_detail_series({}, window).views, std::vector<std::int64_t>(28, 0));
}

// A window whose stored rows all carry watch time charts it (a missing day as 0); one row of an
// earlier version without it leaves the chart unknown rather than drawn as zeros.
TEST(Detail, WatchTimeChartAndAveragesFromStoredRows)
{
    const auto window = detail_window(QDate(2024, 6, 10));
    // The inner braces hold minutes watched, average seconds per view and average percentage
    // viewed.
    std::vector<model::VideoDayRow> rows{{"2024-05-11", 10, 0, 0, {30, 180, 40.0}},
                                         {"2024-05-12", 30, 0, 0, {60, 120, 60.0}}};
    const DetailSeries series = build_detail_series(rows, window);
    ASSERT_TRUE(series.minutes_watched);
    EXPECT_EQ((*series.minutes_watched)[0], 30);
    EXPECT_EQ((*series.minutes_watched)[1], 60);
    EXPECT_EQ((*series.minutes_watched)[2], 0);
    auto kpis = build_video_watch_kpis(rows);
    ASSERT_EQ(kpis.size(), 2U);
    EXPECT_EQ(kpis[0].title, "Avg. View Duration");
    EXPECT_EQ(kpis[0].value, "2:15");  // (10 x 180 + 30 x 120) / 40 views
    // Weighted by views like the duration: (10 x 40 + 30 x 60) / 40 = 55. A plain mean of the two
    // days would give 50.
    EXPECT_EQ(kpis[1].value, "55.0%");

    // Charts that start on the publication day keep the watch time in step with the days.
    const DetailSeries late = build_detail_series(rows, window, QDate(2024, 5, 12));
    ASSERT_TRUE(late.minutes_watched);
    EXPECT_EQ(late.minutes_watched->size(), late.dates.size());
    // The front is now May 12 with its 60 minutes. Had the minutes kept the full window, May 11
    // with 30 would still be first and each point would sit on the wrong day.
    EXPECT_EQ(late.minutes_watched->front(), 60);

    // Empty braces mean that the watch data is unknown, not zero. This one row removes the whole
    // minutes series and turns both averages into an en dash, because a partial average would
    // mislead.
    rows.push_back({"2024-05-13", 4, 0, 0, {}});
    EXPECT_FALSE(build_detail_series(rows, window).minutes_watched);
    kpis = build_video_watch_kpis(rows);
    EXPECT_EQ(kpis[0].value, "\u2013");
    EXPECT_EQ(kpis[1].value, "\u2013");
}

// A video published inside the window: its charts start on its publication day, with no
// zeros for the days before it existed.
TEST(Detail, SeriesStartsOnThePublicationDay)
{
    const auto window = detail_window(QDate(2024, 6, 10));
    const std::vector<model::VideoDayRow> rows{{"2024-06-05", 391, 20, 3}, {"2024-06-07", 12, 1, 0}};
    // The window ends on June 7, so the four records stand for a date before it, one inside it,
    // one after it and one that cannot be read.
    const std::vector<model::VideoRecord> cached{video("old", "2024-01-02", 1), video("new", "2024-06-05", 1),
                                                 video("late", "2024-06-09", 1), video("odd", "not a date", 1)};

    const DetailSeries fresh = build_detail_series(rows, window, publication_day(cached, "new"));
    ASSERT_EQ(fresh.dates.size(), 3U);
    EXPECT_EQ(fresh.dates.front(), QDate(2024, 6, 5));
    // June 6 lies between the two stored days and has no row, so it is drawn as zero; the days
    // before June 5 are absent altogether.
    EXPECT_EQ(fresh.views, (std::vector<std::int64_t>{391, 0, 12}));
    EXPECT_EQ(fresh.likes.size(), 3U);

    // Published before the window, unknown or not cached: the whole window.
    for (const char* id : {"old", "odd", "missing"}) {
        EXPECT_EQ(build_detail_series(rows, window, publication_day(cached, id)).dates.size(), 28U) << id;
    }
    // Published after the window's last day: nothing to draw yet.
    EXPECT_TRUE(build_detail_series(rows, window, publication_day(cached, "late")).dates.empty());
}

// Positions round to the nearest index, with halves going up (5.5 gives 6), and are then held
// between 0 and count - 1: -0.4 gives 0 and 40.0 gives 27.
TEST(Hover, NearestPointClamped)
{
    EXPECT_EQ(hover_point_index(5.7, 28), 6);
    EXPECT_EQ(hover_point_index(5.4, 28), 5);
    EXPECT_EQ(hover_point_index(5.5, 28), 6);
    EXPECT_EQ(hover_point_index(5.0, 28), 5);
    // Just short of the last marker names the last day, not the one before.
    EXPECT_EQ(hover_point_index(26.8, 28), 27);
    EXPECT_EQ(hover_point_index(-0.4, 28), 0);
    EXPECT_EQ(hover_point_index(40.0, 28), 27);
    // With no points the result is still 0, which is not a valid index into an empty series, so a
    // caller has to check for emptiness itself.
    EXPECT_EQ(hover_point_index(3.0, 0), 0);
    // The label has month and day without the year, and the count is grouped in thousands.
    EXPECT_EQ(hover_annotation_text(QDate(2024, 5, 3), 1234), "05-03: 1,234");
    EXPECT_EQ(hover_annotation_text(QDate(2024, 5, 3), 7), "05-03: 7");
}

}  // namespace
}  // namespace kavro::presenters
