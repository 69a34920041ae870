/*
 * Shows a content widget through an area that loses height as it is scrolled, by placing the
 * content m_offset pixels above the top edge. The offset is kept within the content's height at
 * the current width before place_content uses it. Scrolling and content changes also call
 * updateGeometry, so that the parent layout asks for the height again. A wheel turn is only
 * reported by signal; the offset moves when scroll_by is called.
 */
#include "ui/components/scroll_away_header.h"

#include <algorithm>

#include <QEvent>
#include <QLayout>
#include <QResizeEvent>
#include <QWheelEvent>

namespace kavro::ui {

namespace {

// What one notch of a mouse wheel scrolls, as the grid scrolls it.
constexpr int PIXELS_PER_NOTCH = 120;

}  // namespace

ScrollAwayHeader::ScrollAwayHeader(QWidget* content, QWidget* parent)
    : QWidget(parent)
    , m_content(content)
{
    m_content->setParent(this);
    m_content->installEventFilter(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

int ScrollAwayHeader::content_height_for(int width) const
{
    if (m_content->isHidden()) {
        return 0;
    }
    // A negative height means that the content has no height for this width, and its size hint
    // decides.
    const int hinted = m_content->hasHeightForWidth() ? m_content->heightForWidth(width) : -1;
    return hinted >= 0 ? hinted : m_content->sizeHint().height();
}

int ScrollAwayHeader::content_height() const { return content_height_for(width()); }

int ScrollAwayHeader::heightForWidth(int width) const { return std::max(0, content_height_for(width) - m_offset); }

QSize ScrollAwayHeader::sizeHint() const
{
    const QSize content = m_content->sizeHint();
    return {content.width(), heightForWidth(width() > 0 ? width() : content.width())};
}

int ScrollAwayHeader::scroll_by(int delta)
{
    const int before = m_offset;
    // With a content height of 300 and an offset of 250, a delta of 120 stops at 300 and the
    // method returns 50.
    m_offset = std::clamp(m_offset + delta, 0, content_height());
    if (m_offset != before) {
        updateGeometry();
        place_content();
    }
    return m_offset - before;
}

bool ScrollAwayHeader::eventFilter(QObject* watched, QEvent* event)
{
    // A rebuilt summary changes the content's height: the part scrolled away stays within it.
    if (watched == m_content &&
        (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        m_offset = std::min(m_offset, content_height());
        updateGeometry();
        place_content();
    }
    return QWidget::eventFilter(watched, event);
}

void ScrollAwayHeader::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_offset = std::min(m_offset, content_height());
    place_content();
}

void ScrollAwayHeader::wheelEvent(QWheelEvent* event)
{
    // Qt counts a turn towards the user as negative, so the sign is flipped to make down positive.
    const int notches_down = -event->angleDelta().y();
    if (notches_down == 0) {
        event->ignore();
        return;
    }
    event->accept();
    emit wheel_scrolled(notches_down * PIXELS_PER_NOTCH / 120);
}

void ScrollAwayHeader::place_content() { m_content->setGeometry(0, -m_offset, width(), content_height()); }

}  // namespace kavro::ui
