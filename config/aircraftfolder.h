// The folder of aircraft profiles beside the settings file, read whole: every *.ini in the order of the
// names, each file left out or never used said in one line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/aircraftprofile.h"

// The most of the folder's profiles read, in bytes, in the order of their names: a thousand of the
// largest a profile may be. The files past it are left out and said so.
constexpr std::size_t kMostAircraftFolderBytes = 1000 * kMaxAircraftProfileBytes;
// The most entries of the folder looked at, of any name; a folder of more is not what a pilot keeps.
constexpr std::size_t kMostAircraftFolderEntries = 100000;

struct AircraftFolder {
    // The profiles to use, in the order of their files' names (the first of equal matches wins).
    std::vector<AircraftProfile> profiles;
    // One line for each file not used, or not used for some aircraft, and one for those left out:
    // "profile FILE:LINE: why: not used". Names are as found: print them escaped.
    std::vector<std::string> notes;
};

// The folder's *.ini files (any case) as they are now; a folder that is not there has none.
AircraftFolder ReadAircraftFolder(const std::string& dir);

// The folder's *.ini entries with their kinds, sizes and times of change, as one text: the same text
// means the same files, so the folder need not be read again.
std::string AircraftFolderListing(const std::string& dir);
