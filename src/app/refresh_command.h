#pragma once

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

// `kavro refresh [--load-more | --snapshot]`: the main window's refresh, or its load-more, without a
// window, for a timer or cron. Same requests, files, log records and error texts as the
// window's; at a terminal, progress lines on standard error and a one-line summary on standard
// output; from cron or a timer nothing on success and the error's one line on failure.
namespace kavro::app {

inline constexpr int REFRESH_EXIT_OK = 0;
inline constexpr int REFRESH_EXIT_FAILED = 1;
inline constexpr int REFRESH_EXIT_USAGE = 2;
inline constexpr int REFRESH_EXIT_NO_LOGIN = 3;
inline constexpr int REFRESH_EXIT_LOCKED = 4;

struct RefreshCommandOptions
{
    bool load_more = false;
    bool snapshot = false;  // --snapshot
    // Not options: whether someone watches. refresh_main sets them from the terminals.
    bool show_progress = true;
    bool show_summary = true;
};

class RefreshUsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The arguments after "refresh". Throws RefreshUsageError.
RefreshCommandOptions parse_refresh_options(const std::vector<std::string>& args);

// The refresh itself, with the saved login; the caller holds the folder lock, has set up
// logging and made the application object. Returns the exit status: 0, 1 after the error's
// one line, 3 when there is no usable saved login (no browser sign-in is ever started).
int run_refresh(const RefreshCommandOptions& options, std::ostream& out, std::ostream& err);

// The whole command from `main`: options, the folder lock (4 while a window holds it),
// logging, a windowless application object, then run_refresh.
int refresh_main(int argc, char** argv);

}  // namespace kavro::app
