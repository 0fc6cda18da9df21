// The panel's alerts over real profile files: the profile beside the settings for the aircraft the road
// names decides what is judged, else the printed bands; nothing is judged without a simulator.
#include "shell/panelalerts.h"

#include "simlink/panelvariables.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "../settings/test_support.h"
#include "base/printable.h"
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

// Waits for the folder's first read, which the panel has off its drawing thread.
void FolderRead(const PanelAlerts& alerts, std::uint64_t reads = 1) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (alerts.ProfileReads() < reads && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(alerts.ProfileReads(), reads) << "the profiles' folder was not read";
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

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
    FolderRead(flown);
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
    FolderRead(other);
    EXPECT_TRUE(AfterCruise(other, Named("BE58", "Beech Baron 58")).empty()) << "no profile fits: printed bands";
    EXPECT_EQ(other.Limits(), PrintedEngineLimits());

    PanelAlerts noFolder(false, 45.0, (dir.path() / "no-such-folder").string());
    FolderRead(noFolder);
    EXPECT_TRUE(AfterCruise(noFolder, Named("KVXT")).empty());
}

// Catches an aircraft change that keeps judging by the last one's profile, and zeros of a road without a
// simulator judged as readings (or a warning held over the time the simulator was away).
TEST(PanelAlerts, AircraftChangeAndNoSimulator) {
    TempDir dir;
    WriteBytes(dir.file("kvxt.ini"), kCoolOil);
    PanelAlerts alerts(false, 45.0, dir.path().string());
    FolderRead(alerts);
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
    FolderRead(alerts);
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

// Catches a folder read on every change of aircraft (the drawing thread waiting on the files), a bad
// profile said again at each, and an edited profile that never applies to the aircraft flown.
TEST(PanelAlerts, TheFolderIsReadOncePerChangeOfItsFiles) {
    TempDir dir;
    WriteBytes(dir.file("kvxt.ini"), kCoolOil);
    WriteBytes(dir.file("bad.ini"), "[AIRCRAFT]\nMODEL = BE58\nGREEN 1-2\n");
    PanelAlerts alerts(false, 45.0, dir.path().string());
    FolderRead(alerts);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    double t = 0.0;
    for (int change = 0; change < 6; ++change)
        for (int i = 0; i < 5; ++i) alerts.Step(t += 0.1, Cruise(), true, Named(change % 2 ? "BE58" : "KVXT"));
    const std::string lines = testing::internal::GetCapturedStdout();
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(said, "bad.ini:3: "), 1u) << said;
    EXPECT_EQ(Count(lines, "limits from the profile kvxt.ini"), 3u) << lines;
    EXPECT_EQ(alerts.ProfileReads(), 1u) << "six changes of aircraft, the folder unchanged";

    // The profile edited while the KVXT is flown: read again once, off this thread, and in force.
    WriteBytes(dir.file("kvxt.ini"), std::string(kCoolOil) + "; warmer oil after all\n[FUEL_FLOW]\nGREEN = 1-2\n");
    FolderRead(alerts, 2);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 5; ++i) alerts.Step(t += 0.1, Cruise(), true, Named("KVXT"));
    said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(said, "bad.ini:3: "), 1u) << "said once for the new read: " << said;
    EXPECT_EQ(alerts.Limits().origin[static_cast<int>(Quantity::FuelFlow)], LimitsOrigin::Profile);
}

// Catches the 1001st profile and those after it never read, and files passed over without a word: a link
// to nothing, a pipe, a folder named *.ini, a profile whose aircraft an earlier file already names.
TEST(PanelAlerts, EveryProfileIsReadAndEachFileLeftOutIsNamed) {
    TempDir dir;
    for (int i = 0; i < 1100; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "m%04d.ini", i);
        WriteBytes(dir.file(name), "[AIRCRAFT]\nMODEL = M" + std::to_string(i) + "\n");
    }
    WriteBytes(dir.file("z-kvxt-a.ini"), kCoolOil);
    WriteBytes(dir.file("z-kvxt-b.ini"), "[AIRCRAFT]\nMODEL = kvxt\n[FUEL_FLOW]\nGREEN = 1-2\n");
    fs::create_directory(dir.path() / "folder.ini");
#ifndef _WIN32
    ASSERT_EQ(mkfifo(dir.file("pipe.ini").c_str(), 0600), 0);
#endif
    std::error_code ec;
    fs::create_symlink(dir.path() / "gone", dir.path() / "link\x1b.ini", ec);
    PanelAlerts alerts(false, 45.0, dir.path().string());
    FolderRead(alerts);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(AfterCruise(alerts, Named("KVXT")).size(), 2u) << "the profile after 1100 others judges";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "KOVEXFuel: aircraft KVXT: limits from the profile z-kvxt-a.ini\n");
    const std::string said = testing::internal::GetCapturedStderr();
    // Named as the folder's listing names them (joined with the system's own separator), printed escaped.
    const auto in = [&dir](const char* file) {
        return "KOVEXFuel: aircraft " + PrintableBytes("profile " + (dir.path() / file).string());
    };
    EXPECT_NE(said.find(in("folder.ini") + ": a folder: not used\n"), std::string::npos) << said;
    if (!ec) {  // Windows makes links only for some users
        EXPECT_NE(said.find(in("link\x1b.ini") + ": a link to nothing: not used\n"), std::string::npos) << said;
    }
    EXPECT_NE(said.find(in("z-kvxt-b.ini") + ": MODEL kvxt taken first by z-kvxt-a.ini: not used\n"),
              std::string::npos) << said;
#ifndef _WIN32
    EXPECT_NE(said.find(in("pipe.ini") + ": not a regular file: not used\n"), std::string::npos) << said;
#endif
}

// Catches [ALERTS] RESERVE never reaching the judge: 300 kg at 480 kg/h last 37.5 min, under a reserve of
// 45 and over one of 30; a road that gives no fuel raises nothing, one whose tanks read empty does.
TEST(PanelAlerts, TheReserveDecidesTheLowFuelCaution) {
    TempDir dir;
    const auto lowFuel = [&](double reserve, double fuelOnBoard) {
        PanelAlerts alerts(false, reserve, dir.path().string());
        FolderRead(alerts);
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
