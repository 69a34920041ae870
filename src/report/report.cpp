/*
 * Produces the whole of `kavro report`, as JSON or as text. run_report parses the options, fixes
 * one moment as the report's "now", loads the caches and histories for it, and hands them to
 * compute_report, which fills a Report without reading the caches or histories again. Both output
 * forms are made from that one Report, so a reading belongs in compute_report and its wording in
 * the renderers. Sections whose data is missing stay empty and come out as null or as a sentence
 * saying so.
 */
#include "report/report.h"

#include <algorithm>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/count_math.h"
#include "base/number_format.h"
#include "base/text_escape.h"
#include "base/timestamps.h"
#include "config/config.h"
#include "engines/analytics_lag.h"
#include "engines/video_intelligence_engine.h"
#include "presenters/channel_insights_view_model.h"
#include "presenters/dashboard_view_model.h"
#include "presenters/video_intelligence_view_model.h"
#include "report/channel_section.h"
#include "report/report_json.h"
#include "report/strategy_section.h"
#include "report/videos_section.h"
#include "store/cache_payload.h"
#include "store/history_database.h"

namespace kavro::report {

namespace {

using ordered_json = nlohmann::ordered_json;

constexpr const char* COMMAND = "kavro report";
constexpr const char* USAGE = "usage: kavro report [--json | --text] [--as-of DATETIME]";

// A text without an offset is read as local time. One with an offset is converted, so 12:00Z on a
// machine at UTC+2 becomes 14:00, and the dates taken from it later are local dates too.
QDateTime parse_as_of(const std::string& text)
{
    const auto moment = base::parse_iso_moment(text, base::NoOffset::Local);
    if (!moment || !moment->at.isValid()) {
        throw UsageError(std::string(COMMAND) + ": cannot read --as-of '" + text +
                         "' as an ISO 8601 date or date-time");
    }
    // A time with an offset or "Z" names an instant; the report works in local wall-clock time.
    return moment->at.timeSpec() == Qt::LocalTime ? moment->at : moment->at.toLocalTime();
}

// Carries no offset, so the JSON's "as_of" reads as a local time.
std::string wall_clock_text(const QDateTime& at)
{
    return at.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toStdString();
}

// --- the text form ---

// Every text shown comes through here: titles and names are the channel owner's own, and a
// control character in one must not reach the terminal as such.
std::string text_of(const std::string& text) { return base::escape_control_characters(text); }

constexpr int EVENT_DAYS = 7;

// The cache's time stamp as stored: a text, or anything a hand edit left there.
std::string text_of(const ordered_json& value, const std::string& fallback)
{
    return value.is_string() ? text_of(value.get<std::string>()) : fallback;
}

// As the figure's JSON form reads back: a whole figure is its integer part.
double number_of(const engines::Figure& figure)
{
    return figure.whole ? static_cast<double>(static_cast<std::int64_t>(figure.value)) : figure.value;
}

// Fills up to a column and never cuts: "Momentum" padded to 15 gets 7 blanks, and a text already
// 15 long comes back as it is.
std::string pad(std::string text, std::size_t width)
{
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

// Without a section it prints one sentence and stops. The readings below come ready from the
// section, except the net subscribers, which are summed here.
void render_channel(const std::optional<ChannelSection>& section, std::ostream& out)
{
    out << "CHANNEL";
    if (!section) {
        out << "\n  No channel data cached yet: open the app and refresh.\n";
        return;
    }
    const ChannelSection& channel = *section;
    out << "  (cache saved " << text_of(channel.updated_at, "at an unknown time") << ")\n";

    const auto& dates = channel.series.dates;
    // Gains of 5 and 3 with a loss of 2 give 6. The sums go through the saturating helpers because
    // overflow of a plain signed addition is undefined behaviour.
    std::int64_t net = 0;
    for (const auto v : channel.series.subs_gained) {
        net = base::saturating_add(net, v);
    }
    for (const auto v : channel.series.subs_lost) {
        net = base::saturating_sub(net, v);
    }
    // front() and back() on an empty vector are undefined, so the window line needs this branch.
    if (dates.empty()) {
        out << "  Window           no days in the cache\n";
    } else {
        out << "  Window           " << base::format_count(static_cast<std::int64_t>(dates.size()), "day", "days")
            << ", " << engines::date_text(dates.front()) << " to " << engines::date_text(dates.back()) << ": "
            << base::format_count(channel.metrics.total_views_28d, "view", "views") << ", "
            << base::format_signed_int(net) << ((net == 1 || net == -1) ? " net subscriber\n" : " net subscribers\n");
    }

    const auto& performance = channel.performance;
    out << "  Kavro Rating     " << base::format_int(performance.kavro) << " " << text_of(performance.tier)
        << "  \u00B7  trend " << text_of(performance.trend_label) << "  \u00B7  consistency "
        << text_of(performance.consistency_grade) << "\n";

    const auto& breakdown = channel.breakdown;
    out << "  Breakdown        ";
    bool first = true;
    for (const engines::BreakdownCard* card :
         {&breakdown.streak, &breakdown.peak, &breakdown.floor, &breakdown.stability}) {
        out << (first ? "" : "  \u00B7  ") << text_of(card->title) << " " << text_of(card->text);
        first = false;
    }
    out << "\n";

    const auto& shape = channel.overview.performance_shape;
    const auto& efficiency = channel.overview.subscriber_efficiency;
    const auto& momentum = channel.overview.momentum_intensity;
    // Compared with the classification texts of the three overview readings below. A reading that
    // carries it is printed without its figures; if the engines' wording changed, the figures
    // would be printed in that case too.
    const std::string insufficient = "Insufficient Data";
    out << "  Overview\n";
    out << "    Performance shape      " << text_of(shape.classification);
    if (text_of(shape.classification) != insufficient) {
        // Ratios are stored as fractions and shown as percentages: a concentration of 0.425 is
        // printed as 42.5%. The same factor of 100 is used for the other percentages in this
        // block.
        out << ": top 3 days " << base::format_fixed(number_of(shape.concentration_ratio) * 100.0, 1)
            << "% of views, mean/median " << base::format_fixed(number_of(shape.mean_median_ratio), 2)
            << ", longest run below median " << base::format_int(shape.longest_below_median_streak) << "d";
    }
    out << "\n    Subscriber efficiency  " << text_of(efficiency.classification);
    if (text_of(efficiency.classification) != insufficient) {
        out << ": " << base::format_fixed(number_of(efficiency.efficiency_per_1k), 2) << " net per 1k views, growth on "
            << base::format_fixed(number_of(efficiency.positive_day_ratio) * 100.0, 0) << "% of days, "
            << base::format_count(efficiency.churn_spike_days, "churn spike day", "churn spike days");
    }
    out << "\n    Momentum intensity     " << text_of(momentum.classification);
    if (text_of(momentum.classification) != insufficient) {
        out << ": 7v7 " << base::format_signed(number_of(momentum.delta_7v7) * 100.0, 1) << "%, intensity "
            << base::format_fixed(number_of(momentum.intensity), 2);
    }
    out << "\n";

    const auto& insight = channel.structural_insight;
    out << "  Structural insight  " << text_of(insight.label) << " (" << text_of(insight.severity) << ", confidence "
        << base::format_fixed(insight.confidence * 100.0, 0) << "%)\n"
        << "    " << text_of(insight.explanation) << "\n";

    const auto& recent = channel.recent_signals;
    out << "  Signals\n";
    // Pointers keep the signals from being copied, and the array fixes the order in which they are
    // printed.
    const std::pair<const engines::RecentSignal*, const char*> names[] = {{&recent.momentum, "Momentum"},
                                                                          {&recent.volatility, "Volatility"},
                                                                          {&recent.conversion, "Conversion"},
                                                                          {&recent.concentration, "Concentration"}};
    for (const auto& [signal, title] : names) {
        out << "    " << pad(title, 15) << pad(text_of(signal->value), 12) << text_of(signal->subtitle) << "\n";
    }
}

// The watch-time readings in the texts the Dashboard shows them in.
void render_growth(const presenters::GrowthCards& cards, std::ostream& out)
{
    const auto& hours = cards.watch_hours;
    out << "  Watch time       " << hours.hours << " hours (28D), " << hours.change
        << " last 14 vs first 14 days  \u00B7  " << hours.avg_view << "\n";
    const auto& partner = cards.partner_program;
    out << "  Partner Program  " << partner.subscribers.text << "  \u00B7  " << partner.watch_hours.text << "\n";
    if (!partner.leaving.empty()) {
        out << "                   " << partner.leaving << "\n";
    }
    if (!partner.status.empty()) {
        out << "                   " << partner.status << "\n";
    }
    out << "  Milestones       " << cards.subscriber_milestone.title << ": " << cards.subscriber_milestone.dates << "\n"
        << "                   " << cards.views_milestone.title << ": " << cards.views_milestone.dates << "\n";
}

void render_videos(const std::optional<engines::VideoIntelligenceSnapshot>& videos, std::ostream& out)
{
    out << "VIDEOS\n";
    if (!videos) {
        out << "  No recent videos cached yet.\n";
        return;
    }
    const auto& summary = videos->summary;
    out << "  " << base::format_count(summary.video_count, "recent video", "recent videos") << ", median score "
        << base::format_fixed(summary.median_score, 1);
    // The title is optional, and the score is shown only with it, so a summary without a best
    // video ends after the median.
    if (summary.best_video_title) {
        out << "; best: \"" << text_of(*summary.best_video_title) << "\" ("
            << base::format_fixed(summary.best_video_score, 1) << ")";
    }
    out << "\n";
}

// The events' stamps are local wall-clock times, as as_of is: compared as texts to the second.
std::string event_stamp(const QDateTime& local)
{
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString();
}

void render_events(const std::vector<store::ToldEvent>& events, std::ostream& out)
{
    out << "EVENTS (last " << EVENT_DAYS << " days)\n";
    if (events.empty()) {
        out << "  None.\n";
        return;
    }
    for (const auto& event : events) {
        // The first 16 characters reach to the minute, as in "yyyy-MM-ddTHH:mm". A shorter stamp
        // is taken whole, since substr from 0 does not throw. Only the printed copy is cut; the
        // JSON form keeps the stamp as stored.
        std::string at = event.at.substr(0, 16);
        std::replace(at.begin(), at.end(), 'T', ' ');
        out << "  " << text_of(at) << "  " << text_of(event.text) << "\n";
    }
}

void render_strategy(const std::optional<StrategySection>& strategy, std::ostream& out)
{
    out << "STRATEGY\n";
    if (!strategy) {
        out << "  Not enough data for the Strategy Lab yet.\n";
        return;
    }
    const auto& presenter = strategy->presenter;
    out << "  " << text_of(presenter.header.main) << "\n";
    // Only a body of the ActionItems kind has its items listed; with another kind the section ends
    // after the header line.
    if (presenter.action_board.body == strategy::PanelPayload::Body::ActionItems) {
        for (const auto& item : presenter.action_board.action_items) {
            out << "  " << text_of(item.label) << ": " << text_of(item.text) << "\n";
        }
    }
}

// --- the JSON form ---

ordered_json views_json(const Report& report)
{
    ordered_json out = ordered_json::object();
    out["dashboard"] = presenters::to_json(report.dashboard);
    out["channel_insights"] = presenters::to_json(report.channel_insights);
    out["video_intelligence"] = presenters::to_json(report.video_intelligence);
    return out;
}

}  // namespace

// Repeating the same format is accepted, so `--json --json` passes while `--json --text` throws. A
// second --as-of is refused even when it names the same moment.
ReportOptions parse_report_options(const std::vector<std::string>& args)
{
    ReportOptions options;
    std::optional<std::string> format_option;
    // Two answers to one question are refused rather than the last one winning.
    const auto choose_format = [&](const std::string& arg, ReportFormat format) {
        if (format_option && *format_option != arg) {
            throw UsageError(std::string(COMMAND) + ": " + *format_option + " and " + arg +
                             " cannot be used together (" + USAGE + ")");
        }
        format_option = arg;
        options.format = format;
    };
    const auto set_as_of = [&](const std::string& text) {
        if (options.as_of) {
            throw UsageError(std::string(COMMAND) + ": --as-of is given twice (" + USAGE + ")");
        }
        options.as_of = parse_as_of(text);
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--json") {
            choose_format(arg, ReportFormat::Json);
        } else if (arg == "--text") {
            choose_format(arg, ReportFormat::Text);
        } else if (arg == "--as-of") {
            if (i + 1 >= args.size()) {
                throw UsageError(std::string(COMMAND) + ": --as-of needs a date-time (" + USAGE + ")");
            }
            // The next argument is taken as the moment whatever it looks like, and parse_as_of
            // decides whether it is one.
            set_as_of(args[++i]);
        } else if (arg.rfind("--as-of=", 0) == 0) {
            // 8 is the length of "--as-of=", so what is left is the text after the equals sign.
            set_as_of(arg.substr(8));
        } else {
            throw UsageError(std::string(COMMAND) + ": unknown option '" + arg + "' (" + USAGE + ")");
        }
    }
    return options;
}

// The single place where a report reads its caches and histories. compute_report works on the
// result alone, so it can also be run on inputs put together by hand.
ReportInputs load_report_inputs(const QDateTime& as_of)
{
    ReportInputs inputs{as_of, store::load_channel_28d_cache(), store::load_recent_videos_cache(),
                        store::load_channel_year_cache()};
    // Rows go from the store into the collector one at a time instead of being gathered in a list
    // first. The same call fills channel_days, and finish() has to wait until it has returned.
    engines::GrowthCollector growth;
    store::read_growth_in_place(
        [&growth](const store::VideoGrowthRow& row) {
            growth.add(row.video_id, row.timestamp, row.views, row.title, row.publish_date, row.published_at);
        },
        &inputs.channel_days);
    inputs.video_growth = growth.finish();
    // Sets only the early end of the window; compute_report drops the events after as_of.
    inputs.told_events = store::read_told_events_in_place(event_stamp(as_of.addDays(-EVENT_DAYS)));
    return inputs;
}

// An empty `video_engine` selects the built-in engine; one that is passed in replaces it and gets
// the same uploads and moment. The order of steps matters where a later section uses the video
// snapshot.
Report compute_report(const ReportInputs& inputs, const VideoEngine& video_engine)
{
    Report report;
    report.as_of = inputs.as_of;
    // The video engine is the costliest step and three sections read its snapshot.
    if (inputs.recent_videos_cache && inputs.recent_videos_cache->videos) {
        const auto& uploads = *inputs.recent_videos_cache->videos;
        report.videos = video_engine
                            ? video_engine(uploads, inputs.as_of)
                            : engines::compute_video_intelligence_snapshot(uploads, engines::LAG_DAYS, inputs.as_of);
    }
    // Points into `report`, so report.videos must not be reset or assigned again while the
    // sections below still use it. It is null when there is no cached list of videos.
    const engines::VideoIntelligenceSnapshot* video_snapshot = report.videos ? &*report.videos : nullptr;
    // The channel's readings are fixed once made (their metrics cannot be assigned), so the section is built in place.
    if (auto channel = channel_section(inputs.channel_cache, inputs.channel_year_cache, inputs.as_of.date(),
                                       inputs.channel_days)) {
        report.channel.emplace(std::move(*channel));
    }
    report.strategy = strategy_section(inputs.channel_cache, inputs.recent_videos_cache, video_snapshot);
    presenters::DashboardUpdate dashboard = presenters::build_dashboard_update(inputs.channel_cache, std::string(),
                                                                               inputs.as_of);
    // The growth cards are set before apply(), so the dashboard takes them over with the rest of
    // the update. They are computed from the same caches, date and stored days as the channel
    // section.
    dashboard.growth = presenters::growth_cards(presenters::compute_watch_time_readings(
        inputs.channel_cache, inputs.channel_year_cache, inputs.as_of.date(), inputs.channel_days));
    report.dashboard.apply(dashboard);
    report.channel_insights = presenters::build_channel_insights_view(inputs.channel_cache);
    // Without a snapshot the video view keeps its default-constructed state, and views_json still
    // writes that under its key.
    if (video_snapshot != nullptr) {
        report.video_intelligence = presenters::build_video_intelligence_view(
            inputs.recent_videos_cache, *video_snapshot, config::video_page_size());
    }
    // A missing cache is passed on as an empty optional, and history_section then returns the
    // channel days alone.
    report.history = history_section(inputs.channel_days, inputs.video_growth,
                                     inputs.recent_videos_cache ? inputs.recent_videos_cache->videos
                                                                : std::optional<std::vector<model::VideoRecord>>());
    const std::string since = event_stamp(inputs.as_of.addDays(-EVENT_DAYS));
    const std::string until = event_stamp(inputs.as_of);
    for (const auto& event : inputs.told_events) {
        // A report --as-of a day in the past leaves out what was told after it.
        const std::string at = event.at.substr(0, until.size());
        // Both ends count. The stamp was cut to the length of `until`, so a trailing fraction does
        // not matter: an event at 10:00:05.120 still belongs to a report as of 10:00:05, where the
        // uncut text would sort after it. The lower bound is tested again because the inputs need
        // not come from load_report_inputs.
        if (at >= since && at <= until) {
            report.events.push_back(event);
        }
    }
    return report;
}

// All keys are written in every report: a missing channel or strategy is null rather than absent,
// and without events the list is empty.
nlohmann::ordered_json to_json(const Report& report)
{
    ordered_json out = ordered_json::object();
    out["as_of"] = wall_clock_text(report.as_of);
    out["channel"] = report.channel ? to_json(*report.channel) : ordered_json();
    out["videos"] = videos_section(report.videos ? &*report.videos : nullptr);
    out["strategy"] = report.strategy ? to_json(*report.strategy) : ordered_json();
    out["views"] = views_json(report);
    out["history"] = to_json(report.history);
    ordered_json events = ordered_json::array();
    for (const auto& event : report.events) {
        events.push_back({{"kind", event.kind}, {"at", event.at}, {"text", event.text}});
    }
    out["events"] = std::move(events);
    return out;
}

// For callers that want the JSON in one step; run_report keeps the Report instead, since it may
// need the text form.
nlohmann::ordered_json build_report(const ReportInputs& inputs, const VideoEngine& video_engine)
{
    return to_json(compute_report(inputs, video_engine));
}

std::string render_report_text(const Report& report)
{
    std::ostringstream out;
    std::string as_of = wall_clock_text(report.as_of);
    std::replace(as_of.begin(), as_of.end(), 'T', ' ');
    out << "Kavro report, as of " << as_of << "\n";
    out << text_of(report.dashboard.greeting) << "  " << text_of(report.dashboard.status.text) << "\n";
    out << "\n";
    render_channel(report.channel, out);
    // The growth cards exist even without a channel section, so this test keeps their lines from
    // following the "no channel data" sentence.
    if (report.channel) {
        render_growth(report.dashboard.growth, out);
    }
    out << "\n";
    render_videos(report.videos, out);
    out << "\n";
    render_strategy(report.strategy, out);
    out << "\n";
    // A lambda without captures converts to the plain function pointer render_history takes, and
    // the call inside it picks the one-argument text_of.
    render_history(report.history, out, [](const std::string& text) { return text_of(text); });
    out << "\n";
    render_events(report.events, out);
    return out.str();
}

// Returns 2 for a bad option and 0 after printing. Only UsageError is caught here, so an exception
// from loading or computing reaches the caller.
int run_report(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    ReportOptions options;
    try {
        options = parse_report_options(args);
    } catch (const UsageError& error) {
        err << error.what() << "\n";
        return 2;
    }
    // The clock is read once, so loading and computing share one moment and the event window
    // cannot shift between them.
    const QDateTime as_of = options.as_of ? *options.as_of : QDateTime::currentDateTime();
    const Report report = compute_report(load_report_inputs(as_of));
    if (options.format == ReportFormat::Json) {
        // The newline is added for the JSON only, as the text form already ends its last line
        // itself.
        out << dump_report_json(to_json(report)) << "\n";
    } else {
        out << render_report_text(report);
    }
    out.flush();
    return 0;
}

}  // namespace kavro::report
