/*
 * Builds the history part of the report and gives it two forms. history_section joins the cached
 * uploads with their growth series by video id and has the engine compare each one with all the
 * series; to_json and render_history then only format that result, so both forms show the same
 * readings. Missing data stays visible in both: as null in the JSON, and as a sentence or a
 * left-out phrase in the text.
 */
#include "report/history_section.h"

#include <unordered_map>

#include <nlohmann/json.hpp>

#include "base/number_format.h"
#include "presenters/history_view_model.h"

namespace kavro::report {

namespace {

using ordered_json = nlohmann::ordered_json;

// 3.14159 becomes 3.14, as a JSON number and not as a text.
ordered_json two_decimals(double x) { return base::round_to(x, 2); }

// A default-constructed ordered_json is null, so an unknown value keeps its key instead of
// vanishing from the object.
ordered_json optional_two_decimals(const std::optional<double>& x) { return x ? two_decimals(*x) : ordered_json(); }

}  // namespace

// The channel days are summarized even without cached videos; `videos` is then left empty, which
// the text form reports as no snapshots.
HistorySection history_section(const std::vector<model::ChannelLifetimeDay>& days,
                               const std::vector<engines::VideoGrowth>& growth,
                               const std::optional<std::vector<model::VideoRecord>>& cached_videos)
{
    HistorySection section;
    section.channel_days = engines::summarize_channel_days(days);
    if (!cached_videos) {
        return section;
    }
    // The map points into `growth`, which must stay unchanged while the map is in use. If an id
    // came twice, emplace would keep the first entry.
    std::unordered_map<std::string, const engines::VideoGrowth*> by_id;
    for (const auto& entry : growth) {
        by_id.emplace(entry.video_id, &entry);
    }
    // Walking the cache rather than the map keeps the cache's order, since an unordered_map has
    // none of its own. Uploads without a series, or with one that has no points, are skipped.
    for (const auto& video : *cached_videos) {
        const auto found = by_id.find(video.video_id);
        if (found == by_id.end() || found->second->points.empty()) {
            continue;
        }
        // The cached title wins, then the one from the growth series, then an empty text. The
        // comparison gets the whole of `growth`, not just the cached uploads, as the series to
        // measure against.
        section.videos.push_back(HistoryVideo{video.video_id, video.title.value_or(found->second->title.value_or("")),
                                              model::publication_text(video),
                                              engines::compare_growth(*found->second, growth)});
    }
    return section;
}

// ordered_json keeps keys in the order they are inserted, so the order of the assignments here is
// the order in the output.
nlohmann::ordered_json to_json(const HistorySection& section)
{
    ordered_json out = ordered_json::object();
    if (section.channel_days) {
        const auto& days = *section.channel_days;
        out["channel_days"] = {{"first_day", days.first_day},
                               {"last_day", days.last_day},
                               {"days", days.days},
                               {"views", days.views},
                               {"net_subscribers", days.net_subscribers},
                               {"best_day", {{"date", days.best_day.date}, {"views", days.best_day.views}}}};
    } else {
        out["channel_days"] = nullptr;
    }
    ordered_json videos = ordered_json::array();
    for (const auto& video : section.videos) {
        const auto& c = video.comparison;
        ordered_json entry = ordered_json::object();
        entry["video_id"] = video.video_id;
        entry["title"] = video.title;
        entry["published_at"] = video.published_at;
        entry["age_hours"] = two_decimals(c.age_hours);
        entry["views"] = c.views;
        entry["recent_views_per_hour"] = optional_two_decimals(c.recent_views_per_hour);
        if (c.typical) {
            entry["typical"] = {{"p25", two_decimals(c.typical->p25)},
                                {"median", two_decimals(c.typical->median)},
                                {"p75", two_decimals(c.typical->p75)},
                                {"comparable", c.typical->comparable}};
        } else {
            entry["typical"] = nullptr;
        }
        entry["verdict"] = std::string(engines::verdict_key(c.verdict));
        // The rank is wrapped explicitly because both arms of the conditional need one type: a
        // number when there is a rank, null when there is none.
        entry["rank_of_10"] = c.rank_of_10 ? ordered_json(*c.rank_of_10) : ordered_json();
        ordered_json retitles = ordered_json::array();
        for (const auto& retitle : c.retitles) {
            // A braced list of pairs that each start with a text becomes a JSON object, so this
            // appends one object per retitle.
            retitles.push_back({{"at", retitle.at}, {"from", retitle.from}, {"to", retitle.to}});
        }
        entry["retitles"] = std::move(retitles);
        videos.push_back(std::move(entry));
    }
    out["videos"] = std::move(videos);
    return out;
}

// `escape` is applied to the titles and to the retitle stamps, which are stored texts; a new line
// that prints such a text has to pass it through `escape` as well.
void render_history(const HistorySection& section, std::ostream& out, std::string (*escape)(const std::string&))
{
    out << "HISTORY\n";
    if (section.channel_days) {
        const auto& days = *section.channel_days;
        out << "  Channel days     " << base::format_count(days.days, "day", "days") << ", " << days.first_day << " to "
            << days.last_day << ": " << base::format_int(days.views) << " views, "
            << base::format_signed_int(days.net_subscribers) << " net subscribers; best day " << days.best_day.date
            << " (" << base::format_int(days.best_day.views) << " views)\n";
    } else {
        out << "  No channel days stored yet: refresh to fetch every day since the channel began.\n";
    }
    if (section.videos.empty()) {
        out << "  No snapshots of the cached uploads yet.\n";
        return;
    }
    for (const auto& video : section.videos) {
        const auto& c = video.comparison;
        out << "  \"" << escape(video.title) << "\"  " << base::format_fixed(c.age_hours, 2) << " h, "
            << base::format_int(c.views) << " views: " << presenters::verdict_text(c.verdict);
        // From here the line grows by what is known: the usual range from the 25th to the 75th
        // percentile, the rank, the pace. The median and the number of comparable videos appear in
        // the JSON form only.
        if (c.typical) {
            out << " (usual " << base::format_grouped(c.typical->p25) << " to " << base::format_grouped(c.typical->p75)
                << ")";
        }
        if (c.rank_of_10) {
            out << ", " << *c.rank_of_10 << " of 10";
        }
        if (c.recent_views_per_hour) {
            out << ", " << base::format_fixed(*c.recent_views_per_hour, 2) << " views/hour";
        }
        out << "\n";
        // Retitles go on lines of their own, so the line of the video has to be ended first.
        for (const auto& retitle : c.retitles) {
            out << "    retitled " << escape(retitle.at) << ": \"" << escape(retitle.from) << "\" -> \""
                << escape(retitle.to) << "\"\n";
        }
    }
}

}  // namespace kavro::report
