/*
 * Keeps one process-wide suffix and appends it to each title built here; titles built earlier keep
 * their old text.
 */
#include "app/window_title.h"

namespace kavro::app {

namespace {

QString& suffix_slot()
{
    static QString suffix;
    return suffix;
}

}  // namespace

void set_window_title_suffix(const QString& suffix) { suffix_slot() = suffix; }

QString window_title_suffix() { return suffix_slot(); }

QString window_title(const QString& title) { return title + suffix_slot(); }

}  // namespace kavro::app
