// The local offset from UTC through localtime_r, which reads the zone as the C library knows it.
#include "platform/localtime.h"

#include <ctime>

namespace plat {

long UtcOffsetSeconds(long long utcSeconds) {
    const std::time_t t = static_cast<std::time_t>(utcSeconds);
    std::tm local{};
    if (static_cast<long long>(t) != utcSeconds || !localtime_r(&t, &local)) return 0;
    return local.tm_gmtoff;
}

}  // namespace plat
