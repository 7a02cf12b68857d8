#include "kyrn_toolkit/TurnClock.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>

#include <chrono>
#include <ctime>
#include <vector>

namespace kyrn::ui {

namespace {

struct TurnState {
    std::uint64_t number = 0;
    bool open = false;         // the end of the turn is posted and the loop has not come round
    std::uint64_t openedNs = 0; // the thread's processor time when the turn opened
    std::chrono::steady_clock::time_point openedAt; // and the steady clock's
    std::vector<void (*)()> listeners;
};

TurnState& turnState()
{
    static thread_local TurnState state; // the UI thread's; work elsewhere is not counted
    return state;
}

std::uint64_t g_turnBudgetNs = TurnClock::k_budgetNs;

void closeTurn()
{
    TurnState& t = turnState();
    t.open = false;
    const std::vector<void (*)()> listeners = t.listeners;
    for (void (*listener)() : listeners)
        listener();
}

} // namespace

std::uint64_t TurnClock::threadNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

std::uint64_t TurnClock::turn()
{
    TurnState& t = turnState();
    if (t.open)
        return t.number;
    ++t.number;
    t.openedNs = threadNs();
    t.openedAt = std::chrono::steady_clock::now();
    // Without an application there is no loop to come round: every asking is a turn of its own.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        t.open = true;
        QMetaObject::invokeMethod(app, &closeTurn, Qt::QueuedConnection);
    }
    return t.number;
}

std::uint64_t TurnClock::spentNs()
{
    turn();
    return threadNs() - turnState().openedNs;
}

bool TurnClock::spent()
{
    if (g_turnBudgetNs == 0)
        return true;
    // A thread spends no more processor time than passes: until the budget has passed on the
    // steady clock, a reading of which costs a fraction of the processor clock's system call,
    // the turn cannot have spent it.
    turn();
    const auto passed = std::chrono::steady_clock::now() - turnState().openedAt;
    if (std::chrono::duration_cast<std::chrono::nanoseconds>(passed).count() < std::int64_t(g_turnBudgetNs))
        return false;
    return spentNs() >= g_turnBudgetNs;
}

void TurnClock::setBudgetNs(std::uint64_t budget)
{
    g_turnBudgetNs = budget;
}

std::uint64_t TurnClock::budgetNs()
{
    return g_turnBudgetNs;
}

void TurnClock::addEndListener(void (*listener)())
{
    std::vector<void (*)()>& listeners = turnState().listeners;
    for (void (*added)() : listeners)
        if (added == listener)
            return;
    listeners.push_back(listener);
}

} // namespace kyrn::ui
