// kovex-bench-record: the database bytes an hour's flight takes. The built-in flight is flown a quarter
// second at a time, without waiting, through the panel's conversions and the same engine watch the server
// steps, and its items go to the real recorder into a fresh SQLite file; the file is measured once the
// recorder has closed it (its write-ahead log folded back in), and scaled to an hour of samples.
// Usage: kovex-bench-record [--smoke]   (--smoke: five minutes' samples and a few transactions, to show it
// runs; its figures mean nothing)
#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "simlink/panelvariables.h"
#include "sources/offsetspace.h"
#include "server/record/enginewatch.h"
#include "server/record/flightdb.h"
#include "server/record/recorder.h"

namespace {

constexpr double kStep = 0.25;
int kSamplesWanted = 3600;  // an hour, a sample a second
int kTransactions = 2000;
constexpr double kLongestFlown = 4 * 3600.0;

FlightSample SampleOf(const FlightModel& model, std::vector<std::uint8_t>& space) {
    WriteModelOffsets(model, space.data());
    FlightSample sample{};
    for (const PanelVariable& v : kFrameVariables) std::memcpy(FieldOf(&sample, v), space.data() + v.offset, v.bytes);
    return sample;
}

std::uintmax_t SizeOr0(const std::filesystem::path& path) {
    std::error_code code;
    const std::uintmax_t size = std::filesystem::file_size(path, code);
    return code ? 0 : size;
}

// The recorder thread's processor time for one second's transaction as the server makes it in flight (a
// sample and the flight's row brought up to date), over many of them into a database of its own.
double MicrosecondsPerTransaction(const std::filesystem::path& dir, const RecordItem& sample) {
    FlightDatabase db;
    std::string error;
    if (!db.Open(dir.string(), error)) return -1.0;
    const long long flight = db.AddFlight("bench", "model", sample.ms, "", "");
    RecordItem item = sample;
    const std::clock_t began = std::clock();
    for (int i = 0; i < kTransactions; ++i) {
        item.ms += 1000;
        if (!db.Begin() || !db.AddSample(flight, item) ||
            !db.UpdateFlight(flight, item.ms, item.fuelUsedKg, true, item.reading.fuelOnBoard) || !db.Commit())
            return -1.0;
    }
    return (std::clock() - began) * 1e6 / CLOCKS_PER_SEC / kTransactions;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc > 1 && std::strcmp(argv[1], "--smoke") == 0) {
        kSamplesWanted = 300;
        kTransactions = 50;
    }
    std::error_code code;
    const fs::path dir = fs::temp_directory_path(code) / ("kovex-bench-record-" + std::to_string(std::random_device{}()));
    if (code || !fs::create_directories(dir, code)) {
        std::fprintf(stderr, "kovex-bench-record: cannot make a folder in the temporary folder\n");
        return 1;
    }
    std::string error;
    if (!StartRecorder(RecordSettings{dir.string(), "bench"}, error)) {
        std::fprintf(stderr, "kovex-bench-record: %s\n", error.c_str());
        fs::remove_all(dir, code);
        return 1;
    }
    FlightModel model;
    FlightModelReset(model);
    std::vector<std::uint8_t> space(kOffsetSpaceSize);
    EngineWatch watch;
    std::vector<RecordItem> items;
    const double wall0 = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    int samples = 0, exceedances = 0;
    RecordItem aSample{};
    const auto began = std::chrono::steady_clock::now();
    for (double t = 0.0; samples < kSamplesWanted && t < kLongestFlown; t += kStep) {
        FlightModelAdvance(model, kStep);
        watch.Step(t, wall0 + t, ReadingOf(SampleOf(model, space)), "model", true, items);
        for (const RecordItem& item : items) {
            samples += item.kind == RecordItem::Kind::Sample;
            if (item.kind == RecordItem::Kind::Sample) aSample = item;
            exceedances += item.kind == RecordItem::Kind::ExceedanceStarts;
            OfferRecord(item);
        }
        items.clear();
    }
    watch.End(items);
    for (const RecordItem& item : items) OfferRecord(item);
    StopRecorder();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const std::uintmax_t bytes = SizeOr0(dir / "flights.sqlite"), wal = SizeOr0(dir / "flights.sqlite-wal");
    fs::remove_all(dir / "flights.sqlite", code);
    const double perTransaction = MicrosecondsPerTransaction(dir / "transactions", aSample);
    fs::remove_all(dir, code);
    if (samples == 0 || bytes == 0) {
        std::fprintf(stderr, "kovex-bench-record: nothing was recorded\n");
        return 1;
    }
    const double perHour = static_cast<double>(bytes + wal) * 3600.0 / samples;
    std::printf("flight recorded: %d samples (%.1f flight hours), %d exceedances, written in %.2f s\n", samples,
                samples / 3600.0, exceedances, seconds);
    std::printf("database bytes per flight hour %.0f  (file %ju, log left %ju; target <= 1000000)\n", perHour,
                bytes, wal);
    std::printf("recorder CPU per second's transaction (us) %.1f\n", perTransaction);
    return perTransaction < 0.0 ? 1 : 0;
}
