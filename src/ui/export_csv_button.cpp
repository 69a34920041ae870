/*
 * A button that exports the caches as CSV files into a folder the user picks. A click asks the
 * folder chooser, remembers the answer and hands it to export_to, which reports success on the
 * dashboard and failure through the error sink. Both the chooser and the sink are replaceable
 * functions. The free function at the end creates the button and works it into the dashboard's
 * existing layout.
 */
#include "ui/export_csv_button.h"

#include <exception>
#include <string>

#include <QBoxLayout>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLayout>
#include <QMessageBox>

#include "config/app_logging.h"
#include "report/csv_export.h"
#include "report/export_command.h"
#include "store/cache_payload.h"
#include "ui/tabs/dashboard.h"

namespace kavro::ui {

namespace {

auto& logger()
{
    static const auto l = config::get_logger("kavro.mainwindow");
    return *l;
}

constexpr const char* BUTTON_STYLE = "QPushButton {"
                                     " background: transparent;"
                                     " border: 1px solid rgba(126, 63, 242, 0.45);"
                                     " border-radius: 10px;"
                                     " padding: 10px 14px;"
                                     " font-weight: 600;"
                                     " }"
                                     "QPushButton:hover { background-color: rgba(126, 63, 242, 0.14); }";

QString choose_folder(QWidget* parent, const QString& start)
{
    return QFileDialog::getExistingDirectory(parent, QStringLiteral("Export CSV into folder"), start);
}

void show_error_box(QWidget* parent, const QString& message)
{
    QMessageBox::warning(parent, QString::fromLatin1(EXPORT_CSV_ERROR_TITLE), message);
}

}  // namespace

ExportCsvButton::ExportCsvButton(DashboardTab* dashboard, QWidget* parent)
    : QPushButton(QString::fromUtf8(EXPORT_CSV_TEXT), parent)
    , m_dashboard(dashboard)
    , m_show_error(show_error_box)
    , m_last_dir(QDir::homePath())
{
    setObjectName(QString::fromLatin1(EXPORT_CSV_BUTTON_NAME));
    setMinimumHeight(40);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Write the cached videos, channel days and histories as CSV files into a folder"));
    setStyleSheet(QString::fromLatin1(BUTTON_STYLE));
    // The lambda reads m_last_dir when it is called, not when it is set, so the dialog opens at
    // the folder chosen last, or at the home folder the first time.
    m_choose_folder = [this](QWidget* owner) { return choose_folder(owner, m_last_dir); };
    connect(this, &QPushButton::clicked, this, &ExportCsvButton::handle_clicked);
}

void ExportCsvButton::handle_clicked()
{
    const QString dir = m_choose_folder ? m_choose_folder(window()) : QString();
    if (dir.isEmpty()) {
        return;
    }
    // Remembered before the export runs, so that after a failure the next dialog still opens at
    // this folder.
    m_last_dir = dir;
    export_to(dir);
}

void ExportCsvButton::export_to(const QString& dir)
{
    // The exception is dealt with here because export_to runs inside a click's slot, and Qt does
    // not support exceptions that leave a slot.
    try {
        const std::string summary = report::export_csv(dir.toStdString());
        logger().info("CSV export: {}", summary);
        // Without a dashboard the export still runs, and its summary goes to the log alone.
        if (m_dashboard != nullptr) {
            m_dashboard->set_status(QString::fromUtf8("\u2705 ") + QString::fromStdString(summary),
                                    QStringLiteral("success"));
        }
    } catch (const std::exception& e) {
        logger().error("CSV export into {} failed: {}", dir.toStdString(), e.what());
        if (m_show_error) {
            m_show_error(window(), QString::fromStdString(e.what()));
        }
    }
}

ExportCsvButton* add_export_csv_button(DashboardTab* dashboard)
{
    // The dashboard serves as parent and as the place for the status text, and is dereferenced
    // below, so it must not be null.
    auto* button = new ExportCsvButton(dashboard, dashboard);
    auto* box = qobject_cast<QBoxLayout*>(dashboard->layout());
    const int index = box != nullptr && dashboard->refresh_button != nullptr ? box->indexOf(dashboard->refresh_button)
                                                                             : -1;
    if (index < 0) {
        // A layout of another shape: the button still appears, at the end of the view.
        if (dashboard->layout() != nullptr) {
            dashboard->layout()->addWidget(button);
        }
        return button;
    }
    // The refresh button keeps its place and most of the width; the export sits on its right.
    box->removeWidget(dashboard->refresh_button);
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    row->addWidget(dashboard->refresh_button, 1);
    row->addWidget(button);
    // The index was taken before the button was removed. If the button stood at 3, what followed
    // it has moved up to 3, and inserting the row there pushes it back again.
    box->insertLayout(index, row);
    return button;
}

}  // namespace kavro::ui
