// Endurance as an engine monitor's fuel computer gives it: fuel on board over the flow of this moment.
#include "engine/fuel.h"

#include <cmath>
#include <limits>

double TotalFuelFlow(const EngineReading& reading) {
    double total = 0.0;
    for (double flow : reading.fuelFlow)
        if (std::isfinite(flow) && flow > 0.0) total += flow;
    return total;
}

double EnduranceMinutes(double fuelOnBoardKg, double totalFlowKgph) {
    if (!std::isfinite(fuelOnBoardKg) || fuelOnBoardKg < 0.0 || !std::isfinite(totalFlowKgph) ||
        totalFlowKgph < fuel::kLeastBurningKgph)
        return std::numeric_limits<double>::quiet_NaN();
    return fuelOnBoardKg / totalFlowKgph * 60.0;
}

double JudgedEnduranceMinutes(double fuelOnBoardKg, double totalFlowKgph, double lastBurningKgph) {
    if (fuelOnBoardKg == 0.0) return 0.0;
    const double now = EnduranceMinutes(fuelOnBoardKg, totalFlowKgph);
    return std::isnan(now) ? EnduranceMinutes(fuelOnBoardKg, lastBurningKgph) : now;
}

const char* FuelQuantityFault(double kg, double tanksKg) {
    if (std::isnan(kg)) return "not a number";
    if (kg < 0.0) return "below 0";
    const double capacity = std::isfinite(tanksKg) && tanksKg > 0.0 ? tanksKg : fuel::kUnknownTanksKg;
    if (!(kg <= fuel::kMostTimesCapacity * capacity)) return "more than ten times the tanks' capacity";
    return nullptr;
}
