/*
 * Shows a job's progress as a status line above a percentage bar. Payloads are interpreted into an
 * optional text and an optional percentage, and each part that is present updates its widget. A
 * failure switches the dialog for good into a state where it ignores progress.
 */
#include "ui/loading_dialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace kavro::ui {

namespace {

constexpr const char* DIALOG_STYLE = "QDialog { background-color: #161616; }";

// The status line's look; a failure changes only its colour.
QString status_style(const char* color)
{
    // The selector matches by object name, so the label must keep the name "LoadingStatus" or it
    // loses this look.
    return QStringLiteral("QLabel#LoadingStatus {"
                          " color: %1;"
                          " background: transparent;"
                          " border: none;"
                          " font-size: 13px;"
                          " font-weight: 600;"
                          " padding: 6px 0px;"
                          " }")
        .arg(QLatin1String(color));
}

constexpr const char* BAR_STYLE = "QProgressBar {"
                                  " background-color: #1A1A1A;"
                                  " border: 1px solid rgba(126, 63, 242, 0.45);"
                                  " border-radius: 8px;"
                                  " text-align: center;"
                                  " color: white;"
                                  " font-weight: 700;"
                                  " font-size: 12px;"
                                  " min-height: 22px;"
                                  " max-height: 22px;"
                                  " }"
                                  " QProgressBar::chunk {"
                                  " background-color: #7C3AED;"
                                  " border-radius: 7px;"
                                  " }";

}  // namespace

LoadingDialog::LoadingDialog(const QString& title, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    setModal(true);
    setMinimumWidth(420);
    setStyleSheet(QString::fromLatin1(DIALOG_STYLE));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 16);
    layout->setSpacing(10);

    m_status = new QLabel(QStringLiteral("Starting\u2026"), this);
    m_status->setObjectName(QStringLiteral("LoadingStatus"));
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setStyleSheet(status_style("rgba(255, 255, 255, 0.92)"));

    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setTextVisible(true);
    m_bar->setStyleSheet(QString::fromLatin1(BAR_STYLE));

    layout->addWidget(m_status);
    layout->addWidget(m_bar);
}

void LoadingDialog::handle_progress(const app::ProgressPayload& payload)
{
    // Progress that arrives after the failure was shown would otherwise overwrite its text.
    if (m_failed) {
        return;
    }
    const app::ProgressUpdate update = app::interpret_progress(payload);
    // A payload with one part leaves the other widget as it was: a text alone does not move the
    // bar.
    if (update.status) {
        m_status->setText(*update.status);
    }
    if (update.percent) {
        m_bar->setValue(*update.percent);
    }
}

void LoadingDialog::show_failure(const QString& text)
{
    // Nothing resets this flag, so another job needs a new dialog.
    m_failed = true;
    // Failure texts can be longer than the short progress lines; without wrapping, a long one
    // would widen the dialog.
    m_status->setWordWrap(true);
    // With automatic format detection, a message containing something like markup could be
    // rendered as rich text; this way its characters appear as they are.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setStyleSheet(status_style("#FF8E8E"));
    m_status->setText(text);
}

}  // namespace kavro::ui
