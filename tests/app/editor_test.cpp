// SPDX-License-Identifier: GPL-3.0-or-later
// The program text editor on the real window: the МИП texts, the leave
// prompt by mouse and keyboard, the key filter, the check, the all view, the
// saves and the calls from the program write and the file open.
#include "AppFixture.h"

#include "ProgramFile.h"
#include "ProgramImage.h"
#include "ProgramText.h"
#include "TextCheck.h"
#include "program/ProgramFixtures.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>

namespace korlin::testing {

namespace {

using test::Bytes;

// A program with every text sub-array in use: a Pickups text of 60 lines
// (852 bytes) closed by an empty line, as the sensor map wants it before
// МИП1; МИП1..МИП3; short AO, PR, RO and HOL texts.
Bytes fullProgram()
{
    std::array<Bytes, kSlotCount> subs;
    for (int i = 1; i <= 60; ++i) {
        const std::string l = std::to_string(i) + " 11 22 33 44";
        subs[0].insert(subs[0].end(), l.begin(), l.end());
        subs[0].push_back(0);
    }
    subs[0].push_back(0);
    for (int mip = 1; mip <= 3; ++mip)
        subs[size_t(mip)] = test::mipProgram(mip, [](int) { return std::string("17"); });
    subs[9] = {0};
    subs[11] = test::lines({"1 2 3", "4 5 6"});
    subs[12] = test::lines({"7 8"});
    subs[13] = test::lines({"9"});
    subs[14] = test::lines({"10 20 30"});
    return test::rawArray(subs);
}

std::string text(const QPlainTextEdit* m) { return m->toPlainText().toStdString(); }
std::string rendered(const std::vector<uint8_t>& sub) { return renderSubArray(sub); }

// Memo1's texts as they are shown, in order (each fill once).
struct TextTrail {
    std::vector<std::string> shown;
    explicit TextTrail(QPlainTextEdit* memo)
    {
        QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [this, memo] {
            const std::string t = memo->toPlainText().toStdString();
            if (!t.empty() && (shown.empty() || shown.back() != t))
                shown.push_back(t);
        });
    }
};

} // namespace

class EditorWindow : public AppFixture {
protected:
    std::unique_ptr<TMainForm1> form;
    Bytes file = fullProgram();

    // Editor-only mode with the program file opened, its check file in place.
    void openInEditor(bool withCheckFile = true)
    {
        const Bytes check = sim::pickupsCheck(file);
        if (withCheckFile)
            writeCheckFile(std::string(check.begin(), check.end()));
        form = start();
        const fs::path path = dir.path / "prog.bin";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        dialogs.fileAnswers.push_back(path.string());
        form->action("OpenFile")->trigger();
        activate();
        dialogs.events.clear();
    }
    void activate()
    {
        QApplication::setActiveWindow(form.get());
        QApplication::processEvents();
    }
    ProgramState& program() { return form->buffers()->program; }
    const std::vector<uint8_t>& held(int slot) { return program().subarray[size_t(slot)]; }
    // Types at the end of line `line` (1-based) of a memo.
    void typeAtEndOfLine(QPlainTextEdit* memo, int line, const char* keys)
    {
        QTextCursor c(memo->document()->findBlockByNumber(line - 1));
        c.movePosition(QTextCursor::EndOfBlock);
        memo->setTextCursor(c);
        QTest::keyClicks(memo, QString::fromUtf8(keys));
    }
    std::vector<DialogEvent::Kind> kinds() const
    {
        std::vector<DialogEvent::Kind> k;
        for (const auto& e : dialogs.events)
            k.push_back(e.kind);
        return k;
    }
    int questions() const
    {
        return int(std::count_if(dialogs.events.begin(), dialogs.events.end(),
                                 [](const DialogEvent& e) { return e.kind == DialogEvent::Question; }));
    }
};

TEST_F(EditorWindow, TheTextWindowsAsDesigned)
{
    TMainForm1 f(services);
    const struct {
        QPlainTextEdit* memo;
        QLabel* label;
        QRect memoRect;
        const char* caption;
    } rows[] = {
        {f.MemoPickups, f.LabelMemoPickups, {8, 100, 193, 480}, "Pickups- датчики."},
        {f.MemoAO, f.LabelMemoAO, {207, 100, 177, 480}, "AO-Аналоговые выхода."},
        {f.Memo1, f.LabelMemoHOL, {392, 100, 193, 480}, "HOL- холодные спаи."},
        {f.MemoPR, f.LabelMemoPR, {592, 100, 193, 480}, "PR- принтер."},
        {f.MemoRO, f.LabelMemoRO, {792, 100, 193, 480}, "RO- релейные выхода."},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.memo->geometry(), r.memoRect) << r.caption;
        EXPECT_TRUE(r.memo->isHidden());
        EXPECT_TRUE(r.memo->font().bold());
        EXPECT_EQ(r.memo->font().pixelSize(), 16);
        EXPECT_EQ(r.memo->palette().color(QPalette::Text), QColor(128, 0, 0));
        EXPECT_EQ(r.label->text().toStdString(), r.caption);
        EXPECT_EQ(r.label->y(), 77);
        EXPECT_TRUE(r.label->isHidden());
        EXPECT_TRUE(r.label->font().underline());
        EXPECT_EQ(r.label->palette().color(QPalette::WindowText), QColor(128, 0, 128));
    }
    EXPECT_EQ(f.LabelMemoHOL->geometry(), QRect(403, 77, 183, 26));
    EXPECT_EQ(f.PanelButtonAr->geometry(), QRect(256, 184, 89, 273));
    EXPECT_TRUE(f.PanelButtonAr->isHidden());
    const char* captions[] = {"Первый.", "Второй.", "Третий.", "Четвёртый.", "Пятый.", "Шестой.", "Седьмой.", "Восьмой."};
    for (int n = 1; n <= 8; ++n) {
        EXPECT_EQ(f.ButtonAr[size_t(n)]->text().toStdString(), captions[n - 1]);
        EXPECT_EQ(f.ButtonAr[size_t(n)]->geometry(), QRect(7, 8 + 32 * (n - 1), 75, 33));
        EXPECT_EQ(f.ButtonAr[size_t(n)]->objectName().toStdString(), "ButtonAr_" + std::to_string(n));
    }
    EXPECT_EQ(f.CurSubArrayCode(), 0);
    EXPECT_EQ(f.CheckMipNo(), 0);
}

TEST_F(EditorWindow, SelectingAMipShowsItsTextTitleAndButtons)
{
    openInEditor();
    for (int n : {2, 6, 1}) {
        form->action("SI" + std::to_string(n))->trigger();
        EXPECT_EQ(form->CurSubArrayCode(), n);
        EXPECT_EQ(form->CheckMipNo(), n);
        EXPECT_EQ(text(form->Memo1), rendered(held(n)));
        EXPECT_EQ(form->LabelMemoHOL->text().toStdString(), mipTitle(n));
    }
    EXPECT_TRUE(form->singleViewOpen());
    EXPECT_FALSE(form->PanelButtonAr->isHidden());
    EXPECT_FALSE(form->Memo1->document()->isModified());
    EXPECT_EQ(form->Memo1->textCursor().position(), 0);
    EXPECT_TRUE(form->Memo1->hasFocus());
    // In editor-only mode Memo1 stands at 144 with the buttons left of it, inside the narrow window.
    EXPECT_EQ(form->Memo1->x(), 144);
    EXPECT_LE(form->PanelButtonAr->geometry().right(), form->Memo1->x());
    EXPECT_EQ(form->width(), 500);
    // HOL keeps the title; its check expects the input to be the channel.
    form->HOL1Click();
    EXPECT_EQ(form->CurSubArrayCode(), kHolCode);
    EXPECT_EQ(form->CheckMipNo(), kHolCode);
    EXPECT_EQ(text(form->Memo1), "10 20 30\n");
    EXPECT_EQ(form->LabelMemoHOL->text().toStdString(), mipTitle(1));
    EXPECT_TRUE(dialogs.events.empty());
}

TEST_F(EditorWindow, LeavingAnEditedMipByMouseAsksThenShowsTheStoredTextBeforeTheNext)
{
    openInEditor();
    form->action("SI2")->trigger();
    typeAtEndOfLine(form->Memo1, 1, "5"); // "1 109 175"
    TextTrail trail(form->Memo1);
    dialogs.yesNoAnswers.push_back(false);
    QTest::mouseClick(form->ButtonAr[3], Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(questions(), 1);
    EXPECT_EQ(dialogs.events[0].text, "Вы изменяли текст!!! Будем сохранять?");
    EXPECT_EQ(dialogs.events[0].caption, "Надпоминание!");
    EXPECT_EQ(trail.shown, (std::vector<std::string>{rendered(held(2)), rendered(held(3))}));
    EXPECT_EQ(form->CurSubArrayCode(), 3);
    EXPECT_EQ(form->LabelMemoHOL->text().toStdString(), mipTitle(3));
    EXPECT_EQ(held(2), test::mipProgram(2, [](int) { return std::string("17"); })); // nothing saved
}

TEST_F(EditorWindow, LeavingAnEditedMipByKeyboardAsksToo)
{
    openInEditor();
    form->action("SI2")->trigger();
    typeAtEndOfLine(form->Memo1, 108, "0");
    dialogs.yesNoAnswers.push_back(false);
    QTest::keyClick(form->Memo1, Qt::Key_Tab);
    EXPECT_EQ(questions(), 1);
    EXPECT_EQ(text(form->Memo1), rendered(held(2))); // the edit dropped
    EXPECT_TRUE(form->Memo1->hasFocus());
    // Unmodified now: the next Tab leaves without a question.
    QTest::keyClick(form->Memo1, Qt::Key_Tab);
    EXPECT_EQ(questions(), 1);
    EXPECT_FALSE(form->Memo1->hasFocus());
}

TEST_F(EditorWindow, AnsweringYesChecksAndSavesBeforeTheNextMip)
{
    openInEditor();
    form->action("SI2")->trigger();
    // Type 17 -> 18 on line 5: a good text, so the check shows nothing.
    typeAtEndOfLine(form->Memo1, 5, "\b8");
    dialogs.yesNoAnswers.push_back(true);
    QTest::mouseClick(form->ButtonAr[1], Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(kinds(), std::vector<DialogEvent::Kind>{DialogEvent::Question});
    EXPECT_EQ(subArrayLines(held(2))[4], "5 113 18");
    EXPECT_EQ(form->CurSubArrayCode(), 1);
    EXPECT_EQ(text(form->Memo1), rendered(held(1)));
    // Menus take no focus, yet choosing a МИП from the menu asks the same
    // question: No drops the edit, and МИП3 is shown.
    typeAtEndOfLine(form->Memo1, 1, "1");
    form->action("SI3")->trigger();
    EXPECT_EQ(questions(), 2);
    EXPECT_EQ(form->CurSubArrayCode(), 3);
    EXPECT_EQ(text(form->Memo1), rendered(held(3)));
    EXPECT_EQ(subArrayLines(held(1))[0], "1 1 17");
    // So does the all view's menu item, and Yes keeps the edit.
    typeAtEndOfLine(form->Memo1, 2, "1");
    dialogs.yesNoAnswers.push_back(true);
    form->action("VievAllSubArray")->trigger();
    EXPECT_EQ(questions(), 3);
    EXPECT_EQ(subArrayLines(held(3))[1], "2 218 171");
    EXPECT_TRUE(form->allViewOpen());
}

TEST_F(EditorWindow, TheKeyFilterDiscardsEveryTypedCharacterButDigitsAndSpace)
{
    openInEditor();
    form->action("VievAllSubArray")->trigger();
    for (QPlainTextEdit* memo : {form->MemoPickups, form->MemoAO, form->Memo1, form->MemoPR, form->MemoRO}) {
        const std::string before = text(memo);
        dialogs.events.clear();
        memo->moveCursor(QTextCursor::End);
        for (const char* key : {"a", "-", ".", "+"})
            QTest::keyClicks(memo, QString::fromUtf8(key));
        QTest::sendKeyEvent(QTest::Click, memo, Qt::Key_unknown, QStringLiteral("Ж"), Qt::NoModifier);
        EXPECT_EQ(text(memo), before) << memo->objectName().toStdString();
        ASSERT_EQ(dialogs.events.size(), 5u);
        for (const auto& e : dialogs.events)
            EXPECT_EQ(e.sound, Sound::Beep);
        QTest::keyClicks(memo, QStringLiteral("12 3"));
        QTest::keyClick(memo, Qt::Key_Return);
        QTest::keyClick(memo, Qt::Key_Backspace);
        QTest::keyClick(memo, Qt::Key_Left);
        EXPECT_EQ(text(memo), before + "12 3") << memo->objectName().toStdString();
        EXPECT_EQ(dialogs.events.size(), 5u);
    }
}

// Paste, drop and Esc go through the same filter as typed keys: only digits,
// spaces and line breaks arrive, with a beep when anything was left out.
TEST_F(EditorWindow, PasteDropAndEscPassTheKeyFilterToo)
{
    openInEditor();
    form->action("SI1")->trigger();
    QPlainTextEdit* memo = form->Memo1;
    memo->setPlainText(QString());
    dialogs.events.clear();
    QGuiApplication::clipboard()->setText(QStringLiteral("1 1 17\r\n2 2 1\n"));
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(text(memo), "1 1 17\n2 2 1\n");
    EXPECT_TRUE(dialogs.events.empty());

    QGuiApplication::clipboard()->setText(QStringLiteral("3 x3 1.5\tЖ"));
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(text(memo), "1 1 17\n2 2 1\n3 3 15");
    ASSERT_EQ(dialogs.events.size(), 1u);
    EXPECT_EQ(dialogs.events[0].sound, Sound::Beep);

    QMimeData dropped;
    dropped.setText(QStringLiteral("abc"));
    const QPoint at = memo->viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(memo->viewport(), &enter);
    QDropEvent drop(at, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(memo->viewport(), &drop);
    EXPECT_EQ(text(memo), "1 1 17\n2 2 1\n3 3 15");
    EXPECT_EQ(dialogs.events.size(), 2u);

    QTest::keyClick(memo, Qt::Key_Escape);
    EXPECT_EQ(dialogs.events.size(), 3u);
    EXPECT_EQ(text(memo), "1 1 17\n2 2 1\n3 3 15");
}

TEST_F(EditorWindow, TheCheckReportsOnTheWindowAndMovesTheCaret)
{
    openInEditor();
    form->N12Click(); // no text open
    EXPECT_EQ(kinds(), (std::vector<DialogEvent::Kind>{DialogEvent::SoundPlayed, DialogEvent::Box}));
    EXPECT_EQ(dialogs.events[1].text, "Нет открытых текстов для проверки !!!");
    EXPECT_EQ(dialogs.events[1].caption, "Предупреждение проверки текста программы!");

    form->action("SI1")->trigger();
    typeAtEndOfLine(form->Memo1, 40, "1234"); // "40 40 171234": the type field
    form->Memo1->moveCursor(QTextCursor::Start);
    dialogs.events.clear();
    form->N12Click();
    ASSERT_EQ(dialogs.events.size(), 1u);
    EXPECT_EQ(dialogs.events[0].kind, DialogEvent::Message);
    EXPECT_EQ(dialogs.events[0].caption, "Korlin");
    EXPECT_EQ(dialogs.events[0].text, "Ошибка третьего символа в строке !!!");
    EXPECT_EQ(form->Memo1->textCursor().blockNumber(), 39);
    EXPECT_EQ(form->Memo1->textCursor().positionInBlock(), 0);
    // A line cut short ends with our box naming it, and changes nothing.
    const auto before = held(1);
    form->Memo1->setPlainText(QStringLiteral("1 1 17\n2 2\n"));
    dialogs.events.clear();
    form->N21Click();
    ASSERT_EQ(dialogs.events.size(), 1u);
    EXPECT_EQ(dialogs.events[0].text, lineTooShortText(2));
    EXPECT_EQ(form->Memo1->textCursor().blockNumber(), 1);
    // Unlike its warnings, a line it cannot read stops the save.
    EXPECT_EQ(held(1), before);
    // So does the leave prompt's Yes, and the text stays on show to be mended.
    dialogs.yesNoAnswers.push_back(true);
    form->Memo1->document()->setModified(true);
    form->Memo1Exit();
    EXPECT_EQ(held(1), before);
    EXPECT_EQ(form->Memo1->toPlainText(), QStringLiteral("1 1 17\n2 2\n"));
}

TEST_F(EditorWindow, SavingWithNoSubArrayChosenSaysSo)
{
    form = start();
    form->Button_write_arrayClick();
    ASSERT_EQ(dialogs.texts().back(), "Не удалось сохранить текст в массиве!!!");
    EXPECT_EQ(dialogs.events.back().caption, "Ошибка!!!");
}

TEST_F(EditorWindow, TheAllViewShowsTheFiveSubArraysAndSavesOnlyWhatChanged)
{
    openInEditor();
    form->action("VievAllSubArray")->trigger();
    EXPECT_TRUE(form->allViewOpen());
    EXPECT_TRUE(form->PanelButtonAr->isHidden());
    EXPECT_EQ(form->LabelMemoHOL->text(), QStringLiteral("HOL-холодные спаи."));
    EXPECT_EQ(text(form->MemoPickups), rendered(held(0)));
    EXPECT_EQ(text(form->MemoAO), "1 2 3\n4 5 6\n");
    EXPECT_EQ(text(form->Memo1), "10 20 30\n");
    EXPECT_EQ(text(form->MemoPR), "7 8\n");
    EXPECT_EQ(text(form->MemoRO), "9\n");
    EXPECT_TRUE(form->Memo1->hasFocus());
    // All five are on screen: Memo1 back between AO and PR in a widened window.
    EXPECT_EQ(form->Memo1->x(), 392);
    EXPECT_GE(form->width(), form->MemoRO->geometry().right());

    const auto before = program().subarray;
    form->MemoAO->setFocus(Qt::MouseFocusReason);
    typeAtEndOfLine(form->MemoAO, 2, "7");
    dialogs.yesNoAnswers.push_back(true);
    QTest::mouseClick(form->MemoPR->viewport(), Qt::LeftButton);
    EXPECT_EQ(questions(), 1);
    for (int k = 0; k < kSlotCount; ++k)
        EXPECT_EQ(held(k), k == kAoSlot ? test::lines({"1 2 3", "4 5 67"}) : before[size_t(k)]) << k;
    // Shown afresh, the focus in Memo1.
    EXPECT_FALSE(form->MemoAO->document()->isModified());
    EXPECT_TRUE(form->Memo1->hasFocus());
    // Back to a МИП: Memo1 and the window as before.
    form->action("SI1")->trigger();
    EXPECT_EQ(form->Memo1->x(), 144);
    EXPECT_EQ(form->width(), 500);
}

TEST_F(EditorWindow, AWrongStandardSensorTextLosesTheEditsOfTheView)
{
    openInEditor();
    form->action("VievAllSubArray")->trigger();
    // Beyond byte 662 the Pickups text may change.
    typeAtEndOfLine(form->MemoPickups, 60, "5");
    typeAtEndOfLine(form->MemoRO, 1, "9");
    form->SaveAllOtherMemoClick();
    EXPECT_TRUE(dialogs.events.empty());
    EXPECT_EQ(subArrayLines(held(0))[59], "60 11 22 33 445");
    EXPECT_EQ(held(kRoSlot), test::lines({"99"}));
    // Within it the check refuses the text and every edit of the view is lost.
    form->action("VievAllSubArray")->trigger(); // the texts stand as saved: No shows them afresh
    typeAtEndOfLine(form->MemoPickups, 1, "1");
    typeAtEndOfLine(form->MemoPR, 1, "1");
    const auto saved = program().subarray;
    dialogs.events.clear();
    form->SaveAllOtherMemoClick();
    ASSERT_EQ(dialogs.events.size(), 1u);
    EXPECT_EQ(dialogs.events[0].text, " Ошибка текста стандартных датчиков!!!");
    EXPECT_EQ(dialogs.events[0].caption, "Проверка текстов программы");
    EXPECT_EQ(program().subarray, saved);
    EXPECT_EQ(text(form->MemoPR), "7 8\n");
}

// The check-and-save of the all view runs the check once: its finding is
// told once.
TEST_F(EditorWindow, TheStandardTextFindingIsToldOncePerSave)
{
    openInEditor(false); // no check file: every Pickups text differs
    form->action("VievAllSubArray")->trigger();
    typeAtEndOfLine(form->MemoAO, 1, "1");
    dialogs.events.clear();
    form->N21Click();
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{" Ошибка текста стандартных датчиков!!!"});
}

TEST_F(EditorWindow, TheCheckFileWrittenTodayPassesTomorrow)
{
    openInEditor(false); // no check file: the reference is all zeros
    form->action("VievAllSubArray")->trigger();
    form->N12Click();
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{" Ошибка текста стандартных датчиков!!!"});
    // Without the folder the write fails with its box.
    form->PICKUPS2_34shcClick();
    EXPECT_EQ(dialogs.texts().back(), "Ошибка открытия файла pv34.shc!!!");
    fs::create_directories(dir.path / "ProgFiles");
    form->PICKUPS2_34shcClick();
    EXPECT_EQ(slurp(dir.path / "ProgFiles" / "pv34.shc"), std::string(held(0).begin(), held(0).begin() + 662));

    // The next start reads it, and the same text passes.
    form.reset();
    openInEditor(false);
    form->action("VievAllSubArray")->trigger();
    form->N12Click();
    EXPECT_TRUE(dialogs.texts().empty()) << ::testing::PrintToString(dialogs.texts());
    form->verifipickupsPR1Click();
    EXPECT_EQ(form->MemoPR->toPlainText().split('\n').first().toStdString(), "49324949325050325151325252"); // "1 11 22 33 44"
}

TEST_F(EditorWindow, OpeningAFileRefreshesTheOpenView)
{
    openInEditor();
    Bytes other = file;
    std::array<Bytes, kSlotCount> subs;
    for (int k : kDataSlots)
        subs[size_t(k)] = held(k);
    subs[2] = test::mipProgram(2, [](int) { return std::string("5"); });
    subs[14] = test::lines({"77"});
    other = test::rawArray(subs);
    const fs::path path = dir.path / "other.bin";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(other.data()), std::streamsize(other.size()));

    form->action("SI2")->trigger();
    dialogs.fileAnswers.push_back(path.string());
    form->action("OpenFile")->trigger();
    EXPECT_EQ(text(form->Memo1), rendered(subs[2]));
    EXPECT_FALSE(form->Memo1->document()->isModified());

    form->action("VievAllSubArray")->trigger();
    form->Memo1->setPlainText(QStringLiteral("1\n"));
    dialogs.fileAnswers.push_back((dir.path / "prog.bin").string());
    form->action("OpenFile")->trigger();
    EXPECT_EQ(text(form->Memo1), "10 20 30\n");

    // HOL alone is not refreshed.
    form->HOL1Click();
    dialogs.fileAnswers.push_back(path.string());
    form->action("OpenFile")->trigger();
    EXPECT_EQ(text(form->Memo1), "10 20 30\n");
    EXPECT_EQ(held(kHolSlot), subs[14]);
}

TEST_F(EditorWindow, AFileSaveOffersTheEditedTextFirst)
{
    openInEditor();
    form->action("SI1")->trigger();
    typeAtEndOfLine(form->Memo1, 3, "\b\b99");
    const fs::path kept = dir.path / "kept.bin", dropped = dir.path / "dropped.bin";
    dialogs.fileAnswers.push_back(dropped.string());
    dialogs.yesNoAnswers.push_back(false);
    form->action("SaveNewArrayAs")->trigger();
    dialogs.fileAnswers.push_back(kept.string());
    dialogs.yesNoAnswers.push_back(true);
    form->action("SaveNewArrayAs")->trigger();
    EXPECT_EQ(questions(), 2);
    auto mip1Of = [](const fs::path& p) {
        const std::string b = slurp(p);
        ProgramState st;
        std::copy(b.begin(), b.end(), st.prog_array.begin());
        EXPECT_TRUE(prog_array_destrukt(st, b.size()).ok());
        return subArrayLines(st.subarray[1])[2];
    };
    EXPECT_EQ(mip1Of(dropped), "3 3 17");
    EXPECT_EQ(mip1Of(kept), "3 3 99");
    // Saved now: a third save asks nothing.
    dialogs.fileAnswers.push_back(kept.string());
    form->action("SaveNewArrayAs")->trigger();
    EXPECT_EQ(questions(), 2);
}

// Against a converter: the program write takes the edited МИП text and
// refreshes the all view.
class EditorWrite : public EditorWindow {
protected:
    sim::SimLine* conv = nullptr;
    void startWithConverter()
    {
        writeIni("[Параметры]\nAdresMIP=5\nканалы=-1\n");
        const Bytes check = sim::pickupsCheck(file);
        writeCheckFile(std::string(check.begin(), check.end()));
        conv = &converterOn(1, sim::ConverterConfig::native(5).withProgram(file));
        form = std::make_unique<TMainForm1>(services);
        form->FormCreate();
        ASSERT_FALSE(form->terminated());
        activate();
        dialogs.events.clear();
    }
    std::vector<uint8_t> sentSlot(int slot)
    {
        ProgramState st;
        const auto& p = conv->model().program();
        std::copy(p.begin(), p.end(), st.prog_array.begin());
        EXPECT_TRUE(prog_array_destrukt(st, p.size()).ok());
        return st.subarray[size_t(slot)];
    }
};

TEST_F(EditorWrite, AWriteAfterEditingMip3SendsTheEditedText)
{
    startWithConverter();
    form->action("SI3")->trigger();
    EXPECT_TRUE(form->GroupBoxAllRabCan->isHidden());
    typeAtEndOfLine(form->Memo1, 108, "\b8");
    form->action("N23")->trigger();
    ASSERT_TRUE(conv->model().lastLoad().has_value());
    EXPECT_EQ(subArrayLines(sentSlot(3))[107], "108 324 18");
    EXPECT_EQ(sentSlot(2), held(2));
    EXPECT_FALSE(form->Memo1->document()->isModified());
    const std::string log = logText();
    const auto check = log.find("\r\n    Перед функцией проверки текста в Memo1(if(Memo1->Visible==true)).");
    const auto save = log.find("\r\n    Перед функцией сохранения массива из Мемо1(if(Memo1->Visible==true)).");
    ASSERT_NE(check, std::string::npos);
    EXPECT_LT(check, save);
    EXPECT_LT(save, log.find("\r\n        Создание нового массива."));
    // The check ran on the way: nothing to say about a good text.
    EXPECT_EQ(kinds(), std::vector<DialogEvent::Kind>{DialogEvent::SoundPlayed});
}

TEST_F(EditorWrite, AWriteFromTheAllViewOffersItsEditsAndShowsItAfresh)
{
    startWithConverter();
    form->action("VievAllSubArray")->trigger();
    typeAtEndOfLine(form->MemoRO, 1, "1");
    dialogs.yesNoAnswers.push_back(true);
    form->action("N23")->trigger();
    EXPECT_EQ(sentSlot(kRoSlot), test::lines({"91"}));
    EXPECT_TRUE(form->allViewOpen());
    EXPECT_EQ(text(form->MemoRO), "91\n");
    EXPECT_FALSE(form->MemoRO->document()->isModified());
    EXPECT_EQ(questions(), 1);
}

TEST_F(EditorWrite, AViewHidesTheChannelsAndAPollBringsThemBack)
{
    startWithConverter();
    form->action("SI1")->trigger();
    EXPECT_TRUE(form->GroupBoxAllRabCan->isHidden());
    form->action("MainMenuRabCan")->trigger();
    EXPECT_FALSE(form->GroupBoxAllRabCan->isHidden());
    EXPECT_TRUE(form->R(1)->isVisible());
    EXPECT_TRUE(form->Memo1->isHidden());
}

} // namespace korlin::testing
