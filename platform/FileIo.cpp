// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileIo.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korlin {

namespace fs = std::filesystem;

namespace {

std::string sizeText(uintmax_t n)
{
    if (n >= (uintmax_t(1) << 20))
        return std::to_string(n >> 20) + " MiB";
    if (n >= 1024)
        return std::to_string(n >> 10) + " KiB";
    return std::to_string(n) + " bytes";
}

std::string kindOf(mode_t m)
{
    if (S_ISFIFO(m))
        return "a FIFO";
    if (S_ISDIR(m))
        return "a directory";
    if (S_ISCHR(m) || S_ISBLK(m))
        return "a device";
    if (S_ISSOCK(m))
        return "a socket";
    return "not a plain file";
}

std::string kindOfRu(mode_t m)
{
    if (S_ISFIFO(m))
        return "канал FIFO";
    if (S_ISDIR(m))
        return "папка";
    if (S_ISCHR(m) || S_ISBLK(m))
        return "устройство";
    if (S_ISSOCK(m))
        return "сокет";
    return "не обычный файл";
}

} // namespace

std::string BoundedRead::reason(uintmax_t limit) const
{
    switch (fault) {
    case FileFault::None: return {};
    case FileFault::Missing: return "no such file";
    case FileFault::NotRegular: return "not a regular file (" + kindOf(mode_t(mode)) + ")";
    case FileFault::TooLarge: return "larger than " + sizeText(limit) + " (" + sizeText(size) + ")";
    case FileFault::Unreadable: return std::strerror(err);
    }
    return {};
}

std::string BoundedRead::reasonRu(uintmax_t limit) const
{
    switch (fault) {
    case FileFault::None: return {};
    case FileFault::Missing: return "файл не найден";
    case FileFault::NotRegular: return "это не файл (" + kindOfRu(mode_t(mode)) + ")";
    case FileFault::TooLarge: return "файл больше " + sizeText(limit) + " (" + sizeText(size) + ")";
    case FileFault::Unreadable: return std::strerror(err);
    }
    return {};
}

BoundedRead readFileHead(const fs::path& path, size_t n)
{
    BoundedRead r;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        r.fault = errno == ENOENT || errno == ENOTDIR ? FileFault::Missing : FileFault::Unreadable;
        r.err = errno;
        return r;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        r.fault = S_ISREG(st.st_mode) ? FileFault::Unreadable : FileFault::NotRegular;
        r.err = errno;
        r.mode = unsigned(st.st_mode);
        ::close(fd);
        return r;
    }
    r.size = uintmax_t(st.st_size);
    r.bytes.resize(n);
    size_t got = 0;
    while (got < n) {
        const ssize_t k = ::read(fd, r.bytes.data() + got, n - got);
        if (k < 0 && errno == EINTR)
            continue;
        if (k < 0) {
            r.fault = FileFault::Unreadable;
            r.err = errno;
            break;
        }
        if (k == 0)
            break;
        got += size_t(k);
    }
    ::close(fd);
    r.bytes.resize(r.ok() ? got : 0);
    return r;
}

BoundedRead readBoundedFile(const fs::path& path, uintmax_t limit)
{
    BoundedRead r;
    auto fail = [&](FileFault f, int err) {
        r.fault = f;
        r.err = err;
        r.bytes.clear();
        return r;
    };
    // O_NONBLOCK: opening a FIFO without a writer, or a tty, must not wait.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fail(errno == ENOENT || errno == ENOTDIR ? FileFault::Missing : FileFault::Unreadable, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(FileFault::Unreadable, err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        r.mode = unsigned(st.st_mode);
        return fail(FileFault::NotRegular, 0);
    }
    r.size = uintmax_t(st.st_size);
    if (r.size > limit) {
        ::close(fd);
        return fail(FileFault::TooLarge, 0);
    }
    // A file may grow while it is read: one byte past the bound tells.
    r.bytes.resize(size_t(limit < r.size + 4096 ? limit + 1 : r.size + 4096));
    size_t got = 0;
    while (got < r.bytes.size()) {
        const ssize_t n = ::read(fd, r.bytes.data() + got, r.bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return fail(FileFault::Unreadable, err);
        }
        if (n == 0)
            break;
        got += size_t(n);
        if (got == r.bytes.size() && got <= limit)
            r.bytes.resize(std::min<uintmax_t>(limit + 1, got * 2));
    }
    ::close(fd);
    r.bytes.resize(got);
    if (got > limit) {
        r.size = got;
        return fail(FileFault::TooLarge, 0);
    }
    return r;
}

std::string fileKindText(const fs::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return "missing";
    return S_ISREG(st.st_mode) ? "a regular file" : kindOf(st.st_mode);
}

// ---- writing ------------------------------------------------------------------

long SaveFileOps::write(int fd, const uint8_t* data, std::size_t n) { return long(::write(fd, data, n)); }
int SaveFileOps::fsync(int fd) { return ::fsync(fd); }
int SaveFileOps::rename(const char* from, const char* to) { return ::rename(from, to); }

namespace {

// Opens a fresh file beside target; its name starts with a dot so that file
// dialogs do not offer it should a crash leave it behind.
int openTemporary(const fs::path& target, fs::path& tmp)
{
    static std::atomic<unsigned> counter{0};
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name(1, '.');
        name += target.filename().string();
        name += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        tmp = dir / name;
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

int writeFileAtomically(const fs::path& path, std::span<const uint8_t> bytes, SaveFileOps* ops)
{
    SaveFileOps plain;
    if (!ops)
        ops = &plain;

    // Through symbolic links to the file they name (which need not exist
    // yet): the links stay, the file is replaced.
    fs::path target = path;
    std::error_code ec;
    for (int hops = 0; fs::is_symlink(target, ec); ++hops) {
        if (hops == 40)
            return ELOOP;
        const fs::path next = fs::read_symlink(target, ec);
        if (ec)
            return ec.value();
        target = next.is_absolute() ? next : target.parent_path() / next;
    }

    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    // Only a file is replaced: a FIFO, a device or a folder of that name stays.
    if (exists && !S_ISREG(old.st_mode))
        return S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
    // A file made read-only is not replaced, whoever we are (the rename would
    // replace it all the same, and root may write anything).
    if (exists && (!(old.st_mode & S_IWUSR) || ::access(target.c_str(), W_OK) != 0))
        return EACCES;

    fs::path tmp;
    const int fd = openTemporary(target, tmp);
    if (fd < 0)
        return errno;
    auto abandon = [&](int err) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return err;
    };
    // Keep the permissions of the file being replaced.
    if (exists)
        ::fchmod(fd, old.st_mode & 07777);

    std::size_t done = 0;
    while (done < bytes.size()) {
        const long n = ops->write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return abandon(n < 0 ? errno : EIO);
        done += std::size_t(n);
    }
    if (ops->fsync(fd) != 0)
        return abandon(errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return err;
    }
    if (ops->rename(tmp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return err;
    }
    // Make the rename itself durable; a folder that cannot be synced still
    // holds the complete new file.
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return 0;
}

std::string writeErrorText(int err)
{
    if (err == EINVAL)
        return "not a regular file";
    return std::strerror(err);
}

} // namespace korlin
