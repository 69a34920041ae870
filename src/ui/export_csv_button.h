#pragma once

#include <functional>

#include <QPushButton>
#include <QString>

namespace kavro::ui {

class DashboardTab;

inline constexpr const char* EXPORT_CSV_BUTTON_NAME = "ExportCsvButton";
inline constexpr const char* EXPORT_CSV_TEXT = "Export CSV\u2026";
inline constexpr const char* EXPORT_CSV_ERROR_TITLE = "Project Kavro - Export Failed";

// "Export CSV…": asks for a folder and writes the CSV files of `kavro export --csv` into it,
// from the caches as they are. A failure is shown in a message box; success in the
// Dashboard's status line.
class ExportCsvButton final : public QPushButton
{
    Q_OBJECT
public:
    // The chosen folder, or an empty text when the user cancelled.
    using FolderChooser = std::function<QString(QWidget* parent)>;
    using ErrorSink = std::function<void(QWidget* parent, const QString& message)>;

    explicit ExportCsvButton(DashboardTab* dashboard, QWidget* parent = nullptr);

    // Seams for tests; the defaults are a folder dialog and a warning box.
    void set_folder_chooser(FolderChooser chooser) { m_choose_folder = std::move(chooser); }
    void set_error_sink(ErrorSink sink) { m_show_error = std::move(sink); }

    // Exports into `dir`; what a click does once a folder is chosen.
    void export_to(const QString& dir);

private:
    void handle_clicked();

    DashboardTab* m_dashboard;
    FolderChooser m_choose_folder;
    ErrorSink m_show_error;
    QString m_last_dir;
};

// Puts the button beside the Dashboard's Refresh Now button and returns it.
ExportCsvButton* add_export_csv_button(DashboardTab* dashboard);

}  // namespace kavro::ui
