// The aircraft profiles beside the settings file, and the limits the panel judges by: the profile that
// fits the aircraft its road names, else the bands the dials print. The dials stay as printed.
#pragma once

#include <string>
#include <vector>

#include "engine/aircraft.h"
#include "engine/aircraftprofile.h"
#include "engine/limits.h"

// The folder's profiles (its *.ini files, any case, in the order of their names, at most 1000). Those that
// cannot be used are added to refused, each as "FILE:LINE: why" (or "FILE: why"), and left out. A folder
// that is not there has none.
std::vector<AircraftProfile> ReadAircraftProfiles(const std::string& dir, std::vector<std::string>& refused);

class PanelLimits {
public:
    explicit PanelLimits(std::string dir) : dir_(std::move(dir)) {}
    // Takes the aircraft the road names now (cheap when it is the same); the folder is read again when the
    // aircraft changes, so a profile written meanwhile applies to the next aircraft loaded. Profiles refused
    // are said on standard error; a change to or from a profile's limits in one line on standard output.
    // True when the limits in force changed.
    bool Follow(const AircraftName& name);
    const EngineLimits& Limits() const { return limits_; }

private:
    std::string dir_;
    bool started_ = false;
    AircraftName name_;
    EngineLimits limits_ = PrintedEngineLimits();
    std::string said_;  // the last line; none for the printed bands at start
};
