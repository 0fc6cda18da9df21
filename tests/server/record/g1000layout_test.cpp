// The data log's lines and rows, apart from the database: local time across midnight and on both sides
// of UTC, the offset's sign and minutes, the values' units and decimals, names that would break the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "server/record/g1000log.h"

namespace {

constexpr long long kMidnight = 1765584000000LL;  // 2025-12-13T00:00:00Z

std::string Row(long long ms, long offset, double flow = 0.0, double psi = 0.0, double celsius = 0.0) {
    G1000Sample s;
    s.ms = ms;
    s.fuelFlowKgph[0] = s.fuelFlowKgph[1] = flow;
    s.oilPressurePsi[0] = s.oilPressurePsi[1] = psi;
    s.oilTemperatureC[0] = s.oilTemperatureC[1] = celsius;
    std::string out;
    AppendG1000Row(out, s, offset);
    return out;
}

// Catches: UTC written as local time, a date not moved with the time, an offset without its sign or
// minutes, milliseconds in the time.
TEST(G1000Layout, LocalTimeAndOffset) {
    EXPECT_EQ(Row(kMidnight + 1250, -5 * 3600).substr(0, 29), "2025-12-12, 19:00:01, -05:00,");
    EXPECT_EQ(Row(kMidnight - 1000, 3600).substr(0, 29), "2025-12-13, 00:59:59, +01:00,");
    EXPECT_EQ(Row(kMidnight, -(3 * 3600 + 1800)).substr(0, 29), "2025-12-12, 20:30:00, -03:30,");
    EXPECT_EQ(Row(kMidnight, 0).substr(0, 29), "2025-12-13, 00:00:00, +00:00,");
}

// Catches: kilograms written as gallons, Celsius as Fahrenheit, a negative zero, a value that is not a
// number written as such, a column too many or too few.
TEST(G1000Layout, ValuesInTheLogsUnits) {
    const std::string row = Row(kMidnight, 0, 100.0, 60.04, 100.0);
    EXPECT_NE(row.find(", 36.69, 212.0, 60.0, , 36.69, 212.0, 60.0, \n"), std::string::npos) << row;
    EXPECT_NE(Row(kMidnight, 0, -0.001, -0.01, -17.78).find(", 0.00, 0.0, 0.0, , "), std::string::npos);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(Row(kMidnight, 0, nan, nan, nan).find(", 0.00, 32.0, 0.0, , "), std::string::npos);
    const std::string head = G1000LogHead("", "s", "1.2");
    const std::string header = head.substr(head.rfind('\n', head.size() - 2) + 1);
    auto columns = [](const std::string& line) { return std::count(line.begin(), line.end(), ','); };
    EXPECT_EQ(columns(row), columns(header));
    EXPECT_EQ(header.rfind("Lcl Date, Lcl Time, UTCOfst, ", 0), 0u) << header;
}

// Catches: a name whose quote or comma splits the first line's items, a missing density or version.
TEST(G1000Layout, FirstLine) {
    const std::string head = G1000LogHead("Baron \"58\", N1\n", "hangar,2", "1.2");
    const std::string first = head.substr(0, head.find('\n'));
    EXPECT_EQ(first.rfind("#airframe_info, log_version=\"1.00\", airframe_name=\"Baron  58   N1 \", ", 0), 0u) << first;
    EXPECT_NE(first.find("system_id=\"hangar 2\""), std::string::npos) << first;
    EXPECT_NE(first.find("unit_software_version=\"1.2\""), std::string::npos);
    EXPECT_NE(first.find("0.72 kg/L"), std::string::npos);
    EXPECT_NE(G1000LogHead("", "s", "1.2").find("airframe_name=\"not named\""), std::string::npos);
    EXPECT_EQ(std::count(head.begin(), head.end(), '\n'), 3);
}

}  // namespace
