// The profiles' folder is read by its watch's thread; a step only compares the aircraft and the read in force.
#include "server/aircraftlimits.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "base/printable.h"
#include "engine/aircraftprofile.h"
#include "engine/fuel.h"
#include "platform/files.h"
#include "config/profilewatch.h"

namespace {

struct Followed {
    std::string dir;
    bool started = false;
    AircraftName name;
    std::optional<SimulatorArcs> arcs[2];  // oil pressure, oil temperature, as last told
    std::shared_ptr<const ProfileSnapshot> folder;  // the read of the profiles' folder in force
    std::string profileFile;  // the one in force, for the line
    EngineLimits limits = PrintedEngineLimits();
    double tanksKg = 0.0;  // the profile's; 0: none given
    std::string said;  // the last line
    std::string toldArcs[2];  // why the arcs were last refused, as said; empty: not refused
};

Followed followed;

// The watch on the profiles' folder, set by UseAircraftDir: the followed stations' threads look their
// limits up in it too.
std::mutex watchMutex;
std::condition_variable watchSet;
std::unique_ptr<ProfileWatch> watch;
// A station's lookup waits this long at most for the folder to be set and read, then judges by the
// printed bands. The server sets it before it follows any station, so none waits.
constexpr std::chrono::seconds kFolderWait{30};

std::shared_ptr<const ProfileSnapshot> LatestFolder() {
    std::lock_guard<std::mutex> lock(watchMutex);
    return watch ? watch->Latest() : nullptr;
}

bool SameArcs(const std::optional<SimulatorArcs>& a, const std::optional<SimulatorArcs>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    // Compared bit for bit, so arcs holding NaN are not taken as changed every step.
    return std::equal(reinterpret_cast<const char*>(&*a), reinterpret_cast<const char*>(&*a) + sizeof(SimulatorArcs),
                      reinterpret_cast<const char*>(&*b));
}

// Whether a refusal from source may be said now: at most once a minute for each source.
bool DueToSay(std::map<std::string, std::uint32_t>& saidAt, const std::string& source, std::uint32_t nowMs) {
    constexpr std::uint32_t kSayEveryMs = 60000;
    const auto said = saidAt.find(source);
    if (said != saidAt.end() && nowMs - said->second < kSayEveryMs) return false;
    saidAt[source] = nowMs;
    return true;
}

std::string Dir() { return followed.dir.empty() ? DefaultAircraftDir() : followed.dir; }

const char* QuantityWords(Quantity q) {
    switch (q) {
        case Quantity::FuelFlow: return "fuel flow";
        case Quantity::OilPressure: return "oil pressure";
        case Quantity::FuelEndurance: return "fuel endurance";
        case Quantity::OilTemperature: break;
    }
    return "oil temperature";
}

std::string OriginWords(LimitsOrigin origin) {
    switch (origin) {
        case LimitsOrigin::Profile: return "from the profile " + PrintableBytes(followed.profileFile);
        case LimitsOrigin::Simulator: return "from the simulator";
        case LimitsOrigin::Printed: break;
    }
    return "as printed";
}

// "aircraft: BE58 (N123AB), limits from the simulator; fuel flow as printed": the first origin in the order
// profile, simulator, printed stands for the quantities not named after it.
std::string Line() {
    const AircraftName& n = followed.name;
    std::string line = "aircraft: ";
    const std::string label = AircraftLabel(n);
    // The names are AircraftText already: printable, valid UTF-8.
    line += label.empty() ? "none named" : label;
    if (!n.tail.empty()) line += " (" + n.tail + ")";
    line += ", limits ";
    bool first = true;
    for (LimitsOrigin origin : {LimitsOrigin::Profile, LimitsOrigin::Simulator, LimitsOrigin::Printed}) {
        std::string which;
        for (Quantity q : kQuantities)
            if (followed.limits.origin[static_cast<int>(q)] == origin)
                which += std::string(which.empty() ? "" : ", ") + QuantityWords(q);
        if (which.empty()) continue;
        line += first ? OriginWords(origin) : "; " + which + " " + OriginWords(origin);
        first = false;
    }
    return line;
}

void Settle(bool aircraftChanged) {
    if (aircraftChanged) {
        followed.toldArcs[0].clear();
        followed.toldArcs[1].clear();
    }
    const AircraftProfile* profile =
        followed.name.Empty() || !followed.folder ? nullptr : BestProfile(followed.folder->folder.profiles, followed.name);
    followed.profileFile = profile ? std::filesystem::path(profile->file).filename().string() : std::string();
    followed.tanksKg = profile ? profile->tanksKg : 0.0;
    EngineLimits limits = LimitsWithProfile(profile);
    const char* const datarefs[2] = {"sim/aircraft/limits/*_oilP", "sim/aircraft/limits/*_oilT"};
    for (Quantity q : kQuantities) {
        const int i = static_cast<int>(q);
        if (limits.origin[i] == LimitsOrigin::Profile) continue;
        // Fuel flow keeps the printed band under a simulator: its arcs' unit depends on the aircraft.
        const int arc = q == Quantity::OilPressure ? 0 : q == Quantity::OilTemperature ? 1 : -1;
        if (arc < 0 || !followed.arcs[arc]) continue;
        const SimulatorArcs& a = *followed.arcs[arc];
        const bool unset = a.greenLow == 0.0 && a.greenHigh == 0.0 && a.yellowLow == 0.0 && a.yellowHigh == 0.0 &&
                           a.redLow == 0.0 && a.redHigh == 0.0;
        std::string why;
        QuantityLimits fromArcs{};
        if (LimitsFromArcs(q, a, fromArcs, why)) {
            limits.quantity[i] = fromArcs;
            limits.origin[i] = LimitsOrigin::Simulator;
            why.clear();
        } else if (unset) {
            why.clear();  // an aircraft without arcs is nothing to say
        }
        // Said once for the arcs as they are, not again at every other change.
        if (!why.empty() && why != followed.toldArcs[arc]) {
            const std::string label = AircraftLabel(followed.name);
            std::printf("aircraft: %s's %s arcs (%s) not used: %s\n",
                        label.empty() ? "the unnamed aircraft" : label.c_str(), QuantityWords(q),
                        datarefs[arc], why.c_str());
        }
        followed.toldArcs[arc] = why;
    }
    followed.limits = limits;
    const std::string line = Line();
    if (line != followed.said) std::printf("%s\n", line.c_str());
    followed.said = line;
}

}  // namespace

std::string DefaultAircraftDir() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config == '/') return plat::JoinPath(plat::JoinPath(config, "kovexfuel"), "aircraft");
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return plat::JoinPath(plat::JoinPath(plat::JoinPath(home, ".config"), "kovexfuel"), "aircraft");
    return plat::JoinPath(plat::CurrentDirectory(), "aircraft");
}

void UseAircraftDir(const std::string& dir) {
    std::unique_ptr<ProfileWatch> old;
    {
        std::lock_guard<std::mutex> lock(watchMutex);
        old = std::move(watch);
    }
    old.reset();
    followed = Followed{};
    followed.dir = dir;
    std::error_code ec;
    if (!dir.empty() && !std::filesystem::is_directory(dir, ec))
        std::printf("aircraft: no folder %s: no profiles are used\n", PrintableBytes(dir).c_str());
    // The first read is awaited here, before the loop, so the first aircraft is judged by its profile.
    auto started = std::make_unique<ProfileWatch>(Dir());
    started->WaitFirst(kFolderWait);
    {
        std::lock_guard<std::mutex> lock(watchMutex);
        watch = std::move(started);
    }
    watchSet.notify_all();
}

void FollowAircraft(const AircraftName& name, const std::optional<SimulatorArcs>& oilPressure,
                    const std::optional<SimulatorArcs>& oilTemperature) {
    std::shared_ptr<const ProfileSnapshot> latest = LatestFolder();
    const bool newRead = latest && latest != followed.folder;
    const bool aircraftChanged = !followed.started || name != followed.name;
    if (!aircraftChanged && !newRead && SameArcs(oilPressure, followed.arcs[0]) &&
        SameArcs(oilTemperature, followed.arcs[1]))
        return;
    if (followed.started && aircraftChanged) {
        // A profile written just before the aircraft was loaded is read now rather than at the watch's turn.
        std::lock_guard<std::mutex> lock(watchMutex);
        if (watch) watch->LookNow();
    }
    if (newRead) {
        followed.folder = std::move(latest);
        for (const std::string& note : followed.folder->folder.notes)
            std::printf("aircraft: %s\n", PrintableBytes(note).c_str());
    }
    followed.started = true;
    followed.name = name;
    followed.arcs[0] = oilPressure;
    followed.arcs[1] = oilTemperature;
    Settle(aircraftChanged);
}

const AircraftName& AircraftInForce() { return followed.name; }
const EngineLimits& LimitsInForce() { return followed.limits; }
double TanksInForce() { return followed.tanksKg; }

double FuelOnBoardInForce(const std::optional<double>& kg, const std::string& source, std::uint32_t nowMs) {
    static std::map<std::string, std::uint32_t> saidAt;  // by source: when a quantity was last refused
    if (!kg) return std::nan("");
    const char* fault = FuelQuantityFault(*kg, followed.tanksKg);
    if (!fault) return *kg;
    if (DueToSay(saidAt, source, nowMs)) {
        std::printf("fuel: ignored a fuel quantity from %s (%g kg): %s; said at most once a minute\n",
                    PrintableBytes(source).c_str(), *kg, fault);
    }
    return std::nan("");
}

TwinTemperatures TemperaturesInForce(const TwinTemperatures& raw, const std::string& source, std::uint32_t nowMs) {
    static std::map<std::string, std::uint32_t> saidAt;  // by source: when a temperature was last refused
    TwinTemperatures out;
    std::string said;
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::string fault;
        out[i] = CheckedTemperatures(raw[i], static_cast<int>(i), fault);
        if (said.empty()) said = fault;
    }
    if (!said.empty() && DueToSay(saidAt, source, nowMs)) {
        std::printf("temperatures: ignored a value from %s (%s); said at most once a minute\n",
                    PrintableBytes(source).c_str(), said.c_str());
    }
    return out;
}

EngineLimits LimitsForStation(const std::string& aircraft) {
    if (aircraft.empty()) return PrintedEngineLimits();
    std::shared_ptr<const ProfileSnapshot> folder;
    {
        std::unique_lock<std::mutex> lock(watchMutex);
        watchSet.wait_for(lock, kFolderWait, [] { return watch != nullptr; });
        if (watch) folder = watch->Latest();
    }
    return LimitsWithProfile(folder ? BestProfile(folder->folder.profiles, NameFromLabel(aircraft)) : nullptr);
}
