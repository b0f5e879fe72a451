// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The kinds of poll korlin-cli makes (PollKinds.cpp): each gives the one
// poll schedule (PollSchedule.h) its exchange and its printing.
#include "PollSchedule.h"

#include "ServiceChannels.h"

#include <memory>
#include <vector>

namespace korlin::cli {

// A setpoint of poll --setpoints: limits on a range of channels.
struct SetpointOption {
    float min = 0, max = 0;
    int from = 1, to = 108;
};

// The working channels of a page (1 or 2) of the МИП at addr, natively, with
// the setpoints checked as the window checks them.  refresh() reads the
// unit's program for the sensor classes (before the first poll, and after
// the unit comes back).
std::unique_ptr<PollKind> makeNativePoll(Session& s, int addr, int page, const std::vector<SetpointOption>& setpoints);
// The same over MODBUS (function 03): raw register values.
std::unique_ptr<PollKind> makeModbusPoll(Session& s, int addr, int page);
// The service channels 109..188.
std::unique_ptr<PollKind> makeServicePoll(Session& s, int addr);

// Why a service answer that came cannot be trusted, as one note ending in
// how many of the `shown` records it leaves out (named `what`); empty when it can.
std::string serviceNote(const ServiceAnswerAudit& a, const ReadOutcome& r, int shown, const std::string& what);

} // namespace korlin::cli
