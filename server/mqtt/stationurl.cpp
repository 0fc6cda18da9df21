// The station's address as one argument: the broker's URL with the station as its path.
#include "server/mqtt/subscriber.h"

bool ParseMqttStationUrl(const std::string& text, MqttAddress& broker, std::string& station, std::string& error) {
    // Messages name the whole text without its password: a '/' in an unescaped password would put
    // part of it into what is taken for the broker or the station.
    const std::string shown = MqttUrlForMessages(text);
    const std::size_t scheme = text.find("://");
    const std::size_t slash = text.rfind('/');
    if (scheme == std::string::npos || slash < scheme + 3 || slash + 1 >= text.size()) {
        error = "no station after the broker's URL (mqtt://[user[:password]@]host[:port]/STATION): " + shown;
        return false;
    }
    const std::string name = text.substr(slash + 1);
    if (!IsTopicLevel(name)) {
        error = "not a usable station name (one topic level: no '/', '+', '#' or control characters) in " + shown;
        return false;
    }
    if (!ParseMqttUrlReason(text.substr(0, slash), broker, error)) {
        error += " in " + shown;
        return false;
    }
    station = name;
    return true;
}
