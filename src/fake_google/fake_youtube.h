#pragma once

#include <QString>

#include "fake_google/http_exchange.h"
#include "fake_google/synthetic_channel.h"

// The YouTube Data API v3 (channels, playlistItems, videos) and YouTube Analytics API v2
// (reports) answering for one synthetic channel, with the published response shapes.
// Access checks happen before these are called.
namespace kavro::fake_google {

class FakeYouTube
{
public:
    SyntheticChannel channel;
    QString thumbnail_base;                   // scheme, host and port of the thumbnail addresses; paths "/vi/ID/…"
    bool refuse_batched_subscribers = false;  // dimensions=video with a list of videos answers 400

    HttpResponse channels(const HttpRequest& request) const;        // GET /youtube/v3/channels
    HttpResponse playlist_items(const HttpRequest& request) const;  // GET /youtube/v3/playlistItems
    HttpResponse videos(const HttpRequest& request) const;          // GET /youtube/v3/videos
    HttpResponse reports(const HttpRequest& request) const;         // GET /v2/reports
    HttpResponse thumbnail(const HttpRequest& request) const;       // GET /vi/ID/NAME.jpg
};

// The opaque page token for the item at `offset`, and back; nothing for a token the fake did not make.
QString page_token_for(int offset);
std::optional<int> offset_from_page_token(const QString& token);

}  // namespace kavro::fake_google
