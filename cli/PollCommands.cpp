// SPDX-License-Identifier: GPL-3.0-or-later
// The polls: the working channels of a page, native or over MODBUS (poll),
// the service channels (service), and all parameters once (params).  Each
// poll kind gives the schedule its exchange and its printing.
#include "Commands.h"
#include "PollKinds.h"
#include "PollSchedule.h"
#include "Session.h"

#include "BusProtocol.h"
#include "CsvLog.h"
#include "Format.h"
#include "Funci.h"
#include "ModbusChannels.h"
#include "PollSample.h"
#include "ServiceChannels.h"
#include "Setpoints.h"
#include "WorkingChannels.h"

#include <algorithm>

namespace korlin::cli {

namespace {

constexpr double kMinPeriodS = 2.0;
constexpr double kDefaultPeriodS = 6.0;
constexpr double kServicePeriodS = 2.0; // the window's cycle

// ---- options ----------------------------------------------------------------------------

struct PollOptions {
    PollPlan plan;
    int page = 1;
    std::vector<SetpointOption> setpoints;
    bool modbus = false;
};

// --count, --period or --csv at rest[i], into plan; false when it is none of them.
bool runOption(const std::vector<std::string>& rest, size_t& i, PollPlan& plan)
{
    if (auto c = optionValue(rest, i, "--count")) {
        const auto n = parseInteger(*c);
        if (!n || *n < 0)
            throw UsageError{"--count needs a number of polls (0: until interrupted)"};
        plan.count = *n;
    } else if (auto t = optionValue(rest, i, "--period")) {
        const auto sec = parseReal(*t, '.');
        if (!sec || *sec < kMinPeriodS || *sec > 86400.0)
            throw UsageError{"--period needs seconds, at least 2"};
        plan.periodS = *sec;
    } else if (auto f = optionValue(rest, i, "--csv")) {
        if (f->empty())
            throw UsageError{"--csv needs a file"};
        plan.csv = *f;
    } else {
        return false;
    }
    return true;
}

// MIN:MAX[:FROM-TO], the limits with a point or a comma.
SetpointOption parseSetpointOption(const std::string& text)
{
    const UsageError bad{"--setpoints needs MIN:MAX[:FROM-TO] with MIN <= MAX and channels 1..216 ('" + text + "')"};
    std::vector<std::string> parts;
    for (size_t from = 0;;) {
        const size_t colon = text.find(':', from);
        parts.push_back(text.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
        if (colon == std::string::npos)
            break;
        from = colon + 1;
    }
    if (parts.size() < 2 || parts.size() > 3)
        throw bad;
    auto real = [&](std::string t) {
        std::replace(t.begin(), t.end(), ',', '.');
        const auto v = parseReal(t, '.');
        if (!v)
            throw bad;
        return toSingle(*v);
    };
    SetpointOption o;
    o.min = real(parts[0]);
    o.max = real(parts[1]);
    if (parts.size() == 3) {
        const size_t dash = parts[2].find('-');
        const auto a = parseInteger(parts[2].substr(0, dash));
        const auto b = dash == std::string::npos ? a : parseInteger(parts[2].substr(dash + 1));
        if (!a || !b)
            throw bad;
        o.from = int(*a);
        o.to = int(*b);
    }
    if (o.min > o.max || o.from < 1 || o.to > kCountedChannels || o.from > o.to)
        throw bad;
    return o;
}

PollOptions parsePollOptions(const std::vector<std::string>& rest)
{
    PollOptions p;
    p.plan.periodS = kDefaultPeriodS;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (runOption(rest, i, p.plan))
            continue;
        if (auto v = optionValue(rest, i, "--page")) {
            if (*v != "1" && *v != "2")
                throw UsageError{"--page is 1 or 2"};
            p.page = *v == "1" ? 1 : 2;
        } else if (auto sp = optionValue(rest, i, "--setpoints")) {
            p.setpoints.push_back(parseSetpointOption(*sp));
        } else if (rest[i] == "--modbus") {
            p.modbus = true;
        } else if (rest[i] == "--strict") {
            p.plan.strict = true;
        } else {
            throw UsageError{"poll: unexpected argument '" + rest[i] + "'"};
        }
    }
    return p;
}

// The service views run under the time-outs the operation before them left:
// in the window, those of the start-up's program read or of a poll (a 500 ms
// read interval).  The line set up alone has the search's 17 ms, which a
// pause of the line cuts short: the poll's time-outs are installed first.
void workingTimeouts(Session& s) { setTimeouts(*s.link, timeouts::ProgramWrite); }



} // namespace

// ---- the commands ------------------------------------------------------------------------

int cmdPoll(Session& s)
{
    PollOptions p = parsePollOptions(s.opt.rest);
    const int addr = s.requireAddress();
    // The МИП found last over MODBUS (the settings say so) is polled over MODBUS.
    if (!p.modbus && !s.opt.address)
        p.modbus = settingsModbus(s.settingsDir());
    if (p.modbus && !p.setpoints.empty())
        throw UsageError{"--setpoints: the MODBUS view has no setpoint check"};
    if (!s.openLine())
        return ExitUsage;
    s.armStop();
    p.plan.address = addr;
    if (p.modbus)
        return runPollSchedule(s, p.plan, *makeModbusPoll(s, addr, p.page));
    const auto kind = makeNativePoll(s, addr, p.page, p.setpoints);
    kind->refresh();
    return runPollSchedule(s, p.plan, *kind);
}

int cmdService(Session& s)
{
    PollPlan plan;
    plan.periodS = kServicePeriodS;
    for (size_t i = 0; i < s.opt.rest.size(); ++i) {
        if (s.opt.rest[i] == "--strict")
            plan.strict = true;
        else if (!runOption(s.opt.rest, i, plan))
            throw UsageError{"service: unexpected argument '" + s.opt.rest[i] + "'"};
    }
    const int addr = s.requireAddress();
    if (!s.openLine())
        return ExitUsage;
    workingTimeouts(s);
    s.armStop();
    plan.address = addr;
    return runPollSchedule(s, plan, *makeServicePoll(s, addr));
}

int cmdParams(Session& s)
{
    expectArgs(s.opt, 0, "");
    const int addr = s.requireAddress();
    if (!s.openLine())
        return ExitUsage;
    workingTimeouts(s);
    const ReadOutcome r = allParameters(*s.link, bus::addressByte(addr), *s.SluBuf);
    s.checkPort();
    if (r.received == 0) {
        s.error("no answer from the МИП at address " + std::to_string(addr));
        return ExitDevice;
    }
    // A record that did not come whole, or cannot be trusted, is "?", never 0.
    const ServiceAnswerAudit a = auditServiceAnswer(r.received, r.lineErrors, slu::kRecords);
    const auto windows = decodeAllParameters(*s.SluBuf, '.');
    for (size_t k = 0; k < windows.size(); ++k)
        s.env.out << (a.trusted[k] ? windows[k].text + (windows[k].turnsRed ? "  *" : "") : std::string("?")) << '\n';
    if (a.untrustedShown == 0)
        return ExitOk;
    s.error(serviceNote(a, r, slu::kRecords, " of " + std::to_string(slu::kRecords) + " parameters not from this answer"));
    return ExitUntrusted;
}

} // namespace korlin::cli
