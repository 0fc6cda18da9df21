// The recorder's thread: takes the queued items and writes each batch in one transaction. A database
// that cannot be written (a full disk, a folder not writable, another server's lock) is said once; the
// items wait, a bounded number of them, and the database is tried again every few seconds.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/mqtt/mqtturl.h"
#include "tools/record/flightdb.h"
#include "tools/record/recorder.h"

namespace {

constexpr auto kRetry = std::chrono::seconds(5);
constexpr std::size_t kMostWaiting = 8000;  // over two hours of samples while the disk is full

// What the thread knows of a station's flight being written.
struct Written {
    long long flight = 0;  // its row, 0: none
    long long lastMs = 0;  // its last sample's time
    struct Row {
        int engine;
        Quantity quantity;
        Level level;
        long long row;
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
    bool leftOpenClosed = false;  // flights of an earlier server, once per start
    bool down = false;            // the last attempt failed and was said

    std::mutex mutex;  // guards the queue and stopping
    std::condition_variable wake;
    std::deque<RecordItem> queue;
    bool stopping = false;
};

Recorder* recorder = nullptr;

bool Write(Recorder& r, const RecordItem& item) {
    FlightDatabase& db = r.db;
    if (item.kind == RecordItem::Kind::Begin) {
        Written& w = r.written[item.station] = Written{};
        w.flight = db.AddFlight(item.station.empty() ? r.settings.station : item.station, item.source, item.ms);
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
            return db.AddSample(w.flight, item) && db.UpdateFlight(w.flight, item.ms, item.fuelUsedKg, true);
        case RecordItem::Kind::ExceedanceStarts: {
            if (!w.flight) return true;
            const Exceedance& e = item.exceedance;
            const long long row = db.AddExceedance(w.flight, e, RecordMs(e.start));
            w.open.push_back({e.engine, e.quantity, e.level, row});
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
            r.written.erase(found);
            return db.EndOpenExceedances(flight, end) && db.UpdateFlight(flight, end, item.fuelUsedKg, false);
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

bool EnsureOpen(Recorder& r) {
    if (r.db.IsOpen()) return true;
    std::string error;
    if (!r.db.Open(r.settings.dir, error)) {
        SayDown(r, error);
        return false;
    }
    if (!r.leftOpenClosed) {
        const int closed = r.db.CloseLeftOpen();
        if (closed < 0) {
            SayDown(r, r.db.LastError());
            r.db.Close();
            return false;
        }
        r.leftOpenClosed = true;
        if (closed > 0) std::printf("record: closed %d flight(s) left open, each at its last sample\n", closed);
    }
    std::printf(r.down ? "record: recording again to %s\n" : "record: recording flights to %s\n", r.path.c_str());
    r.down = false;
    return true;
}

// Writes the batch in one transaction; false (the batch and what the thread knew left as they were)
// when the database failed.
bool WriteBatch(Recorder& r, const std::vector<RecordItem>& batch) {
    if (!EnsureOpen(r)) return false;
    const WrittenFlights before = r.written;
    bool ok = r.db.Begin();
    for (std::size_t i = 0; ok && i < batch.size(); ++i) ok = Write(r, batch[i]);
    if (ok) ok = r.db.Commit();
    if (ok) return true;
    SayDown(r, r.db.LastError());
    r.db.Rollback();
    r.db.Close();
    r.written = before;
    return false;
}

void Run(Recorder& r) {
    std::vector<RecordItem> batch;
    auto retryAt = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(r.mutex);
    for (;;) {
        r.wake.wait(lock, [&] { return r.stopping || !r.queue.empty(); });
        if (!r.db.IsOpen() && !r.stopping) {
            // Down: items gather until the next attempt is due.
            r.wake.wait_until(lock, retryAt, [&] { return r.stopping; });
        }
        batch.assign(r.queue.begin(), r.queue.end());
        const bool last = r.stopping;
        lock.unlock();
        const bool written = batch.empty() || WriteBatch(r, batch);
        if (!written) retryAt = std::chrono::steady_clock::now() + kRetry;
        lock.lock();
        if (written) r.queue.erase(r.queue.begin(), r.queue.begin() + static_cast<std::ptrdiff_t>(batch.size()));
        if (last) break;
    }
}

// Makes room in a full queue: its oldest sample, else (a queue of nothing but beginnings, ends and
// exceedances, which only a flood of stations could make) the oldest item after the first.
void DropOldestSample(std::deque<RecordItem>& queue) {
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (it->kind != RecordItem::Kind::Sample) continue;
        queue.erase(it);
        return;
    }
    queue.erase(queue.begin() + 1);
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
    if (r->settings.dir.empty()) r->settings.dir = DefaultRecordDir();
    if (r->settings.station.empty()) r->settings.station = ThisMachineStation();
    r->path = (std::filesystem::path(r->settings.dir) / "flights.sqlite").string();
    recorder = r.release();
    recorder->thread = std::thread(Run, std::ref(*recorder));
    return true;
}

void OfferRecord(const RecordItem& item) {
    if (!recorder) return;
    {
        std::lock_guard<std::mutex> lock(recorder->mutex);
        recorder->queue.push_back(item);
        // The oldest samples go first: beginnings, ends and exceedances are kept, so what follows still
        // has its flight (and a station's that ends is never left open).
        if (recorder->queue.size() > kMostWaiting) DropOldestSample(recorder->queue);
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
