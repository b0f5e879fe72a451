// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The directory that stands for the Windows directory (where S9327.ini lives):
// $KORLIN_WINDIR, else $XDG_CONFIG_HOME/korlin, else ~/.config/korlin.
// And where the data that comes with Korlin (the help, the thermocouple
// tables) is found.
#include <filesystem>

namespace korlin {

// create: make the directory when it is missing (the program writes there at exit).
std::filesystem::path windowsDirectory(bool create);

// A data file named relatively, as the menus name it ("Help9327/S9327.html",
// "Help9327/Tabl/emfk_c.pdf"), looked for in order: the working directory;
// the build tree of the running program (programDir/.., so build/Help9327 for
// build/app/korlin); the installed data directory.  The first place where it
// exists wins; an absolute name, or one found nowhere, comes back unchanged
// (the caller then sees it is missing).
std::filesystem::path findDataFile(const std::filesystem::path& name, const std::filesystem::path& programDir,
                                   const std::filesystem::path& installedDir);
// The same for this process: the running program's directory and the data
// directory Korlin was built to be installed with (/usr/share/korlin).
std::filesystem::path findDataFile(const std::filesystem::path& name);
// That installed data directory.
std::filesystem::path installedDataDirectory();

} // namespace korlin
