#include "ui/tabs/video_intelligence.h"

#include <algorithm>
#include <exception>

#include <QDate>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "api/youtube_api.h"
#include "auth/credentials.h"
#include "config/config.h"
#include "core/app_logging.h"
#include "core/errors.h"
#include "data/data_manager.h"
#include "ui/charts.h"
#include "ui/layout_utils.h"
#include "ui/workers.h"

namespace kavro::ui {

namespace {

using ordered_json = nlohmann::ordered_json;

spdlog::logger& logger()
{
    static const auto l = core::get_logger(VIDEO_LOGGER);
    return *l;
}

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

constexpr int THUMB_RADIUS = 12;

const char* const THUMB_LOADING_STYLE =
    "QLabel { background: #101010; color: rgba(255,255,255,0.35); border: none; border-radius: 12px; "
    "font-size: 11px; }";
const char* const THUMB_ERROR_STYLE =
    "QLabel { background: #101010; color: #888888; border: none; border-radius: 12px; }";
const char* const THUMB_IMAGE_STYLE = "QLabel { background: #101010; border: none; border-radius: 12px; }";

// The looks every card shares, set once on the list: a style sheet on each of a card's
// widgets is parsed once per widget, and with hundreds of cards that was half the time a
// reload took. The list is the cards' nearest styled ancestor, so these rules still win over
// the scroll area's. The badge (its colour follows the score) and the thumbnail (its look
// changes when the picture arrives) keep sheets of their own.
const char* const CARD_LIST_STYLE =
    "QFrame#videoCard { background: #181818; border: 1px solid rgba(126, 63, 242, 0.22); border-radius: 12px; }"
    "QFrame#videoCard:hover { border: 1px solid rgba(126, 63, 242, 0.55); background: #1C1C1C; }"
    "QWidget#thumbWrapper { background: transparent; }"
    "QLabel#cardTitle { background: transparent; border: none; margin: 0px; "
    "padding: 0px; font-size: 11px; font-weight: 700; color: rgba(255,255,255,0.92); }"
    "QLabel#cardMeta { background: transparent; border: none; margin: 0px; "
    "padding: 0px; color: rgba(255,255,255,0.58); font-size: 10px; }"
    "QLabel#cardRates { background: transparent; border: none; margin: 0px; "
    "padding: 2px 0px 0px 0px; color: rgba(255,255,255,0.72); font-size: 10px; }";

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
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* plain_label(const QString& text, const QString& style, QWidget* parent = nullptr)
{
    auto* label = text_label(text, parent);
    label->setStyleSheet(QStringLiteral("QLabel { background: transparent; border: none; margin: 0px; ") + style +
                         QStringLiteral(" }"));
    return label;
}

// A card frame that reports any mouse press.
class PressableFrame final : public QFrame
{
public:
    explicit PressableFrame(std::function<void()> on_press)
        : m_on_press(std::move(on_press))
    {
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        event->accept();
        if (m_on_press) {
            m_on_press();
        }
    }

private:
    std::function<void()> m_on_press;
};

QFrame* make_kpi_card(const presenters::CardText& text)
{
    auto* card = new QFrame();
    card->setObjectName(QStringLiteral("videoKpiCard"));
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    card->setMinimumHeight(110);
    card->setStyleSheet(QStringLiteral("QFrame#videoKpiCard { background: #1E1E1E; border: 1px solid rgba(126, 63, "
                                       "242, 0.35); border-radius: 12px; }"));
    auto* layout = new QVBoxLayout(card);
    layout->setSpacing(4);
    layout->setContentsMargins(14, 12, 14, 12);
    const auto add = [&](const std::string& value, const QString& style, const char* name) {
        auto* label = plain_label(qs(value), style);
        label->setObjectName(QString::fromLatin1(name));
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    };
    add(qs(text.title).toUpper().toStdString(), QStringLiteral("color: rgba(255,255,255,0.80); font-size: 12px; font-weight: 500;"),
        "kpiTitle");
    add(text.value, QStringLiteral("color: #7E3FF2; font-size: 20px; font-weight: 800;"), "kpiValue");
    add(text.subtitle, QStringLiteral("color: rgba(255,255,255,0.75); font-size: 11px;"), "kpiSubtitle");
    return card;
}

QFrame* make_insight_card(const presenters::InsightCardText& insight)
{
    const QString accent = qs(presenters::insight_accent_color(insight.tone));
    auto* card = new QFrame();
    card->setObjectName(QStringLiteral("videoInsightCard"));
    card->setStyleSheet(QStringLiteral("QFrame#videoInsightCard { background: #1E1E1E; border: 1px solid rgba(126, "
                                       "63, 242, 0.22); border-left: 4px solid %1; border-radius: 12px; }")
                            .arg(accent));
    card->setMinimumHeight(96);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(card);
    layout->setSpacing(4);
    layout->setContentsMargins(14, 12, 14, 12);
    auto* title = plain_label(qs(insight.title.empty() ? std::string("Insight") : insight.title),
                              QStringLiteral("color: rgba(255,255,255,0.95); font-size: 12px; font-weight: 800;"));
    title->setObjectName(QStringLiteral("insightTitle"));
    title->setWordWrap(true);
    auto* body = plain_label(qs(insight.body), QStringLiteral("color: rgba(255,255,255,0.78); font-size: 11px;"));
    body->setObjectName(QStringLiteral("insightBody"));
    body->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(body);
    return card;
}

void apply_thumbnail_error(QLabel* label)
{
    try {
        label->clear();
        label->setText(QStringLiteral("No Image"));
        label->setStyleSheet(QString::fromLatin1(THUMB_ERROR_STYLE));
    } catch (...) {
        // Nothing more to show on a tile that cannot even show its error.
    }
}

// Scaled to cover the tile, anchored top-left, with the excess cut off by the rounded clip.
bool apply_thumbnail(QLabel* label, const QByteArray& bytes)
{
    QImage image;
    if (!image.loadFromData(bytes) || image.isNull()) {
        return false;
    }
    const QImage scaled =
        image.scaled(THUMB_WIDTH, THUMB_HEIGHT, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QImage tile(THUMB_WIDTH, THUMB_HEIGHT, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    {
        QPainter painter(&tile);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, 0, THUMB_WIDTH, THUMB_HEIGHT), THUMB_RADIUS, THUMB_RADIUS);
        painter.setClipPath(clip);
        painter.drawImage(0, 0, scaled);
    }
    label->setText(QString());
    label->setStyleSheet(QString::fromLatin1(THUMB_IMAGE_STYLE));
    label->setPixmap(QPixmap::fromImage(tile));
    return true;
}

const char* payload_kind(const std::optional<data::CachePayload>& cache)
{
    return cache ? "object" : "none";
}

}  // namespace

int column_count_for_width(int width)
{
    const int w = width == 0 ? 1280 : width;
    if (w >= 1100) {
        return 4;
    }
    if (w >= 800) {
        return 3;
    }
    return 2;
}

VideoAnalyticsResult fetch_video_analytics(auth::Credentials& credentials, const std::string& video_id)
{
    const ordered_json rows = api::rows_to_json(api::get_video_history(credentials, video_id));
    data::save_video_28d_cache(video_id, rows);
    return {video_id, rows};
}

bool video_days_end_on(const ordered_json& rows, const QDate& window_end)
{
    if (!rows.is_array() || rows.empty() || !rows.back().is_object()) {
        return false;
    }
    const auto date = rows.back().find("date");
    return date != rows.back().end() && date->is_string() &&
           date->get<std::string>() == window_end.toString(Qt::ISODate).toStdString();
}

VideoIntelligenceTab::VideoIntelligenceTab(std::shared_ptr<auth::Credentials> creds,
                                           LoadMoreCallback on_load_more_clicked,
                                           std::shared_ptr<presenters::VideoSnapshotSource> snapshots,
                                           QWidget* parent)
    : QWidget(parent)
    , m_creds(std::move(creds))
    , m_on_load_more_clicked(std::move(on_load_more_clicked))
    , m_network(new QNetworkAccessManager(this))
    , m_shared_snapshots(std::move(snapshots))
{
    setObjectName(QStringLiteral("videoIntelligenceRoot"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("QWidget#videoIntelligenceRoot { background: #121212; color: #EAEAEA; }"));

    auto* root = new QVBoxLayout(this);
    root->setAlignment(Qt::AlignTop);
    root->setSpacing(12);
    root->setContentsMargins(8, 8, 8, 8);

    m_title = new QLabel(QStringLiteral("Video Intelligence"), this);
    m_title->setObjectName(QStringLiteral("videoIntelligenceTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setStyleSheet(QStringLiteral("QLabel { font-size: 28px; font-weight: 600; color: rgba(255,255,255,0.95); "
                                          "border: none; background: transparent; padding: 0px; margin: 0px; }"));
    root->addWidget(m_title);

    m_summary_container = new QWidget(this);
    m_summary_container->setObjectName(QStringLiteral("videoSummary"));
    m_summary_container->setStyleSheet(QStringLiteral("QWidget#videoSummary { background: transparent; border: none; }"));
    m_summary_layout = new QVBoxLayout(m_summary_container);
    m_summary_layout->setSpacing(12);
    m_summary_layout->setContentsMargins(0, 0, 0, 0);
    m_summary_layout->setAlignment(Qt::AlignTop);
    root->addWidget(m_summary_container);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("videoScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { border: none; background: transparent; }"
                                           "QScrollArea QWidget { background: transparent; border: none; }"
                                           "QScrollBar:vertical { width: 0px; }"));
    m_list_widget = new QWidget();
    m_list_widget->setObjectName(QStringLiteral("videoList"));
    m_list_widget->setStyleSheet(QString::fromLatin1(CARD_LIST_STYLE));
    m_list_widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_grid = new QGridLayout(m_list_widget);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(12);
    m_grid->setVerticalSpacing(12);
    m_grid->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    m_scroll->setWidget(m_list_widget);
    root->addWidget(m_scroll, 1);

    m_footer = new QWidget(this);
    m_footer->setObjectName(QStringLiteral("videoFooter"));
    m_footer->setStyleSheet(QStringLiteral("QWidget#videoFooter { background: transparent; border: none; }"));
    auto* footer_layout = new QHBoxLayout(m_footer);
    footer_layout->setContentsMargins(0, 0, 0, 0);
    footer_layout->setSpacing(12);
    m_count_label = plain_label(QString(), QStringLiteral("color: rgba(255,255,255,0.65); font-size: 12px;"));
    m_count_label->setObjectName(QStringLiteral("videoCountLabel"));
    footer_layout->addWidget(m_count_label);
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

bool VideoIntelligenceTab::in_detail_mode() const
{
    return m_current_video_id.has_value();
}

void VideoIntelligenceTab::load_videos()
{
    logger().info("VideoIntelligenceTab.load_videos: starting");
    clear_layout(m_grid);
    clear_layout(m_summary_layout);
    m_video_frames.clear();
    m_empty_label = nullptr;
    m_video_lookup.clear();
    m_video_snapshot.reset();
    m_loaded = true;

    presenters::VideoSnapshotSource own;
    presenters::VideoSnapshotSource& source = m_shared_snapshots ? *m_shared_snapshots : own;
    const auto& cache = source.cache();
    const bool is_list = cache && cache->data.is_array();
    const bool more = cache && cache->next_page_token && presenters::is_truthy(*cache->next_page_token);
    logger().info("load_videos: cached payload type={}, video count={}, more available={}", payload_kind(cache),
                  is_list ? std::to_string(cache->data.size()) : std::string("n/a"), more ? "True" : "False");

    if (!presenters::has_cached_videos(cache)) {
        logger().info("load_videos: no cached videos -> empty state");
        m_empty_label = plain_label(QString::fromUtf8(presenters::EMPTY_STATE_TEXT),
                                    QStringLiteral("color: #B8B8B8; font-size: 14px; padding: 20px;"));
        m_empty_label->setObjectName(QStringLiteral("videoEmptyState"));
        m_empty_label->setAlignment(Qt::AlignCenter);
        // From the first cell across every column, so the spacer columns of a later
        // re-layout cannot push it off centre.
        m_grid->addWidget(m_empty_label, 0, 0, 1, -1, Qt::AlignTop | Qt::AlignHCenter);
        m_footer->hide();
        return;
    }

    logger().info("load_videos: computing intelligence snapshot\xE2\x80\xA6");
    m_video_snapshot = source.snapshot();
    logger().info("load_videos: snapshot computed");
    m_video_lookup = presenters::build_video_lookup(*m_video_snapshot);

    const int page_size = config::video_page_size();
    const presenters::VideoIntelligenceView view =
        presenters::build_video_intelligence_view(cache, *m_video_snapshot, page_size);

    logger().info("load_videos: rendering summary\xE2\x80\xA6");
    render_summary_area(*m_video_snapshot);
    logger().info("load_videos: summary rendered, building video cards\xE2\x80\xA6");
    for (const auto& card : view.cards) {
        m_video_frames.append(build_video_card(card));
    }
    logger().info("load_videos: built {} cards, rearranging grid", m_video_frames.size());
    rearrange_grid();
    update_footer(view.footer.value_or(presenters::build_footer_from_cache(cache, page_size)));
    if (!in_detail_mode()) {
        m_footer->show();
    }
    logger().info("load_videos: DONE");
}

void VideoIntelligenceTab::render_summary_area(const core::VideoIntelligenceSnapshot& snapshot)
{
    auto* kpi_row = new QHBoxLayout();
    kpi_row->setSpacing(12);
    kpi_row->setContentsMargins(0, 0, 0, 0);
    for (const auto& card : presenters::build_summary_cards(snapshot.summary)) {
        kpi_row->addWidget(make_kpi_card(card));
    }
    m_summary_layout->addLayout(kpi_row);

    const auto insights = presenters::build_insight_cards(snapshot.insights);
    if (!insights.empty()) {
        auto* insight_row = new QHBoxLayout();
        insight_row->setSpacing(12);
        insight_row->setContentsMargins(0, 0, 0, 0);
        for (const auto& insight : insights) {
            insight_row->addWidget(make_insight_card(insight));
        }
        m_summary_layout->addLayout(insight_row);
    }
}

QFrame* VideoIntelligenceTab::build_video_card(const presenters::VideoCardText& card)
{
    const std::string video_id = card.video_id.is_string() ? card.video_id.get<std::string>() : std::string();
    auto* frame = new PressableFrame([this, video_id] { show_video_details(video_id); });
    frame->setObjectName(QStringLiteral("videoCard"));
    frame->setProperty("video_id", qs(video_id));
    frame->setFixedSize(CARD_WIDTH, CARD_HEIGHT);
    frame->setCursor(Qt::PointingHandCursor);
    auto* layout = new QVBoxLayout(frame);
    layout->setSpacing(6);
    layout->setContentsMargins(12, 12, 12, 12);

    layout->addWidget(build_thumbnail_widget(card.thumbnail_url), 0, Qt::AlignHCenter);

    auto* title = text_label(qs(card.title));
    title->setObjectName(QStringLiteral("cardTitle"));
    title->setWordWrap(true);
    title->setAlignment(Qt::AlignCenter);
    title->setFixedHeight(48);
    layout->addWidget(title);

    auto* meta = text_label(qs(card.meta));
    meta->setObjectName(QStringLiteral("cardMeta"));
    meta->setAlignment(Qt::AlignCenter);
    meta->setFixedHeight(18);
    layout->addWidget(meta);

    auto* badge = text_label(qs(card.badge));
    badge->setObjectName(QStringLiteral("cardBadge"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedHeight(28);
    badge->setStyleSheet(qs(card.badge_stylesheet));
    layout->addWidget(badge);

    auto* rates = text_label(qs(card.rates));
    rates->setObjectName(QStringLiteral("cardRates"));
    rates->setAlignment(Qt::AlignCenter);
    rates->setFixedHeight(18);
    layout->addWidget(rates);
    layout->addStretch(1);
    return frame;
}

QWidget* VideoIntelligenceTab::build_thumbnail_widget(const std::string& thumb_url)
{
    auto* wrapper = new QWidget();
    wrapper->setObjectName(QStringLiteral("thumbWrapper"));
    auto* layout = new QVBoxLayout(wrapper);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* label = new QLabel(wrapper);
    label->setObjectName(QStringLiteral("thumbnail"));
    label->setFixedSize(THUMB_WIDTH, THUMB_HEIGHT);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);

    if (thumb_url.empty()) {
        apply_thumbnail_error(label);
        return wrapper;
    }
    label->setText(QString::fromUtf8("Loading\xE2\x80\xA6"));
    label->setStyleSheet(QString::fromLatin1(THUMB_LOADING_STYLE));

    QNetworkRequest request(QUrl(qs(thumb_url)));
    request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(THUMBNAIL_USER_AGENT));
    QNetworkReply* reply = m_network->get(request);
    const QPointer<QLabel> target(label);
    connect(reply, &QNetworkReply::finished, this, [this, reply, target] { handle_thumb_reply(reply, target); });
    return wrapper;
}

void VideoIntelligenceTab::handle_thumb_reply(QNetworkReply* reply, const QPointer<QLabel>& label)
{
    // The card may have been deleted by a newer load: release the reply, touch nothing.
    if (label.isNull()) {
        reply->deleteLater();
        return;
    }
    try {
        if (reply->error() != QNetworkReply::NoError) {
            logger().debug("Thumbnail fetch error: {} {}", static_cast<int>(reply->error()),
                           reply->errorString().toStdString());
            apply_thumbnail_error(label);
        } else if (!apply_thumbnail(label, reply->readAll())) {
            apply_thumbnail_error(label);
        }
    } catch (...) {
        apply_thumbnail_error(label);
    }
    reply->deleteLater();
}

void VideoIntelligenceTab::update_column_count()
{
    const int width = std::max({this->width(), m_scroll->width(), m_scroll->viewport()->width()});
    m_cols = column_count_for_width(width);
}

void VideoIntelligenceTab::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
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
    const int cols = *m_cols;
    for (QFrame* card : m_video_frames) {
        m_grid->removeWidget(card);
    }
    for (int column = 0; column < m_grid->columnCount(); ++column) {
        m_grid->setColumnStretch(column, 0);
    }
    m_grid->setColumnStretch(0, 1);
    m_grid->setColumnStretch(cols + 1, 1);
    for (int i = 0; i < m_video_frames.size(); ++i) {
        m_grid->addWidget(m_video_frames[i], i / cols, i % cols + 1, Qt::AlignTop | Qt::AlignHCenter);
    }
}

void VideoIntelligenceTab::update_footer(const presenters::FooterText& footer)
{
    m_count_label->setText(qs(footer.count_text));
    m_load_more_button->setText(qs(footer.button_text));
    m_load_more_button->setEnabled(footer.button_enabled);
    m_load_more_button->setVisible(true);
}

void VideoIntelligenceTab::set_load_more_loading()
{
    m_load_more_button->setText(QString::fromUtf8(presenters::LOAD_MORE_LOADING_TEXT));
    m_load_more_button->setEnabled(false);
}

void VideoIntelligenceTab::set_load_more_idle()
{
    const auto cache = data::load_recent_videos_cache();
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
    set_load_more_loading();
    try {
        m_on_load_more_clicked();
    } catch (...) {
        logger().error("on_load_more_clicked handler raised\n{}", core::current_exception_report());
        set_load_more_idle();
    }
}

void VideoIntelligenceTab::back_to_list()
{
    m_detail_area->hide();
    m_title->show();
    m_summary_container->show();
    m_scroll->show();
    m_current_video_id.reset();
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
    connect(back, &QPushButton::clicked, this, &VideoIntelligenceTab::back_to_list);
    row->addWidget(back, 0, Qt::AlignLeft);
    row->addStretch(1);
    m_detail_layout->addLayout(row);
}

void VideoIntelligenceTab::show_video_details(const std::string& video_id)
{
    if (video_id.empty()) {
        return;
    }
    m_current_video_id = video_id;
    m_title->hide();
    m_scroll->hide();
    m_summary_container->hide();
    m_footer->hide();
    m_detail_area->show();
    clear_layout(m_detail_layout);

    add_detail_top_row(8);
    auto* loading = plain_label(QString::fromUtf8(presenters::DETAIL_LOADING_TEXT),
                                QStringLiteral("font-size: 18px; font-weight: 600; color: rgba(255,255,255,0.95); "
                                               "padding: 4px 0px 0px 0px;"));
    loading->setObjectName(QStringLiteral("videoDetailTitle"));
    loading->setWordWrap(true);
    loading->setAlignment(Qt::AlignCenter);
    m_detail_layout->addWidget(loading);

    const auto cached = data::load_video_28d_cache(video_id);
    if (cached && cached->data.is_array()) {
        // Days saved for an earlier window are shown while today's are fetched.
        render_video_analytics(video_id, cached->data);
        if (video_days_end_on(cached->data, presenters::detail_window(QDate::currentDate(), LAG_DAYS).back())) {
            return;
        }
        logger().info("Cached days of {} end before today's window; fetching them again", video_id);
    }

    auto creds = m_creds;
    auto* worker = Worker::create([creds, video_id]() -> VideoAnalyticsResult {
        if (!creds) {
            throw core::Error("ValueError", "not signed in");
        }
        return fetch_video_analytics(*creds, video_id);
    });
    worker->on_result(this, [this](const VideoAnalyticsResult& result) {
        if (m_current_video_id != result.video_id) {
            logger().info("Video analytics for {} arrived after the view moved on; not shown", result.video_id);
            return;
        }
        render_video_analytics(result.video_id, result.stats);
    });
    worker->on_error(this, [this, video_id](const QString& report) {
        if (m_current_video_id != video_id) {
            logger().info("Video analytics error for {} arrived after the view moved on; not shown", video_id);
            return;
        }
        render_video_error(report);
    });
    worker->start();
}

void VideoIntelligenceTab::render_video_error(const QString& message)
{
    clear_layout(m_detail_layout);
    add_detail_top_row(0);
    auto* label = plain_label(QString::fromUtf8(presenters::DETAIL_ERROR_PREFIX) + message,
                              QStringLiteral("font-size: 14px; color: #FF8E8E; padding: 18px;"));
    label->setObjectName(QStringLiteral("videoDetailError"));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    m_detail_layout->addWidget(label);
}

void VideoIntelligenceTab::render_video_analytics(const std::string& video_id, const ordered_json& stats_28d)
{
    clear_layout(m_detail_layout);
    add_detail_top_row(0);

    const auto recent = data::load_recent_videos_cache();
    static const ordered_json no_videos;
    const std::string title = presenters::detail_title(recent ? recent->data : no_videos, video_id);
    const presenters::Intelligence intelligence = presenters::find_intelligence(m_video_lookup, video_id);

    auto* title_label = plain_label(qs(title), QStringLiteral("font-size: 18px; font-weight: 600; color: "
                                                              "rgba(255,255,255,0.95); padding: 4px 0px 2px 0px;"));
    title_label->setObjectName(QStringLiteral("videoDetailTitle"));
    title_label->setWordWrap(true);
    title_label->setAlignment(Qt::AlignCenter);
    m_detail_layout->addWidget(title_label);

    render_video_detail_summary(presenters::build_video_detail(intelligence));

    const auto window = presenters::detail_window(QDate::currentDate(), LAG_DAYS);
    const presenters::DetailSeries series = presenters::build_detail_series(stats_28d, window);

    auto* charts = new QHBoxLayout();
    charts->setContentsMargins(0, 0, 0, 0);
    charts->setSpacing(12);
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
    m_detail_layout->addLayout(charts);
}

void VideoIntelligenceTab::render_video_detail_summary(const presenters::VideoDetailText& detail)
{
    auto* frame = new QFrame();
    frame->setObjectName(QStringLiteral("videoDetailSummary"));
    frame->setStyleSheet(QStringLiteral("QFrame#videoDetailSummary { background: transparent; border: none; }"));
    auto* layout = new QVBoxLayout(frame);
    layout->setSpacing(10);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* kpis = new QHBoxLayout();
    kpis->setSpacing(12);
    kpis->setContentsMargins(0, 0, 0, 0);
    for (const auto& kpi : detail.kpis) {
        kpis->addWidget(make_kpi_card(kpi));
    }
    layout->addLayout(kpis);

    auto* explainer_card = new QFrame();
    explainer_card->setObjectName(QStringLiteral("videoExplainerCard"));
    explainer_card->setStyleSheet(QStringLiteral("QFrame#videoExplainerCard { background: #1A1A1A; border: 1px solid "
                                                 "rgba(126, 63, 242, 0.18); border-radius: 12px; }"));
    auto* explainer_layout = new QVBoxLayout(explainer_card);
    explainer_layout->setContentsMargins(12, 10, 12, 10);
    explainer_layout->setSpacing(0);
    auto* explainer = plain_label(qs(detail.explainer), QStringLiteral("color: rgba(255,255,255,0.82); font-size: 11px;"));
    explainer->setObjectName(QStringLiteral("videoExplainer"));
    explainer->setWordWrap(true);
    explainer_layout->addWidget(explainer);
    layout->addWidget(explainer_card);

    m_detail_layout->addWidget(frame);
}

}  // namespace kavro::ui
