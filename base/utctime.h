// Times as the programs write and read them: ISO 8601 in UTC with milliseconds,
// "2026-05-01T12:00:00.250Z", from and to milliseconds since 1970 (the civil calendar, without
// gmtime's shared buffer or timegm's absence on Windows).
#pragma once

#include <string>

namespace utctime {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
inline long long DaysFromCivil(long long year, int month, int day) {
    year -= month <= 2;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yoe = year - era * 400;
    const long long doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

inline std::string Padded(long long value, int width) {
    std::string text = std::to_string(value);
    return std::string(text.size() < static_cast<std::size_t>(width) ? width - text.size() : 0, '0') + text;
}

inline bool DigitsAt(const std::string& text, std::size_t at, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace utctime

inline std::string UtcMsText(long long ms) {
    using utctime::Padded;
    long long days = ms / 86400000, inDay = ms % 86400000;
    if (inDay < 0) inDay += 86400000, --days;
    const long long z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yoe + era * 400 + (month <= 2);
    return Padded(year, 4) + "-" + Padded(month, 2) + "-" + Padded(day, 2) + "T" + Padded(inDay / 3600000, 2) + ":" +
           Padded(inDay / 60000 % 60, 2) + ":" + Padded(inDay / 1000 % 60, 2) + "." + Padded(inDay % 1000, 3) + "Z";
}

// Exactly "YYYY-MM-DDTHH:MM:SS.mmmZ" of a real date from 1970 on; false for anything else.
inline bool UtcMsFromText(const std::string& text, long long& ms) {
    using utctime::DigitsAt;
    if (text.size() != 24 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != '.' || text[23] != 'Z')
        return false;
    int year, month, day, hour, minute, second, milli;
    if (!DigitsAt(text, 0, 4, year) || !DigitsAt(text, 5, 2, month) || !DigitsAt(text, 8, 2, day) ||
        !DigitsAt(text, 11, 2, hour) || !DigitsAt(text, 14, 2, minute) || !DigitsAt(text, 17, 2, second) ||
        !DigitsAt(text, 20, 3, milli))
        return false;
    static const int kDaysIn[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > kDaysIn[month - 1] ||
        (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 || second > 59)
        return false;
    ms = ((utctime::DaysFromCivil(year, month, day) * 24 + hour) * 60 + minute) * 60000LL + second * 1000LL + milli;
    return true;
}
