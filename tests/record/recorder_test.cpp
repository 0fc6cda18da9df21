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

#include "tools/record/recorder.h"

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
