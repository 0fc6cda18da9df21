// A frame compares the aircraft's names and a pointer; the profiles are matched only when either changed.
#include "shell/panellimits.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "base/printable.h"

bool PanelLimits::Follow(const AircraftName& name) {
    std::shared_ptr<const ProfileSnapshot> latest = watch_.Latest();
    const bool newRead = latest != folder_;
    if (started_ && name == name_ && !newRead) return false;
    if (started_ && name != name_) watch_.LookNow();  // a profile written just now is not a turn late
    started_ = true;
    name_ = name;
    if (newRead) {
        folder_ = std::move(latest);
        for (const std::string& note : folder_->folder.notes)
            std::fprintf(stderr, "KOVEXFuel: aircraft %s\n", PrintableBytes(note).c_str());
    }
    static const std::vector<AircraftProfile> none;
    const AircraftProfile* profile = name.Empty() ? nullptr : BestProfile(folder_ ? folder_->folder.profiles : none, name);
    const EngineLimits limits = LimitsWithProfile(profile);
    // The names are AircraftText already: printable, valid UTF-8.
    std::string line;
    if (profile) {
        const std::string label = AircraftLabel(name);
        line = "KOVEXFuel: aircraft " + (label.empty() ? std::string("without a name") : label);
        if (!name.tail.empty()) line += " (" + name.tail + ")";
        const std::string file = std::filesystem::path(profile->file).filename().string();
        line += ": limits from the profile " + PrintableBytes(file);
    } else if (!said_.empty()) {
        line = "KOVEXFuel: limits as printed";
    }
    if (line != said_ && !line.empty()) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    if (!line.empty()) said_ = line;
    const bool changed = limits != limits_;
    limits_ = limits;
    return changed;
}
