// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Decoding of one native working-channel poll: the answer block in RabBuf
// becomes the caption of GroupBoxAllRabCan, the text and colours of every
// channel window of the page, the big value label and the counters.
//
// Answer block: bytes 0..9 hold the poll time (0 day, 1 month code, 2 minutes,
// 3 hours, 5 seconds), then 4-byte records from byte 10 on: channel number
// (10 bits: byte 0 + 256 * (byte 1 & 3)), state code (byte 1 bits 2..5) and a
// signed 16-bit value, low byte first.  An all-zero record is a channel that
// is not in the program.  Values 0x8000..0x8005 are status words.
#include "ChannelView.h"
#include "Setpoints.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korlin {

namespace rab {
inline constexpr size_t kBufSize = 900;   // RabBuf
inline constexpr size_t kHeaderSize = 10;
inline constexpr size_t kRecordSize = 4;
inline constexpr size_t kMaxRecords = (kBufSize - kHeaderSize) / kRecordSize; // 222
inline constexpr int kChannelsPerPage = 108;
inline constexpr int kPage1First = 1, kPage1Last = 108;
inline constexpr int kPage2First = 109, kPage2Last = 216;
inline constexpr size_t kSensorClassSize = 875;

inline constexpr std::string_view kCaptionHead = "Рабочие каналы,     Время опроса  ";
inline constexpr std::string_view kNotInProgram = "   Нет в прог.";
inline constexpr std::string_view kMissingFromAnswer = "   Нет в прог*";
inline constexpr std::string_view kJanuary = "январь";
inline constexpr std::string_view kJuly = "июль";

// Status words 0x8000..0x8005 and their texts ("НKХС" has a Latin K).
inline constexpr std::array<std::string_view, 6> kStatusWordTexts = {
    "  НМИП", "  НДАТ", "  ПерегАЦП", "  За ниж.гр.", "  За верх.гр.", "  НKХС"};
inline constexpr std::string_view kDryContact = "  Сух.конт.";
inline constexpr std::string_view kUndetermined = "  Тип не опр.";
} // namespace rab

struct WorkingPollInput {
    std::span<const uint8_t, rab::kBufSize> RabBuf;
    // Bytes of this answer that arrived (BytesDone); the rest of RabBuf still
    // holds earlier answers and is decoded all the same.
    int64_t BytesDone = 0;
    int32_t KanFirst = rab::kPage1First, KanLast = rab::kPage1Last; // one of the two pages
    std::span<const int32_t, rab::kSensorClassSize> sensor_class;
    std::string_view RabText;  // month word of the previous poll
    int32_t SelKan = 0;        // selected channel, 0 = none
    char decimalSeparator = '.';
};

struct BigLabel {
    std::string text;
    WindowColour textColour;
    bool operator==(const BigLabel&) const = default;
};

struct WorkingPollResult {
    int32_t KanFirst = 0, KanLast = 0;
    std::array<ChannelView, rab::kChannelsPerPage> windows; // windows[ch - KanFirst]
    const ChannelView& window(int32_t ch) const { return windows.at(size_t(ch - KanFirst)); }

    std::string caption; // of GroupBoxAllRabCan
    std::string RabText; // the month word to keep for the next poll
    std::optional<BigLabel> bigLabel; // set when Label_kan_data must change

    int64_t BytesDone = 0;       // for EditIntBit
    int32_t freshRecords = 0;    // complete records that came with this answer
    // The record each window was decided by: the one it shows, or the one that
    // told it was missing (kMaxRecords when the block ran out).  A window whose
    // record is not fresh shows bytes of an earlier answer.
    std::array<int16_t, rab::kChannelsPerPage> recordOf{};
    int32_t recordsScanned = 0;  // records the scan consumed or passed over
    bool stoppedAtBlockEnd = false; // the block ran out before the page did

    int32_t KanErrCount = 0;        // copies of the counters after the poll
    int32_t UstTotal = 0;           // for EditUstawki
    bool kanErrCountShown = false;  // EditErrorKan must show KanErrCount
    SetpointEffects setpoint;
    bool beep = false;              // AlarmOn && AlarmNow: the stop sound
};

// Decodes one poll of the page KanFirst..KanLast.  Updates the counters of
// `setpoints` and runs `check` for every measurement of a matched channel.
// A page other than 1..108 or 109..216 is a caller's bug: std::invalid_argument.
WorkingPollResult decodeWorkingChannels(const WorkingPollInput& in, SetpointState& setpoints,
                                        SetpointCheckFn check = &setpointCheck);

// What one answer can be trusted with, beyond what the windows show: the
// answer has no framing and no checksum, so a short, garbled or reordered one
// decodes as well as a sound one.  For korlin-cli, the CSV logs and the trend
// (the windows keep decoding every block as it is).
//
// A window is trusted when a complete record of this answer decided it, that
// record has no byte received with a parity or framing error, and nothing
// says the answer's frame slipped.  A frame slips when a byte is lost or
// added on the line (a garbage byte before the answer, a byte doubled or
// dropped): every record after it is then read from the wrong bytes, and the
// records just before the slip may already hold one, so a slip anywhere
// leaves nothing of the answer to trust.  It shows as
//  - a poll time with a field out of range, or a header byte with a line error;
//  - a record numbered above 864, or at or below the record before it (a
//    repeat included), among the records that decided the page;
//  - an answer that covered the page and yet ended off a record boundary
//    (below the 900 bytes of the buffer, where the read cut it).
// An answer that broke off before the end of the page keeps its complete
// records: they came before the break.
struct WorkingAnswerAudit {
    bool headerComplete = false;  // the 10 bytes of the poll time came with this answer
    int32_t staleWindows = 0;     // windows decided by no complete record of this answer
    int32_t cutRecordBytes = 0;   // bytes of a last record cut short (1..3); only
                                  // matters when windows are stale (a block
                                  // of 900 bytes ends in 2 such bytes)
    int32_t outOfOrder = 0;       // records numbered at or below the record before them
    int32_t impossibleNumbers = 0; // records numbered above 864
    int32_t badTimeFields = 0;    // poll-time fields outside their range
    bool misframed = false;       // covered the page, ended off a record boundary
    int32_t lineErrors = 0;       // bytes of the answer received with a parity or framing error
    bool headerLineError = false; // one of them is in the poll time
    std::array<bool, rab::kChannelsPerPage> trustedWindow{}; // by window of the page
    bool isShort() const { return !headerComplete || staleWindows > 0; }
    bool garbled() const { return impossibleNumbers > 0 || badTimeFields > 0 || misframed || lineErrors > 0; }
    // The frame held: the records of this answer are read from their own bytes.
    bool framed() const
    {
        return headerComplete && impossibleNumbers == 0 && badTimeFields == 0 && !misframed && !headerLineError &&
               outOfOrder == 0;
    }
    bool trusted() const { return !isShort() && !garbled() && outOfOrder == 0; }
    int32_t trustedWindows() const;
};
// Looks at the answer the result was decoded from (the same block and
// BytesDone); lineErrors are the offsets in the block of bytes received with
// a parity or framing error.
WorkingAnswerAudit auditWorkingAnswer(const WorkingPollInput& in, const WorkingPollResult& result,
                                      std::span<const uint32_t> lineErrors = {});
// Why an answer is not trusted, in a few Russian words for the status bar
// ("короткий, 300 байт"); empty when it is.
std::string workingAnswerDoubtRu(const WorkingAnswerAudit& a, int64_t received);
// Whether window i of the result shows what a complete record of this answer said.
inline bool freshWindow(const WorkingPollResult& r, size_t i) { return r.recordOf[i] < r.freshRecords; }

// The value shown for a measurement w of a display class (1..4), and its
// window text after the channel number ("  23.5   C", "  Сух.конт.").
std::optional<double> scaledValue(int32_t sensorClass, int16_t w);
std::string measurementText(int32_t sensorClass, int16_t w, char decimalSeparator);

} // namespace korlin
