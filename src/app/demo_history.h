#pragma once

#include <QDateTime>

#include "fake_google/synthetic_channel.h"

// What the demo's made-up channel has that a first refresh cannot give: Kavro's own snapshots
// from before the demo began. Every part of the History view, the Growth chart and the badges
// of new uploads then has something to show from the first start.
namespace kavro::app {

// The demo channel: two years of days.
fake_google::ChannelOptions demo_channel_options();

inline constexpr int DEMO_SNAPSHOT_UPLOADS = 12;
inline constexpr int DEMO_SNAPSHOT_HOURS = 14 * 24;

// Hourly snapshots over the first two weeks (up to `now`) of the channel's newest public
// uploads, their views growing as the uploads' days say; the newest one was retitled after 30
// hours. Appended to the history database only when it holds no video snapshot yet (a kept demo
// folder keeps its own). Throws what the store throws.
void seed_demo_snapshots(const fake_google::SyntheticChannel& channel, const QDateTime& now);

}  // namespace kavro::app
