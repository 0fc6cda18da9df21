// The page's message names the aircraft and the limits in force, and tells alerts against those limits.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/judge.h"
#include "server/web/panelmessage.h"

namespace {

// Oil temperature as an aircraft's own arcs give it: caution above 118, warning above 125.
EngineLimits HotterOil() {
    EngineLimits limits = PrintedEngineLimits();
    limits.quantity[static_cast<int>(Quantity::OilTemperature)] = {38, 118, -limits::kOpen, -limits::kOpen, 118, 125};
    limits.origin[static_cast<int>(Quantity::OilTemperature)] = LimitsOrigin::Simulator;
    return limits;
}

// Catches the temperatures missing from an engine, unknown ones sent as 0 (a cold engine), and an engine
// grown larger than the push can afford: six cylinders of each add no more than 140 bytes.
TEST(PanelMessage, EachEngineCarriesItsTemperatures) {
    PanelEngine engines[2] = {{true, 200.0, 70.0, 85.0, {}}, {true, 200.0, 70.0, 85.0, {}}};
    const std::size_t without = PanelMessageText(PanelMessageOf(1000.0, false, false, engines)).size();
    EngineTemperatures& t = engines[0].temperature;
    t.egtCylinders = t.chtCylinders = 6;
    for (int c = 0; c < 6; ++c) {
        t.egtCylinderC[c] = 700.25 + 11.1 * c;
        t.chtCylinderC[c] = 180.25 + 3.1 * c;
    }
    t.egtC = t.egtCylinderC[5];
    t.chtC = t.chtCylinderC[5];
    t.egtCylinderC[2] = std::numeric_limits<double>::quiet_NaN();  // refused
    const nlohmann::json message = PanelMessageOf(1000.0, false, false, engines);
    const nlohmann::json& one = message["engines"][0];
    EXPECT_EQ(one["egt"], 755.8);
    EXPECT_EQ(one["cht"], 195.8);
    ASSERT_EQ(one["egtCylinders"].size(), 6u);
    EXPECT_EQ(one["egtCylinders"][0], 700.3);
    EXPECT_TRUE(one["egtCylinders"][2].is_null());
    EXPECT_EQ(one["chtCylinders"][0], 180.3);
    const nlohmann::json& two = message["engines"][1];
    EXPECT_TRUE(two["egt"].is_null() && two["cht"].is_null());
    EXPECT_EQ(two["egtCylinders"], nlohmann::json::array());
    EXPECT_EQ(two["chtCylinders"], nlohmann::json::array());
    const std::size_t with = PanelMessageText(message).size();
    EXPECT_LE(with - without, 140u) << PanelMessageText(message);
}

TEST(PanelMessage, AlertsAreToldAgainstTheLimitsInForce) {
    nlohmann::json message = nlohmann::json::object();
    const std::vector<Exceedance> alerts = {{1, Quantity::OilTemperature, Level::Warning, 0, -1, 130},
                                            {2, Quantity::OilTemperature, Level::Caution, 0, -1, 120}};
    AddPageAlerts(message, alerts, HotterOil());
    ASSERT_EQ(message["alerts"].size(), 2u);
    EXPECT_EQ(message["alerts"][0]["beyond"], "above");
    EXPECT_EQ(message["alerts"][0]["limit"], 125);
    EXPECT_EQ(message["alerts"][1]["limit"], 118);
}

// The low-fuel caution told against the reserve, and the fuel on board and endurance: null while unknown
// or while no engine burns, never 0 (a dry tank).
TEST(PanelMessage, FuelOnBoardEnduranceAndLowFuel) {
    nlohmann::json message = nlohmann::json::object();
    AddPageAlerts(message, {{0, Quantity::FuelEndurance, Level::Caution, 0, -1, 29.96}}, PrintedEngineLimits(), 40.0);
    ASSERT_EQ(message["alerts"].size(), 1u);
    EXPECT_EQ(message["alerts"][0]["engine"], 0);
    EXPECT_EQ(message["alerts"][0]["quantity"], "fuel_endurance_min");
    EXPECT_EQ(message["alerts"][0]["beyond"], "below");
    EXPECT_EQ(message["alerts"][0]["limit"], 40.0);
    AddPageFuel(message, 60.0, 120.0);
    EXPECT_EQ(message["fuel_on_board_kg"], 60.0);
    EXPECT_EQ(message["endurance_min"], 30.0);
    AddPageFuel(message, 212.04, 0.9);
    EXPECT_EQ(message["fuel_on_board_kg"], 212.0);
    EXPECT_TRUE(message["endurance_min"].is_null());
    AddPageFuel(message, std::numeric_limits<double>::quiet_NaN(), 120.0);
    EXPECT_TRUE(message["fuel_on_board_kg"].is_null());
    EXPECT_TRUE(message["endurance_min"].is_null());
}

TEST(PanelMessage, NamesTheAircraftAndTheLimitsInForce) {
    nlohmann::json message = nlohmann::json::object();
    AddPageAircraft(message, "<b>BE58</b>", HotterOil());
    EXPECT_EQ(message["aircraft"], "<b>BE58</b>");
    const nlohmann::json open;
    EXPECT_EQ(message["limits"]["oilTemperature"], nlohmann::json({open, open, 118, 125}));
    EXPECT_EQ(message["limits"]["oilPressure"], nlohmann::json({20, 30, 80, open}));
    EXPECT_EQ(message["limits"]["fuelFlow"], nlohmann::json({open, open, 450, open}));
    // The whole of it stays short, as it goes with every message.
    EXPECT_LT(PanelMessageText(message["limits"]).size(), 120u) << PanelMessageText(message["limits"]);

    nlohmann::json none = nlohmann::json::object();
    AddPageAircraft(none, "", PrintedEngineLimits());
    EXPECT_FALSE(none.contains("aircraft"));
    EXPECT_EQ(none["limits"]["oilTemperature"], nlohmann::json({open, open, 100, 120}));
}

}  // namespace
