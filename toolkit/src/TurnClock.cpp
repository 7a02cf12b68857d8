#include "kyrn_toolkit/TurnClock.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>

#include <ctime>
#include <vector>

namespace kyrn::ui {

namespace {

struct TurnState {
    std::uint64_t number = 0;
    bool open = false;         // the end of the turn is posted and the loop has not come round
    std::uint64_t spent = 0;   // by the scopes that closed in this turn
    int depth = 0;             // Spending scopes open
    std::uint64_t since = 0;   // the thread's time when the outermost scope opened (or the turn)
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
    t.spent = 0;
    if (t.depth > 0)
        t.since = threadNs(); // what the open scope did before belongs to the turn that ended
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
    const TurnState& t = turnState();
    return t.spent + (t.depth > 0 ? threadNs() - t.since : 0);
}

bool TurnClock::spent()
{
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

TurnClock::Spending::Spending()
{
    turn();
    TurnState& t = turnState();
    if (t.depth++ == 0)
        t.since = threadNs();
}

TurnClock::Spending::~Spending()
{
    turn();
    TurnState& t = turnState();
    if (--t.depth == 0)
        t.spent += threadNs() - t.since;
}

} // namespace kyrn::ui
