#pragma once

#include <functional>

#include <QWidget>

class QDialog;
class QPushButton;
class QShowEvent;

namespace kavro::ui {

class LoadingDialog;

// The launcher: title, version and the four buttons "Open Dashboard (Main App)", "Settings",
// "About / Docs" and "Exit".
class StartupWindow final : public QWidget
{
    Q_OBJECT
public:
    // Run once, the first time the main window shows after an open_main call.
    using OnShown = std::function<void()>;
    // open_main(tab name, on-shown callback or empty, progress dialog the main window takes
    // over or null). It may throw; the error then reaches the application's handler.
    using OpenMain = std::function<void(const QString& tab_name, OnShown on_shown, LoadingDialog* loading_dialog)>;
    // Builds a dialog with the given parent; the launcher centres it, runs it modally and
    // deletes it afterwards.
    using DialogFactory = std::function<QDialog*(QWidget* parent)>;
    // A new sign-in after a sign-out; false when it did not come about (the user was told).
    using SignIn = std::function<bool()>;

    explicit StartupWindow(OpenMain open_main, QWidget* parent = nullptr);

    // The dialogs behind "Settings" and "About / Docs"; without a factory the button does nothing.
    void set_settings_dialog_factory(DialogFactory factory);
    void set_about_dialog_factory(DialogFactory factory);
    void set_sign_in(SignIn sign_in);

    // After a sign-out: the launcher shows again, and its open button signs in first.
    void signed_out();
    bool is_signed_out() const { return m_signed_out; }

    // Disables the open button for good and hands over to open_main; the launcher closes
    // once the main window first shows.
    void open(const QString& tab_name);
    // "Open Dashboard (Main App)", the button Enter presses.
    QPushButton* open_button() const { return m_open_button; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void open_settings();
    void open_about();
    void run_dialog(const DialogFactory& factory);
    void install_keys(QPushButton* settings, QPushButton* exit);

    OpenMain m_open_main;
    DialogFactory m_settings_factory;
    DialogFactory m_about_factory;
    SignIn m_sign_in;
    bool m_signed_out = false;
    QPushButton* m_open_button = nullptr;
    bool m_centered = false;
};

}  // namespace kavro::ui
