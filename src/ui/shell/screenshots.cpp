#include "ui/shell/screenshots.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include <QCoreApplication>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTabWidget>

#include "app/workers.h"
#include "ui/charts.h"
#include "ui/components/growth_chart.h"
#include "ui/components/mini_bar.h"
#include "ui/main_window.h"
#include "ui/tabs/video_card_grid.h"
#include "ui/tabs/video_intelligence.h"

namespace kavro::ui {

namespace {

using namespace std::chrono_literals;

// A dialog the launcher would open, shown without its modal loop so the walk goes on.
ScreenshotShot dialog_shot(const QString& file_name, StartupWindow* launcher, StartupWindow::DialogFactory factory)
{
    auto dialog = std::make_shared<QPointer<QDialog>>();
    ScreenshotShot shot;
    shot.file_name = file_name;
    shot.prepare = [launcher, factory = std::move(factory), dialog](const std::function<void()>& ready) {
        *dialog = factory ? factory(launcher) : nullptr;
        if (*dialog != nullptr) {
            (*dialog)->show();
        }
        ready();
    };
    shot.target = [dialog]() -> QWidget* { return dialog->data(); };
    shot.done = [dialog] {
        if (*dialog != nullptr) {
            (*dialog)->hide();
            (*dialog)->deleteLater();
        }
    };
    return shot;
}

VideoIntelligenceTab* video_tab(MainWindow* window)
{
    return window == nullptr ? nullptr : qobject_cast<VideoIntelligenceTab*>(window->video_intelligence_tab);
}

// Shown, its refresh over and its dialog gone, and the video list built.
bool data_are_in(MainWindow* window)
{
    if (window == nullptr || !window->isVisible() || window->refresh_state() == MainWindow::RefreshState::Running ||
        window->refresh_dialog() != nullptr) {
        return false;
    }
    // The video list is built from the event loop just after the window, on either path.
    const auto* videos = video_tab(window);
    if (videos == nullptr || videos->card_count() > 0) {
        return true;
    }
    const auto* empty = videos->empty_state_label();
    return empty != nullptr && empty->isVisible();
}

// Nothing left to change the picture: no job running (the channel name, a video's days), no
// thumbnail on its way and no bar still moving. Waiting for this rather than a fixed time
// makes the pictures as soon as they are whole.
bool window_settled(MainWindow* window)
{
    if (!data_are_in(window) || app::Worker::alive_count() > 0) {
        return false;
    }
    if (const auto* videos = video_tab(window); videos != nullptr) {
        // A resize reaches the grid's columns through a few posted events.
        const int width = std::max(videos->width(), videos->card_view()->width());
        if (videos->thumbnails()->in_flight() > 0 || (videos->isVisible() && videos->card_count() > 0 &&
                                                      videos->column_count() != column_count_for_width(width))) {
            return false;
        }
    }
    const auto bars = window->findChildren<MiniBar*>();
    return std::none_of(bars.begin(), bars.end(), [](const MiniBar* bar) {
        return bar->animation() != nullptr && bar->animation()->state() == QAbstractAnimation::Running;
    });
}

// Settled at two looks in a row, 50 ms apart: a window just resized has its new size only
// once the platform has told it, after the first look.
void when_settled(MainWindow* window, std::function<void()> ready)
{
    auto looks = std::make_shared<int>(0);
    when_ready(
        window,
        [window = QPointer<MainWindow>(window), looks] {
            *looks = window && window_settled(window) ? *looks + 1 : 0;
            return *looks >= 2;
        },
        std::move(ready));
}

// A view of the main window, selected through its navigation button as a user would.
ScreenshotShot view_shot(const QString& file_name, int view_index, const std::function<MainWindow*()>& main_window,
                         const std::function<void(MainWindow*)>& extra = {})
{
    ScreenshotShot shot;
    shot.file_name = file_name;
    shot.prepare = [main_window, view_index, extra](std::function<void()> ready) {
        MainWindow* window = main_window();
        if (window == nullptr) {
            ready();  // the grab then reports the missing window
            return;
        }
        if (auto* videos = video_tab(window); videos != nullptr && videos->current_video_id()) {
            videos->back_to_list();
        }
        window->nav_buttons.at(static_cast<std::size_t>(view_index))->click();
        if (extra) {
            extra(window);
        }
        when_settled(window, std::move(ready));
    };
    shot.target = [main_window]() -> QWidget* { return main_window(); };
    return shot;
}

// A view at a given window size; the window's smallest size when `size` is below it.
ScreenshotShot sized_view_shot(const QString& file_name, int view_index, const QSize& size,
                               const std::function<MainWindow*()>& main_window)
{
    return view_shot(file_name, view_index, main_window,
                     [size](MainWindow* window) { window->resize(size.expandedTo(window->minimumSize())); });
}

// Rests the pointer on the last day's marker of the first chart, so that the picture shows
// the note that follows it.
void hover_last_point(DarkHoverChart* chart)
{
    const auto* series = chart->series();
    if (series == nullptr || series->count() == 0) {
        return;
    }
    const QPoint at = chart->view_position_of(series->at(series->count() - 1));
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(chart->viewport()->mapToGlobal(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(chart->viewport(), &move);
}

// A number in a card's line ("13d old", "Score 68.7 • …"), or -1.
double number_in(const std::string& line, const QRegularExpression& pattern)
{
    const auto match = pattern.match(QString::fromStdString(line));
    return match.hasMatch() ? match.captured(1).toDouble() : -1.0;
}

std::string pictured_video_id(const VideoIntelligenceTab& videos)
{
    static const QRegularExpression age_pattern(QStringLiteral("(\\d+)d old"));
    static const QRegularExpression score_pattern(QStringLiteral("Score ([0-9.]+)"));
    constexpr double FULL_WINDOW_AGE = 31;
    int best = videos.card_count() - 1;  // the oldest on the page
    double best_score = -1;
    for (int row = 0; row < videos.card_count(); ++row) {
        const presenters::VideoCardText card = videos.card(row);
        const double score = number_in(card.badge, score_pattern);
        if (number_in(card.meta, age_pattern) >= FULL_WINDOW_AGE && score > best_score) {
            best = row;
            best_score = score;
        }
    }
    return videos.card(best).video_id.value_or(std::string());
}

}  // namespace

std::vector<ScreenshotShot> screenshot_shots(const ScreenshotWindows& windows)
{
    std::vector<ScreenshotShot> shots;
    StartupWindow* launcher = windows.launcher;

    ScreenshotShot launcher_shot;
    launcher_shot.file_name = QString::fromLatin1(SHOT_LAUNCHER);
    launcher_shot.prepare = [launcher](std::function<void()> ready) {
        when_ready(
            launcher, [launcher] { return launcher->isVisible(); }, std::move(ready));
    };
    launcher_shot.target = [launcher]() -> QWidget* { return launcher; };
    shots.push_back(std::move(launcher_shot));

    // The dialogs are taken while the launcher, their parent, is still up.
    shots.push_back(dialog_shot(QString::fromLatin1(SHOT_SETTINGS), launcher, windows.settings_dialog));
    shots.push_back(dialog_shot(QString::fromLatin1(SHOT_ABOUT), launcher, windows.about_dialog));

    if (!windows.main_window) {
        return shots;
    }
    const auto main_window = windows.main_window;

    // "Open Dashboard (Main App)": the real open, the first refresh against the fake, and
    // the launcher closing once the main window shows.
    ScreenshotShot dashboard = view_shot(QString::fromLatin1(SHOT_DASHBOARD), 0, main_window);
    dashboard.prepare = [launcher, main_window](std::function<void()> ready) {
        launcher->open(QStringLiteral("Dashboard"));
        when_ready(
            launcher, [main_window] { return data_are_in(main_window()); },
            [main_window, ready = std::move(ready)] {
                MainWindow* window = main_window();
                window->resize(SHOT_MAIN_WIDTH, SHOT_MAIN_HEIGHT);
                window->nav_buttons.at(0)->click();
                when_settled(window, ready);
            });
    };
    shots.push_back(std::move(dashboard));
    shots.push_back(view_shot(QString::fromLatin1(SHOT_CHANNEL_INSIGHTS), 1, main_window));
    shots.push_back(view_shot(QString::fromLatin1(SHOT_VIDEO_INTELLIGENCE), 2, main_window));

    // The best-scored card old enough for a full 28 days of charts; they come from the fake
    // in a job of their own.
    ScreenshotShot detail;
    detail.file_name = QString::fromLatin1(SHOT_VIDEO_DETAIL);
    detail.prepare = [main_window](std::function<void()> ready) {
        MainWindow* window = main_window();
        VideoIntelligenceTab* videos = video_tab(window);
        if (videos == nullptr || videos->card_count() == 0) {
            throw std::runtime_error("the video list is empty");
        }
        window->nav_buttons.at(2)->click();
        videos->show_video_details(pictured_video_id(*videos));
        QPointer<VideoIntelligenceTab> tab(videos);
        when_ready(
            videos, [tab] { return tab && !tab->detail_area()->findChildren<DarkHoverChart*>().isEmpty(); },
            [window, tab, ready = std::move(ready)] {
                when_settled(window, [tab, ready] {
                    if (tab) {
                        hover_last_point(tab->detail_area()->findChildren<DarkHoverChart*>().front());
                    }
                    ready();
                });
            });
    };
    detail.target = [main_window]() -> QWidget* { return main_window(); };
    shots.push_back(std::move(detail));

    ScreenshotShot growth;
    growth.file_name = QString::fromLatin1(SHOT_VIDEO_GROWTH);
    growth.prepare = [main_window](std::function<void()> ready) {
        MainWindow* window = main_window();
        VideoIntelligenceTab* videos = video_tab(window);
        if (videos == nullptr || videos->card_count() == 0) {
            throw std::runtime_error("the video list is empty");
        }
        window->nav_buttons.at(2)->click();
        videos->show_video_details(videos->card(0).video_id.value_or(std::string()));
        QPointer<VideoIntelligenceTab> tab(videos);
        // The card is made only once its job has read the snapshots (a note holds its place until
        // then), so its presence means the filled card.
        when_ready(
            videos, [tab] { return tab && !tab->detail_area()->findChildren<GrowthCard*>().isEmpty(); },
            [window, tab, ready = std::move(ready)] {
                when_settled(window, [tab, ready] {
                    if (tab) {
                        // The Growth card sits below the 28-day charts: brought into sight.
                        if (auto* card = tab->detail_area()->findChildren<GrowthCard*>().front()) {
                            for (QWidget* up = card->parentWidget(); up != nullptr; up = up->parentWidget()) {
                                if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
                                    scroll->ensureWidgetVisible(card);
                                    break;
                                }
                            }
                        }
                    }
                    ready();
                });
            });
    };
    growth.target = [main_window]() -> QWidget* { return main_window(); };
    shots.push_back(std::move(growth));

    shots.push_back(view_shot(QString::fromLatin1(SHOT_STRATEGY_LAB), 3, main_window));
    shots.push_back(view_shot(QString::fromLatin1(SHOT_HISTORY), 4, main_window));

    for (int view = 0; view < static_cast<int>(SHOT_VIEW_NAMES.size()); ++view) {
        const QString name = QString::fromLatin1(SHOT_VIEW_NAMES[static_cast<std::size_t>(view)]);
        shots.push_back(sized_view_shot(QString::fromLatin1(SHOT_MIN_PREFIX) + name, view, QSize(0, 0), main_window));
    }
    for (int view = 0; view < static_cast<int>(SHOT_VIEW_NAMES.size()); ++view) {
        const QString name = QString::fromLatin1(SHOT_VIEW_NAMES[static_cast<std::size_t>(view)]);
        shots.push_back(sized_view_shot(QString::fromLatin1(SHOT_WIDE_PREFIX) + name, view,
                                        QSize(SHOT_WIDE_WIDTH, SHOT_WIDE_HEIGHT), main_window));
    }
    return shots;
}

}  // namespace kavro::ui
