// The built-in twin-engine flight model as a value source.
#pragma once

#include <cstdint>
#include <string>

#include "sources/offsetsource.h"
#include "sources/flightmodel.h"

// Wraps one FlightModel. Poll moves it on with the clock, and the other overrides read it.
class ModelSource : public OffsetSource {
public:
    ModelSource(double startAtSeconds, double timeScale);
    void Poll(std::uint32_t now) override;
    void WriteOffsets(std::uint8_t* space) const override;
    std::string Describe() const override;
    std::uint64_t Updates() const override { return updates_; }
    // Always gives a value: the sum of the left and right tanks.
    std::optional<double> FuelOnBoardKg() const override { return model_.fuelKg[0] + model_.fuelKg[1]; }
    TwinTemperatures Temperatures() const override { return ModelTemperatures(model_); }

private:
    FlightModel model_;
    double timeScale_;
    // The tick count of the last poll that found time had passed.
    std::uint32_t last_;
    std::uint64_t updates_ = 0;
};
