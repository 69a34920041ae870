/*
 * Shows a channel's uploads as a grid of cards under a summary and, for a card opened, a detail
 * page with figures, charts and growth. A reading of the cached videos comes in through
 * load_videos and apply_reading, which fill the summary, the model and the footer, then ask for
 * the thumbnails in view. Opening a card hides the list, draws any saved days at once and starts
 * background jobs for the growth and, if needed, fresh days. Both pages live in one layout, and
 * m_current_video_id decides which is shown. Answers from jobs are checked against it, as the user
 * may have moved on.
 */
#include "ui/tabs/video_intelligence.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <QApplication>
#include <QDate>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QResizeEvent>
#include <QThreadPool>
#include <QVBoxLayout>

#include "api/youtube_api.h"
#include "app/video_growth.h"
#include "app/workers.h"
#include "auth/credentials.h"
#include "base/errors.h"
#include "base/text_escape.h"
#include "config/app_logging.h"
#include "config/config.h"
#include "presenters/accessible_text.h"
#include "presenters/history_view_model.h"
#include "store/cache_payload.h"
#include "store/data_manager.h"
#include "ui/charts.h"
#include "ui/components/growth_chart.h"
#include "ui/components/scroll_away_header.h"
#include "ui/layout_utils.h"
#include "ui/palette.h"
#include "ui/shortcuts.h"
#include "ui/tabs/video_card_grid.h"

namespace kavro::ui {

namespace {

// The logger is looked up on the first call and held in a static, so later calls cost no lookup
// and the reference returned stays valid.
spdlog::logger& logger()
{
    static const auto l = config::get_logger(VIDEO_LOGGER);
    return *l;
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The grid's scroll bar, thin and in the accent so that it reads on the dark background.
const char* const GRID_STYLE =
    "QListView#videoGrid { background: transparent; border: none; outline: none; }"
    "QScrollBar:vertical { background: transparent; width: 10px; margin: 0px; }"
    "QScrollBar::handle:vertical { background: rgba(126, 63, 242, 0.45); border-radius: 5px; min-height: 40px; }"
    "QScrollBar::handle:vertical:hover { background: rgba(126, 63, 242, 0.70); }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }";

QString secondary_button_stylesheet()
{
    return QStringLiteral(
        "QPushButton { background: transparent; color: white; border: 1px solid rgba(126, 63, 242, 0.45); "
        "border-radius: 10px; padding: 8px 14px; font-weight: 700; }"
        "QPushButton:hover { background: rgba(126, 63, 242, 0.12); border: 1px solid rgba(126, 63, 242, 0.65); }");
}

// Titles and error messages come from the channel and the network: shown as they are, never
// read as markup.
QLabel* text_label(const QString& text, QWidget* parent = nullptr)
{
    auto* label = new QLabel(text, parent);
    // QLabel's default, Qt::AutoText, guesses from the content whether a text is rich text, so a
    // title with tags in it would be rendered. The format has to be set for each label.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// `style` is a run of bare declarations, each ended by a semicolon, without selector or braces:
// they are put inside one QLabel rule. They come after the defaults, so a caller's own margin or
// border wins over the zero ones here.
QLabel* plain_label(const QString& text, const QString& style, QWidget* parent = nullptr)
{
    auto* label = text_label(text, parent);
    label->setStyleSheet(QStringLiteral("QLabel { background: transparent; border: none; margin: 0px; ") + style +
                         QStringLiteral(" }"));
    return label;
}

// A row of summary cards, each as wide as the others and all as tall as the tallest: the row
// takes the height its cards need and no more, and every card fills it, texts from the top.
// A long subtitle that wraps in one card then moves nothing in the others.
QHBoxLayout* add_card_row(QVBoxLayout* parent)
{
    auto* row = new QWidget();
    row->setObjectName(QStringLiteral("videoCardRow"));
    row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(row);
    layout->setSpacing(12);
    layout->setContentsMargins(0, 0, 0, 0);
    // The row is made without a parent and gets one here, from the layout it joins. The layout
    // handed back belongs to the row, so callers add their cards to it and never delete it.
    parent->addWidget(row);
    return layout;
}

QFrame* make_kpi_card(const presenters::CardText& text)
{
    auto* card = new QFrame();
    card->setObjectName(QStringLiteral("videoKpiCard"));
    // Ignored makes the layout disregard the width the texts would like. With the equal stretch of
    // 1 the callers give, the cards then come out equally wide; with Preferred, a card with a long
    // value would take width from its neighbours.
    card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    card->setMinimumHeight(110);
    // A frame has no text of its own for a screen reader, so title and value become its name and
    // the subtitle its description.
    card->setAccessibleName(qs(presenters::card_reading(text.title, text.value)));
    card->setAccessibleDescription(qs(text.subtitle));
    card->setStyleSheet(QStringLiteral("QFrame#videoKpiCard { background: #1E1E1E; border: 1px solid rgba(126, 63, "
                                       "242, 0.35); border-radius: 12px; }"));
    auto* layout = new QVBoxLayout(card);
    layout->setSpacing(4);
    layout->setContentsMargins(14, 12, 14, 12);
    const auto add = [&](const std::string& value, const QString& style, const char* name) {
        auto* label = plain_label(qs(value), style);
        label->setObjectName(QString::fromLatin1(name));
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        layout->addWidget(label);
        return label;
    };
    // The upper case is made on a QString, which handles letters outside ASCII; changing the UTF-8
    // bytes one by one would not. The result goes back to std::string because `add` takes its text
    // that way.
    add(qs(text.title).toUpper().toStdString(),
        QStringLiteral("color: rgba(255,255,255,0.80); font-size: 12px; font-weight: 500;"), "kpiTitle");
    add(text.value, QStringLiteral("color: %1; font-size: 20px; font-weight: 800;").arg(QLatin1String(TEXT_PURPLE)),
        "kpiValue");
    add(text.subtitle, QStringLiteral("color: rgba(255,255,255,0.75); font-size: 11px;"), "kpiSubtitle");
    // When a neighbour in the row is taller, the spare height goes into this stretch instead of
    // between the labels, which keeps the texts at the top.
    layout->addStretch(1);
    return card;
}

QFrame* make_insight_card(const presenters::InsightCardText& insight)
{
    const QString accent = qs(presenters::insight_accent_color(insight.tone));
    auto* card = new QFrame();
    card->setObjectName(QStringLiteral("videoInsightCard"));
    // The order inside the rule matters: border-left follows border and overrides it on that side
    // alone. Put the other way round, the thin purple border would cover the accent of the
    // insight's tone.
    card->setStyleSheet(QStringLiteral("QFrame#videoInsightCard { background: #1E1E1E; border: 1px solid rgba(126, "
                                       "63, 242, 0.22); border-left: 4px solid %1; border-radius: 12px; }")
                            .arg(accent));
    card->setMinimumHeight(96);
    card->setAccessibleName(qs(insight.title.empty() ? std::string("Insight") : insight.title));
    card->setAccessibleDescription(qs(insight.body));
    card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(card);
    layout->setSpacing(4);
    layout->setContentsMargins(14, 12, 14, 12);
    // An insight without a title falls back to the same word here as in the accessible name above,
    // so what is seen and what is read aloud agree. Change both together.
    auto* title = plain_label(qs(insight.title.empty() ? std::string("Insight") : insight.title),
                              QStringLiteral("color: rgba(255,255,255,0.95); font-size: 12px; font-weight: 800;"));
    title->setObjectName(QStringLiteral("insightTitle"));
    title->setWordWrap(true);
    auto* body = plain_label(qs(insight.body), QStringLiteral("color: rgba(255,255,255,0.78); font-size: 11px;"));
    body->setObjectName(QStringLiteral("insightBody"));
    body->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(body);
    layout->addStretch(1);
    return card;
}

// Frees a reading on the pool when it goes out of scope.
struct ReleaseElsewhere
{
    app::VideoReading reading;

    // A use count of 1 means this object is the last holder of the cache, so its destruction would
    // free the whole list on this thread. The reading is then moved into a pool task, which drops
    // it there. With other holders left, the destructor merely lowers the count, which costs
    // nothing worth moving. The lambda is mutable because it empties its own capture.
    ~ReleaseElsewhere()
    {
        if (reading.cache && reading.cache.use_count() == 1) {
            QThreadPool::globalInstance()->start([kept = std::move(reading)]() mutable { kept = {}; });
        }
    }
};

GrowthCard* make_growth_card(const presenters::GrowthView& view)
{
    auto* card = new GrowthCard(view);
    card->setMinimumHeight(340);
    return card;
}

const char* payload_kind(const std::optional<store::RecentVideosCache>& cache) { return cache ? "object" : "none"; }

}  // namespace

// The limits are tried from the widest down and the first that fits wins: 1,110 gives four
// columns, 1,109 three, and 839 or less two. A width of 0, from a widget not laid out yet, counts
// as 1,280 and so gives four. The result is never below two, though the view may draw fewer when
// its room is too small.
int column_count_for_width(int width)
{
    const int w = width == 0 ? 1280 : width;
    // Wide screens take more cards per row rather than wider gaps between four. The width is
    // the view's, some 30 px inside the window's frame: a 2,560 px window gets six columns and
    // one of about 2,200 px five. Each count also leaves room, beside its cards, for the scroll
    // bar QListView keeps free.
    if (w >= 2480) {
        return 6;
    }
    if (w >= 2150) {
        return 5;
    }
    if (w >= 1110) {
        return 4;
    }
    if (w >= 840) {
        return 3;
    }
    return 2;
}

// Runs inside a worker's job and blocks while the history is fetched. The rows are saved before
// they are returned, so they are kept for the next opening even when the detail has closed and the
// result is dropped. If the fetch throws, nothing is saved and the exception leaves the job. The
// save must stay ahead of the move, which empties `rows`.
VideoAnalyticsResult fetch_video_analytics(auth::Credentials& credentials, const std::string& video_id)
{
    auto rows = api::get_video_history(credentials, video_id);
    store::save_video_28d_cache(video_id, rows);
    return {video_id, std::move(rows)};
}

// Tells whether saved days are up to date by comparing the last row's date, as ISO text, with the
// window's last day. The rows must be in ascending order, since only the last is looked at. No
// rows count as out of date, so they are fetched again.
bool video_days_end_on(const std::vector<model::VideoDayRow>& rows, const QDate& window_end)
{
    return !rows.empty() && rows.back().date == window_end.toString(Qt::ISODate).toStdString();
}

// Builds both pages with their parts hidden but reads no videos; that waits for load_videos. The
// network manager is a child of the tab and is made before the pages because the thumbnail store
// takes it. The credentials may be null: the job that needs them checks.
VideoIntelligenceTab::VideoIntelligenceTab(std::shared_ptr<auth::Credentials> creds,
                                           LoadMoreCallback on_load_more_clicked,
                                           std::shared_ptr<app::VideoSnapshotSource> snapshots, QWidget* parent)
    : QWidget(parent)
    , m_creds(std::move(creds))
    , m_on_load_more_clicked(std::move(on_load_more_clicked))
    , m_network(new QNetworkAccessManager(this))
    , m_snapshots(std::move(snapshots))
{
    setObjectName(QStringLiteral("videoIntelligenceRoot"));
    // A subclass of QWidget does not paint the background of its style sheet by itself; this
    // attribute makes it do so.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("QWidget#videoIntelligenceRoot { background: #121212; color: #EAEAEA; }"));

    auto* root = new QVBoxLayout(this);
    root->setAlignment(Qt::AlignTop);
    root->setSpacing(12);
    root->setContentsMargins(8, 8, 8, 8);
    build_list_page(root);
    build_detail_page(root);
}

// The list and the detail share the view's one column; the one shown hides the other's parts.
void VideoIntelligenceTab::build_list_page(QVBoxLayout* root)
{
    // The title comes first not just for its place on screen: add_card_grid hands m_header to the
    // view, so the header must exist by then.
    add_title_and_summary(root);
    add_state_notes(root);
    add_card_grid(root);
    add_footer(root);
}

void VideoIntelligenceTab::add_title_and_summary(QVBoxLayout* root)
{
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("videoHeaderContent"));
    auto* column = new QVBoxLayout(content);
    column->setSpacing(12);
    column->setContentsMargins(0, 0, 0, 0);
    m_title = new QLabel(QStringLiteral("Video Intelligence"), content);
    m_title->setObjectName(QStringLiteral("videoIntelligenceTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setStyleSheet(QStringLiteral("QLabel { font-size: 28px; font-weight: 600; color: rgba(255,255,255,0.95); "
                                          "border: none; background: transparent; padding: 0px; margin: 0px; }"));
    column->addWidget(m_title);

    m_summary_container = new QWidget(content);
    m_summary_container->setObjectName(QStringLiteral("videoSummary"));
    m_summary_container->setStyleSheet(
        QStringLiteral("QWidget#videoSummary { background: transparent; border: none; }"));
    m_summary_layout = new QVBoxLayout(m_summary_container);
    m_summary_layout->setSpacing(12);
    m_summary_layout->setContentsMargins(0, 0, 0, 0);
    m_summary_layout->setAlignment(Qt::AlignTop);
    column->addWidget(m_summary_container);
    // The title and the summary scroll away with the cards, so that a low window still shows
    // two rows of them.
    m_header = new ScrollAwayHeader(content, this);
    m_header->setObjectName(QStringLiteral("videoHeader"));
    root->addWidget(m_header);
}

// The empty state and the note shown while a job reads the videos, in the grid's place.
void VideoIntelligenceTab::add_state_notes(QVBoxLayout* root)
{
    m_empty_label = plain_label(QString::fromUtf8(presenters::EMPTY_STATE_TEXT),
                                QStringLiteral("color: #B8B8B8; font-size: 14px; padding: 20px;"), this);
    m_empty_label->setObjectName(QStringLiteral("videoEmptyState"));
    m_empty_label->setAlignment(Qt::AlignCenter);
    // A child that is not hidden explicitly appears together with its parent. The notes, the grid,
    // the footer and the detail area are all hidden when built, and show_list_parts or
    // show_video_details brings out what applies.
    m_empty_label->hide();
    root->addWidget(m_empty_label, 0, Qt::AlignTop | Qt::AlignHCenter);

    m_loading_label = plain_label(QString::fromUtf8(presenters::LIST_LOADING_TEXT),
                                  QStringLiteral("color: rgba(255,255,255,0.65); font-size: 14px; padding: 20px;"),
                                  this);
    m_loading_label->setObjectName(QStringLiteral("videoListLoading"));
    m_loading_label->setAlignment(Qt::AlignCenter);
    m_loading_label->hide();
    root->addWidget(m_loading_label, 0, Qt::AlignTop | Qt::AlignHCenter);
}

void VideoIntelligenceTab::add_card_grid(QVBoxLayout* root)
{
    m_model = new VideoCardModel(this);
    m_thumbnails = new ThumbnailStore(m_network, this);
    m_view = new VideoGridView(this);
    m_view->setObjectName(QStringLiteral("videoGrid"));
    m_view->setAccessibleName(QStringLiteral("Videos"));
    m_view->setStyleSheet(QString::fromLatin1(GRID_STYLE));
    // setItemDelegate does not take ownership, so the delegate is made a child of the view and
    // goes with it. It keeps a pointer to the thumbnail store, which is why the store is created
    // before it.
    m_view->setItemDelegate(new VideoCardDelegate(m_thumbnails, m_view));
    m_view->setModel(m_model);
    connect(m_view, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) { open_card(index.row()); });
    connect(m_view, &VideoGridView::card_activated, this, &VideoIntelligenceTab::open_card);
    // Scrolling changes which thumbnails matter. Each move sends a new list of addresses that
    // replaces the one before, so rows passed over quickly are not fetched unless their request
    // had already started.
    connect(m_view, &VideoGridView::view_moved, this, &VideoIntelligenceTab::request_visible_thumbnails);
    // The signal carries an address, not a row, so the whole viewport is marked for repainting; Qt
    // merges several such calls into one paint. With the viewport as context object, the
    // connection ends when the viewport is destroyed.
    connect(m_thumbnails, &ThumbnailStore::tile_changed, m_view->viewport(), [this] { m_view->viewport()->update(); });
    m_view->set_header(m_header);
    m_view->hide();
    // The stretch of 1 gives the grid the height that the header and the footer leave over.
    root->addWidget(m_view, 1);
}

void VideoIntelligenceTab::add_footer(QVBoxLayout* root)
{
    m_footer = new QWidget(this);
    m_footer->setObjectName(QStringLiteral("videoFooter"));
    m_footer->setStyleSheet(QStringLiteral("QWidget#videoFooter { background: transparent; border: none; }"));
    auto* footer_layout = new QHBoxLayout(m_footer);
    footer_layout->setContentsMargins(0, 0, 0, 0);
    footer_layout->setSpacing(12);
    m_count_label = plain_label(QString(), QStringLiteral("color: rgba(255,255,255,0.65); font-size: 12px;"));
    m_count_label->setObjectName(QStringLiteral("videoCountLabel"));
    footer_layout->addWidget(m_count_label);
    m_load_more_error = plain_label(QString(), QStringLiteral("color: #FF8E8E; font-size: 12px; font-weight: 600;"));
    m_load_more_error->setObjectName(QStringLiteral("loadMoreError"));
    m_load_more_error->setWordWrap(true);
    m_load_more_error->hide();
    footer_layout->addWidget(m_load_more_error, 1);
    // While the error is hidden, this stretch alone keeps the button at the right edge. Once the
    // error shows, the two share the spare width equally, and the message wraps within its part.
    footer_layout->addStretch(1);
    m_load_more_button = new QPushButton(QString::fromUtf8(presenters::LOAD_MORE_INITIAL_TEXT), m_footer);
    m_load_more_button->setObjectName(QStringLiteral("loadMoreButton"));
    m_load_more_button->setMinimumHeight(34);
    m_load_more_button->setCursor(Qt::PointingHandCursor);
    m_load_more_button->setStyleSheet(QStringLiteral(
        "QPushButton { background: rgba(126, 63, 242, 0.18); border: 1px solid rgba(126, 63, 242, 0.45); "
        "border-radius: 10px; padding: 6px 18px; font-weight: 600; }"
        "QPushButton:hover { background: rgba(126, 63, 242, 0.28); }"
        "QPushButton:disabled { background: rgba(126, 63, 242, 0.06); color: rgba(255,255,255,0.45); }"));
    connect(m_load_more_button, &QPushButton::clicked, this, &VideoIntelligenceTab::handle_load_more_clicked);
    footer_layout->addWidget(m_load_more_button);
    m_footer->hide();
    root->addWidget(m_footer);
}

void VideoIntelligenceTab::build_detail_page(QVBoxLayout* root)
{
    m_detail_area = new QWidget(this);
    m_detail_area->setObjectName(QStringLiteral("videoDetail"));
    m_detail_area->setStyleSheet(QStringLiteral("QWidget#videoDetail { background: transparent; border: none; }"));
    m_detail_layout = new QVBoxLayout(m_detail_area);
    m_detail_layout->setSpacing(12);
    m_detail_layout->setContentsMargins(0, 0, 0, 0);
    m_detail_area->hide();
    root->addWidget(m_detail_area);
}

VideoIntelligenceTab::~VideoIntelligenceTab() = default;

// The optional id is the one mark of which page is up: set in show_video_details, emptied in
// back_to_list. Code that shows parts of the list has to ask here first, or they would appear
// beside the detail.
bool VideoIntelligenceTab::in_detail_mode() const { return m_current_video_id.has_value(); }

// Gives 0 until a width has been counted for the first time. After that it is what the view draws,
// which can be less than the number asked for in m_cols.
int VideoIntelligenceTab::column_count() const { return m_cols ? m_view->columns() : 0; }

int VideoIntelligenceTab::card_count() const { return m_model->rowCount(); }

presenters::VideoCardText VideoIntelligenceTab::card(int row) const { return m_model->card(row); }

// Hands the load four steps that draw the result, the wait, its end and a failure. Setting
// m_loaded lets resizeEvent start to follow the width with the columns. An error left from an
// earlier attempt to load more is hidden, as it no longer describes what is shown.
void VideoIntelligenceTab::load_videos()
{
    logger().info("VideoIntelligenceTab.load_videos: starting");
    m_loaded = true;
    m_load_more_error->hide();
    SnapshotLoads::Steps steps;
    steps.apply = [this](app::VideoSnapshotSource& source) { apply_reading(source.reading()); };
    steps.show_loading = [this] {
        logger().info("load_videos: reading the videos in a job");
        show_loading_state();
    };
    steps.loading_over = [this] { m_loading_label->hide(); };
    // The list is left as it was.
    steps.apply_failed = [this] {
        // The report is taken from the exception being handled, so this step has to be called from
        // inside a catch block.
        logger().error("load_videos: the videos could not be shown\n{}", base::current_exception_report());
        show_list_parts();
        try {
            set_load_more_idle();
        } catch (...) {
            // The footer keeps its last texts.
        }
    };
    m_snapshots.load(this, steps);
}

void VideoIntelligenceTab::show_loading_state()
{
    // Cards already shown stay until their successors are read; a first load shows the note.
    if (m_model->rowCount() == 0 && !in_detail_mode()) {
        m_empty_label->hide();
        m_loading_label->show();
    }
    // The disabled button keeps a second request from being started while the reading is under
    // way. update_footer sets its text and enabled state again once the videos are known.
    m_load_more_button->setText(QString::fromUtf8(presenters::LOAD_MORE_LOADING_TEXT));
    m_load_more_button->setEnabled(false);
}

// Works out what is visible from the number of rows in the model, so the model must be filled or
// cleared before this is called. While a load is running, an empty list does not show the empty
// state, which would claim there are no videos before that is known. With the detail open nothing
// changes; back_to_list calls this again.
void VideoIntelligenceTab::show_list_parts()
{
    if (in_detail_mode()) {
        return;
    }
    const bool empty = m_model->rowCount() == 0;
    m_view->setVisible(!empty);
    m_empty_label->setVisible(empty && !m_snapshots.loading());
    m_footer->setVisible(!empty);
}

// Replaces everything the list shows with one reading, whose cache and snapshot pointers must be
// set, as both are dereferenced. The cache behind the pointer may itself be absent, and its list
// of videos as well; both lead to the empty state. It also runs while a detail is open: the list
// is then updated behind it and stays hidden.
void VideoIntelligenceTab::apply_reading(const app::VideoReading& reading)
{
    // render_summary_area only appends, so the old cards have to go first. Doing it before the
    // test for videos also leaves no old figures above an empty list.
    clear_layout(m_summary_layout);
    // The reading replaced may be the last hold on thousands of uploads; they are freed on
    // the pool once the list no longer shows them.
    const ReleaseElsewhere previous{std::exchange(m_reading, reading)};
    const auto& cache = *reading.cache;
    const bool is_list = cache && cache->videos;
    // A page token that is present but empty counts as no further page.
    const bool more = cache && cache->next_page_token && !cache->next_page_token->empty();
    logger().info("load_videos: cached payload type={}, video count={}, more available={}", payload_kind(cache),
                  is_list ? std::to_string(cache->videos->size()) : std::string("n/a"), config::py_bool(more));

    if (!presenters::has_cached_videos(cache)) {
        logger().info("load_videos: no cached videos -> empty state");
        m_model->clear_cards();
        show_list_parts();
        return;
    }

    logger().info("load_videos: rendering summary\xE2\x80\xA6");
    render_summary_area(*reading.snapshot);
    // The order from here on matters. The columns are set for the new rows, show_list_parts looks
    // at the row count to make the view visible, and the thumbnails come last because the rows in
    // view depend on both the columns and the layout.
    m_model->set_reading(reading);
    logger().info("load_videos: {} cards", m_model->rowCount());
    rearrange_grid();
    update_footer(presenters::build_footer_from_cache(cache, config::video_page_size()));
    show_list_parts();
    request_visible_thumbnails();
    logger().info("load_videos: DONE");
}

void VideoIntelligenceTab::render_summary_area(const engines::VideoIntelligenceSnapshot& snapshot)
{
    QHBoxLayout* kpi_row = add_card_row(m_summary_layout);
    for (const auto& card : presenters::build_summary_cards(snapshot.summary)) {
        kpi_row->addWidget(make_kpi_card(card), 1);
    }

    const auto insights = presenters::build_insight_cards(snapshot.insights);
    // Without insights no second row is made, since even an empty one would take up the layout's
    // spacing.
    if (!insights.empty()) {
        QHBoxLayout* insight_row = add_card_row(m_summary_layout);
        for (const auto& insight : insights) {
            insight_row->addWidget(make_insight_card(insight), 1);
        }
    }
}

// Both ends of the range are included, and addresses go out in row order, which the store takes as
// their urgency. A row outside the model yields an invalid index, whose data is an empty string
// and is skipped like a card without a thumbnail. With no rows an empty list is sent, which
// withdraws what was wanted before.
void VideoIntelligenceTab::request_visible_thumbnails()
{
    const auto [first, last] = m_view->rows_in_view();
    QStringList urls;
    for (int row = first; row <= last; ++row) {
        const QString url = m_model->index(row).data(VideoCardModel::ThumbnailUrlRole).toString();
        if (!url.isEmpty()) {
            urls.append(url);
        }
    }
    m_thumbnails->want(urls);
}

// Mouse clicks and the view's keys both end here. The row is remembered so that back_to_list can
// return the focus to it, and a row outside the model is ignored.
void VideoIntelligenceTab::open_card(int row)
{
    if (row < 0 || row >= m_model->rowCount()) {
        return;
    }
    m_opened_row = row;
    show_video_details(m_model->index(row).data(VideoCardModel::VideoIdRole).toString().toStdString());
}

void VideoIntelligenceTab::update_column_count()
{
    // The view can be hidden or not laid out yet and so narrower than the room it will get; the
    // larger of the two widths counts. A tab 1,120 px wide, for instance, asks for four columns
    // even while its view reports less.
    const int width = std::max(this->width(), m_view->width());
    m_cols = column_count_for_width(width);
}

// The spacing counts twice because each cell includes the gap below its card. Room for exactly two
// full rows still keeps the full cards; one pixel less makes them compact.
bool compact_cards_for_room(int room) { return room < 2 * (CARD_HEIGHT + CARD_SPACING); }

void VideoIntelligenceTab::update_card_height()
{
    // The room the cards have once the header is scrolled away: the view less its margins and
    // the footer.
    const QMargins margins = layout()->contentsMargins();
    // The footer's size hint is used because a hidden footer has no laid-out height to go by. With
    // margins of 8 px above and below, a spacing of 12 and a footer of 34, a tab 700 px high
    // leaves 700 - 16 - 34 - 12 = 638 px.
    const int room = height() - margins.top() - margins.bottom() - m_footer->sizeHint().height() - layout()->spacing();
    m_view->set_compact(compact_cards_for_room(room));
}

void VideoIntelligenceTab::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The card height follows the window even before the first load, so the first cards already
    // have the right size. The columns wait for m_loaded and are passed on only when their number
    // changes, which spares the view a new layout at each step of a drag. A count not made yet
    // compares as 0, so the first one registers as a change.
    update_card_height();
    if (!m_loaded) {
        return;
    }
    const int before = m_cols.value_or(0);
    update_column_count();
    if (*m_cols != before) {
        rearrange_grid();
    }
}

void VideoIntelligenceTab::rearrange_grid()
{
    update_column_count();
    m_view->set_columns(*m_cols);
}

void VideoIntelligenceTab::update_footer(const presenters::FooterText& footer)
{
    m_count_label->setText(qs(footer.count_text));
    m_load_more_button->setText(qs(footer.button_text));
    m_load_more_button->setEnabled(footer.button_enabled);
    m_load_more_button->setVisible(true);
}

// The message stays until the next click on the button or the next load_videos, both of which hide
// it. It is shown as plain text after the fixed prefix.
void VideoIntelligenceTab::show_load_more_error(const QString& message)
{
    m_load_more_error->setText(QString::fromUtf8(presenters::LOAD_MORE_FAILED_PREFIX) + message);
    m_load_more_error->show();
}

void VideoIntelligenceTab::set_load_more_loading()
{
    m_load_more_error->hide();
    m_load_more_button->setText(QString::fromUtf8(presenters::LOAD_MORE_LOADING_TEXT));
    m_load_more_button->setEnabled(false);
}

// Puts the footer back to what the cache says after an attempt to load more has ended. Without a
// shared reading that is ready, it reads the cache file, which may throw; load_videos and
// back_to_list catch that. The footer is shown only when the list is up and there are videos, so
// it never appears under a detail or the empty state.
void VideoIntelligenceTab::set_load_more_idle()
{
    if (m_snapshots.loading()) {
        return;  // the reading under way sets the footer
    }
    // The shared reading when there is one: with thousands of uploads, reading the file again
    // would hold up the window.
    std::optional<store::RecentVideosCache> fresh;
    const auto& source = m_snapshots.shared();
    const bool shared = source && source->ready();
    if (!shared) {
        fresh = store::load_recent_videos_cache();
    }
    const std::optional<store::RecentVideosCache>& cache = shared ? source->cache() : fresh;
    update_footer(presenters::build_footer_from_cache(cache, config::video_page_size()));
    if (!in_detail_mode() && presenters::has_cached_videos(cache)) {
        m_footer->show();
    }
}

void VideoIntelligenceTab::handle_load_more_clicked()
{
    if (!m_on_load_more_clicked) {
        logger().warn("Load more clicked but no handler wired");
        return;
    }
    // The button is switched before the handler runs, so whatever state the handler sets is the
    // one that stays. When the handler returns normally, the loading text remains until a later
    // load or set_load_more_idle replaces it; when it throws, the footer is reset here.
    set_load_more_loading();
    try {
        m_on_load_more_clicked();
    } catch (...) {
        logger().error("on_load_more_clicked handler raised\n{}", base::current_exception_report());
        set_load_more_idle();
    }
}

// The id must be emptied before show_list_parts, which does nothing while a detail is open.
// Raising m_detail_opening makes any growth answer still on its way out of date. The detail's
// widgets are only hidden and get cleared at the next opening, so the pointers to the note and the
// button are dropped here.
void VideoIntelligenceTab::back_to_list()
{
    m_detail_area->hide();
    m_header->show();
    m_current_video_id.reset();
    ++m_detail_opening;
    m_growth.reset();
    m_growth_place = nullptr;
    m_back_button = nullptr;
    show_list_parts();
    // Back where the keyboard left: the card the detail was opened from.
    if (m_opened_row && *m_opened_row < m_model->rowCount()) {
        const QModelIndex card = m_model->index(*m_opened_row);
        m_view->setCurrentIndex(card);
        m_view->scrollTo(card);
    }
    m_opened_row.reset();
    // With an empty list the view stays hidden, and a hidden widget cannot take the focus.
    if (m_view->isVisible()) {
        m_view->setFocus(Qt::OtherFocusReason);
    }
    try {
        set_load_more_idle();
    } catch (...) {
        // The footer keeps its last texts; the list is usable without it.
    }
}

void VideoIntelligenceTab::add_detail_top_row(int spacing)
{
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    auto* back = new QPushButton(QString::fromUtf8("\xE2\x86\x90 Back"));
    back->setObjectName(QStringLiteral("videoBackButton"));
    back->setFixedHeight(36);
    back->setCursor(Qt::PointingHandCursor);
    back->setStyleSheet(secondary_button_stylesheet());
    back->setAccessibleName(QStringLiteral("Back"));
    back->setToolTip(with_keys(QStringLiteral("Back to the list"), keys::back()));
    connect(back, &QPushButton::clicked, this, &VideoIntelligenceTab::back_to_list);
    m_back_button = back;
    row->addWidget(back, 0, Qt::AlignLeft);
    row->addStretch(1);
    // The button gets its parent only when the row joins the detail's layout. focus_back_button
    // may therefore be called only after this method, and m_back_button points to the newest
    // button.
    m_detail_layout->addLayout(row);
}

// Opens the detail in stages: the state is reset, the list hidden and a loading note shown, then
// saved days replace the note if there are any, and a job fetches the days when the saved ones are
// missing or old. An empty id is ignored and leaves the list as it is.
void VideoIntelligenceTab::show_video_details(const std::string& video_id)
{
    if (video_id.empty()) {
        return;
    }
    m_current_video_id = video_id;
    // The id alone cannot tell two openings of one video apart. If this opening is number 5, going
    // back makes it 6 and opening the same card again 7, so a growth answer started at 5 is
    // recognised as old.
    ++m_detail_opening;
    m_growth.reset();
    m_growth_failed = false;
    m_growth_place = nullptr;
    m_header->hide();
    m_view->hide();
    m_empty_label->hide();
    m_loading_label->hide();
    m_footer->hide();
    m_detail_area->show();
    clear_layout(m_detail_layout);

    add_detail_top_row(8);
    focus_back_button();
    // The answer arrives later, through the event loop. Should it come before the days are drawn,
    // apply_growth just keeps the view in m_growth, and add_growth_place uses it when the page is
    // built.
    start_growth_reading(video_id);
    auto* loading = plain_label(QString::fromUtf8(presenters::DETAIL_LOADING_TEXT),
                                QStringLiteral("font-size: 18px; font-weight: 600; color: rgba(255,255,255,0.95); "
                                               "padding: 4px 0px 0px 0px;"));
    loading->setObjectName(QStringLiteral("videoDetailTitle"));
    loading->setWordWrap(true);
    loading->setAlignment(Qt::AlignCenter);
    m_detail_layout->addWidget(loading);

    const auto cached = store::load_video_28d_cache(video_id);
    if (cached && cached->rows) {
        // Days saved for an earlier window are shown while today's are fetched.
        render_video_analytics(video_id, *cached->rows);
        // Saved days that reach the last day of today's window need no request. Older ones, or an
        // empty list, stay on screen while the job below runs, and its result then draws the page
        // a second time.
        if (video_days_end_on(*cached->rows, presenters::detail_window(QDate::currentDate(), LAG_DAYS).back())) {
            return;
        }
        logger().info("Cached days of {} end before today's window; fetching them again", video_id);
    }

    // The job holds its own share of the credentials and a copy of the id, not the tab, so it can
    // finish even if the tab is destroyed meanwhile. Missing credentials are thrown as an error
    // inside the job and so reach the user through on_error.
    auto creds = m_creds;
    auto* worker = app::Worker::create([creds, video_id]() -> VideoAnalyticsResult {
        if (!creds) {
            throw base::Error("ValueError", "not signed in");
        }
        return fetch_video_analytics(*creds, video_id);
    });
    worker->on_result(this, [this](const VideoAnalyticsResult& result) {
        // An empty m_current_video_id equals no id, so this also drops results that arrive after
        // going back to the list. The opening number is not needed here: days fetched for an
        // earlier opening of the same video are just as valid. Dropped rows were already saved by
        // the job.
        if (m_current_video_id != result.video_id) {
            logger().info("Video analytics for {} arrived after the view moved on; not shown",
                          base::escape_control_characters(result.video_id));
            return;
        }
        render_video_analytics(result.video_id, result.stats);
    });
    // The error takes the place of the whole detail, including saved days shown in the meantime.
    worker->on_error(this, [this, video_id](const QString& report) {
        if (m_current_video_id != video_id) {
            logger().info("Video analytics error for {} arrived after the view moved on; not shown",
                          base::escape_control_characters(video_id));
            return;
        }
        render_video_error(report);
    });
    worker->start();
}

void VideoIntelligenceTab::focus_back_button()
{
    // A widget put into a shown layout shows from the event loop; the focus needs it shown now.
    m_back_button->show();
    m_back_button->setFocus(Qt::OtherFocusReason);
}

// Must be asked before the layout is cleared, since the widget with the focus goes with it. Both
// render methods use the answer to move the focus to the new Back button only if it was in the
// detail, so a late result does not pull it away from elsewhere in the window.
bool VideoIntelligenceTab::detail_has_focus() const
{
    const QWidget* focus = QApplication::focusWidget();
    return focus != nullptr && m_detail_area->isAncestorOf(focus);
}

void VideoIntelligenceTab::render_video_error(const QString& message)
{
    const bool focused = detail_has_focus();
    clear_layout(m_detail_layout);
    // The note is only deleted later: a reading that lands first must not find it.
    m_growth_place = nullptr;
    add_detail_top_row(0);
    if (focused) {
        focus_back_button();
    }
    auto* label = plain_label(QString::fromUtf8(presenters::DETAIL_ERROR_PREFIX) + message,
                              QStringLiteral("font-size: 14px; color: #FF8E8E; padding: 18px;"));
    label->setObjectName(QStringLiteral("videoDetailError"));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    m_detail_layout->addWidget(label);
}

// Builds the whole detail from nothing and can run twice in one opening, first with saved days and
// then with fetched ones. What must outlast a rebuild, the growth view and its failure, is
// therefore kept in members and not in the widgets.
void VideoIntelligenceTab::render_video_analytics(const std::string& video_id,
                                                  const std::vector<model::VideoDayRow>& stats_28d)
{
    const bool focused = detail_has_focus();
    clear_layout(m_detail_layout);
    add_detail_top_row(0);
    if (focused) {
        focus_back_button();
    }

    // The list's own reading: the title is the one its card shows.
    std::optional<store::RecentVideosCache> fresh;
    // Without a reading the title and the publication day come from the cache file. `fresh` owns
    // that copy and `recent` refers to one source or the other, so `fresh` has to live as long as
    // `recent` is used.
    if (!m_reading.cache) {
        fresh = store::load_recent_videos_cache();
    }
    const std::optional<store::RecentVideosCache>& recent = m_reading.cache ? *m_reading.cache : fresh;
    // A named empty list lets the conditional expressions below yield a reference. With a
    // temporary in its place, each would copy the whole list of uploads.
    static const std::vector<model::VideoRecord> no_videos;
    const std::string title = presenters::detail_title(recent && recent->videos ? *recent->videos : no_videos,
                                                       video_id);
    const presenters::Intelligence intelligence = presenters::find_intelligence(
        m_reading.lookup ? *m_reading.lookup : presenters::VideoLookup(), video_id);

    auto* title_label = plain_label(qs(title), QStringLiteral("font-size: 18px; font-weight: 600; color: "
                                                              "rgba(255,255,255,0.95); padding: 4px 0px 2px 0px;"));
    title_label->setObjectName(QStringLiteral("videoDetailTitle"));
    title_label->setWordWrap(true);
    title_label->setAlignment(Qt::AlignCenter);
    m_detail_layout->addWidget(title_label);

    render_video_detail_summary(presenters::build_video_detail(intelligence));
    QHBoxLayout* watch_kpis = add_card_row(m_detail_layout);
    for (const auto& kpi : presenters::build_video_watch_kpis(stats_28d)) {
        watch_kpis->addWidget(make_kpi_card(kpi), 1);
    }

    // The window is made from the same LAG_DAYS as the check in show_video_details, so the last
    // day charted is the one that decides whether saved days are fetched again. The two have to
    // change together.
    const auto window = presenters::detail_window(QDate::currentDate(), LAG_DAYS);
    const presenters::DetailSeries series = presenters::build_detail_series(
        stats_28d, window,
        presenters::publication_day(recent && recent->videos ? *recent->videos : no_videos, video_id));

    auto* charts = new QHBoxLayout();
    charts->setContentsMargins(0, 0, 0, 0);
    charts->setSpacing(12);
    // The charts are all drawn against the same series.dates, which keeps their days aligned
    // across the row.
    const auto add_chart_card = [&](const std::vector<std::int64_t>& values, const QString& chart_title,
                                    const QString& ylabel, const QColor& color) {
        auto* card = new QFrame();
        card->setObjectName(QStringLiteral("videoChartCard"));
        card->setStyleSheet(QStringLiteral("QFrame#videoChartCard { background: transparent; border: 1px solid "
                                           "rgba(126, 63, 242, 0.22); border-radius: 12px; }"));
        card->setMinimumHeight(220);
        auto* layout = new QVBoxLayout(card);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->setSpacing(4);
        make_dark_hover_chart(layout, series.dates, values, chart_title, ylabel, color);
        charts->addWidget(card);
    };
    add_chart_card(series.views, QStringLiteral("Views (28 Days)"), QStringLiteral("Views"), QColor(0x00, 0xFF, 0xFF));
    add_chart_card(series.likes, QStringLiteral("Likes (28 Days)"), QStringLiteral("Likes"), QColor(0x00, 0x80, 0x00));
    add_chart_card(series.comments, QStringLiteral("Comments (28 Days)"), QStringLiteral("Comments"),
                   QColor(0xFF, 0x00, 0x00));
    // Minutes watched may be unknown. There are then three charts instead of four, and a note
    // below the row says so, rather than a chart of zeros that would read as no watch time.
    if (series.minutes_watched) {
        add_chart_card(*series.minutes_watched, QString::fromLatin1(presenters::WATCH_CHART_TITLE),
                       QStringLiteral("Minutes watched"), QColor(0xFF, 0xB0, 0x20));
    }
    m_detail_layout->addLayout(charts);
    if (!series.minutes_watched) {
        auto* unknown = plain_label(QString::fromUtf8(presenters::WATCH_CHART_UNKNOWN),
                                    QStringLiteral("color: rgba(255,255,255,0.7); font-size: 12px; padding: 6px;"));
        unknown->setObjectName(QStringLiteral("videoWatchUnknown"));
        unknown->setWordWrap(true);
        m_detail_layout->addWidget(unknown);
    }

    add_growth_place();
}

// Ends the page with one of three things: the growth card if the reading has arrived, a failure
// note if it failed, or a waiting note. Only the waiting note is kept in m_growth_place, because
// only then can an answer still come to replace it.
void VideoIntelligenceTab::add_growth_place()
{
    // The note of an earlier build was removed when the layout was cleared, so the old pointer is
    // dropped before anything else.
    m_growth_place = nullptr;
    if (m_growth) {
        m_detail_layout->addWidget(make_growth_card(*m_growth));
        return;
    }
    auto* note = plain_label(
        QString::fromUtf8(m_growth_failed ? presenters::GROWTH_READ_FAILED_TEXT : presenters::GROWTH_READING_TEXT),
        QStringLiteral("color: rgba(255,255,255,0.65); font-size: 13px; padding: 18px;"));
    note->setObjectName(QStringLiteral("videoGrowthReading"));
    note->setAlignment(Qt::AlignCenter);
    m_detail_layout->addWidget(note);
    if (!m_growth_failed) {
        m_growth_place = note;
    }
}

// Kavro's own snapshots, from the first hours on. The whole history is read, which takes a
// good part of a second at a million snapshots: in a job, so that the window never waits.
void VideoIntelligenceTab::start_growth_reading(const std::string& video_id)
{
    // The number is copied now and travels with both callbacks. Reading the member when the answer
    // arrives would give the current opening and make the comparison meaningless.
    const std::uint64_t opening = m_detail_opening;
    auto* worker = app::Worker::create([video_id] { return app::read_video_growth(video_id); });
    worker->on_result(
        this, [this, opening, video_id](const presenters::GrowthView& view) { apply_growth(opening, video_id, view); });
    worker->on_error(this, [this, opening, video_id](const QString& report) {
        if (opening != m_detail_opening || m_current_video_id != video_id) {
            return;
        }
        logger().error("The growth of {} could not be read\n{}", base::escape_control_characters(video_id),
                       report.toStdString());
        // The flag is kept as well as the text changed: days that arrive later rebuild the page,
        // and add_growth_place then shows the failure instead of a wait that would never end.
        m_growth_failed = true;
        if (m_growth_place) {
            m_growth_place->setText(QString::fromUtf8(presenters::GROWTH_READ_FAILED_TEXT));
            m_growth_place = nullptr;
        }
    });
    worker->start();
}

void VideoIntelligenceTab::apply_growth(std::uint64_t opening, const std::string& video_id,
                                        const presenters::GrowthView& view)
{
    // Number and id must both match, so an answer for a closed or reopened detail changes nothing.
    // The id is escaped for the log so that control characters in it cannot break up the line.
    if (opening != m_detail_opening || m_current_video_id != video_id) {
        logger().info("The growth of {} arrived after its detail closed; not shown",
                      base::escape_control_characters(video_id));
        return;
    }
    // Stored before looking for the place, so that a later rebuild can make the card again without
    // reading the history a second time.
    m_growth = view;
    // Before the days are shown (the loading note, an error) there is no place yet; the
    // detail takes the card when it is built.
    const int at = m_growth_place ? m_detail_layout->indexOf(m_growth_place) : -1;
    if (at < 0) {
        return;
    }
    // The card is inserted at the note's own index, which pushes the note one place down.
    // deleteLater takes effect only when control returns to the event loop, so the note is hidden
    // at once; otherwise both could be seen for a moment.
    m_detail_layout->insertWidget(at, make_growth_card(*m_growth));
    m_growth_place->hide();
    m_growth_place->deleteLater();
    m_growth_place = nullptr;
}

// The figures and the explainer are put in a frame of their own, added to the detail's layout as
// one item at the end. The method appends, so its place in render_video_analytics decides that it
// stands between the title and the watch figures.
void VideoIntelligenceTab::render_video_detail_summary(const presenters::VideoDetailText& detail)
{
    auto* frame = new QFrame();
    frame->setObjectName(QStringLiteral("videoDetailSummary"));
    frame->setStyleSheet(QStringLiteral("QFrame#videoDetailSummary { background: transparent; border: none; }"));
    auto* layout = new QVBoxLayout(frame);
    layout->setSpacing(10);
    layout->setContentsMargins(0, 0, 0, 0);

    QHBoxLayout* kpis = add_card_row(layout);
    for (const auto& kpi : detail.kpis) {
        kpis->addWidget(make_kpi_card(kpi), 1);
    }

    auto* explainer_card = new QFrame();
    explainer_card->setObjectName(QStringLiteral("videoExplainerCard"));
    explainer_card->setStyleSheet(QStringLiteral("QFrame#videoExplainerCard { background: #1A1A1A; border: 1px solid "
                                                 "rgba(126, 63, 242, 0.18); border-radius: 12px; }"));
    auto* explainer_layout = new QVBoxLayout(explainer_card);
    explainer_layout->setContentsMargins(12, 10, 12, 10);
    explainer_layout->setSpacing(0);
    auto* explainer = plain_label(qs(detail.explainer),
                                  QStringLiteral("color: rgba(255,255,255,0.82); font-size: 11px;"));
    explainer->setObjectName(QStringLiteral("videoExplainer"));
    explainer->setWordWrap(true);
    explainer_layout->addWidget(explainer);
    layout->addWidget(explainer_card);

    m_detail_layout->addWidget(frame);
}

}  // namespace kavro::ui
