// Profiles are read whole when the aircraft changes; between changes a frame only compares names.
#include "config/aircraftfolder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

#include "base/printable.h"
#include "platform/files.h"

namespace {

constexpr std::size_t kMostProfiles = 1000;  // a folder of more is not what a pilot keeps

bool IsProfileName(std::string ext) {
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".ini";
}

}  // namespace

std::vector<AircraftProfile> ReadAircraftProfiles(const std::string& dir, std::vector<std::string>& refused) {
    std::vector<AircraftProfile> profiles;
    std::vector<std::string> files;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        try {
            if (IsProfileName(it->path().extension().string()) && files.size() < kMostProfiles)
                files.push_back(it->path().string());
        } catch (const std::exception&) {
            // a name the narrow encoding cannot hold (Windows) is no profile's
        }
    }
    std::sort(files.begin(), files.end());
    for (const std::string& path : files) {
        std::string text, why;
        const plat::ReadStatus status = plat::ReadWholeFile(path, text, kMaxAircraftProfileBytes);
        if (status == plat::ReadStatus::NotRegular || status == plat::ReadStatus::Missing) continue;
        AircraftProfile profile;
        if (status == plat::ReadStatus::Failed) {
            why = path + ": cannot be read";
        } else if (status == plat::ReadStatus::TooLarge) {
            why = path + ": larger than " + std::to_string(kMaxAircraftProfileBytes / 1024) + " KiB";
        } else if (ParseAircraftProfile(text, path, profile, why)) {
            profiles.push_back(std::move(profile));
            continue;
        }
        refused.push_back(why);
    }
    return profiles;
}

bool PanelLimits::Follow(const AircraftName& name) {
    if (started_ && name == name_) return false;
    started_ = true;
    name_ = name;
    std::vector<std::string> refused;
    const std::vector<AircraftProfile> profiles = name.Empty() ? std::vector<AircraftProfile>() : ReadAircraftProfiles(dir_, refused);
    for (const std::string& why : refused)
        std::fprintf(stderr, "KOVEXFuel: aircraft profile %s: not used\n", PrintableBytes(why).c_str());
    const AircraftProfile* profile = BestProfile(profiles, name);
    EngineLimits limits = PrintedEngineLimits();
    for (int q = 0; profile && q < 3; ++q) {
        if (!profile->has[q]) continue;
        limits.quantity[q] = profile->limits[q];
        limits.origin[q] = LimitsOrigin::Profile;
    }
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
