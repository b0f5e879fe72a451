// SPDX-License-Identifier: GPL-3.0-or-later
// Group programming on the real window against the simulated converter.
#include "AppFixture.h"

#include "Cli.h"

#include "DlgGroupProg.h"
#include "GroupProg.h"
#include "ProgramFile.h"
#include "ProgramImage.h"
#include "program/ProgramFixtures.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

namespace korlin::testing {

class GroupProgramming : public AppFixture {
protected:
    sim::SimLine* conv = nullptr;
    std::unique_ptr<TMainForm1> form;
    TDlgGroupProg* dlg = nullptr;

    void SetUp() override
    {
        writeIni("[Параметры]\nAdresMIP=5\n");
        writeCheckFile();
        conv = &converterOn(1, sim::ConverterConfig::native(5));
        form = std::make_unique<TMainForm1>(services);
        form->FormCreate();
        ASSERT_FALSE(form->terminated());
        form->action("Group_prog")->trigger();
        dlg = form->findChildren<TDlgGroupProg*>().last();
        ASSERT_NE(dlg, nullptr);
        dialogs.events.clear();
    }
    // A template: the simulator's program with every МИП1 line of type `type`.
    test::Bytes templateBytes(int type)
    {
        ProgramState st;
        const auto p = sim::defaultProgram();
        std::copy(p.begin(), p.end(), st.prog_array.begin());
        EXPECT_TRUE(prog_array_destrukt(st, p.size()).ok());
        std::array<test::Bytes, kSlotCount> subs;
        for (int k : kDataSlots)
            subs[size_t(k)] = st.subarray[size_t(k)];
        subs[1] = retypeChannelLines(subs[1], type);
        return test::rawArray(subs);
    }
    void writeTemplate(const std::string& name, const test::Bytes& bytes)
    {
        fs::create_directories(dir.path / "ProgFiles");
        std::ofstream(dir.path / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void choose(const char* converter, const char* sensor)
    {
        dlg->findChild<QRadioButton*>(QString::fromUtf8(converter))->setChecked(true);
        dlg->findChild<QRadioButton*>(QString::fromUtf8(sensor))->setChecked(true);
    }
    void program() { dlg->findChild<QPushButton*>(QStringLiteral("OKBtn"))->click(); }
    std::vector<std::vector<uint8_t>> writes() const
    {
        std::vector<std::vector<uint8_t>> w;
        for (const auto& e : conv->line().trace())
            if (e.kind == LineEvent::Write)
                w.push_back(e.bytes);
        return w;
    }
};

TEST_F(GroupProgramming, TheDialogOpensOnItsTabWithItsDefaults)
{
    EXPECT_FALSE(dlg->isModal());
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(dlg->Option->isTabVisible(TDlgGroupProg::TabGroupProg));
    EXPECT_FALSE(dlg->Option->isTabVisible(TDlgGroupProg::TabUstawki));
    EXPECT_FALSE(dlg->Option->isTabVisible(TDlgGroupProg::TabOptions));
    EXPECT_TRUE(dlg->RadioButtonGroupProg1->isChecked());
    EXPECT_TRUE(dlg->SensorButtons[0]->isChecked());
    EXPECT_EQ(dlg->chosenTemplate(), "ProgFiles/1_0_100mv.bin");
    choose("RadioButtonGroupProg2", "RadioButtonGroupProg23");
    EXPECT_EQ(dlg->chosenTemplate(), "no_file.bin");
    // Every opening starts at the defaults again.
    form->action("Group_prog")->trigger();
    TDlgGroupProg* again = form->findChildren<TDlgGroupProg*>().last();
    EXPECT_TRUE(again->RadioButtonGroupProg1->isChecked());
    EXPECT_TRUE(again->SensorButtons[0]->isChecked());
}

TEST_F(GroupProgramming, ProgrammingSendsTheTemplateAndShowsTheVerdict)
{
    const test::Bytes tpl = templateBytes(16);
    writeTemplate("ProgFiles/1_TCM50.bin", tpl);
    choose("RadioButtonGroupProg1", "RadioButtonGroupProg50m");
    const size_t before = writes().size();
    program();
    const auto w = writes();
    ASSERT_GE(w.size(), before + 3);
    EXPECT_EQ(w[before], (std::vector<uint8_t>{0xC5, 0x10}));
    EXPECT_EQ(w[before + 1], std::vector<uint8_t>(tpl.begin(), tpl.end())); // the template, reassembled as it was
    EXPECT_EQ(w[before + 2], (std::vector<uint8_t>{0xC5, 0x01}));
    EXPECT_EQ(conv->model().program(), std::vector<uint8_t>(tpl.begin(), tpl.end()));
    EXPECT_EQ(form->LabelSostojanie->text(), QStringLiteral("Мип находится в режиме измерений."));
    EXPECT_EQ(form->statusPanel(0)->text(), QStringLiteral("Работа с файлом "));
    EXPECT_EQ(form->buffers()->sensors.sensor_type[1], 16); // the map rebuilt from it
    EXPECT_TRUE(dlg->isVisible()); // the dialog stays open
}

TEST_F(GroupProgramming, TemplatesThatDoNotLoadSendNothingAndChangeNothing)
{
    const auto heldArray = form->buffers()->program.prog_array;
    test::Bytes oversized(10001, 0);
    test::Bytes beyond = templateBytes(16);
    beyond.resize(beyond.size() - 10); // the head's lengths reach past its bytes
    writeTemplate("ProgFiles/1_TXA.bin", oversized);
    writeTemplate("ProgFiles/1_TXK.bin", beyond);
    const struct {
        const char* sensor;
        const char* converter;
        std::string text;
    } rows[] = {
        {"RadioButtonGroupProg0_5", "RadioButtonGroupProg1",
         "Данный програмный файл отсутствует. Прежде можете создать его самостоятельно."},
        {"RadioButtonGroupProg23", "RadioButtonGroupProg1_2",
         "Данный програмный файл отсутствует. Прежде можете создать его самостоятельно."}, // no_file.bin
        {"RadioButtonGroupProgXA", "RadioButtonGroupProg1", std::string(kFileTooLongText)},
        {"RadioButtonGroupProgXK", "RadioButtonGroupProg1", std::string(kBeyondDataText)},
    };
    for (const auto& r : rows) {
        form->statusPanel(0)->setText(QStringLiteral("x"));
        dialogs.events.clear();
        const size_t before = writes().size();
        choose(r.converter, r.sensor);
        program();
        EXPECT_EQ(writes().size(), before) << r.sensor; // nothing sent
        ASSERT_EQ(dialogs.texts().size(), 1u) << r.sensor;
        EXPECT_EQ(dialogs.texts()[0], r.text) << r.sensor;
        EXPECT_EQ(form->buffers()->program.prog_array, heldArray) << r.sensor;
        EXPECT_EQ(form->statusPanel(0)->text(), QStringLiteral("Работа с файлом ")) << r.sensor;
        EXPECT_FALSE(form->terminated());
    }
}

TEST_F(GroupProgramming, ExtraBytesPastTheHeadAreNotSentAndABadChecksumEnds)
{
    const test::Bytes tpl = templateBytes(15);
    test::Bytes longer = tpl;
    longer.insert(longer.end(), {0xEE, 0xEE, 0xEE});
    writeTemplate("ProgFiles/1_TCM100.bin", longer);
    choose("RadioButtonGroupProg1", "RadioButtonGroupProg100m");
    const size_t before = writes().size();
    program();
    ASSERT_GE(writes().size(), before + 2);
    EXPECT_EQ(writes()[before + 1], std::vector<uint8_t>(tpl.begin(), tpl.end()));

    test::Bytes bad = tpl;
    bad[2] ^= 1;
    writeTemplate("ProgFiles/1_TCP50.bin", bad);
    choose("RadioButtonGroupProg1", "RadioButtonGroupProg50p");
    dialogs.events.clear();
    const size_t beforeBad = writes().size();
    program();
    EXPECT_EQ(writes().size(), beforeBad);
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{std::string(kChecksumErrorText)});
    EXPECT_TRUE(form->terminated());
}

// A template made by korlin-cli is one the dialog programs.
TEST_F(GroupProgramming, ATemplateMadeByTheCommandLineIsProgrammed)
{
    std::ostringstream out, err;
    SimulatedPortOpener none;
    VirtualClock cliClock;
    cli::CliEnv env(out, err, none, cliClock);
    env.cwd = dir.path;
    ASSERT_EQ(cli::runCli({"make-template", "--converter", "1_2", "--sensor", "TCP100"}, env), 0) << err.str();
    choose("RadioButtonGroupProg1_2", "RadioButtonGroupProg100p");
    program();
    EXPECT_TRUE(dialogs.texts().empty());
    EXPECT_EQ(form->LabelSostojanie->text(), QStringLiteral("Мип находится в режиме измерений."));
    EXPECT_EQ(form->buffers()->sensors.sensor_type[1], 13);
    EXPECT_EQ(form->buffers()->sensors.sensor_type[109], 13);
}

} // namespace korlin::testing
