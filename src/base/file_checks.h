#pragma once

#include <filesystem>

namespace kavro::base {

// True when something exists at `path` that is not a regular file once symbolic links are
// followed: a FIFO, a socket, a device, a directory, a dangling link. Opening a FIFO for
// writing blocks until someone reads it, so such a file is never opened, only reported.
bool is_unusable_file(const std::filesystem::path& path);

}  // namespace kavro::base
