#pragma once

// The layer's time source: animations and the mouse-move throttle read it, tests replace it.

#include <cstdint>

namespace kyrn::ui {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary, fixed start; never goes back.
    virtual std::uint64_t nowMs() const = 0;
    // The low 32 bits, as a system tick counter reports them (wraps around).
    std::uint32_t tickMs() const { return static_cast<std::uint32_t>(nowMs()); }

    // The clock the layer uses. Defaults to the steady clock.
    static Clock& current();
    // Installs a clock (not owned; must outlive its use); nullptr restores the steady clock.
    static void setCurrent(Clock* clock);
};

// std::chrono::steady_clock.
class SteadyClock final : public Clock {
public:
    std::uint64_t nowMs() const override;
};

// A clock that moves only when told; moving it also steps the running animations.
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::uint64_t startMs = 0) : m_now(startMs) {}
    std::uint64_t nowMs() const override { return m_now; }
    void advance(std::uint64_t ms);
    void set(std::uint64_t ms);

private:
    std::uint64_t m_now;
};

// Forwards a pointer move only when it differs from the last forwarded position and at
// least intervalMs have passed since the last forwarded move (32-bit tick arithmetic, so a
// wrapping counter still works). Starts at (0, 0) and tick 0.
class MouseMoveThrottle {
public:
    explicit MouseMoveThrottle(std::uint32_t intervalMs = 50) : m_intervalMs(intervalMs) {}
    // True when the move should be forwarded; then it is remembered as the last one.
    bool accept(float x, float y);
    bool accept(float x, float y, std::uint32_t nowTick);

private:
    std::uint32_t m_intervalMs;
    float m_lastX = 0;
    float m_lastY = 0;
    std::uint32_t m_lastTick = 0;
};

} // namespace kyrn::ui
