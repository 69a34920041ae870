#pragma once

#include <QWidget>

class QEvent;
class QResizeEvent;
class QWheelEvent;

namespace kavro::ui {

// A header that gives its height up, from the top, to the scrolled view below it: the two read
// as one page scrolled together, while the view keeps its own scrolling of thousands of rows.
// The content keeps its natural height and is shifted up by the part scrolled away.
class ScrollAwayHeader final : public QWidget
{
    Q_OBJECT
public:
    // Takes ownership of `content`.
    explicit ScrollAwayHeader(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    // The content's height at the present width.
    int content_height() const;
    // How much of the content is scrolled away, from 0 to content_height().
    int offset() const { return m_offset; }
    bool is_scrolled_away() const { return m_offset >= content_height(); }
    // Scrolls `delta` more away (negative: back into view), within bounds; returns how much it moved.
    int scroll_by(int delta);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

signals:
    // A wheel turned over the header: pixels down (positive) or up (negative).
    void wheel_scrolled(int pixels);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    int content_height_for(int width) const;
    void place_content();

    QWidget* m_content;
    int m_offset = 0;
};

}  // namespace kavro::ui
