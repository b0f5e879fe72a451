// SPDX-License-Identifier: GPL-3.0-or-later
#include "Paths.h"

#include <QCoreApplication>

#include <cstdlib>

#ifndef KORLIN_DATADIR
#define KORLIN_DATADIR "/usr/local/share/korlin"
#endif

namespace korlin {

std::filesystem::path windowsDirectory(bool create)
{
    std::filesystem::path dir;
    if (const char* w = std::getenv("KORLIN_WINDIR"); w && *w)
        dir = w;
    else if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
        dir = std::filesystem::path(x) / "korlin";
    else if (const char* h = std::getenv("HOME"); h && *h)
        dir = std::filesystem::path(h) / ".config" / "korlin";
    else
        dir = ".";
    if (create) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
    }
    return dir;
}

std::filesystem::path findDataFile(const std::filesystem::path& name, const std::filesystem::path& programDir,
                                   const std::filesystem::path& installedDir)
{
    if (name.empty() || name.is_absolute())
        return name;
    std::error_code ec;
    if (std::filesystem::exists(name, ec))
        return name;
    for (const std::filesystem::path& base : {programDir.empty() ? programDir : programDir / "..", installedDir}) {
        if (base.empty())
            continue;
        const std::filesystem::path candidate = (base / name).lexically_normal();
        if (std::filesystem::exists(candidate, ec))
            return candidate;
    }
    return name;
}

std::filesystem::path installedDataDirectory() { return KORLIN_DATADIR; }

std::filesystem::path findDataFile(const std::filesystem::path& name)
{
    // Without an application object there is no program directory to ask for.
    const std::filesystem::path programDir =
        QCoreApplication::instance() ? std::filesystem::path(QCoreApplication::applicationDirPath().toStdString())
                                     : std::filesystem::path();
    return findDataFile(name, programDir, installedDataDirectory());
}

} // namespace korlin
