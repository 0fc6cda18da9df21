// Where the MQTT publisher connects: the broker's URL taken apart, and topic-level names.
#pragma once

#include <cstdint>
#include <string>

struct MqttAddress {
    bool tls = false;      // mqtts://, checked against the system's CA certificates
    std::string host;      // a name, an IPv4 address, or an IPv6 address without its brackets
    std::uint16_t port = 1883;  // 1883, or 8883 with TLS, unless the URL names one
    std::string user;      // empty: no login
    std::string password;
    bool passwordInUrl = false;  // "user:password@": neither a password file nor the environment is asked
};

// Takes mqtt://[user[:password]@]host[:port] or mqtts://...; user and password may use %XX escapes;
// host may be an IPv6 address in brackets ([fd00::5]). False with the reason in error for anything
// else; the reason shows the URL without its password.
bool ParseMqttUrl(const std::string& url, MqttAddress& address, std::string& error);
// The reason alone, for callers that name a longer text holding the URL themselves.
bool ParseMqttUrlReason(const std::string& url, MqttAddress& address, std::string& reason);
// url as it may be printed: the password of its login, if any, replaced by "***". Also any text
// whose login would be taken for one (no "://", a station after it).
std::string MqttUrlForMessages(const std::string& url);
// "HOST:PORT" for log lines, an IPv6 address in brackets.
std::string MqttWhere(const MqttAddress& address);
// Whether name can stand as one topic level: not empty, no '/', '+', '#' or control characters.
bool IsTopicLevel(const std::string& name);
// name with every character a topic level cannot hold replaced by '_'; "kovexfuel" when empty.
std::string TopicLevelOf(const std::string& name);
// The station's name when none is given: this machine's name as the kernel has it, as a topic level.
std::string ThisMachineStation();
