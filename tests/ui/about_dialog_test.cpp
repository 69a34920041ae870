/*
 * Tests the About dialog's text, links, colours and buttons, and the way the launcher shows it. Qt
 * Test runs initTestCase first, which points the process-wide settings at a temporary folder, and
 * then the other slots in the order they are declared. Most slots build their own dialog, and
 * those that click links or run it to its end pass in an opener that records or drops the URL, so
 * that no real browser starts. Expected wording is compared literally, so a change to the dialog's
 * text has to be made here as well.
 */
#include <cmath>
#include <filesystem>
#include <memory>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include "config/config.h"
#include "ui/about_dialog.h"
#include "ui/shell/startup_window.h"

using kavro::ui::AboutDialog;
namespace fs = std::filesystem;

namespace {

// Compares the whole label, case included, among child buttons at any depth and returns the first
// match, or null when there is none.
QPushButton* button(QWidget& widget, const QString& text)
{
    for (auto* b : widget.findChildren<QPushButton*>()) {
        if (b->text() == text) {
            return b;
        }
    }
    return nullptr;
}

}  // namespace

class AboutDialogTest : public QObject
{
    Q_OBJECT

private slots:
    // A check that fails in here makes Qt Test skip the remaining slots, so none of them runs
    // against the developer's own folder.
    void initTestCase()
    {
        // The body is composed once per process, so the per-user folder is set before any dialog.
        QVERIFY(m_tmp.isValid());
        // The space, angle brackets and ampersand are deliberate: put into HTML unescaped, `<dev>`
        // would be taken for a tag and vanish from the shown text.
        m_user_dir = QDir(m_tmp.path()).filePath(QStringLiteral("Tom <dev> & Co/ProjectKavro"));
        kavro::config::Settings settings;
        settings.USER_CONFIG_DIR = fs::path(m_user_dir.toStdString());
        settings.USER_DATA_DIR = settings.USER_CONFIG_DIR / "data";
        kavro::config::override_settings(settings);
    }

    void body_shows_user_folder_as_plain_text()
    {
        AboutDialog dialog;
        auto* browser = dialog.findChild<QTextBrowser*>();
        QVERIFY(browser != nullptr);
        const QString text = browser->toPlainText();
        // The plain text is what the reader sees, with entities decoded again, so the path must
        // appear here exactly as it was set. The HTML source below must hold the escaped form
        // instead, with `Tom &lt;dev&gt; &amp; Co` in it.
        QVERIFY2(text.contains(m_user_dir), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("All analytics data is stored locally on this machine, under:")));
        QVERIFY(kavro::ui::docs_html().contains(QStringLiteral("<code>") + m_user_dir.toHtmlEscaped() +
                                                QStringLiteral("</code>")));
        // Nothing of the path turned into markup.
        QVERIFY(!browser->toHtml().contains(QStringLiteral("<dev>")));
    }

    void body_parts_in_order()
    {
        const QString html = kavro::ui::compose_docs_html(QStringLiteral("/home/u/.config/ProjectKavro"),
                                                          QStringLiteral("https://example.org/privacy?a=1&b=2"),
                                                          QStringLiteral("https://console.example/creds"));
        const QStringList parts{
            QStringLiteral("<h2 style=\"margin-bottom:4px;\">Project Kavro</h2>"),
            QStringLiteral("<p style=\"color:#A9A9A9; margin-top:0;\">A YouTube companion for creators. Read-only "
                           "YouTube Data &amp; Analytics access, local caching, and strategy insights.</p>"),
            QStringLiteral("<h3>What it does</h3>"),
            QStringLiteral("<li><b>Dashboard</b> - at-a-glance channel totals and a 28-day view.</li>"),
            QStringLiteral("<li><b>Strategy Lab</b> - recommended actions based on your recent data.</li>"),
            QStringLiteral("<h3>Privacy &amp; data</h3>"),
            QStringLiteral("under:<br><code>/home/u/.config/ProjectKavro</code></li>"),
            QStringLiteral("<ul><li><code>youtube.readonly</code></li>"
                           "<li><code>yt-analytics.readonly</code></li></ul>"),
            QStringLiteral("You can sign out any time from <b>Settings</b>.</li>"),
            QStringLiteral("<li>Full policy: <a href=\"https://example.org/privacy?a=1&amp;b=2\">"
                           "example.org/privacy?a=1&amp;b=2</a>.</li>"),
            QStringLiteral("<h3>Setup</h3><ol>"),
            QStringLiteral("(type <i>Desktop app</i>) in <a href=\"https://console.example/creds\">Google Cloud "
                           "Console</a>.</li>"),
            QStringLiteral("<b>Settings → Install client_secret.json</b>, or set the "
                           "<code>PROJECT_KAVRO_CLIENT_SECRET</code> environment variable.</li>"),
            QStringLiteral("click <b>Open Dashboard</b>. A browser tab will open for Google sign-in.</li></ol>"),
            QStringLiteral("<h3>Troubleshooting</h3>"),
            QStringLiteral("<li><b>Sign-in loop</b>: open <b>Settings → Sign out</b>, then retry.</li>"),
            QStringLiteral("<li><b>Stale data</b>: YouTube Analytics has a ~3 day lag. Use <b>Settings → Purge old "
                           "caches now</b> to force a refresh on next launch.</li>"),
            QStringLiteral("<li><b>Want to start over</b>: <b>Settings → Clear ALL local data</b> removes every "
                           "cached file (but leaves you signed in).</li></ul>"),
        };
        // Each search starts where the previous match ended, so a part that is present but too
        // early counts as missing. With the text "ABC" and the parts "C", "A", the first match
        // moves `at` to 3 and "A" is no longer found. Text between the parts is not compared.
        qsizetype at = 0;
        for (const auto& part : parts) {
            const auto found = html.indexOf(part, at);
            QVERIFY2(found >= 0, qPrintable(part));
            at = found + part.size();
        }
    }

    void default_links_work_on_a_fresh_build()
    {
        // Both defaults must be file URLs naming documents that exist on the machine running the
        // test; the path is taken out of the URL first, because QFileInfo expects a path.
        for (const QString& url : {kavro::ui::privacy_url(), kavro::ui::repo_url()}) {
            const QUrl parsed(url);
            QVERIFY2(parsed.isLocalFile(), qPrintable(url));
            QVERIFY2(QFileInfo::exists(parsed.toLocalFile()), qPrintable(url));
        }
        QVERIFY(kavro::ui::privacy_url().endsWith(QStringLiteral("PRIVACY.md")));
        QVERIFY(kavro::ui::repo_url().endsWith(QStringLiteral("README.md")));
        QCOMPARE(kavro::ui::cloud_console_url(), QStringLiteral("https://console.cloud.google.com/apis/credentials"));
        QCOMPARE(kavro::ui::without_scheme(QStringLiteral("file:///usr/share/doc/kavro/PRIVACY.md")),
                 QStringLiteral("/usr/share/doc/kavro/PRIVACY.md"));
        QCOMPARE(kavro::ui::without_scheme(QStringLiteral("example.org")), QStringLiteral("example.org"));
    }

    void buttons_and_links_go_to_the_desktop()
    {
        // Declared before the dialog, so that the list outlives the opener that holds a reference
        // to it.
        QList<QUrl> opened;
        AboutDialog dialog(nullptr, [&opened](const QUrl& url) { opened << url; });
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Project Kavro - About"));
        QVERIFY(dialog.isModal());
        QCOMPARE(dialog.minimumSize(), QSize(620, 560));
        QStringList labels;
        for (auto* label : dialog.findChildren<QLabel*>()) {
            labels << label->text();
        }
        // The whole list is compared, so an added label anywhere in the dialog, a different order
        // or a new version number fails here.
        QCOMPARE(labels, (QStringList{QStringLiteral("About Project Kavro"), QStringLiteral("Version 1.0.0")}));

        auto* privacy = button(dialog, QStringLiteral("Privacy Policy"));
        QCOMPARE(privacy->toolTip(), QStringLiteral("Open the Project Kavro privacy policy in your browser."));
        privacy->click();
        button(dialog, QStringLiteral("Open GitHub"))->click();
        auto* browser = dialog.findChild<QTextBrowser*>();
        const QUrl link(QStringLiteral("https://console.cloud.google.com/apis/credentials"));
        // Emitting the signal stands in for a mouse click on the link, which would need its
        // position in the laid-out text.
        emit browser->anchorClicked(link);
        // No event loop runs between the clicks and this check, so the opener has to be called
        // directly from each click, once and in this order.
        QCOMPARE(opened, (QList<QUrl>{QUrl(kavro::ui::privacy_url()), QUrl(kavro::ui::repo_url()), link}));
        // The browser never navigates away from the body.
        QVERIFY(browser->source().isEmpty());
    }

    // Every link of the body reads on its dark background (WCAG's 4.5:1 for body text).
    void links_are_readable_on_the_dark_body()
    {
        AboutDialog dialog;
        auto* browser = dialog.findChild<QTextBrowser*>();
        // WCAG's relative luminance: each channel from 0 to 1 is made linear, then weighted, with
        // the weights adding up to 1. For #161616 each channel is 22/255, about 0.086, which
        // becomes about 0.008, and so does the sum.
        const auto luminance = [](const QColor& c) {
            const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        // The colour is written out here and not read from the widget, so it has to follow any
        // change to the body's background.
        const double background = luminance(QColor(QStringLiteral("#161616")));
        int links = 0;
        // A block is a paragraph or list item, and its fragments are runs of equally formatted
        // text; a link is found by its format, not by its address.
        for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                if (!format.isAnchor()) {
                    continue;
                }
                ++links;
                // A format without a brush carries no colour of its own, so the link is drawn in
                // the palette's link colour.
                const QColor color = format.foreground().style() == Qt::NoBrush ? browser->palette().link().color()
                                                                                : format.foreground().color();
                // The link is taken to be the lighter of the two; one darker than the background
                // gives less than 1 and fails. Against 0.008 + 0.05 = 0.058, reaching 4.5 takes a
                // luminance of about 0.211.
                const double contrast = (luminance(color) + 0.05) / (background + 0.05);
                QVERIFY2(contrast >= 4.5, qPrintable(color.name() + QStringLiteral(" ") + QString::number(contrast)));
                // Still the accent's purple, lightened.
                QVERIFY2(std::abs(color.hslHue() - QColor(QStringLiteral("#7E3FF2")).hslHue()) <= 10,
                         qPrintable(color.name()));
            }
        }
        // Without the count, a body with no links would pass with nothing checked. The two are the
        // privacy policy and the Cloud Console; mixed formatting inside one link would split it
        // and raise the count.
        QCOMPARE(links, 2);
    }

    void enter_closes()
    {
        AboutDialog dialog(nullptr, [](const QUrl&) {});
        QVERIFY(button(dialog, QStringLiteral("Close"))->isDefault());
        // show() returns at once, unlike exec(), so the test itself can send the key. Waiting for
        // the window makes sure that the dialog really was visible before it is checked to be
        // hidden.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::keyClick(&dialog, Qt::Key_Return);
        // A dialog's result starts as Rejected, so Accepted shows that Return closed it through
        // accept().
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
    }

    void launcher_runs_it_modally()
    {
        kavro::ui::StartupWindow launcher({});
        launcher.set_about_dialog_factory([](QWidget* parent) { return new AboutDialog(parent, [](const QUrl&) {}); });
        bool seen = false;
        bool modal = false;
        bool parented = false;
        // A modal dialog's own event loop keeps click() below from returning, so a timer running
        // in that loop has to inspect the dialog and close it.
        auto* poll = new QTimer(&launcher);
        connect(poll, &QTimer::timeout, &launcher, [&] {
            // The cast gives null while no About dialog is the active modal window, and the timer
            // simply tries again 20 ms later.
            if (auto* dialog = qobject_cast<AboutDialog*>(QApplication::activeModalWidget())) {
                seen = true;
                modal = dialog->isModal();
                parented = dialog->parentWidget() == &launcher;
                dialog->accept();
            }
        });
        poll->start(20);
        // Returns only after the timer has accepted the dialog. A dialog shown without blocking
        // would let it return before the first tick, leaving `seen` false.
        button(launcher, QStringLiteral("About / Docs"))->click();
        poll->stop();
        QVERIFY(seen);
        QVERIFY(modal);
        QVERIFY(parented);
        // Disposed of once closed.
        QVERIFY(launcher.findChildren<AboutDialog*>().isEmpty());
    }

private:
    // A member, so the folder that the settings point into lasts as long as the test object and is
    // removed with it.
    QTemporaryDir m_tmp;
    QString m_user_dir;
};

// Supplies a main() with a QApplication, which widgets need. The class is declared in a source
// file, so its moc output is included after it.
QTEST_MAIN(AboutDialogTest)
#include "about_dialog_test.moc"
