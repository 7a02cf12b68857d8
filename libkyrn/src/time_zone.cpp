// The local time zone's offset and the UTC reading of a broken-down time.

#include <ctime>

#include "kyrn_file.h"

KYRN_API int get_utc_offset(void)
{
    // The zone's offset in force now, as the C library knows it (daylight saving included).
    const time_t now = ::time(nullptr);
    struct tm local {};
    if (::localtime_r(&now, &local) == nullptr)
        return 0;
    // Whole hours, the minutes dropped toward the west: UTC+5:30 gives 5, UTC-3:30 gives -4.
    const long seconds = local.tm_gmtoff;
    return static_cast<int>(seconds >= 0 ? seconds / 3600 : -((-seconds + 3599) / 3600));
}

KYRN_API time_t tm_to_time_t_utc(const struct tm* utc_time)
{
    if (utc_time == nullptr)
        return static_cast<time_t>(-1);
    struct tm copy = *utc_time; // timegm normalises its argument; the caller's record stays
    return ::timegm(&copy);
}
