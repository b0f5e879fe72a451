// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which device files COM1 and COM2 are.  A user who starts Korlin from the
// desktop menu cannot set KORLIN_COM1/KORLIN_COM2, so the choice can also be
// saved in a small file of our own beside S9327.ini (whose format stays as it
// is), korlin-ports.ini:
//
//   # comment
//   COM1=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0
//   COM1_LATENCY=20
//   COM2=rfc2217://10.0.5.17:950
//   COM2_ECHO=on
//
// One "KEY=VALUE" a line, keys COM1 and COM2 (any letter case) with an
// absolute device path or a serial device server's tcp://HOST:PORT or
// rfc2217://HOST:PORT, and COM1_LATENCY/COM2_LATENCY (ms, 0..10000) and
// COM1_ECHO/COM2_ECHO (auto, on, off) for their lines; blank lines and lines
// starting with # or ; are comments.  A port is
// the device named by its environment variable when that is set and not
// empty, else the one in the file, else /dev/ttyS0 or /dev/ttyS1.  Ports are
// opened at start only, so a saved choice applies from the next start.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korlin {

inline constexpr const char* kPortChoiceFileName = "korlin-ports.ini";
// Larger files are not ours: they are ignored whole.
inline constexpr std::uintmax_t kPortChoiceLimit = 4096;

// The saved lines; empty: not chosen (the default applies).
struct PortChoice {
    PortChoice() = default;
    PortChoice(std::string c1, std::string c2) : com1(std::move(c1)), com2(std::move(c2)) {}
    std::string com1;
    std::string com2;
    std::optional<uint32_t> latency1, latency2; // ms
    std::string echo1, echo2;                   // "auto", "on", "off"; empty: not chosen
    bool operator==(const PortChoice&) const = default;
};

// A serial device server's address: tcp://HOST:PORT or rfc2217://HOST:PORT
// (HOST a name, an IPv4 address or [IPv6]); false when path is not one, or a
// malformed one.
bool parseNetworkAddress(const std::string& path, std::string& host, uint16_t& port);
bool isNetworkAddress(std::string_view path);

std::filesystem::path portChoicePath(const std::filesystem::path& dir);

// The choice saved in dir; what cannot be used is left empty.  problem, when
// given, says why the file or some of its lines were not taken ("" when the
// file is missing or read whole).
PortChoice loadPortChoice(const std::filesystem::path& dir, std::string* problem = nullptr);

// Saves the choice to dir (created when missing), replacing the file as a
// whole.  Paths must be absolute and one line each; an empty one is left
// out.  False with the reason in error when nothing was saved.
bool savePortChoice(const std::filesystem::path& dir, const PortChoice& choice, std::string* error = nullptr);

// Why a path cannot be saved as a port ("" when it can): an absolute device
// path or a network address.
std::string portPathProblem(std::string_view path);

enum class PortSource { Environment, SavedFile, Default };

struct ComPort {
    std::string path;
    PortSource source = PortSource::Default;
    std::string variable;  // KORLIN_COM1 or KORLIN_COM2
    std::string saved;     // what the file says, also when the environment wins
    std::optional<uint32_t> latency; // saved for this port, ms
    std::string echo;      // saved for this port: "auto", "on", "off" or ""
};

// COM1 or COM2 as the program opens it, with the saved choice read from dir;
// nullopt for any other name (a device path stands for itself).
std::optional<ComPort> resolveComPort(std::string_view name, const std::filesystem::path& dir);

// "environment KORLIN_COM1", "saved in DIR/korlin-ports.ini", "default".
std::string portSourceText(const ComPort& port, const std::filesystem::path& dir);

} // namespace korlin
