// The X-Plane bridge: subscribe, take the replies in, resubscribe when X-Plane falls silent; the
// aircraft's names and arcs come slowly beside the values.
#include "sources/xplane.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "simlink/aircraftoffsets.h"
#include "simlink/conversions.h"
#include "sources/notices.h"
#include "sources/rref.h"
#include "sources/simvalues.h"

namespace {

// Replies a second asked for. X-Plane sends a subscription at most once a frame, so asking for more
// than any frame rate gets the moving values every frame, the moment the frame has them; the
// aircraft's constants, its names and its arcs change only with another aircraft, and come slowly, as
// does the instrument lighting, a knob the pilot turns now and then.
constexpr std::int32_t kFrequency = 100;
constexpr std::int32_t kConstantFrequency = 5;
// The engines' temperatures, at an engine monitor's pace: an EGT probe lags by seconds anyway.
constexpr std::int32_t kTemperatureFrequency = 10;
constexpr std::uint32_t kSilenceMs = 2000;    // nothing for this long: gone, subscribe again
// A new aircraft's arcs are awaited this long after its names before it is named without them.
constexpr std::uint32_t kArcsWaitMs = 2000;
constexpr int kDatagramsPerPoll = 256;        // so a flood cannot hold up the caller's other work
constexpr std::int32_t kBufferSize = 4096;    // larger than any reply to all our subscriptions

// Subscriptions; a reply's index is the position in this table, the names' bytes following it.
enum Ref {
    kFlow0, kFlow1, kOilPress0, kOilPress1, kOilTemp0, kOilTemp1, kRunning0, kRunning1,
    kPaused, kOilInCelsius, kEngineCount, kFuel0, kFuel1, kTankShare0, kTankShare1, kFuelCapacity,
    kFuelTotal, kLighting, kPressureArcs, kTemperatureArcs = kPressureArcs + 6, kRefCount = kTemperatureArcs + 6
};
const char* const kRefNames[kRefCount] = {
    "sim/cockpit2/engine/indicators/fuel_flow_kg_sec[0]",
    "sim/cockpit2/engine/indicators/fuel_flow_kg_sec[1]",
    "sim/cockpit2/engine/indicators/oil_pressure_psi[0]",
    "sim/cockpit2/engine/indicators/oil_pressure_psi[1]",
    "sim/cockpit2/engine/indicators/oil_temperature_deg_C[0]",
    "sim/cockpit2/engine/indicators/oil_temperature_deg_C[1]",
    "sim/flightmodel/engine/ENGN_running[0]",
    "sim/flightmodel/engine/ENGN_running[1]",
    "sim/time/paused",
    "sim/aircraft/engine/acf_oilT_is_C",
    "sim/aircraft/engine/acf_num_engines",
    "sim/flightmodel/weight/m_fuel[0]",
    "sim/flightmodel/weight/m_fuel[1]",
    "sim/aircraft/overflow/acf_tank_rat[0]",
    "sim/aircraft/overflow/acf_tank_rat[1]",
    "sim/aircraft/weight/acf_m_fuel_tot",
    "sim/flightmodel/weight/m_fuel_total",
    "sim/cockpit2/switches/instrument_brightness_ratio[0]",
    "sim/aircraft/limits/green_lo_oilP", "sim/aircraft/limits/green_hi_oilP",
    "sim/aircraft/limits/yellow_lo_oilP", "sim/aircraft/limits/yellow_hi_oilP",
    "sim/aircraft/limits/red_lo_oilP", "sim/aircraft/limits/red_hi_oilP",
    "sim/aircraft/limits/green_lo_oilT", "sim/aircraft/limits/green_hi_oilT",
    "sim/aircraft/limits/yellow_lo_oilT", "sim/aircraft/limits/yellow_hi_oilT",
    "sim/aircraft/limits/red_lo_oilT", "sim/aircraft/limits/red_hi_oilT",
};

// The names, byte arrays read a byte per element: as many as their FSUIPC fields hold, the title as many
// as a name is shown.
struct NameRef {
    const char* name;
    int first;  // the index of its element 0
    int count;
};
constexpr int kModelBytes = static_cast<int>(kAircraftModel.size) - 1;
constexpr int kTailBytes = static_cast<int>(kAircraftId.size) - 1;
constexpr int kTitleBytes = static_cast<int>(kAircraftNameBytes);
constexpr NameRef kModelRef{"sim/aircraft/view/acf_ICAO", kRefCount, kModelBytes};
constexpr NameRef kTailRef{"sim/aircraft/view/acf_tailnum", kRefCount + kModelBytes, kTailBytes};
constexpr NameRef kTitleRef{"sim/aircraft/view/acf_ui_name", kRefCount + kModelBytes + kTailBytes, kTitleBytes};
constexpr NameRef kNameRefs[3] = {kModelRef, kTailRef, kTitleRef};
constexpr int kNamesEnd = kRefCount + kModelBytes + kTailBytes + kTitleBytes;

// The engines' temperatures in deg C, each engine's own and its first cylinders', asked an element each:
// engine e's EGT_deg_cel[e] and CHT_deg_cel[e], then EGT_CYL_cel[12e + c] and CHT_CYL_cel[12e + c]
// (twelve cylinders an engine in X-Plane's arrays) for c below kMostCylinders.
constexpr int kCylindersPerEngine = 12;
constexpr int kTemperatureRefsPerEngine = 2 + 2 * kMostCylinders;
constexpr int TemperatureRef(int engine) { return kNamesEnd + engine * kTemperatureRefsPerEngine; }
constexpr int kAllRefs = TemperatureRef(2);
enum TemperatureSlot { kEgtSlot, kChtSlot, kEgtCylinderSlot, kChtCylinderSlot = kEgtCylinderSlot + kMostCylinders };

// The dataref element a temperature ref subscribes to.
std::string TemperatureName(int ref) {
    const int engine = (ref - kNamesEnd) / kTemperatureRefsPerEngine, slot = (ref - kNamesEnd) % kTemperatureRefsPerEngine;
    const std::string base = "sim/flightmodel2/engines/";
    if (slot == kEgtSlot) return base + "EGT_deg_cel[" + std::to_string(engine) + "]";
    if (slot == kChtSlot) return base + "CHT_deg_cel[" + std::to_string(engine) + "]";
    const bool egt = slot < kChtCylinderSlot;
    const int cylinder = slot - (egt ? kEgtCylinderSlot : kChtCylinderSlot);
    return base + (egt ? "EGT_CYL_cel[" : "CHT_CYL_cel[") + std::to_string(engine * kCylindersPerEngine + cylinder) + "]";
}

// The refs a new aircraft's arcs are complete with: the twelve arcs and the oil temperature's unit.
bool IsArcRef(int ref) { return (ref >= kPressureArcs && ref < kRefCount) || ref == kOilInCelsius; }

std::string AddressText(const plat::SocketAddressV4& a) {
    const std::uint8_t* b = reinterpret_cast<const std::uint8_t*>(&a.address);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

class XPlaneSource : public OffsetSource {
public:
    XPlaneSource(plat::SocketHandle socket, const plat::SocketAddressV4& target, const std::string& name)
        : socket_(socket), target_(target), notices_("X-Plane at " + name) {
        notices_.Say("waiting for its values (nothing to set up in X-Plane)");
        Subscribe(plat::TickCount(), kFrequency);
    }

    ~XPlaneSource() override {
        Subscribe(plat::TickCount(), 0);  // so X-Plane stops sending to a port nobody reads
        plat::CloseSocket(socket_);
    }

    void Poll(std::uint32_t now) override {
        for (int n = 0; n < kDatagramsPerPoll; ++n)
            if (!TakeDatagram(now)) break;
        if (present_ && now - lastValues_ >= kSilenceMs) {
            present_ = false;
            for (float& v : values_) v = 0.0f;
            for (bool& s : seen_) s = false;
            aircraft_ = AircraftName{};
            pressureArcs_.reset();
            temperatureArcs_.reset();
            named_ = pending_ = false;
            notices_.Say("went away (nothing for 2 s); values read 0 until it answers again");
        }
        if (!present_ && now - lastSubscribe_ >= kSilenceMs) Subscribe(now, kFrequency);
    }

    void WriteOffsets(std::uint8_t* space) const override {
        WriteSimValues(Values(), space);
        WriteAircraftOffsets(present_ ? aircraft_ : AircraftName{}, space);
    }

    std::uint64_t Updates() const override { return updates_; }

    void WaitSockets(std::vector<plat::SocketHandle>& sockets) const override { sockets.push_back(socket_); }

    std::string Describe() const override { return DescribeSimValues(Values()); }

    bool Present() const override { return present_; }

    std::optional<double> InstrumentLighting() const override {
        if (!present_ || !seen_[kLighting]) return std::nullopt;
        return LightingRatio(values_[kLighting]);
    }

    TwinTemperatures Temperatures() const override {
        TwinTemperatures out;
        if (!present_) return out;
        for (int i = 0; i < 2 && i < EngineCount(); ++i) {
            EngineTemperatures& t = out[static_cast<std::size_t>(i)];
            const int first = TemperatureRef(i);
            t.egtGiven = seen_[first + kEgtSlot];
            t.chtGiven = seen_[first + kChtSlot];
            if (t.egtGiven) t.egtC = values_[first + kEgtSlot];
            if (t.chtGiven) t.chtC = values_[first + kChtSlot];
            // The cylinders come together; any not come yet ends the engine's count.
            for (int& n = t.egtCylinders; n < kMostCylinders && seen_[first + kEgtCylinderSlot + n]; ++n)
                t.egtCylinderC[n] = values_[first + kEgtCylinderSlot + n];
            for (int& n = t.chtCylinders; n < kMostCylinders && seen_[first + kChtCylinderSlot + n]; ++n)
                t.chtCylinderC[n] = values_[first + kChtCylinderSlot + n];
        }
        return out;
    }

    // Asked five times a second: it moves with the flow, a kilogram in many seconds.
    std::optional<double> FuelOnBoardKg() const override {
        if (!present_ || !seen_[kFuelTotal]) return std::nullopt;
        return values_[kFuelTotal];
    }

    std::optional<SimulatorArcs> OilPressureArcs() const override {
        return present_ ? pressureArcs_ : std::nullopt;
    }
    std::optional<SimulatorArcs> OilTemperatureArcs() const override {
        return present_ ? temperatureArcs_ : std::nullopt;
    }

private:
    // False when nothing more is to be had this turn.
    bool TakeDatagram(std::uint32_t now) {
        plat::SocketAddressV4 from;
        const std::int32_t got = plat::ReceiveDatagram(socket_, buffer_, sizeof buffer_, from);
        if (got < 0) {
            const std::int32_t error = plat::LastSocketError();
            if (error == plat::kErrorWouldBlock) return false;
            // A subscription sent while X-Plane was not there came back refused: nothing to do.
            if (error == plat::kErrorConnectionReset) return true;
            if (error == plat::kErrorMessageSize) {
                notices_.Complain(now, "ignored an oversized packet");
                return true;
            }
            notices_.Complain(now, "receiving failed (socket error " + std::to_string(error) + ")");
            return false;
        }
        if (from.address != target_.address) {
            notices_.Complain(now, "ignored a packet from " + AddressText(from));
            return true;
        }
        replies_.clear();
        const RrefParse parsed = ParseRrefReply(buffer_, static_cast<std::size_t>(got), replies_);
        if (parsed != RrefParse::Ok) {
            const char* why = parsed == RrefParse::TooShort ? "too short"
                              : parsed == RrefParse::NotRref ? "not a subscription reply"
                                                             : "not whole index and value pairs";
            notices_.Complain(now, "ignored a " + std::to_string(got) + "-byte packet: " + why);
            return true;
        }
        bool known = false;
        for (const RrefValue& r : replies_) {
            if (r.index < 0 || r.index >= kAllRefs) {
                notices_.Complain(now, "ignored a value for unknown index " + std::to_string(r.index));
                continue;
            }
            values_[r.index] = r.value;
            seen_[r.index] = true;
            if (IsArcRef(r.index)) arcFresh_[r.index] = true;
            known = true;
        }
        if (!known) return true;
        Settle(now);
        ++updates_;
        lastValues_ = now;
        if (!present_) {
            notices_.Say(everPresent_ ? "came back; its values are served again" : "answers; its values are served");
            present_ = everPresent_ = true;
        }
        return true;
    }

    // frequency 0 ends every subscription.
    void Subscribe(std::uint32_t now, std::int32_t frequency) {
        lastSubscribe_ = now;
        for (int i = 0; i < kRefCount; ++i) {
            const std::int32_t rate = frequency > 0 && IsConstant(i) ? kConstantFrequency : frequency;
            Send(kRefNames[i], rate, i);
        }
        for (const NameRef& n : kNameRefs)
            for (int k = 0; k < n.count; ++k)
                Send((std::string(n.name) + "[" + std::to_string(k) + "]").c_str(), frequency > 0 ? kConstantFrequency : 0,
                     n.first + k);
        for (int i = kNamesEnd; i < kAllRefs; ++i)
            Send(TemperatureName(i).c_str(), frequency > 0 ? kTemperatureFrequency : 0, i);
    }

    void Send(const char* name, std::int32_t rate, int index) {
        const std::vector<std::uint8_t> request = RrefRequest(name, rate, index);
        plat::SendDatagram(socket_, request.data(), static_cast<std::int32_t>(request.size()), target_);
    }

    static bool IsConstant(int ref) {
        return ref == kOilInCelsius || ref == kEngineCount || ref == kTankShare0 || ref == kTankShare1 ||
               ref == kFuelCapacity || ref == kFuelTotal || ref == kLighting || ref >= kPressureArcs;
    }

    // The bytes of a name, a byte per element up to the first 0 (a byte above 127 may come signed);
    // false while an element before its end has not come yet.
    bool NameOf(const NameRef& ref, std::string& out) const {
        out.clear();
        for (int k = 0; k < ref.count; ++k) {
            if (!seen_[ref.first + k]) return false;
            float v = std::round(values_[ref.first + k]);
            if (v < 0.0f) v += 256.0f;
            if (!(v >= 1.0f && v <= 255.0f)) return true;
            out += static_cast<char>(static_cast<unsigned char>(v));
        }
        return true;
    }

    // An aircraft's names are taken together with its arcs: a new one is named once its arcs have come
    // after it (or were awaited long enough), so a caller never sees it with the last one's arcs.
    void Settle(std::uint32_t now) {
        AircraftName name;
        if (!NameOf(kModelRef, name.model) || !NameOf(kTailRef, name.tail) || !NameOf(kTitleRef, name.title)) return;
        if (named_ && name == aircraft_) {
            pending_ = false;
            if (ArcsComplete(seen_)) TakeArcs();
            return;
        }
        if (!pending_ || name != pendingName_) {
            pending_ = true;
            pendingName_ = name;
            pendingSince_ = now;
            for (bool& f : arcFresh_) f = false;
            return;
        }
        const bool complete = ArcsComplete(arcFresh_);
        if (!complete && now - pendingSince_ < kArcsWaitMs) return;
        aircraft_ = name;
        named_ = true;
        pending_ = false;
        if (complete) {
            TakeArcs();
        } else {
            pressureArcs_.reset();
            temperatureArcs_.reset();
        }
    }

    static bool ArcsComplete(const bool* flags) {
        for (int i = 0; i < kRefCount; ++i)
            if (IsArcRef(i) && !flags[i]) return false;
        return true;
    }

    void TakeArcs() {
        pressureArcs_ = ArcsFrom(kPressureArcs, false);
        temperatureArcs_ = ArcsFrom(kTemperatureArcs, values_[kOilInCelsius] == 0.0f);
    }

    // Nothing for arcs the aircraft leaves unset (all 0). The oil temperature's arcs are drawn on its
    // gauge, in the gauge's unit: degrees Fahrenheit where acf_oilT_is_C is 0, turned into Celsius here,
    // each range on its own, so one left unset (0 to 0) stays 0 to 0.
    std::optional<SimulatorArcs> ArcsFrom(int first, bool fahrenheit) const {
        double v[6];
        bool set = false;
        for (int i = 0; i < 6; ++i) {
            v[i] = values_[first + i];
            set = set || v[i] != 0.0;
        }
        if (!set) return std::nullopt;
        if (fahrenheit)
            for (int i = 0; i < 6; i += 2)
                if (v[i] != 0.0 || v[i + 1] != 0.0) {
                    v[i] = CelsiusFromFahrenheit(v[i]);
                    v[i + 1] = CelsiusFromFahrenheit(v[i + 1]);
                }
        return SimulatorArcs{v[0], v[1], v[2], v[3], v[4], v[5]};
    }

    // An aircraft with fewer engines leaves the others' gauges at rest.
    int EngineCount() const {
        const float count = values_[kEngineCount];
        return seen_[kEngineCount] && count >= 0.0f && count <= 64.0f ? static_cast<int>(count) : 2;
    }

    SimValues Values() const {
        SimValues v;
        if (!present_) return v;
        const int engines = EngineCount();
        const bool celsius = !seen_[kOilInCelsius] || values_[kOilInCelsius] != 0.0f;
        for (int i = 0; i < 2 && i < engines; ++i) {
            v.fuelFlowPph[i] = PoundsPerHourFromKgPerSecond(values_[kFlow0 + i]);
            v.oilPressurePsi[i] = values_[kOilPress0 + i];
            const double oil = values_[kOilTemp0 + i];
            v.oilTemperatureC[i] = celsius ? oil : CelsiusFromFahrenheit(oil);
            v.running[i] = values_[kRunning0 + i];
        }
        v.paused = values_[kPaused];
        for (int i = 0; i < 2; ++i) {
            const double capacityKg = static_cast<double>(values_[kTankShare0 + i]) * values_[kFuelCapacity];
            v.tankCapacityGal[i] = GallonsFromKg(capacityKg);
            v.tankLevel[i] = capacityKg > 0.0 ? values_[kFuel0 + i] / capacityKg : 0.0;
        }
        if (seen_[kFuelTotal]) v.fuelOnBoardKg = values_[kFuelTotal];
        TakeHottest(Temperatures(), v);
        return v;
    }

    plat::SocketHandle socket_;
    plat::SocketAddressV4 target_;
    Notices notices_;
    std::uint8_t buffer_[kBufferSize];
    std::vector<RrefValue> replies_;
    float values_[kAllRefs] = {};
    bool seen_[kAllRefs] = {};
    bool arcFresh_[kRefCount] = {};  // come since a new aircraft's names
    AircraftName aircraft_;          // as X-Plane gives them, named with their arcs
    bool named_ = false;
    std::optional<SimulatorArcs> pressureArcs_, temperatureArcs_;
    bool pending_ = false;  // other names have come, their arcs awaited
    AircraftName pendingName_;
    std::uint32_t pendingSince_ = 0;
    bool present_ = false;
    bool everPresent_ = false;
    std::uint32_t lastValues_ = 0;
    std::uint32_t lastSubscribe_ = 0;
    std::uint64_t updates_ = 0;
};

}  // namespace

std::unique_ptr<OffsetSource> OpenXPlaneSource(const plat::SocketAddressV4& target, const std::string& name,
                                               std::string& error) {
    const plat::SocketHandle socket = plat::OpenSocket(plat::kAddressFamilyInet, plat::kSocketTypeDatagram, plat::kProtocolUdp);
    if (socket == plat::kNoSocket) {
        error = "no UDP socket (socket error " + std::to_string(plat::LastSocketError()) + ")";
        return nullptr;
    }
    plat::SocketAddressV4 local;  // any address, an ephemeral port
    if (plat::BindSocket(socket, local) != 0) {
        error = "cannot bind a UDP socket (socket error " + std::to_string(plat::LastSocketError()) + ")";
        plat::CloseSocket(socket);
        return nullptr;
    }
    return std::make_unique<XPlaneSource>(socket, target, name);
}
