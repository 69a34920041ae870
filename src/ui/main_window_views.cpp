#include "ui/main_window_views.h"

#include "ui/tabs/strategy_lab.h"

namespace kavro::ui {

MainWindowViews default_main_window_views()
{
    MainWindowViews views;
    views.strategy_lab = [](const SharedCredentials& creds) {
        auto* tab = new StrategyLabTab(creds);
        return StrategyLabView{tab, [tab] { tab->refresh_from_cache(); }};
    };
    return views;
}

}  // namespace kavro::ui
