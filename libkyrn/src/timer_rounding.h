#pragma once
// Conversion of a timer lap to whole milliseconds, shared by the timer and its tests.

#include <cmath>
#include <climits>

namespace kyrn {

// Seconds to milliseconds, rounded to nearest with halves away from zero; saturates at the
// int range (NaN gives 0).
inline int seconds_to_rounded_milliseconds(double seconds)
{
    const double milliseconds = std::round(seconds * 1000.0);
    if (std::isnan(milliseconds))
        return 0;
    if (milliseconds >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (milliseconds <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(milliseconds);
}

} // namespace kyrn
