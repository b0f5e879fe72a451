// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceChannels.h"

#include <algorithm>

#include "Format.h"

namespace korlin {

double serviceFactor(int p, bool serviceView)
{
    switch (p) {
    case 128: case 131: case 132: case 135: case 136: case 139: case 142:
    case 145: case 147: case 150: case 152: case 157: case 163: case 164:
        return 1.0 / 16384;
    case 160:
        return serviceView ? 1.0 / 32768 : 5.0 / 16384;
    default:
        return 5.0 / 16384;
    }
}

int parameterNumber(int q, int l)
{
    if (q >= 1 && q <= 56)
        return q + 108;
    if (q == 57 || q == 58)
        return q + 2 * l + 106;
    if (q >= 59 && q <= 80)
        return q + 108;
    if (q >= 81 && q <= 98)
        return q + 18 * l + 90;
    return q; // 0, 99..127
}

std::string scaledServiceValue(double w, int p, bool serviceView, char decimalSeparator)
{
    const float v = float(w * serviceFactor(p, serviceView));
    return formatGeneral(double(v), decimalSeparator);
}

namespace {
const uint8_t* record(std::span<const uint8_t, slu::kBufSize> b, int k)
{
    return b.data() + slu::kHeaderSize + slu::kRecordSize * std::size_t(k);
}
} // namespace

ServiceViewResult decodeServiceChannels(std::span<const uint8_t, slu::kBufSize> SluBuf,
                                        const std::string& dateTimeText, char sep)
{
    ServiceViewResult out;
    for (int k = 0; k < slu::kServiceWindows; ++k) {
        const uint8_t* r = record(SluBuf, k);
        const int p = slu::kFirstServiceChannel + k;
        const int16_t w = int16_t(uint16_t(r[2] | (uint16_t(r[3]) << 8)));
        const std::string v = scaledServiceValue(w, p, true, sep);
        ServiceWindowView& win = out.windows[std::size_t(k)];
        if (r[1] >= 128) {
            win.red = true;
            out.events.push_back(dateTimeText + "   Канал " + std::to_string(p) + "   " + v);
        }
        win.text = std::to_string(p) + " = " + v;
    }
    return out;
}

std::array<ParameterWindowView, slu::kRecords> decodeAllParameters(std::span<const uint8_t, slu::kBufSize> SluBuf,
                                                                   char sep)
{
    std::array<ParameterWindowView, slu::kRecords> out;
    for (int k = 0; k < slu::kRecords; ++k) {
        const uint8_t* r = record(SluBuf, k);
        const unsigned w = unsigned(r[2] | (r[3] << 8));
        const int h = r[0] >> 4, l = r[0] & 15;
        int q = r[1];
        ParameterWindowView& win = out[std::size_t(k)];
        if (q >= 128) {
            q -= 128;
            win.turnsRed = true;
        }
        const int m = parameterNumber(q, l);
        win.text = std::to_string(h) + " " + std::to_string(m) + " " + scaledServiceValue(w, m, false, sep);
    }
    return out;
}

ServiceAnswerAudit auditServiceAnswer(std::size_t received, std::span<const uint32_t> lineErrors, int recordsShown)
{
    ServiceAnswerAudit a;
    const std::size_t got = std::min(received, slu::kBufSize);
    const std::size_t whole = got > slu::kHeaderSize ? (got - slu::kHeaderSize) / slu::kRecordSize : 0;
    const bool cut = got > slu::kHeaderSize && (got - slu::kHeaderSize) % slu::kRecordSize != 0;
    a.misframed = cut && whole >= std::size_t(recordsShown) && got < slu::kBufSize;
    std::array<bool, slu::kRecords> bad{};
    for (const uint32_t at : lineErrors) {
        if (at >= got)
            continue;
        ++a.lineErrors;
        if (at >= slu::kHeaderSize && (at - slu::kHeaderSize) / slu::kRecordSize < bad.size())
            bad[(at - slu::kHeaderSize) / slu::kRecordSize] = true;
    }
    for (int k = 0; k < slu::kRecords; ++k) {
        a.trusted[std::size_t(k)] = !a.misframed && std::size_t(k) < whole && !bad[std::size_t(k)];
        if (k < recordsShown)
            a.untrustedShown += !a.trusted[std::size_t(k)];
    }
    return a;
}

} // namespace korlin
