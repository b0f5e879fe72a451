// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The schedule every poll run of korlin-cli keeps (working channels, native
// and MODBUS; service channels).  A poll kind hands it only its exchange and
// its printing; the schedule owns what all runs share:
//
// - poll i (0-based) starts at start + i * period on the session's clock;
//   the first at once, the wait between them in short steps;
// - the run ends after `count` polls (0: until a stop), or when a stop is
//   asked for (Ctrl+C, SIGTERM): during a wait at once, during an exchange
//   at its next pause or wait, the poll in progress dropped (nothing of it
//   is shown or logged); the exit status is that of the polls made;
// - a port lost during an exchange ends the command (PortLost, exit 2);
//   with --reconnect the schedule waits for the port and makes the same poll
//   again on it (a stop while waiting ends the run);
// - after each poll: "poll N: no answer from the МИП at address A" when
//   nothing came, else the kind's notes, each as "poll N: note"; then the
//   CSV row, the header written before the first row of a new file;
// - at the end: the untrusted answers counted by kind, told once; the exit
//   status 2 when the CSV cannot be written (the run ends there), 4 when no
//   poll was answered, 7 when answers came and none could be trusted, or
//   with --strict when any could not, else 0.
#include "CsvLog.h"
#include "Exchanges.h"
#include "PollSample.h"

#include "Clock.h"

#include <span>
#include <optional>
#include <string>
#include <vector>

namespace korlin::cli {

class Session;

// What the kind found in one poll's answer.
struct PollFindings {
    // For an answered poll: told on standard error in this order, each
    // after "poll N: ".
    std::vector<std::string> notes;
    // The answer could not be trusted for these reasons (counted for the
    // summary and --strict).
    bool isShort = false, garbled = false, outOfOrder = false;
    bool untrusted() const { return isShort || garbled || outOfOrder; }
};

class PollKind {
public:
    virtual ~PollKind() = default;
    // The exchange of poll i; made once more for the same i when a lost port
    // has come back.  Starts from a fresh buffer.
    virtual ReadOutcome exchange(long long i) = 0;
    // Prints poll i's lines on standard output (and what belongs to the poll
    // itself on standard error, before the schedule's lines); `when` is the
    // local time taken right after the exchange.
    virtual PollFindings show(long long i, const ReadOutcome& r, const DateTime& when) = 0;
    // The CSV columns (asked once, before the first poll) and the row of the
    // poll just shown.
    virtual std::vector<std::string> csvHeader() const = 0;
    virtual std::vector<std::string> csvRow(const ReadOutcome& r, const DateTime& when) const = 0;
    // The working channels of the poll just shown as the trend, the log and
    // the broker take them (only what this answer decided); nothing for the
    // kinds that are no working-channel poll.
    virtual std::optional<PollSample> sample(const ReadOutcome& r, const DateTime& when) const
    {
        (void)r;
        (void)when;
        return std::nullopt;
    }
    // The display classes the values are shown in.
    virtual std::span<const int32_t, rab::kSensorClassSize> sensorClasses() const;
    // Reads again what the kind needs of the unit before its polls (the
    // native poll's sensor classes from its program); false when it could
    // not (what the kind had is kept).
    virtual bool refresh() { return true; }
    // Installs on the line what the kind's exchanges rely on after their
    // first (the time-outs the first poll installs), when exchanges of
    // another kind have changed it meanwhile: the monitor's units of both
    // protocols share a line.
    virtual void prepareLine() {}
    // The sensor classes another page of the same unit has just read.
    virtual void takeClasses(std::span<const int32_t, rab::kSensorClassSize> classes) { (void)classes; }
};

struct PollPlan {
    int address = 0;       // named in the "no answer" lines
    long long count = 1;   // polls to make; 0: until a stop
    double periodS = 6.0;  // from the start of one poll to the start of the next
    std::optional<std::string> csv; // the CSV file as the user named it
    bool strict = false;   // an untrusted answer makes the exit status 7
};

// One poll as the schedule made it.
struct PollOutcome {
    ReadOutcome r;
    DateTime when;
    int whenMs = 0; // the milliseconds of when, where the clock has them
    PollFindings findings;
    bool csvFailed = false; // the CSV could not be written (told)
};

// The schedule's work for each poll, apart from its timing, so that a run of
// polls at a period (runPollSchedule) and the monitor's units on a line
// share it: the exchange keeping the port, the kind's printing, the
// schedule's lines, the CSV row, the counts for the summary.
class PollRun {
public:
    PollRun(Session& s, const PollPlan& plan, PollKind& kind);
    // Makes poll i now; nothing when the run is to end (an interruption cut
    // the exchange, or came while waiting for the port).
    std::optional<PollOutcome> poll(long long i);
    // The summary on standard error, once, and the exit status.
    int finish();

private:
    Session& s_;
    const PollPlan& plan_;
    PollKind& kind_;
    std::optional<CsvLog> csv_;
    std::vector<std::string> header_;
    long long answered_ = 0, done_ = 0;
    long long untrustedPolls_ = 0, shortOnes_ = 0, garbled_ = 0, outOfOrder_ = 0;
};

// Runs the polls of plan with kind on the session's open port.
int runPollSchedule(Session& s, const PollPlan& plan, PollKind& kind);

} // namespace korlin::cli
