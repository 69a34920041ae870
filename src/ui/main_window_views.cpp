#include "ui/main_window_views.h"

#include "ui/tabs/strategy_lab.h"
#include "ui/tabs/video_intelligence.h"

namespace kavro::ui {

MainWindowViews default_main_window_views()
{
    MainWindowViews views;
    views.video_snapshots = std::make_shared<presenters::VideoSnapshotSource>();
    views.video_intelligence = [source = views.video_snapshots](const SharedCredentials& creds,
                                                                std::function<void()> load_more) {
        auto* tab = new VideoIntelligenceTab(creds, std::move(load_more), source);
        return VideoIntelligenceView{tab, [tab] { tab->load_videos(); }, [tab] { tab->set_load_more_loading(); },
                                     [tab] { tab->set_load_more_idle(); },
                                     [tab](const QString& message) { tab->show_load_more_error(message); }};
    };
    views.strategy_lab = [source = views.video_snapshots](const SharedCredentials& creds) {
        auto* tab = new StrategyLabTab(creds, source);
        return StrategyLabView{tab, [tab] { tab->refresh_from_cache(); }};
    };
    return views;
}

}  // namespace kavro::ui
