/*
 * Builds the modal About window and the addresses its links and buttons open. An address comes
 * from the build settings or, for the project page and privacy policy, falls back to a document
 * found on disk. The rich text is composed once per process from the user's data folder and those
 * addresses, then shown in a text browser that does not follow links itself. Link clicks and the
 * two document buttons all pass through one replaceable function, so nothing here opens a browser
 * except through it.
 */
#include "ui/about_dialog.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include "app/window_title.h"
#include "build_config.h"
#include "config/config.h"

namespace kavro::ui {

namespace {

// The setting is trimmed first, so one holding only spaces counts as empty and also leads to the
// bundled document.
QString configured_or(const char* configured, const QString& fallback_file, const QString& source_path)
{
    const QString value = QString::fromUtf8(configured).trimmed();
    return value.isEmpty() ? bundled_document_url(fallback_file, source_path) : value;
}

}  // namespace

// Collects the possible places in order of preference and returns the first that is an existing
// regular file; a directory of that name does not match. The two name parameters differ because a
// document may have another name or folder in the source tree than it has once installed.
QString bundled_document_url(const QString& file_name, const QString& source_relative_path)
{
    QStringList candidates;
    // applicationDirPath needs a live application object. Without one this candidate is left out
    // and the search starts at the configured install prefix.
    if (QCoreApplication::instance() != nullptr) {
        // <prefix>/bin/kavro finds <prefix>/share/doc/kavro/, wherever the prefix was moved to.
        candidates << QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../") +
                                      QString::fromUtf8(build::INSTALL_DOCDIR) + QLatin1Char('/') + file_name);
    }
    candidates << QDir::cleanPath(QString::fromUtf8(build::INSTALL_FULL_DOCDIR) + QLatin1Char('/') + file_name);
    const QString source_copy = QDir::cleanPath(QString::fromUtf8(build::SOURCE_DIR) + QLatin1Char('/') +
                                                source_relative_path);
    candidates << source_copy;
    for (const auto& candidate : candidates) {
        if (QFileInfo(candidate).isFile()) {
            return QUrl::fromLocalFile(candidate).toString();
        }
    }
    // With no file found, the source tree's address is returned although nothing is there, so
    // callers get a file address rather than an empty string.
    return QUrl::fromLocalFile(source_copy).toString();
}

// The user's README: installed as README.md, kept in the source tree as docs/USER-README.md.
QString repo_url()
{
    return configured_or(build::REPO_URL, QStringLiteral("README.md"), QStringLiteral("docs/USER-README.md"));
}

QString privacy_url()
{
    return configured_or(build::PRIVACY_URL, QStringLiteral("PRIVACY.md"), QStringLiteral("docs/PRIVACY.md"));
}

QString cloud_console_url() { return QString::fromUtf8(build::CLOUD_CONSOLE_URL).trimmed(); }

QString without_scheme(const QString& url)
{
    const auto separator = url.indexOf(QStringLiteral("://"));
    return separator < 0 ? url : url.mid(separator + 3);
}

// Joins fixed HTML with four escaped values. Joining with + rather than filling in placeholders
// means that a percent sign in a folder name or address, as in "%20", has no special meaning here.
QString compose_docs_html(const QString& user_config_dir, const QString& privacy, const QString& cloud_console)
{
    const QString dir = user_config_dir.toHtmlEscaped();
    // Escaping also covers the double quote, which would otherwise end the href attribute early.
    const QString privacy_href = privacy.toHtmlEscaped();
    // The visible text is the same address without its scheme, escaped on its own because it
    // stands outside the attribute.
    const QString privacy_text = without_scheme(privacy).toHtmlEscaped();
    const QString console_href = cloud_console.toHtmlEscaped();

    return QStringLiteral("<h2 style=\"margin-bottom:4px;\">Project Kavro</h2>"
                          "<p style=\"color:#A9A9A9; margin-top:0;\">A YouTube companion for creators. "
                          "Read-only YouTube Data &amp; Analytics access, local caching, and strategy insights.</p>"
                          "<h3>What it does</h3>"
                          "<ul>"
                          "<li><b>Dashboard</b> - at-a-glance channel totals and a 28-day view.</li>"
                          "<li><b>Channel Insights</b> - subscriber and view trends over time.</li>"
                          "<li><b>Video Intelligence</b> - per-video performance breakdowns.</li>"
                          "<li><b>Strategy Lab</b> - recommended actions based on your recent data.</li>"
                          "</ul>"
                          "<h3>Privacy &amp; data</h3>"
                          "<ul>"
                          "<li>All analytics data is stored locally on this machine, under:<br><code>") +
           dir +
           QStringLiteral("</code></li>"
                          "<li>Project Kavro never sends your data to any third-party server. "
                          "It only talks to Google's YouTube APIs using your own OAuth consent.</li>"
                          "<li>The app requests read-only scopes:"
                          "<ul><li><code>youtube.readonly</code></li><li><code>yt-analytics.readonly</code></li></ul>"
                          "</li>"
                          "<li>Your cached login is kept for up to 7 days, then you'll be asked to re-authorize. "
                          "You can sign out any time from <b>Settings</b>.</li>"
                          "<li>Full policy: <a href=\"") +
           privacy_href + QStringLiteral("\">") + privacy_text +
           QStringLiteral("</a>.</li>"
                          "</ul>"
                          "<h3>Setup</h3>"
                          "<ol>"
                          "<li>Create an OAuth 2.0 Client ID (type <i>Desktop app</i>) in <a href=\"") +
           console_href +
           QStringLiteral("\">Google Cloud Console</a>.</li>"
                          "<li>Download the JSON and install it via <b>Settings \u2192 Install client_secret.json</b>, "
                          "or set the <code>PROJECT_KAVRO_CLIENT_SECRET</code> environment variable.</li>"
                          "<li>Launch Project Kavro and click <b>Open Dashboard</b>. "
                          "A browser tab will open for Google sign-in.</li>"
                          "</ol>"
                          "<h3>Troubleshooting</h3>"
                          "<ul>"
                          "<li><b>Sign-in loop</b>: open <b>Settings \u2192 Sign out</b>, then retry.</li>"
                          "<li><b>Stale data</b>: YouTube Analytics has a ~3 day lag. "
                          "Use <b>Settings \u2192 Purge old caches now</b> to force a refresh on next launch.</li>"
                          "<li><b>Want to start over</b>: <b>Settings \u2192 Clear ALL local data</b> removes every "
                          "cached file (but leaves you signed in).</li>"
                          "</ul>");
}

// The text is fixed at the first call, so later changes to the folder setting do not show until
// the next start. Call it once the application object exists: with no privacy address configured,
// an earlier call would skip the copy beside the executable, and that result would be kept.
const QString& docs_html()
{
    static const QString html = compose_docs_html(QString::fromStdString(config::settings().USER_CONFIG_DIR.string()),
                                                  privacy_url(), cloud_console_url());
    return html;
}

// Builds the widgets from top to bottom: title, version, document, button row. They are children
// of the dialog and are destroyed with it.
AboutDialog::AboutDialog(QWidget* parent, OpenUrl open_url)
    : QDialog(parent)
    , m_open_url(std::move(open_url))
{
    // Calling an empty std::function throws, so a missing handler is replaced here, and the click
    // handlers can call m_open_url without a test.
    if (!m_open_url) {
        m_open_url = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    }

    setWindowTitle(app::window_title(QStringLiteral("Project Kavro - About")));
    setModal(true);
    setMinimumSize(620, 560);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);

    auto* title = new QLabel(QStringLiteral("About Project Kavro"), this);
    title->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 800; background: transparent; border: none;"));
    layout->addWidget(title);

    auto* version = new QLabel(QStringLiteral("Version ") + QString::fromLatin1(config::APP_VERSION), this);
    version->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.55); background: transparent; border: none;"));
    layout->addWidget(version);

    auto* browser = new QTextBrowser(this);
    browser->setObjectName(QStringLiteral("AboutDocs"));
    browser->setAccessibleName(QStringLiteral("About Project Kavro"));
    // Links go to the desktop's browser; the text browser itself never navigates away.
    browser->setOpenLinks(false);
    browser->setOpenExternalLinks(false);
    browser->setStyleSheet(QStringLiteral("QTextBrowser { background: #161616; border: 1px solid #242424; "
                                          "border-radius: 12px; padding: 10px; color: #E6E6E6; }"));
    // Links take the palette's dark blue otherwise, unreadable on the dark body.
    QPalette palette = browser->palette();
    palette.setColor(QPalette::Link, QColor(QString::fromLatin1(ABOUT_LINK_COLOR)));
    palette.setColor(QPalette::LinkVisited, QColor(QString::fromLatin1(ABOUT_LINK_COLOR)));
    browser->setPalette(palette);
    // The document's default style sheet applies only to HTML set afterwards, so this has to come
    // before setHtml.
    browser->document()->setDefaultStyleSheet(
        QStringLiteral("a { color: %1; }").arg(QString::fromLatin1(ABOUT_LINK_COLOR)));
    browser->setHtml(docs_html());
    // anchorClicked is still emitted with link opening turned off, which is what lets m_open_url
    // receive the address.
    connect(browser, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { m_open_url(url); });
    // The stretch factor gives the document the extra height when the dialog is enlarged; the
    // other rows keep theirs.
    layout->addWidget(browser, 1);

    auto* buttons = new QHBoxLayout();
    // The stretch comes before the buttons and so pushes them to the right edge.
    buttons->addStretch();
    auto* privacy = new QPushButton(QStringLiteral("Privacy Policy"), this);
    privacy->setToolTip(QStringLiteral("Open the Project Kavro privacy policy in your browser."));
    connect(privacy, &QPushButton::clicked, this, &AboutDialog::open_privacy);
    buttons->addWidget(privacy);
    auto* repo = new QPushButton(QStringLiteral("Open GitHub"), this);
    connect(repo, &QPushButton::clicked, this, &AboutDialog::open_repo);
    buttons->addWidget(repo);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    // Makes Enter close the dialog instead of opening one of the two documents.
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    layout->addLayout(buttons);
}

// The address is worked out anew at each click, unlike the links inside the text, which were fixed
// when docs_html was first composed.
void AboutDialog::open_repo() { m_open_url(QUrl(repo_url())); }

void AboutDialog::open_privacy() { m_open_url(QUrl(privacy_url())); }

}  // namespace kavro::ui
