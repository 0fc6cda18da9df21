// The settings file KOVEXFuel.INI read and written key by key through the profile-file rules.
#include "config/settings.h"

#include <filesystem>

#include "base/errors.h"
#include "base/textconversions.h"
#include "platform/files.h"
#include "config/profile_file.h"

SettingsFile settingsFile;

namespace {

std::string Text(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

std::string ReadTextIn(const std::string& path, const char* section, const char* key, const char* def) {
    ProfileFileState state = ProfileFileState::Usable;
    std::string value = ReadProfileString(path, Text(section), Text(key), Text(def), state);
    if (state == ProfileFileState::NotRegularFile)
        throw KovexError(FormatText("Unable to read %s: it is not a regular file", path.c_str()));
    if (state == ProfileFileState::TooLarge)
        throw KovexError(FormatText("Unable to read %s: it is larger than %d MiB", path.c_str(),
                                    static_cast<int>(kMaxProfileFileBytes / (1024 * 1024))));
    return value;
}

}  // namespace

const std::string& SettingsFilePath() { return settingsFile.path; }

std::string AircraftProfileDir() {
    const std::string folder = settingsFile.path.empty() ? plat::CurrentDirectory()
                                                         : std::filesystem::path(settingsFile.path).parent_path().string();
    return plat::JoinPath(folder, kAircraftFolderName);
}

std::string ReadSettingText(const char* section, const char* key, const char* def) {
    return ReadTextIn(settingsFile.path, section, key, def);
}

RoadSettings ReadRoadSettings(const std::string& path) {
    RoadSettings road;
    const bool wanted = TrimBlanks(ReadTextIn(path, "LAN", "USELAN", "")) == "Y";
    road.server = TrimBlanks(ReadTextIn(path, "LAN", "KOVEXSERVER", ""));
    road.port = TrimBlanks(ReadTextIn(path, "LAN", "KOVEXPORT", ""));
    road.useLan = wanted && !road.server.empty() && !road.port.empty();
    return road;
}

std::int32_t ReadSettingInt(const char* section, const char* key, const char* def) {
    return TextToInt32(TrimBlanks(ReadSettingText(section, key, def)));
}

void WriteSettingInt(const char* section, const char* key, std::int32_t value) {
    if (!WriteProfileString(settingsFile.path, Text(section), Text(key), std::to_string(value))) {
        throw KovexError(FormatText("Unable to write to %s", settingsFile.path.c_str()));
    }
}
