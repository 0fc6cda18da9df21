// The glass cockpit's data-log layout: its columns, in its order and units, and a sample's row.
#include "server/record/g1000log.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/utctime.h"
#include "simlink/conversions.h"

namespace {

// What fills a column: nothing (a value this program does not have), or an engine's quantity.
enum class Fill { Blank, FuelFlow, OilTemperature, OilPressure };

struct Column {
    const char* name;
    const char* unit;
    Fill fill;
    int engine;  // 0 or 1, for an engine's quantity
};

// After local date, local time and UTC offset: the log's usual columns up to the engines', where readers
// find them, then each engine's flow, oil temperature, oil pressure and (empty) revolutions.
constexpr Column kColumns[] = {
    {"AtvWpt", "ident", Fill::Blank, 0},         {"Latitude", "degrees", Fill::Blank, 0},
    {"Longitude", "degrees", Fill::Blank, 0},    {"AltB", "ft Baro", Fill::Blank, 0},
    {"BaroA", "inch", Fill::Blank, 0},           {"AltMSL", "ft msl", Fill::Blank, 0},
    {"OAT", "deg C", Fill::Blank, 0},            {"IAS", "kt", Fill::Blank, 0},
    {"GndSpd", "kt", Fill::Blank, 0},            {"VSpd", "fpm", Fill::Blank, 0},
    {"FQtyL", "gals", Fill::Blank, 0},           {"FQtyR", "gals", Fill::Blank, 0},
    {"E1 FFlow", "gph", Fill::FuelFlow, 0},      {"E1 OilT", "deg F", Fill::OilTemperature, 0},
    {"E1 OilP", "psi", Fill::OilPressure, 0},    {"E1 RPM", "rpm", Fill::Blank, 0},
    {"E2 FFlow", "gph", Fill::FuelFlow, 1},      {"E2 OilT", "deg F", Fill::OilTemperature, 1},
    {"E2 OilP", "psi", Fill::OilPressure, 1},    {"E2 RPM", "rpm", Fill::Blank, 1},
};

// A value inside the first line's quotes: what could end the quote or the item reads as a space.
std::string Quoted(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const bool breaking = c == '"' || c == ',' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
        out += breaking ? ' ' : c;
    }
    return "\"" + out + "\"";
}

// A stored value that is not finite reads 0, as in the plain CSV.
double Finite(double value) { return std::isfinite(value) ? value : 0.0; }

void AppendFixed(std::string& out, double value, int decimals) {
    const double v = Finite(value);
    char text[400];  // the largest double in fixed notation fits; to_chars ignores the locale
    const auto written = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, decimals);
    std::string number(text, written.ptr);
    if (number.find_first_not_of("-0.") == std::string::npos && number[0] == '-') number.erase(0, 1);  // no "-0.0"
    out += number;
}

}  // namespace

std::string G1000LogHead(const std::string& aircraft, const std::string& station, const std::string& version) {
    std::string head = "#airframe_info, log_version=\"1.00\", airframe_name=" +
                       Quoted(aircraft.empty() ? std::string("not named") : aircraft) +
                       ", unit_software_part_number=\"kovex-server\", unit_software_version=" + Quoted(version) +
                       ", system_id=" + Quoted(station) + ", mode=NORMAL, fuel_density=" +
                       Quoted("flows converted from kg/h at avgas 100LL's 0.72 kg/L (6.0 lb/US gal)") + ",\n";
    std::string units = "#yyy-mm-dd, hh:mm:ss, hh:mm";
    std::string names = "Lcl Date, Lcl Time, UTCOfst";
    for (const Column& c : kColumns) {
        units += std::string(", ") + c.unit;
        names += std::string(", ") + c.name;
    }
    return head + units + "\n" + names + "\n";
}

void AppendG1000Row(std::string& out, const G1000Sample& s, long utcOffsetSeconds) {
    // The local time is the UTC one moved by the offset, written as the calendar writes UTC.
    const std::string local = UtcMsText(s.ms + utcOffsetSeconds * 1000LL);  // "2026-12-13T14:05:09.250Z"
    const std::size_t t = local.find('T');
    const long minutes = std::labs(utcOffsetSeconds) / 60;
    out += local.substr(0, t);
    out += ", ";
    out += local.substr(t + 1, 8);
    out += utcOffsetSeconds < 0 ? ", -" : ", +";
    out += utctime::Padded(minutes / 60, 2) + ":" + utctime::Padded(minutes % 60, 2);
    for (const Column& c : kColumns) {
        out += ", ";
        switch (c.fill) {
            case Fill::Blank: break;
            case Fill::FuelFlow: AppendFixed(out, UsGallonsPerHour(Finite(s.fuelFlowKgph[c.engine])), 2); break;
            case Fill::OilTemperature:
                AppendFixed(out, FahrenheitFromCelsius(Finite(s.oilTemperatureC[c.engine])), 1);
                break;
            case Fill::OilPressure: AppendFixed(out, s.oilPressurePsi[c.engine], 1); break;
        }
    }
    out += '\n';
}
