// SPDX-License-Identifier: GPL-3.0-or-later
#include "PollSchedule.h"

#include "Session.h"

#include "CsvLog.h"

#include <algorithm>
#include <cmath>

namespace korlin::cli {

namespace {

// Sleeps until the clock reaches untilUs, in short steps so that an interrupt
// ends the wait soon.  False when a stop was requested.
bool waitUntil(Session& s, int64_t untilUs)
{
    for (;;) {
        if (s.stopRequested())
            return false;
        const int64_t left = untilUs - s.env.clock.nowUs();
        if (left <= 0)
            return true;
        s.env.clock.sleepMs(std::max<int64_t>(1, std::min<int64_t>(200, (left + 999) / 1000)));
    }
}

// One poll's exchange.  A lost port ends the run, or with --reconnect is
// waited for and the poll made again; nothing when the run is to end (an
// interruption cut the exchange, or came while waiting for the port).
std::optional<ReadOutcome> exchangeKeepingThePort(Session& s, PollKind& kind, long long i)
{
    try {
        const ReadOutcome r = kind.exchange(i);
        s.checkPort();
        return r;
    } catch (const Interrupted&) {
        return std::nullopt; // the poll in progress is dropped, the run ends with those made
    } catch (const PortLost& lost) {
        if (!s.opt.reconnect)
            throw;
        if (!s.awaitPort(lost.text))
            return std::nullopt;
        try {
            const ReadOutcome r = kind.exchange(i); // the same poll again on the port that is back
            s.checkPort();
            return r;
        } catch (const Interrupted&) {
            return std::nullopt;
        }
    }
}

const SensorTables kNoTables{};

} // namespace

std::span<const int32_t, rab::kSensorClassSize> PollKind::sensorClasses() const { return kNoTables.sensor_class; }

PollRun::PollRun(Session& s, const PollPlan& plan, PollKind& kind) : s_(s), plan_(plan), kind_(kind)
{
    if (plan.csv) {
        csv_.emplace(s.resolve(*plan.csv));
        header_ = kind.csvHeader();
    }
}

std::optional<PollOutcome> PollRun::poll(long long i)
{
    const std::optional<ReadOutcome> r = exchangeKeepingThePort(s_, kind_, i);
    if (!r)
        return std::nullopt;
    PollOutcome o;
    o.r = *r;
    const Clock::Moment m = s_.env.clock.localMoment();
    o.when = m.time;
    o.whenMs = m.ms;
    o.findings = kind_.show(i, o.r, o.when);
    ++done_;
    const std::string poll = "poll " + std::to_string(i + 1) + ": ";
    if (o.r.received == 0) {
        s_.error(poll + "no answer from the МИП at address " + std::to_string(plan_.address));
    } else {
        ++answered_;
        for (const std::string& note : o.findings.notes)
            s_.error(poll + note);
        const PollFindings& f = o.findings;
        untrustedPolls_ += f.untrusted();
        shortOnes_ += f.isShort;
        garbled_ += f.garbled;
        outOfOrder_ += f.outOfOrder;
    }
    if (csv_ && !csv_->append(header_, kind_.csvRow(o.r, o.when))) {
        s_.error("cannot write " + *plan_.csv + ": " + csv_->error());
        o.csvFailed = true;
    }
    return o;
}

// The untrusted answers told once, and the exit status.
int PollRun::finish()
{
    if (untrustedPolls_ > 0)
        s_.error(std::to_string(untrustedPolls_) + " of " + std::to_string(answered_) +
                 " answers not to be trusted (short " + std::to_string(shortOnes_) + ", garbled " +
                 std::to_string(garbled_) + ", out of order " + std::to_string(outOfOrder_) +
                 "); their channels are marked \"?\" and left empty in the CSV");
    if (done_ > 0 && answered_ == 0)
        return ExitDevice;
    // Answers came, and not one of them could be trusted: nothing was measured.
    if (answered_ > 0 && untrustedPolls_ == answered_)
        return ExitUntrusted;
    return plan_.strict && untrustedPolls_ > 0 ? ExitUntrusted : ExitOk;
}

int runPollSchedule(Session& s, const PollPlan& plan, PollKind& kind)
{
    PollRun run(s, plan, kind);
    const int64_t periodUs = std::llround(plan.periodS * 1e6);
    const int64_t startUs = s.env.clock.nowUs();
    for (long long i = 0; plan.count == 0 || i < plan.count; ++i) {
        if (i > 0 && !waitUntil(s, startUs + i * periodUs))
            break;
        if (s.stopRequested())
            break;
        const std::optional<PollOutcome> o = run.poll(i);
        if (!o)
            break;
        if (o->csvFailed)
            return ExitUsage;
    }
    return run.finish();
}

} // namespace korlin::cli
