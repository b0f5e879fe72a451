// SPDX-License-Identifier: GPL-3.0-or-later
// TMainForm1: the measurement program commands (read, write, split,
// assembly, sensor map, files).  The logic is in program/ and link/.
#include "LogText.h"
#include "MainForm.h"
#include "Unitformwait.h"

#include "../program/LogText.h"
#include "ProgramFile.h"
#include "GroupProg.h"
#include "DlgGroupProg.h"

#include <QLabel>
#include <QPlainTextEdit>

#include <utility>

namespace korlin {

namespace {
std::string s(std::string_view v) { return std::string(v); }

// Before a command replaces a program with edits neither written nor saved.
constexpr std::string_view kEditsNotSaved =
    "Изменения программы не записаны в преобразователь и не сохранены в файл. ";
} // namespace

void TMainForm1::Read_prog_array_MIPClick()
{
    // Kept until the split: a refused answer gives this array back.
    beforeRead_ = HeldArray{buffers_->program.prog_array, progValidBytes_};
    Link l = link();
    const ReadOutcome r = programArrayRead(l, bus::addressByte(settings_.MagAdr), buffers_->program.prog_array);
    // The bytes that came hold the array now; with none the array held before stays whole.
    if (r.received > 0)
        progValidBytes_ = r.received;
}

// The split with its verification.
TMainForm1::SplitOutcome TMainForm1::splitProgram()
{
    const SplitResult r = prog_array_destrukt(buffers_->program, progValidBytes_);
    std::optional<HeldArray> before = std::exchange(beforeRead_, std::nullopt);
    if (r.ok())
        return SplitOutcome::Split;
    showBox(r.text, r.caption);
    if (r.status == SplitStatus::ChecksumMismatch) {
        endApplication();
        return SplitOutcome::End;
    }
    // Refused before anything was copied: the sub-arrays are those held
    // before, and so is the array when a read brought the refused bytes.
    if (before) {
        buffers_->program.prog_array = before->bytes;
        progValidBytes_ = before->validBytes;
    }
    return SplitOutcome::Refused;
}

void TMainForm1::prog_array_destruktClick() { splitProgram(); }

void TMainForm1::ButtonSearschCRCClick()
{
    const VerifyResult v = ButtonSearschCRC(buffers_->program);
    if (!v.ok) {
        showBox(s(kChecksumErrorText), s(kChecksumErrorCaption));
        endApplication();
    }
}

void TMainForm1::New_Write_ArrayClick()
{
    const AssemblyResult a = New_Write_Array(buffers_->program, services_.log);
    if (!a.ok())
        showBox(a.text, a.caption);
}

void TMainForm1::kan_tip_datchik1_864Click()
{
    const SensorMapResult r = kan_tip_datchik1_864(buffers_->program, buffers_->sensors, services_.dialogs, services_.log);
    if (r.endApplication)
        endApplication();
}

void TMainForm1::ReadProg9327Click()
{
    leaveEditedText();
    if (!keepOrDropProgramEdits(s(kEditsNotSaved) + "Сохранить программу в файл, прежде чем прочитать её из Ш9327?",
                                "Прочитать без сохранения"))
        return;
    Button_MIP_SostojanieClick();
    Read_prog_array_MIPClick();
    // A refused array is not the converter's program: the status bar keeps its texts.
    if (splitProgram() != SplitOutcome::Split)
        return;
    programEdited_ = false;
    panel0_->setText(QStringLiteral("Программа из Ш9327"));
    panel1_->setText(QStringLiteral(" "));
}

void TMainForm1::N23Click()
{
    // Edits of the all view would be dropped unseen by the refresh after the
    // write: they are offered for saving first (the single view saves below).
    if (!offerUnsavedText(false))
        return;
    services_.log.LogMessage(logtext::WriteStart);
    auto wait = std::make_unique<TFormWait>(this);
    wait->setText(QStringLiteral("Ждите загрузки програмного массива в пеобразователь!"));
    wait->repaintNow();

    // 4. The МИП text on show is checked and saved; the write goes on whatever the check says.
    // A line the check cannot read stops the write: nothing is sent.
    if (singleViewOpen()) {
        services_.log.LogMessage(logtext::BeforeTextCheck);
        if (checkTexts() == CheckEnd::Unreadable)
            return;
        services_.log.LogMessage(logtext::BeforeMemoSave);
        Button_write_arrayClick();
    }
    ProgramState& prog = buffers_->program;
    const AssemblyResult a = New_Write_Array(prog, services_.log);
    if (!a.ok()) {
        // Nothing is sent: an array that does not fit would reach the converter cut short.
        showBox(a.text, a.caption);
        return;
    }
    Link l = link();
    programArrayWrite(l, bus::addressByte(settings_.MagAdr), prog.new_array, prog.total_len);
    Memo1->document()->setModified(false);
    programEdited_ = false; // the converter has them now
    Button_MIP_SostojanieClick();
    services_.log.LogMessage(logtext::BeforeSensorMap);
    // The map is built from the array just sent (its offsets are those of new_array).
    const SensorMapResult r = kan_tip_datchik1_864(prog.new_array, prog.subarray_off, prog.subarray_len,
                                                   buffers_->sensors, services_.dialogs, services_.log);
    if (r.endApplication) {
        endApplication();
        return;
    }
    if (allViewOpen())
        VievAllSubArrayClick();
    services_.dialogs.sound(Sound::Information);
}

void TMainForm1::OpenFileClick()
{
    leaveEditedText();
    if (!keepOrDropProgramEdits(s(kEditsNotSaved) + "Сохранить программу в файл, прежде чем открыть другую?",
                                "Открыть без сохранения"))
        return;
    // The dialog offers the file chosen last (at first "9327progarray.bin").
    FileDialogSpec dialog = kOpenDialogSpec;
    if (!openDialogFileName_.empty())
        dialog.fileName = openDialogFileName_;
    const auto chosen = services_.dialogs.openFile(dialog);
    // Cancelled: nothing changes, the held program and its edits stay.
    if (!chosen)
        return;
    Memo1->document()->setModified(false);
    openDialogFileName_ = *chosen;
    const std::optional<std::filesystem::path> path = std::filesystem::path(*chosen);
    const OpenResult r = openProgramArray(buffers_->program, path, progValidBytes_);
    if (!r.read.text.empty())
        showBox(r.read.text, r.read.caption);
    if (r.refused) {
        // The file was not loaded: everything stays as it was.
        if (!r.split.ok())
            showBox(r.split.text, r.split.caption);
        return;
    }
    progValidBytes_ = r.validBytes;
    programEdited_ = false;
    panel1_->setText(QString::fromStdString(r.panel1));
    panel0_->setText(QString::fromStdString(r.panel0));
    if (!r.split.ok()) {
        showBox(r.split.text, r.split.caption);
        if (r.split.status == SplitStatus::ChecksumMismatch) {
            endApplication();
            return;
        }
    }
    for (const char* n : {"Group_prog", "N13", "VievAllSubArray", "N12", "N21"})
        action(n)->setEnabled(true);
    // 7. The open view shows the new program (HOL alone is not refreshed).
    if (allViewOpen())
        VievAllSubArrayClick();
    else if (singleViewOpen() && CurSubArrayCode_ >= 1 && CurSubArrayCode_ <= 8)
        SIClick(CurSubArrayCode_);
}

void TMainForm1::SaveNewArrayAsClick() { saveNewArrayAs(); }

bool TMainForm1::saveNewArrayAs()
{
    FileDialogSpec dialog = kSaveDialogSpec;
    dialog.fileName = s(kProgramFileName);
    const auto chosen = services_.dialogs.saveFile(dialog);
    if (!chosen)
        return false;
    // Text edited and not yet saved into its sub-array would not reach the file unasked.
    if (!offerUnsavedText(true))
        return false;
    const AssemblyResult a = New_Write_Array(buffers_->program, services_.log);
    if (!a.ok()) {
        showBox(a.text, a.caption);
        return false;
    }
    const SaveResult r = scannerVariant_ ? saveScannerFile(buffers_->program, *chosen)
                                         : saveProgramFile(buffers_->program, *chosen);
    if (!r.ok) {
        showBox(r.text, r.caption);
        return false;
    }
    programEdited_ = false;
    return true;
}

void TMainForm1::AFileSaveAsTARVIKExecute()
{
    scannerVariant_ = true;
    N24Click();
    scannerVariant_ = false;
}

// The scanner-file save: the same dialog and assembly, the scanner layout.
void TMainForm1::N24Click()
{
    const bool was = scannerVariant_;
    scannerVariant_ = true;
    SaveNewArrayAsClick();
    scannerVariant_ = was;
}

} // namespace korlin

namespace korlin {

void TMainForm1::Group_progClick()
{
    auto* dlg = new TDlgGroupProg(settings_, services_, this, this);
    dlg->openGroupProgramming();
}

// "Программировать." of the group-programming dialog: the template into
// prog_array, its split, the program write; panel 0 "Работа с файлом "
// whatever the outcome.  A template that does not load leaves prog_array as
// it was and sends nothing.
void TMainForm1::programFromTemplate(const std::string& file)
{
    Command running(*this);
    ProgramState& prog = buffers_->program;
    const HeldArray before{prog.prog_array, progValidBytes_};
    const uint16_t totalBefore = prog.total_len;
    const FileReadResult r = readProgramFile(prog, file);
    bool loaded = false;
    if (r.status == FileReadStatus::OpenFailed) {
        showBox(std::string(kTemplateMissingText), std::string(kFileCaption));
    } else if (r.status == FileReadStatus::TooLong) {
        showBox(r.text, r.caption);
    } else {
        progValidBytes_ = r.bytes;
        beforeRead_ = before; // a template the split refuses gives the array back
        const SplitOutcome split = splitProgram();
        if (split == SplitOutcome::End)
            return;
        loaded = split == SplitOutcome::Split;
    }
    if (!loaded)
        prog.total_len = totalBefore;
    if (loaded)
        N23Click();
    panel0_->setText(QString::fromUtf8(kPanelFileText.data(), qsizetype(kPanelFileText.size())));
}

} // namespace korlin
