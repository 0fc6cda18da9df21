// The sound output is opened at the first call, so a panel that never calls never needs one.
#include "shell/panelalerts.h"

#include <cstdio>

#include "base/printable.h"
#include "platform/sound.h"

namespace {

enum class Output { NotTried, Open, Missing };
// One output for the process; tried once, so a machine without one is told once.
Output output = Output::NotTried;

bool OutputOpen() {
    if (output == Output::NotTried) {
        std::string why;
        output = plat::OpenSoundOutput(kToneRate, why) ? Output::Open : Output::Missing;
        if (output == Output::Missing)
            std::fprintf(stderr, "KOVEXFuel: no sound output (%s): exceedances are not sounded\n", PrintableBytes(why).c_str());
    }
    return output == Output::Open;
}

}  // namespace

PanelAlerts::PanelAlerts(bool sound, double reserveMinutes, std::string profileDir)
    : limits_(std::move(profileDir)),
      judge_(ExceedanceJudge(limits_.Limits(), reserveMinutes)),
      call_(sound),
      sound_(sound),
      reserveMinutes_(reserveMinutes) {}

ExceedanceJudge PanelAlerts::NewJudge() const { return ExceedanceJudge(limits_.Limits(), reserveMinutes_); }

void PanelAlerts::Step(double t, const EngineReading& reading, bool live, const AircraftName& aircraft) {
    if (!live) {
        // The last reading would otherwise hold over the gap until the simulator is back.
        if (judged_) judge_ = NewJudge();
        judged_ = false;
        Sound(call_.Step(t, {}));
        return;
    }
    if (limits_.Follow(aircraft)) judge_ = NewJudge();
    judge_.Step(t, reading);
    judged_ = true;
    Sound(call_.Step(t, judge_.Active()));
}

void PanelAlerts::Acknowledge() {
    if (call_.Acknowledge() && output == Output::Open) plat::StopSamples();
}

void PanelAlerts::Sound(Call call) {
    if (call == Call::None || !sound_ || !OutputOpen()) return;
    plat::PlaySamples(CallTone(call));
}
