#pragma once

#include <array>

#include <QWidget>

#include "app/shared_credentials.h"
#include "presenters/channel_insights_view_model.h"

namespace kavro::ui {

class KpiCard;

// The second view: the structural insight, the four recent signals with their bars and the
// three overview readings, all from the channel's 28-day cache.
class ChannelInsightsTab final : public QWidget
{
    Q_OBJECT
public:
    // The credentials are kept for symmetry with the other views; this one never fetches.
    explicit ChannelInsightsTab(app::SharedCredentials creds, QWidget* parent = nullptr);

    void refresh_from_cache();

    // In grid order: Structural Insight, Momentum (7v7), Volatility, Conversion,
    // Concentration, Performance Shape, Subscriber Efficiency, Momentum Intensity.
    std::array<KpiCard*, presenters::INSIGHT_CARD_COUNT> cards{};

private:
    void apply(const presenters::ChannelInsightsView& view);

    app::SharedCredentials m_creds;
};

}  // namespace kavro::ui
