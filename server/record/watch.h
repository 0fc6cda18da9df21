// The engine watch: fed the panel's values from the server's turn, it judges exceedances (live alerts
// to MQTT), tells flights apart and hands them, a sample a second, to the recorder. A server that follows
// a broker's stations has each of them watched and recorded the same way, under its own name.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/judge.h"
#include "server/record/recorder.h"

struct FlightSample;
struct MqttStations;

struct WatchSettings {
    bool record = false;  // --record
    RecordSettings recording;
    bool alerts = false;  // MQTT is on: the active exceedances go to it
    bool page = false;    // the web page shows this server's values, with its exceedances marked
    // --web-from-mqtt: the stations followed are recorded, and this server's own values are not (its
    // own station, when it publishes to that broker, is recorded from there like the others).
    bool stations = false;
    // The limits a followed station is judged by, for the aircraft its state names (a label, "" for
    // none); unset: the printed bands.
    std::function<EngineLimits(const std::string& aircraft)> stationLimits;
    // Minutes of fuel endurance below which the aircraft's low-fuel caution counts, for every station.
    double reserveMinutes = fuel::kDefaultReserveMinutes;
};

// False with the reason when recording was asked of a build that cannot record.
bool StartWatch(const WatchSettings& settings, std::string& error);
// Whether the watch wants a sample now (a few times a second); now is plat::TickCount().
bool WatchDue(std::uint32_t now);
// One sample of the panel's variables and the fuel on board (kg, checked; NaN: none known); source names
// where it came from, present whether it answers,
// aircraft the aircraft flown (AircraftLabel), limits those in force for it.
void WatchSample(const FlightSample& sample, double fuelOnBoardKg, const char* source, bool present,
                 const std::string& aircraft, const EngineLimits& limits);
// The exceedances counting now (times on the steady clock); none while the watch is not started.
std::vector<Exceedance> WatchAlerts();
// With settings.stations, the same step for every station of the broker's list as it is now.
void WatchStations(const MqttStations& now);
// Ends the flights under way at their last samples and stops the recorder.
void StopWatch();
