#include "PollSchedule.h"

#include "Session.h"

#include "CsvLog.h"

#include <algorithm>
#include <cmath>

namespace korlin::cli {

namespace {

// Polls whose answers could not be trusted, by kind (a poll may be of several).
struct Untrusted {
    long long polls = 0, shortOnes = 0, garbled = 0, outOfOrder = 0;
    void count(const PollFindings& f)
    {
        polls += f.untrusted();
        shortOnes += f.isShort;
        garbled += f.garbled;
        outOfOrder += f.outOfOrder;
    }
};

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

// The end of a run: the untrusted answers told once, and the exit status.
int runExit(Session& s, long long done, long long answered, const Untrusted& u, bool strict)
{
    if (u.polls > 0)
        s.error(std::to_string(u.polls) + " of " + std::to_string(answered) + " answers not to be trusted (short " +
                std::to_string(u.shortOnes) + ", garbled " + std::to_string(u.garbled) + ", out of order " +
                std::to_string(u.outOfOrder) + "); their channels are marked \"?\" and left empty in the CSV");
    if (done > 0 && answered == 0)
        return ExitDevice;
    // Answers came, and not one of them could be trusted: nothing was measured.
    if (answered > 0 && u.polls == answered)
        return ExitUntrusted;
    return strict && u.polls > 0 ? ExitUntrusted : ExitOk;
}

} // namespace

int runPollSchedule(Session& s, const PollPlan& plan, PollKind& kind)
{
    std::optional<CsvLog> csv;
    std::vector<std::string> header;
    if (plan.csv) {
        csv.emplace(s.resolve(*plan.csv));
        header = kind.csvHeader();
    }
    const int64_t periodUs = std::llround(plan.periodS * 1e6);
    const int64_t startUs = s.env.clock.nowUs();
    long long answered = 0, done = 0;
    Untrusted untrusted;
    for (long long i = 0; plan.count == 0 || i < plan.count; ++i) {
        if (i > 0 && !waitUntil(s, startUs + i * periodUs))
            break;
        if (s.stopRequested())
            break;
        const std::optional<ReadOutcome> r = exchangeKeepingThePort(s, kind, i);
        if (!r)
            break;
        const DateTime when = s.env.clock.localTime();
        const PollFindings found = kind.show(i, *r, when);
        ++done;
        const std::string poll = "poll " + std::to_string(i + 1) + ": ";
        if (r->received == 0) {
            s.error(poll + "no answer from the МИП at address " + std::to_string(plan.address));
        } else {
            ++answered;
            for (const std::string& note : found.notes)
                s.error(poll + note);
            untrusted.count(found);
        }
        if (csv && !csv->append(header, kind.csvRow(*r, when))) {
            s.error("cannot write " + *plan.csv + ": " + csv->error());
            return ExitUsage;
        }
    }
    return runExit(s, done, answered, untrusted, plan.strict);
}

} // namespace korlin::cli
