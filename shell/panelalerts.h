// The panel calling its pilot: each reading judged by the engine's judge against the limits for the
// aircraft flown, and the call's tone on the system's sound output until acknowledged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/judge.h"
#include "engine/reading.h"
#include "shell/panellimits.h"
#include "shell/pilotcall.h"

class PanelAlerts {
public:
    // sound: [ALERTS] SOUND; reserveMinutes: [ALERTS] RESERVE, for the low-fuel caution; profileDir: where
    // the aircraft profiles are.
    PanelAlerts(bool sound, double reserveMinutes, std::string profileDir);
    // One reading at t (seconds on a steady clock). While the road is not live nothing is judged, and what
    // counted ends: zeros from no simulator say nothing of the engines. aircraft: as the road names it; a
    // change of the limits in force starts the judge afresh.
    void Step(double t, const EngineReading& reading, bool live, const AircraftName& aircraft);
    // The acknowledging key: the tone stops, and nothing counting now calls again.
    void Acknowledge();
    const EngineLimits& Limits() const { return limits_.Limits(); }
    // Reads of the profiles' folder so far, off the caller's thread: one per change of its files.
    std::uint64_t ProfileReads() const { return limits_.FolderReads(); }
    std::vector<Exceedance> Active() const { return judge_.Active(); }
    bool Calling() const { return call_.Calling(); }

private:
    // A judge for the limits in force, with nothing counting yet.
    ExceedanceJudge NewJudge() const;
    void Sound(Call call);

    PanelLimits limits_;
    ExceedanceJudge judge_;
    PilotCall call_;
    bool sound_;
    double reserveMinutes_;
    bool judged_ = false;  // the judge has readings since it was made
};
