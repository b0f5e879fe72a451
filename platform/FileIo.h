// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading and writing the files the tools use, without ever hanging on a file
// that is not a file or losing the one being replaced.
//
// A read opens without blocking (a FIFO with no writer, a serial device), takes
// only regular files, and refuses one longer than the caller's bound before
// reading it.  A write goes to a temporary file beside the target, is flushed
// to disk, renamed over the target and the folder synced: the target holds the
// old bytes or the new ones, never a part of either.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace korlin {

enum class FileFault { None, Missing, NotRegular, TooLarge, Unreadable };

struct BoundedRead {
    FileFault fault = FileFault::None;
    int err = 0;           // errno of a Missing or Unreadable file
    uintmax_t size = 0;    // the file's size (also of one TooLarge)
    unsigned mode = 0;     // st_mode of one NotRegular
    std::string bytes;     // the contents when fault is None
    bool ok() const { return fault == FileFault::None; }
    // "no such file", "not a regular file (a FIFO)", "larger than 1 MiB (66 MiB)", the system's reason.
    std::string reason(uintmax_t limit) const;
    // The same in Russian, for the windows.
    std::string reasonRu(uintmax_t limit) const;
};

BoundedRead readBoundedFile(const std::filesystem::path& path, uintmax_t limit);
// The first n bytes at most of a regular file, whatever its size.
BoundedRead readFileHead(const std::filesystem::path& path, size_t n);

// What an existing path is, for messages: "a FIFO", "a directory", "a device"...
std::string fileKindText(const std::filesystem::path& path);

// The file operations a write uses, replaceable to simulate failures.
struct SaveFileOps {
    virtual ~SaveFileOps() = default;
    virtual long write(int fd, const uint8_t* data, std::size_t n);
    virtual int fsync(int fd);
    virtual int rename(const char* from, const char* to);
};

// 0 when written, else the errno of the failure.  A symbolic link as target is
// followed (the link stays, the file it names is replaced).  An existing target
// that is not a regular file is refused (EINVAL), as is a regular file without
// write permission for its owner or for us (EACCES).  The new file keeps the
// old file's permissions.
int writeFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes, SaveFileOps* ops = nullptr);
inline int writeFileAtomically(const std::filesystem::path& path, std::string_view text, SaveFileOps* ops = nullptr)
{
    return writeFileAtomically(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), ops);
}
// The reason of a writeFileAtomically failure.
std::string writeErrorText(int err);

} // namespace korlin
