// SPDX-License-Identifier: GPL-3.0-or-later
// The program array: read it from the converter, write a file to it, check a
// file, and make a group-programming template.
#include "Commands.h"
#include "Session.h"

#include "BusProtocol.h"
#include "DeviceState.h"
#include "FileIo.h"
#include "Format.h"
#include "GroupProg.h"
#include "ProgramFile.h"
#include "ProgramImage.h"
#include "ProgramReport.h"
#include "program/LogText.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace korlin::cli {

// ---- shared: loading and splitting ---------------------------------------------------

LoadedFile loadFile(Session& s, const std::string& name, int tooLongExit)
{
    LoadedFile f;
    const FileReadResult r = readProgramFile(*s.program, s.resolve(name));
    // An unreadable file is a usage error, whatever tooLongExit the caller passed.
    if (r.status == FileReadStatus::OpenFailed) {
        s.error("cannot read " + name + ": " + r.detail);
        f.exit = ExitUsage;
        return f;
    }
    // Only a file that is too long takes the caller's exit status; every caller here passes
    // ExitBadProgram.
    if (r.status == FileReadStatus::TooLong) {
        s.error(name + ": " + r.text);
        f.exit = tooLongExit;
        return f;
    }
    f.bytes = r.bytes;
    if (takeScannerFile(*s.program)) {
        f.scanner = true;
        // The two length bytes of a scanner file are dropped from the count. The count is clamped
        // so that a 1-byte file gives 0 instead of wrapping.
        f.bytes = f.bytes >= 2 ? f.bytes - 2 : 0;
    }
    return f;
}

std::string headTooShortText(size_t n)
{
    return "the program array has " + std::to_string(n) + " bytes, fewer than its " +
           std::to_string(kHeadSize) + "-byte head";
}

int splitLoaded(Session& s, size_t bytes, const std::string& where)
{
    // The size is checked before splitting, so prog_array_destrukt never sees a partial head. The
    // where prefix is omitted when empty, as for the built-in template base.
    if (bytes < kHeadSize) {
        s.error((where.empty() ? std::string() : where + ": ") + headTooShortText(bytes));
        return ExitBadProgram;
    }
    const SplitResult split = prog_array_destrukt(*s.program, bytes);
    if (!split.ok()) {
        s.dialogs.messageBox(split.text, split.caption);
        return ExitBadProgram;
    }
    return ExitOk;
}

int readAndSplit(Session& s, int addr, SplitResult& split, size_t* received)
{
    const ReadOutcome r = programArrayRead(*s.link, bus::addressByte(addr), s.program->prog_array);
    // checkPort runs before the count is looked at, so a read cut short by a lost port ends as
    // PortLost and is not judged as a short program.
    s.checkPort(); // a read cut by a lost port is no program
    if (received)
        *received = r.received;
    // Silence gives ExitDevice; an answer too short for the head gives ExitBadProgram, so the two
    // can be told apart.
    if (r.received == 0) {
        s.error("no answer from the МИП at address " + std::to_string(addr) + " to the program read");
        return ExitDevice;
    }
    if (r.received < kHeadSize) {
        s.error(headTooShortText(r.received));
        return ExitBadProgram;
    }
    split = prog_array_destrukt(*s.program, r.received);
    if (!split.ok()) {
        s.dialogs.messageBox(split.text, split.caption);
        return ExitBadProgram;
    }
    return ExitOk;
}

// ---- the converter ----------------------------------------------------------------------

int cmdReadProgram(Session& s)
{
    std::optional<std::string> file;
    for (size_t i = 0; i < s.opt.rest.size(); ++i) {
        if (auto v = optionValue(s.opt.rest, i, "-o"))
            file = *v;
        else if (auto w = optionValue(s.opt.rest, i, "--output"))
            file = *w;
        else
            throw UsageError{"read-program: unexpected argument '" + s.opt.rest[i] + "'"};
    }
    // "-o" with an empty value is rejected the same way as a missing "-o".
    if (!file || file->empty())
        throw UsageError{"read-program needs -o FILE"};
    const int addr = s.requireAddress();
    // The line is opened only after the arguments and the address are known to be good.
    if (!s.openLine())
        return ExitUsage;

    SplitResult split;
    size_t received = 0;
    if (const int rc = readAndSplit(s, addr, split, &received); rc != ExitOk)
        return rc;
    // Only split.extent bytes are saved, which may be fewer than were received.
    const std::span<const uint8_t> bytes(s.program->prog_array.data(), split.extent);
    // Saved only as check would take it: a head that lies is no program.
    const ProgramCheck check = checkProgramArray(std::span<const uint8_t>(s.program->prog_array.data(), received));
    if (const std::string field = check.headFault(); !field.empty()) {
        s.error("the program read is damaged, not saved: " + field);
        return ExitBadProgram;
    }
    const SaveResult saved = saveFileSafely(s.resolve(*file), bytes, kWriteErrorText);
    if (!saved.ok) {
        s.error("cannot write " + *file + ": " + (saved.detail.empty() ? saved.text : saved.detail));
        return ExitUsage;
    }
    s.env.out << "saved " << bytes.size() << " bytes to " << *file << '\n';
    return ExitOk;
}

int cmdWriteProgram(Session& s)
{
    expectArgs(s.opt, 1, "a program file");
    const std::string& name = s.opt.rest[0];
    const int addr = s.requireAddress();

    const LoadedFile f = loadFile(s, name, ExitBadProgram);
    if (f.exit != ExitOk)
        return f.exit;
    // The file is split and checked before the line is opened, so a bad file never touches the
    // port.
    if (const int rc = splitLoaded(s, f.bytes, name); rc != ExitOk)
        return rc;
    if (!s.openLine())
        return ExitUsage;
    s.log->LogMessage(logtext::WriteStart);
    // New_Write_Array builds new_array and total_len from the split parts; programArrayWrite sends
    // them below.
    const AssemblyResult a = New_Write_Array(*s.program, *s.log);
    if (!a.ok()) {
        s.dialogs.messageBox(a.text, a.caption);
        return ExitBadProgram;
    }
    // A converter whose write is cut off half-way waits for a program: the
    // first Ctrl+C lets the write finish, a second one aborts it.
    Session::Critical writing(s, "interrupted: the program is being written and is finished first (Ctrl+C again "
                                 "aborts the write and leaves the converter waiting for a program)");
    try {
        programArrayWrite(*s.link, bus::addressByte(addr), s.program->new_array, s.program->total_len);
        s.checkPort(); // the converter did not get the whole array: its state says nothing of it
        // The converter's state is read after the write, and printState chooses the exit status
        // from it.
        const StateView v = Button_MIP_Sostojanie(*s.link, *s.log, s.RxBuf, addr, false);
        s.checkPort();
        return printState(s, v);
    } catch (const Interrupted&) {
        // This is reached only on the second Ctrl+C. The converter is left waiting for a program,
        // and its state is told.
        s.tellStateAfterAbort(addr, "program write");
        return ExitInterrupted;
    }
}

// ---- files -----------------------------------------------------------------------------

int cmdCheck(Session& s)
{
    expectArgs(s.opt, 1, "a program file");
    const std::string& name = s.opt.rest[0];
    const LoadedFile f = loadFile(s, name, ExitBadProgram);
    if (f.exit != ExitOk)
        return f.exit;
    const std::span<const uint8_t> bytes(s.program->prog_array.data(), f.bytes);
    // The notice is printed in Russian, like the program's own messages.
    if (f.scanner)
        s.env.out << "Файл для сканера QNX: два байта длины перед массивом отброшены.\n";
    const ProgramCheck check = checkProgramArray(bytes);
    s.env.out << formatCheckReport(check);

    std::string bad;
    // Without a complete head nothing can be split, so the short-head text is the verdict.
    if (!check.headComplete) {
        bad = headTooShortText(f.bytes);
    } else {
        const SplitResult split = prog_array_destrukt(*s.program, f.bytes);
        if (!split.ok())
            bad = split.text + " (" + check.headFault() + ")";
        else if (const std::string field = check.headFault(); !field.empty())
            bad = field; // the split passes it; the head is damaged all the same
        else if (!check.startOk)
            bad = std::string(kMapStartErrorText); // Korlin would end at its start-up
    }
    if (!bad.empty()) {
        s.env.out << "verdict: bad: " << bad << '\n';
        return ExitBadProgram;
    }
    s.env.out << "verdict: good\n";
    return ExitOk;
}

// ---- group-programming templates -------------------------------------------------------

namespace {

struct TemplateRequest {
    GroupConverter conv = GroupConverter::First;
    std::string converterText;
    const GroupSensor* sensor = nullptr;
    int type = 0;
    std::optional<std::string> from;
    std::string outDir = std::string(kTemplateFolder);
};

const GroupSensor& templateSensor(const std::optional<std::string>& name)
{
    std::string names;
    // The names are gathered while searching, so an unknown or missing --sensor lists every known
    // sensor in the error.
    for (const GroupSensor& g : kGroupSensors) {
        if (name && *name == g.filePart)
            return g;
        names += (names.empty() ? "" : ", ") + std::string(g.filePart);
    }
    throw UsageError{"make-template needs --sensor, one of " + names};
}

int templateType(const GroupSensor& g, const std::optional<std::string>& type)
{
    if (type) {
        const auto v = parseInteger(*type);
        // A type is accepted only when sensorClassOf gives it a display class, which the message
        // gives as 0..9 and 11..34.
        if (!v || !sensorClassOf(int32_t(*v)))
            throw UsageError{"--type needs a sensor type with a display class (0..9, 11..34)"};
        return int(*v);
    }
    // Without --type, the sensor's own type is used. A sensor that has none needs --type.
    if (g.type)
        return *g.type;
    throw UsageError{"make-template: --type N is needed for " + std::string(g.filePart)};
}

TemplateRequest parseTemplateRequest(const std::vector<std::string>& rest)
{
    TemplateRequest t;
    std::optional<std::string> converter, sensor, type;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (auto c = optionValue(rest, i, "--converter"))
            converter = *c;
        else if (auto n = optionValue(rest, i, "--sensor"))
            sensor = *n;
        else if (auto y = optionValue(rest, i, "--type"))
            type = *y;
        else if (auto f = optionValue(rest, i, "--from"))
            t.from = *f;
        else if (auto o = optionValue(rest, i, "-o"))
            t.outDir = *o;
        else
            throw UsageError{"make-template: unexpected argument '" + rest[i] + "'"};
    }
    if (!converter || (*converter != "1" && *converter != "2" && *converter != "1_2"))
        throw UsageError{"make-template needs --converter 1, 2 or 1_2"};
    t.converterText = *converter;
    // "1_2" is the only value left after the check above, so it maps to Both.
    t.conv = *converter == "1" ? GroupConverter::First
             : *converter == "2" ? GroupConverter::Second
                                 : GroupConverter::Both;
    t.sensor = &templateSensor(sensor);
    // Some sensors have a template only for the first converter.
    if (t.sensor->firstOnly && t.conv != GroupConverter::First)
        throw UsageError{"make-template: the dialog has no " + std::string(t.sensor->filePart) +
                         " template for converter " + t.converterText};
    t.type = templateType(*t.sensor, type);
    return t;
}

// The program to start from, split: a file, or the simulator's built-in program.
int loadTemplateBase(Session& s, const std::optional<std::string>& from)
{
    size_t bytes = 0;
    if (from) {
        const LoadedFile f = loadFile(s, *from, ExitBadProgram);
        if (f.exit != ExitOk)
            return f.exit;
        bytes = f.bytes;
    } else {
        // The built-in program is copied into prog_array, as loadFile leaves a file there, so
        // splitLoaded treats both the same way.
        const std::vector<uint8_t> def = sim::defaultProgram();
        std::copy(def.begin(), def.end(), s.program->prog_array.begin());
        bytes = def.size();
    }
    return splitLoaded(s, bytes, "");
}

} // namespace

int cmdMakeTemplate(Session& s)
{
    const TemplateRequest t = parseTemplateRequest(s.opt.rest);
    if (const int rc = loadTemplateBase(s, t.from); rc != ExitOk)
        return rc;
    ProgramState& p = *s.program;
    for (const int slot : {1, 2}) {
        // Slot 1 is the first converter and slot 2 the second. Both retypes the two slots, e.g.
        // --converter 2 touches slot 2 only.
        const bool mine = (slot == 1 && t.conv != GroupConverter::Second) || (slot == 2 && t.conv != GroupConverter::First);
        if (!mine)
            continue;
        p.subarray[size_t(slot)] = retypeChannelLines(p.subarray[size_t(slot)], t.type);
        // The length is updated to the retyped lines, because assembly uses subarray_len.
        p.subarray_len[size_t(slot)] = uint16_t(p.subarray[size_t(slot)].size());
    }
    const AssemblyResult a = New_Write_Array(p, *s.log);
    if (!a.ok()) {
        s.dialogs.messageBox(a.text, a.caption);
        return ExitBadProgram;
    }
    const fs::path dir = s.resolve(t.outDir);
    std::error_code ec;
    // A failure here is ignored; it shows up below as a failed save.
    fs::create_directories(dir, ec);
    // For example, the first converter's prefix followed by the sensor's filePart, then ".bin".
    const std::string file = std::string(converterPrefix(t.conv)) + std::string(t.sensor->filePart) + ".bin";
    const SaveResult saved = saveProgramFile(p, dir / file);
    if (!saved.ok) {
        // The path is reported as the user gave it, not as resolved against the session.
        s.error("cannot write " + (fs::path(t.outDir) / file).string() + ": " +
                (saved.detail.empty() ? saved.text : saved.detail));
        return ExitUsage;
    }
    s.env.out << "wrote " << (fs::path(t.outDir) / file).string() << " (" << p.total_len << " bytes, type " << t.type
              << ")\n";
    return ExitOk;
}

} // namespace korlin::cli
