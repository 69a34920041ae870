#pragma once

#include <functional>

#include <QKeySequence>
#include <QList>
#include <QString>

class QWidget;

namespace kavro::ui {

// The keys of the everyday commands, in one place so that the window, the tooltips that
// name them and their tests agree.
namespace keys {
QList<QKeySequence> refresh();       // F5, Ctrl+R
QKeySequence view(int index);        // Ctrl+1 … Ctrl+5 for the views 0 … 4
QList<QKeySequence> back();          // Esc, Alt+Left
QKeySequence load_more();            // Ctrl+L
QKeySequence settings();             // Ctrl+,
QKeySequence quit();                 // Ctrl+Q
QKeySequence help();                 // F1
QKeySequence save_picture();         // Ctrl+Shift+S
QList<QKeySequence> open_default();  // Return, Enter
}  // namespace keys

// "Refresh Now (F5, Ctrl+R)", the keys written as the platform writes them.
QString with_keys(const QString& text, const QList<QKeySequence>& sequences);

// One window-wide shortcut per sequence on `window`, all running `run`.
void bind_keys(QWidget* window, const QList<QKeySequence>& sequences, const std::function<void()>& run);

}  // namespace kavro::ui
