// SPDX-License-Identifier: GPL-3.0-or-later
// The fault matrix of korlin-cli on the simulated line: each row a fault of
// the converter, the line, the port or a file, with the message and exit
// status it must give, and the files it must leave as they were (or whole).
#include "CliFixture.h"

#include "ProgramImage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace korlin::cli::test {
namespace {

using sim::ConverterConfig;

// A native converter at address 5 in measuring mode, the set-up most rows start from; rows then
// change its faults.
ConverterConfig measuring5() { return ConverterConfig::native(5).measuring(); }

// One case of the fault matrix, run by runRow; the two hooks and the flag are optional and left
// empty by most rows.
struct FaultRow {
    const char* name;
    // Called afresh for each row, so one row's faults never carry into the next.
    std::function<ConverterConfig()> converter;
    std::vector<std::string> args;
    // The exit status the run must give; a row with 0 and no errHas only checks that nothing is
    // lost.
    int rc;
    std::vector<std::string> errHas; // each must be in the error stream
    // Extra set-up on the fixture before the run (files, a port that goes away).
    std::function<void(CliFixture&)> before = {};
    // Extra checks after it.
    std::function<void(const RunResult&)> after = {};
    bool needsNonRoot = false; // root writes into read-only folders
};

// The fixture's protected members are made public here so that a row's before-hook, which receives
// a CliFixture&, can cast it back to CliFaults and reach dir, sim, stop and writeTimes.
class CliFaults : public CliFixture {
public:
    using CliFixture::dir;
    using CliFixture::sim;
    using CliFixture::stop;
    using CliFixture::writeTimes;

    // Runs one row: installs the converter, writes old.bin, runs the hook, snapshots old.bin, runs
    // the command, then checks the status, each expected message, old.bin and the folder, and
    // finally runs the after-hook.
    void runRow(const FaultRow& row)
    {
        SCOPED_TRACE(row.name);
        // The converter is installed before the hook runs because hooks such as vanishIn act on
        // sim's line.
        converter(row.converter());
        // Every file the command may touch is kept as it was, unless the row says.
        writeBytes(dir / "old.bin", sim::defaultProgram());
        if (row.before)
            row.before(*this);
        // The snapshot is taken after the before-hook, so a hook that changes old.bin (for example
        // making it read-only) sets the baseline the run must keep.
        const Bytes old = readBytes(dir / "old.bin");
        const RunResult r = run(row.args);
        EXPECT_EQ(r.rc, row.rc) << r.err;
        for (const std::string& e : row.errHas)
            EXPECT_NE(r.err.find(e), std::string::npos) << "missing \"" << e << "\" in:\n" << r.err;
        // For rows that read a program into old.bin and fail, this proves the failed read did not
        // replace the file.
        EXPECT_EQ(readBytes(dir / "old.bin"), old) << "the old file was changed";
        // No temporary file is left behind.
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
        if (row.after)
            row.after(r);
    }
    // The device goes away at this many virtual microseconds from now.
    void vanishIn(int64_t us) { sim->line().vanish("устройство отключено", sim->line().clock().nowUs() + us); }
};

// Rows of the CSV log.
std::vector<std::vector<std::string>> csvRows(const fs::path& p)
{
    // Splits each line of the file on commas; no quoting is handled, so this only suits cells
    // without commas.
    std::vector<std::vector<std::string>> rows;
    for (const std::string& l : lines(readText(p))) {
        std::vector<std::string> cells;
        std::stringstream ss(l);
        // getline yields nothing after a final comma, so "a,b," gives only "a" and "b" here; the
        // check below adds the empty third cell, keeping the cell count equal to the column count.
        for (std::string c; std::getline(ss, c, ',');)
            cells.push_back(c);
        if (!l.empty() && l.back() == ',')
            cells.emplace_back();
        rows.push_back(cells);
    }
    return rows;
}

// Faults of the converter's answers and of the line, each row run on a fresh fixture.
TEST_F(CliFaults, TheConverterAndTheLine)
{
    const FaultRow rows[] = {
        {"silent unit", [] { return measuring5().silent(); },
         {"--address", "5", "poll", "--csv", "log.csv"}, 4, {"no answer from the МИП at address 5"}},
        {"answer cut short by a pause after 300 bytes",
         [] {
             auto c = measuring5();
             c.faults.commands = {0x02};
             // With a 10-byte head and 4-byte records, 300 - 10 = 290 = 72 × 4 + 2, which is why
             // the message expects 108 - 72 = 36 channels missing and a record cut after 2 bytes.
             c.faults.pauseAfter = 300; // 10 + 72 records and half of one
             c.faults.pauseUs = 3'000'000;
             return c;
         },
         {"--address", "5", "poll", "--csv", "log.csv", "--strict"}, 7,
         {"poll 1: answer not to be trusted; short: 300 bytes, 36 channels not from this answer, a record cut after 2 bytes",
          "1 of 1 answers not to be trusted (short 1, garbled 0, out of order 0)"},
         {},
         [](const RunResult& r) {
             // out[73] starts with "73", so out[i] is the line of channel i and out[72] is the
             // last channel decided by a whole record.
             const auto out = lines(r.out);
             // The 72 complete records decide channels 1..72; 73..108 are marked.
             EXPECT_EQ(out[72].find("?"), std::string::npos) << out[72];
             EXPECT_EQ(out[73].substr(0, 2), "73");
             EXPECT_NE(out[73].find("  ?"), std::string::npos) << out[73];
         }},
        {"answer truncated to 5 bytes",
         [] {
             auto c = measuring5();
             c.faults.commands = {0x02};
             // 5 bytes fall short of the 10-byte head, so no record and no poll time arrive: all
             // 108 channels are reported missing.
             c.faults.truncate = 5;
             return c;
         },
         {"--address", "5", "poll", "--csv", "log.csv"}, 7,
         {"short: 5 bytes, 108 channels not from this answer, no poll time"}},
        {"garbled record number",
         [] {
             auto c = measuring5();
             c.faults.commands = {0x02};
             // Offset 10 + 4 × 100 + 1 is byte 1 of the record at index 100.
             c.faults.xorAt[10 + 4 * 100 + 1] = 0x03; // record 100 numbered 101 + 768
             return c;
         },
         {"--address", "5", "poll", "--strict"}, 7, {"garbled: 1 records numbered above 864"}},
        {"renumbered record",
         [] {
             auto c = measuring5();
             c.faults.renumberRecord[5] = 3; // the sixth record repeats channel 3
             return c;
         },
         {"--address", "5", "poll", "--strict"}, 7, {"out of order: 1 record numbered at or below the one before"}},
        {"record inserted for the other page",
         [] {
             auto c = measuring5();
             // Without --strict the out-of-order record still gives status 7.
             c.faults.insertRecord[10] = 150;
             return c;
         },
         {"--address", "5", "poll"}, 7, {"out of order: 1 record"}},
        {"MODBUS answer with a bad CRC",
         [] {
             auto c = ConverterConfig::modbus(7).measuring();
             // The cut-short row gives the full MODBUS answer as 221 bytes, so offset 220 is its
             // last byte, inside the CRC.
             c.faults.xorAt[220] = 0x01;
             return c;
         },
         {"--address", "7", "poll", "--modbus", "--csv", "log.csv", "--strict"}, 7,
         {"garbled: the address, function, byte count or CRC is wrong"},
         {},
         [](const RunResult& r) { EXPECT_NE(lines(r.out)[0].find("  ?"), std::string::npos); }},
        {"MODBUS answer cut short",
         [] {
             auto c = ConverterConfig::modbus(7).measuring();
             c.faults.truncate = 100;
             return c;
         },
         {"--address", "7", "poll", "--modbus"}, 7, {"short: 100 of 221 bytes"}},
        {"service answer cut short",
         [] {
             auto c = measuring5();
             // 10 + 32 × 40 = 1290, the byte count the message names.
             c.faults.truncate = 10 + 32 * 40;
             return c;
         },
         {"--address", "5", "service", "--csv", "slu.csv"}, 7, {"short: 1290 bytes, 40 channels not from this answer"},
         {},
         [](const RunResult&) {}},
        {"program with a wrong checksum",
         [] {
             auto c = measuring5();
             // Program faults give status 5, not the 7 of untrusted poll answers.
             c.faults.badChecksum = true;
             return c;
         },
         {"--address", "5", "read-program", "-o", "old.bin"}, 5, {"Ошибка контрольной суммы"}},
        {"program head lengths past the data",
         [] {
             auto c = measuring5();
             c.faults.headBeyond = 40;
             return c;
         },
         {"--address", "5", "read-program", "-o", "old.bin"}, 5, {"выходят за пределы принятых данных"}},
        {"program total length flipped up on the line",
         [] {
             auto c = measuring5();
             c.faults.commands = {0x1D};
             // The message shows byte 0 as the low byte of the total length: 2799 is 0x0AEF, and
             // flipping 0x10 gives 0x0AFF = 2815.
             c.faults.xorAt[0] = 0x10;
             return c;
         },
         {"--address", "5", "read-program", "-o", "old.bin"}, 5,
         {"the program read is damaged, not saved: total length (head bytes 0..1) is 2815, but the sub-array lengths "
          "end the array at 2799"}},
        // The read takes no byte past the length the head gives: the split
        // finds the sub-arrays running past what came.
        {"program total length flipped down on the line",
         [] {
             auto c = measuring5();
             c.faults.commands = {0x1D};
             // Here 0x0AEF ^ 0x01 = 0x0AEE = 2798, one short of where the sub-arrays end, so the
             // split finds them running past the data.
             c.faults.xorAt[0] = 0x01;
             return c;
         },
         {"--address", "5", "read-program", "-o", "old.bin"}, 5,
         {"выходят за пределы принятых данных! Массив не разложен."}},
    };
    // TearDown and SetUp between rows give each row a fresh fixture.
    for (const FaultRow& row : rows) {
        runRow(row);
        TearDown();
        SetUp();
    }
}

// Bytes lost, added or flipped on the line: every line printed without "?"
// and every CSV cell is what the same poll of a sound line gives, no channel
// is counted as a trip on a value it cannot be trusted with, and a run with
// no answer to trust says so in its exit status.
TEST_F(CliFaults, NoWrongValuePassesForAMeasurement)
{
    // Each row runs twice, first on a sound line and then with the fault, and the faulted output
    // is compared line by line with the sound one.
    const struct {
        const char* name;
        std::function<void(sim::Faults&)> fault;
        std::vector<std::string> args;
        int rc;
        std::string errHas;
        // A floor on the lines the faulted run must still print without "?"; 0 allows every line
        // to be marked.
        int trustedLinesAtLeast; // lines of the output without "?"
        bool modbus = false;     // a MODBUS unit at 7
    } rows[] = {
        {"garbage before the answer", [](sim::Faults& f) { f.prefix = {0x5A}; }, {"poll"}, 7, "misframed: 899 bytes", 0},
        {"a byte doubled", [](sim::Faults& f) { f.doubleAt = {30}; }, {"poll"}, 7, "misframed: 899 bytes", 0},
        {"a byte dropped", [](sim::Faults& f) { f.dropAt = {30}; }, {"poll"}, 7, "out of order", 0},
        {"a byte dropped in a value", [](sim::Faults& f) { f.dropAt = {10 + 4 * 5 + 3}; }, {"poll"}, 7, "out of order", 0},
        {"a byte doubled and one dropped", [](sim::Faults& f) { f.doubleAt = {30}, f.dropAt = {60}; }, {"poll"}, 7,
         "out of order", 0},
        {"a parity error in channel 6", [](sim::Faults& f) { f.lineErrorAt = {10 + 4 * 5 + 3}; }, {"poll"}, 7,
         "1 byte with a parity or framing error", 108},
        {"a parity error, setpoints on", [](sim::Faults& f) { f.lineErrorAt = {10 + 4 * 5 + 3}; },
         {"poll", "--setpoints", "0:0.5:1-108"}, 7, "parity", 108},
        {"a parity error in a channel that trips", [](sim::Faults& f) { f.lineErrorAt = {10 + 4 * 5 + 3}; },
         {"poll", "--setpoints", "0:0.5:6"}, 7, "parity", 108},
        {"service: garbage before the answer", [](sim::Faults& f) { f.prefix = {0x5A}; }, {"service"}, 7,
         "misframed", 0},
        {"service: a parity error in channel 111", [](sim::Faults& f) { f.lineErrorAt = {10 + 32 * 2}; },
         {"service"}, 7, "parity", 79},
        {"params: 97 % of the answer lost", [](sim::Faults& f) { f.truncate = 300; }, {"params"}, 7,
         "short: 300 bytes, 287 of 296 parameters not from this answer", 9},
        {"MODBUS: a parity error, the CRC good", [](sim::Faults& f) { f.lineErrorAt = {20}; }, {"poll", "--modbus"},
         7, "1 byte with a parity or framing error", 0, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // MODBUS rows talk to unit 7, the others to unit 5.
        std::vector<std::string> args{"--address", row.modbus ? "7" : "5"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        args.insert(args.end(), {"--csv", "log.csv"});
        // The params command is run without a CSV log, so the two arguments appended just above
        // are removed again.
        if (row.args[0] == "params")
            args.resize(args.size() - 2);
        // Channel 6 gets a known value; offset 10 + 4 × 5 + 3 used by the parity rows is byte 3 of
        // the record at index 5, channel 6.
        auto config = row.modbus ? ConverterConfig::modbus(7).measuring() : measuring5().channel(6, 4321);
        converter(config);
        // The sound run is the reference; a failure here means the comparison below would mean
        // nothing.
        const RunResult sound = run(args);
        ASSERT_EQ(sound.rc, 0) << sound.err;
        // Rows that write no CSV get an empty table, which skips the CSV checks.
        const auto soundCsv = fs::exists(dir / "log.csv") ? csvRows(dir / "log.csv") : decltype(csvRows({})){};
        // The fixture is reset between the sound run and the faulted one.
        TearDown();
        SetUp();

        // The row's fault is applied to the same config as the sound run, so the fault is the only
        // difference.
        row.fault(config.faults);
        // Overwrites any command list the fault set, tying the fault to commands 0x02, 0x1C and
        // 0x03.
        config.faults.commands = {0x02, 0x1C, 0x03};
        converter(config);
        const RunResult r = run(args);
        EXPECT_EQ(r.rc, row.rc) << r.err;
        EXPECT_NE(r.err.find(row.errHas), std::string::npos) << r.err;
        const auto out = lines(r.out), good = lines(sound.out);
        // A marked line still takes its place, so both runs print the same number of lines and
        // index i means the same line in each.
        ASSERT_EQ(out.size(), good.size());
        int trusted = 0;
        // Lines carrying "?" are skipped; every other line must match the sound line exactly.
        for (size_t i = 0; i < out.size(); ++i) {
            if (out[i].find('?') != std::string::npos)
                continue;
            ++trusted;
            EXPECT_EQ(out[i], good[i]) << "line " << i;
        }
        EXPECT_GE(trusted, row.trustedLinesAtLeast);
        if (!soundCsv.empty()) {
            const auto csv = csvRows(dir / "log.csv");
            // One header row and one data row for the single poll.
            ASSERT_EQ(csv.size(), 2u);
            // Column 0 is not compared.
            for (size_t c = 1; c < csv[1].size(); ++c) {
                // Each channel listed in the faulted trips cell must appear in the sound trips
                // cell; padding both with spaces matches whole numbers, so "6" is not found inside
                // "16".
                if (csv[0][c] == "trips") { // only channels that tripped on the sound line, never one not trusted
                    std::istringstream tripped(csv[1][c]);
                    for (std::string ch; tripped >> ch;)
                        EXPECT_NE((" " + soundCsv[1][c] + " ").find(" " + ch + " "), std::string::npos) << ch;
                } else if (!csv[1][c].empty()) {
                    EXPECT_EQ(csv[1][c], soundCsv[1][c]) << "column " << csv[0][c];
                }
            }
        }
        TearDown();
        SetUp();
    }
}

// The CSV of an answer cut short: the cells of what came are logged, the rest
// left empty, never a 0 or "Нет в прог." for what did not come.
TEST_F(CliFaults, AShortAnswerLogsOnlyWhatCame)
{
    auto c = measuring5();
    // Channel 80 lies past the 72 whole records, so its value must not reach the log.
    c.channel(1, 1000).channel(80, 1234);
    c.faults.commands = {0x02};
    c.faults.pauseAfter = 300;
    c.faults.pauseUs = 3'000'000;
    converter(c);
    // The read still logs a row even though the exit status is 7.
    ASSERT_EQ(run({"--address", "5", "poll", "--csv", "log.csv"}).rc, 7); // the one answer was not whole
    const auto rows = csvRows(dir / "log.csv");
    ASSERT_EQ(rows.size(), 2u);
    // A leading column and 108 channel cells, so cell index equals channel number.
    ASSERT_EQ(rows[1].size(), 109u);
    EXPECT_EQ(rows[1][1], "1");
    for (size_t ch = 73; ch <= 108; ++ch)
        EXPECT_EQ(rows[1][ch], "") << ch;
}

TEST_F(CliFaults, ThePortThatGoesAway)
{
    // Every row here must end with status 2 and this message.
    const std::string lost = "Порт COM1 потерян: устройство отключено.";
    const FaultRow rows[] = {
        {"vanishing mid-poll of an endless run", measuring5,
         {"--address", "5", "poll", "--count", "0", "--period", "2", "--csv", "log.csv"}, 2, {lost},
         [](CliFixture& f) {
             // The fixture handed to the hook is this CliFaults, so the cast reaches its members.
             auto& self = static_cast<CliFaults&>(f);
             // The third poll loses the port during its read.
             self.stop = [&self] {
                 // Once two poll commands to unit C5 have been written, and the line is not
                 // already lost, the port is set to vanish 1.5 s later, inside the third poll's
                 // read; the hook only schedules and returns false each time.
                 if (self.writeTimes("W C5 02").size() == 2 && !self.sim->line().lost())
                     self.vanishIn(1'500'000);
                 return false;
             };
         },
         [](const RunResult& r) {
             // A lost port must not be reported with the start-check messages.
             EXPECT_EQ(r.err.find("Ошибка"), std::string::npos) << "no start-check boxes: " << r.err;
         }},
        {"vanishing mid-read of the program", measuring5,
         {"--address", "5", "read-program", "-o", "old.bin"}, 2, {lost},
         [](CliFixture& f) { static_cast<CliFaults&>(f).vanishIn(2'000'000); },
         [](const RunResult& r) { EXPECT_EQ(r.err.find("head"), std::string::npos) << r.err; }},
        {"vanishing mid-write of the program", measuring5,
         {"--address", "5", "write-program", "old.bin"}, 2, {lost},
         [](CliFixture& f) { static_cast<CliFaults&>(f).vanishIn(1'000'000); },
         [](const RunResult& r) { EXPECT_EQ(r.out, "") << "no state is shown for an array that did not go out"; }},
        {"gone before the state query", measuring5, {"--address", "5", "state"}, 2, {lost},
         [](CliFixture& f) { static_cast<CliFaults&>(f).vanishIn(0); }},
        {"gone during the search", measuring5, {"discover"}, 2, {lost},
         [](CliFixture& f) { static_cast<CliFaults&>(f).vanishIn(150'000); },
         [](const RunResult& r) { EXPECT_EQ(r.out, ""); }},
    };
    // stop is cleared after SetUp so the next row does not inherit the first row's hook.
    for (const FaultRow& row : rows) {
        runRow(row);
        TearDown();
        SetUp();
        stop = {};
    }
}

// With --reconnect a poll run waits for the port and goes on; a single
// command runs again from its start.
TEST_F(CliFaults, ReconnectWaitsForThePortAndGoesOn)
{
    // converter returns the simulation, whose line the hook below drives.
    auto& s = converter(measuring5());
    int64_t backAt = 0;
    stop = [&] {
        SimulatedLine& line = s.line();
        // After the first poll is written, the port is set to vanish 1.5 s later and to come back
        // 20 s later; backAt == 0 makes this happen only once.
        if (writeTimes("W C5 02").size() == 1 && backAt == 0) {
            line.vanish("устройство отключено", line.clock().nowUs() + 1'500'000);
            backAt = line.clock().nowUs() + 20'000'000;
        }
        // The port comes back only after it was lost and the virtual clock has reached backAt.
        if (backAt && line.lost() && line.clock().nowUs() >= backAt)
            line.comeBack();
        return false;
    };
    const RunResult r = run({"--address", "5", "--reconnect", "poll", "--count", "3", "--csv", "log.csv"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("Порт COM1 потерян: устройство отключено. Waiting for it to come back"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("port COM1 (/dev/ttyS0) is back"), std::string::npos) << r.err;
    // Three polls answered: the one the port was lost in is made again.
    const auto rows = csvRows(dir / "log.csv");
    // One header row and three data rows: the lost poll is repeated, not dropped.
    ASSERT_EQ(rows.size(), 4u);
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_NE(rows[i][25], "") << i;
    // The clock at or past backAt shows the run waited for the port rather than ending early.
    EXPECT_GE(s.line().clock().nowUs(), backAt);
}

TEST_F(CliFaults, ReconnectRunsAProgramReadAgain)
{
    auto& s = converter(measuring5());
    // Here the vanish time is absolute: 2 s on the line's clock, not relative to now as in
    // vanishIn.
    s.line().vanish("устройство отключено", 2'000'000);
    stop = [&] {
        // The port returns on the first hook call after 10 s of virtual time.
        if (s.line().lost() && s.line().clock().nowUs() > 10'000'000)
            s.line().comeBack();
        return false;
    };
    const RunResult r = run({"--address", "5", "--reconnect", "read-program", "-o", "prog.bin"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("The command runs again once the port is back"), std::string::npos) << r.err;
    // The program read after the restart is the whole default program.
    EXPECT_EQ(readBytes(dir / "prog.bin"), sim::defaultProgram());
}

// Files that are not files, or that cannot be written: a clear message, no
// wait, nothing lost.
TEST_F(CliFaults, FilesThatAreNotFiles)
{
    // Each row must fail with status 2 and the named message without waiting on the line, and
    // runRow still checks that old.bin is unchanged.
    const FaultRow rows[] = {
        {"check of a FIFO", measuring5, {"check", "fifo.bin"}, 2, {"cannot read fifo.bin: not a regular file (a FIFO)"},
         [](CliFixture& f) { ::mkfifo((static_cast<CliFaults&>(f).dir / "fifo.bin").c_str(), 0600); }},
        {"dump of a FIFO", measuring5, {"dump", "fifo.bin"}, 2, {"not a regular file (a FIFO)"},
         [](CliFixture& f) { ::mkfifo((static_cast<CliFaults&>(f).dir / "fifo.bin").c_str(), 0600); }},
        {"write-program of a FIFO", measuring5, {"--address", "5", "write-program", "fifo.bin"}, 2,
         {"not a regular file (a FIFO)"},
         [](CliFixture& f) { ::mkfifo((static_cast<CliFaults&>(f).dir / "fifo.bin").c_str(), 0600); }},
        {"check of /dev/zero", measuring5, {"check", "/dev/zero"}, 2, {"not a regular file (a device)"}},
        {"check-text of a folder", measuring5, {"check-text", "/tmp"}, 2, {"not a regular file (a directory)"}},
        {"settings file that is a FIFO", measuring5, {"state"}, 2, {"S9327.ini not read: not a regular file (a FIFO)"},
         [](CliFixture& f) { ::mkfifo((static_cast<CliFaults&>(f).dir / "S9327.ini").c_str(), 0600); }},
        {"program output in a read-only folder", measuring5, {"--address", "5", "read-program", "-o", "ro/prog.bin"},
         2, {"cannot write ro/prog.bin"},
         [](CliFixture& f) {
             // Mode 0500 lets the owner list and enter the folder but not create files in it.
             const fs::path ro = static_cast<CliFaults&>(f).dir / "ro";
             fs::create_directory(ro);
             ::chmod(ro.c_str(), 0500);
         },
         {}, true},
        {"program output over a read-only file", measuring5, {"--address", "5", "read-program", "-o", "old.bin"}, 2,
         {"cannot write old.bin: Permission denied"},
         [](CliFixture& f) { ::chmod((static_cast<CliFaults&>(f).dir / "old.bin").c_str(), 0444); }},
        {"CSV log in a read-only folder", measuring5, {"--address", "5", "poll", "--csv", "ro/log.csv"}, 2,
         {"cannot write ro/log.csv"},
         [](CliFixture& f) {
             const fs::path ro = static_cast<CliFaults&>(f).dir / "ro";
             fs::create_directory(ro);
             ::chmod(ro.c_str(), 0500);
         },
         {}, true},
        {"debug log that cannot be opened", measuring5, {"--log", "--address", "5", "state"}, 0, {},
         [](CliFixture& f) { fs::create_directory(static_cast<CliFaults&>(f).dir / "9327debug.log"); }},
    };
    for (const FaultRow& row : rows) {
        // Rows that rely on folder permissions are skipped when run as root.
        if (row.needsNonRoot && ::geteuid() == 0)
            continue;
        runRow(row);
        std::error_code ec;
        // Write access is given back so the folder can be removed; the error_code absorbs rows
        // that made no ro folder.
        fs::permissions(dir / "ro", fs::perms::owner_all, ec);
        TearDown();
        SetUp();
    }
}

} // namespace
} // namespace korlin::cli::test
