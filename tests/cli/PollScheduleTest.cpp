// SPDX-License-Identifier: GPL-3.0-or-later
// The poll schedule on its own: a scripted poll kind on the virtual clock
// shows what the schedule owns (the times of the polls, the lines it adds
// after the kind's, the CSV, the stop, the exit status) apart from any
// protocol.
#include "CliFixture.h"

#include "PollSchedule.h"
#include "Session.h"

#include "CsvLog.h"

namespace korlin::cli::test {
namespace {

// Each poll answers the bytes and findings of its row; the exchange takes
// 300 ms of the clock.  What the kind prints is "show N" on the output and
// "kind N" on the error stream, so the order of the lines can be seen.
class ScriptedKind final : public PollKind {
public:
    struct Row {
        uint32_t received = 0;
        PollFindings findings;
    };
    ScriptedKind(Session& s, std::vector<Row> rows) : s_(s), rows_(std::move(rows)) {}

    ReadOutcome exchange(long long i) override
    {
        startsUs.push_back(s_.env.clock.nowUs());
        s_.env.clock.sleepMs(300);
        return ReadOutcome{row(i).received, true, {}};
    }
    PollFindings show(long long i, const ReadOutcome&, const DateTime&) override
    {
        s_.env.out << "show " << i + 1 << '\n';
        s_.env.err << "kind " << i + 1 << '\n';
        return row(i).findings;
    }
    std::vector<std::string> csvHeader() const override { return {"time", "bytes"}; }
    std::vector<std::string> csvRow(const ReadOutcome& r, const DateTime& when) const override
    {
        return {isoTime(when), std::to_string(r.received)};
    }

    std::vector<int64_t> startsUs;

private:
    const Row& row(long long i) const { return rows_[size_t(i) % rows_.size()]; }
    Session& s_;
    std::vector<Row> rows_;
};

class Schedule : public ::testing::Test {
protected:
    void SetUp() override { dir = makeTempDir(); }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    int run(const PollPlan& plan, ScriptedKind::Row first, ScriptedKind::Row rest = {})
    {
        CliEnv env(out, err, ports, clock);
        env.cwd = dir;
        env.stopRequested = stop;
        Session s(env, opt);
        std::vector<ScriptedKind::Row> rows{first};
        for (long long i = 1; i < std::max<long long>(plan.count, 8); ++i)
            rows.push_back(rest);
        ScriptedKind kind(s, rows);
        const int rc = runPollSchedule(s, plan, kind);
        starts = kind.startsUs;
        return rc;
    }

    static PollPlan plan(long long count, bool strict = false)
    {
        PollPlan p;
        p.address = 5;
        p.count = count;
        p.periodS = 2.5;
        p.strict = strict;
        return p;
    }
    static ScriptedKind::Row answered() { return {100, {}}; }
    static ScriptedKind::Row shortOne()
    {
        ScriptedKind::Row r{40, {}};
        r.findings.isShort = true;
        r.findings.notes = {"answer not to be trusted; short"};
        return r;
    }

    fs::path dir;
    std::ostringstream out, err;
    SimulatedPortOpener ports;
    VirtualClock clock;
    Options opt;
    std::function<bool()> stop;
    std::vector<int64_t> starts;
};

// Poll i starts at start + i * period, however long the exchange took.
TEST_F(Schedule, KeepsThePeriodFromStartToStart)
{
    EXPECT_EQ(run(plan(3), answered(), answered()), ExitOk);
    const int64_t t0 = starts.at(0);
    EXPECT_EQ(starts, (std::vector<int64_t>{t0, t0 + 2'500'000, t0 + 5'000'000}));
    EXPECT_EQ(out.str(), "show 1\nshow 2\nshow 3\n");
    EXPECT_EQ(err.str(), "kind 1\nkind 2\nkind 3\n");
}

// The schedule's lines come after the kind's own, each named by its poll;
// the untrusted answers are told once at the end; the exit status says
// whether anything answered, and with --strict whether all was trusted.
TEST_F(Schedule, TellsEachPollAndEndsWithTheTruth)
{
    const struct {
        const char* name;
        ScriptedKind::Row first, rest;
        bool strict;
        int rc;
        std::string err;
    } rows[] = {
        {"all answered", answered(), answered(), false, ExitOk, "kind 1\nkind 2\n"},
        {"nothing answered", {0, {}}, {0, {}}, false, ExitDevice,
         "kind 1\nkorlin-cli: poll 1: no answer from the МИП at address 5\n"
         "kind 2\nkorlin-cli: poll 2: no answer from the МИП at address 5\n"},
        {"a short answer", shortOne(), answered(), false, ExitOk,
         "kind 1\nkorlin-cli: poll 1: answer not to be trusted; short\nkind 2\n"
         "korlin-cli: 1 of 2 answers not to be trusted (short 1, garbled 0, out of order 0); their channels are "
         "marked \"?\" and left empty in the CSV\n"},
        {"a short answer, --strict", shortOne(), answered(), true, ExitUntrusted, ""},
        {"nothing, then short: no answer trusted", {0, {}}, shortOne(), false, ExitUntrusted, ""},
        {"short, then whole", shortOne(), answered(), false, ExitOk, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        out.str("");
        err.str("");
        EXPECT_EQ(run(plan(2, row.strict), row.first, row.rest), row.rc);
        if (!row.err.empty()) {
            EXPECT_EQ(err.str(), row.err);
        }
    }
}

TEST_F(Schedule, WritesTheCsvHeaderOnceAndEndsWhenTheFileCannotBeWritten)
{
    PollPlan p = plan(2);
    p.csv = "log.csv";
    ASSERT_EQ(run(p, answered(), {0, {}}), ExitOk);
    const auto rows = lines(readText(dir / "log.csv"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "time,bytes");
    EXPECT_EQ(rows[1].substr(rows[1].size() - 4), ",100");
    EXPECT_EQ(rows[2].substr(rows[2].size() - 2), ",0");

    fs::create_directory(dir / "folder");
    p.csv = "folder";
    p.count = 3;
    err.str("");
    EXPECT_EQ(run(p, answered(), answered()), ExitUsage);
    EXPECT_EQ(starts.size(), 1u); // no poll after the one that could not be logged
    EXPECT_NE(err.str().find("korlin-cli: cannot write folder: "), std::string::npos) << err.str();
}

// A stop ends the run between polls, during the wait; count 0 runs until then.
TEST_F(Schedule, AStopEndsTheRunDuringTheWait)
{
    stop = [this] { return clock.nowUs() >= 6'000'000; };
    EXPECT_EQ(run(plan(0), answered(), answered()), ExitOk);
    EXPECT_EQ(starts.size(), 3u); // at 0, 2.5 and 5 s
    EXPECT_LT(clock.nowUs(), 6'200'000);
}

} // namespace
} // namespace korlin::cli::test
