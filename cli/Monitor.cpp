// SPDX-License-Identifier: GPL-3.0-or-later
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
#include "Monitor.h"
#include "Commands.h"
#include "MonitorConfig.h"
#include "MqttPublisher.h"
#include "PollKinds.h"
#include "PollSchedule.h"
#include "Session.h"

#include "CsvLog.h"
#include "PollSample.h"

#include <array>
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
// Polls in a row that began late after which a unit's polls slip.
constexpr int kSlipPolls = 3;

// Lines to standard error from several threads (the lines', the broker
// client's), one whole line at a time.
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
    static inline std::mutex m_;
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
    std::unique_ptr<PollPlan> plan; // the run keeps a reference to it
    std::unique_ptr<PollKind> kind;
    std::unique_ptr<PollRun> run;
};

struct UnitState {
    UnitConfig cfg;
    std::string topic; // "a/5"
    std::vector<PagePoll> pages;
    bool needClasses = true; // the program's sensor classes are to be read
    int64_t dueUs = 0;
    long long polls = 0;
    int untrustedInARow = 0;
    std::optional<bool> online; // nothing until the polls say
    int lateInARow = 0;
    bool slipTold = false;
    std::vector<int64_t> starts; // of the last polls
    long long readsSeen = 0;     // the line's program reads at its last poll
    std::optional<CsvLog> csv;
    std::string csvDay;
};

class LineMonitor {
public:
    LineMonitor(const LineConfig& cfg, const MonitorConfig& all, CliEnv& env, const MonitorLine& line, LogSink& log,
                MonitorPublisher* publisher)
        : cfg_(cfg), all_(all), log_(log), publisher_(publisher), errBuf_(log, "line " + cfg.name + ": "),
          err_(&errBuf_), out_(&nullBuf_), env_(out_, err_, line.ports, line.clock), clock_(line.clock)
    {
        env_.stopRequested = [outer = env.stopRequested, own = line.stop] {
            return (outer && outer()) || (own && own());
        };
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
        // A poll waits for a lost port itself; one lost in a program read or
        // between polls is waited for here.  The line ends only on a stop.
        for (;;) {
            try {
                loop(s);
                return;
            } catch (const Interrupted&) {
                return;
            } catch (const PortLost& lost) {
                if (!s.awaitPort(lost.text))
                    return;
                unsettled_ = false;
                lineChanged_ = true;
            }
        }
    }

    long long polls() const { return exchanges_; }

private:
    UnitState makeUnit(Session& s, const UnitConfig& u)
    {
        UnitState st;
        st.cfg = u;
        st.topic = cfg_.name + "/" + std::to_string(u.address);
        for (const int page : u.pages) {
            PagePoll p;
            p.page = page;
            p.kind = u.modbus ? makeModbusPoll(s, u.address, page) : makeNativePoll(s, u.address, page, {});
            p.plan = std::make_unique<PollPlan>();
            p.plan->address = u.address;
            p.plan->count = 0;
            p.plan->periodS = u.periodS;
            p.run = std::make_unique<PollRun>(s, *p.plan, *p.kind);
            st.pages.push_back(std::move(p));
        }
        st.dueUs = clock_.nowUs();
        return st;
    }

    // The unit whose poll is due first is polled; the others wait their turn.
    void loop(Session& s)
    {
        while (!s.stopRequested()) {
            UnitState* next = &units_.front();
            for (UnitState& u : units_)
                if (u.dueUs < next->dueUs)
                    next = &u;
            if (!waitUntil(s, next->dueUs))
                return;
            if (!pollUnit(s, *next))
                return;
        }
    }

    // Sleeps until t in short steps; false when a stop came.
    bool waitUntil(Session& s, int64_t t)
    {
        for (;;) {
            if (s.stopRequested())
                return false;
            const int64_t leftMs = (t - clock_.nowUs() + 999) / 1000;
            if (leftMs <= 0)
                return true;
            s.env.clock.sleepMs(std::min<int64_t>(200, leftMs));
        }
    }

    bool pollUnit(Session& s, UnitState& u)
    {
        const int64_t started = clock_.nowUs();
        const int64_t lateUs = started - u.dueUs;
        bool trusted = false;
        for (PagePoll& p : u.pages) {
            if (unsettled_)
                awaitQuietLine(s);
            // The exchange as it is for this unit alone: the time-outs its
            // first poll installed, if another kind's exchange or a program
            // read changed them since (the first poll installs them itself).
            if (u.polls > 0 && (lineChanged_ || lastModbus_ != u.cfg.modbus))
                p.kind->prepareLine();
            std::optional<PollOutcome> o = p.run->poll(u.polls);
            if (!o)
                return false; // interrupted
            ++exchanges_;
            lastModbus_ = u.cfg.modbus;
            lineChanged_ = false;
            const bool pageTrusted = o->r.received > 0 && !o->findings.untrusted();
            if (pageTrusted && u.needClasses) {
                // The sensor classes from the program: after the first
                // answer, and after the unit comes back (it may have been
                // reprogrammed meanwhile); this answer decoded with them.
                ++programReads_;
                lineChanged_ = true;
                if (p.kind->refresh()) {
                    u.needClasses = false;
                    for (PagePoll& other : u.pages)
                        if (&other != &p)
                            other.kind->takeClasses(p.kind->sensorClasses());
                }
                o->findings = p.kind->show(u.polls, o->r, o->when);
            }
            // After an answer that was not whole the line may still carry
            // the rest of it.
            unsettled_ = !pageTrusted;
            trusted = trusted || pageTrusted;
            // "online" goes before the poll that brought it: a consumer
            // sees the unit online before its first values.
            if (pageTrusted)
                status(u, true);
            deliver(u, p, *o, pageTrusted);
        }
        ++u.polls;
        status(u, trusted);
        schedule(u, started, lateUs);
        return true;
    }

    // The rest of an answer cut short would meet the next request (on
    // RS-485, a collision) or come in the next unit's answer, and an
    // unanswered poll leaves its read going (until its total time-out, as
    // the port's reads do), which would take the start of the next answer.
    // So what comes is read and dropped until the line has been quiet for a
    // while (2 s at the most: a line may carry noise); the next exchange
    // installs its time-outs again.
    void awaitQuietLine(Session& s)
    {
        unsettled_ = false;
        if (!s.port)
            return;
        lineChanged_ = true;
        constexpr uint32_t kAtOnce = 0xFFFFFFFF; // the read ends at once with what waits
        s.port->setTimeouts(CommTimeouts{kAtOnce, 0, 0, 0, 0});
        const int64_t quietMs = 50 + cfg_.options.latencyMs.value_or(0);
        const int64_t until = clock_.nowUs() + 2'000'000;
        for (;;) {
            s.env.clock.sleepMs(quietMs);
            uint32_t n = 0;
            if (!s.port->startRead(scratch_.data(), scratch_.size()) || !s.port->result(n, false))
                return;
            if (n == 0 || clock_.nowUs() >= until)
                return;
        }
    }

    void deliver(UnitState& u, PagePoll& p, const PollOutcome& o, bool trusted)
    {
        const std::optional<PollSample> sample = p.kind->sample(o.r, o.when);
        if (!sample)
            return;
        if (publisher_) {
            // One time stamp for all of a poll: the one its CSV row has.
            const std::string time = isoLocalTime(o.when, o.whenMs);
            const auto classes = p.kind->sensorClasses();
            publisher_->publish(u.topic + "/poll", pollJson(*sample, time, p.page, trusted, classes), false);
            for (const ChannelSample& c : sample->channels)
                if (c.value)
                    publisher_->publish(u.topic + "/ch/" + std::to_string(c.ch), c.cell, true);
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
            log_.line("unit " + u.topic + ": cannot write " + u.csv->path().string() + ": " + u.csv->error());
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
        if (!*now)
            u.needClasses = true;
        log_.line("unit " + u.topic + (*now ? " online" : " offline: no trusted answer in " +
                                                             std::to_string(kOfflineAfter) + " polls"));
        if (publisher_)
            publisher_->publish(u.topic + "/status", *now ? "online" : "offline", true);
    }

    // The next poll a period after this one began.  A poll that began late
    // (the line was busy with the other units) keeps the period from when it
    // began, so that the polls do not crowd to catch up.  Late three times in
    // a row with no program read in between, the line has no time for the
    // period: told once per unit, with the period achieved.
    void schedule(UnitState& u, int64_t started, int64_t lateUs)
    {
        const int64_t periodUs = std::llround(u.cfg.periodS * 1e6);
        u.dueUs = started + periodUs;
        if (u.readsSeen != programReads_) {
            // A program read on the line since: this poll's lateness is the
            // start-up's (or a comeback's), not the line's load.
            u.readsSeen = programReads_;
            u.lateInARow = 0;
            u.starts.assign(1, started);
            return;
        }
        const bool late = lateUs > std::max<int64_t>(100000, periodUs / 20);
        u.lateInARow = late ? u.lateInARow + 1 : 0;
        u.starts.push_back(started);
        if (u.starts.size() > size_t(kSlipPolls) + 1)
            u.starts.erase(u.starts.begin());
        if (u.slipTold || u.lateInARow < kSlipPolls)
            return;
        u.slipTold = true;
        const double achieved = double(u.starts.back() - u.starts.front()) / 1e6 / double(u.starts.size() - 1);
        char text[200];
        std::snprintf(text, sizeof text,
                      "unit %s: the line has no time for a period of %.1f s; the polls slip (every %.1f s)",
                      u.topic.c_str(), u.cfg.periodS, achieved);
        log_.line(text);
    }

    const LineConfig& cfg_;
    const MonitorConfig& all_;
    LogSink& log_;
    MonitorPublisher* publisher_;
    PrefixBuf errBuf_;
    std::ostream err_;
    NullBuf nullBuf_;
    std::ostream out_;
    CliEnv env_;
    Clock& clock_;
    Options opt_;
    std::vector<UnitState> units_;
    long long exchanges_ = 0;
    long long programReads_ = 0;
    bool unsettled_ = false;   // the last answer was not whole
    bool lineChanged_ = false; // the time-outs are not the last poll's
    bool lastModbus_ = false;  // the protocol of the last poll
    std::array<uint8_t, 4096> scratch_{};
};

} // namespace

std::string isoLocalTime(const DateTime& t, int ms)
{
    // The zone's offset at that local time (summer time included).
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    std::mktime(&tm);
    const long off = tm.tm_gmtoff / 60;
    char out[64];
    std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, ms, off < 0 ? '-' : '+', std::labs(off) / 60, std::labs(off) % 60);
    return out;
}

MonitorRunFigures runMonitor(const MonitorConfig& config, CliEnv& env, MonitorPublisher* publisher,
                             const std::function<MonitorLine(size_t)>& lineEnv)
{
    LogSink log(env.err);
    std::vector<std::unique_ptr<LineMonitor>> lines;
    for (size_t i = 0; i < config.lines.size(); ++i) {
        const MonitorLine line = lineEnv ? lineEnv(i) : MonitorLine{env.ports, env.clock, {}};
        lines.push_back(std::make_unique<LineMonitor>(config.lines[i], config, env, line, log, publisher));
    }
    log.line("monitoring " + std::to_string(config.lines.size()) +
             (config.lines.size() == 1 ? " line" : " lines"));
    std::vector<std::thread> threads;
    for (auto& l : lines)
        threads.emplace_back([&l] { l->run(); });
    for (std::thread& t : threads)
        t.join();
    MonitorRunFigures f;
    for (const auto& l : lines)
        f.polls += l->polls();
    return f;
}

int cmdMonitor(Session& s)
{
    LogSink log(s.env.err);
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
    std::unique_ptr<MqttPublisher> mqtt;
    if (config->mqtt) {
        mqtt = std::make_unique<MqttPublisher>(*config->mqtt, [&log](const std::string& t) { log.line(t); });
        if (!mqtt->started()) {
            s.error(mqtt->error());
            return ExitUsage;
        }
    }
    runMonitor(*config, s.env, mqtt.get());
    if (mqtt)
        mqtt->finish(500);
    log.line("stopped");
    return ExitOk;
}

} // namespace korlin::cli
