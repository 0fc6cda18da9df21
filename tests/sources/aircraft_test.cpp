// The aircraft's names and X-Plane's arcs from every source: the server's value source fed by the test
// X-Plane, the test FlightGear, the simulator stand-in through the real FSUIPC interface and a recorded
// flight; the names read back over TCP as a panel reads offsets; and the replay's aircraft column.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/sockets.h"
#include "tests/sources/testsims.h"
#include "tests/server/serverprocess.h"
#include "tests/simlink/standin.h"
#include "sources/replayfile.h"
#include "server/probe.h"
#include "server/valuesource.h"

namespace {

constexpr std::uint32_t kWaitMs = 10000;  // only a failing run waits this out

const std::string kHeader =
    "time,engine1_fuel_flow_kgph,engine1_oil_pressure_psi,engine1_oil_temperature_c,engine1_running,"
    "engine2_fuel_flow_kgph,engine2_oil_pressure_psi,engine2_oil_temperature_c,engine2_running,paused";
const std::string kSample = "2026-12-13T10:00:0%d.000Z,100.0,40.0,60.0,true,0.0,0.0,15.0,false,false";

std::string SampleAt(int second) {
    std::string line = kSample;
    line.replace(line.find("%d"), 2, std::to_string(second));
    return line;
}

// The value source started as the server starts it, refreshed as its loop does, stopped at the end.
class Source {
public:
    explicit Source(const ServerOptions& options) {
        plat::SocketStartup(0x0202);
        started_ = LoadValueSource(options) && StartValueSource(options);
    }
    ~Source() {
        if (started_) StopValueSource();
    }
    bool started() const { return started_; }
    // Refreshes until done holds or the time runs out.
    bool Until(const std::function<bool()>& done) {
        const std::uint32_t start = plat::TickCount();
        while (plat::TickCount() - start < kWaitMs) {
            RefreshValueSource(true);
            if (done()) return true;
            plat::SleepMs(10);
        }
        return false;
    }

private:
    bool started_ = false;
};

ServerOptions SimulatorOptions(ServerSource source, std::uint16_t port) {
    ServerOptions options;
    options.source = source;
    options.simAddress = "127.0.0.1:" + std::to_string(port);
    return options;
}

bool NamedModel(const std::string& model) { return ValueSourceAircraft().model == model; }

void ExpectArcs(const std::optional<SimulatorArcs>& arcs, const double (&want)[6], double slack) {
    ASSERT_TRUE(arcs.has_value());
    const double got[6] = {arcs->greenLow, arcs->greenHigh, arcs->yellowLow, arcs->yellowHigh, arcs->redLow, arcs->redHigh};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], want[i], slack) << "arc edge " << i;
}

// The text a server serves at a name's field, read a byte at a time as a panel reads offsets.
std::string FieldOverTcp(ProbeClient& client, std::uint32_t offset, std::uint32_t size) {
    std::string text;
    for (std::uint32_t i = 0; i < size; ++i) {
        std::string reply;
        EXPECT_EQ(ProbeRoundTrip(client, std::to_string(offset + i) + ",1,3", 5000, reply), ProbeResult::Ok);
        const int byte = std::atoi(reply.c_str());
        if (byte == 0) break;
        text += static_cast<char>(byte);
    }
    return text;
}

// Reads the field over TCP until it says want or the time runs out; the last reading.
std::string WaitForField(ProbeClient& client, std::uint32_t offset, std::uint32_t size, const std::string& want) {
    const std::uint32_t start = plat::TickCount();
    std::string got = FieldOverTcp(client, offset, size);
    while (got != want && plat::TickCount() - start < kWaitMs) {
        plat::SleepMs(50);
        got = FieldOverTcp(client, offset, size);
    }
    return got;
}

class ReplayFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("kovex-aircraft-" + std::to_string(plat::CurrentProcessId()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Write(const std::string& text) {
        const std::string path = (dir_ / "flight.csv").string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::filesystem::path dir_;
};

}  // namespace

// Catches names read from the wrong datarefs, a byte array read past its end or not at all, arcs not
// handed over, unset arcs handed over as arcs, or a new aircraft not read again.
TEST(AircraftSources, XPlaneNamesItsAircraftAndItsArcsInCelsius) {
    TestSim xplane("kovex-test-xplane", {"--icao", "BE58", "--tail", "N123AB", "--ui-name", "Baron 58",
                                         "--oil-t-arcs", "38,118,118,125,125,150", "--next-icao", "PA34",
                                         "--next-tail", "N34PA", "--change-after", "5"});
    ASSERT_NE(xplane.port(), 0) << xplane.Log();
    Source source(SimulatorOptions(ServerSource::XPlane, xplane.port()));
    ASSERT_TRUE(source.started());
    ASSERT_TRUE(source.Until([] { return NamedModel("BE58"); })) << ValueSourceAircraft().model;
    const AircraftName name = ValueSourceAircraft();
    EXPECT_EQ(name.tail, "N123AB");
    EXPECT_EQ(name.title, "Baron 58");
    EXPECT_EQ(name.type, "");
    ExpectArcs(ValueSourceOilTemperatureArcs(), {38, 118, 118, 125, 125, 150}, 0.0);
    EXPECT_FALSE(ValueSourceOilPressureArcs().has_value());  // all 0: the aircraft sets none
    // Another aircraft loaded: read again, with its arcs.
    ASSERT_TRUE(source.Until([] { return NamedModel("PA34"); })) << ValueSourceAircraft().model;
    EXPECT_EQ(ValueSourceAircraft().tail, "N34PA");
    EXPECT_EQ(ValueSourceAircraft().title, "");
    ExpectArcs(ValueSourceOilTemperatureArcs(), {38, 118, 118, 125, 125, 150}, 0.0);
}

// Catches oil-temperature arcs of an aircraft whose gauge reads Fahrenheit handed over as Celsius, and
// a range the aircraft leaves unset turned into one below freezing.
TEST(AircraftSources, XPlaneArcsInFahrenheitAreHandedOverInCelsius) {
    TestSim xplane("kovex-test-xplane", {"--icao", "BE58", "--oil-in-f", "--oil-t-arcs", "100.4,244.4,0,0,257,302",
                                         "--oil-p-arcs", "30,60,60,100,0,30"});
    ASSERT_NE(xplane.port(), 0) << xplane.Log();
    Source source(SimulatorOptions(ServerSource::XPlane, xplane.port()));
    ASSERT_TRUE(source.started());
    ASSERT_TRUE(source.Until([] { return NamedModel("BE58") && ValueSourceOilTemperatureArcs().has_value(); }));
    ExpectArcs(ValueSourceOilTemperatureArcs(), {38, 118, 0, 0, 125, 150}, 1e-3);
    ExpectArcs(ValueSourceOilPressureArcs(), {30, 60, 60, 100, 0, 30}, 0.0);  // psi, as given
}

// Catches FlightGear's names not asked for, taken for numbers, or put in the wrong fields.
TEST(AircraftSources, FlightGearNamesItsAircraft) {
    TestSim flightgear("kovex-test-flightgear", {"--aircraft", "c172p", "--description", "Cessna 172P Skyhawk (1982)"});
    ASSERT_NE(flightgear.port(), 0) << flightgear.Log();
    Source source(SimulatorOptions(ServerSource::FlightGear, flightgear.port()));
    ASSERT_TRUE(source.started());
    ASSERT_TRUE(source.Until([] { return ValueSourceAircraft().type == "c172p"; })) << ValueSourceAircraft().type;
    EXPECT_EQ(ValueSourceAircraft().title, "Cessna 172P Skyhawk (1982)");
    EXPECT_EQ(ValueSourceAircraft().model, "");
    EXPECT_FALSE(ValueSourceOilTemperatureArcs().has_value());
}

// Catches --fsuipc never reading the names' offsets, reading them at the wrong offsets or widths, or
// passing a simulator's control bytes on.
TEST(AircraftSources, FsuipcNamesTheSimulatorsAircraft) {
    PrivateIpcDir dir;
    StandIn simulator({"--time-scale", "0", "--aircraft-title", "Beechcraft Baron 58\x01", "--aircraft-type", "Beech",
                       "--aircraft-model", "BE58", "--aircraft-id", "N123AB"});
    ASSERT_TRUE(simulator.ready());
    ServerOptions options;
    options.source = ServerSource::Fsuipc;
    Source source(options);
    ASSERT_TRUE(source.started());
    ASSERT_TRUE(source.Until([] { return NamedModel("BE58"); })) << ValueSourceAircraft().model;
    EXPECT_EQ(ValueSourceAircraft().tail, "N123AB");
    EXPECT_EQ(ValueSourceAircraft().type, "Beech");
    EXPECT_EQ(ValueSourceAircraft().title, "Beechcraft Baron 58\\x01");
}

// Catches the built-in flight naming no aircraft.
TEST(AircraftSources, TheBuiltInFlightNamesItsOwnAircraft) {
    ServerOptions options;
    options.source = ServerSource::Simulate;
    Source source(options);
    ASSERT_TRUE(source.started());
    ASSERT_TRUE(source.Until([] { return NamedModel("KVXT"); })) << ValueSourceAircraft().model;
    EXPECT_EQ(ValueSourceAircraft().title, "KOVEX Twin (built-in flight)");
}

// Catches a replay that drops the recorded aircraft, escapes the export's escapes a second time, or
// passes a hand-made file's control bytes on.
TEST_F(ReplayFiles, AReplayNamesTheRecordedAircraft) {
    const std::string path = Write(kHeader + ",aircraft\n" + SampleAt(0) + ",BE58\n" + SampleAt(1) +
                                   ",\"Baron, \"\"58\"\" \\x01\x02\"\n");
    ServerOptions options;
    options.source = ServerSource::Replay;
    options.replayFile = path;
    options.timeScale = 0.0;
    {
        Source source(options);
        ASSERT_TRUE(source.started());
        ASSERT_TRUE(source.Until([] { return NamedModel("BE58"); })) << ValueSourceAircraft().model;
    }
    options.startAtSeconds = 1.0;
    Source source(options);
    ASSERT_TRUE(source.started());
    ASSERT_TRUE(source.Until([] { return !ValueSourceAircraft().title.empty(); }));
    EXPECT_EQ(ValueSourceAircraft().title, "Baron, \"58\" \\x01\\x02");
    EXPECT_EQ(ValueSourceAircraft().model, "");
}

// Catches a file without the column refused, and the column's quoting misread.
TEST(ReplayAircraftColumn, FilesWithAndWithoutTheColumn) {
    std::vector<ReplaySample> samples;
    std::string error;
    ASSERT_TRUE(ParseReplayCsv(kHeader + "\n" + SampleAt(0) + "\n", samples, error)) << error;
    EXPECT_EQ(samples[0].aircraft, "");
    ASSERT_TRUE(ParseReplayCsv(kHeader + ",aircraft\n" + SampleAt(0) + ",\n" + SampleAt(1) + ",\"a,b\"\n" +
                                   SampleAt(2) + ",C:\\\\x\\x41\\q\n",
                               samples, error))
        << error;
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0].aircraft, "");
    EXPECT_EQ(samples[1].aircraft, "a,b");
    EXPECT_EQ(samples[2].aircraft, "C:\\xA\\q");
    EXPECT_FALSE(ParseReplayCsv(kHeader + ",aircraft\n" + SampleAt(0) + ",\"BE58\n", samples, error));
    EXPECT_EQ(error.rfind("line 2: aircraft ", 0), 0u) << error;
    EXPECT_FALSE(ParseReplayCsv(kHeader + ",aircraft\n" + SampleAt(0) + ",a,b\n", samples, error));
    EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
    EXPECT_FALSE(ParseReplayCsv(kHeader + ",aircraft\n" + SampleAt(0) + "\n", samples, error));
    EXPECT_EQ(error, "line 2: 10 columns where the header has 11");
    EXPECT_FALSE(ParseReplayCsv(kHeader + "\n" + SampleAt(0) + ",BE58\n", samples, error));
    EXPECT_EQ(error, "line 2: more than 10 columns where the header has 10");
}

// Catches names that reach the value source but not the offsets panels read from the server, over
// X-Plane and through the real FSUIPC interface (the stand-in serving the built-in aircraft).
TEST(AircraftSources, PanelsReadTheNamesFromTheServer) {
    TestSim xplane("kovex-test-xplane", {"--icao", "BE58", "--tail", "N123AB"});
    ASSERT_NE(xplane.port(), 0) << xplane.Log();
    ServerProcess server({"--xplane", "--sim-address", "127.0.0.1:" + std::to_string(xplane.port())});
    ASSERT_NE(server.port(), 0) << server.Log();
    ProbeClient client;
    std::string error;
    ASSERT_TRUE(ProbeConnect(client, "127.0.0.1", server.port(), error)) << error;
    EXPECT_EQ(WaitForField(client, 0x3500, 24, "BE58"), "BE58") << server.Log();
    EXPECT_EQ(FieldOverTcp(client, 0x313C, 12), "N123AB");
    ProbeClose(client);

    PrivateIpcDir dir;
    StandIn simulator({"--time-scale", "0"});
    ASSERT_TRUE(simulator.ready());
    ServerProcess fsuipc({"--fsuipc"});
    ASSERT_NE(fsuipc.port(), 0) << fsuipc.Log();
    ASSERT_TRUE(ProbeConnect(client, "127.0.0.1", fsuipc.port(), error)) << error;
    EXPECT_EQ(WaitForField(client, 0x3500, 24, "KVXT"), "KVXT") << fsuipc.Log();
    EXPECT_EQ(FieldOverTcp(client, 0x3D00, 64), "KOVEX Twin (built-in flight)");
    ProbeClose(client);
}
