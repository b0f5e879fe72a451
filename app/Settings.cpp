// SPDX-License-Identifier: GPL-3.0-or-later
#include "Settings.h"

#include <cstdint>

#include <cmath>
#include <limits>

namespace korlin {
namespace {

constexpr const char* kParams = "Параметры";
constexpr const char* kQnx = "QNX";
constexpr const char* kUst = "Уставки";
constexpr const char* kAgent = "Агент";

using Report = std::function<void(const std::string&)>;

// Builds the report as "[section] key=text" from the text as it stands in the file, so the value
// the user wrote is shown rather than a converted one; with no reporter given it does nothing.
void outside(const Report& report, const char* sec, const char* key, const std::string& text)
{
    if (report)
        report("[" + std::string(sec) + "] " + key + "=" + text);
}

// Leaves field as it was when the key is missing, is not an integer, or lies outside lo..hi; only
// the last case is reported. Example: AdresMIP=40 against 0..32 reports "[Параметры] AdresMIP=40",
// and MagAdr keeps its value.
void readInt(const ProfileFile& ini, const char* sec, const char* key, int& field, long long lo, long long hi,
             const Report& report)
{
    const auto text = ini.read(sec, key);
    if (!text)
        return;
    const auto v = parseInteger(*text);
    if (!v)
        return; // malformed: kept as if missing, as always
    if (*v < lo || *v > hi) {
        outside(report, sec, key, *text);
        return;
    }
    // Each caller passes bounds that fit an int, so the cast keeps the checked value.
    field = int(*v);
}

// A missing key or a value that parseTruth rejects leaves field as it was, and neither case is
// reported.
void readBool(const ProfileFile& ini, const char* sec, const char* key, bool& field)
{
    if (const auto text = ini.read(sec, key))
        if (const auto v = parseTruth(*text))
            field = *v;
}

void readReal(const ProfileFile& ini, const char* sec, const char* key, double& field, char sep, const Report& report)
{
    const auto text = ini.read(sec, key);
    if (!text)
        return;
    // The other separator too: a file written under another locale keeps its limits.
    auto v = parseReal(*text, sep);
    // If parsing with the locale's separator fails, the other of ',' and '.' is tried before the
    // key counts as malformed.
    if (!v)
        v = parseReal(*text, sep == ',' ? '.' : ',');
    if (!v)
        return;
    // NaN, infinities and magnitudes above 1e30 are reported and ignored; the field keeps its
    // value.
    if (!std::isfinite(*v) || std::fabs(*v) > 1e30) {
        outside(report, sec, key, *text);
        return;
    }
    field = *v;
}

// Bounds that accept every int, used where any value is stored as read.
constexpr long long kIntMin = std::numeric_limits<int>::min(), kIntMax = std::numeric_limits<int>::max();

} // namespace

// The fields of s are defaults on entry and stay so for every key that is not taken, so the caller
// decides the starting values.
void readStartupSettings(const ProfileFile& ini, AppSettings& s, const Locale& locale, const Report& outOfRange)
{
    const Report& r = outOfRange;
    readInt(ini, kParams, "Width", s.Width, 0, 32767, r);
    readInt(ini, kParams, "Height", s.Height, 0, 32767, r);
    readInt(ini, kParams, "Top", s.Top, -32768, 32767, r);
    readInt(ini, kParams, "Left", s.Left, -32768, 32767, r);
    readBool(ini, kQnx, "Scaner", s.N24Visible);
    // Any number is stored here; clampComNumber, called separately, turns values other than 1 and
    // 2 into 1.
    readInt(ini, kParams, "COM", s.ComNumber, kIntMin, kIntMax, r); // any other number means COM1
    readBool(ini, kParams, "MODBUS", s.ModbusMode);
    readInt(ini, kParams, "AdresMIP", s.MagAdr, 0, 32, r);
    // The channel range as "Принять уставки." takes it: any whole number of
    // the field's width (the framing keeps to the channels that exist).
    readInt(ini, kUst, "kan_min", s.KanMin, INT32_MIN, INT32_MAX, r);
    readInt(ini, kUst, "kan_max", s.KanMax, INT32_MIN, INT32_MAX, r);
    readReal(ini, kUst, "min", s.UstMin, locale.decimalSeparator, r);
    readReal(ini, kUst, "max", s.UstMax, locale.decimalSeparator, r);
    readBool(ini, kAgent, "вкл", s.AgentOn);
    readBool(ini, kParams, "каналы", s.StartShowNone);
    readBool(ini, kParams, "каналы1", s.StartShowSlu);
}

void clampComNumber(AppSettings& s)
{
    // Example: 0 or 3 becomes 1, while 2 stays 2.
    if (s.ComNumber != 1 && s.ComNumber != 2)
        s.ComNumber = 1;
}

// Every key is written whatever its current value in the file; reals use the locale's separator,
// and readReal accepts either separator when they are read back.
void writeAllSettings(ProfileFile& ini, const AppSettings& s, const std::string& programPath, const Locale& locale)
{
    const char sep = locale.decimalSeparator;
    const struct {
        const char* section;
        const char* key;
        std::string value;
    } keys[] = {
        {"Files", "main", programPath},
        {kParams, "Width", std::to_string(s.Width)},
        {kParams, "Height", std::to_string(s.Height)},
        {kParams, "Top", std::to_string(s.Top)},
        {kParams, "Left", std::to_string(s.Left)},
        {kQnx, "Scaner", std::to_string(s.ScanerValue)},
        {kParams, "COM", std::to_string(s.ComNumber)},
        {kParams, "MODBUS", truthText(s.ModbusMode)},
        {kParams, "AdresMIP", std::to_string(s.MagAdr)},
        {kParams, "каналы", truthText(s.StartShowNone)},
        {kParams, "каналы1", truthText(s.StartShowSlu)},
        {kUst, "min", formatGeneral(s.UstMin, sep)},
        {kUst, "max", formatGeneral(s.UstMax, sep)},
        {kUst, "kan_min", std::to_string(s.KanMin)},
        {kUst, "kan_max", std::to_string(s.KanMax)},
        {kAgent, "вкл", truthText(s.AgentOn)},
    };
    // Written in the order of the table above, which is the order of the file's keys.
    for (const auto& k : keys)
        ini.write(k.section, k.key, k.value);
}

bool readScaner(const ProfileFile& ini)
{
    // Reads only this one key, apart from readStartupSettings; a missing or malformed value gives
    // false.
    const auto text = ini.read(kQnx, "Scaner");
    const auto v = text ? parseTruth(*text) : std::nullopt;
    return v.value_or(false);
}

} // namespace korlin
