// kovex-server --replay: a recorded flight read by the panel's own network road at the recorded times
// (scaled), with its steps, a gap held, the end held and the tanks burnt down; and files that are no
// recorded flight refused with the line that is wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/printable.h"
#include "net/networkroad.h"
#include "platform/clock.h"
#include "simlink/conversions.h"
#include "simlink/panelvariables.h"
#include "tests/server/serverprocess.h"
#include "sources/replayfile.h"
#include "sources/simvalues.h"
#include "server/probe.h"

namespace {

const std::string kHeader =
    "time,engine1_fuel_flow_kgph,engine1_oil_pressure_psi,engine1_oil_temperature_c,engine1_running,"
    "engine2_fuel_flow_kgph,engine2_oil_pressure_psi,engine2_oil_temperature_c,engine2_running,paused\n";

// One recorded second: the six dial values (flow 1, flow 2, pressure 1, 2, temperature 1, 2) and the
// three flags (running 1, running 2, paused).
struct Recorded {
    double at;  // seconds after the first sample
    double value[6];
    bool flag[3];
};

// Steps a second apart (slopes of a second between three-second plateaus), then a five-second gap
// the recorder leaves when its source is away, then the engines shut down.
const Recorded kA = {0, {120, 0, 45, 0, 50, 15}, {true, false, false}};
const Recorded kB = {0, {300, 250, 70, 65, 85, 75}, {true, true, false}};
const Recorded kC = {0, {200, 180, 60, 55, 95, 90}, {true, true, true}};
const Recorded kD = {0, {0, 0, 5, 3, 100, 98}, {false, false, false}};

std::vector<Recorded> Flight() {
    std::vector<Recorded> flight;
    // The first plateau is longer: the replay runs from the server's start, before the test can read.
    const Recorded* plateau[3] = {&kA, &kB, &kC};
    const int seconds[3] = {8, 4, 4};
    for (int p = 0; p < 3; ++p)
        for (int s = 0; s < seconds[p]; ++s) {
            flight.push_back(*plateau[p]);
            flight.back().at = static_cast<double>(flight.size() - 1);
        }
    flight.push_back(kD);
    flight.back().at = flight[flight.size() - 2].at + 5.0;
    return flight;
}

std::string Csv(const std::vector<Recorded>& flight) {
    std::string csv = kHeader;
    for (const Recorded& r : flight) {
        char line[256];
        const int second = static_cast<int>(r.at);
        std::snprintf(line, sizeof line, "2026-12-13T10:00:%02d.500Z,%.1f,%.1f,%.1f,%s,%.1f,%.1f,%.1f,%s,%s\n",
                      second, r.value[0], r.value[2], r.value[4], r.flag[0] ? "true" : "false", r.value[1],
                      r.value[3], r.value[5], r.flag[1] ? "true" : "false", r.flag[2] ? "true" : "false");
        csv += line;
    }
    return csv;
}

// What the recording says at t seconds: numbers along the line between samples at most a second or
// two apart, the earlier sample across a longer gap and the flags of the earlier sample.
Recorded At(const std::vector<Recorded>& flight, double t) {
    if (t <= flight.front().at) return flight.front();
    for (std::size_t i = 0; i + 1 < flight.size(); ++i) {
        const Recorded& a = flight[i];
        const Recorded& b = flight[i + 1];
        if (t >= b.at) continue;
        Recorded r = a;
        const double share = b.at - a.at > 3.0 ? 0.0 : (t - a.at) / (b.at - a.at);
        for (int v = 0; v < 6; ++v) r.value[v] = a.value[v] + (b.value[v] - a.value[v]) * share;
        r.at = t;
        return r;
    }
    return flight.back();
}

// Whether a reading fits the recording somewhere between recorded times lo and hi: each number within
// what the recording passes through there, each flag one it has there.
std::string Misfit(const std::vector<Recorded>& flight, double lo, double hi, const Recorded& got) {
    std::vector<double> times{lo, hi};
    for (const Recorded& r : flight)
        if (r.at > lo && r.at < hi) times.push_back(r.at), times.push_back(std::nextafter(r.at, -1.0));
    // The conversions to pounds per hour and back, and the oil words, lose a little.
    const double slack[6] = {0.5, 0.5, 0.1, 0.1, 0.1, 0.1};
    std::string wrong;
    for (int v = 0; v < 6; ++v) {
        double least = 1e9, most = -1e9;
        for (double t : times) least = std::min(least, At(flight, t).value[v]), most = std::max(most, At(flight, t).value[v]);
        if (got.value[v] < least - slack[v] || got.value[v] > most + slack[v])
            wrong += " value " + std::to_string(v) + " " + std::to_string(got.value[v]) + " outside [" +
                     std::to_string(least) + ", " + std::to_string(most) + "]";
    }
    for (int f = 0; f < 3; ++f) {
        bool seen = false;
        for (double t : times) seen = seen || At(flight, t).flag[f] == got.flag[f];
        if (!seen) wrong += " flag " + std::to_string(f) + " wrong";
    }
    return wrong.empty() ? wrong : "between " + std::to_string(lo) + " and " + std::to_string(hi) + " s:" + wrong;
}

bool Shows(const Recorded& got, const Recorded& plateau) {
    const double slack[6] = {0.5, 0.5, 0.1, 0.1, 0.1, 0.1};
    for (int v = 0; v < 6; ++v)
        if (std::fabs(got.value[v] - plateau.value[v]) > slack[v]) return false;
    return std::equal(got.flag, got.flag + 3, plateau.flag);
}

// The sample as the panel's dials read it, through the panel's own conversions.
Recorded Reading(const FlightSample& s) {
    return {0,
            {FuelFlowKgPerHour(s.fuelFlowPph1), FuelFlowKgPerHour(s.fuelFlowPph2), OilPressureValue(s.oilPressRaw1),
             OilPressureValue(s.oilPressRaw2), OilTemperatureValue(s.oilTempRaw1), OilTemperatureValue(s.oilTempRaw2)},
            {s.combustion1 == 1, s.combustion2 == 1, s.paused != 0}};
}

// Kilograms engine e burns over the recording: the flow along its slopes, held across the gap,
// nothing while paused.
double Burnt(const std::vector<Recorded>& flight, int e) {
    double kg = 0.0;
    for (std::size_t i = 0; i + 1 < flight.size(); ++i) {
        const Recorded& a = flight[i];
        const Recorded& b = flight[i + 1];
        if (a.flag[2]) continue;
        const double to = b.at - a.at > 3.0 ? a.value[e] : b.value[e];
        kg += (a.value[e] + to) / 2.0 * (b.at - a.at) / 3600.0;
    }
    return kg;
}

class ReplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("kovex-replay-" + std::to_string(plat::CurrentProcessId()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::filesystem::path dir_;
};

}  // namespace

// Catches a replay that runs early or late, jumps where the needles should slide, slides across the
// gap where it should hold, loses a step or a flag, stops holding at the end or leaves the tanks full.
TEST_F(ReplayTest, PanelReadsTheRecordedValuesAtTheRecordedTimes) {
    constexpr double kScale = 4.0;  // four recorded seconds a second: the shorter plateaus stand for 0.75 s
    const std::vector<Recorded> flight = Flight();
    const std::string path = Write("flight.csv", Csv(flight));
    const std::uint32_t spawned = plat::TickCount();  // the replay's clock starts after this
    ServerProcess server({"--replay", path, "--time-scale", "4"});
    ASSERT_NE(server.port(), 0) << server.Log();
    // Printed once the replay's clock runs: it started before this.
    ASSERT_TRUE(server.WaitForLog("replaying ")) << server.Log();
    const std::uint32_t begun = plat::TickCount();
    EXPECT_NE(server.Log().find(": 17 samples, 20.0 s from 2026-12-13T10:00:00.500Z, from 0 s at time scale 4"),
              std::string::npos)
        << server.Log();

    TNetworkRoad road("127.0.0.1", std::to_string(server.port()));
    ASSERT_TRUE(road.Open());
    EXPECT_EQ(mainTankLeftContents, 100);  // the built-in aircraft's tanks, full at the first sample
    const double end = flight.back().at;
    const Recorded* plateaus[4] = {&kA, &kB, &kC, &kD};
    bool seen[4] = {};
    int readings = 0;
    std::string misfits;
    for (;;) {
        const std::uint32_t before = plat::TickCount();
        FlightSample sample{};
        road.ReadSample(sample);
        const std::uint32_t after = plat::TickCount();
        const Recorded got = Reading(sample);
        // The earliest and the latest recorded time the replay can have been at meanwhile (a
        // millisecond either way for the tick counts' rounding).
        const double lo = std::max(0.0, (static_cast<double>(before - begun) - 1.0) * kScale / 1000.0);
        const double hi = (static_cast<double>(after - spawned) + 1.0) * kScale / 1000.0;
        const std::string misfit = Misfit(flight, lo, hi, got);
        if (!misfit.empty() && misfits.size() < 2000) misfits += misfit + "\n";
        for (int p = 0; p < 4; ++p) seen[p] = seen[p] || Shows(got, *plateaus[p]);
        ++readings;
        if (lo > end + 2.0) break;  // half a second of the end held
        ASSERT_LT(after - spawned, 30000u) << "the replay never came to its end";
        plat::SleepMs(5);
    }
    EXPECT_EQ(misfits, "");
    for (int p = 0; p < 4; ++p) EXPECT_TRUE(seen[p]) << "plateau " << p << " never read in " << readings << " readings";
    EXPECT_TRUE(server.WaitForLog("replay: the recording ends at 20.0 s; its last sample is held")) << server.Log();

    // The tanks: full less what the replayed flows burnt, in the offset space's 8388608ths of full.
    ProbeClient probe;
    std::string error, reply;
    ASSERT_TRUE(ProbeConnect(probe, "127.0.0.1", server.port(), error)) << error;
    for (int e = 0; e < 2; ++e) {
        ASSERT_EQ(ProbeRoundTrip(probe, e == 0 ? "2944,4,1" : "2968,4,1", 5000, reply), ProbeResult::Ok);
        EXPECT_EQ(reply, "100");
        ASSERT_EQ(ProbeRoundTrip(probe, e == 0 ? "2940,4,1" : "2964,4,1", 5000, reply), ProbeResult::Ok);
        const double level = 1.0 - GallonsFromKg(Burnt(flight, e)) / 100.0;
        EXPECT_NEAR(std::stod(reply), level * 8388608.0, 2.0) << "engine " << e + 1;
        EXPECT_LT(level, 0.9995);  // something was burnt, or the check above proves nothing
    }
    ProbeClose(probe);
    EXPECT_EQ(server.Terminate(), 0);
}

// Catches a source that turns kilograms into other pounds than the panel's: a replayed flight would
// then read higher at every replay, and a recording of it drift further each time round.
TEST(ReplayConversions, AFlowReachesTheNeedleAsTheSourceGaveIt) {
    for (double kgPerHour : {20.0, 273.4, 299.9})
        EXPECT_NEAR(FuelFlowKgPerHour(PoundsPerHourFromKgPerSecond(kgPerHour / 3600.0)), kgPerHour, 1e-9);
}

// Catches a malformed file that is played, refused without the line that is wrong, or refused after
// the server has begun to serve; and a field's bytes reaching the terminal unescaped.
TEST_F(ReplayTest, MalformedFilesAreRefusedWithTheLine) {
    const std::string good = "2026-12-13T10:00:00.000Z,100.0,40.0,60.0,true,0.0,0.0,15.0,false,false\n";
    const std::string next = "2026-12-13T10:00:01.000Z,100.0,40.0,60.0,true,0.0,0.0,15.0,false,false\n";
    struct Case {
        const char* name;
        std::string text;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"empty.csv", "", "line 1: the file is empty"},
        {"header.csv", "time,fuel\n" + good, "line 1: not the header of a recorded flight"},
        {"only-header.csv", kHeader, "line 2: no samples after the header"},
        {"columns.csv", kHeader + good + "2026-12-13T10:00:01.000Z,100.0,40.0,60.0,true\n", "line 3: 5 columns"},
        {"time.csv", kHeader + good + "2026-12-13 10:00:01,100.0,40.0,60.0,true,0.0,0.0,15.0,false,false\n",
         "line 3: time \"2026-12-13 10:00:01\" is not ISO 8601 UTC"},
        {"month.csv", kHeader + "2026-13-01T10:00:00.000Z,100.0,40.0,60.0,true,0.0,0.0,15.0,false,false\n",
         "line 2: time"},
        {"back.csv", kHeader + good + next + good, "line 4: time 2026-12-13T10:00:00.000Z is earlier than line 3's"},
        {"nan.csv", kHeader + good + "2026-12-13T10:00:01.000Z,nan,40.0,60.0,true,0.0,0.0,15.0,false,false\n",
         "line 3: engine1_fuel_flow_kgph \"nan\" is not a finite number"},
        {"absurd.csv", kHeader + good + next + "2026-12-13T10:00:02.000Z,100.0,40.0,60.0,true,0.0,0.0,1e6,false,false\n",
         "line 4: engine2_oil_temperature_c \"1e6\" is far beyond the dial's scale"},
        {"comma.csv", kHeader + "2026-12-13T10:00:00.000Z,100.0,40.0,60.0,true,0.0,0.0,15.0 C,false,false\n",
         "line 2: engine2_oil_temperature_c \"15.0 C\" is not a number"},
        {"range.csv", kHeader + good + "2026-12-13T10:00:01.000Z,1e999,40.0,60.0,true,0.0,0.0,15.0,false,false\n",
         "line 3: engine1_fuel_flow_kgph \"1e999\" is out of a number's range"},
        {"flag.csv", kHeader + good + "2026-12-13T10:00:01.000Z,100.0,40.0,60.0,yes,0.0,0.0,15.0,false,false\n",
         "line 3: engine1_running \"yes\" is not true or false"},
        {"escape.csv", kHeader + "2026-12-13T10:00:00.000Z,100.0,40.0,60.0,true,0.0,0.0,15.0,false,\x1b[2J\n",
         "line 2: paused \"\\x1B[2J\" is not true or false"},
        {"gap.csv", kHeader + good + "\n" + next, "line 3: empty line between samples"},
    };
    for (const Case& c : cases) {
        const std::string path = Write(c.name, c.text);
        std::string output;
        EXPECT_EQ(RunServerToEnd({"--replay", path, "--port", "0", "--lifetime", "5"}, output), 1) << c.name;
        EXPECT_NE(output.find("kovex-server: cannot replay " + PrintableBytes(path) + ": " + c.says), std::string::npos)
            << c.name << ": " << output;
        EXPECT_EQ(output.find("listening on"), std::string::npos) << c.name;
        EXPECT_EQ(output.find('\x1b'), std::string::npos) << c.name;
    }
    // A spreadsheet's save of a good file: a byte-order mark, CRLF line ends and empty lines at the end.
    std::string output;
    std::string saved = "\xEF\xBB\xBF" + kHeader + good + next;
    for (std::size_t at = saved.find('\n'); at != std::string::npos; at = saved.find('\n', at + 2)) saved.insert(at, "\r");
    const std::string savedPath = Write("saved.csv", saved + "\r\n\r\n");
    EXPECT_EQ(RunServerToEnd({"--replay", savedPath, "--port", "0", "--lifetime", "0.2"}, output), 0) << output;
    EXPECT_NE(output.find(": 2 samples, 1.0 s from 2026-12-13T10:00:00.000Z"), std::string::npos) << output;
    // Larger than any recorded flight: refused by its size, without reading it (the file is sparse).
    const std::string large = Write("large.csv", kHeader);
    std::filesystem::resize_file(large, (32u << 20) + 1);
    EXPECT_EQ(RunServerToEnd({"--replay", large, "--port", "0", "--lifetime", "5"}, output), 1);
    EXPECT_NE(output.find(PrintableBytes(large) + ": larger than 32 MiB"), std::string::npos) << output;
    EXPECT_EQ(RunServerToEnd({"--replay", (dir_ / "missing.csv").string(), "--port", "0", "--lifetime", "5"}, output), 1);
    EXPECT_NE(output.find("missing.csv: cannot read it"), std::string::npos) << output;
    // One source at a time.
    EXPECT_EQ(RunServerToEnd({"--replay", large, "--xplane"}, output), 2);
    EXPECT_NE(output.find("--replay and --xplane both choose where the values come from"), std::string::npos) << output;
}

// Catches the fuel on board column misread or required: the export's columns after the aircraft (which
// may hold a comma) read back, an empty one as none, one no tank could hold refused with its line, and a
// replay serving the recorded quantity at 0x126C.
TEST_F(ReplayTest, TheFuelOnBoardColumnReadsBack) {
    const std::string header = kHeader.substr(0, kHeader.size() - 1) + ",aircraft,fuel_on_board_kg\n";
    const std::string values = "100.0,40.0,60.0,true,0.0,0.0,15.0,false,false,";
    std::vector<ReplaySample> samples;
    std::string error;
    ASSERT_TRUE(ParseReplayCsv(header + "2026-12-13T10:00:00.000Z," + values + "\"Baron, 58\",212.5\n" +
                                   "2026-12-13T10:00:01.000Z," + values + "BE58,\n",
                               samples, error))
        << error;
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].aircraft, "Baron, 58");
    EXPECT_DOUBLE_EQ(samples[0].fuelOnBoardKg, 212.5);
    EXPECT_EQ(samples[1].aircraft, "BE58");
    EXPECT_TRUE(std::isnan(samples[1].fuelOnBoardKg));
    for (const char* bad : {"-1.0", "1e9", "lots"}) {
        EXPECT_FALSE(
            ParseReplayCsv(header + "2026-12-13T10:00:00.000Z," + values + "BE58," + bad + "\n", samples, error));
        EXPECT_EQ(error.rfind("line 2: fuel_on_board_kg", 0), 0u) << error;
    }
    // A file of the export from before the column reads as none known.
    ASSERT_TRUE(ParseReplayCsv(kHeader + "2026-12-13T10:00:00.000Z," + values.substr(0, values.size() - 1) + "\n",
                               samples, error))
        << error;
    EXPECT_TRUE(std::isnan(samples[0].fuelOnBoardKg));

    const std::string path = Write("fuel.csv", header + "2026-12-13T10:00:00.000Z," + values + "BE58,212.5\n");
    ServerProcess server({"--replay", path, "--time-scale", "0"});
    ASSERT_NE(server.port(), 0) << server.Log();
    ProbeClient client;
    ASSERT_TRUE(ProbeConnect(client, "127.0.0.1", server.port(), error)) << error;
    std::string pounds;
    EXPECT_EQ(ProbeRoundTrip(client, "4716,4,1", 5000, pounds), ProbeResult::Ok);
    EXPECT_EQ(pounds, "468") << "212.5 kg in whole pounds";
    ProbeClose(client);
}
