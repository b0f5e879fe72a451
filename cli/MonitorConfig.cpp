// SPDX-License-Identifier: GPL-3.0-or-later
#include "MonitorConfig.h"

#include "FileIo.h"

#include <toml++/toml.h>

#include <algorithm>
#include <set>

#include <unistd.h>

namespace fs = std::filesystem;

namespace korlin::cli {

namespace {

// A refusal: the key and why, at the line of the node it is about.
struct ConfigError {
    // The line of the TOML source that the refusal points at; loadMonitorConfig prints it as
    // FILE:LINE before the key and the reason.
    int line = 0;
    std::string key, what;
};

int lineOf(const toml::node& n) { return int(n.source().begin.line); }

// The keys a table may have: anything else is refused.
void onlyKeys(const toml::table& t, const std::string& where, std::initializer_list<std::string_view> allowed)
{
    // Each key is looked up in allowed and the first one missing from it throws, named with the
    // prefix, so a stray "speed" in the first unit of line "a" is reported as line
    // "a".unit[0].speed.
    for (auto&& [k, v] : t)
        if (std::find(allowed.begin(), allowed.end(), k.str()) == allowed.end())
            throw ConfigError{lineOf(v), where + std::string(k.str()), "unknown key"};
}

// An absent key has no position of its own, so the refusal points at the line where the enclosing
// table begins.
const toml::node* need(const toml::table& t, const std::string& where, std::string_view key)
{
    const toml::node* n = t.get(key);
    if (!n)
        throw ConfigError{lineOf(t), where + std::string(key), "missing"};
    return n;
}

std::string text(const toml::node& n, const std::string& key)
{
    // value_exact accepts only a TOML string, so name = 5 is refused rather than turned into "5".
    if (const auto v = n.value_exact<std::string>())
        return *v;
    throw ConfigError{lineOf(n), key, "must be a string"};
}

// Only a TOML integer within lo..hi inclusive passes; 5.0 is refused as not whole, and 40 for an
// address gives "must be 1..32".
int64_t integer(const toml::node& n, const std::string& key, int64_t lo, int64_t hi)
{
    const auto v = n.value_exact<int64_t>();
    if (!v)
        throw ConfigError{lineOf(n), key, "must be a whole number"};
    if (*v < lo || *v > hi)
        throw ConfigError{lineOf(n), key, "must be " + std::to_string(lo) + ".." + std::to_string(hi)};
    return *v;
}

bool validName(const std::string& s)
{
    // Empty is refused, and only ASCII letters, digits, _ and - pass, so "a.b" or "a b" are
    // refused.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

std::string hostName()
{
    char buf[256] = {};
    // One byte of the zeroed buffer is kept back, so the name stays terminated even if it is cut
    // short; a failed call or an empty name gives "localhost".
    return gethostname(buf, sizeof buf - 1) == 0 && buf[0] ? std::string(buf) : std::string("localhost");
}

MqttConfig mqttSection(const toml::table& t, const fs::path& folder)
{
    onlyKeys(t, "mqtt.", {"url", "topic", "client_id", "username", "password", "password_file", "qos"});
    MqttConfig m;
    const toml::node* url = need(t, "mqtt.", "url");
    const std::string u = text(*url, "mqtt.url");
    const std::string rest = u.rfind("mqtt://", 0) == 0 ? u.substr(7) : std::string();
    const size_t colon = rest.rfind(':');
    m.host = rest.substr(0, colon);
    if (colon != std::string::npos) {
        const std::string p = rest.substr(colon + 1);
        const bool digits = !p.empty() && p.size() <= 5 && std::all_of(p.begin(), p.end(), ::isdigit);
        const int port = digits ? std::stoi(p) : 0;
        // A bad port clears host, so the single check below refuses a bad port and a bad host with
        // the same message.
        if (port < 1 || port > 65535)
            m.host.clear();
        m.port = uint16_t(port);
    }
    if (m.host.empty() || m.host.find('/') != std::string::npos)
        throw ConfigError{lineOf(*url), "mqtt.url", "must be mqtt://HOST or mqtt://HOST:PORT"};
    if (const toml::node* n = t.get("topic")) {
        m.topic = text(*n, "mqtt.topic");
        // + and # are MQTT wildcards, which cannot appear in a topic that is published to.
        if (m.topic.empty() || m.topic.find_first_of("+#") != std::string::npos)
            throw ConfigError{lineOf(*n), "mqtt.topic", "must be a topic without + or #"};
    }
    // Set first so that a client_id key replaces it.
    m.clientId = "korlin-" + hostName();
    if (const toml::node* n = t.get("client_id"))
        m.clientId = text(*n, "mqtt.client_id");
    if (const toml::node* n = t.get("username"))
        m.username = text(*n, "mqtt.username");
    if (const toml::node* n = t.get("password"))
        m.password = text(*n, "mqtt.password");
    if (const toml::node* n = t.get("password_file")) {
        // Relative to the configuration file's folder; an absolute path replaces folder when
        // joined.
        const fs::path f = folder / text(*n, "mqtt.password_file");
        const BoundedRead in = readBoundedFile(f, 4096);
        if (!in.ok())
            throw ConfigError{lineOf(*n), "mqtt.password_file", f.string() + ": " + in.reason(4096)};
        // Only the first line is kept: "secret\r\n" gives "secret", and with no line break
        // find_first_of gives npos and the whole text is kept. Read after password, so this one
        // wins when both are given.
        m.password = in.bytes.substr(0, in.bytes.find_first_of("\r\n"));
    }
    if (const toml::node* n = t.get("qos"))
        m.qos = int(integer(*n, "mqtt.qos", 0, 2));
    return m;
}

UnitConfig unitSection(const toml::table& t, const std::string& where)
{
    onlyKeys(t, where, {"address", "protocol", "period", "pages"});
    UnitConfig u;
    u.address = int(integer(*need(t, where, "address"), where + "address", 1, 32));
    if (const toml::node* n = t.get("protocol")) {
        const std::string p = text(*n, where + "protocol");
        if (p != "native" && p != "modbus")
            throw ConfigError{lineOf(*n), where + "protocol", "must be \"native\" or \"modbus\""};
        u.modbus = p == "modbus";
    }
    if (const toml::node* n = t.get("period")) {
        // value<double> also converts an integer, so period = 6 and period = 6.5 both pass; the
        // type check keeps anything but a number out.
        const auto v = n->value<double>(); // an integer or a float
        if (!v || !(n->is_integer() || n->is_floating_point()))
            throw ConfigError{lineOf(*n), where + "period", "must be a number of seconds"};
        if (*v < 2.0 || *v > 86400.0)
            throw ConfigError{lineOf(*n), where + "period", "must be 2..86400 seconds"};
        u.periodS = *v;
    }
    if (const toml::node* n = t.get("pages")) {
        const toml::array* a = n->as_array();
        if (!a || a->empty() || a->size() > 2)
            throw ConfigError{lineOf(*n), where + "pages", "must be [1], [2] or [1, 2]"};
        // The default {1} is cleared so that [2] means page 2 alone; the given order is kept, [2,
        // 1] polls page 2 first.
        u.pages.clear();
        for (const toml::node& p : *a) {
            const int page = int(integer(p, where + "pages", 1, 2));
            // [1, 1] is refused at the second element.
            if (std::find(u.pages.begin(), u.pages.end(), page) != u.pages.end())
                throw ConfigError{lineOf(p), where + "pages", "names a page twice"};
            u.pages.push_back(page);
        }
    }
    return u;
}

LineConfig lineSection(const toml::table& t, size_t index)
{
    // The name is not known yet, so keys are prefixed by index; once it is checked, refusals name
    // the line by name, as line "a".port.
    std::string where = "line[" + std::to_string(index) + "].";
    onlyKeys(t, where, {"name", "port", "latency", "echo", "unit"});
    LineConfig l;
    const toml::node* name = need(t, where, "name");
    l.name = text(*name, where + "name");
    if (!validName(l.name))
        throw ConfigError{lineOf(*name), where + "name", "must be letters, digits, _ and - only"};
    where = "line \"" + l.name + "\".";
    const toml::node* port = need(t, where, "port");
    l.port = text(*port, where + "port");
    // An empty answer means the port text is acceptable; any other text is the reason it is not.
    if (const std::string why = portPathProblem(l.port); !why.empty())
        throw ConfigError{lineOf(*port), where + "port", why};
    if (const toml::node* n = t.get("latency"))
        l.options.latencyMs = uint32_t(integer(*n, where + "latency", 0, 10000));
    if (const toml::node* n = t.get("echo")) {
        const std::string e = text(*n, where + "echo");
        if (e != "auto" && e != "on" && e != "off")
            throw ConfigError{lineOf(*n), where + "echo", "must be \"auto\", \"on\" or \"off\""};
        l.options.echo = e == "on" ? EchoMode::On : e == "off" ? EchoMode::Off : EchoMode::Auto;
    }
    const toml::node* units = need(t, where, "unit");
    const toml::array* a = units->as_array();
    // is_array_of_tables makes the as_table below non-null for each element.
    if (!a || a->empty() || !a->is_array_of_tables())
        throw ConfigError{lineOf(*units), where + "unit", "must be one or more [[line.unit]] tables"};
    // Addresses are unique per line only; the same address on two lines is accepted.
    std::set<int> addresses;
    for (size_t k = 0; k < a->size(); ++k) {
        const toml::table& ut = *a->get(k)->as_table();
        UnitConfig u = unitSection(ut, where + "unit[" + std::to_string(k) + "].");
        // The refusal points at the second table that repeats the address.
        if (!addresses.insert(u.address).second)
            throw ConfigError{lineOf(ut), where + "unit.address", "address " + std::to_string(u.address) +
                                                                     " is on this line twice"};
        l.units.push_back(std::move(u));
    }
    return l;
}

MonitorConfig config(const toml::table& root, const fs::path& folder)
{
    onlyKeys(root, "", {"mqtt", "csv", "line"});
    MonitorConfig c;
    if (const toml::node* m = root.get("mqtt")) {
        if (!m->is_table())
            throw ConfigError{lineOf(*m), "mqtt", "must be a [mqtt] table"};
        c.mqtt = mqttSection(*m->as_table(), folder);
    }
    if (const toml::node* v = root.get("csv")) {
        if (!v->is_table())
            throw ConfigError{lineOf(*v), "csv", "must be a [csv] table"};
        const toml::table& t = *v->as_table();
        onlyKeys(t, "csv.", {"dir"});
        const fs::path dir = text(*need(t, "csv.", "dir"), "csv.dir");
        // A relative dir is taken from the configuration file's folder, an absolute one as it
        // stands.
        c.csvDir = dir.is_absolute() ? dir : folder / dir;
    }
    const toml::node* lines = need(root, "", "line");
    const toml::array* a = lines->as_array();
    if (!a || a->empty() || !a->is_array_of_tables())
        throw ConfigError{lineOf(*lines), "line", "must be one or more [[line]] tables"};
    std::set<std::string> names;
    for (size_t i = 0; i < a->size(); ++i) {
        LineConfig l = lineSection(*a->get(i)->as_table(), i);
        // A repeated name is refused at the second [[line]] table that carries it.
        if (!names.insert(l.name).second)
            throw ConfigError{lineOf(*a->get(i)), "line.name", "\"" + l.name + "\" names two lines"};
        c.lines.push_back(std::move(l));
    }
    return c;
}

} // namespace

std::optional<MonitorConfig> loadMonitorConfig(const fs::path& file, std::string& why)
{
    // At most 1 << 20 bytes (1 MiB) are read; a larger or unreadable file is refused with the
    // reason readBoundedFile gives.
    const BoundedRead in = readBoundedFile(file, 1 << 20);
    if (!in.ok()) {
        why = file.string() + ": " + in.reason(1 << 20);
        return std::nullopt;
    }
    try {
        // The file name is passed as the source path so parse errors carry their position.
        const toml::table root = toml::parse(in.bytes, file.string());
        return config(root, file.parent_path());
    } catch (const toml::parse_error& e) {
        why = file.string() + ":" + std::to_string(e.source().begin.line) + ": " + std::string(e.description());
    } catch (const ConfigError& e) {
        why = file.string() + ":" + std::to_string(e.line) + ": " + e.key + ": " + e.what;
    }
    // Reached only after a caught error, with why already set.
    return std::nullopt;
}

} // namespace korlin::cli
