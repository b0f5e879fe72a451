// SPDX-License-Identifier: GPL-3.0-or-later
// The whole start-up against simulated converters on the virtual clock.
#include "AppFixture.h"

#include "Cp1251.h"
#include "UpDown.h"

#include "ProgramArray.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTimer>
#include <QPushButton>

namespace korlin::testing {

namespace {

// The log's lines (without the leading CR LF of each).
std::vector<std::string> logLines(const std::string& log)
{
    // Each line starts after a CR LF and runs to the next CR LF or to the end. Text before the
    // first CR LF is never returned, so "\r\nA\r\nB" gives {"A", "B"}.
    std::vector<std::string> lines;
    size_t at = 0;
    // `at` moves past each CR LF it finds. A log that ends in CR LF therefore yields a last, empty
    // string.
    while ((at = log.find("\r\n", at)) != std::string::npos) {
        at += 2;
        const size_t next = log.find("\r\n", at);
        lines.push_back(log.substr(at, next == std::string::npos ? std::string::npos : next - at));
    }
    return lines;
}

std::string text(const QLineEdit* w) { return w ? w->text().toStdString() : "<none>"; }

} // namespace

// Adds to AppFixture a start-up in one call and the log split into lines. Each test sets up the
// settings file, the check file and the lines before it calls run().
class StartUp : public AppFixture {
protected:
    // The whole start-up runs inside FormCreate against what the test prepared. writeIni,
    // writeCheckFile and converterOn must come before this call, or the search finds nothing.
    std::unique_ptr<TMainForm1> run()
    {
        auto form = std::make_unique<TMainForm1>(services);
        form->FormCreate();
        return form;
    }
    // Reads the log again on each call, so a test can count lines before an action and compare
    // after it.
    std::vector<std::string> lines() const { return logLines(logText()); }
};

// A native converter at address 5, already measuring, with channel 1 at 235. The start-up must
// write exactly these log lines, take address 5 and show the working channels.
TEST_F(StartUp, SettingsAddressFiveMeasuringGivesTheTypicalTrace)
{
    writeIni("[Параметры]\nAdresMIP=5\n");
    writeCheckFile();
    // Channel 1 holds 235 and is shown as "0,235 mA" below, so a current channel's value is
    // divided by 1000 and printed with a comma.
    converterOn(1, sim::ConverterConfig::native(5).measuring().channel(1, 235));
    auto form = run();
    ASSERT_FALSE(form->terminated());
    // Order matters: the port is opened before the search, the address before the state query, and
    // the window array is created last.
    const std::vector<std::string> expected = {
        "Начало сеанса отладки. 09.12.2024 15:36:04",
        "    Открыт порт СОМ1.",
        "    Начало поиска МИП.",
        "    Найден МИП по INI в основном режиме с адресом 5",
        "    Поиск по магистральному адресу.",
        "    Магистральный адрес 5",
        "    Вывод состояния МИП.",
        "    Мип находится в режиме измерений.",
        "    Создание массива окон вывода рабочих каналов.",
    };
    // The log's first line carries a stamp from the virtual clock, so the whole log compares
    // exactly.
    EXPECT_EQ(lines(), expected);
    EXPECT_EQ(form->settings().MagAdr, 5);
    EXPECT_FALSE(form->settings().ModbusMode);
    EXPECT_EQ(form->Label3->text(), QStringLiteral("Магистральный адрес МИП № 5"));
    EXPECT_EQ(form->LabelSostojanie->text(), QStringLiteral("Мип находится в режиме измерений."));
    EXPECT_EQ(form->statusPanel(0)->text(), QStringLiteral("Программа из Ш9327"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Korlin.Запись лог. файла"));
    EXPECT_TRUE(form->isVisible());
    // The working channels are shown, polled on page 1.
    EXPECT_TRUE(form->GroupBoxAllRabCan->isVisible());
    EXPECT_TRUE(form->GroupBoxAllRabCan->title().startsWith(QStringLiteral("Рабочие каналы,     Время опроса  ")));
    ASSERT_NE(form->R(1), nullptr);
    EXPECT_EQ(text(form->R(1)), "1  0,235   mA"); // a current channel, comma locale
    // The N28 menu stays hidden after a start-up that found a converter.
    EXPECT_FALSE(form->menu("N28")->menuAction()->isVisible());
    // Both the parameter windows and the service windows exist after the start-up, up to their
    // last numbers 296 and 80.
    EXPECT_EQ(form->S(296) != nullptr, true);
    EXPECT_EQ(form->Sl(80) != nullptr, true);
    // The check file reached the reference and no box was shown.
    EXPECT_EQ(form->buffers()->PickupsRef[661], '1');
    EXPECT_TRUE(dialogs.texts().empty());
    // The splash went through its positions and texts.
    EXPECT_EQ(form->splashPositions(), (std::vector<int>{5, 10, 30, 50, 70, 75, 80, 100}));
    std::vector<std::string> texts;
    for (const auto& step : form->splashSteps())
        texts.push_back(step.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Инициализация приложения", "Поиск преобразователей", "",
                                               "Чтение программы из МИП", "Конфигурирование программы", "",
                                               "Установка режима измерения.", ""}));
    // The splash is gone once the start-up is over.
    EXPECT_EQ(form->splash(), nullptr);
    // 4000 ms and 2000 ms after position 80 the poll's frame goes out; the
    // window is shown 500 ms after position 100.
    const int64_t at80 = form->splashSteps()[6].atUs, at100 = form->splashSteps()[7].atUs;
    int64_t pollFrameUs = -1;
    // The last write of C5 02 is kept. C5 is 0xC0 plus the address 5, as in the search below,
    // where 0xC0..0xC3 go to addresses 0..3.
    for (const LineEvent& e : com1->line().trace())
        if (e.kind == LineEvent::Write && e.bytes == std::vector<uint8_t>{0xC5, 0x02})
            pollFrameUs = e.atUs;
    // 6 000 000 us is the 4000 ms wait plus the 2000 ms wait before the first display's poll.
    EXPECT_EQ(pollFrameUs, at80 + 6'000'000);
    // The start-up ends 500 ms after position 100.
    EXPECT_EQ(clock.nowUs(), at100 + 500'000);
}

// No settings file is written, so no address is known. The converter at 3 can only be found by the
// search cycle, which tries the addresses in order.
TEST_F(StartUp, FirstRunFindsTheMipByTheAddressCycle)
{
    writeCheckFile();
    // The converter answers at address 3 only, so the fourth query of the cycle is the first one
    // answered.
    auto& conv = converterOn(1, sim::ConverterConfig::native(3).measuring());
    auto form = run();
    EXPECT_EQ(form->settings().MagAdr, 3);
    EXPECT_EQ(form->Label3->text(), QStringLiteral("Магистральный адрес МИП № 3"));
    const auto l = lines();
    EXPECT_NE(std::find(l.begin(), l.end(), "    Найден МИП поиском в цикле в основном режиме."), l.end());
    EXPECT_NE(std::find(l.begin(), l.end(), "    Магистральный адрес 3"), l.end());
    // The queries of the search: 0xC0 first, then 0xC1, 0xC2, 0xC3.
    std::vector<uint8_t> firsts;
    for (const auto& b : conv.line().hostBytes())
        if (b.value >= 0xC0 && firsts.size() < 4)
            firsts.push_back(b.value);
    EXPECT_EQ(firsts, (std::vector<uint8_t>{0xC0, 0xC1, 0xC2, 0xC3}));
    EXPECT_TRUE(form->GroupBoxAllRabCan->isVisible());
    // No settings file: the window keeps its designed size and place.
    EXPECT_EQ(form->width(), TMainForm1::kClientWidth);
    // The window stands at the origin because no saved frame was read.
    EXPECT_EQ(form->pos(), QPoint(0, 0));
    // Three splash steps of 2 before the МИП at 3 answered.
    EXPECT_EQ(form->splashPositions()[2], 30);
    form->settings().AgentOn = false;
    // Closing writes the settings file, now with the address the search found and CR LF line ends.
    form->close();
    EXPECT_NE(iniText(iniPath()).find("AdresMIP=3\r\n"), std::string::npos);
}

// The каналы=-1 key in the settings skips the first display of the working channels. With it go
// the extra 2000 ms and the poll frame.
TEST_F(StartUp, ShowNothingSkipsTheFirstDisplayAndItsWait)
{
    writeIni("[Параметры]\nAdresMIP=5\nканалы=-1\n");
    writeCheckFile();
    auto& conv = converterOn(1, sim::ConverterConfig::native(5));
    auto form = run();
    EXPECT_FALSE(form->GroupBoxAllRabCan->isVisible());
    // Only the 4000 ms wait after position 80: no 2000 ms more, no poll.
    const auto& steps = form->splashSteps();
    ASSERT_EQ(steps.size(), 8u);
    // Exactly 4 s between positions 80 and 100. The first test has 6 s to the poll frame when the
    // display is not skipped.
    EXPECT_EQ(steps[7].atUs - steps[6].atUs, 4'000'000);
    for (const LineEvent& e : conv.line().trace())
        EXPECT_FALSE(e.kind == LineEvent::Write && e.bytes == (std::vector<uint8_t>{0xC5, 0x02}));
}

// The settings give only the address; MODBUS mode is found by the search itself and then written
// back on close as MODBUS=-1.
TEST_F(StartUp, AModbusMipIsFoundAndShownWithoutTheProgram)
{
    writeIni("[Параметры]\nAdresMIP=7\n");
    writeCheckFile();
    converterOn(1, sim::ConverterConfig::modbus(7).measuring().channel(5, 235));
    auto form = run();
    EXPECT_TRUE(form->settings().ModbusMode);
    EXPECT_EQ(form->settings().MagAdr, 7);
    // The group box title names the MODBUS mode, and the N3 menu is disabled in it.
    EXPECT_EQ(form->GroupBox1->title(), QStringLiteral("Мониторинг Ш9327 в режиме MODBUS."));
    EXPECT_FALSE(form->menu("N3")->menuAction()->isEnabled());
    EXPECT_EQ(form->statusPanel(0)->text(), QStringLiteral("Программа из Ш9327"));
    // In MODBUS mode the parameter windows are never created, so S(1) is null. Code that reaches
    // S(n) there must test for null.
    EXPECT_EQ(form->S(1), nullptr); // no parameter or service windows in MODBUS mode
    const auto l = lines();
    // The log has no line for the search by bus address in this mode.
    EXPECT_EQ(std::find(l.begin(), l.end(), "    Поиск по магистральному адресу."), l.end());
    EXPECT_TRUE(form->GroupBoxAllRabCan->isVisible());
    // A MODBUS channel shows its raw value with no unit. The same 235 on a native converter reads
    // "0,235 mA".
    EXPECT_EQ(text(form->R(5)), "5   235");
    // No program read, no split, no sensor map.
    for (const std::string& step : com1->line().steps())
        EXPECT_EQ(step.find(" 1D"), std::string::npos) << step;
    const ProgramState& prog = form->buffers()->program;
    // No part of the program has a length, and no sensor has a class, after a MODBUS start-up.
    EXPECT_TRUE(std::all_of(prog.subarray_len.begin(), prog.subarray_len.end(), [](uint16_t n) { return n == 0; }));
    const auto& cls = form->buffers()->sensors.sensor_class;
    EXPECT_TRUE(std::all_of(cls.begin(), cls.end(), [](int32_t c) { return c == 0; }));
    form->settings().AgentOn = false;
    form->close();
    const std::string ini = iniText(iniPath());
    EXPECT_NE(ini.find("MODBUS=-1\r\n"), std::string::npos);
    EXPECT_NE(ini.find("AdresMIP=7\r\n"), std::string::npos);
}

// The service channels chosen for the start-up of a MODBUS unit: its working
// channels are shown instead, and the log says why.
TEST_F(StartUp, AModbusStartWithTheServiceChoiceShowsTheWorkingChannels)
{
    // The каналы1=-1 key in the settings asks for the service channels at start-up. A MODBUS unit
    // gets the working channels instead and one log line giving the reason.
    writeIni("[Параметры]\nAdresMIP=7\nканалы1=-1\n");
    writeCheckFile();
    converterOn(1, sim::ConverterConfig::modbus(7).measuring().channel(5, 235));
    auto form = run();
    ASSERT_TRUE(form->settings().ModbusMode);
    EXPECT_TRUE(form->GroupBoxAllRabCan->isVisible());
    EXPECT_EQ(text(form->R(5)), "5   235");
    const auto l = lines();
    EXPECT_NE(std::find(l.begin(), l.end(), "    Служебные каналы в режиме MODBUS не опрашиваются: показаны рабочие каналы."),
              l.end());
}

// Both ports open but neither answers. Unlike the NeitherOpens row of PortOutcome, no question is
// asked, and the program goes straight into editor mode.
TEST_F(StartUp, BothPortsWithoutAMipGiveTheEditorWithoutAQuestion)
{
    writeCheckFile();
    silentLineOn(1);
    silentLineOn(2);
    auto form = run();
    // NoMipPorts counts the ports that gave no converter. With both at 2, EditorOnly is set to 1.
    EXPECT_EQ(services.wide.NoMipPorts, 2);
    EXPECT_EQ(services.wide.EditorOnly, 1);
    EXPECT_TRUE(dialogs.events.empty());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Korlin  (МИП не найден)."));
    EXPECT_EQ(form->width(), TMainForm1::kClientWidth);
    // In editor mode the N1, N9 and N10 menus are hidden. The listed actions are disabled or
    // hidden, and only file opening is left to use.
    EXPECT_FALSE(form->menu("N1")->menuAction()->isVisible());
    EXPECT_FALSE(form->menu("N9")->menuAction()->isVisible());
    EXPECT_FALSE(form->menu("N10")->menuAction()->isVisible());
    for (const char* n : {"N23", "N12", "N13", "N21", "Group_prog", "VievAllSubArray"})
        EXPECT_FALSE(form->action(n)->isEnabled()) << n;
    for (const char* n : {"N23", "ReadProg9327", "Group_prog"})
        EXPECT_FALSE(form->action(n)->isVisible()) << n;
    EXPECT_TRUE(form->action("OpenFile")->isEnabled());
    EXPECT_FALSE(form->GroupBox1->isVisible());
    // Each empty port costs the whole search: about 16 s of virtual time.
    EXPECT_GT(clock.nowUs(), 2 * 15'000'000);
    EXPECT_LT(clock.nowUs(), 2 * 18'000'000);
    // The exact number of bytes the host sends on one silent port during the search: 2 × 32 + 2 +
    // 8 × 33 = 330.
    EXPECT_EQ(com1->line().hostBytes().size(), 2u * 32 + 2 + 8 * 33);
}

// COM1 cannot be opened at all and the converter is on COM2. The log names both ports, and the
// port group box shows COM2.
TEST_F(StartUp, Com1AbsentAndTheMipOnCom2)
{
    writeIni("[Параметры]\nAdresMIP=5\n");
    writeCheckFile();
    converterOn(2, sim::ConverterConfig::native(5));
    auto form = run();
    const auto l = lines();
    ASSERT_GE(l.size(), 3u);
    EXPECT_EQ(l[1], "    Невозможно открыть порт СОМ1.");
    EXPECT_EQ(l[2], "    Открыт порт COM2.");
    EXPECT_EQ(form->GroupBoxComPort->title(), QStringLiteral("Порт COM2"));
    EXPECT_EQ(services.wide.NoMipPorts, 1);
    EXPECT_EQ(services.wide.EditorOnly, 0);
    // Using COM2 adds splash position 40 between 30 and 50, compared with a start on COM1.
    EXPECT_EQ(form->splashPositions(), (std::vector<int>{5, 10, 30, 40, 50, 70, 75, 80, 100}));
}

// A program whose checksum does not match ends the program before the window is shown. The warning
// is the last box.
TEST_F(StartUp, AProgramWithAWrongChecksumEndsTheProgram)
{
    writeIni("[Параметры]\nAdresMIP=5\n");
    auto cfg = sim::ConverterConfig::native(5);
    cfg.faults.badChecksum = true;
    converterOn(1, cfg);
    auto form = run();
    EXPECT_TRUE(form->terminated());
    EXPECT_FALSE(form->isVisible());
    ASSERT_FALSE(dialogs.events.empty());
    EXPECT_EQ(dialogs.events.back().text,
              "Ошибка контрольной суммы принятого программного массива! Закрываю программу!");
    EXPECT_EQ(dialogs.events.back().caption, "Предупреждение!!!");
}

// The check file is 800 bytes and its 700th byte is 'y'. The reference must hold that byte at
// index 699, so at least the first 700 bytes are taken.
TEST_F(StartUp, ALongCheckFileGivesItsFirst700Bytes)
{
    std::string bytes(800, 'x');
    bytes[699] = 'y';
    writeCheckFile(bytes);
    // start() is AppFixture's start-up, used here instead of run(). Its one box is the question.
    auto form = start();
    EXPECT_EQ(form->buffers()->PickupsRef[699], 'y');
    EXPECT_EQ(dialogs.texts().size(), 1u); // only the question
}

// Each state code gives its label text, its colours and its log line. Only 129, measuring, plays
// no stop sound.
TEST_F(StartUp, StateLabelForEveryStatus)
{
    // Blue on sky blue marks the normal states 129 and 138. Red on yellow marks every other state.
    const QColor blue(0, 0, 255), skyBlue(166, 202, 240), red(255, 0, 0), yellow(255, 255, 0);
    struct Case { uint8_t status; const char* label; QColor font, background; const char* logLine; } cases[] = {
        {129, "Мип находится в режиме измерений.", blue, skyBlue, "    Мип находится в режиме измерений."},
        {138, "Мип находится в режиме ожидания.", blue, skyBlue, "    Мип находится в режиме ожидания."},
        {130, "Мип ожидает ввод программы измерений.", red, yellow, "    Мип ожидает ввод программы измерений."},
        {132, "Ожидание повтора ввода прграммы, не совпадение числа байт.", red, yellow,
         "    Мип ожидает повтора ввода прграммы. Не совпадение числа байт."},
        {133, "Ожидание повтора ввода программы, не совпадение контрольной суммы.", red, yellow,
         "    Мип ожидает повтора ввода прграммы. Не совпадение контрольной суммы."},
        {135, "Ожидание повтора ввода прграммы, длинна массива больше диска МИП.", red, yellow,
         "    Мип ожидает повтора ввода прграммы. Длинна массива больше диска МИП."},
        {136, "Ожидание повтора ввода прграммы, длинна массива больше ОЗУ МИП.", red, yellow,
         "    Мип ожидает повтора ввода прграммы. Длинна массива больше ОЗУ МИП."},
        {137, "Мип находится в ручном режиме.", red, yellow, "    Мип находится в ручном режиме."},
        {131, "Ошибка ответа МИП о состоянии. ", red, yellow, "    Ошибка ответа МИП о состоянии 131"},
        {134, "Ошибка ответа МИП о состоянии. ", red, yellow, "    Ошибка ответа МИП о состоянии 134"},
    };
    writeIni("[Параметры]\nAdresMIP=5\nканалы=-1\n");
    writeCheckFile();
    // The first display is skipped, so the state queries below are the only traffic of interest.
    auto& conv = converterOn(1, sim::ConverterConfig::native(5));
    auto form = run();
    for (const auto& c : cases) {
        // The state is changed on the same converter between clicks, so one start-up serves every
        // case.
        conv.model().setStatus(c.status);
        dialogs.events.clear();
        // The log is counted before each query, so exactly two new lines can be checked: the query
        // line and the state line.
        const size_t before = lines().size();
        form->Button_MIP_SostojanieClick();
        EXPECT_EQ(form->LabelSostojanie->text().toStdString(), c.label);
        EXPECT_EQ(form->LabelSostojanie->palette().color(QPalette::WindowText), c.font) << int(c.status);
        EXPECT_EQ(form->LabelSostojanie->palette().color(QPalette::Window), c.background) << int(c.status);
        // The stop sound and no box; the two log lines of the query.
        const bool beeped = dialogs.events.size() == 1 && dialogs.events[0].kind == DialogEvent::SoundPlayed &&
                            dialogs.events[0].sound == Sound::Stop;
        EXPECT_EQ(beeped, c.status != 129) << int(c.status);
        EXPECT_EQ(dialogs.texts().size(), 0u);
        const auto l = lines();
        ASSERT_EQ(l.size(), before + 2);
        EXPECT_EQ(l[before], "    Вывод состояния МИП.");
        EXPECT_EQ(l[before + 1], c.logLine);
    }
}

// Choosing address 9 from the menu changes both the program's MagAdr and the converter's own
// address.
TEST_F(StartUp, AddressChangeAndClockFromTheMenus)
{
    writeIni("[Параметры]\nAdresMIP=5\nканалы=-1\n");
    writeCheckFile();
    auto& conv = converterOn(1, sim::ConverterConfig::native(5));
    auto form = run();
    form->action("SetMagAdr_9")->trigger();
    EXPECT_EQ(form->settings().MagAdr, 9);
    EXPECT_EQ(conv.model().address(), 9);
    EXPECT_EQ(form->Label3->text(), QStringLiteral("Магистральный адрес МИП № 9"));

    // A converter that does not answer: MagAdr stays, the box is shown.
    conv.model().config().faults.silent = true;
    dialogs.events.clear();
    form->action("SetMagAdr_12")->trigger();
    EXPECT_EQ(form->settings().MagAdr, 9);
    ASSERT_EQ(dialogs.texts().size(), 1u);
    EXPECT_EQ(dialogs.texts()[0], "Не изменился магистральный адрес!!!");
    conv.model().config().faults.silent = false;

    // Setting the clock writes the host's local time to the converter. Only the year and the hour
    // are compared with the time before the write.
    const DateTime before = clock.localTime();
    form->action("Write_Time")->trigger();
    const DateTime set = conv.model().clockAt(clock.nowUs());
    EXPECT_EQ(set.year, before.year);
    EXPECT_EQ(set.hour, before.hour);
}

// The working-channel cycle: each tick is one poll counted in LabeledEdit1. A stop clears and
// disables that edit but keeps PollCount, so a restart goes on from 2 to 3.
TEST_F(StartUp, CyclicPollingStartsStopsAndKeepsCounting)
{
    writeIni("[Параметры]\nAdresMIP=5\n");
    writeCheckFile();
    converterOn(1, sim::ConverterConfig::native(5));
    auto form = run();
    ASSERT_TRUE(form->GroupBoxAllRabCan->isVisible());
    form->DisabledCiklRabCanClick();
    EXPECT_TRUE(form->RabCycleOn());
    EXPECT_TRUE(form->TimerCiklRabCan->isActive());
    EXPECT_EQ(form->DisabledCiklRabCan->text(), QStringLiteral("Стоп."));
    // While the cycle runs, the File1 menu is disabled but the options dialog action stays
    // enabled.
    EXPECT_FALSE(form->menu("File1")->menuAction()->isEnabled());
    EXPECT_TRUE(form->action("ButonOptionDlg")->isEnabled());
    form->TimerCiklRabCanTimer();
    form->TimerCiklRabCanTimer();
    // Two timer ticks called directly give a count of 2, without waiting for the interval.
    EXPECT_EQ(form->LabeledEdit1->text(), QStringLiteral("2"));
    form->DisabledCiklRabCanClick();
    EXPECT_FALSE(form->TimerCiklRabCan->isActive());
    EXPECT_EQ(form->LabeledEdit1->text(), QString());
    EXPECT_FALSE(form->LabeledEdit1->isEnabled());
    EXPECT_EQ(form->DisabledCiklRabCan->text(), QStringLiteral("Старт."));
    form->DisabledCiklRabCanClick();
    EXPECT_TRUE(form->LabeledEdit1->isEnabled());
    form->TimerCiklRabCanTimer();
    EXPECT_EQ(form->PollCount(), 3);
    EXPECT_EQ(form->LabeledEdit1->text(), QStringLiteral("3"));
    // The five menus are disabled while the cycle runs, and come back with the stop.
    const char* menus[] = {"File1", "N1", "N4", "N9", "N10"};
    for (const char* m : menus)
        EXPECT_FALSE(form->menu(m)->menuAction()->isEnabled()) << m;
    EXPECT_TRUE(form->menu("Help1")->menuAction()->isEnabled());
    form->DisabledCiklRabCanClick();
    for (const char* m : menus)
        EXPECT_TRUE(form->menu(m)->menuAction()->isEnabled()) << m;
    EXPECT_FALSE(form->TimerCiklRabCan->isActive());
    // Stopping leaves the MODBUS timer inactive as well.
    EXPECT_FALSE(form->TimerMODBUS->isActive());
    EXPECT_EQ(form->PollCount(), 3);

    // The period: 5000 ms until the first release on the up-down.
    EXPECT_EQ(form->TimerCiklRabCan->interval(), 5000);
    form->UpDownRabCan->step(1);
    form->UpDownRabCanMouseUp();
    EXPECT_EQ(form->TimerCiklRabCan->interval(), 7000);
    EXPECT_EQ(form->LabeledEdit2->text(), QStringLiteral("7"));
}

// A left or a right press on a channel window selects that channel; the last press wins. The
// pop-up items are fixed in order and text.
TEST_F(StartUp, APressOnAChannelWindowSelectsItForTheBigLabel)
{
    writeIni("[Параметры]\nAdresMIP=5\n");
    writeCheckFile();
    converterOn(1, sim::ConverterConfig::native(5).channel(7, 300));
    auto form = run();
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton}) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), b, b, Qt::NoModifier);
        QApplication::sendEvent(form->R(7), &press);
        EXPECT_EQ(form->SelKan(), 7);
        QMouseEvent other(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), b, b, Qt::NoModifier);
        QApplication::sendEvent(form->R(3), &other);
        EXPECT_EQ(form->SelKan(), 3);
    }
    // Setpoint checking is off: both setpoint items are greyed.
    EXPECT_FALSE(form->action("Ustawka_OFF")->isEnabled());
    EXPECT_FALSE(form->action("Ustawka_ON")->isEnabled());
    QStringList items;
    for (QAction* a : form->PopupMenuRabKan->actions())
        items << a->objectName();
    EXPECT_EQ(items, (QStringList{"N5", "Ustawka_OFF", "Ustawka_ON", "Popup_ustawka_min", "Popup_ustawka_max",
                                  "Popup_num_err_ust"}));
    EXPECT_EQ(form->action("N5")->text(), QStringLiteral("Вывести на панель."));
    EXPECT_EQ(form->action("Ustawka_OFF")->text(), QStringLiteral("Снять уставку."));
    EXPECT_EQ(form->action("Ustawka_ON")->text(), QStringLiteral("Активировать уставку."));
    // The pop-up's error count item is filled in for the channel selected by the press.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form->R(7), &press);
    EXPECT_EQ(form->action("Popup_num_err_ust")->text(), QStringLiteral("Кол. ошибок = 0"));
    // N5 copies the selected window's text onto the big label, with four spaces and a number after
    // it. The next poll writes it again.
    form->N5Click();
    EXPECT_TRUE(form->Label_kan_data->isVisible());
    EXPECT_EQ(form->Label_kan_data->text(), form->R(7)->text() + QStringLiteral("    0"));
    // The next poll refreshes it.
    form->out_rab_kanClick();
    EXPECT_EQ(form->Label_kan_data->text(), form->R(7)->text() + QStringLiteral("    0"));
}

} // namespace korlin::testing

namespace korlin::testing {

// Every row of the outcome of the two ports.
struct PortsCase {
    // The row's name becomes the test's name suffix.
    const char* name;
    int com1; // 0 absent, 1 opens without a МИП, 2 a МИП at 5
    int com2;
    // Expected value of services.wide.NoMipPorts after the start-up.
    int NoMipPorts;
    // True when EditorOnly must be 1 and the title must say no converter was found.
    bool editor;
    // True when the first dialog event must be a question. Only the row where neither port opens
    // expects one.
    bool question;
    // Otherwise the port group box must show COM and this number.
    int workingPort; // 0 none
};

// The rows come from the table of port outcomes further down.
class PortOutcome : public AppFixture, public ::testing::WithParamInterface<PortsCase> {};

TEST_P(PortOutcome, DecidesTheMode)
{
    const PortsCase& c = GetParam();
    writeIni("[Параметры]\nAdresMIP=5\nканалы=-1\n");
    writeCheckFile();
    // A port with 0 gets nothing, so opening it fails.
    for (int com : {1, 2}) {
        const int what = com == 1 ? c.com1 : c.com2;
        if (what == 1)
            silentLineOn(com);
        else if (what == 2)
            converterOn(com, sim::ConverterConfig::native(5));
    }
    // A question, if one comes, is answered yes.
    dialogs.yesNoAnswers.push_back(true);
    // The form is built on the stack here, not through StartUp::run.
    TMainForm1 form(services);
    form.FormCreate();
    EXPECT_EQ(services.wide.NoMipPorts, c.NoMipPorts);
    EXPECT_EQ(services.wide.EditorOnly == 1, c.editor);
    const bool asked = !dialogs.events.empty() && dialogs.events[0].kind == DialogEvent::Question;
    EXPECT_EQ(asked, c.question);
    EXPECT_EQ(form.windowTitle() == QStringLiteral("Korlin  (МИП не найден)."), c.editor);
    if (c.workingPort) {
        EXPECT_EQ(form.GroupBoxComPort->title(), QStringLiteral("Порт COM%1").arg(c.workingPort));
    }
    // COM2 is tried only when COM1 gave nothing.
    const bool com2Tried = std::find(ports.opened.begin(), ports.opened.end(), "COM2") != ports.opened.end();
    EXPECT_EQ(com2Tried, c.com1 != 2);
}

// One row for each mix of absent, silent and answering ports.
INSTANTIATE_TEST_SUITE_P(
    Rows, PortOutcome,
    ::testing::Values(PortsCase{"MipOnCom1", 2, 0, 0, false, false, 1},
                      PortsCase{"EmptyCom1MipOnCom2", 1, 2, 1, false, false, 2},
                      PortsCase{"NoCom1MipOnCom2", 0, 2, 1, false, false, 2},
                      PortsCase{"BothEmpty", 1, 1, 2, true, false, 0},
                      PortsCase{"EmptyCom1NoCom2", 1, 0, 2, true, false, 0},
                      PortsCase{"NoCom1EmptyCom2", 0, 1, 2, true, false, 0},
                      PortsCase{"NeitherOpens", 0, 0, 2, true, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Spot checks of the window layout. R(1) to R(108) lie on page 1 and R(109) on up lie on page 2.
// The S windows sit on the client area and the Sl windows on the first service tab.
TEST_F(StartUp, TheWindowsStandWhereDesigned)
{
    writeIni("[Параметры]\nAdresMIP=5\nканалы=-1\n");
    writeCheckFile();
    converterOn(1, sim::ConverterConfig::native(5));
    auto form = run();
    struct Place { QLineEdit* w; int left, top; QWidget* parent; } places[] = {
        {form->R(10), 10, 223, form->TabSheetMIP1}, {form->R(19), 120, 10, form->TabSheetMIP1},
        {form->R(108), 560, 399, form->TabSheetMIP1}, {form->R(109), 10, 10, form->TabSheetMIP2},
        {form->S(28), 129, 110, form->clientArea()}, {form->S(296), 840, 610, form->clientArea()},
        {form->Sl(11), 135, 10, form->TabSheetSluCan_1},
    };
    for (const auto& p : places) {
        ASSERT_NE(p.w, nullptr);
        EXPECT_EQ(p.w->x(), p.left) << p.w->objectName().toStdString();
        EXPECT_EQ(p.w->y(), p.top) << p.w->objectName().toStdString();
        EXPECT_EQ(p.w->parentWidget(), p.parent) << p.w->objectName().toStdString();
    }
    // A working window is 105 wide and has no frame until a setpoint marks it; the parameter
    // windows start hidden.
    EXPECT_EQ(form->R(1)->width(), 105);
    EXPECT_FALSE(form->R(1)->hasFrame());
    EXPECT_FALSE(form->S(1)->isVisible());
}

// One poll of the working channels: the timeouts are set, both buffers are purged, the frame is
// written, the write is awaited, 900 bytes are read and the read is awaited.
TEST_F(StartUp, APollSendsItsFrameAndPausesTwice)
{
    writeIni("[Параметры]\nAdresMIP=5\nканалы=-1\n");
    writeCheckFile();
    auto& conv = converterOn(1, sim::ConverterConfig::native(5));
    auto form = run();
    // The trace is cleared so that only the poll's own events are timed from t0.
    conv.line().clearTrace();
    const int64_t t0 = clock.nowUs();
    form->action("MainMenuRabCan")->trigger();
    // The window's pauses are on its own clock, so the line sees them as time only.
    EXPECT_EQ(conv.line().steps(), (std::vector<std::string>{"T 500/200/0/10/10", "P12", "W C5 02", "G", "R 900", "G0"}));
    // The frame goes out at once; the read starts 1000 ms after it has gone
    // (two bytes, 2.5 ms), the check 1000 ms after the read.
    std::vector<int64_t> at;
    // Times are taken relative to the trigger. The first four events, timeouts, purge, write and
    // its wait, all fall at 0.
    for (const LineEvent& e : conv.line().trace())
        at.push_back(e.atUs - t0);
    // The read starts 1 000 000 us after the write and the 2500 us the two bytes take on the line.
    // The check comes 1 000 000 us later, at 2 002 500 us.
    EXPECT_EQ(at, (std::vector<int64_t>{0, 0, 0, 0, 1002500, 2002500}));
    EXPECT_EQ(clock.nowUs() - t0, 2'002'500);
    EXPECT_EQ(form->EditIntBit->text(), QStringLiteral("898"));
    // A poll that was answered adds no communication error.
    EXPECT_EQ(form->EditErrorCOM->text(), QStringLiteral("0"));
    EXPECT_TRUE(form->GroupBoxAllRabCan->isVisible());
}

} // namespace korlin::testing

namespace korlin::testing {

// A port that is there but may not be opened, or that another program
// holds: the reason (and who holds it) is told once, in the log and in a
// box, and the start-up goes on with COM2.
class PortReason : public StartUp, public ::testing::WithParamInterface<std::string> {};

// COM1 fails to open for a given reason. The reason is logged once, indented by eight spaces, and
// shown once in a box titled with the port. COM2 then holds the converter, so editor mode stays
// off.
TEST_P(PortReason, IsExplainedOnce)
{
    const std::string why = GetParam();
    writeIni("[Параметры]\nAdresMIP=5\nканалы=-1\n");
    writeCheckFile();
    // ports.fail makes COM1 refuse to open with this text.
    ports.fail("COM1", why);
    converterOn(2, sim::ConverterConfig::native(5));
    auto form = run();
    const auto l = lines();
    ASSERT_GE(l.size(), 4u);
    EXPECT_EQ(l[1], "    Невозможно открыть порт СОМ1.");
    EXPECT_EQ(l[2], "        " + why);
    EXPECT_EQ(l[3], "    Открыт порт COM2.");
    ASSERT_EQ(dialogs.texts().size(), 1u);
    EXPECT_EQ(dialogs.events[0].text, why);
    EXPECT_EQ(dialogs.events[0].caption, "Порт COM1");
    EXPECT_EQ(services.wide.EditorOnly, 0);
}

// Both reasons use the same test; the names come from the index.
INSTANTIATE_TEST_SUITE_P(StartUp, PortReason,
                         ::testing::Values("Нет доступа к порту COM1 (/dev/ttyS0): пользователь не входит в группу dialout.",
                                           "Порт COM1 (/dev/ttyS0) занят другой программой: korlin-cli (pid 4242)."),
                         [](const auto& info) { return info.index == 0 ? std::string("NoAccess") : std::string("Busy"); });

// A poll that gets no answer: one communication error, the windows show the
// answer before again; step 10 brings the working channels to the front.
TEST_F(StartUp, ASilentConverterCountsAnErrorAndKeepsTheLastAnswer)
{
    // The channel-1 state code 1 sets a yellow background. The first poll is answered, and its
    // results are what a later silent poll must keep.
    writeIni("[Параметры]\nAdresMIP=5\nканалы=-1\n");
    writeCheckFile();
    auto& conv = converterOn(1, sim::ConverterConfig::native(5).channel(1, 235).state(1, 1));
    auto form = run();
    // These views are shown by hand first, so the test can check that a poll hides every one of
    // them.
    for (QWidget* w : std::initializer_list<QWidget*>{form->Memo1, form->MemoPickups, form->MemoAO, form->MemoPR,
                                                      form->MemoRO, form->PanelButtonAr, form->GroupBoxAllSluCan})
        w->show();
    form->S(5)->show();
    // A working-channel poll hides the other views and brings the working group box to the front.
    form->action("MainMenuRabCan")->trigger();
    for (QWidget* w : std::initializer_list<QWidget*>{form->Memo1, form->MemoPickups, form->MemoAO, form->MemoPR,
                                                      form->MemoRO, form->PanelButtonAr, form->GroupBoxAllSluCan,
                                                      form->S(5)})
        EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
    EXPECT_TRUE(form->GroupBoxAllRabCan->isVisible());
    const QString first = form->R(1)->text();
    const QString caption = form->GroupBoxAllRabCan->title();
    // Channel 1: state code 1, yellow background; a channel not in the
    // program (the built-in program has 216): none on page 1.
    EXPECT_EQ(form->R(1)->palette().color(QPalette::Base), QColor(255, 255, 0));
    EXPECT_EQ(form->EditErrorCOM->text(), QStringLiteral("0"));

    // Each silent poll adds one to the error count, and the window and the box title keep the last
    // answer.
    conv.model().config().faults.silent = true;
    form->action("MainMenuRabCan")->trigger();
    EXPECT_EQ(form->EditErrorCOM->text(), QStringLiteral("1"));
    EXPECT_EQ(form->R(1)->text(), first);
    EXPECT_EQ(form->GroupBoxAllRabCan->title(), caption);
    form->action("MainMenuRabCan")->trigger();
    EXPECT_EQ(form->EditErrorCOM->text(), QStringLiteral("2"));
}

// Channels missing from the program are yellow on purple.
TEST_F(StartUp, WindowsOfChannelsOutsideTheProgramAreYellowOnPurple)
{
    writeIni("[Параметры]\nAdresMIP=5\nканалы=-1\n");
    writeCheckFile();
    auto& conv = converterOn(1, sim::ConverterConfig::native(5));
    auto form = run();
    conv.model().config().faults.truncate = 10 + 4 * 3; // the header and three records, then silence
    form->action("MainMenuRabCan")->trigger();
    // Channel 1's record is among the three received, so its window is neither marked as missing
    // nor purple.
    EXPECT_FALSE(form->R(1)->text().contains(QStringLiteral("Нет в прог")));
    EXPECT_NE(form->R(1)->palette().color(QPalette::Base), QColor(128, 0, 128));
    // The records after the third are those of no answer at all yet: zero.
    EXPECT_EQ(form->R(108)->text(), QStringLiteral("108   Нет в прог."));
    EXPECT_EQ(form->R(108)->palette().color(QPalette::Base), QColor(128, 0, 128));
    EXPECT_EQ(form->R(108)->palette().color(QPalette::Text), QColor(255, 255, 0));
}

// The up-down: a left press on an arrow moves the position, any release sets
// the period; the arrow keys in its edit move the position only.
TEST_F(StartUp, TheUpDownSetsThePeriodOnAMouseRelease)
{
    writeIni("[Параметры]\nAdresMIP=5\nканалы=-1\n");
    writeCheckFile();
    converterOn(1, sim::ConverterConfig::native(5));
    auto form = run();
    UpDown* ud = form->UpDownRabCan;
    auto mouse = [ud](QEvent::Type type, Qt::MouseButton b, bool upper) {
        const QPointF at(ud->width() / 2.0, upper ? 2.0 : ud->height() - 2.0);
        QMouseEvent e(type, at, ud->mapToGlobal(at), b, type == QEvent::MouseButtonPress ? b : Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(ud, &e);
    };
    // The up-down shows 6 while the timer still holds 5000 ms.
    EXPECT_EQ(form->LabeledEdit2->text(), QStringLiteral("6"));
    // A left press on the upper arrow steps the shown value from 6 to 7 at once.
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, true);
    EXPECT_EQ(form->LabeledEdit2->text(), QStringLiteral("7"));
    EXPECT_EQ(form->TimerCiklRabCan->interval(), 5000); // not before the release
    mouse(QEvent::MouseButtonRelease, Qt::LeftButton, true);
    EXPECT_EQ(form->TimerCiklRabCan->interval(), 7000);

    // The keys move the position but leave the period.
    for (int i = 0; i < 3; ++i) {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(form->LabeledEdit2, &down);
    }
    EXPECT_EQ(form->LabeledEdit2->text(), QStringLiteral("4"));
    EXPECT_EQ(form->TimerCiklRabCan->interval(), 7000);
    // A right button moves nothing, but its release sets the period shown.
    mouse(QEvent::MouseButtonPress, Qt::RightButton, false);
    mouse(QEvent::MouseButtonRelease, Qt::RightButton, false);
    EXPECT_EQ(form->LabeledEdit2->text(), QStringLiteral("4"));
    EXPECT_EQ(form->TimerCiklRabCan->interval(), 4000);
    // The range is 2..50.
    for (int i = 0; i < 5; ++i) {
        mouse(QEvent::MouseButtonPress, Qt::LeftButton, false);
        mouse(QEvent::MouseButtonRelease, Qt::LeftButton, false);
    }
    EXPECT_EQ(form->LabeledEdit2->text(), QStringLiteral("2"));
    EXPECT_EQ(form->TimerCiklRabCan->interval(), 2000);
    // Only the working-channel timer follows the up-down; the MODBUS timer keeps 5000 ms.
    EXPECT_EQ(form->TimerMODBUS->interval(), 5000);
}

// The last valid window numbers are 216, 296 and 80; the next number gives null. Each page holds
// exactly 108 line edits.
TEST_F(StartUp, ExactlyTheDesignedNumberOfWindows)
{
    writeIni("[Параметры]\nAdresMIP=5\nканалы=-1\n");
    writeCheckFile();
    converterOn(1, sim::ConverterConfig::native(5));
    auto form = run();
    EXPECT_NE(form->R(216), nullptr);
    EXPECT_EQ(form->R(217), nullptr);
    EXPECT_NE(form->S(296), nullptr);
    EXPECT_EQ(form->S(297), nullptr);
    EXPECT_NE(form->Sl(80), nullptr);
    EXPECT_EQ(form->Sl(81), nullptr);
    EXPECT_EQ(form->TabSheetMIP1->findChildren<QLineEdit*>().size(), 108);
    EXPECT_EQ(form->TabSheetMIP2->findChildren<QLineEdit*>().size(), 108);
    // A second run of the command makes no second set.
    form->Strukt_array_editClick();
    EXPECT_EQ(form->TabSheetMIP1->findChildren<QLineEdit*>().size(), 108);
}

// A program whose head reaches past the bytes received is refused at the
// start-up: the user is told, nothing is split or mapped, Korlin goes on.
TEST_F(StartUp, AProgramReachingPastItsBytesIsRefusedAndKorlinGoesOn)
{
    writeIni("[Параметры]\nAdresMIP=5\n");
    writeCheckFile();
    auto cfg = sim::ConverterConfig::native(5);
    cfg.faults.headBeyond = 40;
    converterOn(1, cfg);
    auto form = run();
    EXPECT_FALSE(form->terminated());
    EXPECT_TRUE(form->isVisible());
    ASSERT_EQ(dialogs.texts().size(), 1u);
    EXPECT_EQ(dialogs.texts()[0], std::string(kBeyondDataText));
    const ProgramState& prog = form->buffers()->program;
    EXPECT_TRUE(prog.subarray[1].empty());
    // The refused bytes do not replace the empty buffer.
    EXPECT_EQ(prog.prog_array, ArrayBuffer{}); // the refused bytes are not kept
    EXPECT_EQ(form->buffers()->sensors.sensor_class[1], 0);
    // Channel 1 may show either the text for a channel of unknown type or the text for one not in
    // the program.
    EXPECT_TRUE(form->R(1)->text().contains(QStringLiteral("Тип не опр.")) ||
                form->R(1)->text().contains(QStringLiteral("Нет в прог")));
    EXPECT_EQ(form->statusPanel(0)->text(), QStringLiteral("Программа из Ш9327"));

    // Read again from the menu: refused again; the array held before (here
    // the one of no answer) and the status bar are left alone.
    form->statusPanel(0)->setText(QStringLiteral("Работа с файлом "));
    // A copy of the current array is taken, to compare after the second refused read.
    const ArrayBuffer held = prog.prog_array;
    form->action("ReadProg9327")->trigger();
    EXPECT_FALSE(form->terminated());
    EXPECT_EQ(form->statusPanel(0)->text(), QStringLiteral("Работа с файлом "));
    EXPECT_EQ(prog.prog_array, held);
    // The second refusal adds a second box, the same as at start-up.
    EXPECT_EQ(dialogs.texts().size(), 2u);
}

} // namespace korlin::testing
