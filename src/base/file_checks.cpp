/*
 * Examines what sits at a path through error-code filesystem calls, so that lookup failures become
 * return values instead of exceptions.
 */
#include "base/file_checks.h"

#include <system_error>

namespace kavro::base {

bool is_unusable_file(const std::filesystem::path& path)
{
    std::error_code ec;
    const auto link = std::filesystem::symlink_status(path, ec);
    if (ec || !std::filesystem::exists(link)) {
        return false;
    }
    // status() follows the link, so a dangling one comes back as not found and counts as unusable.
    return !std::filesystem::is_regular_file(std::filesystem::status(path, ec));
}

bool remove_symlink(const std::filesystem::path& path)
{
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)) || ec) {
        return false;
    }
    // remove() on a link removes the link itself.
    return std::filesystem::remove(path, ec) && !ec;
}

}  // namespace kavro::base
