/*
 * Asks Qt's in-process accessibility interfaces what a screen reader would hear from the program's
 * widgets, and walks the keyboard focus with real Tab key events. The free helpers collect widgets
 * from a window's child tree, and the test slots build single widgets, dialogs or a whole
 * MainWindow and compare the results with expected texts. A slot that needs cached data creates a
 * FakeEnvironment and writes the caches before it builds the widget that reads them. initTestCase
 * comes first: it sets the scratch home and installs the focus ring that the last slot looks up.
 */
#include <memory>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "app/workers.h"
#include "presenters/video_intelligence_view_model.h"
#include "store/data_manager.h"
#include "ui/about_dialog.h"
#include "ui/app_style.h"
#include "ui/charts.h"
#include "ui/components/help_button.h"
#include "ui/components/kpi_card.h"
#include "ui/components/mini_bar.h"
#include "ui/components/shimmer_label.h"
#include "ui/main_window.h"
#include "ui/main_window_support.h"
#include "ui/main_window_views.h"
#include "ui/settings_dialog.h"
#include "ui/shell/startup_window.h"
#include "ui/tabs/dashboard.h"
#include "ui/tabs/strategy_panel.h"
#include "ui/tabs/video_intelligence.h"

namespace app = kavro::app;

using kavro::test::activate;
using kavro::test::FakeEnvironment;
using kavro::ui::KpiCard;
using kavro::ui::MainWindow;
using kavro::ui::VideoIntelligenceTab;

namespace {

// Qt owns the interface, so it is not deleted here. A widget without one reads as an empty string,
// which unnamed_widgets then counts as having no name.
QString read(QWidget* widget, QAccessible::Text text)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    return iface != nullptr ? iface->text(text) : QString();
}

QString name_of(QWidget* widget) { return read(widget, QAccessible::Name); }
QString description_of(QWidget* widget) { return read(widget, QAccessible::Description); }

// Labels a widget in failure messages as class#objectName "accessible name". The three-argument
// arg() fills all places in one pass, so a "%1" inside a widget's own name stays as it is. The
// const_cast is there because the accessibility query takes a non-const object.
QString describe(const QWidget* widget)
{
    return QStringLiteral("%1#%2 \"%3\"")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(),
             name_of(const_cast<QWidget*>(widget)));
}

// What the keyboard can reach in `window` now: shown, enabled, taking the focus by Tab.
QList<QWidget*> tab_stops(QWidget* window)
{
    QList<QWidget*> stops;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // Widgets on a tab page that is not current are not visible, so the result holds only for
        // the view shown now and must be collected again after a switch. A widget with a focus
        // proxy passes its focus on; counting it would leave one stop more than Tab can ever
        // reach.
        if (widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) != 0 &&
            widget->focusProxy() == nullptr) {
            stops << widget;
        }
    }
    return stops;
}

// The widgets a screen reader must be able to name: every tab stop and every one of the
// program's own widgets that is shown.
QStringList unnamed_widgets(QWidget* window)
{
    QStringList unnamed;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // These types need a name even when they take no focus, since a reader can still come to
        // them by browsing the tree.
        const bool own = qobject_cast<KpiCard*>(widget) != nullptr ||
                         qobject_cast<kavro::ui::MiniBar*>(widget) != nullptr ||
                         qobject_cast<kavro::ui::InstantHelpButton*>(widget) != nullptr ||
                         qobject_cast<kavro::ui::StrategyPanel*>(widget) != nullptr ||
                         qobject_cast<kavro::ui::DarkHoverChart*>(widget) != nullptr;
        // A spin box's line edit hands its focus to the box, which a reader names for both.
        const bool stop = (widget->focusPolicy() & Qt::TabFocus) != 0 && widget->isEnabled() &&
                          widget->focusProxy() == nullptr;
        // A name made of spaces alone counts as missing.
        if (widget->isVisible() && (own || stop) && name_of(widget).trimmed().isEmpty()) {
            unnamed << describe(widget);
        }
    }
    return unnamed;
}

// Tabs from `start` until the focus comes back to it; the widgets reached, in order.
QList<QWidget*> tab_cycle(QWidget* start, int limit)
{
    // The start is entered once and not again when the cycle closes, so a closed cycle has as many
    // entries as there are stops. With 5 stops and a limit of 6, a full round gives 5 entries
    // after 5 presses; a focus that keeps moving but never returns gives 1 + 6 + 1 = 8, the last
    // of them null.
    QList<QWidget*> reached{start};
    // QApplication::focusWidget() is null unless the window is active, so callers activate their
    // window before this.
    start->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < limit; ++i) {
        if (QApplication::focusWidget() == nullptr) {
            break;
        }
        // The key goes to the widget that has the focus now, not to the start. A widget that
        // swallows Tab keeps the focus and is entered again, which the callers see as a wrong
        // size.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (now == start) {
            return reached;
        }
        reached << now;
    }
    reached << nullptr;  // never came back
    return reached;
}

QString names(const QList<QWidget*>& widgets)
{
    QStringList out;
    for (const QWidget* widget : widgets) {
        // tab_cycle can put null pointers in its list, so they are printed instead of
        // dereferenced.
        out << (widget != nullptr ? describe(widget) : QStringLiteral("(none)"));
    }
    return out.join(QStringLiteral(", "));
}

std::vector<kavro::model::VideoDayRow> detail_rows()
{
    std::vector<kavro::model::VideoDayRow> rows;
    // The dates come from the presenter's own window for today, so the rows match it on whatever
    // day the test runs. Views rise by one a day, 100, 101, 102 and so on, while the other two
    // figures stay at 10 and 1.
    const auto window = kavro::presenters::detail_window(QDate::currentDate());
    for (std::size_t i = 0; i < window.size(); ++i) {
        rows.push_back({window[i].toString(Qt::ISODate).toStdString(), 100 + static_cast<int>(i), 10, 1});
    }
    return rows;
}

}  // namespace

class AccessibilityTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A temporary folder can fail to be created. A failure in initTestCase stops Qt Test from
        // running the other slots, so none of them works without the scratch home.
        QVERIFY(m_home.isValid());
        kavro::test::use_scratch_home(m_home);
        kavro::ui::install_focus_ring(*qApp);
    }

    void widgets_read_their_values()
    {
        // The title is read in sentence case: "28D Views" becomes "28D views", with the capital in
        // "28D" kept. Until a value is set, the description says "no data".
        KpiCard card(QStringLiteral("28D Views"), {.help_text = QStringLiteral("Views of the last 28 days.")});
        QCOMPARE(name_of(&card), QStringLiteral("28D views"));
        QCOMPARE(description_of(&card), QStringLiteral("28D views: no data"));
        card.set_value(QStringLiteral("29,550"));
        QCOMPARE(description_of(&card), QStringLiteral("28D views: 29,550"));
        // The value carries markup here; the reader must get its text without the tags.
        card.set_value(QStringLiteral("<b>1,204</b> views"), true);
        QCOMPARE(description_of(&card), QStringLiteral("28D views: 1,204 views"));
        QCOMPARE(name_of(card.help_btn), QStringLiteral("Help: 28D views"));
        QCOMPARE(description_of(card.help_btn), QStringLiteral("Views of the last 28 days."));

        KpiCard stability(QStringLiteral("Stability"));
        // 87.6 is read rounded to a whole number, 88.
        stability.set_bar(87.6, QString(), true);
        QCOMPARE(name_of(stability.bar), QStringLiteral("Stability"));
        // The value the bar moves to, not a step of its animation.
        QCOMPARE(description_of(stability.bar), QStringLiteral("Stability: 88 of 100"));

        const QDate first(2026, 11, 1);
        // The largest value is last and the smallest is in the middle, so "from 12 to 1,204" shows
        // that the range is minimum to maximum and not first to last.
        kavro::ui::DarkHoverChart chart({first, first.addDays(1), first.addDays(2)}, {340, 12, 1204},
                                        QStringLiteral("Daily views"), QStringLiteral("Views"), Qt::cyan);
        QCOMPARE(name_of(&chart), QStringLiteral("Daily views"));
        QCOMPARE(description_of(&chart), QStringLiteral("Daily views: from 12 to 1,204"));

        kavro::ui::StrategyPanel panel(QStringLiteral("Next Video"), 100, QStringLiteral("#7E3FF2"));
        panel.set_main_text(QStringLiteral("Tutorial, 8-12 min"));
        QCOMPARE(name_of(&panel), QStringLiteral("Next video"));
        QCOMPARE(description_of(&panel), QStringLiteral("Next video: Tutorial, 8-12 min"));
    }

    // The view buttons are a list of page tabs, whatever their number, the shown one selected;
    // the tab bar hidden behind them is nowhere in the tree.
    void view_buttons_are_page_tabs()
    {
        FakeEnvironment env;
        kavro::test::write_fresh_caches();
        MainWindow window(env.creds, kavro::ui::default_main_window_views());
        QVERIFY(activate(window));
        // The list is found as the accessible parent of the first button, so the test does not
        // depend on which widget holds the buttons.
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(window.nav_buttons[0])->parent();
        QCOMPARE(list->role(), QAccessible::PageTabList);
        // After each click all buttons are checked, not just the clicked one, so a button that
        // stays selected when another view is shown is caught too.
        for (std::size_t shown = 0; shown < window.nav_buttons.size(); ++shown) {
            window.nav_buttons[shown]->click();
            for (std::size_t i = 0; i < window.nav_buttons.size(); ++i) {
                QAccessibleInterface* tab = QAccessible::queryAccessibleInterface(window.nav_buttons[i]);
                QCOMPARE(tab->role(), QAccessible::PageTab);
                QCOMPARE(tab->text(QAccessible::Name), window.tabs->tabText(static_cast<int>(i)));
                // The state is a one-bit field of a wider integer, so it is cast to bool to
                // compare like with like.
                QCOMPARE(bool(tab->state().selected), i == shown);
                QVERIFY(!tab->state().checkable);
                // Compares the objects behind the interfaces: each tab must sit directly under the
                // same list.
                QCOMPARE(tab->parent()->object(), list->object());
            }
        }
        // Pressing a tab through the reader shows its view.
        QAccessibleInterface* first = QAccessible::queryAccessibleInterface(window.nav_buttons[0]);
        // The loop above ended on the last button, so with more than one view the index returns to
        // 0 only if the press action switches the view.
        first->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(window.tabs->currentIndex(), 0);

        // Walks the whole tree breadth first, from the window down. A node may have no object
        // behind it; the cast then gives null and the node passes. Null children are left out.
        QList<QAccessibleInterface*> pending{QAccessible::queryAccessibleInterface(&window)};
        while (!pending.isEmpty()) {
            QAccessibleInterface* node = pending.takeFirst();
            QVERIFY2(qobject_cast<QTabBar*>(node->object()) == nullptr, "the hidden tab bar is in the tree");
            for (int i = 0; i < node->childCount(); ++i) {
                if (QAccessibleInterface* child = node->child(i)) {
                    pending << child;
                }
            }
        }
    }

    // A chart's value follows the keyboard's point cursor, with the hover's note shown.
    void a_chart_reads_the_point_under_its_cursor()
    {
        const QDate first(2026, 12, 11);
        // The last value is 1 so that the singular "1 view" is covered.
        kavro::ui::DarkHoverChart chart({first, first.addDays(1), first.addDays(2)}, {340, 391, 1},
                                        QStringLiteral("Daily views"), QStringLiteral("Views"), Qt::cyan);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&chart);
        QCOMPARE(iface->role(), QAccessible::Chart);
        QVERIFY((chart.focusPolicy() & Qt::TabFocus) != 0);
        // No key has been pressed yet, so there is no point under the cursor and the value is the
        // range of the whole series.
        QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("Daily views: from 1 to 391"));

        // One key press with what must follow: value is the text the reader gets, note the shorter
        // text shown on the chart.
        struct Step
        {
            Qt::Key key;
            const char* value;
            const char* note;
        };
        // The steps run on one chart, so each starts where the last one ended. The first Right
        // lands on the first point, not the second. Right on the last point and Left on the first
        // stay where they are, without wrapping round.
        for (const Step& step :
             {Step{Qt::Key_Right, "Dec 11: 340 views", "12-11: 340"},
              Step{Qt::Key_Right, "Dec 12: 391 views", "12-12: 391"}, Step{Qt::Key_End, "Dec 13: 1 view", "12-13: 1"},
              Step{Qt::Key_Right, "Dec 13: 1 view", "12-13: 1"}, Step{Qt::Key_Home, "Dec 11: 340 views", "12-11: 340"},
              Step{Qt::Key_Left, "Dec 11: 340 views", "12-11: 340"}}) {
            QTest::keyClick(&chart, step.key);
            QCOMPARE(iface->text(QAccessible::Value), QString::fromLatin1(step.value));
            QVERIFY(chart.note_visible());
            QCOMPARE(chart.note_text(), QString::fromLatin1(step.note));
        }
    }

    void the_video_summary_cards_have_names()
    {
        FakeEnvironment env;
        kavro::test::write_fresh_caches();
        MainWindow window(env.creds, kavro::ui::default_main_window_views());
        auto* video = qobject_cast<VideoIntelligenceTab*>(window.video_intelligence_tab);
        // Keeps the event loop running until the cards are there, since they may be filled in
        // after the constructor returns.
        QTRY_VERIFY(video->card_count() > 0);
        QStringList names;
        for (auto* card : video->summary_container()->findChildren<QFrame*>(QStringLiteral("videoKpiCard"))) {
            names << name_of(card);
            QVERIFY(!description_of(card).isEmpty());
        }
        // QCOMPARE leaves the slot on a mismatch, so names.at(0) below is reached only when there
        // are four names.
        QCOMPARE(names.size(), 4);
        // The card's figure is part of its name, after the colon. An ending of "no data" would
        // mean that the cached videos gave no best score.
        QVERIFY2(names.at(0).startsWith(QStringLiteral("Best Video Score: ")), qPrintable(names.at(0)));
        QVERIFY2(!names.at(0).endsWith(QStringLiteral("no data")), qPrintable(names.at(0)));
        for (auto* card : video->summary_container()->findChildren<QFrame*>(QStringLiteral("videoInsightCard"))) {
            QVERIFY(!name_of(card).isEmpty());
            QVERIFY(!description_of(card).isEmpty());
        }
    }

    void the_dashboard_reads_its_figures()
    {
        FakeEnvironment env;
        kavro::test::write_fresh_caches();
        kavro::ui::DashboardTab tab(nullptr, {});
        QCOMPARE(description_of(tab.views_card), QStringLiteral("28D views: 2,800"));
        QCOMPARE(description_of(tab.net_subs_card), QStringLiteral("28D net subs: 28"));
        // The expected text is built from the labels on the card, so what is read must agree with
        // what is shown, whatever the score. Only the start is compared, which leaves room for
        // more text after the tier.
        const QString performance = description_of(tab.performance_card);
        QVERIFY2(performance.startsWith(QStringLiteral("Performance rating: ") + tab.score_label->text() +
                                        QStringLiteral(", ") + tab.tier_label->text()),
                 qPrintable(performance));
        QCOMPARE(name_of(tab.refresh_button), QStringLiteral("Refresh Now"));
    }

    void every_control_has_a_name_and_tab_reaches_it_once()
    {
        FakeEnvironment env;
        kavro::test::write_fresh_caches();
        // Stored under the same id that show_video_details gets below, and before the window is
        // built.
        kavro::store::save_video_28d_cache("cached0", detail_rows());
        MainWindow window(env.creds, kavro::ui::default_main_window_views());
        QVERIFY(activate(window));
        auto* video = qobject_cast<VideoIntelligenceTab*>(window.video_intelligence_tab);
        QTRY_VERIFY(video->card_count() > 0);

        // The checks made for each view: every widget that needs a name has one, and Tab visits
        // each stop exactly once. QVERIFY in a lambda returns from the lambda only, so the caller
        // has to look at currentTestFailed() itself.
        const auto check = [&window](const QString& where) {
            QVERIFY(activate(window));
            const QStringList unnamed = unnamed_widgets(&window);
            QVERIFY2(unnamed.isEmpty(), qPrintable(where + QStringLiteral(": ") + unnamed.join(QStringLiteral(", "))));

            const QList<QWidget*> stops = tab_stops(&window);
            // The walk starts from the first view button, which stays on screen whichever view is
            // current. A full round takes as many presses as there are stops; the limit allows one
            // more.
            const QList<QWidget*> reached = tab_cycle(window.nav_buttons[0], static_cast<int>(stops.size()) + 1);
            const QString detail = where + QStringLiteral(": reached ") + names(reached) + QStringLiteral(" of ") +
                                   names(stops);
            // Equal sizes together with one entry for each stop mean that the walk reached exactly
            // these widgets, with no repeat and no stranger among them.
            QVERIFY2(reached.size() == stops.size(), qPrintable(detail));
            for (QWidget* stop : stops) {
                QVERIFY2(reached.count(stop) == 1, qPrintable(detail));
            }
        };
        for (int i = 0; i < window.tabs->count(); ++i) {
            window.tabs->setCurrentIndex(i);
            check(window.tabs->tabText(i));
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        // The back button can become visible only while its own view is current, so this index
        // must be the place of the video view.
        window.tabs->setCurrentIndex(2);
        video->show_video_details("cached0");
        // Widgets put in a shown layout show from the event loop.
        QTRY_VERIFY(video->detail_area()->findChild<QPushButton*>(QStringLiteral("videoBackButton"))->isVisible());
        // Makes sure that the detail page holds a chart, so that the check after it covers one.
        QVERIFY(video->detail_area()->findChild<kavro::ui::DarkHoverChart*>() != nullptr);
        check(QStringLiteral("video detail"));
        // Lets the background workers finish, with the event loop running, before the window and
        // the environment are destroyed at the end of the slot.
        QTRY_COMPARE_WITH_TIMEOUT(kavro::app::Worker::alive_count(), 0, 20000);
    }

    void dialogs_and_the_launcher_name_their_controls()
    {
        FakeEnvironment env;
        kavro::ui::StartupWindow launcher({});
        kavro::ui::SettingsDialog settings;
        // The callback stands in for opening a link, so no browser is started.
        kavro::ui::AboutDialog about(nullptr, [](const QUrl&) { return true; });
        // The list type is written out because the three pointers have different types and could
        // not be deduced as one.
        for (QWidget* window : std::initializer_list<QWidget*>{&launcher, &settings, &about}) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            const QStringList unnamed = unnamed_widgets(window);
            QVERIFY2(unnamed.isEmpty(),
                     qPrintable(describe(window) + QStringLiteral(": ") + unnamed.join(QStringLiteral(", "))));
        }
        // The dialogs were shown after the launcher and may have become the active window, so it
        // is activated again before its focus is walked.
        QVERIFY(activate(launcher));
        const QList<QWidget*> stops = tab_stops(&launcher);
        const QList<QWidget*> reached = tab_cycle(launcher.open_button(), static_cast<int>(stops.size()) + 1);
        QCOMPARE(reached.size(), stops.size());
    }

    void the_focus_is_ringed()
    {
        FakeEnvironment env;
        kavro::test::write_fresh_caches();
        auto calls = std::make_shared<kavro::test::ViewCalls>();
        MainWindow window(env.creds, kavro::test::counting_views(calls));
        QVERIFY(activate(window));

        QPushButton* refresh = window.dashboard_tab->refresh_button;
        refresh->setFocus(Qt::TabFocusReason);
        kavro::ui::FocusRing* ring = kavro::ui::focus_ring();
        QVERIFY(ring != nullptr);
        // QCOMPARE needs both sides to be of the same pointer type, hence the cast.
        QCOMPARE(ring->widget(), static_cast<QWidget*>(refresh));
        QVERIFY(ring->isVisible());
        // Around the button, outside its own box that its style sheet paints.
        const QRect button = QRect(refresh->mapTo(ring->parentWidget(), QPoint(0, 0)), refresh->size());
        // Both rectangles are in the coordinates of the ring's parent. contains() is also true for
        // equal rectangles, so the next line rules that out.
        QVERIFY(ring->geometry().contains(button));
        QVERIFY(ring->geometry() != button);
        const QImage drawn = ring->grab().toImage();
        // One pixel in from the left edge, at half height, lies on the ring's line. The colour is
        // held to bounds and not to one value: strong blue, limited green.
        const QColor edge = drawn.pixelColor(1, drawn.height() / 2);
        QVERIFY2(edge.blue() > 200 && edge.green() < 160, qPrintable(edge.name()));

        // Where Tab leads does not matter here, only that the ring goes along with the focus.
        QTest::keyClick(refresh, Qt::Key_Tab);
        QCOMPARE(kavro::ui::focus_ring()->widget(), QApplication::focusWidget());

        // A view button with the focus: the ring is its one mark; the button itself looks as
        // it does without the focus.
        QPushButton* view = window.nav_buttons[1];
        // The reference picture has to be taken without the focus. Pending events are handled
        // before each picture so that the change of focus has taken effect.
        view->clearFocus();
        QApplication::processEvents();
        const QImage plain = view->grab().toImage();
        view->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        QCOMPARE(kavro::ui::focus_ring()->widget(), static_cast<QWidget*>(view));
        // grab() paints the button and its children only, so the ring around it is not in the
        // picture and the two images can be compared whole.
        QCOMPARE(view->grab().toImage(), plain);
        QVERIFY(kavro::ui::app_style_sheet().contains(QStringLiteral("QPushButton:focus")));
        QTRY_COMPARE_WITH_TIMEOUT(kavro::app::Worker::alive_count(), 0, 20000);
    }

private:
    // Removes the folder when the test object is destroyed, which is after the last slot.
    QTemporaryDir m_home;
};

// Creates the QApplication that the widgets and qApp need, then runs the slots. The class is
// declared in a .cpp file, so its generated meta-object code has to be included below.
QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
