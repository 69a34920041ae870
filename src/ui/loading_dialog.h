#pragma once

#include <QDialog>
#include <QString>

#include "app/progress_payload.h"

class QLabel;
class QProgressBar;

namespace kavro::ui {

// The dark, modal progress dialog fed by a job's progress signal. Closing it (title-bar
// button or Escape) emits QDialog's `finished`, which its owner treats as a cancel.
class LoadingDialog final : public QDialog
{
    Q_OBJECT
public:
    explicit LoadingDialog(const QString& title = QStringLiteral("Loading\u2026"), QWidget* parent = nullptr);

    // A percentage sets the bar (clamped to 0..100), a text the status line, a record
    // either or both; whatever cannot be used is ignored.
    void handle_progress(const app::ProgressPayload& payload);
    // The job failed: its status line tells so, in the failure's colour, and the bar stays
    // where the job stopped. Later progress is ignored.
    void show_failure(const QString& text);
    bool failed() const { return m_failed; }

    QLabel* status_label() const { return m_status; }
    QProgressBar* progress_bar() const { return m_bar; }

private:
    QLabel* m_status = nullptr;
    QProgressBar* m_bar = nullptr;
    bool m_failed = false;
};

}  // namespace kavro::ui
