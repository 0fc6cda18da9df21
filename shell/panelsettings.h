// The panel's settings, read from KOVEXFuel.INI into the shell's state.
#pragma once

// Fixes settingsFile to the current directory's KOVEXFuel.INI and fills useLan, serverAddress,
// serverPort, the window geometry, borderless, lightingLevel, alertSound and fuelReserveMinutes from
// it. Throws KovexError for a bad number.
void LoadSettings();

// Reloads windowX, windowY, windowWidth and windowHeight from the file. Throws KovexError.
void ReadWindowGeometry();
