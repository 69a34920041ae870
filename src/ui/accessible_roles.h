#pragma once

class QAbstractButton;
class QTabWidget;
class QWidget;

// Roles and values a screen reader needs where Qt's own interfaces say something else: the
// navigation buttons are page tabs in a tab list (Qt names a checkable button a check box), the
// hidden tab bar behind them is left out, and a chart tells the point under its cursor.
namespace kavro::ui {

// Installs the factory behind the marks below; once per process, later calls do nothing.
void install_accessible_roles();

// `list` holds the view buttons; each button is one page tab, selected while it is checked.
// Any number of views is marked the same way.
void mark_page_tab_list(QWidget* list);
void mark_page_tab(QAbstractButton* button);
// The tab widget whose bar is hidden: its bar leaves the accessibility tree.
void hide_tab_bar_from_readers(QTabWidget* tabs);
// Tells readers that a page tab's selection changed.
void notify_page_tab_selection(QAbstractButton* button);

}  // namespace kavro::ui
