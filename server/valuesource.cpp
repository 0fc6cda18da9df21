// Value sources: an offset space kept by the model, a simulator bridge or a replay, or batched reads
// through the FSUIPC client.
#include "server/valuesource.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/printable.h"
#include "base/utctime.h"
#include "platform/clock.h"
#include "simlink/FPCuser.h"
#include "simlink/aircraftoffsets.h"
#include "simlink/conversions.h"
#include "simlink/engineoffsets.h"
#include "sources/autosource.h"
#include "sources/sourcechoice.h"
#include "sources/replaysource.h"
#include "sources/offsetspace.h"

namespace {

// Reads per exchange: each costs a 16-byte header and up to 8 bytes in the client's request area.
constexpr std::size_t kReadsPerExchange = 512;
constexpr std::uint32_t kRetryMs = 1000;
// The aircraft's names and arcs change only with another aircraft: read once a second, not every turn.
constexpr std::uint32_t kAircraftMs = 1000;

// Whether the aircraft is due to be read again, and notes the reading when it is.
bool AircraftDue(bool& ever, std::uint32_t& last) {
    const std::uint32_t now = plat::TickCount();
    if (ever && now - last < kAircraftMs) return false;
    ever = true;
    last = now;
    return true;
}

class ServedValues {
public:
    virtual ~ServedValues() = default;
    virtual void Refresh(bool arrived) = 0;
    virtual void Sockets(std::vector<plat::NetSocket>&) const {}
    virtual int DueMs() const { return -1; }
    virtual std::uint64_t Updates() const = 0;
    // Fills reads whose bytes are zero already.
    virtual void Fetch(PendingRead* reads, std::size_t count) = 0;
    virtual const char* Name() const = 0;
    virtual bool Present() const = 0;
    virtual std::optional<double> Lighting() const { return std::nullopt; }
    // Kilograms as the source gives them, unchecked; nothing where it gives none.
    virtual std::optional<double> FuelOnBoardKg() const = 0;
    virtual TwinTemperatures Temperatures() const = 0;
    // As last read (at most a second ago); the arcs read at the same moment as the names, so a new
    // aircraft never comes with the last one's arcs.
    const AircraftName& Aircraft() const { return aircraft_; }
    const std::optional<SimulatorArcs>& OilPressureArcs() const { return pressureArcs_; }
    const std::optional<SimulatorArcs>& OilTemperatureArcs() const { return temperatureArcs_; }

protected:
    AircraftName aircraft_;
    std::optional<SimulatorArcs> pressureArcs_, temperatureArcs_;
    bool aircraftRead_ = false;
    std::uint32_t lastAircraft_ = 0;
};

// The model or a bridge keeps a whole offset space; reads are copies out of it.
class SpaceValues : public ServedValues {
public:
    SpaceValues(std::unique_ptr<OffsetSource> source, const char* name)
        : source_(std::move(source)), space_(kOffsetSpaceSize, 0), name_(name) {
        Refresh(true);
    }
    void Refresh(bool arrived) override {
        const std::uint32_t now = plat::TickCount();
        // Once a millisecond is often enough and keeps requests cheap, unless something came to be read.
        if (now == lastPoll_ && !arrived) return;
        lastPoll_ = now;
        const std::uint64_t before = source_->Updates();
        source_->Poll(now);
        // A bridge's space is written again only when it took something in (or went away, which it
        // counts as a change of Present).
        if (source_->Updates() == before && source_->Present() == present_ && written_) {
            ReadAircraft();
            return;
        }
        present_ = source_->Present();
        written_ = true;
        source_->WriteOffsets(space_.data());
        ReadAircraft();
    }
    void Sockets(std::vector<plat::NetSocket>& sockets) const override {
        handles_.clear();
        source_->WaitSockets(handles_);
        // Both seams carry the system's own socket number.
        for (const plat::SocketHandle h : handles_) sockets.push_back(static_cast<plat::NetSocket>(static_cast<std::uint32_t>(h)));
    }
    int DueMs() const override { return source_->PollDueMs(plat::TickCount()); }
    std::uint64_t Updates() const override { return source_->Updates(); }
    void Fetch(PendingRead* reads, std::size_t count) override {
        for (std::size_t i = 0; i < count; ++i)
            if (reads[i].offset + static_cast<std::uint64_t>(reads[i].width) <= space_.size())
                std::memcpy(reads[i].bytes, space_.data() + reads[i].offset, reads[i].width);
    }

    const char* Name() const override {
        const char* current = source_->CurrentKind();
        return current ? current : name_;
    }
    // The model answers when it is the source chosen; the one --auto serves until it finds a simulator is
    // no source of a flight, so it is never recorded.
    bool Present() const override { return source_->Present(); }
    std::optional<double> Lighting() const override { return source_->InstrumentLighting(); }
    std::optional<double> FuelOnBoardKg() const override { return source_->FuelOnBoardKg(); }
    TwinTemperatures Temperatures() const override { return source_->Temperatures(); }

private:
    void ReadAircraft() {
        if (!AircraftDue(aircraftRead_, lastAircraft_)) return;
        aircraft_ = AircraftFromOffsets(space_.data());
        pressureArcs_ = source_->OilPressureArcs();
        temperatureArcs_ = source_->OilTemperatureArcs();
    }

    std::unique_ptr<OffsetSource> source_;
    std::vector<std::uint8_t> space_;
    const char* name_;
    std::uint32_t lastPoll_ = 0;
    bool present_ = false;
    bool written_ = false;
    mutable std::vector<plat::SocketHandle> handles_;  // kept to spare an allocation every turn
};

class FsuipcValues : public ServedValues {
public:
    FsuipcValues() : names_(kOffsetSpaceSize, 0) {
        // A hung simulator stalls every client, so the server gives up sooner than the panel would.
        SimLinkTimings timings;
        timings.sendTimeoutMs = 500;
        timings.sendRetrySleepMs = 10;
        timings.versionSleepMs = 10;
        SimLinkSetTimings(timings);
        std::printf("serving a simulator through FSUIPC\n");
        EnsureLink();
    }
    ~FsuipcValues() override { SimLinkClose(); }
    void Refresh(bool) override {
        ++updates_;
        if (AircraftDue(aircraftRead_, lastAircraft_)) ReadAircraft();
    }
    std::uint64_t Updates() const override { return updates_; }
    const char* Name() const override { return "fsuipc"; }
    bool Present() const override { return simLinkState.areaStart != nullptr; }
    std::optional<double> FuelOnBoardKg() const override { return fuelOnBoardKg_; }
    TwinTemperatures Temperatures() const override { return temperatures_; }
    void Fetch(PendingRead* reads, std::size_t count) override {
        for (std::size_t done = 0; done < count; done += kReadsPerExchange)
            FetchThroughLink(reads + done, std::min(kReadsPerExchange, count - done));
    }

private:
    bool EnsureLink() {
        if (simLinkState.areaStart) return true;
        const std::uint32_t now = plat::TickCount();
        if (lastOpenAttempt_ != 0 && now - lastOpenAttempt_ < kRetryMs) return false;
        lastOpenAttempt_ = now == 0 ? 1 : now;
        SimLinkResult result = LinkOk;
        if (SimLinkOpen(0, result)) {
            std::printf("simulator link open (simulator code %u)\n", static_cast<unsigned>(simLinkState.SimulatorVersion));
            linkReported_ = false;
            return true;
        }
        if (!linkReported_) {
            std::printf("no simulator link (result %u); values read 0, retrying every second\n",
                        static_cast<unsigned>(result));
            linkReported_ = true;
        }
        return false;
    }

    void FetchThroughLink(PendingRead* reads, std::size_t count) {
        if (!EnsureLink()) return;
        SimLinkResult result = LinkOk;
        bool ok = true;
        for (std::size_t i = 0; i < count && ok; ++i) ok = SimLinkQueueRead(reads[i].offset, reads[i].width, reads[i].bytes, result);
        if (ok && SimLinkProcess(result)) return;
        // A failed exchange copies nothing; the reads keep their zeros and the link is opened afresh.
        for (std::size_t i = 0; i < count; ++i) std::memset(reads[i].bytes, 0, sizeof reads[i].bytes);
        Lost(result);
    }

    // The names' fields, the fuel on board (whole pounds, a 32-bit integer at 0x126C: it moves a
    // kilogram in many seconds) and the engines' temperatures (as an engine monitor samples them) in one
    // exchange of their own, into a space of their own; none while the link is away.
    void ReadAircraft() {
        for (const AircraftField& field : kAircraftFields) std::memset(names_.data() + field.offset, 0, field.size);
        std::int32_t pounds = 0;
        double rankine[2] = {}, fahrenheit[2] = {};
        bool read = false;
        if (EnsureLink()) {
            SimLinkResult result = LinkOk;
            bool ok = true;
            for (const AircraftField& field : kAircraftFields)
                ok = ok && SimLinkQueueRead(field.offset, field.size, names_.data() + field.offset, result);
            ok = ok && SimLinkQueueRead(kFuelOnBoardOffset, sizeof pounds, &pounds, result);
            for (int i = 0; i < 2; ++i) {
                ok = ok && SimLinkQueueRead(kEgtOffset[i], sizeof rankine[i], &rankine[i], result);
                ok = ok && SimLinkQueueRead(kChtOffset[i], sizeof fahrenheit[i], &fahrenheit[i], result);
            }
            read = ok && SimLinkProcess(result);
            if (!read) {
                for (const AircraftField& field : kAircraftFields) std::memset(names_.data() + field.offset, 0, field.size);
                Lost(result);
            }
        }
        aircraft_ = AircraftFromOffsets(names_.data());
        fuelOnBoardKg_.reset();
        if (read) fuelOnBoardKg_ = pounds * kKgPerPound;
        // A simulator gives 0 for an engine without the value.
        for (int i = 0; i < 2; ++i) {
            EngineTemperatures& t = temperatures_[static_cast<std::size_t>(i)];
            t = EngineTemperatures{};
            t.egtGiven = read && rankine[i] != 0.0;
            t.chtGiven = read && fahrenheit[i] != 0.0;
            if (t.egtGiven) t.egtC = CelsiusFromRankine(rankine[i]);
            if (t.chtGiven) t.chtC = CelsiusFromFahrenheit(fahrenheit[i]);
        }
    }

    void Lost(SimLinkResult result) {
        std::printf("simulator link lost (result %u); values read 0, retrying every second\n", static_cast<unsigned>(result));
        linkReported_ = true;
        SimLinkClose();
    }

    static constexpr std::uint32_t kFuelOnBoardOffset = 0x126C;
    std::vector<std::uint8_t> names_;
    std::optional<double> fuelOnBoardKg_;
    TwinTemperatures temperatures_;
    std::uint32_t lastOpenAttempt_ = 0;
    bool linkReported_ = false;  // whether the last open failure was already printed
    std::uint64_t updates_ = 0;
};

std::unique_ptr<ServedValues> served;
std::vector<ReplaySample> recording;  // --replay's samples, from the load until the source takes them

}  // namespace

bool LoadValueSource(const ServerOptions& options) {
    if (options.source != ServerSource::Replay) return true;
    std::string error;
    if (!ReadReplayFile(options.replayFile, recording, error)) {
        std::fprintf(stderr, "kovex-server: cannot replay %s\n", error.c_str());
        return false;
    }
    return true;
}

bool StartValueSource(const ServerOptions& options) {
    if (options.source == ServerSource::Fsuipc) {
        served = std::make_unique<FsuipcValues>();
        return true;
    }
    if (options.source == ServerSource::Simulate) {
        std::printf("serving the flight model from %g s at time scale %g\n", options.startAtSeconds, options.timeScale);
        served = std::make_unique<SpaceValues>(OpenModelSource(options.startAtSeconds, options.timeScale), "model");
        return true;
    }
    if (options.source == ServerSource::Replay) {
        const std::size_t count = recording.size();
        const long long first = recording.front().ms, last = recording.back().ms;
        served = std::make_unique<SpaceValues>(
            OpenReplaySource(std::move(recording), options.startAtSeconds, options.timeScale), "replay");
        recording.clear();
        // Printed once the clock runs, so whoever reads it knows the replay has begun.
        std::printf("replaying %s: %zu samples, %.1f s from %s, from %g s at time scale %g\n",
                    PrintableBytes(options.replayFile).c_str(), count, (last - first) / 1000.0, UtcMsText(first).c_str(),
                    options.startAtSeconds, options.timeScale);
        return true;
    }
    std::string error;
    if (options.source == ServerSource::Auto) {
        std::unique_ptr<OffsetSource> found =
            OpenAutoSource(options.simAddress, options.startAtSeconds, options.timeScale, error);
        if (!found) {
            std::fprintf(stderr, "kovex-server: %s\n", error.c_str());
            return false;
        }
        served = std::make_unique<SpaceValues>(std::move(found), "model");
        return true;
    }
    const SimulatorKind kind = options.source == ServerSource::XPlane ? SimulatorKind::XPlane : SimulatorKind::FlightGear;
    std::unique_ptr<OffsetSource> bridge = OpenSimulatorBridge(kind, options.simAddress, error);
    if (!bridge) {
        std::fprintf(stderr, "kovex-server: %s\n", error.c_str());
        return false;
    }
    served = std::make_unique<SpaceValues>(std::move(bridge), kind == SimulatorKind::XPlane ? "xplane" : "flightgear");
    return true;
}

void RefreshValueSource(bool arrived) { served->Refresh(arrived); }

void ValueSourceSockets(std::vector<plat::NetSocket>& sockets) { served->Sockets(sockets); }

int ValueSourceDueMs() { return served->DueMs(); }

std::uint64_t ValueSourceUpdates() { return served->Updates(); }

void FetchValues(PendingRead* reads, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) std::memset(reads[i].bytes, 0, sizeof reads[i].bytes);
    served->Fetch(reads, count);
}

void StopValueSource() { served.reset(); }

const char* ValueSourceName() { return served ? served->Name() : "model"; }

bool ValueSourcePresent() { return served && served->Present(); }

std::optional<double> ValueSourceLighting() { return served ? served->Lighting() : std::nullopt; }

std::optional<double> ValueSourceFuelOnBoard() { return served ? served->FuelOnBoardKg() : std::nullopt; }

TwinTemperatures ValueSourceTemperatures() { return served ? served->Temperatures() : TwinTemperatures{}; }

const AircraftName& ValueSourceAircraft() {
    static const AircraftName kNone;
    return served ? served->Aircraft() : kNone;
}

std::optional<SimulatorArcs> ValueSourceOilPressureArcs() {
    return served ? served->OilPressureArcs() : std::nullopt;
}

std::optional<SimulatorArcs> ValueSourceOilTemperatureArcs() {
    return served ? served->OilTemperatureArcs() : std::nullopt;
}
