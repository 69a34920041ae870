/*
 * Builds the dashboard, channel insights, main window and app controller as real Qt widgets and
 * checks the texts, colours, sizes and visibility they end up with. Data goes in through cache
 * files: a test saves rows, builds the view and reads its public labels, and after changing or
 * deleting a file it calls refresh_from_cache so that the view reads again. Time goes in through a
 * clock callback or a date argument, so greetings, cache ages and a change of day need no waiting.
 * Results that arrive later, from a worker or a timer, are awaited with the QTRY macros, which
 * keep the event loop running.
 */
#include <filesystem>
#include <memory>
#include <string>

#include <QApplication>
#include <QDateTime>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "config/config.h"
#include "model/youtube_records.h"
#include "store/data_manager.h"
#include "ui/app_style.h"
#include "ui/components/help_button.h"
#include "ui/components/kpi_card.h"
#include "ui/components/mini_bar.h"
#include "ui/components/shimmer_label.h"
#include "ui/loading_dialog.h"
#include "ui/main_window.h"
#include "ui/main_window_support.h"
#include "ui/main_window_views.h"
#include "ui/shell/app_controller.h"
#include "ui/tabs/channel_insights.h"
#include "ui/tabs/dashboard.h"
#include "ui/tabs/strategy_lab.h"

namespace app = kavro::app;

using kavro::test::FakeEnvironment;
using kavro::ui::ChannelInsightsTab;
using kavro::ui::DashboardTab;

namespace {

// A fixed clock for the greeting and the cache age.
DashboardTab::Clock fixed_clock(const QDateTime& at)
{
    // The moment is captured by value, so the clock stays valid after the caller's QDateTime is
    // gone and gives the same answer at each call.
    return [at]() -> kavro::base::Now { return at; };
}

// Tests vary only the save time; the rows are the same flat series, so the expected figures can be
// written out as constants.
void save_flat_cache_at(const QDateTime& saved_at)
{
    kavro::store::save_channel_28d_cache(kavro::test::flat_channel_rows(), saved_at);
}

}  // namespace

// Qt Test runs the private slots one after another, except that initTestCase runs once before them
// and a slot ending in _data only supplies rows for its namesake. The scratch home is shared by
// the whole run, so a test that expects cached figures writes its own cache first.
class ViewsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A failed QVERIFY returns from the function, so the home is not switched to an invalid
        // directory; Qt Test then runs none of the tests.
        QVERIFY(m_home.isValid());
        kavro::test::use_scratch_home(m_home);
    }

    void dashboard_shows_the_cache_and_its_age()
    {
        FakeEnvironment env;
        // The hour is fixed at 19:00 so that the greeting is the evening one whatever time the
        // test runs.
        const QDateTime now(QDate::currentDate(), QTime(19, 0));
        // 3600 seconds before the tab's clock gives the "1h old" expected below.
        save_flat_cache_at(now.addSecs(-3600));
        DashboardTab tab(nullptr, {}, nullptr, fixed_clock(now));

        QCOMPARE(tab.greeting_label->text(), QStringLiteral("Good evening."));
        QCOMPARE(tab.status_label->text(), QString::fromUtf8("\U0001F550 Cache is 1h old"));
        QVERIFY(tab.status_label->styleSheet().contains(QStringLiteral("rgba(255,255,255,0.85)")));
        // The cards add up the 28 rows: 2,800 views and 28 net subscribers. The latest delta
        // compares days instead, and in a flat series it comes to +0 for both.
        QCOMPARE(tab.views_card->value_label->text(), QStringLiteral("2,800"));
        QCOMPARE(tab.net_subs_card->value_label->text(), QStringLiteral("28"));
        QCOMPARE(tab.latest_delta_card->value_label->text(), QStringLiteral("Views +0 | Subs +0"));
        QVERIFY(tab.latest_delta_card->title_label->text().startsWith(QStringLiteral("LATEST DELTA | ")));
        QCOMPARE(tab.score_label->text(), QStringLiteral("51"));
        QVERIFY(tab.score_label->styleSheet().contains(QStringLiteral("#9D6BFF")));
        QCOMPARE(tab.tier_label->text(), QStringLiteral("BRONZE"));
        QCOMPARE(tab.tier_label->base_color(), QColor(QStringLiteral("#D48A5C")));
        QVERIFY(tab.trend_label->styleSheet().contains(QStringLiteral("#AAAAAA")));
        QCOMPARE(tab.grade_label->text(), QStringLiteral("A"));
        int separators = 0;
        // findChildren searches the whole subtree of the card. Only labels whose entire text is
        // "|" count, so a bar inside a longer text would not change the number.
        for (const auto* label : tab.performance_card->findChildren<QLabel*>()) {
            separators += label->text() == QStringLiteral("|") ? 1 : 0;
        }
        QCOMPARE(separators, 3);
        QCOMPARE(tab.streak_card->value_label->text(), QStringLiteral("28d"));
        // The tab is never shown, so isVisible() would be false even for a bar that is meant to be
        // seen. isHidden() reports the bar's own state, whatever the parent's.
        QVERIFY(!tab.streak_card->bar->isHidden());
        QCOMPARE(tab.streak_card->bar->color(), QStringLiteral("#3DDC84"));
        // This card has no single value label, so code that walks over the cards must check the
        // pointer before using it.
        QVERIFY(tab.performance_card->value_label == nullptr);

        // Deleting the cache: the no-cache state, bars hidden.
        std::filesystem::remove(kavro::config::channel_28d_cache_path());
        // The labels still hold the figures loaded at construction; the reload is what makes the
        // tab find the file gone.
        tab.refresh_from_cache();
        QCOMPARE(tab.status_label->text(),
                 QString::fromUtf8("\u26A0\uFE0F No cache yet \u2014 click Refresh to fetch data."));
        QCOMPARE(tab.views_card->value_label->text(), QStringLiteral("-"));
        QCOMPARE(tab.latest_delta_card->title_label->text(), QStringLiteral("LATEST DELTA | - VS -"));
        QCOMPARE(tab.score_label->text(), QStringLiteral("-"));
        QVERIFY(tab.streak_card->bar->isHidden());
    }

    // The watch-time cards read the day rows and the year cache; without watch time in the
    // rows (an older cache) they show "–", never 0.
    void dashboard_watch_time_partner_program_and_milestones()
    {
        FakeEnvironment env;
        const QDateTime now(QDate::currentDate(), QTime(19, 0));
        save_flat_cache_at(now.addSecs(-60));
        DashboardTab tab(nullptr, {}, nullptr, fixed_clock(now));
        // The flat rows are saved without watch time here, so both the hours card and the
        // subscriber progress start with the dash.
        QCOMPARE(tab.watch_hours_card->value_label->text(), QString::fromUtf8("\u2013"));
        QVERIFY(tab.partner_subscribers_label->text().startsWith(QString::fromUtf8("\u2013 / 1,000")));

        auto rows = kavro::test::flat_channel_rows();
        for (auto& row : rows) {
            // The first number is minutes and the second seconds: 28 rows of 600 minutes make
            // 16,800 minutes, shown as 280.0 hours, and 240 seconds are shown as 4:00.
            row.watch = {600, 240, 50.0};
        }
        kavro::store::save_channel_28d_cache(rows, now.addSecs(-60));
        kavro::model::ChannelTotals totals;
        // Totals are held as text. 1500 subscribers pass the 1,000 threshold and make 5,000 the
        // next milestone; 990000 views lie just below the 1,000,000 one.
        totals.subscribers = "1500";
        totals.views = "990000";
        // One row is enough for the year: 4100 * 60 minutes are 4,100 hours, above the 4,000
        // needed. With the subscribers also over their threshold, the card reports both as
        // reached.
        kavro::store::save_channel_year_cache({{rows.back().date, 4100 * 60}}, totals, now);
        // Both caches have to be on disk before this call, since the cards checked below draw on
        // the day rows and on the year cache.
        tab.refresh_from_cache();
        QCOMPARE(tab.watch_hours_card->value_label->text(), QStringLiteral("280.0"));
        QVERIFY(tab.watch_hours_card->subtitle_label->text().contains(QStringLiteral("4:00 avg. view")));
        QCOMPARE(tab.partner_subscribers_label->text(), QStringLiteral("1,500 / 1,000 subscribers"));
        QCOMPARE(tab.partner_hours_label->text(), QStringLiteral("4,100.0 / 4,000 watch hours"));
        QVERIFY(tab.partner_program_card->subtitle_label->text().contains(
            QStringLiteral("Partner Program thresholds reached")));
        QVERIFY(!tab.partner_program_card->help_btn->isHidden());
        // Only the start is compared, because an estimate follows whose value this test does not
        // pin down.
        QVERIFY(tab.milestones_card->value_label->text().startsWith(
            QString::fromUtf8("Next: 5,000 subscribers \u00B7 Est. ")));
        QVERIFY(tab.milestones_card->subtitle_label->text().startsWith(QStringLiteral("Next: 1,000,000 views")));
    }

    void dashboard_live_texts_follow_the_clock()
    {
        FakeEnvironment env;
        const QDateTime saved(QDate::currentDate(), QTime(11, 58));
        save_flat_cache_at(saved);
        // The clock callback shares this QDateTime with the test, so assigning to *now moves the
        // tab's time after it has been built.
        auto now = std::make_shared<QDateTime>(saved);
        DashboardTab tab(nullptr, {}, nullptr, [now]() -> kavro::base::Now { return *now; });
        QCOMPARE(tab.greeting_label->text(), QStringLiteral("Good morning."));
        QCOMPARE(tab.status_label->text(), QString::fromUtf8("✅ Cache is fresh (0 min ago)"));

        *now = saved.addSecs(5 * 60);
        // 11:58 plus five minutes is 12:03, so one step crosses noon for the greeting while the
        // cache still counts as fresh.
        tab.update_live_texts();
        QCOMPARE(tab.greeting_label->text(), QStringLiteral("Good afternoon."));
        QCOMPARE(tab.status_label->text(), QString::fromUtf8("✅ Cache is fresh (5 min ago)"));

        // A message of the window's stays until the next reload; only the greeting moves on.
        tab.set_status(QStringLiteral("Refresh cancelled."), QStringLiteral("warning"));
        *now = saved.addSecs(7 * 3600);
        // The clock stands at 18:58. Without the message the status would now give the cache age,
        // which appears only after the reload below.
        tab.update_live_texts();
        QCOMPARE(tab.greeting_label->text(), QStringLiteral("Good evening."));
        QCOMPARE(tab.status_label->text(), QStringLiteral("Refresh cancelled."));
        tab.refresh_from_cache();
        QCOMPARE(tab.status_label->text(), QString::fromUtf8("🕐 Cache is 7h old"));
        *now = saved.addDays(1109).addSecs(2 * 3600);
        // The reload has ended the message's hold, so the status follows the clock again. The age
        // is given in whole days, so the two extra hours do not show, and the day count takes a
        // thousands separator.
        tab.update_live_texts();
        QCOMPARE(tab.status_label->text(),
                 QString::fromUtf8("⚠️ Cache is 1,109d old — click Refresh Now to update"));
    }

    void main_window_reloads_the_dated_views_on_a_new_day()
    {
        FakeEnvironment env;
        kavro::test::write_fresh_caches();
        auto calls = std::make_shared<kavro::test::ViewCalls>();
        kavro::ui::MainWindow window(env.creds, kavro::test::counting_views(calls));
        // The first load may come only once the event loop runs, so it is awaited; the exact
        // counts below rely on it having finished.
        QTRY_COMPARE(calls->load_videos, 1);
        // Building the window may already have refreshed the strategy view, so later checks
        // compare with this count and not with a fixed number.
        const int strategy_before = calls->strategy_refresh;
        auto* timer = window.findChild<QTimer*>(QStringLiteral("liveTimeTimer"));
        QVERIFY(timer != nullptr && timer->isActive());
        // The interval bounds how late a change of day is noticed: with the timer running, at most
        // about a minute.
        QVERIFY(timer->interval() <= 60'000);

        // The date is passed in, so the test can step over midnight. Today's date is no change and
        // must reload nothing.
        window.update_live_time(QDate::currentDate());
        QCOMPARE(calls->load_videos, 1);
        QCOMPARE(calls->strategy_refresh, strategy_before);

        // A new day causes exactly one more load of the videos and one more refresh of the
        // strategy view.
        window.update_live_time(QDate::currentDate().addDays(1));
        QCOMPARE(calls->load_videos, 2);
        QCOMPARE(calls->strategy_refresh, strategy_before + 1);
        // The same new day again reloads nothing more.
        window.update_live_time(QDate::currentDate().addDays(1));
        QCOMPARE(calls->load_videos, 2);
    }

    void dashboard_button_states()
    {
        FakeEnvironment env;
        QString text_during_callback;
        bool enabled_during_callback = true;
        // The callback needs the tab, but is handed over while the tab is still being constructed.
        // It captures this pointer by reference, so the pointer must be set before the first
        // click.
        DashboardTab* tab_ptr = nullptr;
        DashboardTab tab(
            nullptr,
            [&] {
                text_during_callback = tab_ptr->refresh_button->text();
                enabled_during_callback = tab_ptr->refresh_button->isEnabled();
            },
            nullptr, {}, kavro::test::QUICK_TIMINGS);
        tab_ptr = &tab;
        QCOMPARE(tab.refresh_button->text(), QString::fromUtf8("\U0001F504 Refresh Now"));
        tab.refresh_button->click();
        // The values were recorded inside the callback, which shows that the button changes its
        // text and is disabled before the callback runs. A second click during a refresh therefore
        // cannot start another.
        QCOMPARE(text_during_callback, QString::fromUtf8("\u23F3 Refreshing\u2026"));
        QVERIFY(!enabled_during_callback);

        tab.set_refresh_done();
        QCOMPARE(tab.refresh_button->text(), QString::fromUtf8("\u2705 Done"));
        // The button stays disabled during the done look as well, and is enabled again when the
        // normal text returns.
        QVERIFY(!tab.refresh_button->isEnabled());
        QTRY_COMPARE(tab.refresh_button->text(), QString::fromUtf8("\U0001F504 Refresh Now"));
        QVERIFY(tab.refresh_button->isEnabled());

        // A new refresh that starts before the done look has timed out is not cut short by it.
        tab.set_refresh_error();
        QCOMPARE(tab.refresh_button->text(), QString::fromUtf8("\u26A0\uFE0F Failed"));
        tab.set_refresh_loading();
        // Waits 200 ms longer than the failure look lasts, so a timer left over from
        // set_refresh_error would have fired by now and put the normal text back.
        QTest::qWait(static_cast<int>(kavro::test::QUICK_TIMINGS.failure_look.count()) + 200);
        QCOMPARE(tab.refresh_button->text(), QString::fromUtf8("\u23F3 Refreshing\u2026"));
    }

    // Supplies one row per level; dashboard_status_levels runs once for each and fetches the
    // columns by these names, so the names must match in both places.
    void dashboard_status_levels_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("weight");
        QTest::addRow("info") << "info"
                              << "rgba(255,255,255,0.85)"
                              << "normal";
        QTest::addRow("progress") << "progress"
                                  << "rgba(255,255,255,0.92)"
                                  << "600";
        QTest::addRow("success") << "success"
                                 << "rgba(120,220,140,0.95)"
                                 << "600";
        QTest::addRow("warning") << "warning"
                                 << "rgba(255,180,80,0.95)"
                                 << "600";
        QTest::addRow("error") << "error"
                               << "#FF8E8E"
                               << "700";
        // A level the tab does not know falls back to the look of info, so a misspelt level still
        // gives a readable message.
        QTest::addRow("unknown takes info") << "shouting"
                                            << "rgba(255,255,255,0.85)"
                                            << "normal";
    }

    void dashboard_status_levels()
    {
        QFETCH(QString, level);
        QFETCH(QString, colour);
        QFETCH(QString, weight);
        FakeEnvironment env;
        DashboardTab tab(nullptr, {});
        // Starts from a hidden, empty label, so set_status has to make it visible again as well as
        // fill it.
        tab.hide_status();
        QVERIFY(tab.status_label->isHidden());
        QCOMPARE(tab.status_label->text(), QString());
        tab.set_status(QStringLiteral("hello"), level);
        QVERIFY(!tab.status_label->isHidden());
        QCOMPARE(tab.status_label->text(), QStringLiteral("hello"));
        // The semicolon ends the value, so a longer colour that merely begins the same way does
        // not match.
        QVERIFY(tab.status_label->styleSheet().contains(QStringLiteral("color: ") + colour + QLatin1Char(';')));
        QVERIFY(tab.status_label->styleSheet().contains(QStringLiteral("font-weight: ") + weight));
    }

    void dashboard_fetches_the_channel_name_unless_one_is_set()
    {
        {
            // The environment is declared before the tab and so destroyed after it; the tab never
            // outlives the fake it fetches from.
            FakeEnvironment env;
            DashboardTab tab(env.creds, {});
            QTRY_VERIFY_WITH_TIMEOUT(tab.greeting_label->text().contains(env.fake.channel().title), 20000);
            QCOMPARE(tab.channel_name(), env.fake.channel().title);
        }
        {
            FakeEnvironment env;
            // The delay keeps the fetch under way long enough for the next lines to see the worker
            // alive and set a name before the answer arrives.
            env.fake.set_latency(std::chrono::milliseconds(100));
            DashboardTab tab(env.creds, {});
            QTRY_VERIFY(kavro::app::Worker::alive_count() > 0);
            // The name is given with spaces and a line break around it to show that
            // set_channel_name trims both ends.
            tab.set_channel_name(QStringLiteral("  Studio North \n"));
            QTRY_COMPARE_WITH_TIMEOUT(kavro::app::Worker::alive_count(), std::size_t{0}, 20000);
            // The worker being gone does not mean its result has been handled. This runs the event
            // loop a little longer, so a late title would have had its chance to overwrite the
            // name that was set.
            QTest::qWait(50);
            QCOMPARE(tab.channel_name(), QStringLiteral("Studio North"));
            QVERIFY(tab.greeting_label->text().endsWith(QStringLiteral(", Studio North.")));
        }
    }

    void channel_insights_cards()
    {
        FakeEnvironment env;
        save_flat_cache_at(QDateTime::currentDateTime());
        ChannelInsightsTab tab(nullptr);
        // Cards are addressed by position, so the numbers here depend on the order in which the
        // tab creates them.
        QCOMPARE(tab.cards[0]->value_label->text(), QStringLiteral("Structural Stability"));
        QVERIFY(tab.cards[0]->subtitle_label->isHidden());
        QCOMPARE(tab.cards[1]->value_label->text(), QStringLiteral("0.0%"));
        QVERIFY(!tab.cards[1]->bar->isHidden());
        QCOMPARE(tab.cards[1]->bar->color(), QStringLiteral("#7E3FF2"));
        QCOMPARE(tab.cards[2]->bar->color(), QStringLiteral("rgba(126, 63, 242, 0.65)"));
        // In a flat series the mean equals the median, hence the ratio 1.00, and no day falls
        // below the median, hence a streak of 0.
        QCOMPARE(tab.cards[5]->subtitle_label->text(),
                 QStringLiteral("Top 3 days: 12.0% of views\nMean / Median ratio: 1.00\nBelow-median streak: 0 days"));
        QVERIFY(tab.cards[5]->bar->isHidden());
        QCOMPARE(tab.cards[7]->value_label->text(), QStringLiteral("Stable Flow"));
        // Help texts are matched by index, so reordering the cards without reordering the texts
        // fails here.
        for (std::size_t i = 0; i < tab.cards.size(); ++i) {
            QCOMPARE(tab.cards[i]->help_btn->help_text(),
                     QString::fromUtf8(kavro::presenters::insight_card_help_texts()[i]));
        }

        std::filesystem::remove(kavro::config::channel_28d_cache_path());
        tab.refresh_from_cache();
        for (auto* card : tab.cards) {
            QCOMPARE(card->value_label->text(), QStringLiteral("Insufficient Data"));
            QVERIFY(card->subtitle_label->isHidden());
            QVERIFY(card->bar->isHidden());
        }
    }

    // The bottom row's three cards share the width equally, whatever their texts.
    void channel_insights_cards_of_a_row_are_equally_wide()
    {
        FakeEnvironment env;
        save_flat_cache_at(QDateTime::currentDateTime());
        ChannelInsightsTab tab(nullptr);
        // A narrow and a wide window, since unequal stretching of the columns can stay unnoticed
        // at one size.
        for (const QSize& size : {QSize(1256, 640), QSize(2536, 1300)}) {
            tab.resize(size);
            tab.show();
            QVERIFY(QTest::qWaitForWindowExposed(&tab));
            // On the second pass the window is already exposed, so this is what lets pending
            // layout work finish before the widths are read.
            QCoreApplication::processEvents();
            for (std::size_t i : {6U, 7U}) {
                // One pixel of difference is allowed because a width does not always divide by
                // three: 100 pixels become 33, 33 and 34.
                QVERIFY2(std::abs(tab.cards[i]->width() - tab.cards[5]->width()) <= 1,
                         qPrintable(QStringLiteral("%1 vs %2").arg(tab.cards[i]->width()).arg(tab.cards[5]->width())));
            }
            QVERIFY(std::abs(tab.cards[3]->width() - tab.cards[1]->width()) <= 1);
            // Both rows end at the same right edge.
            QVERIFY(std::abs(tab.cards[7]->geometry().right() - tab.cards[2]->geometry().right()) <= 1);
        }
    }

    // Under the application's style sheet every view sits on the window's own background,
    // with nothing of a second frame showing at the edges or in the corners.
    void every_view_sits_on_one_background()
    {
        FakeEnvironment env;
        kavro::test::write_fresh_caches();
        // The style sheet applies to the whole application. The window lives in an inner block so
        // that it is destroyed before the sheet is taken off again, and later tests start without
        // it.
        qApp->setStyleSheet(kavro::ui::app_style_sheet());
        {
            kavro::ui::MainWindow window(nullptr, kavro::ui::default_main_window_views());
            window.resize(window.minimumSize());
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            // The grabbed picture uses the window's coordinates, so the stack's rectangle is
            // mapped into them first.
            const QRect stack = QRect(window.tabs->mapTo(&window, QPoint(0, 0)), window.tabs->size());
            const QColor background(QStringLiteral("#121212"));
            for (int view = 0; view < 4; ++view) {
                window.nav_buttons[static_cast<std::size_t>(view)]->click();
                // Lets the newly selected page settle before it is grabbed.
                QCoreApplication::processEvents();
                const QImage picture = window.grab().toImage();
                // Four points lie one pixel in from the corners, where a rounded or inner frame
                // would show; the fifth lies on the left edge itself, halfway down.
                for (const QPoint& at : {stack.topLeft() + QPoint(1, 1), stack.topRight() + QPoint(-1, 1),
                                         stack.bottomLeft() + QPoint(1, -1), stack.bottomRight() + QPoint(-1, -1),
                                         QPoint(stack.left(), stack.center().y())}) {
                    QVERIFY2(picture.pixelColor(at) == background, qPrintable(QStringLiteral("view %1 at %2,%3: %4")
                                                                                  .arg(view)
                                                                                  .arg(at.x())
                                                                                  .arg(at.y())
                                                                                  .arg(picture.pixelColor(at).name())));
                }
            }
        }
        qApp->setStyleSheet(QString());
    }

    void open_main_builds_once_and_selects_the_view()
    {
        FakeEnvironment env;
        kavro::test::write_fresh_caches();
        auto calls = std::make_shared<kavro::test::ViewCalls>();
        kavro::ui::AppController controller(env.creds, kavro::test::counting_views(calls));

        int shown_calls = 0;
        auto* dialog = new kavro::ui::LoadingDialog(QStringLiteral("Loading Project Kavro\u2026"));
        dialog->show();
        // The checks follow without any waiting, so the window must be built and shown and the
        // callback run by the time open_main returns.
        controller.open_main(
            QStringLiteral("Dashboard"), [&shown_calls] { ++shown_calls; }, dialog);
        kavro::ui::MainWindow* window = controller.main_window();
        QVERIFY(window != nullptr);
        QVERIFY(window->isVisible());
        QCOMPARE(shown_calls, 1);
        QCOMPARE(window->tabs->currentIndex(), 0);

        // Later shows do not run the earlier callback again.
        window->hide();
        window->show();
        QCOMPARE(shown_calls, 1);

        int second_calls = 0;
        window->hide();
        // The window exists but is hidden. The same object must come back, run the new callback
        // once and switch from the first view to index 3.
        controller.open_main(QStringLiteral("Strategy Lab"), [&second_calls] { ++second_calls; });
        QCOMPARE(controller.main_window(), window);
        QCOMPARE(second_calls, 1);
        QCOMPARE(window->tabs->currentIndex(), 3);
        // The navigation button has to follow the selected tab even though nobody clicked it.
        QVERIFY(window->nav_buttons[3]->isChecked());

        // An unknown name keeps the current view. It also shows that the callback and the dialog
        // may both be left out.
        controller.open_main(QStringLiteral("No Such View"));
        QCOMPARE(window->tabs->currentIndex(), 3);
    }

    void default_views_put_the_strategy_lab_in_place()
    {
        FakeEnvironment env;
        kavro::test::write_fresh_caches();
        kavro::ui::MainWindow window(env.creds, kavro::ui::default_main_window_views());
        // The cast gives null for any other widget type, so this proves that the default views
        // supply the real tab and not a placeholder.
        QVERIFY(qobject_cast<kavro::ui::StrategyLabTab*>(window.strategy_lab_tab) != nullptr);
        QCOMPARE(window.tabs->widget(3), window.strategy_lab_tab);
    }

private:
    // The directory is deleted when this object is destroyed, so it is a member and lasts for all
    // the tests.
    QTemporaryDir m_home;
};

// Creates the QApplication that widgets need and runs the slots. The moc output is included
// afterwards because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(ViewsTest)
#include "views_test.moc"
