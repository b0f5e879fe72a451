// SPDX-License-Identifier: GPL-3.0-or-later
#include "CsvLog.h"

#include "FileIo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korlin {

std::string csvField(std::string_view s)
{
    const bool blankEdge = !s.empty() && (s.front() == ' ' || s.back() == ' ' || s.front() == '\t' || s.back() == '\t');
    if (!blankEdge && s.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(s);
    std::string q = "\"";
    for (const char c : s) {
        if (c == '"')
            q += '"';
        q += c;
    }
    q += '"';
    return q;
}

std::string csvRow(const std::vector<std::string>& fields)
{
    std::string row;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            row += ',';
        row += csvField(fields[i]);
    }
    row += '\n';
    return row;
}

std::string isoTime(const DateTime& t)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return buf;
}

namespace {

std::string_view trim(std::string_view s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

bool isNumber(std::string_view s)
{
    if (!s.empty() && s.front() == '-')
        s.remove_prefix(1);
    bool digit = false;
    for (const char c : s) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c != '.' && c != ',')
            return false;
    }
    return digit;
}

} // namespace

std::string_view classUnit(int sensorClass)
{
    switch (sensorClass) {
    case 1: return "mA";
    case 2: return "C";
    case 3: return "B";
    case 4: return "mB";
    default: return {};
    }
}

std::string channelCell(std::string_view windowText)
{
    size_t i = 0;
    while (i < windowText.size() && windowText[i] >= '0' && windowText[i] <= '9')
        ++i;
    std::string_view rest = trim(windowText.substr(i));
    // A setpoint's trip count after five spaces is no part of the value.
    if (const size_t five = rest.rfind("     "); five != std::string_view::npos) {
        const std::string_view count = rest.substr(five + 5);
        if (!count.empty() && count.find_first_not_of("0123456789") == std::string_view::npos)
            rest = trim(rest.substr(0, five));
    }
    // A measurement: the value, three spaces and the unit.
    if (const size_t gap = rest.rfind("   "); gap != std::string_view::npos) {
        const std::string_view value = trim(rest.substr(0, gap));
        const std::string_view unit = trim(rest.substr(gap));
        for (const int c : {1, 2, 3, 4})
            if (unit == classUnit(c) && isNumber(value))
                return std::string(value);
    }
    return std::string(rest);
}

bool CsvLog::append(const std::vector<std::string>& header, const std::vector<std::string>& row)
{
    struct stat st {};
    const bool there = ::stat(path_.c_str(), &st) == 0;
    if (!there || (S_ISREG(st.st_mode) && st.st_size == 0)) {
        // A new log is made whole, header and first row, or not at all.
        const std::string text = csvRow(header) + csvRow(row);
        if (const int err = writeFileAtomically(path_, text); err != 0) {
            error_ = writeErrorText(err);
            return false;
        }
        return true;
    }
    // An existing log, or a pipe or terminal the user named: appended to.  A
    // FIFO without a reader fails at once instead of blocking the poll.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error_ = std::strerror(errno);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    struct stat before {};
    const bool regular = ::fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
    const std::string text = csvRow(row);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error_ = std::strerror(n < 0 ? errno : EIO);
            // No half row is left behind (a full disk): the log ends where it did.
            if (regular && done > 0 && ::ftruncate(fd, before.st_size) != 0)
                error_ += ", and the part of the row written could not be taken back";
            ::close(fd);
            return false;
        }
        done += size_t(n);
    }
    if (::close(fd) != 0) {
        error_ = std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace korlin
