// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Publication to an MQTT broker (libmosquitto) for the monitor.  Messages
// are queued in order and handed to the broker from a thread of the
// library's own, so a line never waits for the broker: while it cannot be
// reached the queue keeps up to a bound of messages (then the oldest go, told
// once in the log), and they are delivered after the connection is back.  The
// session is persistent and the messages QoS 1 by default, so what the
// library has handed over but the broker has not confirmed is sent again
// after a reconnection.  The monitor's own status topic is "online" while it
// runs, with "offline" as its last will, both retained.
#include "Monitor.h"
#include "MonitorConfig.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

struct mosquitto;

namespace korlin::cli {

class MqttPublisher final : public MonitorPublisher {
public:
    using Log = std::function<void(const std::string&)>;
    // Starts connecting (it goes on in the background); false and why in
    // error when the library cannot start at all.
    MqttPublisher(const MqttConfig& config, Log log);
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    bool started() const { return mosq_ != nullptr; }
    const std::string& error() const { return error_; }

    // Queues a message (topic under the configured prefix: "a/5/poll").
    void publish(const std::string& subtopic, const std::string& payload, bool retain) override;
    // Tells the broker the monitor is going ("offline", retained), waits up
    // to timeoutMs for the queue to drain, and disconnects.
    void finish(int timeoutMs);

    // Messages waiting to be handed over; dropped ones since the start.
    size_t queued() const;
    size_t dropped() const;

    static constexpr size_t kQueueLimit = 100000;

private:
    struct Message {
        std::string topic, payload;
        bool retain = false;
    };
    void pump();
    void onConnect(int rc);
    void onDisconnect(int rc);
    static void connectCallback(mosquitto*, void* self, int rc);
    static void disconnectCallback(mosquitto*, void* self, int rc);
    static void publishCallback(mosquitto*, void* self, int mid);

    MqttConfig config_;
    Log log_;
    mosquitto* mosq_ = nullptr;
    std::string error_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<Message> queue_;
    size_t dropped_ = 0;
    bool droppedTold_ = false;
    bool connected_ = false;
    bool everConnected_ = false;
    std::atomic<bool> unreachableTold_{false}; // once per outage
    size_t inflight_ = 0; // handed to the library, not yet confirmed
};

} // namespace korlin::cli
