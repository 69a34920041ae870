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
};

// In grid order.
const std::array<CardPlace, presenters::INSIGHT_CARD_COUNT>& card_places()
{
    static const std::array<CardPlace, presenters::INSIGHT_CARD_COUNT> places{{
        {0, 0, 6, 26, 12, 112},
        {1, 0, 3, 22, 11, 102},
        {1, 3, 3, 22, 11, 102},
        {2, 0, 3, 22, 11, 102},
        {2, 3, 3, 22, 11, 102},
        {3, 0, 2, 26, 12, 112},
        {3, 2, 2, 26, 12, 112},
        {3, 4, 2, 26, 12, 112},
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
    const auto& help_texts = presenters::insight_card_help_texts();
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
                                .help_text = QString::fromUtf8(help_texts[i])},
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

// The texts are replaced on every card, the bar only in some cases: it is set when the view
// supplies one, and hidden when there is none and the view reports no data. A card without a bar
// while there is data keeps the bar state it had.
void ChannelInsightsTab::apply(const presenters::ChannelInsightsView& view)
{
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const presenters::InsightCard& card = view.cards[i];
        cards[i]->set_value(QString::fromStdString(card.value));
        cards[i]->set_subtitle(QString::fromStdString(card.subtitle));
        if (card.bar) {
            // The try covers the bar of this one card, so an exception does not stop the cards
            // after it from being updated.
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
