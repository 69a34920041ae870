#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

// `kavro export --csv DIR [--json DIR]`: the caches and histories as spreadsheet files, and the
// histories as the JSON files earlier versions kept, without a window, a sign-in or the network.
// It reads the per-user directory and writes only into the folders named.
namespace kavro::report {

struct ExportOptions
{
    std::filesystem::path csv_dir;   // empty: no CSV files
    std::filesystem::path json_dir;  // empty: no JSON histories
};

// The arguments after "export". Throws UsageError.
ExportOptions parse_export_options(const std::vector<std::string>& args);

// "Exported 12 videos, 28 channel days, 40 channel snapshots and 312 video snapshots to DIR"
// after writing the files, from the caches as they are now. Throws ExportError.
std::string export_csv(const std::filesystem::path& dir);

// Runs the command on the arguments after "export"; returns the exit status: 0, 1 after a
// one-line message on `err` when the folder cannot be written, 2 for a bad option.
// "Exported 40 channel snapshots and 312 video snapshots as JSON to DIR" after writing
// channel_history.json and video_history.json into DIR. Throws ExportError.
std::string export_history_json(const std::filesystem::path& dir);

int run_export(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kavro::report
