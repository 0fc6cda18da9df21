// Aircraft profiles: a pilot's own file per aircraft giving its limits, parsed and matched to the aircraft
// flown. The format is INI-like; docs/engine-data.md, "Aircraft profiles", is its reference.
#pragma once

#include <string>
#include <vector>

#include "engine/aircraft.h"
#include "engine/limits.h"

struct AircraftProfile {
    std::string file;                 // where it was read, for messages
    std::vector<std::string> models;  // type designators or ATC models, matched whole, any case
    std::vector<std::string> titles;  // parts of the title, any case
    bool has[3] = {};                 // by Quantity: the profile gives that quantity's limits
    QuantityLimits limits[3] = {};
    double tanksKg = 0.0;  // the tanks' usable capacity, both sides together; 0 when not given
};

// The largest profile read; a pilot's file is a few hundred bytes.
constexpr std::size_t kMaxAircraftProfileBytes = 64 * 1024;

// Parses a profile's text (file names it in messages). False with "FILE:LINE: why" at the first bad line
// (or "FILE: why" for the whole), and then nothing of the file is to be used.
bool ParseAircraftProfile(const std::string& text, const std::string& file, AircraftProfile& out, std::string& why);

// How well a profile fits the aircraft: 2 for a type designator or ATC model given whole, 1 for a part of
// the title, 0 for none.
int ProfileMatch(const AircraftProfile& profile, const AircraftName& name);
// Of profiles, the one fitting best (the first of equals), or nullptr.
const AircraftProfile* BestProfile(const std::vector<AircraftProfile>& profiles, const AircraftName& name);
// The printed bands with the profile's own over them, each marked LimitsOrigin::Profile; the printed bands
// alone for none (nullptr).
EngineLimits LimitsWithProfile(const AircraftProfile* profile);
// A name as a flight's label gives it (a type designator, else a title), for matching a station's aircraft.
AircraftName NameFromLabel(const std::string& label);
