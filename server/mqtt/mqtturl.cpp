// Parsing of the broker's URL, strict so that a typing error is told at start rather than retried for ever.
#include "server/mqtt/mqtturl.h"

#include <fstream>

#include "base/textconversions.h"
#include "platform/netaddrs.h"

namespace {

bool HostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

}  // namespace

bool ParseMqttUrlReason(const std::string& url, MqttAddress& address, std::string& reason) {
    MqttAddress parsed;
    std::string rest;
    if (url.rfind("mqtt://", 0) == 0) {
        rest = url.substr(7);
    } else if (url.rfind("mqtts://", 0) == 0) {
        rest = url.substr(8);
        parsed.tls = true;
        parsed.port = 8883;
    } else {
        reason = "not an MQTT URL (mqtt://[user[:password]@]host[:port] or mqtts://...)";
        return false;
    }
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    const std::size_t at = rest.rfind('@');
    if (at != std::string::npos) {
        const std::string login = rest.substr(0, at);
        const std::size_t colon = login.find(':');
        parsed.passwordInUrl = colon != std::string::npos;
        if (!PercentDecoded(login.substr(0, colon), false, parsed.user) ||
            (colon != std::string::npos && !PercentDecoded(login.substr(colon + 1), false, parsed.password))) {
            reason = "a login with a bad %-escape";
            return false;
        }
        if (parsed.user.empty()) {
            reason = "an empty user name";
            return false;
        }
        rest.erase(0, at + 1);
    }
    bool hostOk = false;
    std::size_t colon = std::string::npos;
    if (!rest.empty() && rest[0] == '[') {
        // An IPv6 address, bracketed so that its colons are not taken for the port's.
        const std::size_t close = rest.find(']');
        if (close != std::string::npos) {
            parsed.host = rest.substr(1, close - 1);
            hostOk = plat::IsIpv6AddressText(parsed.host) && (close + 1 == rest.size() || rest[close + 1] == ':');
            colon = close + 1 < rest.size() ? close + 1 : std::string::npos;
        }
    } else {
        colon = rest.find(':');
        parsed.host = rest.substr(0, colon);
        hostOk = !parsed.host.empty();
        for (char c : parsed.host) hostOk = hostOk && HostChar(c);
    }
    if (!hostOk) {
        reason = "no usable broker host name (a name, an IPv4 address or an IPv6 address in brackets)";
        return false;
    }
    if (colon != std::string::npos) {
        const std::string port = rest.substr(colon + 1);
        unsigned long value = 0;
        bool portOk = !port.empty() && port.size() <= 5;
        for (char c : port) {
            portOk = portOk && c >= '0' && c <= '9';
            if (portOk) value = value * 10 + static_cast<unsigned long>(c - '0');
        }
        if (!portOk || value == 0 || value > 65535) {
            reason = "a bad broker port";
            return false;
        }
        parsed.port = static_cast<std::uint16_t>(value);
    }
    address = parsed;
    return true;
}

bool ParseMqttUrl(const std::string& url, MqttAddress& address, std::string& error) {
    if (ParseMqttUrlReason(url, address, error)) return true;
    error += " in " + MqttUrlForMessages(url);
    return false;
}

std::string MqttUrlForMessages(const std::string& url) {
    // Split as the parser splits: the login ends at the last '@', its password begins after its
    // first ':'. Where the text goes on past the URL, more than the password may go, never less.
    const std::size_t scheme = url.find("://");
    const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const std::size_t at = url.rfind('@');
    if (at == std::string::npos || at < start) return url;
    const std::size_t colon = url.find(':', start);
    if (colon == std::string::npos || colon > at) return url;
    return url.substr(0, colon + 1) + "***" + url.substr(at);
}

std::string MqttWhere(const MqttAddress& address) {
    const bool v6 = address.host.find(':') != std::string::npos;
    return (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

bool IsTopicLevel(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (c == '/' || c == '+' || c == '#' || c < 0x20 || c == 0x7f) return false;
    return true;
}

std::string TopicLevelOf(const std::string& name) {
    std::string level;
    for (unsigned char c : name)
        level += (c == '/' || c == '+' || c == '#' || c <= 0x20 || c == 0x7f) ? '_' : static_cast<char>(c);
    return level.empty() ? "kovexfuel" : level;
}

std::string ThisMachineStation() {
    // A file read keeps OS headers out of here; elsewhere than Linux it is not there, and the name
    // is the default one.
    std::ifstream in("/proc/sys/kernel/hostname");
    std::string name;
    std::getline(in, name);
    return TopicLevelOf(name);
}
