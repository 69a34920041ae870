#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// One function per parser of outside input. Each takes arbitrary bytes, feeds them to the
// program the way the outside world would (as a file in the per-user directory, an API
// answer, a browser's redirect) and checks what must hold whatever the bytes are. A broken
// rule aborts, so libFuzzer and the replay tests see it as a crash; an exception the
// program lets escape does too.
namespace kavro::fuzz {

using Target = int (*)(const std::uint8_t* data, std::size_t size);

struct NamedTarget
{
    const char* name;  // also the folder of its corpus: fuzz/corpus/<name>/
    Target run;
};

// Every target, in a fixed order.
const std::vector<NamedTarget>& targets();

// Points every path of the program at `home` (created), sends every Google address to a
// closed loopback port and shortens the network time-out, so no input can reach another
// machine or wait long. Call once before any target runs; needs a QCoreApplication.
void prepare(const std::filesystem::path& home);

// The data directory's five files (first byte picks the file): the store's reading of what they
// hold, every load, the freshness and age readings, the purge, and saves on top of the
// damaged file.
int data_files(const std::uint8_t* data, std::size_t size);
// preferences.json: video_page_size() and set_video_page_size().
int preferences(const std::uint8_t* data, std::size_t size);
// auth_cache.json: load_creds() (a refresh meets the closed port) and the authorized-user reader.
int auth_cache(const std::uint8_t* data, std::size_t size);
// client_secret.json: the client-file discovery and the flow's reading of the configuration.
int client_secret(const std::uint8_t* data, std::size_t size);
// The bodies the client parses (first byte picks the answer): channels, playlistItems,
// videos, reports (subscribers, channel days, video days), an error body, a token answer.
int api_answers(const std::uint8_t* data, std::size_t size);
// The two caches the views read (split at the first NUL byte: channel cache, then the
// recent-videos cache), normalized and fed to the channel, video and strategy engines and
// to the report.
int engines(const std::uint8_t* data, std::size_t size);
// The head of the request the loopback listener receives from the browser.
int oauth_redirect(const std::uint8_t* data, std::size_t size);

}  // namespace kavro::fuzz
