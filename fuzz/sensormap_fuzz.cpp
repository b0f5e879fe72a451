// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the sensor map (kan_tip_datchik1_864) and its scan of type
// fields, on any array with any offset of МИП1 and end of МИП8, with tables
// that already hold values from an earlier map.
//
// Input:
//   0..5   off(1), off(8), len(8) (u16, low byte first)
//   6      the value every table entry holds before (signed)
//   7..10  first and last position of a separate full scan
//   11..   the array
//
// Checks: the scan visits, in increasing order, exactly the line ends in its
// range that have a type field, each with the value its digits give; the
// start check fails exactly when the two bytes before МИП1 are not there or
// not zero, and then nothing changes; the map stores the scan's one- and
// two-digit values in entries 1, 2, ... (at most 216, each 0..99); entries
// above 216 and those not stored keep what they held; every class set is
// the class of its type (0..5) and every type without one gets its box and
// log line.
#include "DebugLog.h"
#include "FuzzSupport.h"
#include "SensorMap.h"
#include "UserDialogs.h"

#include <algorithm>
#include <vector>

using namespace korlin;
using korlin::fuzz::require;

namespace {

bool hasTypeField(std::span<const uint8_t> a, size_t j)
{
    if (a[j] != 0 || a[j - 1] == 0)
        return false;
    return a[j - 2] == ' ' || a[j - 3] == ' ' || (a[j - 4] == ' ' && a[j - 1] != ' ');
}

bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// One full scan: what it visits against what the array holds.
std::vector<TypeField> fullScan(std::span<const uint8_t> a, size_t first, size_t last)
{
    std::vector<TypeField> seen;
    scanTypeFields(a, first, last, [&](const TypeField& f) {
        seen.push_back(f);
        return true;
    });
    size_t expected = 0;
    if (a.size() >= 5)
        for (size_t j = std::max<size_t>(first, 4); j <= std::min(last, a.size() - 1); ++j)
            expected += hasTypeField(a, j);
    require(seen.size() == expected);
    size_t prev = 0;
    for (const TypeField& f : seen) {
        require(f.end >= std::max<size_t>(first, 4) && f.end <= last && f.end < a.size() && f.end > prev);
        prev = f.end;
        require(hasTypeField(a, f.end));
        const uint8_t* p = a.data() + f.end;
        switch (f.kind) {
        case TypeFieldKind::OneDigit:
            require(p[-2] == ' ' && isDigit(p[-1]) && f.value == p[-1] - '0');
            break;
        case TypeFieldKind::TwoDigit:
            require(p[-2] != ' ' && p[-3] == ' ' && isDigit(p[-2]) && isDigit(p[-1])
                    && f.value == (p[-2] - '0') * 10 + (p[-1] - '0'));
            break;
        case TypeFieldKind::ThreeDigit:
            require(p[-2] != ' ' && p[-3] != ' ' && p[-4] == ' ' && p[-1] != ' ');
            break;
        case TypeFieldKind::BadChar:
            require(p[-2] == ' ' ? !isDigit(p[-1]) : (p[-3] == ' ' && (!isDigit(p[-2]) || !isDigit(p[-1]))));
            break;
        }
    }
    return seen;
}

class CountingLog final : public DebugLog {
public:
    void LogMessage(std::string_view, std::string_view) override { ++lines; }
    int lines = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    SlotOffsets off{};
    SlotLengths len{};
    off[kFirstMipSlot] = input.u16();
    off[kLastMipSlot] = input.u16();
    len[kLastMipSlot] = input.u16();
    const int32_t held = int8_t(input.u8());
    const size_t first = input.u16(), last = input.u16();
    const std::span<const uint8_t> a = input.rest();

    (void)fullScan(a, first, last);

    SensorTables t;
    t.sensor_type.fill(held);
    t.sensor_class.fill(held);
    const SensorTables before = t;
    ScriptedDialogs dialogs;
    CountingLog log;
    const SensorMapResult r = kan_tip_datchik1_864(a, off, len, t, dialogs, log);
    for (const DialogEvent& e : dialogs.events)
        require(fuzz::validUtf8(e.text) && fuzz::validUtf8(e.caption));

    const size_t off1 = off[kFirstMipSlot];
    const bool badStart = off1 < 2 || off1 > a.size() || a[off1 - 1] != 0 || a[off1 - 2] != 0;
    require(r.endApplication == badStart);
    if (badStart) {
        require(r.stored == 0 && !r.badTypeChar && dialogs.events.size() == 1 && log.lines == 0);
        require(t.sensor_type == before.sensor_type && t.sensor_class == before.sensor_class);
        return 0;
    }

    // What the map should have taken from its own scan.
    const size_t end8 = size_t(off[kLastMipSlot]) + len[kLastMipSlot];
    std::vector<int32_t> values;
    bool bad = false;
    for (const TypeField& f : fullScan(a, off1 + 5, end8)) {
        if (f.kind == TypeFieldKind::BadChar) {
            bad = true;
            break;
        }
        if (f.kind != TypeFieldKind::ThreeDigit)
            values.push_back(f.value);
        if (values.size() == size_t(kMappedChannels))
            break;
    }
    require(r.badTypeChar == bad && size_t(r.stored) == values.size());
    for (size_t n = 1; n < kSensorTableSize; ++n) {
        const int32_t type = t.sensor_type[n];
        if (n <= values.size())
            require(type == values[n - 1] && type >= 0 && type <= 99);
        else
            require(type == held);
        if (bad || n > size_t(kMappedChannels)) {
            require(t.sensor_class[n] == held);
            continue;
        }
        const auto cls = sensorClassOf(type);
        require(!cls || (*cls >= ClassUndefined && *cls <= ClassDryContact));
        require(t.sensor_class[n] == (cls ? *cls : held));
    }
    if (!bad) {
        int classless = 0;
        for (int n = 1; n <= kMappedChannels; ++n)
            classless += !sensorClassOf(t.sensor_type[size_t(n)]);
        require(log.lines == classless);
    }
    return 0;
}
