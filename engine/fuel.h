// Fuel on board and how long it lasts: the endurance at the present flow, the reserve it is judged
// against, and which quantities a source gives are worth taking.
#pragma once

#include "engine/reading.h"

namespace fuel {

// Minutes of endurance below which a low-fuel caution is raised, unless the user sets another reserve.
constexpr double kDefaultReserveMinutes = 45.0;
// A total flow below this burns nothing worth dividing by: no endurance is told from it.
constexpr double kLeastBurningKgph = 1.0;
// The tanks' capacity taken where no aircraft profile gives one: more than any aircraft this panel
// serves holds, so only a quantity no aircraft could carry (above ten times it) is refused.
constexpr double kUnknownTanksKg = 50000.0;
// A quantity further above the tanks' capacity than this many times is no reading of them.
constexpr double kMostTimesCapacity = 10.0;

}  // namespace fuel

// Both engines' flows together in kg/h; a flow that is not finite or below 0 counts as none.
double TotalFuelFlow(const EngineReading& reading);
// Minutes the fuel on board lasts at the total flow; NaN when the quantity is unknown (NaN or below 0)
// or the flow is under fuel::kLeastBurningKgph.
double EnduranceMinutes(double fuelOnBoardKg, double totalFlowKgph);
inline double EnduranceMinutes(const EngineReading& reading) {
    return EnduranceMinutes(reading.fuelOnBoard, TotalFuelFlow(reading));
}

// Minutes the fuel on board lasts as the low-fuel caution judges it: at the total flow while the engines
// burn at least fuel::kLeastBurningKgph, else at lastBurningKgph (the last such flow, NaN when none); an
// empty tank (0 kg) lasts 0 minutes whatever the flow. NaN when the quantity is unknown (NaN or below 0)
// or no flow is known.
double JudgedEnduranceMinutes(double fuelOnBoardKg, double totalFlowKgph, double lastBurningKgph);

// Why a fuel quantity from a source is not to be taken: "not a number", "below 0", "more than ten times
// the tanks' capacity"; null when it is. tanksKg is the capacity known for the aircraft, 0 when none is
// (fuel::kUnknownTanksKg is taken then).
const char* FuelQuantityFault(double kg, double tanksKg);
