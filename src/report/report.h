#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <QDateTime>

#include "engines/video_intelligence_engine.h"
#include "model/youtube_records.h"
#include "presenters/channel_insights_view_model.h"
#include "presenters/dashboard_view_model.h"
#include "presenters/video_intelligence_view_model.h"
#include "report/channel_section.h"
#include "report/history_section.h"
#include "report/strategy_section.h"
#include "store/cache_payload.h"
#include "store/data_manager.h"
#include "store/history_database.h"

// `kavro report [--json | --text] [--as-of DATETIME]`: everything the views compute, printed
// without a window, a sign-in or the network, and without writing a file.
namespace kavro::report {

enum class ReportFormat { Text, Json };

struct ReportOptions
{
    ReportFormat format = ReportFormat::Text;
    std::optional<QDateTime> as_of;  // local wall-clock time; the real clock when empty
};

// A bad option or an unreadable --as-of; its message is the one line printed on stderr.
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The arguments after "report". Throws UsageError.
ReportOptions parse_report_options(const std::vector<std::string>& args);

// What the report reads, once: "now" and the caches.
struct ReportInputs
{
    QDateTime as_of;  // local time
    std::optional<store::ChannelDaysCache> channel_cache;
    std::optional<store::RecentVideosCache> recent_videos_cache;
    std::optional<store::ChannelYearCache> channel_year_cache;
    // From the history database, read in place.
    std::vector<model::ChannelLifetimeDay> channel_days{};
    std::vector<engines::VideoGrowth> video_growth{};
    // The events told in the 7 days before as_of, newest first (read in place).
    std::vector<store::ToldEvent> told_events{};
};

ReportInputs load_report_inputs(const QDateTime& as_of);

// The video engine the report runs, once, on the cached uploads; the tests count its runs.
using VideoEngine = std::function<engines::VideoIntelligenceSnapshot(const std::vector<model::VideoRecord>& uploads,
                                                                     const QDateTime& as_of)>;

// Everything the report shows, as the engines and view models return it.
struct Report
{
    QDateTime as_of;  // local time
    std::optional<ChannelSection> channel;
    std::optional<engines::VideoIntelligenceSnapshot> videos;  // nothing without a list of cached uploads
    std::optional<StrategySection> strategy;
    presenters::DashboardViewState dashboard;
    presenters::ChannelInsightsView channel_insights;
    presenters::VideoIntelligenceView video_intelligence;
    HistorySection history;
    std::vector<store::ToldEvent> events;  // told from 7 days before as_of up to it, newest first
};

// Without `video_engine` the default lag's engine runs; it runs once, and three sections read
// its snapshot.
Report compute_report(const ReportInputs& inputs, const VideoEngine& video_engine = {});

// The report object, its keys in order: as_of, channel, videos, strategy, views, history.
nlohmann::ordered_json to_json(const Report& report);

// to_json(compute_report(inputs, video_engine)).
nlohmann::ordered_json build_report(const ReportInputs& inputs, const VideoEngine& video_engine = {});

// The terminal summary.
std::string render_report_text(const Report& report);

// Runs the command on the arguments after "report"; returns the exit status (0, or 2 after
// a one-line message on `err`).
int run_report(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kavro::report
