#pragma once

#include <functional>

#include <QDialog>
#include <QString>

class QUrl;

namespace kavro::ui {

// The About dialog's three links. Each is a build-time setting (KAVRO_REPO_URL,
// KAVRO_PRIVACY_URL, KAVRO_CLOUD_CONSOLE_URL); an empty repository or privacy address means
// the README.md or PRIVACY.md shipped with the application, as a file:// address.
QString repo_url();
QString privacy_url();
QString cloud_console_url();

// The links of the body: the accent lightened until it reads on the body's #161616
// (contrast about 6:1; the accent itself gives only 3.4:1).
inline constexpr const char* ABOUT_LINK_COLOR = "#AB82F7";

// file:// address of a document shipped with the application: the copy installed beside the
// executable's prefix, else the one under the configured install prefix, else the source tree's.
QString bundled_document_url(const QString& file_name, const QString& source_relative_path);

// "https://example.org/x" -> "example.org/x"; a text without a scheme stays as it is.
QString without_scheme(const QString& url);

// The rich-text body. The per-user folder and the addresses are written in escaped, so a
// path holding "<" or "&" shows as it is.
QString compose_docs_html(const QString& user_config_dir, const QString& privacy, const QString& cloud_console);

// The body for this process's per-user folder, composed on first use.
const QString& docs_html();

// What the application does, how it treats the user's data, setup and troubleshooting,
// with buttons for the privacy policy and the project page.
class AboutDialog final : public QDialog
{
    Q_OBJECT
public:
    // Hands an address to the desktop; tests replace it.
    using OpenUrl = std::function<void(const QUrl& url)>;

    explicit AboutDialog(QWidget* parent = nullptr, OpenUrl open_url = {});

    void open_repo();
    void open_privacy();

private:
    OpenUrl m_open_url;
};

}  // namespace kavro::ui
