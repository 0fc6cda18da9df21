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
// backslash "\\"), and the text is cut at kAircraftNameBytes without splitting a character or an escape.
std::string AircraftText(const char* bytes, std::size_t size);
inline std::string AircraftText(const std::string& bytes) { return AircraftText(bytes.data(), bytes.size()); }
// A name passed on from one program to the next (an MQTT state): as AircraftText makes it, except that a
// backslash stays one, so a name already made so keeps its escapes as they are instead of doubling them
// at each hop.
std::string AircraftTextOnce(const std::string& text);
