#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <vector>

#include <QAbstractListModel>
#include <QCache>
#include <QListView>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>

#include "app/video_snapshot_source.h"
#include "net/http_client.h"
#include "presenters/video_intelligence_view_model.h"

class QNetworkAccessManager;
class QNetworkReply;
class QWheelEvent;

// The Video Intelligence grid as model and view: a card is a row of the model, painted by a
// delegate, so a channel with thousands of uploads costs a row of texts per video and
// widgets for none. The view lays the cards out in centred columns and asks for the
// thumbnails of the rows on screen only.
namespace kavro::ui {

class ScrollAwayHeader;

inline constexpr int CARD_SPACING = 12;
// A card with the small thumbnail, for windows too low for two rows of full ones.
inline constexpr int COMPACT_CARD_HEIGHT = 244;
inline constexpr int COMPACT_THUMB_WIDTH = 144;
inline constexpr int COMPACT_THUMB_HEIGHT = 81;

// The cards of a reading of the cache, in list order. A card's texts are made when it is
// first shown, and only a bounded number are kept.
class VideoCardModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        VideoIdRole = Qt::UserRole + 1,
        MetaRole,
        BadgeRole,
        RatesRole,
        ThumbnailUrlRole,
        GrowthBadgeRole,  // "Above your usual" and the like; empty for uploads of 7 days or more
    };

    static constexpr int KEPT_TEXTS = 512;

    using QAbstractListModel::QAbstractListModel;

    // Shows the uploads of `reading`. When they begin with the uploads shown so far, the new
    // ones are inserted after them and the rows already there stay (their texts are made
    // again, since every score is relative to the others); otherwise every row is replaced.
    void set_reading(const app::VideoReading& reading);
    void clear_cards();

    presenters::VideoCardText card(int row) const;
    presenters::BadgeColors badge_colors(int row) const;
    // The growth badge of the card's upload, empty when it has none.
    QString growth_badge(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const std::vector<model::VideoRecord>* uploads() const;
    const presenters::VideoCardText& texts(int row) const;

    app::VideoReading m_reading;
    mutable QCache<int, presenters::VideoCardText> m_texts{KEPT_TEXTS};
};

// The cards' thumbnails: fetched on request, a few at a time, through the HTTP layer's bounds
// (an image's size, a time-out, http and https only, no redirect to another host), and kept
// as ready-cut tiles in a bounded cache. What was asked for and no longer is never starts.
class ThumbnailStore final : public QObject
{
    Q_OBJECT
public:
    static constexpr int MAX_IN_FLIGHT = 4;
    // About 13 MB of tiles, a few screens' worth; older ones are fetched again if needed.
    static constexpr int MAX_TILES = 120;
    // Google's largest thumbnail (maxres, 1280x720 JPEG) is a few hundred KiB.
    static constexpr qint64 MAX_THUMBNAIL_BYTES = qint64{2} * 1024 * 1024;
    // A thumbnail that has not arrived by then frees its place for the next.
    static constexpr int THUMBNAIL_TIMEOUT_MS = 15000;

    enum class State { Loading, Missing, Ready };

    explicit ThumbnailStore(QNetworkAccessManager* network, QObject* parent = nullptr);

    State state(const QString& url) const;
    // The tile, or a null pixmap when it is not (or no longer) here.
    QPixmap tile(const QString& url) const;

    // The addresses wanted now, most urgent first; replaces what was wanted before.
    void want(const QStringList& urls);
    // Forgets what was wanted; replies in flight finish and are kept.
    void clear_wanted() { m_wanted.clear(); }

    int in_flight() const { return static_cast<int>(m_in_flight.size()); }
    ~ThumbnailStore() override;

signals:
    void tile_changed(const QString& url);

private:
    void start_next();
    void handle_answer(const QString& url);

    QNetworkAccessManager* m_network;
    QCache<QString, QPixmap> m_tiles{MAX_TILES};
    QSet<QString> m_missing;
    std::map<QString, std::unique_ptr<net::PendingRequest>> m_in_flight;
    QStringList m_wanted;
};

// Paints a card as the card widgets looked: frame, thumbnail tile, title, meta line, score
// badge in its band's colours and the rates line, with a brighter frame under the pointer
// and an accent ring on the card that has the focus.
class VideoCardDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    VideoCardDelegate(const ThumbnailStore* thumbnails, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The card inside its cell: the cell adds the spacing on the right and below.
    static QRect card_rect(const QRect& cell);

    // Where a card's parts are drawn; a card lower than CARD_HEIGHT takes the compact
    // thumbnail, and every text keeps its full line.
    struct Parts
    {
        QRect thumbnail;
        QRect title;
        QRect meta;
        QRect badge;
        QRect rates;
    };
    static Parts card_parts(const QRect& card);

private:
    const ThumbnailStore* m_thumbnails;
};

// The grid: `columns` centred columns of cards, a row of cards below another, scrolled
// vertically. Enter, Return and Space open the current card, as a click does.
class VideoGridView final : public QListView
{
    Q_OBJECT
public:
    explicit VideoGridView(QWidget* parent = nullptr);

    // The columns wanted; fewer are drawn when the view cannot hold them.
    void set_columns(int columns);
    int columns() const { return m_columns; }
    // Compact cards (COMPACT_CARD_HEIGHT, a smaller thumbnail) where two rows of full ones
    // would not fit.
    void set_compact(bool compact);
    bool is_compact() const { return m_compact; }
    int card_height() const;
    // The header above the grid that scrolls away first when the grid scrolls down and comes
    // back last when it scrolls up, so that the two read as one page.
    void set_header(ScrollAwayHeader* header);
    // The rows on screen, and one row of cards above and below.
    std::pair<int, int> rows_in_view() const;
    // Where a card is drawn, in the viewport's coordinates.
    QRect card_rect(int row) const;
    // A card and the spacing to its right; the cells tile the rows.
    int cell_width() const;

signals:
    void card_activated(int row);
    void view_moved();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void showEvent(QShowEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void update_margins();
    bool header_takes_scrolling() const;
    // The viewport's width without a scroll bar and without the margins that centre the cards.
    int full_width() const;
    // What QListView keeps free of cards at the right of that width.
    int wrap_reserve() const;

    int m_wanted_columns = 4;
    int m_columns = 4;
    bool m_compact = false;
    QPointer<ScrollAwayHeader> m_header;
};

}  // namespace kavro::ui
