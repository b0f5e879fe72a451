// SPDX-License-Identifier: GPL-3.0-or-later
#include "WorkingChannels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace korlin {
namespace {

// Drives decodeWorkingChannels over hand-built answer blocks and checks each window, the caption,
// the big label, the counters and the audit of a received answer. A block has a 10-byte header
// (day, month code, minutes, hours, seconds at byte 5) and up to 222 four-byte records, each with
// a 10-bit channel number, a 4-bit state code and a signed word stored low byte first. Records are
// scanned in order: a matching record fills its channel, a channel passed over is marked with an
// asterisk, and a zero record or the block end leaves the rest with a dot. Each matched
// measurement is handed to a check function that can be replaced per call.
const WindowColour kStd = WindowColour::Standard();
const WindowColour kYellow = WindowColour::of(colour::Yellow);
const WindowColour kPurple = WindowColour::of(colour::Purple);

// One set of arguments seen by recordingCheck; g_calls keeps them in call order and SetUp clears
// it, so each test sees only its own calls.
struct CheckCall {
    int32_t channel;
    int32_t sensorClass;
    double value;
    int16_t w;
};
std::vector<CheckCall> g_calls;

// Records its arguments and leaves state, window and effects as they are, so a test can see which
// records reached the check and with what value.
void recordingCheck(int32_t channel, int32_t cls, double value, int16_t w, SetpointState&, ChannelView&,
                    SetpointEffects&)
{
    g_calls.push_back({channel, cls, value, w});
}

// A check that trips every channel: red text, count appended, alarm.
void trippingCheck(int32_t channel, int32_t, double, int16_t, SetpointState& st, ChannelView& window,
                   SetpointEffects& fx)
{
    ++st.UstTotal;
    ++st.UstCount[size_t(channel)];
    window.textColour = WindowColour::of(colour::Red);
    window.text += "     " + std::to_string(st.UstCount[size_t(channel)]);
    fx.AlarmNow = true;
}

class MonitorWorkingChannels : public ::testing::Test {
protected:
    std::array<uint8_t, rab::kBufSize> buf{};
    std::array<int32_t, rab::kSensorClassSize> cls{};
    SetpointState ust;
    // Carries the month word from one decode to the next; decode copies RabText back into it.
    std::string rabText;

    void SetUp() override { g_calls.clear(); }

    // The arguments follow the header's byte order: day, month code, minutes, hours, then seconds
    // at byte 5, with byte 4 left as it is.
    void header(int day, int month, int minutes, int hours, int seconds)
    {
        buf[0] = uint8_t(day);
        buf[1] = uint8_t(month);
        buf[2] = uint8_t(minutes);
        buf[3] = uint8_t(hours);
        buf[5] = uint8_t(seconds);
    }
    // Byte 1 takes channel bits 8..9 in its low two bits and the state code shifted left by 2:
    // channel 365 with state 3 gives bytes 0x6D and 0x0D.
    void record(size_t k, int n, int state, int w)
    {
        uint8_t* r = buf.data() + 10 + 4 * k;
        r[0] = uint8_t(n & 0xFF);
        r[1] = uint8_t(((n >> 8) & 3) | (state << 2));
        r[2] = uint8_t(w & 0xFF);
        r[3] = uint8_t((w >> 8) & 0xFF);
    }
    // Claims 900 received bytes, a whole block, and passes the selected channel and separator
    // through; the returned month word is kept for the next call.
    WorkingPollResult decode(int page = 1, int32_t selKan = 0, char sep = '.', SetpointCheckFn check = recordingCheck)
    {
        WorkingPollInput in{buf, 900, page == 1 ? 1 : 109, page == 1 ? 108 : 216, cls, rabText, selKan, sep};
        WorkingPollResult r = decodeWorkingChannels(in, ust, check);
        rabText = r.RabText;
        return r;
    }
    // The two texts differ in their last character only: a dot when a zero record or the block end
    // closed the page, an asterisk when a higher channel or a repeat passed the channel over.
    static ChannelView notInProgram(int ch) { return {std::to_string(ch) + "   Нет в прог.", kYellow, kPurple}; }
    static ChannelView missing(int ch) { return {std::to_string(ch) + "   Нет в прог*", kYellow, kPurple}; }
    static ChannelView plain(std::string text) { return {std::move(text), kStd, kStd}; }
};

TEST_F(MonitorWorkingChannels, AllZeroBlockShowsEveryChannelNotInProgram)
{
    for (int page : {1, 2}) {
        // With every record zero, each of the page's 108 channels takes one zero record, so 108
        // records are scanned and the block end is never reached.
        const auto r = decode(page);
        for (int ch = r.KanFirst; ch <= r.KanLast; ++ch)
            EXPECT_EQ(r.window(ch), notInProgram(ch)) << ch;
        // Zero header bytes print as zeros, with no month word.
        EXPECT_EQ(r.caption, "Рабочие каналы,     Время опроса  0ч 0м 0с 0");
        EXPECT_EQ(r.recordsScanned, 108);
        EXPECT_FALSE(r.stoppedAtBlockEnd);
        EXPECT_FALSE(r.bigLabel);
        EXPECT_FALSE(r.beep);
    }
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(MonitorWorkingChannels, Page2PassesOverPage1Records)
{
    // Every record matches its channel, so page 2 must read past the 108 page-1 records first (216
    // scanned), while page 1 stops after its own 108.
    for (int ch = 1; ch <= 216; ++ch) {
        cls[size_t(ch)] = 2;
        record(size_t(ch - 1), ch, 0, ch * 10 + 5);
    }
    const auto r2 = decode(2);
    EXPECT_EQ(r2.window(109), plain("109  109.5   C"));
    EXPECT_EQ(r2.window(216), plain("216  216.5   C"));
    EXPECT_EQ(r2.recordsScanned, 216);
    const auto r1 = decode(1);
    EXPECT_EQ(r1.window(1), plain("1  1.5   C"));
    EXPECT_EQ(r1.window(108), plain("108  108.5   C"));
    EXPECT_EQ(r1.recordsScanned, 108);
}

TEST_F(MonitorWorkingChannels, Page2FirstRecordAbove109LeavesTheEarlierOnesMissing)
{
    // Channel 3 belongs to page 1 and 1023 to neither page, so both are passed over. 110 then
    // matches and leaves 109 passed over with an asterisk, and zero records give 111 onwards a
    // dot.
    cls[110] = 1;
    record(0, 3, 0, 1);
    record(1, 1023, 0, 1); // the highest 10-bit number: no channel at all
    record(2, 110, 0, 20);
    const auto r = decode(2);
    EXPECT_EQ(r.window(109), missing(109));
    // Class 1 divides by 1000: w 20 shows 0.02.
    EXPECT_EQ(r.window(110), plain("110  0.02   mA"));
    EXPECT_EQ(r.window(111), notInProgram(111));
}

TEST_F(MonitorWorkingChannels, ChannelsOneTwoFiveThenZeros)
{
    for (int ch : {1, 2, 5})
        cls[size_t(ch)] = 2;
    record(0, 1, 0, 235);
    record(1, 2, 0, -5);
    record(2, 5, 0, 0);
    const auto r = decode(1);
    EXPECT_EQ(r.window(1), plain("1  23.5   C"));
    EXPECT_EQ(r.window(2), plain("2  -0.5   C"));
    // 3 and 4 were passed over by 5, hence the asterisk; the zero record after 5 closes the page
    // with dots.
    EXPECT_EQ(r.window(3), missing(3));
    EXPECT_EQ(r.window(4), missing(4));
    EXPECT_EQ(r.window(5), plain("5  0   C"));
    for (int ch = 6; ch <= 108; ++ch)
        EXPECT_EQ(r.window(ch), notInProgram(ch)) << ch;
    // One check per matched measurement, with the shown value and the raw word.
    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_EQ(g_calls[0].channel, 1);
    EXPECT_EQ(g_calls[0].sensorClass, 2);
    EXPECT_EQ(g_calls[0].value, 23.5);
    EXPECT_EQ(g_calls[0].w, 235);
    EXPECT_EQ(g_calls[1].value, -0.5);
    EXPECT_EQ(g_calls[2].channel, 5);
}

TEST_F(MonitorWorkingChannels, RepeatedRecordLeavesTheRestOfThePageMissing)
{
    // Records 1, 2, 3, then 2 again: the scan stops at the repeat after counting 3 records,
    // ignores record 4, and marks 4..108 with an asterisk. Channel 3 shows the class-0 text
    // because no class is set.
    record(0, 1, 0, 1);
    record(1, 2, 0, 1);
    record(2, 3, 0, 1);
    record(3, 2, 0, 1); // repeated
    record(4, 4, 0, 1);
    const auto r = decode(1);
    EXPECT_EQ(r.window(3), plain("3  Тип не опр."));
    for (int ch = 4; ch <= 108; ++ch)
        EXPECT_EQ(r.window(ch), missing(ch)) << ch;
    EXPECT_EQ(r.recordsScanned, 3);
}

TEST_F(MonitorWorkingChannels, StatusWordsAreNotMeasurements)
{
    struct Case {
        int w;
        const char* text;
    };
    // Words 0x8000..0x8005 (-32768..-32763) are status words with their own texts. The last is
    // written with an escape so that its second letter is a Latin K. State code 5 on every record
    // shows that the background still follows the state code.
    const Case cases[] = {
        {0x8000, "  НМИП"},      {0x8001, "  НДАТ"},        {0x8002, "  ПерегАЦП"},
        {0x8003, "  За ниж.гр."}, {0x8004, "  За верх.гр."}, {0x8005, "  Н\x4BХС"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        cls[i + 1] = 2;
        record(i, int(i + 1), 5, cases[i].w);
    }
    const auto r = decode(1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const int ch = int(i + 1);
        EXPECT_EQ(r.window(ch).text, std::to_string(ch) + cases[i].text);
        EXPECT_EQ(r.window(ch).background, WindowColour::of(colour::Silver)) << "state code 5";
        EXPECT_EQ(r.window(ch).textColour, kStd);
    }
    EXPECT_TRUE(g_calls.empty()) << "no setpoint check for a status word";
    // KanErrCount stays 0 because checking is off in a default SetpointState.
    EXPECT_EQ(r.KanErrCount, 0);
    EXPECT_FALSE(r.kanErrCountShown);
}

TEST_F(MonitorWorkingChannels, LatinKInColdJunctionStatus)
{
    // -32763 is the status word 0x8005; its text is compared byte for byte to pin the Latin K.
    cls[1] = 2;
    record(0, 1, 0, -32763);
    const auto r = decode(1);
    EXPECT_EQ(r.window(1).text, "1  \xD0\x9D" "K" "\xD0\xA5\xD0\xA1");
    EXPECT_NE(r.window(1).text.find('K'), std::string::npos);
}

TEST_F(MonitorWorkingChannels, LowestMeasurementInClass2)
{
    // -32762 is the lowest measurement and reaches the check; one lower is already a status word
    // and does not.
    cls[1] = cls[2] = 2;
    record(0, 1, 0, -32762);
    record(1, 2, 0, -32763);
    const auto r = decode(1);
    EXPECT_EQ(r.window(1).text, "1  -3276.2   C");
    EXPECT_EQ(r.window(2).text, "2  НKХС");
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].w, -32762);
}

TEST_F(MonitorWorkingChannels, ChannelFaultsNeedCheckingActiveSetpointAndCheckBox)
{
    struct Case {
        bool enabled;
        int on;
        bool ticked;
        int expected;
    };
    // Each case is checking on, setpoint active on 1 and 2, box ticked, and the expected rise.
    // Only all three together count, one per status word on an active channel, so 2 of the 3
    // records add to the 7 carried in, and both the result and the state get the new count.
    const Case cases[] = {
        {true, 1, true, 2}, {false, 1, true, 0}, {true, 0, true, 0}, {true, 1, false, 0}, {false, 0, false, 0},
    };
    for (const Case& c : cases) {
        ust = SetpointState{};
        ust.KanErrCount = 7;
        ust.UstEnabled = c.enabled;
        ust.errorKanChecked = c.ticked;
        ust.UstOn[1] = ust.UstOn[2] = c.on;
        buf.fill(0);
        record(0, 1, 0, 0x8001);
        record(1, 2, 0, 0x8000);
        record(2, 3, 0, 0x8000); // no active setpoint on channel 3
        const auto r = decode(1);
        EXPECT_EQ(r.KanErrCount, 7 + c.expected);
        EXPECT_EQ(ust.KanErrCount, 7 + c.expected);
        EXPECT_EQ(r.kanErrCountShown, c.expected > 0);
    }
}

TEST_F(MonitorWorkingChannels, MonthWordAndCaption)
{
    // The caption is hours, minutes and seconds, then the day with the month word joined on; month
    // code 3 adds no word of its own.
    header(3, 3, 5, 14, 9);
    auto r = decode(1);
    EXPECT_EQ(r.caption, "Рабочие каналы,     Время опроса  14ч 5м 9с 3") << "no month word yet";
    EXPECT_EQ(r.RabText, "");

    header(3, 7, 5, 14, 9);
    r = decode(1);
    EXPECT_EQ(r.caption, "Рабочие каналы,     Время опроса  14ч 5м 9с 3июль");

    header(31, 3, 59, 23, 0);
    r = decode(1);
    EXPECT_EQ(r.caption, "Рабочие каналы,     Время опроса  23ч 59м 0с 31июль") << "code 3 keeps the last word";

    // Seconds print as received, even 255, and month code 1 replaces the kept word, which is also
    // returned in RabText.
    header(1, 1, 0, 0, 255);
    r = decode(2);
    EXPECT_EQ(r.caption, "Рабочие каналы,     Время опроса  0ч 0м 255с 1январь");
    EXPECT_EQ(r.RabText, "январь");
}

TEST_F(MonitorWorkingChannels, StateCodeBackgrounds)
{
    // Codes 0, 3, 8 and 11..14 keep the standard background and the others have fixed colours; the
    // text colour never follows the state code.
    const WindowColour expected[16] = {
        kStd,
        WindowColour::of({255, 255, 0}),
        WindowColour::of({255, 0, 255}),
        kStd,
        WindowColour::of({0, 255, 0}),
        WindowColour::of({192, 192, 192}),
        WindowColour::of({166, 202, 240}),
        WindowColour::of({255, 251, 240}),
        kStd,
        WindowColour::of({128, 128, 128}),
        WindowColour::of({128, 128, 0}),
        kStd,
        kStd,
        kStd,
        kStd,
        WindowColour::of({0, 255, 255}),
    };
    for (int code = 0; code < 16; ++code) {
        // Class 4 divides by 100, so w 100 shows 1 in every window.
        cls[size_t(code + 1)] = 4;
        record(size_t(code), code + 1, code, 100);
        // Bits 6 and 7 of byte 1 are not used: set them on every other record.
        if (code % 2)
            buf[10 + 4 * size_t(code) + 1] |= 0xC0;
    }
    const auto r = decode(1);
    for (int code = 0; code < 16; ++code) {
        EXPECT_EQ(r.window(code + 1).background, expected[code]) << "state code " << code;
        EXPECT_EQ(r.window(code + 1).textColour, kStd);
        EXPECT_EQ(r.window(code + 1).text, std::to_string(code + 1) + "  1   mB");
    }
}

TEST_F(MonitorWorkingChannels, ValueTextByClassAndLocale)
{
    struct Case {
        int32_t cls;
        int w;
        char sep;
        const char* text;
    };
    // Classes 1 and 3 divide by 1000, 2 by 10, 4 by 100, and trailing zeros and a bare point are
    // dropped (1000 in class 1 shows 1). Class 5 has its own text; any other class, negatives and
    // 1000 included, shows the unknown-type text.
    const Case cases[] = {
        {2, 235, '.', "  23.5   C"},   {2, 235, ',', "  23,5   C"},    {4, -5, '.', "  -0.05   mB"},
        {4, -5, ',', "  -0,05   mB"},  {1, 1000, '.', "  1   mA"},     {1, 1000, ',', "  1   mA"},
        {3, 1234, ',', "  1,234   B"}, {3, -1, '.', "  -0.001   B"},  {1, 19999, ',', "  19,999   mA"},
        {2, -32762, '.', "  -3276.2   C"}, {2, 32767, ',', "  3276,7   C"}, {4, 32767, '.', "  327.67   mB"},
        {1, 0, '.', "  0   mA"},       {4, 100, '.', "  1   mB"},      {3, 10, '.', "  0.01   B"},
        {5, 123, '.', "  Сух.конт."},  {0, 123, '.', "  Тип не опр."}, {6, 1, '.', "  Тип не опр."},
        {-1, 1, ',', "  Тип не опр."}, {1000, 1, '.', "  Тип не опр."},
    };
    for (const Case& c : cases) {
        cls[12] = c.cls;
        record(0, 12, 0, c.w); // channels 1..11 missing, 12 carries the case
        const auto r = decode(1, 0, c.sep);
        EXPECT_EQ(r.window(12).text, "12" + std::string(c.text)) << "class " << c.cls << " w " << c.w;
        // measurementText returns exactly what follows the channel number in the window.
        EXPECT_EQ(measurementText(c.cls, int16_t(c.w), c.sep), c.text);
    }
}

// The shown value is the short decimal w * scale for every measurement.
TEST(MonitorWorkingChannelValues, EveryMeasurementPrintsItsExactDecimal)
{
    struct Scale {
        int32_t cls;
        int digits;
        const char* unit;
    };
    // digits gives the divisor 10^digits; each unit carries its three leading spaces.
    const Scale scales[] = {{1, 3, "   mA"}, {2, 1, "   C"}, {3, 3, "   B"}, {4, 2, "   mB"}};
    for (const Scale& s : scales) {
        // The range starts at -32762, the lowest word that is not a status word, so 65530 words of
        // each class are compared.
        for (int w = -32762; w <= 32767; ++w) {
            // The decimal by integer arithmetic: integral part, fraction without trailing zeros.
            const int a = std::abs(w);
            int div = 1;
            for (int i = 0; i < s.digits; ++i)
                div *= 10;
            std::string frac = std::to_string(a % div);
            frac.insert(0, size_t(s.digits) - frac.size(), '0');
            while (!frac.empty() && frac.back() == '0')
                frac.pop_back();
            // For class 4 and w -5: a = 5, div = 100, frac becomes 05 after padding and keeps its
            // digits, giving "  -0,05   mB".
            std::string expected = "  " + std::string(w < 0 ? "-" : "") + std::to_string(a / div);
            if (!frac.empty())
                expected += "," + frac;
            expected += s.unit;
            const std::string got = measurementText(s.cls, int16_t(w), ',');
            // Returns at the first mismatch, so a systematic error is reported once rather than
            // for each word.
            if (got != expected) {
                ADD_FAILURE() << "class " << s.cls << " w " << w << ": " << got << " != " << expected;
                return;
            }
            // The value handed on is the double nearest to that decimal.
            std::string dec = expected.substr(2, expected.size() - 2 - std::strlen(s.unit));
            for (char& ch : dec)
                if (ch == ',')
                    ch = '.';
            // Exact equality: scaledValue must give the same double that strtod makes of the
            // printed decimal.
            if (scaledValue(s.cls, int16_t(w)) != std::strtod(dec.c_str(), nullptr)) {
                ADD_FAILURE() << "class " << s.cls << " w " << w << ": value is not the nearest double to " << dec;
                return;
            }
        }
    }
}

TEST_F(MonitorWorkingChannels, BigLabelFollowsMatchedAndZeroRecordsButNotMissingOnes)
{
    // Channel 1 matches (state 4, class 2) and 3 comes next, so 2 gets an asterisk, and a zero
    // record closes the page. The big label is the window text, four spaces and the channel's
    // count, in the window's text colour. There is none for an asterisk window, for SelKan 0, or
    // for a channel off this page.
    cls[1] = 2;
    record(0, 1, 4, 235);
    record(1, 3, 0, 1); // channel 2 missing
    ust.UstCount[1] = 3;
    ust.UstCount[2] = 4;
    ust.UstCount[50] = 5;

    struct Case {
        int32_t selKan;
        std::optional<BigLabel> label;
    };
    const Case cases[] = {
        {1, BigLabel{"1  23.5   C    3", kStd}},
        {2, std::nullopt},                                  // "   Нет в прог*"
        {3, BigLabel{"3  Тип не опр.    0", kStd}},
        {50, BigLabel{"50   Нет в прог.    5", kYellow}},
        {0, std::nullopt},
        {109, std::nullopt},                                // other page
    };
    for (const Case& c : cases) {
        const auto r = decode(1, c.selKan);
        EXPECT_EQ(r.bigLabel, c.label) << "SelKan " << c.selKan;
    }
}

TEST_F(MonitorWorkingChannels, BigLabelTakesTheCheckedText)
{
    cls[2] = 1;
    record(0, 2, 0, 1500);
    // trippingCheck appends its count to the window before the label is built, so the label shows
    // the window's count and, after four spaces, the channel count: 1 and 1. Once the alarm is
    // raised, the beep follows AlarmOn.
    for (bool alarmOn : {true, false}) {
        ust.AlarmOn = alarmOn;
        // Reset on each pass, because trippingCheck raises them.
        ust.UstCount[2] = 0;
        ust.UstTotal = 0;
        const auto r = decode(1, 2, '.', trippingCheck);
        EXPECT_EQ(r.window(2).text, "2  1.5   mA     1");
        EXPECT_EQ(r.window(2).textColour, WindowColour::of(colour::Red));
        ASSERT_TRUE(r.bigLabel);
        EXPECT_EQ(r.bigLabel->text, "2  1.5   mA     1    1");
        EXPECT_EQ(r.bigLabel->textColour, WindowColour::of(colour::Red));
        EXPECT_EQ(r.UstTotal, 1);
        EXPECT_TRUE(r.setpoint.AlarmNow);
        EXPECT_EQ(r.beep, alarmOn);
    }
}

TEST_F(MonitorWorkingChannels, NoTripNoBeep)
{
    // recordingCheck never raises the alarm, so a matched record alone must leave AlarmNow and the
    // beep off.
    record(0, 1, 0, 1);
    const auto r = decode(1);
    EXPECT_FALSE(r.setpoint.AlarmNow);
    EXPECT_FALSE(r.beep);
}

TEST_F(MonitorWorkingChannels, BlockOfForeignChannelsStopsAtTheBlockEnd)
{
    // Channel 500 is on neither page, so all 222 records are scanned and the block end closes the
    // page: the windows get the dot, not the asterisk, and the big label for 7 is built from that
    // window.
    for (size_t k = 0; k < rab::kMaxRecords; ++k)
        record(k, 500, 1, 1);
    for (int page : {1, 2}) {
        const auto r = decode(page, page == 1 ? 7 : 0);
        EXPECT_TRUE(r.stoppedAtBlockEnd);
        EXPECT_EQ(r.recordsScanned, 222);
        for (int ch = r.KanFirst; ch <= r.KanLast; ++ch)
            EXPECT_EQ(r.window(ch), notInProgram(ch)) << ch;
        if (page == 1) {
            EXPECT_EQ(r.bigLabel, (BigLabel{"7   Нет в прог.    0", kYellow}));
        }
    }
}

TEST_F(MonitorWorkingChannels, LastRecordsOfTheBlockAreStillDecoded)
{
    // 200 foreign records, then channels 1..22 in the last 22 records.
    for (size_t k = 0; k < 200; ++k)
        record(k, 109, 0, 1);
    // Records 200..221 carry 1..22 with state 2, so the block end comes right after them; 23..108
    // were never passed over and get the dot. Class 3 shows 5000 as 5.
    for (int ch = 1; ch <= 22; ++ch) {
        cls[size_t(ch)] = 3;
        record(size_t(199 + ch), ch, 2, 5000);
    }
    const auto r = decode(1);
    EXPECT_EQ(r.window(22), (ChannelView{"22  5   B", kStd, WindowColour::of(colour::Fuchsia)}));
    EXPECT_EQ(r.window(23), notInProgram(23));
    EXPECT_EQ(r.window(108), notInProgram(108));
    EXPECT_TRUE(r.stoppedAtBlockEnd);
    EXPECT_EQ(g_calls.size(), 22u);
}

TEST_F(MonitorWorkingChannels, ChannelNumberUsesTenBits)
{
    cls[109] = 2;
    record(0, 109 + 256, 0, 1); // bits 8..9 make it channel 365: foreign
    record(1, 109, 15, 1);      // state code bits do not leak into the number
    const auto r = decode(2);
    // State 15 gives the aqua background, and w 1 in class 2 shows 0.1.
    EXPECT_EQ(r.window(109), (ChannelView{"109  0.1   C", kStd, WindowColour::of(colour::Aqua)}));
    EXPECT_EQ(r.recordsScanned, 109) << "one foreign record, one match, 107 zero records";
}

TEST_F(MonitorWorkingChannels, RecordWithChannelZeroButOtherBytesIsForeign)
{
    record(0, 0, 3, 0); // not all zero: state code 3
    record(1, 1, 0, 1);
    const auto r = decode(1);
    // Being foreign rather than a zero record, it does not close the page, and channel 1 still
    // matches.
    EXPECT_EQ(r.window(1).text, "1  Тип не опр.");
}

TEST_F(MonitorWorkingChannels, ReceivedCountIsReportedNotTrusted)
{
    struct Case {
        int64_t bytes;
        int32_t fresh;
    };
    // freshRecords is (bytes - 10) / 4 rounded down and kept within 0..222: 14 bytes give 1, 22
    // give 3, 13 or fewer give 0, and 5000 still give 222.
    const Case cases[] = {{0, 0}, {9, 0}, {10, 0}, {13, 0}, {14, 1}, {22, 3}, {900, 222}, {5000, 222}, {-3, 0}};
    // The block is decoded whole: bytes that did not come are an earlier answer's.
    record(0, 1, 0, 1);
    record(1, 2, 0, 1);
    for (const Case& c : cases) {
        WorkingPollInput in{buf, c.bytes, 1, 108, cls, {}, 0, '.'};
        const auto r = decodeWorkingChannels(in, ust);
        EXPECT_EQ(r.BytesDone, c.bytes);
        EXPECT_EQ(r.freshRecords, c.fresh) << c.bytes;
        // Channel 2 is decoded even when no bytes came, because the block is read whole.
        EXPECT_EQ(r.window(2).text, "2  Тип не опр.");
    }
}

TEST_F(MonitorWorkingChannels, CountersAreCopiedOut)
{
    // The result copies both counters out of the state even when no record touches them.
    ust.UstTotal = 12;
    ust.KanErrCount = 4;
    const auto r = decode(1);
    EXPECT_EQ(r.UstTotal, 12);
    EXPECT_EQ(r.KanErrCount, 4);
}

TEST_F(MonitorWorkingChannels, DefaultCheckLeavesTheWindowWhileCheckingIsOff)
{
    cls[1] = 2;
    record(0, 1, 0, 250);
    ust.UstOn[1] = 1; // active, but checking is off
    // No check function is passed, so the built-in one runs; with UstEnabled false it leaves the
    // window and the counters as they were.
    WorkingPollInput in{buf, 900, 1, 108, cls, {}, 0, '.'};
    const auto r = decodeWorkingChannels(in, ust);
    EXPECT_EQ(r.window(1), plain("1  25   C"));
    EXPECT_EQ(r.UstTotal, 0);
    EXPECT_FALSE(r.beep);
}

TEST_F(MonitorWorkingChannels, OnlyTheTwoPagesAreAccepted)
{
    // The pages must be exactly 1..108 or 109..216; a wider, shifted or third page throws
    // invalid_argument.
    for (auto [first, last] : {std::pair{0, 107}, {1, 216}, {2, 109}, {109, 217}, {217, 324}}) {
        WorkingPollInput in{buf, 900, first, last, cls, {}, 0, '.'};
        EXPECT_THROW(decodeWorkingChannels(in, ust), std::invalid_argument) << first << ".." << last;
    }
}

} // namespace
} // namespace korlin

namespace korlin {
namespace {

// What an answer can be trusted with: the page's records, where they came
// from, whether they are in order, whether the frame held; a block of 900
// bytes (two bytes past the last whole record) is a whole answer.
TEST(MonitorWorkingAnswerAudit, TellsShortGarbledReorderedAndMisframedAnswers)
{
    struct Row {
        const char* what;
        int64_t bytes;
        // Each pair gives the index of a record and the channel number written into it in place of
        // k + 1.
        std::vector<std::pair<size_t, int>> renumber; // record k numbered n
        uint8_t day;
        bool isShort, garbled;
        int32_t stale, outOfOrder;
        int32_t trusted;                   // windows
        std::vector<uint32_t> lineErrors;  // offsets of bytes with a parity error
        int32_t untrustedWindow = 0;       // one window (1-based) that must not be trusted
    };
    // 898 bytes are the header and all 222 records. 300 bytes hold (300 - 10) / 4 = 72 whole
    // records, so windows 73..108 are stale and untrusted, and 301 adds nothing. A zero day, a
    // record numbered 900, or a length just off 898 or 900 marks the answer garbled and trusts no
    // window; a repeated record is not garbled but out of order, and again no window is trusted.
    const Row rows[] = {
        {"whole block of 898", 898, {}, 11, false, false, 0, 0, 108, {}},
        {"block of 900", 900, {}, 11, false, false, 0, 0, 108, {}},
        {"short, 300 bytes", 300, {}, 11, true, false, 36, 0, 72, {}, 73},
        {"short, cut in a record", 301, {}, 11, true, false, 36, 0, 72, {}, 73},
        {"no header", 6, {}, 11, true, false, 108, 0, 0, {}, 1},
        {"day 0 in the header", 898, {}, 0, false, true, 0, 0, 0, {}, 1},
        {"record numbered 900", 898, {{20, 900}}, 11, false, true, 0, 0, 0, {}, 1},
        {"repeated record", 898, {{5, 3}}, 11, false, false, 0, 1, 0, {}, 1},
        {"a byte more: misframed", 899, {}, 11, false, true, 0, 0, 0, {}, 1},
        {"a byte less: misframed", 897, {}, 11, false, true, 0, 0, 0, {}, 108},
        {"parity error in record 5", 898, {}, 11, false, true, 0, 0, 107, {10 + 4 * 5 + 2}, 6},
        {"parity error in the poll time", 898, {}, 11, false, true, 0, 0, 0, {3}, 1},
        {"parity error after the answer", 300, {}, 11, true, false, 36, 0, 72, {400}, 73},
    };
    std::array<int32_t, rab::kSensorClassSize> cls{};
    for (const Row& r : rows) {
        std::array<uint8_t, rab::kBufSize> buf{};
        buf[0] = r.day;
        buf[1] = 12;
        // All 216 channels are written in order with a nonzero word, so unless a row changes them,
        // every page-1 record matches.
        for (size_t k = 0; k < 216; ++k) {
            int n = int(k) + 1;
            for (const auto& [at, num] : r.renumber)
                if (at == k)
                    n = num;
            uint8_t* rec = buf.data() + 10 + 4 * k;
            rec[0] = uint8_t(n & 0xFF);
            rec[1] = uint8_t((n >> 8) & 3);
            rec[2] = 7;
        }
        SetpointState ust;
        WorkingPollInput in{buf, r.bytes, 1, 108, cls, "", 0, '.'};
        const WorkingPollResult res = decodeWorkingChannels(in, ust);
        // A parity error counts only within the bytes received: in a record it distrusts that one
        // window (record 5 is window 6), in the header it distrusts every window, and past the
        // received bytes it is ignored.
        const WorkingAnswerAudit a = auditWorkingAnswer(in, res, r.lineErrors);
        EXPECT_EQ(a.isShort(), r.isShort) << r.what;
        EXPECT_EQ(a.garbled(), r.garbled) << r.what;
        EXPECT_EQ(a.staleWindows, r.stale) << r.what;
        EXPECT_EQ(a.outOfOrder, r.outOfOrder) << r.what;
        EXPECT_EQ(a.trustedWindows(), r.trusted) << r.what;
        EXPECT_EQ(a.trusted(), r.trusted == 108) << r.what;
        if (r.untrustedWindow) {
            EXPECT_FALSE(a.trustedWindow[size_t(r.untrustedWindow - 1)]) << r.what;
        }
    }
}

} // namespace
} // namespace korlin
