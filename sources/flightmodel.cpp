// The scripted twin-engine model: throttle and mixture by phase, first-order engine, oil, fuel and
// temperature responses.
#include "sources/flightmodel.h"

#include <cmath>

#include "simlink/conversions.h"

namespace {

constexpr double kIdleRpm = 700.0;
constexpr double kMaxRpm = 2700.0;
constexpr double kCrankRpm = 250.0;
constexpr double kCrankSeconds = 3.0;

// One scripted phase, from its start time on.
struct Phase {
    double start;
    const char* name;
    double throttle;  // 0 idle .. 1 full power
    bool paused;
    bool inMenu;
    double mixture;  // where the pilot sets the lever; it moves there at kMixturePerSecond
};
constexpr double kStart1 = 10.0;
constexpr double kStart2 = 25.0;
const Phase kPhases[] = {
    {0.0, "engines off", 0.0, false, false, 1.0},   {kStart1, "start 1", 0.0, false, false, 1.0},
    {kStart2, "start 2", 0.0, false, false, 1.0},   {40.0, "idle", 0.0, false, false, 1.0},
    {90.0, "run-up", 0.55, false, false, 1.0},      {120.0, "idle", 0.0, false, false, 1.0},
    {150.0, "take-off", 1.0, false, false, 1.0},    {210.0, "climb", 0.9, false, false, 1.0},
    {510.0, "cruise", 0.8, false, false, 1.0},      {600.0, "paused", 0.8, true, false, 1.0},
    {630.0, "cruise", 0.8, false, false, 1.0},      {700.0, "menu", 0.8, false, true, 1.0},
    {720.0, "cruise", 0.8, false, false, 1.0},
    // A lean find: leaned slowly past every cylinder's peak, then enriched to some 30 C rich of peak.
    {780.0, "leaning", 0.8, false, false, 0.30},  {930.0, "cruise", 0.8, false, false, 0.74},
    // The power pulled back at once for the descent: the heads cool faster than they should.
    {1200.0, "descent", 0.1, false, false, 0.74}, {1500.0, "cruise", 0.6, false, false, 0.74},
};
constexpr double kMixturePerSecond = 0.005;  // a slow hand on the lever, as a lean find asks

// Each cylinder's share of the fuel over the average, and its EGT's and CHT's own offsets: no two
// cylinders of an engine run alike. Engine 2 has them the other way round.
constexpr double kFuelShare[kModelCylinders] = {-0.035, 0.012, 0.02, -0.012, 0.03, 0.0};
constexpr double kEgtOffsetC[kModelCylinders] = {10.0, -6.0, 22.0, -14.0, 4.0, -18.0};
constexpr double kChtOffsetC[kModelCylinders] = {6.0, -4.0, 12.0, -9.0, 2.0, -11.0};
constexpr double kEgtRichDropC = 220.0;  // from peak to far rich or far lean
constexpr double kEgtLagSeconds = 4.0;   // the probe's
constexpr double kChtLagSeconds = 90.0;  // the heads', behind the power: minutes to settle
constexpr double kCoolingSeconds = 300.0;  // a stopped engine's

double Ratio(double mixture) { return 0.6 + 0.7 * mixture; }

int Slot(int engine, int cylinder) { return engine == 0 ? cylinder : kModelCylinders - 1 - cylinder; }

double CylinderRatio(int engine, int cylinder, double mixture) {
    return Ratio(mixture) * (1.0 + kFuelShare[Slot(engine, cylinder)]);
}

double SettledChtC(int engine, int cylinder, double load, double mixture) {
    const double away = (CylinderRatio(engine, cylinder, mixture) - 1.05) / 0.3;  // hottest a little rich of peak EGT
    return kAmbientC + (95.0 + 95.0 * load) * (0.8 + 0.2 * std::exp(-away * away)) + kChtOffsetC[Slot(engine, cylinder)];
}

const Phase& PhaseAt(double t) {
    const Phase* current = &kPhases[0];
    for (const Phase& p : kPhases)
        if (t >= p.start) current = &p;
    return *current;
}

// First-order approach of value to target with time constant tau over dt.
double Approach(double value, double target, double tau, double dt) {
    return target + (value - target) * std::exp(-dt / tau);
}

void StepEngine(EngineModel& e, int engine, double& fuelKg, double startTime, const Phase& phase, double t, double dt) {
    const double throttle = phase.throttle;
    const double lever = kMixturePerSecond * dt;
    e.mixture = std::fmax(e.mixture - lever, std::fmin(e.mixture + lever, phase.mixture));
    const bool cranking = t >= startTime && t < startTime + kCrankSeconds;
    if (t >= startTime + kCrankSeconds && fuelKg > 0.0) e.running = true;
    if (fuelKg <= 0.0) e.running = false;

    double rpmTarget = 0.0;
    if (e.running)
        rpmTarget = kIdleRpm + (kMaxRpm - kIdleRpm) * throttle;
    else if (cranking)
        rpmTarget = kCrankRpm;
    e.rpm = Approach(e.rpm, rpmTarget, e.running || cranking ? 1.5 : 4.0, dt);

    // Flow follows the rpm, from about 20 kg/h at idle to 300 kg/h at full power full rich, and the mixture.
    const double load = std::fmax(0.0, (e.rpm - kIdleRpm) / (kMaxRpm - kIdleRpm));
    const double leaned = Ratio(e.mixture) / Ratio(1.0);
    e.fuelFlowKgh = e.running ? (20.0 + 280.0 * load) * std::fmin(1.0, e.rpm / kIdleRpm) * leaned : 0.0;
    fuelKg = std::fmax(0.0, fuelKg - e.fuelFlowKgh * dt / 3600.0);

    // Pressure follows the rpm at once: about 35 at idle, 72 in cruise, 78 at full power, inside the
    // dial's green band as a healthy engine's is (the demo flight raises no caution).
    e.oilPressPsi = 78.0 * std::pow(std::fmax(0.0, e.rpm) / kMaxRpm, 0.6);

    // Temperature creeps over minutes towards a power-dependent level (about 88 in cruise, 95 at full
    // power, below the caution band); cools slowly when stopped.
    const double tempTarget = e.running ? 60.0 + 35.0 * load : kAmbientC;
    e.oilTempC = Approach(e.oilTempC, tempTarget, e.running ? 150.0 : 600.0, dt);

    for (int c = 0; c < kModelCylinders; ++c) {
        const double egt = e.running ? SettledEgtC(engine, c, load, e.mixture) : kAmbientC;
        e.egtC[c] = Approach(e.egtC[c], egt, e.running ? kEgtLagSeconds : kCoolingSeconds, dt);
        const double cht = e.running ? SettledChtC(engine, c, load, e.mixture) : kAmbientC;
        e.chtC[c] = Approach(e.chtC[c], cht, e.running ? kChtLagSeconds : kCoolingSeconds, dt);
    }
}

}  // namespace

void FlightModelReset(FlightModel& model) {
    model = FlightModel{};
    for (int i = 0; i < 2; ++i) {
        model.engine[i].oilTempC = kAmbientC;
        model.engine[i].mixture = 1.0;
        for (int c = 0; c < kModelCylinders; ++c) model.engine[i].egtC[c] = model.engine[i].chtC[c] = kAmbientC;
        model.capacityGal[i] = 100;
        // Full, so the demo flight's first twenty minutes raise no low-fuel caution (45 min of endurance
        // is left after some 23 min); its tanks then drain with the flow until they are dry.
        model.fuelKg[i] = model.capacityGal[i] * kAvgasKgPerUsGallon;
    }
}

void FlightModelAdvance(FlightModel& model, double seconds) {
    if (!(seconds > 0.0)) return;
    while (seconds > 0.0) {
        const double dt = std::fmin(seconds, 0.1);
        seconds -= dt;
        model.scriptSeconds += dt;
        const Phase& phase = PhaseAt(model.scriptSeconds);
        model.paused = phase.paused;
        model.inMenu = phase.inMenu;
        if (model.paused || model.inMenu) continue;
        StepEngine(model.engine[0], 0, model.fuelKg[0], kStart1, phase, model.scriptSeconds, dt);
        StepEngine(model.engine[1], 1, model.fuelKg[1], kStart2, phase, model.scriptSeconds, dt);
    }
}

double SettledEgtC(int engine, int cylinder, double load, double mixture) {
    const double away = (CylinderRatio(engine, cylinder, mixture) - 1.0) / 0.3;
    return 480.0 + 330.0 * load + kEgtOffsetC[Slot(engine, cylinder)] - kEgtRichDropC * (1.0 - std::exp(-away * away));
}

TwinTemperatures ModelTemperatures(const FlightModel& model) {
    TwinTemperatures out;
    for (int i = 0; i < 2; ++i) {
        const EngineModel& e = model.engine[i];
        EngineTemperatures& t = out[static_cast<std::size_t>(i)];
        t.egtGiven = t.chtGiven = true;
        t.egtCylinders = t.chtCylinders = kModelCylinders;
        t.egtC = t.chtC = -INFINITY;
        for (int c = 0; c < kModelCylinders; ++c) {
            t.egtCylinderC[c] = e.egtC[c];
            t.chtCylinderC[c] = e.chtC[c];
            t.egtC = std::fmax(t.egtC, e.egtC[c]);
            t.chtC = std::fmax(t.chtC, e.chtC[c]);
        }
    }
    return out;
}

const char* FlightModelPhase(const FlightModel& model) { return PhaseAt(model.scriptSeconds).name; }

AircraftName FlightModelAircraft() {
    AircraftName name;
    name.model = "KVXT";
    name.tail = "KVX01";
    name.title = "KOVEX Twin (built-in flight)";
    name.type = "KOVEX";
    return name;
}
