// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the settings file S9327.ini (Windows-1251) through
// ProfileFile and the start-up read of the settings.
//
// Input:
//   0      bit 0 decimal comma
//   1      length L of the key to write, then L bytes: section, key and
//          value separated by 0 bytes (Windows-1251; made into names and a
//          value the format can hold: no line ends, no ']' in the section,
//          no '=' or '[' in the key, no blanks at either end, no quotes
//          around the value; an empty name is "Параметры" / "AdresMIP")
//   then   the file
//
// Checks: the start-up read leaves every field within its range and tells
// each value outside it as valid text; the key written reads back, from the
// same object and after flush() from a fresh one, and every other key (the
// settings keys and those the file names) reads as before; all settings
// written and read back come out the same.
#include "Cp1251.h"
#include "FuzzSupport.h"
#include "ProfileFile.h"
#include "Settings.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace korlin;
using korlin::fuzz::require;
namespace fs = std::filesystem;

namespace {

struct Name {
    std::string section, key;
};

const Name kSettingsKeys[] = {
    {"Files", "main"},      {"Параметры", "Width"},  {"Параметры", "Height"},  {"Параметры", "Top"},
    {"Параметры", "Left"},  {"QNX", "Scaner"},       {"Параметры", "COM"},     {"Параметры", "MODBUS"},
    {"Параметры", "AdresMIP"}, {"Параметры", "каналы"}, {"Параметры", "каналы1"}, {"Уставки", "min"},
    {"Уставки", "max"},     {"Уставки", "kan_min"},  {"Уставки", "kan_max"},   {"Агент", "вкл"},
};

std::string trimmed(std::string s)
{
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::string without(std::string_view s, std::string_view bad)
{
    std::string out;
    for (char c : s)
        if (bad.find(c) == std::string_view::npos)
            out += c;
    return out;
}

// Windows-1251 names folded to lower case for every Cyrillic pair of the
// code page, wider than the file's own matching: a probe that might be the
// written key under any folding is left out.
std::string folded(const std::string& utf8)
{
    std::string s = toCp1251(utf8);
    for (char& ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDF))
            c += 32;
        else if (c >= 0xA0 && c <= 0xBF && c != 0xB0 && c != 0xB1 && c != 0xB5 && c != 0xB6 && c != 0xB7)
            c |= 0x10; // Ё ё, Є є, Ї ї, І і, Ј ј, Ѕ ѕ, Ў ў ... as one
        else if (c >= 0x80 && c <= 0x8F)
            c += 0x10; // Ђ ђ, Љ љ, Њ њ, Ќ ќ, Ћ ћ, Џ џ (and the punctuation beside them)
        ch = char(c);
    }
    return s;
}

// Section and key names the file's own lines give, for probes.
std::vector<Name> namesInFile(std::string_view text)
{
    std::vector<Name> names;
    std::string section;
    while (!text.empty() && names.size() < 24) {
        const size_t nl = text.find('\n');
        const std::string line = trimmed(without(text.substr(0, nl), "\r"));
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (line.size() >= 2 && line.front() == '[' && line.find(']') != std::string::npos)
            section = fromCp1251(trimmed(line.substr(1, line.find(']') - 1)));
        else if (const size_t eq = line.find('='); eq != std::string::npos && eq > 0)
            names.push_back({section, fromCp1251(trimmed(line.substr(0, eq)))});
    }
    return names;
}

using Values = std::vector<std::optional<std::string>>;

Values readAll(const ProfileFile& ini, const std::vector<Name>& probes)
{
    Values v;
    for (const Name& n : probes)
        v.push_back(ini.read(n.section, n.key));
    return v;
}

void checkRanges(const AppSettings& s)
{
    require(s.MagAdr >= 0 && s.MagAdr <= 32);
    require(s.KanMin >= 1 && s.KanMin <= 864 && s.KanMax >= 1 && s.KanMax <= 864);
    require(s.Width >= 0 && s.Width <= 32767 && s.Height >= 0 && s.Height <= 32767);
    require(s.Top >= -32768 && s.Top <= 32767 && s.Left >= -32768 && s.Left <= 32767);
    require(std::isfinite(s.UstMin) && std::fabs(s.UstMin) <= 1e30);
    require(std::isfinite(s.UstMax) && std::fabs(s.UstMax) <= 1e30);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    Locale locale;
    locale.decimalSeparator = (input.u8() & 1) ? ',' : '.';
    const std::string_view written = input.text(input.u8());
    const std::string_view file = input.text(input.left());

    // The key to write.
    std::string fields[3];
    size_t field = 0;
    for (const char c : written) {
        if (c == '\0' && field < 2)
            ++field;
        else
            fields[field] += c;
    }
    std::string section = trimmed(without(fields[0], "\r\n]"));
    std::string key = trimmed(without(fields[1], "\r\n=["));
    std::string value = trimmed(without(fields[2], "\r\n"));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value.pop_back();
    section = section.empty() ? std::string("Параметры") : fromCp1251(section);
    key = key.empty() ? std::string("AdresMIP") : fromCp1251(key);
    value = fromCp1251(value);

    const fs::path path = fuzz::scratchDir() / "S9327.ini";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(file.data(), std::streamsize(file.size()));
        require(bool(out));
    }

    // The start-up read of the file as it is.
    {
        const ProfileFile ini(path);
        require(ini.exists());
        AppSettings s;
        bool reportsValid = true;
        readStartupSettings(ini, s, locale, [&](const std::string& text) {
            reportsValid = reportsValid && fuzz::validUtf8(text) && text.starts_with("[");
        });
        require(reportsValid);
        checkRanges(s);

        // Every setting written and read back.
        {
            ProfileFile out(path);
            writeAllSettings(out, s, "C:\\Korlin\\программа.bin", locale);
            require(out.flush());
        }
        AppSettings back;
        back.Width = back.Height = 1;
        back.MagAdr = 7;
        back.KanMin = back.KanMax = 2;
        back.UstMin = back.UstMax = 3;
        back.ComNumber = -1;
        back.ModbusMode = back.AgentOn = back.StartShowNone = back.StartShowSlu = !s.AgentOn;
        back.N24Visible = true;
        readStartupSettings(ProfileFile(path), back, locale);
        require(back.Width == s.Width && back.Height == s.Height && back.Top == s.Top && back.Left == s.Left);
        require(back.ComNumber == s.ComNumber && back.ModbusMode == s.ModbusMode && back.MagAdr == s.MagAdr);
        require(back.KanMin == s.KanMin && back.KanMax == s.KanMax && back.AgentOn == s.AgentOn);
        require(back.StartShowNone == s.StartShowNone && back.StartShowSlu == s.StartShowSlu);
        require(back.N24Visible == (s.ScanerValue != 0));
        require(formatGeneral(back.UstMin, '.') == formatGeneral(s.UstMin, '.'));
        require(formatGeneral(back.UstMax, '.') == formatGeneral(s.UstMax, '.'));
        require(ProfileFile(path).read("Files", "main") == "C:\\Korlin\\программа.bin");
    }

    // One key written into the file as the input has it.
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(file.data(), std::streamsize(file.size()));
        require(bool(out));
    }
    std::vector<Name> probes(std::begin(kSettingsKeys), std::end(kSettingsKeys));
    for (Name& n : namesInFile(file))
        probes.push_back(std::move(n));
    const std::string sectionKey = folded(section) + '\n' + folded(key);
    std::erase_if(probes, [&](const Name& n) { return folded(n.section) + '\n' + folded(n.key) == sectionKey; });

    ProfileFile ini(path);
    const Values before = readAll(ini, probes);
    require(ini.write(section, key, value));
    require(ini.read(section, key) == value);
    require(readAll(ini, probes) == before);
    require(ini.flush() && ini.lastError().empty());

    const ProfileFile fresh(path);
    require(fresh.read(section, key) == value);
    require(readAll(fresh, probes) == before);
    return 0;
}
