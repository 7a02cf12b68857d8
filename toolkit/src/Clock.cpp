/*
 * Serves one process-wide clock, the one installed through setCurrent() or else a steady clock
 * made on first use. Setting a manual clock's time steps every opacity animation only while that
 * clock is current. The throttle accepts a mouse move only at a new position once the interval has
 * passed.
 */
#include "kyrn_toolkit/Clock.h"

#include "OpacityAnimation.h"

#include <chrono>

namespace kyrn::ui {

namespace {
Clock* g_installed = nullptr;

SteadyClock& steadyClock()
{
    static SteadyClock clock;
    return clock;
}
} // namespace

Clock& Clock::current()
{
    return g_installed ? *g_installed : steadyClock();
}

// Passing null returns current() to the steady clock; the caller keeps ownership of `clock`.
void Clock::setCurrent(Clock* clock)
{
    g_installed = clock;
}

std::uint64_t SteadyClock::nowMs() const
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void ManualClock::advance(std::uint64_t ms)
{
    set(m_now + ms);
}

void ManualClock::set(std::uint64_t ms)
{
    m_now = ms;
    if (&Clock::current() == this)
        OpacityAnimation::stepAll();
}

bool MouseMoveThrottle::accept(float x, float y)
{
    return accept(x, y, Clock::current().tickMs());
}

bool MouseMoveThrottle::accept(float x, float y, std::uint32_t nowTick)
{
    if (x == m_lastX && y == m_lastY)
        return false;
    // Unsigned subtraction wraps, so elapsed time stays right across a tick rollover: last
    // 0xFFFFFFF0, now 0x10 gives 0x20.
    if (static_cast<std::uint32_t>(nowTick - m_lastTick) < m_intervalMs)
        return false;
    m_lastX = x;
    m_lastY = y;
    m_lastTick = nowTick;
    return true;
}

} // namespace kyrn::ui
