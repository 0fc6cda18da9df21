// The settings file KOVEXFuel.INI: reading and writing single keys, and the road it names.
#pragma once

#include <cstdint>
#include <string>

// The open settings file: named by its full path, fixed once by LoadSettings. Nothing of the file's
// content is held here; every read goes to the file and every write is in the file at once.
struct SettingsFile {
    std::string path;
};
extern SettingsFile settingsFile;

constexpr const char* kSettingsFileName = "KOVEXFuel.INI";
// The folder of aircraft profiles, beside the settings file.
constexpr const char* kAircraftFolderName = "aircraft";

// [ALERTS] RESERVE: minutes, 45 where absent; a value beyond 0 .. kMostReserveMinutes is taken as the
// nearer end.
constexpr std::int32_t kDefaultReserveMinutes = 45;
constexpr std::int32_t kMostReserveMinutes = 600;

// What the [LAN] section says of the panel's road: the network road to server:port when USELAN is Y
// and both are set, the FSUIPC road otherwise. server and port are kept trimmed as read either way.
struct RoadSettings {
    bool useLan = false;
    std::string server;
    std::string port;
};

// The road settings of the file at path, read as the panel reads them at its start. Throws
// KovexError for a file the panel cannot use; a missing or unreadable one gives the defaults.
RoadSettings ReadRoadSettings(const std::string& path);

// One key as text by the profile-file rules; def when absent (also before LoadSettings).
std::string ReadSettingText(const char* section, const char* key, const char* def);

// One key read, trimmed and converted by TextToInt32. Throws KovexError.
std::int32_t ReadSettingInt(const char* section, const char* key, const char* def);

// Writes value as decimal text; throws KovexError "Unable to write to <path>" if refused.
void WriteSettingInt(const char* section, const char* key, std::int32_t value);

const std::string& SettingsFilePath();
// The folder "aircraft" beside the settings file.
std::string AircraftProfileDir();
