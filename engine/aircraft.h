// The aircraft flown, as the simulators name it, and its names made safe to show and store.
#pragma once

#include <cstddef>
#include <string>

struct AircraftName {
    std::string model;  // the type designator: X-Plane's acf_ICAO, FSUIPC's ATC model ("BE58")
    std::string tail;   // X-Plane's acf_tailnum, FSUIPC's ATC id ("N123AB")
    std::string title;  // X-Plane's acf_ui_name, FSUIPC's title, FlightGear's /sim/description
    std::string type;   // FSUIPC's ATC type ("Beech"), FlightGear's /sim/aircraft ("c172p")

    bool Empty() const { return model.empty() && tail.empty() && title.empty() && type.empty(); }
    bool operator==(const AircraftName& o) const {
        return model == o.model && tail == o.tail && title == o.title && type == o.type;
    }
    bool operator!=(const AircraftName& o) const { return !(*this == o); }
};

// The longest name kept, in bytes.
constexpr std::size_t kAircraftNameBytes = 64;

// How a flight names its aircraft: the type designator where there is one, else the title; "" when the
// source says nothing.
std::string AircraftLabel(const AircraftName& name);

// A name as a simulator gave it (up to its first NUL, trailing spaces dropped) made valid UTF-8 that is
// safe to print and show: control bytes, the backslash and bytes that are no UTF-8 are written "\xHH" (the
// backslash "\\"), and the text is cut at kAircraftNameBytes without splitting a character or an escape,
// spaces left at the cut dropped too. What it gives is a name's canonical form: AircraftTextOnce leaves it
// as it is.
std::string AircraftText(const char* bytes, std::size_t size);
inline std::string AircraftText(const std::string& bytes) { return AircraftText(bytes.data(), bytes.size()); }
// The bytes a name's escapes stand for: "\\" a backslash, "\xHH" (either case) its byte; any other
// backslash is one itself. AircraftBytes(AircraftText(b)) is b as far as AircraftText kept it. Inline, as a
// replay reads a recorded name with it without the rest of the engine.
inline std::string AircraftBytes(const std::string& text) {
    const auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            bytes += '\\';
            ++i;
        } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && hex(text[i + 2]) >= 0 &&
                   hex(text[i + 3]) >= 0) {
            bytes += static_cast<char>(hex(text[i + 2]) * 16 + hex(text[i + 3]));
            i += 3;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}
// A name passed on from one program to the next (an MQTT state, a recorded flight): its canonical form,
// AircraftText(AircraftBytes(text)). A name already in that form comes back unchanged, so every hop
// (the label, the state published, the state read by a following server, the recording) names the
// aircraft alike; anything else is made so.
std::string AircraftTextOnce(const std::string& text);
