/*
 * Turns the arguments of `kavro export` into files and one summary line for each kind of output.
 * run_export parses everything first, so a bad option is reported before a folder is touched, then
 * writes the CSV files and after them the JSON histories, for whichever folders were named. The
 * caches pass through memory as whole files, while the snapshot histories are streamed, and the
 * row counts the streams return feed the summaries. Failures travel up as exceptions, and
 * run_export turns the two kinds it catches into exit statuses.
 */
#include "report/export_command.h"

#include <QDateTime>

#include "base/number_format.h"
#include "presenters/watch_time_view_model.h"
#include "report/csv_export.h"
#include "report/report.h"
#include "store/cache_payload.h"
#include "store/data_manager.h"
#include "store/history_database.h"

namespace kavro::report {

namespace {

constexpr const char* COMMAND = "kavro export";
constexpr const char* USAGE = "usage: kavro export --csv DIR [--json DIR]";

// The singular is for exactly 1: a count of 1 ends in "video", and 0 or 2 in "videos".
std::string counted(std::size_t count, const char* one, const char* many)
{
    return base::format_int(static_cast<std::int64_t>(count)) + " " + (count == 1 ? one : many);
}

}  // namespace

// Takes `--csv DIR` and `--csv=DIR` alike, in any order. Options that come back name at least one
// folder, so run_export has something to write.
ExportOptions parse_export_options(const std::vector<std::string>& args)
{
    ExportOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string option;
        std::string dir;
        for (const char* name : {"--csv", "--json"}) {
            const std::string with_value = std::string(name) + "=";
            if (arg == name) {
                if (i + 1 >= args.size()) {
                    throw UsageError(std::string(COMMAND) + ": " + name + " needs a folder (" + USAGE + ")");
                }
                option = name;
                // `arg` stays bound to the option after the index moves on, so the pass for the
                // other name cannot take the folder for an option.
                dir = args[++i];
                // `--csv --json`: an option is not a folder.
                if (dir.rfind("--", 0) == 0) {
                    throw UsageError(std::string(COMMAND) + ": " + name + " needs a folder (" + USAGE + ")");
                }
            } else if (arg.rfind(with_value, 0) == 0) {
                option = name;
                dir = arg.substr(with_value.size());
            }
        }
        // Tested before the empty folder, because an argument that matched neither name leaves
        // `dir` empty too.
        if (option.empty()) {
            throw UsageError(std::string(COMMAND) + ": unknown option '" + arg + "' (" + USAGE + ")");
        }
        // Catches `--csv=` and an empty argument after `--csv`. With empty folders refused here, a
        // target that is not empty below means the option was already given.
        if (dir.empty()) {
            throw UsageError(std::string(COMMAND) + ": " + option + " needs a folder (" + USAGE + ")");
        }
        auto& target = option == "--csv" ? options.csv_dir : options.json_dir;
        if (!target.empty()) {
            throw UsageError(std::string(COMMAND) + ": " + option + " is given twice (" + USAGE + ")");
        }
        target = dir;
    }
    if (options.csv_dir.empty() && options.json_dir.empty()) {
        throw UsageError(std::string(COMMAND) + ": nothing to export (" + USAGE + ")");
    }
    return options;
}

std::string export_csv(const std::filesystem::path& dir)
{
    // The caches are small and held whole; the histories go from the store to the files row by row.
    CsvInputs inputs;
    inputs.now = QDateTime::currentDateTime();
    inputs.channel_cache = store::load_channel_28d_cache();
    inputs.recent_videos_cache = store::load_recent_videos_cache();
    inputs.channel_year_cache = store::load_channel_year_cache();
    // Needs channel_cache, so it comes after that load.
    inputs.channel_days = presenters::stored_days_for_milestones(inputs.channel_cache);
    const std::vector<CsvFile> files = build_csv_files(inputs);
    // The histories are streamed below, not taken from the files built whole.
    std::vector<CsvFile> whole;
    for (const CsvFile& file : files) {
        if (file.name != CHANNEL_HISTORY_CSV && file.name != VIDEO_HISTORY_CSV) {
            whole.push_back(file);
        }
    }
    whole.push_back(channel_lifetime_days_file(store::stored_channel_days()));
    // Creates the folder when needed, so it runs before the two streams into the same folder.
    write_csv_files(dir, whole);
    const std::size_t channel_snapshots = stream_channel_history_csv(dir);
    const std::size_t video_snapshots = stream_video_history_csv(dir);
    // The first two counts go by position: build_csv_files puts videos.csv first and
    // channel_days.csv second, and a change of that order would mislabel them. The snapshot counts
    // come from the streams, since the histories in `inputs` were left empty.
    return "Exported " + counted(files[0].rows, "video", "videos") + ", " +
           counted(files[1].rows, "channel day", "channel days") + ", " +
           counted(channel_snapshots, "channel snapshot", "channel snapshots") + " and " +
           counted(video_snapshots, "video snapshot", "video snapshots") + " to " + dir.string();
}

std::string export_history_json(const std::filesystem::path& dir)
{
    const std::size_t channel_snapshots = stream_channel_history_json(dir);
    const std::size_t video_snapshots = stream_video_history_json(dir);
    return "Exported " + counted(channel_snapshots, "channel snapshot", "channel snapshots") + " and " +
           counted(video_snapshots, "video snapshot", "video snapshots") + " as JSON to " + dir.string();
}

// Each summary is printed as soon as its half is done, so when the JSON half fails the status is 1
// although the CSV line is already on `out`. Exceptions other than the two caught here pass to the
// caller.
int run_export(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    ExportOptions options;
    try {
        options = parse_export_options(args);
    } catch (const UsageError& error) {
        err << error.what() << "\n";
        return 2;
    }
    try {
        if (!options.csv_dir.empty()) {
            out << export_csv(options.csv_dir) << "\n";
        }
        if (!options.json_dir.empty()) {
            out << export_history_json(options.json_dir) << "\n";
        }
    } catch (const ExportError& error) {
        std::string message = error.what();
        // One line, whatever the system's reason text holds.
        for (char& c : message) {
            if (c == '\n' || c == '\r') {
                c = ' ';
            }
        }
        err << COMMAND << ": " << message << "\n";
        return 1;
    }
    out.flush();
    return 0;
}

}  // namespace kavro::report
