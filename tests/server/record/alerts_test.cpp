// The alerts payload read back as a broker passes it on: what the server writes reads the same, and
// anything a stranger could publish instead is refused without being trusted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/record/alertsjson.h"

// Round trip through AlertsJson and ParseAlertsJson, then a list of malformed payloads that must
// each fail and leave the output empty.
TEST(AlertsJson, ReadsBackWhatIsWrittenAndRefusesTheRest) {
    // Engine 2 is listed before engine 1, and the reads below expect the same order back, so
    // parsing keeps the written order rather than sorting.
    const std::vector<Exceedance> written = {{2, Quantity::OilPressure, Level::Warning, 1.7e9, -1.0, 12.5},
                                             {1, Quantity::OilTemperature, Level::Caution, 1.7e9, -1.0, 108.9}};
    std::vector<Exceedance> read;
    std::string why;
    ASSERT_TRUE(ParseAlertsJson(AlertsJson(written), read, why)) << why;
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].engine, 2);
    EXPECT_EQ(read[0].quantity, Quantity::OilPressure);
    EXPECT_EQ(read[0].level, Level::Warning);
    EXPECT_DOUBLE_EQ(read[0].extreme, 12.5);
    EXPECT_EQ(read[1].quantity, Quantity::OilTemperature);
    EXPECT_EQ(read[1].level, Level::Caution);
    // An empty payload parses as success with no entries, unlike "{}" below, which fails.
    ASSERT_TRUE(ParseAlertsJson("", read, why));  // a cleared topic: none
    EXPECT_TRUE(read.empty());

    // The shared tail of one valid entry, so each bad case changes only its engine or repeats the
    // entry.
    const std::string entry = R"("quantity":"oil_pressure_psi","level":"warning","extreme":12)";
    // Cases in order: an object, a bare number, engine 3, a fractional engine, an unknown
    // quantity, an unknown level, a string extreme, no extreme, the same engine and quantity
    // twice, truncated text, and a stray 0xFF byte.
    for (const std::string& bad :
         {std::string("{}"), std::string("[1]"), std::string("[{\"engine\":3,") + entry + "}]",
          std::string("[{\"engine\":1.5,") + entry + "}]",
          std::string(R"([{"engine":1,"quantity":"<b>","level":"warning","extreme":12}])"),
          std::string(R"([{"engine":1,"quantity":"oil_pressure_psi","level":"red","extreme":12}])"),
          std::string(R"([{"engine":1,"quantity":"oil_pressure_psi","level":"warning","extreme":"12"}])"),
          std::string(R"([{"engine":1,"quantity":"oil_pressure_psi","level":"warning"}])"),
          std::string("[{\"engine\":1,") + entry + "},{\"engine\":1," + entry + "}]", std::string("[{\"engine\":1,"),
          std::string("[\xff]")}) {
        // Pre-filling the output proves a failed parse clears it rather than leaving earlier
        // entries behind.
        read = written;
        why.clear();
        EXPECT_FALSE(ParseAlertsJson(bad, read, why)) << bad;
        EXPECT_FALSE(why.empty()) << bad;
        EXPECT_TRUE(read.empty()) << bad;
    }
}

// The aircraft's low-fuel caution (engine 0) read back, and engine 0 with an engine's quantity (or an
// engine with the endurance) refused.
TEST(AlertsJson, LowFuelIsTheAircraftsOwn) {
    const std::vector<Exceedance> written = {{0, Quantity::FuelEndurance, Level::Caution, 1.7e9, -1.0, 29.5}};
    const std::string json = AlertsJson(written);
    // The writer's key order is checked exactly, so reordering fields in AlertsJson breaks this
    // match.
    EXPECT_NE(json.find(R"("engine":0,"quantity":"fuel_endurance_min","level":"caution")"), std::string::npos) << json;
    std::vector<Exceedance> read;
    std::string why;
    ASSERT_TRUE(ParseAlertsJson(json, read, why)) << why;
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].engine, 0);
    EXPECT_EQ(read[0].quantity, Quantity::FuelEndurance);
    EXPECT_DOUBLE_EQ(read[0].extreme, 29.5);
    // Engine 0 may carry only the fuel endurance, and engines 1 and 2 may not carry it.
    for (const char* bad : {R"([{"engine":0,"quantity":"oil_pressure_psi","level":"caution","extreme":12}])",
                            R"([{"engine":2,"quantity":"fuel_endurance_min","level":"caution","extreme":12}])"}) {
        EXPECT_FALSE(ParseAlertsJson(bad, read, why)) << bad;
        EXPECT_TRUE(read.empty());
    }
}

TEST(AlertsJson, TellsTheBandEdgeBeyond) {
    const auto limit = [](Quantity q, Level l, double extreme) {
        // The extreme picks the side: an oil pressure caution at 25 gives the lower edge 30, but
        // at 90 gives the upper edge 80.
        const BandLimit b = LimitOf(PrintedLimits(q), l, extreme);
        // The cast truncates the edge to whole units for comparison.
        return std::string(b.above ? "above " : "below ") + std::to_string(static_cast<int>(b.value));
    };
    EXPECT_EQ(limit(Quantity::OilPressure, Level::Warning, 12.0), "below 20");
    EXPECT_EQ(limit(Quantity::OilPressure, Level::Caution, 25.0), "below 30");
    EXPECT_EQ(limit(Quantity::OilPressure, Level::Caution, 90.0), "above 80");
    EXPECT_EQ(limit(Quantity::OilTemperature, Level::Caution, 105.0), "above 100");
    EXPECT_EQ(limit(Quantity::OilTemperature, Level::Warning, 125.0), "above 120");
    EXPECT_EQ(limit(Quantity::FuelFlow, Level::Caution, 470.0), "above 450");
}
