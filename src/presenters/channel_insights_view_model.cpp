/*
 * Turns a daily series into the eight insight cards and the cards into JSON. Three engine calls
 * supply the headline, the recent signals and the overview, and the builder formats their figures
 * into values and subtitles. A card's position ties everything together: titles, help texts and
 * cards share one index order. The overload that takes a cache answers a missing one with filler
 * cards and otherwise hands its series to the main builder.
 */
#include "presenters/channel_insights_view_model.h"

#include <exception>

#include "base/number_format.h"
#include "engines/channel_insights_engine.h"
#include "engines/insights_engine.h"
#include "engines/watch_time.h"
#include "presenters/watch_time_view_model.h"
#include "store/cache_payload.h"

namespace kavro::presenters {

namespace {

using ordered_json = nlohmann::ordered_json;

// Makes a card with a bar. The score is a fraction and the bar a percentage, so 0.42 becomes 42.
// An empty value is shown as "-", but the bar is still set from the score.
InsightCard signal_card(const char* title, const engines::RecentSignal& signal, const char* color)
{
    return InsightCard{title, signal.value.empty() ? "-" : signal.value, signal.subtitle, signal.score * 100.0, color};
}

// Makes a card without a bar: the empty optional hides it, so the colour can stay blank.
InsightCard reading_card(const char* title, const std::string& classification, const std::string& subtitle)
{
    return InsightCard{title, classification, subtitle, std::nullopt, {}};
}

}  // namespace

// The table is a function-local static, so the returned reference stays valid for later callers.
// Builders pick titles by index, so moving an entry here means moving the matching card and help
// text as well.
const std::array<const char*, INSIGHT_CARD_COUNT>& insight_card_titles()
{
    static const std::array<const char*, INSIGHT_CARD_COUNT> titles{
        "Structural Insight", "Momentum (7v7)",        "Volatility",         "Conversion", "Concentration",
        "Performance Shape",  "Subscriber Efficiency", "Momentum Intensity",
    };
    return titles;
}

// Adjacent literals join into one text, and a comma is what ends a card's entry. Dropping a comma
// between two cards would merge them, shift the later ones and leave a null pointer in the last
// slot, since the array's size is fixed.
const std::array<const char*, INSIGHT_CARD_COUNT>& insight_card_help_texts()
{
    static const std::array<const char*, INSIGHT_CARD_COUNT> texts{
        "Structural Insight summarizes the dominant pattern in your recent channel performance.\n"
        "\n"
        "It combines momentum, view distribution, and subscriber conversion into a single channel-level reading.\n"
        "\n"
        "Examples:\n"
        "\u2022 Structural Stability = performance is steady and broadly healthy\n"
        "\u2022 Acceleration Phase = growth is strengthening relative to recent baseline\n"
        "\u2022 High Burst Dependency = performance relies heavily on a small number of strong days",
        "Momentum compares the last 7 complete days to the previous 7 complete days.\n"
        "\n"
        "Formula:\n"
        "(Last 7 Days - Previous 7 Days) \u00F7 Previous 7 Days\n"
        "\n"
        "Positive values indicate recent growth.\n"
        "Negative values indicate recent slowdown.\n"
        "\n"
        "This is a short-term movement signal, not a long-term trend.",
        "Volatility measures how sharply recent performance is moving relative to its usual weekly baseline.\n"
        "\n"
        "It uses momentum intensity rather than raw views.\n"
        "\n"
        "Low = movement is calm and controlled\n"
        "Normal = movement is within expected range\n"
        "Elevated = recent movement is unusually strong or unstable",
        "Conversion measures how efficiently channel views turn into net subscribers.\n"
        "\n"
        "Formula:\n"
        "Net Subscribers \u00F7 Total Views \u00D7 1,000\n"
        "\n"
        "This is shown as subscribers gained per 1,000 views.\n"
        "\n"
        "Higher values indicate stronger subscriber pull from your recent traffic.",
        "Concentration shows how dependent your recent performance is on a small number of strong days.\n"
        "\n"
        "Formula:\n"
        "Top 3 Daily View Days \u00F7 Total Views in the usable window\n"
        "\n"
        "Lower concentration usually means a more even and stable performance shape.\n"
        "Higher concentration suggests greater dependence on spikes.",
        "Performance Shape describes how your recent views are distributed across the usable analytics window.\n"
        "\n"
        "It uses:\n"
        "\u2022 Top-3-day concentration\n"
        "\u2022 Mean vs median daily views\n"
        "\u2022 Longest below-median streak\n"
        "\n"
        "Balanced = views are spread relatively evenly\n"
        "Concentrated = stronger reliance on standout days\n"
        "Burst-Driven = performance is heavily spike-dependent",
        "Subscriber Efficiency measures how effectively recent traffic converts into subscriber growth.\n"
        "\n"
        "It considers:\n"
        "\u2022 Net subscribers per 1,000 views\n"
        "\u2022 % of positive subscriber-growth days\n"
        "\u2022 Churn spike frequency\n"
        "\n"
        "High Conversion = strong subscriber pull\n"
        "Effective = healthy conversion behavior\n"
        "Underperforming / Low Conversion = weaker subscriber response",
        "Momentum Intensity measures how strongly your recent channel movement differs from its normal weekly "
        "pattern.\n"
        "\n"
        "It combines:\n"
        "\u2022 7v7 movement\n"
        "\u2022 Weekly volatility baseline\n"
        "\n"
        "Building Momentum = recent growth is strengthening\n"
        "Stable Flow = movement is calm and within normal range\n"
        "Losing Momentum = recent performance is weakening\n"
        "High Volatility = movement is unusually sharp relative to baseline",
    };
    return texts;
}

// Computes all the engine results first, then fills the cards by index. The first card is a bare
// label, cards 1 to 4 are signals with a bar, and cards 5 to 7 are classifications with
// explanatory lines. no_data stays false here whatever the series holds, so an empty series is
// left to the engines to classify.
ChannelInsightsView build_channel_insights_view(const engines::DailySeries& series)
{
    const auto& titles = insight_card_titles();
    const engines::StructuralInsight insight = engines::compute_structural_insight(series);
    const engines::RecentSignals recent = engines::compute_recent_signals(series);
    const engines::ChannelOverviewSnapshot overview = engines::compute_channel_overview_snapshot(series);
    const auto& shape = overview.performance_shape;
    const auto& efficiency = overview.subscriber_efficiency;
    const auto& momentum = overview.momentum_intensity;

    ChannelInsightsView view;
    view.cards[0] = InsightCard{titles[0], insight.label, "", std::nullopt, {}};
    // Momentum takes the engines' accent colour, while the other three signals share
    // SIGNAL_BAR_COLOR.
    view.cards[1] = signal_card(titles[1], recent.momentum, engines::ACCENT_PURPLE);
    view.cards[2] = signal_card(titles[2], recent.volatility, SIGNAL_BAR_COLOR);
    view.cards[3] = signal_card(titles[3], recent.conversion, SIGNAL_BAR_COLOR);
    view.cards[4] = signal_card(titles[4], recent.concentration, SIGNAL_BAR_COLOR);
    // The concentration is a fraction and is multiplied by 100 for display, so 0.25 reads as
    // 25.0%. The mean / median figure is a plain ratio and is printed unscaled. Lines are
    // separated by "\n" with none at the end, as the subtitle expects.
    view.cards[5] = reading_card(
        titles[5], shape.classification,
        "Top 3 days: " + base::format_fixed(shape.concentration_ratio * 100.0, 1) + "% of views\n" +
            "Mean / Median ratio: " + base::format_fixed(shape.mean_median_ratio, 2) + "\n" +
            "Below-median streak: " + base::format_count(shape.longest_below_median_streak, "day", "days"));
    // The efficiency is already per thousand views and needs no scaling, unlike the share of
    // positive days: 0.5 reads as 50%. The closing text comes from a separate watch time
    // computation over the same series, so this card depends on two engines.
    view.cards[6] = reading_card(
        titles[6], efficiency.classification,
        base::format_fixed(efficiency.efficiency_per_1k, 2) + " subs per 1k views\n" +
            base::format_fixed(efficiency.positive_day_ratio * 100.0, 0) + "% positive growth days\n" +
            base::format_count(efficiency.churn_spike_days, "churn spike day", "churn spike days") + "\n" +
            watch_per_view_lines(engines::compute_watch_time(series)));
    // The change against the previous week is a fraction, so 0.125 becomes 12.5 before the sign
    // and "%" are added. The intensity is a multiple of the baseline and stays as it is.
    view.cards[7] = reading_card(titles[7], momentum.classification,
                                 base::format_signed(momentum.delta_7v7 * 100.0, 1) + "% vs previous 7 days\n" +
                                     "Intensity: " + base::format_fixed(momentum.intensity, 2) + "\u00D7 baseline");
    return view;
}

// Without a cache the cards still get their titles, so the grid keeps its shape, and no_data lets
// a caller tell this state from a computed one. A cache that is present is passed on even when its
// series is empty.
ChannelInsightsView build_channel_insights_view(const std::optional<store::ChannelDaysCache>& cache)
{
    if (!cache) {
        ChannelInsightsView view;
        view.no_data = true;
        const auto& titles = insight_card_titles();
        for (std::size_t i = 0; i < INSIGHT_CARD_COUNT; ++i) {
            view.cards[i] = InsightCard{titles[i], INSIGHTS_INSUFFICIENT, "", std::nullopt, {}};
        }
        return view;
    }
    return build_channel_insights_view(cache->series);
}

// Writes the cards in grid order with a fixed key order, which ordered_json preserves. no_data and
// the bar colours are left out, so a missing cache shows up in the output just through the card
// values and the null bars.
ordered_json to_json(const ChannelInsightsView& view)
{
    ordered_json cards = ordered_json::array();
    for (const InsightCard& card : view.cards) {
        ordered_json out = ordered_json::object();
        out["title"] = card.title;
        out["value"] = card.value;
        out["subtitle"] = card.subtitle;
        // Both branches are wrapped in ordered_json because a double and nullptr have no common
        // type for the conditional. A hidden bar becomes null, which keeps it apart from a score
        // of 0.
        out["bar"] = card.bar ? ordered_json(*card.bar) : ordered_json(nullptr);
        cards.push_back(out);
    }
    ordered_json out = ordered_json::object();
    out["cards"] = cards;
    return out;
}

}  // namespace kavro::presenters
