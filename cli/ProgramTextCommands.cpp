// SPDX-License-Identifier: GPL-3.0-or-later
// The program as texts: every sub-array of a file as text (dump), a program
// file made of text files (compose), and the check of a text as the window
// makes it (check-text).
#include "Commands.h"
#include "Session.h"

#include "FileIo.h"
#include "Format.h"
#include "ProgramFile.h"
#include "ProgramReport.h"
#include "ProgramText.h"
#include "TextCheck.h"
#include "TextFiles.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace korlin::cli {

namespace {

// A text file's bytes; false (the reason told) when it cannot be read, is not
// a regular file or is too long to be a program text.
bool readTextFile(Session& s, const fs::path& name, std::string& out)
{
    // The limit is 1 << 20 = 1,048,576 bytes. A longer file fails with FileFault::TooLarge and
    // gets its own wording below, while every other fault is described by in.reason(kLimit).
    constexpr std::uintmax_t kLimit = 1 << 20; // far beyond any sub-array (64 KiB at most)
    // The name is resolved against the command's current directory, so a relative name given by
    // the user is read from there.
    BoundedRead in = readBoundedFile(s.resolve(name), kLimit);
    if (!in.ok()) {
        s.error("cannot read " + name.string() + ": " +
                (in.fault == FileFault::TooLarge ? "longer than 1 MiB, not a program text" : in.reason(kLimit)));
        return false;
    }
    // The bytes are moved out of the read result; out is left untouched on every failure path.
    out = std::move(in.bytes);
    return true;
}

// The boxes and messages of a check, one per line: LINE<TAB>message|warning<TAB>TEXT.
// Returns whether anything was shown.
bool printCheck(Session& s, const TextCheckResult& r, const std::string& where)
{
    // Only Message and Box steps are printed, with a Box shown as "warning". Every other step kind
    // is skipped silently.
    for (const CheckStep& step : r.steps) {
        if (step.kind != CheckStep::Message && step.kind != CheckStep::Box)
            continue;
        // where is empty for check-text and "NAME:" for compose, so compose lines read
        // "name.txt:LINE<TAB>...", telling which file a line belongs to.
        s.env.out << where << step.line << '\t' << (step.kind == CheckStep::Message ? "message" : "warning") << '\t'
                  << step.text << '\n';
    }
    // The result comes from r.shownAnything(), not from whether this loop wrote a line.
    return r.shownAnything();
}

// Checks a МИП text in the single-sheet view: the file is converted to CP1251, split into lines,
// and checked with CheckMipNo set to mip.
TextCheckResult checkMipText(std::string_view fileBytes, int mip)
{
    TextCheckInput in;
    in.view = OpenView::Single;
    in.lines = textLines(textFileToCp1251(fileBytes));
    in.CheckMipNo = mip;
    return checkProgramText(in);
}

// A Pickups text compared with the check file's bytes.
TextCheckResult checkPickupsText(const std::string& text, const std::string& ref)
{
    TextCheckInput in;
    // Each line is put back with a "\r\n" after it, so the check sees CRLF line ends whatever the
    // file used, including on its last line.
    in.view = OpenView::All;
    for (const std::string& l : textLines(textFileToCp1251(text)))
        in.pickupsText += l + "\r\n";
    // The span views ref's bytes without copying them, so ref must outlive the checkProgramText
    // call; it does, as a parameter of this function.
    in.PickupsRef = std::span(reinterpret_cast<const uint8_t*>(ref.data()), ref.size());
    return checkProgramText(in);
}

// Writes the text files of the split program into dir.
int writeTextFiles(Session& s, const std::string& to)
{
    const fs::path dir = s.resolve(to);
    std::error_code ec;
    // create_directories reports through ec instead of throwing, and an already existing folder is
    // not an error.
    fs::create_directories(dir, ec);
    if (ec) {
        s.error("cannot make folder " + to + ": " + ec.message());
        return ExitUsage;
    }
    // One file is written per kSubArrayTextFiles entry, and t.slot picks the sub-array it comes
    // from.
    for (const SubArrayTextFile& t : kSubArrayTextFiles) {
        const std::vector<uint8_t>& sub = s.program->subarray[size_t(t.slot)];
        // Counts the bytes after the last zero byte, scanning from the end. For {'a', 0, 'b', 'c'}
        // tail is 2, and with no zero byte at all tail is the whole size.
        const auto tail = std::find(sub.rbegin(), sub.rend(), uint8_t(0)) - sub.rbegin();
        // Dropping the tail is only reported: the file is still written and the loop goes on.
        if (tail > 0)
            s.error(std::string(t.name) + ": the " + std::to_string(tail) +
                    " bytes after the last line end of " + std::string(slotName(t.slot)) + " are left out");
        const std::string text = subArrayToTextFile(sub);
        const SaveResult saved = saveFileSafely(dir / t.name, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                                                kWriteErrorText);
        if (!saved.ok) {
            // The message names the folder as the user gave it, not the resolved path.
            s.error("cannot write " + (fs::path(to) / t.name).string() + ": " + saved.detail);
            return ExitUsage;
        }
    }
    // The count is the table size, since the loop returns early on any write failure.
    s.env.out << kSubArrayTextFiles.size() << " text files written to " << to << '\n';
    return ExitOk;
}

} // namespace

int cmdCheckText(Session& s)
{
    std::optional<std::string> file, pickups;
    // Without --mip the text is checked as МИП 1.
    int mip = 1;
    for (size_t i = 0; i < s.opt.rest.size(); ++i) {
        if (auto m = optionValue(s.opt.rest, i, "--mip")) {
            const auto n = parseInteger(*m);
            // The accepted values are 1 to 8, or kHolCode alone.
            if (!n || !((*n >= 1 && *n <= 8) || *n == kHolCode))
                throw UsageError{"--mip is 1..8, or 11 for HOL"};
            mip = int(*n);
        } else if (auto r = optionValue(s.opt.rest, i, "--pickups")) {
            pickups = *r;
        } else if (!file && isArgument(s.opt.rest[i])) {
            file = s.opt.rest[i];
        } else {
            throw UsageError{"check-text: unexpected argument '" + s.opt.rest[i] + "'"};
        }
    }
    if (!file)
        throw UsageError{"check-text needs a text file"};
    std::string text, ref;
    if (!readTextFile(s, *file, text))
        return ExitUsage;
    if (pickups && !readTextFile(s, *pickups, ref))
        return ExitUsage;
    // With --pickups the Pickups check is made against the reference file, and --mip has no
    // effect.
    const TextCheckResult r = pickups ? checkPickupsText(text, ref) : checkMipText(text, mip);
    // ExitTextCheck tells a caller that the check produced messages, distinct from both success
    // and usage errors.
    return printCheck(s, r, "") ? ExitTextCheck : ExitOk;
}

int cmdDump(Session& s)
{
    std::optional<std::string> file, to;
    for (size_t i = 0; i < s.opt.rest.size(); ++i) {
        if (auto d = optionValue(s.opt.rest, i, "--to"))
            to = *d;
        else if (!file && isArgument(s.opt.rest[i]))
            file = s.opt.rest[i];
        else
            throw UsageError{"dump: unexpected argument '" + s.opt.rest[i] + "'"};
    }
    if (!file)
        throw UsageError{"dump needs a program file"};
    // An empty --to is refused here, before the file is loaded.
    if (to && to->empty())
        throw UsageError{"--to needs a folder"};
    // The exit code loadFile is given differs: ExitBadProgram with --to and ExitUsage without. Its
    // exit is passed on unchanged whenever it is not ExitOk.
    const LoadedFile f = loadFile(s, *file, to ? ExitBadProgram : ExitUsage);
    if (f.exit != ExitOk)
        return f.exit;
    if (!to) {
        // Without --to, only the first f.bytes bytes of prog_array are dumped.
        s.env.out << dumpSubArrays(std::span<const uint8_t>(s.program->prog_array.data(), f.bytes));
        return ExitOk;
    }
    // Text files are made only of a program that splits as the window takes it.
    if (const int rc = splitLoaded(s, f.bytes, *file); rc != ExitOk)
        return rc;
    return writeTextFiles(s, *to);
}

int cmdCompose(Session& s)
{
    std::optional<std::string> dirName, out;
    for (size_t i = 0; i < s.opt.rest.size(); ++i) {
        // -o and --output are the same option; when both are given, the last one wins.
        if (auto o = optionValue(s.opt.rest, i, "-o"))
            out = *o;
        else if (auto w = optionValue(s.opt.rest, i, "--output"))
            out = *w;
        else if (!dirName && isArgument(s.opt.rest[i]))
            dirName = s.opt.rest[i];
        else
            throw UsageError{"compose: unexpected argument '" + s.opt.rest[i] + "'"};
    }
    if (!dirName || !out || out->empty())
        throw UsageError{"compose needs a folder and -o FILE"};
    ProgramState& p = *s.program;
    bool shown = false;
    // The files are read in table order, and the first that cannot be read ends the command with
    // ExitUsage.
    for (const SubArrayTextFile& t : kSubArrayTextFiles) {
        std::string text;
        if (!readTextFile(s, fs::path(*dirName) / t.name, text))
            return ExitUsage;
        std::vector<uint8_t> sub = textFileToSubArray(text);
        // 0xFFFF is the largest length subarray_len (uint16_t) can hold. A sub-array of 65536
        // bytes would be stored as length 0.
        if (sub.size() > 0xFFFF) {
            s.error((fs::path(*dirName) / t.name).string() + ": " + std::string(kTextTooLongText));
            return ExitBadProgram;
        }
        // A МИП that is programmed is checked as its window would check it.
        if (t.code >= 1 && t.code <= 8 && !sub.empty())
            shown = printCheck(s, checkMipText(text, t.code), std::string(t.name) + ":") || shown;
        p.subarray_len[size_t(t.slot)] = uint16_t(sub.size());
        p.subarray[size_t(t.slot)] = std::move(sub);
    }
    // Slot 9 is always set to a single zero byte of length 1, whatever the folder holds.
    p.subarray[kSubArray9Slot] = {0};
    p.subarray_len[kSubArray9Slot] = 1;
    // A failed assembly is shown as a message box and ends with ExitBadProgram before anything is
    // saved.
    const AssemblyResult a = New_Write_Array(p, *s.log);
    if (!a.ok()) {
        s.dialogs.messageBox(a.text, a.caption);
        return ExitBadProgram;
    }
    const SaveResult saved = saveProgramFile(p, s.resolve(*out));
    if (!saved.ok) {
        // detail is preferred, and text is used only when detail is empty.
        s.error("cannot write " + *out + ": " + (saved.detail.empty() ? saved.text : saved.detail));
        return ExitUsage;
    }
    s.env.out << "saved " << p.total_len << " bytes to " << *out << '\n';
    // The file is saved even when checks showed messages; only the exit code tells of them.
    return shown ? ExitTextCheck : ExitOk;
}

} // namespace korlin::cli
