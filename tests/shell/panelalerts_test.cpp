// The panel's alerts over real profile files: the profile beside the settings for the aircraft the road
// names decides what is judged, else the printed bands; nothing is judged without a simulator.
#include "shell/panelalerts.h"

#include "simlink/panelvariables.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../settings/test_support.h"
#include "tests/engine/readings.h"

namespace {

// Both engines long in cruise, their oil at 88 degrees C: green on the printed dials.
EngineReading Cruise() { return BothRunning(240.0, 70.0, 88.0); }

AircraftName Named(const std::string& model, const std::string& title = "") {
    AircraftName name;
    name.model = model;
    name.title = title;
    return name;
}

// A profile whose oil runs cooler than the printed dials allow: red from 70 degrees C.
const char* const kCoolOil =
    "[AIRCRAFT]\nMODEL = KVXT\n[OIL_TEMPERATURE]\nGREEN = 40-60\nCAUTION_HIGH = 60-70\nWARNING_HIGH = 70-140\n";

// The levels counting after a few seconds of cruise readings, a reading every 0.1 s.
std::vector<Exceedance> AfterCruise(PanelAlerts& alerts, const AircraftName& name, bool live = true) {
    for (int i = 0; i <= 40; ++i) alerts.Step(i * 0.1, Cruise(), live, name);
    return alerts.Active();
}

}  // namespace

// Catches a profile beside the settings that the panel never reads, one read for another aircraft, and a
// panel that judges by the printed bands whatever the profile says.
TEST(PanelAlerts, ProfileBesideTheSettingsChangesWhatIsJudged) {
    TempDir dir;
    fs::create_directories(dir.path() / "aircraft");
    WriteBytes((dir.path() / "aircraft" / "kvxt.ini").string(), kCoolOil);

    PanelAlerts flown(false, 45.0, (dir.path() / "aircraft").string());
    testing::internal::CaptureStdout();
    const std::vector<Exceedance> active = AfterCruise(flown, Named("KVXT"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "KOVEXFuel: aircraft KVXT: limits from the profile kvxt.ini\n");
    EXPECT_EQ(flown.Limits().origin[static_cast<int>(Quantity::OilTemperature)], LimitsOrigin::Profile);
    EXPECT_EQ(flown.Limits().origin[static_cast<int>(Quantity::OilPressure)], LimitsOrigin::Printed);
    ASSERT_EQ(active.size(), 2u);
    for (const Exceedance& e : active) {
        EXPECT_EQ(e.quantity, Quantity::OilTemperature);
        EXPECT_EQ(e.level, Level::Warning);
    }

    PanelAlerts other(false, 45.0, (dir.path() / "aircraft").string());
    EXPECT_TRUE(AfterCruise(other, Named("BE58", "Beech Baron 58")).empty()) << "no profile fits: printed bands";
    EXPECT_EQ(other.Limits(), PrintedEngineLimits());

    PanelAlerts noFolder(false, 45.0, (dir.path() / "no-such-folder").string());
    EXPECT_TRUE(AfterCruise(noFolder, Named("KVXT")).empty());
}

// Catches an aircraft change that keeps judging by the last one's profile, and zeros of a road without a
// simulator judged as readings (or a warning held over the time the simulator was away).
TEST(PanelAlerts, AircraftChangeAndNoSimulator) {
    TempDir dir;
    WriteBytes(dir.file("kvxt.ini"), kCoolOil);
    PanelAlerts alerts(false, 45.0, dir.path().string());
    testing::internal::CaptureStdout();
    ASSERT_EQ(AfterCruise(alerts, Named("KVXT")).size(), 2u);
    for (int i = 41; i <= 45; ++i) alerts.Step(i * 0.1, Cruise(), false, Named("KVXT"));
    EXPECT_TRUE(alerts.Active().empty()) << "the simulator went away";
    for (int i = 46; i <= 90; ++i) alerts.Step(i * 0.1, Cruise(), true, Named("BE58"));
    EXPECT_TRUE(alerts.Active().empty()) << "another aircraft, printed bands";
    EXPECT_EQ(alerts.Limits(), PrintedEngineLimits());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "KOVEXFuel: aircraft KVXT: limits from the profile kvxt.ini\nKOVEXFuel: limits as printed\n");
}

// Catches a bad profile that stops the panel, or is used in part, or is refused without a word.
TEST(PanelAlerts, BadProfileIsNamedAndThePrintedBandsJudge) {
    TempDir dir;
    WriteBytes(dir.file("kvxt.ini"), "[AIRCRAFT]\nMODEL = KVXT\n[OIL_TEMPERATURE]\nGREEN = 40-60\nWARNING_HIGH = hot\n");
    PanelAlerts alerts(false, 45.0, dir.path().string());
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(AfterCruise(alerts, Named("KVXT")).empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("KOVEXFuel: aircraft profile "), std::string::npos) << said;
    EXPECT_NE(said.find("kvxt.ini:5: "), std::string::npos) << said;
    EXPECT_NE(said.find(": not used\n"), std::string::npos) << said;
    EXPECT_EQ(alerts.Limits(), PrintedEngineLimits());
}

// Catches [ALERTS] RESERVE never reaching the judge: 300 kg at 480 kg/h last 37.5 min, under a reserve of
// 45 and over one of 30; a road that gives no fuel raises nothing, one whose tanks read empty does.
TEST(PanelAlerts, TheReserveDecidesTheLowFuelCaution) {
    TempDir dir;
    const auto lowFuel = [&](double reserve, double fuelOnBoard) {
        PanelAlerts alerts(false, reserve, dir.path().string());
        EngineReading r = Cruise();
        r.fuelOnBoard = fuelOnBoard;
        for (int i = 0; i <= 40; ++i) alerts.Step(i * 0.1, r, true, Named("KVXT"));
        const std::vector<Exceedance> active = alerts.Active();
        return active.size() == 1 && active[0].engine == 0 && active[0].quantity == Quantity::FuelEndurance &&
               active[0].level == Level::Caution;
    };
    EXPECT_TRUE(lowFuel(45.0, 300.0));
    EXPECT_FALSE(lowFuel(30.0, 300.0));
    EXPECT_FALSE(lowFuel(45.0, std::nan("")));
    // 0 lb read from the simulator is an empty tank, not a quantity unknown.
    EXPECT_TRUE(lowFuel(45.0, FuelOnBoardKg(0)));
}
