// SPDX-License-Identifier: GPL-3.0-or-later
#include "MqttPublisher.h"

#include <mosquitto.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace korlin::cli {

namespace {

// Messages handed to the library and not yet confirmed, at the most.
constexpr size_t kInflight = 200;

// Initialises the mosquitto library when built and cleans it up when destroyed.
struct LibraryInit {
    LibraryInit() { mosquitto_lib_init(); }
    ~LibraryInit() { mosquitto_lib_cleanup(); }
};

// With topic "korlin" and client id "bench-1": "korlin/monitor/bench-1/status", the same topic
// finish publishes "offline" to under the prefix.
std::string monitorStatusTopic(const MqttConfig& c) { return c.topic + "/monitor/" + c.clientId + "/status"; }

} // namespace

MqttPublisher::MqttPublisher(const MqttConfig& config, Log log) : config_(config), log_(std::move(log))
{
    // A function-local static: built once, by the first publisher, and destroyed at program exit.
    static LibraryInit init;
    // clean_session false keeps the broker session across reconnections; this is the user data
    // each static callback casts back.
    mosq_ = mosquitto_new(config_.clientId.c_str(), false, this); // a persistent session
    if (!mosq_) {
        error_ = "MQTT: the client library did not start";
        return;
    }
    if (!config_.username.empty())
        mosquitto_username_pw_set(mosq_, config_.username.c_str(),
                                  config_.password.empty() ? nullptr : config_.password.c_str());
    const std::string will = monitorStatusTopic(config_);
    // The broker publishes this retained "offline" (7 bytes) only if the connection ends without a
    // clean disconnect.
    mosquitto_will_set(mosq_, will.c_str(), 7, "offline", config_.qos, true);
    mosquitto_connect_callback_set(mosq_, &MqttPublisher::connectCallback);
    mosquitto_disconnect_callback_set(mosq_, &MqttPublisher::disconnectCallback);
    mosquitto_publish_callback_set(mosq_, &MqttPublisher::publishCallback);
    // Retries wait 1 s, growing exponentially up to 5 s.
    mosquitto_reconnect_delay_set(mosq_, 1, 5, true); // a broker back is found within 5 s
    // Online before anything else, whenever the connection comes.
    queue_.push_back({will, "online", true});
    // Keepalive 30 s. A failed start is only logged: the network thread keeps retrying and
    // messages queue meanwhile.
    const int rc = mosquitto_connect_async(mosq_, config_.host.c_str(), config_.port, 30);
    if (rc != MOSQ_ERR_SUCCESS) {
        // Stops onDisconnect from logging the unreachable broker a second time.
        unreachableTold_ = true;
        log_("MQTT: " + config_.host + ":" + std::to_string(config_.port) + " cannot be reached: " +
             (rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc)) +
             "; trying again, the messages are kept meanwhile");
    }
    // With mosq_ null, pump, finish and the destructor leave the library alone, and published
    // messages only queue.
    if (mosquitto_loop_start(mosq_) != MOSQ_ERR_SUCCESS) {
        error_ = "MQTT: the client's network thread did not start";
        mosquitto_destroy(mosq_);
        mosq_ = nullptr;
    }
}

MqttPublisher::~MqttPublisher()
{
    if (!mosq_)
        return;
    // A clean disconnect, so the broker does not also send the will.
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, true);
    mosquitto_destroy(mosq_);
}

void MqttPublisher::publish(const std::string& subtopic, const std::string& payload, bool retain)
{
    {
        std::lock_guard lock(m_);
        // A full queue drops its oldest message to take the new one, counting each drop and
        // logging only the first until the next connection.
        if (queue_.size() >= kQueueLimit) {
            queue_.pop_front();
            ++dropped_;
            if (!droppedTold_) {
                droppedTold_ = true;
                log_("MQTT: the broker has not taken " + std::to_string(kQueueLimit) +
                     " messages; the oldest are dropped from now on");
            }
        }
        queue_.push_back({config_.topic + "/" + subtopic, payload, retain});
    }
    // Called outside the lock, as pump takes the lock itself.
    pump();
}

// Hands queued messages to the library while connected, in order, a bounded
// number unconfirmed at a time.  The lock is not held across the library's
// call: it may call back on this thread.
void MqttPublisher::pump()
{
    for (;;) {
        Message msg;
        {
            std::lock_guard lock(m_);
            // Stops while disconnected, when nothing is queued, or with 200 messages unconfirmed.
            if (!mosq_ || !connected_ || queue_.empty() || inflight_ >= kInflight)
                return;
            msg = std::move(queue_.front());
            queue_.pop_front();
            // Only QoS 1 and 2 are counted, as only they are confirmed.
            inflight_ += config_.qos > 0;
        }
        const int rc = mosquitto_publish(mosq_, nullptr, msg.topic.c_str(), int(msg.payload.size()),
                                         msg.payload.data(), config_.qos, msg.retain);
        if (rc != MOSQ_ERR_SUCCESS) {
            std::lock_guard lock(m_);
            // A failed hand-over leaves the message at the front, so order is kept.
            queue_.push_front(std::move(msg)); // kept, in its place, for the next connection
            inflight_ -= config_.qos > 0;
            return;
        }
    }
}

void MqttPublisher::connectCallback(mosquitto*, void* self, int rc) { static_cast<MqttPublisher*>(self)->onConnect(rc); }
void MqttPublisher::disconnectCallback(mosquitto*, void* self, int rc)
{
    static_cast<MqttPublisher*>(self)->onDisconnect(rc);
}
// Runs on the library's network thread for each confirmed message.
void MqttPublisher::publishCallback(mosquitto*, void* self, int)
{
    auto* p = static_cast<MqttPublisher*>(self);
    {
        std::lock_guard lock(p->m_);
        // The count can already be zero after a reconnection reset or for an uncounted QoS 0
        // message.
        if (p->inflight_ > 0)
            --p->inflight_;
    }
    p->cv_.notify_all();
    // A confirmation frees a slot, so more of the queue can go.
    p->pump();
}

void MqttPublisher::onConnect(int rc)
{
    // A refusal by the broker leaves connected_ false, so nothing is handed over.
    if (rc != 0) {
        log_("MQTT: " + config_.host + ":" + std::to_string(config_.port) + " refused the connection: " +
             mosquitto_connack_string(rc));
        return;
    }
    size_t waiting = 0;
    {
        std::lock_guard lock(m_);
        connected_ = true;
        unreachableTold_ = false;
        inflight_ = 0; // what was unconfirmed the library sends again itself
        waiting = queue_.size();
        // The first connection already has "online" at the front from the constructor; later ones
        // put a fresh one ahead of the backlog. waiting is counted before that.
        if (everConnected_)
            queue_.push_front({monitorStatusTopic(config_), "online", true});
        everConnected_ = true;
        if (droppedTold_) {
            droppedTold_ = false; // told again at the next outage that overflows
            log_("MQTT: " + std::to_string(dropped_) + " messages dropped so far while the broker could not be reached");
        }
    }
    log_("MQTT: connected to " + config_.host + ":" + std::to_string(config_.port) +
         (waiting ? "; " + std::to_string(waiting) + " messages to deliver" : std::string()));
    pump();
}

void MqttPublisher::onDisconnect(int rc)
{
    bool was = false;
    {
        std::lock_guard lock(m_);
        // Tells a lost connection apart from a failed attempt to connect.
        was = connected_;
        connected_ = false;
    }
    // Wakes finish, whose wait also ends on disconnection.
    cv_.notify_all();
    if (was && rc != 0) {
        log_("MQTT: the connection to " + config_.host + ":" + std::to_string(config_.port) +
             " was lost; the messages are kept until it is back");
        unreachableTold_ = true;
    } else if (!was && !unreachableTold_) {
        unreachableTold_ = true;
        log_("MQTT: " + config_.host + ":" + std::to_string(config_.port) +
             " cannot be reached; trying again, the messages are kept meanwhile");
    }
}

void MqttPublisher::finish(int timeoutMs)
{
    if (!mosq_)
        return;
    publish("monitor/" + config_.clientId + "/status", "offline", true);
    std::unique_lock lock(m_);
    // Ends after timeoutMs, on disconnection, or once the queue is empty and nothing is
    // unconfirmed.
    cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
        return !connected_ || (queue_.empty() && inflight_ == 0);
    });
    if (!queue_.empty() || inflight_ > 0)
        log_("MQTT: " + std::to_string(queue_.size() + inflight_) + " messages not delivered at the end");
}

size_t MqttPublisher::queued() const
{
    // Taken under the lock, as the network thread changes the queue in its callbacks.
    std::lock_guard lock(m_);
    return queue_.size();
}

size_t MqttPublisher::dropped() const
{
    std::lock_guard lock(m_);
    return dropped_;
}

} // namespace korlin::cli
