/*
 * Animates a control's opacity linearly, from its value at start() to a target, over a duration. A
 * running animation is ticked by its own 16 ms timer and also listed in runningAnimations(), so
 * stepAll can advance all of them with one clock reading. start adds it to the list, and stop and
 * the destructor remove it, so the list never holds a destroyed animation.
 */
#include "OpacityAnimation.h"

#include "kyrn_toolkit/Clock.h"
#include "kyrn_toolkit/Control.h"

#include <algorithm>
#include <vector>

namespace kyrn::ui {

namespace {
constexpr int k_frameIntervalMs = 16;

std::vector<OpacityAnimation*>& runningAnimations()
{
    static std::vector<OpacityAnimation*> list;
    return list;
}

void forget(OpacityAnimation* animation)
{
    auto& list = runningAnimations();
    list.erase(std::remove(list.begin(), list.end(), animation), list.end());
}
} // namespace

OpacityAnimation::OpacityAnimation(Control& target)
    : m_target(target)
{
    m_timer.setInterval(k_frameIntervalMs);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { step(Clock::current().nowMs()); });
}

OpacityAnimation::~OpacityAnimation()
{
    forget(this);
}

void OpacityAnimation::start(float to, std::uint64_t durationMs)
{
    // Starting from the current opacity lets a restart in mid-animation continue without a jump.
    m_from = static_cast<float>(m_target.opacity());
    m_to = to;
    m_startMs = Clock::current().nowMs();
    m_durationMs = durationMs;
    // A restart updates the existing entry rather than adding a second one.
    if (!m_running)
        runningAnimations().push_back(this);
    m_running = true;
    m_timer.start();
}

void OpacityAnimation::stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_timer.stop();
    forget(this);
}

void OpacityAnimation::step(std::uint64_t nowMs)
{
    if (!m_running)
        return;
    // A clock reading earlier than the start counts as no time elapsed.
    const std::uint64_t elapsed = nowMs > m_startMs ? nowMs - m_startMs : 0;
    // A zero duration sets the target at once.
    if (m_durationMs == 0 || elapsed >= m_durationMs) {
        m_target.setOpacity(m_to);
        stop();
        return;
    }
    // Example: 0 to 1 over 200 ms with 50 ms elapsed gives t = 0.25 and opacity 0.25.
    const float t = static_cast<float>(elapsed) / static_cast<float>(m_durationMs);
    m_target.setOpacity(m_from + (m_to - m_from) * t);
}

void OpacityAnimation::stepAll()
{
    // One reading for all, so animations started together stay in step.
    const std::uint64_t now = Clock::current().nowMs();
    const std::vector<OpacityAnimation*> list = runningAnimations(); // steps may end animations
    for (OpacityAnimation* animation : list)
        animation->step(now);
}

} // namespace kyrn::ui
