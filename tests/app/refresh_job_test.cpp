#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/refresh_job.h"
#include "config/config.h"
#include "store/cache_payload.h"
#include "store/data_manager.h"
#include "support/fake_google_fixture.h"

namespace kavro::app {
namespace {

using fake_google::Fault;

// What the progress showed, with how much was saved at that moment.
struct Step
{
    int percent = 0;
    QString status;
    std::size_t videos_stored = 0;
    bool cache_written = false;
};

class RefreshJob : public test::FakeGoogleTest
{
protected:
    std::vector<Step> steps;

    ProgressSink recorder()
    {
        return [this](const ProgressPayload& payload) {
            const auto record = std::get<ProgressRecord>(payload.value);
            const auto* percent = std::get_if<long long>(&record.percent);
            steps.push_back({percent != nullptr ? static_cast<int>(*percent) : -1, record.status.value_or(QString()),
                             store::load_video_history().size(),
                             std::filesystem::exists(config::recent_videos_cache_path())});
        };
    }
};

// Saving is a step of its own: after the last fetch, "Saving…" shows before anything is written,
// and "Done!" once everything is.
TEST_F(RefreshJob, SavingShowsAfterTheFetchesAndBeforeTheSaves)
{
    auto credentials = issued_credentials();
    run_refresh_job(credentials, 3, recorder());
    ASSERT_GE(steps.size(), 3U);
    const auto saving = steps.end() - 2;
    EXPECT_EQ(saving->percent, SAVING_PERCENT);
    EXPECT_EQ(saving->status, QStringLiteral("Saving\u2026"));
    EXPECT_EQ(saving->videos_stored, 0U);
    EXPECT_FALSE(saving->cache_written);
    EXPECT_EQ((saving - 1)->percent, 80) << "the analytics step comes right before";
    EXPECT_EQ(steps.back().percent, 100);
    EXPECT_EQ(steps.back().status, QStringLiteral("Done!"));
    EXPECT_EQ(steps.back().videos_stored, 3U);
    EXPECT_TRUE(steps.back().cache_written);
    EXPECT_EQ(store::load_channel_history().size(), 1U);
    EXPECT_TRUE(store::load_channel_28d_cache());
}

// A failing fetch still leaves what the fetches before it brought saved, and never says
// "Saving…" for a refresh that failed.
TEST_F(RefreshJob, AFailingFetchKeepsWhatCameBeforeIt)
{
    auto credentials = issued_credentials();
    api::FetchOptions options;
    options.concurrency = 1;
    fake.add_fault(QStringLiteral("/youtube/v3/playlistItems"),
                   Fault::api_error(403, QStringLiteral("forbidden"), QStringLiteral("No.")), fake_google::ALWAYS);
    EXPECT_ANY_THROW(run_refresh_job(credentials, 3, recorder(), options));
    EXPECT_EQ(store::load_channel_history().size(), 1U);
    EXPECT_TRUE(store::load_video_history().empty());
    EXPECT_FALSE(store::load_channel_28d_cache());
    for (const auto& step : steps) {
        EXPECT_NE(step.status, QStringLiteral("Saving\u2026"));
    }
}

}  // namespace
}  // namespace kavro::app
