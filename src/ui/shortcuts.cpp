/*
 * Builds the key sequences of the window's commands and uses them in two ways: with_keys writes
 * them into a tooltip text, bind_keys turns them into shortcuts. Passing the same list to both
 * keeps what a tooltip says in step with what the keys do.
 */
#include "ui/shortcuts.h"

#include <string>
#include <vector>

#include <QShortcut>
#include <QWidget>

#include "presenters/accessible_text.h"

namespace kavro::ui {

namespace keys {

QList<QKeySequence> refresh() { return {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)}; }

// The digit keys have consecutive codes, so index 3 gives Key_1 + 3, that is Ctrl+4. The index is
// not checked: 9 would run past the digit 9.
QKeySequence view(int index) { return QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + index)); }

QList<QKeySequence> back() { return {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_Left)}; }

QKeySequence load_more() { return QKeySequence(Qt::CTRL | Qt::Key_L); }

QKeySequence settings() { return QKeySequence(Qt::CTRL | Qt::Key_Comma); }

QKeySequence quit() { return QKeySequence(Qt::CTRL | Qt::Key_Q); }

QKeySequence help() { return QKeySequence(Qt::Key_F1); }

QKeySequence save_picture() { return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S); }

QList<QKeySequence> open_default() { return {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}; }

}  // namespace keys

QString with_keys(const QString& text, const QList<QKeySequence>& sequences)
{
    std::vector<std::string> names;
    for (const auto& sequence : sequences) {
        names.push_back(sequence.toString(QKeySequence::NativeText).toStdString());
    }
    return QString::fromStdString(presenters::text_with_keys(text.toStdString(), names));
}

void bind_keys(QWidget* window, const QList<QKeySequence>& sequences, const std::function<void()>& run)
{
    for (const auto& sequence : sequences) {
        auto* shortcut = new QShortcut(sequence, window);
        shortcut->setContext(Qt::WindowShortcut);
        // With the window as context object, the connection ends with the window; run is copied
        // into it, so the caller's function need not outlive this call.
        QObject::connect(shortcut, &QShortcut::activated, window, run);
    }
}

}  // namespace kavro::ui
