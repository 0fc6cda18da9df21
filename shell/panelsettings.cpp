// The panel's settings, read from KOVEXFuel.INI into the shell's state.
#include "shell/panelsettings.h"

#include "base/textconversions.h"
#include "platform/files.h"
#include "config/lightingsteps.h"
#include "config/settings.h"
#include "shell/shellstate.h"

void ReadWindowGeometry() {
    windowX = ReadSettingInt("WINDOW", "X", "0");
    windowY = ReadSettingInt("WINDOW", "Y", "0");
    windowWidth = ReadSettingInt("WINSIZE", "WIDTH", "400");
    windowHeight = ReadSettingInt("WINSIZE", "HEIGHT", "400");
}

void LoadSettings() {
    serverAddress.clear();
    serverPort.clear();
    windowX = 0;
    windowY = 0;
    useLan = false;

    settingsFile.path = plat::JoinPath(plat::CurrentDirectory(), kSettingsFileName);

    const RoadSettings road = ReadRoadSettings(settingsFile.path);
    useLan = road.useLan;
    serverAddress = road.server;
    serverPort = road.port;
    windowX = ReadSettingInt("WINDOW", "X", "0");
    windowY = ReadSettingInt("WINDOW", "Y", "0");
    ReadWindowGeometry();
    borderless = TrimBlanks(ReadSettingText("WINBORDER", "ACTIVE", "Y")) != "Y";
    // A level between the steps (edited by hand) is shown at the nearest step; the file keeps it
    // until a page key changes the level.
    lightingLevel = NearestLightingStep(ReadSettingInt("LIGHTING", "LEVEL", "100"));
    // Unlike the other Y keys, only N itself is no: a mistyped value must not silence an alarm.
    alertSound = TrimBlanks(ReadSettingText("ALERTS", "SOUND", "Y")) != "N";
    const std::int32_t reserve = ReadSettingInt("ALERTS", "RESERVE", std::to_string(kDefaultReserveMinutes).c_str());
    fuelReserveMinutes = reserve < 0 ? 0 : reserve > kMostReserveMinutes ? kMostReserveMinutes : reserve;
}
