/*
 * Builds the two views and the settings dialog for the main window. Each view is created only when
 * its builder is called, and is handed over as a widget plus callbacks that forward to it. The
 * callbacks hold a plain pointer to the tab, so they must not be called after the widget is
 * destroyed.
 */
#include "ui/main_window_views.h"

#include <QPushButton>

#include "ui/settings_dialog.h"
#include "ui/shortcuts.h"
#include "ui/tabs/strategy_lab.h"
#include "ui/tabs/video_intelligence.h"

namespace kavro::ui {

namespace {

// The keys' side of the view: back from the detail, Load more, and the detail's picture name.
void add_video_view_keys(VideoIntelligenceView& view, VideoIntelligenceTab* tab)
{
    tab->load_more_button()->setToolTip(with_keys(QStringLiteral("Load more videos"), {keys::load_more()}));
    view.back_to_list = [tab] {
        if (!tab->current_video_id()) {
            return false;
        }
        tab->back_to_list();
        return true;
    };
    // As a click would: not while a load runs or when every upload is shown.
    view.load_more = [tab] {
        QPushButton* button = tab->load_more_button();
        // isHidden() reads the button's own flag, so a button that merely sits on a page not shown
        // now still counts as available.
        if (button->isEnabled() && !button->isHidden()) {
            button->click();
        }
    };
    view.picture_name = [tab] {
        const auto& id = tab->current_video_id();
        return id ? QStringLiteral("Video ") + QString::fromStdString(*id) : QString();
    };
}

}  // namespace

MainWindowViews default_main_window_views()
{
    MainWindowViews views;
    views.video_snapshots = std::make_shared<app::VideoSnapshotSource>();
    // The lambda holds its own shared pointer, so both builders pass on the same source even after
    // this function returns, and one invalidation reaches both views.
    views.video_intelligence = [source = views.video_snapshots](const app::SharedCredentials& creds,
                                                                std::function<void()> load_more) {
        auto* tab = new VideoIntelligenceTab(creds, std::move(load_more), source);
        // The initialisers follow the member order of VideoIntelligenceView; the three members
        // left empty here are filled by add_video_view_keys.
        VideoIntelligenceView view{tab, [tab] { tab->load_videos(); }, [tab] { tab->set_load_more_loading(); },
                                   [tab] { tab->set_load_more_idle(); },
                                   [tab](const QString& message) { tab->show_load_more_error(message); }};
        add_video_view_keys(view, tab);
        return view;
    };
    views.strategy_lab = [source = views.video_snapshots](const app::SharedCredentials& creds) {
        auto* tab = new StrategyLabTab(creds, source);
        return StrategyLabView{tab, [tab] { tab->refresh_from_cache(); }};
    };
    views.settings_dialog = [](QWidget* parent) { return new SettingsDialog(parent); };
    return views;
}

}  // namespace kavro::ui
