// SPDX-License-Identifier: GPL-3.0-or-later
// The text check: every rule in its order, soft, hard and abort ends, the
// lines the rules cannot read, and the Pickups comparison.
#include "TextCheck.h"

#include <gtest/gtest.h>

#include <functional>

namespace korlin {

// gtest uses this to print CheckStep values in failure messages, with the kind shown as its
// number.
void PrintTo(const CheckStep& s, std::ostream* os)
{
    *os << "{kind " << int(s.kind) << ", \"" << s.text << "\", \"" << s.caption << "\", line " << s.line << "}";
}

namespace {

using Kind = CheckStep::Kind;

// The 108 lines of a good МИП text (type 17 throughout).
std::vector<std::string> mipText(int mip)
{
    std::vector<std::string> lines;
    for (int ch = 1; ch <= 108; ++ch)
        lines.push_back(std::to_string(ch) + " " + std::to_string(ch + 108 * (mip - 1)) + " 17");
    return lines;
}

// The check runs on a single open text, with CheckMipNo as the МИП whose numbering it expects.
TextCheckResult check(const std::vector<std::string>& lines, int mip)
{
    TextCheckInput in;
    in.view = OpenView::Single;
    in.lines = lines;
    in.CheckMipNo = mip;
    return checkProgramText(in);
}

// A message has no caption, while a box carries the warning caption.
CheckStep msg(std::string_view text, int line) { return {Kind::Message, std::string(text), "", line}; }
CheckStep warn(std::string_view text, int line)
{
    return {Kind::Box, std::string(text), std::string(kCheckWarningCaption), line};
}
CheckStep caret(int line) { return {Kind::Caret, "", "", line}; }
const CheckStep focus{Kind::Focus, "", "", 0};

TEST(TextCheck, AGoodTextOfEveryMipShowsNothing)
{
    // A good text of each МИП shows nothing but the final focus and ends Completed.
    for (int mip : {1, 2, 5, 6, 8}) {
        const auto r = check(mipText(mip), mip);
        EXPECT_EQ(r.steps, std::vector<CheckStep>{focus}) << mip;
        EXPECT_EQ(r.end, CheckEnd::Completed);
        EXPECT_FALSE(r.shownAnything());
    }
    // HOL (and any number but 2..8) expects the input to be the channel.
    EXPECT_EQ(check(mipText(1), 11).steps, std::vector<CheckStep>{focus});
    // Numbers outside 2..8, such as 0, take input equal to channel, as МИП 1 does.
    EXPECT_EQ(check(mipText(1), 0).steps, std::vector<CheckStep>{focus});
}

TEST(TextCheck, RulesOnOneLine)
{
    const struct {
        const char* what;
        int mip;
        int line;         // 1-based line replaced
        std::string text; // its new text
        std::vector<CheckStep> steps;
        CheckEnd end;
    } rows[] = {
        {"МИП2 repeating the channel as input", 2, 1, "1 1 17", {warn(kInputText, 1), focus}, CheckEnd::Hard},
        {"МИП2 input 109", 2, 1, "1 109 17", {focus}, CheckEnd::Completed},
        {"МИП6 input", 6, 3, "3 543 17", {focus}, CheckEnd::Completed},
        {"МИП6 input of МИП5", 6, 3, "3 435 17", {warn(kInputText, 3), focus}, CheckEnd::Hard},
        {"type 34", 1, 7, "7 7 34", {focus}, CheckEnd::Completed},
        {"type 35", 1, 7, "7 7 35", {warn(kTypeNonStandardText, 7), focus}, CheckEnd::Hard},
        {"type 49", 1, 7, "7 7 49", {warn(kTypeNonStandardText, 7), focus}, CheckEnd::Hard},
        {"type 50", 1, 7, "7 7 50", {focus}, CheckEnd::Completed},
        {"type 99", 1, 7, "7 7 99", {focus}, CheckEnd::Completed},
        {"type 100", 1, 7, "7 7 100", {warn(kTypeAbove99Text, 7), focus}, CheckEnd::Hard},
        {"type 0", 1, 7, "7 7 0", {focus}, CheckEnd::Completed},
        {"four-digit type", 1, 7, "7 7 1234", {msg(kThirdFieldText, 7), caret(7), focus}, CheckEnd::Completed},
        {"no type", 1, 7, "7 7 ", {msg(kThirdFieldText, 7), caret(7), focus}, CheckEnd::Completed},
        {"channel 0, input 0", 1, 1, "0 0 17",
         {msg(kOrderText, 1), caret(1), warn(kLogicalChannelText, 1), focus}, CheckEnd::Hard},
        {"four-digit channel", 1, 2, "1234 2 17", {msg(kFirstFieldText, 2), caret(2), focus}, CheckEnd::Completed},
        {"four-digit input", 1, 2, "2 1234 17", {msg(kSecondFieldText, 2), caret(2), focus}, CheckEnd::Completed},
        {"three-digit fields", 8, 100, "100 856 99", {focus}, CheckEnd::Completed},
        {"letter at the end", 1, 5, "5 5 1a", {warn(kNotDigitText, 5)}, CheckEnd::Abort},
        {"letter before a field error", 1, 5, "1234x", {warn(kNotDigitText, 5)}, CheckEnd::Abort},
        {"minus", 1, 5, "5 5 -1", {warn(kNotDigitText, 5)}, CheckEnd::Abort},
        {"full stop", 1, 5, "5. 5 1", {warn(kNotDigitText, 5)}, CheckEnd::Abort},
        {"Cyrillic", 1, 5, "5 5 \xC6", {warn(kNotDigitText, 5)}, CheckEnd::Abort},
        {"tab", 1, 5, "5\t5 1", {warn(kNotDigitText, 5)}, CheckEnd::Abort},
        // Lines the rules cannot read end the check with our box.
        {"empty line", 1, 4, "", {warn(lineTooShortText(4), 4), caret(4), focus}, CheckEnd::Unreadable},
        {"channel and input only", 1, 4, "4 4", {warn(lineTooShortText(4), 4), caret(4), focus}, CheckEnd::Unreadable},
        {"three digits only", 1, 4, "123", {warn(lineTooShortText(4), 4), caret(4), focus}, CheckEnd::Unreadable},
        {"leading space", 1, 4, " 4 4 1", {warn(spaceForDigitText(4), 4), caret(4), focus}, CheckEnd::Unreadable},
        {"two spaces", 1, 4, "4  4 1", {warn(spaceForDigitText(4), 4), caret(4), focus}, CheckEnd::Unreadable},
        {"trailing space", 1, 4, "4 4 1 ", {warn(spaceForDigitText(4), 4), caret(4), focus}, CheckEnd::Unreadable},
    };
    // r.line is 1-based, so it is shifted to index the vector.
    for (const auto& r : rows) {
        auto lines = mipText(r.mip);
        lines[std::size_t(r.line - 1)] = r.text;
        const auto res = check(lines, r.mip);
        EXPECT_EQ(res.steps, r.steps) << r.what;
        EXPECT_EQ(res.end, r.end) << r.what;
    }
}

TEST(TextCheck, ShiftedChannelsAreReportedOnEveryLineAndTheCheckGoesOn)
{
    auto lines = mipText(1);
    lines[2] = "4 4 17"; // line 3
    lines[3] = "5 5 17"; // line 4
    const auto r = check(lines, 1);
    EXPECT_EQ(r.steps, (std::vector<CheckStep>{msg(kOrderText, 3), caret(3), msg(kOrderText, 4), caret(4), focus}));
    EXPECT_EQ(r.end, CheckEnd::Completed);
}

// A four-digit channel skips the line's other rules. Otherwise input 1 on МИП 2 and type 100 would
// each raise a box.
TEST(TextCheck, ALineWithAWrongChannelFieldSkipsItsOtherRules)
{
    auto lines = mipText(2);
    lines[0] = "1234 1 100"; // its input and type would stop the check
    const auto r = check(lines, 2);
    EXPECT_EQ(r.steps, (std::vector<CheckStep>{msg(kFirstFieldText, 1), caret(1), focus}));
}

TEST(TextCheck, MissingLinesEndTheCheckAtTheFirstOne)
{
    auto lines = mipText(1);
    lines.resize(107);
    EXPECT_EQ(check(lines, 1).steps, (std::vector<CheckStep>{warn(lineMissingText(108, 107), 108), caret(108), focus}));
    EXPECT_EQ(check(lines, 1).end, CheckEnd::Unreadable);
    EXPECT_EQ(check({}, 1).steps, (std::vector<CheckStep>{warn(lineMissingText(1, 0), 1), caret(1), focus}));
    // Lines after the 108th are not looked at.
    lines = mipText(1);
    lines.push_back("anything");
    EXPECT_EQ(check(lines, 1).steps, std::vector<CheckStep>{focus});
}

TEST(TextCheck, WithNoTextOpenItBeepsAndWarns)
{
    const auto r = checkProgramText(TextCheckInput{});
    EXPECT_EQ(r.steps, (std::vector<CheckStep>{{Kind::Beep, "", "", 0}, warn(kNoTextOpenText, 0)}));
    EXPECT_EQ(r.end, CheckEnd::Abort);
}

// All five memos hidden gives None, the first alone gives Single, all five give All, and any other
// mix gives Mixed. A Mixed view runs no check and yields no steps.
TEST(TextCheck, TheViewFollowsTheMemosVisibility)
{
    EXPECT_EQ(openView(false, false, false, false, false), OpenView::None);
    EXPECT_EQ(openView(true, false, false, false, false), OpenView::Single);
    EXPECT_EQ(openView(true, true, true, true, true), OpenView::All);
    EXPECT_EQ(openView(true, true, false, false, false), OpenView::Mixed);
    EXPECT_EQ(checkProgramText({OpenView::Mixed, {}, "", 1, {}}).steps, std::vector<CheckStep>{});
}

// ---- the Pickups comparison ----------------------------------------------------------

struct PickupsCase : ::testing::Test {
    // A Pickups text of 30 lines of 30 characters: 930 bytes encoded.
    std::string text()
    {
        // Each line is 30 characters plus CR LF: 32 characters of text, 31 bytes encoded. 30 lines
        // make 930 bytes.
        std::string t;
        for (int i = 0; i < 30; ++i)
            t += std::string(30, char('A' + i % 26)) + "\r\n";
        return t;
    }
    // The encoding is rebuilt here: CR dropped, LF made a 0, at most 662 bytes, and the rest of
    // the 700 left as 0.
    std::vector<uint8_t> referenceOf(const std::string& t)
    {
        std::vector<uint8_t> ref(700, 0);
        std::size_t n = 0;
        for (std::size_t i = 0; i < t.size() && n < 662; ++i) {
            if (t[i] == '\r')
                continue;
            ref[n++] = t[i] == '\n' ? 0 : uint8_t(t[i]);
        }
        return ref;
    }
    TextCheckResult run(const std::string& t, const std::vector<uint8_t>& ref)
    {
        TextCheckInput in;
        in.view = OpenView::All;
        in.pickupsText = t;
        in.PickupsRef = ref;
        return checkProgramText(in);
    }
    const CheckStep differ(int line)
    {
        return {Kind::Box, std::string(kPickupsDifferText), std::string(kPickupsDifferCaption), line};
    }
    // A ShowAllView step follows each difference box.
    const CheckStep afresh{Kind::ShowAllView, "", "", 0};
};

TEST_F(PickupsCase, TheFirst662BytesDecide)
{
    const std::string good = text();
    const auto ref = referenceOf(good);
    EXPECT_EQ(run(good, ref).steps, std::vector<CheckStep>{focus});

    std::string t = good;
    t[0] = 'Z'; // byte 0, line 1
    EXPECT_EQ(run(t, ref).steps, (std::vector<CheckStep>{differ(1), afresh, focus}));
    // Byte 661 is the last one compared: line 22 (21 lines of 31 bytes before it).
    t = good;
    t[661 + 21] = 'Z'; // 21 CRs before it in the text
    EXPECT_EQ(run(t, ref).steps, (std::vector<CheckStep>{differ(22), afresh, focus}));
    t = good;
    t[662 + 21] = 'Z'; // byte 662 is not compared
    EXPECT_EQ(run(t, ref).steps, std::vector<CheckStep>{focus});
    // A shorter text differs at its end.
    EXPECT_EQ(run(good.substr(0, 20 * 32), ref).steps, (std::vector<CheckStep>{differ(21), afresh, focus}));
}

TEST_F(PickupsCase, WithoutAReferenceFileOnlyAnEmptyTextPasses)
{
    const std::vector<uint8_t> none(700, 0);
    EXPECT_EQ(run("", none).steps, std::vector<CheckStep>{focus});
    EXPECT_EQ(run("1\r\n", none).steps, (std::vector<CheckStep>{differ(1), afresh, focus}));
    EXPECT_EQ(run("\r\n", none).steps, std::vector<CheckStep>{focus}); // one empty line: a 0 byte
}

TEST_F(PickupsCase, ATextOfShortLinesIsComparedOverAllOf662Bytes)
{
    // 150 lines of 5 characters: its first 700 characters encode to 600 bytes only.
    std::string t;
    // Each "12 34\r\n" is 7 characters and 6 bytes, so 700 characters give 600 bytes and the
    // compare reads further.
    for (int i = 0; i < 150; ++i)
        t += "12 34\r\n";
    const auto ref = referenceOf(t);
    EXPECT_EQ(run(t, ref).steps, std::vector<CheckStep>{focus});
    t[110 * 7] = '9'; // byte 660: the first of line 111
    EXPECT_EQ(run(t, ref).steps, (std::vector<CheckStep>{differ(111), afresh, focus}));
}

TEST_F(PickupsCase, AReferenceOfAShortPickupsFilledWithZerosPassesThatText)
{
    // The text encodes to 9 bytes, and the reference's zeros after them match the text's missing
    // tail.
    const std::string shortText = "12 34\r\n56\r\n";
    EXPECT_EQ(run(shortText, referenceOf(shortText)).steps, std::vector<CheckStep>{focus});
}

} // namespace
} // namespace korlin
