// korlin-cli monitor CONFIG: several units on several lines, polled
// unattended, logged to CSV and published to an MQTT broker.
//
// Each line runs on a thread of its own, with its own port and session; on a
// line the units' exchanges never overlap: the unit whose poll is due first
// is polled, through the one poll schedule of korlin-cli (PollRun), and the
// next poll of a unit is due a period after the last was.  A line that has
// no time for every unit's period lets the polls slip and says so once per
// unit, with the period it achieves.  A unit that stops answering is polled
// on at its period; a lost port is waited for (as with --reconnect).
#include "Commands.h"
#include "MonitorConfig.h"
#include "MqttPublisher.h"
#include "PollKinds.h"
#include "PollSchedule.h"
#include "Session.h"

#include "CsvLog.h"
#include "PollSample.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace korlin::cli {

namespace {

// Polls in a row without a trusted answer after which a unit is offline.
constexpr int kOfflineAfter = 3;

// Lines to standard error from several threads, one whole line at a time.
class LogSink {
public:
    explicit LogSink(std::ostream& err) : err_(err) {}
    void line(const std::string& text)
    {
        std::lock_guard lock(m_);
        err_ << "korlin-cli monitor: " << text << '\n';
        err_.flush();
    }

private:
    std::ostream& err_;
    std::mutex m_;
};

// A stream whose every line goes to the sink with a prefix.
class PrefixBuf final : public std::stringbuf {
public:
    PrefixBuf(LogSink& sink, std::string prefix) : sink_(sink), prefix_(std::move(prefix)) {}
    int sync() override
    {
        std::string s = str();
        size_t start = 0;
        for (size_t nl; (nl = s.find('\n', start)) != std::string::npos; start = nl + 1)
            sink_.line(prefix_ + s.substr(start, nl - start));
        str(s.substr(start));
        return 0;
    }

private:
    LogSink& sink_;
    std::string prefix_;
};

// What the window's output goes to in the monitor: nowhere.
class NullBuf final : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// "2026-12-13T04:41:59.123+03:00": the wall clock of a poll.
std::string isoTimeWithZone(std::chrono::system_clock::time_point t)
{
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&secs, &tm);
    char buf[64], zone[8];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    std::strftime(zone, sizeof zone, "%z", &tm); // +0300
    const std::string z(zone);
    char out[96];
    std::snprintf(out, sizeof out, "%s.%03d%s:%s", buf, int(ms), z.substr(0, 3).c_str(), z.substr(3).c_str());
    return out;
}

std::string jsonString(const std::string& s)
{
    std::string o = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\') {
            o += '\\';
            o += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            o += b;
        } else {
            o += c;
        }
    }
    return o + "\"";
}

// One poll as the broker takes it: the channels this answer decided.
std::string pollJson(const PollSample& s, const std::string& time, int page, bool trusted,
                     std::span<const int32_t, rab::kSensorClassSize> sensorClass)
{
    std::string j = "{\"time\": " + jsonString(time) + ", \"page\": " + std::to_string(page) +
                    ", \"trusted\": " + (trusted ? "true" : "false") + ", \"channels\": {";
    bool first = true;
    for (const ChannelSample& c : s.channels) {
        if (c.cell.empty())
            continue; // not decided by this answer
        j += first ? "" : ", ";
        first = false;
        j += "\"" + std::to_string(c.ch) + "\": {";
        if (c.value) {
            j += "\"value\": " + c.cell;
            if (const std::string unit = channelUnit(s.modbus, sensorClass, c.ch); !unit.empty())
                j += ", \"unit\": " + jsonString(unit);
        } else {
            j += "\"state\": " + jsonString(c.cell);
        }
        j += "}";
    }
    return j + "}}";
}

// One page of one unit: its kind and the schedule's run of it.
struct PagePoll {
    int page = 1;
    std::unique_ptr<PollKind> kind;
    std::unique_ptr<PollRun> run;
};

struct UnitState {
    UnitConfig cfg;
    std::vector<PagePoll> pages;
    std::chrono::steady_clock::time_point due{};
    long long polls = 0;
    int untrustedInARow = 0;
    std::optional<bool> online; // nothing until the first poll says
    bool slipTold = false;
    std::chrono::steady_clock::time_point firstPoll{};
    std::optional<CsvLog> csv;
    std::string csvDay;
};

class LineMonitor {
public:
    LineMonitor(const LineConfig& cfg, const MonitorConfig& all, CliEnv& env, LogSink& log, MqttPublisher* mqtt)
        : cfg_(cfg), all_(all), log_(log), mqtt_(mqtt), errBuf_(log, "line " + cfg.name + ": "), err_(&errBuf_),
          out_(&nullBuf_), env_(out_, err_, env.ports, env.clock)
    {
        env_.stopRequested = env.stopRequested;
        env_.abortRequested = env.abortRequested;
        env_.settingsDir = env.settingsDir;
        env_.cwd = env.cwd;
        opt_.port = cfg.port;
        opt_.line = cfg.options;
        opt_.reconnect = true; // a lost port is waited for, the units polled again once it is back
        opt_.command = "monitor";
    }

    void run()
    {
        Session s(env_, opt_);
        if (!s.openLine())
            return; // stopped while waiting for the port
        for (const UnitConfig& u : cfg_.units)
            units_.push_back(makeUnit(s, u));
        try {
            loop(s);
        } catch (const Interrupted&) {
        } catch (const PortLost& lost) {
            log_.line("line " + cfg_.name + ": " + lost.text);
        }
    }

private:
    UnitState makeUnit(Session& s, const UnitConfig& u)
    {
        UnitState st;
        st.cfg = u;
        for (const int page : u.pages) {
            PagePoll p;
            p.page = page;
            p.kind = u.modbus ? makeModbusPoll(s, u.address, page) : makeNativePoll(s, u.address, page, {});
            PollPlan plan;
            plan.address = u.address;
            plan.count = 0;
            plan.periodS = u.periodS;
            p.run = std::make_unique<PollRun>(s, plan, *p.kind);
            st.pages.push_back(std::move(p));
        }
        st.due = std::chrono::steady_clock::now();
        return st;
    }

    void loop(Session& s)
    {
        while (!s.stopRequested()) {
            UnitState* next = &units_.front();
            for (UnitState& u : units_)
                if (u.due < next->due)
                    next = &u;
            if (!waitUntil(s, next->due))
                return;
            if (!pollUnit(*next))
                return;
        }
    }

    // Sleeps until t in short steps; false when a stop came.
    static bool waitUntil(Session& s, std::chrono::steady_clock::time_point t)
    {
        for (;;) {
            if (s.stopRequested())
                return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return true;
            s.env.clock.sleepMs(std::min<int64_t>(200, left.count()));
        }
    }

    bool pollUnit(UnitState& u)
    {
        const auto started = std::chrono::steady_clock::now();
        if (u.polls == 0)
            u.firstPoll = started;
        bool trusted = false;
        for (PagePoll& p : u.pages) {
            if (!u.online.value_or(false))
                p.kind->refresh(); // the program's sensor classes: at start, and after the unit comes back
            const auto o = p.run->poll(u.polls);
            if (!o)
                return false; // interrupted
            const bool pageTrusted = o->r.received > 0 && !o->findings.untrusted();
            trusted = trusted || pageTrusted;
            deliver(u, p, *o, pageTrusted);
        }
        ++u.polls;
        status(u, trusted);
        schedule(u, started);
        return true;
    }

    void deliver(UnitState& u, PagePoll& p, const PollOutcome& o, bool trusted)
    {
        const std::optional<PollSample> sample = p.kind->sample(o.r, o.when);
        if (!sample)
            return;
        const std::string unit = cfg_.name + "/" + std::to_string(u.cfg.address);
        if (mqtt_) {
            const std::string time = isoTimeWithZone(std::chrono::system_clock::now());
            const auto classes = p.kind->sensorClasses();
            mqtt_->publish(unit + "/poll", pollJson(*sample, time, p.page, trusted, classes), false);
            for (const ChannelSample& c : sample->channels)
                if (c.value)
                    mqtt_->publish(unit + "/ch/" + std::to_string(c.ch), c.cell, true);
        }
        if (all_.csvDir)
            writeCsv(u, p, *sample);
    }

    void writeCsv(UnitState& u, PagePoll& p, const PollSample& sample)
    {
        char day[16];
        std::snprintf(day, sizeof day, "%04d-%02d-%02d", sample.when.year, sample.when.month, sample.when.day);
        if (!u.csv || u.csvDay != day) {
            u.csvDay = day;
            u.csv.emplace(*all_.csvDir / (cfg_.name + "-" + std::to_string(u.cfg.address) + "-" + day + ".csv"));
        }
        const auto header = pollLogHeader(u.cfg.modbus, p.kind->sensorClasses());
        if (!u.csv->append(header, pollLogRow(sample)))
            log_.line("line " + cfg_.name + ", unit " + std::to_string(u.cfg.address) + ": cannot write " +
                      u.csv->path().string() + ": " + u.csv->error());
    }

    // online after a trusted answer, offline after three polls in a row without one.
    void status(UnitState& u, bool trusted)
    {
        u.untrustedInARow = trusted ? 0 : u.untrustedInARow + 1;
        std::optional<bool> now;
        if (trusted && u.online != true)
            now = true;
        else if (!trusted && u.untrustedInARow >= kOfflineAfter && u.online != false)
            now = false;
        if (!now)
            return;
        u.online = now;
        const std::string unit = cfg_.name + "/" + std::to_string(u.cfg.address);
        log_.line("unit " + unit + (*now ? " online" : " offline: no trusted answer in " +
                                                           std::to_string(kOfflineAfter) + " polls"));
        if (mqtt_)
            mqtt_->publish(unit + "/status", *now ? "online" : "offline", true);
    }

    // The next poll a period after this one began; a line without time for
    // it lets the polls slip, and says so once.
    void schedule(UnitState& u, std::chrono::steady_clock::time_point started)
    {
        const auto period = std::chrono::microseconds(std::llround(u.cfg.periodS * 1e6));
        u.due = started + period;
        const auto now = std::chrono::steady_clock::now();
        if (now <= u.due)
            return;
        u.due = now;
        if (!u.slipTold && u.polls >= 2) {
            u.slipTold = true;
            const double achieved = std::chrono::duration<double>(now - u.firstPoll).count() / double(u.polls);
            char text[160];
            std::snprintf(text, sizeof text, "unit %s/%d: the line has no time for a period of %.1f s; polls slip "
                                             "(every %.1f s)", cfg_.name.c_str(), u.cfg.address, u.cfg.periodS, achieved);
            log_.line(text);
        }
    }

    const LineConfig& cfg_;
    const MonitorConfig& all_;
    LogSink& log_;
    MqttPublisher* mqtt_;
    PrefixBuf errBuf_;
    std::ostream err_;
    NullBuf nullBuf_;
    std::ostream out_;
    CliEnv env_;
    Options opt_;
    std::vector<UnitState> units_;
};

} // namespace

int cmdMonitor(Session& s)
{
    expectArgs(s.opt, 1, "a configuration file");
    std::string why;
    const auto config = loadMonitorConfig(s.resolve(s.opt.rest[0]), why);
    if (!config) {
        s.error(why);
        return ExitUsage;
    }
    if (config->csvDir) {
        std::error_code ec;
        fs::create_directories(*config->csvDir, ec);
        if (ec) {
            s.error("cannot make folder " + config->csvDir->string() + ": " + ec.message());
            return ExitUsage;
        }
    }
    s.armStop();
    LogSink log(s.env.err);
    std::unique_ptr<MqttPublisher> mqtt;
    if (config->mqtt) {
        mqtt = std::make_unique<MqttPublisher>(*config->mqtt, [&log](const std::string& t) { log.line(t); });
        if (!mqtt->started()) {
            s.error(mqtt->error());
            return ExitUsage;
        }
    }
    std::vector<std::unique_ptr<LineMonitor>> lines;
    for (const LineConfig& l : config->lines)
        lines.push_back(std::make_unique<LineMonitor>(l, *config, s.env, log, mqtt.get()));
    log.line("monitoring " + std::to_string(config->lines.size()) + " lines");
    std::vector<std::thread> threads;
    for (auto& l : lines)
        threads.emplace_back([&l] { l->run(); });
    for (std::thread& t : threads)
        t.join();
    if (mqtt)
        mqtt->finish(500);
    log.line("stopped");
    return ExitOk;
}

} // namespace korlin::cli
