// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextCheck.h"

#include "ProgramText.h"

#include <algorithm>

namespace korlin {

std::string lineMissingText(int line, int linesInText)
{
    return "Нет строки " + std::to_string(line) + ": в тексте " + std::to_string(linesInText) +
           " из 108 строк каналов! Проверка прекращена.";
}

std::string lineTooShortText(int line)
{
    return "Строка " + std::to_string(line) +
           " короче, чем нужно для её полей (канал, вход, тип)! Проверка прекращена.";
}

std::string spaceForDigitText(int line)
{
    return "В строке " + std::to_string(line) + " пробел стоит там, где нужна цифра! Проверка прекращена.";
}

OpenView openView(bool memo1, bool pickups, bool ao, bool pr, bool ro)
{
    if (memo1 && pickups && ao && pr && ro)
        return OpenView::All;
    if (memo1 && !pickups && !ao && !pr && !ro)
        return OpenView::Single;
    if (!memo1 && !pickups && !ao && !pr && !ro)
        return OpenView::None;
    return OpenView::Mixed;
}

bool TextCheckResult::shownAnything() const
{
    return std::any_of(steps.begin(), steps.end(),
                       [](const CheckStep& s) { return s.kind == CheckStep::Message || s.kind == CheckStep::Box; });
}

int pickupsDifference(std::span<const uint8_t> encoded, std::span<const uint8_t> reference)
{
    for (std::size_t i = 0; i < kPickupsCompared; ++i) {
        const uint8_t a = i < encoded.size() ? encoded[i] : 0;
        const uint8_t b = i < reference.size() ? reference[i] : 0;
        if (a != b)
            return int(i);
    }
    return -1;
}

namespace {

// One line as the rules read it: characters at positions 1..len.  A position
// past the end, or a space where a digit must stand, ends the check.
struct LineEnd {
    enum Why { TooShort, SpaceForDigit } why;
};

class Line {
public:
    explicit Line(const std::string& s) : s_(s) {}
    int len() const { return int(s_.size()); }
    char at(int k) const
    {
        if (k < 1 || k > len())
            throw LineEnd{LineEnd::TooShort};
        return s_[std::size_t(k - 1)];
    }
    int digit(int k) const
    {
        const char c = at(k);
        if (c < '0' || c > '9')
            throw LineEnd{LineEnd::SpaceForDigit};
        return c - '0';
    }
    // The digits at k..k+n-1 as a decimal number.
    int number(int k, int n) const
    {
        int v = 0;
        for (int j = 0; j < n; ++j)
            v = 10 * v + digit(k + j);
        return v;
    }
    bool onlyDigitsAndSpaces() const
    {
        return std::all_of(s_.begin(), s_.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u == ' ' || (u >= '0' && u <= '9');
        });
    }

private:
    const std::string& s_;
};

// A field of 1 to 3 digits from position `from`, closed by a space: its
// value and the position of that space.  False when no space comes in time.
bool spacedField(const Line& s, int from, int& value, int& space)
{
    for (int n = 1; n <= 3; ++n) {
        if (s.at(from + n) == ' ') {
            value = s.number(from, n);
            space = from + n;
            return true;
        }
    }
    return false;
}

class Checker {
public:
    explicit Checker(TextCheckResult& r) : r_(r) {}

    void message(std::string_view text, int line) { add({CheckStep::Message, std::string(text), "", line}); }
    void warning(std::string_view text, int line)
    {
        add({CheckStep::Box, std::string(text), std::string(kCheckWarningCaption), line});
    }
    void add(CheckStep s) { r_.steps.push_back(std::move(s)); }

    void singleView(const TextCheckInput& in)
    {
        int type = 0; // a wrong type field keeps the type of the line before
        for (int i = 0; i < kMipLines; ++i) {
            const int lineNo = i + 1;
            if (std::size_t(i) >= in.lines.size()) {
                warning(lineMissingText(lineNo, int(in.lines.size())), lineNo);
                return hardEnd(lineNo, true, CheckEnd::Unreadable);
            }
            try {
                if (!checkLine(Line(in.lines[std::size_t(i)]), i, in.CheckMipNo, type))
                    return; // ended by a rule
            } catch (const LineEnd& e) {
                warning(e.why == LineEnd::TooShort ? lineTooShortText(lineNo) : spaceForDigitText(lineNo), lineNo);
                return hardEnd(lineNo, true, CheckEnd::Unreadable);
            }
        }
        add({CheckStep::Focus, "", "", 0});
    }

    void allView(const TextCheckInput& in)
    {
        // As much of the text as fills the work buffer: a cut after 700
        // characters would leave a text of short lines (two characters of
        // each line break encoding to one byte) shorter than the 662 bytes
        // compared, and a correct text would be reported wrong.
        const std::vector<uint8_t> enc = encodeCrLf(in.pickupsText);
        std::copy_n(enc.begin(), std::min(enc.size(), r_.PickupsCmp.size()), r_.PickupsCmp.begin());
        const int at = pickupsDifference(r_.PickupsCmp, in.PickupsRef);
        if (at >= 0) {
            const int line = 1 + int(std::count(r_.PickupsCmp.begin(), r_.PickupsCmp.begin() + at, uint8_t(0)));
            add({CheckStep::Box, std::string(kPickupsDifferText), std::string(kPickupsDifferCaption), line});
            add({CheckStep::ShowAllView, "", "", 0});
        }
        add({CheckStep::Focus, "", "", 0});
    }

private:
    void hardEnd(int line, bool caret, CheckEnd end = CheckEnd::Hard)
    {
        if (caret)
            add({CheckStep::Caret, "", "", line});
        add({CheckStep::Focus, "", "", 0});
        r_.end = end;
    }
    void soft(std::string_view text, int line)
    {
        message(text, line);
        add({CheckStep::Caret, "", "", line});
    }

    // The rules of one line; false when they end the check.
    bool checkLine(const Line& s, int i, int mip, int& type)
    {
        const int lineNo = i + 1;
        // 1. Characters.
        if (!s.onlyDigitsAndSpaces()) {
            warning(kNotDigitText, lineNo);
            r_.end = CheckEnd::Abort;
            return false;
        }
        // 2. Channel field.
        int channel = 0, p = 0;
        if (!spacedField(s, 1, channel, p)) {
            soft(kFirstFieldText, lineNo);
            return true;
        }
        // 3. Input field.
        int input = 0, q = 0;
        if (!spacedField(s, p + 1, input, q)) {
            soft(kSecondFieldText, lineNo);
            return true;
        }
        p = q;
        // 4. Type field.
        const int d = s.len() - p;
        if (d >= 1 && d <= 3)
            type = s.number(p + 1, d);
        else
            soft(kThirdFieldText, lineNo);
        // 5. Order.
        if (channel != i + 1)
            soft(kOrderText, lineNo);
        // 6. Input number.
        const int expected = mip >= 2 && mip <= 8 ? channel + 108 * (mip - 1) : channel;
        if (input != expected) {
            warning(kInputText, lineNo);
            hardEnd(lineNo, false);
            return false;
        }
        // 7. Type range.
        if (type > 99 || (type >= 35 && type <= 49)) {
            warning(type > 99 ? kTypeAbove99Text : kTypeNonStandardText, lineNo);
            hardEnd(lineNo, false);
            return false;
        }
        // 8. Logical channel.
        if (input < 1 || input > 864) {
            warning(kLogicalChannelText, lineNo);
            hardEnd(lineNo, false);
            return false;
        }
        return true;
    }

    TextCheckResult& r_;
};

} // namespace

TextCheckResult checkProgramText(const TextCheckInput& in)
{
    TextCheckResult r;
    Checker c(r);
    switch (in.view) {
    case OpenView::None:
        c.add({CheckStep::Beep, "", "", 0});
        c.warning(kNoTextOpenText, 0);
        r.end = CheckEnd::Abort;
        break;
    case OpenView::All:
        c.allView(in);
        break;
    case OpenView::Single:
        c.singleView(in);
        break;
    case OpenView::Mixed:
        break;
    }
    return r;
}

} // namespace korlin
