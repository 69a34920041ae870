/*
 * Exercises the video tab as a user meets it: each test writes a small cache to disk, builds the
 * tab, loads it, and then checks what is drawn, focused, fetched or stored. The helpers at the top
 * build records, days and snapshots, and turn card rectangles into view coordinates. Every test
 * gets its own data directory through overridden settings, so the cache must be written before
 * load_videos() or show_video_details() reads it. Tests that need a network start a local fake
 * Google service first and point the settings at it. Results of background jobs and downloads are
 * awaited by polling, and a short extra wait follows where something must not happen.
 */
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QCategoryAxis>
#include <QDate>
#include <QDateTime>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineSeries>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmap>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include "app/workers.h"
#include "auth/credentials.h"
#include "base/timestamps.h"
#include "config/config.h"
#include "engines/growth_history.h"
#include "fake_google/fake_google_service.h"
#include "model/youtube_records.h"
#include "net/http_client.h"
#include "presenters/history_view_model.h"
#include "presenters/video_intelligence_view_model.h"
#include "store/cache_payload.h"
#include "store/data_manager.h"
#include "store/history_database.h"
#include "support/fake_credentials.h"
#include "ui/app_style.h"
#include "ui/charts.h"
#include "ui/components/growth_chart.h"
#include "ui/tabs/strategy_lab.h"
#include "ui/tabs/strategy_panel.h"
#include "ui/tabs/video_card_grid.h"
#include "ui/tabs/video_intelligence.h"

using kavro::ui::DarkHoverChart;
using kavro::ui::VideoIntelligenceTab;

namespace {

// Written as UTF-8 bytes, so the text does not depend on the encoding the compiler assumes for
// this source. It is expected both in the footer text and as the value of a reading that cannot be
// given.
const QString EM_DASH = QString::fromUtf8("\xE2\x80\x94");

using Videos = std::vector<kavro::model::VideoRecord>;

// The age is counted from today, so the expected "20d old" holds on whatever day the tests run.
// All records share the same figures; a test that needs a best video or a small one changes the
// views afterwards. Without a thumb the address is empty, and the card then asks for no picture.
kavro::model::VideoRecord video_record(const std::string& id, const std::string& title, const std::string& thumb = "")
{
    kavro::model::VideoRecord video;
    video.title = title;
    video.views = 5000;
    video.likes = 250;
    video.comments = 40;
    video.subscribers_gained = 20;
    video.publish_date = QDate::currentDate().addDays(-20).toString(Qt::ISODate).toStdString();
    video.video_id = id;
    video.thumbnail_url = thumb;
    return video;
}

// Ids and titles depend on the position alone, so a longer list starts with the same records as a
// shorter one: videos(9) is videos(6) plus vid6 to vid8. The append test depends on that.
Videos videos(int count)
{
    Videos list;
    for (int i = 0; i < count; ++i) {
        list.push_back(video_record("vid" + std::to_string(i), "Video " + std::to_string(i)));
    }
    return list;
}

// 28 rows of the current window; day i has views 100 + i.
std::vector<kavro::model::VideoDayRow> window_rows(int days_back = 0)
{
    std::vector<kavro::model::VideoDayRow> rows;
    // A positive days_back moves the whole window into the past; 1 gives the days as they would
    // have been cached yesterday, which the tab must treat as out of date.
    const auto window = kavro::presenters::detail_window(QDate::currentDate().addDays(-days_back));
    for (std::size_t i = 0; i < window.size(); ++i) {
        // The cast is needed because braces do not allow a narrowing from size_t to int. With 28
        // days the views run from 100 to 127, so a day can be told from its value.
        rows.push_back({window[i].toString(Qt::ISODate).toStdString(), 100 + static_cast<int>(i), 10, 1});
    }
    return rows;
}

// A missing label gives a text that names it, so a comparison fails with a readable message
// instead of dereferencing null, and a polling check can go on until the label appears.
QString label_text(const QWidget* parent, const char* name)
{
    const auto* label = parent->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing %1>").arg(QString::fromLatin1(name));
}

// 28 days of channel figures ending three days ago, enough for the Strategy Lab.
std::vector<kavro::model::ChannelDayRow> channel_rows()
{
    std::vector<kavro::model::ChannelDayRow> rows;
    // Day 0 is 30 days back and day 27 is 3 days back, which makes the 28 days end three days ago.
    const QDate first = QDate::currentDate().addDays(-30);
    for (int i = 0; i < 28; ++i) {
        // The second figure uses integer division, so it rises by one every three days, from 6 to
        // 6 + 27 / 3 = 15, while the first climbs evenly from 900 to 900 + 35 * 27 = 1845.
        rows.push_back({first.addDays(i).toString(Qt::ISODate).toStdString(), 900 + 35 * i, 6 + i / 3, 2});
    }
    return rows;
}

// A card's place on the grid's viewport, in the grid view's own coordinates.
QRect card_in_view(const VideoIntelligenceTab& tab, int row)
{
    // card_rect() is relative to the viewport, which can sit inside the view by the width of a
    // frame or margin. Adding the viewport's position makes the result comparable with the view's
    // width and with its scroll bar.
    return tab.card_view()->card_rect(row).translated(tab.card_view()->viewport()->pos());
}

// Clicks a card where a user would.
void click_card(const VideoIntelligenceTab& tab, int row)
{
    // The event goes to the viewport, so the rectangle is used without the shift that
    // card_in_view() adds.
    QTest::mouseClick(tab.card_view()->viewport(), Qt::LeftButton, {}, tab.card_view()->card_rect(row).center());
}

// Counts what reached the fake service by path, so requests to the analytics address do not
// disturb the figure. A download that was queued but never sent is not counted either.
int thumbnail_requests(const kavro::fake_google::FakeGoogleService& service)
{
    int count = 0;
    for (const auto& request : service.requests()) {
        count += request.path.startsWith(QStringLiteral("/vi/")) ? 1 : 0;
    }
    return count;
}

// The thumbnail store is asked by address, not by row, so tests go from a row to its address
// first.
QString thumbnail_url(const VideoIntelligenceTab& tab, int row)
{
    return QString::fromStdString(tab.card(row).thumbnail_url);
}

// Nine earlier uploads snapshotted at 0 and 100 hours, and "fresh" at 5, 10 and 25 hours with a
// retitle: enough for a verdict and a rank. "quiet" is cached with no snapshot at all.
void install_growth_history()
{
    const QDateTime published(QDate(2024, 5, 1), QTime(0, 0), QTimeZone::utc());
    // Gives the stamp of a snapshot taken some hours after a moment. The moment is in UTC and is
    // turned into local time before it is formatted, so the stamp names the right instant in any
    // time zone; 5.0 hours become 18000 seconds.
    const auto stamp_after = [](const QDateTime& from, double hours) {
        const QDateTime at = from.addSecs(static_cast<qint64>(hours * 3600.0)).toLocalTime();
        return kavro::base::format_local_timestamp(kavro::base::Moment{at, 0});
    };
    // Replaces the relative date of video_record() with a fixed moment, stored both as a date and
    // as a full UTC time. Snapshot ages in hours make sense only against that exact time.
    const auto upload = [](const std::string& id, const QDateTime& at, std::int64_t views, const std::string& title) {
        auto video = video_record(id, title);
        video.views = views;
        video.publish_date = at.date().toString(Qt::ISODate).toStdString();
        video.published_at = at.toString(Qt::ISODate).toStdString();
        return video;
    };
    std::vector<kavro::model::VideoSnapshot> snapshots;
    // Each earlier upload was published ten days before the one with the next lower number and
    // ends with its own total: old3 appears 30 days before "fresh" and goes from 30 views to 3000
    // at hour 100. The spread of 1000 to 9000 gives a rank something to order.
    for (int i = 1; i <= 9; ++i) {
        const QDateTime at = published.addDays(-10 * i);
        auto video = upload("old" + std::to_string(i), at, 10 * i, "Old " + std::to_string(i));
        snapshots.push_back({stamp_after(at, 0.0), video});
        video.views = 1000 * i;
        snapshots.push_back({stamp_after(at, 100.0), video});
    }
    // Views go 40, 60, 1000 at hours 5, 10 and 25. The title differs between the first two
    // snapshots, so the history holds one retitle, seen somewhere between hours 5 and 10.
    auto fresh = upload("fresh", published, 40, "First title");
    snapshots.push_back({stamp_after(published, 5.0), fresh});
    fresh.views = 60;
    fresh.title = "Second title";
    snapshots.push_back({stamp_after(published, 10.0), fresh});
    fresh.views = 1000;
    snapshots.push_back({stamp_after(published, 25.0), fresh});
    kavro::store::append_video_snapshots(snapshots, std::nullopt);
    // By now the record carries its last state, so the list shows "Second title" and 1000 views.
    // The nine earlier uploads stay out of the list and exist only as snapshots.
    kavro::store::save_recent_videos_cache({fresh, video_record("quiet", "No snapshots")});
    // Both listed uploads get the current window's days, so opening them needs no sign-in and no
    // fetch, and only the growth reading is left to wait for.
    kavro::store::save_video_28d_cache("fresh", window_rows());
    kavro::store::save_video_28d_cache("quiet", window_rows());
}

// Returns null for no card and also for two or more. A check that waits for a non-null result
// therefore fails as well if a second card is added and stays.
kavro::ui::GrowthCard* growth_card(const VideoIntelligenceTab& tab)
{
    const auto cards = tab.detail_area()->findChildren<kavro::ui::GrowthCard*>();
    return cards.size() == 1 ? cards.front() : nullptr;
}

// Brings the layout to rest before geometry is read. The first round delivers pending resize and
// layout events, activate() forces the top layout to place its children, and the second round
// delivers the events that this placement posted. Without it, rectangles could still be those of
// the former size.
void settle(QWidget& widget)
{
    QCoreApplication::processEvents();
    if (widget.layout()) {
        widget.layout()->activate();
    }
    QCoreApplication::processEvents();
}

}  // namespace

// Qt Test runs the private slots one by one; a slot whose name ends in _data supplies the rows for
// the slot it is named after. init() and cleanup() run around every row, not just around every
// slot, so rows do not see each other's cache.
class VideoIntelligenceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Set before settings() is called below, so whatever that call takes from this variable is
        // already the temporary home.
        qputenv("PROJECT_KAVRO_HOME", m_home.path().toUtf8());
        m_base = kavro::config::settings();
    }

    void init()
    {
        // Assigning a new directory deletes the former one with all its files. By then cleanup()
        // has let the last test's widgets go.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        kavro::config::Settings s = m_base;
        s.USER_CONFIG_DIR = m_dir->path().toStdString();
        s.USER_DATA_DIR = (m_dir->path() + QStringLiteral("/data")).toStdString();
        // Without this address a test has no fake service to talk to; FakeSetup fills it in for
        // the tests that need one.
        s.GOOGLE_BASE_URL.reset();
        kavro::config::override_settings(s);
        // Kept so that FakeSetup can add its address to this test's directories instead of
        // starting again from m_base.
        m_settings = s;
    }

    void cleanup()
    {
        QTest::qWait(20);  // deferred deletions of the last test's widgets
        // Also undoes the address set by FakeSetup, whose destructor stops the service but leaves
        // the settings as they are.
        kavro::config::override_settings(m_base);
    }

    void column_count_by_width_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        // The rows come in pairs around each threshold: the exact width gives the larger count and
        // one pixel less gives the smaller. A change from >= to > in the width rule would fail the
        // upper row of a pair.
        QTest::addRow("2480") << 2480 << 6;
        QTest::addRow("2479") << 2479 << 5;
        QTest::addRow("2150") << 2150 << 5;
        QTest::addRow("2149") << 2149 << 4;
        QTest::addRow("1110") << 1110 << 4;
        QTest::addRow("1109") << 1109 << 3;
        QTest::addRow("840") << 840 << 3;
        QTest::addRow("839") << 839 << 2;
        // Zero is the width before a layout has run. Taken as 1280 it lies between 1110 and 2149,
        // hence four columns.
        QTest::addRow("0 counts as 1280") << 0 << 4;
    }

    void column_count_by_width()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QCOMPARE(kavro::ui::column_count_for_width(width), columns);
        // Zero is a matter for the function alone; the rest compares a tab that has really been
        // given the width.
        if (width == 0) {
            return;
        }
        // Three cards are enough even for six columns, because the count follows from the width
        // and not from how many cards there are to place.
        kavro::store::save_recent_videos_cache(videos(3));
        VideoIntelligenceTab tab(nullptr, {});
        tab.resize(width, 700);
        tab.show();
        tab.load_videos();
        settle(tab);
        // Ties the widget to the function: the tab must use the same thresholds once it is laid
        // out at this width.
        QCOMPARE(tab.column_count(), columns);
    }

    void nine_cards_fill_rows_zero_to_two()
    {
        // At four columns nine cards make two full rows and a third with one card, so both a row
        // change and a partly filled row are covered.
        kavro::store::save_recent_videos_cache(videos(9));
        VideoIntelligenceTab tab(nullptr, {});
        tab.resize(1400, 900);
        tab.show();
        tab.load_videos();
        settle(tab);
        QCOMPARE(tab.column_count(), 4);
        QCOMPARE(tab.card_count(), 9);
        const QRect first = card_in_view(tab, 0);
        QCOMPARE(first.size(), QSize(270, 320));
        // Cards are laid out row by row with a gap of 12 px, so the pitch is 332 px down and 282
        // px across. Card 6 is in row 1, column 2: 332 px below and 564 px to the right of card 0.
        for (int i = 0; i < 9; ++i) {
            const QRect card = card_in_view(tab, i);
            QCOMPARE(card.top(), first.top() + (i / 4) * (320 + 12));
            QCOMPARE(card.left(), first.left() + (i % 4) * (270 + 12));
            QCOMPARE(tab.card(i).video_id.value_or(""), std::string("vid" + std::to_string(i)));
        }

        // Card texts come from the view model, KPI titles in upper case.
        QCOMPARE(QString::fromStdString(tab.card(0).title), QStringLiteral("Video 0"));
        // The age follows from the publish date that video_record() sets 20 days back.
        QVERIFY(QString::fromStdString(tab.card(0).meta).endsWith(QStringLiteral("20d old")));
        QVERIFY(QString::fromStdString(tab.card(0).badge).startsWith(QStringLiteral("Score ")));
        // The cards' look: the card's background, its frame, and the title drawn in near-white.
        const QImage picture = tab.card_view()->viewport()->grab().toImage();
        const QRect card = tab.card_view()->card_rect(0);
        // Six pixels above the lower edge lies within the card's 12 px padding, where no text can
        // be hit.
        QCOMPARE(picture.pixelColor(card.center().x(), card.bottom() - 6), QColor(QStringLiteral("#181818")));
        // Six pixels below the edge is the middle of the 12 px gap between rows, so a card painted
        // too tall would show its own colour here.
        QVERIFY(picture.pixelColor(card.center().x(), card.bottom() + 6) != QColor(QStringLiteral("#181818")));
        // Counts light pixels instead of comparing a picture, so the check does not hang on the
        // font in use. The band starts 150 px down, below the thumbnail, which ends at 12 + 126 =
        // 138.
        int bright = 0;
        for (int x = card.left() + 12; x < card.right() - 12; ++x) {
            for (int y = card.top() + 150; y < card.top() + 190; ++y) {
                bright += picture.pixelColor(x, y).lightness() > 180 ? 1 : 0;
            }
        }
        QVERIFY2(bright > 20, qPrintable(QString::number(bright)));
        QStringList titles;
        for (auto* label : tab.summary_container()->findChildren<QLabel*>(QStringLiteral("kpiTitle"))) {
            titles << label->text();
        }
        // Comparing whole lists checks the number of cards and their order along with the texts.
        QCOMPARE(titles, (QStringList{QStringLiteral("BEST VIDEO SCORE"), QStringLiteral("BREAKOUT VIDEOS"),
                                      QStringLiteral("TOP SUBSCRIBER DRIVER"), QStringLiteral("BEST TIMING WINDOW")}));
    }

    void cards_stay_centred_after_shrinking_and_growing()
    {
        // Six cards are needed at least: the check reads the first card of the second row, which
        // at four columns is card 4.
        kavro::store::save_recent_videos_cache(videos(6));
        VideoIntelligenceTab tab(nullptr, {});
        tab.resize(1500, 900);
        tab.show();
        tab.load_videos();
        // Takes the outermost edges over all cards and compares the room left on both sides. It
        // settles the tab first, so it can be called straight after a resize.
        const auto check_centred = [&](int columns) {
            settle(tab);
            QCOMPARE(tab.column_count(), columns);
            // The start values lie beyond any real edge on either side, so the first card replaces
            // both.
            int left = 1 << 30;
            int right = 0;
            for (int i = 0; i < tab.card_count(); ++i) {
                left = std::min(left, card_in_view(tab, i).left());
                right = std::max(right, card_in_view(tab, i).right());
            }
            const QScrollBar* bar = tab.card_view()->verticalScrollBar();
            // A visible scroll bar takes its width from the view, and the cards are centred in
            // what remains; a hidden one takes nothing.
            const int area = tab.card_view()->width() - (bar->isVisible() ? bar->width() : 0);
            const int gap_left = left;
            // QRect::right() is the last pixel inside the card, hence the extra 1. In an area of
            // 1000 px three cards span 3 * 270 + 2 * 12 = 834 px; starting at 83 they end at pixel
            // 916, and 1000 - 1 - 916 is 83 again.
            const int gap_right = area - 1 - right;
            // The two pixels of play cover an odd remainder that cannot be split evenly.
            QVERIFY2(std::abs(gap_left - gap_right) <= 2,
                     qPrintable(QStringLiteral("gaps %1 and %2").arg(gap_left).arg(gap_right)));
            QVERIFY(gap_left > 0);
            // Exactly `columns` cards on the first row.
            QCOMPARE(card_in_view(tab, columns - 1).top(), card_in_view(tab, 0).top());
            QVERIFY(card_in_view(tab, columns).top() > card_in_view(tab, 0).top());
        };
        // The width of 1500 is visited twice, with 700 in between, so a margin or column count
        // left over from the narrow layout would show on the way back.
        check_centred(4);
        tab.resize(700, 900);
        check_centred(2);
        tab.resize(1500, 900);
        check_centred(4);
        tab.resize(1000, 900);
        check_centred(3);
    }

    // Under the application's style sheet, as the program runs, the grid draws as many cards on
    // a row as it counts columns, centred, with and without its scroll bar.
    void drawn_columns_match_the_count_under_the_app_style_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("videos");
        QTest::addColumn<int>("off_centre");
        // The list mixes the exact thresholds, where the room is tightest, with widths well inside
        // each range.
        for (const int width : {2530, 2480, 2200, 2150, 1400, 1250, 1110, 1000, 840, 700}) {
            // Just above a threshold the room QListView keeps for its scroll bar cannot be
            // shared out on both sides of the cards.
            const int off_centre = width == 1110 || width == 840 ? 12 : 2;
            // Six uploads fit into the window without scrolling at each of these widths, and 40 do
            // not.
            QTest::addRow("%d px, no scroll bar", width) << width << 6 << off_centre;
            QTest::addRow("%d px, scroll bar", width) << width << 40 << off_centre;
        }
    }

    void drawn_columns_match_the_count_under_the_app_style()
    {
        QFETCH(int, width);
        QFETCH(int, videos);
        QFETCH(int, off_centre);
        // The column fetched above is also called videos and hides the helper of that name; the
        // leading :: reaches the helper.
        kavro::store::save_recent_videos_cache(::videos(videos));
        // The style sheet belongs to the whole application and would leak into later tests. The
        // guard clears it on every way out, also when a failed check returns early. It is declared
        // before the tab, so the tab is destroyed while the sheet is still set.
        qApp->setStyleSheet(kavro::ui::app_style_sheet());
        const auto plain_again = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        VideoIntelligenceTab tab(nullptr, {});
        // The height keeps the two cases apart. At 700 px wide, six cards make three rows of 332
        // px, 996 in all, and fit; 40 cards at six columns make seven rows, 2324 px, and must
        // scroll.
        tab.resize(width, 1400);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        tab.load_videos();
        settle(tab);
        const int columns = kavro::ui::column_count_for_width(width);
        QTRY_COMPARE(tab.column_count(), columns);
        const QScrollBar* bar = tab.card_view()->verticalScrollBar();
        // Any limit between 6 and 40 separates the two kinds of row. The check polls because the
        // bar appears only after the view has handled its own layout events.
        QTRY_COMPARE(bar->isVisible(), videos > 12);
        // A bar that has just appeared narrows the viewport, so the cards may have to move once
        // more before they are measured.
        settle(tab);
        const int drawn = std::min(columns, videos);
        QCOMPARE(card_in_view(tab, drawn - 1).top(), card_in_view(tab, 0).top());
        // At six columns the short list fills exactly one row, and there is no next card to look
        // at.
        if (videos > columns) {
            QVERIFY(card_in_view(tab, columns).top() > card_in_view(tab, 0).top());
        }
        if (drawn == columns) {
            const int area = tab.card_view()->width() - (bar->isVisible() ? bar->width() : 0);
            const int gap_left = card_in_view(tab, 0).left();
            const int gap_right = area - 1 - card_in_view(tab, columns - 1).right();
            QVERIFY2(std::abs(gap_left - gap_right) <= off_centre,
                     qPrintable(QStringLiteral("gaps %1 and %2").arg(gap_left).arg(gap_right)));
        }
    }

    // A compact card loses only thumbnail height: every text keeps its full line, inside the
    // card's padding.
    void compact_cards_keep_every_line()
    {
        using kavro::ui::VideoCardDelegate;
        // The parts of a card are worked out from its rectangle alone, so they can be checked
        // without a widget or any painting.
        const auto full = VideoCardDelegate::card_parts(QRect(0, 0, 270, 320));
        const auto compact = VideoCardDelegate::card_parts(QRect(0, 0, 270, kavro::ui::COMPACT_CARD_HEIGHT));
        // A 16:9 picture: 224 * 9 / 16 = 126.
        QCOMPARE(full.thumbnail.size(), QSize(224, 126));
        QVERIFY(compact.thumbnail.height() < full.thumbnail.height());
        for (const auto& [parts, height] : {std::pair{full, 320}, std::pair{compact, kavro::ui::COMPACT_CARD_HEIGHT}}) {
            // The padding is 12 px on each side, leaving 246 by 296 px in a full card. A part that
            // reaches into it would fail here, for the compact height as well.
            const QRect inside = QRect(0, 0, 270, height).adjusted(12, 12, -12, -12);
            for (const QRect& part : {parts.thumbnail, parts.title, parts.meta, parts.badge, parts.rates}) {
                QVERIFY2(inside.contains(part), qPrintable(QStringLiteral("%1 px card").arg(height)));
            }
        }
        QCOMPARE(compact.title.size(), full.title.size());
        QCOMPARE(compact.meta.size(), full.meta.size());
        QCOMPARE(compact.badge.size(), full.badge.size());
        QCOMPARE(compact.rates.size(), full.rates.size());
        // Two full rows with their gaps need 2 * 332 = 664 px. At 663 the cards turn compact, at
        // 664 they stay full.
        QCOMPARE(kavro::ui::compact_cards_for_room(2 * (320 + 12) - 1), true);
        QCOMPARE(kavro::ui::compact_cards_for_room(2 * (320 + 12)), false);
    }

    void the_grid_scrolls_with_a_visible_scroll_bar()
    {
        // Forty cards at four columns make ten rows, far more than 800 px can hold.
        kavro::store::save_recent_videos_cache(videos(40));
        VideoIntelligenceTab tab(nullptr, {});
        tab.resize(1300, 800);
        tab.show();
        tab.load_videos();
        settle(tab);
        const QScrollBar* bar = tab.card_view()->verticalScrollBar();
        QTRY_VERIFY(bar->isVisible());
        QVERIFY(bar->width() >= 6);
        QVERIFY(bar->maximum() > 0);
        // The bar sits beside the cards, never over them.
        QVERIFY(card_in_view(tab, 3).right() < bar->mapTo(tab.card_view(), QPoint(0, 0)).x());
    }

    void load_more_appends_without_rebuilding_the_cards()
    {
        kavro::store::save_recent_videos_cache(videos(6), std::string("NEXT"));
        VideoIntelligenceTab tab(nullptr, {});
        tab.resize(1300, 800);
        tab.show();
        tab.load_videos();
        // A persistent index moves along with its row when rows are inserted, but a model reset
        // makes it invalid. If it survives, the view could keep its selection and scroll position
        // too.
        const QPersistentModelIndex kept(tab.card_model()->index(2));
        // The spies are attached after the first load, so they count only what the later loads do.
        QSignalSpy resets(tab.card_model(), &QAbstractItemModel::modelAboutToBeReset);
        QSignalSpy inserted(tab.card_model(), &QAbstractItemModel::rowsInserted);

        // The first six records equal those already shown, so the longer list counts as the old
        // one with three rows added.
        kavro::store::save_recent_videos_cache(videos(9));
        tab.load_videos();
        QCOMPARE(resets.count(), 0);
        QCOMPARE(inserted.count(), 1);
        // The signal carries the parent, the first new row and the last one, both inclusive: rows
        // 6 to 8.
        QCOMPARE(inserted[0][1].toInt(), 6);
        QCOMPARE(inserted[0][2].toInt(), 8);
        QVERIFY(kept.isValid());
        QCOMPARE(kept.row(), 2);
        QCOMPARE(tab.card_count(), 9);
        QCOMPARE(tab.card(8).video_id.value_or(""), std::string("vid8"));
        // The second save passes no cursor, so the label changes from "more available" to "all"
        // along with the rows.
        QCOMPARE(tab.count_label()->text(), QStringLiteral("Showing all 9 videos."));

        // A list that changed other than at its end is shown afresh.
        auto changed = videos(9);
        // The length stays at nine and only the first id differs. Comparing lengths alone would
        // miss this; the load has to compare the records.
        changed[0].video_id = "newest";
        kavro::store::save_recent_videos_cache(changed);
        tab.load_videos();
        QCOMPARE(resets.count(), 1);
        QCOMPARE(tab.card(0).video_id.value_or(""), std::string("newest"));
    }

    void keys_move_between_cards_and_open_them_data()
    {
        QTest::addColumn<int>("key");
        QTest::addRow("Return") << static_cast<int>(Qt::Key_Return);
        QTest::addRow("Enter") << static_cast<int>(Qt::Key_Enter);
        QTest::addRow("Space") << static_cast<int>(Qt::Key_Space);
    }

    void keys_move_between_cards_and_open_them()
    {
        QFETCH(int, key);
        // The cursor keeps the footer's button enabled. Without one it is disabled, and a disabled
        // button cannot take the focus from which this test starts.
        kavro::store::save_recent_videos_cache(videos(9), std::string("NEXT"));
        VideoIntelligenceTab tab(nullptr, {});
        tab.resize(1300, 800);
        tab.show();
        // Keyboard focus exists only in an active window, so the test must wait for that before it
        // moves the focus.
        QVERIFY(QTest::qWaitForWindowActive(&tab));
        tab.load_videos();
        settle(tab);
        // Tab from the footer's button reaches the grid.
        tab.load_more_button()->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), tab.card_view());
        QTest::keyClick(tab.card_view(), Qt::Key_Right);
        QTest::keyClick(tab.card_view(), Qt::Key_Down);
        // From card 0, Right leads to 1 and Down adds a row of four columns, giving 5.
        QCOMPARE(tab.card_view()->currentIndex().row(), 5);
        // The focused card wears an accent ring the others do not.
        const QImage picture = tab.card_view()->viewport()->grab().toImage();
        // Samples one pixel inside the card's left edge at half its height, where the ring is
        // drawn but no text or picture is. Card 4 lies next to card 5 in the same row and serves
        // as the contrast.
        const auto edge = [&](int row) {
            const QRect card = tab.card_view()->card_rect(row);
            return picture.pixelColor(card.left() + 1, card.center().y());
        };
        QVERIFY2(edge(5).blue() > 200 && edge(5).red() > 100, qPrintable(edge(5).name()));
        QVERIFY2(edge(4).blue() < 150, qPrintable(edge(4).name()));
        // Each of the three keys must do what a click does: open the detail of the current card,
        // not of the first one.
        QTest::keyClick(tab.card_view(), static_cast<Qt::Key>(key));
        QCOMPARE(tab.current_video_id().value_or(""), std::string("vid5"));
        QVERIFY(tab.detail_area()->isVisible());
    }

    void cards_are_named_for_assistive_technology()
    {
        kavro::store::save_recent_videos_cache(videos(3));
        VideoIntelligenceTab tab(nullptr, {});
        tab.resize(1300, 800);
        tab.show();
        tab.load_videos();
        settle(tab);
        // The cards are painted, not built from widgets, so a screen reader knows them only
        // through the children that the view's interface reports.
        QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(tab.card_view());
        QVERIFY(grid);
        QCOMPARE(grid->text(QAccessible::Name), QStringLiteral("Videos"));
        QCOMPARE(grid->childCount(), 3);
        for (int i = 0; i < 3; ++i) {
            QAccessibleInterface* card = grid->child(i);
            QVERIFY(card);
            QCOMPARE(card->text(QAccessible::Name), QStringLiteral("Video %1").arg(i));
            // The description must carry what the card paints besides its title: the badge first,
            // then the line with the age.
            const QString description = card->text(QAccessible::Description);
            const QString badge = QString::fromStdString(tab.card(i).badge);  // "Score 72.3 • Strong • Mature"
            QVERIFY2(description.startsWith(badge), qPrintable(description));
            QVERIFY2(description.contains(QStringLiteral("20d old")), qPrintable(description));
        }
    }

    void footer_follows_the_cursor_data()
    {
        QTest::addColumn<bool>("with_cursor");
        QTest::addColumn<QString>("count_text");
        QTest::addColumn<QString>("button_text");
        QTest::addColumn<bool>("enabled");
        QTest::addRow("more available") << true << QStringLiteral("Showing 10 videos %1 more available.").arg(EM_DASH)
                                        << QStringLiteral("Load 10 more videos") << true;
        QTest::addRow("all loaded") << false << QStringLiteral("Showing all 10 videos.")
                                    << QStringLiteral("All videos loaded") << false;
    }

    void footer_follows_the_cursor()
    {
        QFETCH(bool, with_cursor);
        QFETCH(QString, count_text);
        QFETCH(QString, button_text);
        QFETCH(bool, enabled);
        // Ten uploads in both rows; only the cursor differs, and it alone decides between the two
        // footers.
        kavro::store::save_recent_videos_cache(videos(10), with_cursor ? std::optional<std::string>("NEXT")
                                                                       : std::optional<std::string>());
        VideoIntelligenceTab tab(nullptr, {});
        tab.resize(1200, 800);
        tab.show();
        // Before the first load there is nothing to count, so the footer stays hidden even though
        // the tab is shown.
        QVERIFY(tab.footer()->isHidden());
        tab.load_videos();
        QVERIFY(tab.footer()->isVisible());
        QCOMPARE(tab.count_label()->text(), count_text);
        QCOMPARE(tab.load_more_button()->text(), button_text);
        QCOMPARE(tab.load_more_button()->isEnabled(), enabled);
        QVERIFY(tab.load_more_button()->isVisible());

        // The loading state replaces the text and blocks a second click. Going idle must bring
        // back the text that fits the cursor, so the row without one returns to "All videos
        // loaded" and not to the offer of more.
        tab.set_load_more_loading();
        QCOMPARE(tab.load_more_button()->text(), QString::fromUtf8("\xE2\x8F\xB3 Loading more\xE2\x80\xA6"));
        QVERIFY(!tab.load_more_button()->isEnabled());
        tab.set_load_more_idle();
        QCOMPARE(tab.load_more_button()->text(), button_text);
    }

    void load_more_click_runs_the_callback_and_recovers_from_a_throw()
    {
        kavro::store::save_recent_videos_cache(videos(10), std::string("NEXT"));
        int calls = 0;
        QString text_during_call;
        // The callback is handed to the constructor but has to look at the finished tab. The
        // pointer is filled in right after construction, well before the click that runs the
        // callback.
        VideoIntelligenceTab* tab_ptr = nullptr;
        VideoIntelligenceTab tab(nullptr, [&] {
            ++calls;
            text_during_call = tab_ptr->load_more_button()->text();
            // Qt does not support exceptions that travel through its event delivery, so the tab
            // has to catch this one itself. The checks below show that it also puts the button
            // back, leaving the user able to try again.
            throw std::runtime_error("handler broke");
        });
        tab_ptr = &tab;
        tab.show();
        tab.load_videos();
        QTest::mouseClick(tab.load_more_button(), Qt::LeftButton);
        QCOMPARE(calls, 1);
        // The text has to be noted inside the callback: after the click returns, the button is
        // already idle again.
        QCOMPARE(text_during_call, QString::fromUtf8("\xE2\x8F\xB3 Loading more\xE2\x80\xA6"));
        QCOMPARE(tab.load_more_button()->text(), QStringLiteral("Load 10 more videos"));
        QVERIFY(tab.load_more_button()->isEnabled());

        // A tab without a callback must take the click too and not be left in the loading state.
        VideoIntelligenceTab unwired(nullptr, {});
        unwired.show();
        unwired.load_videos();
        QTest::mouseClick(unwired.load_more_button(), Qt::LeftButton);
        QCOMPARE(unwired.load_more_button()->text(), QStringLiteral("Load 10 more videos"));
    }

    void empty_state_survives_a_resize()
    {
        // Nothing was saved, and init() made a new directory, so this load finds no cache at all.
        VideoIntelligenceTab tab(nullptr, {});
        tab.resize(1200, 800);
        tab.show();
        tab.load_videos();
        settle(tab);
        QVERIFY(tab.empty_state_label() != nullptr);
        QCOMPARE(tab.empty_state_label()->text(),
                 QStringLiteral("No cached videos yet. Click Refresh on the Dashboard."));
        QVERIFY(tab.empty_state_label()->isVisible());
        QVERIFY(tab.card_view()->isHidden());
        QVERIFY(tab.footer()->isHidden());
        // A resize lays the grid out again. With no cards to place, it must not bring back the
        // grid or drop the message.
        tab.resize(700, 800);
        settle(tab);
        QVERIFY(tab.empty_state_label()->isVisible());
        const QRect area = tab.empty_state_label()->geometry();
        QVERIFY(std::abs(area.center().x() - tab.width() / 2) <= 2);
    }

    void reload_while_a_detail_is_open()
    {
        kavro::store::save_recent_videos_cache(videos(3), std::string("NEXT"));
        // With the days cached, the detail opens at once although the tab has no credentials.
        kavro::store::save_video_28d_cache("vid1", window_rows());
        VideoIntelligenceTab tab(nullptr, {});
        tab.resize(1300, 900);
        tab.show();
        tab.load_videos();
        click_card(tab, 1);
        QCOMPARE(tab.current_video_id().value_or(""), std::string("vid1"));
        QVERIFY(tab.detail_area()->isVisible());

        // The list grows while it is covered by the detail. The tab must take in the new rows and
        // the new count but leave the detail, with its title, on the screen.
        kavro::store::save_recent_videos_cache(videos(5));
        tab.load_videos();
        QVERIFY(tab.detail_area()->isVisible());
        QVERIFY(tab.footer()->isHidden());
        QVERIFY(tab.card_view()->isHidden());
        QCOMPARE(label_text(tab.detail_area(), "videoDetailTitle"), QStringLiteral("Video 1"));
        QCOMPARE(tab.count_label()->text(), QStringLiteral("Showing all 5 videos."));

        auto* back = tab.detail_area()->findChild<QPushButton*>(QStringLiteral("videoBackButton"));
        QVERIFY(back);
        QTest::mouseClick(back, Qt::LeftButton);
        // Going back must clear the current id as well as hide the detail; a later load would
        // otherwise behave as if the detail were still open.
        QVERIFY(!tab.current_video_id());
        QVERIFY(tab.detail_area()->isHidden());
        QVERIFY(tab.footer()->isVisible());
        QVERIFY(tab.card_view()->isVisible());
        QCOMPARE(tab.card_count(), 5);
    }

    void detail_from_the_cache()
    {
        auto list = videos(2);
        // Below a thousand views the third reading gives a dash and says why, as checked further
        // down.
        list[1].views = 800;
        list[1].subscribers_gained = std::nullopt;
        // Older than the window: its charts take all 28 days.
        list[1].publish_date = QDate::currentDate().addDays(-40).toString(Qt::ISODate).toStdString();
        kavro::store::save_recent_videos_cache(list);
        kavro::store::save_video_28d_cache("vid1", window_rows());
        VideoIntelligenceTab tab(nullptr, {});
        tab.resize(1400, 900);
        tab.show();
        tab.load_videos();
        tab.show_video_details("vid1");

        QCOMPARE(label_text(tab.detail_area(), "videoDetailTitle"), QStringLiteral("Video 1"));
        QStringList values;
        QStringList subtitles;
        for (auto* label : tab.detail_area()->findChildren<QLabel*>(QStringLiteral("kpiValue"))) {
            values << label->text();
        }
        for (auto* label : tab.detail_area()->findChildren<QLabel*>(QStringLiteral("kpiSubtitle"))) {
            subtitles << label->text();
        }
        // The four readings, then the watch time, unknown for days saved without it: never 0.
        QCOMPARE(values.size(), 6);
        // The unknown averages use U+2013, the missing reading the longer EM_DASH, so the two
        // cases can be told apart here.
        QCOMPARE(values[4], QString::fromUtf8("\u2013"));
        QCOMPARE(values[5], QString::fromUtf8("\u2013"));
        QVERIFY(tab.detail_area()->findChild<QLabel*>(QStringLiteral("videoWatchUnknown")) != nullptr);
        QCOMPARE(values[2], EM_DASH);
        QCOMPARE(subtitles[2], QStringLiteral("Below 1k views"));
        QVERIFY(
            label_text(tab.detail_area(), "videoExplainer").startsWith(QStringLiteral("This upload currently holds")));

        const auto charts = tab.detail_area()->findChildren<DarkHoverChart*>();
        // One chart for each of the three figures in the cached days. Watch time is not among
        // them, so it gets a note in place of a chart.
        QCOMPARE(charts.size(), 3);
        QCOMPARE(charts[0]->chart()->title(), QStringLiteral("Views (28 Days)"));
        QCOMPARE(charts[2]->chart()->title(), QStringLiteral("Comments (28 Days)"));
        QCOMPARE(charts[0]->series()->count(), 28);
        // Day 27 is the last of the 28 and has 100 + 27 = 127 views, which also shows that the
        // days are plotted in order.
        QCOMPARE(charts[0]->series()->at(27).y(), 127.0);
        QCOMPARE(charts[0]->series()->pen().color(), QColor(0, 255, 255));
        QCOMPARE(charts[1]->series()->pen().color(), QColor(0, 128, 0));

        // Counts get whole-number ticks, grouped.
        for (DarkHoverChart* counts : charts) {
            const auto axes = counts->chart()->axes(Qt::Vertical);
            QCOMPARE(axes.size(), 1);
            const QStringList labels = qobject_cast<QCategoryAxis*>(axes.front())->categoriesLabels();
            QVERIFY(labels.size() >= 2);
            for (const QString& label : labels) {
                // A view cannot be halved, so no tick may fall between whole numbers, even where
                // the range is small.
                QVERIFY2(!label.contains(QLatin1Char('.')), qPrintable(label));
            }
        }

        // The note follows the pointer along the line and names the nearest point.
        const auto window = kavro::presenters::detail_window(QDate::currentDate());
        DarkHoverChart* chart = charts[0];
        // Sends the chart a mouse move at a place given in days. The height stays at 100 while the
        // line climbs to 127, so the note has to be chosen by horizontal distance and not by
        // closeness to the line itself. Sending the event directly leaves the real pointer out of
        // it.
        const auto move_to = [chart](double day) {
            const QPoint at = chart->view_position_of(QPointF(day, 100.0));
            QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(chart->viewport()->mapToGlobal(at)), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(chart->viewport(), &move);
        };
        const auto note_for = [&window](int day, int views) {
            return window[static_cast<std::size_t>(day)].toString(QStringLiteral("MM-dd")) + QStringLiteral(": ") +
                   QString::number(views);
        };
        // 5.3 is nearer to day 5 and 5.7 nearer to day 6, so rounding is required; cutting off the
        // fraction would give 5 for both.
        move_to(5.3);
        QVERIFY(chart->note_visible());
        QCOMPARE(chart->note_text(), note_for(5, 105));
        move_to(5.7);
        QCOMPARE(chart->note_text(), note_for(6, 106));
        move_to(20.0);
        QCOMPARE(chart->note_text(), note_for(20, 120));
        // Just short of the last marker: the last day, not the one before it.
        move_to(26.8);
        QCOMPARE(chart->note_text(), note_for(27, 127));
        QEvent leave(QEvent::Leave);
        // The leave event goes to the chart itself, unlike the moves, which go to its viewport.
        QApplication::sendEvent(chart, &leave);
        QVERIFY(!chart->note_visible());
    }

    // A subtitle that wraps (the best video's long title) leaves the summary row aligned.
    void summary_cards_stay_aligned_when_a_subtitle_wraps()
    {
        auto list = videos(4);
        // A hundred characters, YouTube's longest title: four lines in a narrow card.
        list[0].title =
            "A very long title for the best video of the channel, long enough to wrap over several lines (100)";
        // Far more views than the others' 5000 make this the best video, which puts its long title
        // into the first summary card.
        list[0].views = 90000;
        kavro::store::save_recent_videos_cache(list);
        VideoIntelligenceTab tab(nullptr, {});
        tab.resize(900, 700);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        tab.load_videos();
        // The nested layouts of the new cards settle over a few rounds of posted events.
        QTRY_VERIFY(tab.summary_container()->findChild<QLabel*>(QStringLiteral("kpiSubtitle")) != nullptr &&
                    tab.summary_container()->findChild<QLabel*>(QStringLiteral("kpiSubtitle"))->y() > 0);
        for (int round = 0; round < 5; ++round) {
            QCoreApplication::processEvents();
        }

        QList<QFrame*> cards;
        for (auto* card : tab.summary_container()->findChildren<QFrame*>(QStringLiteral("videoKpiCard"))) {
            cards << card;
        }
        QCOMPARE(cards.size(), 4);
        // Finds a label by its name within one card, since every card holds labels with the same
        // names.
        const auto subtitle = [](QFrame* card) { return card->findChild<QLabel*>(QStringLiteral("kpiSubtitle")); };
        QLabel* long_subtitle = subtitle(cards[0]);
        // Checks the premise first: the text on one line would be wider than the label. If it
        // fitted, the alignment below would hold trivially and prove nothing.
        QVERIFY2(QFontMetrics(long_subtitle->font()).horizontalAdvance(long_subtitle->text()) >
                     long_subtitle->contentsRect().width(),
                 "the long subtitle does not wrap");
        // A label's y() is relative to its own card, so the rows of labels line up only if both
        // the cards' tops and the labels' offsets agree. Widths may differ by 1 px, as a row's
        // width need not divide by four.
        for (QFrame* card : cards) {
            QCOMPARE(card->y(), cards[0]->y());
            QCOMPARE(card->height(), cards[0]->height());
            QVERIFY(std::abs(card->width() - cards[0]->width()) <= 1);
            for (const char* name : {"kpiTitle", "kpiValue", "kpiSubtitle"}) {
                QCOMPARE(card->findChild<QLabel*>(QString::fromLatin1(name))->y(),
                         cards[0]->findChild<QLabel*>(QString::fromLatin1(name))->y());
            }
        }
    }

    void titles_that_look_like_markup_show_as_written()
    {
        // Holds a tag, an entity and an image, each of which rich text would swallow or alter. By
        // default a QLabel guesses the format from its text, so every label that quotes a title
        // has to be set to plain text.
        const std::string title = "<b>Bold</b> &amp; <img src=\"x.png\"> more";
        auto list = videos(2);
        list[0].title = title;
        list[0].views = 90000;  // the best video: its title is also a summary subtitle
        kavro::store::save_recent_videos_cache(list);
        kavro::store::save_video_28d_cache("vid0", window_rows());
        VideoIntelligenceTab tab(nullptr, {});
        tab.resize(1400, 900);
        tab.show();
        tab.load_videos();

        const QString shown = QString::fromStdString(title);
        // Gathers the labels of the list page by their content, so a label added later that quotes
        // the title is covered as well.
        QList<QLabel*> quoting;
        for (auto* label : tab.findChildren<QLabel*>()) {
            if (label->text().contains(shown)) {
                quoting << label;
            }
        }
        tab.show_video_details("vid0");
        auto* detail_title = tab.detail_area()->findChild<QLabel*>(QStringLiteral("videoDetailTitle"));
        QCOMPARE(detail_title->text(), shown);
        quoting << detail_title;
        // The summary subtitle, the insight that names it and the detail title (the card is
        // painted, never read as markup).
        QVERIFY2(quoting.size() >= 2, qPrintable(QString::number(quoting.size())));
        for (const auto* label : quoting) {
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
    }

    void detail_fetched_from_the_service()
    {
        // Must stand before the tab. Locals are destroyed in reverse order, so the tab is gone
        // before the service it talks to is stopped.
        FakeSetup fake(*this);
        // An upload the fake service knows, so that its report has days for it.
        const std::string id = fake.video_id(0);
        auto list = Videos({video_record(id, "Fetched video")});
        kavro::store::save_recent_videos_cache(list);
        VideoIntelligenceTab tab(fake.credentials(), {});
        tab.resize(1400, 900);
        tab.show();
        tab.load_videos();
        tab.show_video_details(id);
        // Read before any event is processed, so the answer cannot have arrived: the loading state
        // has to be set within show_video_details() itself.
        QCOMPARE(label_text(tab.detail_area(), "videoDetailTitle"), QString::fromUtf8("Loading analytics\xE2\x80\xA6"));
        QTRY_COMPARE_WITH_TIMEOUT(label_text(tab.detail_area(), "videoDetailTitle"), QStringLiteral("Fetched video"),
                                  10000);
        const auto stored = kavro::store::load_video_28d_cache(id);
        QVERIFY(stored);
        QVERIFY(stored->rows);
        // The cache receives the whole window and not just the days with views.
        QCOMPARE(stored->rows->size(), std::size_t{28});
        // Fetched days have watch time: its chart beside the three, and the averages.
        const auto charts = tab.detail_area()->findChildren<DarkHoverChart*>();
        QCOMPARE(charts.size(), 4);
        QCOMPARE(charts[3]->chart()->title(), QStringLiteral("Watch Time (28 Days)"));
        QVERIFY(tab.detail_area()->findChild<QLabel*>(QStringLiteral("videoWatchUnknown")) == nullptr);
        QCOMPARE(fake.service.count_requests(QStringLiteral("/v2/reports")), 1);

        // Opened again, it comes from the cache.
        tab.back_to_list();
        tab.show_video_details(id);
        QCOMPARE(label_text(tab.detail_area(), "videoDetailTitle"), QStringLiteral("Fetched video"));
        QCOMPARE(fake.service.count_requests(QStringLiteral("/v2/reports")), 1);
    }

    void days_cached_for_an_earlier_window_are_fetched_again()
    {
        FakeSetup fake(*this);
        const std::string id = fake.video_id(0);
        kavro::store::save_recent_videos_cache(Videos({video_record(id, "Old days")}));
        const auto yesterdays = window_rows(1);
        kavro::store::save_video_28d_cache(id, yesterdays);
        // Leaves time to see the old days on the screen before the answer with the new ones comes.
        fake.service.set_latency(std::chrono::milliseconds(200));
        VideoIntelligenceTab tab(fake.credentials(), {});
        tab.resize(1400, 900);
        tab.show();
        tab.load_videos();
        tab.show_video_details(id);
        // The old days are shown at once, not the loading state.
        QCOMPARE(label_text(tab.detail_area(), "videoDetailTitle"), QStringLiteral("Old days"));
        const auto today_end =
            kavro::presenters::detail_window(QDate::currentDate()).back().toString(Qt::ISODate).toStdString();
        // The title is the same before and after the refresh, so the test watches the stored days
        // instead. The entry was saved above, so there is one to read from the start, and only its
        // last date has to change.
        QTRY_VERIFY_WITH_TIMEOUT(kavro::store::load_video_28d_cache(id)->rows->back().date == today_end, 10000);
        QCOMPARE(fake.service.count_requests(QStringLiteral("/v2/reports")), 1);

        // Today's days are not fetched twice.
        tab.back_to_list();
        tab.show_video_details(id);
        // A needless second fetch would start in the background; the wait gives it time to reach
        // the service and be counted.
        QTest::qWait(50);
        QCOMPARE(fake.service.count_requests(QStringLiteral("/v2/reports")), 1);
    }

    void late_result_for_another_video_is_ignored()
    {
        FakeSetup fake(*this);
        const std::string slow = fake.video_id(0);
        auto list = Videos({video_record(slow, "Slow video"), video_record("cached", "Cached video")});
        kavro::store::save_recent_videos_cache(list);
        kavro::store::save_video_28d_cache("cached", window_rows());
        // Long enough for the user to be on another video when the first answer arrives.
        fake.service.set_latency(std::chrono::milliseconds(400));
        VideoIntelligenceTab tab(fake.credentials(), {});
        tab.show();
        tab.load_videos();
        tab.show_video_details(slow);
        tab.back_to_list();
        tab.show_video_details("cached");
        QCOMPARE(label_text(tab.detail_area(), "videoDetailTitle"), QStringLiteral("Cached video"));
        // The late answer is still saved for its own video, and seeing it in the cache tells that
        // it has come in.
        QTRY_VERIFY_WITH_TIMEOUT(kavro::store::load_video_28d_cache(slow).has_value(), 10000);
        // The stored result may reach the tab a moment later, so the title is checked again only
        // after a further wait.
        QTest::qWait(200);
        QCOMPARE(label_text(tab.detail_area(), "videoDetailTitle"), QStringLiteral("Cached video"));
        QCOMPARE(tab.current_video_id().value_or(""), std::string("cached"));
    }

    // The card the job fills is the one the whole history gives, and the window shows that it
    // reads meanwhile.
    void growth_is_read_in_a_job_and_shown_as_the_history_gives_it()
    {
        install_growth_history();
        // The same two steps, run here over all stored snapshots, give the texts the card is
        // compared with. No wording or figure has to be repeated in the test.
        const auto expected = kavro::presenters::build_growth_view(
            "fresh", kavro::engines::build_video_growth(kavro::store::stored_video_snapshots()));
        // Makes sure that the history is rich enough: with an empty state or no retitle, the
        // comparisons below would have little to compare.
        QVERIFY(!expected.empty_state);
        QVERIFY(!expected.retitles.empty());
        VideoIntelligenceTab tab(nullptr, {});
        tab.resize(1400, 900);
        tab.show();
        tab.load_videos();
        tab.show_video_details("fresh");
        // The days are shown from the cache at once; the Growth card waits for its job.
        QCOMPARE(label_text(tab.detail_area(), "videoDetailTitle"), QStringLiteral("Second title"));
        // Checked without processing events in between, so the job's result cannot have been
        // delivered yet.
        QVERIFY(tab.growth_reading_label() != nullptr);
        QCOMPARE(tab.growth_reading_label()->text(), QString::fromUtf8(kavro::presenters::GROWTH_READING_TEXT));
        QVERIFY(tab.detail_area()->findChildren<kavro::ui::GrowthCard*>().isEmpty());

        QTRY_VERIFY_WITH_TIMEOUT(growth_card(tab) != nullptr, 10000);
        const auto* card = growth_card(tab);
        QVERIFY(tab.growth_reading_label() == nullptr);
        // The label may still be waiting for its deferred deletion; being hidden is as good as
        // being gone.
        QVERIFY(tab.detail_area()->findChild<QLabel*>(QStringLiteral("videoGrowthReading")) == nullptr ||
                !tab.detail_area()->findChild<QLabel*>(QStringLiteral("videoGrowthReading"))->isVisible());
        QVERIFY(card->chart_view != nullptr);
        QCOMPARE(card->verdict_label->text(), QString::fromStdString(expected.verdict));
        QCOMPARE(card->rank_label->text(), QStringLiteral("Rank: ") + QString::fromStdString(expected.rank));
        QCOMPARE(card->pace_label->text(), QStringLiteral("Recent pace: ") + QString::fromStdString(expected.pace));
        QCOMPARE(card->typical_label->text(), QString::fromStdString(expected.typical));
        QVERIFY(card->retitles_label != nullptr);
        // The card sits where it always did: last in the detail, below the 28-day charts.
        auto* layout = tab.detail_area()->layout();
        QCOMPARE(layout->itemAt(layout->count() - 1)->widget(), static_cast<const QWidget*>(card));

        // Today's days rebuild the detail: the card comes back filled, with no second reading.
        tab.render_video_analytics("fresh", window_rows());
        QVERIFY(tab.growth_reading_label() == nullptr);
        // Looks at the last item of the layout by its type. growth_card() would give null if a
        // replaced card were still waiting to be deleted beside the new one.
        QCOMPARE(tab.detail_area()->layout()->itemAt(tab.detail_area()->layout()->count() - 1)->widget()->metaObject(),
                 &kavro::ui::GrowthCard::staticMetaObject);
    }

    // A reading that finishes after its detail was closed, switched or opened anew is dropped:
    // the detail shows its own video's card, and none after the list is back.
    void growth_read_for_a_detail_no_longer_open_is_dropped()
    {
        install_growth_history();
        VideoIntelligenceTab tab(nullptr, {});
        tab.resize(1400, 900);
        tab.show();
        tab.load_videos();

        // Closed before the reading came back.
        tab.show_video_details("fresh");
        tab.back_to_list();
        // Gives the reading time to finish and try to show itself; without the wait the check
        // would pass before there was anything to drop.
        QTest::qWait(300);
        QVERIFY(tab.detail_area()->findChildren<kavro::ui::GrowthCard*>().isEmpty());
        QVERIFY(tab.card_view()->isVisible());

        // Switched to an upload with no snapshots: its empty state, never the other's chart.
        tab.show_video_details("fresh");
        // Two readings are now under way, and either may end first. After the card appears, a
        // second wait lets the other one arrive as well.
        tab.show_video_details("quiet");
        QTRY_VERIFY_WITH_TIMEOUT(growth_card(tab) != nullptr, 10000);
        QTest::qWait(300);
        const auto* quiet = growth_card(tab);
        QVERIFY(quiet != nullptr);
        QVERIFY(quiet->chart_view == nullptr);
        QVERIFY(quiet->empty_label != nullptr);

        // Closed and opened again on the same video: only the second opening's reading fills it,
        // once.
        tab.back_to_list();
        tab.show_video_details("fresh");
        tab.back_to_list();
        tab.show_video_details("fresh");
        QTRY_VERIFY_WITH_TIMEOUT(growth_card(tab) != nullptr, 10000);
        QTest::qWait(300);
        QCOMPARE(tab.detail_area()->findChildren<kavro::ui::GrowthCard*>().size(), 1);
        QVERIFY(growth_card(tab)->chart_view != nullptr);
    }

    // The days' error view has no place for the card, whichever of the two jobs ends first.
    void growth_read_never_lands_in_the_error_view()
    {
        install_growth_history();
        VideoIntelligenceTab tab(nullptr, {});
        tab.show();
        tab.load_videos();
        tab.show_video_details("old1");  // snapshots but no days cached, and no sign-in to fetch them
        QTRY_VERIFY_WITH_TIMEOUT(tab.detail_area()->findChild<QLabel*>(QStringLiteral("videoDetailError")) != nullptr,
                                 10000);
        // Waits until no worker is left, so both the failed fetch and the growth reading have
        // ended, in whichever order. The short wait after it lets results already queued for the
        // tab be delivered.
        QTRY_COMPARE_WITH_TIMEOUT(kavro::app::Worker::alive_count(), std::size_t{0}, 10000);
        QTest::qWait(50);
        QVERIFY(tab.detail_area()->findChildren<kavro::ui::GrowthCard*>().isEmpty());
        QVERIFY(tab.growth_reading_label() == nullptr);
    }

    void failed_fetch_shows_the_error_view()
    {
        FakeSetup fake(*this);
        const std::string id = fake.video_id(0);
        kavro::store::save_recent_videos_cache(Videos({video_record(id, "Broken video")}));
        // Set for every request to the reports address, so a retry meets the same refusal and the
        // error has to reach the user.
        fake.service.add_fault(QStringLiteral("/v2/reports"), kavro::fake_google::Fault::quota_exceeded(),
                               kavro::fake_google::ALWAYS);
        VideoIntelligenceTab tab(fake.credentials(), {});
        tab.show();
        tab.load_videos();
        tab.show_video_details(id);
        QTRY_VERIFY_WITH_TIMEOUT(tab.detail_area()->findChild<QLabel*>(QStringLiteral("videoDetailError")) != nullptr,
                                 10000);
        const QString error = label_text(tab.detail_area(), "videoDetailError");
        QVERIFY2(error.startsWith(QStringLiteral("Error loading video analytics: ")), qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("quota")), qPrintable(error));
        // A failure must leave no entry behind, or the next opening would take it for cached days
        // and never ask again.
        QVERIFY(!kavro::store::load_video_28d_cache(id));
        auto* back = tab.detail_area()->findChild<QPushButton*>(QStringLiteral("videoBackButton"));
        QVERIFY(back);
        QTest::mouseClick(back, Qt::LeftButton);
        QVERIFY(tab.card_view()->isVisible());
    }

    void thumbnails_good_missing_and_undecodable()
    {
        FakeSetup fake(*this);
        const std::string good = fake.video_id(0);
        const std::string base = fake.service.base_url().toStdString();
        // The status is 200, so the download as such succeeds; only decoding the body can show
        // that it is no picture.
        fake.service.add_fault(QStringLiteral("/vi/notAnImage/"),
                               {kavro::fake_google::FaultKind::Status, 200, "plain words", "text/plain", {}},
                               kavro::fake_google::ALWAYS);
        // Rows 0 to 3 stand for one case each: a real picture, an id the service does not know, an
        // answer that is not an image, and no address at all.
        auto list = Videos({video_record("good", "Good", base + "/vi/" + good + "/mqdefault.jpg"),
                            video_record("gone", "Gone", base + "/vi/AAAAAAAAAAA/mqdefault.jpg"),
                            video_record("text", "Text", base + "/vi/notAnImage/mqdefault.jpg"),
                            video_record("none", "None", "")});
        kavro::store::save_recent_videos_cache(list);
        VideoIntelligenceTab tab(nullptr, {});
        tab.resize(1400, 900);
        tab.show();
        tab.load_videos();
        using State = kavro::ui::ThumbnailStore::State;
        const auto* store = tab.thumbnails();
        const auto state = [&](int i) { return store->state(thumbnail_url(tab, i)); };
        // An empty address is settled at once, as there is nothing to wait for, while a real one
        // starts out as loading.
        QCOMPARE(state(3), State::Missing);
        QCOMPARE(state(0), State::Loading);

        QTRY_COMPARE_WITH_TIMEOUT(state(0), State::Ready, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(state(1), State::Missing, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(state(2), State::Missing, 10000);

        // The tile is already scaled and cut to the thumbnail's size, so its last pixel is (223,
        // 125).
        const QImage image = store->tile(thumbnail_url(tab, 0)).toImage();
        QCOMPARE(image.size(), QSize(224, 126));
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);      // cut by the rounded corner
        QCOMPARE(image.pixelColor(223, 125).alpha(), 0);  // the covering image's excess is clipped too
        QCOMPARE(image.pixelColor(112, 63).alpha(), 255);
        // The tile is what the card shows.
        settle(tab);
        const QImage shown = tab.card_view()->viewport()->grab().toImage();
        const QRect card = tab.card_view()->card_rect(0);
        // The thumbnail is centred across the card, (270 - 224) / 2 = 23 px in, and starts below
        // the 12 px padding. Adding half of 224 and of 126 gives its middle.
        const QPoint middle(card.left() + 23 + 112, card.top() + 12 + 63);
        QCOMPARE(shown.pixelColor(middle), image.pixelColor(112, 63));

        const auto requests = fake.service.requests_to(QStringLiteral("/vi/") + QString::fromStdString(good) +
                                                       QStringLiteral("/mqdefault.jpg"));
        QCOMPARE(requests.size(), std::size_t{1});
        QCOMPARE(requests[0].header("User-Agent"), QByteArray("ProjectKavro/1.0"));
        // Finished replies stay children of the manager until they are deleted, so a count of zero
        // shows that none is left over.
        QTRY_COMPARE(tab.network_manager()->findChildren<QNetworkReply*>().size(), 0);
    }

    // A thumbnail address is outside input: what it answers, or does not, stays within bounds.
    void thumbnails_are_fetched_within_bounds()
    {
        FakeSetup fake(*this);
        const QString base = fake.service.base_url();
        const auto path = [](int i) { return QStringLiteral("/vi/stall%1/mqdefault.jpg").arg(i); };
        Videos list;
        // Rows 0 to 3 never get an answer and stand first in the list, so the good picture in row
        // 7 comes through only if they do not hold up the downloads behind them for good.
        for (int i = 0; i < 4; ++i) {
            list.push_back(video_record("s" + std::to_string(i), "Stalls", (base + path(i)).toStdString()));
            fake.service.add_fault(path(i), kavro::fake_google::Fault::stall(), kavro::fake_google::ALWAYS);
        }
        kavro::fake_google::Fault huge;
        huge.status = 200;
        huge.content_type = "image/jpeg";
        // 3 * 1024 * 1024 = 3145728 bytes, far beyond what a small card picture needs.
        huge.body = QByteArray(3 * 1024 * 1024, 'x');
        fake.service.add_fault(QStringLiteral("/vi/huge/"), huge, kavro::fake_google::ALWAYS);
        // The same fake under another name is another host.
        const QByteArray elsewhere = QStringLiteral("http://localhost:%1/vi/%2/mqdefault.jpg")
                                         .arg(fake.service.port())
                                         .arg(QString::fromStdString(fake.video_id(0)))
                                         .toLatin1();
        fake.service.add_fault(QStringLiteral("/vi/moved/"), kavro::fake_google::Fault::redirect(elsewhere),
                               kavro::fake_google::ALWAYS);
        QTemporaryDir dir;
        const QString local = dir.filePath(QStringLiteral("thumb.png"));
        // A picture that would decode. If the row still ends as missing, it is the file address
        // that was turned down and not its content.
        QImage(64, 36, QImage::Format_RGB32).save(local);
        list.push_back(video_record("huge", "Huge", (base + QStringLiteral("/vi/huge/mqdefault.jpg")).toStdString()));
        list.push_back(video_record("moved", "Moved", (base + QStringLiteral("/vi/moved/x.jpg")).toStdString()));
        list.push_back(video_record("file", "File", QUrl::fromLocalFile(local).toString().toStdString()));
        list.push_back(
            video_record("good", "Good",
                         (base + "/vi/" + QString::fromStdString(fake.video_id(1)) + "/mqdefault.jpg").toStdString()));
        kavro::store::save_recent_videos_cache(list);
        // Set before the tab starts its downloads, so the stalled ones give up after half a second
        // instead of holding the test up.
        kavro::net::set_network_timeout(std::chrono::milliseconds(500));
        VideoIntelligenceTab tab(nullptr, {});
        tab.resize(1400, 900);
        tab.show();
        tab.load_videos();
        using State = kavro::ui::ThumbnailStore::State;
        const auto* store = tab.thumbnails();
        const auto state = [&](int i) { return store->state(thumbnail_url(tab, i)); };
        // Four that never answer give way after the time-out; the rest follow.
        QTRY_COMPARE_WITH_TIMEOUT(state(7), State::Ready, 10000);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(state(i), State::Missing);
        }
        QCOMPARE(state(4), State::Missing);
        QCOMPARE(state(5), State::Missing);
        QCOMPARE(state(6), State::Missing);
        // The redirect led to this upload's picture, which no card asks for by itself. A single
        // request would mean that the redirect to the other host had been followed.
        QCOMPARE(fake.service.count_requests(QStringLiteral("/vi/") + QString::fromStdString(fake.video_id(0)) +
                                             QStringLiteral("/mqdefault.jpg")),
                 0);
        // The time-out applies beyond this tab, so it is raised again for the tests that follow.
        kavro::net::set_network_timeout(std::chrono::seconds(30));
    }

    void replies_for_replaced_cards_are_kept_and_released()
    {
        FakeSetup fake(*this);
        const std::string base = fake.service.base_url().toStdString();
        Videos list;
        for (int i = 0; i < 4; ++i) {
            list.push_back(
                video_record("v" + std::to_string(i), "V", base + "/vi/" + fake.video_id(i) + "/mqdefault.jpg"));
        }
        kavro::store::save_recent_videos_cache(list);
        // Keeps all four downloads open while the list is loaded a second time.
        fake.service.set_latency(std::chrono::milliseconds(300));
        VideoIntelligenceTab tab(nullptr, {});
        tab.show();
        tab.load_videos();
        QCOMPARE(tab.network_manager()->findChildren<QNetworkReply*>().size(), 4);
        tab.load_videos();  // the cards are read again while their downloads are in flight
        // Still four: the second load neither starts a download again nor drops one that is under
        // way.
        QCOMPARE(tab.network_manager()->findChildren<QNetworkReply*>().size(), 4);
        QTRY_COMPARE_WITH_TIMEOUT(tab.network_manager()->findChildren<QNetworkReply*>().size(), 0, 10000);
        for (int i = 0; i < tab.card_count(); ++i) {
            QCOMPARE(tab.thumbnails()->state(thumbnail_url(tab, i)), kavro::ui::ThumbnailStore::State::Ready);
        }
        // Counts at the service, which would also reveal a download that had been given up and
        // started anew between the two looks at the manager.
        QCOMPARE(thumbnail_requests(fake.service), 4);
    }

    void thumbnails_are_fetched_for_the_cards_in_view_a_few_at_a_time()
    {
        FakeSetup fake(*this);
        const std::string base = fake.service.base_url().toStdString();
        Videos list;
        for (int i = 0; i < 60; ++i) {
            // Every card its own address; the fake serves a picture for any of them.
            list.push_back(
                video_record("v" + std::to_string(i), "V",
                             base + "/vi/" + fake.video_id(i % 5) + "/mqdefault.jpg?n=" + std::to_string(i)));
        }
        kavro::store::save_recent_videos_cache(list);
        fake.service.set_latency(std::chrono::milliseconds(50));
        VideoIntelligenceTab tab(nullptr, {});
        tab.resize(1300, 800);
        tab.show();
        tab.load_videos();
        settle(tab);
        using State = kavro::ui::ThumbnailStore::State;
        const auto ready = [&](int i) { return tab.thumbnails()->state(thumbnail_url(tab, i)) == State::Ready; };
        int most_in_flight = 0;
        // Notes the highest number of open downloads each time it is polled and tells whether none
        // is open now.
        const auto watch = [&] {
            most_in_flight = std::max(most_in_flight, tab.thumbnails()->in_flight());
            return tab.thumbnails()->in_flight() == 0;
        };
        // watch() stands first so that it runs at every poll. Being idle alone is not enough, as
        // that is also true before the first download starts; ready(0) excludes that moment.
        QTRY_VERIFY_WITH_TIMEOUT(watch() && ready(0), 10000);
        QVERIFY(most_in_flight <= kavro::ui::ThumbnailStore::MAX_IN_FLIGHT);
        const auto [first, last] = tab.card_view()->rows_in_view();
        QCOMPARE(first, 0);
        QVERIFY(last < 40);
        QVERIFY(ready(last));
        QVERIFY(!ready(59));
        const int fetched = thumbnail_requests(fake.service);
        // Rows in view are counted from 0 and last is inclusive, so exactly last + 1 downloads
        // belong to them and none to the rows below.
        QCOMPARE(fetched, last + 1);

        // Scrolled to the end, the last cards come.
        tab.card_view()->verticalScrollBar()->setValue(tab.card_view()->verticalScrollBar()->maximum());
        // The highest count is not reset, so the limit is checked over both phases together.
        QTRY_VERIFY_WITH_TIMEOUT(watch() && ready(59), 10000);
        QVERIFY(most_in_flight <= kavro::ui::ThumbnailStore::MAX_IN_FLIGHT);
    }

    void many_uploads_are_read_in_a_job_and_the_views_wait_for_it()
    {
        // Enough uploads for the cache file to pass the size at which reading moves to a job.
        auto list = videos(0);
        for (int i = 0; i < 1200; ++i) {
            auto video = video_record("vid" + std::to_string(i), "A long enough title for video " + std::to_string(i));
            video.thumbnail_url = "";
            list.push_back(video);
        }
        kavro::store::save_recent_videos_cache(list, std::string("NEXT"));
        // Checks the premise: with a file below the threshold the list would be read at once, and
        // there would be no loading state to see.
        QVERIFY(std::filesystem::file_size(kavro::config::recent_videos_cache_path()) >=
                static_cast<std::uintmax_t>(kavro::app::SNAPSHOT_JOB_THRESHOLD_BYTES));
        // Both views get the same source, which is what lets one job serve the two of them.
        auto source = std::make_shared<kavro::app::VideoSnapshotSource>();
        VideoIntelligenceTab tab(nullptr, {}, source);
        kavro::ui::StrategyLabTab lab(nullptr, source);
        kavro::store::save_channel_28d_cache(channel_rows());
        tab.show();
        // Both views ask before any event is processed, so the second request arrives while the
        // first is still open.
        lab.refresh_from_cache();
        tab.load_videos();
        QVERIFY(tab.is_loading());
        QVERIFY(lab.is_loading());
        QVERIFY(tab.loading_label()->isVisible());
        QCOMPARE(tab.loading_label()->text(), QString::fromUtf8("Loading videos\xE2\x80\xA6"));
        QCOMPARE(lab.header_panel->main_label->text(), QString::fromUtf8("Loading\xE2\x80\xA6"));
        // No rows are shown until the job is done, and the button stays disabled, as the cursor is
        // not known to the tab yet either.
        QCOMPARE(tab.card_count(), 0);
        QVERIFY(!tab.load_more_button()->isEnabled());

        QTRY_VERIFY_WITH_TIMEOUT(!tab.is_loading() && !lab.is_loading(), 20000);
        QCOMPARE(tab.card_count(), 1200);
        QVERIFY(tab.loading_label()->isHidden());
        QCOMPARE(tab.load_more_button()->text(), QStringLiteral("Load 10 more videos"));
        QVERIFY(lab.header_panel->main_label->text() != QString::fromUtf8("Loading\xE2\x80\xA6"));
        QCOMPARE(source->computations(), 1);  // one job for both views

        // A small list stays synchronous.
        kavro::store::save_recent_videos_cache(videos(5));
        // After the source is told to forget its result, five uploads make a file small enough to
        // read directly, so the cards are there when load_videos() returns.
        source->invalidate();
        tab.load_videos();
        QVERIFY(!tab.is_loading());
        QCOMPARE(tab.card_count(), 5);
    }

private:
    // The fake service on a free port, with the API addresses pointed at it.
    struct FakeSetup
    {
        // The order matters: the base address contains the port, which is known only once the
        // service has started. The settings begin from the current test's own, so its temporary
        // directories stay in force.
        explicit FakeSetup(VideoIntelligenceTest& test)
        {
            service.start(0);
            kavro::config::Settings s = test.m_settings;
            s.GOOGLE_BASE_URL = service.base_url().toStdString();
            kavro::config::override_settings(s);
        }
        ~FakeSetup() { service.stop(); }

        // Gives the id of the n-th normal upload, counted from 0, and skips other kinds. The
        // counter stands behind the &&, so it moves only for normal ones: with normal, other,
        // normal, n = 1 gives the third upload. If there are too few, the result is an empty
        // string.
        std::string video_id(int n) const
        {
            int seen = 0;
            for (const auto& video : service.channel().uploads) {
                if (video.kind == kavro::fake_google::VideoKind::Normal && seen++ == n) {
                    return video.video_id.toStdString();
                }
            }
            return {};
        }

        // Each call makes a new object, shared with the tab that receives it.
        std::shared_ptr<kavro::auth::Credentials> credentials()
        {
            return std::make_shared<kavro::auth::Credentials>(kavro::test::credentials_from(service));
        }

        kavro::fake_google::FakeGoogleService service;
    };

    // Lives as long as the test object, because the environment variable names this directory for
    // the whole run.
    QTemporaryDir m_home;
    std::unique_ptr<QTemporaryDir> m_dir;
    // The settings as first read, from which each test starts and to which cleanup() returns.
    kavro::config::Settings m_base;
    // The current test's settings with its own directories, written by init() and read by
    // FakeSetup.
    kavro::config::Settings m_settings;
};

// Provides main() with an application object, which widgets need before they can be created. The
// class with Q_OBJECT is defined in a source file, so its generated meta-object code has to be
// included below it.
QTEST_MAIN(VideoIntelligenceTest)
#include "video_intelligence_test.moc"
