// The limits the panel judges by: the profile from the folder beside the settings file that fits the
// aircraft its road names, else the bands the dials print. The dials stay as printed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/profilewatch.h"
#include "engine/aircraft.h"
#include "engine/limits.h"

class PanelLimits {
public:
    // Starts watching the folder; its first read comes from the watch's thread, not the caller's.
    explicit PanelLimits(std::string dir) : watch_(std::move(dir)) {}
    // Takes the aircraft the road names now and the folder's latest read (cheap when neither changed:
    // no file is touched). The folder is read again on a thread of its own whenever its files change, so
    // an edited profile applies within a second or two. A read's refused files are said on standard error
    // once, when it is taken; a change to or from a profile's limits in one line on standard output.
    // True when the limits in force changed.
    bool Follow(const AircraftName& name);
    const EngineLimits& Limits() const { return limits_; }
    // Reads of the folder done so far (0 before the first is done): one per change of its files.
    std::uint64_t FolderReads() const {
        const std::shared_ptr<const ProfileSnapshot> latest = watch_.Latest();
        return latest ? latest->read : 0;
    }

private:
    ProfileWatch watch_;
    std::shared_ptr<const ProfileSnapshot> folder_;  // the read in force
    bool started_ = false;
    AircraftName name_;
    EngineLimits limits_ = PrintedEngineLimits();
    std::string said_;  // the last line; none for the printed bands at start
};
