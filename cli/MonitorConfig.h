// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The configuration of korlin-cli monitor: a TOML file of the lines, their
// units and where the measurements go.
//
//   [mqtt]                        # optional: without it the monitor only logs
//   url = "mqtt://127.0.0.1:1883" # mqtt://HOST[:PORT]
//   topic = "korlin"              # topic prefix
//   client_id = "bench-1"         # default: "korlin-" + host name
//   username = "..."              # optional, with password or password_file
//   qos = 1                       # 0, 1 or 2
//
//   [csv]                         # optional
//   dir = "logs"                  # relative to the configuration file's folder
//
//   [[line]]
//   name = "a"                    # [A-Za-z0-9_-]+, unique
//   port = "/dev/ttyUSB0"         # a device file, tcp://HOST:PORT or rfc2217://HOST:PORT
//   latency = 20                  # ms, optional (the line's default otherwise)
//   echo = "auto"                 # auto, on or off
//
//   [[line.unit]]
//   address = 5                   # 1..32, unique on its line
//   protocol = "native"           # or "modbus"
//   period = 6.0                  # seconds, >= 2
//   pages = [1]                   # [1], [2] or [1, 2]
//
// An unknown key, a missing required one or a value of the wrong type or
// range is refused with the file, the line and the key named.
#include "LinePorts.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korlin::cli {

struct MqttConfig {
    std::string host;
    uint16_t port = 1883;
    std::string topic = "korlin";
    std::string clientId;
    std::string username, password;
    int qos = 1;
};

struct UnitConfig {
    int address = 0;
    bool modbus = false;
    double periodS = 6.0;
    std::vector<int> pages{1};
};

struct LineConfig {
    std::string name;
    std::string port;
    LineOptions options;
    std::vector<UnitConfig> units;
};

struct MonitorConfig {
    std::optional<MqttConfig> mqtt;
    std::optional<std::filesystem::path> csvDir;
    std::vector<LineConfig> lines;
};

// Reads and checks the file; nothing and why ("FILE:LINE: key: what") when
// it cannot be used.
std::optional<MonitorConfig> loadMonitorConfig(const std::filesystem::path& file, std::string& why);

} // namespace korlin::cli
