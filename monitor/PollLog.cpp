// SPDX-License-Identifier: GPL-3.0-or-later
#include "PollLog.h"

namespace korlin {

void PollLog::start(const std::filesystem::path& path, std::vector<std::string> header)
{
    log_.emplace(path);
    header_ = std::move(header);
    path_ = path;
    rows_ = 0;
    error_.clear();
}

void PollLog::stop() { log_.reset(); }

bool PollLog::append(const PollSample& s)
{
    if (!log_)
        return false;
    if (!log_->append(header_, pollLogRow(s))) {
        error_ = log_->error();
        log_.reset();
        return false;
    }
    ++rows_;
    return true;
}

std::string PollLog::statusText() const
{
    const std::string name = path_.filename().string();
    if (log_)
        return "Журнал: " + name + ", строк " + std::to_string(rows_);
    if (!error_.empty())
        return "Журнал остановлен: " + name + ": " + error_;
    if (!path_.empty())
        return "Журнал закрыт: " + name + ", строк " + std::to_string(rows_);
    return {};
}

} // namespace korlin
