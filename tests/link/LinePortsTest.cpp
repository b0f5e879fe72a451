// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of the real ports that need no line: the echo rule, RFC 2217's
// bytes against recorded sequences, the names of network ports, and the
// latency rule of the reads.
#include "EchoFilter.h"
#include "LinePorts.h"
#include "ReadTimer.h"
#include "Rfc2217.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korlin {
namespace {

using Bytes = std::vector<uint8_t>;

// What reaches the exchanges when `sent` goes out and `back` comes in; a
// read may start after `readAfter` bytes of it (-1: none).
struct Delivered {
    // The delivered bytes in the order the filter passed them on.
    Bytes bytes;
    // Positions in `bytes` of the bytes the filter marked bad.
    std::vector<size_t> bad;
};
// Each call feeds one exchange through the filter. A readAfter of -1 never calls readStarts,
// because neither check can match it. A readAfter equal to back.size() calls readStarts once,
// after the last byte.
Delivered through(EchoFilter& f, const Bytes& sent, const Bytes& back, int readAfter = -1)
{
    Delivered d;
    auto out = [&](const LineByte& b) {
        // The index is taken before the push, so it is the position the flagged byte lands at.
        if (b.bad)
            d.bad.push_back(d.bytes.size());
        d.bytes.push_back(b.value);
    };
    // The request is announced before any answer byte, because the filter judges what comes back
    // against it.
    f.sent(sent.data(), sent.size());
    for (size_t i = 0; i < back.size(); ++i) {
        if (int(i) == readAfter)
            f.readStarts(out);
        // Every byte enters unflagged with its own index as its time, so any bad flag in a result
        // was set by the filter.
        f.received(LineByte{back[i], false, int64_t(i)}, out);
    }
    if (readAfter >= int(back.size()))
        f.readStarts(out);
    return d;
}

TEST(LinkEcho, TheExactCopyOfTheRequestComesOffTheAnswer)
{
    const struct {
        const char* what;
        EchoMode mode;
        Bytes sent, back;
        int readAfter;
        Bytes delivered;
        std::vector<size_t> bad;
        bool detected;
    } rows[] = {
        {"auto: an exact copy, then the answer", EchoMode::Auto, {0xC5, 0x01}, {0xC5, 0x01, 0x81}, -1, {0x81}, {}, true},
        {"auto: no copy", EchoMode::Auto, {0xC5, 0x01}, {0x81}, -1, {0x81}, {}, false},
        // The address query's answer is its request's first byte: an answer.
        {"auto: the answer equals the request's first byte", EchoMode::Auto, {0xC5, 0x21}, {0xC5}, 1, {0xC5}, {},
         false},
        {"auto: a partial copy, then something else", EchoMode::Auto, {0xC5, 0x01, 0x02}, {0xC5, 0x01, 0x77}, -1,
         {0xC5, 0x01, 0x77}, {}, false},
        {"auto: one byte sent is never taken for an echo", EchoMode::Auto, {0xC7}, {0xC7}, -1, {0xC7}, {}, false},
        {"on: the copy comes off", EchoMode::On, {0xC5, 0x21}, {0xC5, 0x21, 0xC5}, -1, {0xC5}, {}, false},
        {"on: a copy broken off is not to be trusted", EchoMode::On, {0xC5, 0x02}, {0xC5, 0x55, 0x07}, -1,
         {0x55, 0x07}, {0, 1}, false},
        {"on: a late copy still comes off during the read", EchoMode::On, {0xC5, 0x01}, {0xC5, 0x01, 0x81}, 0, {0x81},
         {}, false},
        {"off: everything is the line's", EchoMode::Off, {0xC5, 0x01}, {0xC5, 0x01, 0x81}, -1, {0xC5, 0x01, 0x81}, {},
         false},
    };
    // Each row gets a fresh filter, so an echo found in one row cannot carry into the next.
    for (const auto& r : rows) {
        EchoFilter f(r.mode);
        const Delivered d = through(f, r.sent, r.back, r.readAfter);
        EXPECT_EQ(d.bytes, r.delivered) << r.what;
        EXPECT_EQ(d.bad, r.bad) << r.what;
        // Only the first Auto row, where the whole two-byte request came back before the answer,
        // expects detection.
        EXPECT_EQ(f.detected(), r.detected) << r.what;
    }
}

// Once found, the echo comes off every later exchange, a one-byte write's
// included (the new bus address alone).
TEST(LinkEcho, OnceFoundTheEchoComesOffEveryExchange)
{
    // The same filter is used for all three exchanges, so detection made in the first carries into
    // the rest.
    EchoFilter f(EchoMode::Auto);
    through(f, {0xC5, 0x01}, {0xC5, 0x01, 0x81});
    ASSERT_TRUE(f.removing());
    // In Auto mode a lone sent byte would be kept (see the table above), but once removing()
    // holds, its copy comes off too and nothing is delivered.
    EXPECT_EQ(through(f, {0xC7}, {0xC7}).bytes, Bytes{});
    EXPECT_EQ(through(f, {0xC7, 0x21}, {0xC7, 0x21, 0xC7}).bytes, Bytes{0xC7});
}

TEST(LinkRfc2217, BytesOnTheConnection)
{
    using namespace rfc2217;
    // The default settings give the bytes in the second row. Their speed field 0, 0, 0x25, 0x80 is
    // 9600 written as four big-endian bytes.
    LineSettings line; // 9600 8E2, DTR and RTS off
    const struct {
        const char* what;
        Bytes got, expected;
    } rows[] = {
        {"greeting", greeting(), {255, 251, 0, 255, 253, 0, 255, 251, 3, 255, 253, 3, 255, 251, 44}},
        {"9600 8E2, no flow control, DTR and RTS off", lineSettings(line),
         {255, 250, 44, 1, 0, 0, 0x25, 0x80, 255, 240, 255, 250, 44, 2, 8, 255, 240, 255, 250, 44, 3, 3, 255, 240,
          255, 250, 44, 4, 2, 255, 240, 255, 250, 44, 5, 1, 255, 240, 255, 250, 44, 5, 9, 255, 240, 255, 250, 44, 5,
          12, 255, 240}},
        {"purge both", purge(PurgeBoth), {255, 250, 44, 12, 3, 255, 240}},
        {"purge receive", purge(PurgeRx), {255, 250, 44, 12, 1, 255, 240}},
        {"purge transmit", purge(PurgeTx), {255, 250, 44, 12, 2, 255, 240}},
    };
    // Each encoder's output must match its recorded sequence byte for byte.
    for (const auto& r : rows)
        EXPECT_EQ(r.got, r.expected) << r.what;
    // A speed with a 0xFF in it is escaped inside the subnegotiation.
    line.baudRate = 0x0001FFFF;
    const Bytes odd = lineSettings(line);
    // The 11 bytes are the four-byte header, the six escaped speed bytes, and the first 255 of the
    // closing IAC SE.
    EXPECT_EQ(Bytes(odd.begin(), odd.begin() + 11), (Bytes{255, 250, 44, 1, 0, 1, 255, 255, 255, 255, 255}));
}

TEST(LinkRfc2217, TelnetIsTakenOutOfTheLinesBytesAndAnsweredOnce)
{
    using namespace rfc2217;
    const struct {
        const char* what;
        std::vector<Bytes> chunks;
        Bytes line, reply;
    } rows[] = {
        {"plain data", {{1, 2, 3}}, {1, 2, 3}, {}},
        {"an escaped 0xFF", {{1, 255, 255, 2}}, {1, 255, 2}, {}},
        {"an escape split over two reads", {{1, 255}, {255, 2}}, {1, 255, 2}, {}},
        {"the server confirms the greeting", {{255, 253, 0, 255, 251, 0, 255, 253, 44, 7}}, {7}, {}},
        {"an option we do not use is refused", {{255, 253, 24, 255, 251, 1}}, {}, {255, 252, 24, 255, 254, 1}},
        {"asked twice, answered once", {{255, 253, 24, 255, 253, 24}}, {}, {255, 252, 24}},
        {"the server's answers to the settings", {{255, 250, 44, 101, 0, 0, 37, 128, 255, 240, 9}}, {9}, {}},
        {"an escaped 0xFF inside a subnegotiation", {{255, 250, 44, 101, 255, 255, 255, 240, 9}}, {9}, {}},
        {"a no-operation", {{255, 241, 5}}, {5}, {}},
    };
    for (const auto& r : rows) {
        // A fresh decoder per row, but one decoder across that row's chunks, so an escape split
        // over two reads is still joined.
        Decoder d;
        Bytes line, reply;
        for (const Bytes& c : r.chunks)
            d.feed(c.data(), c.size(), [&](uint8_t b) { line.push_back(b); }, reply);
        EXPECT_EQ(line, r.line) << r.what;
        EXPECT_EQ(reply, r.reply) << r.what;
    }
    // Escaping works on outgoing data: each 0xFF is doubled, and other bytes pass unchanged.
    Bytes escaped;
    const Bytes data{0x10, 0xFF, 0x20};
    escape(data.data(), data.size(), escaped);
    EXPECT_EQ(escaped, (Bytes{0x10, 0xFF, 0xFF, 0x20}));
}

TEST(LinkLinePorts, NamesOfNetworkPorts)
{
    const struct {
        std::string name;
        LineKind kind;
        bool valid;
        std::string host;
        uint16_t port;
    } rows[] = {
        {"/dev/ttyUSB0", LineKind::Device, false, "", 0},
        {"tcp://10.0.0.5:4001", LineKind::Tcp, true, "10.0.0.5", 4001},
        {"rfc2217://moxa-3.plant.local:950", LineKind::Rfc2217, true, "moxa-3.plant.local", 950},
        {"tcp://[::1]:4001", LineKind::Tcp, true, "::1", 4001},
        {"tcp://host", LineKind::Tcp, false, "", 0},
        {"tcp://host:0", LineKind::Tcp, false, "", 0},
        {"tcp://host:70000", LineKind::Tcp, false, "", 0},
        {"tcp://:4001", LineKind::Tcp, false, "", 0},
    };
    for (const auto& r : rows) {
        std::string host;
        uint16_t port = 0;
        // The kind is checked for every name, even invalid ones. A device path is Device and fails
        // address parsing.
        EXPECT_EQ(lineKind(r.name), r.kind) << r.name;
        EXPECT_EQ(parseNetworkAddress(r.name, host, port), r.valid) << r.name;
        // Host and port are compared only when parsing succeeds; on failure their values are not
        // checked.
        if (r.valid) {
            EXPECT_EQ(host, r.host) << r.name;
            EXPECT_EQ(port, r.port) << r.name;
        }
    }
    // A local device adds no latency, while a TCP line adds 50 ms.
    EXPECT_EQ(defaultLatencyMs(LineKind::Device), 0u);
    EXPECT_EQ(defaultLatencyMs(LineKind::Tcp), 50u);
}

// A line's latency widens the interval and the first-byte wait, nothing else.
TEST(LinkLinePorts, LatencyWidensTheIntervalAndTheFirstByteWaitOnly)
{
    const CommTimeouts search{17, 10, 10, 0, 10};
    ReadLimits l;
    l.latencyMs = 20;
    // Times are in microseconds. With no byte received, the deadline is the 20 ms the timeouts
    // give a one-byte read plus the 20 ms latency: 40,000.
    ReadTimer silent(0, 1, search, l);
    EXPECT_EQ(silent.deadline(), (10 + 10 + 20) * 1000); // the 1-byte read's 20 ms, then the line's 20
    ReadTimer talking(0, 221, CommTimeouts{17, 0, 0, 0, 0}, l);
    // A byte at 5,000 µs is accepted and moves the deadline to 5,000 plus (17 + 20) ms, which is
    // 42,000.
    EXPECT_TRUE(talking.offer(5000));
    EXPECT_EQ(talking.deadline(), 5000 + (17 + 20) * 1000);
    // At 41,000 µs, a byte 36 ms after the last falls before 42,000, so it is accepted.
    EXPECT_TRUE(talking.offer(5000 + 36'000)); // a gap the adapter makes
    // Without latency the deadline after a byte at 5,000 is 5,000 plus 17 ms, which is 22,000.
    ReadTimer plain(0, 221, CommTimeouts{17, 0, 0, 0, 0});
    EXPECT_TRUE(plain.offer(5000));
    // The same byte at 41,000 now comes after 22,000, so it is refused.
    EXPECT_FALSE(plain.offer(5000 + 36'000));
}

} // namespace
} // namespace korlin
