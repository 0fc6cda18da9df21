// The engine watch over scripted steps, a quarter second apart: what the recorder is told of flights
// begun with an exceedance counting, of a change of source, and of a wall clock set back.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/engine/readings.h"
#include "server/record/enginewatch.h"
#include "server/record/stationwatch.h"

namespace {

constexpr double kWallAtZero = 1796126400.0;  // 2026-12-01T12:00:00Z: the wall clock when steady reads 0
constexpr double kStep = 0.25;

// What one step is fed.
struct Input {
    EngineReading reading = Green();
    std::string source = "xplane";
    bool present = true;
    double wall;  // set to the steady time's on the wall clock unless shape moves it
    Flown flown;
};

// Steps the watch from `from` to `to` seconds (steady); shape sets each step's input at time t.
void Steps(EngineWatch& watch, double from, double to, const std::function<void(double, Input&)>& shape,
           std::vector<RecordItem>& out) {
    for (double t = from; t <= to + 1e-9; t += kStep) {
        Input in;
        in.wall = kWallAtZero + t;
        shape(t, in);
        watch.Step(t, in.wall, in.reading, in.source, in.present, out, in.flown);
    }
}

long long Ms(double steady) { return RecordMs(kWallAtZero + steady); }

std::vector<RecordItem> OfKind(const std::vector<RecordItem>& items, RecordItem::Kind kind) {
    std::vector<RecordItem> out;
    for (const RecordItem& i : items)
        if (i.kind == kind) out.push_back(i);
    return out;
}

// The items from the n-th Begin (0 first) up to the next one.
std::vector<RecordItem> Flight(const std::vector<RecordItem>& items, int n) {
    std::vector<RecordItem> out;
    int begins = -1;
    for (const RecordItem& i : items) {
        if (i.kind == RecordItem::Kind::Begin) ++begins;
        if (begins == n) out.push_back(i);
        if (begins > n) break;
    }
    return out;
}

TEST(EngineWatch, FlightBegunWithAnExceedanceCountingRecordsItFromItsStart) {
    // Engine 1's oil at 110 C (a caution) throughout; its engines stop at 100 s and start again at 200 s.
    EngineWatch watch;
    std::vector<RecordItem> items;
    Steps(watch, 0.0, 260.0, [](double t, Input& in) {
        in.reading.oilTemperature[0] = 110.0;
        if (t >= 100.0 && t < 200.0) in.reading.running[0] = in.reading.running[1] = false;
        if (t >= 230.0) in.reading.oilTemperature[0] = 80.0;
    }, items);
    ASSERT_EQ(OfKind(items, RecordItem::Kind::Begin).size(), 2u);
    const std::vector<RecordItem> second = Flight(items, 1);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second[0].ms, Ms(200.0));
    const std::vector<RecordItem> starts = OfKind(second, RecordItem::Kind::ExceedanceStarts);
    ASSERT_EQ(starts.size(), 1u) << "the caution counting as the flight began is not in it";
    const Exceedance& e = starts[0].exceedance;
    EXPECT_EQ(e.engine, 1);
    EXPECT_EQ(e.quantity, Quantity::OilTemperature);
    EXPECT_EQ(e.level, Level::Caution);
    EXPECT_EQ(RecordMs(e.start), Ms(200.0)) << "kept from the flight's start";
    EXPECT_DOUBLE_EQ(e.extreme, 110.0);
    // It ends in this flight as the judge sees it, back within from 230 s.
    const std::vector<RecordItem> ends = OfKind(second, RecordItem::Kind::ExceedanceEnds);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(RecordMs(ends[0].exceedance.start), Ms(200.0));
    EXPECT_EQ(RecordMs(ends[0].exceedance.end), Ms(230.0));
}

TEST(EngineWatch, ExceedanceCountingBeforeTheFirstFlightIsKeptFromItsStart) {
    // Oil hot with both engines stopped from 0 s: the caution counts from 2 s; engine 2 starts at 10 s.
    EngineWatch watch;
    std::vector<RecordItem> items;
    Steps(watch, 0.0, 20.0, [](double t, Input& in) {
        in.reading.oilTemperature[0] = 110.0;
        in.reading.running[0] = false;
        in.reading.running[1] = t >= 10.0;
    }, items);
    ASSERT_FALSE(watch.Active().empty());
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].kind, RecordItem::Kind::Begin);
    EXPECT_EQ(items[0].ms, Ms(10.0));
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items[1].kind, RecordItem::Kind::ExceedanceStarts);
    EXPECT_EQ(RecordMs(items[1].exceedance.start), Ms(10.0));
    // The live alerts keep when it really began.
    EXPECT_EQ(RecordMs(watch.Active()[0].start), Ms(0.0));
}

TEST(EngineWatch, ChangeOfSourceEndsTheFlightAndBeginsAnother) {
    // The model from 0 s, FlightGear from 20 s, engine 1's oil at 110 C on both.
    EngineWatch watch;
    std::vector<RecordItem> items;
    Steps(watch, 0.0, 40.0, [](double t, Input& in) {
        in.source = t < 20.0 ? "model" : "flightgear";
        in.reading.oilTemperature[0] = 110.0;
    }, items);
    const std::vector<RecordItem> begins = OfKind(items, RecordItem::Kind::Begin);
    ASSERT_EQ(begins.size(), 2u);
    EXPECT_EQ(begins[0].source, "model");
    EXPECT_EQ(begins[1].source, "flightgear");
    EXPECT_EQ(begins[1].ms, Ms(20.0));
    const std::vector<RecordItem> first = Flight(items, 0);
    ASSERT_EQ(first.back().kind, RecordItem::Kind::End) << "the model's flight did not end";
    const std::vector<RecordItem> samples = OfKind(first, RecordItem::Kind::Sample);
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(first.back().ms, samples.back().ms) << "ended elsewhere than at its last sample";
    for (const RecordItem& s : samples) EXPECT_EQ(s.source, "model");
    for (const RecordItem& s : OfKind(Flight(items, 1), RecordItem::Kind::Sample)) EXPECT_EQ(s.source, "flightgear");
    // FlightGear's oil is judged afresh: its caution counts 2 s after its own values came.
    const std::vector<RecordItem> starts = OfKind(Flight(items, 1), RecordItem::Kind::ExceedanceStarts);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].ms, Ms(22.0));
    EXPECT_EQ(RecordMs(starts[0].exceedance.start), Ms(20.0));
}

// Catches an exceedance on as its flight ends keeping the extreme it had when it began to count: each
// sample carries the extremes so far, the flight's last one the farthest of the whole flight.
TEST(EngineWatch, EachSampleCarriesTheExtremesOfTheExceedancesOn) {
    // Engine 1's oil rising 2 C a second from 100 C at 10 s, the source changing at 30 s.
    EngineWatch watch;
    std::vector<RecordItem> items;
    Steps(watch, 0.0, 40.0, [](double t, Input& in) {
        in.source = t < 30.0 ? "model" : "flightgear";
        if (t >= 10.0) in.reading.oilTemperature[0] = 100.0 + 2.0 * (t - 10.0);
    }, items);
    const std::vector<RecordItem> first = Flight(items, 0);
    const std::vector<RecordItem> starts = OfKind(first, RecordItem::Kind::ExceedanceStarts);
    ASSERT_FALSE(starts.empty());
    const std::vector<RecordItem> samples = OfKind(first, RecordItem::Kind::Sample);
    ASSERT_FALSE(samples.empty());
    const RecordItem& last = samples.back();
    ASSERT_EQ(last.lasting.size(), 1u);
    EXPECT_EQ(last.lasting[0].level, Level::Warning);
    EXPECT_DOUBLE_EQ(last.lasting[0].extreme, last.reading.oilTemperature[0]);
    EXPECT_GT(last.lasting[0].extreme, starts.back().exceedance.extreme);
    EXPECT_TRUE(samples.front().lasting.empty()) << "nothing counted as the flight began";
}

TEST(EngineWatch, WallClockSetBackDuringAFlightMovesNothingInIt) {
    // The wall clock is set back an hour at 10 s; an oil pressure warning on engine 2 from 20 to 25 s.
    EngineWatch watch;
    std::vector<RecordItem> items;
    auto shape = [](double t, Input& in) {
        if (t >= 10.0) in.wall -= 3600.0;
        if (t >= 20.0 && t < 25.0) in.reading.oilPressure[1] = 12.0;
    };
    Steps(watch, 0.0, 40.0, shape, items);
    watch.End(items);
    const std::vector<RecordItem> samples = OfKind(items, RecordItem::Kind::Sample);
    ASSERT_GE(samples.size(), 40u);
    EXPECT_EQ(samples.front().ms, Ms(0.0));
    for (std::size_t i = 1; i < samples.size(); ++i) EXPECT_EQ(samples[i].ms - samples[i - 1].ms, 1000);
    const RecordItem& end = items.back();
    ASSERT_EQ(end.kind, RecordItem::Kind::End);
    EXPECT_EQ(end.ms, Ms(40.0));
    EXPECT_GT(end.ms, items.front().ms) << "a flight of negative duration";
    const std::vector<RecordItem> ends = OfKind(items, RecordItem::Kind::ExceedanceEnds);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(RecordMs(ends[0].exceedance.start), Ms(20.0));
    EXPECT_EQ(RecordMs(ends[0].exceedance.end), Ms(25.0));

    // The next flight takes the wall clock as it is when it begins (told once its first seconds are by).
    std::vector<RecordItem> next;
    Steps(watch, 41.0, 41.0 + EngineWatch::kSettleSeconds, shape, next);
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(next[0].kind, RecordItem::Kind::Begin);
    EXPECT_EQ(next[0].ms, Ms(41.0 - 3600.0));
}

// The Baron as X-Plane gives it: oil temperature by its arcs (green 38-118, yellow 118-125, red 125-150 C).
Flown Baron() {
    Flown baron;
    baron.aircraft = "BE58";
    const int t = static_cast<int>(Quantity::OilTemperature);
    std::string why;
    EXPECT_TRUE(LimitsFromArcs(Quantity::OilTemperature, {38, 118, 118, 125, 125, 150}, baron.limits.quantity[t], why));
    baron.limits.origin[t] = LimitsOrigin::Simulator;
    return baron;
}

TEST(EngineWatch, AChangeOfAircraftEndsTheFlightAndBeginsAnother) {
    // The Baron from 0 s, another aircraft (printed limits) from 30 s; oil at 110 C throughout: nothing by
    // the Baron's arcs, a caution by the printed bands.
    EngineWatch watch;
    std::vector<RecordItem> items;
    Flown other;
    other.aircraft = "C340";
    Steps(watch, 0.0, 50.0, [&](double t, Input& in) {
        in.flown = t < 30.0 ? Baron() : other;
        in.reading.oilTemperature[0] = 110.0;
    }, items);
    const std::vector<RecordItem> begins = OfKind(items, RecordItem::Kind::Begin);
    ASSERT_EQ(begins.size(), 2u);
    EXPECT_EQ(begins[0].aircraft, "BE58");
    EXPECT_TRUE(begins[0].limits == Baron().limits);
    EXPECT_EQ(begins[1].aircraft, "C340");
    EXPECT_TRUE(begins[1].limits == PrintedEngineLimits());
    EXPECT_EQ(begins[1].ms, Ms(30.0));
    const std::vector<RecordItem> first = Flight(items, 0);
    EXPECT_EQ(first.back().kind, RecordItem::Kind::End);
    EXPECT_TRUE(OfKind(first, RecordItem::Kind::ExceedanceStarts).empty()) << "110 C judged by the printed bands";
    const std::vector<RecordItem> starts = OfKind(Flight(items, 1), RecordItem::Kind::ExceedanceStarts);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].exceedance.level, Level::Caution);
    EXPECT_EQ(RecordMs(starts[0].exceedance.start), Ms(30.0));
}

TEST(EngineWatch, AnAircraftNamedAMomentLateIsTheFlightsFromItsStart) {
    // The values come at 0 s, the name and arcs at 1.5 s: one flight, the Baron's, and 130 C from 0 to 6 s
    // judged by its arcs (a warning) from the start, never as the printed bands' warning and caution.
    EngineWatch watch;
    std::vector<RecordItem> items;
    Steps(watch, 0.0, 20.0, [](double t, Input& in) {
        if (t >= 1.5) in.flown = Baron();
        in.reading.oilTemperature[0] = t < 6.0 ? 130.0 : 115.0;
    }, items);
    const std::vector<RecordItem> begins = OfKind(items, RecordItem::Kind::Begin);
    ASSERT_EQ(begins.size(), 1u);
    EXPECT_EQ(begins[0].ms, Ms(0.0));
    EXPECT_EQ(begins[0].aircraft, "BE58");
    EXPECT_TRUE(begins[0].limits == Baron().limits);
    const std::vector<RecordItem> starts = OfKind(items, RecordItem::Kind::ExceedanceStarts);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].exceedance.level, Level::Warning);
    EXPECT_EQ(RecordMs(starts[0].exceedance.start), Ms(0.0));
    const std::vector<RecordItem> ends = OfKind(items, RecordItem::Kind::ExceedanceEnds);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(RecordMs(ends[0].exceedance.end), Ms(6.0)) << "115 C is within the Baron's green";
    EXPECT_TRUE(OfKind(items, RecordItem::Kind::End).empty());
}

TEST(EngineWatch, LimitsChangedLaterEndTheFlightAndBeginAnother) {
    // The same aircraft's limits change at 20 s (its arcs read anew): the flight up to then was judged by the
    // first, the rest by the second.
    EngineWatch watch;
    std::vector<RecordItem> items;
    Flown printed;
    printed.aircraft = "BE58";
    Steps(watch, 0.0, 30.0, [&](double t, Input& in) { in.flown = t < 20.0 ? printed : Baron(); }, items);
    const std::vector<RecordItem> begins = OfKind(items, RecordItem::Kind::Begin);
    ASSERT_EQ(begins.size(), 2u);
    EXPECT_TRUE(begins[0].limits == PrintedEngineLimits());
    EXPECT_TRUE(begins[1].limits == Baron().limits);
    EXPECT_EQ(begins[1].ms, Ms(20.0));
}

TEST(StationWatches, AStationsAircraftIsJudgedByTheLimitsForIt) {
    // sim1 flies the Baron (a profile's limits), then names another aircraft at 10 s: two flights.
    StationWatches watches;
    std::vector<RecordItem> items;
    std::vector<std::string> asked;
    const auto limitsOf = [&asked](const std::string& aircraft) {
        asked.push_back(aircraft);
        return aircraft == "BE58" ? Baron().limits : PrintedEngineLimits();
    };
    for (double t = 0.0; t <= 20.0 + 1e-9; t += kStep) {
        MqttStations now;
        now.connected = true;
        MqttStation s;
        s.name = "sim1";
        s.online = s.live = s.known = true;
        s.reading = Green();
        s.source = "xplane";
        s.aircraft = t < 10.0 ? "BE58" : "C340\x1B";
        now.stations.push_back(s);
        watches.Step(t, kWallAtZero + t, now, items, limitsOf);
    }
    watches.End(items);
    EXPECT_EQ(asked, (std::vector<std::string>{"BE58", "C340\\x1B"})) << "asked once for each aircraft named";
    const std::vector<RecordItem> begins = OfKind(items, RecordItem::Kind::Begin);
    ASSERT_EQ(begins.size(), 2u);
    EXPECT_EQ(begins[0].aircraft, "BE58");
    EXPECT_TRUE(begins[0].limits == Baron().limits);
    EXPECT_EQ(begins[1].aircraft, "C340\\x1B");
    EXPECT_TRUE(begins[1].limits == PrintedEngineLimits());
}

TEST(StationWatches, StationAwayFromTheListForAMomentKeepsItsFlight) {
    // The broker's list is read afresh on a new connection: a station missing from it for 2 s is the same
    // flight, with the same source, when it comes back.
    StationWatches watches;
    std::vector<RecordItem> items;
    for (double t = 0.0; t <= 20.0 + 1e-9; t += kStep) {
        MqttStations now;
        now.connected = true;
        if (t < 8.0 || t >= 10.0) {
            MqttStation s;
            s.name = "sim1";
            s.online = s.live = s.known = true;
            s.reading = Green();
            s.source = "xplane";
            now.stations.push_back(s);
        }
        watches.Step(t, kWallAtZero + t, now, items);
    }
    EXPECT_EQ(OfKind(items, RecordItem::Kind::Begin).size(), 1u);
    EXPECT_TRUE(OfKind(items, RecordItem::Kind::End).empty());
    watches.End(items);
    EXPECT_EQ(OfKind(items, RecordItem::Kind::End).size(), 1u);
}

}  // namespace
