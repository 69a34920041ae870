#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QDate>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QtTest>

#include "auth/credentials.h"
#include "config/config.h"
#include "data/data_manager.h"
#include "fake_google/fake_google_service.h"
#include "presenters/video_intelligence_view_model.h"
#include "ui/charts.h"
#include "ui/tabs/video_intelligence.h"

using kavro::ui::DarkHoverChart;
using kavro::ui::VideoIntelligenceTab;
using ordered_json = nlohmann::ordered_json;

namespace {

const QString EM_DASH = QString::fromUtf8("\xE2\x80\x94");

ordered_json video_record(const std::string& id, const std::string& title, const std::string& thumb = "")
{
    return {{"title", title},
            {"views", 5000},
            {"likes", 250},
            {"comments", 40},
            {"subscribers_gained", 20},
            {"publish_date", QDate::currentDate().addDays(-20).toString(Qt::ISODate).toStdString()},
            {"video_id", id},
            {"thumbnail_url", thumb},
            {"thumbnail_url_maxres", ""}};
}

ordered_json videos(int count)
{
    auto list = ordered_json::array();
    for (int i = 0; i < count; ++i) {
        list.push_back(video_record("vid" + std::to_string(i), "Video " + std::to_string(i)));
    }
    return list;
}

// 28 rows of the current window; day i has views 100 + i.
ordered_json window_rows(int days_back = 0)
{
    auto rows = ordered_json::array();
    const auto window = kavro::presenters::detail_window(QDate::currentDate().addDays(-days_back));
    for (std::size_t i = 0; i < window.size(); ++i) {
        rows.push_back({{"date", window[i].toString(Qt::ISODate).toStdString()},
                        {"views", 100 + static_cast<int>(i)},
                        {"likes", 10},
                        {"comments", 1}});
    }
    return rows;
}

QString label_text(const QWidget* parent, const char* name)
{
    const auto* label = parent->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing %1>").arg(QString::fromLatin1(name));
}

struct Cell
{
    int row = -1;
    int column = -1;
};

Cell cell_of(QGridLayout* grid, QWidget* widget)
{
    Cell cell;
    int row_span = 0;
    int column_span = 0;
    const int index = grid->indexOf(widget);
    if (index >= 0) {
        grid->getItemPosition(index, &cell.row, &cell.column, &row_span, &column_span);
    }
    return cell;
}

void settle(QWidget& widget)
{
    QCoreApplication::processEvents();
    if (widget.layout()) {
        widget.layout()->activate();
    }
    QCoreApplication::processEvents();
}

}  // namespace

class VideoIntelligenceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("PROJECT_KAVRO_HOME", m_home.path().toUtf8());
        m_base = kavro::config::settings();
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        kavro::config::Settings s = m_base;
        s.USER_CONFIG_DIR = m_dir->path().toStdString();
        s.USER_DATA_DIR = (m_dir->path() + QStringLiteral("/data")).toStdString();
        s.GOOGLE_BASE_URL.reset();
        kavro::config::override_settings(s);
        m_settings = s;
    }

    void cleanup()
    {
        QTest::qWait(20);  // deferred deletions of the last test's widgets
        kavro::config::override_settings(m_base);
    }

    void column_count_by_width_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::addRow("1100") << 1100 << 4;
        QTest::addRow("1099") << 1099 << 3;
        QTest::addRow("800") << 800 << 3;
        QTest::addRow("799") << 799 << 2;
        QTest::addRow("0 counts as 1280") << 0 << 4;
    }

    void column_count_by_width()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QCOMPARE(kavro::ui::column_count_for_width(width), columns);
        if (width == 0) {
            return;
        }
        kavro::data::save_recent_videos_cache(videos(3));
        VideoIntelligenceTab tab(nullptr, {});
        tab.resize(width, 700);
        tab.show();
        tab.load_videos();
        settle(tab);
        QCOMPARE(tab.column_count(), columns);
    }

    void nine_cards_fill_rows_zero_to_two()
    {
        kavro::data::save_recent_videos_cache(videos(9));
        VideoIntelligenceTab tab(nullptr, {});
        tab.resize(1400, 900);
        tab.show();
        tab.load_videos();
        settle(tab);
        QCOMPARE(tab.column_count(), 4);
        QCOMPARE(tab.video_frames().size(), 9);
        for (int i = 0; i < 9; ++i) {
            const Cell cell = cell_of(tab.grid_layout(), tab.video_frames()[i]);
            QCOMPARE(cell.row, i / 4);
            QCOMPARE(cell.column, i % 4 + 1);
            QCOMPARE(tab.video_frames()[i]->property("video_id").toString(), QStringLiteral("vid%1").arg(i));
        }
        const Cell last = cell_of(tab.grid_layout(), tab.video_frames()[8]);
        QCOMPARE(last.row, 2);
        QCOMPARE(last.column, 1);
        QCOMPARE(tab.grid_layout()->columnStretch(0), 1);
        QCOMPARE(tab.grid_layout()->columnStretch(5), 1);

        // Card texts come from the view model, KPI titles in upper case.
        QFrame* card = tab.video_frames()[0];
        QCOMPARE(label_text(card, "cardTitle"), QStringLiteral("Video 0"));
        QVERIFY(label_text(card, "cardMeta").endsWith(QStringLiteral("20d old")));
        QVERIFY(label_text(card, "cardBadge").startsWith(QStringLiteral("Score ")));
        // The cards' shared look reaches each card: its background, and the title's font.
        const QImage picture = card->grab().toImage();
        QCOMPARE(picture.pixelColor(picture.width() / 2, picture.height() - 6), QColor(QStringLiteral("#181818")));
        const auto* title = card->findChild<QLabel*>(QStringLiteral("cardTitle"));
        QCOMPARE(title->font().pixelSize(), 11);
        QCOMPARE(title->font().weight(), QFont::Bold);
        QVERIFY(std::abs(title->palette().color(QPalette::WindowText).alphaF() - 0.92) < 0.01);
        QCOMPARE(card->findChild<QLabel*>(QStringLiteral("cardRates"))->font().pixelSize(), 10);
        QStringList titles;
        for (auto* label : tab.summary_container()->findChildren<QLabel*>(QStringLiteral("kpiTitle"))) {
            titles << label->text();
        }
        QCOMPARE(titles, (QStringList{QStringLiteral("BEST VIDEO SCORE"), QStringLiteral("BREAKOUT VIDEOS"),
                                      QStringLiteral("TOP SUBSCRIBER DRIVER"), QStringLiteral("BEST TIMING WINDOW")}));
    }

    void cards_stay_centred_after_shrinking_and_growing()
    {
        kavro::data::save_recent_videos_cache(videos(6));
        VideoIntelligenceTab tab(nullptr, {});
        tab.resize(1500, 900);
        tab.show();
        tab.load_videos();
        const auto check_centred = [&](int columns) {
            settle(tab);
            QCOMPARE(tab.column_count(), columns);
            int left = 1 << 30;
            int right = 0;
            for (QFrame* card : tab.video_frames()) {
                left = std::min(left, card->geometry().left());
                right = std::max(right, card->geometry().right());
            }
            const int gap_left = left;
            const int gap_right = tab.list_widget()->width() - 1 - right;
            QVERIFY2(std::abs(gap_left - gap_right) <= 2,
                     qPrintable(QStringLiteral("gaps %1 and %2").arg(gap_left).arg(gap_right)));
            QVERIFY(gap_left > 0);
        };
        check_centred(4);
        tab.resize(700, 900);
        check_centred(2);
        // 2 columns leave spacer columns of the 4-column layout behind; they must not pull.
        tab.resize(1500, 900);
        check_centred(4);
        tab.resize(1000, 900);
        check_centred(3);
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
        kavro::data::save_recent_videos_cache(videos(10), with_cursor ? std::optional<std::string>("NEXT")
                                                                       : std::optional<std::string>());
        VideoIntelligenceTab tab(nullptr, {});
        tab.resize(1200, 800);
        tab.show();
        QVERIFY(tab.footer()->isHidden());
        tab.load_videos();
        QVERIFY(tab.footer()->isVisible());
        QCOMPARE(tab.count_label()->text(), count_text);
        QCOMPARE(tab.load_more_button()->text(), button_text);
        QCOMPARE(tab.load_more_button()->isEnabled(), enabled);
        QVERIFY(tab.load_more_button()->isVisible());

        tab.set_load_more_loading();
        QCOMPARE(tab.load_more_button()->text(), QString::fromUtf8("\xE2\x8F\xB3 Loading more\xE2\x80\xA6"));
        QVERIFY(!tab.load_more_button()->isEnabled());
        tab.set_load_more_idle();
        QCOMPARE(tab.load_more_button()->text(), button_text);
    }

    void load_more_click_runs_the_callback_and_recovers_from_a_throw()
    {
        kavro::data::save_recent_videos_cache(videos(10), std::string("NEXT"));
        int calls = 0;
        QString text_during_call;
        VideoIntelligenceTab* tab_ptr = nullptr;
        VideoIntelligenceTab tab(nullptr, [&] {
            ++calls;
            text_during_call = tab_ptr->load_more_button()->text();
            throw std::runtime_error("handler broke");
        });
        tab_ptr = &tab;
        tab.show();
        tab.load_videos();
        QTest::mouseClick(tab.load_more_button(), Qt::LeftButton);
        QCOMPARE(calls, 1);
        QCOMPARE(text_during_call, QString::fromUtf8("\xE2\x8F\xB3 Loading more\xE2\x80\xA6"));
        QCOMPARE(tab.load_more_button()->text(), QStringLiteral("Load 10 more videos"));
        QVERIFY(tab.load_more_button()->isEnabled());

        VideoIntelligenceTab unwired(nullptr, {});
        unwired.show();
        unwired.load_videos();
        QTest::mouseClick(unwired.load_more_button(), Qt::LeftButton);
        QCOMPARE(unwired.load_more_button()->text(), QStringLiteral("Load 10 more videos"));
    }

    void empty_state_survives_a_resize()
    {
        VideoIntelligenceTab tab(nullptr, {});
        tab.resize(1200, 800);
        tab.show();
        tab.load_videos();
        settle(tab);
        QVERIFY(tab.empty_state_label() != nullptr);
        QCOMPARE(tab.empty_state_label()->text(), QStringLiteral("No cached videos yet. Click Refresh on the Dashboard."));
        QVERIFY(tab.footer()->isHidden());
        tab.resize(700, 800);
        settle(tab);
        QVERIFY(tab.empty_state_label()->isVisible());
        QCOMPARE(cell_of(tab.grid_layout(), tab.empty_state_label()).row, 0);
        QCOMPARE(cell_of(tab.grid_layout(), tab.empty_state_label()).column, 0);
        const QRect area = tab.empty_state_label()->geometry();
        QVERIFY(std::abs(area.center().x() - tab.list_widget()->width() / 2) <= 2);
    }

    void reload_while_a_detail_is_open()
    {
        kavro::data::save_recent_videos_cache(videos(3), std::string("NEXT"));
        kavro::data::save_video_28d_cache("vid1", window_rows());
        VideoIntelligenceTab tab(nullptr, {});
        tab.resize(1300, 900);
        tab.show();
        tab.load_videos();
        QTest::mouseClick(tab.video_frames()[1], Qt::LeftButton);
        QCOMPARE(tab.current_video_id().value_or(""), std::string("vid1"));
        QVERIFY(tab.detail_area()->isVisible());

        kavro::data::save_recent_videos_cache(videos(5));
        tab.load_videos();
        QVERIFY(tab.detail_area()->isVisible());
        QVERIFY(tab.footer()->isHidden());
        QVERIFY(tab.scroll_area()->isHidden());
        QCOMPARE(label_text(tab.detail_area(), "videoDetailTitle"), QStringLiteral("Video 1"));
        QCOMPARE(tab.count_label()->text(), QStringLiteral("Showing all 5 videos."));

        auto* back = tab.detail_area()->findChild<QPushButton*>(QStringLiteral("videoBackButton"));
        QVERIFY(back);
        QTest::mouseClick(back, Qt::LeftButton);
        QVERIFY(!tab.current_video_id());
        QVERIFY(tab.detail_area()->isHidden());
        QVERIFY(tab.footer()->isVisible());
        QVERIFY(tab.scroll_area()->isVisible());
        QCOMPARE(tab.video_frames().size(), 5);
    }

    void detail_from_the_cache()
    {
        auto list = videos(2);
        list[1]["views"] = 800;
        list[1]["subscribers_gained"] = nullptr;
        kavro::data::save_recent_videos_cache(list);
        kavro::data::save_video_28d_cache("vid1", window_rows());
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
        QCOMPARE(values.size(), 4);
        QCOMPARE(values[2], EM_DASH);
        QCOMPARE(subtitles[2], QStringLiteral("Below 1k views"));
        QVERIFY(label_text(tab.detail_area(), "videoExplainer").startsWith(QStringLiteral("This upload currently holds")));

        const auto charts = tab.detail_area()->findChildren<DarkHoverChart*>();
        QCOMPARE(charts.size(), 3);
        QCOMPARE(charts[0]->chart()->title(), QStringLiteral("Views (28 Days)"));
        QCOMPARE(charts[2]->chart()->title(), QStringLiteral("Comments (28 Days)"));
        QCOMPARE(charts[0]->series()->count(), 28);
        QCOMPARE(charts[0]->series()->at(27).y(), 127.0);
        QCOMPARE(charts[0]->series()->pen().color(), QColor(0, 255, 255));
        QCOMPARE(charts[1]->series()->pen().color(), QColor(0, 128, 0));

        // Hovering between points 5 and 6 annotates point 5.
        const auto window = kavro::presenters::detail_window(QDate::currentDate());
        emit charts[0]->series()->hovered(QPointF(5.6, 105.6), true);
        QVERIFY(charts[0]->note_visible());
        QCOMPARE(charts[0]->note_text(), window[5].toString(QStringLiteral("MM-dd")) + QStringLiteral(": 105"));
    }

    void titles_that_look_like_markup_show_as_written()
    {
        const std::string title = "<b>Bold</b> &amp; <img src=\"x.png\"> more";
        auto list = videos(2);
        list[0]["title"] = title;
        list[0]["views"] = 90000;  // the best video: its title is also a summary subtitle
        kavro::data::save_recent_videos_cache(list);
        kavro::data::save_video_28d_cache("vid0", window_rows());
        VideoIntelligenceTab tab(nullptr, {});
        tab.resize(1400, 900);
        tab.show();
        tab.load_videos();

        const QString shown = QString::fromStdString(title);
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
        // The card, the summary subtitle, the insight that names it and the detail title.
        QVERIFY2(quoting.size() >= 3, qPrintable(QString::number(quoting.size())));
        for (const auto* label : quoting) {
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
    }

    void detail_fetched_from_the_service()
    {
        FakeSetup fake(*this);
        const std::string id = fake.video_id(0);
        auto list = ordered_json::array({video_record(id, "Fetched video")});
        kavro::data::save_recent_videos_cache(list);
        VideoIntelligenceTab tab(fake.credentials(), {});
        tab.resize(1400, 900);
        tab.show();
        tab.load_videos();
        tab.show_video_details(id);
        QCOMPARE(label_text(tab.detail_area(), "videoDetailTitle"), QString::fromUtf8("Loading analytics\xE2\x80\xA6"));
        QTRY_COMPARE_WITH_TIMEOUT(label_text(tab.detail_area(), "videoDetailTitle"), QStringLiteral("Fetched video"),
                                  10000);
        const auto stored = kavro::data::load_video_28d_cache(id);
        QVERIFY(stored);
        QCOMPARE(stored->data.size(), std::size_t{28});
        QCOMPARE(tab.detail_area()->findChildren<DarkHoverChart*>().size(), 3);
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
        kavro::data::save_recent_videos_cache(ordered_json::array({video_record(id, "Old days")}));
        const auto yesterdays = window_rows(1);
        kavro::data::save_video_28d_cache(id, yesterdays);
        fake.service.set_latency(std::chrono::milliseconds(200));
        VideoIntelligenceTab tab(fake.credentials(), {});
        tab.resize(1400, 900);
        tab.show();
        tab.load_videos();
        tab.show_video_details(id);
        // The old days are shown at once, not the loading state.
        QCOMPARE(label_text(tab.detail_area(), "videoDetailTitle"), QStringLiteral("Old days"));
        const auto today_end = kavro::presenters::detail_window(QDate::currentDate()).back().toString(Qt::ISODate).toStdString();
        QTRY_VERIFY_WITH_TIMEOUT(kavro::data::load_video_28d_cache(id)->data.back()["date"] == today_end, 10000);
        QCOMPARE(fake.service.count_requests(QStringLiteral("/v2/reports")), 1);

        // Today's days are not fetched twice.
        tab.back_to_list();
        tab.show_video_details(id);
        QTest::qWait(50);
        QCOMPARE(fake.service.count_requests(QStringLiteral("/v2/reports")), 1);
    }

    void late_result_for_another_video_is_ignored()
    {
        FakeSetup fake(*this);
        const std::string slow = fake.video_id(0);
        auto list = ordered_json::array({video_record(slow, "Slow video"), video_record("cached", "Cached video")});
        kavro::data::save_recent_videos_cache(list);
        kavro::data::save_video_28d_cache("cached", window_rows());
        fake.service.set_latency(std::chrono::milliseconds(400));
        VideoIntelligenceTab tab(fake.credentials(), {});
        tab.show();
        tab.load_videos();
        tab.show_video_details(slow);
        tab.back_to_list();
        tab.show_video_details("cached");
        QCOMPARE(label_text(tab.detail_area(), "videoDetailTitle"), QStringLiteral("Cached video"));
        QTRY_VERIFY_WITH_TIMEOUT(kavro::data::load_video_28d_cache(slow).has_value(), 10000);
        QTest::qWait(200);
        QCOMPARE(label_text(tab.detail_area(), "videoDetailTitle"), QStringLiteral("Cached video"));
        QCOMPARE(tab.current_video_id().value_or(""), std::string("cached"));
    }

    void failed_fetch_shows_the_error_view()
    {
        FakeSetup fake(*this);
        const std::string id = fake.video_id(0);
        kavro::data::save_recent_videos_cache(ordered_json::array({video_record(id, "Broken video")}));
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
        QVERIFY(!kavro::data::load_video_28d_cache(id));
        auto* back = tab.detail_area()->findChild<QPushButton*>(QStringLiteral("videoBackButton"));
        QVERIFY(back);
        QTest::mouseClick(back, Qt::LeftButton);
        QVERIFY(tab.scroll_area()->isVisible());
    }

    void thumbnails_good_missing_and_undecodable()
    {
        FakeSetup fake(*this);
        const std::string good = fake.video_id(0);
        const std::string base = fake.service.base_url().toStdString();
        fake.service.add_fault(QStringLiteral("/vi/notAnImage/"),
                               {kavro::fake_google::FaultKind::Status, 200, "plain words", "text/plain"},
                               kavro::fake_google::ALWAYS);
        auto list = ordered_json::array({video_record("good", "Good", base + "/vi/" + good + "/mqdefault.jpg"),
                                         video_record("gone", "Gone", base + "/vi/AAAAAAAAAAA/mqdefault.jpg"),
                                         video_record("text", "Text", base + "/vi/notAnImage/mqdefault.jpg"),
                                         video_record("none", "None", "")});
        kavro::data::save_recent_videos_cache(list);
        VideoIntelligenceTab tab(nullptr, {});
        tab.resize(1400, 900);
        tab.show();
        tab.load_videos();
        const auto thumb = [&](int i) { return tab.video_frames()[i]->findChild<QLabel*>(QStringLiteral("thumbnail")); };
        QCOMPARE(thumb(3)->text(), QStringLiteral("No Image"));
        QCOMPARE(thumb(0)->text(), QString::fromUtf8("Loading\xE2\x80\xA6"));

        QTRY_VERIFY_WITH_TIMEOUT(!thumb(0)->pixmap().isNull(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(thumb(1)->text(), QStringLiteral("No Image"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(thumb(2)->text(), QStringLiteral("No Image"), 10000);
        QVERIFY(thumb(1)->pixmap().isNull());
        QVERIFY(thumb(2)->pixmap().isNull());

        const QImage image = thumb(0)->pixmap().toImage();
        QCOMPARE(image.size(), QSize(224, 126));
        QCOMPARE(thumb(0)->text(), QString());
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);      // cut by the rounded corner
        QCOMPARE(image.pixelColor(223, 125).alpha(), 0);  // the covering image's excess is clipped too
        QCOMPARE(image.pixelColor(112, 63).alpha(), 255);

        const auto requests = fake.service.requests_to(QStringLiteral("/vi/") + QString::fromStdString(good) +
                                                       QStringLiteral("/mqdefault.jpg"));
        QCOMPARE(requests.size(), std::size_t{1});
        QCOMPARE(requests[0].header("User-Agent"), QByteArray("ProjectKavro/1.0"));
        QTRY_COMPARE(tab.network_manager()->findChildren<QNetworkReply*>().size(), 0);
    }

    void replies_for_deleted_cards_are_released()
    {
        FakeSetup fake(*this);
        const std::string base = fake.service.base_url().toStdString();
        auto list = ordered_json::array();
        for (int i = 0; i < 4; ++i) {
            list.push_back(video_record("v" + std::to_string(i), "V", base + "/vi/" + fake.video_id(i) + "/mqdefault.jpg"));
        }
        kavro::data::save_recent_videos_cache(list);
        fake.service.set_latency(std::chrono::milliseconds(300));
        VideoIntelligenceTab tab(nullptr, {});
        tab.show();
        tab.load_videos();
        QCOMPARE(tab.network_manager()->findChildren<QNetworkReply*>().size(), 4);
        tab.load_videos();  // the first cards go while their downloads are in flight
        QTRY_COMPARE_WITH_TIMEOUT(tab.network_manager()->findChildren<QNetworkReply*>().size(), 0, 10000);
        for (QFrame* card : tab.video_frames()) {
            QVERIFY(!card->findChild<QLabel*>(QStringLiteral("thumbnail"))->pixmap().isNull());
        }
    }

private:
    // The fake service on a free port, with the API addresses pointed at it.
    struct FakeSetup
    {
        explicit FakeSetup(VideoIntelligenceTest& test)
        {
            service.start(0);
            kavro::config::Settings s = test.m_settings;
            s.GOOGLE_BASE_URL = service.base_url().toStdString();
            kavro::config::override_settings(s);
        }
        ~FakeSetup() { service.stop(); }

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

        std::shared_ptr<kavro::auth::Credentials> credentials()
        {
            const auto grant = service.issue_tokens();
            auto c = std::make_shared<kavro::auth::Credentials>();
            c->token = grant.access_token.toStdString();
            c->refresh_token = grant.refresh_token.toStdString();
            c->token_uri = "https://oauth2.googleapis.com/token";
            c->client_id = kavro::fake_google::DEFAULT_CLIENT_ID;
            c->client_secret = kavro::fake_google::DEFAULT_CLIENT_SECRET;
            for (const auto& scope : grant.scopes) {
                c->scopes.push_back(scope.toStdString());
            }
            c->expiry = QDateTime::currentDateTimeUtc().addSecs(grant.expires_in);
            return c;
        }

        kavro::fake_google::FakeGoogleService service;
    };

    QTemporaryDir m_home;
    std::unique_ptr<QTemporaryDir> m_dir;
    kavro::config::Settings m_base;
    kavro::config::Settings m_settings;
};

QTEST_MAIN(VideoIntelligenceTest)
#include "video_intelligence_test.moc"
