// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings file "S9327.ini": the fields it fills, the start-up read and
// the full write of INIFileClick.
#include "Format.h"
#include "ProfileFile.h"

#include <filesystem>
#include <functional>
#include <string>

namespace korlin {

inline constexpr const char* kIniName = "S9327.ini";

struct AppSettings {
    // The main window's geometry: designed size, position 0,0.
    int Width = 0, Height = 0, Top = 0, Left = 0;
    bool N24Visible = false; // "Сохранить файл для сканера QNX"
    int ScanerValue = 0;     // always written as 0
    int ComNumber = 0;
    bool ModbusMode = false;
    int MagAdr = 0;
    int KanMin = 1, KanMax = 108;
    double UstMin = 2.0, UstMax = 30.0;
    bool AgentOn = true;
    bool StartShowNone = false; // "каналы"
    bool StartShowSlu = false;  // "каналы1"
};

// The start-up read: every key but "main", in the start-up order; a key
// that is missing, does not convert or lies outside its range (a bus address
// outside 0..32, a channel range beyond 32 bits, a negative width or height, a
// position beyond 32767, a limit that is not a finite number) keeps the value
// the field has.  Each value outside its range is told to outOfRange as
// "[section] key=value".  Only call it when the file exists.
void readStartupSettings(const ProfileFile& ini, AppSettings& s, const Locale& locale,
                         const std::function<void(const std::string&)>& outOfRange = {});

// Keeps ComNumber within 1..2 (anything else becomes 1).
void clampComNumber(AppSettings& s);

// Puts every key in the file's order into ini (ini.flush() writes them).
void writeAllSettings(ProfileFile& ini, const AppSettings& s, const std::string& programPath, const Locale& locale);

// "Scaner" of section "QNX" as a truth value (false when missing or malformed).
bool readScaner(const ProfileFile& ini);

} // namespace korlin
