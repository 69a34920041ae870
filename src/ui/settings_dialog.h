#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QFrame>
#include <QString>
#include <QStringList>

#include "store/data_manager.h"

class QCheckBox;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace kavro::ui {

// The texts the dialog computes, kept out of the widgets so that they can be checked alone.
QString account_hint(bool signed_in, const QString& auth_cache_path);
QString diagnostics_hint(const QString& log_path);
QString client_secret_status_hint(const std::optional<std::filesystem::path>& client_secret);
QString client_secret_locations_hint(const std::vector<std::string>& locations);
QString version_hint();
QString purge_report_message(int days, const store::PurgeReport& report);
QString clear_message(int removed, const QString& folder);
QString installed_message(const QString& destination);
// What the user is told once signed out: whether Google revoked Kavro's access too.
QString signed_out_message(bool revoked);
// The Sign out button while Google is asked to revoke the login.
inline constexpr const char* SIGNING_OUT_TEXT = "Signing out\u2026";

// Under the Notifications switches: what is told and where; `notify_env` is false when
// PROJECT_KAVRO_NOTIFY=0 turns them all off for this run.
QString notifications_hint(bool notify_env);

// True when the text carries both quoted keys of a Google OAuth client file.
bool looks_like_client_secret(const std::string& text);

// Deletes every regular file directly inside `folder` (sub-folders and their contents stay);
// a file that cannot be deleted is skipped. Returns how many were deleted.
int delete_files_in_folder(const std::filesystem::path& folder);

// Everything the dialog asks of the user and of the desktop. Tests replace these so that
// no modal loop or external program runs; default_settings_dialog_hooks() gives the real ones.
struct SettingsDialogHooks
{
    // A question box with Yes and No, No being the default; true only for Yes.
    std::function<bool(QWidget* parent, const QString& title, const QString& text)> ask;
    std::function<void(QWidget* parent, const QString& title, const QString& text)> inform;
    std::function<void(QWidget* parent, const QString& title, const QString& text)> critical;
    // The open-file chooser; an empty text when cancelled.
    std::function<QString(QWidget* parent, const QString& title, const QString& folder, const QString& filters)>
        choose_file;
    // Starts a program with its arguments, detached and without a shell; failures are the
    // caller's to ignore.
    std::function<void(const QString& program, const QStringList& arguments)> launch;
    // Whether this build carries its own OAuth client.
    std::function<bool()> embedded_credentials;
    // Revokes the saved login at Google and deletes it (auth::sign_out when empty); true when
    // Google revoked it. Runs on a pool thread, so that a slow Google never holds the window.
    std::function<bool()> sign_out;
};

SettingsDialogHooks default_settings_dialog_hooks();

using LaunchFn = std::function<void(const QString& program, const QStringList& arguments)>;

// Best-effort openers: the path goes to the desktop (the shell's open action on Windows,
// `open` on macOS, `xdg-open` elsewhere) as one argument, never through a shell, and is not
// waited for. Every failure is ignored.
// The folder is created with its parents first when it is missing.
void open_in_file_manager(const std::filesystem::path& folder, const LaunchFn& launch);
// Nothing happens when the file does not exist.
void open_file_in_default_app(const std::filesystem::path& file, const LaunchFn& launch);

// A titled card of the dialog.
class SettingsSection final : public QFrame
{
    Q_OBJECT
public:
    explicit SettingsSection(const QString& title, QWidget* parent = nullptr);

    void add_row(QWidget* widget);
    void add_hint(const QString& text);

private:
    QVBoxLayout* m_body = nullptr;
};

// Sign-out, cache retention and purge, clearing local data, the page size, the notifications,
// the log and the client-secret file. Built anew on every opening; the caller runs it modally.
class SettingsDialog final : public QDialog
{
    Q_OBJECT
public:
    explicit SettingsDialog(QWidget* parent = nullptr, SettingsDialogHooks hooks = default_settings_dialog_hooks());

    QSpinBox* retention_spin() const { return m_retention_spin; }
    QSpinBox* page_size_spin() const { return m_page_size_spin; }
    QPushButton* sign_out_button() const { return m_sign_out_button; }
    bool is_signing_out() const { return m_signing_out; }

    // Ignored while signing out: the dialog closes once the login is gone.
    void done(int result) override;
    // One per kind of event, in the order of presenters::EVENT_KINDS.
    const std::vector<QCheckBox*>& notification_switches() const { return m_notification_switches; }

signals:
    // The login is gone; the dialog has closed. The application returns to the launcher.
    void signed_out();

    // The files the views read changed (a purge, a clear, a new client file): emitted before
    // the dialog tells the result, so that the views behind it are true while it is shown.
    void local_data_changed();

private:
    SettingsSection* build_account_section();
    SettingsSection* build_data_section();
    SettingsSection* build_notifications_section();
    SettingsSection* build_diagnostics_section();
    SettingsSection* build_paths_section();

    void on_sign_out();
    void finish_sign_out(bool revoked);
    void on_purge_now();
    void on_clear_all();
    void on_install_client_secret();

    SettingsDialogHooks m_hooks;
    QSpinBox* m_retention_spin = nullptr;
    QSpinBox* m_page_size_spin = nullptr;
    QPushButton* m_sign_out_button = nullptr;
    bool m_signing_out = false;
    std::vector<QCheckBox*> m_notification_switches;
};

}  // namespace kavro::ui
