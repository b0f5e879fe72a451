// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the service-channel answer in SluBuf for both of its views
// (decodeServiceChannels, decodeAllParameters), and the setpoints: the
// limits as "Принять уставки." takes them from the dialog's texts, and the
// trip comparison, whose integer form must agree with the extended one.
//
// Input:
//   0      bit 0 decimal comma
//   1      the filler of every SluBuf byte the decoders do not read
//   2      length L of the setpoint texts, then L bytes: min, max, from and
//          to, separated by line feeds
//   then   bytes 0..3 of records 0..295 (zeros after the input's end)
//   then   groups of 11 bytes: class, word (2), lower and upper limit (4
//          bytes each, single precision, low byte first)
//
// Checks: service window k shows "p = v" for channel 109 + k, red exactly
// when flagged, and every flagged one has its event line; parameter windows
// show "h m v" with h and m from the record, m in the range of parameter
// numbers; every value reads back as the scaled word in single precision;
// the unread bytes change nothing; an applied setpoint marks exactly its
// range of channels 1..216 with its limits and keeps 217..864 outside it,
// min above max changes nothing; setpointTrips == setpointTripsEmulated.
#include "Format.h"
#include "FuzzSupport.h"
#include "ServiceChannels.h"
#include "Setpoints.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <string>

using namespace korlin;
using korlin::fuzz::require;

namespace {

const std::string kStamp = "11.12.2026 9:00:00";

// The value text reads back as the word scaled in single precision.
void checkValue(std::string_view text, double w, int p, bool serviceView, char sep)
{
    const auto back = parseReal(text, sep);
    require(back && float(*back) == float(w * serviceFactor(p, serviceView)));
}

const uint8_t* record(const std::array<uint8_t, slu::kBufSize>& b, int k)
{
    return b.data() + slu::kHeaderSize + slu::kRecordSize * size_t(k);
}

void checkViews(const std::array<uint8_t, slu::kBufSize>& buf, char sep, const ServiceViewResult& svc,
                const std::array<ParameterWindowView, slu::kRecords>& all)
{
    size_t flagged = 0;
    for (int k = 0; k < slu::kServiceWindows; ++k) {
        const uint8_t* r = record(buf, k);
        const ServiceWindowView& v = svc.windows[size_t(k)];
        const int p = slu::kFirstServiceChannel + k;
        const std::string head = std::to_string(p) + " = ";
        require(v.text.starts_with(head) && fuzz::validUtf8(v.text));
        checkValue(std::string_view(v.text).substr(head.size()), int16_t(uint16_t(r[2] | (r[3] << 8))), p, true, sep);
        require(v.red == (r[1] >= 128));
        if (v.red) {
            require(flagged < svc.events.size());
            const std::string& e = svc.events[flagged++];
            require(e == kStamp + "   Канал " + std::to_string(p) + "   " + v.text.substr(head.size()));
        }
    }
    require(flagged == svc.events.size());

    for (int k = 0; k < slu::kRecords; ++k) {
        const uint8_t* r = record(buf, k);
        const ParameterWindowView& v = all[size_t(k)];
        require(fuzz::validUtf8(v.text) && v.turnsRed == (r[1] >= 128));
        const size_t s1 = v.text.find(' '), s2 = v.text.find(' ', s1 + 1);
        require(s1 != std::string::npos && s2 != std::string::npos);
        const auto h = parseInteger(std::string_view(v.text).substr(0, s1));
        const auto m = parseInteger(std::string_view(v.text).substr(s1 + 1, s2 - s1 - 1));
        require(h && *h == (r[0] >> 4) && m && *m >= 0 && *m <= 458);
        require(*m == parameterNumber(r[1] & 127, r[0] & 15));
        checkValue(std::string_view(v.text).substr(s2 + 1), unsigned(r[2] | (r[3] << 8)), int(*m), false, sep);
    }
}

void checkApply(std::string_view texts)
{
    SetpointTexts t;
    std::string* fields[] = {&t.min, &t.max, &t.from, &t.to};
    for (std::string* f : fields) {
        const size_t nl = texts.find('\n');
        *f = std::string(texts.substr(0, nl));
        texts = nl == std::string_view::npos ? std::string_view() : texts.substr(nl + 1);
    }
    SetpointState s;
    for (size_t n = 1; n <= size_t(kSetpointChannels); ++n) {
        s.UstOn[n] = int32_t(n & 1);
        s.UstMinArr[n] = -1.0f;
        s.UstMaxArr[n] = 1.0f;
    }
    const SetpointState before = s;
    SetpointRange range;
    const SetpointRange rangeBefore = range;
    const ApplyOutcome out = applySetpoints(s, range, t);
    switch (out.status) {
    case ApplyOutcome::MinAboveMax:
        require(out.boxText == kMinAboveMaxText && !out.limitTextsShown);
        require(s.UstOn == before.UstOn && range.KanMin == rangeBefore.KanMin && range.KanMax == rangeBefore.KanMax);
        return;
    case ApplyOutcome::NotANumber:
        require(out.boxCaption == kNotANumberCaption);
        return;
    case ApplyOutcome::Applied:
        break;
    }
    require(out.limitTextsShown && range.UstMin <= range.UstMax);
    for (int n = 1; n <= kSetpointChannels; ++n) {
        const size_t i = size_t(n);
        const bool in = n >= range.KanMin && n <= range.KanMax;
        if (in) {
            require(s.UstOn[i] == 1 && s.UstMinArr[i] == float(range.UstMin) && s.UstMaxArr[i] == float(range.UstMax));
            // The limits a poll compares with: both forms of the comparison agree on them.
            if (n == std::max(range.KanMin, 1))
                for (int cls = 1; cls <= 4; ++cls)
                    for (const int w : {-32768, -1, 0, 1, 32767})
                        require(setpointTrips(cls, int16_t(w), s.UstMinArr[i], s.UstMaxArr[i])
                                == setpointTripsEmulated(cls, int16_t(w), s.UstMinArr[i], s.UstMaxArr[i]));
        } else {
            require(s.UstOn[i] == (n <= kCountedChannels ? 0 : before.UstOn[i]));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    const char sep = (input.u8() & 1) ? ',' : '.';
    const uint8_t filler = input.u8();
    const std::string_view texts = input.text(input.u8());

    static std::array<uint8_t, slu::kBufSize> buf;
    std::array<uint8_t, 4 * slu::kRecords> fields{};
    const auto rec = input.bytes(fields.size());
    std::copy(rec.begin(), rec.end(), fields.begin());
    auto fill = [&](uint8_t f) {
        buf.fill(f);
        for (int k = 0; k < slu::kRecords; ++k)
            std::copy_n(fields.begin() + 4 * k, 4, buf.begin() + std::ptrdiff_t(slu::kHeaderSize + slu::kRecordSize * size_t(k)));
    };

    fill(filler);
    const ServiceViewResult svc = decodeServiceChannels(buf, kStamp, sep);
    const auto all = decodeAllParameters(buf, sep);
    checkViews(buf, sep, svc, all);

    fill(uint8_t(~filler));
    const ServiceViewResult svc2 = decodeServiceChannels(buf, kStamp, sep);
    const auto all2 = decodeAllParameters(buf, sep);
    require(svc2.events == svc.events);
    for (size_t k = 0; k < svc.windows.size(); ++k)
        require(svc2.windows[k].text == svc.windows[k].text && svc2.windows[k].red == svc.windows[k].red);
    for (size_t k = 0; k < all.size(); ++k)
        require(all2[k].text == all[k].text && all2[k].turnsRed == all[k].turnsRed);

    if (!texts.empty())
        checkApply(texts);

    while (input.left() >= 11) {
        const int cls = input.u8() % 6;
        const int16_t w = input.i16();
        const auto limit = [&] {
            const uint32_t low = input.u16();
            return std::bit_cast<float>(low | uint32_t(input.u16()) << 16);
        };
        const float lo = limit();
        const float hi = limit();
        // Any finite limits here; what the dialog makes of its texts is checked above.
        if (std::isfinite(lo) && std::isfinite(hi))
            require(setpointTrips(cls, w, lo, hi) == setpointTripsEmulated(cls, w, lo, hi));
    }
    return 0;
}
