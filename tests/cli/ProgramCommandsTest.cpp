// SPDX-License-Identifier: GPL-3.0-or-later
// The program commands of korlin-cli: read-program, write-program, check,
// dump of a file, make-template.
#include "CliFixture.h"

#include "DebugLog.h"
#include "ProgramArray.h"
#include "ProgramFile.h"
#include "ProgramImage.h"
#include "ProgramReport.h"
#include <algorithm>

namespace korlin::cli::test {
namespace {

using sim::ConverterConfig;

// ---- read-program, check, dump -------------------------------------------------------

TEST_F(CliFixture, ReadProgramSavesTheArrayThenCheckAndDumpReadIt)
{
    // A simulated converter at address 5 answers; reading its program is one write on the line,
    // recorded as "W C5 1D".
    auto& s = converter(ConverterConfig::native(5));
    const RunResult r = run({"--address", "5", "read-program", "-o", "prog.bin"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const Bytes saved = readBytes(dir / "prog.bin");
    // The file holds exactly the converter's program, with no wrapper bytes.
    EXPECT_EQ(saved, s.model().program());
    EXPECT_EQ(r.out, "saved " + std::to_string(saved.size()) + " bytes to prog.bin\n");
    EXPECT_EQ(writes(), (std::vector<std::string>{"W C5 1D"}));

    // check and dump then work on the saved file alone; check prints the report followed by its
    // verdict.
    const RunResult c = run({"check", "prog.bin"});
    EXPECT_EQ(c.rc, 0);
    EXPECT_EQ(c.out, checkReport(saved) + "verdict: good\n");

    const RunResult d = run({"dump", "prog.bin"});
    EXPECT_EQ(d.rc, 0);
    EXPECT_EQ(d.out, dumpSubArrays(saved));
    EXPECT_NE(d.out.find("МИП1"), std::string::npos);
}

TEST_F(CliFixture, ReadProgramRefusesAWrongChecksum)
{
    ConverterConfig cfg = ConverterConfig::native(5);
    cfg.faults.badChecksum = true;
    converter(cfg);
    const RunResult r = run({"--address", "5", "read-program", "-o", "prog.bin"});
    // A refused answer exits with 5, as a bad file does in check, while no answer at all exits
    // with 4; in both cases no output file is created.
    EXPECT_EQ(r.rc, 5);
    EXPECT_NE(r.err.find(kChecksumText), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "prog.bin"));
}

TEST_F(CliFixture, ReadProgramRefusesHeadLengthsBeyondTheAnswer)
{
    ConverterConfig cfg = ConverterConfig::native(5);
    cfg.faults.headBeyond = 40;
    converter(cfg);
    const RunResult r = run({"--address", "5", "read-program", "-o", "prog.bin"});
    EXPECT_EQ(r.rc, 5);
    EXPECT_NE(r.err.find(std::string(kBeyondDataText)), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "prog.bin"));
}

TEST_F(CliFixture, ReadProgramWithoutAnAnswerSavesNothing)
{
    converter(ConverterConfig::native(5).silent());
    const RunResult r = run({"--address", "5", "read-program", "-o", "prog.bin"});
    EXPECT_EQ(r.rc, 4);
    EXPECT_NE(r.err.find("no answer"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "prog.bin"));
}

TEST_F(CliFixture, ReadProgramKeepsTheOldFileWhenTheAnswerIsBad)
{
    ConverterConfig cfg = ConverterConfig::native(5);
    cfg.faults.badChecksum = true;
    converter(cfg);
    // An existing file must keep its old bytes when the answer is refused; this also exercises the
    // --output= form.
    writeBytes(dir / "prog.bin", {1, 2, 3});
    EXPECT_EQ(run({"--address", "5", "read-program", "--output=prog.bin"}).rc, 5);
    EXPECT_EQ(readBytes(dir / "prog.bin"), (Bytes{1, 2, 3}));
}

TEST_F(CliFixture, CheckReportsABadFile)
{
    Bytes bad = sim::defaultProgram();
    // The verdict quotes both the stored checksum and the one computed from the sub-arrays.
    bad[2] ^= 1; // stored checksum off
    writeBytes(dir / "bad.bin", bad);
    const RunResult r = run({"check", "bad.bin"});
    EXPECT_EQ(r.rc, 5);
    EXPECT_EQ(r.out, checkReport(bad) + "verdict: bad: " + kChecksumText +
                         " (checksum (head bytes 2..3) is 8763, the sub-arrays give 8762)\n");

    // Each head field that can be checked is, and the verdict names it.
    const Bytes good = sim::defaultProgram(); // 2799 bytes
    // The length 2799 is 0x0AEF, stored low byte first: clearing byte 0 leaves 0x0A00 = 2560, and
    // flipping bit 4 of byte 1 gives 0x1AEF = 6895. Cutting the array to 2000 bytes is reported as
    // fewer bytes present than the head gives.
    const struct {
        const char* name;
        std::function<void(Bytes&)> damage;
        const char* verdict;
    } heads[] = {
        {"total-flipped", [](Bytes& b) { b[1] ^= 0x10; },
         "verdict: bad: total length (head bytes 0..1) is 6895, but the sub-array lengths end the array at 2799"},
        {"total-low", [](Bytes& b) { b[0] = 0x00; },
         "verdict: bad: total length (head bytes 0..1) is 2560, but the sub-array lengths end the array at 2799"},
        {"cut", [](Bytes& b) { b.resize(2000); },
         "(total length (head bytes 0..1) is 2799, but only 2000 bytes are present)"},
    };
    for (const auto& h : heads) {
        Bytes b = good;
        h.damage(b);
        writeBytes(dir / (std::string(h.name) + ".bin"), b);
        const RunResult c = run({"check", std::string(h.name) + ".bin"});
        EXPECT_EQ(c.rc, 5) << h.name;
        EXPECT_NE(c.out.find(h.verdict), std::string::npos) << h.name << ": " << c.out;
    }

    // A file of ten zero bytes and a file one byte over kProgArraySize are both bad.
    writeBytes(dir / "short.bin", Bytes(10, 0));
    const RunResult s = run({"check", "short.bin"});
    EXPECT_EQ(s.rc, 5);
    EXPECT_NE(s.out.find("verdict: bad"), std::string::npos);

    writeBytes(dir / "long.bin", Bytes(kProgArraySize + 1, 0));
    EXPECT_EQ(run({"check", "long.bin"}).rc, 5);
}

// A program whose МИП1 sub-array does not follow two 0 bytes would end Korlin
// at its start-up: check calls it bad.
TEST_F(CliFixture, CheckRefusesAProgramWithoutItsMip1Start)
{
    // Only slots 0, 1 and 9 get content; slot 0 ends with a single 0 byte, so the two zeros that
    // must come before the МИП1 sub-array are missing, and check's verdict says so.
    std::array<Bytes, sim::kSlots> slots{};
    slots[0] = {'P', 'i', 'c', 'k', 0}; // Pickups without its closing empty line
    slots[1] = {'1', ' ', '1', ' ', '2', 0};
    slots[9] = {0};
    writeBytes(dir / "nostart.bin", sim::assembleArray(slots));
    const RunResult r = run({"check", "nostart.bin"});
    EXPECT_EQ(r.rc, 5) << r.out;
    EXPECT_NE(r.out.find("verdict: bad: Ошибка определения начала массива для функции канал-датчик"),
              std::string::npos)
        << r.out;

    // With a second closing 0 in slot 0, the same array passes check.
    slots[0] = {'P', 'i', 'c', 'k', 0, 0}; // with it
    writeBytes(dir / "start.bin", sim::assembleArray(slots));
    EXPECT_EQ(run({"check", "start.bin"}).rc, 0);
}

TEST_F(CliFixture, CheckAndDumpTakeAScannerFile)
{
    // The scanner variant: the length in front, two zeros behind.
    const Bytes prog = sim::defaultProgram();
    // The scanner file is the two length bytes of the head, then the whole program, then two
    // zeros; check recognises it, and dump gives the same sub-arrays as for the bare program.
    Bytes scanner{prog[0], prog[1]};
    scanner.insert(scanner.end(), prog.begin(), prog.end());
    scanner.insert(scanner.end(), {0, 0});
    writeBytes(dir / "scan.bin", scanner);
    const RunResult r = run({"check", "scan.bin"});
    EXPECT_EQ(r.rc, 0) << r.out;
    EXPECT_NE(r.out.find("сканера QNX"), std::string::npos);
    EXPECT_EQ(run({"dump", "scan.bin"}).out, dumpSubArrays(prog));
}

TEST_F(CliFixture, UnreadableFilesAreUsageErrors)
{
    // For every command, a missing file is a usage error (exit 2) with a one-line message that
    // names the file.
    for (const char* cmd : {"check", "dump", "write-program"}) {
        const RunResult r = run({"--address", "5", cmd, "missing.bin"});
        EXPECT_EQ(r.rc, 2) << cmd;
        EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find("missing.bin"), std::string::npos) << r.err;
    }
}

// ---- write-program -------------------------------------------------------------------

// A program of the default one's sub-arrays with an AO text grown to about n bytes.
Bytes programOfSize(size_t n)
{
    // Splits the default program into its sub-arrays, replaces the AO text with 18-byte lines ("1
    // 2 3 4 5 6 7 8 9" and its 0) until 2799 plus the text reaches n, and rebuilds the array. For
    // n = 3000 that is 12 lines, 216 bytes; since the old AO text is replaced rather than
    // extended, the result is only near n.
    ProgramState st;
    const Bytes base = sim::defaultProgram();
    std::copy(base.begin(), base.end(), st.prog_array.begin());
    EXPECT_TRUE(prog_array_destrukt(st, base.size()).ok());
    Bytes ao;
    while (base.size() + ao.size() < n) {
        const std::string l = "1 2 3 4 5 6 7 8 9";
        ao.insert(ao.end(), l.begin(), l.end());
        ao.push_back(0);
    }
    st.subarray[kAoSlot] = ao;
    st.subarray_len[kAoSlot] = uint16_t(ao.size());
    MemoryDebugLog log;
    EXPECT_TRUE(New_Write_Array(st, log).ok());
    return programFileBytes(st);
}

TEST_F(CliFixture, WriteProgramSendsTheArrayAndPrintsTheVerdict)
{
    auto& s = converter(ConverterConfig::native(5));
    const Bytes prog = programOfSize(3000);
    writeBytes(dir / "new.bin", prog);
    const RunResult r = run({"--address", "5", "write-program", "new.bin"});
    EXPECT_EQ(r.out, std::string(kMeasuringLine) + "\n");
    EXPECT_EQ(r.rc, 0) << r.err;
    ASSERT_TRUE(s.model().lastLoad());
    EXPECT_EQ(s.model().lastLoad()->received, prog.size());
    EXPECT_EQ(s.model().program(), prog);
    const auto w = writes();
    // There are exactly three writes: the first is "W C5 10" and the last is the state query "W C5
    // 01"; the middle one is not checked.
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0], "W C5 10");
    EXPECT_EQ(w[2], "W C5 01");
    // The state query comes 5 s after the array has gone out.
    const auto& trace = s.line().trace();
    // The array write is the only line event whose size equals the whole program.
    const auto arrayWrite = std::find_if(trace.begin(), trace.end(), [&](const LineEvent& e) {
        return e.kind == LineEvent::Write && e.bytes.size() == prog.size();
    });
    ASSERT_NE(arrayWrite, trace.end());
    const auto stateAt = writeTimes("W C5 01");
    ASSERT_EQ(stateAt.size(), 1u);
    // The query waits at least for the whole array to go out at kByteTimeUs per byte, and then 5 s
    // more.
    EXPECT_GE(stateAt[0] - arrayWrite->atUs, int64_t(prog.size()) * kByteTimeUs + 5'000'000);
}

TEST_F(CliFixture, WriteProgramTooLongForTheRamIsRefusedByTheConverter)
{
    auto& s = converter(ConverterConfig::native(5));
    writeBytes(dir / "big.bin", programOfSize(8500));
    // The converter answers the 8500-byte array with verdict 136; the command prints that verdict
    // with its text and exits with 4.
    const RunResult r = run({"--address", "5", "write-program", "big.bin"});
    EXPECT_EQ(r.out, "136 Ожидание повтора ввода прграммы, длинна массива больше ОЗУ МИП.\n");
    EXPECT_EQ(r.rc, 4);
    ASSERT_TRUE(s.model().lastLoad());
    EXPECT_EQ(s.model().lastLoad()->verdict, 136);
}

TEST_F(CliFixture, WriteProgramSendsNothingForABadFile)
{
    converter(ConverterConfig::native(5));
    Bytes bad = sim::defaultProgram();
    bad[3] ^= 0x10;
    writeBytes(dir / "bad.bin", bad);
    const RunResult r = run({"--address", "5", "write-program", "bad.bin"});
    EXPECT_EQ(r.rc, 5);
    EXPECT_NE(r.err.find(kChecksumText), std::string::npos);
    writeBytes(dir / "long.bin", Bytes(kProgArraySize + 1, 0));
    EXPECT_EQ(run({"--address", "5", "write-program", "long.bin"}).rc, 5);
    writeBytes(dir / "short.bin", Bytes(20, 0));
    EXPECT_EQ(run({"--address", "5", "write-program", "short.bin"}).rc, 5);
    // None of the three refused files (bad checksum, too long, too short) puts a single byte on
    // the line.
    EXPECT_TRUE(sim->line().hostBytes().empty());
}

// ---- make-template -------------------------------------------------------------------

TEST_F(CliFixture, MakeTemplateWritesWhatTheDialogLoads)
{
    // The template is written under ProgFiles and named by converter and sensor.
    const RunResult r = run({"make-template", "--converter", "1", "--sensor", "TCM50"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out.rfind("wrote ProgFiles/1_TCM50.bin (", 0), 0u) << r.out;
    const RunResult c = run({"check", "ProgFiles/1_TCM50.bin"});
    EXPECT_EQ(c.rc, 0) << c.out;
    // dump --to writes one text file per sub-array into folder t; each of the 108 МИП1 lines ends
    // with " 16", and check-text accepts the file.
    ASSERT_EQ(run({"dump", "ProgFiles/1_TCM50.bin", "--to", "t"}).rc, 0);
    const auto mip1 = lines(readText(dir / "t" / "mip1.txt"));
    ASSERT_EQ(mip1.size(), 108u);
    for (const auto& l : mip1)
        EXPECT_EQ(l.substr(l.rfind(' ')), " 16") << l;
    EXPECT_EQ(run({"check-text", "t/mip1.txt"}).rc, 0);
    // Only МИП1 was made for converter 1, so МИП2 keeps the " 17" of the source program.
    EXPECT_NE(readText(dir / "t" / "mip2.txt").find(" 17\n"), std::string::npos); // МИП2 as it was

    // Both МИП of a file of ours, a type given, another folder.
    ASSERT_EQ(run({"make-template", "--converter=1_2", "--sensor=TXA", "--type", "2", "--from",
                   "ProgFiles/1_TCM50.bin", "-o", "out"}).rc, 0);
    // Built from our own file into folder out, with --type 2, both МИП text files end every line
    // with " 2".
    ASSERT_EQ(run({"dump", "out/1_2_TXA.bin", "--to", "u"}).rc, 0);
    for (const char* f : {"u/mip1.txt", "u/mip2.txt"})
        for (const auto& l : lines(readText(dir / f)))
            EXPECT_EQ(l.substr(l.rfind(' ')), " 2") << f;

    // Each of these converter, sensor and type combinations is refused with exit 2; TXA needs a
    // --type to be given.
    const std::vector<std::vector<std::string>> refused = {
        {"make-template", "--converter", "2", "--sensor", "TCM53_23"},
        {"make-template", "--converter", "1", "--sensor", "TXA"}, // no type of its own
        {"make-template", "--converter", "1", "--sensor", "TXA", "--type", "10"},
        {"make-template", "--converter", "3", "--sensor", "TXA", "--type", "2"},
        {"make-template", "--converter", "1", "--sensor", "PT100"},
    };
    for (const auto& args : refused)
        EXPECT_EQ(run(args).rc, 2) << args[2] << " " << args[4];
}

} // namespace
} // namespace korlin::cli::test
