// An engine's exhaust-gas (EGT) and cylinder-head (CHT) temperatures, per engine and per cylinder where
// the source gives them, and which of them are worth taking: one rule for every source, so no sink sees a
// wild value. Inline, so the simulator bridges and the test simulators take it without the panel's library.
#pragma once

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

// The cylinders carried of each engine: a piston twin's engines have four or six.
constexpr int kMostCylinders = 6;
// A temperature outside these is no reading of an engine (a broken probe, a wild value), deg C.
constexpr double kLeastEngineTemperatureC = -60.0;
constexpr double kMostEngineTemperatureC = 1200.0;

// One engine's temperatures in deg C. As a source hands them over they are unchecked: a value it does not
// give is NaN (a value it gives may be NaN too, as bad input), and the cylinders it gives are counted.
// As checked (CheckedTemperatures), NaN is none or refused, and egtC and chtC are the hottest cylinder's
// where any cylinder is known.
struct EngineTemperatures {
    bool egtGiven = false, chtGiven = false;  // the source names the engine's own value
    double egtC = std::numeric_limits<double>::quiet_NaN();
    double chtC = std::numeric_limits<double>::quiet_NaN();
    int egtCylinders = 0, chtCylinders = 0;  // 0 to kMostCylinders
    double egtCylinderC[kMostCylinders] = {};
    double chtCylinderC[kMostCylinders] = {};
};
// Both engines'.
using TwinTemperatures = std::array<EngineTemperatures, 2>;

// Why a temperature is not to be taken: "not a number", "below -60 C", "above 1200 C"; null when it is.
inline const char* EngineTemperatureFault(double celsius) {
    if (std::isnan(celsius)) return "not a number";
    if (!(celsius >= kLeastEngineTemperatureC)) return "below -60 C";
    if (!(celsius <= kMostEngineTemperatureC)) return "above 1200 C";
    return nullptr;
}

namespace temperatures_detail {

// Bit for bit, so that an unknown (NaN) value is no change.
inline bool Same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Whether value is refused; the first refusal is told in fault.
inline bool Refused(double value, const char* name, int engine, int cylinder, std::string& fault) {
    const char* why = EngineTemperatureFault(value);
    if (!why) return false;
    if (fault.empty()) {
        char text[128];
        if (cylinder > 0)
            std::snprintf(text, sizeof text, "engine %d %s cylinder %d = %g: %s", engine + 1, name, cylinder, value, why);
        else
            std::snprintf(text, sizeof text, "engine %d %s = %g: %s", engine + 1, name, value, why);
        fault = text;
    }
    return true;
}

// One quantity of the engine, its own value and its cylinders, checked and summed up into the hottest.
inline void Check(bool given, double own, int count, const double* raw, double& outOwn, int& outCount, double* out,
                  const char* name, int engine, std::string& fault) {
    count = count < 0 ? 0 : count > kMostCylinders ? kMostCylinders : count;
    while (count > 0 && raw[count - 1] == 0.0) --count;
    outCount = count;
    double hottest = std::numeric_limits<double>::quiet_NaN();
    for (int c = 0; c < kMostCylinders; ++c) {
        out[c] = c >= count ? 0.0 : Refused(raw[c], name, engine, c + 1, fault) ? std::nan("") : raw[c];
        if (c < count && std::isfinite(out[c]) && !(out[c] <= hottest)) hottest = out[c];
    }
    outOwn = std::isfinite(hottest)                            ? hottest
             : given && !Refused(own, name, engine, 0, fault) ? own
                                                              : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace temperatures_detail

// Bit for bit: an unknown value is no change.
inline bool operator==(const EngineTemperatures& a, const EngineTemperatures& b) {
    using temperatures_detail::Same;
    bool same = a.egtGiven == b.egtGiven && a.chtGiven == b.chtGiven && Same(a.egtC, b.egtC) && Same(a.chtC, b.chtC) &&
                a.egtCylinders == b.egtCylinders && a.chtCylinders == b.chtCylinders;
    for (int c = 0; c < kMostCylinders && same; ++c)
        same = Same(a.egtCylinderC[c], b.egtCylinderC[c]) && Same(a.chtCylinderC[c], b.chtCylinderC[c]);
    return same;
}
inline bool operator!=(const EngineTemperatures& a, const EngineTemperatures& b) { return !(a == b); }

// The temperatures as every sink takes them: cylinders a source leaves at 0 after its last one are none
// (X-Plane's arrays hold twelve for every engine); a value with a fault reads NaN, and the first such is
// told in fault ("engine 2 CHT cylinder 3 = 1500: above 1200 C"; empty when none); egtC and chtC become the
// hottest known cylinder's where the engine has cylinders, else the engine's own value where given and
// sound, else NaN. engine is 0 or 1, for the words.
inline EngineTemperatures CheckedTemperatures(const EngineTemperatures& raw, int engine, std::string& fault) {
    fault.clear();
    EngineTemperatures out;
    temperatures_detail::Check(raw.egtGiven, raw.egtC, raw.egtCylinders, raw.egtCylinderC, out.egtC, out.egtCylinders,
                               out.egtCylinderC, "EGT", engine, fault);
    temperatures_detail::Check(raw.chtGiven, raw.chtC, raw.chtCylinders, raw.chtCylinderC, out.chtC, out.chtCylinders,
                               out.chtCylinderC, "CHT", engine, fault);
    out.egtGiven = std::isfinite(out.egtC);
    out.chtGiven = std::isfinite(out.chtC);
    return out;
}
