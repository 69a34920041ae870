/*
 * Builds two large JSON texts in memory and times two parsers on each, so no disk access enters
 * the figures. Each text goes through one comparison, which takes a median per parser, prints both
 * with their ratio and reports whether the goal held. The exit status carries the combined
 * verdict, so a script can act on it without reading the output.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_io.h"

// Reading outside JSON with the depth limit against nlohmann's plain parse of the same text,
// for the two largest files Kavro reads: a long video history and a cache of many uploads.
// Each figure is the median of several reads, both readers measured side by side.
namespace {

using ordered_json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// Ids repeat every 500 entries while titles stay distinct: entry 500 is "vid0" again, so 200,000
// entries give 400 snapshots for each of 500 videos.
std::string history_text(int entries)
{
    ordered_json history = ordered_json::array();
    for (int i = 0; i < entries; ++i) {
        history.push_back({{"timestamp", "2026-03-01T08:00:00"},
                           {"video_id", "vid" + std::to_string(i % 500)},
                           {"title", "A video title of ordinary length #" + std::to_string(i)},
                           {"views", 1000 + i},
                           {"likes", 50},
                           {"comments", 5},
                           {"subscribers_gained", 3},
                           {"publish_date", "2026-01-15"},
                           {"thumbnail_url", "https://i.ytimg.com/vi/abc/mqdefault.jpg"},
                           {"thumbnail_url_maxres", "https://i.ytimg.com/vi/abc/maxresdefault.jpg"}});
    }
    return kavro::base::dump_json(history);
}

// Unlike the history's bare array, the list sits one level deeper, under "data" in an object, and
// every video id is unique.
std::string cache_text(int videos)
{
    ordered_json data = ordered_json::array();
    for (int i = 0; i < videos; ++i) {
        data.push_back({{"title", "Upload number " + std::to_string(i)},
                        {"views", 1000 + i},
                        {"likes", 50},
                        {"comments", 5},
                        {"subscribers_gained", 3},
                        {"publish_date", "2026-01-15"},
                        {"video_id", "vid" + std::to_string(i)},
                        {"thumbnail_url", "https://i.ytimg.com/vi/abc/mqdefault.jpg"},
                        {"thumbnail_url_maxres", ""}});
    }
    return kavro::base::dump_json(
        {{"updated_at", "2026-03-01T08:00:00"}, {"data", data}, {"next_page_token", nullptr}});
}

// Needs at least one run, since the middle element is read unconditionally; five runs give index
// 2, the third fastest.
template <typename Read>
double median_ms(const Read& read, int runs)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        // The parsed document is a temporary inside the callable, so its destruction is timed
        // along with the parse.
        read();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

bool compare(const char* label, const std::string& text, int runs)
{
    const double plain = median_ms([&] { return ordered_json::parse(text).size(); }, runs);
    const double guarded = median_ms([&] { return kavro::base::parse_outside_json(text).size(); }, runs);
    // Guards the division when the plain median is zero. For example, 100 ms plain and 140 ms
    // guarded give 1.40, within the goal.
    const double ratio = plain > 0 ? guarded / plain : 0;
    const bool met = ratio <= 1.5;
    std::printf("%-34s plain parse %8.1f ms   with the depth limit %8.1f ms   %.2fx (goal at most 1.5x): %s\n", label,
                plain, guarded, ratio, met ? "met" : "NOT met");
    return met;
}

}  // namespace

int main()
{
    // Both comparisons finish before the verdicts are combined, so a miss here still lets the
    // cache figures print.
    const bool history = compare("video history, 200,000 entries", history_text(200'000), 5);
    const bool cache = compare("recent-videos cache, 100,000 videos", cache_text(100'000), 5);
    return history && cache ? 0 : 1;
}
