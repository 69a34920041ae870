/*
 * Shows the uploads as a scrolling grid of painted cards. VideoCardModel holds the current reading
 * and builds each row's texts when they are first asked for; VideoCardDelegate paints a card from
 * the model's roles and from the tiles in ThumbnailStore, which downloads a few images at a time
 * and reports each outcome with tile_changed. VideoGridView decides how many columns fit, centres
 * them through its viewport margins and shares its scrolling with an optional header above it. Its
 * view_moved signal and rows_in_view() tell an owner when the visible rows may have changed and
 * which ones they are, the information needed to choose the URLs for want().
 */
#include "ui/tabs/video_card_grid.h"

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QWheelEvent>

#include "config/app_logging.h"
#include "store/cache_payload.h"
#include "ui/components/scroll_away_header.h"
#include "ui/tabs/video_intelligence.h"

namespace kavro::ui {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

constexpr int CARD_PADDING = 12;
constexpr int CARD_RADIUS = 12;
constexpr int THUMB_RADIUS = 12;
constexpr int ROW_SPACING = 6;
constexpr int TITLE_HEIGHT = 48;
constexpr int LINE_HEIGHT = 18;
constexpr int BADGE_HEIGHT = 28;
constexpr int BADGE_RADIUS = 10;

const QColor ACCENT(126, 63, 242);

QColor accent(double alpha)
{
    QColor colour = ACCENT;
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

QColor white(double alpha)
{
    QColor colour(Qt::white);
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

// "rgba(126, 63, 242, 0.45)", the form the badge colours are written in.
QColor colour_of(const std::string& css)
{
    // For "rgba(126, 63, 242, 0.45)" the text between the brackets splits into four parts: three
    // integers from 0 to 255 and an alpha from 0 to 1. QColor's own parser does not read this
    // form, so it gets just the texts that do not look like it, such as "#7E3FF2".
    const QString text = qs(css);
    const qsizetype open = text.indexOf(QLatin1Char('('));
    const qsizetype close = text.lastIndexOf(QLatin1Char(')'));
    if (!text.startsWith(QStringLiteral("rgba")) || open < 0 || close < open) {
        return QColor(qs(css));
    }
    const QStringList parts = text.mid(open + 1, close - open - 1).split(QLatin1Char(','));
    // A list of any other length gives an invalid colour instead of reading past the parts.
    if (parts.size() != 4) {
        return QColor();
    }
    QColor colour(parts[0].trimmed().toInt(), parts[1].trimmed().toInt(), parts[2].trimmed().toInt());
    colour.setAlphaF(parts[3].trimmed().toFloat());
    return colour;
}

QFont font_of(const QFont& base, int pixel_size, bool bold)
{
    QFont font = base;
    font.setPixelSize(pixel_size);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    return font;
}

// Scaled to cover the tile, anchored top-left, with the excess cut off by the rounded clip.
QPixmap make_tile(const QByteArray& bytes)
{
    QImage image;
    // Bytes that are no readable image give a null pixmap, which handle_answer() records as
    // missing.
    if (!image.loadFromData(bytes) || image.isNull()) {
        return {};
    }
    // An image wider in proportion than the tile is scaled to the tile's height and loses its
    // right side; a taller one is scaled to the width and loses its bottom.
    const QImage scaled = image.scaled(THUMB_WIDTH, THUMB_HEIGHT, Qt::KeepAspectRatioByExpanding,
                                       Qt::SmoothTransformation);
    QImage tile(THUMB_WIDTH, THUMB_HEIGHT, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; the fill keeps the corners outside the clip
    // transparent, so that the card shows through.
    tile.fill(Qt::transparent);
    {
        // The inner block ends the painter before the finished tile is converted to a pixmap.
        QPainter painter(&tile);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, 0, THUMB_WIDTH, THUMB_HEIGHT), THUMB_RADIUS, THUMB_RADIUS);
        painter.setClipPath(clip);
        painter.drawImage(0, 0, scaled);
    }
    return QPixmap::fromImage(tile);
}

}  // namespace

// --- the model ---

namespace {

// Gives null when the reading has no cache, the cache is empty or it holds no list of videos. The
// pointer leads into the reading's cache and must not be kept past it.
const std::vector<model::VideoRecord>* uploads_of(const app::VideoReading& reading)
{
    if (!reading.cache || !*reading.cache || !(*reading.cache)->videos) {
        return nullptr;
    }
    return &*(*reading.cache)->videos;
}

}  // namespace

const std::vector<model::VideoRecord>* VideoCardModel::uploads() const { return uploads_of(m_reading); }

// Tells an extended list from a different one. When the new list starts with the old ids in the
// same order, rows are added at the end and the view keeps its selection and scroll position;
// otherwise the model is reset. Ids A, B followed by A, B, C insert row 2, while C, A, B resets.
void VideoCardModel::set_reading(const app::VideoReading& reading)
{
    const std::vector<model::VideoRecord>* before = uploads();
    const std::size_t old_count = before ? before->size() : 0;
    const std::vector<model::VideoRecord>* after = uploads_of(reading);
    const std::size_t new_count = after ? after->size() : 0;
    // An empty old list takes the reset path. Past this test both lists exist, so the loop can
    // dereference them.
    bool grew = old_count > 0 && new_count >= old_count;
    for (std::size_t i = 0; grew && i < old_count; ++i) {
        grew = (*before)[i].video_id == (*after)[i].video_id;
    }
    if (!grew) {
        beginResetModel();
        m_reading = reading;
        m_texts.clear();
        endResetModel();
        return;
    }
    // The kept texts were built from the old reading, and titles, counts or scores may differ even
    // where the ids match.
    m_texts.clear();
    if (new_count > old_count) {
        // The last row is inclusive: growing from 2 to 3 uploads inserts rows 2 to 2. The reading
        // is swapped between begin and end, because rowCount() must change exactly there.
        beginInsertRows(QModelIndex(), static_cast<int>(old_count), static_cast<int>(new_count) - 1);
        m_reading = reading;
        endInsertRows();
    } else {
        m_reading = reading;
    }
    // Repaints the rows that stayed, since their numbers may be new. old_count is above zero here,
    // so the last index is a real row.
    emit dataChanged(index(0), index(static_cast<int>(old_count) - 1));
}

void VideoCardModel::clear_cards()
{
    beginResetModel();
    m_reading = {};
    m_texts.clear();
    endResetModel();
}

// Builds a row's texts on the first request and keeps them in m_texts by row number, which is why
// set_reading() and clear_cards() empty it. The row must exist, as there is no range check. The
// reference leads into m_texts, so use it before asking for another row or changing the reading.
const presenters::VideoCardText& VideoCardModel::texts(int row) const
{
    if (const auto* kept = m_texts.object(row)) {
        return *kept;
    }
    const auto& video = (*uploads())[static_cast<std::size_t>(row)];
    // An empty lookup is used while the reading has no scores, so the card can be built from the
    // video alone.
    static const presenters::VideoLookup no_scores;
    const presenters::VideoLookup& lookup = m_reading.lookup ? *m_reading.lookup : no_scores;
    auto* made = new presenters::VideoCardText(
        presenters::build_video_card(video, presenters::find_intelligence(lookup, video.video_id)));
    m_texts.insert(row, made);
    return *made;
}

presenters::VideoCardText VideoCardModel::card(int row) const { return texts(row); }

presenters::BadgeColors VideoCardModel::badge_colors(int row) const { return texts(row).badge_colors; }

QString VideoCardModel::growth_badge(int row) const
{
    const auto* list = uploads();
    // Unlike texts(), this checks the row itself and answers an empty string for a bad row, for
    // missing badges and for an upload without one.
    if (list == nullptr || !m_reading.growth_badges || row < 0 || row >= static_cast<int>(list->size())) {
        return {};
    }
    const auto found = m_reading.growth_badges->find((*list)[static_cast<std::size_t>(row)].video_id);
    return found == m_reading.growth_badges->end() ? QString() : qs(found->second);
}

int VideoCardModel::rowCount(const QModelIndex& parent) const
{
    const auto* list = uploads();
    // A list model has no rows below a row, so a valid parent answers 0.
    return parent.isValid() || list == nullptr ? 0 : static_cast<int>(list->size());
}

QVariant VideoCardModel::data(const QModelIndex& index, int role) const
{
    // This check is what makes the unchecked texts() call below valid.
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const presenters::VideoCardText& card = texts(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return qs(card.title);
    case Qt::AccessibleDescriptionRole:
        // What a sighted user reads on the card, in its order: score and tier first.
        return qs(card.badge + ". " + card.meta + ". " + card.rates + ".") +
               (growth_badge(index.row()).isEmpty()
                    ? QString()
                    : QStringLiteral(" ") + growth_badge(index.row()) + QStringLiteral("."));
    case VideoIdRole:
        return card.video_id ? qs(*card.video_id) : QString();
    case MetaRole:
        return qs(card.meta);
    case BadgeRole:
        return qs(card.badge);
    case RatesRole:
        return qs(card.rates);
    case ThumbnailUrlRole:
        return qs(card.thumbnail_url);
    case GrowthBadgeRole:
        return growth_badge(index.row());
    default:
        return {};
    }
}

Qt::ItemFlags VideoCardModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

// --- the thumbnails ---

ThumbnailStore::ThumbnailStore(QNetworkAccessManager* network, QObject* parent)
    : QObject(parent)
    , m_network(network)
{
}

// Loading covers every URL that has neither a tile nor a recorded failure, whether or not a
// request is running. A tile that m_tiles no longer holds therefore counts as Loading, and want()
// can fetch it again.
ThumbnailStore::State ThumbnailStore::state(const QString& url) const
{
    if (url.isEmpty() || m_missing.contains(url)) {
        return State::Missing;
    }
    return m_tiles.contains(url) ? State::Ready : State::Loading;
}

// Gives a null pixmap when the tile is not held, so ask state() first.
QPixmap ThumbnailStore::tile(const QString& url) const
{
    const QPixmap* tile = m_tiles.object(url);
    return tile ? *tile : QPixmap();
}

void ThumbnailStore::want(const QStringList& urls)
{
    // The new list replaces the old queue: URLs that were waiting but are no longer wanted are
    // dropped, while downloads already running go on. Tiles held, failures, running requests and
    // repeated URLs are filtered out.
    m_wanted.clear();
    for (const QString& url : urls) {
        if (state(url) == State::Loading && !m_in_flight.contains(url) && !m_wanted.contains(url)) {
            m_wanted.append(url);
        }
    }
    start_next();
}

ThumbnailStore::~ThumbnailStore() = default;

// Fills the free download slots from the front of the queue, so the order given to want() is the
// order of fetching.
void ThumbnailStore::start_next()
{
    while (in_flight() < MAX_IN_FLIGHT && !m_wanted.isEmpty()) {
        const QString url = m_wanted.takeFirst();
        net::DownloadLimits limits;
        limits.max_bytes = MAX_THUMBNAIL_BYTES;
        // The shorter of the general network timeout and the thumbnail one applies.
        limits.timeout = std::min(net::network_timeout(), std::chrono::milliseconds(THUMBNAIL_TIMEOUT_MS));
        // A request that cannot be started counts as a failure of that URL and the loop goes on
        // with the next. In the assignment the right side is evaluated first, so a throw leaves no
        // empty entry in m_in_flight to occupy a slot.
        try {
            // The answer is taken on a later turn of the event loop: the request must not be
            // destroyed from within its own completion.
            m_in_flight[url] = net::start_download(
                m_network, QUrl(url), {{"User-Agent", THUMBNAIL_USER_AGENT}}, limits, [this, url] {
                    // With the store as context object, the queued call is dropped if the store is
                    // destroyed before it runs.
                    QMetaObject::invokeMethod(
                        this, [this, url] { handle_answer(url); }, Qt::QueuedConnection);
                });
        } catch (const base::Error& e) {
            config::get_logger(VIDEO_LOGGER)->debug("Thumbnail not fetched: {}", e.what());
            m_missing.insert(url);
            emit tile_changed(url);
        }
    }
}

// Turns a finished download into a tile or a recorded failure. A URL without an entry is ignored.
void ThumbnailStore::handle_answer(const QString& url)
{
    const auto it = m_in_flight.find(url);
    if (it == m_in_flight.end()) {
        return;
    }
    // Taking the request out first frees its slot for start_next() at the end; the object itself
    // lives until this method returns, as result() is read from it.
    const std::unique_ptr<net::PendingRequest> pending = std::move(it->second);
    m_in_flight.erase(it);
    try {
        QPixmap tile;
        const auto answer = pending->result();
        if (answer.status != 200) {
            config::get_logger(VIDEO_LOGGER)->debug("Thumbnail fetch answered {}", answer.status);
        } else {
            tile = make_tile(answer.body);
        }
        // Reached with a null tile both for a status other than 200 and for bytes that make_tile()
        // could not read.
        if (tile.isNull()) {
            m_missing.insert(url);
        } else {
            m_tiles.insert(url, new QPixmap(std::move(tile)));
        }
    } catch (const std::exception& e) {
        config::get_logger(VIDEO_LOGGER)->debug("Thumbnail fetch error: {}", e.what());
        m_missing.insert(url);
    } catch (...) {
        m_missing.insert(url);
    }
    // Sent for failures too, so that a card can change from "Loading…" to "No Image".
    emit tile_changed(url);
    start_next();
}

// --- the delegate ---

VideoCardDelegate::VideoCardDelegate(const ThumbnailStore* thumbnails, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_thumbnails(thumbnails)
{
}

// Centres the card across its cell and leaves the vertical gap below it. A cell wider than the
// card by 10 puts 5 on the left.
QRect VideoCardDelegate::card_rect(const QRect& cell)
{
    return {cell.left() + (cell.width() - CARD_WIDTH) / 2, cell.top(), CARD_WIDTH, cell.height() - CARD_SPACING};
}

// Stacks the parts from the top, with the compact form differing just in its thumbnail size. For a
// thumbnail of height h the title starts at h + 18 below the card's top, the meta line at h + 72,
// the badge at h + 96 and the rates at h + 132, ending at h + 148. With the padding below, a card
// needs h + 160, so a change to a row height must be matched in the card heights.
VideoCardDelegate::Parts VideoCardDelegate::card_parts(const QRect& card)
{
    const bool compact = card.height() < CARD_HEIGHT;
    const int thumb_width = compact ? COMPACT_THUMB_WIDTH : THUMB_WIDTH;
    const int thumb_height = compact ? COMPACT_THUMB_HEIGHT : THUMB_HEIGHT;
    const int inner_left = card.left() + CARD_PADDING;
    const int inner_width = card.width() - 2 * CARD_PADDING;
    Parts parts;
    int y = card.top() + CARD_PADDING;
    parts.thumbnail = QRect(card.left() + (card.width() - thumb_width) / 2, y, thumb_width, thumb_height);
    y += thumb_height + ROW_SPACING;
    parts.title = QRect(inner_left, y, inner_width, TITLE_HEIGHT);
    y += TITLE_HEIGHT + ROW_SPACING;
    parts.meta = QRect(inner_left, y, inner_width, LINE_HEIGHT);
    y += LINE_HEIGHT + ROW_SPACING;
    parts.badge = QRect(inner_left, y, inner_width, BADGE_HEIGHT);
    y += BADGE_HEIGHT + ROW_SPACING;
    parts.rates = QRect(inner_left, y + 2, inner_width, LINE_HEIGHT - 2);
    return parts;
}

QSize VideoCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // Takes the cell size from the grid, so that column squeezing and the compact form reach the
    // layout; under another widget the full card and spacing apply.
    const auto* view = qobject_cast<const VideoGridView*>(option.widget);
    const int width = view ? view->cell_width() : CARD_WIDTH + CARD_SPACING;
    return {width, (view ? view->card_height() : CARD_HEIGHT) + CARD_SPACING};
}

void VideoCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect card = card_rect(option.rect);
    const bool hover = option.state.testFlag(QStyle::State_MouseOver);
    // The item state alone is not enough: the ring is drawn only while the widget itself has the
    // keyboard focus.
    const bool focus = option.state.testFlag(QStyle::State_HasFocus) && option.widget != nullptr &&
                       option.widget->hasFocus();
    const QFont& base = option.font;

    // Painters are shared between items, so pen, font and render hints are put back at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the path: inset by half its width, it stays inside the card.
    const qreal inset = focus ? 1.0 : 0.5;
    const QRectF frame = QRectF(card).adjusted(inset, inset, -inset, -inset);
    painter->setPen(QPen(focus ? accent(1.0) : accent(hover ? 0.55 : 0.22), focus ? 2.0 : 1.0));
    painter->setBrush(QColor(hover ? 0x1C : 0x18, hover ? 0x1C : 0x18, hover ? 0x1C : 0x18));
    painter->drawRoundedRect(frame, CARD_RADIUS, CARD_RADIUS);

    const Parts parts = card_parts(card);

    // The thumbnail tile, or its stand-in while it loads or when there is none.
    const QRect& thumb = parts.thumbnail;
    const QString url = index.data(VideoCardModel::ThumbnailUrlRole).toString();
    const ThumbnailStore::State state = m_thumbnails ? m_thumbnails->state(url) : ThumbnailStore::State::Missing;
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0x10, 0x10, 0x10));
    painter->drawRoundedRect(thumb, THUMB_RADIUS, THUMB_RADIUS);
    if (state == ThumbnailStore::State::Ready) {
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawPixmap(thumb, m_thumbnails->tile(url));
    } else if (state == ThumbnailStore::State::Loading) {
        painter->setFont(font_of(base, 11, false));
        painter->setPen(white(0.35));
        painter->drawText(thumb, Qt::AlignCenter, QString::fromUtf8("Loading\xE2\x80\xA6"));
    } else {
        painter->setFont(base);
        painter->setPen(QColor(0x88, 0x88, 0x88));
        painter->drawText(thumb, Qt::AlignCenter, QStringLiteral("No Image"));
    }
    // A new upload's verdict against the creator's usual, over the thumbnail's corner.
    if (const QString growth = index.data(VideoCardModel::GrowthBadgeRole).toString(); !growth.isEmpty()) {
        painter->setFont(font_of(base, 9, true));
        // The text gets 6 pixels on each side, so 60 pixels of text make a pill of 72. The cap at
        // the thumbnail's width less 12 keeps the same margin at its right edge.
        const int width = painter->fontMetrics().horizontalAdvance(growth) + 12;
        const QRectF pill(thumb.left() + 6, thumb.top() + 6, std::min(width, thumb.width() - 12), 18);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0, 0, 0, 190));
        painter->drawRoundedRect(pill, 9, 9);
        painter->setPen(white(0.95));
        painter->drawText(pill, Qt::AlignCenter, growth);
    }

    painter->setFont(font_of(base, 11, true));
    painter->setPen(white(0.92));
    // The inner save and restore limit the clip to the title, so a long one is cut at its box and
    // the rows below are drawn unclipped.
    painter->save();
    painter->setClipRect(parts.title);
    painter->drawText(parts.title, Qt::AlignCenter | Qt::TextWordWrap, index.data(Qt::DisplayRole).toString());
    painter->restore();

    painter->setFont(font_of(base, 10, false));
    painter->setPen(white(0.58));
    painter->drawText(parts.meta, Qt::AlignCenter, index.data(VideoCardModel::MetaRole).toString());

    // The colours have no role and are read from the model directly; under another model type,
    // such as a proxy, the badge gets the colours of a missing score.
    const auto* model = qobject_cast<const VideoCardModel*>(index.model());
    const presenters::BadgeColors colours = model != nullptr ? model->badge_colors(index.row())
                                                             : presenters::score_badge_colors(std::nullopt);
    // Half a pixel of inset keeps the one-pixel border inside the badge's rectangle.
    const QRectF badge = QRectF(parts.badge).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->setPen(QPen(colour_of(colours.border), 1.0));
    painter->setBrush(colour_of(colours.background));
    painter->drawRoundedRect(badge, BADGE_RADIUS, BADGE_RADIUS);
    painter->setFont(font_of(base, 10, true));
    painter->setPen(white(0.92));
    painter->drawText(badge, Qt::AlignCenter, index.data(VideoCardModel::BadgeRole).toString());

    painter->setFont(font_of(base, 10, false));
    painter->setPen(white(0.72));
    painter->drawText(parts.rates, Qt::AlignCenter, index.data(VideoCardModel::RatesRole).toString());
    painter->restore();
}

// --- the view ---

VideoGridView::VideoGridView(QWidget* parent)
    : QListView(parent)
{
    // List mode with a wrapped left-to-right flow makes the grid. Spacing stays 0 because the gaps
    // are already part of each cell, and uniform sizes let the view measure one item for the rest.
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setSpacing(0);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    verticalScrollBar()->setSingleStep(40);
}

int VideoGridView::card_height() const { return m_compact ? COMPACT_CARD_HEIGHT : CARD_HEIGHT; }

void VideoGridView::set_compact(bool compact)
{
    if (compact != m_compact) {
        m_compact = compact;
        // The height of each cell changes, so the items are laid out again; view_moved follows
        // because a different number of rows now fits.
        scheduleDelayedItemsLayout();
        emit view_moved();
    }
}

void VideoGridView::set_columns(int columns)
{
    // Keeps the wish apart from m_columns, the number in use, so that a narrow window can show
    // fewer and a wider one return to it. At least 1, as the column count is a divisor in
    // cell_width().
    m_wanted_columns = std::max(1, columns);
    update_margins();
}

int VideoGridView::full_width() const
{
    // maximumViewportSize() leaves out the current margins. Adding them back makes the result
    // independent of what update_margins() set before, which would otherwise feed into its own
    // next calculation.
    return maximumViewportSize().width() + viewportMargins().left() + viewportMargins().right();
}

int VideoGridView::wrap_reserve() const
{
    // QListView wraps a left-to-right flow within the viewport's widest size less a scroll
    // bar's extent (and the frame, in styles that draw it around the contents only), whether
    // the bar shows or not; the style sheet sets that extent. Columns that ignore it wrap
    // the last card of each row onto the next.
    const QStyle* look = style();
    // Scroll bars that overlap the contents take no width from the flow.
    if (look->pixelMetric(QStyle::PM_ScrollView_ScrollBarOverlap, nullptr, verticalScrollBar()) != 0) {
        return 0;
    }
    int frame = 0;
    if (look->styleHint(QStyle::SH_ScrollView_FrameOnlyAroundContents, nullptr, this)) {
        QStyleOption option;
        option.initFrom(this);
        frame = look->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this) * 2;
    }
    return look->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar()) + frame;
}

int VideoGridView::cell_width() const
{
    // Squeezed below the usual spacing only when the columns would not fit otherwise; one
    // pixel to spare, so that rounding never wraps the last column.
    const int room = full_width() - wrap_reserve() - 1;
    // With room for 900 and 3 columns a cell would be 300 wide, then held between the bare card
    // and the card with its full spacing.
    return std::clamp(room / m_columns, CARD_WIDTH, CARD_WIDTH + CARD_SPACING);
}

// Chooses the columns and centres them by splitting the spare width into left and right margins.
// With a full width of 1000, a reserve of 19 and cells of 880, the spare is 100; with no scroll
// bar showing, left is (1000 - 880) / 2 = 60 and right is 40.
void VideoGridView::update_margins()
{
    // Never more columns than QListView will draw side by side.
    const int fit = std::max(1, (full_width() - wrap_reserve() - 1) / CARD_WIDTH);
    const int columns = std::min(m_wanted_columns, fit);
    // m_columns is settled before the margins, since cell_width() below divides by it.
    if (columns != m_columns) {
        m_columns = columns;
        scheduleDelayedItemsLayout();
    }
    const QMargins current = viewportMargins();
    // The width the cards are centred in: less the scroll bar while it shows.
    const int shown = viewport()->width() + current.left() + current.right();
    const int cells = m_columns * cell_width();
    const int spare = std::max(0, full_width() - wrap_reserve() - 1 - cells);
    // The left margin stays within the spare width, so the right one is never negative and their
    // sum does not depend on whether the scroll bar shows.
    const int left = std::clamp((shown - cells) / 2, 0, spare);
    const QMargins wanted(left, 0, spare - left, 0);
    // Setting margins resizes the viewport, which leads back here through resizeEvent(); the
    // comparison ends that round once the margins are settled.
    if (wanted != current) {
        setViewportMargins(wanted);
        scheduleDelayedItemsLayout();
    }
}

// Gives an inclusive range of rows with one line to spare above and below. With cells 300 high, 3
// columns, a scroll value of 650 and a viewport of 600, the lines are 1 to 5 and the rows 3 to 17,
// cut off at the last row.
std::pair<int, int> VideoGridView::rows_in_view() const
{
    const int count = model() ? model()->rowCount() : 0;
    if (count == 0) {
        // The last row lies before the first, so a loop over the range does nothing.
        return {0, -1};
    }
    const int cell_height = card_height() + CARD_SPACING;
    const int top = verticalScrollBar()->value();
    const int first_line = std::max(0, top / cell_height - 1);
    const int last_line = (top + viewport()->height()) / cell_height + 1;
    // Counted in the columns wanted: before the view's first layout its width is not yet its
    // own, and asking for a few cards too many is harmless.
    const int columns = std::max(m_columns, m_wanted_columns);
    return {std::min(count - 1, first_line * columns), std::min(count - 1, (last_line + 1) * columns - 1)};
}

QRect VideoGridView::card_rect(int row) const
{
    if (model() == nullptr || row < 0 || row >= model()->rowCount()) {
        // Without such a row the answer still has a card's size, placed in a cell at the origin.
        return VideoCardDelegate::card_rect(QRect(0, 0, cell_width(), card_height() + CARD_SPACING));
    }
    return VideoCardDelegate::card_rect(visualRect(model()->index(row, 0)));
}

void VideoGridView::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex current = currentIndex();
    const int key = event->key();
    // Enter and Space open the current card and are not passed on to the list view.
    if (current.isValid() && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        event->accept();
        emit card_activated(current.row());
        return;
    }
    // Read before the list view handles the key, which may itself scroll to the top: Home from
    // further down should first bring the cards to their start and leave the header alone.
    const bool at_top = verticalScrollBar()->value() == 0;
    QListView::keyPressEvent(event);
    // Up from the first row, Page Up or Home at the top bring back what lies above the grid.
    if (m_header && at_top && (key == Qt::Key_Up || key == Qt::Key_PageUp || key == Qt::Key_Home)) {
        // Scrolling back by the whole offset shows the header in full.
        m_header->scroll_by(-m_header->offset());
    }
}

void VideoGridView::set_header(ScrollAwayHeader* header)
{
    m_header = header;
    // A jump (the scroll bar dragged, End, a card scrolled into view) passes the header first
    // and moves the cards by the rest.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // A jump from 0 to 500 with 200 of header left scrolls the header away and sets the bar to
        // 300. setValue() calls this handler again, but the header then takes nothing more and the
        // value stands.
        if (value > 0 && header_takes_scrolling()) {
            verticalScrollBar()->setValue(value - m_header->scroll_by(value));
        }
    });
    // A wheel over the header scrolls the same page: the cards when they are scrolled (going
    // up) or the header is gone (going down), else the header.
    connect(header, &ScrollAwayHeader::wheel_scrolled, this, [this](int pixels) {
        // Negative pixels mean upwards. Going up, the header moves only once the cards are at
        // their top; going down, the cards move only once the header is gone.
        const bool cards_move = pixels < 0 ? verticalScrollBar()->value() > 0 : !header_takes_scrolling();
        if (cards_move) {
            verticalScrollBar()->setValue(verticalScrollBar()->value() + pixels);
        } else {
            m_header->scroll_by(pixels);
        }
    });
}

bool VideoGridView::header_takes_scrolling() const
{
    // A hidden header takes no scrolling, so the cards then scroll as if there were none.
    return m_header && m_header->isVisible() && !m_header->is_scrolled_away();
}

void VideoGridView::wheelEvent(QWheelEvent* event)
{
    // Positive when the wheel turns up, with 120 for one usual notch; a purely horizontal turn
    // gives 0 and goes to the list view.
    const int up = event->angleDelta().y();
    // The wheel scrolls the header by whole notches and stops at its end, so that the first
    // row of cards then stands at the top.
    const bool header_moves = up < 0
                                  ? header_takes_scrolling()
                                  : up > 0 && m_header && m_header->offset() > 0 && verticalScrollBar()->value() == 0;
    if (!header_moves) {
        QListView::wheelEvent(event);
        return;
    }
    event->accept();
    const int lines = QApplication::wheelScrollLines();
    // One notch down gives -(-120) * 3 * 40 / 120 = 120 pixels with 3 lines per notch and the step
    // of 40 from the constructor. Multiplying first keeps the part notches of fine wheels from
    // rounding to nothing.
    m_header->scroll_by(-up * lines * verticalScrollBar()->singleStep() / 120);
}

void VideoGridView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    // Follows the list view's own handling, so that the margins are worked out from the new size;
    // view_moved comes last, when the columns are settled.
    update_margins();
    emit view_moved();
}

// Passes on the scrolling of the contents, whether it came from the wheel, the keys or the bar.
void VideoGridView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    emit view_moved();
}

void VideoGridView::showEvent(QShowEvent* event)
{
    QListView::showEvent(event);
    // The widths used before the first show may not be final, so columns and margins are worked
    // out again here.
    update_margins();
    emit view_moved();
}

}  // namespace kavro::ui
