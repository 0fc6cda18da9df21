// The last 30 minutes of the six dial values, a point a second, kept always while the page is served
// (a few tens of kilobytes) so that a page opened mid-flight draws the minutes already flown.
#pragma once

#include <string>

struct PanelEngine;

// Whether a point is due at atMs on the web clock: one in each second of that clock.
bool TrendDue(double atMs);
// Keeps the engines' values at atMs as that second's point; the oldest goes once 30 minutes are kept.
// Safe to call from any thread.
void TrendAdd(double atMs, const PanelEngine engines[2]);
// {"every":1000,"points":[[t,fuelFlow1,oilPressure1,oilTemperature1,fuelFlow2,...],...]}, oldest
// first, t on the web clock (ms) as the pushed messages have it, the values in dial units.
std::string TrendJson();
