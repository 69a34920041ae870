#pragma once

#include <filesystem>

namespace kavro::base {

// True when something exists at `path` that is not a regular file once symbolic links are
// followed: a FIFO, a socket, a device, a directory, a dangling link. Opening a FIFO for
// writing blocks until someone reads it, so such a file is never opened, only reported.
bool is_unusable_file(const std::filesystem::path& path);

// When `path` itself is a symbolic link, removes the link (never what it points to) and
// returns true, so that the next write makes a regular file there instead of writing
// wherever the link leads. Links among the folders above are left alone: a data folder on
// another disk is the user's choice.
bool remove_symlink(const std::filesystem::path& path);

}  // namespace kavro::base
