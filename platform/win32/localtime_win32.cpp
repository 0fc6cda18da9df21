// The local offset from UTC: the local and the UTC calendar fields of one moment, told apart.
#include "platform/localtime.h"

#include <ctime>

namespace plat {

long UtcOffsetSeconds(long long utcSeconds) {
    const __time64_t t = static_cast<__time64_t>(utcSeconds);
    std::tm local{}, utc{};
    if (_localtime64_s(&local, &t) != 0 || _gmtime64_s(&utc, &t) != 0) return 0;
    // Both read as UTC fields: their difference is the offset, whatever daylight saving does.
    const __time64_t asLocal = _mkgmtime64(&local);
    const __time64_t asUtc = _mkgmtime64(&utc);
    return asLocal == -1 || asUtc == -1 ? 0 : static_cast<long>(asLocal - asUtc);
}

}  // namespace plat
