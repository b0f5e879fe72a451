#pragma once
// The directory that stands for the Windows directory (where S9327.ini lives):
// $KORLIN_WINDIR, else $XDG_CONFIG_HOME/korlin, else ~/.config/korlin.
#include <filesystem>

namespace korlin {

// create: make the directory when it is missing (the program writes there at exit).
std::filesystem::path windowsDirectory(bool create);

} // namespace korlin
