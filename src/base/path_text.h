#pragma once

#include <filesystem>

#include <QByteArray>
#include <QFile>
#include <QString>

namespace kavro::base {

// A path as the file name Qt's file classes take. path.string() is no such thing on Windows,
// where it is in the ANSI code page (and throws for names it cannot hold, such as a user
// folder in another script), while QString::fromStdString reads UTF-8.
inline QString path_to_qstring(const std::filesystem::path& path)
{
#ifdef _WIN32
    return QString::fromStdWString(path.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

}  // namespace kavro::base
