// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's CSV log of the working-channel polls: started and stopped by
// the user, a row per poll written (and on disk) before the next poll, in
// korlin-cli's format (see PollSample.h for the columns).
#include "CsvLog.h"
#include "PollSample.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korlin {

class PollLog {
public:
    // Starts logging into path with this header (written with the first row
    // when the file is new or empty; an existing log is appended to).
    void start(const std::filesystem::path& path, std::vector<std::string> header);
    void stop();
    bool active() const { return log_.has_value(); }
    // Writes one row; on failure the log stops and error() says why.
    bool append(const PollSample& s);

    long long rows() const { return rows_; }
    const std::string& error() const { return error_; }
    std::filesystem::path path() const { return path_; }
    // For the status bar: "Журнал: poll.csv, строк 12", "Журнал остановлен: ...", "".
    std::string statusText() const;

private:
    std::optional<CsvLog> log_;
    std::vector<std::string> header_;
    std::filesystem::path path_;
    long long rows_ = 0;
    std::string error_;
};

} // namespace korlin
