// The recorder's thread: takes the queued items and writes each batch in one transaction. The database
// is opened when the server starts; one that cannot be opened or written (a full disk, a folder not
// writable, another server's lock, another program's file) is said once, and again once a batch is
// written; meanwhile the items wait, a bounded number of them, and the database is tried every few
// seconds.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/jsontext.h"
#include "server/mqtt/mqtturl.h"
#include "server/record/flightdb.h"
#include "server/record/limitsjson.h"
#include "server/record/privatefiles.h"
#include "server/record/recorder.h"
#include "server/record/recordqueue.h"

namespace {

constexpr auto kRetry = std::chrono::seconds(5);
constexpr std::size_t kMostWaiting = 8000;  // over two hours of samples while the disk is full

// What the thread knows of a station's flight being written.
struct Written {
    long long flight = 0;  // its row, 0: none
    long long lastMs = 0;  // its last sample's time
    double lastFuelKg = NAN;  // its last sample's fuel on board
    struct Row {
        int engine;
        Quantity quantity;
        Level level;
        long long row;
        double extreme;  // as written
    };
    std::vector<Row> open;  // exceedances written without their end
};
// Each station's, by name (empty: this server's own); kept aside so a failed batch can be undone. A
// station's entry goes with its flight's end, so this holds no more than the flights under way.
using WrittenFlights = std::map<std::string, Written>;

struct Recorder {
    RecordSettings settings;
    std::string path;
    std::thread thread;
    FlightDatabase db;
    WrittenFlights written;
    bool opened = false;          // once, and the flights an earlier server left open closed
    bool down = false;            // an attempt failed and was said; no batch has been written since
    std::chrono::steady_clock::time_point retryAt;  // while the database is closed

    std::mutex mutex;  // guards the queue and stopping
    std::condition_variable wake;
    RecordQueue queue{kMostWaiting};
    bool stopping = false;
};

Recorder* recorder = nullptr;

// The extremes of the exceedances still open, as a sample carries them, where they have moved: a flight
// ended at its last sample keeps each one's farthest value so far.
bool WriteExtremes(FlightDatabase& db, Written& w, const std::vector<Exceedance>& lasting) {
    for (const Exceedance& e : lasting)
        for (Written::Row& open : w.open) {
            if (open.engine != e.engine || open.quantity != e.quantity || open.level != e.level ||
                open.extreme == e.extreme)
                continue;
            if (!db.SetExtreme(open.row, e.extreme)) return false;
            open.extreme = e.extreme;
        }
    return true;
}

bool Write(Recorder& r, const RecordItem& item) {
    FlightDatabase& db = r.db;
    if (item.kind == RecordItem::Kind::Begin) {
        Written& w = r.written[item.station] = Written{};
        // Limits never set (all zero, as an item is made) are the printed ones, stored as NULL.
        const std::string limits = item.limits == EngineLimits{} ? std::string() : JsonText(LimitsJson(item.limits));
        w.flight = db.AddFlight(item.station.empty() ? r.settings.station : item.station, item.source, item.ms,
                                item.aircraft, limits);
        w.lastMs = item.ms;
        return w.flight > 0;
    }
    const auto found = r.written.find(item.station);
    if (found == r.written.end()) return true;  // its beginning was never written
    Written& w = found->second;
    switch (item.kind) {
        case RecordItem::Kind::Begin:
            return true;
        case RecordItem::Kind::Sample:
            if (!w.flight) return true;
            w.lastMs = item.ms;
            w.lastFuelKg = item.reading.fuelOnBoard;
            return db.AddSample(w.flight, item) &&
                   db.UpdateFlight(w.flight, item.ms, item.fuelUsedKg, true, item.reading.fuelOnBoard) &&
                   WriteExtremes(db, w, item.lasting);
        case RecordItem::Kind::ExceedanceStarts: {
            if (!w.flight) return true;
            const Exceedance& e = item.exceedance;
            const long long row = db.AddExceedance(w.flight, e, RecordMs(e.start));
            w.open.push_back({e.engine, e.quantity, e.level, row, e.extreme});
            return row > 0;
        }
        case RecordItem::Kind::ExceedanceEnds: {
            const Exceedance& e = item.exceedance;
            for (auto it = w.open.begin(); it != w.open.end(); ++it) {
                if (it->engine != e.engine || it->quantity != e.quantity || it->level != e.level) continue;
                const long long row = it->row;
                w.open.erase(it);
                return db.EndExceedance(row, RecordMs(e.end), e.extreme);
            }
            return true;
        }
        case RecordItem::Kind::End: {
            if (!w.flight) return true;
            const long long flight = w.flight;
            const long long end = std::max(w.lastMs, item.ms);
            const double fuel = w.lastFuelKg;
            r.written.erase(found);
            return db.EndOpenExceedances(flight, end) && db.UpdateFlight(flight, end, item.fuelUsedKg, false, fuel);
        }
    }
    return true;
}

void SayDown(Recorder& r, const std::string& reason) {
    if (!r.down)
        std::printf("record: cannot record to %s: %s; serving goes on, recording resumes when it can\n", r.path.c_str(),
                    reason.c_str());
    r.down = true;
}

// Opens the database when it is closed; the first time, the flights an earlier server left open are
// closed. Opening is not yet writing (a full disk still opens), so it never says "recording again".
bool EnsureOpen(Recorder& r) {
    if (r.db.IsOpen()) return true;
    std::string error;
    if (!r.db.Open(r.settings.dir, error)) {
        SayDown(r, error);
        return false;
    }
    if (!r.opened) {
        const int closed = r.db.CloseLeftOpen(error);
        if (closed < 0) {
            SayDown(r, error);
            r.db.Close();
            return false;
        }
        r.opened = true;
        if (closed > 0) std::printf("record: closed %d flight(s) left open, each at its last sample\n", closed);
        if (!r.down) std::printf("record: recording flights to %s\n", r.path.c_str());
    }
    return true;
}

// Writes the batch in one transaction; false (the batch and what the thread knew left as they were)
// when the database failed.
bool WriteBatch(Recorder& r, const std::vector<RecordItem>& batch) {
    const WrittenFlights before = r.written;
    bool ok = r.db.Begin();
    for (std::size_t i = 0; ok && i < batch.size(); ++i) ok = Write(r, batch[i]);
    if (ok) ok = r.db.Commit();
    if (ok) {
        if (r.down) std::printf("record: recording again to %s\n", r.path.c_str());
        r.down = false;
        return true;
    }
    SayDown(r, r.db.LastError());  // before the rollback, which would leave "not an error"
    r.db.Rollback();
    r.db.Close();
    r.written = before;
    return false;
}

void Run(Recorder& r) {
    std::vector<RecordItem> batch;
    std::unique_lock<std::mutex> lock(r.mutex);
    for (;;) {
        if (r.db.IsOpen()) {
            r.wake.wait(lock, [&] { return r.stopping || !r.queue.Empty(); });
        } else {
            // Closed: tried again when due, whether or not items have come, so flights left open are
            // closed and a problem mended is found without waiting for a flight.
            r.wake.wait_until(lock, r.retryAt, [&] { return r.stopping; });
        }
        const std::uint64_t taken = r.queue.Take(batch);
        const bool last = r.stopping;
        lock.unlock();
        const bool written = EnsureOpen(r) && (batch.empty() || WriteBatch(r, batch));
        if (!written) r.retryAt = std::chrono::steady_clock::now() + kRetry;
        lock.lock();
        if (written) r.queue.Written(taken);
        if (last) break;
    }
}

}  // namespace

std::string DefaultRecordDir() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && *data == '/') return (std::filesystem::path(data) / "kovexfuel").string();
    const char* home = std::getenv("HOME");
    return (std::filesystem::path(home && *home ? home : ".") / ".local" / "share" / "kovexfuel").string();
}

bool StartRecorder(const RecordSettings& settings, std::string&) {
    auto r = std::make_unique<Recorder>();
    r->settings = settings;
    if (r->settings.dir.empty()) {
        // The default folder is ours, even when an earlier version made it readable to all; a folder the
        // user names keeps the mode it has, and only the files in it are made private.
        r->settings.dir = DefaultRecordDir();
        KeepPrivate(r->settings.dir);
    }
    if (r->settings.station.empty()) r->settings.station = ThisMachineStation();
    r->path = (std::filesystem::path(r->settings.dir) / "flights.sqlite").string();
    // Opened here, as the server starts: a problem is said now, and an earlier server's flights are closed
    // even if this one never records a flight.
    if (!EnsureOpen(*r)) r->retryAt = std::chrono::steady_clock::now() + kRetry;
    recorder = r.release();
    recorder->thread = std::thread(Run, std::ref(*recorder));
    return true;
}

void OfferRecord(const RecordItem& item) {
    if (!recorder) return;
    {
        std::lock_guard<std::mutex> lock(recorder->mutex);
        recorder->queue.Push(item);
    }
    recorder->wake.notify_one();
}

void StopRecorder() {
    if (!recorder) return;
    {
        std::lock_guard<std::mutex> lock(recorder->mutex);
        recorder->stopping = true;
    }
    recorder->wake.notify_all();
    recorder->thread.join();
    recorder->db.Close();
    delete recorder;
    recorder = nullptr;
}
