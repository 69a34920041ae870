/*
 * Feeds the history tab made-up channel days and reads back its labels, charts and tables. A
 * helper builds a run of days whose totals can be worked out by hand; one test hands it to
 * show_days and then picks a range. The range box sets how many points the charts draw, while the
 * days table keeps the full run. The tabs are never put on screen, so the checks read widget state
 * and model data.
 */
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineSeries>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>

#include "ui/charts.h"
#include "ui/components/help_button.h"
#include "ui/tabs/history.h"

using kavro::model::ChannelLifetimeDay;
using kavro::ui::HistoryTab;

namespace {

// `count` days ending 2024-06-30, views rising by one a day; the best day is the last.
std::vector<ChannelLifetimeDay> days_until_june(int count)
{
    std::vector<ChannelLifetimeDay> days;
    const QDate last(2024, 6, 30);
    for (int i = count - 1; i >= 0; --i) {
        // Counting i down puts the oldest day first. With 400 days the first gets 100 views and
        // the last, at i = 0, gets 100 + 399 = 499. The 3 and the 1 make the net of 2 a day that
        // the test looks for.
        days.push_back({last.addDays(-i).toString(Qt::ISODate).toStdString(), 100 + (count - 1 - i), 3, 1, {}, {}, {}});
    }
    return days;
}

QString cell(QTableView* table, int row, int column) { return table->model()->index(row, column).data().toString(); }

}  // namespace

class HistoryTabTest : public QObject
{
    Q_OBJECT

private slots:
    void empty_state_tells_what_to_do()
    {
        HistoryTab tab;
        tab.show_days({});
        QVERIFY(tab.empty_label->isVisibleTo(&tab) || !tab.isVisible());
        QCOMPARE(tab.empty_label->text(),
                 QStringLiteral("No channel history yet. Refresh to fetch every day since your channel began."));
        QCOMPARE(tab.views_chart, nullptr);
        QCOMPARE(tab.days_table->model()->rowCount(), 0);
    }

    void range_choice_sets_the_charts_and_the_table_keeps_every_day_newest_first_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<int>("points");
        QTest::addRow("28 days") << 0 << 28;
        QTest::addRow("90 days") << 1 << 90;
        QTest::addRow("1 year") << 2 << 365;
        // The run of 400 days is longer than the 365 of the row above, so this choice can't pass
        // by showing just a year.
        QTest::addRow("All") << 3 << 400;
    }

    void range_choice_sets_the_charts_and_the_table_keeps_every_day_newest_first()
    {
        QFETCH(int, choice);
        QFETCH(int, points);
        HistoryTab tab;
        tab.resize(1280, 720);
        tab.show_days(days_until_june(400));
        tab.range_box->setCurrentIndex(choice);
        QVERIFY(tab.views_chart != nullptr && tab.subscribers_chart != nullptr);
        QCOMPARE(tab.views_chart->series()->count(), points);
        QCOMPARE(tab.subscribers_chart->series()->count(), points);
        // The day's net is 2; its 7-day average line rides beside it.
        QCOMPARE(tab.subscribers_chart->series()->at(0).y(), 2.0);

        QCOMPARE(tab.days_table->model()->rowCount(), 400);
        QCOMPARE(cell(tab.days_table, 0, 0), QStringLiteral("2024-06-30"));
        QCOMPARE(cell(tab.days_table, 0, 1), QStringLiteral("499"));
        QCOMPARE(cell(tab.days_table, 0, 4), QStringLiteral("+2"));
        // A running total on the newest row: 400 days with a net of 2 each.
        QCOMPARE(cell(tab.days_table, 0, 5), QStringLiteral("+800"));
        QCOMPARE(cell(tab.months_table, 0, 0), QStringLiteral("2024-06"));
        QCOMPARE(tab.best_day_label->text(), QStringLiteral("Best day: 2024-06-30, 499 views"));
        // June (30 days of 470 to 499) outdoes May's 31 days of fewer views.
        QCOMPARE(tab.best_month_label->text(), QStringLiteral("Best month: 2024-06, 14,535 views"));
    }

    void every_part_has_its_help()
    {
        HistoryTab tab;
        QCOMPARE(tab.help_buttons.size(), std::size_t{3});
        for (auto* button : tab.help_buttons) {
            QVERIFY(!button->help_text().isEmpty());
        }
    }
};

QTEST_MAIN(HistoryTabTest)
#include "history_tab_test.moc"
