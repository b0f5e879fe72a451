// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A Windows profile (INI) file in Windows-1251: "[section]" lines and
// "key=value" lines, CR LF line ends.  Names are matched without regard to
// letter case (Latin and Cyrillic), as the Windows profile functions do.
// Sections and keys stay in the order they were first written; a new section
// goes to the end of the file, a new key to the end of its section.
//
// The file is read once, at the first read or write after construction or
// reload(), and written once, by flush(): an operation of many keys costs one
// read and one write whatever the file's size.  The write goes to a temporary
// file beside it, synced and renamed over it, so a failed write never leaves
// half a file.  A file that is not a regular file, or larger than kLimit, is
// not read (unreadable() says why) and is never replaced.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korlin {

class ProfileFile {
public:
    static constexpr uintmax_t kLimit = 1 << 20;

    explicit ProfileFile(std::filesystem::path path) : path_(std::move(path)) {}

    const std::filesystem::path& path() const { return path_; }
    // The file is there as a regular file.
    bool exists() const;
    // Forget what was read: the next read looks at the file again.  Changes
    // not yet flushed are dropped.
    void reload() const;
    // Why the file could not be read (Russian, for the windows), empty when it
    // was read or is missing.
    std::string unreadable() const;
    // The same in English, for the command line.
    std::string unreadableEn() const;

    // Texts are UTF-8 on this side.  A missing file, section or key gives nothing.
    std::optional<std::string> read(std::string_view section, std::string_view key) const;
    // Changes the key in memory; flush() writes it.
    bool write(std::string_view section, std::string_view key, std::string_view value);
    // Writes the changes since the last flush, if any.  False when the file
    // could not be written; lastError() then says why and the changes are kept.
    bool flush();
    bool dirty() const { return dirty_; }

    const std::string& lastError() const { return lastError_; }
    // Reads of the file so far (the cost a test can count).
    int fileReads() const { return fileReads_; }

private:
    void load() const;

    std::filesystem::path path_;
    mutable bool loaded_ = false;
    mutable std::vector<std::string> lines_; // Windows-1251, without line ends
    mutable std::string unreadable_, unreadableEn_;
    mutable bool refused_ = false; // there but not readable: never replaced
    mutable int fileReads_ = 0;
    bool dirty_ = false;
    std::string lastError_;
};

} // namespace korlin
