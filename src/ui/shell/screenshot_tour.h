#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

class QWidget;

// `kavro --demo --screenshots DIR`: walks through the windows once the data are in and
// writes a PNG of each.
namespace kavro::ui {

// One picture. `prepare` gets the window ready and calls `ready` once it is (at once or
// later, from the event loop); after a pause for animations `target` gives the widget to
// grab, and `done` runs after the grab (to close a dialog, say). Empty steps are skipped.
struct ScreenshotShot
{
    QString file_name;
    std::function<void(std::function<void()> ready)> prepare;
    std::function<QWidget*()> target;
    std::function<void()> done;
};

// Calls `then` once `condition` holds, looking every 50 ms; nothing happens after `context`
// is destroyed.
void when_ready(QObject* context, std::function<bool()> condition, std::function<void()> then);

// How long a shot lets its window settle: `usual`, or the milliseconds in the environment's
// KAVRO_SCREENSHOT_SETTLE_MS, for a check that needs the pictures and not their polish.
std::chrono::milliseconds screenshot_settle(std::chrono::milliseconds usual);

// Lets the event loop run for `delay`, then calls `then`.
void after(QObject* context, std::chrono::milliseconds delay, std::function<void()> then);

// Renders `widget` as it is on screen (without the window decoration) into `path`.
bool grab_to_png(QWidget* widget, const std::filesystem::path& path, QString* error = nullptr);

// Takes the shots in order and then emits `finished`: 0 when every picture was written,
// 1 at the first failure or when the whole walk takes longer than the deadline.
class ScreenshotTour final : public QObject
{
    Q_OBJECT
public:
    ScreenshotTour(std::filesystem::path dir, std::vector<ScreenshotShot> shots, QObject* parent = nullptr);

    void set_settle_delay(std::chrono::milliseconds delay) { m_settle = delay; }
    void set_deadline(std::chrono::milliseconds deadline) { m_deadline = deadline; }

    void start();
    QStringList written() const { return m_written; }
    QString failure() const { return m_failure; }

signals:
    void finished(int status);

private:
    void run_next();
    void take_current();
    void finish(int status);

    std::filesystem::path m_dir;
    std::vector<ScreenshotShot> m_shots;
    std::size_t m_next = 0;
    // A shot is prepared until its window has settled; this is only the paint after it.
    std::chrono::milliseconds m_settle{100};
    std::chrono::milliseconds m_deadline{180'000};
    QTimer m_deadline_timer;
    QStringList m_written;
    QString m_failure;
    bool m_done = false;
};

}  // namespace kavro::ui
