/*
 * Collects the snapshot rows of all videos in one pass, then builds the growth view of the one
 * asked for.
 */
#include "app/video_growth.h"

#include "engines/growth_history.h"
#include "store/history_database.h"

namespace kavro::app {

presenters::GrowthView read_video_growth(const std::string& video_id)
{
    engines::GrowthCollector growth;
    store::read_growth_in_place(
        [&growth](const store::VideoGrowthRow& row) {
            growth.add(row.video_id, row.timestamp, row.views, row.title, row.publish_date, row.published_at);
        },
        nullptr);
    // The id is applied only here, after the last row.
    return presenters::build_growth_view(video_id, growth.finish());
}

}  // namespace kavro::app
