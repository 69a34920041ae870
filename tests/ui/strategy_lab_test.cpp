/*
 * Checks the Strategy Lab tab and the panels it is made of, from single setters up to the layout
 * in the real main window. Panel cases feed a StrategyPanel texts or payloads and read its labels
 * back. Tab cases write cache files into a temporary home, then build the tab or call
 * refresh_from_cache, since the tab takes its data from those files. The helpers verify_no_data
 * and verify_populated describe the two states that the cases move between. Saving has to come
 * before the tab is built or refreshed, or it has nothing to read.
 */
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextTable>
#include <QVBoxLayout>

#include "app/refresh_job.h"
#include "config/config.h"
#include "store/data_manager.h"
#include "strategy/strategy_presenter.h"
#include "ui/components/help_button.h"
#include "ui/main_window.h"
#include "ui/main_window_support.h"
#include "ui/main_window_views.h"
#include "ui/tabs/strategy_lab.h"
#include "ui/tabs/strategy_panel.h"

namespace app = kavro::app;

using kavro::ui::StrategyLabTab;
using kavro::ui::StrategyPanel;

namespace {

// The main text of a panel when a cache it needs is missing or has no days.
const QString NO_DATA = QStringLiteral("Insufficient Data");

// 28 consecutive days ending three days ago, with a mid-window spike and a
// rising tail.
std::vector<kavro::model::ChannelDayRow> channel_rows(int days = 28)
{
    std::vector<kavro::model::ChannelDayRow> rows;
    // With 28 days the first is today minus 30 and the last, 27 days on, is today minus 3. With 0
    // days the loop does not run and the result is empty, which one of the no-data rows uses.
    const QDate first = QDate::currentDate().addDays(-3 - days + 1);
    for (int i = 0; i < days; ++i) {
        // Day 12 gives 900 + 420 = 1320 views, and day 13 gives 900 + 455 + 2600 = 3955, the
        // spike. Every seventh day from day 2 gets 300 more, so day 9 has 900 + 315 + 300 = 1515.
        const int views = 900 + 35 * i + (i == 13 ? 2600 : 0) + (i % 7 == 2 ? 300 : 0);
        // The other two numbers use whole division and remainder: day 13 gets 6 + 4 + 25 = 35 and
        // 2 + 1 = 3, while day 12 gets 10 and 2.
        rows.push_back(
            {first.addDays(i).toString(Qt::ISODate).toStdString(), views, 6 + i / 3 + (i == 13 ? 25 : 0), 2 + i % 3});
    }
    return rows;
}

kavro::model::VideoRecord upload(int index, const std::string& title, int days_ago, int views, int subs)
{
    kavro::model::VideoRecord video;
    video.title = title;
    video.views = views;
    // Likes and comments follow from the views by whole division: 5200 views give 208 likes and 32
    // comments.
    video.likes = views / 25;
    video.comments = views / 160;
    video.subscribers_gained = subs;
    // Dates are counted back from today, so the uploads keep the same age whenever the tests run.
    video.publish_date = QDate::currentDate().addDays(-days_ago).toString(Qt::ISODate).toStdString();
    video.video_id = "vid" + std::to_string(index);
    return video;
}

std::vector<kavro::model::VideoRecord> demo_uploads()
{
    // The uploads lie exactly 7 days apart, from 6 to 69 days ago, so they share one weekday. The
    // vlog, the tour and the seed haul have the fewest views and subscribers, which gives the
    // titles a difference to be judged by.
    return {
        upload(1, "How to start a herb garden from scratch (beginner guide)", 6, 5200, 61),
        upload(2, "Top 10 mistakes new gardeners make", 13, 7400, 38),
        upload(3, "Balcony tomato tutorial: week by week", 20, 12800, 140),
        upload(4, "Garden vlog - spring harvest day", 27, 3100, 9),
        upload(5, "How to prune roses the easy way", 34, 9800, 96),
        upload(6, "Top 5 tools under $20", 41, 4500, 14),
        upload(7, "Beginner guide to composting", 48, 11200, 118),
        upload(8, "My garden tour (April)", 55, 2600, 7),
        upload(9, "How to grow peppers indoors", 62, 8700, 71),
        upload(10, "Seed haul and Q&A", 69, 2300, 5),
    };
}

// Every cache path of the program points into a fresh directory for the test's
// lifetime.
class TempHome
{
public:
    TempHome()
        : m_previous(kavro::config::settings())
    {
        // Starts from a copy of the current settings, so everything but the two directories keeps
        // its value.
        kavro::config::Settings settings = m_previous;
        const std::filesystem::path root = m_dir.path().toStdString();
        settings.USER_CONFIG_DIR = root;
        settings.USER_DATA_DIR = root / "data";
        kavro::config::override_settings(settings);
    }
    // The body runs before the members are destroyed, so the old settings are back before
    // QTemporaryDir removes the folder. Declare a TempHome before the tab in a test: locals are
    // destroyed in reverse order, and the tab then goes first.
    ~TempHome() { kavro::config::override_settings(m_previous); }
    // A copy would put the old settings back a second time, at a moment nobody expects.
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

private:
    QTemporaryDir m_dir;
    kavro::config::Settings m_previous;
};

void save_demo_caches()
{
    // Both caches are written because the panels need both: leaving out either one gives the
    // no-data state.
    kavro::store::save_channel_28d_cache(channel_rows());
    kavro::store::save_recent_videos_cache(demo_uploads(), std::string("CURSOR"));
}

// isVisibleTo asks whether the button would show if the panel did, so it works for tabs that are
// never put on screen. Plain isVisible would be false there in any case.
bool help_shown(const StrategyPanel* panel) { return panel->help_btn->isVisibleTo(panel); }

// Reads one column of the first table in a piece of HTML, from top to bottom. Parsing it as a
// document lets the tests compare the text a user sees, with entities resolved, and leaves them
// independent of the markup. Without a table the list is empty.
QStringList cell_column(const QString& html, int column)
{
    QTextDocument document;
    document.setHtml(html);
    QStringList texts;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // A cursor set on a block knows the table around it; for text outside a table this gives
        // null and the search goes on.
        auto* table = qobject_cast<QTextTable*>(QTextCursor(block).currentTable());
        if (table == nullptr) {
            continue;
        }
        for (int row = 0; row < table->rows(); ++row) {
            const QTextTableCell cell = table->cellAt(row, column);
            QTextCursor cursor = cell.firstCursorPosition();
            // Keeping the anchor at the start of the cell and moving the position to its end
            // selects the whole cell text.
            cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
            // No-wrap cells hold their blanks as non-breaking spaces.
            texts << cursor.selectedText().replace(QChar(0x00A0), QLatin1Char(' '));
        }
        // One block inside the table is enough to read it all. Going on would meet the table's
        // other blocks and add the same rows again.
        break;
    }
    return texts;
}

// The full picture of an empty tab: text, chips and help are all gone, so leftovers from earlier
// data are caught. A failed check returns from this helper only; the calling test is marked as
// failed but runs on.
void verify_no_data(const StrategyLabTab& tab)
{
    for (const StrategyPanel* panel : tab.panels()) {
        QCOMPARE(panel->main_label->text(), NO_DATA);
        QCOMPARE(panel->sub_label->text(), QString());
        QVERIFY(panel->chip_texts().isEmpty());
        QCOMPARE(panel->chips_row->count(), 0);
        QVERIFY(!help_shown(panel));
        QVERIFY(panel->help_text().isEmpty());
    }
    // Titles must stay in place when the content is cleared, so the user still sees which panel
    // lacks data.
    QCOMPARE(tab.header_panel->title_label->text(), QStringLiteral("STRATEGY HEADER"));
    QCOMPARE(tab.lab_notes_panel->title_label->text(), QStringLiteral("LAB NOTES"));
}

void verify_populated(const StrategyLabTab& tab)
{
    for (const StrategyPanel* panel : tab.panels()) {
        // The panel's title is the failure message, since the loop alone would not tell which
        // panel went wrong.
        QVERIFY2(panel->main_label->text() != NO_DATA, qPrintable(panel->title_label->text()));
        QVERIFY(help_shown(panel));
    }
    // Every panel but the header always carries chips; the header's depend on the
    // evidence.
    for (const StrategyPanel* panel : {tab.next_video_panel, tab.action_board_panel}) {
        // The layout is counted, not only the list of texts, so a chip that was recorded but not
        // placed is noticed.
        QCOMPARE(panel->chips_row->count(), 2);
    }
    QCOMPARE(tab.next_video_panel->chip_texts(),
             (QStringList{QStringLiteral("Use now"), QStringLiteral("Creator-facing")}));
    QCOMPARE(tab.action_board_panel->main_label->text(), QStringLiteral("What to do next"));
    QCOMPARE(tab.lab_notes_panel->main_label->text(), QStringLiteral("Current lab notes"));
    QVERIFY(!tab.timing_panel->sub_label->text().isEmpty());
}

kavro::strategy::PanelPayload payload_with_actions()
{
    kavro::strategy::PanelPayload payload;
    payload.title = "Action Board";
    payload.main = "What to do next";
    payload.body = kavro::strategy::PanelPayload::Body::ActionItems;
    // The first text carries tags and an ampersand, which would come out as bold text if the panel
    // put it into its rich text without escaping.
    payload.action_items = {{"\u2795", "DO MORE OF", "Repeat <b>tutorials</b> & guides."},
                            {"\U0001F7F0", "HOLD STEADY", "Keep the weekly cadence."},
                            {"\u2714\uFE0F", "TEST NEXT", "Try a Tuesday upload."},
                            {"\u2716\uFE0F", "AVOID RUSHING", "Don't pivot formats yet."}};
    // The empty second chip is there to be dropped.
    payload.chips = {"Actionable", ""};
    payload.help_text = "Board help";
    return payload;
}

}  // namespace

class StrategyLabTest : public QObject
{
    Q_OBJECT

private slots:
    void panel_as_constructed()
    {
        // Only the title is passed, so the checks below pin down the default height, accent and
        // help text.
        StrategyPanel panel(QStringLiteral("Next Video"));
        QCOMPARE(panel.objectName(), QStringLiteral("StrategyPanel"));
        QCOMPARE(panel.minimumHeight(), 120);
        QCOMPARE(panel.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(panel.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
        QVERIFY(panel.styleSheet().contains(QStringLiteral("background: rgba(255,255,255,0.035)")));
        QVERIFY(panel.styleSheet().contains(QStringLiteral("border: 1px solid rgba(126, 63, 242, 0.22)")));
        QVERIFY(panel.styleSheet().contains(QStringLiteral("border-radius: 14px")));
        // The panel puts its title into capitals itself; callers pass it in normal case.
        QCOMPARE(panel.title_label->text(), QStringLiteral("NEXT VIDEO"));
        QCOMPARE(panel.main_label->text(), QStringLiteral("-"));
        QCOMPARE(panel.sub_label->text(), QString());
        QVERIFY(panel.main_label->wordWrap() && panel.sub_label->wordWrap());
        // isHidden tells whether the button was hidden explicitly. This panel is never shown, so a
        // check with isVisible would prove nothing.
        QVERIFY(panel.help_btn->isHidden());
        QCOMPARE(panel.help_btn->size(), QSize(14, 14));
        QCOMPARE(panel.accent_line->height(), 3);
        QCOMPARE(panel.accent_line->maximumHeight(), 3);
        QVERIFY(panel.accent_line->styleSheet().contains(QStringLiteral("background: #7E3FF2")));

        auto* root = qobject_cast<QVBoxLayout*>(panel.layout());
        QVERIFY(root != nullptr);
        // The order is fixed from top to bottom: header row, main text, sub text, spacer, chips,
        // accent line. The spacer takes up spare height and so keeps chips and accent line at the
        // lower edge.
        QCOMPARE(root->count(), 6);
        auto* header_row = qobject_cast<QHBoxLayout*>(root->itemAt(0)->layout());
        QVERIFY(header_row != nullptr);
        QCOMPARE(header_row->itemAt(0)->widget(), panel.title_label);
        QCOMPARE(header_row->itemAt(1)->widget(), static_cast<QWidget*>(panel.help_btn));
        QCOMPARE(root->itemAt(1)->widget(), panel.main_label);
        QCOMPARE(root->itemAt(2)->widget(), panel.sub_label);
        QVERIFY(root->itemAt(3)->spacerItem() != nullptr);
        QCOMPARE(root->itemAt(4)->layout(), panel.chips_row);
        QCOMPARE(root->itemAt(5)->widget(), panel.accent_line);

        // The optional arguments follow the title: minimum height, accent colour and help text. A
        // help text given here must show the button without a later setter call.
        StrategyPanel with_help(QStringLiteral("Timing"), 90, QStringLiteral("rgba(1, 2, 3, 0.5)"),
                                QStringLiteral("Some help"));
        QVERIFY(!with_help.help_btn->isHidden());
        QCOMPARE(with_help.help_btn->help_text(), QStringLiteral("Some help"));
        QCOMPARE(with_help.accent(), QStringLiteral("rgba(1, 2, 3, 0.5)"));
        QVERIFY(with_help.accent_line->styleSheet().contains(QStringLiteral("background: rgba(1, 2, 3, 0.5)")));
    }

    void panel_operations()
    {
        StrategyPanel panel(QStringLiteral("x"));
        panel.set_title(QStringLiteral("Content Lane"));
        QCOMPARE(panel.title_label->text(), QStringLiteral("CONTENT LANE"));

        panel.set_main_text(QString());
        // An empty text becomes a long dash, so the panel never looks blank. It differs from the
        // plain hyphen of a new panel.
        QCOMPARE(panel.main_label->text(), QStringLiteral("\u2014"));
        panel.set_main_text(QStringLiteral("Lead"));
        QCOMPARE(panel.main_label->text(), QStringLiteral("Lead"));

        panel.set_help_text(QStringLiteral("Help"));
        QVERIFY(!panel.help_btn->isHidden());
        QCOMPARE(panel.help_btn->help_text(), QStringLiteral("Help"));
        // The button follows the text both ways: an empty help text hides it again and clears what
        // it held.
        panel.set_help_text(QString());
        QVERIFY(panel.help_btn->isHidden());
        QCOMPARE(panel.help_btn->help_text(), QString());

        panel.add_chip(QStringLiteral("A"));
        // An empty chip is skipped altogether, so A and B end up next to each other.
        panel.add_chip(QString());
        panel.add_chip(QStringLiteral("B"));
        QCOMPARE(panel.chip_texts(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
        // Watches the chip widget itself, because an empty layout alone does not show that the
        // widget was deleted.
        QPointer<QWidget> chip = panel.chips_row->itemAt(0)->widget();
        QVERIFY(chip->styleSheet().contains(QStringLiteral("border-radius: 10px")));
        panel.clear_chips();
        QCOMPARE(panel.chips_row->count(), 0);
        // The layout is empty at once, but the widget may be deleted later from the event loop.
        // QTRY_VERIFY keeps that loop running until the pointer is null or its time is up.
        QTRY_VERIFY(chip.isNull());

        // The arguments are the font sizes of the main and sub text, then their minimum heights:
        // 20 and 12 pixels, 54 and 24.
        panel.set_text_style(20, 12, 54, 24);
        QVERIFY(panel.main_label->styleSheet().contains(QStringLiteral("font-size: 20px")));
        QVERIFY(panel.main_label->styleSheet().contains(QStringLiteral("font-weight: 650")));
        QVERIFY(panel.main_label->styleSheet().contains(QStringLiteral("rgba(255,255,255,0.96)")));
        QVERIFY(panel.sub_label->styleSheet().contains(QStringLiteral("font-size: 12px")));
        QVERIFY(panel.sub_label->styleSheet().contains(QStringLiteral("rgba(255,255,255,0.74)")));
        QCOMPARE(panel.main_label->minimumHeight(), 54);
        QCOMPARE(panel.sub_label->minimumHeight(), 24);

        panel.set_panel_style(QStringLiteral("rgba(9, 9, 9, 0.1)"), QStringLiteral("rgba(8, 8, 8, 0.2)"));
        QVERIFY(panel.styleSheet().contains(QStringLiteral("background: rgba(9, 9, 9, 0.1)")));
        QVERIFY(panel.styleSheet().contains(QStringLiteral("border: 1px solid rgba(8, 8, 8, 0.2)")));
        // The corner radius has to survive, as a new background and border replace the whole style
        // sheet text.
        QVERIFY(panel.styleSheet().contains(QStringLiteral("border-radius: 14px")));
    }

    void payload_bodies()
    {
        StrategyPanel panel(QStringLiteral("x"));
        // The body kind is left at its default, which shows the lines joined by line breaks. The
        // sub text set below must then not appear.
        kavro::strategy::PanelPayload lines;
        lines.title = "Timing";
        lines.main = "";
        lines.lines = {"Day: Tuesday", "Time: No reliable hour-level signal"};
        lines.sub = "ignored";
        lines.chips = {"", "Low"};
        lines.help_text = "Timing help";
        panel.apply_payload(lines);
        QCOMPARE(panel.title_label->text(), QStringLiteral("TIMING"));
        QCOMPARE(panel.main_label->text(), QStringLiteral("\u2014"));
        QCOMPARE(panel.sub_label->textFormat(), Qt::PlainText);
        QCOMPARE(panel.sub_label->text(), QStringLiteral("Day: Tuesday\nTime: No reliable hour-level signal"));
        QCOMPARE(panel.chip_texts(), QStringList{QStringLiteral("Low")});

        // The same panel is used again without clearing, so the payload has to replace all that
        // the one before left: text, format and chips.
        panel.apply_payload(payload_with_actions());
        QCOMPARE(panel.sub_label->textFormat(), Qt::RichText);
        QCOMPARE(cell_column(panel.sub_label->text(), 1),
                 (QStringList{QStringLiteral("DO MORE OF"), QStringLiteral("HOLD STEADY"), QStringLiteral("TEST NEXT"),
                              QStringLiteral("AVOID RUSHING")}));
        QCOMPARE(cell_column(panel.sub_label->text(), 0).first(), QStringLiteral("\u2795"));
        // Markup inside an action's text is shown as written.
        QCOMPARE(cell_column(panel.sub_label->text(), 2).first(), QStringLiteral("Repeat <b>tutorials</b> & guides."));
        QCOMPARE(panel.chip_texts(), QStringList{QStringLiteral("Actionable")});

        kavro::strategy::PanelPayload sub;
        sub.title = "Strategy Header";
        sub.main = "Headline";
        sub.body = kavro::strategy::PanelPayload::Body::Sub;
        sub.sub = "1 < 2";
        panel.apply_payload(sub);
        // The format has to go back from rich to plain text. Left as rich, the < in "1 < 2" could
        // be read as markup.
        QCOMPARE(panel.sub_label->textFormat(), Qt::PlainText);
        QCOMPARE(panel.sub_label->text(), QStringLiteral("1 < 2"));
        QVERIFY(panel.chip_texts().isEmpty());
        // This payload has no help text, so the button that the board's payload had shown must be
        // hidden again.
        QVERIFY(panel.help_btn->isHidden());
    }

    void view_layout_and_looks()
    {
        // Nothing is saved here, so layout and styles are checked on a tab without data and do not
        // depend on a payload.
        TempHome home;
        StrategyLabTab tab(nullptr);
        QCOMPARE(tab.credentials(), nullptr);
        QCOMPARE(tab.title_label->text(), QStringLiteral("Strategy Lab"));
        QVERIFY(tab.title_label->styleSheet().contains(QStringLiteral("font-size: 28px")));
        QVERIFY(tab.styleSheet().contains(QStringLiteral("#121212")));

        QVBoxLayout* root = tab.content_layout();
        QCOMPARE(root->contentsMargins(), QMargins(12, 4, 12, 4));
        QCOMPARE(root->itemAt(0)->widget(), tab.title_label);
        QCOMPARE(root->itemAt(1)->widget(), static_cast<QWidget*>(tab.header_panel));
        QCOMPARE(root->itemAt(2)->layout(), tab.tiles_grid);
        QCOMPARE(root->itemAt(3)->layout(), tab.bottom_grid);
        // The panels keep their natural height; a tall window's extra room goes below them.
        QCOMPARE(root->stretch(2), 0);
        QCOMPARE(root->stretch(3), 0);
        QVERIFY(root->itemAt(4)->spacerItem() != nullptr);
        // Only the spacer has a stretch factor, so it takes the spare height while the two grids
        // above it stay at 0.
        QCOMPARE(root->stretch(4), 1);

        const StrategyPanel* tiles[] = {tab.next_video_panel, tab.content_lane_panel, tab.timing_panel,
                                        tab.channel_mode_panel};
        for (int column = 0; column < 4; ++column) {
            QCOMPARE(tab.tiles_grid->itemAtPosition(0, column)->widget(), static_cast<const QWidget*>(tiles[column]));
            // Equal stretch gives the four tiles equal shares of the width.
            QCOMPARE(tab.tiles_grid->columnStretch(column), 1);
        }
        int row = 0;
        int column = 0;
        int row_span = 0;
        int column_span = 0;
        tab.bottom_grid->getItemPosition(tab.bottom_grid->indexOf(tab.action_board_panel), &row, &column, &row_span,
                                         &column_span);
        // The board starts in column 0 and spans 3 columns; the notes start in column 3 and span
        // 2. Together they fill 3 + 2 = 5 columns, a split of three fifths to two fifths if the
        // columns are equally wide.
        QCOMPARE(QList<int>({row, column, row_span, column_span}), QList<int>({0, 0, 1, 3}));
        tab.bottom_grid->getItemPosition(tab.bottom_grid->indexOf(tab.lab_notes_panel), &row, &column, &row_span,
                                         &column_span);
        QCOMPARE(QList<int>({row, column, row_span, column_span}), QList<int>({0, 3, 1, 2}));
        QCOMPARE(tab.bottom_grid->columnCount(), 5);
        QCOMPARE(tab.lab_notes_panel->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);

        // The expected appearance of one panel. The last two fields are the font sizes of its main
        // and sub text in pixels.
        struct Look
        {
            const StrategyPanel* panel;
            int min_height;
            const char* accent;
            const char* background;
            int main_px;
            int sub_px;
        };
        // The tiles share one accent colour that fades from left to right: 0.92, 0.76, 0.56, 0.42.
        // The lab notes stand apart in green.
        const Look looks[] = {
            {tab.header_panel, 112, "#7E3FF2", "rgba(126, 63, 242, 0.08)", 20, 12},
            {tab.next_video_panel, 172, "rgba(126, 63, 242, 0.92)", "rgba(255,255,255,0.04)", 12, 11},
            {tab.content_lane_panel, 172, "rgba(126, 63, 242, 0.76)", "rgba(255,255,255,0.035)", 12, 11},
            {tab.timing_panel, 172, "rgba(126, 63, 242, 0.56)", "rgba(255,255,255,0.035)", 12, 11},
            {tab.channel_mode_panel, 172, "rgba(126, 63, 242, 0.42)", "rgba(255,255,255,0.035)", 12, 11},
            {tab.action_board_panel, 200, "#7E3FF2", "rgba(255,255,255,0.035)", 16, 11},
            {tab.lab_notes_panel, 200, "rgba(80, 200, 120, 0.70)", "rgba(80, 200, 120, 0.04)", 16, 11},
        };
        for (const Look& look : looks) {
            const QString name = look.panel->title_label->text();
            QVERIFY2(look.panel->minimumHeight() == look.min_height, qPrintable(name));
            QCOMPARE(look.panel->accent(), QString::fromUtf8(look.accent));
            // The key is part of the searched text, so the same colour used for a border does not
            // satisfy the check.
            QVERIFY2(
                look.panel->styleSheet().contains(QStringLiteral("background: ") + QString::fromUtf8(look.background)),
                qPrintable(name));
            QVERIFY2(look.panel->main_label->styleSheet().contains(QStringLiteral("font-size: %1px").arg(look.main_px)),
                     qPrintable(name));
            QVERIFY2(look.panel->sub_label->styleSheet().contains(QStringLiteral("font-size: %1px").arg(look.sub_px)),
                     qPrintable(name));
        }
        QVERIFY(tab.lab_notes_panel->sub_label->styleSheet().contains(QStringLiteral("monospace")));
        QVERIFY(tab.lab_notes_panel->sub_label->styleSheet().contains(QStringLiteral("rgba(160, 220, 160, 0.85)")));
    }

    // At the main window's smallest size the whole lab shows, its bottom row's
    // chips included, without scrolling.
    void fits_the_smallest_window()
    {
        // The fake service's channel, the demo's: texts of the length a real one has.
        kavro::test::FakeEnvironment env;
        // The refresh has to run before the window is built, because the tab fills itself from the
        // caches when it is constructed.
        kavro::app::run_refresh_job(*env.creds, kavro::config::video_page_size(), {});
        kavro::ui::MainWindow window(nullptr, kavro::ui::default_main_window_views());
        window.resize(window.minimumSize());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.nav_buttons[3]->click();
        // Lets pending layout events run after the page change; positions read earlier could be
        // those of the old layout.
        QCoreApplication::processEvents();
        auto* lab = qobject_cast<StrategyLabTab*>(window.strategy_lab_tab);
        QVERIFY(lab != nullptr);
        // The window must really have this size. Had its contents forced it to grow, the checks
        // below would pass without proving anything about the smallest size.
        QCOMPARE(window.size(), QSize(1280, 720));
        // A maximum of 0 means that the scroll bar has nowhere to go: the content is no taller
        // than the viewport.
        QCOMPARE(lab->scroll_area->verticalScrollBar()->maximum(), 0);
        const QWidget* viewport = lab->scroll_area->viewport();
        for (const StrategyPanel* panel : lab->panels()) {
            for (const QLabel* chip : panel->findChildren<QLabel*>()) {
                // Chips are ordinary labels, so they are picked out by their text. Empty labels
                // are skipped because they have nothing to show.
                if (!panel->chip_texts().contains(chip->text()) || chip->text().isEmpty()) {
                    continue;
                }
                // Chip positions are relative to their own panel. Mapping them to the viewport
                // puts them on the same scale as its rectangle, and contains() then fails for a
                // chip that is cut off even in part.
                const QRect in_view(chip->mapTo(viewport, QPoint(0, 0)), chip->size());
                QVERIFY2(viewport->rect().contains(in_view), qPrintable(chip->text()));
            }
            const QRect panel_in_view(panel->mapTo(viewport, QPoint(0, 0)), panel->size());
            QVERIFY2(viewport->rect().contains(panel_in_view), qPrintable(panel->title_label->text()));
        }
    }

    void no_data_states_data()
    {
        // Each row takes away one thing the panels need and keeps the rest. The 28 in the first
        // row has no effect, since no channel cache is written there.
        QTest::addColumn<bool>("channel");
        QTest::addColumn<int>("channel_days");
        QTest::addColumn<bool>("uploads");
        QTest::addRow("no channel cache") << false << 28 << true;
        QTest::addRow("channel series with no days") << true << 0 << true;
        QTest::addRow("no uploads cache") << true << 28 << false;
    }

    void no_data_states()
    {
        QFETCH(bool, channel);
        QFETCH(int, channel_days);
        QFETCH(bool, uploads);
        TempHome home;
        if (channel) {
            // With 0 days a cache file is still saved, so this covers a series that exists but is
            // empty, as opposed to a missing one.
            kavro::store::save_channel_28d_cache(channel_rows(channel_days));
        }
        if (uploads) {
            kavro::store::save_recent_videos_cache(demo_uploads());
        }
        // Built after the files are in place: the constructor reads them, and the case makes no
        // call to refresh.
        StrategyLabTab tab(nullptr);
        verify_no_data(tab);
    }

    void data_then_no_data_clears_everything()
    {
        TempHome home;
        save_demo_caches();
        StrategyLabTab tab(nullptr);
        verify_populated(tab);
        // The file disappears while the tab still shows its data. The refresh must clear the
        // panels and not leave old advice standing.
        std::filesystem::remove(kavro::config::recent_videos_cache_path());
        tab.refresh_from_cache();
        verify_no_data(tab);
    }

    void empty_uploads_list_fills_the_panels()
    {
        TempHome home;
        kavro::store::save_channel_28d_cache(channel_rows());
        // A saved empty list is not the same as a missing file: the channel data alone is enough
        // to fill the panels, with careful wording where the uploads would give the answer.
        kavro::store::save_recent_videos_cache({});
        StrategyLabTab tab(nullptr);
        verify_populated(tab);
        const QStringList timing = tab.timing_panel->sub_label->text().split(QLatin1Char('\n'));
        // A failed QVERIFY leaves the test, so the two at() calls below never reach past the end
        // of the list.
        QVERIFY(timing.size() >= 2);
        QCOMPARE(timing.at(0), QStringLiteral("Day: No clear signal yet"));
        QCOMPARE(timing.at(1), QStringLiteral("Time: No reliable hour-level signal"));
    }

    // A tall window leaves its extra room below the panels: each keeps the height its texts
    // need, and the panels of one row share one height.
    void panels_keep_their_natural_height_in_a_tall_window()
    {
        TempHome home;
        save_demo_caches();
        StrategyLabTab tab(nullptr);
        // At 2000 pixels the window is much taller than the lab needs, so panels that stretched
        // would show it clearly.
        tab.resize(1600, 2000);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        QCoreApplication::processEvents();
        const StrategyPanel* tiles[] = {tab.next_video_panel, tab.content_lane_panel, tab.timing_panel,
                                        tab.channel_mode_panel};
        int natural = 0;
        for (const StrategyPanel* tile : tiles) {
            // The first tile is the measure for the row, so one comparison per tile shows that
            // they share a height.
            QCOMPARE(tile->height(), tiles[0]->height());
            // Wrapped text gets taller as the tile gets narrower, so the height is asked for at
            // the tile's present width. A panel that gives no such height falls back to its size
            // hint. The largest value counts, since the tallest tile sets the height of the row.
            natural = std::max(natural, tile->heightForWidth(tile->width()) > 0 ? tile->heightForWidth(tile->width())
                                                                                : tile->sizeHint().height());
        }
        // Two pixels are allowed for rounding in the layout.
        QVERIFY2(tiles[0]->height() <= natural + 2, qPrintable(QString::number(tiles[0]->height())));
        QCOMPARE(tab.action_board_panel->height(), tab.lab_notes_panel->height());
        // The lower edge of the notes within the scrolled content: its top, mapped to the content
        // widget, plus its height. Staying under 1200 in a window of 2000 shows that the spare
        // room is below the panels.
        const int bottom = tab.lab_notes_panel->mapTo(tab.scroll_area->widget(), QPoint(0, 0)).y() +
                           tab.lab_notes_panel->height();
        QVERIFY2(bottom < 1200, qPrintable(QString::number(bottom)));
    }

    void action_board_rows_top_to_bottom()
    {
        TempHome home;
        save_demo_caches();
        StrategyLabTab tab(nullptr);
        QCOMPARE(tab.action_board_panel->sub_label->textFormat(), Qt::RichText);
        // The board sums the panels up: its first point is the Next Video tile's sentence, and it
        // keeps all four points.
        const QString next_video = tab.next_video_panel->main_label->text();
        // The sentence is taken from the tile at run time, so the check holds for whatever wording
        // the demo data leads to, as long as both panels agree.
        QVERIFY(cell_column(tab.action_board_panel->sub_label->text(), 2).contains(next_video));
        QCOMPARE(cell_column(tab.action_board_panel->sub_label->text(), 1),
                 (QStringList{QStringLiteral("DO MORE OF"), QStringLiteral("HOLD STEADY"), QStringLiteral("TEST NEXT"),
                              QStringLiteral("AVOID RUSHING")}));
        QCOMPARE(tab.action_board_panel->chip_texts(),
                 (QStringList{QStringLiteral("Actionable"), QStringLiteral("Next uploads")}));
        // The blanks after the key pad it to a column, which lines up because the notes use a
        // monospace font.
        QVERIFY(tab.lab_notes_panel->sub_label->text().startsWith(QStringLiteral("Top pattern       ")));
    }

    void refresh_after_no_data_restores_the_panels()
    {
        TempHome home;
        StrategyLabTab tab(nullptr);
        // Confirms the empty start, so the filled panels below can come only from the refresh.
        verify_no_data(tab);
        save_demo_caches();
        // The same tab object is used throughout: new caches must show after a refresh, without
        // building the tab again.
        tab.refresh_from_cache();
        verify_populated(tab);
        for (const StrategyPanel* panel : tab.panels()) {
            QVERIFY2(!panel->sub_label->text().isEmpty(), qPrintable(panel->title_label->text()));
            // The header is left out because it may rightly have no chips, depending on the data.
            if (panel != tab.header_panel) {
                QVERIFY2(!panel->chip_texts().isEmpty(), qPrintable(panel->title_label->text()));
            }
        }
    }
};

// Starts a QApplication and runs the private slots in the order they are declared; a slot whose
// name ends in _data only supplies rows to its partner.
QTEST_MAIN(StrategyLabTest)
#include "strategy_lab_test.moc"
