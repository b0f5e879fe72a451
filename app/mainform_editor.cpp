// SPDX-License-Identifier: GPL-3.0-or-later
// TMainForm1: the program text editor.  The single-window view shows one
// sub-array (a МИП's channel program, or HOL) in Memo1; the all-sub-arrays
// view shows Pickups, AO, HOL, PR and RO side by side.  The text form, the
// check and the check file are in editor/.
#include "MainForm.h"
#include "GuiPump.h"

#include "ProgramText.h"
#include "TextCheck.h"
#include "TextFiles.h"

#include "Cp1251.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QGroupBox>
#include <QLineEdit>
#include <QTextBlock>

namespace korlin {

namespace {

constexpr int kDesignedMemo1Left = 392;
constexpr int kDesignedPanelLeft = 256;
constexpr int kDesignedHolLabelLeft = 403;

std::string utf8(const QPlainTextEdit* memo) { return memo->toPlainText().toStdString(); }

void fill(QPlainTextEdit* memo, std::span<const uint8_t> sub)
{
    memo->setPlainText(QString::fromStdString(renderSubArray(sub)));
    memo->moveCursor(QTextCursor::Start);
    memo->document()->setModified(false);
}

} // namespace

bool TMainForm1::singleViewOpen() const
{
    return openView(!Memo1->isHidden(), !MemoPickups->isHidden(), !MemoAO->isHidden(), !MemoPR->isHidden(),
                    !MemoRO->isHidden()) == OpenView::Single;
}

bool TMainForm1::allViewOpen() const
{
    return openView(!Memo1->isHidden(), !MemoPickups->isHidden(), !MemoAO->isHidden(), !MemoPR->isHidden(),
                    !MemoRO->isHidden()) == OpenView::All;
}

bool TMainForm1::anyMemoModified() const
{
    for (const QPlainTextEdit* m : {Memo1, MemoPickups, MemoAO, MemoPR, MemoRO})
        if (m->document()->isModified())
            return true;
    return false;
}

// The working and service channels leave the screen.  Their group boxes hold
// every channel window; the windows keep their own visibility, so that the
// next poll, which shows the group box, shows them again.
void TMainForm1::hideChannelViews()
{
    if (services_.wide.EditorOnly == 1)
        return;
    for (QLineEdit* w : ParamWindows_)
        w->hide();
    GroupBoxAllRabCan->hide();
    GroupBoxAllSluCan->hide();
}

// In editor-only mode the start-up moves Memo1 to the left of a narrow
// window: the МИП buttons and the title move with it, and the all view puts
// Memo1 back at its place between AO and PR and widens the window to show
// all five texts (and gives the width back when the single view returns).
void TMainForm1::placeTextViews(bool allView)
{
    const int memo1Left = allView ? kDesignedMemo1Left : memo1SingleLeft_;
    const int dx = memo1Left - kDesignedMemo1Left;
    Memo1->move(memo1Left, Memo1->y());
    LabelMemoHOL->move(kDesignedHolLabelLeft + dx, LabelMemoHOL->y());
    PanelButtonAr->move(kDesignedPanelLeft + dx, PanelButtonAr->y());
    client_->setMinimumWidth(allView || services_.wide.EditorOnly != 1 ? kClientWidth : editorClientWidth());
    if (allView) {
        if (width() < kClientWidth) {
            widthBeforeAllView_ = width();
            resize(kClientWidth, height());
        }
    } else if (widthBeforeAllView_ > 0) {
        resize(widthBeforeAllView_, height());
        widthBeforeAllView_ = 0;
    }
}

// ---- the single-window view ------------------------------------------------------

void TMainForm1::SIClick(int n)
{
    CurSubArrayCode_ = n;
    CheckMipNo_ = n;
    Button_Show_arrayClick();
    LabelMemoHOL->setText(QString::fromUtf8(mipTitle(n).data(), qsizetype(mipTitle(n).size())));
}

void TMainForm1::HOL1Click()
{
    CurSubArrayCode_ = kHolCode;
    CheckMipNo_ = kHolCode;
    Button_Show_arrayClick();
}

void TMainForm1::Button_Show_arrayClick()
{
    // 1.
    LabelMemoHOL->show();
    PanelButtonAr->show();
    for (QWidget* w : {static_cast<QWidget*>(MemoPickups), static_cast<QWidget*>(MemoAO), static_cast<QWidget*>(MemoPR),
                       static_cast<QWidget*>(MemoRO), static_cast<QWidget*>(LabelMemoPickups),
                       static_cast<QWidget*>(LabelMemoAO), static_cast<QWidget*>(LabelMemoPR),
                       static_cast<QWidget*>(LabelMemoRO)})
        w->hide();
    placeTextViews(false);
    // 2. The current sub-array (none before a choice).
    const int slot = slotOfCode(CurSubArrayCode_);
    const std::vector<uint8_t> none;
    fill(Memo1, slot < 0 ? std::span<const uint8_t>(none)
                         : std::span<const uint8_t>(buffers_->program.subarray[std::size_t(slot)]));
    // 3.
    hideChannelViews();
    // 4.
    Memo1->show();
    Memo1->setFocus();
}

void TMainForm1::storeMemo(QPlainTextEdit* memo, int code)
{
    const auto before = buffers_->program.subarray;
    switch (storeWindowText(buffers_->program, code, utf8(memo))) {
    case StoreResult::Stored:
        // An edit kept in the program: until it is written or saved, quitting
        // or opening another program asks first.
        if (buffers_->program.subarray != before)
            programEdited_ = true;
        break;
    case StoreResult::NoSubArray:
        showBox(std::string(kSaveNoSubArrayText), std::string(kSaveNoSubArrayCaption));
        break;
    case StoreResult::TooLong:
        showBox(std::string(kTextTooLongText), std::string(kSaveNoSubArrayCaption));
        break;
    }
}

void TMainForm1::Button_write_arrayClick() { storeMemo(Memo1, CurSubArrayCode_); }

void TMainForm1::N21Click() { checkAndSave(); }

bool TMainForm1::checkAndSave()
{
    // The check is advisory, but a line it cannot read is an error: nothing
    // is stored and the caller stops.
    if (checkTexts() == CheckEnd::Unreadable)
        return false;
    // The check has run: the all view is saved without running it again
    // (its Pickups finding would be told twice).
    if (allViewOpen())
        storeAllMemos();
    if (singleViewOpen())
        Button_write_arrayClick();
    return true;
}

// The leave prompt: edited text is offered for saving when its memo loses the
// focus; either answer shows the view afresh.
void TMainForm1::Memo1Exit()
{
    const std::string question(kLeavePromptText), caption(kLeavePromptCaption);
    if (allViewOpen() && anyMemoModified()) {
        if (services_.dialogs.askYesNo(question, caption))
            SaveAllOtherMemoClick();
        VievAllSubArrayClick();
    }
    if (singleViewOpen() && Memo1->document()->isModified()) {
        // A save stopped by a line the check cannot read keeps the text on
        // show, to be mended.
        if (services_.dialogs.askYesNo(question, caption) && !checkAndSave())
            return;
        Button_Show_arrayClick();
    }
}

bool TMainForm1::offerUnsavedText(bool withSingleView)
{
    const bool edited = allViewOpen() ? anyMemoModified()
                                      : withSingleView && singleViewOpen() && Memo1->document()->isModified();
    if (!edited)
        return true;
    if (!services_.dialogs.askYesNo(std::string(kLeavePromptText), std::string(kLeavePromptCaption)))
        return true;
    if (!checkAndSave())
        return false;
    // The texts now stand as saved.
    for (QPlainTextEdit* m : {Memo1, MemoPickups, MemoAO, MemoPR, MemoRO})
        m->document()->setModified(false);
    return true;
}

// A menu that shows another МИП or view leaves the edited text as a focus
// change would: the leave prompt asks first.
void TMainForm1::leaveEditedText()
{
    if (leavePromptRunning_ || !(singleViewOpen() || allViewOpen()))
        return;
    leavePromptRunning_ = true;
    Memo1Exit();
    leavePromptRunning_ = false;
}

bool TMainForm1::programEditsPending() const
{
    return programEdited_ || (allViewOpen() && anyMemoModified()) ||
           (singleViewOpen() && Memo1->document()->isModified());
}

bool TMainForm1::keepOrDropProgramEdits(std::string_view question, std::string_view discard)
{
    if (!programEditsPending())
        return true;
    switch (services_.dialogs.askSaveChanges(std::string(question), kCaption, std::string(discard))) {
    case SaveChoice::Cancel:
        return false;
    case SaveChoice::Discard:
        return true;
    case SaveChoice::Save:
        break;
    }
    // Saved in a file (the file dialog cancelled or the save failed: the
    // command does not go on).
    return saveNewArrayAs();
}

// ---- the text check ---------------------------------------------------------------

void TMainForm1::N12Click() { checkTexts(); }

CheckEnd TMainForm1::checkTexts()
{
    TextCheckInput in;
    in.view = openView(!Memo1->isHidden(), !MemoPickups->isHidden(), !MemoAO->isHidden(), !MemoPR->isHidden(),
                       !MemoRO->isHidden());
    if (in.view == OpenView::Single)
        in.lines = textLines(toCp1251(utf8(Memo1)));
    if (in.view == OpenView::All)
        in.pickupsText = windowTextCrLf(utf8(MemoPickups));
    in.CheckMipNo = CheckMipNo_;
    in.PickupsRef = buffers_->PickupsRef;
    const TextCheckResult r = checkProgramText(in);
    if (in.view == OpenView::All)
        buffers_->PickupsCmp = r.PickupsCmp;
    for (const CheckStep& step : r.steps) {
        switch (step.kind) {
        case CheckStep::Beep:
            services_.dialogs.sound(Sound::Beep);
            break;
        case CheckStep::Message:
            services_.dialogs.showMessage(step.text);
            break;
        case CheckStep::Box:
            showBox(step.text, step.caption);
            break;
        case CheckStep::Caret: {
            const QTextBlock b = Memo1->document()->findBlockByNumber(step.line - 1);
            QTextCursor c(Memo1->document());
            if (b.isValid())
                c.setPosition(b.position());
            else
                c.movePosition(QTextCursor::End);
            Memo1->setTextCursor(c);
            break;
        }
        case CheckStep::ShowAllView:
            VievAllSubArrayClick();
            break;
        case CheckStep::Focus:
            Memo1->setFocus();
            break;
        }
    }
    return r.end;
}

// ---- the all-sub-arrays view ------------------------------------------------------

void TMainForm1::VievAllSubArrayClick()
{
    // 1.
    hideChannelViews();
    // 2.
    for (QLabel* l : {LabelMemoPickups, LabelMemoAO, LabelMemoHOL, LabelMemoPR, LabelMemoRO})
        l->show();
    PanelButtonAr->hide();
    LabelMemoHOL->setText(QString::fromUtf8(kHolTitleAllView.data(), qsizetype(kHolTitleAllView.size())));
    placeTextViews(true);
    // 3., 4.
    const ProgramState& p = buffers_->program;
    const struct {
        QPlainTextEdit* memo;
        int slot;
    } views[] = {{MemoPickups, kPickupsSlot}, {MemoAO, kAoSlot}, {Memo1, kHolSlot}, {MemoPR, kPrSlot}, {MemoRO, kRoSlot}};
    for (const auto& v : views)
        fill(v.memo, p.subarray[std::size_t(v.slot)]);
    for (const auto& v : views)
        v.memo->show();
    Memo1->setFocus();
}

void TMainForm1::SaveAllOtherMemoClick()
{
    N12Click(); // a wrong standard text shows the view afresh before the texts are read
    storeAllMemos();
}

void TMainForm1::storeAllMemos()
{
    storeMemo(MemoPickups, kPickupsCode);
    storeMemo(MemoAO, kAoCode);
    storeMemo(Memo1, kHolCode);
    storeMemo(MemoPR, kPrCode);
    storeMemo(MemoRO, kRoCode);
}

void TMainForm1::HOLClick()
{
    if (checkTexts() == CheckEnd::Unreadable)
        return;
    storeMemo(Memo1, kHolCode);
}

void TMainForm1::PICKUPS2_34shcClick()
{
    const SaveResult r = writePickupsCheckFile(kCheckFile, buffers_->program.subarray[kPickupsSlot]);
    if (!r.ok)
        showBox(r.text, r.caption);
}

void TMainForm1::verifipickupsPR1Click()
{
    QStringList lines;
    for (const std::string& l : referenceListing(buffers_->PickupsRef))
        lines << QString::fromStdString(l);
    MemoPR->setPlainText(lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

// ---- keys and focus ---------------------------------------------------------------

bool TMainForm1::MemoDigitKeyPress(QKeyEvent* e)
{
    // Typed characters only: keys without text, control characters (Enter,
    // Backspace, Tab, the Ctrl shortcuts) and editing keys pass untouched.
    const QString text = e->text();
    // Esc types a character too: one the filter does not let through.
    if (e->key() == Qt::Key_Escape) {
        services_.dialogs.sound(Sound::Beep);
        return true;
    }
    // Ctrl shortcuts (copy, paste, undo) type nothing: a paste passes the
    // memo's own filter.  (Ctrl with Alt is AltGr on some keyboards.)
    const auto mods = e->modifiers();
    if (text.isEmpty() || ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier)))
        return false;
    bool typed = true;
    for (const QChar c : text)
        typed = typed && c.isPrint();
    if (!typed)
        return false;
    for (const QChar c : text) {
        if (!keyPasses(c.unicode())) {
            services_.dialogs.sound(Sound::Beep);
            return true;
        }
    }
    return false;
}

void TMainForm1::memoFocusOut(QFocusEvent* e)
{
    // Only the user moves the focus here: with the mouse or the keyboard.
    // Menus, other windows and our own focus moves do not ask.
    const Qt::FocusReason r = e->reason();
    if (r != Qt::MouseFocusReason && r != Qt::TabFocusReason && r != Qt::BacktabFocusReason &&
        r != Qt::ShortcutFocusReason)
        return;
    if (leavePromptRunning_)
        return;
    // During an exchange the press that moved the focus waits for its end:
    // so does the prompt, ahead of it.
    if (InputGuard::instance().waiting()) {
        runCommand([this] { leaveEditedText(); });
        return;
    }
    // The control that takes the focus gets the press after the prompt; a
    // modal box swallows the release, which is given back so its click runs.
    QPointer<QWidget> target = QApplication::focusWidget();
    const bool pressed = QGuiApplication::mouseButtons() & Qt::LeftButton;
    leavePromptRunning_ = true;
    {
        Command c(*this);
        Memo1Exit();
    }
    leavePromptRunning_ = false;
    if (r == Qt::MouseFocusReason && pressed && target && !(QGuiApplication::mouseButtons() & Qt::LeftButton)) {
        const QPointF at = target->rect().center();
        QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonRelease, at, target->mapToGlobal(at),
                                                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    }
}

bool TMainForm1::memoEvent(QObject* o, QEvent* e)
{
    const bool memo = o == Memo1 || o == MemoPickups || o == MemoAO || o == MemoPR || o == MemoRO;
    if (!memo)
        return false;
    if (e->type() == QEvent::KeyPress)
        return MemoDigitKeyPress(static_cast<QKeyEvent*>(e));
    if (e->type() == QEvent::FocusOut && o != MemoPickups)
        memoFocusOut(static_cast<QFocusEvent*>(e));
    return false;
}

} // namespace korlin
