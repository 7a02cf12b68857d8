// The local time zone's offset and the UTC reading of a broken-down time.

#include <ctime>

#include "kyrn_file.h"

namespace {

constexpr time_t k_secondsPerHour = 3600;
constexpr time_t k_referenceInstant = 86400; // 2 January 1970 00:00 UTC

} // namespace

KYRN_API int get_utc_offset(void)
{
    const time_t instant = k_referenceInstant;
    struct tm local {};
    if (::localtime_r(&instant, &local) == nullptr)
        return 0;
    // Integer division truncates toward zero: +5:30 gives 5 and -3:30 gives -3.
    return static_cast<int>(local.tm_gmtoff / k_secondsPerHour);
}

KYRN_API time_t tm_to_time_t_utc(const struct tm* utc_time)
{
    if (utc_time == nullptr)
        return static_cast<time_t>(-1);
    struct tm copy = *utc_time; // timegm normalises its argument; the caller's record stays
    return ::timegm(&copy);
}
