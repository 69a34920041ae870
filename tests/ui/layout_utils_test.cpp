/*
 * Builds a layout tree with labels, nested layouts and stretches, clears it through the outermost
 * layout and follows the pieces with QPointers. Clearing first detaches the pieces and only later
 * destroys them, so the checks come in two rounds with the deferred deletions carried out in
 * between.
 */
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include "ui/layout_utils.h"

using kavro::ui::clear_layout;

class LayoutUtilsTest : public QObject
{
    Q_OBJECT

private slots:
    void clears_nested_layouts()
    {
        QWidget host;
        auto* outer = new QVBoxLayout(&host);
        QPointer<QLabel> top = new QLabel(QStringLiteral("top"));
        outer->addWidget(top);
        QPointer<QHBoxLayout> nested = new QHBoxLayout();
        QPointer<QLabel> left = new QLabel(QStringLiteral("left"));
        QPointer<QLabel> right = new QLabel(QStringLiteral("right"));
        nested->addWidget(left);
        nested->addWidget(right);
        // Stretches and spacings are layout items with neither widget nor layout. They must be
        // removed too, or the counts below would not reach 0.
        nested->addStretch(1);
        outer->addLayout(nested);
        QPointer<QVBoxLayout> deeper = new QVBoxLayout();
        QPointer<QLabel> bottom = new QLabel(QStringLiteral("bottom"));
        deeper->addWidget(bottom);
        deeper->addSpacing(12);
        nested->addLayout(deeper);
        outer->addStretch(1);

        clear_layout(outer);

        QCOMPARE(outer->count(), 0);
        QVERIFY(nested && deeper);
        QCOMPARE(nested->count(), 0);
        QCOMPARE(deeper->count(), 0);
        QVERIFY(nested->parent() == nullptr);
        QVERIFY(deeper->parent() == nullptr);
        // Still alive but without a parent: the host no longer shows or finds them.
        for (const auto& widget : {top, left, right, bottom}) {
            QVERIFY(widget);
            QVERIFY(widget->parent() == nullptr);
        }
        QVERIFY(host.findChildren<QLabel*>().isEmpty());

        // Deleted once the event loop runs, not before.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const auto& widget : {top, left, right, bottom}) {
            QVERIFY(widget.isNull());
        }
        QVERIFY(nested.isNull());
        QVERIFY(deeper.isNull());

        // The emptied layout is ready for new content.
        outer->addWidget(new QLabel(QStringLiteral("again")));
        QCOMPARE(outer->count(), 1);
    }

    // Passes if the call returns without a crash.
    void ignores_a_null_layout() { clear_layout(nullptr); }
};

QTEST_MAIN(LayoutUtilsTest)
#include "layout_utils_test.moc"
