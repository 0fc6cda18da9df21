// The recorder into a real SQLite file: a flight begun with its aircraft and the simulator's limits keeps
// both; one begun without (no aircraft named, limits never set) keeps NULL, read as none and printed.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/record/flightmarks.h"
#include "server/record/recorder.h"

namespace {

RecordItem Item(RecordItem::Kind kind, long long ms) {
    RecordItem item{};
    item.kind = kind;
    item.ms = ms;
    item.source = "xplane";
    return item;
}

// Each flight's aircraft and limits, "NULL" for a NULL.
std::vector<std::pair<std::string, std::string>> Stored(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> rows;
    sqlite3* db = nullptr;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT aircraft, limits FROM flights ORDER BY id", -1, &s, nullptr) == SQLITE_OK) {
        const auto text = [s](int i) {
            const unsigned char* t = sqlite3_column_text(s, i);
            return t ? std::string(reinterpret_cast<const char*>(t)) : std::string("NULL");
        };
        while (sqlite3_step(s) == SQLITE_ROW) rows.emplace_back(text(0), text(1));
    }
    sqlite3_finalize(s);
    sqlite3_close_v2(db);
    return rows;
}

}  // namespace

TEST(Recorder, KeepsTheAircraftAndLimitsABeginCarries) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kovex-recorder-test-" + std::to_string(std::random_device{}()));
    std::filesystem::remove_all(dir);
    RecordSettings settings;
    settings.dir = dir.string();
    settings.station = "unit";
    std::string error;
    ASSERT_TRUE(StartRecorder(settings, error)) << error;

    EngineLimits limits = PrintedEngineLimits();
    QuantityLimits& oil = limits.quantity[static_cast<int>(Quantity::OilTemperature)];
    oil.greenMin = 38.0;
    oil.greenMax = oil.cautionAbove = 118.0;
    oil.warningAbove = 125.0;
    limits.origin[static_cast<int>(Quantity::OilTemperature)] = LimitsOrigin::Simulator;
    RecordItem named = Item(RecordItem::Kind::Begin, 1000);
    named.aircraft = "BE58";
    named.limits = limits;
    OfferRecord(named);
    OfferRecord(Item(RecordItem::Kind::End, 2000));
    OfferRecord(Item(RecordItem::Kind::Begin, 3000));  // nothing named, limits never set
    OfferRecord(Item(RecordItem::Kind::End, 4000));
    StopRecorder();

    const auto rows = Stored((dir / "flights.sqlite").string());
    std::filesystem::remove_all(dir);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].first, "BE58");
    const auto stored = nlohmann::json::parse(rows[0].second, nullptr, false);
    ASSERT_TRUE(stored.is_object()) << rows[0].second;
    EXPECT_EQ(stored["oil_temperature_c"]["origin"], "simulator");
    EXPECT_EQ(stored["oil_temperature_c"]["warning"]["above"], 125.0);
    EXPECT_EQ(stored["oil_pressure_psi"]["origin"], "printed");
    EXPECT_EQ(rows[1], std::make_pair(std::string("NULL"), std::string("NULL")));
}

// A reader looking at a new, empty file while a server makes it ours must not see the tables without the
// marks and take the file for another program's (it did, when the marks and tables were read one by one).
TEST(FlightMarks, AFileMadeOursMidInspectionIsNeverForeign) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("kovex-marks-test-" + std::to_string(std::random_device{}()));
    std::filesystem::remove(path);
    sqlite3* writer = nullptr;
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(path.string().c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_open_v2(path.string().c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // The server's making of a new file, run just before the reader reads user_version.
    static sqlite3* made_by = nullptr;
    static int tried = 0;
    static bool made = false;
    made_by = writer;
    const auto make = [](unsigned, void*, void*, void* sql) {
        if (std::string(static_cast<const char*>(sql)) != "PRAGMA user_version") return 0;
        const std::string all = std::string("BEGIN IMMEDIATE;") + kFlightsTables + kFlightsUpgrade +
                                "PRAGMA application_id = " + std::to_string(kFlightsApplicationId) +
                                "; PRAGMA user_version = " + std::to_string(kFlightsVersion) + "; COMMIT;";
        ++tried;
        made = sqlite3_exec(made_by, all.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!made) sqlite3_exec(made_by, "ROLLBACK", nullptr, nullptr, nullptr);  // the reader's snapshot held it off
        return 0;
    };
    sqlite3_trace_v2(reader, SQLITE_TRACE_STMT, make, nullptr);
    std::string why;
    const FlightsFile kind = InspectFlightsDatabase(reader, why);
    EXPECT_EQ(tried, 1);
    EXPECT_TRUE(kind == FlightsFile::Empty || kind == FlightsFile::Ours) << why;
    sqlite3_trace_v2(reader, 0, nullptr, nullptr);
    EXPECT_EQ(InspectFlightsDatabase(reader, why), made ? FlightsFile::Ours : FlightsFile::Empty) << why;
    sqlite3_close_v2(reader);
    sqlite3_close_v2(writer);
    std::filesystem::remove(path);
}
