// The exceedance judge against a plain statement of its rules, over random traces of readings.
#include <gtest/gtest.h>

#if KOVEX_HAVE_RAPIDCHECK

#include <rapidcheck/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "engine/limits.h"
#include "engine/judge.h"

namespace {

struct Reading {
    double t;
    EngineReading values;
};

// A trace's move: the gap to the reading, then per engine and quantity a value (or the last one kept),
// then per engine whether it starts or stops.
using Move = std::array<int, 9>;

double GapOf(int code) {
    static constexpr double kGaps[] = {0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.0, 0.1,
                                       0.5,  0.35, 1.0,  1.75, 2.0,  3.0,  7.5};
    return kGaps[code % (sizeof kGaps / sizeof kGaps[0])];
}

// Values on both sides of every band edge, and far beyond.
const std::vector<double>& ValuesOf(Quantity q) {
    static const std::vector<double> kFuel = {250.0, 100.0, 40.0, 0.0, 450.0, 450.5, 470.0, 520.0, 600.0};
    static const std::vector<double> kPressure = {60.0, 30.0,  29.9, 25.0, 20.0, 19.9, 12.0,
                                                  0.0,  80.0,  80.1, 90.0, 22.0, 15.0};
    static const std::vector<double> kTemperature = {80.0,  100.0, 100.1, 110.0, 119.9, 120.0, 120.1,
                                                     125.0, 140.0, 5.0,   -30.0, 115.0, 131.0};
    return q == Quantity::FuelFlow ? kFuel : q == Quantity::OilPressure ? kPressure : kTemperature;
}

// Values about every edge of limits (just below, on, just above), far beyond both ends, green's middle first.
std::vector<double> ValuesAbout(const QuantityLimits& l) {
    std::vector<double> values{(l.greenMin + l.greenMax) / 2.0};
    double low = l.greenMin, high = l.greenMax;
    for (double edge : {l.warningBelow, l.cautionBelow, l.greenMin, l.greenMax, l.cautionAbove, l.warningAbove}) {
        if (!std::isfinite(edge)) continue;
        for (double d : {-0.1, 0.0, 0.1}) values.push_back(edge + d);
        low = std::min(low, edge);
        high = std::max(high, edge);
    }
    values.push_back(low - 30.0);
    values.push_back(high + 30.0);
    return values;
}

// The values a trace draws from, by quantity.
using ValueTable = std::array<std::vector<double>, 3>;

ValueTable PrintedValues() { return {ValuesOf(Quantity::FuelFlow), ValuesOf(Quantity::OilPressure), ValuesOf(Quantity::OilTemperature)}; }

double& ValueIn(EngineReading& r, int engine, Quantity q) {
    return q == Quantity::FuelFlow ? r.fuelFlow[engine] : q == Quantity::OilPressure ? r.oilPressure[engine]
                                                                                      : r.oilTemperature[engine];
}

double ValueAt(EngineReading r, int engine, Quantity q) { return ValueIn(r, engine, q); }

// The readings a list of moves makes, both engines running and green at first, then 5 s of green.
std::vector<Reading> TraceOf(const std::vector<Move>& moves, const ValueTable& table) {
    EngineReading r{};
    for (int e = 0; e < 2; ++e) {
        r.running[e] = true;
        for (int i = 0; i < 3; ++i) ValueIn(r, e, kQuantities[i]) = table[i][0];
    }
    std::vector<Reading> trace{{0.0, r}};
    double t = 0.0;
    for (const Move& m : moves) {
        t += GapOf(m[0]);
        for (int e = 0; e < 2; ++e) {
            for (int i = 0; i < 3; ++i) {
                const int code = m[1 + e * 3 + i];
                const auto& values = table[i];
                if (code >= 70) ValueIn(r, e, kQuantities[i]) = values[code % values.size()];
            }
            if (m[7 + e] >= 98) r.running[e] = !r.running[e];
        }
        trace.push_back({t, r});
    }
    for (int e = 0; e < 2; ++e)
        for (int i = 0; i < 3; ++i) ValueIn(r, e, kQuantities[i]) = table[i][0];
    for (int i = 0; i < 20; ++i) trace.push_back({t += 0.25, r});
    return trace;
}

// The rules, stated plainly. A reading's level holds from its time to the next reading's; one followed by
// another at the same time says nothing.
struct Held {
    double from, to;
    Level level;
    double value;
};

// One engine's quantity over the trace: oil pressure is judged once the engine has run for more than 10 s.
std::vector<Held> HeldOf(const std::vector<Reading>& all, int engine, Quantity q, const QuantityLimits& limits) {
    std::vector<Reading> trace;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (i + 1 == all.size() || all[i + 1].t > all[i].t) trace.push_back(all[i]);
    std::vector<Held> out;
    double runningFrom = 0.0;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        const EngineReading& r = trace[i].values;
        if (r.running[engine] && (i == 0 || !trace[i - 1].values.running[engine])) runningFrom = trace[i].t;
        const double v = ValueAt(r, engine, q);
        const bool judged = q != Quantity::OilPressure || (r.running[engine] && trace[i].t - runningFrom > 10.0);
        const double to = i + 1 < trace.size() ? trace[i + 1].t : trace[i].t;
        out.push_back({trace[i].t, to, judged ? LevelOf(limits, v) : Level::None, v});
    }
    return out;
}

struct Span {
    double from, to;
};

// The stretches where a reading's level passes test, joined across gaps shorter than join seconds.
template <typename Test>
std::vector<Span> Stretches(const std::vector<Held>& held, Test test, double join) {
    std::vector<Span> out;
    for (const Held& h : held) {
        if (!test(h.level)) continue;
        if (!out.empty() && (h.from <= out.back().to || h.from - out.back().to < join)) {
            out.back().to = std::max(out.back().to, h.to);
        } else {
            out.push_back({h.from, h.to});
        }
    }
    return out;
}

bool IsBeyond(Level l) { return l != Level::None; }
bool IsRed(Level l) { return l == Level::Warning; }

// Whether records (sorted, none overlapping) cover span without a hole.
bool Covered(const std::vector<Exceedance>& records, Span span) {
    double reached = span.from;
    for (const Exceedance& x : records)
        if (x.start <= reached && x.end > reached) reached = x.end;
    return reached >= span.to;
}

// Runs the judge over the trace: every record it told, with its end, checking as it goes that each end
// matches a record told and that Active() is what was told and has not ended.
std::vector<Exceedance> Judge(const std::vector<Reading>& trace, const EngineLimits& limits) {
    ExceedanceJudge judge(limits);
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
                RC_ASSERT(x.end < 0.0);
                open.push_back(records.size());
                records.push_back(x);
            } else {
                RC_ASSERT(same != open.end());
                Exceedance& told = records[*same];
                RC_ASSERT(told.level == x.level);
                RC_ASSERT(told.start == x.start);
                RC_ASSERT(x.end >= x.start);
                told.end = x.end;
                told.extreme = x.extreme;
                open.erase(same);
            }
        }
        const std::vector<Exceedance> active = judge.Active();
        RC_ASSERT(active.size() == open.size());
        for (const Exceedance& a : active) {
            RC_ASSERT(std::any_of(open.begin(), open.end(), [&](std::size_t i) {
                const Exceedance& x = records[i];
                return x.engine == a.engine && x.quantity == a.quantity && x.level == a.level && x.start == a.start;
            }));
        }
    }
    RC_ASSERT(open.empty());  // the trace ends in 5 s of green
    return records;
}

// Checks the judge's records over a trace against the rules, for limits.
void CheckRules(const std::vector<Reading>& trace, const EngineLimits& limits) {
    const std::vector<Exceedance> all = Judge(trace, limits);
    for (int e = 0; e < 2; ++e)
        for (Quantity q : kQuantities) {
            std::vector<Exceedance> records;
            for (const Exceedance& x : all)
                if (x.engine == e + 1 && x.quantity == q) records.push_back(x);
            std::vector<Exceedance> warnings;
            for (const Exceedance& x : records)
                if (x.level == Level::Warning) warnings.push_back(x);
            for (std::size_t i = 1; i < records.size(); ++i) RC_ASSERT(records[i - 1].end <= records[i].start);

            const QuantityLimits& l = limits[q];
            const std::vector<Held> held = HeldOf(trace, e, q, l);
            const auto beyond = Stretches(held, IsBeyond, 0.0);
            const auto red = Stretches(held, IsRed, 0.0);
            // Every stretch beyond green of 2 s or more is told, at warning wherever it was red for 2 s.
            for (const Span& s : beyond)
                if (s.to - s.from >= 2.0) RC_ASSERT(Covered(records, s));
            for (const Span& s : red)
                if (s.to - s.from >= 2.0) RC_ASSERT(Covered(warnings, s));

            // Nothing else is told: each record lies in a stretch beyond green (joined across returns within
            // shorter than 2 s) that was once beyond for 2 s, a warning where red (joined across returns out of
            // red shorter than 2 s) spanned 2 s. Its extreme is the value farthest beyond in it.
            const auto joined = Stretches(held, IsBeyond, 2.0);
            const auto joinedRed = Stretches(held, IsRed, 2.0);
            for (const Exceedance& x : records) {
                RC_ASSERT(std::any_of(joined.begin(), joined.end(), [&](const Span& s) {
                    return s.from <= x.start && x.end <= s.to &&
                           std::any_of(beyond.begin(), beyond.end(), [&](const Span& b) {
                               return s.from <= b.from && b.to <= s.to && b.to - b.from >= 2.0;
                           });
                }));
                if (x.level == Level::Warning)
                    RC_ASSERT(std::any_of(joinedRed.begin(), joinedRed.end(), [&](const Span& s) {
                        return s.to - s.from >= 2.0 && s.from <= x.end && x.start <= s.to;
                    }));
                bool any = false;
                double extreme = 0.0;
                for (const Held& h : held)
                    if (h.level != Level::None && h.from >= x.start && h.from < x.end &&
                        (!any || Beyond(l, h.value) > Beyond(l, extreme))) {
                        extreme = h.value;
                        any = true;
                    }
                RC_ASSERT(any);
                RC_ASSERT(x.extreme == extreme);
            }

            // No stretch is split into more records than the times its level changed, plus one.
            for (const Span& s : joined) {
                int changes = 0;
                Level last = Level::None;
                for (const Held& h : held)
                    if (h.level != Level::None && h.from >= s.from && h.from < s.to) {
                        if (last != Level::None && h.level != last) ++changes;
                        last = h.level;
                    }
                const auto within = std::count_if(records.begin(), records.end(), [&](const Exceedance& x) {
                    return x.start < s.to && x.end > s.from;
                });
                RC_ASSERT(within <= changes + 1);
            }
        }
}

// A random trace's moves, at full size whatever the case's, so that short traces vary as much as long ones.
std::vector<Move> RandomMoves() {
    const auto count = *rc::gen::resize(100, rc::gen::inRange(1, 200));
    return *rc::gen::resize(
        100, rc::gen::container<std::vector<Move>>(count, rc::gen::container<Move>(rc::gen::inRange(0, 100))));
}

RC_GTEST_PROP(ExceedanceJudgeRules, WhatIsToldIsWhatTheRulesSay, ()) {
    CheckRules(TraceOf(RandomMoves(), PrintedValues()), PrintedEngineLimits());
}

// Random limits as a profile could give them: edges in order, each range there or not, both sides.
EngineLimits RandomLimits() {
    EngineLimits limits = PrintedEngineLimits();
    for (int i = 0; i < 3; ++i) {
        auto edges = *rc::gen::container<std::vector<int>>(6, rc::gen::inRange(0, 400));
        std::sort(edges.begin(), edges.end());
        edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
        RC_PRE(edges.size() == 6u);
        const auto given = *rc::gen::container<std::vector<bool>>(4, rc::gen::arbitrary<bool>());
        LimitRanges r;
        r.warningLow = {given[0], double(edges[0]), double(edges[1])};
        r.cautionLow = {given[1], double(edges[1]), double(edges[2])};
        r.green = {true, double(edges[2]), double(edges[3])};
        r.cautionHigh = {given[2], double(edges[3]), double(edges[4])};
        r.warningHigh = {given[3], double(edges[4]), double(edges[5])};
        std::string why;
        RC_ASSERT(LimitsFromRanges(kQuantities[i], r, limits.quantity[i], why));
        limits.origin[i] = LimitsOrigin::Profile;
    }
    return limits;
}

RC_GTEST_PROP(ExceedanceJudgeRules, TheRulesHoldForAnyLimits, ()) {
    const EngineLimits limits = RandomLimits();
    const ValueTable table{ValuesAbout(limits.quantity[0]), ValuesAbout(limits.quantity[1]),
                           ValuesAbout(limits.quantity[2])};
    CheckRules(TraceOf(RandomMoves(), table), limits);
}

}  // namespace

#else

TEST(ExceedanceJudgeRules, WhatIsToldIsWhatTheRulesSay) {
    GTEST_SKIP() << "built without rapidcheck (Debian's librapidcheck-dev; scripts/install-deps.sh installs it)";
}

TEST(ExceedanceJudgeRules, TheRulesHoldForAnyLimits) {
    GTEST_SKIP() << "built without rapidcheck (Debian's librapidcheck-dev; scripts/install-deps.sh installs it)";
}

#endif
