#pragma once

#include <vector>

#include <QWidget>

#include "model/youtube_records.h"
#include "presenters/history_view_model.h"

class QComboBox;
class QLabel;
class QStackedWidget;
class QTableView;
class QVBoxLayout;

namespace kavro::ui {

class DarkHoverChart;
class InstantHelpButton;

// The fifth view: the channel's every day since it began, from the history database. Charts of
// daily views and net subscribers with their 7-day averages over a chosen range, the table of
// days (newest first), monthly totals, and the best day and month.
class HistoryTab final : public QWidget
{
    Q_OBJECT
public:
    explicit HistoryTab(QWidget* parent = nullptr);

    // Reads the stored days again and shows them.
    void refresh_from_store();
    // Shows `days` (oldest first); the tests and the benchmark hand them in.
    void show_days(std::vector<model::ChannelLifetimeDay> days);

    QLabel* empty_label = nullptr;
    QLabel* summary_label = nullptr;
    QLabel* best_day_label = nullptr;
    QLabel* best_month_label = nullptr;
    QComboBox* range_box = nullptr;
    QTableView* days_table = nullptr;
    QTableView* months_table = nullptr;
    DarkHoverChart* views_chart = nullptr;
    DarkHoverChart* subscribers_chart = nullptr;
    std::vector<InstantHelpButton*> help_buttons;

private:
    void apply(const presenters::HistoryView& view);
    void rebuild_charts(const presenters::HistoryChart& chart);

    std::vector<model::ChannelLifetimeDay> m_days;
    QStackedWidget* m_pages = nullptr;
    QVBoxLayout* m_chart_layout = nullptr;
};

}  // namespace kavro::ui
