#include "report/report.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <sstream>
#include <utility>

#include "data/cache_payload.h"
#include "config/config.h"
#include "core/analytics_lag.h"
#include "base/count_math.h"
#include "base/number_format.h"
#include "base/text_escape.h"
#include "core/video_intelligence_engine.h"
#include "base/timestamps.h"
#include "presenters/channel_insights_view_model.h"
#include "presenters/dashboard_view_model.h"
#include "presenters/video_intelligence_view_model.h"
#include "report/channel_section.h"
#include "report/report_json.h"
#include "report/strategy_section.h"
#include "report/videos_section.h"

namespace kavro::report {

namespace {

using ordered_json = nlohmann::ordered_json;

constexpr const char* COMMAND = "kavro report";
constexpr const char* USAGE = "usage: kavro report [--json | --text] [--as-of DATETIME]";

QDateTime parse_as_of(const std::string& text)
{
    const auto moment = core::parse_iso_moment(text);
    if (!moment || !moment->at.isValid()) {
        throw UsageError(std::string(COMMAND) + ": cannot read --as-of '" + text +
                         "' as an ISO 8601 date or date-time");
    }
    // A time with an offset or "Z" names an instant; the report works in local wall-clock time.
    return moment->at.timeSpec() == Qt::LocalTime ? moment->at : moment->at.toLocalTime();
}

std::string wall_clock_text(const QDateTime& at)
{
    return at.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toStdString();
}

// --- the sections of the JSON form, one function each ---

// Each section reads the inputs and the one video snapshot the report computed for them.
struct SectionInputs
{
    const ReportInputs& inputs;
    const core::VideoIntelligenceSnapshot* video_snapshot;  // null without a list of cached uploads
};

ordered_json as_of_section(const SectionInputs& in)
{
    return wall_clock_text(in.inputs.as_of);
}

ordered_json channel_key(const SectionInputs& in)
{
    return channel_section(in.inputs.channel_cache);
}

ordered_json videos_key(const SectionInputs& in)
{
    return videos_section(in.video_snapshot);
}

ordered_json strategy_key(const SectionInputs& in)
{
    return strategy_section(in.inputs.channel_cache, in.inputs.recent_videos_cache, in.video_snapshot);
}

ordered_json views_key(const SectionInputs& in)
{
    const ReportInputs& inputs = in.inputs;
    ordered_json out = ordered_json::object();
    out["dashboard"] = presenters::dashboard_report_view(inputs.channel_cache, inputs.as_of);
    out["channel_insights"] = presenters::to_json(presenters::build_channel_insights_view(inputs.channel_cache));
    out["video_intelligence"] =
        in.video_snapshot == nullptr
            ? presenters::to_json(presenters::VideoIntelligenceView{})
            : presenters::to_json(presenters::build_video_intelligence_view(inputs.recent_videos_cache, *in.video_snapshot,
                                                                            config::video_page_size()));
    return out;
}

using Section = std::pair<const char*, std::function<ordered_json(const SectionInputs&)>>;

const std::vector<Section>& sections()
{
    static const std::vector<Section> all{
        {"as_of", as_of_section}, {"channel", channel_key}, {"videos", videos_key},
        {"strategy", strategy_key}, {"views", views_key},
    };
    return all;
}

// --- the text form ---

// Every text shown comes through here: titles and names are the channel owner's own, and a
// control character in one must not reach the terminal as such.
std::string text_of(const ordered_json& value, const std::string& fallback = "-")
{
    return value.is_string() ? core::escape_control_characters(value.get<std::string>()) : fallback;
}

double number_of(const ordered_json& value)
{
    return value.is_number() ? value.get<double>() : 0.0;
}

std::int64_t whole_of(const ordered_json& value)
{
    return value.is_number_integer() ? value.get<std::int64_t>() : 0;
}

std::string pad(std::string text, std::size_t width)
{
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

void render_channel(ordered_json& channel, std::ostream& out)
{
    out << "CHANNEL";
    if (channel.is_null()) {
        out << "\n  No channel data cached yet: open the app and refresh.\n";
        return;
    }
    out << "  (cache saved " << text_of(channel["updated_at"], "at an unknown time") << ")\n";

    auto& series = channel["series"];
    auto& dates = series["dates"];
    std::int64_t net = 0;
    for (const auto& v : series["subs_gained"]) {
        net = core::saturating_add(net, whole_of(v));
    }
    for (const auto& v : series["subs_lost"]) {
        net = core::saturating_sub(net, whole_of(v));
    }
    if (dates.empty()) {
        out << "  Window           no days in the cache\n";
    } else {
        out << "  Window           " << core::format_int(static_cast<std::int64_t>(dates.size())) << " days, "
            << text_of(dates.front()) << " to " << text_of(dates.back()) << ": "
            << core::format_int(whole_of(channel["metrics"]["total_views_28d"])) << " views, "
            << core::format_signed_int(net) << " net subscribers\n";
    }

    auto& performance = channel["performance"];
    out << "  Kavro Rating     " << core::format_int(whole_of(performance["kavro"])) << " "
        << text_of(performance["tier"]) << "  \u00B7  trend " << text_of(performance["trend_label"])
        << "  \u00B7  consistency " << text_of(performance["consistency_grade"]) << "\n";

    auto& breakdown = channel["breakdown"];
    out << "  Breakdown        ";
    bool first = true;
    for (const char* key : {"streak", "peak", "floor", "stability"}) {
        out << (first ? "" : "  \u00B7  ") << text_of(breakdown[key]["title"]) << " "
            << text_of(breakdown[key]["text"]);
        first = false;
    }
    out << "\n";

    auto& overview = channel["overview"];
    auto& shape = overview["performance_shape"];
    auto& efficiency = overview["subscriber_efficiency"];
    auto& momentum = overview["momentum_intensity"];
    const std::string insufficient = "Insufficient Data";
    out << "  Overview\n";
    out << "    Performance shape      " << text_of(shape["classification"]);
    if (text_of(shape["classification"]) != insufficient) {
        out << ": top 3 days " << core::format_fixed(number_of(shape["concentration_ratio"]) * 100.0, 1)
            << "% of views, mean/median " << core::format_fixed(number_of(shape["mean_median_ratio"]), 2)
            << ", longest run below median "
            << core::format_int(whole_of(shape["longest_below_median_streak"])) << "d";
    }
    out << "\n    Subscriber efficiency  " << text_of(efficiency["classification"]);
    if (text_of(efficiency["classification"]) != insufficient) {
        out << ": " << core::format_fixed(number_of(efficiency["efficiency_per_1k"]), 2)
            << " net per 1k views, growth on "
            << core::format_fixed(number_of(efficiency["positive_day_ratio"]) * 100.0, 0) << "% of days, "
            << core::format_count(whole_of(efficiency["churn_spike_days"]), "churn spike day", "churn spike days");
    }
    out << "\n    Momentum intensity     " << text_of(momentum["classification"]);
    if (text_of(momentum["classification"]) != insufficient) {
        out << ": 7v7 " << core::format_signed(number_of(momentum["delta_7v7"]) * 100.0, 1) << "%, intensity "
            << core::format_fixed(number_of(momentum["intensity"]), 2);
    }
    out << "\n";

    auto& insight = channel["structural_insight"];
    out << "  Structural insight  " << text_of(insight["label"]) << " (" << text_of(insight["severity"])
        << ", confidence " << core::format_fixed(number_of(insight["confidence"]) * 100.0, 0) << "%)\n"
        << "    " << text_of(insight["explanation"]) << "\n";

    auto& recent = channel["recent_signals"];
    out << "  Signals\n";
    const std::pair<const char*, const char*> names[] = {
        {"momentum", "Momentum"}, {"volatility", "Volatility"}, {"conversion", "Conversion"},
        {"concentration", "Concentration"}};
    for (const auto& [key, title] : names) {
        auto& signal = recent[key];
        out << "    " << pad(title, 15) << pad(text_of(signal["value"]), 12) << text_of(signal["subtitle"], "")
            << "\n";
    }
}

void render_videos(ordered_json& videos, std::ostream& out)
{
    out << "VIDEOS\n";
    if (!videos.is_object()) {
        out << "  No recent videos cached yet.\n";
        return;
    }
    auto& summary = videos["summary"];
    out << "  " << core::format_int(whole_of(summary["video_count"]))
        << " recent videos, median score " << core::format_fixed(number_of(summary["median_score"]), 1);
    if (summary["best_video_title"].is_string()) {
        out << "; best: \"" << text_of(summary["best_video_title"]) << "\" ("
            << core::format_fixed(number_of(summary["best_video_score"]), 1) << ")";
    }
    out << "\n";
}

void render_strategy(ordered_json& strategy, std::ostream& out)
{
    out << "STRATEGY\n";
    if (strategy.is_null()) {
        out << "  Not enough data for the Strategy Lab yet.\n";
        return;
    }
    const auto& header = strategy["presenter"]["header"];
    out << "  " << text_of(header["main"], "") << "\n";
    for (const auto& item : strategy["presenter"]["action_board"]["action_items"]) {
        out << "  " << text_of(item["label"], "") << ": " << text_of(item["text"], "") << "\n";
    }
}

}  // namespace

ReportOptions parse_report_options(const std::vector<std::string>& args)
{
    ReportOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--json") {
            options.format = ReportFormat::Json;
        } else if (arg == "--text") {
            options.format = ReportFormat::Text;
        } else if (arg == "--as-of") {
            if (i + 1 >= args.size()) {
                throw UsageError(std::string(COMMAND) + ": --as-of needs a date-time (" + USAGE + ")");
            }
            options.as_of = parse_as_of(args[++i]);
        } else if (arg.rfind("--as-of=", 0) == 0) {
            options.as_of = parse_as_of(arg.substr(8));
        } else {
            throw UsageError(std::string(COMMAND) + ": unknown option '" + arg + "' (" + USAGE + ")");
        }
    }
    return options;
}

ReportInputs load_report_inputs(const QDateTime& as_of)
{
    return ReportInputs{as_of, data::load_channel_28d_cache(), data::load_recent_videos_cache()};
}

nlohmann::ordered_json build_report(const ReportInputs& inputs, const VideoEngine& video_engine)
{
    // The video engine is the costliest step and three sections read its snapshot.
    std::optional<core::VideoIntelligenceSnapshot> video_snapshot;
    if (inputs.recent_videos_cache && inputs.recent_videos_cache->data.is_array()) {
        const auto& uploads = inputs.recent_videos_cache->data;
        video_snapshot = video_engine ? video_engine(uploads, inputs.as_of)
                                      : core::compute_video_intelligence_snapshot(uploads, core::LAG_DAYS, inputs.as_of);
    }
    const SectionInputs section_inputs{inputs, video_snapshot ? &*video_snapshot : nullptr};
    ordered_json report = ordered_json::object();
    for (const auto& [key, build] : sections()) {
        report[key] = build(section_inputs);
    }
    return report;
}

std::string render_report_text(nlohmann::ordered_json report)
{
    // A copy: operator[] of a mutable object gives null for a missing key, where the const one has no defined result.
    std::ostringstream out;
    std::string as_of = text_of(report["as_of"]);
    std::replace(as_of.begin(), as_of.end(), 'T', ' ');
    out << "Kavro report, as of " << as_of << "\n";
    auto& dashboard = report["views"]["dashboard"];
    if (dashboard.is_object()) {
        out << text_of(dashboard["greeting"], "") << "  " << text_of(dashboard["status"]["text"], "") << "\n";
    }
    out << "\n";
    render_channel(report["channel"], out);
    out << "\n";
    render_videos(report["videos"], out);
    out << "\n";
    render_strategy(report["strategy"], out);
    return out.str();
}

int run_report(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    ReportOptions options;
    try {
        options = parse_report_options(args);
    } catch (const UsageError& error) {
        err << error.what() << "\n";
        return 2;
    }
    const QDateTime as_of = options.as_of ? *options.as_of : QDateTime::currentDateTime();
    const ordered_json report = build_report(load_report_inputs(as_of));
    if (options.format == ReportFormat::Json) {
        out << dump_report_json(report) << "\n";
    } else {
        out << render_report_text(report);
    }
    out.flush();
    return 0;
}

}  // namespace kavro::report
