// The flight model moved on with the clock and written at its offsets.
#include "sources/modelsource.h"

#include <cstdio>

#include "platform/clock.h"
#include "sources/sourcechoice.h"
#include "sources/offsetspace.h"

// Resets the model and then advances it by startAtSeconds of script time, so a demo can open
// partway through the flight. That start offset is not multiplied by timeScale. last_ is read from
// the clock here, so the first Poll measures from construction.
ModelSource::ModelSource(double startAtSeconds, double timeScale) : timeScale_(timeScale), last_(plat::TickCount()) {
    FlightModelReset(model_);
    FlightModelAdvance(model_, startAtSeconds);
}

void ModelSource::Poll(std::uint32_t now) {
    // Unsigned subtraction keeps the difference right across a wrap of the 32-bit tick count.
    const std::uint32_t elapsed = now - last_;
    // A poll in the same millisecond changes nothing and counts no update.
    if (elapsed == 0) return;
    last_ = now;
    // The update count rises on every poll that moves last_, even when timeScale_ is 0 or below
    // and the model stays where it is.
    ++updates_;
    // Converts milliseconds to seconds and scales them. For example, 500 ms at a scale of 2 moves
    // the script on 1.0 s.
    if (timeScale_ > 0.0) FlightModelAdvance(model_, elapsed / 1000.0 * timeScale_);
}

void ModelSource::WriteOffsets(std::uint8_t* space) const { WriteModelOffsets(model_, space); }

std::string ModelSource::Describe() const {
    const EngineModel& e1 = model_.engine[0];
    const EngineModel& e2 = model_.engine[1];
    char line[320];
    // snprintf cuts the line at 319 characters plus its terminator.
    std::snprintf(line, sizeof line,
                  "t=%6.0fs %-12s | eng1 %4.0f rpm %5.1f kg/h oil %5.1f psi %5.1f C | eng2 %4.0f rpm %5.1f kg/h "
                  "oil %5.1f psi %5.1f C | fuel %.1f/%.1f kg",
                  model_.scriptSeconds, FlightModelPhase(model_), e1.rpm, e1.fuelFlowKgh, e1.oilPressPsi, e1.oilTempC,
                  e2.rpm, e2.fuelFlowKgh, e2.oilPressPsi, e2.oilTempC, model_.fuelKg[0], model_.fuelKg[1]);
    return line;
}

std::unique_ptr<OffsetSource> OpenModelSource(double startAtSeconds, double timeScale) {
    return std::make_unique<ModelSource>(startAtSeconds, timeScale);
}
