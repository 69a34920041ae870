#pragma once

#include <QFrame>

#include "presenters/history_view_model.h"

class QChartView;
class QLabel;

namespace kavro::ui {

class InstantHelpButton;

// A video's "Growth" card in its detail: views against hours since publication from Kavro's
// snapshots, the creator's usual band behind them, the verdict, "N of 10", the recent pace and
// the retitles as marks with their notes; the empty state when there are no snapshots yet.
class GrowthCard final : public QFrame
{
    Q_OBJECT
public:
    explicit GrowthCard(const presenters::GrowthView& view, QWidget* parent = nullptr);

    QLabel* verdict_label = nullptr;
    QLabel* rank_label = nullptr;
    QLabel* pace_label = nullptr;
    QLabel* typical_label = nullptr;
    QLabel* empty_label = nullptr;
    QLabel* retitles_label = nullptr;
    QChartView* chart_view = nullptr;  // none in the empty state
    InstantHelpButton* help_button = nullptr;
};

}  // namespace kavro::ui
