#pragma once

#include <chrono>
#include <functional>
#include <future>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

// The user's browser for tests and the demo: it opens an authorization address, and the
// fake's redirect takes it on to the application's loopback listener.
namespace kavro::fake_google {

struct BrowserVisit
{
    bool ok = false;        // the last page answered (any HTTP status)
    int status = 0;         // HTTP status of the last page
    QUrl final_url;         // where the browser ended up
    QList<QUrl> redirects;  // every redirect target, in order
    QByteArray body;        // the last page
    QString error;          // the network error, when !ok
};

// Follows `url` and its redirects on a thread of its own. The calling thread keeps running
// its events meanwhile, so a loopback listener on it can answer the redirect.
BrowserVisit visit_url(const QUrl& url, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// The same, returning at once; keep the future (its destructor waits for the visit).
std::future<BrowserVisit> visit_url_async(const QUrl& url,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(20));

// An opener for the sign-in flow's replaceable "open the browser" step: each call starts an
// asynchronous visit and keeps it in `visits`, which must outlive the visits.
std::function<void(const QUrl&)> fake_browser_opener(std::vector<std::future<BrowserVisit>>& visits);

// Acts as the browser on the calling thread's event loop: fetches the address and follows
// the redirects, so the authorization answer reaches a listener on that same thread.
std::function<void(const QUrl&)> fetching_browser_opener();

}  // namespace kavro::fake_google
