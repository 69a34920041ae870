#include "report/export_command.h"

#include <QDateTime>

#include "base/number_format.h"
#include "report/csv_export.h"
#include "report/report.h"
#include "store/cache_payload.h"

namespace kavro::report {

namespace {

constexpr const char* COMMAND = "kavro export";
constexpr const char* USAGE = "usage: kavro export --csv DIR";

std::string counted(std::size_t count, const char* one, const char* many)
{
    return base::format_int(static_cast<std::int64_t>(count)) + " " + (count == 1 ? one : many);
}

}  // namespace

ExportOptions parse_export_options(const std::vector<std::string>& args)
{
    ExportOptions options;
    bool have_dir = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string dir;
        if (arg == "--csv") {
            if (i + 1 >= args.size()) {
                throw UsageError(std::string(COMMAND) + ": --csv needs a folder (" + USAGE + ")");
            }
            dir = args[++i];
        } else if (arg.rfind("--csv=", 0) == 0) {
            dir = arg.substr(6);
        } else {
            throw UsageError(std::string(COMMAND) + ": unknown option '" + arg + "' (" + USAGE + ")");
        }
        if (dir.empty()) {
            throw UsageError(std::string(COMMAND) + ": --csv needs a folder (" + USAGE + ")");
        }
        options.csv_dir = dir;
        have_dir = true;
    }
    if (!have_dir) {
        throw UsageError(std::string(COMMAND) + ": nothing to export (" + USAGE + ")");
    }
    return options;
}

std::string export_csv(const std::filesystem::path& dir)
{
    const std::vector<CsvFile> files = build_csv_files(load_csv_inputs(QDateTime::currentDateTime()));
    write_csv_files(dir, files);
    return "Exported " + counted(files[0].rows, "video", "videos") + ", " +
           counted(files[1].rows, "channel day", "channel days") + ", " +
           counted(files[2].rows, "channel snapshot", "channel snapshots") + " and " +
           counted(files[3].rows, "video snapshot", "video snapshots") + " to " + dir.string();
}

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
        out << export_csv(options.csv_dir) << "\n";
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
