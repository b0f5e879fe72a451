// SPDX-License-Identifier: GPL-3.0-or-later
// A port whose device goes away while the window polls, and comes back.
#include "AppFixture.h"

#include <QGroupBox>
#include <QLineEdit>

#include <algorithm>

namespace korlin::testing {
namespace {

class LostPort : public AppFixture {
protected:
    std::unique_ptr<TMainForm1> form;
    void SetUp() override
    {
        writeIni("[Параметры]\nAdresMIP=5\n");
        writeCheckFile();
        converterOn(1, sim::ConverterConfig::native(5).channel(30, 199));
        form = std::make_unique<TMainForm1>(services);
        form->FormCreate();
        ASSERT_TRUE(form->GroupBoxAllRabCan->isVisible());
        form->DisabledCiklRabCanClick(); // cyclic polling on
        ASSERT_TRUE(form->RabCycleOn());
        dialogs.events.clear();
    }
    size_t logged(const std::string& line) const
    {
        const std::string log = logText();
        size_t n = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++n;
        return n;
    }
};

// Each tick on a lost port shows the poll's start-check messages, one box
// after the other; the log tells the loss once; the tick after the device
// is back polls it again.
TEST_F(LostPort, TheCycleShowsItsMessagesAndGoesOnWhenThePortIsBack)
{
    com1->line().vanish("устройство отключено");
    const std::vector<std::string> boxes = {"Ошибка команды рабочих каналов!", "Ошибка чтения рабочих каналов!"};
    for (int tick = 1; tick <= 2; ++tick) {
        dialogs.events.clear();
        form->TimerCiklRabCanTimer();
        EXPECT_EQ(dialogs.texts(), boxes) << "tick " << tick;
    }
    EXPECT_EQ(logged("\r\n    Порт COM1 потерян: устройство отключено."), 1u);

    com1->model().config().channels[30].value = 205; // a value no earlier answer had
    com1->line().comeBack();
    dialogs.events.clear();
    form->TimerCiklRabCanTimer();
    EXPECT_TRUE(dialogs.texts().empty());
    EXPECT_EQ(form->R(30)->text(), QStringLiteral("30  20,5   C"));
    EXPECT_EQ(logged("\r\n    Порт COM1 снова открыт."), 1u);
}

// Ticks that come while a box of a lost port is open wait for it: the boxes
// never pile up.
TEST_F(LostPort, BoxesNeverPileUp)
{
    com1->line().vanish("устройство отключено");
    form->TimerCiklRabCanTimer();
    int open = 0, most = 0;
    dialogs.onEvent = [&](const DialogEvent&) {
        ++open;
        most = std::max(most, open);
        // The timer fires while the box is up.
        form->TimerCiklRabCanTimer();
        --open;
    };
    dialogs.events.clear();
    form->TimerCiklRabCanTimer();
    EXPECT_EQ(most, 1);
    dialogs.onEvent = {};
}

} // namespace
} // namespace korlin::testing
