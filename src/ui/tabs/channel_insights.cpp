#include "ui/tabs/channel_insights.h"

#include <exception>
#include <utility>
#include <vector>

#include <QHBoxLayout>
#include <QLabel>
#include <QSizePolicy>
#include <QString>
#include <QVBoxLayout>

#include "store/cache_payload.h"
#include "store/data_manager.h"
#include "ui/components/kpi_card.h"

namespace kavro::ui {

namespace {

struct CardPlace
{
    int row;
    int column;
    int span;
    int value_font;
    int subtitle_font;
    int min_height;
    const char* help;
};

// Help texts, in grid order.
const std::array<CardPlace, presenters::INSIGHT_CARD_COUNT>& card_places()
{
    static const std::array<CardPlace, presenters::INSIGHT_CARD_COUNT> places{{
        {0, 0, 6, 26, 12, 112,
         "Structural Insight summarizes the dominant pattern in your recent channel performance.\n"
         "\n"
         "It combines momentum, view distribution, and subscriber conversion into a single channel-level reading.\n"
         "\n"
         "Examples:\n"
         "\u2022 Structural Stability = performance is steady and broadly healthy\n"
         "\u2022 Acceleration Phase = growth is strengthening relative to recent baseline\n"
         "\u2022 High Burst Dependency = performance relies heavily on a small number of strong days"},
        {1, 0, 3, 22, 11, 102,
         "Momentum compares the last 7 complete days to the previous 7 complete days.\n"
         "\n"
         "Formula:\n"
         "(Last 7 Days - Previous 7 Days) \u00F7 Previous 7 Days\n"
         "\n"
         "Positive values indicate recent growth.\n"
         "Negative values indicate recent slowdown.\n"
         "\n"
         "This is a short-term movement signal, not a long-term trend."},
        {1, 3, 3, 22, 11, 102,
         "Volatility measures how sharply recent performance is moving relative to its usual weekly baseline.\n"
         "\n"
         "It uses momentum intensity rather than raw views.\n"
         "\n"
         "Low = movement is calm and controlled\n"
         "Normal = movement is within expected range\n"
         "Elevated = recent movement is unusually strong or unstable"},
        {2, 0, 3, 22, 11, 102,
         "Conversion measures how efficiently channel views turn into net subscribers.\n"
         "\n"
         "Formula:\n"
         "Net Subscribers \u00F7 Total Views \u00D7 1,000\n"
         "\n"
         "This is shown as subscribers gained per 1,000 views.\n"
         "\n"
         "Higher values indicate stronger subscriber pull from your recent traffic."},
        {2, 3, 3, 22, 11, 102,
         "Concentration shows how dependent your recent performance is on a small number of strong days.\n"
         "\n"
         "Formula:\n"
         "Top 3 Daily View Days \u00F7 Total Views in the usable window\n"
         "\n"
         "Lower concentration usually means a more even and stable performance shape.\n"
         "Higher concentration suggests greater dependence on spikes."},
        {3, 0, 2, 26, 12, 112,
         "Performance Shape describes how your recent views are distributed across the usable analytics window.\n"
         "\n"
         "It uses:\n"
         "\u2022 Top-3-day concentration\n"
         "\u2022 Mean vs median daily views\n"
         "\u2022 Longest below-median streak\n"
         "\n"
         "Balanced = views are spread relatively evenly\n"
         "Concentrated = stronger reliance on standout days\n"
         "Burst-Driven = performance is heavily spike-dependent"},
        {3, 2, 2, 26, 12, 112,
         "Subscriber Efficiency measures how effectively recent traffic converts into subscriber growth.\n"
         "\n"
         "It considers:\n"
         "\u2022 Net subscribers per 1,000 views\n"
         "\u2022 % of positive subscriber-growth days\n"
         "\u2022 Churn spike frequency\n"
         "\n"
         "High Conversion = strong subscriber pull\n"
         "Effective = healthy conversion behavior\n"
         "Underperforming / Low Conversion = weaker subscriber response"},
        {3, 4, 2, 26, 12, 112,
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
         "High Volatility = movement is unusually sharp relative to baseline"},
    }};
    return places;
}

}  // namespace

ChannelInsightsTab::ChannelInsightsTab(app::SharedCredentials creds, QWidget* parent)
    : QWidget(parent)
    , m_creds(std::move(creds))
{
    setStyleSheet(QStringLiteral("QWidget { background-color: #121212; }"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    root->setSpacing(12);

    auto* title = new QLabel(QStringLiteral("Channel Insights"), this);
    title->setAlignment(Qt::AlignCenter);
    title->setContentsMargins(0, 0, 0, 0);
    title->setStyleSheet(QStringLiteral("border: none; background: transparent; padding: 0px; margin: 0px; "
                                        "font-size: 28px; font-weight: 600; color: rgba(255,255,255,0.92);"));
    root->addWidget(title);

    // One row of cards after another, each card's share of its row's width its span of six.
    // A grid of six columns did not share its width evenly between cards spanning several of
    // them: the bottom row's middle card came out wider than the other two.
    auto* rows = new QVBoxLayout();
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    std::vector<QHBoxLayout*> row_layouts;
    const auto& titles = presenters::insight_card_titles();
    const auto& places = card_places();
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const CardPlace& place = places[i];
        cards[i] = new KpiCard(QString::fromUtf8(titles[i]),
                               {.value = QStringLiteral("-"),
                                .subtitle = QString(),
                                .value_font_size = place.value_font,
                                .subtitle_font_size = place.subtitle_font,
                                .min_height = place.min_height,
                                .wrap_value = true,
                                .help_text = QString::fromUtf8(place.help)},
                               this);
        // The width is shared by the spans alone: a longer text in one card must not widen it.
        cards[i]->setSizePolicy(QSizePolicy::Ignored, cards[i]->sizePolicy().verticalPolicy());
        while (static_cast<int>(row_layouts.size()) <= place.row) {
            auto* row = new QHBoxLayout();
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(12);
            rows->addLayout(row);
            row_layouts.push_back(row);
        }
        row_layouts[static_cast<std::size_t>(place.row)]->addWidget(cards[i], place.span);
    }
    root->addLayout(rows);
    root->addStretch(1);

    refresh_from_cache();
}

void ChannelInsightsTab::refresh_from_cache()
{
    apply(presenters::build_channel_insights_view(store::load_channel_28d_cache()));
}

void ChannelInsightsTab::apply(const presenters::ChannelInsightsView& view)
{
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const presenters::InsightCard& card = view.cards[i];
        cards[i]->set_value(QString::fromStdString(card.value));
        cards[i]->set_subtitle(QString::fromStdString(card.subtitle));
        if (card.bar) {
            try {
                cards[i]->set_bar(*card.bar, QString::fromStdString(card.bar_color));
            } catch (const std::exception&) {
                // A bar that cannot be drawn leaves the card's texts as they are.
            }
        } else if (view.no_data) {
            cards[i]->hide_bar();
        }
    }
}

}  // namespace kavro::ui
