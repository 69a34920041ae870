/*
 * Walks a list of shots on the event loop, one at a time. start arms the deadline and queues
 * run_next, which prepares a shot; the shot's ready callback schedules take_current, which grabs
 * and saves the picture, advances m_next and queues run_next again. Success, failure and timeout
 * all end in finish, where m_done lets only the first of them emit.
 */
#include "ui/shell/screenshot_tour.h"

#include <system_error>
#include <utility>

#include <QPixmap>
#include <QWidget>
#include <QtGlobal>

#include "base/path_text.h"
#include "config/app_logging.h"

namespace kavro::ui {

namespace {

auto& logger()
{
    static const auto l = config::get_logger("kavro");
    return *l;
}

}  // namespace

std::chrono::milliseconds screenshot_settle(std::chrono::milliseconds usual)
{
    bool set = false;
    const int ms = qEnvironmentVariableIntValue("KAVRO_SCREENSHOT_SETTLE_MS", &set);
    // Text that is not a number leaves `set` false and a negative number is refused, so both give
    // `usual`; 0 is accepted and means no pause.
    return set && ms >= 0 ? std::chrono::milliseconds(ms) : usual;
}

void when_ready(QObject* context, std::function<bool()> condition, std::function<void()> then)
{
    // When the condition already holds, `then` runs before this function returns, so callers
    // cannot count on it being deferred.
    if (condition()) {
        then();
        return;
    }
    // The context is both the timer's parent and the connection's receiver, so destroying it ends
    // the polling and drops both callbacks.
    auto* timer = new QTimer(context);
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, context,
                     [timer, condition = std::move(condition), then = std::move(then)] {
                         if (!condition()) {
                             return;
                         }
                         // Stopped before `then` runs, so that an event loop nested inside it
                         // cannot fire the timer again; deletion is deferred because this is the
                         // timer's own signal.
                         timer->stop();
                         timer->deleteLater();
                         then();
                     });
    timer->start();
}

void after(QObject* context, std::chrono::milliseconds delay, std::function<void()> then)
{
    QTimer::singleShot(delay, context, std::move(then));
}

bool grab_to_png(QWidget* widget, const std::filesystem::path& path, QString* error)
{
    const auto fail = [error](const QString& text) {
        if (error != nullptr) {
            *error = text;
        }
        return false;
    };
    if (widget == nullptr) {
        return fail(QStringLiteral("no window to grab"));
    }
    const QPixmap picture = widget->grab();
    if (picture.isNull()) {
        return fail(QStringLiteral("the window rendered nothing"));
    }
    if (!picture.save(base::path_to_qstring(path), "PNG")) {
        return fail(QStringLiteral("cannot write ") + base::path_to_qstring(path));
    }
    return true;
}

ScreenshotTour::ScreenshotTour(std::filesystem::path dir, std::vector<ScreenshotShot> shots, QObject* parent)
    : QObject(parent)
    , m_dir(std::move(dir))
    , m_shots(std::move(shots))
{
    // The environment is applied to the default delay only; a later set_settle_delay replaces it.
    m_settle = screenshot_settle(m_settle);
    m_deadline_timer.setSingleShot(true);
    connect(&m_deadline_timer, &QTimer::timeout, this, [this] {
        // After the last grab m_next equals the number of shots until the queued run_next finishes
        // the walk, so there may be no shot left to name.
        const QString name = m_next < m_shots.size() ? m_shots[m_next].file_name : QStringLiteral("the end");
        m_failure = QStringLiteral("timed out waiting for ") + name;
        finish(1);
    });
}

void ScreenshotTour::start()
{
    std::error_code ec;
    std::filesystem::create_directories(m_dir, ec);
    if (ec) {
        m_failure = QStringLiteral("cannot create ") + base::path_to_qstring(m_dir) + QStringLiteral(": ") +
                    QString::fromStdString(ec.message());
        // Emitted from the event loop, like every other ending.
        after(this, std::chrono::milliseconds(0), [this] { finish(1); });
        return;
    }
    // One timer covers the whole walk and is given its length here, so set_deadline has to come
    // before start.
    m_deadline_timer.start(m_deadline);
    after(this, std::chrono::milliseconds(0), [this] { run_next(); });
}

void ScreenshotTour::run_next()
{
    if (m_done) {
        return;
    }
    if (m_next >= m_shots.size()) {
        finish(0);
        return;
    }
    const auto& shot = m_shots[m_next];
    logger().info("Screenshot {}: preparing", shot.file_name.toStdString());
    QPointer<ScreenshotTour> self(this);
    const std::size_t index = m_next;
    auto ready = [self, index] {
        // A shot may call `ready` late, when the tour is destroyed, finished or past that shot.
        // With index 2 captured and m_next already 3, the call is dropped instead of grabbing the
        // wrong shot.
        if (!self || self->m_done || self->m_next != index) {
            return;
        }
        after(self, self->m_settle, [self] {
            if (self) {
                self->take_current();
            }
        });
    };
    if (shot.prepare) {
        try {
            shot.prepare(ready);
        } catch (const std::exception& e) {
            m_failure = shot.file_name + QStringLiteral(": ") + QString::fromUtf8(e.what());
            finish(1);
        }
    } else {
        ready();
    }
}

void ScreenshotTour::take_current()
{
    if (m_done) {
        return;
    }
    auto& shot = m_shots[m_next];
    // A shot without a target gives null here, which grab_to_png turns into a failure that ends
    // the tour.
    QWidget* widget = shot.target ? shot.target() : nullptr;
    const auto path = m_dir / shot.file_name.toStdString();
    QString error;
    if (!grab_to_png(widget, path, &error)) {
        m_failure = shot.file_name + QStringLiteral(": ") + error;
        finish(1);
        return;
    }
    logger().info("Screenshot written: {}", path.string());
    m_written << base::path_to_qstring(path);
    if (shot.done) {
        shot.done();
    }
    // The next shot starts from the event loop, giving work that `done` deferred, such as a
    // deleteLater, a chance to run first.
    ++m_next;
    after(this, std::chrono::milliseconds(0), [this] { run_next(); });
}

void ScreenshotTour::finish(int status)
{
    if (m_done) {
        return;
    }
    // Set before the signal, so a slot that leads back here emits nothing more, and steps still
    // queued return without acting.
    m_done = true;
    m_deadline_timer.stop();
    if (status != 0) {
        logger().error("Screenshots failed: {}", m_failure.toStdString());
    }
    emit finished(status);
}

}  // namespace kavro::ui
