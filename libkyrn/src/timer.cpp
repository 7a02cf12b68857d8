// Wall-clock timers: a heap double holding the mark in seconds since 1970.

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "kyrn_file.h"
#include "timer_rounding.h"

namespace {

// Longest single wait; longer sleeps wait in several steps (keeps the deadline representable).
constexpr double k_maxSleepStepSeconds = 86400.0;

} // namespace

KYRN_API double kyrn_timer_current(void)
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long microseconds = now.tv_nsec / 1000;
    return static_cast<double>(now.tv_sec) + static_cast<double>(microseconds) / 1000000.0;
}

KYRN_API void kyrn_timer_create(kyrn_timer** timer_out)
{
    if (timer_out == nullptr)
        return;
    auto* timer = static_cast<kyrn_timer*>(std::malloc(sizeof(kyrn_timer)));
    if (timer != nullptr)
        *timer = kyrn_timer_current();
    *timer_out = timer;
}

KYRN_API double kyrn_timer_lap(kyrn_timer* timer)
{
    if (timer == nullptr)
        return 0.0;
    const double now = kyrn_timer_current();
    const double lap = now - *timer;
    *timer = now;
    return lap;
}

KYRN_API double kyrn_timer_elapsed(kyrn_timer* timer)
{
    if (timer == nullptr)
        return 0.0;
    return kyrn_timer_current() - *timer;
}

KYRN_API int kyrn_timer_lap_milliseconds(kyrn_timer* timer)
{
    return kyrn::seconds_to_rounded_milliseconds(kyrn_timer_lap(timer));
}

KYRN_API void kyrn_timer_destroy(kyrn_timer* timer)
{
    std::free(timer);
}

KYRN_API void kyrn_timer_sleep(double seconds)
{
    // Blocks instead of spinning; the steady clock keeps wall-clock jumps out of the wait,
    // and sleep_until resumes after signals until the deadline has passed.
    while (seconds > 0.0) {
        const double step = seconds < k_maxSleepStepSeconds ? seconds : k_maxSleepStepSeconds;
        const auto deadline = std::chrono::steady_clock::now()
            + std::chrono::ceil<std::chrono::nanoseconds>(std::chrono::duration<double>(step));
        std::this_thread::sleep_until(deadline);
        seconds -= step;
    }
}
