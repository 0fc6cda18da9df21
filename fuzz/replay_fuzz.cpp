// Fuzz target: a recorded flight's CSV as a user may hand --replay any file. A file is refused with
// its line named, or read whole into samples a replay can play: at least one, times rising, every
// number finite and within reach of its dial, an aircraft only from a file with the aircraft column,
// never longer than the file, and a fuel on board only from a file with that column, never below 0.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/flightcsv.h"
#include "engine/limits.h"
#include "sources/replayfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<ReplaySample> samples;
    std::string error;
    if (!ParseReplayCsv(text, samples, error)) {
        if (error.compare(0, 5, "line ") != 0 || !samples.empty()) std::abort();
        for (const char c : error)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) std::abort();
        return 0;
    }
    if (samples.empty()) std::abort();
    const bool column = text.find(std::string(kFlightCsvHeader) + "," + kFlightCsvAircraftColumn) <= 3;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const ReplaySample& s = samples[i];
        if (i > 0 && s.ms <= samples[i - 1].ms) std::abort();
        for (int e = 0; e < 2; ++e)
            if (!limits::kFuelFlowScale.Sane(s.fuelFlowKgph[e]) || !limits::kOilPressureScale.Sane(s.oilPressurePsi[e]) ||
                !limits::kOilTemperatureScale.Sane(s.oilTemperatureC[e]))
                std::abort();
        if ((!column && !s.aircraft.empty()) || s.aircraft.size() > text.size()) std::abort();
        const bool fuel = text.find(std::string(",") + kFlightCsvFuelColumn) != std::string::npos;
        if (!std::isnan(s.fuelOnBoardKg) && (!fuel || !(s.fuelOnBoardKg >= 0.0 && std::isfinite(s.fuelOnBoardKg))))
            std::abort();
    }
    return 0;
}
