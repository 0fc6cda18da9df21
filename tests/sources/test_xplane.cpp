// kovex-test-xplane: answers X-Plane's UDP data subscriptions ("RREF") with a scripted twin-engine
// flight, and on request falls silent, sends garbage, floods, sends wild values, or holds the oil
// values fixed; with --beacon it announces its port as X-Plane's beacon does. With --frame-hz it runs on
// a frame clock as X-Plane does: each frame moves the flight on and sends the subscriptions that are
// due, at most once a frame; --step-frames then steps engine 1's fuel flow every so many frames and
// prints the frame's time, for measuring how long a change takes to reach a screen, and --sweep moves
// that flow a little every frame, so every frame a screen shows differs from the one before. The
// instrument lighting reads full unless --brightness RATIO sets it. The aircraft names nothing unless
// --icao, --tail and --ui-name name it (byte arrays, a byte per element), --next-icao, --next-tail and
// --next-ui-name name the one loaded --change-after SECONDS after the first subscription; its oil arcs
// (sim/aircraft/limits/..._oilP, ..._oilT, in psi and in the oil temperature's unit, Fahrenheit with
// --oil-in-f) are 0 unless --oil-p-arcs or --oil-t-arcs give all six: green, yellow, red, each low,high.
// The fuel on board (m_fuel_total) is the flight's unless --fuel-kg KG fixes it, and --fuel-flow KGPH fixes
// each engine's fuel flow; --wild sends a fuel on board below 0 and wild engine temperatures. The engines'
// temperatures (sim/flightmodel2/engines/EGT_deg_cel, CHT_deg_cel, and per cylinder EGT_CYL_cel and
// CHT_CYL_cel, engine e's cylinder c at 12e + c) are the flight's six cylinders, the engine's own its
// hottest; --cylinders N serves only the first N (the rest read 0, as X-Plane has them).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/multicast.h"
#include "platform/process.h"
#include "platform/sockets.h"
#include "tests/sources/flight_script.h"

namespace {

struct Options {
    int port = 49000;
    double startAt = 300.0;
    double timeScale = 0.0;
    int engines = 2;
    bool oilInFahrenheit = false;
    double silentAfter = -1.0, silentFor = 0.0;  // seconds after the first subscription
    bool garbage = false, flood = false, wild = false;
    bool clock = false;  // engine 1's flow carries the tick of its last change (ms modulo 10000, as kg/s / 1000)
    bool fixedOil = false;  // --oil PSI,C[,PSI,C]: both engines' oil (or each engine's), instead of the flight's
    double oilPsi[2] = {}, oilC[2] = {};
    double lifetime = 120.0;
    int beaconMs = 0;  // a beacon this often; 0: none
    std::string beaconTo = "239.255.1.1:49707";
    std::string beaconInterface;  // the local address beacons leave by; empty: the routes' choice
    int garbageBeacons = 0;       // rounds of malformed beacons, naming another port, before the first true one
    double frameHz = 0.0;         // 0: no frame clock, each subscription on its own period
    int stepFrames = 0;           // with a frame clock: engine 1's flow steps every so many frames; 0: never
    bool sweep = false;           // with a frame clock: engine 1's flow rises every frame, low to high in 1 s
    // --exceedances AT: this many seconds after the first subscription engine 2's oil pressure reads 10 psi
    // for 4 s (a warning), and from 8 s later engine 1's oil temperature 110 C for 5 s (a caution).
    double exceedAt = -1.0;
    double warningFor = 4.0;  // --warning-for S: the low oil pressure lasts S s, the caution coming 4 s after it
    double brightness = 1.0;  // sim/cockpit2/switches/instrument_brightness_ratio, 0..1
    std::string names[3];      // acf_ICAO, acf_tailnum, acf_ui_name
    std::string nextNames[3];  // from changeAfter on
    double changeAfter = -1.0;
    double arcs[2][6] = {};  // oilP, oilT: green_lo, green_hi, yellow_lo, yellow_hi, red_lo, red_hi
    double fuelKg = -1.0;    // the fuel on board; below 0: the flight's
    double fuelFlowKgph = -1.0;  // each engine's flow; below 0: the flight's
    int cylinders = kModelCylinders;
};

const char* const kNameRefs[3] = {"sim/aircraft/view/acf_ICAO", "sim/aircraft/view/acf_tailnum",
                                  "sim/aircraft/view/acf_ui_name"};
const char* const kArcNames[6] = {"green_lo_", "green_hi_", "yellow_lo_", "yellow_hi_", "red_lo_", "red_hi_"};

// Engine 1's flow while stepping, in kg/s: far enough apart that the needle plainly moves.
constexpr float kStepLowKgS = 0.04f;   // 144 kg/h
constexpr float kStepHighKgS = 0.10f;  // 360 kg/h

struct Subscription {
    plat::SocketAddressV4 client;
    std::int32_t index;
    std::int32_t frequency;
    std::string name;
    std::uint32_t lastSent;
};

Options options;
FlightModel model;
std::uint32_t changedAt = 0;
std::vector<Subscription> subscriptions;
bool stepping = false;
float stepFlow = kStepLowKgS;

// Microseconds on the monotonic clock, the one other programs here read with CLOCK_MONOTONIC.
long long MonotonicMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The scripted exceedances' phases, each with the line said as it begins.
struct ExceedPhase {
    double from, to;  // seconds after exceedAt
    int engine;
    bool pressure;  // else temperature
    double value;
    const char* name;
};
// As --warning-for leaves them.
ExceedPhase exceedPhases[] = {{0.0, 4.0, 1, true, 10.0, "engine 2 oil pressure warning"},
                              {8.0, 13.0, 0, false, 110.0, "engine 1 oil temperature caution"}};
double servingSeconds = 0.0;

// The phase under way for this engine and value, or null.
const ExceedPhase* ExceedNow(int engine, bool pressure) {
    if (options.exceedAt < 0.0) return nullptr;
    const double t = servingSeconds - options.exceedAt;
    for (const ExceedPhase& p : exceedPhases)
        if (p.engine == engine && p.pressure == pressure && t >= p.from && t < p.to) return &p;
    return nullptr;
}

std::int32_t Int32At(const std::uint8_t* at) {
    return static_cast<std::int32_t>(at[0] | at[1] << 8 | at[2] << 16 | static_cast<std::uint32_t>(at[3]) << 24);
}

void PutInt32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The dataref's value in X-Plane's units; an unknown name reads 0, as X-Plane sends for it.
float ValueOf(const std::string& name) {
    if (options.clock && name == "sim/cockpit2/engine/indicators/fuel_flow_kg_sec[0]")
        return static_cast<float>(changedAt % 10000u / 1000.0);  // seconds, within the flows a bridge serves
    if (stepping && name == "sim/cockpit2/engine/indicators/fuel_flow_kg_sec[0]") return stepFlow;
    if (options.wild) {
        if (name.find("fuel_flow") != std::string::npos) return -1.0f;
        if (name.find("oil_pressure") != std::string::npos) return NAN;
        if (name.find("oil_temperature") != std::string::npos) return 1e9f;
        if (name.find("ENGN_running") != std::string::npos) return INFINITY;
        if (name == "sim/flightmodel/weight/m_fuel_total") return -50.0f;
        if (name.find("EGT_CYL_cel") != std::string::npos) return 1500.0f;
        if (name.find("CHT_deg_cel") != std::string::npos) return NAN;
    }
    const std::size_t open = name.find('[');
    const std::string base = name.substr(0, open);
    const int n = open == std::string::npos ? 0 : std::atoi(name.c_str() + open + 1);
    const bool changed = options.changeAfter >= 0.0 && servingSeconds >= options.changeAfter;
    for (int k = 0; k < 3; ++k)
        if (base == kNameRefs[k]) {
            const std::string& text = changed ? options.nextNames[k] : options.names[k];
            return n >= 0 && static_cast<std::size_t>(n) < text.size() ? static_cast<unsigned char>(text[n]) : 0.0f;
        }
    for (int q = 0; q < 2; ++q)
        for (int k = 0; k < 6; ++k)
            if (name == std::string("sim/aircraft/limits/") + kArcNames[k] + (q == 0 ? "oilP" : "oilT"))
                return static_cast<float>(options.arcs[q][k]);
    const bool egtCylinder = base == "sim/flightmodel2/engines/EGT_CYL_cel";
    if (egtCylinder || base == "sim/flightmodel2/engines/CHT_CYL_cel") {
        const int engine = n / 12, cylinder = n % 12;
        if (engine > 1 || cylinder >= options.cylinders) return 0.0f;
        const EngineModel& e = model.engine[engine];
        return static_cast<float>(egtCylinder ? e.egtC[cylinder] : e.chtC[cylinder]);
    }
    if (base == "sim/flightmodel2/engines/EGT_deg_cel" || base == "sim/flightmodel2/engines/CHT_deg_cel") {
        if (n > 1) return 0.0f;
        const EngineTemperatures t = ModelTemperatures(model)[static_cast<std::size_t>(n)];
        return static_cast<float>(base == "sim/flightmodel2/engines/EGT_deg_cel" ? t.egtC : t.chtC);
    }
    const EngineModel& e = model.engine[n == 1 ? 1 : 0];
    const ExceedPhase* low = ExceedNow(n == 1 ? 1 : 0, true);
    const ExceedPhase* hot = ExceedNow(n == 1 ? 1 : 0, false);
    const double psi = low ? low->value : options.fixedOil ? options.oilPsi[n == 1 ? 1 : 0] : e.oilPressPsi;
    const double celsius = hot ? hot->value : options.fixedOil ? options.oilC[n == 1 ? 1 : 0] : e.oilTempC;
    if (base == "sim/cockpit2/engine/indicators/fuel_flow_kg_sec")
        return static_cast<float>((options.fuelFlowKgph >= 0.0 ? options.fuelFlowKgph : e.fuelFlowKgh) / 3600.0);
    if (base == "sim/flightmodel/weight/m_fuel_total")
        return static_cast<float>(options.fuelKg >= 0.0 ? options.fuelKg : model.fuelKg[0] + model.fuelKg[1]);
    if (base == "sim/cockpit2/engine/indicators/oil_pressure_psi") return static_cast<float>(psi);
    if (base == "sim/cockpit2/engine/indicators/oil_temperature_deg_C")
        return static_cast<float>(options.oilInFahrenheit ? script::Fahrenheit(celsius) : celsius);
    if (base == "sim/flightmodel/engine/ENGN_running") return e.running ? 1.0f : 0.0f;
    if (base == "sim/time/paused") return model.paused ? 1.0f : 0.0f;
    if (base == "sim/aircraft/engine/acf_oilT_is_C") return options.oilInFahrenheit ? 0.0f : 1.0f;
    if (base == "sim/aircraft/engine/acf_num_engines") return static_cast<float>(options.engines);
    if (base == "sim/flightmodel/weight/m_fuel") return static_cast<float>(model.fuelKg[n == 1 ? 1 : 0]);
    if (base == "sim/aircraft/overflow/acf_tank_rat") return static_cast<float>(script::kTankShare);
    if (base == "sim/cockpit2/switches/instrument_brightness_ratio") return static_cast<float>(options.brightness);
    if (base == "sim/aircraft/weight/acf_m_fuel_tot")
        return static_cast<float>((model.capacityGal[0] + model.capacityGal[1]) * script::kKgPerGallon);
    return 0.0f;
}

// Set by X-Plane's own quit command, so a test can end this simulator as a pilot quits X-Plane: the
// port given back at once. Wine can keep a killed process's socket bound for as long as datagrams keep
// arriving, which a bridge polling a vanished simulator does.
bool quitAsked = false;

void TakeRequest(const std::uint8_t* data, std::int32_t size, const plat::SocketAddressV4& from) {
    static const char kQuit[] = "CMND\0sim/operation/quit";
    if (size >= static_cast<std::int32_t>(sizeof kQuit - 1) && std::memcmp(data, kQuit, sizeof kQuit - 1) == 0) {
        quitAsked = true;
        return;
    }
    if (size != 413 || std::memcmp(data, "RREF", 4) != 0 || data[4] != 0) {
        std::printf("ignored a %d-byte packet\n", size);
        return;
    }
    const std::int32_t frequency = Int32At(data + 5);
    const std::int32_t index = Int32At(data + 9);
    const std::string name(reinterpret_cast<const char*>(data + 13), strnlen(reinterpret_cast<const char*>(data + 13), 400));
    for (std::size_t i = 0; i < subscriptions.size(); ++i) {
        Subscription& s = subscriptions[i];
        if (s.client.address == from.address && s.client.port == from.port && s.index == index) {
            if (frequency <= 0) {
                subscriptions.erase(subscriptions.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
            s.frequency = frequency;
            s.name = name;
            return;
        }
    }
    if (frequency > 0) subscriptions.push_back(Subscription{from, index, frequency, name, 0});
}

void Send(plat::SocketHandle socket, const std::vector<std::uint8_t>& packet, const plat::SocketAddressV4& to) {
    plat::SendDatagram(socket, packet.data(), static_cast<std::int32_t>(packet.size()), to);
}

void SendGarbage(plat::SocketHandle socket, const plat::SocketAddressV4& to) {
    Send(socket, {'R', 'R'}, to);                                             // short
    Send(socket, std::vector<std::uint8_t>(4000, 'R'), to);                  // oversized
    Send(socket, {'D', 'A', 'T', 'A', '*', 1, 0, 0, 0, 0, 0, 0x80, 0x3F}, to);  // another packet kind
    Send(socket, {'R', 'R', 'E', 'F', ',', 1, 0, 0}, to);                     // ragged pairs
    std::vector<std::uint8_t> unknown{'R', 'R', 'E', 'F', ','};              // an index nobody asked for
    PutInt32(unknown, 977);
    PutInt32(unknown, 0x42C80000u);
    Send(socket, unknown, to);
}

bool SameClient(const plat::SocketAddressV4& a, const plat::SocketAddressV4& b) {
    return a.address == b.address && a.port == b.port;
}

// Sends what is due to each client in one packet per client, as X-Plane does.
void SendDue(plat::SocketHandle socket, std::uint32_t now) {
    std::vector<plat::SocketAddressV4> clients;
    for (const Subscription& s : subscriptions) {
        bool known = false;
        for (const plat::SocketAddressV4& c : clients) known = known || SameClient(c, s.client);
        if (!known) clients.push_back(s.client);
    }
    for (const plat::SocketAddressV4& client : clients) {
        std::vector<std::uint8_t> packet{'R', 'R', 'E', 'F', ','};
        for (Subscription& s : subscriptions) {
            if (!SameClient(s.client, client)) continue;
            const std::uint32_t period = 1000u / static_cast<std::uint32_t>(s.frequency);
            if (!options.flood && now - s.lastSent < period) continue;
            s.lastSent = now - s.lastSent < 2 * period ? s.lastSent + period : now;  // keeps the cadence
            const float value = ValueOf(s.name);
            std::uint32_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            PutInt32(packet, static_cast<std::uint32_t>(s.index));
            PutInt32(packet, bits);
        }
        if (packet.size() == 5) continue;
        Send(socket, packet, client);
        if (options.garbage) SendGarbage(socket, client);
    }
}

// Six numbers joined by commas.
bool ParseArcs(const char* text, double* arcs) {
    const char* at = text;
    for (int k = 0; k < 6; ++k) {
        char* end;
        arcs[k] = std::strtod(at, &end);
        if (end == at || *end != (k == 5 ? '\0' : ',')) return false;
        at = end + 1;
    }
    return true;
}

// "PSI,C" for both engines or "PSI,C,PSI,C" for each.
bool ParseOil(const char* text) {
    double v[4] = {};
    int n = 0;
    for (const char* at = text;;) {
        char* end;
        if (n == 4) return false;
        v[n++] = std::strtod(at, &end);
        if (end == at || (*end != ',' && *end != '\0')) return false;
        if (*end == '\0') break;
        at = end + 1;
    }
    if (n != 2 && n != 4) return false;
    options.fixedOil = true;
    for (int i = 0; i < 2; ++i) {
        options.oilPsi[i] = v[n == 4 ? 2 * i : 0];
        options.oilC[i] = v[n == 4 ? 2 * i + 1 : 1];
    }
    return true;
}

// A beacon laid out byte by byte, little-endian: "BECN", a zero byte, versions 1.2, host id 1 (X-Plane),
// version 12.1.0, role, the port its interface listens on, the computer's name and its zero byte.
std::vector<std::uint8_t> BeaconPacket(std::uint32_t role, int port) {
    std::vector<std::uint8_t> packet{'B', 'E', 'C', 'N', 0, 1, 2};
    PutInt32(packet, 1);
    PutInt32(packet, 120100);
    PutInt32(packet, role);
    packet.push_back(static_cast<std::uint8_t>(port & 0xFF));
    packet.push_back(static_cast<std::uint8_t>(port >> 8 & 0xFF));
    for (const char c : std::string("test-xplane-host")) packet.push_back(static_cast<std::uint8_t>(c));
    packet.push_back(0);
    return packet;
}

// Each one is what a careless or hostile sender might put out, all naming a port nobody serves.
void SendGarbageBeacons(plat::SocketHandle socket, const plat::SocketAddressV4& to, int decoyPort) {
    std::vector<std::uint8_t> shortOne = BeaconPacket(1, decoyPort);
    shortOne.resize(12);
    Send(socket, shortOne, to);
    std::vector<std::uint8_t> oversized = BeaconPacket(1, decoyPort);
    oversized.resize(1400, 'x');
    Send(socket, oversized, to);
    Send(socket, BeaconPacket(2, decoyPort), to);  // an external visual, not a master
    std::vector<std::uint8_t> header = BeaconPacket(1, decoyPort);
    header[3] = 'X';
    Send(socket, header, to);
    std::vector<std::uint8_t> endless = BeaconPacket(1, decoyPort);
    endless.back() = 'x';  // the name never ends
    Send(socket, endless, to);
}

bool ParseAddress(const std::string& text, std::uint16_t defaultPort, plat::SocketAddressV4& address) {
    const std::size_t colon = text.rfind(':');
    const int port = colon == std::string::npos ? defaultPort : std::atoi(text.c_str() + colon + 1);
    if (port <= 0 || port > 65535 || !plat::ResolveHostName(text.substr(0, colon), address.address)) return false;
    address.port = static_cast<std::uint16_t>((port >> 8 & 0xFF) | (port & 0xFF) << 8);
    return true;
}

bool Parse(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        auto number = [&]() { ++i; return std::atof(value); };
        auto text = [&]() { ++i; return std::string(value); };
        if (arg == "--port") options.port = static_cast<int>(number());
        else if (arg == "--start-at") options.startAt = number();
        else if (arg == "--time-scale") options.timeScale = number();
        else if (arg == "--engines") options.engines = static_cast<int>(number());
        else if (arg == "--oil-in-f") options.oilInFahrenheit = true;
        else if (arg == "--silent-after") options.silentAfter = number();
        else if (arg == "--silent-for") options.silentFor = number();
        else if (arg == "--garbage") options.garbage = true;
        else if (arg == "--flood") options.flood = true;
        else if (arg == "--wild") options.wild = true;
        else if (arg == "--clock") options.clock = true;
        else if (arg == "--lifetime") options.lifetime = number();
        else if (arg == "--oil" && ParseOil(value)) ++i;
        else if (arg == "--beacon") options.beaconMs = static_cast<int>(number());
        else if (arg == "--beacon-to") options.beaconTo = text();
        else if (arg == "--beacon-interface") options.beaconInterface = text();
        else if (arg == "--exceedances") options.exceedAt = number();
        else if (arg == "--warning-for") options.warningFor = number();
        else if (arg == "--garbage-beacons") options.garbageBeacons = static_cast<int>(number());
        else if (arg == "--frame-hz") options.frameHz = number();
        else if (arg == "--step-frames") options.stepFrames = static_cast<int>(number());
        else if (arg == "--sweep") options.sweep = true;
        else if (arg == "--brightness") options.brightness = number();
        else if (arg == "--icao") options.names[0] = text();
        else if (arg == "--tail") options.names[1] = text();
        else if (arg == "--ui-name") options.names[2] = text();
        else if (arg == "--next-icao") options.nextNames[0] = text();
        else if (arg == "--next-tail") options.nextNames[1] = text();
        else if (arg == "--next-ui-name") options.nextNames[2] = text();
        else if (arg == "--change-after") options.changeAfter = number();
        else if (arg == "--fuel-kg") options.fuelKg = number();
        else if (arg == "--fuel-flow") options.fuelFlowKgph = number();
        else if (arg == "--cylinders") options.cylinders = static_cast<int>(number());
        else if ((arg == "--oil-p-arcs" || arg == "--oil-t-arcs") && ParseArcs(value, options.arcs[arg == "--oil-t-arcs"])) ++i;
        else {
            std::fprintf(stderr, "kovex-test-xplane: unknown argument %s\n", arg.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!Parse(argc, argv)) return 2;
    if (options.frameHz < 0.0 || options.frameHz > 1000.0 || options.stepFrames < 0 ||
        ((options.stepFrames > 0 || options.sweep) && options.frameHz == 0.0)) {
        std::fprintf(stderr, "kovex-test-xplane: --frame-hz takes 0 to 1000; --step-frames (a count) and --sweep "
                             "need a frame clock\n");
        return 2;
    }
    if (!(options.warningFor > 0.0 && options.warningFor <= 600.0)) {
        std::fprintf(stderr, "kovex-test-xplane: --warning-for takes 0 to 600 seconds\n");
        return 2;
    }
    exceedPhases[0].to = options.warningFor;
    exceedPhases[1].from = options.warningFor + 4.0;
    exceedPhases[1].to = options.warningFor + 9.0;
    stepping = options.stepFrames > 0 || options.sweep;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    plat::SocketStartup(0x0202);
    const plat::SocketHandle socket = plat::OpenSocket(plat::kAddressFamilyInet, plat::kSocketTypeDatagram, plat::kProtocolUdp);
    plat::SocketAddressV4 local;
    local.address = 0x0100007Fu;  // 127.0.0.1 in network order on this little-endian host
    local.port = static_cast<std::uint16_t>((options.port >> 8 & 0xFF) | (options.port & 0xFF) << 8);
    if (socket == plat::kNoSocket || plat::BindSocket(socket, local) != 0 || plat::LocalAddress(socket, local) != 0) {
        std::fprintf(stderr, "kovex-test-xplane: cannot bind UDP port %d (socket error %d)\n", options.port,
                     plat::LastSocketError());
        return 1;
    }
    const int port = (local.port >> 8) | (local.port & 0xFF) << 8;
    std::printf("listening on 127.0.0.1:%d\n", port);
    plat::SocketHandle beacon = plat::kNoSocket;
    plat::SocketAddressV4 beaconTo, beaconFrom;
    if (options.beaconMs > 0) {
        beacon = plat::OpenSocket(plat::kAddressFamilyInet, plat::kSocketTypeDatagram, plat::kProtocolUdp);
        if (beacon == plat::kNoSocket || !ParseAddress(options.beaconTo, 49707, beaconTo) ||
            (!options.beaconInterface.empty() &&
             (!ParseAddress(options.beaconInterface, 1, beaconFrom) ||
              plat::SetMulticastInterface(beacon, beaconFrom.address) != 0))) {
            std::fprintf(stderr, "kovex-test-xplane: cannot beacon to %s (socket error %d)\n", options.beaconTo.c_str(),
                         plat::LastSocketError());
            return 1;
        }
    }
    int beaconRounds = 0;
    std::uint32_t lastBeacon = 0;
    model = script::FlightAt(options.startAt);
    const std::uint32_t start = plat::TickCount();
    std::uint32_t last = start;
    bool silent = false;
    std::uint32_t served = start;  // since when someone has subscribed
    const long long framePeriodUs = options.frameHz > 0.0 ? static_cast<long long>(1e6 / options.frameHz) : 0;
    long long nextFrameUs = MonotonicMicros();
    long long frameCount = 0;
    for (;;) {
        if (framePeriodUs > 0) {
            // Requests are taken between frames; the rest happens on the frame's tick.
            const long long left = nextFrameUs - MonotonicMicros();
            if (left > 0) {
                plat::WaitSocketReadable(socket, static_cast<std::int32_t>(left / 1000000),
                                         static_cast<std::int32_t>(left % 1000000));
                std::uint8_t request[1024];
                plat::SocketAddressV4 sender;
                for (;;) {
                    const std::int32_t got = plat::ReceiveDatagram(socket, request, sizeof request, sender);
                    if (got < 0 && plat::LastSocketError() == plat::kErrorWouldBlock) break;
                    if (got >= 0) TakeRequest(request, got, sender);
                }
                if (MonotonicMicros() < nextFrameUs) continue;
            }
            const long long frameAt = nextFrameUs;
            nextFrameUs += framePeriodUs;
            if (nextFrameUs < MonotonicMicros()) nextFrameUs = MonotonicMicros() + framePeriodUs;  // a late frame
            ++frameCount;
            if (options.sweep) {
                const double phase = std::fmod(static_cast<double>(frameCount) / options.frameHz, 1.0);
                stepFlow = static_cast<float>(kStepLowKgS + (kStepHighKgS - kStepLowKgS) * phase);
            } else if (stepping && frameCount % options.stepFrames == 0) {
                stepFlow = stepFlow == kStepLowKgS ? kStepHighKgS : kStepLowKgS;
                std::printf("step at %s us to %.0f kg/h\n", std::to_string(frameAt).c_str(), stepFlow * 3600.0);
            }
        }
        const std::uint32_t now = plat::TickCount();
        const double alive = (now - start) / 1000.0;
        if (alive >= options.lifetime || quitAsked || plat::StandardInputClosed()) break;
        FlightModelAdvance(model, (now - last) / 1000.0 * options.timeScale);
        // Changes out of step with the sending schedule, each one slower than a period so every
        // change is sent and waits for its turn as a simulator's values do.
        if (now - changedAt >= 137) changedAt = now;
        last = now;
        if (subscriptions.empty()) served = now;
        const double serving = (now - served) / 1000.0;
        for (const ExceedPhase& p : exceedPhases) {
            const double at = options.exceedAt + p.from, until = options.exceedAt + p.to;
            if (options.exceedAt >= 0.0 && servingSeconds < at && serving >= at) std::printf("%s begins\n", p.name);
            if (options.exceedAt >= 0.0 && servingSeconds < until && serving >= until) std::printf("%s ends\n", p.name);
        }
        servingSeconds = serving;
        const bool wasSilent = silent;
        silent = options.silentAfter >= 0.0 && serving >= options.silentAfter && serving < options.silentAfter + options.silentFor;
        if (silent != wasSilent) std::printf(silent ? "silent\n" : "speaking again\n");
        std::uint8_t buffer[1024];
        plat::SocketAddressV4 from;
        for (;;) {
            const std::int32_t got = plat::ReceiveDatagram(socket, buffer, sizeof buffer, from);
            if (got < 0 && plat::LastSocketError() == plat::kErrorWouldBlock) break;
            if (got >= 0) TakeRequest(buffer, got, from);
        }
        const bool beaconDue = beaconRounds == 0 || now - lastBeacon >= static_cast<std::uint32_t>(options.beaconMs);
        if (beacon != plat::kNoSocket && beaconDue) {
            lastBeacon = now;
            if (beaconRounds < options.garbageBeacons) {
                SendGarbageBeacons(beacon, beaconTo, port + 1);
                std::printf("garbage beacons sent, round %d\n", beaconRounds + 1);
            } else {
                Send(beacon, BeaconPacket(1, port), beaconTo);
                if (beaconRounds == options.garbageBeacons) std::printf("beacon sent to %s\n", options.beaconTo.c_str());
            }
            ++beaconRounds;
        }
        if (!silent) SendDue(socket, now);
        if (!options.flood && framePeriodUs == 0) plat::WaitSocketReadable(socket, 0, 500);
    }
    if (beacon != plat::kNoSocket) plat::CloseSocket(beacon);
    plat::CloseSocket(socket);
    return 0;
}
