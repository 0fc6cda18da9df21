// A strict reader of aircraft profiles: every line is understood or the file is refused, since a limit
// misread silently would judge a flight wrongly.
#include "engine/aircraftprofile.h"

#include <cctype>
#include <charconv>

namespace {

std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The number at text[at], blanks before it skipped; at is moved past it.
bool ReadNumber(const std::string& text, std::size_t& at, double& value) {
    while (at < text.size() && text[at] == ' ') ++at;
    const char* first = text.data() + at;
    const auto [end, ec] = std::from_chars(first, text.data() + text.size(), value);
    if (ec != std::errc() || end == first || !std::isfinite(value)) return false;
    at += static_cast<std::size_t>(end - first);
    return true;
}

// "FROM-TO" (blanks allowed around the dash; a value may be negative: "-20--5"); empty: not given.
bool ReadRange(const std::string& text, LimitRange& range) {
    range = LimitRange{};
    if (text.empty()) return true;
    std::size_t at = 0;
    if (!ReadNumber(text, at, range.from)) return false;
    while (at < text.size() && text[at] == ' ') ++at;
    if (at >= text.size() || text[at] != '-') return false;
    ++at;
    if (!ReadNumber(text, at, range.to)) return false;
    range.given = at == text.size();
    return range.given;
}

std::vector<std::string> ReadList(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string item = Trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!item.empty()) items.push_back(item);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return items;
}

int QuantitySection(const std::string& section) {
    if (section == "FUEL_FLOW") return static_cast<int>(Quantity::FuelFlow);
    if (section == "OIL_PRESSURE") return static_cast<int>(Quantity::OilPressure);
    if (section == "OIL_TEMPERATURE") return static_cast<int>(Quantity::OilTemperature);
    return -1;
}

LimitRange* RangeOf(LimitRanges& r, const std::string& key) {
    if (key == "GREEN") return &r.green;
    if (key == "CAUTION_LOW") return &r.cautionLow;
    if (key == "CAUTION_HIGH") return &r.cautionHigh;
    if (key == "WARNING_LOW") return &r.warningLow;
    if (key == "WARNING_HIGH") return &r.warningHigh;
    return nullptr;
}

bool Contains(const std::string& text, const std::string& part) {
    return Upper(text).find(Upper(part)) != std::string::npos;
}

}  // namespace

bool ParseAircraftProfile(const std::string& text, const std::string& file, AircraftProfile& out, std::string& why) {
    out = AircraftProfile{};
    out.file = file;
    if (text.size() > kMaxAircraftProfileBytes) {
        why = file + ": larger than " + std::to_string(kMaxAircraftProfileBytes / 1024) + " KiB";
        return false;
    }
    LimitRanges ranges[3];
    bool given[3] = {};
    int sectionLine[3] = {};
    std::vector<std::string> seen;  // "SECTION/KEY" and "[SECTION]" already read
    std::string section;
    int lineNumber = 0;
    std::size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // a byte-order mark some editors write
    const auto bad = [&](const std::string& what) {
        why = file + ":" + std::to_string(lineNumber) + ": " + what;
        return false;
    };
    const auto once = [&seen](const std::string& name) {
        for (const std::string& s : seen)
            if (s == name) return false;
        seen.push_back(name);
        return true;
    };
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        for (char c : line)
            if (c == '\0') return bad("holds a NUL byte");
        const std::size_t comment = line.find(';');
        if (comment != std::string::npos) line.erase(comment);
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            if (line.back() != ']') return bad("a section needs its closing ]");
            section = Upper(Trim(line.substr(1, line.size() - 2)));
            if (section != "AIRCRAFT" && section != "TANKS" && QuantitySection(section) < 0)
                return bad("unknown section; known are [AIRCRAFT], [OIL_PRESSURE], [OIL_TEMPERATURE], [FUEL_FLOW], [TANKS]");
            if (!once("[" + section + "]")) return bad("[" + section + "] a second time");
            const int q = QuantitySection(section);
            if (q >= 0) sectionLine[q] = lineNumber;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) return bad("neither a [SECTION] nor KEY = VALUE");
        const std::string key = Upper(Trim(line.substr(0, equals)));
        const std::string value = Trim(line.substr(equals + 1));
        if (section.empty()) return bad("KEY = VALUE before any [SECTION]");
        if (!once(section + "/" + key)) return bad(key + " a second time in [" + section + "]");
        const int q = QuantitySection(section);
        if (section == "AIRCRAFT") {
            if (key == "MODEL") {
                out.models = ReadList(value);
            } else if (key == "TITLE") {
                out.titles = ReadList(value);
            } else {
                return bad("unknown key " + key + " in [AIRCRAFT]; known are MODEL and TITLE");
            }
        } else if (section == "TANKS") {
            if (key != "CAPACITY_KG") return bad("unknown key " + key + " in [TANKS]; known is CAPACITY_KG");
            std::size_t at = 0;
            if (!value.empty() && (!ReadNumber(value, at, out.tanksKg) || at != value.size() ||
                                   !std::isfinite(out.tanksKg) || out.tanksKg <= 0.0))
                return bad("CAPACITY_KG needs a number of kilograms above 0");
        } else {
            LimitRange* range = RangeOf(ranges[q], key);
            if (!range)
                return bad("unknown key " + key + " in [" + section +
                           "]; known are GREEN, CAUTION_LOW, CAUTION_HIGH, WARNING_LOW, WARNING_HIGH");
            if (!ReadRange(value, *range)) return bad(key + " needs FROM-TO, e.g. 40-100 (or nothing)");
            given[q] = given[q] || range->given;
        }
    }
    if (out.models.empty() && out.titles.empty())
        return bad("names no aircraft: [AIRCRAFT] needs MODEL or TITLE");
    for (int q = 0; q < 3; ++q) {
        if (!given[q]) continue;
        std::string wrong;
        if (!LimitsFromRanges(kQuantities[q], ranges[q], out.limits[q], wrong)) {
            lineNumber = sectionLine[q];
            return bad(wrong);
        }
        out.has[q] = true;
    }
    return true;
}

int ProfileMatch(const AircraftProfile& profile, const AircraftName& name) {
    if (!name.model.empty())
        for (const std::string& m : profile.models)
            if (Upper(m) == Upper(name.model)) return 2;
    if (!name.title.empty())
        for (const std::string& t : profile.titles)
            if (Contains(name.title, t)) return 1;
    return 0;
}

const AircraftProfile* BestProfile(const std::vector<AircraftProfile>& profiles, const AircraftName& name) {
    const AircraftProfile* best = nullptr;
    int bestMatch = 0;
    for (const AircraftProfile& p : profiles) {
        const int match = ProfileMatch(p, name);
        if (match > bestMatch) {
            best = &p;
            bestMatch = match;
        }
    }
    return best;
}

AircraftName NameFromLabel(const std::string& label) {
    AircraftName name;
    name.model = label;
    name.title = label;
    return name;
}

EngineLimits LimitsWithProfile(const AircraftProfile* profile) {
    EngineLimits limits = PrintedEngineLimits();
    for (int q = 0; profile && q < 3; ++q) {
        if (!profile->has[q]) continue;
        limits.quantity[q] = profile->limits[q];
        limits.origin[q] = LimitsOrigin::Profile;
    }
    return limits;
}
