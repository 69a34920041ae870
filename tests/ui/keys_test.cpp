/*
 * Drives the main window and the launcher with key presses and checks what each shortcut does:
 * switching views, refreshing, leaving a detail, loading more, settings, quit and help. The main
 * window tests write fresh caches, build a window on a fake environment, activate it and send keys
 * to the focused widget. Settings and quit are replaced by counters, so a test can tell how often
 * they were asked for. Background jobs must end before a test's window and environment go away,
 * which is why those tests finish by waiting for the workers.
 */
#include <memory>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "app/workers.h"
#include "presenters/video_intelligence_view_model.h"
#include "store/data_manager.h"
#include "ui/app_style.h"
#include "ui/components/help_button.h"
#include "ui/components/help_popup.h"
#include "ui/components/kpi_card.h"
#include "ui/main_window.h"
#include "ui/main_window_support.h"
#include "ui/main_window_views.h"
#include "ui/shell/startup_window.h"
#include "ui/tabs/channel_insights.h"
#include "ui/tabs/dashboard.h"
#include "ui/tabs/video_card_grid.h"
#include "ui/tabs/video_intelligence.h"

namespace app = kavro::app;

using kavro::test::activate;
using kavro::test::FakeEnvironment;
using kavro::ui::MainWindow;
using kavro::ui::VideoIntelligenceTab;

namespace {

// Runs the event loop until no worker is alive, for at most 20 seconds. It looks at the worker
// count alone, so a test that needs a label or button to change afterwards has to wait for that as
// well.
void wait_for_jobs() { QTRY_COMPARE_WITH_TIMEOUT(kavro::app::Worker::alive_count(), 0, 20000); }

// Presses the key where the keyboard is: at the focused widget, else at the window.
void press(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The focus widget belongs to the whole application, not to `window`: with a dialog in front
    // the key would go there. That is why tests activate their window again after something else
    // has opened.
    QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &window;
    QTest::keyClick(target, key, modifiers);
}

// Shared through a shared_ptr, so the callbacks kept by the window and the test body write and
// read the same numbers, whichever of them goes last.
struct Counts
{
    int settings = 0;
    int quit = 0;
};

// The program's own views, with a counted stand-in for the settings dialog.
kavro::ui::MainWindowViews views_with_settings(const std::shared_ptr<Counts>& counts)
{
    auto views = kavro::ui::default_main_window_views();
    views.settings_dialog = [counts](QWidget* parent) {
        ++counts->settings;
        // The parent and the object name let a test find the dialog with findChild on the window,
        // and see when it is gone.
        auto* dialog = new QDialog(parent);
        dialog->setObjectName(QStringLiteral("settingsStandIn"));
        return dialog;
    };
    return views;
}

}  // namespace

class KeysTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other slots. The scratch home has to be in place first,
    // since the tests write caches.
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        kavro::test::use_scratch_home(m_home);
        // As in the program: the ring follows the focus through every view and detail below.
        kavro::ui::install_focus_ring(*qApp);
    }

    void keys_switch_views_and_are_named_in_tooltips()
    {
        FakeEnvironment env;
        kavro::test::write_fresh_caches();
        auto counts = std::make_shared<Counts>();
        MainWindow window(env.creds, views_with_settings(counts), nullptr, kavro::test::QUICK_TIMINGS);
        QVERIFY(activate(window));

        // In the order of nav_buttons: the name at index i carries the shortcut Ctrl+(i + 1).
        const char* const names[] = {"Dashboard (Ctrl+1)", "Channel Insights (Ctrl+2)", "Video Intelligence (Ctrl+3)",
                                     "Strategy Lab (Ctrl+4)", "History (Ctrl+5)"};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(window.nav_buttons[static_cast<std::size_t>(i)]->toolTip(), QString::fromLatin1(names[i]));
        }
        QCOMPARE(window.dashboard_tab->refresh_button->toolTip(), QStringLiteral("Refresh all data (F5, Ctrl+R)"));
        auto* video = qobject_cast<VideoIntelligenceTab*>(window.video_intelligence_tab);
        QVERIFY(video != nullptr);
        QCOMPARE(video->load_more_button()->toolTip(), QStringLiteral("Load more videos (Ctrl+L)"));

        // No two neighbouring entries are the same view, so from the second press on a key that
        // did nothing would leave the wrong index. The jumps also go out of order, which a plain
        // "next view" would fail.
        const std::pair<Qt::Key, int> switches[] = {
            {Qt::Key_2, 1}, {Qt::Key_4, 3}, {Qt::Key_5, 4}, {Qt::Key_3, 2}, {Qt::Key_1, 0}};
        for (const auto& [key, index] : switches) {
            press(window, key, Qt::ControlModifier);
            QCOMPARE(window.tabs->currentIndex(), index);
            QVERIFY(window.nav_buttons[static_cast<std::size_t>(index)]->isChecked());
        }
        wait_for_jobs();
    }

    void refresh_keys_start_one_run_at_a_time()
    {
        FakeEnvironment env;
        kavro::test::write_fresh_caches();
        auto counts = std::make_shared<Counts>();
        MainWindow window(env.creds, views_with_settings(counts), nullptr, kavro::test::QUICK_TIMINGS);
        QVERIFY(activate(window));

        press(window, Qt::Key_F5);
        QCOMPARE(window.refresh_state(), MainWindow::RefreshState::Running);
        // Kept to compare by address: if the second key started another run with its own dialog,
        // the pointer would differ.
        const auto* first_dialog = window.refresh_dialog();
        QVERIFY(first_dialog != nullptr);
        // The button is disabled while the run goes on; the second key is ignored as a click would be.
        QVERIFY(activate(window));
        press(window, Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(window.refresh_dialog(), first_dialog);
        QTRY_COMPARE_WITH_TIMEOUT(window.refresh_state(), MainWindow::RefreshState::Idle, 20000);

        // The key works only while the button is enabled, so the idle state alone is not enough to
        // wait for before the next press.
        QTRY_VERIFY_WITH_TIMEOUT(window.dashboard_tab->refresh_button->isEnabled(), 10000);
        QVERIFY(activate(window));
        press(window, Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(window.refresh_state(), MainWindow::RefreshState::Running);
        QTRY_COMPARE_WITH_TIMEOUT(window.refresh_state(), MainWindow::RefreshState::Idle, 20000);
        wait_for_jobs();
    }

    void back_keys_leave_a_videos_detail()
    {
        FakeEnvironment env;
        kavro::test::write_fresh_caches();
        kavro::store::save_video_28d_cache("cached0", {});
        auto counts = std::make_shared<Counts>();
        MainWindow window(env.creds, views_with_settings(counts), nullptr, kavro::test::QUICK_TIMINGS);
        QVERIFY(activate(window));
        auto* video = qobject_cast<VideoIntelligenceTab*>(window.video_intelligence_tab);
        // The cards arrive through the event loop after the window is built, so their count has to
        // be waited for.
        QTRY_VERIFY(video->card_count() > 0);

        for (const auto& [key, modifiers] : {std::pair{Qt::Key_Escape, Qt::KeyboardModifiers(Qt::NoModifier)},
                                             std::pair{Qt::Key_Left, Qt::KeyboardModifiers(Qt::AltModifier)}}) {
            // Each round starts by bringing the video view to the front, because the back keys
            // leave the detail alone while another view is shown, as the end of this test checks.
            press(window, Qt::Key_3, Qt::ControlModifier);
            video->show_video_details("cached0");
            QVERIFY(video->current_video_id().has_value());
            auto* back = video->detail_area()->findChild<QPushButton*>(QStringLiteral("videoBackButton"));
            QVERIFY(back != nullptr);
            QCOMPARE(back->toolTip(), QStringLiteral("Back to the list (Esc, Alt+Left)"));
            press(window, key, modifiers);
            QVERIFY(!video->current_video_id().has_value());
            QVERIFY(video->detail_area()->isHidden());
        }

        // Another view in front: the detail stays open behind it.
        video->show_video_details("cached0");
        press(window, Qt::Key_1, Qt::ControlModifier);
        press(window, Qt::Key_Escape);
        QVERIFY(video->current_video_id().has_value());
        wait_for_jobs();
    }

    // Enter on a card opens its detail with the focus on Back; Escape or Back comes back to
    // the grid with the focus on that card.
    void the_keyboard_goes_into_a_card_and_back_to_it()
    {
        FakeEnvironment env;
        kavro::test::write_fresh_caches();
        auto counts = std::make_shared<Counts>();
        MainWindow window(env.creds, views_with_settings(counts), nullptr, kavro::test::QUICK_TIMINGS);
        QVERIFY(activate(window));
        auto* video = qobject_cast<VideoIntelligenceTab*>(window.video_intelligence_tab);
        // The test moves from row 0 to row 1, so there must be more than one card to move between.
        QTRY_VERIFY(video->card_count() > 2);
        // Both ways back go through the same steps: first Escape, then Space on the Back button.
        for (const bool by_escape : {true, false}) {
            press(window, Qt::Key_3, Qt::ControlModifier);
            auto* grid = video->card_view();
            grid->setFocus(Qt::TabFocusReason);
            // Starting at row 0 and moving right to row 1 makes the last check count: a grid that
            // merely reset itself to the first card would fail it.
            grid->setCurrentIndex(video->card_model()->index(0));
            QTest::keyClick(grid, Qt::Key_Right);
            QCOMPARE(grid->currentIndex().row(), 1);
            QTest::keyClick(grid, Qt::Key_Return);
            QVERIFY(video->current_video_id().has_value());
            // The button may not exist yet right after Return, so the pointer is tested before its
            // visibility, and both are tried again until they hold.
            QTRY_VERIFY(video->back_button() != nullptr && video->back_button()->isVisible());
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(video->back_button()));
            if (by_escape) {
                press(window, Qt::Key_Escape);
            } else {
                QTest::keyClick(video->back_button(), Qt::Key_Space);
            }
            QVERIFY(!video->current_video_id().has_value());
            // QCOMPARE wants both sides of one type, hence the cast to QWidget*. There is no wait
            // here: the focus must be back on the grid as soon as the key has been handled.
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(grid));
            QCOMPARE(grid->currentIndex().row(), 1);
        }
        wait_for_jobs();
    }

    void load_more_key_acts_as_the_enabled_button()
    {
        FakeEnvironment env;
        kavro::test::write_fresh_caches();
        auto counts = std::make_shared<Counts>();
        kavro::ui::MainWindowViews views = views_with_settings(counts);
        // Copied before `views` is moved into the window; the test needs this handle later to drop
        // the reading that the views share.
        const auto snapshots = views.video_snapshots;
        MainWindow window(env.creds, std::move(views), nullptr, kavro::test::QUICK_TIMINGS);
        QVERIFY(activate(window));
        auto* video = qobject_cast<VideoIntelligenceTab*>(window.video_intelligence_tab);
        QTRY_VERIFY(video->card_count() > 0);
        QVERIFY(video->load_more_button()->isEnabled());

        press(window, Qt::Key_L, Qt::ControlModifier);
        // Checked straight after the key, before events run: the button must change its text and
        // disable itself at once, so that a second press finds it disabled.
        QCOMPARE(video->load_more_button()->text(), QString::fromUtf8(kavro::presenters::LOAD_MORE_LOADING_TEXT));
        QVERIFY(!video->load_more_button()->isEnabled());
        wait_for_jobs();
        QTRY_VERIFY_WITH_TIMEOUT(
            video->load_more_button()->text() != QString::fromUtf8(kavro::presenters::LOAD_MORE_LOADING_TEXT), 10000);

        // With every upload shown the button is disabled, and so is the key.
        kavro::store::save_recent_videos_cache(kavro::test::sample_videos(3), std::nullopt);
        // The views share one reading of the cache; a changed file is read again once it is dropped.
        snapshots->invalidate();
        // Makes the button settle its state anew from the three videos just saved. Despite the
        // method's name it ends up disabled, because there is nothing more to load.
        video->set_load_more_idle();
        QVERIFY(!video->load_more_button()->isEnabled());
        QVERIFY(activate(window));
        press(window, Qt::Key_L, Qt::ControlModifier);
        // Compared at once instead of waited for: a wait would let a wrongly started job finish
        // unnoticed.
        QCOMPARE(kavro::app::Worker::alive_count(), 0);
        wait_for_jobs();
    }

    void settings_quit_and_help_keys()
    {
        FakeEnvironment env;
        kavro::test::write_fresh_caches();
        auto counts = std::make_shared<Counts>();
        MainWindow window(env.creds, views_with_settings(counts), nullptr, kavro::test::QUICK_TIMINGS);
        // Ctrl+Q now adds to a counter, so the test goes on running after the key.
        window.quit_application = [counts] { ++counts->quit; };
        QVERIFY(activate(window));

        press(window, Qt::Key_Comma, Qt::ControlModifier);
        QCOMPARE(counts->settings, 1);
        auto* dialog = window.findChild<QDialog*>(QStringLiteral("settingsStandIn"));
        QVERIFY(dialog != nullptr);
        QVERIFY(dialog->isVisible());
        // Open already: brought forward, not built again.
        QVERIFY(activate(window));
        press(window, Qt::Key_Comma, Qt::ControlModifier);
        QCOMPARE(counts->settings, 1);
        dialog->close();
        // Closing must also remove the dialog from the window's children. The check is repeated
        // while events run, so a deferred deletion gets its turn.
        QTRY_VERIFY(window.findChild<QDialog*>(QStringLiteral("settingsStandIn")) == nullptr);

        QVERIFY(activate(window));
        press(window, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(counts->quit, 1);

        // F1 on a focused "?" shows its text; elsewhere the first "?" of the view shown.
        kavro::ui::HelpPopup* popup = kavro::ui::get_help_popup();
        // Hidden before each key under test, so that a visible popup can only come from that key.
        popup->hide();
        window.dashboard_tab->stability_card->help_btn->setFocus(Qt::TabFocusReason);
        press(window, Qt::Key_F1);
        QVERIFY(popup->isVisible());
        QCOMPARE(popup->label->text(), window.dashboard_tab->stability_card->help_btn->help_text());
        popup->hide();

        press(window, Qt::Key_2, Qt::ControlModifier);
        // A navigation button is not a "?", so F1 has to fall back to the view in front: its first
        // card, not the dashboard's.
        window.nav_buttons[1]->setFocus(Qt::TabFocusReason);
        press(window, Qt::Key_F1);
        QVERIFY(popup->isVisible());
        QCOMPARE(popup->label->text(), window.channel_tab->cards[0]->help_btn->help_text());
        // Esc puts the popup away.
        press(window, Qt::Key_Escape);
        QVERIFY(!popup->isVisible());
        wait_for_jobs();
    }

    // Uses a bare window with two help buttons and a plain one, so the behaviour comes from the
    // help button itself and not from the main window's shortcuts.
    void space_on_a_help_button_shows_its_text_until_the_focus_leaves()
    {
        QWidget window;
        auto* help = new kavro::ui::InstantHelpButton(&window, QStringLiteral("What the floor means."));
        auto* other = new QPushButton(QStringLiteral("Other"), &window);
        other->move(0, 40);
        auto* silent = new kavro::ui::InstantHelpButton(&window);
        silent->move(0, 80);
        QVERIFY(activate(window));
        kavro::ui::HelpPopup* popup = kavro::ui::get_help_popup();
        popup->hide();

        help->setFocus(Qt::TabFocusReason);
        press(window, Qt::Key_Space);
        QVERIFY(popup->isVisible());
        QCOMPARE(popup->label->text(), QStringLiteral("What the floor means."));
        // The plain button is there to take the focus; the popup must hide in the same call, with
        // no event loop in between.
        other->setFocus(Qt::TabFocusReason);
        QVERIFY(!popup->isVisible());

        // A "?" without a text shows nothing.
        silent->setFocus(Qt::TabFocusReason);
        press(window, Qt::Key_Space);
        QVERIFY(!popup->isVisible());
        // The return value tells the caller that there was no text to show.
        QVERIFY(!silent->show_help());
    }

    void launcher_enter_opens_the_dashboard()
    {
        QStringList opened;
        kavro::ui::StartupWindow launcher(
            [&opened](const QString& tab, kavro::ui::StartupWindow::OnShown, kavro::ui::LoadingDialog* dialog) {
                opened << tab;
                delete dialog;
            });
        int settings = 0;
        launcher.set_settings_dialog_factory([&settings](QWidget*) -> QDialog* {
            ++settings;
            // No dialog is built; the count alone shows that the key reached the factory, and the
            // launcher has to cope with the null.
            return nullptr;
        });
        QVERIFY(activate(launcher));
        // Being the default button is what lets Enter press it from elsewhere in the launcher.
        QVERIFY(launcher.open_button()->isDefault());
        QCOMPARE(launcher.open_button()->toolTip(), QStringLiteral("Open the Dashboard (Return, Enter)"));

        press(launcher, Qt::Key_Comma, Qt::ControlModifier);
        QCOMPARE(settings, 1);
        press(launcher, Qt::Key_Return);
        QCOMPARE(opened, QStringList{QStringLiteral("Dashboard")});
        // The button is disabled for good once pressed; Enter does not open a second window.
        press(launcher, Qt::Key_Enter);
        QCOMPARE(opened.size(), 1);

        press(launcher, Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!launcher.isVisible());
    }

private:
    // The directory is deleted with this object. As a member it outlasts the single tests, which
    // all use the same scratch home.
    QTemporaryDir m_home;
};

QTEST_MAIN(KeysTest)
#include "keys_test.moc"
