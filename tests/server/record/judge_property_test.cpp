// The exceedance judge against its documented rules, over random traces of readings: the trace is judged
// step by step, then the rules are applied to the whole trace after the fact, each reading classified
// here from the profile's ranges as the user docs state them, and the two compared.
#include <gtest/gtest.h>

#if KOVEX_HAVE_RAPIDCHECK

#include <rapidcheck/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/judge.h"
#include "engine/limits.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Reading {
    double t;
    EngineReading values;
};

// A profile's five ranges for one quantity, as the user writes them; a side without any is not judged.
struct Ranges {
    LimitRange warningLow, cautionLow, green, cautionHigh, warningHigh;
};

// The printed bands as the user docs state them.
std::array<Ranges, 3> PrintedRanges() {
    std::array<Ranges, 3> r{};
    r[0].green = {true, 100.0, 450.0};
    r[0].cautionHigh = {true, 450.0, 600.0};
    r[1].warningLow = {true, 0.0, 20.0};
    r[1].cautionLow = {true, 20.0, 30.0};
    r[1].green = {true, 30.0, 80.0};
    r[1].cautionHigh = {true, 80.0, 100.0};
    r[2].green = {true, 40.0, 100.0};
    r[2].cautionHigh = {true, 100.0, 120.0};
    r[2].warningHigh = {true, 120.0, 140.0};
    return r;
}

// A reading's place against the ranges: 0 within green, 1 caution, 2 warning; and how far beyond green.
struct Place {
    int level = 0;
    double distance = 0.0;
};

// A value inside a warning range, or beyond it away from green, is a warning; anything else beyond green on
// a side that has a range is a caution, gaps included; an edge belongs to the range nearer green; a value
// that is not a number is no exceedance.
Place PlaceOf(const Ranges& r, double v) {
    if (std::isnan(v) || (v >= r.green.from && v <= r.green.to)) return {};
    if (v > r.green.to) {
        if (!r.cautionHigh.given && !r.warningHigh.given) return {};
        return {r.warningHigh.given && v > r.warningHigh.from ? 2 : 1, v - r.green.to};
    }
    if (!r.cautionLow.given && !r.warningLow.given) return {};
    return {r.warningLow.given && v < r.warningLow.to ? 2 : 1, r.green.from - v};
}

// One reading's place for each of the seven things judged (engine 1's three quantities, engine 2's, then
// the fuel endurance), the trace read from its start: oil pressure, and a fuel flow below green, only on an
// engine that has run for more than 10 s; low fuel while the fuel on board lasts less than the reserve at
// the engines' flow, or at the last flow they burnt (at least 1 kg/h together) while they burn less, an
// empty tank always.
struct Classifier {
    const std::array<Ranges, 3>& ranges;
    double reserve;
    double runningFrom[2] = {};
    bool wasRunning[2] = {};
    double lastFlow = kNaN;

    std::array<Place, 7> Next(double t, const EngineReading& r) {
        std::array<Place, 7> out{};
        for (int e = 0; e < 2; ++e) {
            if (r.running[e] && !wasRunning[e]) runningFrom[e] = t;
            wasRunning[e] = r.running[e];
            const bool warmedUp = r.running[e] && t - runningFrom[e] > 10.0;
            const double values[3] = {r.fuelFlow[e], r.oilPressure[e], r.oilTemperature[e]};
            for (int q = 0; q < 3; ++q) {
                Place p = PlaceOf(ranges[q], values[q]);
                if (!warmedUp && (q == 1 || (q == 0 && values[q] < ranges[q].green.from))) p = {};
                out[e * 3 + q] = p;
            }
        }
        double flow = 0.0;
        for (double f : r.fuelFlow) flow += std::isfinite(f) && f > 0.0 ? f : 0.0;
        if (flow >= 1.0) lastFlow = flow;
        const double kg = r.fuelOnBoard;
        double minutes = kNaN;
        if (kg == 0.0) minutes = 0.0;
        else if (kg > 0.0 && flow >= 1.0) minutes = kg * 60.0 / flow;
        else if (kg > 0.0 && !std::isnan(lastFlow)) minutes = kg * 60.0 / lastFlow;
        if (minutes < reserve) out[6] = {1, -minutes};
        return out;
    }
};

struct Held {
    double from, to;
    Place place;
    double value;
};

double ValueOf(const EngineReading& r, int track) {
    if (track == 6) return kNaN;  // the endurance is the classifier's
    const int e = track / 3, q = track % 3;
    return q == 0 ? r.fuelFlow[e] : q == 1 ? r.oilPressure[e] : r.oilTemperature[e];
}

// Each track's readings as they held: a reading lasts until the next; one followed by another at the same
// time said nothing.
std::array<std::vector<Held>, 7> HeldOf(const std::vector<Reading>& all, const std::array<Ranges, 3>& ranges,
                                        double reserve) {
    std::vector<Reading> trace;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (i + 1 == all.size() || all[i + 1].t > all[i].t) trace.push_back(all[i]);
    Classifier classify{ranges, reserve};
    std::array<std::vector<Held>, 7> out;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        const std::array<Place, 7> places = classify.Next(trace[i].t, trace[i].values);
        const double to = i + 1 < trace.size() ? trace[i + 1].t : trace[i].t;
        for (int k = 0; k < 7; ++k) {
            const double v = k == 6 ? -places[6].distance : ValueOf(trace[i].values, k);
            out[k].push_back({trace[i].t, to, places[k], v});
        }
    }
    return out;
}

struct Span {
    double from, to;  // from the first reading that passed to where the last one ended
    bool counts;      // it reached 2 s while passing
};

// The stretches whose readings pass a test, a run of readings failing it shorter than 2 s not ending one.
template <typename Test>
std::vector<Span> Stretches(const std::vector<Held>& held, Test pass) {
    std::vector<Span> out;
    bool open = false;
    double failingSince = 0.0;
    for (const Held& h : held) {
        if (pass(h.place)) {
            if (!open || h.from - failingSince >= 2.0) out.push_back({h.from, h.to, false});
            open = true;
            out.back().to = h.to;
            out.back().counts = out.back().counts || h.to - out.back().from >= 2.0;
            failingSince = h.to;
        }
    }
    return out;
}

// Runs the judge over the trace: every record it told, with its end, checking as it goes that each end
// matches a record told and that Active() is what was told and has not ended.
std::vector<Exceedance> Judge(const std::vector<Reading>& trace, const EngineLimits& limits, double reserve) {
    ExceedanceJudge judge(limits, reserve);
    std::vector<Exceedance> records;
    std::vector<std::size_t> open;
    for (const Reading& reading : trace) {
        for (const JudgeEvent& event : judge.Step(reading.t, reading.values)) {
            const Exceedance& x = event.exceedance;
            const auto same = std::find_if(open.begin(), open.end(), [&](std::size_t i) {
                return records[i].engine == x.engine && records[i].quantity == x.quantity;
            });
            if (event.started) {
                RC_ASSERT(same == open.end());
                open.push_back(records.size());
                records.push_back(x);
            } else {
                RC_ASSERT(same != open.end());
                Exceedance& told = records[*same];
                RC_ASSERT(told.level == x.level);
                RC_ASSERT(told.start == x.start);
                told.end = x.end;
                told.extreme = x.extreme;
                open.erase(same);
            }
        }
        const std::vector<Exceedance> active = judge.Active();
        RC_ASSERT(active.size() == open.size());
    }
    RC_ASSERT(open.empty());  // the trace ends in 5 s of green
    return records;
}

int TrackOf(const Exceedance& x) {
    if (x.quantity == Quantity::FuelEndurance) return 6;
    return (x.engine - 1) * 3 + (x.quantity == Quantity::FuelFlow ? 0 : x.quantity == Quantity::OilPressure ? 1 : 2);
}

bool Near(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); }

void CheckRules(const std::vector<Reading>& trace, const EngineLimits& limits, const std::array<Ranges, 3>& ranges,
                double reserve) {
    const std::vector<Exceedance> all = Judge(trace, limits, reserve);
    const std::array<std::vector<Held>, 7> heldOf = HeldOf(trace, ranges, reserve);
    for (int k = 0; k < 7; ++k) {
        std::vector<Exceedance> records;
        for (const Exceedance& x : all)
            if (TrackOf(x) == k) records.push_back(x);
        const std::vector<Held>& held = heldOf[k];
        const auto beyond = Stretches(held, [](Place p) { return p.level > 0; });
        const auto red = Stretches(held, [](Place p) { return p.level == 2; });
        // A stretch beyond green ends once it has been back within for 2 s: at the moment it came back.
        for (std::size_t i = 1; i < records.size(); ++i) RC_ASSERT(records[i - 1].end <= records[i].start);
        for (const Exceedance& x : records) RC_ASSERT(x.start < x.end);

        // Each stretch that lasted 2 s is told from its start to its end without a hole, in records of
        // changing level; nothing else is told.
        std::size_t next = 0;
        for (const Span& s : beyond) {
            if (!s.counts) continue;
            RC_ASSERT(next < records.size());
            RC_ASSERT(records[next].start == s.from);
            while (next + 1 < records.size() && records[next + 1].start < s.to) {
                RC_ASSERT(records[next + 1].start == records[next].end);
                RC_ASSERT(records[next + 1].level != records[next].level);
                ++next;
            }
            RC_ASSERT(records[next].end == s.to);
            ++next;
        }
        RC_ASSERT(next == records.size());

        // Red for 2 s (returns out of red under 2 s not ending it) is a warning throughout; a warning always
        // holds such red; low fuel is never one.
        for (const Span& r : red) {
            if (!r.counts) continue;
            double reached = r.from;
            for (const Exceedance& x : records)
                if (x.level == Level::Warning && x.start <= reached && x.end > reached) reached = x.end;
            RC_ASSERT(reached >= r.to);
        }
        for (const Exceedance& x : records) {
            RC_ASSERT(x.level == Level::Caution || x.level == Level::Warning);
            if (x.level != Level::Warning) continue;
            RC_ASSERT(k != 6);
            RC_ASSERT(std::any_of(red.begin(), red.end(),
                                  [&](const Span& r) { return r.counts && r.from < x.end && x.start < r.to; }));
        }

        // The extreme is the value farthest beyond green of the readings it covers (the shortest endurance).
        for (const Exceedance& x : records) {
            bool any = false;
            double farthest = 0.0;
            for (const Held& h : held)
                if (h.place.level > 0 && h.from >= x.start && h.from < x.end && (!any || h.place.distance > farthest)) {
                    farthest = h.place.distance;
                    any = true;
                }
            RC_ASSERT(any);
            const Place at = k == 6 ? Place{1, -x.extreme} : PlaceOf(ranges[k % 3], x.extreme);
            RC_ASSERT(at.level > 0);
            RC_ASSERT(Near(at.distance, farthest));
        }
    }
}

// The values a trace draws from for one quantity: about each edge of its ranges (just inside, on, just
// beyond), far beyond both ends, and none (NaN); green's middle first.
std::vector<double> ValuesAbout(const Ranges& r) {
    std::vector<double> values{(r.green.from + r.green.to) / 2.0};
    for (const LimitRange* range : {&r.warningLow, &r.cautionLow, &r.green, &r.cautionHigh, &r.warningHigh}) {
        if (!range->given) continue;
        for (double edge : {range->from, range->to})
            for (double d : {-0.1, 0.0, 0.1}) values.push_back(edge + d);
        values.push_back((range->from + range->to) / 2.0);
    }
    values.push_back(r.green.from - 500.0);
    values.push_back(r.green.to + 500.0);
    values.push_back(kNaN);
    return values;
}

// Random ranges for one quantity as a profile could give them: in order, each touching the next or leaving
// a gap, each but green there or not.
Ranges RandomRanges(double lowest) {
    auto edges = *rc::gen::container<std::vector<int>>(10, rc::gen::inRange(0, 400));
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    RC_PRE(edges.size() == 10u);
    const auto touch = *rc::gen::container<std::vector<bool>>(4, rc::gen::arbitrary<bool>());
    const auto given = *rc::gen::container<std::vector<bool>>(4, rc::gen::arbitrary<bool>());
    double at[10];
    for (int i = 0; i < 10; ++i) at[i] = lowest + edges[i];
    for (int j = 0; j < 4; ++j)
        if (touch[j]) at[2 * j + 2] = at[2 * j + 1];
    Ranges r;
    r.warningLow = {given[0], at[0], at[1]};
    r.cautionLow = {given[1], at[2], at[3]};
    r.green = {true, at[4], at[5]};
    r.cautionHigh = {given[2], at[6], at[7]};
    r.warningHigh = {given[3], at[8], at[9]};
    return r;
}

// A trace of random moves: gaps between readings from none to 7.5 s, values drawn from each quantity's
// list (or kept), the fuel on board drawn from none, empty, little and plenty, and engines starting and
// stopping; both engines running in the green at first, 5 s of green and no fuel quantity at the end.
std::vector<Reading> RandomTrace(const std::array<std::vector<double>, 3>& table) {
    static const double kGaps[] = {0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.0, 0.1, 0.5, 1.0, 1.75, 2.0, 3.0, 7.5};
    static const double kFuel[] = {kNaN, 0.0, 3.0, 40.0, 300.0, 5000.0};
    static const double kFlows[] = {0.0, 0.3, 0.8, kNaN};
    const int count = *rc::gen::resize(100, rc::gen::inRange(1, 200));
    EngineReading r{};
    for (int e = 0; e < 2; ++e) {
        r.running[e] = true;
        r.fuelFlow[e] = table[0][0];
        r.oilPressure[e] = table[1][0];
        r.oilTemperature[e] = table[2][0];
    }
    r.fuelOnBoard = 5000.0;
    std::vector<Reading> trace{{0.0, r}};
    double t = 0.0;
    for (int i = 0; i < count; ++i) {
        const auto m = *rc::gen::resize(100, rc::gen::container<std::vector<int>>(10, rc::gen::inRange(0, 100)));
        t += kGaps[m[0] % (sizeof kGaps / sizeof kGaps[0])];
        for (int e = 0; e < 2; ++e) {
            double* values[3] = {&r.fuelFlow[e], &r.oilPressure[e], &r.oilTemperature[e]};
            for (int q = 0; q < 3; ++q) {
                const int code = m[1 + e * 3 + q];
                if (code >= 70) *values[q] = table[q][code % table[q].size()];
                if (q == 0 && code < 4) *values[q] = kFlows[code];
            }
            if (m[7 + e] >= 97) r.running[e] = !r.running[e];
        }
        if (m[9] >= 90) r.fuelOnBoard = kFuel[m[9] % 6];
        trace.push_back({t, r});
    }
    for (int e = 0; e < 2; ++e) {
        r.fuelFlow[e] = table[0][0];
        r.oilPressure[e] = table[1][0];
        r.oilTemperature[e] = table[2][0];
    }
    r.fuelOnBoard = kNaN;
    for (int i = 0; i < 20; ++i) trace.push_back({t += 0.25, r});
    return trace;
}

RC_GTEST_PROP(ExceedanceJudgeRules, ThePrintedBandsAsDocumented, ()) {
    const std::array<Ranges, 3> ranges = PrintedRanges();
    const double reserve = *rc::gen::element(45.0, 10.0);
    const std::array<std::vector<double>, 3> table{ValuesAbout(ranges[0]), ValuesAbout(ranges[1]),
                                                   ValuesAbout(ranges[2])};
    CheckRules(RandomTrace(table), PrintedEngineLimits(), ranges, reserve);
}

RC_GTEST_PROP(ExceedanceJudgeRules, AnyProfileWithGapsAndLowSides, ()) {
    std::array<Ranges, 3> ranges{RandomRanges(0.0), RandomRanges(0.0), RandomRanges(-60.0)};
    EngineLimits limits = PrintedEngineLimits();
    for (int q = 0; q < 3; ++q) {
        const Ranges& r = ranges[q];
        std::string why;
        RC_ASSERT(LimitsFromRanges(kQuantities[q], {r.warningLow, r.cautionLow, r.green, r.cautionHigh, r.warningHigh},
                                   limits.quantity[q], why));
        limits.origin[q] = LimitsOrigin::Profile;
    }
    const std::array<std::vector<double>, 3> table{ValuesAbout(ranges[0]), ValuesAbout(ranges[1]),
                                                   ValuesAbout(ranges[2])};
    CheckRules(RandomTrace(table), limits, ranges, *rc::gen::element(45.0, 10.0));
}

}  // namespace

#else

TEST(ExceedanceJudgeRules, ThePrintedBandsAsDocumented) {
    GTEST_SKIP() << "built without rapidcheck (Debian's librapidcheck-dev; scripts/install-deps.sh installs it)";
}

TEST(ExceedanceJudgeRules, AnyProfileWithGapsAndLowSides) {
    GTEST_SKIP() << "built without rapidcheck (Debian's librapidcheck-dev; scripts/install-deps.sh installs it)";
}

#endif
