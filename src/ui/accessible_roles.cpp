/*
 * Supplies Qt's accessibility system with interfaces of its own for charts, navigation buttons,
 * their container and a tab widget with a hidden bar. Marking a widget stores a string in a
 * dynamic property; the installed factory reads it when an interface is requested and picks the
 * class to build. Charts are recognised by type and need no mark. Since Qt caches interfaces, each
 * marking function sets the property first and then discards an interface built earlier.
 */
#include "ui/accessible_roles.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QVariant>

#include "ui/charts.h"

namespace kavro::ui {

namespace {

// The property is the only link between the marking functions and the factory, so both sides must
// use these same constants.
constexpr const char* ROLE_PROPERTY = "kavroAccessibleRole";
constexpr const char* PAGE_TAB_LIST = "page-tab-list";
constexpr const char* PAGE_TAB = "page-tab";
constexpr const char* HIDDEN_BAR = "hidden-bar";

QString role_mark(const QObject* object) { return object->property(ROLE_PROPERTY).toString(); }

// Presents a button as a page tab: the checked state is reported as selection, and a press is
// passed on to the button.
class PageTab final : public QAccessibleWidget
{
public:
    explicit PageTab(QAbstractButton* button)
        : QAccessibleWidget(button, QAccessible::PageTab)
    {
        // Objects connected to this signal are reported to readers as controlled by the tab.
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    QAbstractButton* button() const { return qobject_cast<QAbstractButton*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        // An accessible name set on the widget wins. Otherwise the caption is used without its
        // mnemonic marks, so "&Dashboard" is read as "Dashboard".
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return button()->text().remove(QLatin1Char('&'));
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = button()->isChecked();
        // A tab is selected, not checked: readers would say "check box, checked" otherwise.
        s.checkable = false;
        s.checked = false;
        return s;
    }

    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }

    void doAction(const QString& action) override
    {
        if (action == pressAction()) {
            // Uses click() so that the button's own click handling runs, just as for a mouse
            // press.
            button()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
};

// A widget whose hidden tab bar is no child a reader can reach.
class WithoutHiddenBar final : public QAccessibleWidget
{
public:
    explicit WithoutHiddenBar(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Client)
    {
    }

    // Count, lookup and index all go through children(), so their numbering agrees. With a tab bar
    // and a page stack as children, the count is 1 and index 0 is the stack.
    int childCount() const override { return static_cast<int>(children().size()); }

    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> kids = children();
        return index >= 0 && index < kids.size() ? QAccessible::queryAccessibleInterface(kids[index]) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (child == nullptr) {
            return -1;
        }
        // An interface whose object is not a widget casts to null. The list holds no null, so
        // indexOf gives -1.
        return static_cast<int>(children().indexOf(qobject_cast<QWidget*>(child->object())));
    }

private:
    // Child windows are left out along with the tab bar. The list is rebuilt on each call, so it
    // follows widgets being added or removed.
    QList<QWidget*> children() const
    {
        QList<QWidget*> kids;
        for (QObject* object : widget()->children()) {
            auto* kid = qobject_cast<QWidget*>(object);
            if (kid != nullptr && !kid->isWindow() && qobject_cast<QTabBar*>(kid) == nullptr) {
                kids << kid;
            }
        }
        return kids;
    }
};

// Answers a request for the value with the chart's current point reading; other texts keep Qt's
// handling.
class ChartInterface final : public QAccessibleWidget
{
public:
    explicit ChartInterface(DarkHoverChart* chart)
        : QAccessibleWidget(chart, QAccessible::Chart)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value) {
            return qobject_cast<DarkHoverChart*>(widget())->point_reading();
        }
        return QAccessibleWidget::text(t);
    }
};

// Called by Qt for an object that needs an interface. Returning null declines, and Qt then goes on
// to its other factories and built-in interfaces. A page-tab mark on something that is not a
// button ends that way too.
QAccessibleInterface* factory(const QString& /*class_name*/, QObject* object)
{
    if (object == nullptr || !object->isWidgetType()) {
        return nullptr;
    }
    if (auto* chart = qobject_cast<DarkHoverChart*>(object)) {
        return new ChartInterface(chart);
    }
    const QString mark = role_mark(object);
    if (mark.isEmpty()) {
        return nullptr;
    }
    auto* widget = static_cast<QWidget*>(object);
    if (mark == QLatin1String(PAGE_TAB_LIST)) {
        return new QAccessibleWidget(widget, QAccessible::PageTabList);
    }
    if (mark == QLatin1String(PAGE_TAB)) {
        if (auto* button = qobject_cast<QAbstractButton*>(object)) {
            return new PageTab(button);
        }
    }
    if (mark == QLatin1String(HIDDEN_BAR)) {
        return new WithoutHiddenBar(widget);
    }
    return nullptr;
}

// A reader may have asked for the object before it was marked (a widget is announced as it is
// made): the interface made then has Qt's role, and is dropped so that the next question gets ours.
void forget_interface_made_before(QObject* object, QAccessible::Role wanted)
{
    // The query may itself build the interface. As the mark is already set, that one has the
    // wanted role and stays; only a cached older one differs.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    if (iface != nullptr && iface->role() != wanted) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
    }
}

}  // namespace

void install_accessible_roles()
{
    // The initialiser of a static local runs once, which makes repeated calls from the marking
    // functions harmless.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

void mark_page_tab_list(QWidget* list)
{
    install_accessible_roles();
    list->setProperty(ROLE_PROPERTY, QString::fromLatin1(PAGE_TAB_LIST));
    forget_interface_made_before(list, QAccessible::PageTabList);
}

void mark_page_tab(QAbstractButton* button)
{
    install_accessible_roles();
    button->setProperty(ROLE_PROPERTY, QString::fromLatin1(PAGE_TAB));
    forget_interface_made_before(button, QAccessible::PageTab);
}

void hide_tab_bar_from_readers(QTabWidget* tabs)
{
    install_accessible_roles();
    tabs->setProperty(ROLE_PROPERTY, QString::fromLatin1(HIDDEN_BAR));
    // The class is tested here instead of the role, because the role alone does not show whether
    // the interface leaves the bar out.
    if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(tabs);
        iface != nullptr && dynamic_cast<WithoutHiddenBar*>(iface) == nullptr) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
    }
}

// Call this after the checked state has changed: the event only says that the selection differs,
// and the new value is read from PageTab::state().
void notify_page_tab_selection(QAbstractButton* button)
{
    if (!QAccessible::isActive()) {
        return;
    }
    QAccessible::State changed;
    // Marks which flag changed, not its new value, so it is true for deselection as well.
    changed.selected = true;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
}

}  // namespace kavro::ui
