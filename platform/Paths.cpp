#include "Paths.h"

#include <cstdlib>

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

} // namespace korlin
