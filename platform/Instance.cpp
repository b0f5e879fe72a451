// SPDX-License-Identifier: GPL-3.0-or-later
#include "Instance.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korlin {

std::filesystem::path FileInstanceLock::defaultDirectory()
{
    if (const char* d = std::getenv("XDG_RUNTIME_DIR"); d && *d)
        return d;
    // Without a runtime directory: one of this user's own, so that another
    // user's Korlin neither blocks this one nor makes its lock name invalid.
    const std::filesystem::path dir = "/tmp/korlin-" + std::to_string(::getuid());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return "/tmp";
    struct stat st{};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return "/tmp"; // taken by someone else: the shared place, as before
    return dir;
}

LockResult FileInstanceLock::acquire(const std::string& name)
{
    const std::filesystem::path path = dir_ / name;
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return LockResult::InvalidName;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return LockResult::InvalidName;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? LockResult::AlreadyRunning : LockResult::InvalidName;
    }
    fd_ = fd; // kept open: the lock lasts as long as the process
    return LockResult::Acquired;
}

const std::vector<std::string>& ProcessAgent::processNames()
{
    static const std::vector<std::string> names{"Tavrel.exe", "Tavrel"};
    return names;
}

// A process that has ended and waits for its parent (state Z in its stat
// line, after the name in parentheses) has no window any more.
static bool isZombie(const std::filesystem::path& processDir)
{
    std::ifstream in(processDir / "stat");
    std::string line;
    if (!std::getline(in, line))
        return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

bool ProcessAgent::isRunning()
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(procDir_, ec)) {
        const std::string pid = entry.path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (isZombie(entry.path()))
            continue;
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        if (!std::getline(comm, name))
            continue;
        for (const auto& n : processNames())
            if (name == n)
                return true;
    }
    return false;
}

std::optional<std::filesystem::path> ProcessAgent::program() const
{
    std::string path = searchPath_;
    if (path.empty()) {
        const char* env = std::getenv("PATH");
        path = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
    }
    for (const auto& n : processNames()) {
        std::size_t from = 0;
        while (from <= path.size()) {
            const std::size_t colon = std::min(path.find(':', from), path.size());
            const std::string dir = path.substr(from, colon - from);
            const std::filesystem::path p = std::filesystem::path(dir.empty() ? "." : dir) / n;
            struct stat st{};
            if (::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0)
                return p;
            from = colon + 1;
        }
    }
    return std::nullopt;
}

bool ProcessAgent::startInPlace()
{
    // Only an executable file found on the path, and with execv: execvp would
    // run a file that is no program through /bin/sh, and Korlin could vanish
    // without saying that the agent did not start.
    const auto p = program();
    if (!p)
        return false;
    const std::string name = p->filename().string();
    char* argv[] = {const_cast<char*>(name.c_str()), nullptr};
    ::execv(p->c_str(), argv); // returns only on failure
    return false;
}

} // namespace korlin
