// SPDX-License-Identifier: GPL-3.0-or-later
// The kinds of poll korlin-cli makes, each its exchange and its printing for
// the one poll schedule: the working channels of a page, native or over
// MODBUS, and the service channels.
#include "PollKinds.h"

#include "Commands.h"
#include "Session.h"

#include "BusProtocol.h"
#include "CsvLog.h"
#include "Funci.h"
#include "ModbusChannels.h"
#include "PollSample.h"
#include "ServiceChannels.h"
#include "Setpoints.h"
#include "WorkingChannels.h"

namespace korlin::cli {

namespace {

// The mark of a printed window that no complete record of this answer decided.
constexpr const char* kStaleMark = "  ?";

int pageFirst(int page) { return page == 1 ? rab::kPage1First : rab::kPage2First; }
int pageLast(int page) { return page == 1 ? rab::kPage1Last : rab::kPage2Last; }

// ---- native working channels ----------------------------------------------------------

// Sensor classes from the converter's program; they stay 0 when it cannot be
// read or split, and the values are then shown as of an undetermined type.
bool readSensorClasses(Session& s, int addr)
{
    SplitResult split;
    if (readAndSplit(s, addr, split) != ExitOk) {
        s.error("the program was not read: the channels are shown without their sensor types");
        return false;
    }
    const SensorMapResult m = kan_tip_datchik1_864(*s.program, s.tables, s.dialogs, *s.log);
    if (m.endApplication) {
        s.tables = SensorTables{};
        s.error("the program has no МИП1 start: the channels are shown without their sensor types");
    }
    return true;
}

// Setpoints as the window checks them: the limits on their channels, checking on.
SetpointState setpointState(const std::vector<SetpointOption>& options)
{
    SetpointState setpoints;
    for (const SetpointOption& o : options) {
        setpoints.UstEnabled = true;
        for (int ch = o.from; ch <= o.to; ++ch) {
            setpoints.UstOn[size_t(ch)] = 1;
            setpoints.UstMinArr[size_t(ch)] = o.min;
            setpoints.UstMaxArr[size_t(ch)] = o.max;
        }
    }
    return setpoints;
}

// Why an answer that came cannot be trusted, as one note; empty when it can.
std::string untrustedNote(const WorkingAnswerAudit& a, const ReadOutcome& r)
{
    std::vector<std::string> why;
    if (a.isShort())
        why.push_back("short: " + std::to_string(r.received) + " bytes, " + std::to_string(a.staleWindows) +
                      " channels not from this answer" +
                      (a.cutRecordBytes ? ", a record cut after " + std::to_string(a.cutRecordBytes) +
                                              (a.cutRecordBytes == 1 ? " byte" : " bytes")
                                        : std::string()) +
                      (a.headerComplete ? "" : ", no poll time"));
    if (a.impossibleNumbers > 0 || a.badTimeFields > 0)
        why.push_back("garbled: " + std::to_string(a.impossibleNumbers) + " records numbered above 864, " +
                      std::to_string(a.badTimeFields) + " poll-time fields out of range");
    if (a.misframed)
        why.push_back("misframed: " + std::to_string(r.received) +
                      " bytes do not end on a record, a byte was lost or added on the line");
    if (a.lineErrors > 0)
        why.push_back(std::to_string(a.lineErrors) + (a.lineErrors == 1 ? " byte" : " bytes") +
                      " with a parity or framing error");
    if (a.outOfOrder > 0)
        why.push_back("out of order: " + std::to_string(a.outOfOrder) + (a.outOfOrder == 1 ? " record" : " records") +
                      " numbered at or below the one before");
    if (why.empty())
        return {};
    std::string text = "answer not to be trusted";
    for (const std::string& w : why)
        text += "; " + w;
    return text;
}

class NativePoll final : public PollKind {
public:
    NativePoll(Session& s, int addr, int page, const std::vector<SetpointOption>& setpoints)
        : s_(s), addr_(addr), first_(pageFirst(page)), last_(pageLast(page)), setpoints_(setpointState(setpoints)),
          tripsColumn_(!setpoints.empty())
    {
    }

    // The sensor classes from the unit's program, read now.
    // The session's tables are shared by the units on its line: a failed
    // read keeps this unit's own.
    bool refresh() override
    {
        if (!readSensorClasses(s_, addr_))
            return false;
        tables_ = s_.tables;
        return true;
    }
    void takeClasses(std::span<const int32_t, rab::kSensorClassSize> classes) override
    {
        std::copy(classes.begin(), classes.end(), tables_.sensor_class.begin());
    }
    std::span<const int32_t, rab::kSensorClassSize> sensorClasses() const override { return tables_.sensor_class; }
    std::optional<PollSample> sample(const ReadOutcome&, const DateTime& when) const override
    {
        return nativePollSample(when, 0, res_, audit_, '.');
    }

    void prepareLine() override { setTimeouts(*s_.link, timeouts::ProgramWrite); }

    ReadOutcome exchange(long long i) override
    {
        // A fresh buffer for every poll: a converter that stays silent must
        // not show the previous answer again as if it were new.
        s_.RabBuf.fill(0);
        return nativeWorkingChannelPoll(*s_.link, bus::addressByte(addr_), s_.RabBuf, i == 0);
    }

    PollFindings show(long long, const ReadOutcome& r, const DateTime&) override
    {
        decode(r);
        // A window this answer cannot be trusted with is marked: its text may
        // show bytes of nothing that came now, or read from the wrong bytes.
        s_.env.out << res_.caption << (audit_.framed() ? "" : kStaleMark) << '\n';
        for (size_t k = 0; k < res_.windows.size(); ++k)
            s_.env.out << res_.windows[k].text << (audit_.trustedWindow[k] ? "" : kStaleMark) << '\n';
        s_.env.out.flush();

        PollFindings f;
        if (r.received == 0)
            return f;
        if (!r.completed)
            f.notes.push_back("answer not complete after 1 s (" + std::to_string(r.received) + " bytes)");
        f.isShort = audit_.isShort();
        f.garbled = audit_.garbled();
        f.outOfOrder = audit_.outOfOrder > 0;
        if (std::string note = untrustedNote(audit_, r); !note.empty())
            f.notes.push_back(std::move(note));
        return f;
    }

    std::vector<std::string> csvHeader() const override
    {
        std::vector<std::string> header{"time"};
        for (int ch = first_; ch <= last_; ++ch) {
            const std::string_view unit = classUnit(tables_.sensor_class[size_t(ch)]);
            header.push_back(std::to_string(ch) + (unit.empty() ? std::string() : " (" + std::string(unit) + ")"));
        }
        if (tripsColumn_)
            header.push_back("trips");
        return header;
    }

    std::vector<std::string> csvRow(const ReadOutcome&, const DateTime& when) const override
    {
        std::vector<std::string> row{isoTime(when)};
        // A cell is left empty unless a trusted record of this answer decided
        // it: a log must not show a value nobody measured.
        for (const ChannelSample& c : nativePollSample(when, 0, res_, audit_, '.').channels)
            row.push_back(c.cell);
        if (tripsColumn_) {
            std::string trips; // the channels that tripped in this poll
            for (int ch = first_; ch <= last_; ++ch)
                if (setpoints_.UstCount[size_t(ch)] != countsBefore_[size_t(ch)])
                    trips += (trips.empty() ? "" : " ") + std::to_string(ch);
            row.push_back(trips);
        }
        return row;
    }

private:
    // Decodes the answer twice: first to learn which windows it can be
    // trusted with, then with the setpoints checked on those only, so that a
    // value read from the wrong bytes never counts as a trip.
    void decode(const ReadOutcome& r)
    {
        const std::string previousMonth = RabText_;
        const WorkingPollInput in{s_.RabBuf, s_.portState.BytesDone, first_, last_, tables_.sensor_class,
                                  previousMonth, 0, '.'};
        SetpointState scratch = setpoints_;
        audit_ = auditWorkingAnswer(in, decodeWorkingChannels(in, scratch, nullptr), r.lineErrors);

        const auto on = setpoints_.UstOn;
        for (int ch = first_; ch <= last_; ++ch)
            if (!audit_.trustedWindow[size_t(ch - first_)])
                setpoints_.UstOn[size_t(ch)] = 0;
        countsBefore_ = setpoints_.UstCount;
        res_ = decodeWorkingChannels(in, setpoints_);
        setpoints_.UstOn = on;
        RabText_ = res_.RabText;
    }

    Session& s_;
    const int addr_, first_, last_;
    SetpointState setpoints_;
    const bool tripsColumn_;
    decltype(SetpointState::UstCount) countsBefore_{};
    std::string RabText_;
    WorkingPollResult res_;
    WorkingAnswerAudit audit_;
    SensorTables tables_{}; // of this unit: the session reads several units' programs
};

// ---- MODBUS working channels ------------------------------------------------------------

// The MODBUS poll as the window makes it: function 03 for the 108 registers
// of the page, the raw values and their conditions.
class ModbusPoll final : public PollKind {
public:
    ModbusPoll(Session& s, int addr, int page) : s_(s), addr_(addr), first_(pageFirst(page)), last_(pageLast(page))
    {
        req_ = {uint8_t(addr), 0x03, 0x00, uint8_t(first_), 0x00, uint8_t(bus::modbus::kChannelsPerPage), 0, 0};
        const uint16_t crc = CRC16(req_.data(), 6);
        req_[6] = uint8_t(crc >> 8);
        req_[7] = uint8_t(crc & 0xFF);
    }

    void prepareLine() override { setTimeouts(*s_.link, timeouts::Modbus); }

    ReadOutcome exchange(long long i) override
    {
        s_.RabBuf.fill(0);
        return modbusWorkingChannelPoll(*s_.link, req_, s_.RabBuf, i == 0);
    }

    PollFindings show(long long, const ReadOutcome& r, const DateTime&) override
    {
        const auto answer = std::span<const uint8_t, modbusview::kAnswerSize>(s_.RabBuf.data(), modbusview::kAnswerSize);
        res_ = decodeModbusChannels(answer, first_, last_);
        const ModbusAnswerAudit a = auditModbusAnswer(answer, r.received, uint8_t(addr_));
        // Only a whole answer with a good CRC and no byte with a line error is
        // believed: a frame cut short or damaged has nothing to check its
        // registers by.
        believed_ = r.received > 0 && a.frameOk && r.lineErrors.empty();
        for (const ModbusChannelView& w : res_.windows)
            s_.env.out << w.text << (believed_ ? "" : kStaleMark) << '\n';
        s_.env.out.flush();

        PollFindings f;
        if (r.received == 0)
            return f;
        f.isShort = r.received < modbusview::kAnswerSize;
        f.garbled = !f.isShort && (!a.frameOk || !r.lineErrors.empty());
        if (f.isShort)
            f.notes.push_back("answer not to be trusted; short: " + std::to_string(r.received) + " of " +
                              std::to_string(modbusview::kAnswerSize) + " bytes, " +
                              std::to_string(modbusview::kChannelsPerPage - a.freshRegisters) +
                              " channels not from this answer");
        else if (!a.frameOk)
            f.notes.push_back("answer not to be trusted; garbled: the address, function, byte count or CRC is wrong");
        else if (f.garbled)
            f.notes.push_back("answer not to be trusted; " + std::to_string(r.lineErrors.size()) +
                              (r.lineErrors.size() == 1 ? " byte" : " bytes") + " with a parity or framing error");
        return f;
    }

    std::vector<std::string> csvHeader() const override
    {
        std::vector<std::string> header{"time"};
        for (int ch = first_; ch <= last_; ++ch)
            header.push_back(std::to_string(ch));
        return header;
    }

    std::vector<std::string> csvRow(const ReadOutcome&, const DateTime& when) const override
    {
        std::vector<std::string> row{isoTime(when)};
        for (const ChannelSample& c : modbusPollSample(when, 0, res_, believed_).channels)
            row.push_back(c.cell);
        return row;
    }
    std::optional<PollSample> sample(const ReadOutcome&, const DateTime& when) const override
    {
        return modbusPollSample(when, 0, res_, believed_);
    }

private:
    Session& s_;
    const int addr_, first_, last_;
    ModbusRequest req_{};
    ModbusPollResult res_;
    bool believed_ = false;
};

// ---- service channels -------------------------------------------------------------------

class ServicePoll final : public PollKind {
public:
    ServicePoll(Session& s, int addr) : s_(s), addr_(addr) {}

    ReadOutcome exchange(long long) override
    {
        // A fresh block each poll: a record that did not come shows 0, never an old value.
        s_.SluBuf->fill(0);
        return serviceChannels(*s_.link, bus::addressByte(addr_), *s_.SluBuf);
    }

    PollFindings show(long long, const ReadOutcome& r, const DateTime& when) override
    {
        res_ = decodeServiceChannels(*s_.SluBuf, isoTime(when), '.');
        audit_ = auditServiceAnswer(r.received, r.lineErrors, slu::kServiceWindows);
        // A record this answer did not bring whole, or cannot be trusted
        // with, is marked, left empty in the CSV, and raises no event.
        std::vector<std::string> events;
        for (size_t k = 0, e = 0; k < res_.windows.size(); ++k) {
            const ServiceWindowView& w = res_.windows[k];
            s_.env.out << w.text << (w.red ? "  *" : "") << (audit_.trusted[k] ? "" : kStaleMark) << '\n';
            if (w.red && e < res_.events.size()) {
                if (audit_.trusted[k])
                    events.push_back(res_.events[e]);
                ++e;
            }
        }
        s_.env.out.flush();
        for (const std::string& e : events)
            s_.env.err << e << '\n';
        s_.env.err.flush();
        PollFindings f;
        if (r.received == 0)
            return f;
        f.isShort = !audit_.misframed && audit_.untrustedShown > audit_.lineErrors;
        f.garbled = audit_.misframed || audit_.lineErrors > 0;
        if (std::string note = serviceNote(audit_, r, slu::kServiceWindows, " channels not from this answer"); !note.empty())
            f.notes.push_back(std::move(note));
        return f;
    }

    std::vector<std::string> csvHeader() const override
    {
        std::vector<std::string> header{"time"};
        for (int k = 0; k < slu::kServiceWindows; ++k)
            header.push_back(std::to_string(slu::kFirstServiceChannel + k));
        header.push_back("flagged");
        return header;
    }

    std::vector<std::string> csvRow(const ReadOutcome&, const DateTime& when) const override
    {
        std::vector<std::string> row{isoTime(when)};
        std::string flagged;
        for (int k = 0; k < slu::kServiceWindows; ++k) {
            const ServiceWindowView& w = res_.windows[size_t(k)];
            const bool trusted = audit_.trusted[size_t(k)];
            row.push_back(trusted ? w.text.substr(w.text.find(" = ") + 3) : std::string());
            if (w.red && trusted)
                flagged += (flagged.empty() ? "" : " ") + std::to_string(slu::kFirstServiceChannel + k);
        }
        row.push_back(flagged);
        return row;
    }

private:
    Session& s_;
    const int addr_;
    ServiceViewResult res_;
    ServiceAnswerAudit audit_;
};


} // namespace

// Why a service answer that came cannot be trusted, as one note ending in
// how many of the `shown` records it leaves out (named `what`); empty when it can.
std::string serviceNote(const ServiceAnswerAudit& a, const ReadOutcome& r, int shown, const std::string& what)
{
    if (a.untrustedShown == 0)
        return {};
    std::string text = "answer not to be trusted";
    if (a.misframed)
        text += "; misframed: " + std::to_string(r.received) +
                " bytes do not end on a record, a byte was lost or added on the line";
    else if (r.received < slu::kHeaderSize + slu::kRecordSize * size_t(shown))
        text += "; short: " + std::to_string(r.received) + " bytes";
    if (a.lineErrors > 0)
        text += "; " + std::to_string(a.lineErrors) + (a.lineErrors == 1 ? " byte" : " bytes") +
                " with a parity or framing error";
    return text + ", " + std::to_string(a.untrustedShown) + what;
}

std::unique_ptr<PollKind> makeNativePoll(Session& s, int addr, int page, const std::vector<SetpointOption>& setpoints)
{
    return std::make_unique<NativePoll>(s, addr, page, setpoints);
}

std::unique_ptr<PollKind> makeModbusPoll(Session& s, int addr, int page)
{
    return std::make_unique<ModbusPoll>(s, addr, page);
}

std::unique_ptr<PollKind> makeServicePoll(Session& s, int addr) { return std::make_unique<ServicePoll>(s, addr); }

} // namespace korlin::cli
