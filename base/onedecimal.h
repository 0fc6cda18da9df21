// Values as every sink hands them out: one decimal, as the dials are read.
#pragma once

#include <charconv>
#include <cmath>
#include <string>

// Rounded to one decimal, 0 when not finite, never a negative zero. A JSON writer prints such a
// double as its one decimal: 212.4, 60.0.
inline double OneDecimal(double value) {
    const double v = std::isfinite(value) ? value : 0.0;
    // From 1e15 up a double has no tenths to keep, and ten times it might overflow.
    const double rounded = std::fabs(v) < 1e15 ? std::round(v * 10.0) / 10.0 : v;
    return rounded == 0.0 ? 0.0 : rounded;
}

// The same as text, with a full stop whatever the locale: "212.4".
inline std::string OneDecimalText(double value) {
    char text[400];  // the largest double in fixed notation fits; to_chars ignores the locale
    const auto result = std::to_chars(text, text + sizeof text, OneDecimal(value), std::chars_format::fixed, 1);
    return std::string(text, result.ptr);
}
