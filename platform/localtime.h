// The local time zone's offset from UTC at a given moment, for times written in local time.
// Backends:
// - posix: localtime_r's tm_gmtoff (the TZ variable, else the system's zone).
// - win32: localtime_s's fields against the UTC ones, so daylight saving is that of the moment.
#pragma once

namespace plat {

// Seconds east of UTC (3600 in Berlin in winter, -18000 in New York) at utcSeconds since 1970; 0 where
// the moment cannot be placed in local time.
long UtcOffsetSeconds(long long utcSeconds);

}  // namespace plat
