// A fixed ring under one lock: the server's turn adds a point a second, the web thread copies it out.
#include "server/web/trend.h"

#include <array>
#include <cmath>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/onedecimal.h"
#include "base/jsontext.h"
#include "server/web/panelmessage.h"

namespace {

constexpr double kEveryMs = 1000.0;
// 1800 points, one a second: the last thirty minutes.
constexpr std::size_t kPoints = 30 * 60;

using Point = std::array<double, 7>;

struct Ring {
    std::mutex mutex;
    // A Point is the time in whole ms, then for each engine e its fuel flow, oil pressure and oil
    // temperature at indexes 1+3e to 3+3e; engine 1's oil pressure is at 5.
    std::vector<Point> points = std::vector<Point>(kPoints);
    // next is the slot for the next point. count grows to kPoints and then stays there, and second
    // starts at -1 so any time from zero on is due.
    std::size_t next = 0, count = 0;
    double second = -1.0;  // the web clock's second of the newest point
};

Ring& ring() {
    static Ring instance;
    return instance;
}

double SecondOf(double ms) { return std::floor(ms / kEveryMs); }

}  // namespace

// This is only a hint; TrendAdd checks again under its own lock.
bool TrendDue(double atMs) {
    Ring& r = ring();
    std::lock_guard<std::mutex> lock(r.mutex);
    return std::isfinite(atMs) && SecondOf(atMs) > r.second;
}

void TrendAdd(double atMs, const PanelEngine engines[2]) {
    if (!std::isfinite(atMs)) return;
    Point p{std::round(atMs)};
    for (int e = 0; e < 2; ++e) {
        p[1 + 3 * e] = OneDecimal(engines[e].fuelFlow);
        p[2 + 3 * e] = OneDecimal(engines[e].oilPressure);
        p[3 + 3 * e] = OneDecimal(engines[e].oilTemperature);
    }
    Ring& r = ring();
    std::lock_guard<std::mutex> lock(r.mutex);
    // At most one point is kept per second of the web clock, and an earlier time is refused. At
    // 12345.6 ms the second is 12, so a point at 12999 ms is dropped.
    if (SecondOf(atMs) <= r.second) return;
    r.second = SecondOf(atMs);
    r.points[r.next] = p;
    r.next = (r.next + 1) % kPoints;
    if (r.count < kPoints) ++r.count;
}

std::string TrendJson() {
    std::vector<Point> copy;
    {
        Ring& r = ring();
        std::lock_guard<std::mutex> lock(r.mutex);
        copy.reserve(r.count);
        // Points are copied oldest first, starting at (next - count) mod kPoints: slot 0 while the
        // ring is filling, next once it is full.
        for (std::size_t i = 0; i < r.count; ++i) copy.push_back(r.points[(r.next + kPoints - r.count + i) % kPoints]);
    }
    nlohmann::json points = nlohmann::json::array();
    for (const Point& p : copy) points.push_back(p);
    // The JSON is built from the copy after the lock is released.
    return JsonText(nlohmann::json{{"every", kEveryMs}, {"points", std::move(points)}});
}
