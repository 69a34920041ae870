/*
 * Plays a browser by fetching a URL, following its redirects and reporting where it ended up.
 * perform_visit does the blocking fetch; visit_url runs it on a second thread while the caller's
 * events keep turning, and visit_url_async hands it to std::async. fetching_browser_opener instead
 * fetches on the calling thread and discards the result, so that thread needs a running event
 * loop.
 */
#include "fake_google/fake_browser.h"

#include <thread>

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include "base/crash_handler.h"

namespace kavro::fake_google {

namespace {

// Runs on a thread without an event loop of its own, so it brings one.
BrowserVisit perform_visit(const QUrl& url, std::chrono::milliseconds timeout)
{
    BrowserVisit visit;
    QEventLoop loop;
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QByteArray("Mozilla/5.0 (X11; Linux x86_64) KavroFakeBrowser/1.0"));
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    QNetworkReply* reply = manager.get(request);
    QObject::connect(reply, &QNetworkReply::redirected, reply,
                     [&visit](const QUrl& target) { visit.redirects.append(target); });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer deadline;
    deadline.setSingleShot(true);
    // Limits the visit as a whole, whereas the transfer timeout runs out only when no data moves.
    // Aborting makes the reply finish, so the loop ends the usual way.
    QObject::connect(&deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline.start(timeout);
    if (!reply->isFinished()) {
        loop.exec();
    }
    visit.final_url = reply->url();
    visit.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Qt reports 4xx and 5xx answers as errors; this range picks them out, so an error page still
    // counts as answered and keeps its body.
    const bool http_error = reply->error() >= QNetworkReply::ContentAccessDenied &&
                            reply->error() <= QNetworkReply::UnknownServerError;
    visit.ok = reply->error() == QNetworkReply::NoError || (http_error && visit.status != 0);
    if (visit.ok) {
        visit.body = reply->readAll();
    } else {
        visit.error = reply->errorString();
    }
    delete reply;
    return visit;
}

}  // namespace

BrowserVisit visit_url(const QUrl& url, std::chrono::milliseconds timeout)
{
    BrowserVisit visit;
    QEventLoop wait;
    std::thread browser([&] {
        base::prepare_thread_for_crash_dumps();
        visit = perform_visit(url, timeout);
        // Queued, so that quit runs in the caller's thread and isn't lost if the visit ends before
        // wait.exec() begins.
        QMetaObject::invokeMethod(&wait, &QEventLoop::quit, Qt::QueuedConnection);
    });
    wait.exec();
    // After the join nothing else touches visit, so it can be returned without a lock.
    browser.join();
    return visit;
}

std::future<BrowserVisit> visit_url_async(const QUrl& url, std::chrono::milliseconds timeout)
{
    return std::async(std::launch::async, [url, timeout] {
        base::prepare_thread_for_crash_dumps();
        return perform_visit(url, timeout);
    });
}

std::function<void(const QUrl&)> fake_browser_opener(std::vector<std::future<BrowserVisit>>& visits)
{
    return [&visits](const QUrl& url) { visits.push_back(visit_url_async(url)); };
}

std::function<void(const QUrl&)> fetching_browser_opener()
{
    return [](const QUrl& url) {
        auto* manager = new QNetworkAccessManager();
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply* reply = manager->get(request);
        QObject::connect(reply, &QNetworkReply::finished, manager, [manager, reply] {
            // Deletion is deferred because this runs inside a signal of the reply itself.
            reply->deleteLater();
            manager->deleteLater();
        });
    };
}

}  // namespace kavro::fake_google
