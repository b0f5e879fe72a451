// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProfileFile.h"

#include "Cp1251.h"
#include "FileIo.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace korlin {
namespace {

unsigned char foldCase(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    if (c >= 0xC0 && c <= 0xDF) // А..Я -> а..я
        return c + 32;
    if (c == 0xA8) // Ё
        return 0xB8;
    return c;
}

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (foldCase(a[i]) != foldCase(b[i]))
            return false;
    return true;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The lines of a file's text, without their line ends.
std::vector<std::string> splitLines(std::string_view text)
{
    std::vector<std::string> lines;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
        if (nl == std::string_view::npos)
            break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

bool isSection(std::string_view line, std::string_view* name)
{
    line = trim(line);
    if (line.size() < 2 || line.front() != '[')
        return false;
    const size_t close = line.find(']');
    if (close == std::string_view::npos)
        return false;
    *name = trim(line.substr(1, close - 1));
    return true;
}

bool isKey(std::string_view line, std::string_view key, std::string_view* value)
{
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos || !sameName(trim(line.substr(0, eq)), key))
        return false;
    *value = trim(line.substr(eq + 1));
    return true;
}

} // namespace

bool ProfileFile::exists() const
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path_, ec);
}

void ProfileFile::reload() const
{
    loaded_ = false;
    lines_.clear();
    unreadable_.clear();
    unreadableEn_.clear();
    refused_ = false;
}

void ProfileFile::load() const
{
    if (loaded_)
        return;
    loaded_ = true;
    ++fileReads_;
    const BoundedRead in = readBoundedFile(path_, kLimit);
    if (in.ok()) {
        lines_ = splitLines(in.bytes);
    } else if (in.fault != FileFault::Missing) {
        refused_ = true;
        unreadable_ = in.reasonRu(kLimit);
        unreadableEn_ = in.reason(kLimit);
    }
}

std::string ProfileFile::unreadable() const
{
    load();
    return unreadable_;
}

std::string ProfileFile::unreadableEn() const
{
    load();
    return unreadableEn_;
}

std::optional<std::string> ProfileFile::read(std::string_view section, std::string_view key) const
{
    load();
    const std::string sec = toCp1251(section), k = toCp1251(key);
    bool inSection = false;
    for (const auto& line : lines_) {
        std::string_view name, value;
        if (isSection(line, &name)) {
            inSection = sameName(name, sec);
        } else if (inSection && isKey(line, k, &value)) {
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            return fromCp1251(value);
        }
    }
    return std::nullopt;
}

bool ProfileFile::write(std::string_view section, std::string_view key, std::string_view value)
{
    load();
    std::vector<std::string>& lines = lines_;
    const std::string sec = toCp1251(section), k = toCp1251(key), v = toCp1251(value);
    const std::string newLine = k + "=" + v;

    // Find the section, and in it the key or the place after its last line.
    size_t secStart = lines.size(), insertAt = lines.size();
    bool inSection = false, done = false;
    for (size_t i = 0; i < lines.size() && !done; ++i) {
        std::string_view name, old;
        if (isSection(lines[i], &name)) {
            if (inSection)
                break;
            if (sameName(name, sec)) {
                inSection = true;
                secStart = i;
                insertAt = i + 1;
            }
        } else if (inSection) {
            if (isKey(lines[i], k, &old)) {
                // The key keeps the spelling it has in the file.
                lines[i] = std::string(trim(std::string_view(lines[i]).substr(0, lines[i].find('=')))) + "=" + v;
                done = true;
            } else if (!trim(lines[i]).empty()) {
                insertAt = i + 1;
            }
        }
    }
    if (!done) {
        if (secStart == lines.size()) {
            lines.push_back("[" + sec + "]");
            lines.push_back(newLine);
        } else {
            lines.insert(lines.begin() + std::ptrdiff_t(insertAt), newLine);
        }
    }
    dirty_ = true;
    return true;
}

bool ProfileFile::flush()
{
    if (!dirty_)
        return true;
    if (refused_) {
        // What is there was not read: replacing it would lose it.
        lastError_ = unreadable_;
        return false;
    }
    std::string text;
    for (const auto& line : lines_)
        text += line + "\r\n";
    if (const int err = writeFileAtomically(path_, text); err != 0) {
        lastError_ = writeErrorText(err);
        return false;
    }
    dirty_ = false;
    lastError_.clear();
    return true;
}

} // namespace korlin
