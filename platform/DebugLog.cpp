// SPDX-License-Identifier: GPL-3.0-or-later
#include "DebugLog.h"

#include "Cp1251.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

namespace korlin {

std::string DebugLog::compose(std::string_view format, std::string_view arg)
{
    std::string out(format);
    const size_t at = out.find("%s");
    if (at != std::string::npos)
        out.replace(at, 2, arg);
    return out;
}

void FileDebugLog::LogMessage(std::string_view format, std::string_view arg)
{
    std::string bytes;
    for (char c : toCp1251(compose(format, arg))) {
        if (c == '\n')
            bytes += '\r';
        bytes += c;
    }
    // Not blocking: a FIFO without a reader (or a terminal) in the log's place
    // must not stop the program; only a regular file is written.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    // Others may read the file, but not write into it while a message goes in.
    // A file another writer holds loses this message: the log never waits.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    ::close(fd);
}

} // namespace korlin
